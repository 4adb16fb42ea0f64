#include "backtrace/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t LARGE_BLOCK = 65536;

size_t round_up(size_t n, size_t unit)
{
  return (n + unit - 1) / unit * unit;
}

// Nobody waits for the lock: who finds it taken maps new pages or leaks.
bool take_lock(bt_state *state)
{
  return !state->threaded || __atomic_exchange_n(&state->alloc_lock, 1, __ATOMIC_ACQUIRE) == 0;
}

void drop_lock(bt_state *state)
{
  if (state->threaded)
    __atomic_store_n(&state->alloc_lock, 0, __ATOMIC_RELEASE);
}

// The bytes a block really holds: whoever got a block at an 8-byte boundary
// got it rounded up to 8 bytes, even when it gives back the size it asked for.
size_t held_size(const void *p, size_t size)
{
  return reinterpret_cast<uintptr_t>(p) % 8 == 0 ? round_up(size, 8) : size;
}

// Joins the block with the listed blocks right before and after it, which
// leave the list. Without this, a block cut for a small request could never
// serve a large one again, and a state that decodes the same input over and
// over would map new pages every time.
bool join_neighbours(bt_state *state, void **p, size_t *size)
{
  char *start = static_cast<char *>(*p);
  char *end = start + held_size(start, *size);
  bool joined = false;
  for (bt_free_block **link = &state->free_list; *link;) {
    bt_free_block *block = *link;
    char *block_start = reinterpret_cast<char *>(block);
    char *block_end = block_start + held_size(block, block->size);
    if (block_end == start || block_start == end) {
      *link = block->next;
      start = std::min(start, block_start);
      end = std::max(end, block_end);
      joined = true;
      continue;
    }
    link = &block->next;
  }
  if (joined) {
    *p = start;
    *size = size_t(end - start);
  }
  return joined;
}

// Puts a block on the list, joined with its listed neighbours; a block of
// less than 16 bytes that has none is dropped. With the list full, the
// smaller of the new block and the first smallest listed one is dropped.
void bt_free_locked(bt_state *state, void *p, size_t size)
{
  if (!join_neighbours(state, &p, &size) && size < sizeof(bt_free_block))
    return;
  int count = 0;
  bt_free_block **smallest = nullptr;
  for (bt_free_block **link = &state->free_list; *link; link = &(*link)->next) {
    count++;
    if (!smallest || (*link)->size < (*smallest)->size)
      smallest = link;
  }
  if (count >= BT_FREE_LIST_MAX) {
    if (size <= (*smallest)->size)
      return;
    *smallest = (*smallest)->next;
  }
  bt_free_block *block = static_cast<bt_free_block *>(p);
  block->next = state->free_list;
  block->size = size;
  state->free_list = block;
}

// The first listed block that holds `size` bytes, unlinked, with what it has
// beyond the rounded size given back; null when none fits.
void *take_from_list(bt_state *state, size_t size)
{
  for (bt_free_block **link = &state->free_list; *link; link = &(*link)->next) {
    bt_free_block *block = *link;
    if (block->size < size)
      continue;
    *link = block->next;
    size_t rounded = round_up(size, 8);
    if (rounded < block->size && block->size - rounded >= sizeof(bt_free_block))
      bt_free_locked(state, reinterpret_cast<char *>(block) + rounded, block->size - rounded);
    return block;
  }
  return nullptr;
}

}  // namespace

void *bt_alloc(bt_state *state, size_t size, bt_error_fn error_fn, void *data)
{
  void *p = nullptr;
  if (take_lock(state)) {
    p = take_from_list(state, size);
    drop_lock(state);
  }
  if (p)
    return p;

  size_t page = getpagesize();
  if (size > SIZE_MAX - page) {
    if (error_fn)
      error_fn(data, "mmap", ENOMEM);
    return nullptr;
  }
  size_t length = round_up(size, page);
  p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    if (error_fn)
      error_fn(data, "mmap", errno);
    return nullptr;
  }
  size_t rounded = round_up(size, 8);
  if (rounded < length)
    bt_free(state, static_cast<char *>(p) + rounded, length - rounded, error_fn, data);
  return p;
}

void bt_free(bt_state *state, void *p, size_t size, bt_error_fn, void *)
{
  size_t page = getpagesize();
  if (size >= LARGE_BLOCK && reinterpret_cast<uintptr_t>(p) % page == 0 && size % page == 0 &&
      munmap(p, size) == 0)
    return;
  if (size == 0 || !take_lock(state))
    return;
  bt_free_locked(state, p, size);
  drop_lock(state);
}

void *bt_vec_grow(bt_state *state, size_t n, bt_error_fn error_fn, void *data, bt_vec *vec)
{
  if (n > vec->spare) {
    if (n > SIZE_MAX / 32 || vec->used > SIZE_MAX / 32 - n) {
      if (error_fn)
        error_fn(data, "mmap", ENOMEM);
      return nullptr;
    }
    size_t page = getpagesize();
    size_t capacity;
    if (vec->used == 0) {
      capacity = 16 * n;
    } else {
      size_t total = vec->used + n;
      capacity = total < page ? std::min(2 * total, page) : round_up(2 * total, page);
    }
    void *base = bt_alloc(state, capacity, error_fn, data);
    if (!base)
      return nullptr;
    if (vec->used)
      memcpy(base, vec->base, vec->used);
    if (vec->base)
      bt_free(state, vec->base, vec->used + vec->spare, error_fn, data);
    vec->base = base;
    vec->spare = capacity - vec->used;
  }
  void *room = static_cast<char *>(vec->base) + vec->used;
  vec->used += n;
  vec->spare -= n;
  return room;
}

void *bt_vec_finish(bt_vec *vec)
{
  void *base = vec->base;
  vec->base = static_cast<char *>(vec->base) + vec->used;
  vec->used = 0;
  return base;
}

int bt_vec_release(bt_state *state, bt_vec *vec, bt_error_fn error_fn, void *data)
{
  size_t rounding = round_up(vec->used, 8) - vec->used;
  if (vec->spare > rounding)
    bt_free(state, static_cast<char *>(vec->base) + vec->used + rounding, vec->spare - rounding,
            error_fn, data);
  vec->spare = 0;
  if (vec->used == 0)
    vec->base = nullptr;
  return 1;
}
