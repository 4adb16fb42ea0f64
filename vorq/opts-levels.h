// Rows of the tables that switch options on or off by optimisation level:
// the option machinery's own table and the target's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/opts-handle.h"

// When a row applies.
enum opt_level_condition : uint32_t {
  OPT_LEVELS_NONE = 0,  // ends a table
  OPT_LEVELS_ALL = 1,
  OPT_LEVELS_0_ONLY = 2,
  OPT_LEVELS_1_PLUS = 3,
  OPT_LEVELS_1_PLUS_SPEED_ONLY = 4,
  OPT_LEVELS_1_PLUS_NOT_DEBUG = 5,
  OPT_LEVELS_2_PLUS = 6,
  OPT_LEVELS_2_PLUS_SPEED_ONLY = 7,
  OPT_LEVELS_3_PLUS = 8,
  OPT_LEVELS_3_PLUS_AND_SIZE = 9,
  OPT_LEVELS_SIZE = 10,
  OPT_LEVELS_FAST = 11,
};

struct opt_level_rule {
  opt_level_condition levels;
  size_t option_index;
  const char *argument;
  int value;
};

// The option machinery's own rows, ended by a row of OPT_LEVELS_NONE
// (generated from tools/options-data/opt-levels.tsv).
extern const opt_level_rule opt_level_table[];

// Reads the -O forms of OPTIONS into SETTINGS, then dispatches every row of
// both tables as generated options, so that options given on the command
// line, handled afterwards, win.
void apply_optimization_levels(option_settings *settings, option_settings *explicit_settings,
                               const parsed_option *options, unsigned count, location_t location,
                               uint32_t lang_mask, const option_dispatch *dispatch,
                               diag_context *context);
// Dispatches RULE's option with its value when its condition holds for the
// level, else (for an option with a "no-" form) with the opposite value.
void maybe_default_option(option_settings *settings, option_settings *explicit_settings,
                          const opt_level_rule *rule, int level, bool size, bool fast, bool debug,
                          uint32_t lang_mask, const option_dispatch *dispatch, location_t location,
                          diag_context *context);

// The final pass once every option is handled: consistent settings and
// reports of combinations that cannot work.
void finish_option_settings(option_settings *settings, option_settings *explicit_settings,
                            location_t location);
// The first sanitizer name whose flags are all enabled and cover BITS.
const char *sanitize_name_for_flags(const option_settings *settings, uint32_t bits);
void report_conflicting_sanitizer_options(const option_settings *settings, location_t location,
                                          uint32_t left, uint32_t right);
void check_reorder_partition_support(option_settings *settings,
                                     const option_settings *explicit_settings, location_t location);

// The floating-point flags of one function's optimisation settings.
struct optimization_snapshot {
  signed char flag_trapping_math;
  signed char flag_unsafe_math_optimizations;
  signed char flag_finite_math_only;
  signed char flag_signed_zeros;
  signed char flag_errno_math;
};

bool fast_math_in_effect(const option_settings *settings);
bool fast_math_in_effect_for_snapshot(const optimization_snapshot *snapshot);

// The options of a command line that change the code made, as written;
// a new string.
char *gen_command_line_string(const parsed_option *options, unsigned count);
// LANGUAGE, the version and the recorded command line; a new string.
char *producer_string(const char *language, const parsed_option *options, unsigned count);
