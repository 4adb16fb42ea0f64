/*
 * Computes MD5 digests incrementally. md5_start must run first: it sets the four state words,
 * zeroes the byte count and empties the buffer. md5_feed takes input of any length and keeps
 * partial blocks in the context's 128-byte buffer. It hands whole 64-byte blocks to
 * md5_feed_blocks, which compresses them and adds to the byte count. md5_finish pads what is
 * buffered, appends the bit length and writes the state as the digest. md5_read writes the state
 * as it stands, without padding.
 */
#include "util/md5.h"

#include <cstring>

// floor(2^32 * |sin(i + 1)|)
static const uint32_t SINE_TABLE[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
  0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
  0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
  0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
  0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
  0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
  0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
  0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
  0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation of each step, four per round.
static const unsigned char SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

static inline uint32_t rotl(uint32_t x, unsigned n)
{
  // Every rotation in SHIFTS lies between 4 and 23, so n is never 0 and the 32 - n shift stays in
  // range.
  return (x << n) | (x >> (32 - n));
}

static inline uint32_t load_le(const unsigned char *p)
{
  return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void store_le(unsigned char *p, uint32_t v)
{
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

static void add_count(md5_ctx *ctx, size_t length)
{
  // The count is kept as two 32-bit words. Joining them into 64 bits carries the low word's
  // overflow into the high word.
  uint64_t total = ((uint64_t)ctx->total[1] << 32 | ctx->total[0]) + length;
  ctx->total[0] = (uint32_t)total;
  ctx->total[1] = (uint32_t)(total >> 32);
}

static void compress(md5_ctx *ctx, const unsigned char *block)
{
  uint32_t x[16];
  for (int i = 0; i < 16; i++)
    x[i] = load_le(block + 4 * i);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  for (unsigned i = 0; i < 64; i++) {
    // The round picks both the boolean function and the order of message words. At i = 17, round 1
    // gives g = (1 + 85) % 16 = 6.
    unsigned round = i / 16;
    uint32_t f;
    unsigned g;
    switch (round) {
    case 0: f = (b & c) | (~b & d); g = i; break;
    case 1: f = (b & d) | (c & ~d); g = (1 + 5 * i) % 16; break;
    case 2: f = b ^ c ^ d; g = (5 + 3 * i) % 16; break;
    default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    uint32_t next = b + rotl(a + f + SINE_TABLE[i] + x[g], SHIFTS[round][i % 4]);
    // The registers rotate one place per step, with b taking the new value.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding this block's result to the running state chains each block to the ones before it.
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
}

void md5_start(md5_ctx *ctx)
{
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

void md5_feed_blocks(const void *bytes, size_t length, md5_ctx *ctx)
{
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  for (size_t done = 0; done + 64 <= length; done += 64)
    compress(ctx, p + done);
  // Counts all `length` bytes after the loop.
  add_count(ctx, length);
}

void md5_feed(const void *bytes, size_t length, md5_ctx *ctx)
{
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  if (ctx->buflen != 0) {
    size_t left_over = ctx->buflen;
    // Fills the buffer up to its 128 bytes and no further.
    size_t add = sizeof ctx->buffer - left_over < length ? sizeof ctx->buffer - left_over : length;
    memcpy(ctx->buffer + left_over, p, add);
    ctx->buflen += add;
    // At exactly 64 bytes the block stays buffered, and md5_finish deals with it. Example: buflen
    // 40 plus 50 bytes gives 90; one block is compressed, and the remaining 26 bytes move from
    // offset 64 to the front.
    if (ctx->buflen > 64) {
      md5_feed_blocks(ctx->buffer, ctx->buflen & ~63u, ctx);
      ctx->buflen &= 63;
      memmove(ctx->buffer, ctx->buffer + ((left_over + add) & ~(size_t)63), ctx->buflen);
    }
    p += add;
    length -= add;
  }
  // Aligned input is compressed where it lies. Unaligned input is copied one block at a time
  // through the buffer, which is empty here whenever length is still above 64.
  if (length > 64) {
    if ((uintptr_t)p % alignof(uint32_t) == 0) {
      size_t whole = length & ~(size_t)63;
      md5_feed_blocks(p, whole, ctx);
      p += whole;
      length -= whole;
    } else {
      for (; length > 64; p += 64, length -= 64) {
        memcpy(ctx->buffer, p, 64);
        md5_feed_blocks(ctx->buffer, 64, ctx);
      }
    }
  }
  // By now either the buffer was filled to 128 bytes and emptied, or all input already went into
  // it, so this copy stays within the buffer.
  if (length > 0) {
    memcpy(ctx->buffer + ctx->buflen, p, length);
    ctx->buflen += length;
  }
}

void *md5_read(const md5_ctx *ctx, void *result)
{
  unsigned char *out = static_cast<unsigned char *>(result);
  store_le(out, ctx->A);
  store_le(out + 4, ctx->B);
  store_le(out + 8, ctx->C);
  store_le(out + 12, ctx->D);
  return result;
}

void *md5_finish(md5_ctx *ctx, void *result)
{
  // Below 56 buffered bytes, the 0x80 marker and the 8-byte length fit in one block; otherwise two
  // blocks are needed. For 60 bytes, size is 128: the marker goes at 60, zeros fill 61..119 and
  // the length fills 120..127.
  uint32_t bytes = ctx->buflen;
  size_t size = bytes < 56 ? 64 : 128;
  add_count(ctx, bytes);
  ctx->buffer[bytes] = 0x80;
  memset(ctx->buffer + bytes + 1, 0, size - 8 - bytes - 1);
  // The bit count is the byte count times 8, as 64 little-endian bits. The high word takes the top
  // 3 bits of the low word.
  store_le(ctx->buffer + size - 8, ctx->total[0] << 3);
  store_le(ctx->buffer + size - 4, (ctx->total[1] << 3) | (ctx->total[0] >> 29));
  md5_feed_blocks(ctx->buffer, size, ctx);
  return md5_read(ctx, result);
}

void *md5_of_buffer(const void *bytes, size_t length, void *result)
{
  md5_ctx ctx;
  md5_start(&ctx);
  md5_feed(bytes, length, &ctx);
  return md5_finish(&ctx, result);
}

int md5_of_stream(FILE *stream, void *result)
{
  // fread may return short counts, so each block is filled to 4096 bytes before use. Because 4096
  // is a multiple of 64, full blocks skip the buffer, and only the final partial block goes
  // through md5_feed.
  static const size_t BLOCK = 4096;
  unsigned char buffer[BLOCK];
  md5_ctx ctx;
  md5_start(&ctx);
  for (;;) {
    size_t sum = 0;
    for (;;) {
      size_t n = fread(buffer + sum, 1, BLOCK - sum, stream);
      sum += n;
      if (sum == BLOCK)
        break;
      if (n == 0) {
        // On a read error `result` is left untouched.
        if (ferror(stream))
          return 1;
        if (sum > 0)
          md5_feed(buffer, sum, &ctx);
        md5_finish(&ctx, result);
        return 0;
      }
    }
    md5_feed_blocks(buffer, BLOCK, &ctx);
  }
}
