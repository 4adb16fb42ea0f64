// Interim until the diagnostics subsystem lands: the few reporting functions
// the option code calls, printing "PROGRAM: error: " or "PROGRAM: note: " and
// the message to standard error, with %qs, %q.*s and %<...%> quoted by plain
// apostrophes; groups do nothing.
#pragma once

#include <cstdint>

typedef uint32_t location_t;

// The name that prefixes every report; null or empty prints no prefix.
extern const char *diagnostic_program_name;
// The number of errors reported so far.
extern unsigned diagnostic_error_count;

void error_at(location_t location, const char *format, ...);
void warning_at(location_t location, int option_id, const char *format, ...);
void inform(location_t location, const char *format, ...);
// Reports "fatal error: ", then "compilation terminated." and ends the
// process with status 1.
[[noreturn]] void fatal_error(location_t location, const char *format, ...);
// Reports at the current input location, which the drivers never set.
void error_here(const char *format, ...);
void warning_here(int option_id, const char *format, ...);

struct scoped_diag_group {
  scoped_diag_group() {}
  ~scoped_diag_group() {}
  scoped_diag_group(const scoped_diag_group &) = delete;
  scoped_diag_group &operator=(const scoped_diag_group &) = delete;
};
