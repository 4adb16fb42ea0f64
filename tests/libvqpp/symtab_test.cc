/*
 * Tests symtab, an open-addressed hash table that stores names in a pool and hands out entries.
 * The fixture swaps in its own entry allocator, which records each entry so TearDown can free it
 * after destroying the tables. The tests cover the hash function, interning and copying names,
 * telling colliding names apart, growth at three quarters full, purging with deleted markers and
 * reusing their slots, visiting entries, loading a saved slot array, approx_sqrt, and the
 * statistics printed on stderr.
 */
#include "symtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Entries of the tests' tables: a pooled head and a payload.
struct test_entry {
  // head comes first, so a symtab_entry pointer returned by the table can be cast back to its
  // test_entry.
  symtab_entry head;
  int payload;
};

// Set only between SetUp and TearDown; the allocator callback gets just the table, so it reaches
// the fixture's list through this global.
std::vector<test_entry *> *all_entries;

symtab_entry *alloc_test_entry(symtab *)
{
  // calloc zeroes payload, so entries that are never given one read as 0.
  test_entry *e = static_cast<test_entry *>(calloc(1, sizeof(test_entry)));
  all_entries->push_back(e);
  return &e->head;
}

class Symtab : public ::testing::Test {
protected:
  // Each test gets its own list; no table allocates entries before this runs.
  void SetUp() override { all_entries = &m_entries; }
  void TearDown() override
  {
    // Tables are destroyed before the entries they point to are freed.
    for (symtab *t : m_tables)
      symtab_destroy(t);
    for (test_entry *e : m_entries)
      free(e);
    all_entries = nullptr;
  }
  symtab *make(unsigned order)
  {
    symtab *t = symtab_create(order);
    // Replaced before any lookup, so every entry of these tables comes from alloc_test_entry.
    t->alloc_entry = alloc_test_entry;
    m_tables.push_back(t);
    return t;
  }
  // Passes an explicit length, so names need no terminating NUL and the empty name is allowed.
  symtab_entry *intern(symtab *t, const std::string &name)
  {
    return symtab_lookup(t, name.data(), name.size(), true);
  }

  std::vector<symtab *> m_tables;
  std::vector<test_entry *> m_entries;
};

std::string numbered(int i)
{
  return "name_" + std::to_string(i);
}

// A purge callback that removes every entry.
int purge_all(preproc_reader *, symtab_entry *, void *)
{
  return 1;
}

// Each expected value follows h = h * 67 + (c - 113) over the bytes, plus the length, in 32-bit
// unsigned arithmetic. "ab" gives (97 - 113) * 67 + (98 - 113) + 2, and the empty name gives 0.
TEST_F(Symtab, HashValues)
{
  struct Case {
    const char *text;
    uint32_t want;
  };
  const Case cases[] = {
      {"", 0},
      // 'a' is 97: 97 - 113 + 1 wraps below zero.
      {"a", 0xFFFFFFF1u},
      {"ab", (uint32_t)((97 - 113) * 67 + 98 - 113 + 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(symtab_hash(c.text, strlen(c.text)), c.want);
  }
}

TEST_F(Symtab, InternsOnceAndCopiesTheName)
{
  symtab *t = make(6);
  std::string name = "identifier";
  symtab_entry *e = intern(t, name);
  ASSERT_NE(e, nullptr);
  // Changing the caller's string afterwards must not change the entry, which shows the table keeps
  // its own copy.
  name[0] = 'X';
  EXPECT_STREQ(e->name, "identifier");
  EXPECT_EQ(e->len, 10u);
  EXPECT_EQ(e->hash, symtab_hash("identifier", 10));
  EXPECT_EQ(intern(t, "identifier"), e);
  EXPECT_EQ(t->entry_count, 1u);

  // The empty name hashes to 0 and can be interned.
  symtab_entry *empty = intern(t, "");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->hash, 0u);
  EXPECT_STREQ(empty->name, "");
  EXPECT_EQ(symtab_lookup(t, "", 0, false), empty);
}

// A failed lookup without insert adds nothing but still counts as one lookup.
TEST_F(Symtab, LookupWithoutInsertCountsASearchOnly)
{
  symtab *t = make(6);
  EXPECT_EQ(symtab_lookup(t, "absent", 6, false), nullptr);
  EXPECT_EQ(t->entry_count, 0u);
  EXPECT_EQ(t->lookups, 1u);
}

// Both names have hash 67 * 65 + 122 = 4477 = 67 * 66 + 55 before the offsets, and the same
// length, so only a byte comparison can tell them apart.
TEST_F(Symtab, CollidingNamesAreToldApartByTheirBytes)
{
  // 67 * 'A' + 'z' == 67 * 'B' + '7': same hash, same length.
  ASSERT_EQ(symtab_hash("Az", 2), symtab_hash("B7", 2));
  symtab *t = make(6);
  symtab_entry *a = intern(t, "Az");
  symtab_entry *b = intern(t, "B7");
  EXPECT_NE(a, b);
  EXPECT_STREQ(b->name, "B7");
  EXPECT_EQ(symtab_lookup(t, "Az", 2, false), a);
  EXPECT_EQ(symtab_lookup(t, "B7", 2, false), b);
  EXPECT_EQ(t->probe_steps, 2u);  // the insert and the lookup of the second name
}

// Starts with 2^13 = 8192 slots. 6143 entries stay under three quarters, and the insert that makes
// 6144 (8192 * 3 / 4) doubles the table to 16384. Every entry must still be found after rehashing.
TEST_F(Symtab, GrowsWhenThreeQuartersFull)
{
  symtab *t = make(13);
  std::vector<symtab_entry *> entries;
  for (int i = 0; i < 6143; i++)
    entries.push_back(intern(t, numbered(i)));
  EXPECT_EQ(t->slot_count, 8192u);
  entries.push_back(intern(t, numbered(6143)));
  EXPECT_EQ(t->slot_count, 16384u);
  EXPECT_EQ(t->entry_count, 6144u);
  for (int i = 0; i < 6144; i++) {
    ASSERT_EQ(symtab_lookup(t, numbered(i).data(), numbered(i).size(), false), entries[i]) << i;
  }
}

// home is the first slot probed: slot_count is a power of two, so masking picks hash mod
// slot_count.
TEST_F(Symtab, PurgeMarksAndInsertReusesTheFirstDeletedSlot)
{
  symtab *t = make(6);
  symtab_entry *gone = intern(t, "gone");
  uint32_t home = gone->hash & (t->slot_count - 1);
  ASSERT_EQ(t->slots[home], gone);
  symtab_purge(t, purge_all, nullptr);
  // Purging leaves a deleted marker instead of an empty slot, so probes for other names can
  // continue past it.
  EXPECT_EQ(t->slots[home], SYMTAB_DELETED);
  EXPECT_EQ(symtab_lookup(t, "gone", 4, false), nullptr);

  // The new entry is a new allocation but takes the deleted slot at its home, so entry_count is
  // back to 1.
  symtab_entry *again = intern(t, "gone");
  EXPECT_NE(again, gone);
  EXPECT_EQ(t->slots[home], again);
  EXPECT_EQ(t->entry_count, 1u);
}

// Eight rounds fill 5000 of 8192 slots, under the 6144 growth point, and purge them. Deleted
// markers pile up from earlier rounds, yet the table never grows and a lookup for an absent name
// still ends.
TEST_F(Symtab, PurgeAndReinsertCyclesKeepTheTableSize)
{
  symtab *t = make(13);
  for (int round = 0; round < 8; round++) {
    for (int i = 0; i < 5000; i++)
      intern(t, numbered(round * 5000 + i));
    EXPECT_EQ(t->entry_count, 5000u);
    symtab_purge(t, purge_all, nullptr);
    EXPECT_EQ(t->entry_count, 0u);
  }
  EXPECT_EQ(t->slot_count, 8192u);
  // Deleted markers never take over the table: a lookup still ends.
  EXPECT_EQ(symtab_lookup(t, "absent", 6, false), nullptr);
}

// Returns nonzero for the first two entries and 0 for the third, which stops the walk.
int count_until_third(preproc_reader *, symtab_entry *, void *data)
{
  int *seen = static_cast<int *>(data);
  return ++*seen < 3;
}

int purge_odd(preproc_reader *, symtab_entry *e, void *)
{
  // Odd payloads return 1 and are purged; even ones are kept.
  return reinterpret_cast<test_entry *>(e)->payload % 2;
}

TEST_F(Symtab, VisitsLiveEntriesAndStopsAtAZeroResult)
{
  symtab *t = make(6);
  for (int i = 0; i < 10; i++)
    reinterpret_cast<test_entry *>(intern(t, numbered(i)))->payload = i;
  // Of payloads 0 to 9, the five even ones remain.
  symtab_purge(t, purge_odd, nullptr);
  EXPECT_EQ(t->entry_count, 5u);
  int seen = 0;
  // The walk stops at the first zero result, so exactly three of the five entries are visited.
  symtab_for_each(t, count_until_third, &seen);
  EXPECT_EQ(seen, 3);
}

// Installs a caller-built 8-slot array holding one live entry and one deleted marker. The entry
// and deleted counts must match those contents, and the existing entry must be found at its masked
// home slot.
TEST_F(Symtab, LoadInstallsASavedArrayAndCountsIt)
{
  symtab *t = make(4);
  symtab_entry *kept = intern(t, "kept");
  symtab_entry **saved = static_cast<symtab_entry **>(calloc(8, sizeof(symtab_entry *)));
  // Slot hash & 7 is where a lookup in 8 slots probes first.
  saved[kept->hash & 7] = kept;
  saved[(kept->hash + 1) & 7] = SYMTAB_DELETED;
  symtab_load(t, saved, 8, 99, true);
  EXPECT_EQ(t->slot_count, 8u);
  EXPECT_EQ(t->entry_count, 1u);
  EXPECT_EQ(t->deleted_count, 1u);
  EXPECT_EQ(symtab_lookup(t, "kept", 4, false), kept);
}

TEST(ApproxSqrt, Values)
{
  struct Case {
    double x, want;
  };
  const Case cases[] = {{0, 0}, {4, 2}, {2, 1.41421356}, {0.25, 0.5}, {1e6, 1000}};
  for (const Case &c : cases) {
    EXPECT_NEAR(approx_sqrt(c.x), c.want, 1e-4) << c.x;
  }
}

// A negative argument is an internal error, not a NaN result.
TEST(ApproxSqrtDeathTest, NegativeIsAnInternalError)
{
  EXPECT_DEATH(approx_sqrt(-1), "internal compiler error: in approx_sqrt");
}

void *text_from_heap(size_t size, symtab *)
{
  static std::vector<std::string> keep;
  keep.emplace_back(size, '\0');
  return keep.back().data();
}

// Three names of 1, 2 and 3 bytes give 6 bytes in the pool, an average of 2.00 and a deviation of
// sqrt(2/3), printed as 0.82. Three inserts per three searches give 1.0000, and 512 is 64 slots of
// 8 bytes.
TEST_F(Symtab, Statistics)
{
  symtab *t = make(6);
  intern(t, "a");
  intern(t, "bb");
  intern(t, "ccc");
  testing::internal::CaptureStderr();
  symtab_dump_stats(t);
  std::string got = testing::internal::GetCapturedStderr();
  // The obstack's own overhead depends on the obstack, so it is measured instead of fixed, and
  // only checked to be small.
  unsigned long overhead = obstack_bytes_used(&t->strings) - 6;
  ASSERT_LT(overhead, 10240u);
  char want[1024];
  snprintf(want, sizeof want,
           "\nString pool\n"
           "entries:                        3\n"
           "identifiers:                    3 (100.00%%)\n"
           "slots:                          64\n"
           "deleted:                        0\n"
           "obstack bytes:                  6  (%lu  overhead)\n"
           "table size:                     512 \n"
           "coll/search:                    0.0000\n"
           "ins/search:                     1.0000\n"
           "avg. entry:                     2.00 bytes (+/- 0.82)\n"
           "longest entry:                  3\n",
           overhead);
  EXPECT_EQ(got, want);
}

// Purging "four" and then interning "five!" and "four" again leaves no deleted markers. The table
// size is shown with k or M suffixes: 2048 slots of 8 bytes is 16k, and 2^21 slots is 16M. With
// alloc_text replaced, the text total is listed as "VQGC bytes" (4 + 5 = 9) instead of obstack
// bytes.
TEST_F(Symtab, StatisticsScaleSizesAndNameTheTextAllocator)
{
  struct Case {
    unsigned order;
    const char *size_line;
  };
  const Case cases[] = {
      {6, "table size:                     512 \n"},
      {11, "table size:                     16k\n"},
      {21, "table size:                     16M\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    symtab *t = make(c.order);
    t->alloc_text = text_from_heap;
    intern(t, "four");
    symtab_purge(t, purge_all, nullptr);
    intern(t, "five!");
    intern(t, "four");
    testing::internal::CaptureStderr();
    symtab_dump_stats(t);
    std::string got = testing::internal::GetCapturedStderr();
    EXPECT_NE(got.find("deleted:                        0\n"), std::string::npos) << got;
    EXPECT_NE(got.find(c.size_line), std::string::npos) << got;
    EXPECT_EQ(got.find("obstack bytes:"), std::string::npos) << got;
    EXPECT_NE(got.find("VQGC bytes:                     9 \n"), std::string::npos) << got;
  }
}

}  // namespace
