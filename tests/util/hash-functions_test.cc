/*
 * Checks the hashing and equality helpers for table keys: a string hash whose expected values
 * follow a per-byte fold, block hashing that must not depend on the block's address and must
 * change with each byte, the length and the seed, and pointer hashing and equality that go by
 * address alone.
 */
#include "util/hash-functions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CstringHash, BytesCountAsUnsigned)
{
  struct Case { const char *text; hashval_t want; };
  // Expected values fold bytes left to right as hash * 67 + (byte - 113), with bytes read as
  // unsigned, so "\xE9" gives 233 - 113 = 120 rather than a negative term.
  static const Case cases[] = {
    {"", 0},
    {"a", 4294967280u},                         // 97 - 113, wrapped
    {"\xE9", 120},                              // 233 - 113
    {"ab", (hashval_t)((97u - 113u) * 67u + 98u - 113u)},
    {"\xFF\x80", (hashval_t)((255u - 113u) * 67u + 128u - 113u)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cstring_hash(c.text), c.want);
  }
}

TEST(CstringEq, ComparesBytes)
{
  char a[] = "same";
  char b[] = "same";
  EXPECT_TRUE(cstring_eq(a, b));
  EXPECT_FALSE(cstring_eq(a, "samE"));
  EXPECT_FALSE(cstring_eq(a, "sam"));
}

TEST(BytesHash, IndependentOfAlignment)
{
  alignas(16) unsigned char buf[64];
  for (unsigned i = 0; i < sizeof buf; i++)
    buf[i] = (unsigned char)(i * 37 + 11);
  for (size_t len = 0; len <= 40; len++) {
    SCOPED_TRACE(len);
    hashval_t aligned = bytes_hash(buf, len, 7);
    for (size_t offset = 1; offset < 8; offset++) {
      // Copying into a second aligned buffer at offsets 1 to 7 puts the same bytes at every
      // misaligned start.
      alignas(16) unsigned char shifted[80];
      memcpy(shifted + offset, buf, len);
      EXPECT_EQ(bytes_hash(shifted + offset, len, 7), aligned);
    }
  }
}

// Every byte of the block, the length and the seed take part.
TEST(BytesHash, EveryInputMatters)
{
  unsigned char buf[40] = {};
  for (size_t len = 1; len <= sizeof buf; len++) {
    SCOPED_TRACE(len);
    hashval_t base = bytes_hash(buf, len, 0);
    EXPECT_NE(bytes_hash(buf, len, 1), base);
    EXPECT_NE(bytes_hash(buf, len - 1, 0), base);
    for (size_t i = 0; i < len; i++) {
      buf[i] = 1;
      EXPECT_NE(bytes_hash(buf, len, 0), base) << "byte " << i;
      buf[i] = 0;
    }
  }
}

TEST(AddressHash, IdentityOfPointers)
{
  int a[2] = {};
  EXPECT_EQ(address_hash(&a[0]), address_hash(&a[0]));
  EXPECT_NE(address_hash(&a[0]), address_hash(&a[1]));
  EXPECT_TRUE(address_eq(&a[0], &a[0]));
  EXPECT_FALSE(address_eq(&a[0], &a[1]));
}

} // namespace
