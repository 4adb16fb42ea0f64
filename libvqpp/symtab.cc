/*
 * Keeps a string pool as an open-addressed hash table of entry pointers, sized as a power of two.
 * Lookups start at hash & mask and probe by an odd step, passing over deleted markers. An
 * insertion reuses the first marker seen, or else the empty slot that ended the probe. Names are
 * copied through the alloc_text hook or into the obstack, and entries come from the alloc_entry
 * hook. Growth and marker sweeping both go through rehash, while symtab_purge creates markers and
 * symtab_load adopts an outside slot array and recounts it.
 */
#include "symtab.h"

#include "util/alloc.h"
#include "util/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t symtab_hash(const char *text, size_t len)
{
  uint32_t hash = 0;
  // Feeding bytes one at a time through the same step and finish functions lets
  // symtab_lookup_hashed accept a hash computed elsewhere.
  for (size_t i = 0; i < len; i++)
    hash = symtab_hash_step(hash, (unsigned char)text[i]);
  return symtab_hash_finish(hash, len);
}

static void free_block(void *block)
{
  free(block);
}

symtab *symtab_create(unsigned order)
{
  symtab *table = static_cast<symtab *>(calloc_or_die(1, sizeof(symtab)));
  // Alignment 1: names are packed back to back.
  obstack_start(&table->strings, 0, 1, alloc_or_die, free_block);
  // order is the power-of-two exponent: order 4 gives 16 slots and a mask of 15.
  table->slot_count = 1u << order;
  table->slots =
      static_cast<symtab_entry **>(calloc_or_die(table->slot_count, sizeof(symtab_entry *)));
  table->owns_slots = true;
  return table;
}

void symtab_destroy(symtab *table)
{
  obstack_release(&table->strings, nullptr);
  if (table->owns_slots)
    free(table->slots);
  free(table);
}

static bool is_live(const symtab_entry *entry)
{
  return entry != nullptr && entry != SYMTAB_DELETED;
}

// For example, hash 5 with mask 7 gives (85 & 7) | 1 = 5.
static uint32_t probe_step(uint32_t hash, uint32_t mask)
{
  // Odd, so that the probe sequence reaches every slot of a power-of-two table.
  return ((hash * 17) & mask) | 1;
}

// Places every live entry into a fresh array of `new_count` slots; deleted
// markers are dropped.
static void rehash(symtab *table, uint32_t new_count)
{
  symtab_entry **fresh =
      static_cast<symtab_entry **>(calloc_or_die(new_count, sizeof(symtab_entry *)));
  uint32_t mask = new_count - 1;
  for (uint32_t i = 0; i < table->slot_count; i++) {
    symtab_entry *entry = table->slots[i];
    if (!is_live(entry))
      continue;
    uint32_t index = entry->hash & mask;
    if (fresh[index]) {
      uint32_t step = probe_step(entry->hash, mask);
      do
        index = (index + step) & mask;
      while (fresh[index]);
    }
    fresh[index] = entry;
  }
  if (table->owns_slots)
    free(table->slots);
  table->slots = fresh;
  table->slot_count = new_count;
  table->owns_slots = true;
  table->deleted_count = 0;
}

static char *copy_name(symtab *table, const char *text, size_t len)
{
  char *copy;
  // Without the alloc_text hook, the name and its terminator are appended to the obstack and
  // sealed, and the sealed object's address is returned.
  if (table->alloc_text)
    copy = static_cast<char *>(table->alloc_text(len + 1, table));
  else {
    obstack_append(&table->strings, text, len);
    obstack_append_byte(&table->strings, '\0');
    return static_cast<char *>(obstack_seal(&table->strings));
  }
  memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

symtab_entry *symtab_lookup_hashed(symtab *table, const char *text, size_t len, uint32_t hash,
                                   bool insert)
{
  table->lookups++;
  uint32_t mask = table->slot_count - 1;
  uint32_t index = hash & mask;
  // The first marker met is remembered so that an insertion can reuse it. The search still
  // continues past markers, because the name may sit further along.
  symtab_entry **first_deleted = nullptr;
  symtab_entry *entry = table->slots[index];
  if (entry) {
    uint32_t step = probe_step(hash, mask);
    // The probe ends only at an empty slot. The checks after each insertion keep live entries plus
    // markers under three quarters of the slots, so an empty slot exists.
    for (;;) {
      if (entry == SYMTAB_DELETED) {
        if (!first_deleted)
          first_deleted = &table->slots[index];
      } else if (entry->hash == hash && entry->len == len && memcmp(entry->name, text, len) == 0)
        return entry;
      index = (index + step) & mask;
      table->probe_steps++;
      entry = table->slots[index];
      if (!entry)
        break;
    }
  }
  if (!insert)
    return nullptr;

  // index now names the empty slot that ended the probe, or the starting slot when that one was
  // empty.
  symtab_entry **slot = &table->slots[index];
  if (first_deleted) {
    slot = first_deleted;
    table->deleted_count--;
  }
  entry = table->alloc_entry(table);
  entry->len = (uint32_t)len;
  entry->hash = hash;
  entry->name = copy_name(table, text, len);
  *slot = entry;
  table->entry_count++;

  // The table grows when three quarters full: with 8 slots, the sixth entry gives 24 >= 24 and the
  // table doubles to 16.
  if (4 * (uint64_t)table->entry_count >= 3 * (uint64_t)table->slot_count)
    rehash(table, table->slot_count * 2);
  else if (4 * ((uint64_t)table->entry_count + table->deleted_count) >=
           3 * (uint64_t)table->slot_count)
    // Deleted markers also lengthen probes and use up empty slots: sweep
    // them out at the same size.
    rehash(table, table->slot_count);
  return entry;
}

symtab_entry *symtab_lookup(symtab *table, const char *text, size_t len, bool insert)
{
  return symtab_lookup_hashed(table, text, len, symtab_hash(text, len), insert);
}

void symtab_for_each(symtab *table, symtab_callback callback, void *data)
{
  for (uint32_t i = 0; i < table->slot_count; i++)
    if (is_live(table->slots[i]) && callback(table->reader, table->slots[i], data) == 0)
      return;
}

void symtab_purge(symtab *table, symtab_callback callback, void *data)
{
  for (uint32_t i = 0; i < table->slot_count; i++)
    if (is_live(table->slots[i]) && callback(table->reader, table->slots[i], data) != 0) {
      table->slots[i] = SYMTAB_DELETED;
      table->entry_count--;
      table->deleted_count++;
    }
}

void symtab_load(symtab *table, symtab_entry **slots, uint32_t slot_count, uint32_t, bool owned)
{
  if (table->owns_slots)
    free(table->slots);
  table->slots = slots;
  table->slot_count = slot_count;
  // owned decides whether a later rehash, load or destroy frees this array.
  table->owns_slots = owned;
  // Counted from the array, so that a saved count of inserts (deleted
  // entries included) cannot skew the load.
  table->entry_count = 0;
  table->deleted_count = 0;
  for (uint32_t i = 0; i < slot_count; i++)
    if (slots[i] == SYMTAB_DELETED)
      table->deleted_count++;
    else if (slots[i])
      table->entry_count++;
}

double approx_sqrt(double x)
{
  VQ_ASSERT(x >= 0);
  if (x == 0)
    return 0;
  // Start at or above the root, from where every step goes down: started
  // below it (x under 1), the first correction would be negative and end
  // the loop early.
  double s = x < 1 ? 1 : x;
  double d;
  do {
    // These are Newton steps for s * s = x. For x = 4, s goes 4, 2.5, 2.05, 2.0006, 2.0000001,
    // stopping once a correction is no more than 0.0001.
    d = (s * s - x) / (2 * s);
    s -= d;
  } while (d > 0.0001);
  return s;
}

namespace {

struct scaled {
  unsigned long value;
  char unit;
};

scaled scale(size_t n)
{
  // Below 10240 bytes the count is shown as is, below 10 MiB in whole kibibytes, and otherwise in
  // whole mebibytes; for example, 20000 bytes prints as 19k.
  if (n < 10240)
    return {(unsigned long)n, ' '};
  if (n < 10 * 1024 * 1024)
    return {(unsigned long)(n / 1024), 'k'};
  return {(unsigned long)(n / (1024 * 1024)), 'M'};
}

double ratio(double a, double b)
{
  // A zero denominator gives 0 instead of dividing by zero, as happens for an empty table.
  return b == 0 ? 0 : a / b;
}

}  // namespace

void symtab_dump_stats(symtab *table)
{
  size_t deleted = 0, live = 0, total = 0, longest = 0;
  double sum_of_squares = 0;
  for (uint32_t i = 0; i < table->slot_count; i++) {
    const symtab_entry *entry = table->slots[i];
    if (entry == SYMTAB_DELETED)
      deleted++;
    else if (entry) {
      live++;
      total += entry->len;
      sum_of_squares += (double)entry->len * entry->len;
      if (entry->len > longest)
        longest = entry->len;
    }
  }

  fprintf(stderr, "\nString pool\n%-32s%lu\n", "entries:", (unsigned long)table->entry_count);
  fprintf(stderr, "%-32s%lu (%.2f%%)\n", "identifiers:", (unsigned long)live,
          ratio(live * 100.0, table->entry_count));
  fprintf(stderr, "%-32s%lu\n", "slots:", (unsigned long)table->slot_count);
  fprintf(stderr, "%-32s%lu\n", "deleted:", (unsigned long)deleted);
  scaled bytes = scale(total);
  if (table->alloc_text)
    fprintf(stderr, "%-32s%lu%c\n", "VQGC bytes:", bytes.value, bytes.unit);
  else {
    size_t used = obstack_bytes_used(&table->strings);
    // Overhead is the obstack bytes in use beyond the name bytes themselves, floored at 0.
    scaled overhead = scale(used > total ? used - total : 0);
    fprintf(stderr, "%-32s%lu%c (%lu%c overhead)\n", "obstack bytes:", bytes.value, bytes.unit,
            overhead.value, overhead.unit);
  }
  scaled size = scale(table->slot_count * sizeof(symtab_entry *));
  fprintf(stderr, "%-32s%lu%c\n", "table size:", size.value, size.unit);
  fprintf(stderr, "%-32s%.4f\n", "coll/search:", ratio(table->probe_steps, table->lookups));
  fprintf(stderr, "%-32s%.4f\n", "ins/search:", ratio(table->entry_count, table->lookups));
  double mean = ratio((double)total, table->entry_count);
  // The variance is the mean square minus the squared mean. Rounding can make it slightly
  // negative, so it is clamped to 0 before the root is taken.
  double variance = ratio(sum_of_squares, table->entry_count) - mean * mean;
  fprintf(stderr, "%-32s%.2f bytes (+/- %.2f)\n", "avg. entry:", mean,
          approx_sqrt(variance > 0 ? variance : 0));
  fprintf(stderr, "%-32s%lu\n", "longest entry:", (unsigned long)longest);
}
