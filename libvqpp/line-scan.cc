// The block search for the bytes that end the fast path of line cleaning,
// 16 bytes at a time: with SSE2 compares where the host has them, else with
// compares on two 64-bit words (exact per byte, no carries between bytes).
#include "buffers.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;
constexpr uint64_t LOWS = 0x7f7f7f7f7f7f7f7full;

// High bit of each byte of `word` set where the byte equals `c`.
inline uint64_t equal_bytes(uint64_t word, unsigned char c)
{
  uint64_t x = word ^ (ONES * c);
  uint64_t nonzero = ((x & LOWS) + LOWS) | x;
  return ~nonzero & HIGHS;
}

// One bit a byte, lowest address lowest bit.
inline unsigned fold_high_bits(uint64_t highs)
{
  // Multiplying gathers the eight high bits into the top byte.
  return (unsigned)(((highs >> 7) * 0x0102040810204080ull) >> 56);
}

inline unsigned word_mask(const unsigned char *p)
{
  uint64_t word;
  memcpy(&word, p, sizeof word);
  uint64_t highs = equal_bytes(word, '\n') | equal_bytes(word, '\r') | equal_bytes(word, '\\') |
                   equal_bytes(word, '?');
  return fold_high_bits(highs);
}

inline unsigned portable_block_mask(const unsigned char *p)
{
  return word_mask(p) | word_mask(p + 8) << 8;
}

#if defined(__SSE2__)
inline unsigned block_mask(const unsigned char *p)
{
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))));
  return (unsigned)_mm_movemask_epi8(m);
}
#else
inline unsigned block_mask(const unsigned char *p)
{
  return portable_block_mask(p);
}
#endif

constexpr uintptr_t PAGE = 4096;
constexpr uintptr_t BLOCK = 16;

// The search: a first block that never crosses a page boundary, then
// aligned blocks (an aligned block never crosses one either).
template <unsigned (*MASK)(const unsigned char *)>
const unsigned char *scan(const unsigned char *s)
{
  uintptr_t addr = reinterpret_cast<uintptr_t>(s);
  const unsigned char *block = reinterpret_cast<const unsigned char *>(addr & ~(BLOCK - 1));
  unsigned mask;
  if ((addr & (PAGE - 1)) > PAGE - BLOCK) {
    mask = MASK(block) & (0xffffu << (addr & (BLOCK - 1)));
    if (mask)
      return block + __builtin_ctz(mask);
  } else {
    mask = MASK(s);
    if (mask)
      return s + __builtin_ctz(mask);
  }
  for (;;) {
    block += BLOCK;
    mask = MASK(block);
    if (mask)
      return block + __builtin_ctz(mask);
  }
}

}  // namespace

const unsigned char *scan_line_specials(const unsigned char *s)
{
  return scan<block_mask>(s);
}

const unsigned char *scan_line_specials_portable(const unsigned char *s)
{
  return scan<portable_block_mask>(s);
}

const unsigned char *scan_line_specials_bytewise(const unsigned char *s)
{
  while (*s != '\n' && *s != '\r' && *s != '\\' && *s != '?')
    s++;
  return s;
}
