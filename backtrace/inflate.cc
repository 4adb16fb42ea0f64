#include "backtrace/inflate.h"

#include "backtrace/lz-copy.h"

#include <array>
#include <cstring>

namespace {

// A table entry: the symbol in bits 0-8 and the code length minus one in bits
// 9-11. A first-level entry with LINK points to a second-level table (bits 0-8
// its start after the first level, bits 9-11 how many more bits index it);
// second-level entries hold the code length minus 8 in bits 9-11. Entries no
// code reaches are INVALID.
constexpr uint16_t LINK = 0x1000;
constexpr uint16_t INVALID = 0x2000;
constexpr int FIRST_LEVEL = 256;
constexpr int SECOND_LEVEL_LIMIT = 512;
constexpr int TABLE_ENTRIES = 1024;
constexpr int MAX_LITERAL_CODES = 286;
constexpr int MAX_DISTANCE_CODES = 30;
constexpr int SCRATCH_ENTRIES = MAX_LITERAL_CODES + MAX_DISTANCE_CODES;

// Where the parts of the work area lie.
struct work_layout {
  uint16_t literal_table[TABLE_ENTRIES];
  uint16_t distance_table[TABLE_ENTRIES];
  uint16_t scratch[SCRATCH_ENTRIES];
  unsigned char lengths[SCRATCH_ENTRIES];
};
static_assert(sizeof(work_layout) == BT_INFLATE_WORK_SIZE);

constexpr unsigned reverse_bits(unsigned code, unsigned length)
{
  unsigned reversed = 0;
  for (unsigned i = 0; i < length; i++, code >>= 1)
    reversed = reversed << 1 | (code & 1);
  return reversed;
}

constexpr bool fill(uint16_t *table, unsigned first, unsigned stride, unsigned size, uint16_t entry)
{
  for (unsigned i = first; i < size; i += stride) {
    if (table[i] != INVALID)
      return false;
    table[i] = entry;
  }
  return true;
}

// Canonical codes (shortest first, then by symbol), stored bit-reversed since
// deflate sends a code's first bit lowest.
constexpr bool build_table(const unsigned char *lengths, size_t count, uint16_t *table,
                           uint16_t *scratch)
{
  unsigned per_length[16] = {};
  for (size_t i = 0; i < count; i++) {
    if (lengths[i] > 15)
      return false;
    per_length[lengths[i]]++;
  }
  // Symbols in code order.
  unsigned start[16] = {};
  for (int length = 2; length <= 15; length++)
    start[length] = start[length - 1] + per_length[length - 1];
  for (size_t i = 0; i < count; i++)
    if (lengths[i])
      scratch[start[lengths[i]]++] = uint16_t(i);

  for (int i = 0; i < FIRST_LEVEL; i++)
    table[i] = INVALID;
  unsigned code = 0;
  unsigned next = 0;
  for (unsigned length = 1; length <= 8; length++, code <<= 1) {
    for (unsigned n = 0; n < per_length[length]; n++, code++) {
      if (code >= 1u << length)
        return false;
      uint16_t entry = uint16_t(scratch[next++] | (length - 1) << 9);
      if (!fill(table, reverse_bits(code, length), 1u << length, FIRST_LEVEL, entry))
        return false;
    }
  }

  // Longer codes: codes under one 8-bit prefix follow each other, the longest
  // last, so each prefix's table is sized when its first code is met.
  unsigned second_used = 0;
  unsigned prefix = ~0u;
  uint16_t *sub = nullptr;
  unsigned sub_bits = 0;
  for (unsigned length = 9; length <= 15; length++, code <<= 1) {
    for (unsigned n = 0; n < per_length[length]; n++, code++) {
      if (code >= 1u << length)
        return false;
      unsigned extra = length - 8;
      if (code >> extra != prefix) {
        prefix = code >> extra;
        // The longest code under this prefix.
        unsigned last_length = length;
        unsigned probe = code, probe_n = n;
        for (unsigned l = length; l <= 15 && probe >> (l - 8) == prefix; l++, probe <<= 1) {
          for (; probe_n < per_length[l] && probe >> (l - 8) == prefix; probe_n++, probe++)
            last_length = l;
          probe_n = 0;
        }
        if (second_used >= SECOND_LEVEL_LIMIT)
          return false;
        sub_bits = last_length - 8;
        unsigned root = reverse_bits(prefix, 8);
        if (table[root] != INVALID)
          return false;
        table[root] = uint16_t(LINK | second_used | sub_bits << 9);
        sub = table + FIRST_LEVEL + second_used;
        for (unsigned i = 0; i < 1u << sub_bits; i++)
          sub[i] = INVALID;
        second_used += 1u << sub_bits;
      }
      uint16_t entry = uint16_t(scratch[next++] | extra << 9);
      if (!fill(sub, reverse_bits(code & ((1u << extra) - 1), extra), 1u << extra, 1u << sub_bits,
                entry))
        return false;
    }
  }
  return true;
}

struct fixed_tables {
  uint16_t literal[TABLE_ENTRIES] = {};
  uint16_t distance[TABLE_ENTRIES] = {};
  bool ok = false;
};

constexpr fixed_tables make_fixed_tables()
{
  fixed_tables t;
  unsigned char lengths[288] = {};
  uint16_t scratch[288] = {};
  for (int i = 0; i < 288; i++)
    lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  bool literal_ok = build_table(lengths, 288, t.literal, scratch);
  for (int i = 0; i < 32; i++)
    lengths[i] = 5;
  t.ok = literal_ok && build_table(lengths, 32, t.distance, scratch);
  return t;
}

constexpr fixed_tables fixed = make_fixed_tables();
static_assert(fixed.ok);

constexpr uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code-length code's lengths.
constexpr uint8_t length_code_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Input bits, lowest first; `count` bits of `buffer` are valid and whole
// bytes above them may already hold the next input bytes.
struct bit_input {
  const unsigned char *next;
  const unsigned char *end;
  uint64_t buffer;
  unsigned count;
};

inline uint64_t load_le64(const unsigned char *p)
{
  uint64_t v;
  memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Tops the buffer up to at least 56 bits, or to what the input still has.
inline void refill(bit_input &in)
{
  if (in.end - in.next >= 8) {
    in.buffer |= load_le64(in.next) << in.count;
    in.next += (63 - in.count) >> 3;
    in.count |= 56;
    return;
  }
  while (in.count <= 56 && in.next < in.end) {
    in.buffer |= uint64_t(*in.next++) << in.count;
    in.count += 8;
  }
}

inline bool take_bits(bit_input &in, unsigned n, unsigned &value)
{
  if (in.count < n)
    return false;
  value = unsigned(in.buffer & ((uint64_t(1) << n) - 1));
  in.buffer >>= n;
  in.count -= n;
  return true;
}

// The next n bits, which the caller knows are there.
inline unsigned next_bits(bit_input &in, unsigned n)
{
  unsigned value = unsigned(in.buffer & ((uint64_t(1) << n) - 1));
  in.buffer >>= n;
  in.count -= n;
  return value;
}

// The next symbol, or -1 for bits no code of the table starts with.
inline int decode_symbol(bit_input &in, const uint16_t *table)
{
  uint16_t entry = table[in.buffer & 0xff];
  unsigned length;
  if (entry < LINK) {
    length = (entry >> 9) + 1;
  } else if (entry < INVALID) {
    unsigned bits = (entry >> 9) & 7;
    entry = table[FIRST_LEVEL + (entry & 0x1ff) + ((in.buffer >> 8) & ((1u << bits) - 1))];
    if (entry >= LINK)
      return -1;
    length = (entry >> 9) + 8;
  } else {
    return -1;
  }
  if (length > in.count)
    return -1;
  in.buffer >>= length;
  in.count -= length;
  return entry & 0x1ff;
}

struct output_span {
  unsigned char *start;
  unsigned char *next;
  unsigned char *end;
};

// Repeats `length` bytes from `distance` back, like bt_copy_match, but in
// whole words: it may write up to 15 bytes past the length, which the
// caller has room for and overwrites later.
inline void copy_match_wide(unsigned char *to, size_t distance, size_t length)
{
  unsigned char *end = to + length;
  if (distance < 8) {
    // A short pattern is laid out byte by byte first; past that, the same
    // bytes repeat at the first multiple of the distance that is a word.
    size_t first = length < 16 ? length : 16;
    const unsigned char *pattern = to - distance;
    for (size_t i = 0; i < first; i++)
      to[i] = pattern[i];
    to += first;
    distance *= (8 + distance - 1) / distance;
  }
  const unsigned char *from = to - distance;
  if (distance >= 16) {
    for (; to < end; to += 16, from += 16)
      memcpy(to, from, 16);
  } else {
    for (; to < end; to += 8, from += 8)
      memcpy(to, from, 8);
  }
}

// A symbol of a table, without checking that the buffer holds its bits; -1
// for bits no code starts with.
inline int next_symbol(bit_input &in, const uint16_t *table)
{
  uint16_t entry = table[in.buffer & 0xff];
  unsigned length;
  if (entry < LINK) {
    length = (entry >> 9) + 1;
  } else {
    if (entry >= INVALID)
      return -1;
    unsigned bits = (entry >> 9) & 7;
    entry = table[FIRST_LEVEL + (entry & 0x1ff) + ((in.buffer >> 8) & ((1u << bits) - 1))];
    if (entry >= LINK)
      return -1;
    length = (entry >> 9) + 8;
  }
  in.buffer >>= length;
  in.count -= length;
  return entry & 0x1ff;
}

inline void refill_word(bit_input &in)
{
  in.buffer |= load_le64(in.next) << in.count;
  in.next += (63 - in.count) >> 3;
  in.count |= 56;
}

// Bits a length's extra bits, a distance code and its extra bits take.
constexpr unsigned MATCH_TAIL_BITS = 5 + 15 + 13;
// Output room for two literals, the longest match and the wide copy's
// overrun.
constexpr size_t FAST_OUTPUT_ROOM = 2 + 258 + 16;

// The bulk of a block, while the input has two whole words left and the
// output room for any match: no bounds check per symbol. A refill leaves 56
// bits, enough for three symbols of 15 bits. 1 at the end of the block, 0
// when the room runs out first, -1 on bad data.
int decode_codes_fast(bit_input &input, output_span &output, const uint16_t *literal_table,
                      const uint16_t *distance_table)
{
  // Local copies, which the byte stores cannot alias, stay in registers.
  bit_input in = input;
  unsigned char *const start = output.start;
  unsigned char *next = output.next;
  unsigned char *const end = output.end;
  int result = 0;
  while (in.end - in.next >= 16 && size_t(end - next) >= FAST_OUTPUT_ROOM) {
    refill_word(in);
    int symbol = next_symbol(in, literal_table);
    for (int i = 0; i < 2 && symbol >= 0 && symbol < 256; i++) {
      *next++ = uint8_t(symbol);
      symbol = next_symbol(in, literal_table);
    }
    if (symbol < 256) {
      if (symbol < 0) {
        result = -1;
        break;
      }
      *next++ = uint8_t(symbol);
      continue;
    }
    symbol -= 257;
    if (symbol < 0 || symbol >= 29) {
      result = symbol < 0 ? 1 : -1;
      break;
    }
    if (in.count < MATCH_TAIL_BITS)
      refill_word(in);
    unsigned length = length_base[symbol] + next_bits(in, length_extra[symbol]);
    int distance_symbol = next_symbol(in, distance_table);
    if (distance_symbol < 0 || distance_symbol >= MAX_DISTANCE_CODES) {
      result = -1;
      break;
    }
    unsigned distance =
        distance_base[distance_symbol] + next_bits(in, distance_extra[distance_symbol]);
    if (distance > size_t(next - start)) {
      result = -1;
      break;
    }
    copy_match_wide(next, distance, length);
    next += length;
  }
  input = in;
  output.next = next;
  return result;
}

bool decode_codes(bit_input &in, output_span &out, const uint16_t *literal_table,
                  const uint16_t *distance_table)
{
  for (;;) {
    int fast = decode_codes_fast(in, out, literal_table, distance_table);
    if (fast != 0)
      return fast > 0;
    refill(in);
    int symbol = decode_symbol(in, literal_table);
    if (symbol < 0)
      return false;
    if (symbol < 256) {
      if (out.next == out.end)
        return false;
      *out.next++ = uint8_t(symbol);
      continue;
    }
    if (symbol == 256)
      return true;
    symbol -= 257;
    if (symbol >= 29)
      return false;
    unsigned extra;
    if (!take_bits(in, length_extra[symbol], extra))
      return false;
    unsigned length = length_base[symbol] + extra;
    int distance_symbol = decode_symbol(in, distance_table);
    if (distance_symbol < 0 || distance_symbol >= MAX_DISTANCE_CODES)
      return false;
    if (!take_bits(in, distance_extra[distance_symbol], extra))
      return false;
    unsigned distance = distance_base[distance_symbol] + extra;
    if (length > size_t(out.end - out.next) || distance > size_t(out.next - out.start))
      return false;
    bt_copy_match(out.next, distance, length);
    out.next += length;
  }
}

bool stored_block(bit_input &in, output_span &out)
{
  in.buffer >>= in.count & 7;
  in.count &= ~7u;
  refill(in);
  unsigned length, complement;
  if (!take_bits(in, 16, length) || !take_bits(in, 16, complement) ||
      (length ^ 0xffff) != complement)
    return false;
  // Whole bytes still in the buffer are given back to the input.
  in.next -= in.count / 8;
  in.buffer = 0;
  in.count = 0;
  if (length > size_t(in.end - in.next) || length > size_t(out.end - out.next))
    return false;
  memcpy(out.next, in.next, length);
  in.next += length;
  out.next += length;
  return true;
}

bool dynamic_block(bit_input &in, output_span &out, work_layout *work)
{
  unsigned literal_count, distance_count, length_code_count;
  refill(in);
  if (!take_bits(in, 5, literal_count) || !take_bits(in, 5, distance_count) ||
      !take_bits(in, 4, length_code_count))
    return false;
  literal_count += 257;
  distance_count += 1;
  length_code_count += 4;
  if (literal_count > MAX_LITERAL_CODES || distance_count > MAX_DISTANCE_CODES)
    return false;

  unsigned char code_lengths[19] = {};
  for (unsigned i = 0; i < length_code_count; i++) {
    unsigned length;
    refill(in);
    if (!take_bits(in, 3, length))
      return false;
    code_lengths[length_code_order[i]] = uint8_t(length);
  }
  // The code-length code lives in the distance table until that is built.
  if (!build_table(code_lengths, 19, work->distance_table, work->scratch))
    return false;

  unsigned total = literal_count + distance_count;
  unsigned char *lengths = work->lengths;
  for (unsigned i = 0; i < total;) {
    refill(in);
    int symbol = decode_symbol(in, work->distance_table);
    if (symbol < 0)
      return false;
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    unsigned repeat;
    unsigned char value = 0;
    if (symbol == 16) {
      if (i == 0 || !take_bits(in, 2, repeat))
        return false;
      repeat += 3;
      value = lengths[i - 1];
    } else if (symbol == 17) {
      if (!take_bits(in, 3, repeat))
        return false;
      repeat += 3;
    } else {
      if (!take_bits(in, 7, repeat))
        return false;
      repeat += 11;
    }
    if (repeat > total - i)
      return false;
    memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (lengths[256] == 0)
    return false;
  return build_table(lengths, literal_count, work->literal_table, work->scratch) &&
         build_table(lengths + literal_count, distance_count, work->distance_table,
                     work->scratch) &&
         decode_codes(in, out, work->literal_table, work->distance_table);
}

bool stream_header(const unsigned char *p)
{
  return (p[0] & 0x0f) == 8 && !(p[0] & 0x80) && !(p[1] & 0x20) && (p[0] << 8 | p[1]) % 31 == 0;
}

// One zlib stream's deflate blocks; `in` is left just after the final block.
bool decode_stream(bit_input &in, output_span &out, work_layout *work)
{
  for (;;) {
    unsigned final_block, type;
    refill(in);
    if (!take_bits(in, 1, final_block) || !take_bits(in, 2, type))
      return false;
    bool ok;
    switch (type) {
    case 0:
      ok = stored_block(in, out);
      break;
    case 1:
      ok = decode_codes(in, out, fixed.literal, fixed.distance);
      break;
    case 2:
      ok = dynamic_block(in, out, work);
      break;
    default:
      ok = false;
    }
    if (!ok)
      return false;
    if (final_block)
      return true;
  }
}

}  // namespace

int inflate_build_table(const unsigned char *lengths, size_t count, uint16_t *table,
                        uint16_t *scratch)
{
  return build_table(lengths, count, table, scratch);
}

int bt_inflate(const unsigned char *input, size_t input_size, void *work, unsigned char *output,
               size_t output_size)
{
  work_layout *layout = static_cast<work_layout *>(work);
  output_span out = {output, output, output + output_size};
  const unsigned char *at = input;
  const unsigned char *end = input + input_size;
  while (end - at > 4) {
    if (!stream_header(at))
      return 0;
    bit_input in = {at + 2, end, 0, 0};
    if (!decode_stream(in, out, layout))
      return 0;
    at = in.next - in.count / 8;
    // A further stream starts after this one's Adler-32.
    if (end - at > 4)
      at += 4;
  }
  return out.next == out.end;
}

int bt_adler32_check(const unsigned char *stored, const unsigned char *data, size_t length)
{
  // 5,552 bytes is the most that cannot overflow the sums before reducing.
  constexpr size_t BLOCK = 5552;
  constexpr uint32_t MOD = 65521;
  uint32_t a = 1, b = 0;
  while (length) {
    size_t n = length < BLOCK ? length : BLOCK;
    size_t i = 0;
    // Sixteen bytes at a time: their sum goes to a, and b gains sixteen
    // times a plus each byte weighted by how many sums it still enters.
    // The additions no longer wait on each other.
    for (; i + 16 <= n; i += 16) {
      uint32_t sum = 0, weighted = 0;
      for (size_t k = 0; k < 16; k++) {
        sum += data[i + k];
        weighted += uint32_t(16 - k) * data[i + k];
      }
      b += 16 * a + weighted;
      a += sum;
    }
    for (; i < n; i++) {
      a += data[i];
      b += a;
    }
    a %= MOD;
    b %= MOD;
    data += n;
    length -= n;
  }
  uint32_t want =
      uint32_t(stored[0]) << 24 | uint32_t(stored[1]) << 16 | uint32_t(stored[2]) << 8 | stored[3];
  return (b << 16 | a) == want;
}
