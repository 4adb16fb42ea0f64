/*
 * Shortens source paths for assertion reports and carries the report itself: flush held stderr,
 * call the installed handler if any, else print the report and abort.
 */
#include "util/check.h"

#include "util/stderr-hold.h"

#include <cstdio>
#include <cstdlib>

void (*failed_assertion_handler)(const char *file, int line, const char *function);

const char *trim_source_path(const char *path)
{
  const char *start = path;
  const char *p = path;
  while (p[0] == '.' && p[1] == '.' && p[2] == '/')
    p += 3;
  if (*p == '/') {
    const char *absolute = p;
    const char *own = __FILE__;
    while (*p && *p == *own) {
      p++;
      own++;
    }
    // Sharing only the root says nothing about the build tree.
    if (p - absolute <= 1)
      return absolute;
  }
  // "/build/src/lib/y.cc" against "/build/src/util/check.cc" stops after "/build/src/l", then
  // backs up to "lib/y.cc".
  while (p > start && p[-1] != '/')
    p--;
  return p;
}

void report_failed_assertion(const char *file, int line, const char *function)
{
  const char *shortened = trim_source_path(file);
  flush_held_stderr();
  if (failed_assertion_handler)
    failed_assertion_handler(shortened, line, function);
  fprintf(stderr, "internal compiler error: in %s, at %s:%d\n", function, shortened, line);
  abort();
}
