// Plain-text reports for the option code (see the header).
#include "vorq/diagnostic-interim.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/alloc.h"

// Zero-initialised as globals, so no prefix is printed until a name is set.
const char *diagnostic_program_name;
unsigned diagnostic_error_count;

// Interprets only the directives handled below; the argument list is passed by pointer so that
// every va_arg advances the same list.
static void report(const char *kind, const char *format, va_list *ap)
{
  if (diagnostic_program_name && *diagnostic_program_name)
    fprintf(stderr, "%s: ", diagnostic_program_name);
  fprintf(stderr, "%s: ", kind);
  for (const char *p = format; *p; p++) {
    if (*p != '%') {
      fputc(*p, stderr);
      continue;
    }
    p++;
    // Both %< and %> print an apostrophe, so "%<-O2%>" prints '-O2'.
    if (*p == '<' || *p == '>') {
      fputc('\'', stderr);
    } else if (*p == '%') {
      fputc('%', stderr);
    } else if (*p == 'd') {
      fprintf(stderr, "%d", va_arg(*ap, int));
    } else if (*p == 's') {
      fputs(va_arg(*ap, const char *), stderr);
    } else if (p[0] == 'q' && p[1] == 's') {
      fprintf(stderr, "'%s'", va_arg(*ap, const char *));
      p++;
    } else if (strncmp(p, "q.*s", 4) == 0) {
      int n = va_arg(*ap, int);
      const char *s = va_arg(*ap, const char *);
      fprintf(stderr, "'%.*s'", n, s);
      // This moves onto the final 's'; the loop's own step then goes past it.
      p += 3;
    } else {
      fputc('%', stderr);
      if (!*p)
        break;
      fputc(*p, stderr);
    }
  }
  fputc('\n', stderr);
}

static void report_va(const char *kind, const char *format, va_list ap)
{
  va_list copy;
  // report reads the copy, which leaves the caller's list untouched.
  va_copy(copy, ap);
  report(kind, format, &copy);
  va_end(copy);
}

void error_at(location_t, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("error", format, ap);
  va_end(ap);
  // Only errors are counted; warnings and notes leave the count as it is.
  diagnostic_error_count++;
}

void warning_at(location_t, int, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("warning", format, ap);
  va_end(ap);
}

void inform(location_t, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("note", format, ap);
  va_end(ap);
}

void error_here(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("error", format, ap);
  va_end(ap);
  diagnostic_error_count++;
}

void warning_here(int, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("warning", format, ap);
  va_end(ap);
}

void fatal_error(location_t, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  report_va("fatal error", format, ap);
  va_end(ap);
  fputs("compilation terminated.\n", stderr);
  exit_with_cleanup(1);
}
