/*
 * Decodes one Zstandard frame into an output buffer whose size the caller already knows.
 * bt_zstd_decode checks the frame header, then walks the blocks: raw and RLE blocks are copied
 * directly, and compressed blocks pass through read_literals and then run_sequences. Decoded
 * literals are placed at the tail of the unused output room, and the sequences move them forward
 * while copying matches, so no separate literal buffer is needed. The FSE sequence tables and the
 * Huffman table live in the caller's work area and persist across the blocks of a frame, so later
 * blocks can reuse them; the accuracy and huffman_bits fields record whether each table exists
 * yet. Every FSE and Huffman decode reads a zstd_bit_stream backwards from the end of its bytes.
 */
#include "backtrace/zstd.h"

#include "backtrace/lz-copy.h"

#include <cstring>

namespace {

constexpr int MAX_LITERAL_LENGTH_CODE = 35;
constexpr int MAX_MATCH_LENGTH_CODE = 52;
constexpr int MAX_OFFSET_CODE = 31;
// Longest Huffman code allowed; the literal table has 2^11 entries, indexed by the next 11 stream
// bits.
constexpr int MAX_HUFFMAN_BITS = 11;
// Largest accuracy of the FSE table that compresses Huffman weights, so weight_table needs at most
// 64 states.
constexpr int MAX_WEIGHT_ACCURACY = 6;
// Most weights a Huffman description may give explicitly; read_huffman_table appends one more
// implied weight, so weights[256] always has room for it.
constexpr int MAX_WEIGHTS = 255;

// Where the parts of the work area lie; the tables of one frame outlive its
// blocks, as later blocks may repeat them.
struct zstd_work {
  // 512 and 256 entries are 2^9 and 2^8, the max_accuracy of each kind in code_kinds, which bounds
  // every table description.
  zstd_fse_entry literal_lengths[512];
  zstd_fse_entry match_lengths[512];
  zstd_fse_entry offsets[256];
  uint16_t huffman[1 << MAX_HUFFMAN_BITS];  // symbol in bits 0-7, code length above
  uint8_t weights[256];
  zstd_fse_entry weight_table[1 << MAX_WEIGHT_ACCURACY];
  // Scratch space shared by every table description; it is sized for the widest symbol range, the
  // 53 match length codes.
  int16_t counts[MAX_MATCH_LENGTH_CODE + 1];
  int literal_length_accuracy;  // -1 until a table is set up
  int match_length_accuracy;
  int offset_accuracy;
  int huffman_bits;  // 0 until a Huffman table is read
};
// Fails the build if the tables outgrow the area the caller must provide.
static_assert(sizeof(zstd_work) <= BT_ZSTD_WORK_SIZE);

// Baselines of the length codes, with the count of extra bits in the top 8 bits.
constexpr uint32_t code_value(uint32_t baseline, uint32_t extra)
{
  // For example code_value(16, 1) is 0x01000010; convert_codes splits it back into baseline 16 and
  // 1 extra bit.
  return extra << 24 | baseline;
}

// Indexed by literal length code. For example code 25 is baseline 64 with 6 extra bits, so it
// covers lengths 64 to 127.
constexpr uint32_t literal_length_codes[MAX_LITERAL_LENGTH_CODE + 1] = {
    code_value(0, 0),     code_value(1, 0),      code_value(2, 0),      code_value(3, 0),
    code_value(4, 0),     code_value(5, 0),      code_value(6, 0),      code_value(7, 0),
    code_value(8, 0),     code_value(9, 0),      code_value(10, 0),     code_value(11, 0),
    code_value(12, 0),    code_value(13, 0),     code_value(14, 0),     code_value(15, 0),
    code_value(16, 1),    code_value(18, 1),     code_value(20, 1),     code_value(22, 1),
    code_value(24, 2),    code_value(28, 2),     code_value(32, 3),     code_value(40, 3),
    code_value(48, 4),    code_value(64, 6),     code_value(128, 7),    code_value(256, 8),
    code_value(512, 9),   code_value(1024, 10),  code_value(2048, 11),  code_value(4096, 12),
    code_value(8192, 13), code_value(16384, 14), code_value(32768, 15), code_value(65536, 16)};

// Match lengths start at 3. For example code 32 is baseline 35 with 1 extra bit, giving 35 or 36.
constexpr uint32_t match_length_codes[MAX_MATCH_LENGTH_CODE + 1] = {
    code_value(3, 0),     code_value(4, 0),     code_value(5, 0),      code_value(6, 0),
    code_value(7, 0),     code_value(8, 0),     code_value(9, 0),      code_value(10, 0),
    code_value(11, 0),    code_value(12, 0),    code_value(13, 0),     code_value(14, 0),
    code_value(15, 0),    code_value(16, 0),    code_value(17, 0),     code_value(18, 0),
    code_value(19, 0),    code_value(20, 0),    code_value(21, 0),     code_value(22, 0),
    code_value(23, 0),    code_value(24, 0),    code_value(25, 0),     code_value(26, 0),
    code_value(27, 0),    code_value(28, 0),    code_value(29, 0),     code_value(30, 0),
    code_value(31, 0),    code_value(32, 0),    code_value(33, 0),     code_value(34, 0),
    code_value(35, 1),    code_value(37, 1),    code_value(39, 1),     code_value(41, 1),
    code_value(43, 2),    code_value(47, 2),    code_value(51, 3),     code_value(59, 3),
    code_value(67, 4),    code_value(83, 4),    code_value(99, 5),     code_value(131, 7),
    code_value(259, 8),   code_value(515, 9),   code_value(1027, 10),  code_value(2051, 11),
    code_value(4099, 12), code_value(8195, 13), code_value(16387, 14), code_value(32771, 15),
    code_value(65539, 16)};

// The predefined distributions; -1 is a probability "less than one".
constexpr int16_t literal_length_default[MAX_LITERAL_LENGTH_CODE + 1] = {
    4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
    2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t match_length_default[MAX_MATCH_LENGTH_CODE + 1] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
// Only 29 entries, so the predefined offset table covers codes 0 to 28 even though MAX_OFFSET_CODE
// is 31.
constexpr int16_t offset_default[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// One row per kind of sequence table: the range of its symbols, the cap on the accuracy of
// transmitted descriptions, and its predefined distribution with that distribution's accuracy.
struct code_kind_row {
  int max_symbol;
  int max_accuracy;
  const int16_t *predefined;
  int predefined_symbols;
  int predefined_accuracy;
  const uint32_t *codes;  // null for offsets, whose code n is 2^n plus n bits
};

// Indexed by zstd_code_kind, so the rows must stay in the enum's order: literal lengths, match
// lengths, offsets.
constexpr code_kind_row code_kinds[] = {
    {MAX_LITERAL_LENGTH_CODE, 9, literal_length_default, MAX_LITERAL_LENGTH_CODE + 1, 6,
     literal_length_codes},
    {MAX_MATCH_LENGTH_CODE, 9, match_length_default, MAX_MATCH_LENGTH_CODE + 1, 6,
     match_length_codes},
    {MAX_OFFSET_CODE, 8, offset_default, 29, 5, nullptr},
};

inline int highest_bit(uint32_t v)
{
  // Every caller passes a nonzero value, because __builtin_clz(0) is undefined.
  return 31 - __builtin_clz(v);
}

inline uint32_t load_le32(const unsigned char *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t load_le64(const unsigned char *p)
{
  return load_le32(p) | uint64_t(load_le32(p + 4)) << 32;
}

// Decoding table of a normalised distribution (RFC 8878): symbols of
// probability "less than one" take the last states, the others are spread.
bool build_fse_table(const int16_t *counts, int symbols, int accuracy, zstd_fse_entry *table)
{
  // Number of states; accuracy 6 gives 64.
  const uint32_t size = 1u << accuracy;
  // Symbols of probability -1 fill the table downward from the top, and the spreading loop skips
  // every position above `high`.
  uint32_t high = size - 1;
  // Next state number to hand out for each symbol, initially its probability, or 1 for a -1
  // symbol.
  uint16_t next_state[MAX_WEIGHTS + 1];
  for (int s = 0; s < symbols; s++) {
    if (counts[s] == -1) {
      table[high--].baseline = uint32_t(s);
      next_state[s] = 1;
    } else {
      next_state[s] = uint16_t(counts[s]);
    }
  }
  // For sizes of 8 and up this step is odd, so it visits every position modulo the power-of-two
  // size. Accuracy 6 gives 32 + 8 + 3 = 43.
  const uint32_t step = (size >> 1) + (size >> 3) + 3;
  uint32_t position = 0;
  for (int s = 0; s < symbols; s++) {
    for (int i = 0; i < counts[s]; i++) {
      table[position].baseline = uint32_t(s);
      do
        position = (position + step) & (size - 1);
      while (position > high);
    }
  }
  // A distribution that fills exactly the positions below `high` brings the walk back to 0; any
  // other total is rejected.
  if (position != 0)
    return false;
  for (uint32_t i = 0; i < size; i++) {
    // A symbol of probability c receives the states c through 2c-1, in table order.
    uint32_t state = next_state[table[i].baseline]++;
    // Accuracy 6 with c = 3: state 3 takes 5 bits with next_base 96 - 64 = 32, state 4 takes 4
    // bits with base 0, and state 5 takes 4 bits with base 16. Together they cover all 64 next
    // states.
    int bits = accuracy - highest_bit(state);
    table[i].state_bits = uint8_t(bits);
    table[i].next_base = uint16_t((state << bits) - size);
    // Sequence tables receive their extra bits later, in convert_codes.
    table[i].extra_bits = 0;
  }
  return true;
}

// Forward bits, lowest first, for table descriptions.
struct forward_bits {
  const unsigned char *at;
  const unsigned char *end;
  // Counts bits from `at`, so a byte position is position / 8.
  uint64_t position;  // bits from `at`
};

// Reads n bits starting at the current position, taking bytes past the end as zeros. It returns
// false when those bits are not all inside the input, but `value` is filled either way.
inline bool peek_forward(const forward_bits &in, int n, uint32_t &value)
{
  uint64_t byte = in.position / 8;
  int shift = int(in.position % 8);
  uint64_t word = 0;
  for (int i = 0; i < 4 && in.at + byte + i < in.end; i++)
    word |= uint64_t(in.at[byte + i]) << (8 * i);
  value = uint32_t(word >> shift) & ((1u << n) - 1);
  return in.position + n <= uint64_t(in.end - in.at) * 8;
}

}  // namespace

int zstd_backward_bits(zstd_bit_stream *bits, const unsigned char *start, const unsigned char *end)
{
  // A last byte of zero has no marker bit, so the stream has no defined start.
  if (end <= start || end[-1] == 0)
    return 0;
  bits->start = start;
  bits->next = end - 1;
  bits->overrun = false;
  // The marker bit and the zeros above it are not data.
  int skip = 8 - highest_bit(end[-1]);
  bits->count = 8 - skip;
  // A last byte of 0x01 holds no data bits, and shifting by 64 would be undefined, hence the
  // conditional.
  bits->buffer = bits->count ? uint64_t(end[-1]) << (56 + skip) : 0;
  return 1;
}

namespace {

// Tops the buffer up to at least 56 bits, or to what the stream still has.
inline void refill(zstd_bit_stream &in)
{
  // Fast path: loads the 8 bytes below `next` and aligns them just under the bits already held.
  // (63 - count) / 8 whole bytes are consumed; with count 10 that is 6 bytes, giving count 58.
  if (in.next - in.start >= 8) {
    int bytes = (63 - in.count) >> 3;
    // Bits below `count` may also receive parts of later bytes. Those are the same bits the next
    // refill ORs in at the same positions.
    in.buffer |= load_le64(in.next - 8) >> in.count;
    in.next -= bytes;
    in.count += 8 * bytes;
    return;
  }
  // Byte-by-byte path near the start. It stops at count 57 or above so the next byte still fits in
  // 64 bits.
  while (in.count <= 56 && in.next > in.start) {
    in.buffer |= uint64_t(*--in.next) << (56 - in.count);
    in.count += 8;
  }
}

// Bits wanted from before the start read as zeros and mark the overrun.
inline uint32_t read_bits(zstd_bit_stream &in, int n)
{
  // Shifting a 64-bit buffer by 64 would be undefined, so reads of 0 bits return at once.
  if (n == 0)
    return 0;
  if (in.count < n) {
    refill(in);
    // The bits still held are returned with zeros below them; the stream is then empty and
    // flagged.
    if (in.count < n) {
      in.overrun = true;
      uint32_t value = uint32_t(in.buffer >> (64 - n));
      in.buffer = 0;
      in.count = 0;
      return value;
    }
  }
  uint32_t value = uint32_t(in.buffer >> (64 - n));
  in.buffer <<= n;
  in.count -= n;
  return value;
}

inline bool finished(const zstd_bit_stream &in)
{
  // True only when every bit was used and no read ran past the start; callers use it to reject
  // leftover or missing bits.
  return !in.overrun && in.count == 0 && in.next == in.start;
}

}  // namespace

int zstd_read_fse_table(const unsigned char **cursor, const unsigned char *end, int16_t *counts,
                        int max_symbol, zstd_fse_entry *table, int *accuracy)
{
  forward_bits in = {*cursor, end, 0};
  uint32_t value;
  if (!peek_forward(in, 4, value))
    return 0;
  in.position += 4;
  // The 4-bit field gives accuracies 5 to 20, and the caller's cap in *accuracy limits that
  // further.
  int log = int(value) + 5;
  if (log > *accuracy)
    return 0;
  // Probabilities must add up to 2^log. `remaining` counts down from that total plus one, so the
  // loop ends when it reaches 1.
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  int bits = log + 1;
  int symbol = 0;
  bool previous_zero = false;
  while (remaining > 1 && symbol <= max_symbol) {
    if (previous_zero) {
      // Runs of further zero probabilities, 2 bits at a time; 3 goes on.
      for (;;) {
        if (!peek_forward(in, 2, value))
          return 0;
        in.position += 2;
        // A zero run may reach max_symbol + 1 but not go past it.
        if (symbol + int(value) > max_symbol + 1)
          return 0;
        for (uint32_t i = 0; i < value; i++)
          counts[symbol++] = 0;
        if (value != 3)
          break;
      }
      // After a zero run, a probability must still follow for the next symbol.
      if (symbol > max_symbol)
        return 0;
    }
    // Values below `max` take bits - 1 bits. With log 5, remaining 33 and threshold 32, max is 30:
    // low 5 bits below 30 are used as they are, otherwise 6 bits are read and 62 or 63 become 32
    // or 33.
    int max = (2 * threshold - 1) - remaining;
    // The result is not used here; the position test below rejects reads past the end.
    peek_forward(in, bits, value);
    int count;
    if (int(value & (threshold - 1)) < max) {
      count = int(value & (threshold - 1));
      in.position += bits - 1;
    } else {
      count = int(value & (2 * threshold - 1));
      if (count >= threshold)
        count -= max;
      in.position += bits;
    }
    if (in.position > uint64_t(end - *cursor) * 8)
      return 0;
    // The coded value is the probability plus one, so a coded 0 becomes -1, "less than one".
    count--;
    // A -1 probability still takes one state from the total.
    remaining -= count < 0 ? -count : count;
    counts[symbol++] = int16_t(count);
    previous_zero = count == 0;
    // As the remaining total shrinks, later values need fewer bits.
    while (remaining < threshold) {
      bits--;
      threshold >>= 1;
    }
  }
  // The probabilities must sum exactly to the table size.
  if (remaining != 1)
    return 0;
  for (int s = symbol; s <= max_symbol; s++)
    counts[s] = 0;
  // Only the symbols that were read are spread; the zeroed ones occupy no states.
  if (!build_fse_table(counts, symbol, log, table))
    return 0;
  *cursor += (in.position + 7) / 8;
  *accuracy = log;
  return 1;
}

namespace {

// Turns the symbols of a built table into the baselines and extra bits of
// its codes.
bool convert_codes(const code_kind_row &kind, zstd_fse_entry *table, int accuracy)
{
  for (uint32_t i = 0; i < 1u << accuracy; i++) {
    uint32_t code = table[i].baseline;
    // Rejects a symbol beyond its kind's range, for example an RLE byte of 40 for literal lengths.
    if (int(code) > kind.max_symbol)
      return false;
    if (kind.codes) {
      table[i].baseline = kind.codes[code] & 0xffffff;
      table[i].extra_bits = uint8_t(kind.codes[code] >> 24);
    } else {
      // Offset code n covers the values 2^n to 2^(n+1) - 1; resolve_offset later subtracts 3 from
      // values above 3.
      table[i].baseline = 1u << code;
      table[i].extra_bits = uint8_t(code);
    }
  }
  return true;
}

}  // namespace

int zstd_sequence_table(int mode, const unsigned char **cursor, const unsigned char *end,
                        zstd_code_kind kind_index, int16_t *counts, zstd_fse_entry *table,
                        int *accuracy)
{
  const code_kind_row &kind = code_kinds[kind_index];
  int log;
  switch (mode) {
  case 0:
    // Predefined tables have accuracy 6 for both kinds of lengths and 5 for offsets.
    log = kind.predefined_accuracy;
    if (!build_fse_table(kind.predefined, kind.predefined_symbols, log, table))
      return 0;
    break;
  case 1:
    if (*cursor >= end)
      return 0;
    log = 0;
    // A single state with 0 state bits and base 0, so every sequence stays in state 0 and uses
    // this symbol.
    table[0] = {*(*cursor)++, 0, 0, 0};
    break;
  case 2:
    // Caps the description at 9 for lengths and 8 for offsets, which matches the sizes of the
    // arrays in zstd_work.
    log = kind.max_accuracy;
    if (!zstd_read_fse_table(cursor, end, counts, kind.max_symbol, table, &log))
      return 0;
    break;
  default:
    // Mode 3 keeps the previous table unchanged and skips convert_codes, which already ran on it.
    // It succeeds only if an earlier block set up a table.
    return *accuracy >= 0;
  }
  if (!convert_codes(kind, table, log))
    return 0;
  *accuracy = log;
  return 1;
}

namespace {

// [start, end) is the frame's whole output; `next` is where the next byte goes.
struct output_span {
  unsigned char *start;
  unsigned char *next;
  unsigned char *end;
};

// Weights of the Huffman tree description, FSE-compressed in `size` bytes:
// two states take turns until a state's update runs past the start of the
// bit stream; the other state's symbol is then the last weight.
bool read_compressed_weights(const unsigned char *p, size_t size, zstd_work *work, int &count)
{
  const unsigned char *end = p + size;
  int log = MAX_WEIGHT_ACCURACY;
  // Weights are 0 to 15, so the symbol limit is 15, and the description may not exceed accuracy 6.
  if (!zstd_read_fse_table(&p, end, work->counts, 15, work->weight_table, &log))
    return false;
  zstd_bit_stream in;
  if (!zstd_backward_bits(&in, p, end))
    return false;
  uint32_t states[2];
  // Both initial states are read before any weight; states[0] is read first and is decoded first.
  states[0] = read_bits(in, log);
  states[1] = read_bits(in, log);
  if (in.overrun)
    return false;
  count = 0;
  for (int turn = 0;; turn ^= 1) {
    // At most 255 explicit weights, leaving room for the implied last one.
    if (count >= MAX_WEIGHTS)
      return false;
    const zstd_fse_entry &e = work->weight_table[states[turn]];
    work->weights[count++] = uint8_t(e.baseline);
    // Each state is updated right after it emits its weight. An update that overruns the stream
    // ends the list with the other state's symbol.
    states[turn] = e.next_base + read_bits(in, e.state_bits);
    if (in.overrun) {
      if (count >= MAX_WEIGHTS)
        return false;
      work->weights[count++] = uint8_t(work->weight_table[states[turn ^ 1]].baseline);
      return true;
    }
  }
}

// Reads the Huffman tree description at *cursor and builds the literal table.
bool read_huffman_table(const unsigned char **cursor, const unsigned char *end, zstd_work *work)
{
  const unsigned char *p = *cursor;
  if (p >= end)
    return false;
  unsigned header = *p++;
  int count;
  // Below 128 the header is the byte size of an FSE-compressed weight list. Otherwise header - 127
  // weights follow as 4-bit values, high nibble first: a header of 130 gives 3 weights in 2 bytes.
  if (header < 128) {
    if (header > size_t(end - p) || !read_compressed_weights(p, header, work, count))
      return false;
    p += header;
  } else {
    count = int(header) - 127;
    size_t bytes = (count + 1) / 2;
    if (bytes > size_t(end - p))
      return false;
    for (int i = 0; i < count; i++)
      work->weights[i] = i % 2 ? p[i / 2] & 0xf : p[i / 2] >> 4;
    p += bytes;
  }

  // A weight w stands for 2^(w-1) entries of the table; weight 0 marks an unused symbol.
  uint32_t total = 0;
  for (int i = 0; i < count; i++) {
    if (work->weights[i] > MAX_HUFFMAN_BITS)
      return false;
    if (work->weights[i])
      total += 1u << (work->weights[i] - 1);
  }
  if (total == 0)
    return false;
  // A total of 12 has its highest bit at 3, so bits is 4, left is 16 - 12 = 4, and the implied
  // last weight is 3.
  int bits = highest_bit(total) + 1;
  if (bits > MAX_HUFFMAN_BITS)
    return false;
  // The last symbol's weight brings the total to a power of two.
  uint32_t left = (1u << bits) - total;
  // The remainder must be a single power of two to be the share of one last symbol.
  if (left & (left - 1))
    return false;
  work->weights[count++] = uint8_t(highest_bit(left) + 1);

  // Lower weights (longer codes) take the lower table entries, symbols in order.
  uint32_t position = 0;
  // Weight w gets 2^(w-1) consecutive entries and a code length of bits + 1 - w; the spans add up
  // to exactly 2^bits. With bits 4, a weight-1 symbol fills 1 entry of length 4 and a weight-4
  // symbol fills 8 entries of length 1.
  for (int weight = 1; weight <= bits; weight++) {
    uint16_t length = uint16_t(bits + 1 - weight);
    uint32_t span = 1u << (weight - 1);
    for (int s = 0; s < count; s++) {
      if (work->weights[s] != weight)
        continue;
      // The symbol goes in the low byte and the code length in the high byte, which is what the
      // decoder shifts by.
      uint16_t entry = uint16_t(s | length << 8);
      for (uint32_t i = 0; i < span; i++)
        work->huffman[position + i] = entry;
      position += span;
    }
  }
  work->huffman_bits = bits;
  *cursor = p;
  return true;
}

// Decodes `count` literals from one Huffman-coded stream.
bool decode_huffman_stream(const unsigned char *start, const unsigned char *end,
                           const zstd_work *work, unsigned char *to, size_t count)
{
  zstd_bit_stream in;
  if (!zstd_backward_bits(&in, start, end))
    return false;
  const int bits = work->huffman_bits;
  const uint16_t *table = work->huffman;
  unsigned char *stop = to + count;
  // Five codes of at most 11 bits fit in one refill.
  while (stop - to >= 5 && in.next - in.start >= 8) {
    refill(in);
    for (int i = 0; i < 5; i++) {
      // The top `bits` bits index the table directly; a shorter code repeats over all entries that
      // share its prefix.
      uint16_t entry = table[in.buffer >> (64 - bits)];
      *to++ = uint8_t(entry);
      in.buffer <<= entry >> 8;
      in.count -= entry >> 8;
    }
  }
  while (to < stop) {
    if (in.count < bits)
      refill(in);
    uint16_t entry = table[in.buffer >> (64 - bits)];
    int length = entry >> 8;
    // Rejects a code longer than the bits the stream still holds.
    if (length > in.count)
      return false;
    *to++ = uint8_t(entry);
    in.buffer <<= length;
    in.count -= length;
  }
  return finished(in);
}

// The literals section: where the block's literals are and how many. Coded
// literals are decoded into the end of the output room, behind everything
// the block will write before them.
bool read_literals(const unsigned char **cursor, const unsigned char *end, zstd_work *work,
                   const output_span &out, const unsigned char **literals, size_t *literal_count)
{
  const unsigned char *p = *cursor;
  if (p >= end)
    return false;
  // Type 0 is raw, 1 RLE, 2 Huffman with a new tree, 3 Huffman reusing the previous tree.
  unsigned type = p[0] & 3;
  unsigned format = p[0] >> 2 & 3;
  // Free output room; literals are stored in its tail and sequences later move them forward.
  size_t room = out.end - out.next;
  if (type < 2) {
    size_t size, header;
    // For raw and RLE literals, formats 0 and 2 use a 1-byte header with a 5-bit size. For example
    // 0x28 is type 0 with size 5.
    if (format == 0 || format == 2) {
      size = p[0] >> 3;
      header = 1;
    } else if (format == 1) {
      if (end - p < 2)
        return false;
      size = p[0] >> 4 | p[1] << 4;
      header = 2;
    } else {
      if (end - p < 3)
        return false;
      size = p[0] >> 4 | p[1] << 4 | p[2] << 12;
      header = 3;
    }
    p += header;
    if (size > room)
      return false;
    if (type == 0) {
      if (size > size_t(end - p))
        return false;
      *literals = p;
      p += size;
    } else {
      if (p >= end)
        return false;
      unsigned char *to = out.end - size;
      memset(to, *p++, size);
      *literals = to;
    }
    *literal_count = size;
    *cursor = p;
    return true;
  }

  // Compressed (2) or treeless (3): sizes of 10, 10, 14 or 18 bits.
  static const struct {
    int header;
    int size_bits;
    int streams;
  } formats[4] = {{3, 10, 1}, {3, 10, 4}, {4, 14, 4}, {5, 18, 4}};
  const auto &f = formats[format];
  if (end - p < f.header)
    return false;
  uint64_t value = 0;
  for (int i = 0; i < f.header; i++)
    value |= uint64_t(p[i]) << (8 * i);
  // The two sizes follow the 4 bits of type and format: first the regenerated size, then the
  // compressed size.
  size_t size = (value >> 4) & ((1u << f.size_bits) - 1);
  size_t compressed = (value >> (4 + f.size_bits)) & ((1u << f.size_bits) - 1);
  p += f.header;
  if (compressed > size_t(end - p) || size > room)
    return false;
  const unsigned char *stop = p + compressed;
  if (type == 2) {
    if (!read_huffman_table(&p, stop, work))
      return false;
  } else if (work->huffman_bits == 0) {
    return false;
  }
  unsigned char *to = out.end - size;
  if (f.streams == 1) {
    if (!decode_huffman_stream(p, stop, work, to, size))
      return false;
  } else {
    if (stop - p < 6)
      return false;
    // A 6-byte jump table gives the sizes of the first three streams; the fourth takes whatever is
    // left.
    size_t lengths[4] = {size_t(p[0] | p[1] << 8), size_t(p[2] | p[3] << 8),
                         size_t(p[4] | p[5] << 8), 0};
    p += 6;
    size_t given = lengths[0] + lengths[1] + lengths[2];
    if (given > size_t(stop - p))
      return false;
    lengths[3] = (stop - p) - given;
    // Each of the first three streams decodes ceil(size / 4) literals. A size of 10 splits as 3,
    // 3, 3 and 1.
    size_t segment = (size + 3) / 4;
    // Sizes too small to give the fourth stream any share are rejected; a size of 1 would need
    // three segments of 1.
    if (3 * segment > size)
      return false;
    for (int i = 0; i < 4; i++) {
      size_t n = i < 3 ? segment : size - 3 * segment;
      if (!decode_huffman_stream(p, p + lengths[i], work, to + i * segment, n))
        return false;
      p += lengths[i];
    }
  }
  *literals = to;
  *literal_count = size;
  *cursor = stop;
  return true;
}

struct repeat_offsets {
  uint32_t r[3];
};

// The offset a sequence means, keeping the repeat offsets up to date; 0 is
// no offset.
inline uint32_t resolve_offset(repeat_offsets &rep, uint32_t value, uint32_t literal_length)
{
  // Values above 3 carry a new offset, value - 3, which is pushed onto the history.
  if (value > 3) {
    rep.r[2] = rep.r[1];
    rep.r[1] = rep.r[0];
    rep.r[0] = value - 3;
    return rep.r[0];
  }
  // With no literals before the match, the repeat codes shift by one: value 1 selects r[1], and
  // value 3 selects r[0] - 1.
  uint32_t index = value - 1 + (literal_length == 0);
  // Reusing the most recent offset leaves the history unchanged.
  if (index == 0)
    return rep.r[0];
  uint32_t offset = index == 3 ? rep.r[0] - 1 : rep.r[index];
  // Index 1 only swaps the first two entries; indexes 2 and 3 rotate the third entry too. From {1,
  // 4, 8}, value 2 after literals returns 4 and leaves {4, 1, 8}.
  if (index > 1)
    rep.r[2] = rep.r[1];
  rep.r[1] = rep.r[0];
  rep.r[0] = offset;
  return offset;
}

// The sequences section: decodes and carries out every sequence, then
// copies the literals left.
bool run_sequences(const unsigned char *p, const unsigned char *end, zstd_work *work,
                   output_span &out, const unsigned char *literals, size_t literal_count,
                   repeat_offsets &rep)
{
  if (p >= end)
    return false;
  // One byte gives counts below 128, two bytes up to 0x7eff, and 0xff plus two bytes adds 0x7f00.
  size_t count = p[0];
  if (count < 128) {
    p += 1;
  } else if (count < 255) {
    if (end - p < 2)
      return false;
    count = ((count - 128) << 8) + p[1];
    p += 2;
  } else {
    if (end - p < 3)
      return false;
    count = (p[1] | p[2] << 8) + 0x7f00;
    p += 3;
  }
  const unsigned char *literal_end = literals + literal_count;
  if (count > 0) {
    if (p >= end)
      return false;
    unsigned modes = *p++;
    // The low 2 bits are reserved and must be 0. Modes for literal lengths, offsets and match
    // lengths sit in bits 7-6, 5-4 and 3-2, and the tables follow in that order.
    if ((modes & 3) ||
        !zstd_sequence_table(modes >> 6, &p, end, ZSTD_LITERAL_LENGTHS, work->counts,
                             work->literal_lengths, &work->literal_length_accuracy) ||
        !zstd_sequence_table(modes >> 4 & 3, &p, end, ZSTD_OFFSETS, work->counts, work->offsets,
                             &work->offset_accuracy) ||
        !zstd_sequence_table(modes >> 2 & 3, &p, end, ZSTD_MATCH_LENGTHS, work->counts,
                             work->match_lengths, &work->match_length_accuracy))
      return false;

    zstd_bit_stream in;
    if (!zstd_backward_bits(&in, p, end))
      return false;
    // Initial states are read in the order literal length, offset, match length.
    uint32_t ll_state = read_bits(in, work->literal_length_accuracy);
    uint32_t of_state = read_bits(in, work->offset_accuracy);
    uint32_t ml_state = read_bits(in, work->match_length_accuracy);
    for (size_t i = 0; i < count; i++) {
      const zstd_fse_entry &ll = work->literal_lengths[ll_state];
      const zstd_fse_entry &ml = work->match_lengths[ml_state];
      const zstd_fse_entry &of = work->offsets[of_state];
      // Extra bits come in the order offset, match length, literal length.
      uint32_t offset_value = of.baseline + read_bits(in, of.extra_bits);
      size_t match_length = ml.baseline + read_bits(in, ml.extra_bits);
      size_t literal_length = ll.baseline + read_bits(in, ll.extra_bits);
      // The last sequence updates no state, so its stream ends right after its extra bits.
      if (i + 1 < count) {
        ll_state = ll.next_base + read_bits(in, ll.state_bits);
        ml_state = ml.next_base + read_bits(in, ml.state_bits);
        of_state = of.next_base + read_bits(in, of.state_bits);
      }
      if (in.overrun)
        return false;

      size_t literals_left = literal_end - literals;
      if (literal_length > literals_left)
        return false;
      // memmove is required because the literals may sit in the output's tail, where they can
      // overlap the destination.
      memmove(out.next, literals, literal_length);
      out.next += literal_length;
      literals += literal_length;
      literals_left -= literal_length;

      uint32_t offset = resolve_offset(rep, offset_value, uint32_t(literal_length));
      // The literals still to come keep their room at the end of the output.
      if (offset == 0 || offset > size_t(out.next - out.start) ||
          match_length > size_t(out.end - out.next) - literals_left)
        return false;
      bt_copy_match(out.next, offset, match_length);
      out.next += match_length;
    }
    if (!finished(in))
      return false;
  } else if (p != end) {
    return false;
  }
  // Literals left after the final sequence belong at the end of the block's output.
  size_t rest = literal_end - literals;
  memmove(out.next, literals, rest);
  out.next += rest;
  return true;
}

bool compressed_block(const unsigned char *p, const unsigned char *end, zstd_work *work,
                      output_span &out, repeat_offsets &rep)
{
  const unsigned char *literals;
  size_t literal_count;
  return read_literals(&p, end, work, out, &literals, &literal_count) &&
         run_sequences(p, end, work, out, literals, literal_count, rep);
}

// The frame header: 0 when it is not a frame this decoder takes. The
// content size, when the frame gives one, must be the output's size.
const unsigned char *frame_header(const unsigned char *p, const unsigned char *end,
                                  size_t output_size, bool &checksum)
{
  // Little-endian magic number at the start of every Zstandard frame.
  if (end - p < 5 || load_le32(p) != 0xfd2fb528)
    return nullptr;
  unsigned descriptor = p[4];
  p += 5;
  if (descriptor & 0x0b)  // reserved bit or a dictionary id
    return nullptr;
  checksum = descriptor & 0x04;
  // Single-segment frames have no window descriptor byte.
  bool single_segment = descriptor & 0x20;
  if (!single_segment) {
    // The window size bounds nothing here: the whole output is the window.
    if (p >= end)
      return nullptr;
    p++;
  }
  // The top 2 descriptor bits choose the size field's width. A single-segment frame with flag 0
  // still has a 1-byte field.
  static const int size_bytes[4] = {0, 2, 4, 8};
  int n = size_bytes[descriptor >> 6];
  if (n == 0 && single_segment)
    n = 1;
  if (end - p < n)
    return nullptr;
  if (n > 0) {
    uint64_t size = 0;
    for (int i = 0; i < n; i++)
      size |= uint64_t(p[i]) << (8 * i);
    // 2-byte sizes are stored minus 256, so bytes 0x00 0x01 mean 512.
    if (n == 2)
      size += 256;
    if (size != output_size)
      return nullptr;
  }
  return p + n;
}

}  // namespace

int bt_zstd_decode(const unsigned char *input, size_t input_size, void *work_area,
                   unsigned char *output, size_t output_size)
{
  const unsigned char *end = input + input_size;
  bool checksum;
  const unsigned char *p = frame_header(input, end, output_size, checksum);
  if (!p)
    return 0;
  zstd_work *work = static_cast<zstd_work *>(work_area);
  // Tables from an earlier call are never reused: each frame starts with none.
  work->literal_length_accuracy = work->match_length_accuracy = work->offset_accuracy = -1;
  work->huffman_bits = 0;
  // Every frame starts with the repeat offsets 1, 4 and 8.
  repeat_offsets rep = {{1, 4, 8}};
  output_span out = {output, output, output + output_size};
  for (bool last = false; !last;) {
    if (end - p < 3)
      return 0;
    // Bit 0 marks the last block, bits 1-2 give its type, and the rest is its size. For example a
    // header of 0x000021 is a last raw block of 4 bytes.
    uint32_t header = p[0] | p[1] << 8 | p[2] << 16;
    p += 3;
    last = header & 1;
    size_t size = header >> 3;
    switch (header >> 1 & 3) {
    case 0:
      if (size > size_t(end - p) || size > size_t(out.end - out.next))
        return 0;
      memcpy(out.next, p, size);
      out.next += size;
      p += size;
      break;
    case 1:
      if (p >= end || size > size_t(out.end - out.next))
        return 0;
      // For RLE blocks the size is the output length; the input holds only the one repeated byte.
      memset(out.next, *p++, size);
      out.next += size;
      break;
    case 2:
      // The compressed block is parsed within its own bounds.
      if (size > size_t(end - p) || !compressed_block(p, p + size, work, out, rep))
        return 0;
      p += size;
      break;
    default:
      return 0;
    }
  }
  if (checksum) {
    if (end - p < 4)
      return 0;
    // The checksum bytes are skipped without being checked.
    p += 4;
  }
  // Success requires that the frame uses all the input and fills the output exactly.
  return p == end && out.next == out.end;
}
