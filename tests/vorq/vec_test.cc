/*
 * Exercises four kinds of storage. vec is a handle onto a heap block that holds the length and
 * capacity. inline_vec starts in fixed inline slots and spills to the heap. owning_vec deletes the
 * objects its elements point to, and vec_block is used directly in memory the caller provides.
 * Every test that fills a plain vec ends with discard_storage. A broken precondition dies with an
 * internal compiler error naming the operation and a vec.h location.
 */
#include "vorq/vec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the elements into a std::vector so that whole contents can be compared in one EXPECT_EQ.
std::vector<int> contents(vec<int> &v)
{
  return std::vector<int>(v.begin(), v.end());
}

// A handle holding from..to-1; the caller discards it.
vec<int> range(int from, int to)
{
  vec<int> v;
  for (int i = from; i < to; i++)
    v.safe_push(i);
  return v;
}

TEST(VecGrowth, SuccessivePushesFollowTheAllocationPolicy)
{
  vec<int> v;
  std::vector<unsigned> capacities;
  // Records each capacity the first time it appears. 81 pushes land exactly on the last capacity,
  // 81.
  for (int i = 0; i < 81; i++) {
    v.safe_push(i);
    if (capacities.empty() || capacities.back() != v.allocated())
      capacities.push_back(v.allocated());
  }
  // Matches calculate_allocation_1 step by step: 0 goes to 4, doubling runs to 16, then growth is
  // by half rounded down: 16 to 24, 24 to 36, 36 to 54, 54 to 81.
  EXPECT_EQ(capacities, (std::vector<unsigned>{4, 8, 16, 24, 36, 54, 81}));
  EXPECT_EQ(v.length(), 81u);
  for (int i = 0; i < 81; i++) {
    ASSERT_EQ(v[i], i);
  }
  v.discard_storage();
}

TEST(VecGrowth, CalculateAllocation)
{
  struct Case { unsigned alloc, desired, want; };
  // The larger of desired and the growth step wins. 15 needing 16 doubles to 30, 15 needing 40
  // jumps to 40, and 81 needing 82 grows by 40 to 121.
  static const Case cases[] = {
    {0, 1, 4},  {0, 9, 9},    {4, 5, 8},   {15, 16, 30}, {15, 40, 40},
    {16, 17, 24}, {24, 25, 36}, {81, 82, 121}, {16, 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.alloc << " -> " << c.desired);
    EXPECT_EQ(calculate_allocation_1(c.alloc, c.desired), c.want);
  }
}

TEST(VecGrowth, CalculateAllocationRequiresGrowth)
{
  // The desired size must be strictly above the current allocation; both equal and smaller
  // requests die.
  EXPECT_DEATH(calculate_allocation_1(8, 8), "internal compiler error: in calculate_allocation_1, at ");
  EXPECT_DEATH(calculate_allocation_1(9, 3), "internal compiler error: in calculate_allocation_1, at ");
}

TEST(VecGrowth, SafeGrowClearedZeroesNewSlotsOnly)
{
  vec<int> v;
  v.safe_grow_cleared(50);
  EXPECT_EQ(v.length(), 50u);
  EXPECT_EQ(v.allocated(), 50u);
  EXPECT_EQ(contents(v), std::vector<int>(50, 0));

  for (int &x : v)
    x = 7;
  // From 50 the growth step would be 75, which is below 300, so 300 is needed. The 50 old values
  // survive the move, and only slots 50 to 299 are zeroed.
  v.safe_grow_cleared(300);
  for (unsigned i = 0; i < 300; i++) {
    ASSERT_EQ(v[i], i < 50 ? 7 : 0) << i;
  }
  v.discard_storage();
}

TEST(VecGrowth, ExactReserveAddsNoSpareRoom)
{
  vec<int> v = range(0, 5); // capacity 8
  // An exact reserve sizes the block to the length plus the request, 5 + 10 = 15, with no growth
  // step added.
  v.reserve(10, true);
  EXPECT_EQ(v.allocated(), 15u);
  v.reserve(1, true); // room already there
  EXPECT_EQ(v.allocated(), 15u);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3, 4}));
  v.discard_storage();
}

TEST(VecGrowth, AppendCopiesAcrossReallocationsAndFromInlineStorage)
{
  inline_vec<int, 2> v;
  const int first[] = {1, 2};
  EXPECT_EQ(v.safe_append(first, 2), v.address());
  EXPECT_TRUE(v.using_inline_storage());
  std::vector<int> many(100);
  for (int i = 0; i < 100; i++)
    many[i] = i + 3;
  // The returned pointer is the first appended slot in the new heap block, not a slot in the
  // inline storage left behind.
  int *slot = v.safe_append(many.data(), 100);  // leaves the inline storage
  EXPECT_FALSE(v.using_inline_storage());
  EXPECT_EQ(slot, v.address() + 2);
  ASSERT_EQ(v.length(), 102u);
  for (unsigned i = 0; i < 102; i++) {
    ASSERT_EQ(v[i], int(i) + 1) << i;
  }
  EXPECT_EQ(v.safe_append(nullptr, 0), v.end());
  EXPECT_EQ(v.length(), 102u);
  v.discard_storage();
}

TEST(VecGrowth, ReleaseAsStringTerminatesAndEmpties)
{
  vec<char> text;
  // Even an empty vec yields a terminated string, which the caller releases with free.
  char *empty = release_as_string(text);
  EXPECT_STREQ(empty, "");
  free(empty);

  text.safe_append("ab\0cd", 5);
  char *s = release_as_string(text);
  // Embedded NULs are copied as ordinary bytes and one terminating NUL is added, so six bytes are
  // compared.
  EXPECT_EQ(std::string(s, 6), std::string("ab\0cd\0", 6));
  EXPECT_TRUE(text.is_empty());
  EXPECT_EQ(text.address(), nullptr);
  free(s);
}

TEST(VecHandle, CopiesShareTheBlock)
{
  vec<int> a;
  a.safe_push(1);
  // A copy is another handle on the same block. The length lives in the block, so b's push shows
  // in a. The first push allocated 4, so the second push does not move the block.
  vec<int> b = a;
  b.safe_push(2);
  EXPECT_EQ(a.length(), 2u);
  EXPECT_EQ(b.length(), 2u);
  EXPECT_EQ(a.address(), b.address());
  a.discard_storage();
  EXPECT_EQ(a.address(), nullptr);
  EXPECT_EQ(a.length(), 0u);
}

TEST(VecHandle, ReadThroughAConstHandle)
{
  vec<int> v = range(0, 4);
  const vec<int> &view = v;
  EXPECT_EQ(view[2], 2);
  int sum = 0;
  for (int x : view)
    sum += x;
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(view.address(), v.address());
  v.discard_storage();
}

TEST(VecHandle, EmptyHandleHasNoStorage)
{
  vec<int> v;
  EXPECT_EQ(v.address(), nullptr);
  EXPECT_EQ(v.allocated(), 0u);
  // A null block has room for zero more elements and no more. The edits below must all accept it.
  EXPECT_TRUE(v.space(0));
  EXPECT_FALSE(v.space(1));
  v.truncate(0);
  v.block_remove(0, 0);
  v.reverse();
  v.discard_storage();
  EXPECT_EQ(v.begin(), v.end());
}

TEST(VecInline, SpillsToHeapOfAtLeastFour)
{
  auto check = [](auto &v, unsigned n) {
    SCOPED_TRACE(n);
    for (unsigned i = 0; i < n; i++)
      v.safe_push((int)i * 10);
    EXPECT_TRUE(v.using_inline_storage());
    EXPECT_EQ(v.allocated(), n);
    v.safe_push((int)n * 10);
    EXPECT_FALSE(v.using_inline_storage());
    // The spill allocates n + 1 slots, never fewer than 4. One and three inline slots spill to 4,
    // and eight spill to 9, not to the doubled 16 that heap growth would give.
    EXPECT_EQ(v.allocated(), n + 1 > 4 ? n + 1 : 4);
    for (unsigned i = 0; i <= n; i++) {
      EXPECT_EQ(v[i], (int)i * 10);
    }
    // After a spill, discarding leaves a null block; it does not go back to the inline slots.
    v.discard_storage();
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.address(), nullptr);
  };
  inline_vec<int, 1> one;
  check(one, 1);
  inline_vec<int, 3> three;
  check(three, 3);
  inline_vec<int, 8> eight;
  check(eight, 8);
}

TEST(VecInline, DiscardKeepsInlineStorage)
{
  inline_vec<int, 4> v;
  v.safe_push(1);
  v.safe_push(2);
  int *inline_block = v.address();
  v.discard_storage();
  EXPECT_EQ(v.length(), 0u);
  // While the vec is still inline, discarding only resets the length, and later pushes reuse the
  // same inline slots.
  EXPECT_EQ(v.address(), inline_block);
  v.safe_push(3);
  EXPECT_EQ(v[0], 3);
}

TEST(VecInline, WithoutInlineStorageOwnsAHeapBlock)
{
  inline_vec<int> v;
  EXPECT_EQ(v.address(), nullptr);
  for (int i = 0; i < 100; i++)
    v.safe_push(i);
  EXPECT_EQ(v.length(), 100u);
  // The destructor frees the block; the sanitizer build reports a leak.
}

struct tracked {
  static std::vector<int> deleted;
  int id;
  ~tracked() { deleted.push_back(id); }
};
std::vector<int> tracked::deleted;

TEST(VecOwning, DeletesEveryElement)
{
  tracked::deleted.clear();
  {
    owning_vec<tracked> v;
    for (int i = 0; i < 5; i++)
      v.safe_push(new tracked{i});
  }
  // Elements are deleted in index order when the vec leaves scope.
  EXPECT_EQ(tracked::deleted, (std::vector<int>{0, 1, 2, 3, 4}));
}

int descending(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  // Compares signs instead of subtracting, so nothing can overflow. The result is positive when b
  // is larger, which sorts larger values first. For a = 3 and b = 5 it gives 1 - 0 = 1.
  return (y > x) - (y < x);
}

TEST(VecEdit, OperationsOnZeroToNine)
{
  struct Case {
    const char *name;
    void (*edit)(vec<int> &);
    std::vector<int> want;
  };
  // Each case starts from a fresh 0..9. unordered_remove moves the last element into the hole, so
  // removing index 5 puts 9 there. The ranged ordered_remove_if tests only indices 2 to 5, so it
  // removes 3 and 5 but keeps 7 and 9.
  static const Case cases[] = {
    {"safe_insert 42 at 5", [](vec<int> &v) { v.safe_insert(5, 42); }, {0, 1, 2, 3, 4, 42, 5, 6, 7, 8, 9}},
    {"safe_insert at end", [](vec<int> &v) { v.safe_insert(10, 42); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42}},
    {"ordered_remove 5", [](vec<int> &v) { v.ordered_remove(5); }, {0, 1, 2, 3, 4, 6, 7, 8, 9}},
    {"unordered_remove 5", [](vec<int> &v) { v.unordered_remove(5); }, {0, 1, 2, 3, 4, 9, 6, 7, 8}},
    {"unordered_remove last", [](vec<int> &v) { v.unordered_remove(9); }, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"block_remove 3 at 5", [](vec<int> &v) { v.block_remove(5, 3); }, {0, 1, 2, 3, 4, 8, 9}},
    {"block_remove all", [](vec<int> &v) { v.block_remove(0, 10); }, {}},
    {"remove 5 and 7", [](vec<int> &v) { v.ordered_remove_if([](int x) { return x == 5 || x == 7; }); },
     {0, 1, 2, 3, 4, 6, 8, 9}},
    {"remove odd in [2, 6)", [](vec<int> &v) { v.ordered_remove_if(2, 6, [](int x) { return x % 2 == 1; }); },
     {0, 1, 2, 4, 6, 7, 8, 9}},
    {"truncate 4", [](vec<int> &v) { v.truncate(4); }, {0, 1, 2, 3}},
    {"pop", [](vec<int> &v) { EXPECT_EQ(v.pop(), 9); }, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"reverse", [](vec<int> &v) { v.reverse(); }, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {"qsort descending", [](vec<int> &v) { v.qsort(descending); }, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {"last", [](vec<int> &v) { v.last() = 99; }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 99}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vec<int> v = range(0, 10);
    c.edit(v);
    EXPECT_EQ(contents(v), c.want);
    EXPECT_EQ(v.length(), c.want.size());
    v.discard_storage();
  }
}

TEST(VecEdit, ReverseOddAndEvenLengths)
{
  for (int n : {0, 1, 2, 3, 4}) {
    vec<int> v = range(0, n);
    v.reverse();
    std::vector<int> want;
    for (int i = n - 1; i >= 0; i--)
      want.push_back(i);
    EXPECT_EQ(contents(v), want) << n;
    v.discard_storage();
  }
}

TEST(VecEdit, PopFromFiveToNineteen)
{
  vec<int> v = range(5, 20);
  EXPECT_EQ(v.length(), 15u);
  EXPECT_EQ(v.pop(), 19);
  EXPECT_EQ(v.length(), 14u);
  EXPECT_EQ(v.last(), 18);
  v.discard_storage();
}

TEST(VecEmbedded, BlockInCallerStorage)
{
  typedef vec_block<long> block_type;
  // The block lives in memory the test allocates for exactly three longs. embedded_init sets that
  // capacity, and the quick_ pushes and inserts never grow it.
  block_type *b = static_cast<block_type *>(alloc_or_die(block_type::embedded_size(3)));
  b->embedded_init(3);
  b->quick_push(1);
  b->quick_push(2);
  b->quick_insert(0, 0);
  EXPECT_FALSE(b->space(1));
  EXPECT_EQ(std::vector<long>(b->begin(), b->end()), (std::vector<long>{0, 1, 2}));
  free(b);
}

// Each precondition dies naming the operation.
TEST(VecDeathTest, PreconditionsNameTheOperation)
{
  struct Case {
    const char *operation;
    void (*run)();
  };
  // The operation names are regular expressions, hence the escaped brackets. quick_push never
  // grows, not even out of inline storage. quick_insert dies past the end (index 4 with length 3)
  // and when the block is full (length 4 of capacity 4). safe_grow dies when asked to shrink.
  static const Case cases[] = {
    {"quick_push", [] { vec<int> v; v.quick_push(1); }},
    {"quick_push", [] { vec<int> v; v.reserve(4); for (int i = 0; i < 5; i++) v.quick_push(i); }},
    {"quick_push", [] { inline_vec<int, 2> v; for (int i = 0; i < 3; i++) v.quick_push(i); }},
    {"operator\\[\\]", [] { vec<int> v = range(0, 3); v[3]; }},
    {"operator\\[\\]", [] { vec<int> v; v[0]; }},
    {"operator\\[\\]", [] { const vec<int> v = range(0, 3); v[3]; }},
    {"last", [] { vec<int> v; v.last(); }},
    {"pop", [] { vec<int> v; v.safe_push(1); v.pop(); v.pop(); }},
    {"truncate", [] { vec<int> v = range(0, 3); v.truncate(4); }},
    {"block_remove", [] { vec<int> v = range(0, 10); v.block_remove(8, 3); }},
    {"safe_grow", [] { vec<int> v = range(0, 3); v.safe_grow(2); }},
    {"quick_grow", [] { vec<int> v = range(0, 3); v.quick_grow(5); }},
    {"quick_insert", [] { vec<int> v = range(0, 3); v.reserve(1); v.quick_insert(4, 0); }},
    {"quick_insert", [] { vec<int> v = range(0, 4); v.quick_insert(0, 0); }},
    {"ordered_remove", [] { vec<int> v = range(0, 3); v.ordered_remove(3); }},
    {"unordered_remove", [] { vec<int> v; v.unordered_remove(0); }},
    {"reserve", [] { vec<int> v = range(0, 3); v.reserve(0x7fffffffu); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_DEATH(c.run(), std::string("internal compiler error: in ") + c.operation + ", at .*vec\\.h:[0-9]+");
  }
}

} // namespace
