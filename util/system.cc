/*
 * Thin wrappers over POSIX calls. The working directory is found once and cached together with any
 * failure. The CPU time sums the user and system times from getrusage. Raising the stack limit
 * reads the current limits, lets stack_limit_choose decide, and sets only what it returns.
 */
#include "util/system.h"

#include "util/alloc.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Found once per process; a later change of directory is not seen.
static const char *working_dir_cache;
static int working_dir_errno;

// PWD keeps the user's spelling (symbolic links included), so it is preferred
// whenever it still names the current directory.
static const char *pwd_if_current(void)
{
  const char *pwd = getenv("PWD");
  struct stat pwd_stat, dot_stat;
  // An absolute PWD counts only when it is on the same device and inode as ".".
  if (pwd && *pwd == '/' && stat(pwd, &pwd_stat) == 0 && stat(".", &dot_stat) == 0
      && pwd_stat.st_ino == dot_stat.st_ino && pwd_stat.st_dev == dot_stat.st_dev)
    return pwd;
  return nullptr;
}

const char *get_working_dir(void)
{
  if (working_dir_cache)
    return working_dir_cache;
  // A cached failure is reported again through errno without retrying.
  errno = working_dir_errno;
  if (errno)
    return nullptr;
  if (const char *pwd = pwd_if_current())
    return working_dir_cache = pwd;
  // getcwd fails with ERANGE while the buffer is too short, so the size doubles (1025, 2050, ...)
  // until the name fits; any other error is cached.
  for (size_t size = 1025;; size *= 2)
    {
      char *buffer = (char *)alloc_or_die(size);
      if (getcwd(buffer, size))
        return working_dir_cache = buffer;
      int failure = errno;
      free(buffer);
      if (failure != ERANGE)
        {
          working_dir_errno = errno = failure;
          return nullptr;
        }
    }
}

long process_run_time(void)
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec
         + usage.ru_stime.tv_usec;
}

int fd_is_valid(int fd)
{
  return fcntl(fd, F_GETFD) >= 0;
}

FILE *fopen_nolock(const char *path, const char *mode)
{
  return fopen(path, mode);
}

FILE *fdopen_nolock(int fd, const char *mode)
{
  return fdopen(fd, mode);
}

FILE *freopen_nolock(const char *path, const char *mode, FILE *stream)
{
  return freopen(path, mode, stream);
}

void stream_unlock(FILE *)
{
}

void std_streams_unlock(void)
{
}

void hex_table_init(void)
{
}

bool stack_limit_choose(rlim_t soft, rlim_t hard, rlim_t wanted, rlim_t *new_soft)
{
  // An unlimited or large enough soft limit stays. Example: soft 8 MiB, hard 12 MiB and wanted 16
  // MiB give 12 MiB; with an unlimited hard limit they give 16 MiB.
  if (soft == RLIM_INFINITY || soft >= wanted)
    return false;
  if (hard == RLIM_INFINITY)
    {
      *new_soft = wanted;
      return true;
    }
  if (soft >= hard)
    return false;
  *new_soft = wanted < hard ? wanted : hard;
  return true;
}

void stack_limit_raise(rlim_t wanted)
{
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0)
    return;
  if (stack_limit_choose(limit.rlim_cur, limit.rlim_max, wanted, &limit.rlim_cur))
    setrlimit(RLIMIT_STACK, &limit);
}
