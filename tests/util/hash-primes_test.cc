/*
 * Tests the prime table that sizes hash tables. Both index lookups must agree and return the first
 * row whose prime is at least n, and each row is found both from its own prime and from one past
 * the previous prime. A request above the last prime ends the process. The per-row reductions
 * hash_mod1 and hash_mod2 must match plain % by the prime and 1 + % by prime - 2.
 */
#include "util/hash-primes.h"

#include <gtest/gtest.h>

namespace {

TEST(HashPrimes, HigherPrimeIndex)
{
  struct Case { unsigned long n; unsigned want; };
  static const Case cases[] = {
    {0, 0}, {1, 0}, {7, 0}, {8, 1}, {13, 1}, {14, 2}, {20, 2}, {128, 5}, {131071, 14}, {131072, 15},
    {2147483647, 28}, {2147483648UL, 29}, {4294967291UL, 29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(hash_table_higher_prime_index(c.n), c.want);
    EXPECT_EQ(prime_index_at_least(c.n), c.want);
  }
}

TEST(HashPrimes, EveryRowIsTheSmallestPrimeAboveThePreviousRow)
{
  for (unsigned i = 0; i < PRIME_TABLE_ROWS; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hash_table_higher_prime_index(prime_tab[i].prime), i);
    if (i > 0) {
      EXPECT_EQ(hash_table_higher_prime_index(prime_tab[i - 1].prime + 1UL), i);
    }
  }
}

TEST(HashPrimesDeathTest, NoPrimeLargeEnough)
{
  // 4294967292 is one above the largest value that still maps to a row; one lookup reports this as
  // an internal error naming the function and source file, the other as a plain message.
  EXPECT_DEATH(hash_table_higher_prime_index(4294967292UL),
               "internal compiler error: in hash_table_higher_prime_index, at .*hash-primes\\.cc:[0-9]+");
  EXPECT_DEATH(prime_index_at_least(4294967292UL), "^Cannot find prime bigger than 4294967292\n$");
}

// The multiplier reduction must equal the true remainder for every hash; a
// sample of each row's neighbourhood of multiples, the extremes and a
// pseudo-random spread stands in for all 2^32 values.
TEST(HashPrimes, MultiplierReductionEqualsDivision)
{
  std::vector<hashval_t> sample = {0, 1, 2, 3, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff};
  uint32_t x = 12345;
  for (int i = 0; i < 20000; i++) {
    // A linear congruential step gives a repeatable spread of 20000 hashes.
    x = x * 1664525u + 1013904223u;
    sample.push_back(x);
  }
  for (unsigned row = 0; row < PRIME_TABLE_ROWS; row++) {
    SCOPED_TRACE(row);
    const prime_ent &p = prime_tab[row];
    std::vector<hashval_t> hashes = sample;
    // For m equal to the prime and to prime - 2, hashes within 2 of the lowest and highest
    // multiples of m below 2^32 are added, where the true remainder wraps from m - 1 to 0.
    for (hashval_t m : {p.prime, p.prime - 2})
      for (uint64_t k : {1ull, 2ull, 3ull, 0xffffffffull / m - 1, 0xffffffffull / m})
        for (int d = -2; d <= 2; d++) {
          uint64_t h = k * m + d;
          // Near-top multiples plus d can pass 2^32 - 1; those are skipped rather than wrapped.
          if (h <= 0xffffffffull)
            hashes.push_back((hashval_t)h);
        }
    for (hashval_t h : hashes) {
      ASSERT_EQ(hash_mod1(h, row), h % p.prime) << h;
      ASSERT_EQ(hash_mod2(h, row), 1 + h % (p.prime - 2)) << h;
    }
  }
}

} // namespace
