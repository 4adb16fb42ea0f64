// Test tool: reads one name per line on standard input and writes per line
// the demangled text, or the line unchanged when it is no mangled name.
//
//   demangle-filter [-p] [-t] [-v] [-j] [--options=N]
//
// By default the parameters are printed (-p turns them off), -t reads bare
// types, -v spells the standard abbreviations in full, -j prints Java style;
// --options=N gives the option bits outright.
#include "backtrace/demangle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int parse_options(int argc, char **argv, int *options)
{
  *options = DEMANGLE_PARAMS | DEMANGLE_ANSI;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (strcmp(a, "-p") == 0)
      *options &= ~DEMANGLE_PARAMS;
    else if (strcmp(a, "-t") == 0)
      *options |= DEMANGLE_TYPES;
    else if (strcmp(a, "-v") == 0)
      *options |= DEMANGLE_VERBOSE;
    else if (strcmp(a, "-j") == 0)
      *options |= DEMANGLE_JAVA;
    else if (strncmp(a, "--options=", 10) == 0)
      *options = (int)strtol(a + 10, nullptr, 0);
    else {
      fprintf(stderr, "demangle-filter: unknown argument '%s'\n", a);
      return 0;
    }
  }
  return 1;
}

int main(int argc, char **argv)
{
  int options;
  if (!parse_options(argc, argv, &options))
    return 2;
  char *line = nullptr;
  size_t size = 0;
  ssize_t len;
  while ((len = getline(&line, &size, stdin)) > 0) {
    if (line[len - 1] == '\n')
      line[--len] = '\0';
    // The sink may already have written part of a name that then fails to
    // print; collect it first so that a failure shows the input unchanged.
    dm_growable_string out;
    if (demangle_to_sink(line, options, dm_growable_string_append, &out) && out.m_buf)
      fputs(out.m_buf, stdout);
    else
      fputs(line, stdout);
    free(out.m_buf);
    fputc('\n', stdout);
  }
  free(line);
  return 0;
}
