// Key -> value map over hash_table. The key traits (see vorq/hash-table.h)
// give the hash, the equality and the two key values given up as markers:
// pointer and text keys give up null and 1, unsigned keys their two largest
// values, and a map keyed by location_t uses int_hash<location_t, 0, 1>.
#pragma once

#include <new>

#include "vorq/hash-table.h"

template <typename Key, typename Value, typename KeyTraits = default_hash_traits<Key>>
class hash_map {
public:
  struct entry {
    Key m_key;
    Value m_value;
  };

private:
  struct entry_descriptor {
    typedef entry value_type;
    typedef Key compare_type;
    static hashval_t hash(const entry &e) { return KeyTraits::hash(e.m_key); }
    static hashval_t hash(const Key &k) { return KeyTraits::hash(k); }
    static bool equal(const entry &e, const Key &k) { return KeyTraits::equal(e.m_key, k); }
    static void remove(entry &e) { KeyTraits::remove(e.m_key); }
    static void mark_empty(entry &e) { KeyTraits::mark_empty(e.m_key); }
    static void mark_deleted(entry &e) { KeyTraits::mark_deleted(e.m_key); }
    static bool is_empty(const entry &e) { return KeyTraits::is_empty(e.m_key); }
    static bool is_deleted(const entry &e) { return KeyTraits::is_deleted(e.m_key); }
    static constexpr bool empty_zero_p = KeyTraits::empty_zero_p;
  };

  static bool is_marker(const Key &k) { return KeyTraits::is_empty(k) || KeyTraits::is_deleted(k); }

public:
  typedef hash_table<entry_descriptor> table_type;
  typedef typename table_type::iterator iterator;

  explicit hash_map(size_t size = 13, bool collector_managed = false, bool check_equality = true)
    : m_table(size, collector_managed, check_equality)
  {
  }

  // Stores the value under the key, replacing the value of an equal key.
  // Returns whether the key was already there.
  bool put(const Key &k, const Value &v)
  {
    VQ_ASSERT_IN(!is_marker(k), "put");
    entry *e = m_table.find_slot_with_hash(k, KeyTraits::hash(k), INSERT);
    bool existed = !KeyTraits::is_empty(e->m_key);
    if (!existed)
      e->m_key = k;
    e->m_value = v;
    return existed;
  }

  // The value stored under the key, or null.
  Value *get(const Key &k)
  {
    entry &e = m_table.find_with_hash(k, KeyTraits::hash(k));
    return KeyTraits::is_empty(e.m_key) ? nullptr : &e.m_value;
  }

  // The value stored under the key, inserting it with a value-initialised
  // value when absent.
  Value &get_or_insert(const Key &k, bool *existed = nullptr)
  {
    VQ_ASSERT_IN(!is_marker(k), "get_or_insert");
    entry *e = m_table.find_slot_with_hash(k, KeyTraits::hash(k), INSERT);
    bool found = !KeyTraits::is_empty(e->m_key);
    if (!found) {
      e->m_key = k;
      new (&e->m_value) Value();
    }
    if (existed)
      *existed = found;
    return e->m_value;
  }

  void remove(const Key &k) { m_table.remove_elt_with_hash(k, KeyTraits::hash(k)); }

  size_t elements() const { return m_table.elements(); }
  size_t size() const { return m_table.size(); }
  void empty() { m_table.empty(); }

  // Calls f(key, value) on every entry in slot order while it returns true.
  template <typename F>
  void traverse(F f)
  {
    m_table.traverse([&](entry &e) { return f(e.m_key, e.m_value); });
  }

  iterator begin() { return m_table.begin(); }
  iterator end() { return m_table.end(); }

private:
  table_type m_table;
};
