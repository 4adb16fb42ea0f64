/*
 * Bit sets stored in one heap block each: a bit count, a word count and a flexible array of 64-bit
 * words, sized by block_bytes. Bits past n_bits in the last word are cleared by clear_tail after
 * growing, filling and complementing. The counting, comparing and searching functions read whole
 * words, so they depend on those bits staying clear. Range operations go through any_span_word,
 * which turns a bit range into one mask per touched word. The set algebra goes through combine,
 * which applies an operation word by word and reports whether the destination changed.
 */
#include "util/sbitmap.h"

#include <cstddef>
#include <cstring>

#include "util/alloc.h"

static size_t block_bytes(unsigned words)
{
  // offsetof finds the start of the flexible array; with 4-byte unsigned fields, 3 words need 8 +
  // 24 = 32 bytes.
  return offsetof(simple_bitmap_def, elms) + (size_t)words * sizeof(sbitmap_word);
}

// Keeps the bits of the last word beyond the bit count clear.
static void clear_tail(sbitmap map)
{
  // With 70 bits, used is 6 and the mask 0x3f keeps bits 0-5 of word 1; a multiple of 64 leaves
  // used 0 with the whole last word in use, and avoids a shift by 64.
  unsigned used = map->n_bits % SBITMAP_WORD_BITS;
  if (used)
    map->elms[map->size - 1] &= ((sbitmap_word)1 << used) - 1;
}

// Calls f(word index, mask) for each word that bits [start, end) touch,
// until f returns true; returns whether one did.
template <typename F>
static bool any_span_word(unsigned start, unsigned end, F f)
{
  // Bits 60 to 69 give two calls: word 0 with mask 0xf << 60, then word 1 with 0x3f. A full word
  // takes the all-ones branch because shifting 1 by 64 is undefined.
  for (unsigned i = start; i < end;) {
    unsigned bit = i % SBITMAP_WORD_BITS;
    unsigned n = SBITMAP_WORD_BITS - bit;
    if (n > end - i)
      n = end - i;
    sbitmap_word ones = n == SBITMAP_WORD_BITS ? ~(sbitmap_word)0 : ((sbitmap_word)1 << n) - 1;
    if (f(i / SBITMAP_WORD_BITS, ones << bit))
      return true;
    i += n;
  }
  return false;
}

sbitmap sbitmap_new(unsigned n_bits)
{
  unsigned words = sbitmap_words(n_bits);
  sbitmap map = static_cast<sbitmap>(alloc_or_die(block_bytes(words)));
  map->n_bits = n_bits;
  map->size = words;
  return map;
}

sbitmap sbitmap_grow_to(sbitmap map, unsigned n_bits, bool fill)
{
  unsigned old_bits = map->n_bits;
  unsigned old_words = map->size;
  unsigned words = sbitmap_words(n_bits);
  // Only added words are zeroed, and only when the block must grow; a shrink keeps the block, and
  // clear_tail then drops bits past the new count.
  if (words > old_words) {
    map = static_cast<sbitmap>(realloc_or_die(map, block_bytes(words)));
    memset(map->elms + old_words, 0, (words - old_words) * sizeof(sbitmap_word));
  }
  map->n_bits = n_bits;
  map->size = words;
  if (n_bits > old_bits) {
    // The span from old_bits covers both the unused tail of the old last word and the added words.
    if (fill)
      bitmap_fill_span(map, old_bits, n_bits - old_bits);
    else
      bitmap_clear_span(map, old_bits, n_bits - old_bits);
  }
  clear_tail(map);
  return map;
}

sbitmap sbitmap_regrow(sbitmap map, unsigned n_bits)
{
  unsigned words = sbitmap_words(n_bits);
  // size is kept when fewer words are needed, so then only n_bits changes.
  if (words > map->size) {
    map = static_cast<sbitmap>(realloc_or_die(map, block_bytes(words)));
    map->size = words;
  }
  map->n_bits = n_bits;
  return map;
}

sbitmap *sbitmap_new_array(unsigned k, unsigned n_bits)
{
  unsigned words = sbitmap_words(n_bits);
  // Each map occupies block_bytes(words) at i * one past the end of the pointer table; the words
  // are left uncleared.
  size_t one = block_bytes(words);
  size_t head = (size_t)k * sizeof(sbitmap);
  char *block = static_cast<char *>(alloc_or_die(head + (size_t)k * one));
  sbitmap *maps = reinterpret_cast<sbitmap *>(block);
  for (unsigned i = 0; i < k; i++) {
    maps[i] = reinterpret_cast<sbitmap>(block + head + i * one);
    maps[i]->n_bits = n_bits;
    maps[i]->size = words;
  }
  return maps;
}

void bitmap_zero_all(sbitmap map)
{
  // Clearing whole words clears the tail too, so no clear_tail is needed.
  memset(map->elms, 0, map->size * sizeof(sbitmap_word));
}

void bitmap_fill_all(sbitmap map)
{
  // 0xff sets the tail bits as well, hence clear_tail.
  memset(map->elms, 0xff, map->size * sizeof(sbitmap_word));
  clear_tail(map);
}

void bitmap_array_zero_all(sbitmap *maps, unsigned k)
{
  for (unsigned i = 0; i < k; i++)
    bitmap_zero_all(maps[i]);
}

void bitmap_array_fill_all(sbitmap *maps, unsigned k)
{
  for (unsigned i = 0; i < k; i++)
    bitmap_fill_all(maps[i]);
}

bool bitmap_none_set_p(const_sbitmap map)
{
  for (unsigned i = 0; i < map->size; i++)
    if (map->elms[i])
      return false;
  return true;
}

void bitmap_copy(sbitmap dst, const_sbitmap src)
{
  VQ_ASSERT_IN(dst->size >= src->size, "bitmap_copy");
  // Only src's words are copied; any further dst words keep their bits.
  memcpy(dst->elms, src->elms, src->size * sizeof(sbitmap_word));
}

bool bitmap_same_p(const_sbitmap a, const_sbitmap b)
{
  bitmap_check_sizes(a, b);
  return memcmp(a->elms, b->elms, a->size * sizeof(sbitmap_word)) == 0;
}

void bitmap_clear_span(sbitmap map, unsigned start, unsigned count)
{
  if (count == 0)
    return;
  // Checking the last index requires start + count <= n_bits.
  bitmap_check_index(map, start + count - 1);
  any_span_word(start, start + count, [&](unsigned w, sbitmap_word mask) {
    map->elms[w] &= ~mask;
    return false;
  });
}

void bitmap_fill_span(sbitmap map, unsigned start, unsigned count)
{
  if (count == 0)
    return;
  bitmap_check_index(map, start + count - 1);
  any_span_word(start, start + count, [&](unsigned w, sbitmap_word mask) {
    map->elms[w] |= mask;
    return false;
  });
}

bool bitmap_bit_in_range_p(const_sbitmap map, unsigned start, unsigned end)
{
  VQ_ASSERT_IN(end >= start, "bitmap_bit_in_range_p");
  bitmap_check_index(map, end);
  // end is inclusive, so the half-open span passed on ends at end + 1.
  return any_span_word(start, end + 1, [&](unsigned w, sbitmap_word mask) { return (map->elms[w] & mask) != 0; });
}

unsigned bitmap_popcount(const_sbitmap map)
{
  unsigned count = 0;
  for (unsigned i = 0; i < map->size; i++)
    count += __builtin_popcountll(map->elms[i]);
  return count;
}

int bitmap_lowest_set_bit(const_sbitmap map)
{
  for (unsigned i = 0; i < map->size; i++)
    if (map->elms[i])
      return (int)(i * SBITMAP_WORD_BITS + __builtin_ctzll(map->elms[i]));
  return -1;
}

int bitmap_highest_set_bit(const_sbitmap map)
{
  for (unsigned i = map->size; i-- > 0;)
    if (map->elms[i])
      return (int)(i * SBITMAP_WORD_BITS + SBITMAP_WORD_BITS - 1 - __builtin_clzll(map->elms[i]));
  return -1;
}

void bitmap_complement(sbitmap dst, const_sbitmap src)
{
  bitmap_check_sizes(dst, src);
  for (unsigned i = 0; i < dst->size; i++)
    dst->elms[i] = ~src->elms[i];
  // Inverting sets the tail bits, which are cleared again.
  clear_tail(dst);
}

void bitmap_and_compl(sbitmap dst, const_sbitmap a, const_sbitmap b)
{
  VQ_ASSERT_IN(dst->size <= a->size, "bitmap_and_compl");
  bitmap_check_sizes(dst, a);
  bitmap_check_sizes(a, b);
  // Only the first n words take a & ~b; dst words past b's size copy a, and when dst is a they
  // already hold it.
  unsigned n = dst->size < b->size ? dst->size : b->size;
  for (unsigned i = 0; i < n; i++)
    dst->elms[i] = a->elms[i] & ~b->elms[i];
  if (dst != a)
    for (unsigned i = n; i < dst->size; i++)
      dst->elms[i] = a->elms[i];
}

bool bitmap_overlap_p(const_sbitmap a, const_sbitmap b)
{
  bitmap_check_sizes(a, b);
  unsigned n = a->size < b->size ? a->size : b->size;
  for (unsigned i = 0; i < n; i++)
    if (a->elms[i] & b->elms[i])
      return true;
  return false;
}

bool bitmap_contained_p(const_sbitmap a, const_sbitmap b)
{
  bitmap_check_sizes(a, b);
  for (unsigned i = 0; i < a->size; i++)
    if (a->elms[i] & ~b->elms[i])
      return false;
  return true;
}

// dst = op(a, b, c) word by word; returns whether dst changed. `c` may be
// null for the two-operand forms.
template <typename Op>
static bool combine(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c, Op op)
{
  bitmap_check_sizes(dst, a);
  bitmap_check_sizes(a, b);
  if (c)
    bitmap_check_sizes(b, c);
  // Differences are ORed across words, so one changed bit anywhere gives true while every word is
  // still written.
  sbitmap_word changed = 0;
  for (unsigned i = 0; i < dst->size; i++) {
    // Each result word depends only on the words at i, so dst may be the same map as a, b or c.
    sbitmap_word w = op(a->elms[i], b->elms[i], c ? c->elms[i] : 0);
    changed |= w ^ dst->elms[i];
    dst->elms[i] = w;
  }
  return changed != 0;
}

bool bitmap_meet(sbitmap dst, const_sbitmap a, const_sbitmap b)
{
  return combine(dst, a, b, nullptr, [](sbitmap_word x, sbitmap_word y, sbitmap_word) { return x & y; });
}

bool bitmap_union(sbitmap dst, const_sbitmap a, const_sbitmap b)
{
  return combine(dst, a, b, nullptr, [](sbitmap_word x, sbitmap_word y, sbitmap_word) { return x | y; });
}

bool bitmap_sym_diff(sbitmap dst, const_sbitmap a, const_sbitmap b)
{
  return combine(dst, a, b, nullptr, [](sbitmap_word x, sbitmap_word y, sbitmap_word) { return x ^ y; });
}

bool bitmap_union_with_diff(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c)
{
  return combine(dst, a, b, c, [](sbitmap_word x, sbitmap_word y, sbitmap_word z) { return x | (y & ~z); });
}

bool bitmap_union_with_meet(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c)
{
  return combine(dst, a, b, c, [](sbitmap_word x, sbitmap_word y, sbitmap_word z) { return x | (y & z); });
}

bool bitmap_meet_with_union(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c)
{
  return combine(dst, a, b, c, [](sbitmap_word x, sbitmap_word y, sbitmap_word z) { return x & (y | z); });
}

void bitmap_write_bits(FILE *stream, const_sbitmap map)
{
  fputs("  ", stream);
  for (unsigned i = 0; i < map->n_bits; i++) {
    putc(bitmap_bit_p(map, i) ? '1' : '0', stream);
    if ((i + 1) % 10 == 0)
      putc(' ', stream);
  }
  putc('\n', stream);
}

void bitmap_write_set(FILE *stream, const_sbitmap map)
{
  fprintf(stream, "n_bits = %d, set = {", map->n_bits);
  // The column count starts at 30 for the heading; a break comes before the next index once more
  // than 70 columns are used, and fprintf's return adds each index's width.
  int column = 30;
  for (unsigned i = 0; i < map->n_bits; i++) {
    if (!bitmap_bit_p(map, i))
      continue;
    if (column > 70) {
      fputs("\n  ", stream);
      column = 0;
    }
    column += fprintf(stream, "%d ", i);
  }
  fputs("}\n", stream);
}

void bitmap_array_write(FILE *stream, const char *title, const char *subtitle, const sbitmap *maps, unsigned k)
{
  fprintf(stream, "%s\n", title);
  for (unsigned i = 0; i < k; i++) {
    fprintf(stream, "%s %d\n", subtitle, i);
    bitmap_write_bits(stream, maps[i]);
  }
  fputs("\n", stream);
}

void bitmap_debug_bits(const_sbitmap map)
{
  if (map)
    bitmap_write_bits(stderr, map);
  else
    fputs("<nil>\n", stderr);
}

void bitmap_debug_set(const_sbitmap map)
{
  if (map)
    bitmap_write_set(stderr, map);
  else
    fputs("<nil>\n", stderr);
}
