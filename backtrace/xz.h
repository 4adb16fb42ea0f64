// The reader's own decoder of xz streams, for a file's embedded compressed
// image of its debugging information: one block with the LZMA2 filter, check
// type none, CRC-32 or CRC-64 (the last not verified). Every problem is a
// plain 0 result without a message.
#pragma once

#include <cstddef>

#include "backtrace/state.h"

// On success *out_data (from bt_alloc; the caller frees it with *out_size,
// or with 1 byte when the size is 0) and *out_size receive the content; a
// stream whose index records no block gives a null output of size 0. On
// failure nothing is returned and nothing stays allocated.
int bt_xz_decode(bt_state *state, const unsigned char *input, size_t input_size,
                 bt_error_fn error_fn, void *data, unsigned char **out_data, size_t *out_size);
