/*
 * Grows vec capacities and turns a char vector into a C string the caller owns.
 */
#include "vorq/vec.h"

unsigned calculate_allocation_1(unsigned alloc, unsigned desired)
{
  VQ_ASSERT(alloc < desired);
  if (alloc == 0)
    alloc = 4;
  else if (alloc < 16)
    alloc *= 2;
  else
    alloc = alloc * 3 / 2;
  // Example: alloc 20 and desired 25 give 30, since 20*3/2 is 30; desired 40 exceeds 30, so 40.
  return alloc > desired ? alloc : desired;
}

char *release_as_string(vec<char> &text)
{
  unsigned length = text.length();
  char *string = static_cast<char *>(alloc_or_die(length + 1));
  if (length)
    memcpy(string, text.address(), length);
  string[length] = '\0';
  text.discard_storage();
  return string;
}
