// The backtrace reader's state: which executable to read, the lookup hooks its
// first use installs, and the free list of its page allocator. One state owns
// all the memory the reader takes; it is never destroyed.
#pragma once

#include "backtrace/backtrace.h"

#include <cstdint>

struct dw_module;
struct bt_symbol_table;
struct bt_free_block;

typedef int (*bt_lines_hook_fn)(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn,
                                bt_error_fn error_fn, void *data);
typedef void (*bt_symbol_hook_fn)(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn,
                                  bt_error_fn error_fn, void *data);

struct bt_state {
  const char *exe_path;  // not copied; may be null
  int threaded;          // nonzero when several threads may use the state
  bt_lines_hook_fn lines_hook;
  dw_module *lines_data;
  bt_symbol_hook_fn symbol_hook;
  bt_symbol_table *symbol_data;
  int init_failed;
  int alloc_lock;  // 0 free, 1 taken; only used when threaded
  bt_free_block *free_list;
};
