// Internal consistency checks. A failed check never returns: it reports
// "internal compiler error: in FUNCTION, at FILE:LINE" and ends the process.
#pragma once

[[noreturn]] void report_failed_assertion(const char *file, int line, const char *function);

// Installed by the diagnostics, which turn a failed check into an internal
// error; programs without them print the bare report and abort. It receives
// the shortened file name.
extern void (*failed_assertion_handler)(const char *file, int line, const char *function);

// A source path of the build tree shortened for assertion texts: leading
// "../" parts go, and the prefix an absolute path shares with this source
// tree's own path is dropped up to a directory boundary.
const char *trim_source_path(const char *path);

#define VQ_ASSERT(expr) \
  ((expr) ? (void)0 : report_failed_assertion(__FILE__, __LINE__, __func__))
// For checks that name the operation that failed rather than the C++ function.
#define VQ_ASSERT_IN(expr, operation) \
  ((expr) ? (void)0 : report_failed_assertion(__FILE__, __LINE__, operation))
