#include "backtrace/xz.h"

#include "backtrace/crc32.h"
#include "backtrace/lz-copy.h"
#include "backtrace/memory.h"

#include <cstdint>
#include <cstring>

namespace {

// The adaptive probabilities, as offsets into one array of 16-bit values.
enum : uint32_t {
  IS_MATCH = 0,                            // [state][position state]
  IS_REP = IS_MATCH + 12 * 16,             // [state]
  IS_REP0 = IS_REP + 12,                   // [state]
  IS_REP1 = IS_REP0 + 12,                  // [state]
  IS_REP2 = IS_REP1 + 12,                  // [state]
  IS_REP0_LONG = IS_REP2 + 12,             // [state][position state]
  DISTANCE_SLOT = IS_REP0_LONG + 12 * 16,  // [length state][64]
  DISTANCE_SPECIAL = DISTANCE_SLOT + 4 * 64,
  DISTANCE_ALIGN = DISTANCE_SPECIAL + 114,
  MATCH_LENGTH = DISTANCE_ALIGN + 16,
  REP_LENGTH = MATCH_LENGTH + 514,
  LITERAL = REP_LENGTH + 514,  // [literal context][0x300]
  PROBABILITY_COUNT = LITERAL + 16 * 0x300,
};
static_assert(PROBABILITY_COUNT == 14134);

// Within a length decoder: two choice bits, then the low and middle trees
// per position state and one high tree.
enum : uint32_t {
  LENGTH_CHOICE = 0,
  LENGTH_CHOICE2 = 1,
  LENGTH_LOW = 2,
  LENGTH_MID = 130,
  LENGTH_HIGH = 258
};

constexpr uint32_t PROBABILITY_BITS = 11;
constexpr uint32_t MOVE_BITS = 5;
constexpr uint32_t TOP = 1u << 24;
constexpr uint8_t MAX_DICTIONARY_BYTE = 40;
constexpr unsigned MAX_PROPERTIES = 224;

inline uint32_t load_le32(const unsigned char *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The range decoder over one LZMA chunk's compressed bytes; bytes wanted
// past them read as zero and mark the chunk as broken.
struct range_decoder {
  const unsigned char *next;
  const unsigned char *end;
  uint32_t range;
  uint32_t code;
  bool overrun;
};

__attribute__((always_inline)) inline void normalize(range_decoder &rc)
{
  if (rc.range < TOP) {
    rc.range <<= 8;
    uint32_t byte = 0;
    if (rc.next < rc.end)
      byte = *rc.next++;
    else
      rc.overrun = true;
    rc.code = rc.code << 8 | byte;
  }
}

// One bit against an adaptive probability, which learns from it.
__attribute__((always_inline)) inline unsigned lzma_bit(range_decoder &rc, uint16_t *probability)
{
  normalize(rc);
  uint32_t bound = (rc.range >> PROBABILITY_BITS) * *probability;
  if (rc.code < bound) {
    rc.range = bound;
    *probability += ((1u << PROBABILITY_BITS) - *probability) >> MOVE_BITS;
    return 0;
  }
  rc.range -= bound;
  rc.code -= bound;
  *probability -= *probability >> MOVE_BITS;
  return 1;
}

// `bits` bits, highest first, through a tree of probabilities.
__attribute__((always_inline)) inline uint32_t bit_tree(range_decoder &rc, uint16_t *probs,
                                                        int bits)
{
  uint32_t symbol = 1;
  for (int i = 0; i < bits; i++)
    symbol = symbol << 1 | lzma_bit(rc, probs + symbol);
  return symbol - (1u << bits);
}

// `bits` bits, lowest first, through a tree of probabilities.
__attribute__((always_inline)) inline uint32_t reverse_bit_tree(range_decoder &rc, uint16_t *probs,
                                                                int bits)
{
  uint32_t symbol = 1, result = 0;
  for (int i = 0; i < bits; i++) {
    unsigned bit = lzma_bit(rc, probs + symbol);
    symbol = symbol << 1 | bit;
    result |= bit << i;
  }
  return result;
}

// Bits of even chances, highest first.
__attribute__((always_inline)) inline uint32_t direct_bits(range_decoder &rc, int bits)
{
  uint32_t result = 0;
  for (int i = 0; i < bits; i++) {
    normalize(rc);
    rc.range >>= 1;
    unsigned bit = rc.code >= rc.range;
    if (bit)
      rc.code -= rc.range;
    result = result << 1 | bit;
  }
  return result;
}

// The match length minus 2, from the match-length or the repeat-length decoder.
__attribute__((always_inline)) inline uint32_t lzma_length(range_decoder &rc, uint16_t *probs,
                                                           bool repeat, uint32_t position_state)
{
  uint16_t *length = probs + (repeat ? REP_LENGTH : MATCH_LENGTH);
  if (!lzma_bit(rc, length + LENGTH_CHOICE))
    return bit_tree(rc, length + LENGTH_LOW + position_state * 8, 3);
  if (!lzma_bit(rc, length + LENGTH_CHOICE2))
    return 8 + bit_tree(rc, length + LENGTH_MID + position_state * 8, 3);
  return 16 + bit_tree(rc, length + LENGTH_HIGH, 8);
}

// A match distance minus 1.
__attribute__((always_inline)) inline uint32_t lzma_distance(range_decoder &rc, uint16_t *probs,
                                                             uint32_t length)
{
  uint32_t length_state = length < 3 ? length : 3;
  uint32_t slot = bit_tree(rc, probs + DISTANCE_SLOT + 64 * length_state, 6);
  if (slot < 4)
    return slot;
  int bits = int(slot >> 1) - 1;
  uint32_t distance = (2 | (slot & 1)) << bits;
  if (slot < 14)
    return distance + reverse_bit_tree(rc, probs + DISTANCE_SPECIAL + distance - slot - 1, bits);
  distance += direct_bits(rc, bits - 4) << 4;
  return distance + reverse_bit_tree(rc, probs + DISTANCE_ALIGN, 4);
}

struct lzma_state {
  uint16_t *probs;
  unsigned state;   // 0-11: what the last symbols were
  uint32_t rep[4];  // the last four distances, minus 1
  unsigned lc, lp, pb;
  bool have_properties;
};

void reset_state(lzma_state &s)
{
  s.state = 0;
  s.rep[0] = s.rep[1] = s.rep[2] = s.rep[3] = 0;
  for (uint32_t i = 0; i < PROBABILITY_COUNT; i++)
    s.probs[i] = 1u << (PROBABILITY_BITS - 1);
}

struct lzma_output {
  unsigned char *start;
  size_t position;
  size_t dictionary_start;  // where the last dictionary reset was
};

inline unsigned next_state_after_literal(unsigned state)
{
  return state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
}

// Decodes one LZMA chunk of `size` output bytes.
bool decode_lzma_chunk(range_decoder &chunk, lzma_state &s, lzma_output &out, size_t size)
{
  // A copy of its own that the compiler keeps in registers.
  range_decoder rc = chunk;
  uint16_t *probs = s.probs;
  unsigned char *const base = out.start;
  size_t position = out.position;
  const size_t stop = position + size;
  const size_t dictionary = out.dictionary_start;
  const uint32_t pb_mask = (1u << s.pb) - 1;
  const uint32_t lp_mask = (1u << s.lp) - 1;
  unsigned state = s.state;
  // Past its compressed bytes a chunk is broken: stop at once rather than
  // write the rest of its size from zeros.
  while (position < stop && !rc.overrun) {
    uint32_t position_state = (position - dictionary) & pb_mask;
    if (!lzma_bit(rc, probs + IS_MATCH + state * 16 + position_state)) {
      unsigned previous = position > dictionary ? base[position - 1] : 0;
      uint32_t context = (((position - dictionary) & lp_mask) << s.lc) + (previous >> (8 - s.lc));
      uint16_t *literal = probs + LITERAL + 0x300 * context;
      uint32_t symbol = 1;
      if (state >= 7) {
        // After a match the byte at the last distance guides the first bits.
        if (s.rep[0] >= position - dictionary)
          return false;
        uint32_t match_byte = base[position - s.rep[0] - 1];
        while (symbol < 0x100) {
          uint32_t match_bit = (match_byte >> 7) & 1;
          match_byte <<= 1;
          unsigned bit = lzma_bit(rc, literal + ((1 + match_bit) << 8) + symbol);
          symbol = symbol << 1 | bit;
          if (match_bit != bit)
            break;
        }
      }
      while (symbol < 0x100)
        symbol = symbol << 1 | lzma_bit(rc, literal + symbol);
      base[position++] = uint8_t(symbol);
      state = next_state_after_literal(state);
      continue;
    }

    uint32_t length;
    if (!lzma_bit(rc, probs + IS_REP + state)) {
      length = lzma_length(rc, probs, false, position_state);
      state = state < 7 ? 7 : 10;
      uint32_t distance = lzma_distance(rc, probs, length);
      s.rep[3] = s.rep[2];
      s.rep[2] = s.rep[1];
      s.rep[1] = s.rep[0];
      s.rep[0] = distance;
    } else {
      if (!lzma_bit(rc, probs + IS_REP0 + state)) {
        if (!lzma_bit(rc, probs + IS_REP0_LONG + state * 16 + position_state)) {
          // A single byte from the last distance.
          if (s.rep[0] >= position - dictionary)
            return false;
          base[position] = base[position - s.rep[0] - 1];
          position++;
          state = state < 7 ? 9 : 11;
          continue;
        }
      } else {
        uint32_t distance;
        if (!lzma_bit(rc, probs + IS_REP1 + state)) {
          distance = s.rep[1];
        } else {
          if (!lzma_bit(rc, probs + IS_REP2 + state)) {
            distance = s.rep[2];
          } else {
            distance = s.rep[3];
            s.rep[3] = s.rep[2];
          }
          s.rep[2] = s.rep[1];
        }
        s.rep[1] = s.rep[0];
        s.rep[0] = distance;
      }
      length = lzma_length(rc, probs, true, position_state);
      state = state < 7 ? 8 : 11;
    }
    length += 2;
    if (s.rep[0] >= position - dictionary || length > stop - position)
      return false;
    bt_copy_match(base + position, size_t(s.rep[0]) + 1, length);
    position += length;
  }
  s.state = state;
  out.position = position;
  chunk = rc;
  return !rc.overrun;
}

// LZMA2 chunks from `p` until the end marker; *p is left after it.
bool decode_lzma2(const unsigned char *&p, const unsigned char *end, lzma_state &s,
                  lzma_output &out, size_t output_size)
{
  for (;;) {
    if (p >= end)
      return false;
    unsigned control = *p++;
    if (control == 0)
      return true;
    if (control < 128) {
      if (control > 2 || end - p < 2)
        return false;
      size_t size = (size_t(p[0]) << 8 | p[1]) + 1;
      p += 2;
      if (control == 1)
        out.dictionary_start = out.position;
      if (size > size_t(end - p) || size > output_size - out.position)
        return false;
      memcpy(out.start + out.position, p, size);
      out.position += size;
      p += size;
      continue;
    }
    if (end - p < 4)
      return false;
    size_t size = ((control & 0x1f) << 16 | size_t(p[0]) << 8 | p[1]) + 1;
    size_t compressed = (size_t(p[2]) << 8 | p[3]) + 1;
    p += 4;
    if (control >= 0xe0)
      out.dictionary_start = out.position;
    if (control >= 0xc0) {
      if (p >= end)
        return false;
      unsigned properties = *p++;
      if (properties > MAX_PROPERTIES)
        return false;
      s.lc = properties % 9;
      s.lp = properties / 9 % 5;
      s.pb = properties / 45;
      if (s.lc + s.lp > 4)
        return false;
      s.have_properties = true;
    }
    // Without properties no state was ever set up.
    if (!s.have_properties)
      return false;
    if (control >= 0xa0)
      reset_state(s);
    if (compressed > size_t(end - p) || compressed < 5 || size > output_size - out.position)
      return false;
    range_decoder rc = {p + 5, p + compressed, 0xffffffffu, 0, false};
    for (int i = 1; i < 5; i++)
      rc.code = rc.code << 8 | p[i];
    if (!decode_lzma_chunk(rc, s, out, size))
      return false;
    p += compressed;
  }
}

// A variable-length integer of 7 bits a byte, at most 9 bytes.
bool read_number(const unsigned char *&p, const unsigned char *end, uint64_t &value)
{
  value = 0;
  for (int i = 0; i < 9; i++) {
    if (p >= end)
      return false;
    unsigned byte = *p++;
    value |= uint64_t(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80))
      return true;
  }
  return false;
}

size_t round_up4(size_t n)
{
  return (n + 3) & ~size_t(3);
}

struct xz_index {
  size_t start = 0;  // offset of the index in the stream
  uint64_t records = 0;
  // Zero for a stream without a block, whose index records none.
  uint64_t unpadded_size = 0;
  uint64_t uncompressed_size = 0;
};

// Checks the stream header and footer and reads the index.
bool read_framing(const unsigned char *in, size_t size, xz_index &index)
{
  static const unsigned char magic[6] = {0xfd, '7', 'z', 'X', 'Z', 0};
  if (size < 24 || memcmp(in, magic, 6) != 0 || in[6] != 0 || in[7] > 7 ||
      bt_crc32(in + 6, 2) != load_le32(in + 8))
    return false;
  const unsigned char *footer = in + size - 12;
  if (footer[10] != 'Y' || footer[11] != 'Z' || footer[8] != 0 || footer[9] != in[7] ||
      bt_crc32(footer + 4, 6) != load_le32(footer))
    return false;
  uint64_t index_size = (uint64_t(load_le32(footer + 4)) + 1) * 4;
  if (index_size > size - 24)
    return false;
  index.start = size - 12 - index_size;
  const unsigned char *p = in + index.start;
  if (*p++ != 0 || !read_number(p, footer, index.records))
    return false;
  if (index.records == 0) {
    // No block: the index follows the header directly.
    if (index.start != 12)
      return false;
  } else if (index.records != 1 || !read_number(p, footer, index.unpadded_size) ||
             !read_number(p, footer, index.uncompressed_size)) {
    return false;
  }
  while ((p - (in + index.start)) % 4) {
    if (p >= footer || *p++ != 0)
      return false;
  }
  return footer - p == 4 && bt_crc32(in + index.start, p - (in + index.start)) == load_le32(p);
}

// Checks the block header at `p`; *p is left at the block's data.
bool read_block_header(const unsigned char *&p, const unsigned char *end)
{
  const unsigned char *header = p;
  size_t header_size = (size_t(header[0]) + 1) * 4;
  if (header_size > size_t(end - header))
    return false;
  const unsigned char *crc = header + header_size - 4;
  unsigned flags = header[1];
  if ((flags & 0x3c) || (flags & 3) != 0)
    return false;
  p = header + 2;
  uint64_t ignored, filter, properties_size;
  if (((flags & 0x40) && !read_number(p, crc, ignored)) ||
      ((flags & 0x80) && !read_number(p, crc, ignored)) || !read_number(p, crc, filter) ||
      filter != 0x21 || !read_number(p, crc, properties_size) || properties_size != 1 || p >= crc ||
      *p++ > MAX_DICTIONARY_BYTE)
    return false;
  for (; p < crc; p++)
    if (*p)
      return false;
  if (bt_crc32(header, header_size - 4) != load_le32(crc))
    return false;
  p = header + header_size;
  return true;
}

// The block's content into `output`; true when the block decodes, fills the
// output exactly, passes its check and ends where the index says.
bool decode_block(const unsigned char *in, const xz_index &index, unsigned check_type,
                  uint16_t *probs, unsigned char *output)
{
  const unsigned char *end = in + index.start;
  const unsigned char *p = in + 12;
  if (!read_block_header(p, end))
    return false;
  lzma_state s = {};
  s.probs = probs;
  lzma_output out = {output, 0, 0};
  if (!decode_lzma2(p, end, s, out, index.uncompressed_size) ||
      out.position != index.uncompressed_size)
    return false;
  while ((p - in) % 4) {
    if (p >= end || *p++ != 0)
      return false;
  }
  switch (check_type) {
  case 0:
    break;
  case 1:
    if (end - p < 4 || bt_crc32(output, out.position) != load_le32(p))
      return false;
    p += 4;
    break;
  case 4:
    if (end - p < 8)
      return false;
    p += 8;
    break;
  default:
    return false;
  }
  return index.unpadded_size <= index.start &&
         p == in + 12 + round_up4(size_t(index.unpadded_size)) && p == end;
}

}  // namespace

int bt_xz_decode(bt_state *state, const unsigned char *input, size_t input_size,
                 bt_error_fn error_fn, void *data, unsigned char **out_data, size_t *out_size)
{
  xz_index index;
  if (!read_framing(input, input_size, index))
    return 0;
  if (index.records == 0) {
    *out_data = nullptr;
    *out_size = 0;
    return 1;
  }
  if (index.uncompressed_size > SIZE_MAX / 2)
    return 0;
  size_t size = size_t(index.uncompressed_size);
  size_t allocated = size ? size : 1;
  unsigned char *output = static_cast<unsigned char *>(bt_alloc(state, allocated, error_fn, data));
  if (!output)
    return 0;
  size_t probs_size = PROBABILITY_COUNT * sizeof(uint16_t);
  uint16_t *probs = static_cast<uint16_t *>(bt_alloc(state, probs_size, error_fn, data));
  if (!probs) {
    bt_free(state, output, allocated, error_fn, data);
    return 0;
  }
  bool ok = decode_block(input, index, input[7], probs, output);
  bt_free(state, probs, probs_size, error_fn, data);
  if (!ok) {
    bt_free(state, output, allocated, error_fn, data);
    return 0;
  }
  *out_data = output;
  *out_size = size;
  return 1;
}
