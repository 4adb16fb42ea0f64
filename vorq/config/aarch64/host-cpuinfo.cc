// The processor description of the host.  Hosts without /proc/cpuinfo (and
// tests) name a file of the same form in VORQ_CPUINFO.
#include "vorq/config/aarch64/host-cpuinfo.h"

#include <cstdlib>

FILE *open_host_cpuinfo()
{
  const char *path = getenv("VORQ_CPUINFO");
  if (!path)
    path = "/proc/cpuinfo";
  return fopen(path, "r");
}
