// A unit's line program: its header with the directory and file tables, run
// as the line-number state machine into a table of (address, file, line) rows
// sorted by address. Read on the first lookup in the unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf-read.h"

struct dw_line_header {
  int version;
  int addrsize;
  unsigned min_insn_len;
  unsigned max_ops_per_insn;
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  const unsigned char *opcode_lengths;  // opcode_base - 1 bytes
  size_t dirs_count;
  const char **dirs;
  size_t filenames_count;
  const char **filenames;
};

// 1, or 0 with *lines = dw_lines_failed and *count = 0. On success the
// caller frees the header's arrays with dw_free_line_header.
int dw_read_line_info(bt_state *state, const dw_module *module, bt_error_fn error_fn, void *data,
                      const dw_unit *unit, dw_line_header *header, dw_line_entry **lines,
                      size_t *count);
void dw_free_line_header(bt_state *state, dw_line_header *header, bt_error_fn error_fn, void *data);

struct dw_line_vec {
  bt_vec vec;
  size_t count;
};

// Appends a row unless it repeats the last one; null when allocation failed.
dw_line_entry *dw_add_line_entry(bt_state *state, const dw_module *module, uint64_t address,
                                 const char *file, int line, bt_error_fn error_fn, void *data,
                                 dw_line_vec *vec);

// "dir/name", or the name alone when it is absolute or there is no directory.
const char *dw_join_path(bt_state *state, const char *dir, const char *name, bt_error_fn error_fn,
                         void *data);
