/*
 * Checks the report wrappers against the reader_test fixture, whose keep_report hook stores each
 * report's level, reason, location, column override and formatted text in m_reports. Each wrapper
 * fixes the level, reason and location it passes to report_fn, and the hook's bool comes back as
 * the wrapper's result. The errno variants append the system's error text.
 * cpp_current_report_location depends on traditional and directive modes, and a reader with no
 * hook dies with an internal error.
 */
#include "reader-reports.h"

#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Reports = reader_test;

TEST_F(Reports, EachFunctionFixesItsLevelReasonAndLocation)
{
  preproc_reader *r = make(LANG_XELC17);
  location_t line = m_table.enter_file("a.c", 3);
  location_t loc = m_table.column(5);
  // given points at line with column override 11, so the _at wrappers report line and 11. Wrappers
  // that take no location report the reader's current one, which is 0 here.
  rich_location given(&m_table.set, line);
  given.set_column_override(11);

  struct Case {
    const char *what;
    std::function<bool()> call;
    preproc_diag_level level;
    unsigned reason;
    location_t loc;
    int column;
  };
  // The _with_line wrappers take location and column directly, and a column of 0 gives an override
  // of 0.
  const Case cases[] = {
      {"cpp_report", [&] { return cpp_report(r, LVL_NOTE, "m %d", 1); }, LVL_NOTE, 0, 0, 0},
      {"cpp_report_warning", [&] { return cpp_report_warning(r, WR_UNDEF, "m %d", 1); },
       LVL_WARNING, WR_UNDEF, 0, 0},
      {"cpp_report_pedwarn", [&] { return cpp_report_pedwarn(r, WR_PEDANTIC, "m %d", 1); },
       LVL_PEDWARN, WR_PEDANTIC, 0, 0},
      {"cpp_report_syshdr_warning",
       [&] { return cpp_report_syshdr_warning(r, WR_DEPRECATED, "m %d", 1); },
       LVL_SYSTEM_HEADER_WARNING, WR_DEPRECATED, 0, 0},
      {"cpp_report_warning_at",
       [&] { return cpp_report_warning_at(r, WR_COMMENTS, &given, "m %d", 1); }, LVL_WARNING,
       WR_COMMENTS, line, 11},
      {"cpp_report_pedwarn_at",
       [&] { return cpp_report_pedwarn_at(r, WR_LONG_LONG, &given, "m %d", 1); }, LVL_PEDWARN,
       WR_LONG_LONG, line, 11},
      {"cpp_report_at_rich_location",
       [&] { return cpp_report_at_rich_location(r, LVL_ERROR, &given, "m %d", 1); }, LVL_ERROR, 0,
       line, 11},
      {"cpp_report_at_location",
       [&] { return cpp_report_at_location(r, LVL_FATAL, loc, "m %d", 1); }, LVL_FATAL, 0, loc, 0},
      {"cpp_report_with_line",
       [&] { return cpp_report_with_line(r, LVL_ERROR, loc, 7, "m %d", 1); }, LVL_ERROR, 0, loc, 7},
      {"cpp_report_with_line column 0",
       [&] { return cpp_report_with_line(r, LVL_ERROR, loc, 0, "m %d", 1); }, LVL_ERROR, 0, loc, 0},
      {"cpp_report_warning_with_line",
       [&] { return cpp_report_warning_with_line(r, WR_TRIGRAPHS, loc, 2, "m %d", 1); },
       LVL_WARNING, WR_TRIGRAPHS, loc, 2},
      {"cpp_report_pedwarn_with_line",
       [&] { return cpp_report_pedwarn_with_line(r, WR_PEDANTIC, loc, 3, "m %d", 1); }, LVL_PEDWARN,
       WR_PEDANTIC, loc, 3},
      {"cpp_report_syshdr_warning_with_line",
       [&] { return cpp_report_syshdr_warning_with_line(r, WR_UNICODE, loc, 4, "m %d", 1); },
       LVL_SYSTEM_HEADER_WARNING, WR_UNICODE, loc, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so that each call must add exactly one report.
    m_reports.clear();
    EXPECT_TRUE(c.call());
    ASSERT_EQ(m_reports.size(), 1u);
    const kept_report &k = m_reports[0];
    EXPECT_EQ(k.level, c.level);
    EXPECT_EQ(k.reason, c.reason);
    EXPECT_EQ(k.loc, c.loc);
    EXPECT_EQ(k.column_override, c.column);
    // The hook applies the format to its arguments, so "m %d" with 1 gives "m 1".
    EXPECT_EQ(k.message, "m 1");
  }
}

// A hook that declines every report.
bool refuse(preproc_reader *, preproc_diag_level, unsigned, rich_location *, const char *,
            va_list *)
{
  return false;
}

TEST_F(Reports, TheHooksAnswerIsReturned)
{
  preproc_reader *r = make(LANG_XELC17);
  r->callbacks.report_fn = refuse;
  // The hook's false answer is passed back unchanged, with or without a location.
  EXPECT_FALSE(cpp_report(r, LVL_WARNING, "ignored"));
  EXPECT_FALSE(cpp_report_with_line(r, LVL_WARNING, 0, 1, "ignored"));
}

TEST_F(Reports, ErrnoReports)
{
  preproc_reader *r = make(LANG_XELC17);
  location_t loc = m_table.enter_file("b.c", 1);
  std::string enoent = strerror(ENOENT);
  // errno is set again before each call so every message uses ENOENT, whatever the previous call
  // left in it. An empty file name is reported as stdout, and each message reads name, colon,
  // error text.
  errno = ENOENT;
  cpp_report_errno_file(r, LVL_ERROR, "", loc);
  errno = ENOENT;
  cpp_report_errno_file(r, LVL_FATAL, "x.h", loc);
  errno = ENOENT;
  cpp_report_errno(r, LVL_ICE, "iconv_open");
  EXPECT_EQ(messages(),
            "stdout: " + enoent + "\nx.h: " + enoent + "\niconv_open: " + enoent + "\n");
  EXPECT_EQ(m_reports[0].loc, loc);
  EXPECT_EQ(m_reports[1].level, LVL_FATAL);
  // cpp_report_errno takes no location and reports at 0, while the _file form keeps the location
  // it is given.
  EXPECT_EQ(m_reports[2].loc, 0u);
}

TEST_F(Reports, CurrentLocationInTraditionalMode)
{
  preproc_reader *r = make(LANG_XELC17);
  location_t line = m_table.enter_file("t.c", 4);
  // Outside traditional mode the current location is 0 here. Traditional mode uses the line map's
  // current location, and directive mode uses the directive's own location, which cpp_report then
  // reports at.
  EXPECT_EQ(cpp_current_report_location(r), 0u);
  r->options.traditional = 1;
  EXPECT_EQ(cpp_current_report_location(r), line);
  r->state.directive_mode = 1;
  r->directive_location = m_table.column(2);
  EXPECT_EQ(cpp_current_report_location(r), r->directive_location);
  cpp_report(r, LVL_ERROR, "in a directive");
  EXPECT_EQ(m_reports.back().loc, r->directive_location);
}

using ReportsDeathTest = reader_test;

TEST_F(ReportsDeathTest, AReaderWithoutHookCannotReport)
{
  preproc_reader *r = make(LANG_XELC17);
  r->callbacks.report_fn = nullptr;
  // The expected text names cpp_diagnostic_at for cpp_report and for the rich-location form, and
  // cpp_diagnostic_with_line for the _with_line form.
  EXPECT_DEATH(cpp_report(r, LVL_ERROR, "x"), "internal compiler error: in cpp_diagnostic_at");
  EXPECT_DEATH(cpp_report_with_line(r, LVL_ERROR, 0, 3, "x"),
               "internal compiler error: in cpp_diagnostic_with_line");
  rich_location richloc(&m_table.set, 0);
  EXPECT_DEATH(cpp_report_at_rich_location(r, LVL_ERROR, &richloc, "x"),
               "internal compiler error: in cpp_diagnostic_at");
}

}  // namespace
