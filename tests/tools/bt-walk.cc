// Walks its own stack through the backtrace reader and prints each frame as
// "function file:line" (the file's base name), one per line, then the walk's
// result. Built with and without position independence, optimised, so that
// some calls are inlined.
//   bt-walk chain SKIP   the noinline chain first -> second -> third walks
//   bt-walk stop         the frame callback stops the walk at once
//   bt-walk inlined      the walk is made from a function inlined twice
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backtrace/backtrace.h"

namespace {

bt_state *state;
int frames_seen;

int print_frame(void *data, uintptr_t, const char *file, int line, const char *function)
{
  frames_seen++;
  const char *base = file ? strrchr(file, '/') : nullptr;
  printf("%s %s:%d\n", function ? function : "??", base ? base + 1 : file ? file : "??", line);
  int stop_after = *static_cast<int *>(data);
  return stop_after > 0 && frames_seen >= stop_after;
}

void print_error(void *, const char *message, int errnum)
{
  printf("error: %s (%d)\n", message, errnum);
}

__attribute__((noinline)) int walk(int skip, int stop_after)
{
  return bt_walk_frames(state, skip, print_frame, print_error, &stop_after);  // WALK
}

}  // namespace

__attribute__((noinline)) int third(int skip)
{
  int r = walk(skip, 0);  // WALK-THIRD
  return r + 1;
}

__attribute__((noinline)) int second(int skip)
{
  int r = third(skip);  // CALL-THIRD
  return r + 1;
}

__attribute__((noinline)) int first(int skip)
{
  int r = second(skip);  // CALL-SECOND
  return r + 1;
}

static inline __attribute__((always_inline)) int inlined_inner(int x)
{
  return walk(0, 0) + x;  // WALK-INLINED
}

static inline __attribute__((always_inline)) int inlined_outer(int x)
{
  return inlined_inner(x) * 2;  // CALL-INNER
}

__attribute__((noinline)) int holder(int x)
{
  return inlined_outer(x) + 1;  // CALL-OUTER
}

int main(int argc, char **argv)
{
  state = bt_make_state(nullptr, 0, print_error, nullptr);
  if (!state || argc < 2)
    return 2;
  int result = 0;
  int stop_at_first = 1;
  if (strcmp(argv[1], "chain") == 0 && argc == 3)
    result = first(atoi(argv[2]));  // CALL-FIRST
  else if (strcmp(argv[1], "stop") == 0)
    result = bt_walk_frames(state, 0, print_frame, print_error, &stop_at_first);
  else if (strcmp(argv[1], "inlined") == 0)
    result = holder(argc);  // CALL-HOLDER
  printf("result %d\n", result);
  return 0;
}
