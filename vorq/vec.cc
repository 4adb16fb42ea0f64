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
  return alloc > desired ? alloc : desired;
}
