/*
 * Tests a fixed-size bitmap: simple_bitmap_def holds n_bits, a word count size, and the words in
 * elms. make builds a cleared map owned through free and sets chosen bits. bits_of reads the set
 * bits back below n_bits, while words_of exposes the raw words, including tail bits. capture turns
 * a dump function's output into a string. The cases cover single bits, inclusive range queries,
 * spans, whole-map counts, set operations that report whether the destination changed, growth,
 * arrays sharing one block, dumps, and the checks that abort with a message naming the failing
 * check.
 */
#include "util/sbitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Maps from sbitmap_new are released with free, as one block. This deleter lets unique_ptr do
// that.
struct map_free {
  void operator()(simple_bitmap_def *m) const { free(m); }
};
typedef std::unique_ptr<simple_bitmap_def, map_free> map_ptr;

// A cleared map of n bits with the given bits set.
map_ptr make(unsigned n, std::vector<unsigned> bits = {})
{
  map_ptr m(sbitmap_new(n));
  // Cleared here so every case starts with no bits set, whatever sbitmap_new leaves in the words.
  bitmap_zero_all(m.get());
  for (unsigned b : bits)
    bitmap_set_bit(m.get(), b);
  return m;
}

std::vector<unsigned> bits_of(const_sbitmap m)
{
  std::vector<unsigned> v;
  // Stops at n_bits, so stray bits past the bit count never show here; words_of is for those.
  for (unsigned i = 0; i < m->n_bits; i++)
    if (bitmap_bit_p(m, i))
      v.push_back(i);
  return v;
}

// Words as stored, including the bits beyond the bit count.
std::vector<sbitmap_word> words_of(const_sbitmap m)
{
  return std::vector<sbitmap_word>(m->elms, m->elms + m->size);
}

std::string capture(void (*write)(FILE *, const_sbitmap), const_sbitmap m)
{
  char *buf = nullptr;
  size_t len = 0;
  // open_memstream gathers the writes into a malloc'd buffer. buf and len are final only after
  // fclose, so the string is built after closing.
  FILE *f = open_memstream(&buf, &len);
  write(f, m);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST(Sbitmap, WordCounts)
{
  struct Case { unsigned bits, words; };
  // One 64-bit word per started group of 64 bits: 64 bits need 1 word, 65 need 2, 129 need 3, and
  // 0 bits need no words at all.
  static const Case cases[] = {{0, 0}, {1, 1}, {3, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const Case &c : cases) {
    map_ptr m(sbitmap_new(c.bits));
    EXPECT_EQ(m->n_bits, c.bits);
    EXPECT_EQ(m->size, c.words) << c.bits;
  }
}

TEST(Sbitmap, SingleBitsAndNoneSet)
{
  map_ptr m = make(3);
  EXPECT_TRUE(bitmap_none_set_p(m.get()));
  bitmap_set_bit(m.get(), 2);
  EXPECT_FALSE(bitmap_none_set_p(m.get()));
  EXPECT_TRUE(bitmap_bit_p(m.get(), 2));
  EXPECT_FALSE(bitmap_bit_p(m.get(), 1));
  bitmap_clear_bit(m.get(), 2);
  EXPECT_TRUE(bitmap_none_set_p(m.get()));
  // A zero-bit map has no words, yet it still counts as having none set.
  map_ptr empty = make(0);
  EXPECT_TRUE(bitmap_none_set_p(empty.get()));
}

TEST(Sbitmap, BitInRange)
{
  struct Case {
    unsigned n;
    std::vector<unsigned> set;
    unsigned start, end;
    bool want;
  };
  // Both ends of the range are inclusive. Cases sit at the word edges 63/64 and 127/128; for
  // example, bit 128 is found in [0, 128] but not in [0, 127].
  static const Case cases[] = {
    {1024, {100}, 1, 100, true},    {1024, {100}, 64, 100, true},  {1024, {100}, 100, 100, true},
    {1024, {100}, 0, 99, false},    {1024, {100}, 101, 1023, false}, {1024, {63}, 0, 63, true},
    {1024, {63}, 1, 63, true},      {1024, {63}, 63, 63, true},    {1024, {128}, 128, 255, true},
    {1024, {128}, 0, 128, true},    {1024, {128}, 0, 127, false},  {1024, {128}, 129, 1023, false},
    {1024, {}, 0, 1023, false},     {1024, {1023}, 0, 1023, true}, {1024, {700}, 64, 1000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << "]");
    map_ptr m = make(c.n, c.set);
    EXPECT_EQ(bitmap_bit_in_range_p(m.get(), c.start, c.end), c.want);
  }
}

TEST(Sbitmap, Spans)
{
  // Each step fills or clears count bits from start, in order. The queries run only after every
  // step of the case.
  struct Step { bool fill; unsigned start, count; };
  struct Query { unsigned start, end; bool want; };
  struct Case {
    unsigned n;
    std::vector<Step> steps;
    std::vector<Query> queries;
  };
  // In the fifth case, filling 10..209 and then clearing 20..119 leaves 10..19 and 120..209. In
  // the last case a count of 0 sets nothing.
  static const Case cases[] = {
    {16, {{true, 0, 1}}, {{0, 0, true}, {1, 15, false}}},
    {16, {{true, 0, 1}, {true, 15, 1}}, {{1, 14, false}, {15, 15, true}}},
    {1024, {{true, 512, 1}}, {{508, 512, true}, {508, 513, true}, {0, 511, false}, {508, 511, false}, {513, 1023, false}}},
    {1024, {{true, 512, 64}}, {{512, 512, true}, {575, 575, true}, {0, 511, false}, {576, 1023, false}}},
    {1024, {{true, 10, 200}, {false, 20, 100}}, {{10, 19, true}, {20, 119, false}, {120, 120, true}, {210, 1023, false}}},
    {1024, {{true, 0, 1024}, {false, 1, 1022}}, {{0, 0, true}, {1, 1022, false}, {1023, 1023, true}}},
    {70, {{true, 3, 0}}, {{0, 69, false}}},
  };
  for (const Case &c : cases) {
    map_ptr m = make(c.n);
    for (const Step &s : c.steps)
      (s.fill ? bitmap_fill_span : bitmap_clear_span)(m.get(), s.start, s.count);
    for (const Query &q : c.queries) {
      SCOPED_TRACE(testing::Message() << c.n << ": [" << q.start << ", " << q.end << "]");
      EXPECT_EQ(bitmap_bit_in_range_p(m.get(), q.start, q.end), q.want);
    }
  }
}

TEST(Sbitmap, WholeMapQueries)
{
  struct Case {
    unsigned n;
    std::vector<unsigned> set;
    unsigned popcount;
    int lowest, highest;
  };
  // Lowest and highest are -1 when no bit is set, including in a map of zero bits.
  static const Case cases[] = {
    {0, {}, 0, -1, -1},          {70, {}, 0, -1, -1},       {70, {69}, 1, 69, 69},
    {200, {0, 64, 199}, 3, 0, 199}, {128, {63, 64}, 2, 63, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    map_ptr m = make(c.n, c.set);
    EXPECT_EQ(bitmap_popcount(m.get()), c.popcount);
    EXPECT_EQ(bitmap_lowest_set_bit(m.get()), c.lowest);
    EXPECT_EQ(bitmap_highest_set_bit(m.get()), c.highest);
  }
}

TEST(Sbitmap, FillAndComplementKeepTheTailClear)
{
  map_ptr m = make(70);
  bitmap_fill_all(m.get());
  // 70 bits use a full first word and the low six bits of the second (0x3f). The tail bits 70..127
  // stay clear, so the popcount is exactly 70.
  EXPECT_EQ(words_of(m.get()), (std::vector<sbitmap_word>{~0ull, 0x3f}));
  EXPECT_EQ(bitmap_popcount(m.get()), 70u);

  map_ptr src = make(70, {0, 65});
  map_ptr dst = make(70);
  bitmap_complement(dst.get(), src.get());
  // Complementing bits 0 and 65: the first word loses bit 0 (~1), and the second keeps its six
  // valid bits minus bit 1, giving 0x3f & ~0x2 = 0x3d.
  EXPECT_EQ(words_of(dst.get()), (std::vector<sbitmap_word>{~1ull, 0x3d}));
}

TEST(Sbitmap, TwoAndThreeOperandOperations)
{
  const std::vector<unsigned> a = {1, 5, 64, 100};
  const std::vector<unsigned> b = {5, 6, 100, 129};
  const std::vector<unsigned> c = {6, 100};
  struct Case {
    const char *name;
    // One signature for every operation. Two-operand operations are wrapped in lambdas that ignore
    // the third map. The returned bool is true when dst changed.
    bool (*run)(sbitmap dst, const_sbitmap a, const_sbitmap b, const_sbitmap c);
    std::vector<unsigned> want;
  };
  // The three-operand results fit dst = a | (b & ~c), a | (b & c) and a & (b | c). For the last: b
  // | c = {5, 6, 100, 129}, and its meet with a is {5, 100}.
  static const Case cases[] = {
    {"meet", [](sbitmap d, const_sbitmap x, const_sbitmap y, const_sbitmap) { return bitmap_meet(d, x, y); },
     {5, 100}},
    {"union", [](sbitmap d, const_sbitmap x, const_sbitmap y, const_sbitmap) { return bitmap_union(d, x, y); },
     {1, 5, 6, 64, 100, 129}},
    {"sym_diff", [](sbitmap d, const_sbitmap x, const_sbitmap y, const_sbitmap) { return bitmap_sym_diff(d, x, y); },
     {1, 6, 64, 129}},
    {"and_compl",
     [](sbitmap d, const_sbitmap x, const_sbitmap y, const_sbitmap) {
       // bitmap_and_compl returns nothing, so the wrapper reports true and is left out of the
       // repeat check below.
       bitmap_and_compl(d, x, y);
       return true;
     },
     {1, 64}},
    {"union_with_diff", bitmap_union_with_diff, {1, 5, 64, 100, 129}},
    {"union_with_meet", bitmap_union_with_meet, {1, 5, 6, 64, 100}},
    {"meet_with_union", bitmap_meet_with_union, {5, 100}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // All maps have 130 bits, so each has three words and bit 129 lands in the third.
    map_ptr ma = make(130, a), mb = make(130, b), mc = make(130, c), dst = make(130);
    EXPECT_TRUE(k.run(dst.get(), ma.get(), mb.get(), mc.get()));
    EXPECT_EQ(bits_of(dst.get()), k.want);
    // Run again into the result: nothing changes the second time.
    if (std::string(k.name) != "and_compl") {
      EXPECT_FALSE(k.run(dst.get(), ma.get(), mb.get(), mc.get()));
    }
    EXPECT_EQ(bits_of(dst.get()), k.want);
  }
}

TEST(Sbitmap, AndComplIntoTheFirstOperand)
{
  map_ptr a = make(130, {1, 5, 129});
  map_ptr b = make(130, {5});
  // The destination may be the same map as the first operand.
  bitmap_and_compl(a.get(), a.get(), b.get());
  EXPECT_EQ(bits_of(a.get()), (std::vector<unsigned>{1, 129}));
}

TEST(Sbitmap, Predicates)
{
  struct Case {
    std::vector<unsigned> a, b;
    bool same, overlap, a_in_b;
  };
  // Two empty maps are the same and do not overlap, and each is contained in the other.
  static const Case cases[] = {
    {{}, {}, true, false, true},
    {{3, 70}, {3, 70}, true, true, true},
    {{3}, {3, 70}, false, true, true},
    {{3, 70}, {3}, false, true, false},
    {{3}, {70}, false, false, false},
  };
  for (const Case &c : cases) {
    map_ptr a = make(100, c.a), b = make(100, c.b);
    EXPECT_EQ(bitmap_same_p(a.get(), b.get()), c.same);
    EXPECT_EQ(bitmap_overlap_p(a.get(), b.get()), c.overlap);
    EXPECT_EQ(bitmap_contained_p(a.get(), b.get()), c.a_in_b);
  }
}

TEST(Sbitmap, CopyIntoAnEqualOrLargerMap)
{
  map_ptr src = make(70, {0, 69});
  map_ptr same = make(70, {5});
  // Copying fully replaces the old contents: bit 5 of the destination is gone afterwards.
  bitmap_copy(same.get(), src.get());
  EXPECT_EQ(bits_of(same.get()), (std::vector<unsigned>{0, 69}));
  map_ptr larger = make(200, {150});
  bitmap_copy(larger.get(), src.get());
  EXPECT_TRUE(bitmap_bit_p(larger.get(), 0));
  EXPECT_TRUE(bitmap_bit_p(larger.get(), 69));
  EXPECT_FALSE(bitmap_bit_p(larger.get(), 5));
}

TEST(Sbitmap, GrowToFillsOrClearsTheNewBits)
{
  struct Case {
    unsigned from, to;
    bool fill;
    std::vector<unsigned> set;
    std::vector<unsigned> want;
  };
  // Growing with fill sets every new bit from the old bit count up to the new one, across word
  // edges as in 60 to 70. Shrinking 130 to 70 drops bit 100.
  static const Case cases[] = {
    {3, 6, true, {1}, {1, 3, 4, 5}},
    {3, 6, false, {1}, {1}},
    {60, 70, true, {0}, {0, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69}},
    {64, 130, true, {63}, {63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84,
                           85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105,
                           106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,
                           124, 125, 126, 127, 128, 129}},
    {60, 130, false, {59}, {59}},
    {130, 70, false, {0, 69, 100}, {0, 69}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << (c.fill ? " filled" : ""));
    // Released because sbitmap_grow_to may hand back a different block. The test then owns the
    // result and frees it itself.
    sbitmap m = make(c.from, c.set).release();
    m = sbitmap_grow_to(m, c.to, c.fill);
    EXPECT_EQ(m->n_bits, c.to);
    EXPECT_EQ(m->size, sbitmap_words(c.to));
    EXPECT_EQ(bits_of(m), c.want);
    // popcount must match the bits below n_bits, which shows that no bit past the bit count is set
    // after growing.
    EXPECT_EQ(bitmap_popcount(m), bits_of(m).size()); // nothing beyond the bit count
    free(m);
  }
}

TEST(Sbitmap, RegrowKeepsTheBlockWhenWordsSuffice)
{
  sbitmap m = make(10, {2}).release();
  // 10 and 60 bits both fit in one word, so the same block comes back. 200 bits need 4 words, so
  // the next call may move the map, and bit 2 must survive the move.
  sbitmap same = sbitmap_regrow(m, 60);
  EXPECT_EQ(same, m);
  EXPECT_EQ(same->n_bits, 60u);
  EXPECT_EQ(same->size, 1u);
  sbitmap moved = sbitmap_regrow(same, 200);
  EXPECT_EQ(moved->n_bits, 200u);
  EXPECT_EQ(moved->size, 4u);
  EXPECT_TRUE(bitmap_bit_p(moved, 2));
  // Only moved is freed, since m and same are the block it may have replaced.
  free(moved);
}

TEST(Sbitmap, ArraysInOneBlock)
{
  // Three maps of 100 bits, two words each, share one allocation released by the single free at
  // the end.
  sbitmap *maps = sbitmap_new_array(3, 100);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(maps[i]->n_bits, 100u);
    EXPECT_EQ(maps[i]->size, 2u);
  }
  bitmap_array_fill_all(maps, 3);
  EXPECT_EQ(bitmap_popcount(maps[2]), 100u);
  bitmap_array_zero_all(maps, 3);
  bitmap_set_bit(maps[1], 99);
  EXPECT_TRUE(bitmap_none_set_p(maps[0]));
  EXPECT_TRUE(bitmap_none_set_p(maps[2]));
  EXPECT_TRUE(bitmap_bit_p(maps[1], 99));
  free(maps);
}

TEST(Sbitmap, Dumps)
{
  map_ptr m = make(23, {0, 9, 10, 22});
  // Bits are written from bit 0 after two spaces, in groups of ten separated by a space: 23 bits
  // give groups of 10, 10 and 3.
  EXPECT_EQ(capture(bitmap_write_bits, m.get()), "  1000000001 1000000000 001\n");
  EXPECT_EQ(capture(bitmap_write_set, m.get()), "n_bits = 23, set = {0 9 10 22 }\n");

  std::vector<unsigned> many;
  for (unsigned i = 100; i < 120; i++)
    many.push_back(i);
  map_ptr wide = make(200, many);
  // With twenty members, the set dump breaks the line after 110 and continues with a two-space
  // indent.
  EXPECT_EQ(capture(bitmap_write_set, wide.get()),
            "n_bits = 200, set = {100 101 102 103 104 105 106 107 108 109 110 \n"
            "  111 112 113 114 115 116 117 118 119 }\n");

  sbitmap *maps = sbitmap_new_array(2, 3);
  bitmap_array_zero_all(maps, 2);
  bitmap_set_bit(maps[1], 1);
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  bitmap_array_write(f, "Title", "map", maps, 2);
  fclose(f);
  // A title line, then for each map a "map i" header and its bits line, then one blank line.
  EXPECT_EQ(std::string(buf, len), "Title\nmap 0\n  000\nmap 1\n  010\n\n");
  free(buf);
  free(maps);
}

TEST(SbitmapDeathTest, DumpsOfNullOnStandardError)
{
  // Both debug dumps write "<nil>" for a null map to standard error and return normally.
  EXPECT_EXIT((bitmap_debug_bits(nullptr), bitmap_debug_set(nullptr), exit(0)), testing::ExitedWithCode(0),
              "^<nil>\n<nil>\n$");
}

TEST(SbitmapDeathTest, ChecksNameTheOperation)
{
  struct Case {
    const char *check;
    void (*run)();
  };
  // Each run breaks one rule: an index equal to the bit count (3 in a 3-bit map, 0 in an empty
  // one), a span ending past the map (10 + 7 > 16), a range end out of bounds, a start past the
  // end, unequal sizes, copying a larger map into a smaller one, or an and_compl destination
  // larger than its operands. The message names the check or function that caught it.
  static const Case cases[] = {
    {"bitmap_check_index", [] { bitmap_set_bit(make(3).get(), 3); }},
    {"bitmap_check_index", [] { bitmap_bit_p(make(0).get(), 0); }},
    {"bitmap_check_index", [] { bitmap_fill_span(make(16).get(), 10, 7); }},
    {"bitmap_check_index", [] { bitmap_bit_in_range_p(make(16).get(), 0, 16); }},
    {"bitmap_bit_in_range_p", [] { bitmap_bit_in_range_p(make(16).get(), 5, 4); }},
    {"bitmap_check_sizes", [] { bitmap_same_p(make(16).get(), make(17).get()); }},
    {"bitmap_check_sizes", [] { bitmap_union(make(16).get(), make(16).get(), make(17).get()); }},
    {"bitmap_copy", [] { bitmap_copy(make(64).get(), make(65).get()); }},
    {"bitmap_and_compl", [] { bitmap_and_compl(make(130).get(), make(64).get(), make(64).get()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.check);
    EXPECT_DEATH(c.run(), std::string("internal compiler error: in ") + c.check + ", at ");
  }
}

} // namespace
