// The reader's own decoder of Zstandard frames for compressed debug sections.
// It decodes one frame without dictionary into an output whose size the
// caller knows, keeps all its tables in the caller's work area, allocates
// nothing and reports nothing: every problem is a plain 0 result.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of work area the decoder uses (8-byte aligned); the zlib decoder's
// area fits in it.
constexpr size_t BT_ZSTD_WORK_SIZE = 16384;

// 1 when the input is exactly one frame that fills the output exactly.
int bt_zstd_decode(const unsigned char *input, size_t input_size, void *work, unsigned char *output,
                   size_t output_size);

// One state of a decoding table. Sequence tables hold the baseline and extra
// bits of the code; other tables hold the symbol as the baseline.
struct zstd_fse_entry {
  uint32_t baseline;
  uint8_t extra_bits;
  uint8_t state_bits;
  uint16_t next_base;
};

// Reads a table description at *cursor (moved past it) and builds its
// decoding table. `counts` holds max_symbol + 1 entries. The accuracy may not
// exceed *accuracy, which receives the table's accuracy.
int zstd_read_fse_table(const unsigned char **cursor, const unsigned char *end, int16_t *counts,
                        int max_symbol, zstd_fse_entry *table, int *accuracy);

// How the symbols of a sequence table become baselines and extra bits.
enum zstd_code_kind { ZSTD_LITERAL_LENGTHS, ZSTD_MATCH_LENGTHS, ZSTD_OFFSETS };

// Sets up a sequence table by its mode: 0 the predefined distribution, 1 one
// symbol byte, 2 a table description, 3 the previous table (0 when there is
// none yet, marked by *accuracy < 0). *accuracy receives the table's accuracy.
int zstd_sequence_table(int mode, const unsigned char **cursor, const unsigned char *end,
                        zstd_code_kind kind, int16_t *counts, zstd_fse_entry *table, int *accuracy);

// Bits read backwards from the end of a stream, the first bit being the one
// below the highest set bit of the last byte.
struct zstd_bit_stream {
  const unsigned char *start;
  const unsigned char *next;  // bytes [start, next) are not yet loaded
  uint64_t buffer;            // the next `count` bits, highest first
  int count;
  bool overrun;  // a read wanted bits from before the start
};

// Starts a stream over [start, end); 0 for an empty stream or a last byte of 0.
int zstd_backward_bits(zstd_bit_stream *bits, const unsigned char *start, const unsigned char *end);
