/*
 * Holds the process-wide limit that hash_table::verify reads, zero so that checking stays off
 * until set, and the fatal report for an equality that disagrees with the hash.
 */
#include "vorq/hash-table.h"

#include <cstdio>

static size_t sanitize_eq_limit = 0;

size_t hash_table_sanitize_eq_limit()
{
  return sanitize_eq_limit;
}

void set_hash_table_sanitize_eq_limit(size_t limit)
{
  sanitize_eq_limit = limit;
}

void hashtab_chk_error(void)
{
  fprintf(stderr, "hash table checking failed: equal operator returns true for a pair of values "
                  "with a different hash value\n");
  report_failed_assertion(__FILE__, __LINE__, "hashtab_chk_error");
}
