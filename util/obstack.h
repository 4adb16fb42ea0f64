// Stack-ordered allocation: objects grow at the top of an obstack, are sealed,
// and are released only by cutting the stack back to an object, which frees it
// and everything sealed after it. The driver, the pretty-printer and the option
// code keep their texts on obstacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Header at the start of every chunk; the objects follow it.
struct obstack_chunk
{
  char *m_limit;         // one past the chunk's last byte
  obstack_chunk *m_prev; // the next older chunk, or null
};

struct obstack
{
  size_t m_chunk_size;     // size asked for ordinary new chunks
  obstack_chunk *m_chunk;  // newest chunk
  char *m_object_base;     // start of the growing object
  char *m_next_free;       // one past its last byte
  char *m_chunk_limit;     // one past the last usable byte of m_chunk
  size_t m_alignment_mask; // alignment - 1
  union
  {
    void *(*plain)(size_t);
    void *(*with_arg)(void *, size_t);
  } m_chunk_alloc;
  union
  {
    void (*plain)(void *);
    void (*with_arg)(void *, void *);
  } m_chunk_free;
  void *m_extra_arg;
  unsigned m_use_extra_arg : 1;
  // An empty object may have been sealed in the current chunk, so the chunk
  // must not be released by obstack_next_chunk.
  unsigned m_maybe_empty_object : 1;
  unsigned m_alloc_failed : 1;
};

// Called when a chunk cannot be had; must not return. Initially
// obstack_alloc_failure, which prints "memory exhausted" and exits with 1.
extern void (*obstack_failure_handler)(void);
[[noreturn]] void obstack_alloc_failure(void);

// An alignment of 0 means 16, a chunk size of 0 means 4064. Return 1.
int obstack_start(obstack *h, size_t chunk_size, size_t alignment, void *(*chunk_alloc)(size_t),
                  void (*chunk_free)(void *));
int obstack_start_with_arg(obstack *h, size_t chunk_size, size_t alignment,
                           void *(*chunk_alloc)(void *, size_t),
                           void (*chunk_free)(void *, void *), void *arg);
// Moves the growing object into a new chunk with room for n more bytes.
void obstack_next_chunk(obstack *h, size_t n);
// Frees `object` and everything sealed after it; null frees every chunk, and
// the obstack must then be started again. An address that no chunk holds
// aborts.
void obstack_release(obstack *h, void *object);
int obstack_contains(const obstack *h, const void *address);
// Bytes of all chunks, headers included.
size_t obstack_bytes_used(const obstack *h);

inline size_t obstack_room_left(const obstack *h)
{
  return h->m_chunk_limit - h->m_next_free;
}

inline void *obstack_object_base(const obstack *h)
{
  return h->m_object_base;
}

inline size_t obstack_object_length(const obstack *h)
{
  return h->m_next_free - h->m_object_base;
}

inline void obstack_reserve_bytes(obstack *h, size_t n)
{
  if (obstack_room_left(h) < n)
    obstack_next_chunk(h, n);
  h->m_next_free += n;
}

inline void obstack_append(obstack *h, const void *src, size_t n)
{
  if (obstack_room_left(h) < n)
    obstack_next_chunk(h, n);
  if (n)
    memcpy(h->m_next_free, src, n);
  h->m_next_free += n;
}

inline void obstack_append_nul(obstack *h, const void *src, size_t n)
{
  if (obstack_room_left(h) < n + 1)
    obstack_next_chunk(h, n + 1);
  if (n)
    memcpy(h->m_next_free, src, n);
  h->m_next_free[n] = '\0';
  h->m_next_free += n + 1;
}

inline void obstack_append_byte(obstack *h, int c)
{
  if (h->m_next_free == h->m_chunk_limit)
    obstack_next_chunk(h, 1);
  *h->m_next_free++ = (char)c;
}

inline void obstack_append_ptr(obstack *h, const void *value)
{
  obstack_append(h, &value, sizeof value);
}

// Ends the growing object and returns its start; the next object begins at
// the next aligned address.
inline void *obstack_seal(obstack *h)
{
  char *object = h->m_object_base;
  if (h->m_next_free == object)
    h->m_maybe_empty_object = 1;
  uintptr_t aligned = ((uintptr_t)h->m_next_free + h->m_alignment_mask) & ~(uintptr_t)h->m_alignment_mask;
  uintptr_t limit = (uintptr_t)h->m_chunk_limit;
  h->m_next_free = aligned > limit ? h->m_chunk_limit : (char *)aligned;
  h->m_object_base = h->m_next_free;
  return object;
}

inline void *obstack_take(obstack *h, size_t n)
{
  obstack_reserve_bytes(h, n);
  return obstack_seal(h);
}

inline void *obstack_dup(obstack *h, const void *src, size_t n)
{
  obstack_append(h, src, n);
  return obstack_seal(h);
}

inline void obstack_cut_back(obstack *h, void *object)
{
  uintptr_t p = (uintptr_t)object;
  if ((uintptr_t)h->m_chunk < p && p < (uintptr_t)h->m_chunk_limit)
    h->m_object_base = h->m_next_free = (char *)object;
  else
    obstack_release(h, object);
}
