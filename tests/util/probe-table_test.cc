/*
 * Tests the probe_table open-addressing hash table through its C interface, using unsigned entries
 * that hash to their own value so that home slots, probe paths and visiting order can be worked
 * out by hand. Tables are built by table_with, which inserts through find_slot and fills only
 * empty slots, and walk records traversal order through a callback that can end the walk early.
 * The file-wide deleted vector collects each delete-callback call across tests, so any test that
 * checks it clears it first. Allocation tests count calls through the global current_budget, which
 * must point at a live budget before a table uses budget_alloc or budget_free.
 */
#include "util/probe-table.h"

#include <csignal>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "util/hash-functions.h"

namespace {

// Entries are unsigned values that hash to themselves.
hashval_t value_hash(const void *entry)
{
  // The hash is the value itself, so neighbouring values sit in neighbouring slots and, per the
  // tests below, 14 and 27 share a home slot in a 13-slot table.
  return *static_cast<const unsigned *>(entry);
}

int value_eq(const void *entry, const void *key)
{
  // Compares the pointed-to values, not the pointers, so a key on the stack finds an entry that
  // lives in the pool.
  return *static_cast<const unsigned *>(entry) == *static_cast<const unsigned *>(key);
}

// Delete-callback log shared by every test that passes record_delete; several tests check its
// order, not just its contents.
std::vector<unsigned> deleted;
void record_delete(void *entry)
{
  deleted.push_back(*static_cast<unsigned *>(entry));
}

// Values that live as long as the test program.
unsigned *value(unsigned v)
{
  // A deque never moves existing elements on push_back, so each returned pointer stays valid for
  // the whole run; nothing is ever freed.
  static std::deque<unsigned> pool;
  pool.push_back(v);
  return &pool.back();
}

void insert(probe_table *t, unsigned v)
{
  // The key and the stored entry are two separate pool values holding the same number, which works
  // because equality is by value.
  void **slot = probe_table_find_slot(t, value(v), INSERT);
  ASSERT_NE(slot, nullptr);
  // Only an empty slot is filled, so inserting a value already present keeps the first entry.
  if (!*slot)
    *slot = value(v);
}

// Inserts from, from+1, up to from+count-1 in ascending order, with record_delete as the delete
// callback.
probe_table *table_with(size_t size, unsigned from, unsigned count)
{
  probe_table *t = probe_table_create(size, value_hash, value_eq, record_delete);
  for (unsigned v = from; v < from + count; v++)
    insert(t, v);
  return t;
}

// Returns the entries in the order the table visits them; resize picks probe_table_traverse, which
// may shrink a sparse table before visiting, over the non-resizing traversal.
std::vector<unsigned> walk(probe_table *t, bool resize, unsigned stop_after = ~0u)
{
  struct state {
    std::vector<unsigned> seen;
    unsigned stop_after;
  } s = {{}, stop_after};
  auto cb = [](void **slot, void *data) {
    state *st = static_cast<state *>(data);
    st->seen.push_back(*static_cast<unsigned *>(*slot));
    // Nonzero keeps the walk going: with stop_after 2 the first call returns 1 (1 < 2) and the
    // second returns 0, so exactly two entries are seen. The default ~0u never stops it.
    return (int)(st->seen.size() < st->stop_after);
  };
  if (resize)
    probe_table_traverse(t, cb, &s);
  else
    probe_table_traverse_noresize(t, cb, &s);
  return s.seen;
}

TEST(ProbeTable, CreationRoundsUpToAPrime)
{
  struct Case {
    size_t hint;
    size_t want;
  };
  // Hints round up to a size from a list of primes: 61 and 127 stay, 62 jumps straight to 127, and
  // 0 gives the smallest size, 7.
  static const Case cases[] = {{0, 7}, {7, 7}, {61, 61}, {62, 127}, {127, 127}};
  for (const Case &c : cases) {
    probe_table *t = probe_table_create(c.hint, value_hash, value_eq, nullptr);
    EXPECT_EQ(probe_table_size(t), c.want) << c.hint;
    EXPECT_EQ(probe_table_elements(t), 0u);
    EXPECT_EQ(probe_table_collisions(t), 0.0);
    probe_table_delete(t);
  }
}

TEST(ProbeTable, FindInsertAndRemove)
{
  deleted.clear();
  probe_table *t = table_with(13, 100, 30);
  EXPECT_EQ(probe_table_elements(t), 30u);
  EXPECT_EQ(probe_table_size(t), 61u);  // grew at three quarters, twice
  for (unsigned v = 100; v < 130; v++) {
    unsigned *found = static_cast<unsigned *>(probe_table_find(t, &v));
    ASSERT_TRUE(found && *found == v) << v;
  }
  unsigned absent = 99;
  EXPECT_EQ(probe_table_find(t, &absent), nullptr);
  EXPECT_EQ(probe_table_find_slot(t, &absent, NO_INSERT), nullptr);

  unsigned key = 110;
  // Removing the same key twice, and then an absent key, must call the delete callback once in
  // total.
  probe_table_remove(t, &key);
  probe_table_remove(t, &key);
  probe_table_remove(t, &absent);
  EXPECT_EQ(deleted, std::vector<unsigned>{110});
  EXPECT_EQ(probe_table_find(t, &key), nullptr);
  EXPECT_EQ(probe_table_elements(t), 29u);
  EXPECT_GT(probe_table_collisions(t), 0.0);
  probe_table_delete(t);
}

TEST(ProbeTable, ReusesDeletedSlotOnThePath)
{
  probe_table *t = table_with(13, 14, 1);  // home slot 1
  insert(t, 27);                           // also home slot 1
  unsigned k14 = 14, k27 = 27, k40 = 40;
  void **slot14 = probe_table_find_slot(t, &k14, NO_INSERT);
  // Removal leaves a marker rather than an empty slot, so the lookup of 27, which probes past 14's
  // slot, still succeeds.
  probe_table_remove(t, &k14);
  EXPECT_NE(probe_table_find(t, &k27), nullptr);
  // 40 starts from the same home slot; INSERT hands back the first deleted slot on its path, the
  // one 14 held, and shows it as empty.
  void **slot40 = probe_table_find_slot(t, &k40, INSERT);
  EXPECT_EQ(slot40, slot14);
  EXPECT_EQ(*slot40, nullptr);
  *slot40 = value(40);
  EXPECT_EQ(probe_table_elements(t), 2u);
  probe_table_delete(t);
}

TEST(ProbeTable, GrowsWhenThreeQuartersFull)
{
  struct Case {
    unsigned live;
    size_t want;
  };
  // Ten live entries are past three quarters of 13 (9.75), so adding one more grows the table to
  // 31; with nine it stays at 13.
  static const Case cases[] = {{9, 13}, {10, 31}};
  for (const Case &c : cases) {
    probe_table *t = table_with(13, 2, c.live);
    insert(t, 1000);
    EXPECT_EQ(probe_table_size(t), c.want) << c.live;
    probe_table_delete(t);
  }
}

TEST(ProbeTable, TraverseShrinksSparseTablesFirst)
{
  // Three entries in 61 slots: only the resizing traversal shrinks the table, here to 7 slots,
  // before visiting.
  probe_table *t = table_with(61, 5, 3);
  EXPECT_EQ(walk(t, false).size(), 3u);
  EXPECT_EQ(probe_table_size(t), 61u);
  std::vector<unsigned> seen = walk(t, true);
  EXPECT_EQ(probe_table_size(t), 7u);
  EXPECT_EQ(seen, (std::vector<unsigned>{7, 5, 6}));  // slot order in 7 slots: 7 goes home to 0
  probe_table_delete(t);

  // 32 slots or fewer stay.
  t = table_with(31, 5, 1);
  walk(t, true);
  EXPECT_EQ(probe_table_size(t), 31u);
  probe_table_delete(t);
}

TEST(ProbeTable, TraverseStopsWhenTheCallbackSaysSo)
{
  probe_table *t = table_with(13, 2, 6);
  // Entries 2 to 7 sit in ascending slots, so stopping after two yields 2 and 3; 13 slots is too
  // small to shrink, so the resizing walk starts at the same entry.
  EXPECT_EQ(walk(t, false, 2), (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(walk(t, true, 1), std::vector<unsigned>{2});
  probe_table_delete(t);
}

TEST(ProbeTable, EmptyKeepsOrReplacesTheSlotArray)
{
  struct Case {
    size_t size;
    size_t want;
  };
  // With three live entries left after the removal, emptying keeps the 131071- and 61-slot arrays
  // but swaps the 262139-slot one for 251 slots.
  static const Case cases[] = {{131071, 131071}, {262139, 251}, {61, 61}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    deleted.clear();
    probe_table *t = table_with(c.size, 3, 4);
    unsigned k = 4;
    probe_table_remove(t, &k);
    // Emptying calls the delete callback on each live entry, from the last slot down: 6, 5, then
    // 3.
    probe_table_empty(t);
    EXPECT_EQ(probe_table_size(t), c.want);
    EXPECT_EQ(probe_table_elements(t), 0u);
    EXPECT_EQ(deleted, (std::vector<unsigned>{4, 6, 5, 3}));  // removal, then last slot first
    EXPECT_EQ(probe_table_find(t, &k), nullptr);
    insert(t, 4);
    EXPECT_NE(probe_table_find(t, &k), nullptr);
    probe_table_delete(t);
  }
}

TEST(ProbeTable, DeleteVisitsLiveEntriesFromTheLastSlot)
{
  deleted.clear();
  probe_table *t = table_with(13, 2, 5);
  std::vector<unsigned> order = walk(t, false);
  probe_table_delete(t);
  // Deletion visits from the last slot, so its order is the traversal order reversed.
  std::vector<unsigned> want(order.rbegin(), order.rend());
  EXPECT_EQ(deleted, want);
}

TEST(ProbeTable, ClearSlot)
{
  deleted.clear();
  probe_table *t = table_with(13, 2, 3);
  unsigned k = 3;
  // Clearing a live slot calls the delete callback and drops the element count, like a removal by
  // key.
  probe_table_clear_slot(t, probe_table_find_slot(t, &k, NO_INSERT));
  EXPECT_EQ(deleted, std::vector<unsigned>{3});
  EXPECT_EQ(probe_table_find(t, &k), nullptr);
  EXPECT_EQ(probe_table_elements(t), 2u);
  probe_table_delete(t);
}

void clear_bad_slot(int which)
{
  probe_table *t = table_with(13, 2, 3);
  void *outside = nullptr;
  // Three slots the table must refuse: one outside the table, an empty one inside it, and the one
  // just past the 13-slot array.
  void **slots[] = {&outside, &t->entries[0] /* empty: 2, 3, 4 sit in slots 2-4 */,
                    &t->entries[13]};
  probe_table_clear_slot(t, slots[which]);
}

TEST(ProbeTableDeathTest, ClearSlotNeedsALiveSlotOfTheTable)
{
  for (int which = 0; which < 3; which++) {
    // Each case runs in a child process that must die of SIGABRT with nothing on stderr.
    EXPECT_EXIT(clear_bad_slot(which), testing::KilledBySignal(SIGABRT), "^$") << which;
  }
}

TEST(ProbeTable, TextEntriesWithTheSharedHashes)
{
  // The shared cstring hash and equality compare by content, so a separate char array finds the
  // stored literal.
  probe_table *t = probe_table_create(127, cstring_hash, cstring_eq, nullptr);
  static const char *const names[] = {"/usr/include", "/usr/local/include", "stdio.h", "a.h",
                                      "b.h"};
  for (const char *n : names)
    *probe_table_find_slot(t, n, INSERT) = const_cast<char *>(n);
  char key[] = "stdio.h";
  EXPECT_STREQ(static_cast<char *>(probe_table_find(t, key)), "stdio.h");
  // The with_hash variants take a hash computed by the caller, here the same one the table itself
  // uses.
  EXPECT_STREQ(static_cast<char *>(probe_table_find_with_hash(t, key, cstring_hash(key))),
               "stdio.h");
  void **slot = probe_table_find_slot_with_hash(t, key, cstring_hash(key), NO_INSERT);
  ASSERT_NE(slot, nullptr);
  probe_table_remove_with_hash(t, key, cstring_hash(key));
  EXPECT_EQ(probe_table_find(t, key), nullptr);
  probe_table_delete(t);
}

// An allocator that refuses once its budget of calls is spent.
struct budget {
  // Counts down on each allocation; at zero or below every further call fails.
  int calls_left;
  std::vector<void *> released;
};
// Read by budget_alloc and budget_free, which take no argument of their own.
budget *current_budget;

void *budget_alloc(size_t count, size_t size)
{
  // Post-decrement: with calls_left 1 the first call allocates and the second fails.
  if (current_budget->calls_left-- <= 0)
    return nullptr;
  return calloc(count, size);
}

void budget_free(void *block)
{
  current_budget->released.push_back(block);
  free(block);
}

void *budget_alloc_arg(void *arg, size_t count, size_t size)
{
  // The argument variants point current_budget at the budget passed through the table, so both
  // allocator styles share one path.
  current_budget = static_cast<budget *>(arg);
  return budget_alloc(count, size);
}

void budget_free_arg(void *arg, void *block)
{
  current_budget = static_cast<budget *>(arg);
  budget_free(block);
}

TEST(ProbeTable, CreationWithAllocatorsThatFail)
{
  budget b;
  current_budget = &b;
  // No calls allowed: creation fails at its first allocation and releases nothing.
  b = {0, {}};
  EXPECT_EQ(probe_table_create_with(7, value_hash, value_eq, nullptr, budget_alloc, budget_free),
            nullptr);
  EXPECT_TRUE(b.released.empty());

  b = {1, {}};  // the record, then no slots: the record goes back
  EXPECT_EQ(probe_table_create_with(7, value_hash, value_eq, nullptr, budget_alloc, budget_free),
            nullptr);
  EXPECT_EQ(b.released.size(), 1u);

  // The same failure, reached through the argument-taking allocators.
  b = {1, {}};
  EXPECT_EQ(probe_table_create_with_arg(7, value_hash, value_eq, nullptr, &b, budget_alloc_arg,
                                        budget_free_arg),
            nullptr);
  EXPECT_EQ(b.released.size(), 1u);

  probe_table *t = probe_table_try_create(7, value_hash, value_eq, nullptr);
  ASSERT_NE(t, nullptr);
  probe_table_delete(t);
}

TEST(ProbeTable, FailedRebuildLeavesTheTableAsItWas)
{
  // Two calls cover the record and the first 7-slot array, leaving none for growth.
  budget b = {2, {}};
  current_budget = &b;
  probe_table *t =
      probe_table_create_with(7, value_hash, value_eq, nullptr, budget_alloc, budget_free);
  ASSERT_NE(t, nullptr);
  for (unsigned v = 2; v < 8; v++)
    insert(t, v);
  // 6 entries in 7 slots: the next insertion needs a rebuild, which finds no
  // memory.
  unsigned eight = 8;
  // The failed rebuild returns null; the size, count and every entry checked below stay as before
  // the insertion.
  EXPECT_EQ(probe_table_find_slot(t, &eight, INSERT), nullptr);
  EXPECT_EQ(probe_table_size(t), 7u);
  EXPECT_EQ(probe_table_elements(t), 6u);
  for (unsigned v = 2; v < 8; v++) {
    EXPECT_NE(probe_table_find(t, &v), nullptr) << v;
  }
  // One allocation is enough for the 13-slot array, so the same insertion now succeeds.
  b.calls_left = 1;
  void **slot = probe_table_find_slot(t, &eight, INSERT);
  ASSERT_NE(slot, nullptr);
  *slot = value(8);
  EXPECT_EQ(probe_table_size(t), 13u);
  EXPECT_EQ(probe_table_elements(t), 7u);
  probe_table_delete(t);
}

TEST(ProbeTable, ArgumentAllocatorsServeRebuildsAndRelease)
{
  budget b = {100, {}};
  probe_table *t = probe_table_create_with_arg(7, value_hash, value_eq, nullptr, &b,
                                               budget_alloc_arg, budget_free_arg);
  ASSERT_NE(t, nullptr);
  for (unsigned v = 2; v < 30; v++)
    insert(t, v);
  EXPECT_EQ(probe_table_elements(t), 28u);
  size_t released_before = b.released.size();
  EXPECT_GT(released_before, 0u);  // old slot arrays of the rebuilds
  void *record = t;
  probe_table_delete(t);
  // Deleting releases two more blocks and the last is the record itself, so the slot array goes
  // before the record.
  ASSERT_EQ(b.released.size(), released_before + 2);
  EXPECT_EQ(b.released.back(), record);
}

TEST(ProbeTable, SetFunctionsReplacesCallbacks)
{
  deleted.clear();
  probe_table *t = probe_table_create(7, value_hash, value_eq, nullptr);
  insert(t, 3);
  // Callbacks swapped in after the insertion are the ones deletion uses, so 3 reaches
  // record_delete.
  probe_table_set_functions(t, value_hash, value_eq, record_delete, nullptr, nullptr, nullptr);
  probe_table_delete(t);
  EXPECT_EQ(deleted, std::vector<unsigned>{3});
}

}  // namespace
