// The backtrace reader's in-place sort of its tables: a quicksort that
// recurses only into the smaller part, so its depth stays logarithmic, and
// swaps byte by byte, so any element size works. It is not stable.
#pragma once

#include <cstddef>

// compare(a, b) is negative, 0 or positive as for qsort.
void bt_sort(void *base, size_t count, size_t element_size,
             int (*compare)(const void *, const void *));
