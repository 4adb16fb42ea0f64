// What vorqxx says about options whose behaviour follows from their rows in
// the option table: the classes that bring a -g format to the debug-level
// checks, the "no-" forms of a removed option and of -freport-bug, argument
// forms, enumerations and the order of completions.
#include "support/fixture.h"
#include "support/sibling_run.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

class driver_option_rows : public program_test {};

const char no_input[] = "vorqxx: fatal error: no input files\ncompilation terminated.\n";

TEST_F(driver_option_rows, MessagesFollowTheRows)
{
  const std::string removed = "vorqxx: warning: switch '-fdrovix' is no longer supported\n";
  struct Case {
    std::vector<std::string> args;
    std::string want_err;
    int want_status;
  };
  const Case cases[] = {
      {{"-fdrovix"}, removed + no_input, 1},
      {{"-fno-drovix"}, no_input, 1},
      {{"-fdrovix", "-fno-drovix"}, removed + no_input, 1},
      {{"-fno-drovix", "-fdrovix"}, removed + no_input, 1},
      {{"-gdwarf-4", "-gvms"},
       "vorqxx: error: debug format 'vms' conflicts with prior selection\n" + std::string(no_input),
       1},
      {{"-gvms4"},
       "vorqxx: error: debug output level '4' is too high\n" + std::string(no_input),
       1},
      {{"-gvqdb-1"},
       "vorqxx: error: unrecognized debug output level '-1'\n" + std::string(no_input),
       1},
      {{"-gvqdb4"},
       "vorqxx: error: debug output level '4' is too high\n" + std::string(no_input),
       1},
      {{"-gvms", "-gvqdb3"}, no_input, 1},
      {{"-freport-bug", "-fno-report-bug"}, no_input, 1},
      {{"-fno-report-bug"}, no_input, 1},
      // Argument errors come from the rows' argument forms, messages and
      // enumerations.
      {{"-o"}, "vorqxx: error: missing filename after '-o'\n" + std::string(no_input), 1},
      {{"-fdiagnostics-color=sometimes"},
       "vorqxx: error: unrecognized argument in option '-fdiagnostics-color=sometimes'\n"
       "vorqxx: note: valid arguments to '-fdiagnostics-color=' are: always auto never\n" +
           std::string(no_input),
       1},
      {{"-fdiagnostics-color=Always"},
       "vorqxx: error: unrecognized argument in option '-fdiagnostics-color=Always'\n"
       "vorqxx: note: valid arguments to '-fdiagnostics-color=' are: always auto never; did "
       "you mean 'always'?\n" +
           std::string(no_input),
       1},
      {{"-fno-diagnostics-color"}, no_input, 1},
      // -g refuses a "no-" form; a long option is abbreviated only when
      // one row answers it.
      {{"-gno-foo"},
       "vorqxx: error: unrecognized command-line option '-gno-foo'\n" + std::string(no_input),
       1},
      {{"--comp"},
       "vorqxx: error: unrecognized command-line option '--comp'\n" + std::string(no_input),
       1},
      {{"--param"},
       "vorqxx: error: unrecognized command-line option '--param'\n" + std::string(no_input),
       1},
  };
  for (const Case &c : cases) {
    std::string trace;
    for (const std::string &a : c.args)
      trace += a + " ";
    SCOPED_TRACE(trace);
    run_options options;
    options.args = c.args;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, c.want_status);
  }
  expect_tmpdir_empty();
}

// Completions list the rows in table order, an enumerated option's values
// before its bare spelling.
TEST_F(driver_option_rows, CompletionsFollowTheRows)
{
  run_options options;
  options.args = {"--completion=-fsani"};
  run_result r = run_vorqxx(options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 76u) << r.out;
  const std::vector<std::string> first(lines.begin(), lines.begin() + 7);
  EXPECT_EQ(first, (std::vector<std::string>{
                       "-fsanitize-address-use-after-scope", "-fsanitize-coverage=trace-cmp",
                       "-fsanitize-coverage=trace-pc", "-fsanitize-coverage=", "-fsanitize-recover",
                       "-fsanitize-recover=", "-fsanitize-recover=address"}));
  expect_tmpdir_empty();
}

// Compiling with the removed option and the negative forms: one warning for
// the positive use, and the compile runs to its end.
class driver_option_rows_compile : public sibling_run_test {};

TEST_F(driver_option_rows_compile, RemovedOptionWarnsOnceAndCompiles)
{
  struct Case {
    std::vector<std::string> args;
    std::string want_err;
  };
  const Case cases[] = {
      {{"-fdrovix", "-fno-drovix", "-c", "foo.cc"},
       "vorqxx: warning: switch '-fdrovix' is no longer supported\n"},
      {{"-fno-drovix", "-c", "foo.cc"}, ""},
      {{"-fno-report-bug", "-c", "foo.cc"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    run_result r = run_driver(c.args);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(path_exists(work_path("foo.o")));
    std::vector<standin_run> children = runs();
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children[0].program, "vqcplus");
    unlink(work_path("foo.o").c_str());
    unlink(log_path().c_str());
  }
  expect_tmpdir_empty();
}

}  // namespace
