// A hash table of pointers driven by callbacks: the hash, equality and delete
// functions and the allocators are given at creation. Each slot holds nothing
// (null), a deleted marker or a caller's entry. The preprocessor, the line
// maps and the file cache use it. Sizes, probing and rebuilding follow the
// generic table (util/hash-primes.h).
#pragma once

#include <cstddef>

#include "util/hash-primes.h"

typedef hashval_t (*probe_hash_fn)(const void *entry);
// (stored entry, lookup key) -> nonzero when equal
typedef int (*probe_eq_fn)(const void *entry, const void *key);
typedef void (*probe_del_fn)(void *entry);
// (count, element size) -> zero-filled block or null
typedef void *(*probe_alloc_fn)(size_t count, size_t size);
typedef void (*probe_free_fn)(void *block);
typedef void *(*probe_alloc_arg_fn)(void *arg, size_t count, size_t size);
typedef void (*probe_free_arg_fn)(void *arg, void *block);
// Returns 0 to stop the traversal.
typedef int (*probe_traverse_fn)(void **slot, void *data);

struct probe_table {
  probe_hash_fn hash_f;
  probe_eq_fn eq_f;
  probe_del_fn del_f;
  void **entries;
  size_t size;
  size_t n_elements; // live entries and deleted markers
  size_t n_deleted;
  unsigned searches;
  unsigned collisions;
  probe_alloc_fn alloc_f;
  probe_free_fn free_f;
  void *alloc_arg;
  probe_alloc_arg_fn alloc_with_arg_f;
  probe_free_arg_fn free_with_arg_f;
  unsigned size_prime_index;
};

// Ends the process when memory runs out.
probe_table *probe_table_create(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn);
// These return null when an allocation fails.
probe_table *probe_table_try_create(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn);
probe_table *probe_table_create_with(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn,
                                     probe_alloc_fn, probe_free_fn);
probe_table *probe_table_create_split(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn,
                                      probe_alloc_fn alloc_table, probe_alloc_fn alloc_entries,
                                      probe_free_fn);
probe_table *probe_table_create_with_arg(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn,
                                         void *alloc_arg, probe_alloc_arg_fn, probe_free_arg_fn);
void probe_table_set_functions(probe_table *table, probe_hash_fn, probe_eq_fn, probe_del_fn,
                               void *alloc_arg, probe_alloc_arg_fn, probe_free_arg_fn);

void probe_table_delete(probe_table *table);
// Deletes every entry; a very large table starts again small.
void probe_table_empty(probe_table *table);

void *probe_table_find(probe_table *table, const void *key);
void *probe_table_find_with_hash(probe_table *table, const void *key, hashval_t hash);
// The slot of the entry equal to the key; with INSERT a free slot for it
// when absent (null when a needed rebuild could not allocate).
void **probe_table_find_slot(probe_table *table, const void *key, insert_option insert);
void **probe_table_find_slot_with_hash(probe_table *table, const void *key, hashval_t hash,
                                       insert_option insert);
void probe_table_remove(probe_table *table, const void *key);
void probe_table_remove_with_hash(probe_table *table, const void *key, hashval_t hash);
// The slot must hold a live entry of this table.
void probe_table_clear_slot(probe_table *table, void **slot);

// Shrinks a sparse table first, then visits the live slots in order.
void probe_table_traverse(probe_table *table, probe_traverse_fn callback, void *data);
void probe_table_traverse_noresize(probe_table *table, probe_traverse_fn callback, void *data);

size_t probe_table_size(const probe_table *table);
size_t probe_table_elements(const probe_table *table);
// Extra probes per lookup.
double probe_table_collisions(const probe_table *table);
