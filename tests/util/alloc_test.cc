#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Alloc, ZeroSizeGivesUsableBlock)
{
  char *p = (char *)alloc_or_die(0);
  p[0] = 'x';
  free(p);
}
