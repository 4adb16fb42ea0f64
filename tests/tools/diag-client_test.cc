// The diagnostics client end to end: reports at real source locations reach
// standard error through the text format with their source quoted.

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace {

class DiagClient : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    write_file(work_path("t.c"), "int f (void)\n{\n  foo = bar.field;\n}\n");
  }

  run_result client(std::vector<std::string> args)
  {
    run_options options;
    options.args = std::move(args);
    return run(build_path("tests/tools/diag-client"), options);
  }
};

TEST_F(DiagClient, ReportsQuoteTheirSource)
{
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string want_err;
    int want_status;
  };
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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = client(c.args);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, c.want_status);
  }
}

TEST_F(DiagClient, EscapedSource)
{
  write_file(work_path("e.c"), std::string("a\0b\n", 4));
  run_result escaped =
      client({"--escape=bytes", "file", "e.c", "error", "1:3", "after NUL", "escape"});
  EXPECT_EQ(escaped.err, "e.c:1: error: after NUL\n a<00>b\n      ^\n");
  run_result plain = client({"file", "e.c", "error", "1:3", "after NUL"});
  EXPECT_EQ(plain.err, "e.c:1: error: after NUL\n a b\n   ^\n");
}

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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want_err);
    run_result r = client(c.args);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 2);
  }
  run_result missing = client({"file", "nope.c"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.err.rfind("diag-client: cannot open 'nope.c': ", 0), 0u) << missing.err;
}

}  // namespace
