// The collected-memory allocation interface. Containers that may live in
// collected memory allocate through it; in the drivers it is a plain heap
// layer: nothing is ever collected and release is immediate.
#pragma once

#include <cstddef>

// Called for an object the collector frees; the drivers never pass one.
typedef void (*vqgc_finalizer)(void *);

// `finalizer` must be null; the two counts are ignored here.
void *vqgc_internal_alloc(size_t size, vqgc_finalizer finalizer, size_t element_size, size_t count);
// As above, zero-filled (at least one byte).
void *vqgc_internal_cleared_alloc(size_t size, vqgc_finalizer finalizer, size_t element_size,
                                  size_t count);
void *vqgc_resize(void *block, size_t size);
void vqgc_dispose(void *block);
size_t vqgc_round_size(size_t size);
// Collection hooks: nothing to do without a collector.
void vqgc_grow_hint(void);
void vqgc_trim_hint(void);
