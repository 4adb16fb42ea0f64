// How the backtrace reader opens files and reads them: read-only mappings of
// byte ranges instead of read calls. Every failure goes to the error callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/state.h"

// A mapped byte range of a file.
struct bt_view {
  const void *data;  // the first requested byte
  void *map_base;    // start of the mapping
  size_t map_len;    // length of the mapping, whole pages
};

// A read-only, close-on-exec descriptor, or -1. When does_not_exist is given,
// a missing or unreadable file sets it to 1 and is not reported; otherwise the
// path is reported with errno.
int bt_open_file(const char *path, bt_error_fn error_fn, void *data, int *does_not_exist);
// 1, or 0 after reporting "close".
int bt_close_file(int descriptor, bt_error_fn error_fn, void *data);
// Maps `size` bytes from `offset`; 1, or 0 after reporting "mmap", or
// "out of range for file" for a range that passes the end of a regular file.
int bt_map_view(bt_state *state, int descriptor, uint64_t offset, uint64_t size,
                bt_error_fn error_fn, void *data, bt_view *view);
// A failure is reported as "munmap" and otherwise ignored.
void bt_unmap_view(bt_state *state, bt_view *view, bt_error_fn error_fn, void *data);
