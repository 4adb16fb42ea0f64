// The staged vorqxx given hostile input: specs files that refer to
// themselves or misuse the spec language, command lines and environments
// that once crashed it, hung it, reported a failure as success or lost a
// file. Each run must end with a clear message and status, leave nothing in
// TMPDIR and change no file of the user.
#include "support/fuzz.h"
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

bool ends_with(const std::string &text, const std::string &tail)
{
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string fatal_text(const std::string &what)
{
  return "vorqxx: fatal error: " + what + "\ncompilation terminated.\n";
}

// A sibling's path as the driver finds it.
std::string sibling_path(const std::string &name)
{
  return stage_path("bin/../libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/") + name;
}

std::string word_after(const standin_run &run, const std::string &option)
{
  for (size_t i = 0; i + 1 < run.args.size(); i++)
    if (run.args[i] == option)
      return run.args[i + 1];
  return "(none)";
}

class hostile_input : public sibling_run_test {
protected:
  // Runs vorqxx -### with the specs file TEXT (as w.spec) before ARGS.
  run_result run_specs(const std::string &text, std::vector<std::string> args) const
  {
    write_file(work_path("w.spec"), text);
    args.insert(args.begin(), {"-###", "-specs=w.spec"});
    return run_driver(args);
  }

  struct fatal_specs_case {
    const char *specs;
    const char *want_message;
  };
  // Each specs file ends a -### run of foo.cc with the fatal error.
  void expect_fatal_specs(const std::vector<fatal_specs_case> &cases) const
  {
    for (const fatal_specs_case &c : cases) {
      SCOPED_TRACE(c.specs);
      run_result r = run_specs(c.specs, {"foo.cc"});
      EXPECT_TRUE(ends_with(r.err, fatal_text(c.want_message))) << r.err;
      EXPECT_EQ(r.exit_status, 1);
      expect_sound_end(r);
      expect_tmpdir_empty();
    }
  }
};

TEST_F(hostile_input, SpecsThatReferToThemselvesAreFatal)
{
  expect_fatal_specs({
      {"*link:\n%(link)\n", "spec 'link' is nested too deeply; does it refer to itself?"},
      {"*link:\n%l\n", "spec 'link' is nested too deeply; does it refer to itself?"},
      {"*asm:\n%a\n", "spec 'asm' is nested too deeply; does it refer to itself?"},
      {"*self_spec:\n+ %(self_spec)\n",
       "spec 'self_spec' is nested too deeply; does it refer to itself?"},
      {"*a:\n%(b)\n\n*b:\n%(a)\n\n*self_spec:\n%(a)\n",
       "spec 'b' is nested too deeply; does it refer to itself?"},
      {"%include <w.spec>\n",
       "specs file 'w.spec' is included too deeply; does it include itself?"},
  });
}

// Mistakes in a user's specs file are the user's: a fatal error that names
// the spec and what is wrong, not an internal error asking for a bug report.
TEST_F(hostile_input, MistakesInAUsersSpecsAreFatalErrors)
{
  expect_fatal_specs({
      {"*lib:\n-lfoo\n-lbar\n", "spec 'lib': a line break inside the arguments of a spec function"},
      {"*self_spec:\n%:gt()\n", "spec 'self_spec': too few arguments to %:gt"},
      {"*self_spec:\n%:local_cpu_detect()\n",
       "spec 'self_spec': too few arguments to %:local_cpu_detect"},
      {"*self_spec:\n%:rewrite_mcpu()\n", "spec 'self_spec': too few arguments to %:rewrite_mcpu"},
      {"*self_spec:\n%:debug-level-gt(x)\n",
       "spec 'self_spec': %:debug-level-gt: argument 'x' is not a number"},
      {"*link:\n%{%:gt(a 1):x}\n", "spec 'link': %:gt: argument 'a' is not a number"},
      {"*link_command:\n%:gt()\n", "spec 'link_command': too few arguments to %:gt"},
      {".cc:\n%:gt()\n", "spec '.cc': too few arguments to %:gt"},
      {"*link_command:\n%{\\", "braced spec '\\' ends in escape"},
      {"*self_spec:\n%:dumps(0)\n",
       "%:dumps: the dump base '0' does not match the output base; a '-dumpbase' from a self "
       "spec comes too late to choose the dump names"},
  });
}

// A file that a user's spec reads with %:include is the user's too, however
// deep the reading.
TEST_F(hostile_input, MistakesInAFileAUsersSpecReadsAreFatalErrors)
{
  struct Case {
    const char *specs;
    const char *included;
    const char *want_message;
  };
  const Case cases[] = {
      {"*self_spec:\n%:include(w2.spec)\n", "*asm_options:\n%:debug-level-gt(x)\n",
       "spec 'asm_options': %:debug-level-gt: argument 'x' is not a number"},
      {".cc:\n%:include(w2.spec)%(mine)\n", "*mine:\n%{%:gt(a 1):x}\n",
       "spec 'mine': %:gt: argument 'a' is not a number"},
      {"*link:\n%:include(w2.spec)%(mine)\n", "*mine:\n%:gt()\n",
       "spec 'mine': too few arguments to %:gt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.specs << c.included);
    write_file(work_path("w2.spec"), c.included);
    write_file(work_path("w.spec"), c.specs);
    // Echoed only, and run.
    for (const char *echo : {"-###", "-pipe"}) {
      run_result r = run_driver({echo, "-specs=w.spec", "foo.cc"});
      EXPECT_TRUE(ends_with(r.err, fatal_text(c.want_message))) << r.err;
      EXPECT_EQ(r.exit_status, 1);
      expect_sound_end(r);
      expect_tmpdir_empty();
    }
  }
}

// An output name that a spec function replaces during a real run.
TEST_F(hostile_input, OutputNameReplacedByASpec)
{
  for (const char *args : {"-c", "-o"}) {
    SCOPED_TRACE(args);
    write_file(work_path("w.spec"), "*vqcplus:\n+ %:replace-outfile(foo.cc x)\n");
    std::vector<std::string> argv = {"-specs=w.spec", "foo.cc", args};
    if (std::string(args) == "-o")
      argv.push_back("out");
    run_result r = run_driver(argv);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_sound_end(r);
    expect_tmpdir_empty();
  }
}

// An output word in the link command has no input's output slot to fill.
TEST_F(hostile_input, OutputWordInTheLinkCommand)
{
  for (const char *driver : {"bin/vorqxx", "bin/vorqfc"}) {
    SCOPED_TRACE(driver);
    write_file(work_path("w.spec"), "*link:\n%wfoo\n");
    run_result r = run_driver({"-###", "-specs=w.spec", "foo.cc"}, {}, stage_path(driver));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find(" foo "), std::string::npos) << r.err;
    expect_sound_end(r);
    expect_tmpdir_empty();
  }
}

// A spec that reads its own specs file again (%:include) gets a new text and
// may grow the compiler table while it is being expanded.
TEST_F(hostile_input, SpecsFileReadAgainWhileItsSpecIsExpanded)
{
  struct Case {
    const char *specs;
    const char *want_word;
  };
  const Case cases[] = {
      {"*link_command:\n%:include(w.spec)linked\n", "linked"},
      {"*link:\n%:include(w.spec)-y\n", "-y"},
      {".cc:\n%:include(w.spec)%C compiled\n", "compiled"},
      {"*self_spec:\n%:include(w.spec)-DX\n", "-D X"},
      // The spec that encloses the one reading the file gets a new text too.
      {"*link:\n%(mine)-y\n\n*mine:\n%:include(w.spec)-z\n", "-z -y"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.specs);
    run_result r = run_specs(c.specs, {"foo.cc"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string(" ") + c.want_word), std::string::npos) << r.err;
    expect_sound_end(r);
    expect_tmpdir_empty();
  }
}

// A word that --param joins to itself came from a response file, which the
// driver's copy of the command line owns.
TEST_F(hostile_input, ParamFromAResponseFile)
{
  write_file(work_path("c.rsp"), "-c\n");
  run_result r = run_driver({"-###", "@c.rsp", "--param", "XYZ", "foo.cc"});
  EXPECT_NE(r.err.find("vorqxx: error: unrecognized command-line option '--param=XYZ'\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exit_status, 1);
  expect_sound_end(r);
  expect_tmpdir_empty();
}

// A temporary name that is only part of a word is removed all the same.
TEST_F(hostile_input, TemporaryNamesInsideWordsAreRemoved)
{
  struct Case {
    const char *specs;  // empty: none
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"*asm:\n+ -I%g.inc\n", {"-c", "foo.cc"}},
      {"*asm:\n+ %:join(-I %u.inc)\n", {"-c", "foo.cc"}},
      {"", {"-c", "-fcompare-debug=-fx%g.s", "foo.cc"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.specs << testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    if (*c.specs) {
      write_file(work_path("w.spec"), c.specs);
      args.insert(args.begin(), "-specs=w.spec");
    }
    run_result r = run_driver(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_tmpdir_empty();
  }
}

// -save-temps keeps intermediates under names of their own; a name that
// would be the input or the output the user asked for is a temporary instead.
TEST_F(hostile_input, KeptIntermediatesNeverOverwriteTheUsersFiles)
{
  const std::string source = "// my source\n";
  write_file(work_path("src.ii"), source);
  run_result r = run_driver({"-save-temps", "-x", "c++", "-c", "src.ii"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(work_path("src.ii")), source);
  std::vector<standin_run> ran = runs();
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(word_after(ran[0], "-o").rfind(tmpdir() + "/", 0), 0u) << word_after(ran[0], "-o");
  EXPECT_EQ(ran[1].args[2], word_after(ran[0], "-o"));
  expect_tmpdir_empty();

  unlink(log_path().c_str());
  r = run_driver({"-save-temps", "-c", "foo.cc", "-o", "foo.s"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  ran = runs();
  ASSERT_EQ(ran.size(), 3u);
  const std::string assembler_input = word_after(ran[1], "-o");
  EXPECT_EQ(assembler_input.rfind(tmpdir() + "/", 0), 0u) << assembler_input;
  EXPECT_EQ(ran[2].args.back(), assembler_input);
  EXPECT_EQ(word_after(ran[2], "-o"), "foo.s");
  EXPECT_TRUE(path_exists(work_path("foo.ii")));
  expect_tmpdir_empty();
}

// A link that fails or is killed leaves no output that a build tool would
// take as up to date.
TEST_F(hostile_input, FailedLinkLeavesNoOutput)
{
  struct Case {
    const char *what;
    std::pair<std::string, std::string> control;
    int want_status;
  };
  const Case cases[] = {
      {"linker fails", {"STANDIN_EXIT_KORRAL2", "1"}, 1},
      {"linker killed by SIGSEGV", {"STANDIN_SIGNAL_KORRAL2", "11"}, 4},
      {"linker killed by SIGTERM", {"STANDIN_SIGNAL_KORRAL2", "15"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path().c_str());
    run_result r = run_driver({"foo.cc", "-o", "out1"}, {c.control});
    EXPECT_EQ(r.exit_status, c.want_status) << r.err;
    ASSERT_FALSE(runs().empty());
    EXPECT_EQ(runs().back().program, "korral2");
    EXPECT_EQ(word_after(runs().back(), "-o"), "out1");
    EXPECT_FALSE(path_exists(work_path("out1")));
    expect_tmpdir_empty();
  }
  run_result r = run_driver({"foo.cc", "-o", "out1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(path_exists(work_path("out1")));
}

// SIGQUIT to the driver cleans up as SIGTERM does, and the driver still
// dies of it.
TEST_F(hostile_input, QuitSignalToTheDriverRemovesItsFiles)
{
  const std::string dir = work_path("bin");
  mkdir(dir.c_str(), 0755);
  for (int sig : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string script = dir + "/vqcplus";
    write_file(script, "#!/bin/sh\n" + sibling_path("vqcplus") + " \"$@\" || exit\nkill -" +
                           std::to_string(sig) + " $PPID\n");
    chmod(script.c_str(), 0755);
    run_result r = run_driver({"-B", dir + "/", "-c", "foo.cc", "-o", "foo.o"});
    EXPECT_EQ(r.signal, sig);
    EXPECT_FALSE(path_exists(work_path("foo.o")));
    expect_tmpdir_empty();
  }
}

// What could not be written to standard output is an error, not a success.
TEST_F(hostile_input, StandardOutputThatCannotBeWritten)
{
  const std::vector<std::vector<std::string>> cases = {
      {"vorqxx", "-dumpspecs"},
      {"vorqxx", "--version"},
      {"vorqxx", "--help"},
      {"vorqxx", "-print-search-dirs"},
      {"vorqxx", "-print-prog-name=as"},
      {"vorqxx", "--completion=-fno-sta"},
      {"vorqxx", "--target-help"},
      {"vorqfc", "--version"},
  };
  struct Redirection {
    const char *shell;
    int want_errno;
  };
  // The reason is the failed write's own, however long before the exit it
  // failed.
  const Redirection redirections[] = {{"> /dev/full", ENOSPC}, {">&-", EBADF}};
  for (const std::vector<std::string> &args : cases) {
    for (const Redirection &to : redirections) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(args) << " " << to.shell);
      run_options options;
      options.args = {"-c", std::string("exec \"$0\" \"$@\" ") + to.shell,
                      stage_path("bin/" + args[0])};
      options.args.insert(options.args.end(), args.begin() + 1, args.end());
      run_result r = run("/bin/sh", options);
      const std::string want =
          args[0] + ": error: error writing to standard output: " + strerror(to.want_errno) + "\n";
      EXPECT_TRUE(ends_with(r.err, want)) << r.err;
      EXPECT_EQ(r.exit_status, 1);
      expect_tmpdir_empty();
    }
  }
}

// A sibling in its own -B folder that runs SCRIPT and then the staged
// stand-in of the same name.
static void put_sibling_before_standin(const std::string &dir, const std::string &name,
                                       const std::string &script)
{
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  write_file(path, "#!/bin/sh\n" + script + "\nexec " + sibling_path(name) + " \"$@\"\n");
  chmod(path.c_str(), 0755);
}

// A temporary file that cannot be made (no inodes left, no descriptors) is
// the driver's fatal error, and the temporaries made before it are removed.
// The compiler proper leaves the driver no descriptor to make the next one.
TEST_F(hostile_input, TemporaryFileThatCannotBeMade)
{
  if (access("/usr/bin/prlimit", X_OK) != 0)
    GTEST_SKIP() << "needs prlimit";
  const std::string dir = work_path("bin");
  struct Case {
    const char *driver;
    const char *sibling;
    const char *source;
  };
  const Case cases[] = {
      {"vorqxx", "vqcplus", "foo.cc"},
      {"vorqfc", "vqf", "foo.f90"},
  };
  write_file(work_path("foo.f90"), "end\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver);
    put_sibling_before_standin(dir, c.sibling,
                               sibling_path(c.sibling) +
                                   " \"$@\" && exec /usr/bin/prlimit --pid $PPID --nofile=3:3");
    run_result r = run_driver({"-B", dir + "/", c.source, "-o", "out"}, {},
                              stage_path(std::string("bin/") + c.driver));
    EXPECT_EQ(r.err, std::string(c.driver) + ": fatal error: Cannot create temporary file in " +
                         tmpdir() + "/: " + strerror(EMFILE) + "\ncompilation terminated.\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(path_exists(work_path("out")));
    expect_tmpdir_empty();
  }
}

// The response file for the linker is removed when it cannot be written, and
// the message says why.
TEST_F(hostile_input, LinkerResponseFileThatCannotBeWritten)
{
  write_file(work_path("s.rsp"), "y.o\n");
  write_file(work_path("y.o"), "");
  run_options options;
  options.args = {"-c",
                  "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                  stage_path("bin/vorqxx"),
                  "@s.rsp",
                  "-o",
                  "out"};
  run_result r = run("/bin/sh", options);
  const std::string head =
      "vorqxx: fatal error: could not write to temporary response file " + tmpdir() + "/";
  const std::string tail = std::string(": ") + strerror(EFBIG) + "\ncompilation terminated.\n";
  EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
  EXPECT_TRUE(ends_with(r.err, tail)) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(path_exists(work_path("out")));
  expect_tmpdir_empty();
}

// A signal sent to the driver alone (kill, a build tool stopping its jobs)
// reaches the child that runs: no child goes on to write a temporary or the
// output after the driver has cleaned up and died.
TEST_F(hostile_input, SignalToTheDriverAloneReachesItsChild)
{
  const std::string dir = work_path("bin");
  struct Case {
    int sig;
    const char *sibling;
  };
  const Case cases[] = {
      {SIGINT, "vqcplus"}, {SIGTERM, "as"}, {SIGHUP, "korral2"}, {SIGTERM, "korral2"}};
  const std::string woke = work_path("woke");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.sig) << " during " << c.sibling);
    std::filesystem::remove_all(dir);
    put_sibling_before_standin(dir, c.sibling,
                               "kill -" + std::to_string(c.sig) + " $PPID\nsleep 1\n: > " + woke);
    run_result r = run_driver({"-B", dir + "/", "foo.cc", "-o", "out"});
    EXPECT_EQ(r.signal, c.sig) << r.err;
    // Long enough for a child left running to wake up.
    usleep(1500 * 1000);
    EXPECT_FALSE(path_exists(woke));
    EXPECT_FALSE(path_exists(work_path("out")));
    expect_tmpdir_empty();
    unlink(woke.c_str());
  }
}

// Children's arguments and environment that the system refuses name the
// string that is too long and the limit.
TEST_F(hostile_input, EnvironmentStringOverTheSystemsLimit)
{
#ifndef __linux__
  GTEST_SKIP() << "only Linux limits the length of one string";
#endif
  std::vector<std::string> args;
  for (int i = 0; i < 10000; i++)
    args.push_back("-B/nonexistent/folder" + std::to_string(i));
  args.insert(args.end(), {"-c", "foo.cc"});
  run_result r = run_driver(args);
  const std::string want =
      std::string(": ") + strerror(E2BIG) + ": the environment variable 'KORRAL_VORQ_OPTIONS' is ";
  const std::string limit = "bytes long, over the system's limit of " +
                            std::to_string(32 * sysconf(_SC_PAGESIZE)) +
                            " bytes for one string\ncompilation terminated.\n";
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err.substr(0, 400);
  EXPECT_TRUE(ends_with(r.err, limit)) << r.err.substr(0, 400);
  EXPECT_EQ(r.exit_status, 1);
  expect_tmpdir_empty();
}

// A time report that cannot be written is said once, as one that cannot be
// opened is; the run itself succeeds.
TEST_F(hostile_input, TimeReportFileThatCannotBeWritten)
{
  run_result r = run_driver({"-time=/dev/full", "-c", "foo.cc"});
  EXPECT_EQ(r.err, std::string("vorqxx: warning: cannot write to time report file '/dev/full': ") +
                       strerror(ENOSPC) + "; no more times are written to it\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(path_exists(work_path("foo.o")));
  expect_tmpdir_empty();
}

TEST_F(hostile_input, TimeReportFileThatCannotBeOpened)
{
  run_result r = run_driver({"-time=/nonexistent/t", "-c", "foo.cc"});
  EXPECT_EQ(r.err, std::string("vorqxx: warning: cannot open time report file '/nonexistent/t': ") +
                       strerror(ENOENT) + "; no times are written to it\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(path_exists(work_path("foo.o")));
  expect_tmpdir_empty();
}

// A processor description without end, or with NUL bytes, neither hangs the
// driver nor hides the fields around them.
TEST_F(hostile_input, ProcessorDescriptionThatNeverEnds)
{
  run_result r =
      run_driver({"-###", "-mcpu=native", "-c", "foo.cc"}, {{"VORQ_CPUINFO", "/dev/zero"}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("killed after the time limit"), std::string::npos);
  expect_sound_end(r);

  std::string described = "CPU implementer\t: 0x41\nCPU variant\t: 0x0\n";
  described += std::string("CPU part\t: 0xd0c") + '\0' + "\n";
  described += "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics\n";
  write_file(work_path("cpuinfo"), described);
  r = run_driver({"-###", "-mcpu=native", "-c", "foo.cc"},
                 {{"VORQ_CPUINFO", work_path("cpuinfo")}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("-mcpu=neoverse-n1"), std::string::npos) << r.err;
  expect_tmpdir_empty();
}

TEST_F(hostile_input, UnknownLanguageIsReportedOncePerInput)
{
  run_result r = run_driver({"-x", "ada", "-c", "foo.cc"});
  EXPECT_EQ(r.err, "vorqxx: error: language ada not recognized\n");
  EXPECT_EQ(r.exit_status, 1);
  write_file(work_path("bar.cc"), "int bar;\n");
  r = run_driver({"-x", "ada", "-c", "foo.cc", "bar.cc"});
  EXPECT_EQ(r.err, "vorqxx: error: language ada not recognized\n"
                   "vorqxx: error: language ada not recognized\n");
  EXPECT_EQ(r.exit_status, 1);
  expect_tmpdir_empty();
}

}  // namespace
