/*
 * Checks hash_map, built on the hash table, with unsigned, C-string and pointer keys. The tests
 * cover put, get and remove, counting through get_or_insert, keeping every value across many
 * inserts and removals, and a traverse that stops early. Death tests show that keys equal to the
 * key type's marker values are refused. The default unsigned hash accepts 0 and 1, while loc_map
 * refuses them.
 */
#include "vorq/hash-map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Keys hash to themselves and 0 and 1 are the markers, so this map refuses those keys; the death
// test below shows it.
typedef hash_map<unsigned, int, int_hash<unsigned, 0, 1>> loc_map;

TEST(HashMap, PutReplacesAndGetFinds)
{
  loc_map m(64);
  // A request for 64 entries gives 127 slots; the creation test in the table tests shows the same
  // rounding.
  EXPECT_EQ(m.size(), 127u);
  // put returns false for a new key and true when it replaces the value of an existing key, so the
  // second put of 2 leaves two elements.
  EXPECT_FALSE(m.put(2, 20));
  EXPECT_FALSE(m.put(3, 30));
  EXPECT_TRUE(m.put(2, 21));
  EXPECT_EQ(m.elements(), 2u);
  ASSERT_NE(m.get(2), nullptr);
  EXPECT_EQ(*m.get(2), 21);
  EXPECT_EQ(*m.get(3), 30);
  EXPECT_EQ(m.get(4), nullptr);
  m.remove(2);
  EXPECT_EQ(m.get(2), nullptr);
  EXPECT_EQ(m.elements(), 1u);
}

TEST(HashMap, GetOrInsertStartsFromAZeroValue)
{
  // Equal texts at different addresses.
  std::vector<std::string> words = {"a", "b", "a", "c", "a", "b"};
  hash_map<const char *, int> counts;
  for (const std::string &w : words)
    counts.get_or_insert(w.c_str())++;
  std::map<std::string, int> seen;
  for (auto &e : counts)
    seen[e.m_key] = e.m_value;
  EXPECT_EQ(seen, (std::map<std::string, int>{{"a", 3}, {"b", 2}, {"c", 1}}));
  bool existed = false;
  counts.get_or_insert("c", &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(counts.get_or_insert("d", &existed), 0);
  EXPECT_FALSE(existed);
}

TEST(HashMap, ManyKeysSurviveRebuilds)
{
  hash_map<unsigned, unsigned> m;
  // 5000 inserts, then 2500 even keys removed, then 1000 more inserts: 5000 - 2500 + 1000 = 3500
  // live keys.
  for (unsigned k = 0; k < 5000; k++)
    m.put(k, k * 3);
  for (unsigned k = 0; k < 5000; k += 2)
    m.remove(k);
  for (unsigned k = 5000; k < 6000; k++)
    m.put(k, k * 3);
  EXPECT_EQ(m.elements(), 3500u);
  for (unsigned k = 0; k < 6000; k++) {
    unsigned *v = m.get(k);
    if (k < 5000 && k % 2 == 0) {
      ASSERT_EQ(v, nullptr) << k;
    } else {
      ASSERT_TRUE(v && *v == k * 3) << k;
    }
  }
  unsigned visited = 0;
  m.traverse([&](unsigned k, unsigned &v) {
    EXPECT_EQ(v, k * 3);
    // Returning false ends the walk; the 10th call returns false, so exactly 10 entries are
    // visited.
    return ++visited < 10;
  });
  EXPECT_EQ(visited, 10u);
}

TEST(HashMapDeathTest, MarkerKeysAreRefused)
{
  struct Case {
    const char *operation;
    void (*run)();
  };
  // Each case dies inside the named operation, and the death message carries that name. The keys
  // are 0 and 1 for loc_map, ~0u and ~0u - 1 for the default unsigned hash, and nullptr for
  // pointer keys.
  static const Case cases[] = {
    {"put", [] { loc_map m; m.put(0, 1); }},
    {"put", [] { loc_map m; m.put(1, 1); }},
    {"get_or_insert", [] { loc_map m; m.get_or_insert(1); }},
    {"put", [] { hash_map<unsigned, int> m; m.put(~0u, 1); }},
    {"get_or_insert", [] { hash_map<unsigned, int> m; m.get_or_insert(~0u - 1); }},
    {"put", [] { hash_map<int *, int> m; m.put(nullptr, 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    // EXPECT_DEATH runs each case in a child process, so every case builds its own map.
    EXPECT_DEATH(c.run(), std::string("internal compiler error: in ") + c.operation + ", at ");
  }
}

TEST(HashMap, UnsignedKeysMayBeZeroAndOne)
{
  hash_map<unsigned, int> m;
  m.put(0, 10);
  m.put(1, 11);
  EXPECT_EQ(*m.get(0), 10);
  EXPECT_EQ(*m.get(1), 11);
  EXPECT_EQ(m.get(2), nullptr);
}

} // namespace
