/*
 * Maps the collected-allocation calls onto the checked heap functions: allocation and resizing die
 * instead of returning null, disposal frees at once, sizes are never rounded and both hints do
 * nothing.
 */
#include "util/vqgc.h"

#include <cstdlib>

#include "util/alloc.h"
#include "util/check.h"

void *vqgc_internal_alloc(size_t size, vqgc_finalizer finalizer, size_t, size_t)
{
  VQ_ASSERT_IN(finalizer == nullptr, "vqgc_internal_alloc");
  return alloc_or_die(size);
}

void *vqgc_internal_cleared_alloc(size_t size, vqgc_finalizer finalizer, size_t, size_t)
{
  VQ_ASSERT_IN(finalizer == nullptr, "vqgc_internal_cleared_alloc");
  return calloc_or_die(size, 1);
}

void *vqgc_resize(void *block, size_t size)
{
  return realloc_or_die(block, size);
}

void vqgc_dispose(void *block)
{
  free(block);
}

size_t vqgc_round_size(size_t size)
{
  return size;
}

void vqgc_grow_hint(void) {}

void vqgc_trim_hint(void) {}
