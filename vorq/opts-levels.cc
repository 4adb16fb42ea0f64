// The optimisation level chosen on a command line, and the options each
// level switches on or off before the options themselves are handled.
#include "vorq/opts-levels.h"

#include <cstring>

#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/target-option-hooks.h"

// SIZE is 1 for -Os and 2 for -Oz. The rule code only tests whether it is nonzero, so both forms
// match the same rows.
static void set_level(option_settings *s, int level, int size, int fast, int debug)
{
  s->optimize = level;
  s->optimize_size = size;
  s->optimize_fast = fast;
  s->optimize_debug = debug;
}

// Tests one row's condition against the level. For example, OPT_LEVELS_2_PLUS_SPEED_ONLY holds at
// -O2 but not at -Os (level 2, size set) or at -Og. OPT_LEVELS_NONE only ends a table, so reaching
// it here triggers the assert.
static bool rule_applies(opt_level_condition levels, int level, bool size, bool fast, bool debug)
{
  switch (levels) {
  case OPT_LEVELS_ALL:
    return true;
  case OPT_LEVELS_0_ONLY:
    return level == 0;
  case OPT_LEVELS_1_PLUS:
    return level >= 1;
  case OPT_LEVELS_1_PLUS_SPEED_ONLY:
    return level >= 1 && !size && !debug;
  case OPT_LEVELS_1_PLUS_NOT_DEBUG:
    return level >= 1 && !debug;
  case OPT_LEVELS_2_PLUS:
    return level >= 2;
  case OPT_LEVELS_2_PLUS_SPEED_ONLY:
    return level >= 2 && !size && !debug;
  case OPT_LEVELS_3_PLUS:
    return level >= 3;
  case OPT_LEVELS_3_PLUS_AND_SIZE:
    return level >= 3 || size;
  case OPT_LEVELS_SIZE:
    return size;
  case OPT_LEVELS_FAST:
    return fast;
  case OPT_LEVELS_NONE:
    break;
  }
  VQ_ASSERT_IN(false, "maybe_default_option");
  return false;
}

void maybe_default_option(option_settings *settings, option_settings *explicit_settings,
                          const opt_level_rule *rule, int level, bool size, bool fast,
                          bool debug, uint32_t lang_mask, const option_dispatch *dispatch,
                          location_t location, diag_context *context)
{
  // These asserts tie each special form to the level set_level gives it: -Os and -Oz run at level
  // 2, -Ofast at 3, -Og at 1.
  if (size)
    VQ_ASSERT(level == 2);
  if (fast)
    VQ_ASSERT(level == 3);
  if (debug)
    VQ_ASSERT(level == 1);

  const option_descriptor &o = option_table[rule->option_index];
  // When the condition fails, only an option with no argument, a negative form and no params class
  // is dispatched with !value. For example, a row {OPT_LEVELS_2_PLUS, opt, nullptr, 1} at -O1
  // dispatches opt with 0. Other options keep whatever value they had.
  if (rule_applies(rule->levels, level, size, fast, debug))
    dispatch_generated_option(settings, explicit_settings, rule->option_index, rule->argument,
                              rule->value, lang_mask, kind_unspecified, location, dispatch, true,
                              context);
  else if (!rule->argument && !(o.property_bits & OPTION_PROP_REJECT_NEGATIVE) &&
           !(o.class_flags & OPTION_CLASS_PARAMS))
    // Below its level an option with a "no-" form is switched the other way.
    dispatch_generated_option(settings, explicit_settings, rule->option_index, nullptr,
                              !rule->value, lang_mask, kind_unspecified, location, dispatch, true,
                              context);
}

static void apply_rules(option_settings *settings, option_settings *explicit_settings,
                        const opt_level_rule *rules, uint32_t lang_mask,
                        const option_dispatch *dispatch, location_t location,
                        diag_context *context)
{
  // Walks a table up to its OPT_LEVELS_NONE row. The level is reread from SETTINGS for each row,
  // and size, fast and debug are reduced to booleans before the row is tested.
  for (const opt_level_rule *rule = rules; rule->levels != OPT_LEVELS_NONE; rule++)
    maybe_default_option(settings, explicit_settings, rule, settings->optimize,
                         settings->optimize_size != 0, settings->optimize_fast != 0,
                         settings->optimize_debug != 0, lang_mask, dispatch, location, context);
}

// Sets OPT_INDEX's variable to VALUE unless the user gave the option.
static void default_unless_explicit(option_settings *settings,
                                    const option_settings *explicit_settings, size_t opt_index,
                                    int64_t value)
{
  // The explicit twin's variable decides whether the user gave the option. Only when it is zero is
  // the value written straight into SETTINGS, without a dispatch.
  const option_descriptor &o = option_table[opt_index];
  bool wide = (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0;
  void *twin = option_value_address(opt_index, const_cast<option_settings *>(explicit_settings));
  VQ_ASSERT(twin);
  if (load_option_integer(twin, wide) == 0)
    save_option_integer(option_value_address(opt_index, settings), wide, value);
}

void apply_optimization_levels(option_settings *settings, option_settings *explicit_settings,
                               const parsed_option *options, unsigned count, location_t location,
                               uint32_t lang_mask, const option_dispatch *dispatch,
                               diag_context *context)
{
  bool openacc = false;
  // Entry 0 is not examined. Each -O form overwrites all four level fields, so the last one wins:
  // "-O3 -Os" ends at level 2 with size 1 and fast 0.
  for (unsigned i = 1; i < count; i++) {
    const parsed_option &d = options[i];
    switch (d.option_index) {
    case OPT_O:
      // A bare -O, or one with an empty argument, means level 1.
      if (!d.argument || !*d.argument) {
        set_level(settings, 1, 0, 0, 0);
        break;
      }
      {
        // UINT64_MAX is treated as the parse failure. On failure the error is reported and the
        // level set earlier stays. Larger levels are clamped, so -O1000 gives 255.
        uint64_t level = parse_integral_argument(d.argument, nullptr, false);
        if (level == UINT64_MAX) {
          error_at(location,
                   "argument to %<-O%> should be a non-negative integer, %<g%>, %<s%>, %<z%> or "
                   "%<fast%>");
          break;
        }
        set_level(settings, level > 255 ? 255 : static_cast<int>(level), 0, 0, 0);
      }
      break;
    case OPT_Os:
      set_level(settings, 2, 1, 0, 0);
      break;
    case OPT_Oz:
      set_level(settings, 2, 2, 0, 0);
      break;
    case OPT_Ofast:
      set_level(settings, 3, 0, 1, 0);
      break;
    case OPT_Og:
      set_level(settings, 1, 0, 0, 1);
      break;
    // A positive -fopenacc is only noted here. Its effect on -fipa-pta is applied after the
    // machinery's table, and only if the user did not give that option.
    case OPT_fopenacc:
      if (d.value)
        openacc = true;
      break;
    default:
      break;
    }
  }

  // The machinery's table runs first and the fixed defaults follow it. The target's table runs
  // last, so its rows can override both.
  apply_rules(settings, explicit_settings, opt_level_table, lang_mask, dispatch, location, context);

  if (openacc)
    default_unless_explicit(settings, explicit_settings, OPT_fipa_pta, 1);
  // Example: at -O2 with no explicit --param max-fields-for-field-sensitive=, that variable
  // becomes 100.
  if (settings->optimize >= 2)
    default_unless_explicit(settings, explicit_settings, OPT__param_max_fields_for_field_sensitive_,
                            100);
  if (settings->optimize_size)
    default_unless_explicit(settings, explicit_settings, OPT__param_min_crossjump_insns_, 1);
  if (settings->optimize_debug)
    default_unless_explicit(settings, explicit_settings, OPT__param_max_combine_insns_, 2);

  apply_rules(settings, explicit_settings, target_option_hooks.optimization_defaults, lang_mask,
              dispatch, location, context);
}
