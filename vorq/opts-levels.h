// Rows of the tables that switch options on or off by optimisation level:
// the option machinery's own table and the target's.
#pragma once

#include <cstddef>
#include <cstdint>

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
