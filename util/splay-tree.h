// Ordered maps kept as splay trees: each lookup or insertion splays the node
// it reaches to the root (top down), so the keys used last are the cheapest
// to reach again. Keys and values are machine words that only the comparator
// and the deleters given at creation interpret. The edit context keeps its
// edited files and their edited lines in these trees.
#pragma once

#include <cstdint>
#include <type_traits>

typedef uintptr_t splay_tree_key;
typedef uintptr_t splay_tree_value;

// Negative, zero or positive as the first key sorts before, equal to or
// after the second.
typedef int (*splay_tree_compare_fn)(splay_tree_key a, splay_tree_key b);
typedef void (*splay_tree_delete_key_fn)(splay_tree_key key);
typedef void (*splay_tree_delete_value_fn)(splay_tree_value value);

struct splay_tree_node {
  splay_tree_key key;
  splay_tree_value value;
  splay_tree_node *left;
  splay_tree_node *right;
  // Threads the nodes still to be freed while a subtree is deleted.
  splay_tree_node *link;
};

struct splay_tree {
  splay_tree_node *root;
  splay_tree_compare_fn compare;
  splay_tree_delete_key_fn delete_key;      // may be null
  splay_tree_delete_value_fn delete_value;  // may be null
};

splay_tree *splay_tree_new(splay_tree_compare_fn compare, splay_tree_delete_key_fn delete_key,
                           splay_tree_delete_value_fn delete_value);
// Deletes every node (through the deleters) and the tree itself; null does nothing.
void splay_tree_delete(splay_tree *tree);
// Hands the key and value of `node` and of every node below it to the tree's
// deleters and frees the nodes, without recursion; a null node does nothing.
void free_splay_subtree(splay_tree *tree, splay_tree_node *node);

// The node of the key, or null.
splay_tree_node *splay_tree_lookup(splay_tree *tree, splay_tree_key key);
// Adds the key with the value. A key already present keeps its stored key
// (the given one stays the caller's) and gets the new value; the old value
// goes to the value deleter.
splay_tree_node *splay_tree_insert(splay_tree *tree, splay_tree_key key, splay_tree_value value);
// The node with the smallest key after `key` (which need not be present), or null.
splay_tree_node *splay_tree_successor(splay_tree *tree, splay_tree_key key);
// The node with the smallest key, or null for an empty tree.
splay_tree_node *splay_tree_min(splay_tree *tree);

// A splay tree over typed keys and values: K and V are integers or pointers
// no wider than a machine word; the comparator and the deleters (either may
// be null) are fixed by the type.
template <typename K, typename V, int (*Compare)(K, K), void (*DeleteKey)(K),
          void (*DeleteValue)(V)>
class typed_splay_tree {
public:
  typed_splay_tree() : m_tree(splay_tree_new(compare_words, key_deleter(), value_deleter())) {}
  typed_splay_tree(const typed_splay_tree &) = delete;
  typed_splay_tree &operator=(const typed_splay_tree &) = delete;
  ~typed_splay_tree() { splay_tree_delete(m_tree); }

  // V() when absent.
  V lookup(K key)
  {
    splay_tree_node *node = splay_tree_lookup(m_tree, to_word(key));
    return node ? from_word<V>(node->value) : V();
  }
  void insert(K key, V value) { splay_tree_insert(m_tree, to_word(key), to_word(value)); }
  // The smallest key after `key`, when there is one.
  bool successor(K key, K *next_key, V *next_value)
  {
    return out(splay_tree_successor(m_tree, to_word(key)), next_key, next_value);
  }
  bool min(K *first_key, V *first_value)
  {
    return out(splay_tree_min(m_tree), first_key, first_value);
  }

private:
  template <typename T>
  static splay_tree_key to_word(T value)
  {
    static_assert(sizeof(T) <= sizeof(splay_tree_key), "splay tree keys and values are words");
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<splay_tree_key>(value);
    else
      return static_cast<splay_tree_key>(value);
  }
  template <typename T>
  static T from_word(splay_tree_key word)
  {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<T>(word);
    else
      return static_cast<T>(word);
  }
  static int compare_words(splay_tree_key a, splay_tree_key b)
  {
    return Compare(from_word<K>(a), from_word<K>(b));
  }
  static void delete_key_word(splay_tree_key key) { DeleteKey(from_word<K>(key)); }
  static void delete_value_word(splay_tree_value value) { DeleteValue(from_word<V>(value)); }
  static constexpr splay_tree_delete_key_fn key_deleter()
  {
    if constexpr (DeleteKey == nullptr)
      return nullptr;
    else
      return delete_key_word;
  }
  static constexpr splay_tree_delete_value_fn value_deleter()
  {
    if constexpr (DeleteValue == nullptr)
      return nullptr;
    else
      return delete_value_word;
  }
  static bool out(splay_tree_node *node, K *key, V *value)
  {
    if (!node)
      return false;
    *key = from_word<K>(node->key);
    *value = from_word<V>(node->value);
    return true;
  }

  splay_tree *m_tree;
};
