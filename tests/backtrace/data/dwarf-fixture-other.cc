// The second unit of the backtrace reader's test program.
#include <cstdio>

namespace {
struct counter {
  int n = 0;
  __attribute__((noinline)) void bump(int by) { n += by + puts("bump"); }
};
}  // namespace

int other_unit(int x)
{
  counter c;
  for (int i = 0; i < x; i++)
    c.bump(i);
  return c.n;
}
