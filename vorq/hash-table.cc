#include "vorq/hash-table.h"

#include <cstdio>

size_t hash_table_sanitize_eq_limit = 0;

void hashtab_chk_error(void)
{
  fprintf(stderr, "hash table checking failed: equal operator returns true for a pair of values "
                  "with a different hash value\n");
  report_failed_assertion(__FILE__, __LINE__, "hashtab_chk_error");
}
