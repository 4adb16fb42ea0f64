// A line map set for tests: initialised, installed as the global line table,
// and torn down with the storage a client owns (map arrays, macro location
// arrays, ad-hoc entries), which the set itself never frees.
#pragma once

#include "line-map.h"
#include "vorq/input.h"

#include <cstdlib>

struct test_line_table {
  line_map_set set;

  explicit test_line_table(unsigned range_bits = 0)
  {
    line_map_set_init(&set, BUILTINS_LOCATION);
    set.range_bits_default = range_bits;
    line_table = &set;
  }

  ~test_line_table()
  {
    for (uint32_t i = 0; i < set.macro_maps.used; i++)
      free(set.macro_maps.maps[i].macro_locations);
    free(set.macro_maps.maps);
    free(set.ordinary_maps.maps);
    free(set.adhoc.entries);
    line_table = nullptr;
  }

  // Enters `file` (a name that outlives the set) and starts its first line.
  location_t enter_file(const char *file, uint32_t line, unsigned column_hint = 100)
  {
    linemap_add(&set, LC_ENTER, 0, file, line);
    return linemap_line_start(&set, line, column_hint);
  }

  // The location of a column on the line last started.
  location_t column(unsigned col) { return linemap_position_for_column(&set, col); }
};
