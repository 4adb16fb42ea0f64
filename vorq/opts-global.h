// Common option handling: what handling a language-independent option does
// beyond storing its value (diagnostic settings, groups of flags switched
// together, arguments with a grammar, help requests, debug levels), and the
// handler that forwards target options to the target.  Both are entries of
// the drivers' option dispatch.
#pragma once

#include <cstdint>

#include "vorq/opts-handle.h"
#include "vorq/vec.h"

// Options that reach the common handler; false means the option is
// unrecognized.
bool common_handle_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, uint32_t lang_mask, int kind,
                          location_t location, const option_dispatch *dispatch,
                          diag_context *context, target_override_fn target_override_hook);

// Options of the target class, handed to the target's hook.
bool target_handle_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, uint32_t lang_mask, int kind,
                          location_t location, const option_dispatch *dispatch,
                          diag_context *context, target_override_fn target_override_hook);

// The optimisations that profile feedback makes worthwhile, set to VALUE
// where the user did not set them.
void apply_profile_feedback_defaults(option_settings *settings, option_settings *explicit_settings,
                                     int value);

// The option settings of the run, and which of them the command line set.
option_settings &global_options();
option_settings &explicit_options();

// The arguments of every --help= seen, in order.
const vec<const char *> &help_class_requests();
