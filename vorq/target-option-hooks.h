// The record through which the option machinery, the multilib selection and
// the search-path code reach the target: its option handler, its defaults
// and a few fixed answers.
#pragma once

#include <cstdint>

#include "vorq/opts-handle.h"
#include "vorq/opts-levels.h"
#include "vorq/vec.h"

struct driver_switch;

// Kinds of exception-unwind information; 4 and above are target-specific.
enum unwind_info_kind { UNWIND_INFO_NONE = 0, UNWIND_INFO_SJLJ = 1, UNWIND_INFO_DWARF2 = 2 };

struct target_option_hook_record {
  bool (*on_option)(option_settings *settings, option_settings *explicit_settings,
                    const parsed_option *decoded, location_t location);
  void (*init_settings)(option_settings *settings);
  const opt_level_rule *optimization_defaults;
  int default_flags;
  unwind_info_kind (*unwind_info_kind_for)(const option_settings *settings);
  bool (*split_stack_supported)(bool report, const option_settings *settings);
  // Completions of a target option's argument; the caller releases the vector.
  vec<const char *> (*valid_option_values)(size_t option_index, const char *prefix);
  const char *(*choose_multilib)(const driver_switch *switches, int switch_count,
                                 const char *multilib_dir, const char *defaults,
                                 const char *selection, const char *matches, const char *exclusions,
                                 const char *reuse);
  bool unwind_tables_by_default;
  bool named_sections;
  bool strip_dotdot_always;
};

// The target's hooks, a constant record the target module defines.
extern const target_option_hook_record target_option_hooks;
