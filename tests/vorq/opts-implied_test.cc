// Options that other options switch on unless the user set them, and the
// warning settings copied to and from the preprocessor's record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "support/option-settings.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vqpplib.h"

namespace {

// This covers C and C++ rows plus the common group. Both decode_words and read_cmdline_option are
// given it.
constexpr uint32_t MASK = CL_C | CL_CXX | OPTION_CLASS_COMMON;

// Stands for the language handlers: every option accepted, its implications
// applied.
bool implying_handler(option_settings *s, option_settings *e, const parsed_option *d,
                      uint32_t mask, int kind, location_t location, const option_dispatch *dispatch,
                      diag_context *context, target_override_fn)
{
  // Every decoded option goes to common_handle_option_auto unchanged, and its result decides
  // acceptance.
  return common_handle_option_auto(s, e, d, mask, kind, location, dispatch, context);
}

bool report_unknown(const parsed_option *)
{
  return true;
}

void ignore_wrong_language(const parsed_option *, uint32_t) {}

// The dispatch holds the two callbacks above, a null entry, and one handler row whose mask covers
// the common group, C and C++.
const option_dispatch dispatch = {
  report_unknown,
  ignore_wrong_language,
  nullptr,
  1,
  {{implying_handler, OPTION_CLASS_COMMON | CL_C | CL_CXX}},
};


// settings holds the values that result from the words. explicit_settings records which options
// the words themselves gave.
class Implied : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensure_option_obstack(); }

  void run(std::vector<const char *> words)
  {
    start_test_diagnostics("vorqxx");
    // Diagnostics and both settings records are reset on each run, so no case inherits values from
    // the one before.
    init_options_struct(&settings, &explicit_settings);
    unsigned count;
    parsed_option *decoded = decode_words(words, MASK, &count);
    testing::internal::CaptureStderr();
    for (unsigned i = 1; i < count; i++)
      read_cmdline_option(&settings, &explicit_settings, &decoded[i], 0, MASK, &dispatch,
                          &global_diag_context);
    // Every word here is valid, so reading them must print no diagnostics.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    free(decoded);
  }

  option_settings settings;
  option_settings explicit_settings;
};

TEST_F(Implied, TriggersSwitchOnWhatTheUserLeftAlone)
{
  struct Case {
    std::vector<const char *> words;
    size_t opt;
    int64_t want;
  };
  // A user's explicit setting beats an implied value whether it comes before or after the trigger.
  // An implication that needs two triggers takes effect only when both are on.
  const Case cases[] = {
    {{"-Wextra"}, OPT_Wsign_compare, 1},
    {{"-Wno-extra"}, OPT_Wsign_compare, 0},
    // Implications chain: -Wextra, -Wuninitialized, -Wmaybe-uninitialized.
    {{"-Wextra"}, OPT_Wmaybe_uninitialized, 1},
    // An explicit use before or after the trigger wins.
    {{"-Wno-sign-compare", "-Wextra"}, OPT_Wsign_compare, 0},
    {{"-Wextra", "-Wno-sign-compare"}, OPT_Wsign_compare, 0},
    // A negative trigger implies the negative form.
    {{"-Wno-uninitialized", "-Wextra"}, OPT_Wmaybe_uninitialized, 0},
    // The unused-parameter warnings need both -Wunused and -Wextra.
    {{"-Wno-unused", "-Wextra"}, OPT_Wunused_parameter, 0},
    {{"-Wno-extra", "-Wunused"}, OPT_Wunused_parameter, 0},
    {{"-Wunused", "-Wextra"}, OPT_Wunused_parameter, 1},
    {{"-Wextra", "-Wunused"}, OPT_Wunused_but_set_parameter, 1},
    {{"-Wunused"}, OPT_Wunused_variable, 1},
    {{"-Wshadow"}, OPT_Wshadow_compatible_local, 1},
    {{"-Wpedantic"}, OPT_Wexpansion_to_defined, 1},
    {{"-ftree-vectorize"}, OPT_ftree_slp_vectorize, 1},
    {{"-funroll-all-loops"}, OPT_fweb, 1},
    {{"-fnon-call-exceptions"}, OPT_fexceptions, 1},
    {{"-fvar-tracking-uninit"}, OPT_fvar_tracking, 1},
  };
  for (const Case &c : cases) {
    std::string trace;
    for (const char *w : c.words)
      trace += std::string(w) + " ";
    // The trace lists the words and the option checked, for example "-Wextra -Wunused
    // -Wunused-parameter".
    SCOPED_TRACE(trace + option_table[c.opt].text);
    run(c.words);
    EXPECT_EQ(option_var(&settings, c.opt), c.want);
  }
}

TEST_F(Implied, ImpliedValuesAreNotMarkedAsGiven)
{
  run({"-Wextra"});
  // Only the option written on the command line is marked as given. The options it implied stay at
  // 0 in explicit_settings.
  EXPECT_EQ(option_var(&explicit_settings, OPT_Wextra), 1);
  EXPECT_EQ(option_var(&explicit_settings, OPT_Wsign_compare), 0);
  EXPECT_EQ(option_var(&explicit_settings, OPT_Wmaybe_uninitialized), 0);
}

TEST_F(Implied, NoImplicationUnderTheDriversMask)
{
  // Each implication trigger must lie outside the driver class.
  for (const option_implication &row : option_implications) {
    EXPECT_FALSE(option_table[row.trigger].class_flags & OPTION_CLASS_DRIVER)
        << option_table[row.trigger].text;
  }
}

TEST_F(Implied, PreprocessorCopies)
{
  run({"-Wc++11-compat", "-Wno-comment", "-Wnormalized=nfc", "-Wbidi-chars=any"});
  preproc_options pp;
  // Filling every byte with 0x7f lets the test tell fields that were copied from fields that were
  // left alone, as the warn_undef check shows.
  memset(&pp, 0x7f, sizeof pp);
  copy_warning_to_preproc(&pp, &settings, OPT_Wc__11_compat);
  copy_warning_to_preproc(&pp, &settings, OPT_Wcomment);
  copy_warning_to_preproc(&pp, &settings, OPT_Wnormalized_);
  copy_warning_to_preproc(&pp, &settings, OPT_Wbidi_chars_);
  // An option that the preprocessor does not mirror changes nothing.
  copy_warning_to_preproc(&pp, &settings, OPT_Wextra);
  EXPECT_EQ(pp.warn_cxx11_compat, 1);
  EXPECT_EQ(pp.warn_comments, 0);
  int nfc, any;
  // Enumerated warnings are compared through the values their names decode to, not through the
  // text.
  ASSERT_TRUE(opt_enum_arg_to_value(OPT_Wnormalized_, "nfc", &nfc, MASK));
  ASSERT_TRUE(opt_enum_arg_to_value(OPT_Wbidi_chars_, "any", &any, MASK));
  EXPECT_EQ(pp.warn_normalized, nfc);
  EXPECT_EQ(pp.warn_bidi, any);
  EXPECT_EQ(pp.warn_undef, 0x7f);

  // A value set to 7 stays 7 unless the preprocessor keeps only "nonzero".
  save_option_integer(option_value_address(OPT_Wc__11_compat, &settings), false, 7);
  save_option_integer(option_value_address(OPT_Wtraditional, &settings), false, 7);
  copy_warning_to_preproc(&pp, &settings, OPT_Wc__11_compat);
  copy_warning_to_preproc(&pp, &settings, OPT_Wtraditional);
  EXPECT_EQ(pp.warn_cxx11_compat, 1);
  EXPECT_EQ(pp.warn_traditional, 7);

  pp.warn_undef = 1;
  pp.warn_normalized = 0;
  // The C90/C99 level is signed: -1 means "not set".
  pp.warn_c90_c99_compat = -1;
  // Copying back brings warn_undef and the -1 level into the settings. The earlier -Wno-comment
  // stays 0, and the zeroed normalized level reads back as 0 through its enumeration accessor.
  copy_preproc_warnings_to_settings(&settings, &pp);
  EXPECT_EQ(option_var(&settings, OPT_Wundef), 1);
  EXPECT_EQ(option_var(&settings, OPT_Wc90_c99_compat), -1);
  EXPECT_EQ(option_var(&settings, OPT_Wcomment), 0);
  const option_enum &e = option_enums[option_table[OPT_Wnormalized_].enum_index];
  EXPECT_EQ(e.get_value(option_value_address(OPT_Wnormalized_, &settings)), 0);
}

}  // namespace
