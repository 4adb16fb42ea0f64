// The aarch64 target's option hooks.
#include "vorq/common/config/aarch64/aarch64-common.h"

#include "vorq/options.h"
#include "vorq/target-option-hooks.h"

// target_flags bits.
constexpr int TARGET_GENERAL_REGS_ONLY = 2;
constexpr int TARGET_STRICT_ALIGN = 4;

// Each row gives the optimisation levels it applies to, the option and the value it gets there.
// Frame-pointer omission is off at every level and -mearly-ra= is 0 from -O2 up. The
// OPT_LEVELS_NONE row ends the table, as readers of it expect.
const opt_level_rule target_option_defaults[] = {
    {OPT_LEVELS_1_PLUS, OPT_fsection_anchors, nullptr, 1},
    {OPT_LEVELS_ALL, OPT_fomit_frame_pointer, nullptr, 0},
    {OPT_LEVELS_1_PLUS, OPT_fsched_pressure, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_free, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_mearly_ra_, nullptr, 0},
    {OPT_LEVELS_ALL, OPT_fasynchronous_unwind_tables, nullptr, 1},
    {OPT_LEVELS_ALL, OPT_funwind_tables, nullptr, 1},
    {OPT_LEVELS_ALL, OPT__param_stack_clash_protection_guard_size_, nullptr, 16},
    {OPT_LEVELS_NONE, 0, nullptr, 0},
};

void set_isa_flags(option_settings *settings, isa_feature_set flags)
{
  // The assembler's copy is stored before the general-regs-only mask is applied, so it keeps the
  // FP bits. Both 128-bit halves go into signed 64-bit fields.
  settings->aarch64_asm_isa_flags_0 = int64_t(flags.m_low);
  settings->aarch64_asm_isa_flags_1 = int64_t(flags.m_high);
  if (settings->target_flags & TARGET_GENERAL_REGS_ONLY)
    flags &= ~isa_extensions[ISA_EXT_FP].flags_off;
  settings->aarch64_isa_flags_0 = int64_t(flags.m_low);
  settings->aarch64_isa_flags_1 = int64_t(flags.m_high);
}

// The switches whose value the handler keeps as given.
struct target_value_field {
  size_t m_option;
  // Pointer to the int field in option_settings that receives the option's value.
  int option_settings::*m_field;
};

static const target_value_field target_value_fields[] = {
    {OPT_mfix_cortex_a53_835769, &option_settings::target_fix_cortex_a53_835769},
    {OPT_momit_leaf_frame_pointer, &option_settings::target_omit_leaf_frame_pointer},
    {OPT_moutline_atomics, &option_settings::target_outline_atomics},
};

static void set_target_flag(option_settings *settings, int bit, bool on)
{
  if (on)
    settings->target_flags |= bit;
  else
    settings->target_flags &= ~bit;
}

bool handle_target_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, location_t location)
{
  (void)explicit_settings;
  (void)location;
  switch (decoded->option_index) {
  case OPT_march_:
    settings->target_arch_ = decoded->argument;
    break;
  case OPT_mcpu_:
    settings->target_cpu_ = decoded->argument;
    break;
  case OPT_mtune_:
    settings->target_tune_ = decoded->argument;
    break;
  case OPT_mgeneral_regs_only:
    // The negative form switches it off again rather than on.
    set_target_flag(settings, TARGET_GENERAL_REGS_ONLY, decoded->value != 0);
    // Rebuilds the compiler's flags from the stored assembler flags. Toggling -mgeneral-regs-only
    // before or after -march= therefore drops or restores the FP extensions without losing the
    // assembler's full set.
    set_isa_flags(settings, {uint64_t(settings->aarch64_asm_isa_flags_0),
                             uint64_t(settings->aarch64_asm_isa_flags_1)});
    break;
  case OPT_mstrict_align:
    set_target_flag(settings, TARGET_STRICT_ALIGN, decoded->value != 0);
    break;
  default:
    // Linear scan of the three rows. The value is stored as an int, so a negative form stores 0.
    for (const target_value_field &f : target_value_fields)
      if (f.m_option == decoded->option_index)
        settings->*f.m_field = int(decoded->value);
    // Every other target option is accepted as it stands and reaches the
    // compiler proper as a switch.
    break;
  }
  // No target option is ever rejected here.
  return true;
}

static void init_target_settings(option_settings *) {}

static unwind_info_kind dwarf2_unwind_info(const option_settings *)
{
  return UNWIND_INFO_DWARF2;
}

static bool split_stack_unsupported(bool, const option_settings *)
{
  return false;
}

static vec<const char *> no_option_values(size_t, const char *)
{
  return vec<const char *>();
}

static const char *keep_multilib_dir(const driver_switch *, int, const char *multilib_dir,
                                     const char *, const char *, const char *, const char *,
                                     const char *)
{
  return multilib_dir;
}

// Fields are positional. Besides the handler and the defaults table, the hooks initialise nothing,
// report DWARF2 unwind info, return false for split stack, give no option values and leave the
// multilib directory unchanged.
const target_option_hook_record target_option_hooks = {
    handle_target_option,
    init_target_settings,
    target_option_defaults,
    0,
    dwarf2_unwind_info,
    split_stack_unsupported,
    no_option_values,
    keep_multilib_dir,
    false,
    true,
    false,
};
