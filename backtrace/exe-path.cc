/*
 * Asks the system, through a four-number sysctl name, for the running executable's path. On
 * FreeBSD it sizes a buffer and then fills it; on other systems it always returns null.
 */
#include "backtrace/exe-path.h"

#include "backtrace/memory.h"

#if defined(__FreeBSD__)
#include <sys/types.h>
#include <sys/sysctl.h>

char *bt_exe_path_by_sysctl(bt_state *state, const int name[4], bt_error_fn error_fn, void *data,
                            size_t *size)
{
  size_t len = 0;
  // A first call without a buffer only reports the needed length. A zero length counts as no such
  // name.
  if (sysctl(name, 4, nullptr, &len, nullptr, 0) < 0 || len == 0)
    return nullptr;
  char *path = static_cast<char *>(bt_alloc(state, len, error_fn, data));
  if (!path)
    return nullptr;
  if (sysctl(name, 4, path, &len, nullptr, 0) < 0) {
    bt_free(state, path, len, error_fn, data);
    return nullptr;
  }
  *size = len;
  // The caller owns the buffer and frees it with the size from *size.
  return path;
}

#else

// Elsewhere the /proc paths name the executable.
char *bt_exe_path_by_sysctl(bt_state *, const int *, bt_error_fn, void *, size_t *)
{
  return nullptr;
}

#endif
