// Entry of the compiler drivers.
#include "util/alloc.h"

#include <cstring>

int main(int argc, char **argv)
{
  (void)argc;
  const char *slash = strrchr(argv[0], '/');
  set_alloc_program_name(slash ? slash + 1 : argv[0]);
  return 0;
}
