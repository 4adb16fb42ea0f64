// Internal consistency checks. A failed check never returns: it reports
// "internal compiler error: in FUNCTION, at FILE:LINE" and ends the process.
#pragma once

[[noreturn]] void report_failed_assertion(const char *file, int line, const char *function);

#define VQ_ASSERT(expr) \
  ((expr) ? (void)0 : report_failed_assertion(__FILE__, __LINE__, __func__))
// For checks that name the operation that failed rather than the C++ function.
#define VQ_ASSERT_IN(expr, operation) \
  ((expr) ? (void)0 : report_failed_assertion(__FILE__, __LINE__, operation))
