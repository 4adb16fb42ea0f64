/*
 * Tests merge_qsort and its relatives, which take a base, a count, an element size and a
 * qsort-style comparator. The _r forms also pass a data pointer, and the stable_ forms keep equal
 * keys in input order. Cases cover every small permutation, random arrays with ties, several
 * element sizes and comparator call counts. The global calls counter is shared by counting_less
 * and the tests, which reset it before each measurement. The death tests give comparators that
 * contradict themselves. The sort's checking then either prints its texts and aborts, or passes
 * the detail text to sort_checking_failure_handler.
 */
#include "util/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

int int_less(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  // Gives -1, 0 or 1 without subtracting, so no values can overflow.
  return (x > y) - (x < y);
}

int int_greater(const void *a, const void *b)
{
  return int_less(b, a);
}

struct pair_rec {
  int key;
  char tag;
};

int by_key(const void *a, const void *b)
{
  // Subtraction is enough here because the keys used stay within 0..4.
  return static_cast<const pair_rec *>(a)->key - static_cast<const pair_rec *>(b)->key;
}

// An element whose size is neither 4 nor 8 bytes.
struct wide_rec {
  long key;
  long payload[2];
  char tail;
};

int wide_by_key(const void *a, const void *b)
{
  long x = static_cast<const wide_rec *>(a)->key;
  long y = static_cast<const wide_rec *>(b)->key;
  return (x > y) - (x < y);
}

int calls;
int counting_less(const void *a, const void *b)
{
  calls++;
  return int_less(a, b);
}

TEST(MergeQsort, SortsEveryPermutationOfUpToSix)
{
  // All n! orders for n from 2 to 6 (720 arrays at n = 6), each through both the plain and the
  // stable form.
  for (int n = 2; n <= 6; n++) {
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    do {
      std::vector<int> v = perm;
      merge_qsort(v.data(), v.size(), sizeof(int), int_less);
      ASSERT_TRUE(std::is_sorted(v.begin(), v.end())) << n;
      std::vector<int> s = perm;
      stable_merge_qsort(s.data(), s.size(), sizeof(int), int_less);
      ASSERT_TRUE(std::is_sorted(s.begin(), s.end())) << n;
    } while (std::next_permutation(perm.begin(), perm.end()));
  }
}

TEST(MergeQsort, RandomArraysWithTiesAreSortedAndDeterministic)
{
  // A fixed seed makes failures repeatable. Keys 0..4 force many ties.
  std::mt19937 rng(42);
  for (size_t n : {7u, 16u, 33u, 64u, 100u, 257u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<pair_rec> input(n);
    for (size_t i = 0; i < n; i++)
      input[i] = {(int)(rng() % 5), (char)('a' + i % 26)};
    std::vector<pair_rec> a = input;
    std::vector<pair_rec> b = input;
    merge_qsort(a.data(), n, sizeof(pair_rec), by_key);
    merge_qsort(b.data(), n, sizeof(pair_rec), by_key);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](auto &x, auto &y) { return x.key < y.key; }));
    // Two runs on equal input must give byte-identical output, so equal keys land in the same
    // order every time even in the unstable form.
    EXPECT_EQ(memcmp(a.data(), b.data(), n * sizeof(pair_rec)), 0);
    // Nothing lost or duplicated.
    auto tags = [](const std::vector<pair_rec> &v) {
      std::vector<std::pair<int, char>> t;
      for (const pair_rec &p : v)
        t.push_back({p.key, p.tag});
      std::sort(t.begin(), t.end());
      return t;
    };
    EXPECT_EQ(tags(a), tags(input));
  }
}

TEST(MergeQsort, StableFormKeepsInputOrderOfEqualKeys)
{
  pair_rec v[] = {{1, 'a'}, {0, 'b'}, {1, 'c'}, {0, 'd'}};
  // The complemented size ~sizeof(pair_rec) is accepted in place of the size. The expected order
  // "bdac" keeps b before d and a before c, which is the input order among equal keys.
  merge_qsort(v, 4, ~(long)sizeof(pair_rec), by_key);
  std::string order;
  for (const pair_rec &p : v)
    order += p.tag;
  EXPECT_EQ(order, "bdac");

  std::mt19937 rng(7);
  for (size_t n : {5u, 17u, 100u, 513u}) {
    std::vector<pair_rec> big(n);
    for (size_t i = 0; i < n; i++)
      big[i] = {(int)(rng() % 4), (char)i};
    std::vector<pair_rec> want = big;
    // std::stable_sort on the same data gives the reference order, tags included.
    std::stable_sort(want.begin(), want.end(), [](auto &x, auto &y) { return x.key < y.key; });
    stable_merge_qsort(big.data(), n, sizeof(pair_rec), by_key);
    for (size_t i = 0; i < n; i++) {
      ASSERT_TRUE(big[i].key == want[i].key && big[i].tag == want[i].tag) << n << " at " << i;
    }
  }
}

TEST(MergeQsort, ElementSizes)
{
  std::mt19937 rng(3);
  for (size_t n : {2u, 5u, 6u, 40u, 300u}) {
    SCOPED_TRACE(n);
    std::vector<long> longs(n);
    for (long &x : longs)
      x = (long)(rng() % 1000) - 500;
    std::vector<long> want_longs = longs;
    std::sort(want_longs.begin(), want_longs.end());
    merge_qsort(longs.data(), n, sizeof(long), [](const void *a, const void *b) {
      long x = *static_cast<const long *>(a), y = *static_cast<const long *>(b);
      return (x > y) - (x < y);
    });
    EXPECT_EQ(longs, want_longs);

    std::vector<wide_rec> wide(n);
    for (size_t i = 0; i < n; i++)
      wide[i] = {(long)(rng() % 50), {(long)i, -(long)i}, (char)i};
    merge_qsort(wide.data(), n, sizeof(wide_rec), wide_by_key);
    for (size_t i = 0; i < n; i++) {
      if (i > 0) {
        ASSERT_LE(wide[i - 1].key, wide[i].key);
      }
      // Whole records moved together.
      ASSERT_EQ(wide[i].payload[0], -wide[i].payload[1]);
      ASSERT_EQ((char)wide[i].payload[0], wide[i].tail);
    }
  }
}

TEST(MergeQsort, DescendingComparator)
{
  std::vector<int> v(10);
  std::iota(v.begin(), v.end(), 0);
  merge_qsort(v.data(), v.size(), sizeof(int), int_greater);
  EXPECT_EQ(v, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(MergeQsort, FewerThanTwoElementsNeverCallTheComparator)
{
  int one = 5;
  calls = 0;
  merge_qsort(&one, 1, sizeof(int), counting_less);
  // A null base with a zero count is accepted.
  merge_qsort(nullptr, 0, sizeof(int), counting_less);
  // The comma operator counts the call and still returns 0.
  merge_qsort_r(
      &one, 1, sizeof(int), [](const void *, const void *, void *) { return calls++, 0; }, nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(one, 5);
}

TEST(MergeQsort, DataTakingComparatorSeesItsData)
{
  int sign = -1;
  std::vector<int> v = {3, 1, 2, 5, 4, 0, 6};
  merge_qsort_r(
      v.data(), v.size(), sizeof(int),
      [](const void *a, const void *b, void *data) {
        // The data pointer reaches the comparator, and multiplying by sign = -1 reverses the
        // order, hence 6 down to 0.
        return *static_cast<int *>(data) * int_less(a, b);
      },
      &sign);
  EXPECT_EQ(v, (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
  std::vector<pair_rec> p = {{1, 'a'}, {0, 'b'}, {1, 'c'}, {0, 'd'}, {1, 'e'}};
  // Keys 1, 0, 1, 0, 1 tagged a to e: the zeros keep b before d, and the ones keep a, c, e.
  stable_merge_qsort_r(
      p.data(), p.size(), sizeof(pair_rec),
      [](const void *a, const void *b, void *) { return by_key(a, b); }, nullptr);
  std::string order;
  for (const pair_rec &r : p)
    order += r.tag;
  EXPECT_EQ(order, "bdace");
}

// Already sorted runs cost one comparison per merge.
TEST(MergeQsort, SortedInputMergesWithOneComparison)
{
  std::vector<int> v(6);
  std::iota(v.begin(), v.end(), 0);
  calls = 0;
  // The count is taken with the complemented size again. Subtracting the calls of a separate
  // check_sorted_comparator run over the same sorted data leaves the comparisons of the sort
  // itself: 3 + 3 + 1 = 7.
  merge_qsort(v.data(), v.size(), ~(long)sizeof(int), counting_less);
  int sorting_calls = calls;
  calls = 0;
  check_sorted_comparator(
      v.data(), v.size(), sizeof(int),
      [](const void *a, const void *b, void *) { return counting_less(a, b); }, nullptr);
  // Two three-element networks of three compares each, one run test.
  EXPECT_EQ(sorting_calls - calls, 7);
}

// Never negative: claims x == y whenever x <= y.
int not_antisymmetric(const void *a, const void *b)
{
  return *static_cast<const int *>(a) > *static_cast<const int *>(b);
}

// 0 ~ 1 and 1 ~ 2 but 0 < 2: equality that is not transitive.
int not_transitive(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  if (x - y == 1 || y - x == 1)
    return 0;
  return (x > y) - (x < y);
}

// Claims every element is greater than every other.
int always_positive(const void *, const void *)
{
  return 1;
}

// Sorts a local copy, so the constant case table is never changed.
void sort_three(sort_cmp_fn cmp, const int (&input)[3])
{
  int v[3] = {input[0], input[1], input[2]};
  merge_qsort(v, 3, sizeof(int), cmp);
}

struct broken_comparator_case {
  sort_cmp_fn cmp;
  int input[3];
  const char *detail;
};
// Each comparator contradicts itself on three elements, and detail is the exact text expected
// after "error: ".
const broken_comparator_case broken_comparator_cases[] = {
    {not_antisymmetric, {0, 1, 2}, "qsort comparator not anti-symmetric: 0, 1"},
    {not_transitive, {0, 1, 2}, "qsort comparator not transitive: 0, -1, 0"},
    {always_positive, {2, 1, 0}, "qsort comparator non-negative on sorted output: 1"},
};

// Without a handler the program prints the bare texts and aborts.
TEST(MergeQsortDeathTest, BrokenComparatorsAbortWithTheirTexts)
{
  // Clearing the handler here also leaves it cleared for the later tests in this process.
  sort_checking_failure_handler = nullptr;
  for (const broken_comparator_case &c : broken_comparator_cases) {
    SCOPED_TRACE(c.detail);
    // With no handler the child must die from SIGABRT, and standard error must hold only the error
    // line and the closing line.
    EXPECT_EXIT(sort_three(c.cmp, c.input), testing::KilledBySignal(SIGABRT),
                std::string("^error: ") + c.detail +
                    "\ninternal compiler error: qsort checking failed\n$");
  }
}

// The installed handler receives the contradiction and ends the run.
[[noreturn]] void exit_with_detail(const char *detail)
{
  fprintf(stderr, "handled <%s>", detail);
  fflush(stderr);
  // _exit skips stdio flushing, so standard error is flushed first. Exit code 3 tells this path
  // apart from an abort.
  _exit(3);
}

TEST(MergeQsortDeathTest, BrokenComparatorsReachTheInstalledHandler)
{
  for (const broken_comparator_case &c : broken_comparator_cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EXIT(
        {
          sort_checking_failure_handler = exit_with_detail;
          sort_three(c.cmp, c.input);
        },
        testing::ExitedWithCode(3), std::string("^handled <") + c.detail + ">$");
  }
}

}  // namespace
