/*
 * Manages obstacks as a chain of chunks, linked newest first through m_prev. Each chunk starts
 * with an obstack_chunk header, followed by objects at aligned addresses. obstack_start or
 * obstack_start_with_arg records the caller's chunk allocator and makes the first chunk. The
 * inline appenders in the header call obstack_next_chunk when room runs out; it moves the growing
 * object into a larger chunk. obstack_release frees newer chunks back to the one holding a given
 * object. Every failure to get a chunk ends in obstack_failure_handler.
 */
#include "util/obstack.h"

#include "util/check.h"

#include <cstdio>
#include <cstdlib>

void (*obstack_failure_handler)(void) = obstack_alloc_failure;

void obstack_alloc_failure(void)
{
  fprintf(stderr, "%s\n", "memory exhausted");
  exit(1);
}

[[noreturn]] static void obstack_fail(void)
{
  // The handler is a replaceable pointer, so a replacement might return.
  obstack_failure_handler();
  // A handler that returns leaves no chunk to continue with.
  abort();
}

static char *align_up(char *address, size_t mask)
{
  // With mask 15, address 0x1009 rounds up to 0x1010; an already aligned address is unchanged.
  return (char *)(((uintptr_t)address + mask) & ~(uintptr_t)mask);
}

static char *first_object(const obstack *h, obstack_chunk *chunk)
{
  return align_up((char *)chunk + sizeof(obstack_chunk), h->m_alignment_mask);
}

static obstack_chunk *call_chunk_alloc(obstack *h, size_t size)
{
  void *block = h->m_use_extra_arg ? h->m_chunk_alloc.with_arg(h->m_extra_arg, size)
                                   : h->m_chunk_alloc.plain(size);
  if (!block)
    obstack_fail();
  return (obstack_chunk *)block;
}

static void call_chunk_free(obstack *h, obstack_chunk *chunk)
{
  if (h->m_use_extra_arg)
    h->m_chunk_free.with_arg(h->m_extra_arg, chunk);
  else
    h->m_chunk_free.plain(chunk);
}

static int start(obstack *h, size_t chunk_size, size_t alignment)
{
  // The mask works only for a power of two; 16 gives mask 15.
  if (alignment == 0)
    alignment = 16;
  VQ_ASSERT((alignment & (alignment - 1)) == 0);
  h->m_alignment_mask = alignment - 1;
  h->m_chunk_size = chunk_size ? chunk_size : 4064;
  obstack_chunk *chunk = call_chunk_alloc(h, h->m_chunk_size);
  h->m_chunk = chunk;
  h->m_object_base = h->m_next_free = first_object(h, chunk);
  // The header counts inside m_chunk_size, so the room for objects is smaller than the chunk.
  h->m_chunk_limit = chunk->m_limit = (char *)chunk + h->m_chunk_size;
  chunk->m_prev = nullptr;
  h->m_maybe_empty_object = 0;
  h->m_alloc_failed = 0;
  return 1;
}

int obstack_start(obstack *h, size_t chunk_size, size_t alignment, void *(*chunk_alloc)(size_t),
                  void (*chunk_free)(void *))
{
  h->m_chunk_alloc.plain = chunk_alloc;
  h->m_chunk_free.plain = chunk_free;
  h->m_extra_arg = nullptr;
  h->m_use_extra_arg = 0;
  return start(h, chunk_size, alignment);
}

int obstack_start_with_arg(obstack *h, size_t chunk_size, size_t alignment,
                           void *(*chunk_alloc)(void *, size_t),
                           void (*chunk_free)(void *, void *), void *arg)
{
  h->m_chunk_alloc.with_arg = chunk_alloc;
  h->m_chunk_free.with_arg = chunk_free;
  h->m_extra_arg = arg;
  h->m_use_extra_arg = 1;
  return start(h, chunk_size, alignment);
}

void obstack_next_chunk(obstack *h, size_t n)
{
  obstack_chunk *old_chunk = h->m_chunk;
  // The new size is the object's bytes plus n, plus the mask so the first object can be aligned,
  // plus slack of one eighth of the object plus 100. Example: object 800, n 50, mask 15 gives 865
  // + 200 = 1065, which rises to the default 4064. Each sum is checked for wraparound before use.
  size_t object_size = h->m_next_free - h->m_object_base;
  size_t sum1 = object_size + n;
  size_t sum2 = sum1 + h->m_alignment_mask;
  size_t slack = object_size / 8 + 100;
  if (sum1 < n || sum2 < sum1 || sum2 + slack < sum2)
    obstack_fail();
  size_t new_size = sum2 + slack;
  if (new_size < h->m_chunk_size)
    new_size = h->m_chunk_size;

  obstack_chunk *chunk = call_chunk_alloc(h, new_size);
  chunk->m_prev = old_chunk;
  h->m_chunk_limit = chunk->m_limit = (char *)chunk + new_size;
  h->m_chunk = chunk;

  char *object = first_object(h, chunk);
  if (object_size)
    memcpy(object, h->m_object_base, object_size);

  // The old chunk held nothing but the object just moved: give it back.
  if (old_chunk && !h->m_maybe_empty_object && h->m_object_base == first_object(h, old_chunk))
    {
      // Relinking past the old chunk keeps the chain whole once that chunk is freed.
      chunk->m_prev = old_chunk->m_prev;
      call_chunk_free(h, old_chunk);
    }
  h->m_object_base = object;
  h->m_next_free = object + object_size;
  h->m_maybe_empty_object = 0;
}

static bool chunk_holds(const obstack_chunk *chunk, const void *address)
{
  uintptr_t p = (uintptr_t)address;
  // The lower bound is strict because an object never starts at the header. The limit itself
  // counts, because obstack_seal can leave the next object's base exactly at m_limit.
  return (uintptr_t)chunk < p && p <= (uintptr_t)chunk->m_limit;
}

void obstack_release(obstack *h, void *object)
{
  obstack_chunk *chunk = h->m_chunk;
  while (chunk && !chunk_holds(chunk, object))
    {
      obstack_chunk *prev = chunk->m_prev;
      call_chunk_free(h, chunk);
      chunk = prev;
      // The chunk that becomes current may now hold a sealed empty object, so obstack_next_chunk
      // must not free it.
      h->m_maybe_empty_object = 1;
    }
  if (chunk)
    {
      // The next object starts at the released address, which reuses its space.
      h->m_object_base = h->m_next_free = (char *)object;
      h->m_chunk_limit = chunk->m_limit;
      h->m_chunk = chunk;
    }
  else if (object)
    abort();
  else
    {
      // A null object frees every chunk and leaves nothing to allocate from.
      h->m_chunk = nullptr;
      h->m_object_base = h->m_next_free = h->m_chunk_limit = nullptr;
    }
}

int obstack_contains(const obstack *h, const void *address)
{
  for (const obstack_chunk *chunk = h->m_chunk; chunk; chunk = chunk->m_prev)
    if (chunk_holds(chunk, address))
      return 1;
  return 0;
}

size_t obstack_bytes_used(const obstack *h)
{
  size_t total = 0;
  for (const obstack_chunk *chunk = h->m_chunk; chunk; chunk = chunk->m_prev)
    total += chunk->m_limit - (char *)chunk;
  return total;
}
