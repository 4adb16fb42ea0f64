// The driver's run as a whole, through the staged vorqxx: the program name in
// its messages, response files on its own command line, and the exit status
// when there is nothing to compile.
#include "support/fixture.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Fixture with no members of its own; the tests here run the driver through program_test's
// run_vorqxx, work_path and expect_tmpdir_empty.
class driver_run : public program_test {};

// Builds the exact stderr text expected when there is nothing to compile: for "vorqxx" it is
// "vorqxx: fatal error: no input files" and then "compilation terminated.", each line ending in a
// newline.
std::string no_input_files(const std::string &name)
{
  return name + ": fatal error: no input files\ncompilation terminated.\n";
}

TEST_F(driver_run, ReportsUnderTheProgramNameAfterTheLastSlash)
{
  struct Case {
    const char *argv0;
    const char *name;
  };
  // Only the part after the last slash names the driver in its messages: "a//b/my-driver" gives
  // "my-driver" despite the doubled slash, and a bare name stays as it is.
  static const Case cases[] = {
    {"vorqxx", "vorqxx"},
    {"./vorqxx", "vorqxx"},
    {"/opt/cross/bin/aarch64-tarvo-freebsd14.1-vorqxx", "aarch64-tarvo-freebsd14.1-vorqxx"},
    {"a//b/my-driver", "my-driver"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv0);
    run_options options;
    options.argv0 = c.argv0;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, no_input_files(c.name));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

TEST_F(driver_run, WithoutInputFilesFailsWithStatusOne)
{
  // Options that take no input, such as -c and -o with its value, leave the message and status as
  // they are; the empty list runs the driver with no arguments at all.
  static const std::vector<std::vector<std::string>> command_lines = {
    {},
    {"-c"},
    {"-c", "-o", "out.o"},
  };
  for (const auto &args : command_lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    run_options options;
    options.args = args;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, no_input_files("vorqxx"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
    // A zero signal tells a plain exit with status 1 apart from a death by signal.
    EXPECT_EQ(r.signal, 0);
  }
  // Asking for out.o must not create it when the run stops for lack of inputs.
  EXPECT_FALSE(path_exists(work_path("out.o")));
  expect_tmpdir_empty();
}

TEST_F(driver_run, ExpandsResponseFilesBeforeAnythingElse)
{
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    // Empty: the run goes on past the expansion exactly as with `words`
    // written on the command line.
    std::string error;
    std::vector<std::string> words;
  };
  // Expected @-file errors begin with the staged driver's full path, while the no-input message
  // above uses only "vorqxx".
  const std::string argv0 = stage_path("bin/vorqxx");
  const Case cases[] = {
    {"directory", {}, {"@subdir"}, argv0 + ": error: @-file refers to a directory\n", {}},
    {"directory named from a nested file",
     {{"outer", "-c @inner"}, {"inner", "-O2\n@subdir\n"}},
     {"@outer"},
     argv0 + ": error: @-file refers to a directory\n",
     {}},
    {"file naming itself", {{"self", "@self"}}, {"@self"},
     argv0 + ": error: too many @-files encountered\n", {}},
    {"two files naming each other", {{"ping", "@pong"}, {"pong", "-c @ping"}}, {"-c", "@ping"},
     argv0 + ": error: too many @-files encountered\n", {}},
    {"missing file stays a word", {}, {"@missing"}, "", {"@missing"}},
    {"missing file named from a nested file", {{"outer", "'@missing'"}}, {"@outer"}, "",
     {"@missing"}},
    {"empty file", {{"empty", ""}}, {"@empty", "@empty"}, "", {}},
    {"quotes and backslashes", {{"words", "-c 'a b' \"c\\\"d\" e\\ f\n"}}, {"@words"}, "",
     {"-c", "a b", "c\"d", "e f"}},
  };
  // The folder is shared by every case; files named by earlier cases stay, and a name reused
  // later, such as outer, is rewritten by that case.
  ASSERT_EQ(mkdir(work_path("subdir").c_str(), 0755), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &file : c.files)
      write_file(work_path(file.first), file.second);
    run_options options;
    options.args = c.args;
    run_result r = run_vorqxx(options);
    // An error case ends here; otherwise the run is compared with one given `words` directly, so
    // the test needs no knowledge of what the driver does with those words afterwards.
    if (!c.error.empty()) {
      EXPECT_EQ(r.err, c.error);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.exit_status, 1);
      continue;
    }
    run_options direct;
    direct.args = c.words;
    run_result d = run_vorqxx(direct);
    EXPECT_EQ(r.err, d.err);
    EXPECT_EQ(r.out, d.out);
    EXPECT_EQ(r.exit_status, d.exit_status);
  }
  expect_tmpdir_empty();
}

}  // namespace
