// Event paths printed under text reports: ranges of events, the swimlane
// diagram of calls and returns in ASCII and Unicode, events as separate
// notes, and paths whose events are quoted from real source.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/diagnostics.h"
#include "support/event-path.h"
#include "vorq/diagnostic-path-print.h"
#include "vorq/diagnostic-text.h"
#include "vorq/diagnostic.h"

namespace {

// Tests how diagnostic event paths are printed: event_range_summary groups a path's events into
// ranges, and print_swimlane_for_event_range draws those ranges as a swimlane diagram of calls and
// returns. The PathSwimlanes fixture starts a test context with the ASCII charset and finishes it
// after each test. The draw and swimlane helpers print into captured stderr so whole outputs can
// be compared against text built by lines. The later tests use source_reports_test to map a small
// C program, attach a test_path to a rich_location and emit a warning, then check the full report
// under each path style.
text_output_format &text_format()
{
  // The static_cast does no runtime check, so this holds only while the active context's m_output
  // really is a text_output_format.
  return *static_cast<text_output_format *>(active_diag_context->m_output);
}

// Lines given as their leading blanks and their text.
std::string lines(const std::vector<std::pair<int, std::string>> &rows)
{
  std::string text;
  // Each pair becomes that many spaces, the text and a newline. For example, {4, "|"} gives "
  // |\n", and an empty vector gives "".
  for (const auto &[blanks, rest] : rows)
    text += std::string(size_t(blanks), ' ') + rest + "\n";
  return text;
}

// Prints the swimlane of a path whose ranges are made without looking at
// locations.
void draw(const diag_path &path, bool show_depths = true)
{
  text_output_format &format = text_format();
  event_range_summary summary(format, path, false, false);
  print_swimlane_for_event_range(summary, format, show_depths);
  // Flushes the printer so its buffered text reaches stderr while swimlane's capture is still
  // running.
  pp_flush_output(active_diag_context->m_printer);
}

std::string swimlane(const diag_path &path, bool show_depths = true)
{
  // Returns everything draw wrote to stderr, which lets a test compare the whole diagram as one
  // string.
  return captured_stderr([&] { draw(path, show_depths); });
}

class PathSwimlanes : public testing::Test {
protected:
  void SetUp() override
  {
    start_test_diagnostics("vorqxx");
    // Every expected diagram below is written with ASCII glyphs such as '|', '+--> ' and '<---+'.
    set_text_art_charset(active_diag_context, ART_CHARSET_ASCII);
  }
  // Finishing the context after each test gives the next test a fresh active_diag_context.
  void TearDown() override { finish_context(active_diag_context); }
};

// foo calls bar, bar calls baz, baz returns to bar, bar calls baz again.
void add_calls_and_returns(test_path &path)
{
  // The third argument is the call depth. These eight events form five ranges: foo 1-2, bar 3-4,
  // baz 5, bar 6-7 and baz 8.
  path.add_event(0, "foo", 0, "entering 'foo'");
  path.add_event(0, "foo", 0, "calling 'bar'");
  path.add_event(0, "bar", 1, "entering 'bar'");
  path.add_event(0, "bar", 1, "calling 'baz'");
  path.add_event(0, "baz", 2, "entering 'baz'");
  path.add_event(0, "bar", 1, "returning to 'bar'");
  path.add_event(0, "bar", 1, "calling 'baz'");
  path.add_event(0, "baz", 2, "entering 'baz'");
}

// Each level of depth moves a lane 7 columns right (4, 11, 18), and a range's heading sits 2
// columns left of its bar. The return line starts at the shallower bar's column. For example, 11 +
// '<' + 6 dashes puts its '+' at column 18, the bar of depth 2.
const std::vector<std::pair<int, std::string>> calls_and_returns_ascii = {
    {2, "'foo': events 1-2 (depth 0)"},
    {4, "|"},
    {4, "| (1): entering 'foo'"},
    {4, "| (2): calling 'bar'"},
    {4, "|"},
    {4, "+--> 'bar': events 3-4 (depth 1)"},
    {11, "|"},
    {11, "| (3): entering 'bar'"},
    {11, "| (4): calling 'baz'"},
    {11, "|"},
    {11, "+--> 'baz': event 5 (depth 2)"},
    {18, "|"},
    {18, "| (5): entering 'baz'"},
    {18, "|"},
    {11, "<------+"},
    {11, "|"},
    {9, "'bar': events 6-7 (depth 1)"},
    {11, "|"},
    {11, "| (6): returning to 'bar'"},
    {11, "| (7): calling 'baz'"},
    {11, "|"},
    {11, "+--> 'baz': event 8 (depth 2)"},
    {18, "|"},
    {18, "| (8): entering 'baz'"},
    {18, "|"},
};

// When every event is in one function, no bars or arrows are drawn and each event is indented by
// one space. Turning show_depths off drops "(depth 0)" from the heading.
TEST_F(PathSwimlanes, EventsOfOneFunctionAreOneRange)
{
  test_path path;
  path.add_event(0, "foo", 0, "first 'free'");
  path.add_event(0, "foo", 0, "double 'free'");
  EXPECT_FALSE(path.interprocedural_p());
  event_range_summary summary(text_format(), path, false, false);
  EXPECT_EQ(summary.get_num_ranges(), 1u);
  EXPECT_EQ(swimlane(path), lines({{2, "'foo': events 1-2 (depth 0)"},
                                   {1, "(1): first 'free'"},
                                   {1, "(2): double 'free'"}}));
  EXPECT_EQ(swimlane(path, false),
            lines({{2, "'foo': events 1-2"}, {1, "(1): first 'free'"}, {1, "(2): double 'free'"}}));
}

TEST_F(PathSwimlanes, CallsAndReturnsInAscii)
{
  // This repeats the charset chosen in SetUp, so the second half of the test differs from the
  // first only in the charset.
  set_text_art_charset(active_diag_context, ART_CHARSET_ASCII);
  test_path path;
  add_calls_and_returns(path);
  EXPECT_TRUE(path.interprocedural_p());
  event_range_summary summary(text_format(), path, false, false);
  EXPECT_EQ(summary.get_num_ranges(), 5u);
  EXPECT_EQ(swimlane(path), lines(calls_and_returns_ascii));
  // Without a theme the diagram is drawn in ASCII too.
  set_text_art_charset(active_diag_context, ART_CHARSET_NONE);
  EXPECT_EQ(swimlane(path), lines(calls_and_returns_ascii));
}

TEST_F(PathSwimlanes, CallsAndReturnsInUnicode)
{
  // The Unicode diagram has the same layout and widths as the ASCII one; only the glyphs for the
  // bar, the call arrow and the return line change.
  const std::string bar = "\u2502", call = "\u2514\u2500\u2500>";
  const std::string back = "<" + std::string() + "\u2500\u2500\u2500\u2500\u2500\u2500\u2518";
  const std::vector<std::pair<int, std::string>> want = {
      {2, "'foo': events 1-2 (depth 0)"},
      {4, bar},
      {4, bar + " (1): entering 'foo'"},
      {4, bar + " (2): calling 'bar'"},
      {4, bar},
      {4, call + " 'bar': events 3-4 (depth 1)"},
      {11, bar},
      {11, bar + " (3): entering 'bar'"},
      {11, bar + " (4): calling 'baz'"},
      {11, bar},
      {11, call + " 'baz': event 5 (depth 2)"},
      {18, bar},
      {18, bar + " (5): entering 'baz'"},
      {18, bar},
      {11, back},
      {11, bar},
      {9, "'bar': events 6-7 (depth 1)"},
      {11, bar},
      {11, bar + " (6): returning to 'bar'"},
      {11, bar + " (7): calling 'baz'"},
      {11, bar},
      {11, call + " 'baz': event 8 (depth 2)"},
      {18, bar},
      {18, bar + " (8): entering 'baz'"},
      {18, bar},
  };
  test_path path;
  add_calls_and_returns(path);
  // The emoji charset must give exactly the Unicode output for this diagram.
  for (int charset : {ART_CHARSET_UNICODE, ART_CHARSET_EMOJI}) {
    SCOPED_TRACE(charset);
    set_text_art_charset(active_diag_context, charset);
    EXPECT_EQ(swimlane(path), lines(want));
  }
}

TEST_F(PathSwimlanes, RecursionGoesOneLevelDeeperEachTime)
{
  test_path path;
  // Depths 0 to 3 each add an entering event, and depths 0 to 2 also add a call. That gives 4 + 3
  // = 7 events in four ranges, whose bars sit at columns 4, 11, 18 and 25.
  for (int depth = 0; depth < 4; depth++) {
    path.add_event(0, "factorial", depth, "entering 'factorial'");
    if (depth < 3)
      path.add_event(0, "factorial", depth, "calling 'factorial'");
  }
  ASSERT_EQ(path.num_events(), 7);
  EXPECT_TRUE(path.interprocedural_p());
  event_range_summary summary(text_format(), path, false, false);
  EXPECT_EQ(summary.get_num_ranges(), 4u);
  EXPECT_EQ(swimlane(path), lines({{2, "'factorial': events 1-2 (depth 0)"},
                                   {4, "|"},
                                   {4, "| (1): entering 'factorial'"},
                                   {4, "| (2): calling 'factorial'"},
                                   {4, "|"},
                                   {4, "+--> 'factorial': events 3-4 (depth 1)"},
                                   {11, "|"},
                                   {11, "| (3): entering 'factorial'"},
                                   {11, "| (4): calling 'factorial'"},
                                   {11, "|"},
                                   {11, "+--> 'factorial': events 5-6 (depth 2)"},
                                   {18, "|"},
                                   {18, "| (5): entering 'factorial'"},
                                   {18, "| (6): calling 'factorial'"},
                                   {18, "|"},
                                   {18, "+--> 'factorial': event 7 (depth 3)"},
                                   {25, "|"},
                                   {25, "| (7): entering 'factorial'"},
                                   {25, "|"}}));
}

// The return skips depth 1. Its line starts at foo's bar column 4, and 4 + '<' + 13 dashes puts
// the '+' at column 18, the bar of depth 2.
TEST_F(PathSwimlanes, ReturnAcrossTwoDepths)
{
  test_path path;
  path.add_event(0, "foo", 0, "calling 'bar'");
  path.add_event(0, "bar", 1, "calling 'baz'");
  path.add_event(0, "baz", 2, "longjmp");
  path.add_event(0, "foo", 0, "back in 'foo'");
  EXPECT_EQ(swimlane(path, false), lines({{2, "'foo': event 1"},
                                          {4, "|"},
                                          {4, "| (1): calling 'bar'"},
                                          {4, "|"},
                                          {4, "+--> 'bar': event 2"},
                                          {11, "|"},
                                          {11, "| (2): calling 'baz'"},
                                          {11, "|"},
                                          {11, "+--> 'baz': event 3"},
                                          {18, "|"},
                                          {18, "| (3): longjmp"},
                                          {18, "|"},
                                          {4, "<" + std::string(13, '-') + "+"},
                                          {4, "|"},
                                          {2, "'foo': event 4"},
                                          {4, "|"},
                                          {4, "| (4): back in 'foo'"},
                                          {4, "|"}}));
}

// Depth 2 with no caller still starts at column 2. The later shallower range gets no return line
// and also restarts at column 2.
TEST_F(PathSwimlanes, AShallowerRangeWithoutABarStartsAfresh)
{
  test_path path;
  path.add_event(0, "inner", 2, "in 'inner'");
  path.add_event(0, "outer", 1, "in 'outer'");
  EXPECT_EQ(swimlane(path, false), lines({{2, "'inner': event 1"},
                                          {4, "|"},
                                          {4, "| (1): in 'inner'"},
                                          {4, "|"},
                                          {2, "'outer': event 2"},
                                          {4, "|"},
                                          {4, "| (2): in 'outer'"},
                                          {4, "|"}}));
}

TEST_F(PathSwimlanes, EventsOutsideFunctionsHaveNoName)
{
  test_path path;
  // An empty function name drops the quoted name, so the heading is just "event 1".
  path.add_event(0, "", 0, "at top level");
  EXPECT_FALSE(path.interprocedural_p());
  EXPECT_EQ(swimlane(path), lines({{2, "event 1 (depth 0)"}, {1, "(1): at top level"}}));
}

TEST_F(PathSwimlanes, ThreadsAreHeadedByName)
{
  test_path path;
  // add_thread returns the id that add_event takes as its last argument; events that omit it land
  // in the first thread.
  int worker = path.add_thread("worker");
  path.add_event(0, "main", 0, "spawning");
  path.add_event(0, "run", 0, "running", worker);
  path.add_event(0, "main", 0, "joining");
  event_range_summary summary(text_format(), path, false, false);
  ASSERT_EQ(summary.m_thread_summaries.length(), 2u);
  EXPECT_STREQ(summary.m_thread_summaries[1]->get_name(), "worker");
  // Each change of thread prints a "Thread:" header, and a blank line separates consecutive thread
  // runs. Because the last event moves back to main, 'main' is headed twice.
  EXPECT_EQ(swimlane(path, false), lines({{0, "Thread: 'main'"},
                                          {2, "'main': event 1"},
                                          {1, "(1): spawning"},
                                          {0, ""},
                                          {0, "Thread: 'worker'"},
                                          {2, "'run': event 2"},
                                          {1, "(2): running"},
                                          {0, ""},
                                          {0, "Thread: 'main'"},
                                          {2, "'main': event 3"},
                                          {1, "(3): joining"}}));
}

TEST_F(PathSwimlanes, ColoursMarkTheDiagram)
{
  // Clearing the variable keeps the default colours, and COLOUR_ALWAYS adds escapes even though
  // stderr is being captured.
  unsetenv("VORQ_COLORS");
  init_diagnostic_colors(active_diag_context, COLOUR_ALWAYS);
  test_path path;
  path.add_event(0, "foo", 0, "calling 'bar'");
  path.add_event(0, "bar", 1, "in 'bar'");
  std::string cyan = "\033[01;36m\033[K", stop = "\033[m\033[K";
  std::string bold = "\033[01m\033[K", bar = cyan + "|" + stop;
  // Bars, the call arrow and event numbers are coloured cyan, function names are bold, and each
  // coloured piece ends with the stop sequence.
  EXPECT_EQ(swimlane(path, false),
            lines({{2, "'" + bold + "foo" + stop + "': event 1"},
                   {4, bar},
                   {4, bar + " " + cyan + "(1)" + stop + ": calling 'bar'"},
                   {4, bar},
                   {4, cyan + "+-->" + stop + " '" + bold + "bar" + stop + "': event 2"},
                   {11, bar},
                   {11, bar + " " + cyan + "(2)" + stop + ": in 'bar'"},
                   {11, bar}}));
}

using PathSwimlanesDeathTest = PathSwimlanes;

// An event that says nothing about itself.
class silent_event : public test_event {
public:
  // Returns an empty label, so the event has no description to print.
  label_string description_text(bool) const override { return label_string(); }
};

class silent_path : public test_path {
public:
  // Every index returns the same single event, and the path reports exactly one event.
  const diag_event &event_at(int) const override { return m_silent; }
  int num_events() const override { return 1; }
  bool events_in_same_function_p(int, int) const override { return true; }
  silent_event m_silent;
};

TEST_F(PathSwimlanesDeathTest, EveryEventMustBeDescribed)
{
  silent_path path;
  // Both the swimlane drawing and the separate-events notes of a warning stop with an internal
  // error raised in event_description.
  EXPECT_DEATH(draw(path), "internal compiler error: in event_description");
  active_diag_context->m_path_style = PATH_STYLE_SEPARATE_EVENTS;
  rich_location richloc(nullptr, 0);
  richloc.set_path(&path);
  EXPECT_DEATH(warning_at(&richloc, 0, "w"), "internal compiler error: in event_description");
}

TEST_F(PathSwimlanesDeathTest, CallsFromDepthsThatCannotBeKeysAreFatal)
{
  test_path path;
  // A caller at depth -1 makes drawing stop with an internal error raised in put.
  path.add_event(0, "foo", -1, "calling 'bar'");
  path.add_event(0, "bar", 0, "in 'bar'");
  EXPECT_DEATH(draw(path), "internal compiler error: in put");
}

TEST_F(PathSwimlanes, EmptyPath)
{
  test_path path;
  EXPECT_FALSE(path.interprocedural_p());
  // Even with both flags on, an empty path has no ranges and draws nothing at all.
  event_range_summary summary(text_format(), path, true, true);
  EXPECT_EQ(summary.get_num_ranges(), 0u);
  EXPECT_EQ(swimlane(path), "");
}

// ---------------------------------------------------------------------------
// Paths under reports, with real source.

using PathsUnderReports = source_reports_test;

const char program[] = "void f (void *p)\n"
                       "{\n"
                       "  free (p);\n"
                       "  free (p);\n"
                       "}\n";

// The report carrying the path, at the second free.
std::string report_with(test_path &path, location_t where)
{
  // Attaching the path makes the warning print the path's events after the report itself.
  rich_location richloc(line_table, where);
  richloc.set_path(&path);
  return captured_stderr([&] { warning_at(&richloc, 0, "double free"); });
}

TEST_F(PathsUnderReports, StylesOfPrinting)
{
  int src = map_source("f.c", program);
  std::string file = path_of(src);
  diag_context *ctx = active_diag_context;
  // Column printing is turned on only in this test, which is why its locations read ":4:3:" while
  // later tests show ":4:".
  ctx->m_quote_options.m_enabled = true;
  ctx->m_quote_options.m_show_labels = true;
  ctx->m_print_column = true;
  test_path path;
  path.add_event(at(src, 3, 3), "f", 0, "first 'free' here");
  path.add_event(at(src, 4, 3), "f", 0, "second 'free' here");
  // Quoted source lines get a one-space margin, so the caret for column 3 appears after three
  // spaces.
  const std::string quote = "   free (p);\n   ^\n";
  std::string report = file + ":4:3: warning: double free\n" + quote;
  struct Case {
    int style;
    bool depths;
    std::string want;
  };
  // NONE prints only the report. SEPARATE_EVENTS adds one note per event, each with its own quote,
  // and with depths on it also appends the function and depth. INLINE_EVENTS prints one headed
  // range whose quote carries the event labels.
  const Case cases[] = {
      {PATH_STYLE_NONE, false, report},
      {PATH_STYLE_SEPARATE_EVENTS, false,
       report + file + ":3:3: note: (1) first 'free' here\n" + quote + file +
           ":4:3: note: (2) second 'free' here\n" + quote},
      {PATH_STYLE_SEPARATE_EVENTS, true,
       report + file + ":3:3: note: (1) first 'free' here (fndecl 'f', depth 0)\n" +
           "   free (p);\n   ^\n" + file +
           ":4:3: note: (2) second 'free' here (fndecl 'f', depth 0)\n" + quote},
      {PATH_STYLE_INLINE_EVENTS, false,
       report + "  'f': events 1-2\n" + quote + "   |\n" + "   (1) first 'free' here\n" +
           "   free (p);\n" + "   ~\n" + "   |\n" + "   (2) second 'free' here\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.style);
    ctx->m_path_style = c.style;
    ctx->m_print_path_depths = c.depths;
    // Cleared before each case so every case starts from the same shown-location state and prints
    // its quotes the same way.
    ctx->m_last_shown_location = 0;
    EXPECT_EQ(report_with(path, at(src, 4, 3)), c.want);
  }
}

TEST_F(PathsUnderReports, NoEventsPrintNothing)
{
  int src = map_source("f.c", program);
  active_diag_context->m_quote_options.m_enabled = true;
  test_path path;
  for (int style : {PATH_STYLE_SEPARATE_EVENTS, PATH_STYLE_INLINE_EVENTS}) {
    active_diag_context->m_path_style = style;
    active_diag_context->m_last_shown_location = 0;
    // An empty path adds nothing under the report in either style.
    EXPECT_EQ(report_with(path, at(src, 4, 3)),
              std::string(path_of(src)) + ":4: warning: double free\n   free (p);\n   ^\n");
  }
}

TEST_F(PathsUnderReports, UnknownLocationsHaveNoHeader)
{
  int src = map_source("f.c", program);
  diag_context *ctx = active_diag_context;
  ctx->m_quote_options.m_enabled = true;
  ctx->m_path_style = PATH_STYLE_INLINE_EVENTS;
  test_path path;
  // Events at locations 0 and 1 have no source to quote, so each prints only a heading and its
  // description.
  path.add_event(0, "f", 0, "somewhere");
  path.add_event(1, "f", 0, "built in");
  // Each event without a location is a range of its own, on a line of its own.
  EXPECT_EQ(report_with(path, at(src, 4, 3)),
            std::string(path_of(src)) + ":4: warning: double free\n   free (p);\n   ^\n" +
                "  'f': event 1\n (1): somewhere\n  'f': event 2\n (2): built in\n");
}

TEST_F(PathsUnderReports, ARangeInAnotherFileIsHeaded)
{
  int src = map_source("f.c", program);
  int other = map_source("g.c", "void g (void)\n{\n  f (0);\n}\n");
  diag_context *ctx = active_diag_context;
  ctx->m_quote_options.m_enabled = true;
  ctx->m_path_style = PATH_STYLE_INLINE_EVENTS;
  set_text_art_charset(ctx, ART_CHARSET_ASCII);
  test_path path;
  // The call from depth 0 to depth 1 is drawn as in the swimlanes. Because the two ranges lie in
  // different files, each quote inside a lane is headed with its file and line.
  path.add_event(at(other, 3, 3), "g", 0, "calling 'f'");
  path.add_event(at(src, 3, 3), "f", 1, "first 'free'");
  EXPECT_EQ(report_with(path, at(src, 4, 3)),
            std::string(path_of(src)) + ":4: warning: double free\n   free (p);\n   ^\n" +
                "  'g': event 1\n" + "    |\n" + "    |" + path_of(other) + ":3:\n" +
                "    |   f (0);\n" + "    |   ^\n" + "    |\n" + "    +--> 'f': event 2\n" +
                "           |\n" + "           |" + path_of(src) + ":3:\n" +
                "           |   free (p);\n" + "           |   ^\n" + "           |\n");
}

// A link from one event to the next keeps both in one range when the next is
// further down in the same function, and the quote draws it.
TEST_F(PathsUnderReports, LinkedEventsShareARangeGoingDown)
{
  int src = map_source("f.c", program);
  diag_context *ctx = active_diag_context;
  ctx->m_quote_options.m_enabled = true;
  ctx->m_quote_options.m_show_labels = true;
  ctx->m_quote_options.m_show_event_links = true;
  ctx->m_path_style = PATH_STYLE_INLINE_EVENTS;
  set_text_art_charset(ctx, ART_CHARSET_ASCII);
  test_path down;
  // add_event returns the new event, so the link flag is set on the first event in place.
  down.add_event(at(src, 3, 3), "f", 0, "first").m_links_to_next = true;
  down.add_event(at(src, 4, 3), "f", 0, "second");
  std::string text = report_with(down, at(src, 4, 3));
  EXPECT_NE(text.find("  'f': events 1-2\n"), std::string::npos) << text;
  // The link is drawn from the end of event 1's label to the start of event 2's label.
  EXPECT_NE(text.find("(1) first ->-+"), std::string::npos) << text;
  EXPECT_NE(text.find(">(2) second"), std::string::npos) << text;

  // Going up, or staying on one line, the next event starts a range of its own.
  struct Case {
    const char *what;
    unsigned line1, column1, line2, column2;
  };
  const Case cases[] = {
      {"up", 4, 3, 3, 3},
      {"the same line", 3, 9, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_path path;
    path.add_event(at(src, c.line1, c.column1), "f", 0, "first").m_links_to_next = true;
    path.add_event(at(src, c.line2, c.column2), "f", 0, "second");
    // With the fourth flag on, a link that does not go further down splits the two events into
    // separate ranges.
    event_range_summary summary(text_format(), path, true, true);
    EXPECT_EQ(summary.get_num_ranges(), 2u);
  }
  // Without links both cases are one range.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_path path;
    path.add_event(at(src, c.line1, c.column1), "f", 0, "first").m_links_to_next = true;
    path.add_event(at(src, c.line2, c.column2), "f", 0, "second");
    // With the fourth flag off, the link is ignored and both events stay in one range of f.
    event_range_summary summary(text_format(), path, true, false);
    EXPECT_EQ(summary.get_num_ranges(), 1u);
  }
}

}  // namespace
