#include "util/block-pool.h"

#include <cstdlib>

#include "util/alloc.h"
#include "util/obstack.h"

namespace {

// A free block's first word links to the next free block.
struct free_block {
  free_block *m_next;
};

// Empty at program start; the pooled blocks live until the process ends.
free_block *pool_head = nullptr;

void free_chain(free_block *block)
{
  while (block) {
    free_block *next = block->m_next;
    free(block);
    block = next;
  }
}

} // namespace

void *block_pool_chunk_alloc(size_t size)
{
  if (size == BLOCK_POOL_BLOCK_SIZE && pool_head) {
    free_block *block = pool_head;
    pool_head = block->m_next;
    return block;
  }
  return alloc_or_die(size);
}

void block_pool_chunk_free(void *chunk)
{
  obstack_chunk *c = static_cast<obstack_chunk *>(chunk);
  size_t size = c->m_limit - reinterpret_cast<char *>(c);
  if (size != BLOCK_POOL_BLOCK_SIZE) {
    free(chunk);
    return;
  }
  free_block *block = static_cast<free_block *>(chunk);
  block->m_next = pool_head;
  pool_head = block;
}

void block_pool_trim(long n)
{
  if (n <= 0) {
    free_chain(pool_head);
    pool_head = nullptr;
    return;
  }
  free_block *last_kept = pool_head;
  for (long i = 1; i < n && last_kept; i++)
    last_kept = last_kept->m_next;
  if (!last_kept)
    return;
  free_chain(last_kept->m_next);
  last_kept->m_next = nullptr;
}
