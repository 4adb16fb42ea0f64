// The string pool behind the preprocessor's identifier tables: every name is
// interned once, so names compare by pointer and their nodes carry state. An
// open-addressing table with double hashing that doubles when three quarters
// full; entries are never freed one by one, only marked deleted by a purge.
#pragma once

#include "util/obstack.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct symtab;

// The head every pooled entry starts with.
struct symtab_entry {
  const char *name;  // NUL-terminated, owned by the pool
  uint32_t len;      // bytes without the NUL
  uint32_t hash;     // symtab_hash of the name
};

typedef symtab_entry *(*symtab_alloc_entry_fn)(symtab *table);
typedef void *(*symtab_alloc_text_fn)(size_t size, symtab *table);
// Called for each live entry; see symtab_for_each and symtab_purge.
typedef int (*symtab_callback)(preproc_reader *reader, symtab_entry *entry, void *data);

struct symtab {
  obstack strings;                    // the names, packed, when alloc_text is null
  symtab_alloc_entry_fn alloc_entry;  // returns a zero-filled entry; the creator sets it
  symtab_alloc_text_fn alloc_text;    // optional: where names go instead of `strings`
  symtab_entry **slots;               // null, SYMTAB_DELETED or an entry
  preproc_reader *reader;             // handed to the callbacks
  uint32_t slot_count;                // a power of two
  uint32_t entry_count;               // live entries
  uint32_t lookups;
  uint32_t probe_steps;  // probes beyond the first
  bool owns_slots;
  // Slots holding the deleted marker; they count towards the load, so that
  // purge and re-insert cycles can never fill every slot.
  uint32_t deleted_count;
};

// The marker a purge leaves in a slot.
inline symtab_entry *const SYMTAB_DELETED = reinterpret_cast<symtab_entry *>(~uintptr_t(0));

// The hash of a name; the lexer computes the same value while it scans.
inline uint32_t symtab_hash_step(uint32_t hash, unsigned char c)
{
  return hash * 67 + c - 113;
}
inline uint32_t symtab_hash_finish(uint32_t hash, size_t len)
{
  return hash + (uint32_t)len;
}
uint32_t symtab_hash(const char *text, size_t len);

// An empty table of 2^order slots owning its slot array.
symtab *symtab_create(unsigned order);
void symtab_destroy(symtab *table);
// The entry for the text; when absent, a new one if `insert`, else null.
symtab_entry *symtab_lookup(symtab *table, const char *text, size_t len, bool insert);
symtab_entry *symtab_lookup_hashed(symtab *table, const char *text, size_t len, uint32_t hash,
                                   bool insert);
// Calls back for each live entry in slot order until a callback returns 0.
void symtab_for_each(symtab *table, symtab_callback callback, void *data);
// Marks deleted each live entry for which the callback returns nonzero.
void symtab_purge(symtab *table, symtab_callback callback, void *data);
// Installs a saved slot array (freeing the current one when owned); the
// counts are taken from the array itself.
void symtab_load(symtab *table, symtab_entry **slots, uint32_t slot_count, uint32_t entry_count,
                 bool owned);
// Usage statistics on standard error.
void symtab_dump_stats(symtab *table);

// Square root by Newton's method, to 0.0001; a negative argument is an
// internal-consistency failure.
double approx_sqrt(double x);
