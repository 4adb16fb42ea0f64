// The prime sizes shared by the generic hash tables and the callback table,
// with the multipliers that reduce a 32-bit hash by a prime (and by the prime
// minus 2, for the probe step) without a division.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t hashval_t;

// Whether a slot lookup may hand out a free slot for a new entry.
enum insert_option { NO_INSERT, INSERT };

struct prime_ent {
  hashval_t prime;
  hashval_t inv;    // multiplier giving h mod prime
  hashval_t inv_m2; // multiplier giving h mod (prime - 2)
  hashval_t shift;
};

constexpr unsigned PRIME_TABLE_ROWS = 30;
extern const prime_ent prime_tab[PRIME_TABLE_ROWS];

// h mod x, from the multiplier and shift of a row.
inline hashval_t mul_mod(hashval_t h, hashval_t x, hashval_t inv, hashval_t shift)
{
  hashval_t t1 = (hashval_t)(((uint64_t)h * inv) >> 32);
  hashval_t t2 = h - t1;
  t2 >>= 1;
  hashval_t q = (t1 + t2) >> shift;
  return h - q * x;
}

// Home slot of a hash in a table of the row's size.
inline hashval_t hash_mod1(hashval_t h, unsigned index)
{
  const prime_ent &p = prime_tab[index];
  return mul_mod(h, p.prime, p.inv, p.shift);
}

// Probe step of a hash in a table of the row's size: never 0, never the size.
inline hashval_t hash_mod2(hashval_t h, unsigned index)
{
  const prime_ent &p = prime_tab[index];
  return 1 + mul_mod(h, p.prime - 2, p.inv_m2, p.shift);
}

// Row of the smallest prime >= n; a fatal internal check when n is above the
// largest prime.
unsigned hash_table_higher_prime_index(unsigned long n);

// The same search for the callback table, which reports the failure itself
// and aborts.
unsigned prime_index_at_least(unsigned long n);
