// The diagnostics client end to end: reports at real source locations reach
// standard error through the text format with their source quoted.

#include <cstring>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace {

// The fixture for these tests: each test writes its sources into the work folder and runs the
// built diag-client program on them, checking exactly what it prints.
class DiagClient : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    write_file(work_path("t.c"), "int f (void)\n{\n  foo = bar.field;\n}\n");
  }

  // The arguments are passed as they stand. The result holds what the program wrote to standard
  // output and standard error, and its exit status.
  run_result client(std::vector<std::string> args)
  {
    run_options options;
    options.args = std::move(args);
    // The client is run from the build tree, not from the work folder, so its name in reports
    // without a location reads "diag-client".
    return run(build_path("tests/tools/diag-client"), options);
  }
};

// A case's words map a file, then start a report with a level, a location and a message; later
// words add to the latest report. In the expected text the quoted line gets one leading space, so
// "3:12" puts the caret after twelve spaces, under the '.'.
TEST_F(DiagClient, ReportsQuoteTheirSource)
{
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string want_err;
    int want_status;
  };
  // Reports at error level expect exit status 1, and warnings and notes alone expect 0. With
  // --min-margin=6 the line-number gutter is "    3 ". "3:0" has no column, so no caret is drawn,
  // but the override 7 still shows in the header. In the repeated case the second note at the same
  // spot is not quoted, while the third is, because it carries a fix-it.
  const Case cases[] = {
      {"an error with its caret",
       {"file", "t.c", "error", "3:12", "expected ';'"},
       "t.c:3: error: expected ';'\n   foo = bar.field;\n            ^\n",
       1},
      {"columns in the prefix, a warning",
       {"--columns", "file", "t.c", "warning", "3:3-3:5", "unused"},
       "t.c:3:3: warning: unused\n   foo = bar.field;\n   ^~~\n",
       0},
      {"ranges with labels, line numbers",
       {"--labels", "--line-numbers", "--min-margin=6", "file", "t.c", "error", "3:3-3:5", "bad",
        "label", "here", "range-no-caret", "3:9-3:11", "label", "and here"},
       "t.c:3: error: bad\n    3 |   foo = bar.field;\n      |   ^~~   ~~~\n"
       "      |   |     |\n      |   here  and here\n",
       1},
      {"a fix-it hint",
       {"file", "t.c", "error", "3:12-3:17", "no member", "replace", "3:13-3:17", "m_field"},
       "t.c:3: error: no member\n   foo = bar.field;\n            ^~~~~~\n"
       "             -----\n             m_field\n",
       1},
      {"a nearby location joins the quote",
       {"file", "t.c", "error", "3:12", "here", "nearby-restricted", "3:3", "nearby-restricted",
        "1:1"},
       "t.c:3: error: here\n   foo = bar.field;\n   ~        ^\n",
       1},
      {"no location: the program name",
       {"file", "t.c", "error", "0", "nowhere"},
       "diag-client: error: nowhere\n",
       1},
      {"the built-in location",
       {"file", "t.c", "note", "builtin", "inside"},
       "<built-in>: note: inside\n",
       0},
      {"an unreadable file quotes nothing",
       {"lines", "gone.c", "4", "error", "2:1", "lost"},
       "gone.c:2: error: lost\n",
       1},
      {"quoting switched off",
       {"--no-quote", "file", "t.c", "error", "3:12", "plain"},
       "t.c:3: error: plain\n",
       1},
      {"a repeated lone location is quoted once",
       {"file", "t.c", "error", "3:12", "first", "note", "3:12", "second", "note", "3:12", "third",
        "insert-before", "3:12", ";"},
       "t.c:3: error: first\n   foo = bar.field;\n            ^\n"
       "t.c:3: note: second\n"
       "t.c:3: note: third\n   foo = bar.field;\n            ^\n            ;\n",
       1},
      {"an empty message keeps its header",
       {"--columns", "file", "t.c", "warning", "3:3", "", "note", "0", ""},
       "t.c:3:3: warning: \n   foo = bar.field;\n   ^\ndiag-client: note: \n",
       0},
      {"a column override shows in the header",
       {"--columns", "file", "t.c", "warning", "3:0", "w", "column-override", "7"},
       "t.c:3:7: warning: w\n   foo = bar.field;\n",
       0},
  };
  // SCOPED_TRACE names the failing case, since all cases share the assertions below.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = client(c.args);
    EXPECT_EQ(r.err, c.want_err);
    // Standard output must stay empty: reports go to standard error only.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, c.want_status);
  }
}

TEST_F(DiagClient, EscapedSource)
{
  // The explicit length 4 keeps the NUL byte, which a plain C string would end at.
  write_file(work_path("e.c"), std::string("a\0b\n", 4));
  // Location 1:3 is the 'b' after the NUL.
  run_result escaped =
      client({"--escape=bytes", "file", "e.c", "error", "1:3", "after NUL", "escape"});
  // With byte escapes the NUL is drawn as the four characters "<00>". The caret for 'b' moves with
  // it, to the seventh position of the quote line.
  EXPECT_EQ(escaped.err, "e.c:1: error: after NUL\n a<00>b\n      ^\n");
  run_result plain = client({"file", "e.c", "error", "1:3", "after NUL"});
  // Without escaping, the NUL shows as one space, and the caret stays under 'b' at the fourth
  // position.
  EXPECT_EQ(plain.err, "e.c:1: error: after NUL\n a b\n   ^\n");
}

// Every malformed command line expects exactly one message line and exit status 2, before any
// report is written.
TEST_F(DiagClient, BadCommandLines)
{
  struct Case {
    std::vector<std::string> args;
    std::string want_err;
  };
  const Case cases[] = {
      {{"frobnicate"}, "diag-client: unknown step 'frobnicate'\n"},
      {{"--frobnicate"}, "diag-client: unknown setting '--frobnicate'\n"},
      {{"file", "t.c", "error", "3"}, "diag-client: missing operands of 'error'\n"},
      {{"file", "t.c", "error", "x:1", "m"}, "diag-client: bad location 'x:1'\n"},
      {{"error", "1:1", "m"}, "diag-client: no file is mapped for '1:1'\n"},
      {{"file", "t.c", "label", "x"}, "diag-client: no report to add to for 'label'\n"},
      {{"file", "t.c", "--range-bits=5"},
       "diag-client: range bits come before the first file: '--range-bits=5'\n"},
      {{"--width=wide"}, "diag-client: bad number in '--width=wide'\n"},
      {{"file", "t.c", "event", "1:1", "0", "e"}, "diag-client: no report to add to for 'event'\n"},
      {{"file", "t.c", "error", "@1", "m"}, "diag-client: no such expansion '@1'\n"},
      {{"--path-format=fancy"}, "diag-client: unknown path format in '--path-format=fancy'\n"},
  };
  // The expected message doubles as the trace, since these cases have no name.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want_err);
    run_result r = client(c.args);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 2);
  }
  // A file that cannot be opened also expects status 2. Its message ends with the system's error
  // text, so only the prefix is compared.
  run_result missing = client({"file", "nope.c"});
  EXPECT_EQ(missing.exit_status, 2);
  // rfind with start position 0 can only match at the beginning, so comparing its result with 0
  // checks that the text starts with this prefix.
  EXPECT_EQ(missing.err.rfind("diag-client: cannot open 'nope.c': ", 0), 0u) << missing.err;
}

// A report in a header names the files that included it, once.
TEST_F(DiagClient, IncludeChains)
{
  write_file(work_path("main.c"), "#include \"b.h\"\nint main (void) { return f (); }\n");
  write_file(work_path("b.h"), "int f (void);\n\n#include \"a.h\"\n");
  write_file(work_path("a.h"), "int g;\nint g;\n");
  std::vector<std::string> includes = {"file", "main.c",  "include", "b.h",
                                       "1:10", "include", "a.h",     "3:10"};
  std::vector<std::string> args = includes;
  for (const char *word : {"error", "2:5", "redefinition of 'g'", "note", "1:5", "previous"})
    args.push_back(word);
  run_result r = client(args);
  // The chain is printed once, before the first report in a.h. The note that follows in the same
  // file repeats neither the chain nor its opening line.
  EXPECT_EQ(r.err, "In file included from b.h:3,\n"
                   "                 from main.c:1:\n"
                   "a.h:2: error: redefinition of 'g'\n"
                   " int g;\n"
                   "     ^\n"
                   "a.h:1: note: previous\n"
                   " int g;\n"
                   "     ^\n");
  // With --columns, only the innermost include point gains its column (b.h:3:10), while main.c:1
  // stays as it was.
  args.insert(args.begin(), "--columns");
  r = client(args);
  // Only the text before the error header is compared, which is the include chain itself.
  EXPECT_EQ(r.err.substr(0, r.err.find("a.h:2:5:")),
            "In file included from b.h:3:10,\n                 from main.c:1:\n");
}

// In these cases "expand" takes the macro's name, where it is used, where its argument is spelled
// and where that argument sits in the definition. Each one creates the next expansion, @1 and then
// @2, which a later location may name.
TEST_F(DiagClient, MacroExpansionNotes)
{
  write_file(work_path("m.c"), "#define SQUARE(x) ((x) * (x))\n"
                               "#define TWICE(v) SQUARE (v)\n"
                               "int a = SQUARE (y);\n"
                               "int b = TWICE (z);\n");
  // SQUARE's argument, spelled on the line of the use.
  run_result arg = client({"--columns", "file", "m.c", "expand", "SQUARE", "3:9", "3:17", "1:21",
                           "error", "@1", "'y' undeclared"});
  // Location 3:17 is the 'y', and 1:21 is the first 'x' in SQUARE's body. The report is placed at
  // the spelling and followed by a note quoting the definition.
  EXPECT_EQ(arg.err, "m.c:3:17: error: 'y' undeclared\n"
                     " int a = SQUARE (y);\n"
                     "                 ^\n"
                     "m.c:1:21: note: in definition of macro 'SQUARE'\n"
                     " #define SQUARE(x) ((x) * (x))\n"
                     "                     ^\n");
  // z passes through TWICE into SQUARE: the inner expansion first.
  run_result nested =
      client({"--columns", "file", "m.c", "expand", "TWICE", "4:9", "4:16", "2:26", "expand",
              "SQUARE", "2:18", "@1", "1:21", "error", "@2", "'z' undeclared"});
  // TWICE at 4:9 passes 'z' (4:16) to SQUARE at 2:18, whose argument location is @1. The notes go
  // from the inner definition out to the outer use.
  EXPECT_EQ(nested.err, "m.c:4:16: error: 'z' undeclared\n"
                        " int b = TWICE (z);\n"
                        "                ^\n"
                        "m.c:1:21: note: in definition of macro 'SQUARE'\n"
                        " #define SQUARE(x) ((x) * (x))\n"
                        "                     ^\n"
                        "m.c:4:9: note: in expansion of macro 'TWICE'\n"
                        " int b = TWICE (z);\n"
                        "         ^\n");
}

TEST_F(DiagClient, PathFormats)
{
  write_file(work_path("d.c"), "void f (void *p)\n{\n  free (p);\n  free (p);\n}\n");
  std::vector<std::string> report = {"file",
                                     "d.c",
                                     "warning",
                                     "4:3",
                                     "double-'free' of 'p'",
                                     "event",
                                     "3:3",
                                     "0",
                                     "first 'free' here",
                                     "event-function",
                                     "f",
                                     "event",
                                     "4:3",
                                     "0",
                                     "second 'free' here",
                                     "event-function",
                                     "f"};
  struct Case {
    const char *format;
    std::string want;
  };
  const std::string warning = "d.c:4: warning: double-'free' of 'p'\n   free (p);\n   ^\n";
  // "none" drops the path. "separate-events" makes each event a numbered note. "inline-events"
  // groups the events under the function, and draws the second event's range with '~' instead of
  // '^'.
  const Case cases[] = {
      {"none", warning},
      {"separate-events", warning + "d.c:3: note: (1) first 'free' here\n   free (p);\n   ^\n" +
                              "d.c:4: note: (2) second 'free' here\n   free (p);\n   ^\n"},
      {"inline-events", warning + "  'f': events 1-2\n"
                                  "   free (p);\n"
                                  "   ^\n"
                                  "   |\n"
                                  "   (1) first 'free' here\n"
                                  "   free (p);\n"
                                  "   ~\n"
                                  "   |\n"
                                  "   (2) second 'free' here\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // The path format goes before the report, among the settings.
    std::vector<std::string> args = {"--labels", std::string("--path-format=") + c.format};
    args.insert(args.end(), report.begin(), report.end());
    run_result r = client(args);
    EXPECT_EQ(r.err, c.want);
    EXPECT_EQ(r.exit_status, 0);
  }
}

const char calls[] = "#include <stdlib.h>\n"
                     "\n"
                     "static void release (void *p)\n"
                     "{\n"
                     "  free (p);\n"
                     "}\n"
                     "\n"
                     "void test (void *q)\n"
                     "{\n"
                     "  release (q);\n"
                     "  release (q);\n"
                     "}\n";

// Calls and returns: each function's events quoted inside the swimlane.
TEST_F(DiagClient, InterproceduralPathUnderAReport)
{
  write_file(work_path("calls.c"), calls);
  std::vector<std::string> args = {"--labels",
                                   "--line-numbers",
                                   "--path-format=inline-events",
                                   "--path-depths",
                                   "--charset=ascii",
                                   "file",
                                   "calls.c",
                                   "warning",
                                   "5:3",
                                   "double-'free' of 'p'"};
  struct Event {
    const char *loc, *depth, *function, *text;
  };
  const Event events[] = {
      {"10:3", "0", "test", "calling 'release' from 'test'"},
      {"3:13", "1", "release", "entering 'release'"},
      {"5:3", "1", "release", "first 'free' here"},
      {"11:3", "0", "test", "calling 'release' from 'test'"},
      {"3:13", "1", "release", "entering 'release'"},
      {"5:3", "1", "release", "second 'free' here"},
  };
  // Every event carries its depth as well: 0 for the calls in test and 1 inside release.
  for (const Event &e : events)
    args.insert(args.end(), {"event", e.loc, e.depth, e.text, "event-function", e.function});
  std::string call_and_free;
  for (int n : {1, 4}) {
    std::string first = std::to_string(n), line = std::to_string(n == 1 ? 10 : 11);
    // The first group's heading is part of the fixed text below, so only the second group adds its
    // own. The line under "free (p);" keeps its trailing spaces, which the exact comparison needs.
    call_and_free +=
        (n == 1 ? "" : "  'test': event " + first + " (depth 0)\n") + "    |\n" + "    |" + line +
        " |   release (q);\n" + "    |   |   ^\n" + "    |   |   |\n" + "    |   |   (" + first +
        ") calling 'release' from 'test'\n" + "    |\n" + "    +--> 'release': events " +
        std::to_string(n + 1) + "-" + std::to_string(n + 2) + " (depth 1)\n" + "           |\n" +
        "           |3 | static void release (void *p)\n" + "           |  |             ^\n" +
        "           |  |             |\n" + "           |  |             (" +
        std::to_string(n + 1) + ") entering 'release'\n" + "           |4 | {\n" +
        "           |5 |   free (p);\n" + "           |  |   ~          \n" +
        "           |  |   |\n" + "           |  |   (" + std::to_string(n + 2) +
        (n == 1 ? ") first" : ") second") + " 'free' here\n" + "           |\n";
    // Only after the first group does the path return to test. After the second free the path
    // ends.
    if (n == 1)
      call_and_free += "    <------+\n    |\n";
  }
  run_result r = client(args);
  // The report's own quote uses the "5 |" gutter from --line-numbers. The path's quotes nest
  // inside the swimlane bars.
  EXPECT_EQ(r.err, "calls.c:5: warning: double-'free' of 'p'\n"
                   "5 |   free (p);\n"
                   "  |   ^\n"
                   "  'test': event 1 (depth 0)\n" +
                       call_and_free);
  EXPECT_EQ(r.exit_status, 0);
}

// The event where the danger lies carries a warning sign where emoji may be drawn.
TEST_F(DiagClient, DangerIsSignedWithEmoji)
{
  write_file(work_path("calls.c"), calls);
  // The same event is rendered once with each charset. Only the emoji charset adds the sign,
  // followed by two spaces, before the event's text.
  for (const char *charset : {"emoji", "ascii"}) {
    SCOPED_TRACE(charset);
    bool emoji = strcmp(charset, "emoji") == 0;
    run_result r =
        client({"--labels", "--path-format=inline-events", std::string("--charset=") + charset,
                "file", "calls.c", "warning", "5:3", "double-'free' of 'p'", "event", "5:3", "0",
                "second 'free' here", "event-function", "release", "event-meaning", "8", "0", "0"});
    EXPECT_EQ(r.err, std::string("calls.c:5: warning: double-'free' of 'p'\n") +
                         "   free (p);\n   ^\n  'release': event 1\n   free (p);\n   ^\n   |\n" +
                         "   (1) " + (emoji ? "\u26a0\ufe0f  " : "") + "second 'free' here\n");
  }
}

// An event inside a macro expansion is a range of its own, followed by the
// macro it came through.
TEST_F(DiagClient, EventsInMacroExpansions)
{
  write_file(work_path("m.c"), "#define FREE(x) free (x)\n"
                               "void f (void *p)\n"
                               "{\n"
                               "  FREE (p);\n"
                               "  free (p);\n"
                               "}\n");
  // FREE used at 4:3 maps both its locations to 1:17, the "free" in its body. The first event is
  // placed in that expansion as @1.
  run_result r = client({"--labels",
                         "--charset=ascii",
                         "--path-format=inline-events",
                         "file",
                         "m.c",
                         "expand",
                         "FREE",
                         "4:3",
                         "1:17",
                         "1:17",
                         "warning",
                         "5:3",
                         "double-'free' of 'p'",
                         "event",
                         "@1",
                         "0",
                         "first 'free'",
                         "event-function",
                         "f",
                         "event",
                         "5:3",
                         "0",
                         "second 'free'",
                         "event-function",
                         "f"});
  // The macro event is quoted at the definition line and followed by an expansion note. It then
  // ends its group, so the second event gets its own "'f': event 2" heading instead of a shared
  // "events 1-2".
  EXPECT_EQ(r.err, "m.c:5: warning: double-'free' of 'p'\n"
                   "   free (p);\n"
                   "   ^\n"
                   "  'f': event 1\n"
                   " #define FREE(x) free (x)\n"
                   "                 ^\n"
                   "                 |\n"
                   "                 (1) first 'free'\n"
                   "m.c:4: note: in expansion of macro 'FREE'\n"
                   "   FREE (p);\n"
                   "   ^\n"
                   "  'f': event 2\n"
                   "   free (p);\n"
                   "   ^\n"
                   "   |\n"
                   "   (2) second 'free'\n");
}

}  // namespace
