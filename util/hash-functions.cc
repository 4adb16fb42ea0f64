/*
 * Hashes and compares keys for hash tables. cstring_hash folds each byte of a NUL-terminated text
 * into a running value. bytes_hash reads the block in 12-byte groups as three little-endian words,
 * stirs them with mix, then adds the short tail and the total length before a last mix.
 * address_hash_value runs the two 32-bit halves of a pointer through the same mix. The
 * address_hash and address_eq pointers hand out the pointer forms; the functions share no state.
 */
#include "util/hash-functions.h"

#include <cstdint>
#include <cstring>

hashval_t cstring_hash(const void *text)
{
  const unsigned char *p = static_cast<const unsigned char *>(text);
  hashval_t r = 0;
  // Arithmetic wraps modulo 2^32. An empty text gives 0. "A" (65) gives 0 * 67 + 65 - 113 = -48,
  // which wraps to 4294967248.
  for (; *p; p++)
    r = r * 67 + *p - 113;
  return r;
}

int cstring_eq(const void *a, const void *b)
{
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

// The mixing step: every bit of a, b and c affects every bit of the result.
static inline void mix(hashval_t &a, hashval_t &b, hashval_t &c)
{
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

static const hashval_t GOLDEN_RATIO = 0x9e3779b9;

static inline hashval_t le_word(const unsigned char *k)
{
  // Building the word from single bytes makes the result the same on any host byte order and at
  // any alignment of k.
  return k[0] + ((hashval_t)k[1] << 8) + ((hashval_t)k[2] << 16) + ((hashval_t)k[3] << 24);
}

hashval_t bytes_hash(const void *bytes, size_t length, hashval_t initval)
{
  const unsigned char *k = static_cast<const unsigned char *>(bytes);
  hashval_t a = GOLDEN_RATIO;
  hashval_t b = GOLDEN_RATIO;
  hashval_t c = initval;
  size_t len = length;
  // Each full 12-byte group adds into a, b and c before one mix. A 25-byte block runs this loop
  // twice and leaves len = 1.
  for (; len >= 12; k += 12, len -= 12) {
    a += le_word(k);
    b += le_word(k + 4);
    c += le_word(k + 8);
    mix(a, b, c);
  }
  // The whole length is added, not the remainder, so blocks that differ only in length by a
  // multiple of 12 still hash apart. For 25 bytes, c gains 25 and case 1 below adds k[24] to a.
  c += (hashval_t)length;
  // The low byte of c already holds the length, so the tail's bytes 8..10 go
  // in from its second byte up.
  switch (len) {
  case 11: c += (hashval_t)k[10] << 24; [[fallthrough]];
  case 10: c += (hashval_t)k[9] << 16; [[fallthrough]];
  case 9: c += (hashval_t)k[8] << 8; [[fallthrough]];
  case 8: b += (hashval_t)k[7] << 24; [[fallthrough]];
  case 7: b += (hashval_t)k[6] << 16; [[fallthrough]];
  case 6: b += (hashval_t)k[5] << 8; [[fallthrough]];
  case 5: b += k[4]; [[fallthrough]];
  case 4: a += (hashval_t)k[3] << 24; [[fallthrough]];
  case 3: a += (hashval_t)k[2] << 16; [[fallthrough]];
  case 2: a += (hashval_t)k[1] << 8; [[fallthrough]];
  case 1: a += k[0]; break;
  // Only len == 0 lands here: an exact multiple of 12 adds no tail bytes.
  default: break;
  }
  mix(a, b, c);
  return c;
}

hashval_t address_hash_value(const void *address)
{
  uint64_t v = (uint64_t)(uintptr_t)address;
  // On a 32-bit host the upper half is 0, so a holds only GOLDEN_RATIO.
  hashval_t a = GOLDEN_RATIO + (hashval_t)(v >> 32);
  hashval_t b = GOLDEN_RATIO + (hashval_t)v;
  hashval_t c = 0x42135234;
  mix(a, b, c);
  return c;
}

int address_eq_value(const void *a, const void *b)
{
  return a == b;
}

hashval_t (*address_hash)(const void *) = address_hash_value;
int (*address_eq)(const void *, const void *) = address_eq_value;
