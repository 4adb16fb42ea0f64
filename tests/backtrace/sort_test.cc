#include "backtrace/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

int compare_ints(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

// 12 bytes: neither a word nor a power of two; the tag breaks ties.
struct record {
  uint32_t key;
  uint32_t tag;
  uint32_t payload;
  bool operator<(const record &o) const { return key != o.key ? key < o.key : tag < o.tag; }
  bool operator==(const record &) const = default;
};

int compare_records(const void *a, const void *b)
{
  const record &x = *static_cast<const record *>(a), &y = *static_cast<const record *>(b);
  return x < y ? -1 : y < x ? 1 : 0;
}

TEST(BtSort, EqualsTheStandardSort)
{
  std::mt19937 random(36);
  for (size_t n : {2, 3, 5, 16, 17, 100, 1000, 4097}) {
    for (int values : {2, 50, 1 << 30}) {
      SCOPED_TRACE(testing::Message() << n << " elements under " << values);
      std::vector<int> ints(n);
      for (int &v : ints)
        v = int(random() % values) - values / 2;
      std::vector<int> want = ints;
      std::sort(want.begin(), want.end());
      bt_sort(ints.data(), n, sizeof(int), compare_ints);
      EXPECT_EQ(ints, want);

      std::vector<record> records(n);
      for (size_t i = 0; i < n; i++)
        records[i] = {uint32_t(random() % values), uint32_t(i), uint32_t(random())};
      std::vector<record> want_records = records;
      std::sort(want_records.begin(), want_records.end());
      bt_sort(records.data(), n, sizeof(record), compare_records);
      EXPECT_EQ(records, want_records);
    }
  }
}

TEST(BtSort, OrderedInputsStayShallowAndCorrect)
{
  // Sorted, reversed and constant arrays are where a poor pivot recurses
  // deepest. Equal keys all go to one side, so a constant array takes
  // quadratic time (callers break ties): it is kept small.
  const size_t n = 200000;
  std::vector<int> sorted(n), reversed(n), constant(2000, 7);
  for (size_t i = 0; i < n; i++) {
    sorted[i] = int(i);
    reversed[i] = int(n - i);
  }
  for (std::vector<int> *v : {&sorted, &reversed, &constant}) {
    std::vector<int> want = *v;
    std::sort(want.begin(), want.end());
    bt_sort(v->data(), v->size(), sizeof(int), compare_ints);
    EXPECT_EQ(*v, want);
  }
}

std::vector<int> pivots_seen;
int record_pivot(const void *a, const void *b)
{
  pivots_seen.push_back(*static_cast<const int *>(a));
  return compare_ints(a, b);
}

TEST(BtSort, ArraysOfNoneOrOneAreNotCompared)
{
  pivots_seen.clear();
  int one = 5;
  bt_sort(nullptr, 0, sizeof(int), record_pivot);
  bt_sort(&one, 1, sizeof(int), record_pivot);
  EXPECT_TRUE(pivots_seen.empty());
  EXPECT_EQ(one, 5);
}

TEST(BtSort, ASortedArrayIsSplitIntoHalvesAtItsMiddle)
{
  // The pivot (held at index 0) is the element from index n / 2, compared
  // with the 8 others; the 4 smaller ones are sorted next, their pivot being
  // the middle one of them.
  int values[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  pivots_seen.clear();
  bt_sort(values, 9, sizeof(int), record_pivot);
  ASSERT_GE(pivots_seen.size(), 9u);
  EXPECT_EQ(std::vector<int>(pivots_seen.begin(), pivots_seen.begin() + 9),
            (std::vector<int>{14, 14, 14, 14, 14, 14, 14, 14, 12}));
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(values[i], 10 + i);
  }
}

}  // namespace
