// The options that change how the staged vorqxx runs its children (-v, -###,
// -time, -time=, -wrapper, -save-temps, -freport-bug), the
// link step's choices of linker and plug-in, and the warnings about linker
// inputs when nothing is linked.
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Relative path, under an install root, of the folder that holds the driver's siblings. It ends in
// '/', so a sibling's name can be appended directly. Both the staged install and the private trees
// built by make_tree use it.
const char machine_dir[] = "libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/";

// A sibling's path as the driver finds it, through the folder it runs from.
std::string sibling_path(const std::string &name)
{
  // The "bin/../" is left unnormalized because expectations compare the driver's echoed paths as
  // exact strings. For example, sibling_path("vqcplus") is stage_path("bin/../") followed by
  // machine_dir and "vqcplus".
  return stage_path("bin/../") + machine_dir + name;
}

// std::getline drops each '\n' and gives no empty last element after a trailing newline, so
// "a\n\nb\n" gives {"a", "", "b"} and empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

void make_dirs(const std::string &path)
{
  // The search starts at index 1 so a leading '/' does not produce an empty prefix. Each prefix up
  // to a '/' is created in turn, and then the whole path when find returns npos. For "/w/tree/bin"
  // that is "/w", "/w/tree" and "/w/tree/bin". mkdir failures, such as a folder already existing,
  // are ignored.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos)
      break;
  }
}

class run_options_test : public sibling_run_test {
protected:

  // An executable shell script in the working folder's "bin" (the folder is
  // what -B takes, ending in '/').
  std::string script(const std::string &name, const std::string &body) const
  {
    // The returned folder ends in '/' and is passed straight to -B. The executable itself is
    // written under it.
    const std::string dir = work_path("bin/");
    make_dirs(work_path("bin"));
    write_file(dir + name, "#!/bin/sh\n" + body);
    // Without the execute bits the driver could not start the script in place of a sibling.
    chmod((dir + name).c_str(), 0755);
    return dir;
  }

  // A private install tree with a copy of the driver and only the named
  // siblings; returns the driver's path.
  std::string make_tree(const std::vector<std::string> &siblings) const
  {
    // Each call reuses the same "tree/" root. Callers that build several trees must remove it
    // between calls, as LinkStepChoosesLinkerAndPlugin does.
    const std::string root = work_path("tree/");
    make_dirs(root + "bin");
    make_dirs(root + machine_dir + "x");
    const std::string driver = root + "bin/vorqxx";
    // The driver is copied, not linked, so its own folder is the tree's bin. Siblings are then
    // looked up under the tree, as tree_dir in the link-step test expects.
    write_file(driver, read_file(stage_path("bin/vorqxx")));
    chmod(driver.c_str(), 0755);
    // Only the named siblings get links to the staged ones, so any other sibling is absent from
    // this tree.
    for (const std::string &name : siblings)
      symlink(sibling_path(name).c_str(), (root + machine_dir + name).c_str());
    return driver;
  }
};

// Each word is preceded by a space, so the result starts with one. joined({"a", "b"}, 0) is " a
// b", which matches how the driver's echoed command lines begin.
std::string joined(const std::vector<std::string> &words, size_t from)
{
  std::string text;
  for (size_t i = from; i < words.size(); i++)
    text += " " + words[i];
  return text;
}

TEST_F(run_options_test, VerboseEchoesEachCommandAsRun)
{
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "-pipe" : "files");
    // Clearing the log first makes runs() report only this iteration's children.
    unlink(log_path().c_str());
    std::vector<std::string> args = {"-v", "-c", "foo.cc", "-o", "foo.o"};
    if (pipe)
      args.push_back("-pipe");
    run_result r = run_driver(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<standin_run> ran = runs();
    ASSERT_EQ(ran.size(), 2u);
    // Joined by a pipe, the two may have started in either order.
    if (ran[0].program != "vqcplus")
      std::swap(ran[0], ran[1]);
    // args[0] is included, so the expected line starts with the program path as the driver echoed
    // it.
    const std::string compiler = joined(ran[0].args, 0);
    const std::string as = joined(ran[1].args, 0);
    std::vector<std::string> lines = lines_of(r.err);
    // With -pipe the compiler's line ends in " |" and the assembler's follows directly. Without
    // it, the assembler's line need only come somewhere later.
    auto at = std::find(lines.begin(), lines.end(), pipe ? compiler + " |" : compiler);
    ASSERT_NE(at, lines.end()) << r.err;
    if (pipe) {
      ASSERT_NE(at + 1, lines.end());
      EXPECT_EQ(at[1], as);
    } else {
      EXPECT_NE(std::find(at, lines.end(), as), lines.end()) << r.err;
    }
    // Every variable the driver exports is echoed before the commands.
    auto exported = std::find(lines.begin(), lines.end(), "KORRAL_VORQ=" + stage_path("bin/vorqxx"));
    // If the export line is missing, find returns lines.end(), which is never before `at`, so the
    // check fails.
    EXPECT_LT(exported, at);
  }
  expect_tmpdir_empty();
}

TEST_F(run_options_test, EchoOnlyQuotesWordsAndRunsNothing)
{
  // The macros hold a space, double quotes, a '$' and a trailing backslash, to exercise the
  // driver's quoting of echoed words.
  run_result r = run_driver({"-###", "-c", "foo.cc", "-o", "foo.o", "-DX=a \"b\"",
                             "-DY=$H\\", "-wrapper", "echo,,-n,"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(runs().empty());
  EXPECT_FALSE(path_exists(work_path("foo.o")));
  std::vector<std::string> lines = lines_of(r.err);
  std::vector<std::string> commands;
  for (const std::string &line : lines)
    if (line.rfind(" echo ", 0) == 0)
      commands.push_back(line);
  ASSERT_EQ(commands.size(), 2u) << r.err;
  // A run of commas separates like one, a trailing comma gives an empty word,
  // and the wrapped program is looked up before the wrapper goes in front.
  EXPECT_EQ(commands[0].rfind(" echo -n \"\" " + sibling_path("vqcplus") + " ", 0), 0u)
    << commands[0];
  EXPECT_NE(commands[0].find(" foo.cc "), std::string::npos);
  // -D is echoed as a word of its own. Its argument is double-quoted, and inner quotes become \",
  // so X=a "b" appears as "X=a \"b\"".
  EXPECT_NE(commands[0].find(" -D \"X=a \\\"b\\\"\" "), std::string::npos) << commands[0];
  EXPECT_NE(commands[0].find(" -D \"Y=\\$H\\\\\" "), std::string::npos) << commands[0];
  EXPECT_NE(commands[1].find(" -o foo.o "), std::string::npos) << commands[1];
  expect_tmpdir_empty();
}

TEST_F(run_options_test, TimeReportsEachChild)
{
  // A compiler proper that spends measurable time before doing its work.
  const std::string dir = script(
    "vqcplus", "i=0\nwhile [ $i -lt 40000 ]; do i=$((i+1)); done\nexec " +
                 sibling_path("vqcplus") + " \"$@\"\n");
  const std::string report = work_path("times");
  run_result r = run_driver(
    {"-B", dir, "-time", "-time=" + report, "-c", "foo.cc", "-o", "foo.o", "-DX=a b"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // -time writes one stderr line per child, "# name user system", with two decimals in each
  // figure. Every line of stderr must match, so nothing else may be printed.
  const std::regex notice("# (vqcplus|as) [0-9]+\\.[0-9]{2} [0-9]+\\.[0-9]{2}");
  bool compiler_timed = false;
  for (const std::string &line : lines_of(r.err)) {
    EXPECT_TRUE(std::regex_match(line, notice)) << line;
    compiler_timed = compiler_timed || line.rfind("# vqcplus ", 0) == 0;
  }
  EXPECT_TRUE(compiler_timed) << r.err;

  std::vector<standin_run> ran = runs();
  ASSERT_FALSE(ran.empty());
  // In the -time= report, the command words are the bare name followed by the recorded arguments
  // after the first. Only "X=a b", the one holding a space, is put in double quotes.
  std::string want_words = " vqcplus";
  for (size_t i = 1; i < ran[0].args.size(); i++) {
    const std::string &arg = ran[0].args[i];
    want_words += " " + (arg == "X=a b" ? "\"X=a b\"" : arg);
  }
  bool found = false;
  // The two figures before the words may use exponent form, so the pattern allows 'e', '+' and
  // '-'.
  const std::regex figures("[0-9.e+-]+ [0-9.e+-]+");
  for (const std::string &line : lines_of(read_file(report))) {
    size_t words = line.find(" vqcplus ");
    if (words == std::string::npos)
      continue;
    found = true;
    EXPECT_TRUE(std::regex_match(line.substr(0, words), figures)) << line;
    EXPECT_EQ(line.substr(words), want_words);
  }
  EXPECT_TRUE(found) << read_file(report);
  expect_tmpdir_empty();
}

TEST_F(run_options_test, WrapperRunsInFrontOfEveryCommandList)
{
  // The script appends its arguments to "wrapped", drops its first one ("-x") and execs the rest.
  // Each child therefore still runs, and "wrapped" records how it was called.
  const std::string dir = script("wrap", "echo \"$@\" >> " + work_path("wrapped") +
                                           "\nshift\nexec \"$@\"\n");
  const char *path = getenv("PATH");
  run_result r = run_driver({"-wrapper", "wrap,-x", "-c", "foo.cc", "-o", "foo.o"},
                            {{"PATH", dir + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<standin_run> ran = runs();
  ASSERT_EQ(ran.size(), 2u);
  std::vector<std::string> lines = lines_of(read_file(work_path("wrapped")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "-x" + joined(ran[0].args, 0));
  EXPECT_EQ(lines[1], "-x" + joined(ran[1].args, 0));
  // The wrapper receives the compiler's full sibling path, so the lookup happens before the
  // wrapper is put in front.
  EXPECT_EQ(ran[0].args[0], sibling_path("vqcplus"));
  EXPECT_TRUE(path_exists(work_path("foo.o")));
  expect_tmpdir_empty();
}

TEST_F(run_options_test, MissingSiblingCannotBeExecuted)
{
  // This tree has no vqcplus, and PATH points at an empty folder, so both the tree and PATH
  // searches fail. The failure is reported with posix_spawnp's ENOENT text.
  const std::string driver = make_tree({"as", "korral2"});
  make_dirs(work_path("empty"));
  run_result r = run_driver({"-c", "foo.cc", "-o", "foo.o"}, {{"PATH", work_path("empty")}},
                            driver);
  EXPECT_EQ(r.err, std::string("vorqxx: fatal error: cannot execute 'vqcplus': posix_spawnp: ") +
                     strerror(ENOENT) + "\ncompilation terminated.\n");
  EXPECT_EQ(r.exit_status, 1);
  expect_tmpdir_empty();
}

TEST_F(run_options_test, SaveTempsKeepsTheIntermediateFiles)
{
  run_result r = run_driver({"-save-temps", "-pipe", "-c", "foo.cc"});
  EXPECT_EQ(r.err, "vorqxx: warning: '-pipe' ignored because '-save-temps' specified\n");
  EXPECT_EQ(r.exit_status, 0);
  // The preprocessed, assembly and object files are all kept in the working folder, named after
  // foo.cc.
  for (const char *kept : {"foo.ii", "foo.s", "foo.o"}) {
    EXPECT_TRUE(path_exists(work_path(kept))) << kept;
  }
  expect_tmpdir_empty();
}

TEST_F(run_options_test, LinkerInputsUnusedWithoutALink)
{
  // An existing object, so the unused warning in the first two cases is given for a file that is
  // there.
  write_file(work_path("foo.o"), "object");
  struct Case {
    std::vector<std::string> args;
    std::string want_err;
    int want_status;
  };
  const std::string unused = ": linker input file unused because linking not done\n";
  const Case cases[] = {
    {{"-c", "foo.o"}, "vorqxx: warning: foo.o" + unused, 0},
    {{"-c", "foo.cc", "foo.o", "-lm"}, "vorqxx: warning: foo.o" + unused, 0},
    {{"-S", "gone.o"},
     "vorqxx: warning: gone.o" + unused + "vorqxx: error: gone.o: linker input file not found: " +
       strerror(ENOENT) + "\n",
     1},
    // A failed compile: the warnings are not given.
    {{"-c", "foo.cc", "foo.o", "-DFAIL"}, "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::pair<std::string, std::string>> env;
    if (c.args.back() == "-DFAIL")
      env.emplace_back("STANDIN_EXIT_VQCPLUS", "1");
    run_result r = run_driver(c.args, env);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, c.want_status);
  }
  expect_tmpdir_empty();
}

TEST_F(run_options_test, OneOutputForSeveralCompiledInputsIsFatal)
{
  write_file(work_path("bar.cc"), "\n");
  run_result r = run_driver({"-c", "foo.cc", "bar.cc", "-o", "x.o"});
  EXPECT_EQ(r.err, "vorqxx: fatal error: cannot specify '-o' with '-c', '-S' or '-E' with "
                   "multiple files\ncompilation terminated.\n");
  EXPECT_EQ(r.exit_status, 1);
  // The check happens before any child is started, so no child runs.
  EXPECT_TRUE(runs().empty());
}

TEST_F(run_options_test, LinkStepChoosesLinkerAndPlugin)
{
  struct Case {
    const char *what;
    std::vector<std::string> siblings;
    bool plugin;
    std::vector<std::string> extra;
    std::string want_linker;  // the first word of the link command; empty: fatal
  };
  // The expected paths run through the private tree's "bin/../", matching make_tree.
  const std::string tree_dir = work_path("tree/bin/../") + machine_dir;
  const Case cases[] = {
    {"korral2 there", {"vqcplus", "as", "korral2"}, true, {}, tree_dir + "korral2"},
    {"no korral2", {"vqcplus", "as"}, true, {}, "ld"},
    {"no plug-in", {"vqcplus", "as", "korral2"}, false, {}, ""},
    {"no plug-in wanted", {"vqcplus", "as", "korral2"}, false, {"-fno-use-linker-plugin"},
     tree_dir + "korral2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> siblings = c.siblings;
    if (c.plugin)
      siblings.push_back("libvqlto_plugin.so");
    const std::string driver = make_tree(siblings);
    std::vector<std::string> args = {"-###", "foo.cc", "-o", "foo"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    run_result r = run_driver(args, {}, driver);
    if (c.want_linker.empty()) {
      const std::string fatal = "vorqxx: fatal error: '-fuse-linker-plugin', but "
                                "libvqlto_plugin.so not found\ncompilation terminated.\n";
      // With -### the earlier commands may be echoed before the fatal error, so only the tail of
      // stderr is compared.
      ASSERT_GE(r.err.size(), fatal.size());
      EXPECT_EQ(r.err.substr(r.err.size() - fatal.size()), fatal);
      EXPECT_EQ(r.exit_status, 1);
    } else {
      std::vector<std::string> links;
      for (const std::string &line : lines_of(r.err))
        if (line.rfind(" " + c.want_linker + " ", 0) == 0)
          links.push_back(line);
      ASSERT_EQ(links.size(), 1u) << r.err;
      bool with_plugin = links[0].find(" -plugin " + tree_dir + "libvqlto_plugin.so ") !=
                         std::string::npos;
      EXPECT_EQ(with_plugin, c.plugin) << links[0];
      EXPECT_EQ(r.exit_status, 0);
    }
    std::string tree = work_path("tree");
    // The tree is removed after each case, because make_tree does not remove links from a previous
    // case. Without this, "no korral2" would still find the korral2 linked in by the case before.
    system(("rm -rf '" + tree + "'").c_str());
  }
  expect_tmpdir_empty();
}

class crash_report : public run_options_test {
protected:
  // A compiler proper that fails with an internal error unless it only
  // preprocesses; ON_E says what a preprocessing run does instead.
  std::string failing_compiler(const std::string &on_e) const
  {
    // For each argument that is -E, the script runs on_e. If on_e does not exit, or no -E is
    // given, it prints an internal error and exits with status 4.
    return script("vqcplus",
                  "for a in \"$@\"; do [ \"$a\" = -E ] && { " + on_e + " ; }; done\n"
                  "echo 'vqcplus: internal compiler error: boom' >&2\n"
                  "exit 4\n");
  }

  std::string repro_notice(const std::string &file) const
  {
    return "Preprocessed source stored into " + file +
           " file, please attach this to your bugreport.\n";
  }
};

TEST_F(crash_report, ReproducibleFailureLeavesOneReportFile)
{
  // Preprocessing succeeds and prints a marker line, so the rerun can produce a report.
  const std::string dir = failing_compiler("echo '# preprocessed'; exit 0");
  run_result r = run_driver({"-B", dir, "-freport-bug", "-c", "foo.cc", "-o", "foo.o"});
  EXPECT_EQ(r.exit_status, 1);
  std::vector<std::string> left = list_dir(tmpdir());
  // The report is the only file left in the temporary folder. Every other temporary file must have
  // been removed.
  ASSERT_EQ(left.size(), 1u) << r.err;
  const std::string report = tmpdir() + "/" + left[0];
  EXPECT_EQ(report.substr(report.size() - 4), ".out");
  // Only the compiler's message is expected before the notice, and the notice names the report by
  // its full path.
  EXPECT_EQ(r.err, "vqcplus: internal compiler error: boom\n" + repro_notice(report));
  const std::string text = read_file(report);
  EXPECT_EQ(text.rfind("// Target: aarch64-tarvo-freebsd14.1\n", 0), 0u) << text;
  const std::string trailer = "// vqcplus: internal compiler error: boom\n\n// " + dir + "vqcplus ";
  EXPECT_NE(text.find(trailer), std::string::npos) << text;
  // The report records the preprocessing command, which sends its output to standard output.
  EXPECT_NE(text.find(" -o - "), std::string::npos) << text;
  // The recorded command ends with these two options, followed by a blank line and then the
  // preprocessed text the failing compiler printed.
  const std::string end = " -frandom-seed=0 -fdump-noaddr\n\n# preprocessed\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  unlink(report.c_str());
}

TEST_F(crash_report, UnreproducibleOrKilledRerunsLeaveNothing)
{
  struct Case {
    const char *what;
    std::string on_e;
    std::string failures;  // "first": only the first compile fails
    std::string want_notice;
  };
  const std::string not_reproducible =
    "The bug is not reproducible, so it is likely a hardware or OS problem.\n";
  const std::string counter = work_path("count");
  const Case cases[] = {
    {"preprocessing killed", "kill -KILL $$", "", ""},
    {"preprocessing fails", "exit 1", "", ""},
    {"only the first run fails", "exit 0", "first", not_reproducible},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir;
    if (c.failures == "first") {
      // The counter file makes only the first call fail. That call creates the file, and later
      // reruns find it and exit 0, so the driver reports the failure as not reproducible.
      dir = script("vqcplus", "[ -e " + counter + " ] && exit 0\n: > " + counter +
                                "\necho 'vqcplus: internal compiler error: boom' >&2\nexit 4\n");
    } else {
      dir = failing_compiler(c.on_e);
    }
    run_result r = run_driver({"-B", dir, "-freport-bug", "-c", "foo.cc", "-o", "foo.o"});
    EXPECT_EQ(r.err, "vqcplus: internal compiler error: boom\n" + c.want_notice);
    EXPECT_EQ(r.exit_status, 1);
    expect_tmpdir_empty();
    // The counter is removed so the next case starts with a compiler that fails again on its first
    // run.
    unlink(counter.c_str());
  }
}

TEST_F(crash_report, OnlyAnInternalErrorOfACompilerFoundByPathIsRerun)
{
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string status;
  };
  const Case cases[] = {
    {"without -freport-bug", {}, "4"},
    {"other status", {"-freport-bug"}, "3"},
    {"standard input", {"-freport-bug", "-x", "c++", "-"}, "4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path().c_str());
    std::vector<std::string> args = c.args;
    // A case with fewer than three arguments still needs an input, so foo.cc is added. The
    // standard-input case already names "-" and gets none.
    if (args.size() < 3)
      args.push_back("foo.cc");
    args.insert(args.end(), {"-c", "-o", "foo.o"});
    run_result r = run_driver(args, {{"STANDIN_EXIT_VQCPLUS", c.status}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 1);
    // A single run shows the compiler was not rerun. The cases are: no -freport-bug, a status
    // other than 4, and input from standard input.
    EXPECT_EQ(runs().size(), 1u);
    expect_tmpdir_empty();
  }
}

}  // namespace
