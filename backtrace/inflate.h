// The reader's own decoder of zlib streams (deflate data) for compressed debug
// sections. It decodes a whole section into an output of known size, keeps its
// tables in the caller's work area, allocates nothing and reports nothing:
// every problem is a plain 0 result.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of work area the decoder uses (8-byte aligned).
constexpr size_t BT_INFLATE_WORK_SIZE = 5044;

// 1 when the input, one zlib stream or several one after the other, decoded
// and exactly filled the output. The last stream's Adler-32 is not read.
int bt_inflate(const unsigned char *input, size_t input_size, void *work, unsigned char *output,
               size_t output_size);

// Builds the decoding table of a code given by its code lengths: 256
// first-level entries indexed by the next 8 input bits, then second-level
// tables for longer codes. 0 for a length above 15 or a code set that does
// not fit its table. `scratch` holds `count` entries.
int inflate_build_table(const unsigned char *lengths, size_t count, uint16_t *table,
                        uint16_t *scratch);

// 1 when the Adler-32 of the data equals the 4 stored bytes read big-endian.
int bt_adler32_check(const unsigned char *stored, const unsigned char *data, size_t length);
