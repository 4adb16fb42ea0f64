#include "util/stderr-hold.h"

#include "util/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// More than this is written at once rather than held.
const size_t held_limit = 64 * 1024;

struct stderr_hold {
  char *m_text = nullptr;  // held_limit bytes once anything is held
  volatile size_t m_length = 0;
  bool m_holding = false;
};

stderr_hold hold;

}  // namespace

void start_holding_stderr()
{
  hold.m_holding = true;
}

void stop_holding_stderr()
{
  flush_held_stderr();
  hold.m_holding = false;
  free(hold.m_text);
  hold.m_text = nullptr;
}

void hold_stderr_text(const char *text, size_t length)
{
  if (hold.m_holding && hold.m_length + length > held_limit)
    flush_held_stderr();
  if (!hold.m_holding || length > held_limit) {
    fwrite(text, 1, length, stderr);
    fflush(stderr);
    return;
  }
  if (!hold.m_text)
    hold.m_text = (char *)alloc_or_die(held_limit);
  memcpy(hold.m_text + hold.m_length, text, length);
  hold.m_length = hold.m_length + length;
}

void flush_held_stderr()
{
  size_t length = hold.m_length;
  if (length == 0)
    return;
  // Emptied first: a signal arriving during the write must not repeat it.
  hold.m_length = 0;
  fwrite(hold.m_text, 1, length, stderr);
  fflush(stderr);
}

void flush_held_stderr_from_signal()
{
  size_t length = hold.m_length;
  hold.m_length = 0;
  const char *p = hold.m_text;
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, p, length);
    if (written <= 0)
      return;
    p += written;
    length -= (size_t)written;
  }
}
