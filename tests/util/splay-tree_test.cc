/*
 * Tests a splay tree whose keys and values carry long or pointer values, ordered by a comparison
 * function, with optional key and value deleters. recorded_tree empties the global record vectors,
 * builds a tree whose deleters append what they receive, and deletes the tree when it goes out of
 * scope. Randomized inserts, lookups and successor queries are checked against std::map. Other
 * cases cover an empty tree, freeing a very deep chain, freeing a detached subtree, and a tree
 * without deleters. typed_splay_tree, which takes its comparison and deleters as template
 * arguments, is tested with string and negative integer keys.
 */
#include "util/splay-tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

int compare_ints(splay_tree_key a, splay_tree_key b)
{
  long x = long(a), y = long(b);
  // Returns -1 when x < y, otherwise 1 or 0 from the bool x > y.
  return x < y ? -1 : x > y;
}

// Globals, because the deleters are plain function pointers with no data of their own.
std::vector<long> deleted_keys;
std::vector<long> deleted_values;
void record_key(splay_tree_key key)
{
  deleted_keys.push_back(long(key));
}
void record_value(splay_tree_value value)
{
  deleted_values.push_back(long(value));
}

struct recorded_tree {
  splay_tree *tree;
  recorded_tree()
  {
    deleted_keys.clear();
    deleted_values.clear();
    tree = splay_tree_new(compare_ints, record_key, record_value);
  }
  ~recorded_tree() { splay_tree_delete(tree); }
};

// The keys in order, read through min and successor.
std::vector<long> keys_in_order(splay_tree *tree)
{
  std::vector<long> keys;
  // The walk follows splay_tree_successor, which gives the smallest key strictly greater than the
  // one passed, as checked against upper_bound below.
  for (splay_tree_node *node = splay_tree_min(tree); node;
       node = splay_tree_successor(tree, node->key))
    keys.push_back(long(node->key));
  return keys;
}

// Random inserts, lookups and successor queries agree with an ordered map.
TEST(SplayTree, AgreesWithAnOrderedMap)
{
  recorded_tree t;
  std::map<long, long> model;
  std::mt19937 random(20261214);
  // 20000 steps over only 500 keys, so most inserts hit a key already present, which exercises
  // value replacement.
  for (int step = 0; step < 20000; step++) {
    long key = long(random() % 500);
    switch (random() % 3) {
    case 0: {
      long value = long(random() % 100000);
      bool existed = model.count(key) != 0;
      long old = existed ? model[key] : 0;
      size_t deleted_before = deleted_values.size();
      splay_tree_node *node = splay_tree_insert(t.tree, key, splay_tree_value(value));
      ASSERT_EQ(long(node->key), key);
      ASSERT_EQ(long(node->value), value);
      // Replacing a value hands the old one to the value deleter.
      if (existed) {
        ASSERT_EQ(deleted_values.size(), deleted_before + 1);
        ASSERT_EQ(deleted_values.back(), old);
      } else {
        ASSERT_EQ(deleted_values.size(), deleted_before);
      }
      model[key] = value;
      break;
    }
    case 1: {
      splay_tree_node *node = splay_tree_lookup(t.tree, key);
      auto it = model.find(key);
      if (it == model.end()) {
        ASSERT_EQ(node, nullptr) << key;
      } else {
        ASSERT_NE(node, nullptr) << key;
        ASSERT_EQ(long(node->value), it->second);
      }
      break;
    }
    default: {
      splay_tree_node *node = splay_tree_successor(t.tree, key);
      // upper_bound finds the first strictly greater key whether or not key itself is present.
      auto it = model.upper_bound(key);
      if (it == model.end()) {
        ASSERT_EQ(node, nullptr) << key;
      } else {
        ASSERT_NE(node, nullptr) << key;
        ASSERT_EQ(long(node->key), it->first);
      }
    }
    }
  }
  std::vector<long> want;
  for (auto &entry : model)
    want.push_back(entry.first);
  EXPECT_EQ(keys_in_order(t.tree), want);
}

TEST(SplayTree, EmptyTree)
{
  recorded_tree t;
  EXPECT_EQ(splay_tree_min(t.tree), nullptr);
  EXPECT_EQ(splay_tree_lookup(t.tree, 3), nullptr);
  EXPECT_EQ(splay_tree_successor(t.tree, 3), nullptr);
  // Freeing a null subtree calls no deleter.
  free_splay_subtree(t.tree, nullptr);
  EXPECT_TRUE(deleted_keys.empty());
}

// Ascending inserts leave a chain as deep as the tree is large; deleting it
// visits every node once and needs no stack.
TEST(SplayTree, DeletesADeepChainVisitingEachNodeOnce)
{
  const long count = 200000;
  {
    recorded_tree t;
    for (long key = 0; key < count; key++)
      splay_tree_insert(t.tree, key, splay_tree_value(key + 1));
  }
  ASSERT_EQ(deleted_keys.size(), size_t(count));
  ASSERT_EQ(deleted_values.size(), size_t(count));
  std::vector<bool> seen(count, false);
  for (size_t i = 0; i < deleted_keys.size(); i++) {
    long key = deleted_keys[i];
    ASSERT_TRUE(key >= 0 && key < count && !seen[key]) << key;
    seen[key] = true;
    // Keys and values are recorded in matching order, so each value must be its key plus 1.
    EXPECT_EQ(deleted_values[i], key + 1);
  }
}

// Deleting a subtree frees only that node and those below it.
TEST(SplayTree, FreeSubtreeStopsAtTheGivenNode)
{
  recorded_tree t;
  for (long key : {5, 3, 8, 1, 4, 7, 9})
    splay_tree_insert(t.tree, key, 0);
  // The lookup must leave 5 at the root. Its left subtree is cut off before freeing, so the tree
  // no longer points at freed nodes.
  splay_tree_node *root = splay_tree_lookup(t.tree, 5);
  ASSERT_EQ(t.tree->root, root);
  splay_tree_node *left = root->left;
  root->left = nullptr;
  free_splay_subtree(t.tree, left);
  std::vector<long> freed = deleted_keys;
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<long>{1, 3, 4}));
  EXPECT_EQ(keys_in_order(t.tree), (std::vector<long>{5, 7, 8, 9}));
}

// Deleters may be absent.
TEST(SplayTree, WithoutDeleters)
{
  splay_tree *tree = splay_tree_new(compare_ints, nullptr, nullptr);
  for (long key = 10; key > 0; key--)
    splay_tree_insert(tree, key, 0);
  // Inserting an existing key replaces its value. With no value deleter, nothing is called for the
  // old value.
  splay_tree_insert(tree, 4, 44);
  EXPECT_EQ(long(splay_tree_lookup(tree, 4)->value), 44);
  splay_tree_delete(tree);
  // Deleting a null tree is accepted.
  splay_tree_delete(nullptr);
}

int compare_names(const char *a, const char *b)
{
  return strcmp(a, b);
}
std::vector<std::string> freed_names;
void free_name(char *name)
{
  freed_names.push_back(name);
  free(name);
}

TEST(TypedSplayTree, StringKeysOwnedByTheTree)
{
  freed_names.clear();
  {
    // The keys are string literals with no key deleter. The values are strdup copies that
    // free_name records and frees when the tree ends.
    typed_splay_tree<const char *, char *, compare_names, nullptr, free_name> tree;
    for (const char *name : {"m", "b", "x", "a"})
      tree.insert(name, strdup(name));
    EXPECT_STREQ(tree.lookup("x"), "x");
    EXPECT_EQ(tree.lookup("q"), nullptr);
    std::string walk;
    const char *key;
    char *value;
    // min and successor fill the out-parameters and return false once no key is left. Each step
    // continues from the key just read.
    for (bool more = tree.min(&key, &value); more; more = tree.successor(key, &key, &value))
      walk += value;
    EXPECT_EQ(walk, "abmx");
  }
  // Sorted first because the order of freeing is not part of the contract.
  std::sort(freed_names.begin(), freed_names.end());
  EXPECT_EQ(freed_names, (std::vector<std::string>{"a", "b", "m", "x"}));
}

int compare_lines(int a, int b)
{
  return a < b ? -1 : a > b;
}

TEST(TypedSplayTree, NegativeIntegerKeysKeepTheirOrder)
{
  // compare_lines orders int keys numerically, so negative keys come before zero.
  typed_splay_tree<int, long, compare_lines, nullptr, nullptr> tree;
  for (int key : {3, -7, 0, 12, -1})
    tree.insert(key, key * 10L);
  int key;
  long value;
  std::vector<int> keys;
  for (bool more = tree.min(&key, &value); more; more = tree.successor(key, &key, &value)) {
    keys.push_back(key);
    EXPECT_EQ(value, key * 10L);
  }
  EXPECT_EQ(keys, (std::vector<int>{-7, -1, 0, 3, 12}));
  // Looking up an absent key returns a zero value.
  EXPECT_EQ(tree.lookup(5), 0);
}

}  // namespace
