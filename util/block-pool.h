// A process-wide free list of 64 KiB blocks, offered as obstack chunk
// functions: an obstack that asks for 65536-byte chunks recycles them through
// the list instead of the system allocator. Every other size goes straight to
// the checked allocator and back to free().
#pragma once

#include <cstddef>

constexpr size_t BLOCK_POOL_BLOCK_SIZE = 65536;

// A pooled block when `size` is the block size and one is free, else a new
// allocation.
void *block_pool_chunk_alloc(size_t size);
// Takes back an obstack chunk: a 64 KiB one joins the pool, any other is
// freed.
void block_pool_chunk_free(void *chunk);
// Keeps the first n pooled blocks and frees the rest; n <= 0 frees all.
void block_pool_trim(long n);
