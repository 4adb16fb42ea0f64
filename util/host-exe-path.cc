// This host publishes the running executable as the link /proc/self/exe; the
// target system answers the same question through sysctl.
#include "util/host-exe-path.h"

#include "util/alloc.h"

#include <cstdlib>
#include <unistd.h>

char *host_exe_path(void)
{
  for (size_t size = 256;; size *= 2) {
    char *buf = (char *)alloc_or_die(size);
    ssize_t len = readlink("/proc/self/exe", buf, size);
    if (len < 0) {
      free(buf);
      return nullptr;
    }
    if ((size_t)len < size) {
      buf[len] = '\0';
      return buf;
    }
    free(buf);
  }
}
