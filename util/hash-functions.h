// Hash and equality functions shared by the generic hash tables, the callback
// table and their users (JSON objects, the preprocessor's file tables).
// Bytes always count as 0..255, whatever the signedness of char.
#pragma once

#include <cstddef>

#include "util/hash-primes.h"

// r = r * 67 + c - 113 over the bytes of a NUL-terminated text.
hashval_t cstring_hash(const void *text);
// Nonzero when both NUL-terminated texts hold the same bytes.
int cstring_eq(const void *a, const void *b);

// Hash of a block of bytes, seeded with `initval`; the result does not depend
// on the block's alignment.
hashval_t bytes_hash(const void *bytes, size_t length, hashval_t initval);

// Hash of a pointer value and pointer identity, in the callback table's
// function shapes.
hashval_t address_hash_value(const void *address);
int address_eq_value(const void *a, const void *b);
extern hashval_t (*address_hash)(const void *);
extern int (*address_eq)(const void *, const void *);
