// The generic open-addressing hash table: prime sizes from one table, double
// hashing, rebuilt when three quarters of the slots hold entries or deleted
// markers. Instantiated per value type with a descriptor that supplies the
// hash, the equality against a lookup key, the removal of an entry and the
// empty and deleted markers. JSON objects, SARIF maps, the diagnostics and the
// source cache use it, mostly through hash_map (vorq/hash-map.h).
//
// A descriptor D provides:
//   value_type, compare_type
//   hashval_t hash(const value_type &)       (and of a compare_type)
//   bool equal(const value_type &, const compare_type &)
//   void remove(value_type &)
//   mark_empty, mark_deleted, is_empty, is_deleted
//   bool empty_zero_p: a zero-filled slot is empty
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "util/alloc.h"
#include "util/check.h"
#include "util/hash-functions.h"
#include "util/hash-primes.h"
#include "util/vqgc.h"

// How many slots a lookup compares against its key to catch an equality that
// disagrees with the hash; 0 (the default) turns the check off.
size_t hash_table_sanitize_eq_limit();
void set_hash_table_sanitize_eq_limit(size_t limit);
// Reports an equality that holds for two values of different hashes; fatal.
[[noreturn]] void hashtab_chk_error(void);

// Integer keys hashed by their own value, with two values given up as
// markers.
template <typename T, T Empty, T Deleted>
struct int_hash {
  typedef T value_type;
  typedef T compare_type;
  static_assert(Empty != Deleted, "the markers must differ");
  static hashval_t hash(T v)
  {
    if constexpr (sizeof(T) > sizeof(hashval_t))
      return (hashval_t)(v ^ (v >> 32));
    else
      return (hashval_t)v;
  }
  static bool equal(T a, T b) { return a == b; }
  static void remove(T &) {}
  static void mark_empty(T &v) { v = Empty; }
  static void mark_deleted(T &v) { v = Deleted; }
  static bool is_empty(T v) { return v == Empty; }
  static bool is_deleted(T v) { return v == Deleted; }
  static constexpr bool empty_zero_p = Empty == 0;
};

// Unsigned keys give up their two largest values.
template <typename T>
using uint_hash = int_hash<T, (T)~(T)0, (T)(~(T)0 - 1)>;

// Null is empty and the address 1 deleted.
template <typename T>
struct pointer_marker_traits {
  static void mark_empty(T &v) { v = nullptr; }
  static void mark_deleted(T &v) { v = reinterpret_cast<T>(1); }
  static bool is_empty(T v) { return v == nullptr; }
  static bool is_deleted(T v) { return v == reinterpret_cast<T>(1); }
  static constexpr bool empty_zero_p = true;
};

// Pointers compared by identity.
template <typename T>
struct pointer_hash : pointer_marker_traits<T *> {
  typedef T *value_type;
  typedef T *compare_type;
  static hashval_t hash(const T *p) { return address_hash_value(p); }
  static bool equal(const T *a, const T *b) { return a == b; }
  static void remove(T *&) {}
};

// NUL-terminated texts compared by their bytes; the table does not own them.
struct string_hash : pointer_marker_traits<const char *> {
  typedef const char *value_type;
  typedef const char *compare_type;
  static hashval_t hash(const char *s) { return cstring_hash(s); }
  static bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }
  static void remove(const char *&) {}
};

template <typename T>
struct default_hash_traits;
template <typename T>
struct default_hash_traits<T *> : pointer_hash<T> {};
template <>
struct default_hash_traits<const char *> : string_hash {};
template <typename T>
  requires std::is_unsigned_v<T>
struct default_hash_traits<T> : uint_hash<T> {};

template <typename Descriptor>
class hash_table {
public:
  typedef typename Descriptor::value_type value_type;
  typedef typename Descriptor::compare_type compare_type;
  // Slots are moved bit for bit when the table is rebuilt.
  static_assert(std::is_trivially_copyable_v<value_type>);

  // A table of the smallest prime >= size slots. A collector-managed table
  // takes its slots from the collected-memory interface.
  explicit hash_table(size_t size = 13, bool collector_managed = false,
                      bool check_equality = true)
    : m_collector_managed(collector_managed), m_check_equality(check_equality)
  {
    m_size_prime_index = hash_table_higher_prime_index(size);
    m_size = prime_tab[m_size_prime_index].prime;
    m_entries = alloc_entries(m_size);
  }

  ~hash_table()
  {
    check_complete_insertion();
    for (size_t i = m_size; i-- > 0;)
      if (is_live(m_entries[i]))
        Descriptor::remove(m_entries[i]);
    free_entries(m_entries);
  }

  hash_table(const hash_table &) = delete;
  hash_table &operator=(const hash_table &) = delete;

  size_t size() const { return m_size; }
  // Live entries.
  size_t elements() const { return m_n_elements - m_n_deleted; }
  // Live entries and deleted markers.
  size_t elements_with_deleted() const { return m_n_elements; }
  // Extra probes per lookup.
  double collisions() const { return m_searches ? (double)m_collisions / m_searches : 0; }

  // The entry equal to the key, or a slot holding the empty marker.
  value_type &find_with_hash(const compare_type &key, hashval_t hash)
  {
    check_complete_insertion();
    verify(key, hash);
    m_searches++;
    size_t index = hash_mod1(hash, m_size_prime_index);
    value_type *entry = &m_entries[index];
    if (Descriptor::is_empty(*entry) || (!Descriptor::is_deleted(*entry) && Descriptor::equal(*entry, key)))
      return *entry;
    hashval_t step = hash_mod2(hash, m_size_prime_index);
    for (;;) {
      m_collisions++;
      index = next_probe(index, step);
      entry = &m_entries[index];
      if (Descriptor::is_empty(*entry) || (!Descriptor::is_deleted(*entry) && Descriptor::equal(*entry, key)))
        return *entry;
    }
  }

  value_type &find(const compare_type &key) { return find_with_hash(key, Descriptor::hash(key)); }

  // The slot of the entry equal to the key. Otherwise null without INSERT;
  // with INSERT a free slot the caller must fill before the next operation
  // on the table: the first deleted slot on the probe path, else the empty
  // slot that ended it.
  value_type *find_slot_with_hash(const compare_type &key, hashval_t hash, insert_option insert)
  {
    check_complete_insertion();
    if (insert == INSERT && m_size * 3 <= m_n_elements * 4)
      expand();
    verify(key, hash);
    m_searches++;
    value_type *first_deleted = nullptr;
    size_t index = hash_mod1(hash, m_size_prime_index);
    value_type *entry = &m_entries[index];
    hashval_t step = 0;
    for (;;) {
      if (Descriptor::is_empty(*entry))
        break;
      if (Descriptor::is_deleted(*entry)) {
        if (!first_deleted)
          first_deleted = entry;
      } else if (Descriptor::equal(*entry, key)) {
        return entry;
      }
      if (step == 0)
        step = hash_mod2(hash, m_size_prime_index);
      m_collisions++;
      index = next_probe(index, step);
      entry = &m_entries[index];
    }
    if (insert == NO_INSERT)
      return nullptr;
    if (first_deleted) {
      m_n_deleted--;
      Descriptor::mark_empty(*first_deleted);
      entry = first_deleted;
    } else {
      m_n_elements++;
    }
    m_inserting_slot = entry;
    return entry;
  }

  value_type *find_slot(const compare_type &key, insert_option insert)
  {
    return find_slot_with_hash(key, Descriptor::hash(key), insert);
  }

  // Removes the entry equal to the key, if any.
  void remove_elt_with_hash(const compare_type &key, hashval_t hash)
  {
    value_type *slot = find_slot_with_hash(key, hash, NO_INSERT);
    if (!slot)
      return;
    Descriptor::remove(*slot);
    Descriptor::mark_deleted(*slot);
    m_n_deleted++;
  }

  void remove_elt(const compare_type &key) { remove_elt_with_hash(key, Descriptor::hash(key)); }

  // Removes the entry in a slot that lookup returned.
  void clear_slot(value_type *slot)
  {
    check_complete_insertion();
    VQ_ASSERT_IN(slot >= m_entries && slot < m_entries + m_size && is_live(*slot), "clear_slot");
    Descriptor::remove(*slot);
    Descriptor::mark_deleted(*slot);
    m_n_deleted++;
  }

  // Removes every entry; the size stays.
  void empty()
  {
    check_complete_insertion();
    for (size_t i = m_size; i-- > 0;)
      if (is_live(m_entries[i]))
        Descriptor::remove(m_entries[i]);
    mark_all_empty(m_entries, m_size);
    m_n_elements = 0;
    m_n_deleted = 0;
  }

  // Calls f(entry) on every live entry in slot order while it returns true.
  template <typename F>
  void traverse(F f)
  {
    check_complete_insertion();
    for (size_t i = 0; i < m_size; i++)
      if (is_live(m_entries[i]) && !f(m_entries[i]))
        break;
  }

  class iterator {
  public:
    iterator(value_type *slot, value_type *limit) : m_slot(slot), m_limit(limit) { skip(); }
    value_type &operator*() const { return *m_slot; }
    value_type *operator->() const { return m_slot; }
    iterator &operator++()
    {
      m_slot++;
      skip();
      return *this;
    }
    bool operator==(const iterator &other) const { return m_slot == other.m_slot; }

  private:
    void skip()
    {
      while (m_slot < m_limit && !is_live(*m_slot))
        m_slot++;
    }
    value_type *m_slot;
    value_type *m_limit;
  };

  // Live entries in slot order; any insertion ends the iteration's validity.
  iterator begin()
  {
    check_complete_insertion();
    return iterator(m_entries, m_entries + m_size);
  }
  iterator end() { return iterator(m_entries + m_size, m_entries + m_size); }

private:
  static bool is_live(const value_type &v) { return !Descriptor::is_empty(v) && !Descriptor::is_deleted(v); }

  size_t next_probe(size_t index, hashval_t step) const
  {
    index += step;
    if (index >= m_size)
      index -= m_size;
    return index;
  }

  static void mark_all_empty(value_type *entries, size_t n)
  {
    if constexpr (Descriptor::empty_zero_p) {
      memset((void *)entries, 0, n * sizeof(value_type));
    } else {
      for (size_t i = 0; i < n; i++)
        Descriptor::mark_empty(entries[i]);
    }
  }

  value_type *alloc_entries(size_t n) const
  {
    value_type *entries;
    if (m_collector_managed) {
      entries = static_cast<value_type *>(
        vqgc_internal_cleared_alloc(n * sizeof(value_type), nullptr, sizeof(value_type), n));
      VQ_ASSERT_IN(entries != nullptr, "alloc_entries");
    } else {
      entries = static_cast<value_type *>(calloc_or_die(n, sizeof(value_type)));
    }
    if constexpr (!Descriptor::empty_zero_p)
      mark_all_empty(entries, n);
    return entries;
  }

  void free_entries(value_type *entries) const
  {
    if (m_collector_managed)
      vqgc_dispose(entries);
    else
      free(entries);
  }

  // A slot handed out for insertion must hold an entry by now.
  void check_complete_insertion()
  {
    if (!m_inserting_slot)
      return;
    VQ_ASSERT_IN(m_inserting_slot >= m_entries && m_inserting_slot < m_entries + m_size
                   && !Descriptor::is_empty(*m_inserting_slot),
                 "check_complete_insertion");
    m_inserting_slot = nullptr;
  }

  void verify(const compare_type &key, hashval_t hash)
  {
    size_t checked = hash_table_sanitize_eq_limit();
    if (!m_check_equality || checked == 0)
      return;
    size_t limit = checked < m_size ? checked : m_size;
    size_t live = 0;
    size_t deleted = 0;
    for (size_t i = 0; i < limit; i++) {
      value_type &entry = m_entries[i];
      if (Descriptor::is_empty(entry))
        continue;
      if (Descriptor::is_deleted(entry)) {
        deleted++;
        continue;
      }
      live++;
      if (Descriptor::equal(entry, key) && hash != Descriptor::hash(entry))
        hashtab_chk_error();
    }
    if (limit == m_size)
      VQ_ASSERT_IN(live == elements() && deleted == m_n_deleted, "verify");
  }

  // The first empty slot on a hash's probe path in a table without deleted
  // markers.
  value_type *find_empty_slot_for_expand(hashval_t hash)
  {
    size_t index = hash_mod1(hash, m_size_prime_index);
    value_type *slot = &m_entries[index];
    if (Descriptor::is_empty(*slot))
      return slot;
    VQ_ASSERT_IN(!Descriptor::is_deleted(*slot), "find_empty_slot_for_expand");
    hashval_t step = hash_mod2(hash, m_size_prime_index);
    for (;;) {
      index = next_probe(index, step);
      slot = &m_entries[index];
      if (Descriptor::is_empty(*slot))
        return slot;
      VQ_ASSERT_IN(!Descriptor::is_deleted(*slot), "find_empty_slot_for_expand");
    }
  }

  // Rebuilds without deleted markers; grows when more than half would be
  // live, shrinks when less than an eighth of a large table is.
  void expand()
  {
    value_type *old_entries = m_entries;
    size_t old_size = m_size;
    size_t live = elements();
    if (old_size < 2 * live || (old_size > 8 * live && old_size > 32)) {
      m_size_prime_index = hash_table_higher_prime_index(2 * live);
      m_size = prime_tab[m_size_prime_index].prime;
    }
    m_entries = alloc_entries(m_size);
    m_n_elements = live;
    m_n_deleted = 0;
    size_t moved = 0;
    for (size_t i = 0; i < old_size; i++) {
      value_type &x = old_entries[i];
      if (!is_live(x))
        continue;
      *find_empty_slot_for_expand(Descriptor::hash(x)) = x;
      moved++;
    }
    VQ_ASSERT_IN(moved == m_n_elements, "expand");
    free_entries(old_entries);
  }

  value_type *m_inserting_slot = nullptr;
  value_type *m_entries;
  size_t m_size;
  size_t m_n_elements = 0;
  size_t m_n_deleted = 0;
  unsigned m_searches = 0;
  unsigned m_collisions = 0;
  unsigned m_size_prime_index;
  bool m_collector_managed;
  bool m_check_equality;
};
