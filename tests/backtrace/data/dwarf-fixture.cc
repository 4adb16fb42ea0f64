// Compiled by the backtrace reader's tests at several optimisation levels and
// debug-information formats; its functions, inlined calls, templates and
// namespaces are what the reader must describe.
#include <cstdio>

namespace shapes {
struct square {
  int side;
  int area() const;
};
int square::area() const
{
  return side * side;
}
template <class T>
T twice(T v)
{
  return v + v;
}
}  // namespace shapes

static int leaf(int x)
{
  return x * 3 + printf("%d\n", x);
}

static inline int middle(int x)
{
  int a = leaf(x);
  int b = leaf(x + 1);
  return a + b;
}

__attribute__((noinline)) int outer(int x)
{
  return middle(x) * 2;
}

int other_unit(int x);

int main(int argc, char **)
{
  shapes::square s{argc};
  long t = shapes::twice<long>(argc);
  return outer(argc) + s.area() + int(t) + other_unit(argc);
}
