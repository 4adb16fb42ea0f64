// Fixed-size bit sets in one heap block: a bit count, a word count and the
// 64-bit words. SARIF artifacts keep their roles in one; the whole-map, range
// and dump operations serve the other users of the library.
#pragma once

#include <cstdint>
#include <cstdio>

#include "util/check.h"

typedef uint64_t sbitmap_word;
constexpr unsigned SBITMAP_WORD_BITS = 64;

struct simple_bitmap_def {
  unsigned n_bits;
  unsigned size; // words
  sbitmap_word elms[];
};
typedef simple_bitmap_def *sbitmap;
typedef const simple_bitmap_def *const_sbitmap;

constexpr unsigned sbitmap_words(unsigned n_bits) { return (n_bits + SBITMAP_WORD_BITS - 1) / SBITMAP_WORD_BITS; }

inline void bitmap_check_index(const_sbitmap map, unsigned index)
{
  VQ_ASSERT_IN(index < map->n_bits, "bitmap_check_index");
}

inline void bitmap_check_sizes(const_sbitmap a, const_sbitmap b)
{
  VQ_ASSERT_IN(a->n_bits == b->n_bits, "bitmap_check_sizes");
}

inline bool bitmap_bit_p(const_sbitmap map, unsigned index)
{
  bitmap_check_index(map, index);
  return (map->elms[index / SBITMAP_WORD_BITS] >> (index % SBITMAP_WORD_BITS)) & 1;
}

inline void bitmap_set_bit(sbitmap map, unsigned index)
{
  bitmap_check_index(map, index);
  map->elms[index / SBITMAP_WORD_BITS] |= (sbitmap_word)1 << (index % SBITMAP_WORD_BITS);
}

inline void bitmap_clear_bit(sbitmap map, unsigned index)
{
  bitmap_check_index(map, index);
  map->elms[index / SBITMAP_WORD_BITS] &= ~((sbitmap_word)1 << (index % SBITMAP_WORD_BITS));
}

// A map of n bits whose words are not cleared.
sbitmap sbitmap_new(unsigned n_bits);
// Resizes to n bits; new bits are all set or all clear by `fill`. The map
// may move.
sbitmap sbitmap_grow_to(sbitmap map, unsigned n_bits, bool fill);
// Sets the bit count, moving to a larger block only when more words are
// needed; the new bits' values are whatever the words held.
sbitmap sbitmap_regrow(sbitmap map, unsigned n_bits);
// k maps of n bits in one block that starts with the k pointers; one free()
// releases all.
sbitmap *sbitmap_new_array(unsigned k, unsigned n_bits);

void bitmap_zero_all(sbitmap map);
void bitmap_fill_all(sbitmap map);
void bitmap_array_zero_all(sbitmap *maps, unsigned k);
void bitmap_array_fill_all(sbitmap *maps, unsigned k);
bool bitmap_none_set_p(const_sbitmap map);
void bitmap_copy(sbitmap dst, const_sbitmap src);
bool bitmap_same_p(const_sbitmap a, const_sbitmap b);
void bitmap_clear_span(sbitmap map, unsigned start, unsigned count);
void bitmap_fill_span(sbitmap map, unsigned start, unsigned count);
// Whether a bit in [start, end] (both included) is set.
bool bitmap_bit_in_range_p(const_sbitmap map, unsigned start, unsigned end);
unsigned bitmap_popcount(const_sbitmap map);
// Lowest or highest set bit, -1 when none.
int bitmap_lowest_set_bit(const_sbitmap map);
int bitmap_highest_set_bit(const_sbitmap map);

void bitmap_complement(sbitmap dst, const_sbitmap src);
// dst = a & ~b
void bitmap_and_compl(sbitmap dst, const_sbitmap a, const_sbitmap b);
bool bitmap_overlap_p(const_sbitmap a, const_sbitmap b);
// Every bit of a is set in b.
bool bitmap_contained_p(const_sbitmap a, const_sbitmap b);
// These return whether dst changed.
bool bitmap_meet(sbitmap dst, const_sbitmap a, const_sbitmap b);     // a & b
bool bitmap_union(sbitmap dst, const_sbitmap a, const_sbitmap b);    // a | b
bool bitmap_sym_diff(sbitmap dst, const_sbitmap a, const_sbitmap b); // a ^ b
bool bitmap_union_with_diff(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c); // a | (b & ~c)
bool bitmap_union_with_meet(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c); // a | (b & c)
bool bitmap_meet_with_union(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c); // a & (b | c)

// Each bit as 0 or 1, a blank after every tenth.
void bitmap_write_bits(FILE *stream, const_sbitmap map);
// The indexes of the set bits.
void bitmap_write_set(FILE *stream, const_sbitmap map);
void bitmap_array_write(FILE *stream, const char *title, const char *subtitle, const sbitmap *maps,
                        unsigned k);
// The two dumps on the standard error stream; a null map shows as <nil>.
void bitmap_debug_bits(const_sbitmap map);
void bitmap_debug_set(const_sbitmap map);
