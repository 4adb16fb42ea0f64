// The archive wrappers end to end: the staged vorq-ar, vorq-ranlib and vorq-nm
// run spy tools written by the tests (which log their arguments and end as a
// test asks) and the real archive tools of this machine.
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

static const char *const SYSTEM_PATH = "/usr/bin:/bin";
// Where an install keeps the plug-in, relative to its prefix.
static const std::string MACHINE_LIBEXEC =
    "libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/";

// The plug-in as a wrapper in `prefix`/bin finds it: from the wrapper's real
// location, relocated.
static std::string plugin_found_in(const std::string &prefix)
{
  return fs::canonical(prefix + "/bin").string() + "/../" + MACHINE_LIBEXEC + "libvqlto_plugin.so";
}

class ArchiveWrapper : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    m_spies = work_path("T");
    mkdir(m_spies.c_str(), 0755);
  }

  // A tool that logs its arguments one per line (and the contents of every
  // "@file" it is given, since that file is gone once the wrapper ends), then
  // runs `action`.
  void make_spy(const std::string &dir, const char *tool, const std::string &action = "exit 0")
  {
    std::string path = dir + "/" + tool;
    write_file(path, "#!/bin/sh\n"
                     "log=" + spy_log_path() + "\n"
                     "printf '%s\\n' \"$0\" \"$@\" > \"$log\"\n"
                     "for a in \"$@\"; do\n"
                     "  case $a in @*) echo '--- contents:' >> \"$log\"; cat \"${a#@}\" >> \"$log\";; esac\n"
                     "done\n" + action + "\n");
    chmod(path.c_str(), 0755);
  }
  void make_spies(const std::string &dir)
  {
    for (const char *tool : {"ar", "ranlib", "nm"})
      make_spy(dir, tool);
    write_file(dir + "/libvqlto_plugin.so", "");
  }
  std::string spy_log_path() const { return work_path("spy.log"); }
  std::string spy_log() const
  {
    return path_exists(spy_log_path()) ? read_file(spy_log_path()) : "(tool not run)";
  }

  run_result run_wrapper(const std::string &wrapper, std::vector<std::string> args,
                         const char *path = SYSTEM_PATH)
  {
    run_options options;
    options.args = std::move(args);
    options.env.emplace_back("PATH", path);
    return run(stage_path("bin/" + wrapper), options);
  }

  std::string m_spies;
};

TEST_F(ArchiveWrapper, ToolGetsThePluginBeforeTheUserArguments)
{
  make_spies(m_spies);
  const std::string T = m_spies, P = m_spies + "/libvqlto_plugin.so";
  struct Case {
    const char *wrapper;
    std::vector<std::string> args;
    std::string want_log;
  };
  const Case cases[] = {
      {"vorq-ar", {"-B", T, "rcs", "lib.a", "a.o"},
       T + "/ar\n--plugin\n" + P + "\n-rcs\nlib.a\na.o\n"},
      {"vorq-ar", {"-B" + T, "rcs", "lib.a", "a.o"},
       T + "/ar\n--plugin\n" + P + "\n-rcs\nlib.a\na.o\n"},
      {"vorq-ar", {"-B", T + "/", "-rcs", "lib.a"}, T + "/ar\n--plugin\n" + P + "\n-rcs\nlib.a\n"},
      {"vorq-ar", {"-B", "T", "t", "lib.a"}, "T/ar\n--plugin\nT/libvqlto_plugin.so\n-t\nlib.a\n"},
      {"vorq-ar", {"-B", T}, T + "/ar\n--plugin\n" + P + "\n"},
      {"vorq-ranlib", {"-B", T, "lib.a"}, T + "/ranlib\n--plugin\n" + P + "\nlib.a\n"},
      {"vorq-nm", {"-B", T, "lib.a"}, T + "/nm\n--plugin\n" + P + "\nlib.a\n"},
      // Only the first -B is the wrapper's: nm has a -B option of its own.
      {"vorq-nm", {"-B", T, "-B", "lib.a"}, T + "/nm\n--plugin\n" + P + "\n-B\nlib.a\n"},
      {"vorq-nm", {"-B", T, "lib.a", "-B"}, T + "/nm\n--plugin\n" + P + "\nlib.a\n-B\n"},
      {"vorq-ar", {"-B", T, "t", "-B", "/elsewhere"},
       T + "/ar\n--plugin\n" + P + "\n-t\n-B\n/elsewhere\n"},
      // A response file that does not exist is an ordinary argument.
      {"vorq-ar", {"-B", T, "@missing", "x.o"}, T + "/ar\n--plugin\n" + P + "\n-@missing\nx.o\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wrapper << " " << testing::PrintToString(c.args));
    remove(spy_log_path().c_str());
    run_result r = run_wrapper(c.wrapper, c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(spy_log(), c.want_log);
  }
  expect_tmpdir_empty();
}

TEST_F(ArchiveWrapper, PrefixOptionAfterTheFirstArgumentBelongsToTheTool)
{
  // The tools are found on PATH and the plug-in in the staged tree.
  make_spies(m_spies);
  run_result r = run_wrapper("vorq-nm", {"lib.a", "-B", "x.o"}, m_spies.c_str());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(spy_log(), m_spies + "/nm\n--plugin\n" + plugin_found_in(stage_path("")) +
                           "\nlib.a\n-B\nx.o\n");
}

TEST_F(ArchiveWrapper, PrefixOptionWithoutADirectoryIsAUsageError)
{
  make_spies(m_spies);
  // Each personality names itself and the tool it runs.
  for (const char *tool : {"ar", "ranlib", "nm"}) {
    const std::string wrapper = std::string("vorq-") + tool;
    SCOPED_TRACE(wrapper);
    run_result r = run_wrapper(wrapper, {"-B"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + wrapper + " [-B prefix] " + tool + " arguments ...\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(spy_log(), "(tool not run)");
  }
}

TEST_F(ArchiveWrapper, MissingPluginOrTool)
{
  // A copy outside the staged tree finds nothing of the tree.
  std::string bin = work_path("bin");
  mkdir(bin.c_str(), 0755);
  fs::copy_file(stage_path("bin/vorq-nm"), bin + "/vorq-nm");
  std::string no_plugin = work_path("no-plugin"), no_tool = work_path("no-tool");
  mkdir(no_plugin.c_str(), 0755);
  mkdir(no_tool.c_str(), 0755);
  make_spy(no_plugin, "nm");
  write_file(no_tool + "/libvqlto_plugin.so", "");
  struct Case {
    std::string prefix, path, want_err;
  };
  const Case cases[] = {
      {no_plugin, SYSTEM_PATH, "my-nm: Cannot find plugin 'libvqlto_plugin.so'\n"},
      {no_tool, no_plugin + "/missing", "my-nm: Cannot find binary 'nm'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prefix);
    run_options options;
    options.argv0 = "my-nm";
    options.args = {"-B", c.prefix, "x.o"};
    options.env.emplace_back("PATH", c.path);
    run_result r = run(bin + "/vorq-nm", options);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(spy_log(), "(tool not run)");
  }
}

// Whatever becomes of the tool, the wrapper reports it and leaves no
// response file behind.
TEST_F(ArchiveWrapper, ToolOutcomePassesThrough)
{
  const std::string tool = m_spies + "/ar";
  struct Case {
    std::string action;
    int want_status;
    std::string want_err;
  };
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"exit 3", 3, ""},
      {"exit 255", 255, ""},
      {"ulimit -c 0; kill -s SEGV $$", 1,
       tool + " terminated with signal 11 [" + strsignal(SIGSEGV) + "]\n"},
      {"kill -s TERM $$", 1, tool + " terminated with signal 15 [" + strsignal(SIGTERM) + "]\n"},
  };
  write_file(work_path("args"), "t lib.a\n");
  for (const Case &c : cases)
    for (const char *arg : {"t", "@args"}) {
      SCOPED_TRACE(c.action + " " + arg);
      make_spies(m_spies);
      make_spy(m_spies, "ar", c.action);
      run_result r = run_wrapper("vorq-ar", {"-B", m_spies, arg});
      EXPECT_EQ(r.err, c.want_err);
      EXPECT_EQ(r.exit_status, c.want_status);
      expect_tmpdir_empty();
    }
}

TEST_F(ArchiveWrapper, ToolThatCannotStart)
{
  make_spies(m_spies);
  write_file(m_spies + "/ar", "not a program");
  write_file(work_path("args"), "t lib.a\n");
  for (const char *arg : {"t", "@args"}) {
    SCOPED_TRACE(arg);
    run_result r = run_wrapper("vorq-ar", {"-B", m_spies, arg});
    EXPECT_EQ(r.err, "Error running " + m_spies + "/ar: posix_spawnp\n");
    EXPECT_EQ(r.exit_status, 1);
    expect_tmpdir_empty();
  }
}

TEST_F(ArchiveWrapper, ResponseFilesReachTheToolThroughOneTemporaryFile)
{
  make_spies(m_spies);
  const std::string T = m_spies, P = m_spies + "/libvqlto_plugin.so";
  write_file(work_path("args"), "rcs \"my lib.a\"\n@more\n");
  write_file(work_path("more"), "a.o 'b c.o'\n");
  run_result r = run_wrapper("vorq-ar", {"-B", T, "@args", "d.o"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  std::string log = spy_log();
  // The tool's only argument names a file in TMPDIR, gone after the run.
  std::string head = T + "/ar\n@" + tmpdir() + "/";
  ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
  std::string file_line = log.substr(head.size(), log.find('\n', head.size()) - head.size());
  EXPECT_EQ(file_line.size(), 8u) << file_line;
  EXPECT_EQ(log.substr(log.find("--- contents:\n")),
            "--- contents:\n--plugin\n" + P + "\n-rcs\nmy\\ lib.a\na.o\nb\\ c.o\nd.o\n");
  expect_tmpdir_empty();
}

// A signal that ends the wrapper while the tool runs (Ctrl-C, a build tool
// stopping its jobs) leaves no response file behind, and the wrapper dies of
// that signal.
TEST_F(ArchiveWrapper, SignalToTheWrapperRemovesItsResponseFile)
{
  make_spies(m_spies);
  write_file(work_path("args"), "rc x.a\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    make_spy(m_spies, "ar", "kill -" + std::to_string(sig) + " $PPID");
    run_result r = run_wrapper("vorq-ar", {"-B", m_spies, "@args"});
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.err, "");
    expect_tmpdir_empty();
  }
}

// A response file that cannot be written (a file size limit, a full disk)
// ends the wrapper with its message and status 1; nothing is left in TMPDIR
// and the tool does not run.
TEST_F(ArchiveWrapper, ResponseFileThatCannotBeWritten)
{
  make_spies(m_spies);
  write_file(work_path("args"), "rc x.a y.o\n");
  for (const char *wrapper : {"vorq-ar", "vorq-nm", "vorq-ranlib"}) {
    SCOPED_TRACE(wrapper);
    run_options options;
    options.args = {"-c",
                    "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                    stage_path(std::string("bin/") + wrapper),
                    "-B",
                    m_spies,
                    "@args"};
    options.env.emplace_back("PATH", SYSTEM_PATH);
    run_result r = run("/bin/sh", options);
    const std::string head = "Cannot close temporary file " + tmpdir() + "/";
    EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(spy_log(), "(tool not run)");
    expect_tmpdir_empty();
  }
}

TEST_F(ArchiveWrapper, RealArchiveTools)
{
  // Any object file of this build will do as an archive member.
  std::string object = work_path("a.o");
  fs::copy_file(build_path("wrappers/CMakeFiles/vorq-nm.dir/tool-search.cc.o"), object);
  run_result ar = run_wrapper("vorq-ar", {"rcs", "lib.a", "a.o"});
  EXPECT_EQ(ar.err, "");
  ASSERT_EQ(ar.exit_status, 0);

  run_options list;
  list.args = {"t", "lib.a"};
  EXPECT_EQ(run("/usr/bin/ar", list).out, "a.o\n");

  run_result ranlib = run_wrapper("vorq-ranlib", {"lib.a"});
  EXPECT_EQ(ranlib.err, "");
  EXPECT_EQ(ranlib.exit_status, 0);

  run_options names;
  names.args = {"lib.a"};
  run_result want = run("/usr/bin/nm", names);
  ASSERT_EQ(want.exit_status, 0);
  run_result got = run_wrapper("vorq-nm", {"lib.a"});
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.exit_status, 0);
  expect_tmpdir_empty();
}

TEST_F(ArchiveWrapper, CopiedTreeFindsItsOwnPlugin)
{
  std::string copy = work_path("copy");
  fs::copy(stage_path(""), copy, fs::copy_options::recursive);
  make_spy(copy + "/" + MACHINE_LIBEXEC, "nm");
  std::string found = fs::canonical(copy).string() + "/bin/../" + MACHINE_LIBEXEC;
  std::string want_log = found + "nm\n--plugin\n" + found + "libvqlto_plugin.so\nlib.a\n";
  std::string link = work_path("nm-link");
  symlink((copy + "/bin/vorq-nm").c_str(), link.c_str());
  struct Case {
    std::string program, argv0, exec_prefix;
  };
  const Case cases[] = {
      {copy + "/bin/vorq-nm", "", ""},
      // Neither the name it was invoked by nor the drivers' exec prefix moves it.
      {copy + "/bin/vorq-nm", "vorq-nm", ""},
      {copy + "/bin/vorq-nm", "", stage_path("lib/vorq15/vorq/")},
      {copy + "/bin/vorq-nm", "", "/usr/local/lib/vorq15/vorq/"},
      {link, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + " " + c.argv0 + " " + c.exec_prefix);
    remove(spy_log_path().c_str());
    run_options options;
    options.argv0 = c.argv0;
    options.args = {"lib.a"};
    options.env.emplace_back("PATH", SYSTEM_PATH);
    if (!c.exec_prefix.empty())
      options.env.emplace_back("VORQ_EXEC_PREFIX", c.exec_prefix);
    run_result r = run(c.program, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(spy_log(), want_log);
  }
}

TEST_F(ArchiveWrapper, ToolSearchOnPath)
{
  make_spies(m_spies);
  std::string decoy = work_path("decoy");
  mkdir(decoy.c_str(), 0755);
  mkdir((decoy + "/ranlib").c_str(), 0755);   // a directory is no tool
  make_spy(work_path(""), "ranlib");          // in the working folder
  std::string plugin = plugin_found_in(stage_path(""));
  struct Case {
    std::string path, want_tool;
  };
  const Case cases[] = {
      {decoy + ":" + m_spies, m_spies + "/ranlib"},
      {decoy + "::" + m_spies, "./ranlib"},
      {":" + m_spies, "./ranlib"},
      {decoy + ":", "./ranlib"},
      {m_spies + "/:" + decoy, m_spies + "/ranlib"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    remove(spy_log_path().c_str());
    run_result r = run_wrapper("vorq-ranlib", {"lib.a"}, c.path.c_str());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(spy_log(), c.want_tool + "\n--plugin\n" + plugin + "\nlib.a\n");
  }
}
