// Small services over the operating system used by the driver, the option
// code and the diagnostics: the working directory, the process's CPU time,
// descriptor checks, stdio opening and the stack limit.
#pragma once

#include <cstdio>
#include <sys/resource.h>

// The current directory, found once and cached: the PWD text itself when it
// names the same directory as ".", else the system's answer. Null with errno
// set when the directory cannot be found; that answer is cached too.
const char *get_working_dir(void);
// User plus system CPU time of the process so far, in microseconds.
long process_run_time(void);
// 1 when the descriptor is open, else 0.
int fd_is_valid(int fd);

// Opening without changing the streams' locking: plain stdio on this host.
FILE *fopen_nolock(const char *path, const char *mode);
FILE *fdopen_nolock(int fd, const char *mode);
FILE *freopen_nolock(const char *path, const char *mode, FILE *stream);
void stream_unlock(FILE *stream);
void std_streams_unlock(void);
// The hexadecimal-digit table is built at compile time; kept for callers
// that set it up explicitly.
void hex_table_init(void);
// The value of a hexadecimal digit (either case), or -1 for any other byte.
inline int hex_digit_value(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Raises the soft stack limit towards `wanted` bytes within the hard limit;
// never lowers it and reports nothing.
void stack_limit_raise(rlim_t wanted);
// The decision behind stack_limit_raise: true with the soft limit to set, or
// false when the limits must stay as they are.
bool stack_limit_choose(rlim_t soft, rlim_t hard, rlim_t wanted, rlim_t *new_soft);
