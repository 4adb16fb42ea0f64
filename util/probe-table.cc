/*
 * Keeps caller pointers in an open-addressed array whose size is a listed prime, using double
 * hashing: hash_mod1 gives a key's first slot and hash_mod2 the step. A search walks first,
 * first+step and so on, modulo the size, until it meets an equal entry or an empty slot. Removal
 * leaves a marker instead of emptying the slot, so entries further along the same path stay
 * reachable. n_elements counts live entries plus markers, and an insertion rebuilds the array
 * through expand once that count reaches three quarters of the slots. Values 0 and 1 cannot be
 * stored, since they mean empty and deleted.
 */
#include "util/probe-table.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"

#define EMPTY_ENTRY ((void *)0)
#define DELETED_ENTRY ((void *)1)

// Above this many slots, emptying a table gives it a small fresh array
// instead of clearing a large one.
static const size_t EMPTY_SHRINK_SLOTS = 1024 * 1024 / sizeof(void *);

static bool is_live(const void *entry)
{
  return entry != EMPTY_ENTRY && entry != DELETED_ENTRY;
}

static void *calloc_or_die_fn(size_t count, size_t size)
{
  return calloc_or_die(count, size);
}

static void *system_calloc(size_t count, size_t size)
{
  return calloc(count, size);
}

static void system_free(void *block)
{
  free(block);
}

// The argument-taking allocator is preferred whenever it is set, so probe_table_set_functions also
// redirects later array allocations.
static void **alloc_slots(probe_table *table, size_t count)
{
  if (table->alloc_with_arg_f)
    return static_cast<void **>(table->alloc_with_arg_f(table->alloc_arg, count, sizeof(void *)));
  return static_cast<void **>(table->alloc_f(count, sizeof(void *)));
}

static void free_block(probe_table *table, void *block)
{
  if (table->free_f)
    table->free_f(block);
  else if (table->free_with_arg_f)
    table->free_with_arg_f(table->alloc_arg, block);
}

// Counters are not set here, so they start at zero only when the allocator returns zero-filled
// blocks; the entry array must be zero-filled too, since a zero slot is EMPTY_ENTRY.
static void init_table(probe_table *table, void **entries, unsigned size_prime_index, probe_hash_fn hash_f,
                       probe_eq_fn eq_f, probe_del_fn del_f)
{
  table->entries = entries;
  table->size = prime_tab[size_prime_index].prime;
  table->size_prime_index = size_prime_index;
  table->hash_f = hash_f;
  table->eq_f = eq_f;
  table->del_f = del_f;
}

// Both blocks are later released through free_f alone. When the array cannot be had, the table
// block is released (if free_f is set) and null is returned.
probe_table *probe_table_create_split(size_t size, probe_hash_fn hash_f, probe_eq_fn eq_f, probe_del_fn del_f,
                                      probe_alloc_fn alloc_table, probe_alloc_fn alloc_entries,
                                      probe_free_fn free_f)
{
  unsigned index = prime_index_at_least(size);
  probe_table *table = static_cast<probe_table *>(alloc_table(1, sizeof(probe_table)));
  if (!table)
    return nullptr;
  void **entries = static_cast<void **>(alloc_entries(prime_tab[index].prime, sizeof(void *)));
  if (!entries) {
    if (free_f)
      free_f(table);
    return nullptr;
  }
  init_table(table, entries, index, hash_f, eq_f, del_f);
  table->alloc_f = alloc_entries;
  table->free_f = free_f;
  return table;
}

probe_table *probe_table_create_with(size_t size, probe_hash_fn hash_f, probe_eq_fn eq_f, probe_del_fn del_f,
                                     probe_alloc_fn alloc_f, probe_free_fn free_f)
{
  return probe_table_create_split(size, hash_f, eq_f, del_f, alloc_f, alloc_f, free_f);
}

probe_table *probe_table_create(size_t size, probe_hash_fn hash_f, probe_eq_fn eq_f, probe_del_fn del_f)
{
  return probe_table_create_with(size, hash_f, eq_f, del_f, calloc_or_die_fn, system_free);
}

probe_table *probe_table_try_create(size_t size, probe_hash_fn hash_f, probe_eq_fn eq_f, probe_del_fn del_f)
{
  return probe_table_create_with(size, hash_f, eq_f, del_f, system_calloc, system_free);
}

probe_table *probe_table_create_with_arg(size_t size, probe_hash_fn hash_f, probe_eq_fn eq_f,
                                         probe_del_fn del_f, void *alloc_arg, probe_alloc_arg_fn alloc_f,
                                         probe_free_arg_fn free_f)
{
  unsigned index = prime_index_at_least(size);
  probe_table *table = static_cast<probe_table *>(alloc_f(alloc_arg, 1, sizeof(probe_table)));
  if (!table)
    return nullptr;
  void **entries = static_cast<void **>(alloc_f(alloc_arg, prime_tab[index].prime, sizeof(void *)));
  if (!entries) {
    if (free_f)
      free_f(alloc_arg, table);
    return nullptr;
  }
  init_table(table, entries, index, hash_f, eq_f, del_f);
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_f = alloc_f;
  table->free_with_arg_f = free_f;
  return table;
}

// Nothing is rehashed: the new hash function must give each stored entry the hash it was placed
// with, or later searches miss it.
void probe_table_set_functions(probe_table *table, probe_hash_fn hash_f, probe_eq_fn eq_f, probe_del_fn del_f,
                               void *alloc_arg, probe_alloc_arg_fn alloc_f, probe_free_arg_fn free_f)
{
  table->hash_f = hash_f;
  table->eq_f = eq_f;
  table->del_f = del_f;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_f = alloc_f;
  table->free_with_arg_f = free_f;
}

// Runs the delete function on every live entry, last slot first.
static void delete_entries(probe_table *table)
{
  if (!table->del_f)
    return;
  for (size_t i = table->size; i-- > 0;)
    if (is_live(table->entries[i]))
      table->del_f(table->entries[i]);
}

// The array goes first because free_block reads the callbacks from the table block itself.
void probe_table_delete(probe_table *table)
{
  delete_entries(table);
  free_block(table, table->entries);
  free_block(table, table);
}

void probe_table_empty(probe_table *table)
{
  delete_entries(table);
  void **fresh = nullptr;
  // With 8-byte pointers the limit is 131072 slots; a larger table gets a new array of the prime
  // that prime_index_at_least picks for 128 slots.
  if (table->size > EMPTY_SHRINK_SLOTS) {
    unsigned index = prime_index_at_least(1024 / sizeof(void *));
    fresh = alloc_slots(table, prime_tab[index].prime);
    // Without a fresh array the old one is cleared and kept.
    if (fresh) {
      free_block(table, table->entries);
      table->entries = fresh;
      table->size = prime_tab[index].prime;
      table->size_prime_index = index;
    }
  }
  if (!fresh)
    memset(table->entries, 0, table->size * sizeof(void *));
  table->n_elements = 0;
  table->n_deleted = 0;
}

// Assumes index and step are below size, so one subtraction wraps: size 13, index 11 and step 5
// give 16, then 3.
static size_t next_probe(const probe_table *table, size_t index, hashval_t step)
{
  index += step;
  if (index >= table->size)
    index -= table->size;
  return index;
}

// The first empty slot of a hash's probe path while rebuilding, when the
// new array holds no deleted markers.
static void **find_empty_slot_for_expand(probe_table *table, hashval_t hash)
{
  size_t index = hash_mod1(hash, table->size_prime_index);
  hashval_t step = hash_mod2(hash, table->size_prime_index);
  for (;;) {
    void **slot = &table->entries[index];
    if (*slot == EMPTY_ENTRY)
      return slot;
    if (*slot == DELETED_ENTRY)
      abort();
    index = next_probe(table, index, step);
  }
}

// Rebuilds without deleted markers, resized when more than half would be
// live or less than an eighth of a large table is. False when the new array
// could not be had; the table is then unchanged.
static bool expand(probe_table *table)
{
  void **old_entries = table->entries;
  size_t old_size = table->size;
  size_t live = probe_table_elements(table);
  unsigned index = table->size_prime_index;
  // Grow when live entries exceed half the slots, shrink when they are under an eighth of a table
  // over 32 slots, else keep the size and only drop markers. With 211 slots, 200 live grows to a
  // prime for 400, 20 live shrinks to one for 40, and 100 live keeps 211.
  if (old_size < 2 * live || (old_size > 8 * live && old_size > 32))
    index = prime_index_at_least(2 * live);
  void **entries = alloc_slots(table, prime_tab[index].prime);
  if (!entries)
    return false;
  table->entries = entries;
  table->size = prime_tab[index].prime;
  table->size_prime_index = index;
  table->n_elements = live;
  table->n_deleted = 0;
  // Entries are rehashed with hash_f, which must still match every stored entry; the old array is
  // released only after all of them are moved.
  for (size_t i = 0; i < old_size; i++)
    if (is_live(old_entries[i]))
      *find_empty_slot_for_expand(table, table->hash_f(old_entries[i])) = old_entries[i];
  free_block(table, old_entries);
  return true;
}

// Returns the equal entry, or null once the path reaches an empty slot; markers are stepped over.
// The loop ends because insertion keeps entries plus markers below three quarters of the slots, so
// empty slots remain.
void *probe_table_find_with_hash(probe_table *table, const void *key, hashval_t hash)
{
  table->searches++;
  size_t index = hash_mod1(hash, table->size_prime_index);
  void *entry = table->entries[index];
  if (entry == EMPTY_ENTRY || (entry != DELETED_ENTRY && table->eq_f(entry, key)))
    return entry;
  hashval_t step = hash_mod2(hash, table->size_prime_index);
  for (;;) {
    table->collisions++;
    index = next_probe(table, index, step);
    entry = table->entries[index];
    if (entry == EMPTY_ENTRY || (entry != DELETED_ENTRY && table->eq_f(entry, key)))
      return entry;
  }
}

void *probe_table_find(probe_table *table, const void *key)
{
  return probe_table_find_with_hash(table, key, table->hash_f(key));
}

void **probe_table_find_slot_with_hash(probe_table *table, const void *key, hashval_t hash,
                                       insert_option insert)
{
  // Rebuilds before searching once entries and markers reach three quarters. With 97 slots, an
  // insert that finds n_elements at 73 expands first, even if the key turns out to be present.
  if (insert == INSERT && table->size * 3 <= table->n_elements * 4 && !expand(table))
    return nullptr;
  table->searches++;
  // The first marker on the path is remembered, but the search runs on to an empty slot, since the
  // key may still sit further along.
  void **first_deleted = nullptr;
  size_t index = hash_mod1(hash, table->size_prime_index);
  hashval_t step = 0;
  void **slot;
  for (;;) {
    slot = &table->entries[index];
    if (*slot == EMPTY_ENTRY)
      break;
    if (*slot == DELETED_ENTRY) {
      if (!first_deleted)
        first_deleted = slot;
    } else if (table->eq_f(*slot, key)) {
      return slot;
    }
    if (step == 0)
      step = hash_mod2(hash, table->size_prime_index);
    table->collisions++;
    index = next_probe(table, index, step);
  }
  if (insert == NO_INSERT)
    return nullptr;
  // A reused marker is already counted in n_elements, so only n_deleted drops. Either way the
  // caller gets an empty slot and must store a live entry in it, because the counts already
  // include one.
  if (first_deleted) {
    table->n_deleted--;
    *first_deleted = EMPTY_ENTRY;
    return first_deleted;
  }
  table->n_elements++;
  return slot;
}

void **probe_table_find_slot(probe_table *table, const void *key, insert_option insert)
{
  return probe_table_find_slot_with_hash(table, key, table->hash_f(key), insert);
}

// n_elements is left alone: the marker still occupies the slot until a rebuild drops it.
static void delete_in_slot(probe_table *table, void **slot)
{
  if (table->del_f)
    table->del_f(*slot);
  *slot = DELETED_ENTRY;
  table->n_deleted++;
}

void probe_table_remove_with_hash(probe_table *table, const void *key, hashval_t hash)
{
  void **slot = probe_table_find_slot_with_hash(table, key, hash, NO_INSERT);
  if (slot)
    delete_in_slot(table, slot);
}

void probe_table_remove(probe_table *table, const void *key)
{
  probe_table_remove_with_hash(table, key, table->hash_f(key));
}

void probe_table_clear_slot(probe_table *table, void **slot)
{
  if (slot < table->entries || slot >= table->entries + table->size || !is_live(*slot))
    abort();
  delete_in_slot(table, slot);
}

void probe_table_traverse_noresize(probe_table *table, probe_traverse_fn callback, void *data)
{
  for (size_t i = 0; i < table->size; i++)
    if (is_live(table->entries[i]) && !callback(&table->entries[i], data))
      break;
}

void probe_table_traverse(probe_table *table, probe_traverse_fn callback, void *data)
{
  size_t size = table->size;
  // Same sparse test as expand. If the rebuild cannot allocate, the walk runs over the old array.
  // A 1031-slot table holding 10 entries is first rebuilt to a prime for 20.
  if (size > 8 * probe_table_elements(table) && size > 32)
    expand(table);
  probe_table_traverse_noresize(table, callback, data);
}

size_t probe_table_size(const probe_table *table)
{
  return table->size;
}

size_t probe_table_elements(const probe_table *table)
{
  return table->n_elements - table->n_deleted;
}

double probe_table_collisions(const probe_table *table)
{
  if (table->searches == 0)
    return 0;
  return (double)table->collisions / table->searches;
}
