// Reporting through the diagnostic context: classification and counts, the
// text of reports, and the endings of fatal and internal errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <link.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <string>

#include "support/backtrace-lines.h"
#include "support/diagnostics.h"
#include "support/run.h"
#include "util/check.h"
#include "util/sort.h"
#include "vorq/diagnostic-diagram.h"
#include "vorq/diagnostic-text.h"
#include "vorq/diagnostic.h"
#include "vorq/edit-context.h"
#include "vorq/input-dump.h"
#include "vorq/text-art/theme.h"

namespace {

// Fixture: before each test body, SetUp starts a diagnostic context for the program name "vorqxx",
// which is why every expected report without a location begins with "vorqxx:". Tests that loop
// over cases call start_test_diagnostics again for each case, so counts and flags set by one case
// are not carried into the next.
class Diagnostics : public ::testing::Test {
protected:
  void SetUp() override { start_test_diagnostics("vorqxx"); }
};

using DiagnosticsDeathTest = Diagnostics;

// Picks one of the five reporting calls that make_report can make, so the classification table can
// name the call as data.
enum report_call { CALL_WARNING, CALL_PEDWARN, CALL_PERMERROR, CALL_ERROR, CALL_NOTE };

// Makes the chosen call with location 0 and option 0, and returns whether the report was emitted.
// For example, "w %d" with 1 prints as "w 1", and "%qs" with "q" prints as 'q'. error_at and
// inform return nothing, so this returns true for them, and the caller ignores the result in those
// two cases.
bool make_report(report_call call)
{
  switch (call) {
  case CALL_WARNING:
    return warning_at(0, 0, "w %d", 1);
  case CALL_PEDWARN:
    return pedwarn(0, 0, "p %s", "x");
  case CALL_PERMERROR:
    return permerror(0, "pe");
  case CALL_ERROR:
    error_at(0, "e %qs", "q");
    return true;
  case CALL_NOTE:
    inform(0, "n");
    return true;
  }
  // Only reached for a value outside the enum.
  return false;
}

TEST_F(Diagnostics, ClassificationDecidesTextAndCounts)
{
  // One row of the table: the four flags copied into the context, the call to make, the exact text
  // expected on stderr, the expected return value, and the expected error, werror and warning
  // counts after the call.
  struct Case {
    const char *name;
    bool suppress, werror, pedantic_errors, permissive;
    report_call call;
    const char *want;
    bool want_emitted;
    int want_errors, want_werrors, want_warnings;
  };
  static const Case cases[] = {
      {"plain warning", false, false, false, false, CALL_WARNING, "vorqxx: warning: w 1\n", true, 0,
       0, 1},
      {"-w drops a warning", true, false, false, false, CALL_WARNING, "", false, 0, 0, 0},
      {"-w wins over -Werror", true, true, false, false, CALL_WARNING, "", false, 0, 0, 0},
      {"-Werror", false, true, false, false, CALL_WARNING, "vorqxx: error: w 1\n", true, 0, 1, 0},
      {"pedwarn", false, false, false, false, CALL_PEDWARN, "vorqxx: warning: p x\n", true, 0, 0,
       1},
      {"-pedantic-errors", false, false, true, false, CALL_PEDWARN, "vorqxx: error: p x\n", true, 1,
       0, 0},
      {"-w drops a pedwarn", true, false, true, false, CALL_PEDWARN, "", false, 0, 0, 0},
      {"permerror", false, false, false, false, CALL_PERMERROR, "vorqxx: error: pe\n", true, 1, 0,
       0},
      {"-fpermissive", false, false, false, true, CALL_PERMERROR, "vorqxx: warning: pe\n", true, 0,
       0, 1},
      {"error", false, false, false, false, CALL_ERROR, "vorqxx: error: e 'q'\n", true, 1, 0, 0},
      {"-w keeps errors", true, false, false, false, CALL_ERROR, "vorqxx: error: e 'q'\n", true, 1,
       0, 0},
      {"note", false, false, false, false, CALL_NOTE, "vorqxx: note: n\n", true, 0, 0, 0},
  };
  // Each row is independent of the others. For example, "-w wins over -Werror" expects an empty
  // output and every count at 0, even though m_werror_all is set.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The counts checked below are exact totals, so they hold only because each row starts from a
    // fresh context.
    start_test_diagnostics("vorqxx");
    diag_context *ctx = active_diag_context;
    ctx->m_suppress_warnings = c.suppress;
    ctx->m_werror_all = c.werror;
    ctx->m_pedwarns_are_errors = c.pedantic_errors;
    ctx->m_permerrors_are_warnings = c.permissive;
    bool emitted = false;
    EXPECT_EQ(captured_stderr([&] { emitted = make_report(c.call); }), c.want);
    // make_report returns true for error_at and inform whatever happened, so only the other three
    // calls have a meaningful emitted flag to check.
    if (c.call != CALL_ERROR && c.call != CALL_NOTE) {
      EXPECT_EQ(emitted, c.want_emitted);
    }
    // The rows show where each kind of promotion is counted. A warning promoted by -Werror counts
    // as kind_werror. A pedwarn promoted by -pedantic-errors, and an unrelaxed permerror, count as
    // kind_error. -fpermissive turns a permerror into a warning, so it counts as kind_warning.
    EXPECT_EQ(ctx->m_kind_counts[kind_error], c.want_errors);
    EXPECT_EQ(ctx->m_kind_counts[kind_werror], c.want_werrors);
    EXPECT_EQ(ctx->m_kind_counts[kind_warning], c.want_warnings);
    // errors_seen_p follows kind_error alone, while errors_counted_p also includes werrors. In the
    // "-Werror" row, for example, the counts are 0 and 1, so the first check expects false and the
    // second expects true.
    EXPECT_EQ(errors_seen_p(), c.want_errors > 0);
    EXPECT_EQ(errors_counted_p(ctx), c.want_errors + c.want_werrors > 0);
    // Each report opens and closes its own group, so no group is left open once the call returns.
    EXPECT_EQ(ctx->m_group_depth, 0);
  }
}

TEST_F(Diagnostics, PerOptionKindsApplyToWarningsOfThatOption)
{
  start_test_diagnostics("vorqxx");
  // The fixture's context is finished and then initialized again with 4 as its second argument, so
  // the classifier below starts with no per-option kinds.
  finish_context(active_diag_context);
  init_context(active_diag_context, 4);
  diag_context *ctx = active_diag_context;
  // Each classify_option call here returns kind_unspecified, the same value for option 9 as for
  // options 1 and 2.
  EXPECT_EQ(classify_option(&ctx->m_classifier, ctx, 1, kind_error, 0), kind_unspecified);
  EXPECT_EQ(classify_option(&ctx->m_classifier, ctx, 2, kind_ignored, 0), kind_unspecified);
  EXPECT_EQ(classify_option(&ctx->m_classifier, ctx, 9, kind_error, 0), kind_unspecified);
  EXPECT_EQ(captured_stderr([] {
              // Option 1 was classified as an error, so its warning prints as "error:" and is
              // still reported as emitted.
              EXPECT_TRUE(warning_at(0, 1, "made error"));
              // Option 2 was classified as ignored: warning_at returns false and prints nothing.
              EXPECT_FALSE(warning_at(0, 2, "ignored"));
              EXPECT_TRUE(warning_at(0, 3, "untouched"));
            }),
            "vorqxx: error: made error\nvorqxx: warning: untouched\n");
  // The promoted warning from option 1 is counted as a werror, which is why errors_seen_p stays
  // false at the end of the test.
  EXPECT_EQ(ctx->m_kind_counts[kind_werror], 1);
  // A negative option id is no option: nothing is looked up for it.
  EXPECT_EQ(captured_stderr([] { EXPECT_TRUE(warning_at(0, -1, "no option")); }),
            "vorqxx: warning: no option\n");
  EXPECT_FALSE(errors_seen_p());
}

TEST_F(Diagnostics, WerrorSummaryWhenTheContextFinishes)
{
  // One row: whether every warning is an error, whether only option 1 is made an error, and the
  // whole stderr text expected up to and including finish_context.
  struct Case {
    bool werror_all;
    bool per_option;
    const char *want;
  };
  static const Case cases[] = {
      {true, false, "vorqxx: error: w\nvorqxx: all warnings being treated as errors\n"},
      {false, true, "vorqxx: error: w\nvorqxx: some warnings being treated as errors\n"},
      {false, false, "vorqxx: warning: w\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    start_test_diagnostics("vorqxx");
    // The fixture's context is finished and initialized again for each row, so the summary printed
    // by the finish_context call below comes from this row's settings only.
    finish_context(active_diag_context);
    init_context(active_diag_context, 2);
    diag_context *ctx = active_diag_context;
    ctx->m_werror_all = c.werror_all;
    if (c.per_option)
      classify_option(&ctx->m_classifier, ctx, 1, kind_error, 0);
    EXPECT_EQ(captured_stderr([&] {
                warning_at(0, 1, "w");
                // The summary line is printed by finish_context, after the report itself. It says
                // "all" when m_werror_all is set and "some" when only a per-option kind promoted
                // the warning. When the warning stayed a warning, no summary line is printed at
                // all.
                finish_context(ctx);
              }),
              c.want);
  }
}

TEST_F(Diagnostics, PluralFormsFollowTheCount)
{
  // The count argument chooses the form, and the value to print is passed on separately. A count
  // of 1 gives "1 file", while 0 and 2 give the plural forms "0 files" and "2 inputs".
  EXPECT_EQ(captured_stderr([] {
              inform_plural(0, 1, "%lu file", "%lu files", 1ul);
              inform_plural(0, 0, "%lu file", "%lu files", 0ul);
              error_plural(0, 2, "%lu input", "%lu inputs", 2ul);
            }),
            "vorqxx: note: 1 file\nvorqxx: note: 0 files\nvorqxx: error: 2 inputs\n");
}

TEST_F(Diagnostics, SuppressedNotesPrintNothing)
{
  // m_suppress_notes silences inform entirely, including its prefix and its newline.
  active_diag_context->m_suppress_notes = true;
  EXPECT_EQ(captured_stderr([] { inform(0, "hidden"); }), "");
}

TEST_F(Diagnostics, VerbatimTextHasNoPrefixAndIsNotCounted)
{
  // emit_verbatim formats its text and adds a newline, but prints no program name or kind label.
  // It also adds nothing to the counts.
  EXPECT_EQ(captured_stderr([] { emit_verbatim("plain %s", "line"); }), "plain line\n");
  EXPECT_FALSE(errors_counted_p(active_diag_context));
}

TEST_F(Diagnostics, ExtraOutputAcceptsOnlyItsExactWords)
{
  struct Case {
    const char *value;
    int want;
  };
  // Only the two exact words select a fix-it output mode. An unset variable, an empty value, a
  // different version number, a change of case, or a trailing space all give EXTRA_OUTPUT_NONE.
  static const Case cases[] = {
      {nullptr, EXTRA_OUTPUT_NONE},          {"", EXTRA_OUTPUT_NONE},
      {"fixits-v1", EXTRA_OUTPUT_FIXITS_V1}, {"fixits-v2", EXTRA_OUTPUT_FIXITS_V2},
      {"fixits-v3", EXTRA_OUTPUT_NONE},      {"FIXITS-V1", EXTRA_OUTPUT_NONE},
      {"fixits-v1 ", EXTRA_OUTPUT_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("VORQ_EXTRA_DIAGNOSTIC_OUTPUT", c.value, 1);
    else
      unsetenv("VORQ_EXTRA_DIAGNOSTIC_OUTPUT");
    // The variable is read when the context starts, so it must be set before
    // start_test_diagnostics is called.
    start_test_diagnostics("vorqxx");
    EXPECT_EQ(active_diag_context->m_extra_output, c.want);
  }
  // The variable is removed so that later tests in the same process see it unset.
  unsetenv("VORQ_EXTRA_DIAGNOSTIC_OUTPUT");
}

TEST_F(Diagnostics, OnlyLangCSelectsAsciiArt)
{
  struct Case {
    const char *value;
    bool want_ascii;
  };
  // Only the exact value "C" selects the ASCII theme. "C.UTF-8", "POSIX", a lowercase "c", an
  // empty value and an unset LANG all keep the Unicode theme with emoji.
  static const Case cases[] = {
      {nullptr, false},   {"", false},      {"C", true},
      {"C.UTF-8", false}, {"POSIX", false}, {"c", false},
  };
  // The value is copied into a std::string because a pointer returned by getenv may not survive
  // later setenv or unsetenv calls.
  const char *saved = getenv("LANG");
  std::string saved_value = saved ? saved : "";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("LANG", c.value, 1);
    else
      unsetenv("LANG");
    // The theme is chosen when the context starts, so LANG has to be set before this call.
    start_test_diagnostics("vorqxx");
    const text_art::theme *theme = active_diag_context->m_diagram_theme;
    ASSERT_NE(theme, nullptr);
    // The ASCII theme turns off both Unicode and emoji together, so the two checks always expect
    // the same value.
    EXPECT_EQ(theme->uses_unicode(), !c.want_ascii);
    EXPECT_EQ(theme->allows_emoji(), !c.want_ascii);
  }
  // LANG is restored as it was before the test, or removed if it was unset.
  if (saved)
    setenv("LANG", saved_value.c_str(), 1);
  else
    unsetenv("LANG");
}

TEST_F(Diagnostics, SourceWidth)
{
  struct Case {
    int n;
    int want;
  };
  // A width above 1 is stored as one less: 80 gives 79 and 2 gives 1. A width of 1, 0 or a
  // negative number is stored as INT_MAX.
  static const Case cases[] = {{80, 79}, {2, 1}, {1, INT_MAX}, {-1, INT_MAX}, {-80, INT_MAX}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    set_source_width(active_diag_context, c.n);
    EXPECT_EQ(active_diag_context->m_quote_options.m_width, c.want);
  }
}

TEST_F(Diagnostics, PrefixOfAReportWithoutLocationIsTheProgramName)
{
  struct Case {
    int kind;
    bool color;
    const char *want;
  };
  // Without a location, the prefix is the program name followed by the kind's label. In colour,
  // the name and the label are each wrapped in their own escape sequences, and a plain space
  // separates them.
  static const Case cases[] = {
      {kind_fatal, false, "vorqxx: fatal error: "},
      {kind_warning, false, "vorqxx: warning: "},
      {kind_sorry, false, "vorqxx: sorry, unimplemented: "},
      {kind_ice_nobt, false, "vorqxx: internal compiler error: "},
      {kind_fatal, true,
       "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;31m\033[Kfatal error: \033[m\033[K"},
      {kind_warning, true,
       "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;35m\033[Kwarning: \033[m\033[K"},
      {kind_note, true, "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;36m\033[Knote: \033[m\033[K"},
  };
  unsetenv("VORQ_COLORS");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // init_diagnostic_colors is called for each row, so colour rows and plain rows can be mixed in
    // the table.
    init_diagnostic_colors(active_diag_context, c.color ? COLOUR_ALWAYS : COLOUR_NEVER);
    // Location 0 carries no file, so the prefix falls back to the program name.
    rich_location nowhere(line_table, 0);
    diag_record record("", nullptr, &nowhere, c.kind);
    // build_prefix returns an allocated string, which the caller must release with free.
    char *prefix =
        build_prefix(static_cast<text_output_format *>(active_diag_context->m_output), &record);
    EXPECT_STREQ(prefix, c.want);
    free(prefix);
  }
}

TEST_F(Diagnostics, LocationTexts)
{
  struct Case {
    const char *file;
    int line, column;
    bool show_column;
    int first_column;
    const char *want;
  };
  // Rows cover the fallbacks and the column shift. With no file, the program name is shown.
  // "<built-in>" shows no line. first_column shifts the printed column by first_column minus 1:
  // column 10 shows as 9 with first_column 0, and as 1010 with 1001. A column of 0 drops the
  // column, a line of 0 drops both numbers, and show_column false drops the column.
  static const Case cases[] = {
      {nullptr, 0, 0, true, 1, "vorqxx:"},
      {"<built-in>", 42, 10, true, 1, "<built-in>:"},
      {"foo.c", 42, 10, true, 1, "foo.c:42:10:"},
      {"foo.c", 42, 10, true, 0, "foo.c:42:9:"},
      {"foo.c", 42, 10, true, 1001, "foo.c:42:1010:"},
      {"foo.c", 42, 0, true, 1001, "foo.c:42:"},
      {"foo.c", 0, 10, true, 1, "foo.c:"},
      {"foo.c", 42, 10, false, 1, "foo.c:42:"},
      {"foo.c", 0, 10, false, 1, "foo.c:"},
  };
  // The loop changes m_print_column and m_first_column on the shared context; they are reset
  // further down before column_for_location is checked.
  diag_context *ctx = active_diag_context;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    ctx->m_print_column = c.show_column;
    ctx->m_first_column = c.first_column;
    char *text = location_prefix_text(ctx, {c.file, c.line, c.column}, false);
    EXPECT_STREQ(text, c.want);
    free(text);
  }
  // The line is printed as an unsigned number, so INT_MIN shows as 2147483648 and -1 as
  // 4294967295. An INT_MIN column is dropped, while a column of 3 or INT_MAX is kept.
  EXPECT_STREQ(maybe_line_and_column(INT_MAX, INT_MAX), ":2147483647:2147483647");
  // A line past INT_MAX is counted on, never shown negative.
  EXPECT_STREQ(maybe_line_and_column(INT_MIN, INT_MIN), ":2147483648");
  EXPECT_STREQ(maybe_line_and_column(-1, 3), ":4294967295:3");
  // With byte columns and first_column 1, column 10 maps to 10. Column 0 maps to -1, the value
  // that makes the location text leave the column out.
  ctx->m_column_measure = COLUMN_UNIT_BYTE;
  ctx->m_first_column = 1;
  EXPECT_EQ(column_for_location(ctx, {"foo.c", 1, 10}), 10);
  EXPECT_EQ(column_for_location(ctx, {"foo.c", 1, 0}), -1);
}

TEST(DiagnosticText, NumDigits)
{
  struct Case {
    int n;
    int want;
  };
  // num_digits counts decimal digits. 0 counts as one digit, and INT_MAX, 2147483647, has ten.
  static const Case cases[] = {{0, 1},   {9, 1},        {10, 2},       {99, 2},      {100, 3},
                               {999, 3}, {10000000, 8}, {99999999, 8}, {INT_MAX, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(num_digits(c.n), c.want);
  }
}

TEST_F(Diagnostics, EscapedStrings)
{
  struct Case {
    const char *text;
    const char *want;
  };
  // The result is always wrapped in double quotes. Tab, newline, double quote and backslash use
  // two-character escapes. Other control bytes, and bytes of 0x7f and above, become three-digit
  // octal escapes: \a gives \007, \v gives \013, and 0x7f gives \177. Each byte above 0x7f is
  // escaped on its own, so the two bytes c3 and a9 become \303 and \251.
  static const Case cases[] = {
      {"", "\"\""},
      {"before\aafter", "\"before\\007after\""},
      {"\v", "\"\\013\""},
      {"t\tn\nq\"b\\", "\"t\\tn\\nq\\\"b\\\\\""},
      {"caf\xc3\xa9.c", "\"caf\\303\\251.c\""},
      {"\x7f", "\"\\177\""},
  };
  pp_printer pp;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    print_escaped_string(&pp, c.text);
    EXPECT_STREQ(pp_formatted_text(&pp), c.want);
    // The printer is reused across rows, so its buffer is emptied after each one; otherwise each
    // row's text would follow the previous one.
    pp_discard_output(&pp);
  }
}

TEST(TrimSourcePath, ShortensBuildTreePaths)
{
  // The tree root is taken as everything before "/tests/" in this file's path. If __FILE__ has no
  // "/tests/", rfind returns npos and substr keeps the whole path.
  std::string own = __FILE__;
  std::string sibling = own.substr(0, own.rfind("/tests/")) + "/util/x.h";
  struct Case {
    std::string path;
    std::string want;
  };
  // A leading run of "../" is stripped, while "./" and plain relative paths are kept as given. The
  // path in this file's tree is expected back as just "x.h", and a path outside the tree is left
  // unchanged.
  const Case cases[] = {
      {"../../x/y.h", "x/y.h"},
      {"../y.h", "y.h"},
      {"y.h", "y.h"},
      {"x/y.h", "x/y.h"},
      {"./x.h", "./x.h"},
      {sibling, "x.h"},
      {"/nowhere/else.h", "/nowhere/else.h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(trim_source_path(c.path.c_str()), c.want);
  }
}

// A structured format that owns standard error.
class stderr_owner : public diag_output_format {
public:
  explicit stderr_owner(diag_context &context) : diag_output_format(context) {}
  void group_opened() override {}
  void group_closed() override {}
  void on_report_diagnostic(diag_record *, int) override {}
  void show_diagram(const diagnostic_diagram &) override {}
  void after_report(diag_record *) override {}
  // This is the only member that does anything: by claiming stderr, the format makes print_notice
  // skip notices aimed at stderr.
  bool owns_stderr_p() const override { return true; }
};

TEST_F(Diagnostics, NoticesStayOffAStderrOwnedByAStructuredFormat)
{
  // Before any format claims stderr, a notice to stderr prints normally.
  EXPECT_EQ(captured_stderr([] { print_notice(stderr, "seen %d\n", 1); }), "seen 1\n");
  install_output_format(active_diag_context, new stderr_owner(*active_diag_context));
  // Once the installed format owns stderr, a notice to stderr is dropped.
  EXPECT_EQ(captured_stderr([] { print_notice(stderr, "hidden\n"); }), "");
  testing::internal::CaptureStdout();
  // Only stderr is held back; a notice to stdout still prints.
  print_notice(stdout, "still %s\n", "printed");
  // stdout is buffered, so it is flushed before the captured text is read.
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
}

TEST_F(Diagnostics, BacktraceFramePrinter)
{
  int counter = 0;
  std::string out = captured_stderr([&] {
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x10, nullptr, 0, nullptr), 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x11, "/src/vorq/diagnostic.cc", 5, "report"), 0);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x12, "a.cc", 7, "helper"), 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x13, "/src/vorq/diagnostic.cc", 9, "again"), 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x14, nullptr, 3, nullptr), 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x15, nullptr, 0, "anon"), 0);
  });
  EXPECT_EQ(out, "0x12 helper\n\ta.cc:7\n0x13 again\n\t/src/vorq/diagnostic.cc:9\n"
                 "0x15 anon\n\t???:0\n");
  // The counter counts the frames that were printed, so it is 3 here: 0x12, 0x13 and 0x15.
  EXPECT_EQ(counter, 3);

  struct Case {
    const char *name;
    int want;
  };
  // These names, with or without a parameter list or a "toplev::" qualifier, make the printer
  // return 1 and print nothing. Names that only start with "main", such as "mainly" and "main2",
  // print normally and return 0.
  static const Case stops[] = {
      {"main", 1},           {"main(int, char**)", 1},
      {"toplev::main", 1},   {"execute_one_pass", 1},
      {"compile_file()", 1}, {"mainly", 0},
      {"main2", 0},
  };
  for (const Case &c : stops) {
    SCOPED_TRACE(c.name);
    // The counter starts at 1, as if one frame had already been printed, so the rule that skips
    // frames while the counter is 0 does not apply.
    int n = 1;
    std::string printed = captured_stderr(
        [&] { EXPECT_EQ(backtrace_frame_printer(&n, 1, "f.cc", 1, c.name), c.want); });
    EXPECT_EQ(printed.empty(), c.want == 1);
  }

  // A counter already at 20 makes the printer return 1, print nothing and leave the counter
  // unchanged. This matches the upper bound of 20 frames checked in the symbolizer test.
  int full = 20;
  EXPECT_EQ(
      captured_stderr([&] { EXPECT_EQ(backtrace_frame_printer(&full, 1, "f.cc", 1, "f"), 1); }),
      "");
  EXPECT_EQ(full, 20);
}

TEST_F(Diagnostics, BacktraceFramesShowDemangledNames)
{
  int counter = 0;
  // Names are demangled before they are printed and before they are compared with the stop names.
  // A ".cold" suffix prints as "[clone .cold]", and a name the demangler rejects is printed
  // exactly as given.
  std::string out = captured_stderr([&] {
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x20, "a.cc", 2, "_ZNK1A1fERKSs"), 0);
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x21, "b.cc", 3, "_Z1gv.cold"), 0);
    // Not a name the demangler reads: shown as it is.
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x22, "c.cc", 4, "_Z1gvX"), 0);
    // A demangled stop name ends the walk.
    EXPECT_EQ(backtrace_frame_printer(&counter, 0x23, "d.cc", 5, "_ZN6toplev4mainEiPPc"), 1);
  });
  EXPECT_EQ(out, "0x20 A::f(std::basic_string<char, std::char_traits<char>, "
                 "std::allocator<char> > const&) const\n\ta.cc:2\n"
                 "0x21 g() [clone .cold]\n\tb.cc:3\n0x22 _Z1gvX\n\tc.cc:4\n");
}

TEST_F(Diagnostics, BacktraceErrors)
{
  // An error number of -1 prints nothing. 0 prints the message alone. A positive number adds ": "
  // and the strerror text for that number.
  EXPECT_EQ(captured_stderr([] { backtrace_error_printer(nullptr, "no debug info", -1); }), "");
  EXPECT_EQ(captured_stderr([] { backtrace_error_printer(nullptr, "no debug info", 0); }),
            "no debug info\n");
  EXPECT_EQ(captured_stderr([] { backtrace_error_printer(nullptr, "open", ENOENT); }),
            std::string("open: ") + strerror(ENOENT) + "\n");
}

// ---------------------------------------------------------------------------
// Reports at source locations, given as location numbers or rich locations.

using SourceReports = source_reports_test;
using SourceReportsDeathTest = source_reports_test;

TEST_F(SourceReports, EveryFormStartsWithTheFileLineAndColumn)
{
  // map_source returns a file id. The at helper turns that id, a line and a column into a
  // location, and path_of gives the path that reports show for that file.
  int src = map_source("src.c", "int a;\nint bee;\n");
  active_diag_context->m_print_column = true;
  location_t loc = at(src, 2, 5);
  rich_location rich(line_table, loc);
  // A single rule is attached through meta, but since rule printing is off in this test, no rule
  // text appears in any expected line.
  fixed_rule rule("a rule", nullptr);
  const diag_rule *rules[] = {&rule};
  diag_metadata meta;
  meta.m_rules = rules;
  meta.m_rule_count = 1;
  struct Case {
    const char *name;
    std::function<bool()> report;
    // Every row's expected line is the same "path:2:5: " prefix followed by this text. Singular
    // and plural choices follow the count, as in the plural test above.
    const char *want;  // after "FILE:2:5: "
  };
  const Case cases[] = {
      {"error_at number",
       [&] {
         error_at(loc, "e %d", 1);
         return true;
       },
       "error: e 1"},
      {"error_at rich",
       [&] {
         error_at(&rich, "e %d", 2);
         return true;
       },
       "error: e 2"},
      {"warning_at number", [&] { return warning_at(loc, 0, "w"); }, "warning: w"},
      {"warning_at rich", [&] { return warning_at(&rich, 0, "w %s", "r"); }, "warning: w r"},
      {"warning_n rich, one", [&] { return warning_n(&rich, 0, 1, "%lu bee", "%lu bees", 1ul); },
       "warning: 1 bee"},
      {"warning_n rich, two", [&] { return warning_n(&rich, 0, 2, "%lu bee", "%lu bees", 2ul); },
       "warning: 2 bees"},
      {"warning_n number", [&] { return warning_n(loc, 0, 0, "%lu bee", "%lu bees", 0ul); },
       "warning: 0 bees"},
      {"pedwarn rich", [&] { return pedwarn(&rich, 0, "p"); }, "warning: p"},
      {"permerror rich", [&] { return permerror(&rich, "pe"); }, "error: pe"},
      {"permerror_opt rich", [&] { return permerror_opt(&rich, 0, "po"); }, "error: po"},
      {"inform rich",
       [&] {
         inform(&rich, "n");
         return true;
       },
       "note: n"},
      {"inform_plural",
       [&] {
         inform_plural(loc, 1, "one", "many");
         return true;
       },
       "note: one"},
      {"emit_report rich", [&] { return emit_report(kind_sorry, &rich, -1, "s"); },
       "sorry, unimplemented: s"},
      {"emit_report number", [&] { return emit_report(kind_note, loc, -1, "n"); }, "note: n"},
      {"sorry_at_location",
       [&] {
         sorry_at_location(loc, "s");
         return true;
       },
       "sorry, unimplemented: s"},
      {"warning_meta", [&] { return warning_meta(&rich, &meta, 0, "wm"); }, "warning: wm"},
      {"error_meta",
       [&] {
         error_meta(&rich, &meta, "em");
         return true;
       },
       "error: em"},
      {"error_here",
       [&] {
         // error_here and warning_here report at current_input_location, so it is set inside the
         // row itself.
         current_input_location = loc;
         error_here("h");
         return true;
       },
       "error: h"},
      {"warning_here",
       [&] {
         current_input_location = loc;
         return warning_here(0, "h");
       },
       "warning: h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool emitted = false;
    EXPECT_EQ(captured_stderr([&] { emitted = c.report(); }),
              std::string(path_of(src)) + ":2:5: " + c.want + "\n");
    // The location is reset after each row, so later rows do not inherit it.
    current_input_location = 0;
    EXPECT_TRUE(emitted);
    // Whatever form a row uses, no group is left open after it.
    EXPECT_EQ(active_diag_context->m_group_depth, 0);
  }
}

TEST_F(SourceReports, TheLocationShownIsThePrimaryCaret)
{
  int src = map_source("src.c", "int a;\nint some_name = 1;\n");
  int hdr = map_source("inc.h", "#define X 1\n");
  std::string file = path_of(src);
  diag_context *ctx = active_diag_context;
  ctx->m_print_column = true;
  // Location 1 is shown as "<built-in>" with no line, and location 0 falls back to the program
  // name.
  EXPECT_EQ(captured_stderr([&] { error_at(1, "b"); }), "<built-in>: error: b\n");
  EXPECT_EQ(captured_stderr([&] { error_at(0, "none"); }), "vorqxx: error: none\n");
  // A caret inside a range.
  location_t ranged = make_location(at(src, 2, 8), at(src, 2, 5), at(src, 2, 13));
  EXPECT_EQ(captured_stderr([&] { error_at(ranged, "r"); }), file + ":2:8: error: r\n");
  // Further ranges never move the prefix; the column override does.
  rich_location rich(line_table, at(src, 2, 5));
  rich.append_range(at(hdr, 1, 9), RANGE_NO_CARET);
  EXPECT_EQ(captured_stderr([&] { inform(&rich, "two ranges"); }),
            file + ":2:5: note: two ranges\n");
  // The column override replaces the caret's column in the prefix: 5 becomes 17.
  rich.set_column_override(17);
  EXPECT_EQ(captured_stderr([&] { inform(&rich, "moved"); }), file + ":2:17: note: moved\n");
  // With columns off, only the line is printed. This also applies to the header warning below,
  // which is why it shows ":1" with no column.
  ctx->m_print_column = false;
  EXPECT_EQ(captured_stderr([&] { inform(&rich, "no column"); }), file + ":2: note: no column\n");
  EXPECT_EQ(captured_stderr([&] { warning_at(at(hdr, 1, 1), 0, "in %s", "header"); }),
            std::string(path_of(hdr)) + ":1: warning: in header\n");
}

// Keeps what reached the output format.
class recording_format : public diag_output_format {
public:
  explicit recording_format(diag_context &context) : diag_output_format(context) {}
  void group_opened() override {}
  void group_closed() override {}
  // Counts the reports and keeps the fields of the last one. The rich location and metadata are
  // kept as pointers, so they are only valid while the caller's objects live; the tests compare
  // them within the same scope.
  void on_report_diagnostic(diag_record *record, int requested_kind) override
  {
    m_reports++;
    m_kind = record->m_kind;
    m_requested_kind = requested_kind;
    m_option = record->m_option;
    m_location = record->primary_location();
    m_metadata = record->m_metadata;
    m_richloc = record->m_richloc;
  }
  // Keeps the address of each diagram it is shown, so tests can check which object arrived and how
  // many times.
  void show_diagram(const diagnostic_diagram &diagram) override { m_diagrams.push_back(&diagram); }
  void after_report(diag_record *) override {}
  bool owns_stderr_p() const override { return false; }

  int m_reports = 0;
  int m_kind = -1;
  int m_requested_kind = -1;
  int m_option = -1;
  location_t m_location = 0;
  const diag_metadata *m_metadata = nullptr;
  const rich_location *m_richloc = nullptr;
  std::vector<const diagnostic_diagram *> m_diagrams;
};

TEST_F(SourceReports, MetadataFormsCarryTheirMetadata)
{
  int src = map_source("src.c", "char buf[4];\n");
  location_t loc = at(src, 1, 6);
  std::string file = path_of(src);
  // described gives both a name and a link, while silent gives neither. Only the name of described
  // appears in the expected text.
  fixed_rule described("bounds rule", "https://rules.example/bounds");
  fixed_rule silent(nullptr, nullptr);
  const diag_rule *rules[] = {&described, &silent};
  diag_metadata meta;
  meta.m_cwe = 119;
  meta.m_rules = rules;
  meta.m_rule_count = 2;
  rich_location rich(line_table, loc);

  diag_context *ctx = active_diag_context;
  // With CWE and rule printing both off, the warning is printed with no suffix.
  EXPECT_EQ(captured_stderr([&] { EXPECT_TRUE(warning_meta(&rich, &meta, 0, "overflow")); }),
            file + ":1: warning: overflow\n");
  ctx->m_print_cwe = true;
  ctx->m_print_rules = true;
  // With both flags on, the CWE number and then each named rule follow the message in square
  // brackets. The nameless rule adds nothing.
  EXPECT_EQ(captured_stderr([&] { error_meta(&rich, &meta, "overflow"); }),
            file + ":1: error: overflow [CWE-119] [bounds rule]\n");
  // A null metadata pointer is accepted and adds no suffix.
  EXPECT_EQ(captured_stderr([&] { error_meta(&rich, nullptr, "plain"); }),
            file + ":1: error: plain\n");
  EXPECT_EQ(captured_stderr([&] {
              // emit_report_va_meta needs an open group (the death test for it below exits without
              // one), so scoped_diag_group opens one for this block. The va_list pointer is null
              // because the format string has no conversions.
              scoped_diag_group group;
              va_list *none = nullptr;
              EXPECT_TRUE(emit_report_va_meta(kind_note, &rich, &meta, -1, "from a group", none));
            }),
            file + ":1: note: from a group [CWE-119] [bounds rule]\n");

  // What the format receives: the caller's rich location and metadata.
  recording_format *seen = new recording_format(*ctx);
  // From here on, reports go to the recording format instead of the text output, so nothing more
  // is printed in this test.
  install_output_format(ctx, seen);
  EXPECT_TRUE(warning_meta(&rich, &meta, 0, "w"));
  // The format receives the caller's own rich location and metadata objects, compared here by
  // address.
  EXPECT_EQ(seen->m_richloc, &rich);
  EXPECT_EQ(seen->m_metadata, &meta);
  EXPECT_EQ(seen->m_location, loc);
  EXPECT_EQ(seen->m_kind, kind_warning);
  error_at(loc, "e");
  // A report made without metadata leaves the record's metadata null, which replaces the pointer
  // kept from the earlier warning.
  EXPECT_EQ(seen->m_metadata, nullptr);
  EXPECT_EQ(seen->m_location, loc);
  EXPECT_EQ(seen->m_reports, 2);
}

TEST_F(Diagnostics, DiagramsReachTheFormatOnlyWithATheme)
{
  diag_context *ctx = active_diag_context;
  recording_format *seen = new recording_format(*ctx);
  install_output_format(ctx, seen);
  text_art::style_registry reg;
  text_art::canvas drawing(text_art::cell_size{1, 1}, reg);
  diagnostic_diagram diagram(drawing, "alt");
  // With ART_CHARSET_NONE, emit_diagram passes nothing on to the format.
  set_text_art_charset(ctx, ART_CHARSET_NONE);
  emit_diagram(ctx, diagram);
  EXPECT_TRUE(seen->m_diagrams.empty());
  // Each of the other three charsets passes the same diagram object to show_diagram. Showing a
  // diagram never counts as a report.
  for (int charset : {ART_CHARSET_ASCII, ART_CHARSET_UNICODE, ART_CHARSET_EMOJI}) {
    set_text_art_charset(ctx, charset);
    emit_diagram(ctx, diagram);
  }
  EXPECT_EQ(seen->m_diagrams,
            (std::vector<const diagnostic_diagram *>{&diagram, &diagram, &diagram}));
  EXPECT_EQ(seen->m_reports, 0);
}

TEST_F(SourceReports, MetadataFormsAreClassifiedByTheirOption)
{
  start_test_diagnostics("vorqxx", 4);
  int src = map_source("src.c", "x;\n");
  rich_location rich(line_table, at(src, 1, 1));
  diag_metadata meta;
  meta.m_cwe = 20;
  diag_context *ctx = active_diag_context;
  ctx->m_print_cwe = true;
  // The option kinds work for the metadata forms just as they do for warning_at: option 1 is made
  // an error, option 2 is ignored, and option 3 keeps the default kind.
  classify_option(&ctx->m_classifier, ctx, 1, kind_error, 0);
  classify_option(&ctx->m_classifier, ctx, 2, kind_ignored, 0);
  std::string file = path_of(src);
  EXPECT_EQ(captured_stderr([&] {
              EXPECT_TRUE(warning_meta(&rich, &meta, 1, "made error"));
              EXPECT_FALSE(warning_meta(&rich, &meta, 2, "ignored"));
              EXPECT_TRUE(warning_meta(&rich, &meta, 3, "kept"));
            }),
            file + ":1: error: made error [CWE-20]\n" + file + ":1: warning: kept [CWE-20]\n");
  EXPECT_EQ(ctx->m_kind_counts[kind_werror], 1);
  EXPECT_EQ(ctx->m_kind_counts[kind_warning], 1);
  // -w silences even option 3, which had no kind of its own, and warning_meta then returns false.
  ctx->m_suppress_warnings = true;
  EXPECT_EQ(captured_stderr([&] { EXPECT_FALSE(warning_meta(&rich, &meta, 3, "quiet")); }), "");
}

TEST_F(SourceReports, WarningsInSystemHeadersAreDropped)
{
  int src = map_source("src.c", "#include <sys.h>\nint a;\n");
  // The third argument maps this file as a system header, which is where the rows below drop
  // warnings.
  int sys = map_source("sys.h", "int b;\n", true);
  std::string user = path_of(src);
  std::string header = path_of(sys);
  struct Case {
    const char *name;
    bool werror, pedantic_errors, warn_in_system_headers;
    const char *want_from_header;
  };
  // A warning from the system header is dropped, and neither -Werror nor -pedantic-errors brings
  // it back. Only m_warn_in_system_headers lets it through; -Werror then turns it into an error.
  static const Case cases[] = {
      {"warning", false, false, false, ""},
      {"-Werror does not revive it", true, false, false, ""},
      {"-pedantic-errors does not revive it", false, true, false, ""},
      {"-Wsystem-headers", false, false, true, ":1: warning: w\n"},
      {"-Wsystem-headers with -Werror", true, false, true, ":1: error: w\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    diag_context *ctx = active_diag_context;
    ctx->m_werror_all = c.werror;
    ctx->m_pedwarns_are_errors = c.pedantic_errors;
    ctx->m_warn_in_system_headers = c.warn_in_system_headers;
    rich_location in_header(line_table, at(sys, 1, 5));
    // An empty expected suffix means the header warning must print nothing at all.
    std::string want = *c.want_from_header ? header + c.want_from_header : "";
    EXPECT_EQ(captured_stderr([&] { warning_at(&in_header, 0, "w"); }), want);
    // The return value matches the output: true exactly when the warning was printed.
    EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(warning_at(at(sys, 1, 1), 0, "w"), !want.empty()); }),
              want);
    // A pedantic warning is a warning too, even where it would become an error.
    EXPECT_EQ(captured_stderr([&] { pedwarn(&in_header, 0, "w"); }).empty(), want.empty());
    // Errors and notes in headers, and warnings in the user's file, always show.
    EXPECT_EQ(captured_stderr([&] { error_at(&in_header, "e"); }), header + ":1: error: e\n");
    EXPECT_EQ(captured_stderr([&] { inform(at(sys, 1, 1), "n"); }), header + ":1: note: n\n");
    EXPECT_FALSE(captured_stderr([&] { warning_at(at(src, 2, 1), 0, "w"); }).empty());
  }
}

TEST_F(SourceReports, PragmaKindsApplyFromTheirLocationOn)
{
  start_test_diagnostics("vorqxx", 4);
  std::string content;
  for (int i = 1; i <= 14; i++)
    content += "line;\n";
  int src = map_source("src.c", content);
  diag_context *ctx = active_diag_context;
  option_classifier *classifier = &ctx->m_classifier;
  // The at helper gives a column of 1 for every line, and with columns off the expected prefixes
  // show only the line.
  auto line = [&](uint32_t n) { return at(src, n, 1); };
  // Line 5 makes option 2 an error; lines 8 to 11 ignore it inside a
  // push/pop pair; line 13 makes every option an error.
  classify_option(classifier, ctx, 2, kind_error, line(5));
  push_classifier_state(classifier);
  classify_option(classifier, ctx, 2, kind_ignored, line(9));
  pop_classifier_state(classifier, line(11));
  classify_option(classifier, ctx, 0, kind_error, line(13));
  struct Case {
    uint32_t line;
    int option;
    const char *want;
  };
  static const Case cases[] = {
      {3, 2, "warning"}, {5, 2, "error"},    {7, 2, "error"},  {10, 2, nullptr},  {9, 2, nullptr},
      {12, 2, "error"},  {12, 3, "warning"}, {14, 3, "error"}, {3, 3, "warning"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << ", option " << c.option);
    rich_location rich(line_table, line(c.line));
    bool emitted = true;
    std::string text = captured_stderr([&] { emitted = warning_at(&rich, c.option, "w"); });
    // An ignored warning returns false and prints nothing, which the null want stands for.
    EXPECT_EQ(emitted, c.want != nullptr);
    std::string want =
        c.want ? std::string(path_of(src)) + ":" + std::to_string(c.line) + ": " + c.want + ": w\n"
               : "";
    EXPECT_EQ(text, want);
  }
}

TEST_F(SourceReportsDeathTest, NullRichLocationsAreInternalErrors)
{
  struct Case {
    const char *name;
    std::function<void()> report;
  };
  // Each row hands a null rich location to a different entry point. The process exits with status
  // 4, and the internal error names the function that was called.
  const Case cases[] = {
      {"inform", [] { inform(nullptr, "x"); }},
      {"warning_at", [] { warning_at(nullptr, 0, "x"); }},
      {"warning_meta", [] { warning_meta(nullptr, nullptr, 0, "x"); }},
      {"warning_n", [] { warning_n(nullptr, 0, 1, "x", "xs"); }},
      {"pedwarn", [] { pedwarn(nullptr, 0, "x"); }},
      {"permerror", [] { permerror(nullptr, "x"); }},
      {"permerror_opt", [] { permerror_opt(nullptr, 0, "x"); }},
      {"error_at", [] { error_at(nullptr, "x"); }},
      {"error_meta", [] { error_meta(nullptr, nullptr, "x"); }},
      {"emit_report", [] { emit_report(kind_error, nullptr, -1, "x"); }},
      {"emit_report_va_meta",
       [] { emit_report_va_meta(kind_error, nullptr, nullptr, -1, "x", nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.report(), testing::ExitedWithCode(4),
                testing::StartsWith(std::string("vorqxx: internal compiler error: in ") + c.name +
                                    ", at "));
  }
}

TEST_F(SourceReportsDeathTest, VaListFormsNeedAnOpenGroup)
{
  int src = map_source("src.c", "x;\n");
  rich_location rich(line_table, at(src, 1, 1));
  // A va_list form called with no open group ends in an internal error raised from
  // report_diagnostic, not from the function the caller used.
  EXPECT_EXIT(emit_report_va_meta(kind_error, &rich, nullptr, -1, "x", nullptr),
              testing::ExitedWithCode(4),
              testing::StartsWith("vorqxx: internal compiler error: in report_diagnostic, at "));
}

// ---------------------------------------------------------------------------
// Parseable fix-it lines after each report.

TEST_F(SourceReports, FixitLinesFollowTheReport)
{
  std::string content;
  // Six identical lines of 36 characters, so columns 10 to 21 exist on every line.
  for (int i = 1; i <= 6; i++)
    content += "0123456789abcdefghijklmnopqrstuvwxyz\n";
  // The file name contains double quotes, so the fix-it lines have to escape them inside the
  // quoted path.
  int src = map_source("fix \"me\".c", content);
  int emoji = map_source("smile.c", "smile \xf0\x9f\x98\x82 colour\n");
  // Wraps a path in double quotes and escapes only the double quotes inside it, as the expected
  // fix-it lines do.
  auto quoted = [](const std::string &path) {
    std::string out = "\"";
    for (char ch : path)
      out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return out + "\"";
  };
  std::string file = quoted(path_of(src));
  std::string smile = quoted(path_of(emoji));
  struct Case {
    const char *name;
    int extra_output;
    std::function<void(rich_location &)> add;
    std::string want_lines;
    bool on_emoji_line;
  };
  // The extent covers columns 10 to 20 inclusive, and the fix-it lines show its end as 21, one
  // past the last column. A removal at the single location 6:3 likewise shows as 6:3-6:4, and an
  // insertion shows its start and end as the same point.
  source_extent columns_10_to_20{at(src, 5, 10), at(src, 5, 20)};
  // colour spans bytes 12 to 17 of its line. In the expected display columns, the four bytes
  // before it count as two columns, so byte 12 becomes display column 10.
  source_extent colour{at(emoji, 1, 12), at(emoji, 1, 17)};
  // V1 prints byte columns and V2 prints display columns. With EXTRA_OUTPUT_NONE, or with no
  // hints, only the report line appears. Inserted text is escaped, so a tab shows as \t and a
  // newline as \n.
  const Case cases[] = {
      {"insertion", EXTRA_OUTPUT_FIXITS_V1,
       [&](rich_location &r) { r.add_insertion_before(at(src, 5, 10), "added content"); },
       "fix-it:" + file + ":{5:10-5:10}:\"added content\"\n", false},
      {"removal", EXTRA_OUTPUT_FIXITS_V1,
       [&](rich_location &r) { r.add_removal(columns_10_to_20); },
       "fix-it:" + file + ":{5:10-5:21}:\"\"\n", false},
      {"replacement", EXTRA_OUTPUT_FIXITS_V1,
       [&](rich_location &r) { r.add_replacement(columns_10_to_20, "replacement"); },
       "fix-it:" + file + ":{5:10-5:21}:\"replacement\"\n", false},
      {"two hints, a whole new line", EXTRA_OUTPUT_FIXITS_V1,
       [&](rich_location &r) {
         r.add_insertion_before(at(src, 2, 1), "new\tline\n");
         r.add_removal(at(src, 6, 3));
       },
       "fix-it:" + file + ":{2:1-2:1}:\"new\\tline\\n\"\n" + "fix-it:" + file + ":{6:3-6:4}:\"\"\n",
       false},
      {"no hints", EXTRA_OUTPUT_FIXITS_V1, [](rich_location &) {}, "", false},
      {"hints, but no fix-it output", EXTRA_OUTPUT_NONE,
       [&](rich_location &r) { r.add_removal(columns_10_to_20); }, "", false},
      {"byte columns", EXTRA_OUTPUT_FIXITS_V1,
       [&](rich_location &r) { r.add_replacement(colour, "color"); },
       "fix-it:" + smile + ":{1:12-1:18}:\"color\"\n", true},
      {"display columns", EXTRA_OUTPUT_FIXITS_V2,
       [&](rich_location &r) { r.add_replacement(colour, "color"); },
       "fix-it:" + smile + ":{1:10-1:16}:\"color\"\n", true},
  };
  diag_context *ctx = active_diag_context;
  ctx->m_first_column = 0;  // fix-it columns count from 1 regardless
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->m_extra_output = c.extra_output;
    location_t primary = c.on_emoji_line ? at(emoji, 1, 1) : at(src, 5, 10);
    rich_location rich(line_table, primary);
    c.add(rich);
    // The report line shows the line number without a column, so column printing is off in this
    // fixture.
    std::string header = std::string(c.on_emoji_line ? path_of(emoji) : path_of(src)) +
                         (c.on_emoji_line ? ":1" : ":5") + ": error: m\n";
    EXPECT_EQ(captured_stderr([&] { error_at(&rich, "m"); }), header + c.want_lines);
  }
}

// ---------------------------------------------------------------------------
// Fix-its of reports collected in the edit context.

TEST_F(SourceReports, ReportsFeedTheEditContext)
{
  int src = map_source("edit.c", "int a;\nint b;\nint c;\n");
  diag_context *ctx = active_diag_context;
  // Makes one error report at column 5 of the given line, with a fix-it that replaces that column
  // with text. impossible adds a second fix-it at location 0x60000001, and auto_apply false marks
  // the hints as display-only. The printed output is thrown away.
  auto report = [&](int line, const char *text, bool auto_apply, bool impossible) {
    rich_location rich(line_table, at(src, line, 5));
    rich.add_replacement(at(src, line, 5), text);
    if (impossible)
      rich.add_insertion_before(0x60000001, "refused");
    if (!auto_apply)
      rich.fixits_cannot_be_auto_applied();
    captured_stderr([&] { error_at(&rich, "m"); });
  };
  auto diff = [&] {
    // generate_diff returns an allocated string or null, and the result is released with free.
    char *text = ctx->m_fixit_edits->generate_diff(false);
    std::string s = text ? text : "<null>";
    free(text);
    return s;
  };

  report(1, "x", true, false);  // no edit context yet: nothing collected
  create_edit_context(ctx);
  ASSERT_NE(ctx->m_fixit_edits, nullptr);
  report(2, "y", true, false);
  // Fix-its that may only be shown are neither applied nor able to
  // invalidate the others.
  report(3, "z", false, false);
  // Even with the extra fix-it, a display-only report leaves the edits valid.
  report(3, "w", false, true);
  EXPECT_TRUE(ctx->m_fixit_edits->valid_p());
  EXPECT_EQ(diff(), "@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int y;\n int c;\n");

  // One impossible fix-it of an applicable report invalidates everything.
  report(1, "v", true, true);
  EXPECT_FALSE(ctx->m_fixit_edits->valid_p());
  // Once the edits are invalid, generate_diff returns null.
  EXPECT_EQ(diff(), "<null>");

  // A new edit context starts over.
  create_edit_context(ctx);
  report(3, "u", true, false);
  EXPECT_EQ(diff(), "@@ -1,3 +1,3 @@\n int a;\n int b;\n-int c;\n+int u;\n");
}

// A line-table dump's remarks about locations are notes.
TEST_F(SourceReports, LocationDumpRemarksAreNotes)
{
  int src = map_source("m.c", "int a;\n");
  struct {
    const char *name;
  } node{"MAC"};
  location_t use = at(src, 1, 1), spelled = at(src, 1, 5);
  // node is passed as the macro's ident_node through reinterpret_cast; its only field is the name.
  // The macro map is expanded at use and has one token, whose spelling and expansion locations are
  // both spelled.
  const macro_map *map =
      linemap_add_macro_map(&m_lines.set, reinterpret_cast<ident_node *>(&node), use, 1);
  linemap_add_macro_token(map, 0, spelled, spelled);
  // The dump's main text goes to this sink, which discards it, so only the notes written to stderr
  // are compared.
  FILE *sink = fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  std::string err = captured_stderr([&] { dump_location_info(sink); });
  fclose(sink);
  std::string file = path_of(src);
  // Each note is placed at the location it describes and quotes that location's number. The token
  // note states that its two locations are equal.
  EXPECT_EQ(err, file + ":1: note: expansion point is location " + std::to_string(use) + "\n" +
                     file + ":1: note: token 0 has 'x-location == y-location == " +
                     std::to_string(spelled) + "'\n");
}

// ---------------------------------------------------------------------------
// Reports that end the process.

const char advice[] =
    "Please submit a full bug report, with preprocessed source (by using -freport-bug).\n"
    "See <https://bugs.vorq.example/> for instructions.\n";

// An internal error's report, whatever frames its backtrace shows.
auto EqualsWithoutBacktrace(const std::string &want)
{
  // Applies without_backtrace to the output and then requires an exact match with want.
  return testing::ResultOf(without_backtrace, testing::StrEq(want));
}

TEST_F(DiagnosticsDeathTest, FatalErrorEndsWithStatusOne)
{
  // A fatal error prints its report and a "compilation terminated." line, then exits with status
  // 1.
  EXPECT_EXIT(fatal_error(0, "no input files"), testing::ExitedWithCode(1),
              testing::StrEq("vorqxx: fatal error: no input files\ncompilation terminated.\n"));
}

TEST_F(DiagnosticsDeathTest, FatalErrorInColour)
{
  unsetenv("VORQ_COLORS");
  init_diagnostic_colors(active_diag_context, COLOUR_ALWAYS);
  EXPECT_EXIT(fatal_error(0, "no input files"), testing::ExitedWithCode(1),
              testing::StrEq("\033[01m\033[Kvorqxx:\033[m\033[K \033[01;31m\033[Kfatal error: "
                             "\033[m\033[Kno input files\ncompilation terminated.\n"));
}

TEST_F(DiagnosticsDeathTest, FatalErrorFinishesTheContext)
{
  active_diag_context->m_werror_all = true;
  // The warning becomes an error because of -Werror. The fatal error then finishes the context, so
  // the "all warnings" summary comes after the termination line.
  EXPECT_EXIT(
      {
        warning_at(0, 0, "w");
        fatal_error(0, "stop");
      },
      testing::ExitedWithCode(1),
      testing::StrEq("vorqxx: error: w\nvorqxx: fatal error: stop\ncompilation terminated.\n"
                     "vorqxx: all warnings being treated as errors\n"));
}

TEST_F(DiagnosticsDeathTest, ErrorLimitStopsAtTheNextReport)
{
  active_diag_context->m_error_limit = 2;
  // Both errors and the note after them are printed. The limit takes effect at the next error or
  // warning, which is never printed.
  const char *before = "vorqxx: error: one\nvorqxx: error: two\nvorqxx: note: attached\n";
  std::string want = std::string(before) + "compilation terminated due to -fmax-errors=2.\n";
  EXPECT_EXIT(
      {
        error_at(0, "one");
        error_at(0, "two");
        inform(0, "attached");
        error_at(0, "three");
      },
      testing::ExitedWithCode(1), testing::StrEq(want));
  // A warning after the limit ends the process in the same way as a third error, with the same
  // output.
  EXPECT_EXIT(
      {
        error_at(0, "one");
        error_at(0, "two");
        inform(0, "attached");
        warning_at(0, 0, "a warning too");
      },
      testing::ExitedWithCode(1), testing::StrEq(want));
}

TEST_F(DiagnosticsDeathTest, FatalErrorsOptionStopsAtTheFirstError)
{
  active_diag_context->m_stop_after_first_error = true;
  // The warning before the first error is printed, the first error ends the process, and "second"
  // never appears.
  EXPECT_EXIT(
      {
        warning_at(0, 0, "goes on");
        error_at(0, "first");
        error_at(0, "second");
      },
      testing::ExitedWithCode(1),
      testing::StrEq("vorqxx: warning: goes on\nvorqxx: error: first\n"
                     "compilation terminated due to -Wfatal-errors.\n"));
}

TEST_F(DiagnosticsDeathTest, InternalErrorsEndWithStatusFour)
{
  // Internal errors exit with status 4 and end with the bug-report advice, whether or not a
  // backtrace is taken.
  EXPECT_EXIT(
      internal_error("broken %d", 7), testing::ExitedWithCode(4),
      EqualsWithoutBacktrace(std::string("vorqxx: internal compiler error: broken 7\n") + advice));
  EXPECT_EXIT(
      internal_error_no_backtrace("broken"), testing::ExitedWithCode(4),
      EqualsWithoutBacktrace(std::string("vorqxx: internal compiler error: broken\n") + advice));
  // With m_suggest_report_bug set, the advice no longer mentions -freport-bug.
  active_diag_context->m_suggest_report_bug = true;
  EXPECT_EXIT(internal_error("broken"), testing::ExitedWithCode(4),
              EqualsWithoutBacktrace("vorqxx: internal compiler error: broken\n"
                                     "Please submit a full bug report, with preprocessed source.\n"
                                     "See <https://bugs.vorq.example/> for instructions.\n"));
}

// The load address of this program, which the frames' pcs are relative to.
uintptr_t program_load_address()
{
  uintptr_t base = 0;
  // dl_iterate_phdr calls the callback once for each loaded object, and a nonzero return ends the
  // walk after the first object. For a program that is not position-independent, dlpi_addr and so
  // the result are 0.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        *static_cast<uintptr_t *>(data) = info->dlpi_addr;
        return 1;  // the first object is the program
      },
      &base);
  return base;
}

// noinline keeps this function as a frame of its own, which the test below expects to find first
// in the backtrace.
__attribute__((noinline)) void report_broken_state()
{
  internal_error("broken state");
}

TEST_F(DiagnosticsDeathTest, InternalErrorBacktraceAgreesWithLlvmSymbolizer)
{
  // A plain fork is used so that the parent can read the child's report and then symbolize its pcs
  // against /proc/<pid>/exe. The child is forked from this process, so it has the same load
  // address as the parent.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Flushing before the fork keeps any pending stderr output from being written by both processes.
  fflush(stderr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's stderr goes to the pipe's write end, so the whole report can be read by the
    // parent.
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    report_broken_state();
    // Reached only if the internal error returns. _exit skips exit handlers, and status 99 fails
    // the check for 4.
    _exit(99);
  }
  // The parent closes its copy of the write end, so read returns 0 once the child has exited.
  close(pipe_fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
    err.append(buf, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);

  // "vorqxx: internal compiler error: broken state", the frames, the advice.
  std::istringstream lines(err);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "vorqxx: internal compiler error: broken state");
  struct frame {
    uintptr_t pc;
    std::string name, location;
  };
  std::vector<frame> frames;
  // Each frame takes two lines: "0x<pc> <name>" and then a tab followed by "file:line". The first
  // line that does not start with "0x" ends the frames and is kept in line.
  while (std::getline(lines, line) && line.rfind("0x", 0) == 0) {
    frame f;
    f.pc = strtoul(line.c_str(), nullptr, 16);
    f.name = line.substr(line.find(' ') + 1);
    std::string location;
    std::getline(lines, location);
    ASSERT_EQ(location.substr(0, 1), "\t");
    f.location = location.substr(1);
    frames.push_back(f);
  }
  ASSERT_GE(frames.size(), 1u);
  // The printer prints at most 20 frames, as the counter test above shows.
  EXPECT_LE(frames.size(), 20u);
  EXPECT_NE(frames[0].name.find("report_broken_state"), std::string::npos) << err;
  // The line that ended the frame loop is the first advice line, so it starts rest.
  std::string rest = line + "\n";
  while (std::getline(lines, line))
    rest += line + "\n";
  // When a backtrace is shown, the advice gains a line asking for the complete backtrace.
  EXPECT_EQ(rest, "Please submit a full bug report, with preprocessed source (by using "
                  "-freport-bug).\nPlease include the complete backtrace with any bug report.\n"
                  "See <https://bugs.vorq.example/> for instructions.\n");

  // Each frame's file and line is one of those the outside tool gives its pc.
  std::string pcs;
  char text[32];
  for (const frame &f : frames) {
    // Each pc is written as an offset from the load address, one per line. For a program that is
    // not position-independent, the load address is 0 and the pc is used as it is.
    snprintf(text, sizeof text, "0x%lx\n", (unsigned long)(f.pc - program_load_address()));
    pcs += text;
  }
  std::string symbolized =
      run_program("/usr/bin/llvm-symbolizer",
                  {{"--obj=/proc/" + std::to_string(getpid()) + "/exe"}, "", {}, {}, "", pcs})
          .out;
  std::istringstream answers(symbolized);
  for (const frame &f : frames) {
    std::vector<std::string> locations;
    // The symbolizer prints, for each address, pairs of lines: a function name and then
    // "file:line:column". Inlined frames add more pairs, and a blank line ends each address. The
    // column is cut off so the result can be compared with the frame's "file:line".
    while (std::getline(answers, line) && !line.empty()) {
      std::string location;
      std::getline(answers, location);
      locations.push_back(location.substr(0, location.rfind(':')));
    }
    EXPECT_NE(std::find(locations.begin(), locations.end(), f.location), locations.end())
        << f.name << " at " << f.location << "\n"
        << symbolized;
  }
}

TEST_F(DiagnosticsDeathTest, InternalErrorHandlerRunsOnce)
{
  static int runs = 0;
  // The hook is a captureless lambda, so it can be stored as a function pointer, and the counter
  // it raises has to be static. The expected output shows the hook running once, between the
  // report line and the advice.
  active_diag_context->ice_handler_hook = [](diag_context *) {
    runs++;
    fprintf(stderr, "handler %d\n", runs);
  };
  EXPECT_EXIT(internal_error("x"), testing::ExitedWithCode(4),
              EqualsWithoutBacktrace(
                  std::string("vorqxx: internal compiler error: x\nhandler 1\n") + advice));
}

TEST_F(DiagnosticsDeathTest, FailedAssertionBecomesAnInternalError)
{
  // The path is trimmed as in the trim_source_path test, and the report names the function with
  // "in".
  EXPECT_EXIT(
      report_failed_assertion("../../x/y.h", 12, "check_it"), testing::ExitedWithCode(4),
      EqualsWithoutBacktrace(
          std::string("vorqxx: internal compiler error: in check_it, at x/y.h:12\n") + advice));
}

TEST_F(DiagnosticsDeathTest, FailedAssertionBeforeTheContextAborts)
{
  // With the context finished, a failed assertion aborts with SIGABRT. Its message has no program
  // name before it.
  finish_context(active_diag_context);
  EXPECT_EXIT(report_failed_assertion("../../x/y.h", 12, "check_it"),
              testing::KilledBySignal(SIGABRT),
              EqualsWithoutBacktrace("internal compiler error: in check_it, at x/y.h:12\n"));
}

// Never negative: a comparator the sort's own check refutes.
static int claims_all_equal_or_greater(const void *a, const void *b)
{
  // Returns 1 or 0 and never -1. For 0 and 1 it gives 0, but for 1 and 0 it gives 1, which the
  // sort's check reports as "0, 1" before the internal error.
  return *static_cast<const int *>(a) > *static_cast<const int *>(b);
}

TEST_F(DiagnosticsDeathTest, BrokenSortComparatorBecomesAnInternalError)
{
  int v[3] = {0, 1, 2};
  EXPECT_EXIT(merge_qsort(v, 3, sizeof(int), claims_all_equal_or_greater),
              testing::ExitedWithCode(4),
              EqualsWithoutBacktrace(
                  std::string("vorqxx: error: qsort comparator not anti-symmetric: 0, 1\n"
                              "vorqxx: internal compiler error: qsort checking failed\n") +
                  advice));
}

TEST_F(DiagnosticsDeathTest, UnknownOutputFormatIsAnInternalError)
{
  // The value 5 for the format makes the initialization end in an internal error at
  // diagnostic_output_format_init.
  EXPECT_EXIT(diagnostic_output_format_init(active_diag_context, "a.c", "a", 5, false),
              testing::ExitedWithCode(4),
              testing::HasSubstr("vorqxx: internal compiler error: in "
                                 "diagnostic_output_format_init, at "));
}

// A format whose rendering reports again.
class reentering_format : public diag_output_format {
public:
  explicit reentering_format(diag_context &context) : diag_output_format(context) {}
  void group_opened() override {}
  void group_closed() override {}
  // Reports another error from inside the rendering of a report, which the last test below turns
  // into an internal error.
  void on_report_diagnostic(diag_record *, int) override { error_at(0, "nested"); }
  void show_diagram(const diagnostic_diagram &) override {}
  void after_report(diag_record *) override {}
  bool owns_stderr_p() const override { return false; }
};

TEST_F(DiagnosticsDeathTest, DiagramWithoutAnOutputFormatIsFatal)
{
  text_art::style_registry reg;
  text_art::canvas drawing(text_art::cell_size{1, 1}, reg);
  diagnostic_diagram diagram(drawing, "alt");
  diag_context *ctx = active_diag_context;
  // With no format the internal error cannot be rendered: the bare check
  // report names the operation.
  EXPECT_DEATH(
      {
        ctx->m_output = nullptr;
        failed_assertion_handler = nullptr;
        emit_diagram(ctx, diagram);
      },
      "internal compiler error: in emit_diagram");
}

TEST_F(DiagnosticsDeathTest, ReportingWhileReportingIsAnInternalError)
{
  install_output_format(active_diag_context, new reentering_format(*active_diag_context));
  // A report made while another is being rendered ends with status 4. The message starts on a new
  // line and has no program name before it.
  EXPECT_EXIT(error_at(0, "outer"), testing::ExitedWithCode(4),
              EqualsWithoutBacktrace(
                  std::string("\ninternal compiler error: error reporting routines re-entered.\n") +
                  advice));
}

}  // namespace
