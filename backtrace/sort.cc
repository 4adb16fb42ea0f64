/*
 * Partitions around the middle element, swaps the pivot to its final index, then recurses into the
 * smaller side and loops on the larger one.
 */
#include "backtrace/sort.h"

namespace {

void swap_elements(char *a, char *b, size_t size)
{
  for (size_t i = 0; i < size; i++) {
    char byte = a[i];
    a[i] = b[i];
    b[i] = byte;
  }
}

}  // namespace

void bt_sort(void *base, size_t count, size_t element_size,
             int (*compare)(const void *, const void *))
{
  char *first = static_cast<char *>(base);
  while (count >= 2) {
    // The middle element is the pivot, held at index 0 while partitioning.
    swap_elements(first, first + count / 2 * element_size, element_size);
    size_t mid = 0;
    for (size_t i = 1; i < count; i++) {
      // Only elements that compare below the pivot move to the front; equal ones stay on the
      // right.
      if (compare(first, first + i * element_size) > 0) {
        mid++;
        if (i != mid)
          swap_elements(first + mid * element_size, first + i * element_size, element_size);
      }
    }
    // The pivot lands at index mid: with count 5 and two smaller elements, it goes to index 2,
    // leaving a right part of 2.
    if (mid > 0)
      swap_elements(first, first + mid * element_size, element_size);

    char *right = first + (mid + 1) * element_size;
    size_t right_count = count - mid - 1;
    // True when the left part is the smaller one.
    if (2 * mid < count) {
      bt_sort(first, mid, element_size, compare);
      first = right;
      count = right_count;
    } else {
      bt_sort(right, right_count, element_size, compare);
      count = mid;
    }
  }
}
