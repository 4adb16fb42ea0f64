// How the preprocessor library reports: it never prints, it builds a rich
// location for the place concerned and hands level, warning reason, location
// and message to the client's report_fn, which decides what is shown.
#pragma once

#include "vqpplib.h"

// The option that controls a warning; 0 for none.
enum warning_reason : unsigned {
  WR_NONE = 0,
  WR_DEPRECATED = 1,
  WR_COMMENTS = 2,
  WR_TRIGRAPHS = 4,
  WR_MULTICHAR = 5,
  WR_TRADITIONAL = 6,
  WR_LONG_LONG = 7,
  WR_ENDIF_LABELS = 8,
  WR_IF_SIGN_CHANGE = 9,
  WR_VARIADIC_MACROS = 10,
  WR_BUILTIN_MACRO_REDEFINED = 11,
  WR_UNDEF = 13,
  WR_UNUSED_MACROS = 14,
  WR_NAMED_OPERATORS = 15,
  WR_NORMALIZED = 16,
  WR_WARNING_DIRECTIVE = 18,
  WR_LITERAL_SUFFIX = 19,
  WR_SIZE_LITERAL_SUFFIXES = 20,
  WR_DATE_TIME = 21,
  WR_PEDANTIC = 22,
  WR_C90_C99_COMPAT = 23,
  WR_C11_C23_COMPAT = 24,
  WR_CXX11_COMPAT = 25,
  WR_CXX14_EXTENSIONS = 27,
  WR_CXX17_EXTENSIONS = 28,
  WR_CXX20_EXTENSIONS = 29,
  WR_CXX23_EXTENSIONS = 30,
  WR_EXPANSION_TO_DEFINED = 31,
  WR_BIDI_CHARS = 32,
  WR_INVALID_UTF8 = 33,
  WR_UNICODE = 34,
};

// Formats use the client printer's %-directives (not only printf's). Each
// returns the client's answer: whether anything was reported.
// At the current location:
bool cpp_report(preproc_reader *reader, preproc_diag_level level, const char *format, ...);
bool cpp_report_warning(preproc_reader *reader, unsigned reason, const char *format, ...);
bool cpp_report_pedwarn(preproc_reader *reader, unsigned reason, const char *format, ...);
bool cpp_report_syshdr_warning(preproc_reader *reader, unsigned reason, const char *format, ...);
// At a given rich location, handed to the client unchanged:
bool cpp_report_warning_at(preproc_reader *reader, unsigned reason, rich_location *richloc,
                           const char *format, ...);
bool cpp_report_pedwarn_at(preproc_reader *reader, unsigned reason, rich_location *richloc,
                           const char *format, ...);
bool cpp_report_at_rich_location(preproc_reader *reader, preproc_diag_level level,
                                 rich_location *richloc, const char *format, ...);
// At a given location:
bool cpp_report_at_location(preproc_reader *reader, preproc_diag_level level, location_t loc,
                            const char *format, ...);
// At a given location whose column a nonzero `column` overrides:
bool cpp_report_with_line(preproc_reader *reader, preproc_diag_level level, location_t loc,
                          unsigned column, const char *format, ...);
bool cpp_report_warning_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                  unsigned column, const char *format, ...);
bool cpp_report_pedwarn_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                  unsigned column, const char *format, ...);
bool cpp_report_syshdr_warning_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                         unsigned column, const char *format, ...);
bool cpp_diagnostic_with_line(preproc_reader *reader, preproc_diag_level level, unsigned reason,
                              location_t loc, unsigned column, const char *format, va_list *args);

// "MESSAGE: the system's text for errno", at the current location.
bool cpp_report_errno(preproc_reader *reader, preproc_diag_level level, const char *message);
// "FILE: the system's text for errno" at `loc`; an empty name reads "stdout".
bool cpp_report_errno_file(preproc_reader *reader, preproc_diag_level level, const char *file_name,
                           location_t loc);

location_t cpp_current_report_location(preproc_reader *reader);
