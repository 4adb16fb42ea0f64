// The aarch64 target's handling of its own options and the ISA flags they
// set in the settings record.
#pragma once

#include "vorq/common/config/aarch64/aarch64-isa.h"
#include "vorq/opts-handle.h"
#include "vorq/opts-levels.h"

bool handle_target_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, location_t location);

// Sets the assembler's ISA flags to FLAGS and the compiler's to FLAGS less
// the floating-point and vector extensions under -mgeneral-regs-only.
void set_isa_flags(option_settings *settings, isa_feature_set flags);

// The target's per-optimisation-level defaults, ended by a row with no levels.
extern const opt_level_rule target_option_defaults[];
