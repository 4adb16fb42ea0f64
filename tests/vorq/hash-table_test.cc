/*
 * Exercises the open-addressing hash_table with keys that hash to themselves, unsigned values
 * whose empty marker is not zero, strings and pointers. The tests check the sizes chosen at
 * creation and at rebuild, growth at three-quarters load, and deleted markers that are reused or
 * dropped. They also check slot-order traversal and the death checks for unfilled slots and for
 * equality that disagrees with the hash. Each test inserts by writing the key into the slot that
 * find_slot(INSERT) returns, and the helper below does the same.
 */
#include "vorq/hash-table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Keys hash to themselves; 0 and 1 are the markers, as for locations.
typedef int_hash<unsigned, 0, 1> loc_hash;
typedef hash_table<loc_hash> loc_table;

// Writes the key into its slot at once, since a slot handed out by INSERT must be filled before
// the next lookup. ASSERT_NE only returns from this helper, so a failure here does not stop the
// calling test.
void insert(loc_table &t, unsigned key)
{
  unsigned *slot = t.find_slot(key, INSERT);
  ASSERT_NE(slot, nullptr);
  *slot = key;
}

TEST(HashTable, CreationRoundsUpToAPrime)
{
  struct Case { size_t n; size_t want; };
  // 14 gives 31 and 64 gives 127, not the next primes 17 and 67, so sizes come from a sparser set
  // of primes.
  static const Case cases[] = {{0, 7}, {1, 7}, {13, 13}, {14, 31}, {64, 127}, {1000, 1021}};
  for (const Case &c : cases) {
    loc_table t(c.n);
    EXPECT_EQ(t.size(), c.want) << c.n;
  }
}

TEST(HashTable, GrowsWhenThreeQuartersFull)
{
  struct Case { unsigned live; size_t want_size; };
  // 10 * 4 >= 13 * 3 rebuilds to the smallest prime >= 20; 9 does not.
  static const Case cases[] = {{9, 13}, {10, 31}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.live);
    loc_table t(13);
    // Keys start at 2 because 0 and 1 are the markers.
    for (unsigned k = 2; k < 2 + c.live; k++)
      insert(t, k);
    // The load is checked on the next insertion, so the table is still 13 slots after filling it.
    EXPECT_EQ(t.size(), 13u);
    insert(t, 100);
    EXPECT_EQ(t.size(), c.want_size);
    EXPECT_EQ(t.elements(), c.live + 1);
    for (unsigned k = 2; k < 2 + c.live; k++) {
      EXPECT_EQ(t.find(k), k);
    }
    EXPECT_EQ(t.find(100u), 100u);
  }
}

TEST(HashTable, ReusesTheFirstDeletedSlotOnThePath)
{
  loc_table t(13);
  // 14, 27 and 40 share home slot 1.
  insert(t, 14);
  insert(t, 27); // home slot taken: probes on
  // This slot is kept so that the INSERT of 40 can be compared with it after 14 is removed.
  unsigned *slot14 = t.find_slot(14u, NO_INSERT);
  t.remove_elt(14u);
  EXPECT_EQ(t.elements(), 1u);
  // Removal leaves a deleted marker: it is counted by elements_with_deleted but no longer by
  // elements.
  EXPECT_EQ(t.elements_with_deleted(), 2u);
  EXPECT_EQ(t.find(27u), 27u); // found past the deleted slot
  EXPECT_EQ(t.find(14u), 0u);  // the empty marker
  unsigned *slot40 = t.find_slot(40u, INSERT);
  // 40 probes past the deleted slot and 27; INSERT returns the first deleted slot it met, not the
  // empty slot beyond 27.
  EXPECT_EQ(slot40, slot14);
  *slot40 = 40;
  EXPECT_EQ(t.elements_with_deleted(), 2u);
  EXPECT_EQ(t.elements(), 2u);
  EXPECT_EQ(t.find(40u), 40u);
  EXPECT_EQ(t.find(27u), 27u);
}

TEST(HashTable, RemovingAnAbsentKeyDoesNothing)
{
  loc_table t(13);
  insert(t, 5);
  t.remove_elt(6u);
  t.remove_elt(5u);
  // Removing 6, which was never inserted, and removing 5 a second time leave the deleted count at
  // 1.
  t.remove_elt(5u);
  EXPECT_EQ(t.elements(), 0u);
  EXPECT_EQ(t.elements_with_deleted(), 1u);
}

// Inserting fresh keys and removing them again fills the table with deleted
// markers until a rebuild, which sizes the table by the live entries only.
TEST(HashTable, RebuildDropsDeletedSlots)
{
  struct Case { size_t initial; unsigned live; size_t want_size; };
  static const Case cases[] = {
    {61, 2, 7},  // 61 > 8 * 2 and > 32: shrinks to the smallest prime >= 4
    {13, 3, 13}, // neither too full nor large and sparse: the size stays
    {31, 3, 31}, // sparse but not above 32
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.initial);
    loc_table t(c.initial);
    for (unsigned k = 2; k < 2 + c.live; k++)
      insert(t, k);
    unsigned key = 1000;
    // Each new key is inserted and removed again, which adds one deleted marker per round. When
    // the count drops, a rebuild has run during that insert.
    for (;;) {
      size_t before = t.elements_with_deleted();
      insert(t, key);
      if (t.elements_with_deleted() < before)
        break; // rebuilt
      t.remove_elt(key);
      key += 7;
      ASSERT_LT(key, 100000u) << "no rebuild";
    }
    EXPECT_EQ(t.size(), c.want_size);
    EXPECT_EQ(t.elements(), c.live + 1);
    // After a rebuild no deleted markers remain.
    EXPECT_EQ(t.elements_with_deleted(), t.elements());
    for (unsigned k = 2; k < 2 + c.live; k++) {
      EXPECT_EQ(t.find(k), k);
    }
    EXPECT_EQ(t.find(key), key);
  }
}

TEST(HashTable, NonZeroEmptyMarkerIsSetExplicitly)
{
  hash_table<uint_hash<unsigned>> t(7);
  // With uint_hash a fresh slot holds ~0u, so 0 is an ordinary key here. The 50 inserts into 7
  // slots force several rebuilds that must each set that marker.
  EXPECT_EQ(t.find(0u), ~0u); // fresh slots hold the empty marker
  for (unsigned k = 0; k < 50; k++)
    *t.find_slot(k, INSERT) = k;
  EXPECT_EQ(t.elements(), 50u);
  for (unsigned k = 0; k < 50; k++) {
    EXPECT_EQ(t.find(k), k);
  }
  EXPECT_EQ(t.find(50u), ~0u);
}

TEST(HashTable, TraversalAndIterationVisitSlotOrder)
{
  loc_table t(31);
  for (unsigned k : {40u, 3u, 33u, 17u})
    insert(t, k);
  std::vector<unsigned> walked;
  t.traverse([&](unsigned &k) {
    walked.push_back(k);
    return true;
  });
  // Home slots in a 31-slot table: 3, 17, 2 (33), 9 (40).
  EXPECT_EQ(walked, (std::vector<unsigned>{33, 3, 40, 17}));
  std::vector<unsigned> iterated;
  for (unsigned k : t)
    iterated.push_back(k);
  // The range-for iterator visits slots in the same order as traverse.
  EXPECT_EQ(iterated, walked);

  std::vector<unsigned> first_two;
  t.traverse([&](unsigned &k) {
    first_two.push_back(k);
    // Returning false after the second entry stops traverse there.
    return first_two.size() < 2;
  });
  EXPECT_EQ(first_two, (std::vector<unsigned>{33, 3}));
}

TEST(HashTable, EmptyRemovesEverything)
{
  loc_table t(13);
  for (unsigned k = 2; k < 9; k++)
    insert(t, k);
  t.remove_elt(4u);
  t.empty();
  EXPECT_EQ(t.elements(), 0u);
  // empty also clears the deleted markers, and the table still accepts inserts afterwards.
  EXPECT_EQ(t.elements_with_deleted(), 0u);
  EXPECT_TRUE(t.begin() == t.end());
  insert(t, 4);
  EXPECT_EQ(t.find(4u), 4u);
}

TEST(HashTable, StringKeysCompareByContent)
{
  hash_table<string_hash> t(13, /*collector_managed=*/true);
  static const char *const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta",
                                      "theta", "iota", "kappa", "lambda", "mu", "nu", "xi"};
  for (const char *w : words)
    *t.find_slot(w, INSERT) = w;
  EXPECT_EQ(t.elements(), 14u);
  // The probe is a separate array, so a match shows that keys compare by content and not by
  // address.
  char probe[] = "kappa";
  EXPECT_STREQ(t.find(probe), "kappa");
  EXPECT_EQ(t.find("omicron"), nullptr);
  std::set<std::string> seen;
  for (const char *w : t)
    seen.insert(w);
  EXPECT_EQ(seen.size(), 14u);
}

TEST(HashTable, PointerKeys)
{
  int objects[20];
  hash_table<pointer_hash<int>> t(7);
  for (int &o : objects)
    *t.find_slot(&o, INSERT) = &o;
  for (int &o : objects) {
    EXPECT_EQ(t.find(&o), &o);
  }
  t.remove_elt(&objects[3]);
  EXPECT_EQ(t.find(&objects[3]), nullptr);
  EXPECT_EQ(t.elements(), 19u);
}

TEST(HashTableDeathTest, SlotHandedOutMustBeFilled)
{
  // find_slot(INSERT) without a write into the slot, followed by find, dies in
  // check_complete_insertion.
  EXPECT_DEATH(
    {
      loc_table t(13);
      t.find_slot(5u, INSERT);
      t.find(5u);
    },
    "internal compiler error: in check_complete_insertion, at ");
}

// Equal to everything, hashed by value: equality disagrees with the hash.
struct inconsistent_hash : loc_hash {
  // Equal to everything, so find(6) meets key 5, which has a different hash, as equal; the check
  // enabled by the limit reports this.
  static bool equal(unsigned, unsigned) { return true; }
};

TEST(HashTableDeathTest, EqualityAgainstHashCheck)
{
  EXPECT_DEATH(
      {
        set_hash_table_sanitize_eq_limit(1000);
        hash_table<inconsistent_hash> t(13);
        *t.find_slot(5u, INSERT) = 5;
        t.find(6u);
      },
      "hash table checking failed: equal operator returns true for a pair of values with a "
      "different hash "
      "value\ninternal compiler error: in hashtab_chk_error, at ");
}

TEST(HashTable, EqualityCheckPassesForConsistentTables)
{
  // The limit turns on the equality-against-hash check; it is set back to 0 at the end so later
  // tests run without it.
  set_hash_table_sanitize_eq_limit(1000);
  loc_table t(13);
  for (unsigned k = 2; k < 40; k++)
    insert(t, k);
  // Removes 2, 5, ..., 38, which is 13 of the 38 keys, leaving 25; the finds then run over deleted
  // markers and absent keys with the check active.
  for (unsigned k = 2; k < 40; k += 3)
    t.remove_elt(k);
  for (unsigned k = 2; k < 60; k++)
    t.find(k);
  set_hash_table_sanitize_eq_limit(0);
  EXPECT_EQ(t.elements(), 25u);
}

} // namespace
