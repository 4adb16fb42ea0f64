// A small C++ program for trying the driver.
#include <cstdio>

int main()
{
  std::puts("hello from vorq");
  return 0;
}
