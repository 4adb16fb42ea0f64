#include "util/check.h"

#include <cstdio>
#include <cstdlib>

// Until the diagnostic context exists this prints the bare report and aborts;
// the diagnostics replace it with their own internal-error path.
void report_failed_assertion(const char *file, int line, const char *function)
{
  fprintf(stderr, "internal compiler error: in %s, at %s:%d\n", function, file, line);
  abort();
}
