#include "util/block-pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "util/obstack.h"
#include "util/vqgc.h"

namespace {

// A block dressed as an obstack chunk of `size` bytes.
void *chunk_of(size_t size)
{
  void *block = block_pool_chunk_alloc(size);
  static_cast<obstack_chunk *>(block)->m_limit = static_cast<char *>(block) + size;
  return block;
}

// Pooled blocks are never cleared, so a mark written past the link word
// tells them from new allocations; malloc is asked to fill what it hands out
// so that a freed and reused block loses the mark.
const unsigned char MARK[32] = {'p', 'o', 'o', 'l', 'e', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
const size_t MARK_OFFSET = 64;

bool marked(void *block)
{
  return memcmp(static_cast<char *>(block) + MARK_OFFSET, MARK, sizeof MARK) == 0;
}

// Empties the pool, puts k fresh marked 64 KiB chunks in it and returns them
// in the order the pool hands them out.
std::vector<void *> fill_pool(int k)
{
  mallopt(M_PERTURB, 0x5a);
  block_pool_trim(0);
  std::vector<void *> chunks;
  for (int i = 0; i < k; i++) {
    chunks.push_back(chunk_of(BLOCK_POOL_BLOCK_SIZE));
    memcpy(static_cast<char *>(chunks.back()) + MARK_OFFSET, MARK, sizeof MARK);
  }
  for (void *c : chunks)
    block_pool_chunk_free(c);
  return std::vector<void *>(chunks.rbegin(), chunks.rend());
}

// Takes n 64 KiB blocks and reports how many leading ones came from the
// pool, in the pool's order.
size_t take_pooled(const std::vector<void *> &pooled, size_t n)
{
  std::vector<void *> taken;
  for (size_t i = 0; i < n; i++)
    taken.push_back(block_pool_chunk_alloc(BLOCK_POOL_BLOCK_SIZE));
  size_t from_pool = 0;
  while (from_pool < taken.size() && from_pool < pooled.size() && taken[from_pool] == pooled[from_pool]
         && marked(taken[from_pool]))
    from_pool++;
  for (void *t : taken)
    free(t);
  mallopt(M_PERTURB, 0);
  return from_pool;
}

TEST(BlockPool, ReleasedBlockIsHandedOutAgain)
{
  block_pool_trim(0);
  void *a = chunk_of(BLOCK_POOL_BLOCK_SIZE);
  block_pool_chunk_free(a);
  EXPECT_EQ(block_pool_chunk_alloc(BLOCK_POOL_BLOCK_SIZE), a);
  // The pool is empty again: a new block.
  void *b = block_pool_chunk_alloc(BLOCK_POOL_BLOCK_SIZE);
  EXPECT_NE(b, a);
  free(a);
  free(b);
}

TEST(BlockPool, OtherSizesNeverTouchThePool)
{
  std::vector<void *> pooled = fill_pool(1);
  void *small = block_pool_chunk_alloc(4064);
  EXPECT_NE(small, pooled[0]);
  static_cast<obstack_chunk *>(small)->m_limit = static_cast<char *>(small) + 4064;
  block_pool_chunk_free(small); // freed, not pooled
  EXPECT_EQ(take_pooled(pooled, 2), 1u);
}

TEST(BlockPool, Trim)
{
  struct Case { long keep; size_t want; };
  static const Case cases[] = {{2, 2}, {0, 0}, {-3, 0}, {10, 5}, {5, 5}, {1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keep);
    std::vector<void *> pooled = fill_pool(5);
    block_pool_trim(c.keep);
    EXPECT_EQ(take_pooled(pooled, 6), c.want);
  }
}

TEST(BlockPool, ObstackChunksRecycle)
{
  block_pool_trim(0);
  obstack ob;
  obstack_start(&ob, BLOCK_POOL_BLOCK_SIZE, 0, block_pool_chunk_alloc, block_pool_chunk_free);
  void *first = ob.m_chunk;
  obstack_take(&ob, 1000);
  obstack_take(&ob, 70000); // a second, larger chunk: freed, not pooled
  void *second = ob.m_chunk;
  EXPECT_NE(second, first);
  obstack_release(&ob, nullptr);

  obstack again;
  obstack_start(&again, BLOCK_POOL_BLOCK_SIZE, 0, block_pool_chunk_alloc, block_pool_chunk_free);
  EXPECT_EQ(static_cast<void *>(again.m_chunk), first);
  obstack_release(&again, nullptr);
  block_pool_trim(0);
}

TEST(Vqgc, PlainHeapLayer)
{
  unsigned char *zeroed = static_cast<unsigned char *>(vqgc_internal_cleared_alloc(24, nullptr, 0, 0));
  for (int i = 0; i < 24; i++) {
    EXPECT_EQ(zeroed[i], 0);
  }
  zeroed = static_cast<unsigned char *>(vqgc_resize(zeroed, 100));
  zeroed[99] = 1;
  vqgc_dispose(zeroed);
  unsigned char *one = static_cast<unsigned char *>(vqgc_internal_cleared_alloc(0, nullptr, 0, 0));
  EXPECT_EQ(one[0], 0);
  vqgc_dispose(one);
  void *plain = vqgc_internal_alloc(10, nullptr, 5, 2);
  EXPECT_NE(plain, nullptr);
  vqgc_dispose(plain);
  EXPECT_EQ(vqgc_round_size(37), 37u);
  vqgc_grow_hint();
  vqgc_trim_hint();
}

void finalize(void *) {}

TEST(VqgcDeathTest, FinalizersAreRefused)
{
  EXPECT_DEATH(vqgc_internal_alloc(8, finalize, 0, 0), "internal compiler error: in vqgc_internal_alloc, at ");
  EXPECT_DEATH(vqgc_internal_cleared_alloc(8, finalize, 0, 0),
               "internal compiler error: in vqgc_internal_cleared_alloc, at ");
}

} // namespace
