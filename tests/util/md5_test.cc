/*
 * Tests the MD5 routines against md5sum as an oracle: one-shot buffer hashing, stream hashing
 * through a temporary file, piecewise and whole-block feeding, and reading the state before and
 * after finishing. Lengths sit around the 64-byte block, the points where padding spills into a
 * second final block, and multiples of 4096. Digests are compared as 32 lowercase hex characters.
 */
#include "util/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

namespace {

std::string hex(const unsigned char digest[16])
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 15];
  }
  return s;
}

class Md5 : public program_test {
protected:
  // The digest `md5sum` computes for the bytes.
  std::string oracle(const std::string &bytes)
  {
    run_options o;
    o.stdin_text = bytes;
    // md5sum prints the digest followed by more text, so only the first 32 characters are kept.
    run_result r = run("/usr/bin/md5sum", o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out.substr(0, 32);
  }

  std::string of_buffer(const std::string &bytes)
  {
    unsigned char digest[16];
    // md5_of_buffer is expected to return the digest pointer it was given.
    EXPECT_EQ(md5_of_buffer(bytes.data(), bytes.size(), digest), digest);
    return hex(digest);
  }

  std::string of_stream(const std::string &bytes)
  {
    std::string path = work_path("input");
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    f = fopen(path.c_str(), "rb");
    unsigned char digest[16];
    EXPECT_EQ(md5_of_stream(f, digest), 0);
    fclose(f);
    return hex(digest);
  }
};

// Bytes 0..255 repeating, so every byte value appears.
std::string pattern(size_t n)
{
  // Because 7 is odd, i * 7 + 3 runs through all 256 byte values in each 256 bytes; i = 0, 1, 2
  // give 3, 10, 17.
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += (char)(i * 7 + 3);
  return s;
}

TEST_F(Md5, PublishedTestInputs)
{
  static const char *const inputs[] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
  };
  for (const char *in : inputs) {
    SCOPED_TRACE(in);
    std::string want = oracle(in);
    EXPECT_EQ(of_buffer(in), want);
    EXPECT_EQ(of_stream(in), want);
  }
  EXPECT_EQ(of_buffer("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5, PaddingIntoOneOrTwoFinalBlocks)
{
  // 55 data bytes plus the padding byte and the 8-byte length fill one 64-byte block exactly; from
  // 56 on, the padding needs a second block.
  for (size_t n = 55; n <= 65; n++) {
    SCOPED_TRACE(n);
    std::string in = pattern(n);
    EXPECT_EQ(of_buffer(in), oracle(in));
  }
  for (size_t n : {119u, 120u, 127u, 128u, 129u}) {
    std::string in = pattern(n);
    EXPECT_EQ(of_buffer(in), oracle(in)) << n;
  }
}

TEST_F(Md5, PiecewiseFeedsAtOddOffsets)
{
  std::string in = pattern(1000);
  std::string want = oracle(in);
  static const size_t piece_sizes[][4] = {
    {1, 2, 3, 5}, {63, 1, 64, 65}, {100, 7, 200, 13}, {129, 3, 300, 1}, {64, 64, 64, 64}, {0, 500, 0, 1},
  };
  for (const auto &sizes : piece_sizes) {
    SCOPED_TRACE(sizes[0]);
    // Copies at an odd address so that the direct block path sees
    // unaligned input too.
    std::string buf = " " + in;
    const char *p = buf.data() + 1;
    size_t done = 0;
    md5_ctx ctx;
    md5_start(&ctx);
    // Piece sizes cycle through the row's four entries, with the last piece cut to what remains;
    // the zero sizes feed nothing.
    for (int i = 0; done < in.size(); i = (i + 1) % 4) {
      size_t n = std::min(sizes[i], in.size() - done);
      md5_feed(p + done, n, &ctx);
      done += n;
    }
    unsigned char digest[16];
    md5_finish(&ctx, digest);
    EXPECT_EQ(hex(digest), want);
  }
}

TEST_F(Md5, WholeBlocksAndReadOfTheState)
{
  std::string in = pattern(192);
  md5_ctx ctx;
  md5_start(&ctx);
  md5_feed_blocks(in.data(), 128, &ctx);
  md5_feed(in.data() + 128, 64, &ctx);
  unsigned char before[16], digest[16], again[16];
  // md5_read before finishing differs from the digest, and after finishing it returns the digest
  // again.
  md5_read(&ctx, before);
  md5_finish(&ctx, digest);
  EXPECT_EQ(hex(digest), oracle(in));
  EXPECT_NE(hex(before), hex(digest));
  md5_read(&ctx, again);
  EXPECT_EQ(hex(again), hex(digest));
}

TEST_F(Md5, StreamsAroundTheReadBuffer)
{
  for (size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
    SCOPED_TRACE(n);
    std::string in = pattern(n);
    EXPECT_EQ(of_stream(in), oracle(in));
  }
}

TEST_F(Md5, StreamReadErrorGivesOne)
{
  // Reading a folder fails.
  FILE *f = fopen(workdir().c_str(), "r");
  ASSERT_NE(f, nullptr);
  unsigned char digest[16];
  // The 0xAA fill shows that a failed read leaves the digest untouched.
  memset(digest, 0xAA, sizeof digest);
  EXPECT_EQ(md5_of_stream(f, digest), 1);
  fclose(f);
  for (unsigned char b : digest) {
    EXPECT_EQ(b, 0xAA);
  }
}

} // namespace
