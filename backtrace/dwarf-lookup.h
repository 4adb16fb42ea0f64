// Answers for one pc from the DWARF modules: the unit covering it, its line
// row, its function and the chain of calls inlined there. Line and function
// tables of a unit are read on the first lookup in that unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf-lines.h"

// The line hook the ELF reader installs: tries each module of the state.
int dw_lines_hook(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn, bt_error_fn error_fn,
                  void *data);
int dw_lookup_pc(bt_state *state, dw_module *module, uintptr_t pc, bt_frame_fn frame_fn,
                 bt_error_fn error_fn, void *data, int *found);
int dw_report_inlined(uintptr_t pc, const dw_function *function, bt_frame_fn frame_fn, void *data,
                      const char **file, int *line);

int dw_read_functions(bt_state *state, dw_module *module, dw_unit *unit, uint64_t base,
                      dw_reader *reader, const dw_line_header *header, bt_error_fn error_fn,
                      void *data, dw_function_vec *functions, dw_function_vec *inlined);
const char *dw_name_from_ref_attr(const dw_module *module, const dw_unit *unit,
                                  const dw_attr_spec *spec, const dw_value *value,
                                  bt_error_fn error_fn, void *data);
const char *dw_referenced_name(const dw_module *module, const dw_unit *unit, uint64_t offset,
                               bt_error_fn error_fn, void *data);

// The entry of a sorted range array (ending in an all-ones sentinel) that
// covers pc; among entries sharing a low address the narrowest comes last.
template <class Range>
const Range *dw_search_ranges(const Range *ranges, size_t count, uintptr_t pc)
{
  if (count == 0)
    return nullptr;
  size_t lo = 0, hi = count;
  const Range *found = nullptr;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (pc < ranges[mid].low)
      hi = mid;
    else if (pc > ranges[mid + 1].low)
      lo = mid + 1;
    else {
      found = &ranges[mid];
      break;
    }
  }
  if (!found)
    return nullptr;
  while (found + 1 < ranges + count && found[1].low == pc)
    found++;
  for (;;) {
    if (pc < found->high)
      return found;
    if (found == ranges || found[-1].low < found->low)
      return nullptr;
    found--;
  }
}
