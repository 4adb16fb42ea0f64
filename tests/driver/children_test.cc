// Running the children through the staged vorqxx: the programs of a compile
// and a link, joined by temporary files or by pipes, the environment they
// see, how their exit statuses and signals decide the driver's, and which
// files survive a failure or a signal.
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorq-config.h"

namespace {

// A sibling's path as the driver finds it, through the folder it runs from.
std::string sibling_path(const std::string &name)
{
  return stage_path("bin/../libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/") + name;
}

class children : public sibling_run_test {
protected:

  std::vector<std::string> programs() const
  {
    std::vector<std::string> names;
    for (const standin_run &run : runs())
      names.push_back(run.program);
    return names;
  }

  const standin_run *find_run(const std::string &program) const
  {
    m_runs = runs();
    for (const standin_run &run : m_runs)
      if (run.program == program)
        return &run;
    return nullptr;
  }

  // A folder for -B with a compiler proper that does its work and then sends
  // its parent, the driver, SIGTERM.
  std::string parent_killing_compiler() const
  {
    const std::string dir = work_path("bin");
    mkdir(dir.c_str(), 0755);
    const std::string script = dir + "/vqcplus";
    write_file(script, "#!/bin/sh\n" + sibling_path("vqcplus") +
                         " \"$@\" || exit\nkill -TERM $PPID\n");
    chmod(script.c_str(), 0755);
    return dir;
  }

  mutable std::vector<standin_run> m_runs;
};

// The word after `option` in a run's arguments, or "(none)".
std::string word_after(const standin_run &run, const std::string &option)
{
  for (size_t i = 0; i + 1 < run.args.size(); i++)
    if (run.args[i] == option)
      return run.args[i + 1];
  return "(none)";
}

bool has_word(const standin_run &run, const std::string &word)
{
  for (const std::string &arg : run.args)
    if (arg == word)
      return true;
  return false;
}

std::string env_of(const standin_run &run, const std::string &name)
{
  auto found = run.env.find(name);
  return found == run.env.end() ? "(unset)" : found->second;
}

std::string ice_text(const std::string &what)
{
  return "vorqxx: internal compiler error: " + what +
         "\nPlease submit a full bug report, with preprocessed source (by using -freport-bug).\n"
         "See <" VORQ_BUG_REPORT_URL "> for instructions.\n";
}

std::string fatal_text(const std::string &what)
{
  return "vorqxx: fatal error: " + what + "\ncompilation terminated.\n";
}

TEST_F(children, CompileAndLinkRunTheSiblingsInOrder)
{
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want_programs;
    const char *output;
  };
  const Case cases[] = {
    {{"-c", "foo.cc", "-o", "foo.o"}, {"vqcplus", "as"}, "foo.o"},
    {{"-pipe", "-c", "foo.cc", "-o", "foo.o"}, {"vqcplus", "as"}, "foo.o"},
    {{"foo.cc", "-o", "foo"}, {"vqcplus", "as", "korral2"}, "foo"},
    {{"-pipe", "foo.cc", "-o", "foo"}, {"vqcplus", "as", "korral2"}, "foo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    unlink(log_path().c_str());
    unlink(work_path(c.output).c_str());
    run_result r = run_driver(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    std::vector<std::string> ran = programs();
    std::vector<std::string> want = c.want_programs;
    // Joined by a pipe, the compiler and the assembler run at the same time.
    if (c.args[0] == "-pipe" && ran.size() >= 2) {
      std::sort(ran.begin(), ran.begin() + 2);
      std::sort(want.begin(), want.begin() + 2);
    }
    EXPECT_EQ(ran, want);
    EXPECT_TRUE(path_exists(work_path(c.output)));
    const standin_run *compiler = find_run("vqcplus");
    ASSERT_NE(compiler, nullptr);
    EXPECT_EQ(compiler->args[0], sibling_path("vqcplus"));
    EXPECT_TRUE(has_word(*compiler, "foo.cc"));
    const std::string assembly = word_after(*compiler, "-o");
    const standin_run *as = find_run("as");
    ASSERT_NE(as, nullptr);
    if (c.args[0] == "-pipe") {
      // The compiler writes standard output and the assembler reads its input.
      EXPECT_EQ(assembly, "-");
      EXPECT_FALSE(has_word(*as, "-"));
      if (c.args[1] == "-c") {
        EXPECT_NE(read_file(work_path(c.output)).find("input - "), std::string::npos);
      }
    } else {
      EXPECT_EQ(assembly.compare(0, tmpdir().size() + 1, tmpdir() + "/"), 0) << assembly;
      EXPECT_TRUE(has_word(*as, assembly));
    }
    expect_tmpdir_empty();
  }
}

TEST_F(children, ChildrenSeeTheExportedVariables)
{
  run_result r = run_driver({"-DWHO=it's", "-Wa,-mark,it's", "foo.cc", "-o", "foo"},
                            {{"MAKEFLAGS", " -j4 --jobserver-auth=97,98"}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string driver = stage_path("bin/vorqxx");
  for (const char *program : {"vqcplus", "as", "korral2"}) {
    SCOPED_TRACE(program);
    const standin_run *run = find_run(program);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(env_of(*run, "KORRAL_VORQ"), driver);
    // Single quotes inside a word survive in both lists.
    EXPECT_EQ(env_of(*run, "KORRAL_AS_OPTIONS"), "'-mark' 'it'\\''s'");
    const std::string options = env_of(*run, "KORRAL_VORQ_OPTIONS");
    EXPECT_EQ(options.rfind("'-D' 'WHO=it'\\''s' '-o' 'foo'", 0), 0) << options;
    EXPECT_EQ(env_of(*run, "KORRAL_LTO_STEER"), sibling_path("lto-steer"));
  }
  const standin_run *link = find_run("korral2");
  ASSERT_NE(link, nullptr);
  // Descriptors 97 and 98 are not open: the children get MAKEFLAGS without them.
  EXPECT_EQ(env_of(*link, "MAKEFLAGS"), " -j4 ");
  const std::string compiler_path = env_of(*link, "COMPILER_PATH");
  EXPECT_NE(compiler_path.find(sibling_path("")), std::string::npos) << compiler_path;
  EXPECT_NE(env_of(*link, "LIBRARY_PATH"), "(unset)");
  EXPECT_EQ(word_after(*link, "-plugin"), sibling_path("libvqlto_plugin.so"));
  // Not yet written when the compiler ran.
  EXPECT_EQ(env_of(*find_run("vqcplus"), "COMPILER_PATH"), "(unset)");
}

TEST_F(children, NoLtoSteerWhenNotLinking)
{
  ASSERT_EQ(run_driver({"-c", "foo.cc"}).exit_status, 0);
  const standin_run *compiler = find_run("vqcplus");
  ASSERT_NE(compiler, nullptr);
  EXPECT_EQ(env_of(*compiler, "KORRAL_LTO_STEER"), "(unset)");
}

TEST_F(children, ExitStatusFollowsTheChildren)
{
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want_err;
    int want_status;
  };
  const std::vector<std::string> compile = {"-c", "foo.cc", "-o", "foo.o"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), compile.begin(), compile.end());
    return extra;
  };
  const Case cases[] = {
    {"compiler exits 3", compile, {{"STANDIN_EXIT_VQCPLUS", "3"}}, "", 1},
    {"compiler exits 3, passed on", with({"-pass-exit-codes"}), {{"STANDIN_EXIT_VQCPLUS", "3"}},
     "", 3},
    {"compiler killed by SIGSEGV", compile, {{"STANDIN_SIGNAL_VQCPLUS", "11"}},
     ice_text(std::string(strsignal(SIGSEGV)) + " signal terminated program vqcplus"), 4},
    {"compiler killed by SIGHUP", compile, {{"STANDIN_SIGNAL_VQCPLUS", "1"}},
     ice_text(std::string(strsignal(SIGHUP)) + " signal terminated program vqcplus"), 4},
    {"compiler killed by SIGTERM", compile, {{"STANDIN_SIGNAL_VQCPLUS", "15"}},
     fatal_text(std::string(strsignal(SIGTERM)) + " signal terminated program vqcplus"), 1},
    {"assembler killed by SIGKILL", compile, {{"STANDIN_SIGNAL_AS", "9"}},
     fatal_text(std::string(strsignal(SIGKILL)) + " signal terminated program as"), 1},
    {"compiler killed by SIGPIPE", with({"-pipe"}), {{"STANDIN_SIGNAL_VQCPLUS", "13"}}, "", 2},
    {"SIGPIPE wins over an exit status", with({"-pipe", "-pass-exit-codes"}),
     {{"STANDIN_SIGNAL_VQCPLUS", "13"}, {"STANDIN_EXIT_AS", "5"}}, "", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = run_driver(c.args, c.env);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, c.want_status);
    EXPECT_EQ(r.signal, 0);
    expect_tmpdir_empty();
  }
}

// A failed or killed step must not leave a partial output that a build tool
// would take as up to date.
TEST_F(children, FailedStepLeavesNoPartialOutput)
{
  struct Case {
    const char *what;
    std::pair<std::string, std::string> control;
    int want_status;
  };
  const Case cases[] = {
    {"assembler exits 1", {"STANDIN_EXIT_AS", "1"}, 1},
    {"compiler exits 1", {"STANDIN_EXIT_VQCPLUS", "1"}, 1},
    {"assembler killed by SIGKILL", {"STANDIN_SIGNAL_AS", "9"}, 1},
    {"assembler killed by SIGTERM", {"STANDIN_SIGNAL_AS", "15"}, 1},
    {"assembler killed by SIGSEGV", {"STANDIN_SIGNAL_AS", "11"}, 4},
    {"compiler killed by SIGABRT", {"STANDIN_SIGNAL_VQCPLUS", "6"}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *mode : {"-c", "-S"}) {
      SCOPED_TRACE(mode);
      // With -S the compiler writes the output, and the assembler never runs.
      if (strcmp(mode, "-S") == 0 && c.control.first.find("_AS") != std::string::npos)
        continue;
      unlink(log_path().c_str());
      run_result r = run_driver({mode, "foo.cc", "-o", "foo.out"}, {c.control});
      EXPECT_EQ(r.exit_status, c.want_status) << r.err;
      // The program that failed wrote its output first: foo.out, or with -c
      // the compiler's temporary assembler file.
      const std::string output = word_after(runs().back(), "-o");
      if (strcmp(mode, "-S") == 0 || runs().back().program == "as") {
        EXPECT_EQ(output, "foo.out");
      } else {
        EXPECT_EQ(output.rfind(tmpdir() + "/", 0), 0u) << output;
      }
      EXPECT_FALSE(path_exists(work_path("foo.out")));
      expect_tmpdir_empty();
    }
  }
}

TEST_F(children, SignalToTheDriverRemovesItsFilesAndKillsIt)
{
  const std::string dir = parent_killing_compiler();
  for (const char *mode : {"-c", "-S"}) {
    SCOPED_TRACE(mode);
    run_result r = run_driver({"-B", dir + "/", mode, "foo.cc", "-o", "foo.out"});
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(path_exists(work_path("foo.out")));
    expect_tmpdir_empty();
  }
}

TEST_F(children, SignalInheritedAsIgnoredStaysIgnored)
{
  const std::string dir = parent_killing_compiler();
  run_options options;
  options.args = {"-B", dir + "/", "-c", "foo.cc", "-o", "foo.o"};
  options.ignored_signals = {SIGTERM};
  run_result r = run_vorqxx(options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(path_exists(work_path("foo.o")));
  expect_tmpdir_empty();
}

}  // namespace
