// MD5 message digests: an incremental context and two one-shot forms. The
// preprocessor compares file contents by their 16-byte digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_ctx {
  uint32_t A, B, C, D;
  uint32_t total[2]; // bytes processed, low half first
  uint32_t buflen;   // bytes waiting in buffer
  alignas(uint32_t) unsigned char buffer[128];
};

void md5_start(md5_ctx *ctx);
// `length` must be a multiple of 64.
void md5_feed_blocks(const void *bytes, size_t length, md5_ctx *ctx);
void md5_feed(const void *bytes, size_t length, md5_ctx *ctx);
// Pads, processes the rest and writes the 16-byte digest; returns `result`.
void *md5_finish(md5_ctx *ctx, void *result);
// The digest of the state so far, without padding; returns `result`.
void *md5_read(const md5_ctx *ctx, void *result);
void *md5_of_buffer(const void *bytes, size_t length, void *result);
// Digests everything left in the stream: 0 on success, 1 on a read error
// (then nothing is written).
int md5_of_stream(FILE *stream, void *result);
