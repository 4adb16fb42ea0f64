// Memory of the backtrace reader, which never calls the C library's
// allocator: page mappings handed out through a short free list kept in the
// state, and growable byte vectors on top of them.
#pragma once

#include <cstddef>

#include "backtrace/state.h"

// A freed block keeps its link and its size in its own first bytes.
struct bt_free_block {
  bt_free_block *next;
  size_t size;
};

// The list keeps at most this many blocks; a smaller block is dropped.
constexpr int BT_FREE_LIST_MAX = 16;

// A growable run of bytes; all zeros is an empty vector. Callers grow it by
// whole elements.
struct bt_vec {
  void *base;
  size_t used;   // bytes handed out
  size_t spare;  // bytes allocated after `used`
};

// Readable and writable memory aligned to 8 bytes, not cleared when it comes
// from the free list; null after reporting "mmap" (when error_fn is given).
void *bt_alloc(bt_state *state, size_t size, bt_error_fn error_fn, void *data);
// The caller passes the size it asked for (for vectors, the size allocated).
void bt_free(bt_state *state, void *p, size_t size, bt_error_fn error_fn, void *data);

// Room for n more bytes at the end of the vector, valid until the next grow;
// null after reporting.
void *bt_vec_grow(bt_state *state, size_t n, bt_error_fn error_fn, void *data, bt_vec *vec);
// Hands out the used bytes; the next user of the vector continues in its spare room.
void *bt_vec_finish(bt_vec *vec);
// Gives the spare room back; always 1.
int bt_vec_release(bt_state *state, bt_vec *vec, bt_error_fn error_fn, void *data);
