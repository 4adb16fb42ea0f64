/*
 * Passes the preprocessor's diagnostics to the client's report callback, with each entry point
 * fixing a level and a warning reason and choosing where the location comes from. Calls without a
 * location use the last lexed token, found by cpp_current_report_location. The _at forms pass a
 * caller's rich_location as given, and the _with_line forms build one from a location and may
 * override its column. Each variadic entry point starts its va_list, hands its address down, ends
 * it, and returns what the callback returned. The callback must be set before any report is made.
 */
#include "reader-reports.h"

#include "reader.h"
#include "rich-location.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cerrno>

// The token lexed last, or nothing when the current chunk is still empty.
location_t cpp_current_report_location(preproc_reader *reader)
{
  // Traditional mode takes no location from tokens: while a directive is read it uses the
  // directive's location, otherwise the start of the highest line the line maps have reached.
  if (reader->options.traditional)
    return reader->state.directive_mode ? reader->directive_location
                                        : reader->line_maps->highest_line_start;
  // With no chunk, or with the next slot still at the chunk's base, nothing has been lexed into
  // this chunk, so 0 is returned as no location.
  if (!reader->current_chunk || reader->next_token_slot == reader->current_chunk->base)
    return 0;
  // next_token_slot points one past the last lexed token, so index -1 is that token.
  return reader->next_token_slot[-1].src_loc;
}

// The va_list is passed by pointer, so the caller that started it also ends it; the callback's
// result is returned unchanged.
static bool report_at(preproc_reader *reader, preproc_diag_level level, unsigned reason,
                      rich_location *richloc, const char *format, va_list *args)
{
  // There is no fallback when the client set no callback, so every report needs one.
  VQ_ASSERT_IN(reader->callbacks.report_fn != nullptr, "cpp_diagnostic_at");
  return reader->callbacks.report_fn(reader, level, reason, richloc, format, args);
}

static bool report_at_loc(preproc_reader *reader, preproc_diag_level level, unsigned reason,
                          location_t loc, const char *format, va_list *args)
{
  VQ_ASSERT_IN(reader->callbacks.report_fn != nullptr, "cpp_diagnostic_at");
  // The rich_location is built on the stack and lives only until the callback returns.
  rich_location richloc(reader->line_maps, loc);
  return report_at(reader, level, reason, &richloc, format, args);
}

// A column of 0 keeps the column loc already holds; any other value replaces it, so column 7 is
// reported as column 7 whatever loc says.
bool cpp_diagnostic_with_line(preproc_reader *reader, preproc_diag_level level, unsigned reason,
                              location_t loc, unsigned column, const char *format, va_list *args)
{
  VQ_ASSERT_IN(reader->callbacks.report_fn != nullptr, "cpp_diagnostic_with_line");
  rich_location richloc(reader->line_maps, loc);
  if (column)
    richloc.set_column_override((int)column);
  return reader->callbacks.report_fn(reader, level, reason, &richloc, format, args);
}

// The bodies differ only in level, reason and where the location comes from.
#define REPORT_CURRENT(level, reason)                                                              \
  va_list args;                                                                                    \
  va_start(args, format);                                                                          \
  bool shown =                                                                                     \
      report_at_loc(reader, level, reason, cpp_current_report_location(reader), format, &args);    \
  va_end(args);                                                                                    \
  return shown

// Like the other two macros, it relies on the enclosing function naming its parameters reader and
// format (and richloc here), with format the last named one so va_start can find the variadic
// arguments.
#define REPORT_RICH(level, reason)                                                                 \
  va_list args;                                                                                    \
  va_start(args, format);                                                                          \
  bool shown = report_at(reader, level, reason, richloc, format, &args);                           \
  va_end(args);                                                                                    \
  return shown

// Also needs loc and column parameters; going through cpp_diagnostic_with_line keeps loc's own
// column when column is 0.
#define REPORT_LINE(level, reason)                                                                 \
  va_list args;                                                                                    \
  va_start(args, format);                                                                          \
  bool shown = cpp_diagnostic_with_line(reader, level, reason, loc, column, format, &args);        \
  va_end(args);                                                                                    \
  return shown

// WR_NONE is passed because this form takes no warning reason from the caller.
bool cpp_report(preproc_reader *reader, preproc_diag_level level, const char *format, ...)
{
  REPORT_CURRENT(level, WR_NONE);
}

bool cpp_report_warning(preproc_reader *reader, unsigned reason, const char *format, ...)
{
  REPORT_CURRENT(LVL_WARNING, reason);
}

bool cpp_report_pedwarn(preproc_reader *reader, unsigned reason, const char *format, ...)
{
  REPORT_CURRENT(LVL_PEDWARN, reason);
}

bool cpp_report_syshdr_warning(preproc_reader *reader, unsigned reason, const char *format, ...)
{
  REPORT_CURRENT(LVL_SYSTEM_HEADER_WARNING, reason);
}

bool cpp_report_warning_at(preproc_reader *reader, unsigned reason, rich_location *richloc,
                           const char *format, ...)
{
  REPORT_RICH(LVL_WARNING, reason);
}

bool cpp_report_pedwarn_at(preproc_reader *reader, unsigned reason, rich_location *richloc,
                           const char *format, ...)
{
  REPORT_RICH(LVL_PEDWARN, reason);
}

bool cpp_report_at_rich_location(preproc_reader *reader, preproc_diag_level level,
                                 rich_location *richloc, const char *format, ...)
{
  REPORT_RICH(level, WR_NONE);
}

// None of the three macros fits here, since this form takes a caller's location but no column.
bool cpp_report_at_location(preproc_reader *reader, preproc_diag_level level, location_t loc,
                            const char *format, ...)
{
  va_list args;
  va_start(args, format);
  bool shown = report_at_loc(reader, level, WR_NONE, loc, format, &args);
  va_end(args);
  return shown;
}

bool cpp_report_with_line(preproc_reader *reader, preproc_diag_level level, location_t loc,
                          unsigned column, const char *format, ...)
{
  REPORT_LINE(level, WR_NONE);
}

bool cpp_report_warning_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                  unsigned column, const char *format, ...)
{
  REPORT_LINE(LVL_WARNING, reason);
}

bool cpp_report_pedwarn_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                  unsigned column, const char *format, ...)
{
  REPORT_LINE(LVL_PEDWARN, reason);
}

bool cpp_report_syshdr_warning_with_line(preproc_reader *reader, unsigned reason, location_t loc,
                                         unsigned column, const char *format, ...)
{
  REPORT_LINE(LVL_SYSTEM_HEADER_WARNING, reason);
}

// errno is read when this runs, so it must be called before anything else can change errno; the
// text comes out as "message: reason".
bool cpp_report_errno(preproc_reader *reader, preproc_diag_level level, const char *message)
{
  return cpp_report(reader, level, "%s: %s", message, errno_text(errno));
}

bool cpp_report_errno_file(preproc_reader *reader, preproc_diag_level level, const char *file_name,
                           location_t loc)
{
  // An empty name is taken to mean standard output, so the message names "stdout" instead of
  // starting with ": ". The name must not be null.
  if (file_name[0] == '\0')
    file_name = "stdout";
  return cpp_report_at_location(reader, level, loc, "%s: %s", file_name, errno_text(errno));
}
