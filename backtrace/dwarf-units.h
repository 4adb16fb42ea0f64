// The units of a file's DWARF data: their headers, abbreviation tables and
// the address ranges they cover, gathered into a module with a sorted table
// from pc to unit. The ELF reader makes one module per file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf-read.h"

// Appends the module to the state's list; *line_hook_out gets the DWARF
// lookup, *module_out (when given) the module.
int dw_add_module(bt_state *state, uintptr_t base_address, const dw_sections *sections,
                  int big_endian, dw_module *altlink, bt_error_fn error_fn, void *data,
                  bt_lines_hook_fn *line_hook_out, dw_module **module_out);

int dw_read_abbrevs(bt_state *state, uint64_t abbrev_offset, const dw_sections *sections,
                    int big_endian, bt_error_fn error_fn, void *data, dw_abbrevs *abbrevs);
const dw_abbrev *dw_find_abbrev(const dw_abbrevs *abbrevs, uint64_t code, bt_error_fn error_fn,
                                void *data);
void dw_free_abbrevs(bt_state *state, dw_abbrevs *abbrevs, bt_error_fn error_fn, void *data);

// What an entry's attributes said about the addresses it covers.
struct dw_pc_range {
  uint64_t lowpc;
  int have_lowpc;
  int lowpc_is_addr_index;
  uint64_t highpc;
  int have_highpc;
  int highpc_is_relative;
  int highpc_is_addr_index;
  uint64_t ranges;
  int have_ranges;
  int ranges_is_index;
};

// Collects a low pc, high pc or ranges attribute; other attributes are left.
void dw_update_pc_range(uint32_t attr_name, const dw_value *value, dw_pc_range *range);

typedef int (*dw_add_range_fn)(bt_state *state, void *target, uintptr_t low, uintptr_t high,
                               bt_error_fn error_fn, void *data, void *vec);

int dw_add_ranges(bt_state *state, const dw_sections *sections, uintptr_t base_address,
                  int big_endian, const dw_unit *unit, uint64_t base, const dw_pc_range *range,
                  dw_add_range_fn add_range, void *target, bt_error_fn error_fn, void *data,
                  void *vec);

// The vector is a dw_unit_range_vec or a dw_function_vec; a range that
// continues the last one of the same target extends it.
int dw_add_unit_range(bt_state *state, void *unit, uintptr_t low, uintptr_t high,
                      bt_error_fn error_fn, void *data, void *vec);
int dw_add_function_range(bt_state *state, void *function, uintptr_t low, uintptr_t high,
                          bt_error_fn error_fn, void *data, void *vec);

int dw_scan_unit_ranges(bt_state *state, uintptr_t base_address, dw_reader *unit_reader,
                        const dw_sections *sections, int big_endian, const dw_module *altlink,
                        bt_error_fn error_fn, void *data, dw_unit *unit, dw_unit_range_vec *vec,
                        uint32_t *first_tag);

// Starts the next entry of a list of siblings: 1 with *abbrev its
// abbreviation, 1 with *abbrev null at the end of the list, 0 after a
// reported failure (damaged data, or entries nested deeper than the limit).
int dw_next_entry(const dw_unit *unit, dw_reader *reader, int depth, bt_error_fn error_fn,
                  void *data, const dw_abbrev **abbrev);

// The unit whose [low_offset, high_offset) holds a .debug_info offset, or null.
dw_unit *dw_find_unit(const dw_module *module, uint64_t offset);
