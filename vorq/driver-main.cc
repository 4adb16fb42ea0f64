// Entry of the compiler drivers.
#include "vorq/driver.h"

int main(int argc, char **argv)
{
  compiler_driver driver(false, false);
  return driver.run(argc, argv);
}
