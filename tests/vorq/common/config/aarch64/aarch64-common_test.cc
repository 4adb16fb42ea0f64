// The target's option handler and the ISA flags it keeps in the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorq/common/config/aarch64/aarch64-common.h"
#include "vorq/options.h"
#include "vorq/target-option-hooks.h"

namespace {

// Gives every test freshly initialised option_settings, with the target's handler writing into
// m_settings.
class TargetOptions : public ::testing::Test {
protected:
  // The option obstack is set up once per suite, before any word is decoded.
  static void SetUpTestSuite() { setup_option_obstack(); }
  // Tests that loop over cases call SetUp() again, so each case starts from the defaults rather
  // than from the previous case's result.
  void SetUp() override { init_options_struct(&m_settings, &m_explicit); }

  // Decodes WORD as the driver does for target options and hands it to the
  // target's handler.
  void handle(const char *word)
  {
    const char *argv[] = {word, nullptr};
    parsed_option decoded;
    // Decoding with both the driver and target classes accepts the -m words the way the driver
    // would.
    decode_cmdline_option(argv, OPTION_CLASS_DRIVER | OPTION_CLASS_TARGET, &decoded);
    // An undecodable word stops here with the word in the message. Because this ASSERT sits in a
    // void helper, it returns from handle only, so the handler is never reached.
    ASSERT_EQ(decoded.error_bits, 0) << word;
    EXPECT_TRUE(target_option_hooks.on_option(&m_settings, &m_explicit, &decoded, 0)) << word;
  }

  isa_feature_set asm_flags() const
  {
    // Each flag set is held as two 64-bit halves and joined into one isa_feature_set. The asm set
    // and the compiler's set are kept apart.
    return {uint64_t(m_settings.aarch64_asm_isa_flags_0),
            uint64_t(m_settings.aarch64_asm_isa_flags_1)};
  }
  isa_feature_set isa_flags() const
  {
    return {uint64_t(m_settings.aarch64_isa_flags_0), uint64_t(m_settings.aarch64_isa_flags_1)};
  }

  option_settings m_settings;
  option_settings m_explicit;
};

TEST_F(TargetOptions, ProcessorOptionsKeepTheirText)
{
  handle("-march=armv8.2-a+crc");
  handle("-mcpu=cortex-a53+nofp");
  handle("-mtune=neoverse-n1");
  EXPECT_STREQ(m_settings.target_arch_, "armv8.2-a+crc");
  EXPECT_STREQ(m_settings.target_cpu_, "cortex-a53+nofp");
  EXPECT_STREQ(m_settings.target_tune_, "neoverse-n1");
}

TEST_F(TargetOptions, TargetFlagBits)
{
  struct Case {
    std::vector<const char *> words;
    int want;
  };
  // Expected target_flags values: -mstrict-align sets 4 and -mgeneral-regs-only sets 2, so both
  // together give 6. Each -mno- form clears its own bit again.
  static const Case cases[] = {
      {{"-mstrict-align"}, 4},
      {{"-mstrict-align", "-mno-strict-align"}, 0},
      {{"-mgeneral-regs-only"}, 2},
      {{"-mgeneral-regs-only", "-mno-general-regs-only"}, 0},
      {{"-mgeneral-regs-only", "-mstrict-align"}, 6},
      // Switches of their own leave the flag bits alone.
      {{"-mfix-cortex-a53-835769", "-momit-leaf-frame-pointer", "-moutline-atomics"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0]);
    // SetUp() is called per case, so flag bits from one case never carry into the next.
    SetUp();
    for (const char *w : c.words)
      handle(w);
    EXPECT_EQ(m_settings.target_flags, c.want);
  }
}

TEST_F(TargetOptions, SwitchesKeepTheirValues)
{
  struct Case {
    const char *word;
    // The pointer to member selects which int the case reads and presets.
    int option_settings::*field;
    int want;
  };
  static const Case cases[] = {
      {"-mfix-cortex-a53-835769", &option_settings::target_fix_cortex_a53_835769, 1},
      {"-mno-fix-cortex-a53-835769", &option_settings::target_fix_cortex_a53_835769, 0},
      {"-momit-leaf-frame-pointer", &option_settings::target_omit_leaf_frame_pointer, 1},
      {"-mno-omit-leaf-frame-pointer", &option_settings::target_omit_leaf_frame_pointer, 0},
      {"-moutline-atomics", &option_settings::target_outline_atomics, 1},
      {"-mno-outline-atomics", &option_settings::target_outline_atomics, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    SetUp();
    // The handler itself must write the value, whatever was there before.
    m_settings.*c.field = -7;
    handle(c.word);
    EXPECT_EQ(m_settings.*c.field, c.want);
    // These switches are stored in their own fields and never touch target_flags.
    EXPECT_EQ(m_settings.target_flags, 0);
  }
}

TEST_F(TargetOptions, GeneralRegistersOnlyHidesFpFromTheCompiler)
{
  // Starts from the v9-A set so that FP-dependent features such as SVE2 are present and can be
  // seen to disappear.
  const isa_feature_set set = isa_arches[ISA_ARCH_V9A].flags;
  set_isa_flags(&m_settings, set);
  EXPECT_EQ(isa_flags(), set);
  handle("-mgeneral-regs-only");
  EXPECT_EQ(asm_flags(), set);
  // The compiler's set loses exactly what turning FP off removes, while the asm set is unchanged.
  // CRC survives because it does not build on FP.
  EXPECT_EQ(isa_flags(), set & ~isa_extensions[ISA_EXT_FP].flags_off);
  EXPECT_FALSE((isa_flags() & isa_extension_flag(ISA_EXT_SVE2)).any());
  EXPECT_TRUE((isa_flags() & isa_extension_flag(ISA_EXT_CRC)).any());
  // Turning the option off restores the full set, so the cut is recomputed rather than applied
  // permanently.
  handle("-mno-general-regs-only");
  EXPECT_EQ(isa_flags(), set);
}

TEST_F(TargetOptions, SettingsStartFromTheTargetDefaults)
{
  EXPECT_EQ(m_settings.target_flags, target_option_hooks.default_flags);
  const char *dir = "lp64";
  // choose_multilib must hand back the very pointer it was given, which EXPECT_EQ compares as an
  // address.
  EXPECT_EQ(target_option_hooks.choose_multilib(nullptr, 0, dir, "", "", "", "", ""), dir);
  // No candidate values are offered for -mcpu=, even for a prefix such as "cortex".
  EXPECT_TRUE(target_option_hooks.valid_option_values(OPT_mcpu_, "cortex").is_empty());
}

}  // namespace
