// The driver's command line seen from outside: the informational answers,
// the search lists of a relocated install and what moves them (-B,
// VORQ_EXEC_PREFIX, COMPILER_PATH, LIBRARY_PATH), unknown options with their
// suggestions, and the fatal errors about output names.
#include "support/fixture.h"
#include "support/standin_log.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The target triple with its trailing '/', used as the per-machine directory part when the
// expected paths are built by plain concatenation; machine_version adds the version directory that
// joined() puts after every prefix.
const std::string machine = "aarch64-tarvo-freebsd14.1/";
const std::string machine_version = "aarch64-tarvo-freebsd14.1/15.0.0/";

// copy_stage makes a relocated install, run_copy runs that copy's own driver, and run_args runs
// the staged driver; only run_copy replaces PATH.
class driver_cmdline : public program_test {
protected:
  // A copy of the staged tree at <work>/<name>, run with a PATH that holds
  // nothing of this machine.
  std::string copy_stage(const std::string &name)
  {
    std::string target = work_path(name);
    run_options options;
    options.args = {"-a", stage_path(""), target};
    run_result r = run("/bin/cp", options);
    // EXPECT rather than ASSERT because this helper returns a value; a failed copy is reported
    // with cp's standard error and the test goes on with the path.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return target;
  }

  run_result run_copy(const std::string &tree, std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env = {})
  {
    run_options options;
    options.args = std::move(args);
    options.env = std::move(env);
    // Appended after the caller's variables, so PATH is always set here; it names a directory
    // under the work area that these tests never fill, which leaves the copy's own location as the
    // only place the driver can find its programs.
    options.env.emplace_back("PATH", work_path("empty-path"));
    // The driver is started from inside the copy, so the prefixes it reports are derived from the
    // copy's bin directory.
    return run(tree + "/bin/vorqxx", options);
  }

  run_result run_args(std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env = {})
  {
    run_options options;
    options.args = std::move(args);
    options.env = std::move(env);
    // No PATH is set here, unlike run_copy.
    return run_vorqxx(options);
  }
};

// The two lines the driver writes for a fatal error; fatal("output filename may not be empty")
// gives "vorqxx: fatal error: output filename may not be empty\ncompilation terminated.\n".
std::string fatal(const std::string &message)
{
  return "vorqxx: fatal error: " + message + "\ncompilation terminated.\n";
}

TEST_F(driver_cmdline, AnswersInformationalRequestsWithoutInputs)
{
  // One command line with the exact standard output, standard error and exit status it must
  // produce.
  struct Case {
    std::vector<std::string> args;
    const char *out;
    const char *err;
    int status;
  };
  const Case cases[] = {
    {{"-dumpversion"}, "15.0.0\n", "", 0},
    {{"-dumpfullversion"}, "15.0.0\n", "", 0},
    {{"-dumpmachine"}, "aarch64-tarvo-freebsd14.1\n", "", 0},
    // Answered while the command line is read: later words are never looked at.
    {{"-dumpversion", "missing.c", "-fexeptions"}, "15.0.0\n", "", 0},
    {{"-print-multi-lib"}, ".;\n", "", 0},
    {{"-print-multi-directory"}, ".\n", "", 0},
    {{"-print-multi-os-directory"}, ".\n", "", 0},
    {{"-print-multiarch"}, "\n", "", 0},
    {{"-print-sysroot"}, "", "", 0},
    {{"--sysroot=/opt/root", "-print-sysroot"}, "/opt/root\n", "", 0},
    {{"-print-prog-name=no-such-program"}, "no-such-program\n", "", 0},
    {{"-print-file-name=libnothing.so"}, "libnothing.so\n", "", 0},
    // Only the first request in the answering order is answered.
    {{"-print-multi-directory", "-print-multi-lib"}, ".;\n", "", 0},
    {{"-print-sysroot-headers-suffix"}, "",
     "vorqxx: fatal error: not configured with sysroot headers suffix\ncompilation terminated.\n", 1},
  };
  // Each case runs in its own process; SCOPED_TRACE adds the argument list to any failure message.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    run_result r = run_args(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
  }
  // No informational request here may leave a temporary file behind.
  expect_tmpdir_empty();
}

TEST_F(driver_cmdline, HelpPrintsTheUsageTextAndRunsNothing)
{
  std::string log = work_path("standin.log");
  run_result r = run_args({"--help"}, {{"STANDIN_LOG", log}});
  EXPECT_EQ(r.out, read_file(source_path("tests/driver/data/help.golden")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(read_standin_log(log).empty());
}

TEST_F(driver_cmdline, VersionAndVerboseBanner)
{
  run_result version = run_args({"--version"});
  EXPECT_EQ(version.out, "vorqxx (vorq) 15.0.0 20240922 (experimental)\n"
                         "Copyright (C) 2026 The vorq developers.\n"
                         "This program is free software; it may be copied and changed under its "
                         "licence.\n"
                         "It comes without any warranty, to the extent permitted by law.\n\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.exit_status, 0);

  // With no input, -v prints its banner to standard error only and still exits 0.
  run_result verbose = run_args({"-v"});
  EXPECT_EQ(verbose.out, "");
  // The variables exported for children are echoed as they are set.
  EXPECT_EQ(verbose.err,
            "Using built-in specs.\n"
            "KORRAL_VORQ=" + stage_path("bin/vorqxx") + "\n"
            "KORRAL_LTO_STEER=" +
              stage_path("bin/../libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/lto-steer") +
              "\n"
            "Target: aarch64-tarvo-freebsd14.1\n"
            "Configured with: cmake -G Ninja -DCMAKE_INSTALL_PREFIX=/usr/local "
            "-DVORQ_TARGET=aarch64-tarvo-freebsd14.1\n"
            "Thread model: posix\n"
            "Supported LTO compression algorithms: zlib\n"
            "vorq version 15.0.0 20240922 (experimental) (vorq) \n");
  EXPECT_EQ(verbose.exit_status, 0);
}

TEST_F(driver_cmdline, DumpsSpecsWithTheComposedMultilibTexts)
{
  // missing.c is never opened: the specs are printed and the run exits 0 without the usual input
  // errors.
  run_result r = run_args({"-dumpspecs", "missing.c"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("*multilib:\n. ;\n\n"), std::string::npos);
  EXPECT_NE(r.out.find("*multilib_defaults:\nmabi=lp64\n\n"), std::string::npos);
  EXPECT_NE(r.out.find("*version:\n15.0.0\n\n"), std::string::npos);
}

// The directories each search list visits, joined as -print-search-dirs
// shows them: every prefix with the machine suffix, then bare.
std::string joined(const std::vector<std::string> &prefixes)
{
  // The text starts as "=", so a ':' is put only before the second and later prefixes;
  // joined({"/a/"}) gives "=/a/aarch64-tarvo-freebsd14.1/15.0.0/:/a/", and an empty list gives
  // "=".
  std::string text = "=";
  for (const std::string &prefix : prefixes)
    text += (text.size() > 1 ? ":" : "") + prefix + machine_version + ":" + prefix;
  return text;
}

TEST_F(driver_cmdline, SearchDirsOfARelocatedCopyFollowTheListOrder)
{
  std::string t = copy_stage("tree");
  std::string exec_prefix = t + "/bin/../lib/vorq15/vorq/";
  std::string libexec_prefix = t + "/bin/../libexec/vorq15/vorq/";
  // Five "../" climb from the version directory through the machine, vorq, vorq15 and lib
  // directories, so this names <copy>/aarch64-tarvo-freebsd14.1/; three climb only to
  // <copy>/lib/vorq15/.
  std::string tool_dir = exec_prefix + machine_version + "../../../../../" + machine;
  std::string under_prefix = exec_prefix + machine_version + "../../../";

  // Paths are expected with bin/.. left unfolded: the driver reports them as found from its own
  // location.
  run_result r = run_copy(t, {"-print-search-dirs"});
  EXPECT_EQ(r.out, "install: " + exec_prefix + machine_version + "\n" +
                     "programs: " + joined({libexec_prefix, tool_dir + "bin/"}) + "\n" +
                     "libraries: " +
                     joined({exec_prefix, tool_dir + "lib/", under_prefix, "/lib/", "/usr/lib/"}) +
                     "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);

  // -B prefixes come first, in command-line order; a directory named without
  // its '/' gets one; "dir/.." folds only where dir cannot be entered.
  ASSERT_EQ(mkdir(work_path("b1").c_str(), 0755), 0);
  run_result with_b = run_copy(
    t, {"-B", work_path("b1"), "-B/no/such/dir/../b2/", "-B" + work_path("b1") + "/../b3/",
        "-print-search-dirs"},
    {{"COMPILER_PATH", "c1:c2/"}, {"LIBRARY_PATH", "l1::l2"}, {"LPATH", "lp"}});
  // The separate "-B dir" form gets a '/' appended; COMPILER_PATH entries come after the libexec
  // prefix, LIBRARY_PATH and then LPATH after the exec prefix, each gaining a '/'; the empty
  // element between the colons of "l1::l2" becomes "./".
  std::vector<std::string> b = {work_path("b1") + "/", "/no/such/b2/",
                                work_path("b1") + "/../b3/"};
  EXPECT_EQ(with_b.out,
            "install: " + exec_prefix + machine_version + "\n" + "programs: " +
              joined({b[0], b[1], b[2], libexec_prefix, "c1/", "c2/", tool_dir + "bin/"}) + "\n" +
              "libraries: " +
              joined({b[0], b[1], b[2], exec_prefix, "l1/", "./", "l2/", "lp/", tool_dir + "lib/",
                      under_prefix, "/lib/", "/usr/lib/"}) +
              "\n");
  EXPECT_EQ(with_b.exit_status, 0);

  // The system's own library directories move under the system root.
  run_result rooted = run_copy(t, {"--sysroot=/opt/root/", "-print-search-dirs"});
  // The trailing '/' of the sysroot is not doubled, and because the match ends with "\n" the
  // rooted /lib/ and /usr/lib/ pairs must be the last entries on the libraries line.
  EXPECT_NE(rooted.out.find(":/opt/root/lib/" + machine_version + ":/opt/root/lib/:/opt/root/usr/lib/" +
                            machine_version + ":/opt/root/usr/lib/\n"),
            std::string::npos)
    << rooted.out;
  expect_tmpdir_empty();
}

TEST_F(driver_cmdline, PrintsFullPathsOfFilesAndProgramsFoundOnTheLists)
{
  std::string t = copy_stage("tree");
  // Written through the plain path, though the driver reports the same file through bin/..; an
  // empty file is enough to be found by name.
  std::string library_dir = t + "/lib/vorq15/vorq/" + machine_version;
  write_file(library_dir + "libvqcxxrt.so", "");
  run_result found = run_copy(t, {"-print-file-name=libvqcxxrt.so"});
  EXPECT_EQ(found.out, t + "/bin/../lib/vorq15/vorq/" + machine_version + "libvqcxxrt.so\n");
  // Before libvorq.a exists the bare name is printed; once it is written, the full path is
  // printed.
  run_result libvorq = run_copy(t, {"-print-libvorq-file-name"});
  EXPECT_EQ(libvorq.out, "libvorq.a\n");
  write_file(library_dir + "libvorq.a", "");
  libvorq = run_copy(t, {"-print-libvorq-file-name"});
  EXPECT_EQ(libvorq.out, t + "/bin/../lib/vorq15/vorq/" + machine_version + "libvorq.a\n");

  // korral2 is found in the copied libexec version directory of the staged tree.
  run_result program = run_copy(t, {"-print-prog-name=korral2"});
  EXPECT_EQ(program.out, t + "/bin/../libexec/vorq15/vorq/" + machine_version + "korral2\n");
  // A directory is never taken for a program.
  ASSERT_EQ(mkdir((t + "/libexec/vorq15/vorq/" + machine_version + "tooldir").c_str(), 0755), 0);
  EXPECT_EQ(run_copy(t, {"-print-prog-name=tooldir"}).out, "tooldir\n");

  // -fuse-ld= renames the linker; the fixed system place wins when it has one.
  std::string fixed = "/usr/local/bin/ld.mold";
  // If this machine has an executable /usr/local/bin/ld.mold, -fuse-ld=mold answers with it both
  // before and after a copy is placed; otherwise the bare "ld.mold" is printed first.
  std::string want = access(fixed.c_str(), X_OK) == 0 ? fixed : "ld.mold";
  EXPECT_EQ(run_copy(t, {"-fuse-ld=mold", "-print-prog-name=ld"}).out, want + "\n");
  write_file(t + "/libexec/vorq15/vorq/" + machine_version + "ld.mold", "");
  // The placed ld.mold is made an executable regular file; when no fixed system copy exists, the
  // answer becomes its full path in the libexec version directory.
  chmod((t + "/libexec/vorq15/vorq/" + machine_version + "ld.mold").c_str(), 0755);
  if (want != fixed)
    want = t + "/bin/../libexec/vorq15/vorq/" + machine_version + "ld.mold";
  EXPECT_EQ(run_copy(t, {"-fuse-ld=mold", "-print-prog-name=ld"}).out, want + "\n");
}

std::string real_path(const std::string &path)
{
  // Resolves ".." and symbolic links, so a bin/../libexec form compares equal to the plain path of
  // the same file.
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

TEST_F(driver_cmdline, FindsSiblingsOfTheExecPrefixNamedByTheEnvironment)
{
  std::string t = copy_stage("moved");
  // The copy's vqcplus in its libexec version directory, a sibling of the lib prefix given in
  // VORQ_EXEC_PREFIX.
  std::string compiler = t + "/libexec/vorq15/vorq/" + machine_version + "vqcplus";
  // The staged driver, told that its files are in the copy.
  run_result r = run_args({"-print-prog-name=vqcplus"},
                          {{"VORQ_EXEC_PREFIX", t + "/lib/vorq15/vorq/"}});
  EXPECT_EQ(r.exit_status, 0);
  // Guards the substr below: on empty output, size() - 1 would wrap around. The substr strips the
  // final newline.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(real_path(r.out.substr(0, r.out.size() - 1)), real_path(compiler)) << r.out;

  // A prefix given without its final '/' names the same directory.
  run_result bare = run_args({"-print-prog-name=vqcplus"},
                             {{"VORQ_EXEC_PREFIX", t + "/lib/vorq15/vorq"}});
  EXPECT_EQ(real_path(bare.out.substr(0, bare.out.size() - 1)), real_path(compiler)) << bare.out;

  // Found by the copy's own location when nothing is set, even through PATH.
  run_options options;
  // The bare argv[0] and a PATH holding only the copy's bin make the driver look itself up through
  // PATH to find its own location.
  options.argv0 = "vorqxx";
  options.args = {"-print-prog-name=vqcplus"};
  options.env = {{"PATH", t + "/bin"}};
  run_result by_path = run(t + "/bin/vorqxx", options);
  EXPECT_EQ(real_path(by_path.out.substr(0, by_path.out.size() - 1)), real_path(compiler))
    << by_path.out << by_path.err;
}

TEST_F(driver_cmdline, ReportsUnknownOptionsInOrderWithSuggestionsAndRunsNothing)
{
  struct Case {
    std::vector<std::string> args;
    const char *err;
  };
  // Each unknown option gets its own error, in command-line order, with a suggestion only when a
  // known option is close; an existing a.c keeps the inputs out of the failure.
  const Case cases[] = {
    {{"-fexeptions", "a.c"},
     "vorqxx: error: unrecognized command-line option '-fexeptions'; did you mean "
     "'-fexceptions'?\n"},
    {{"-fno-rtt", "a.c", "-fexeptions"},
     "vorqxx: error: unrecognized command-line option '-fno-rtt'; did you mean '-fno-rtti'?\n"
     "vorqxx: error: unrecognized command-line option '-fexeptions'; did you mean "
     "'-fexceptions'?\n"},
    {{"-qqqzzzxxx", "a.c"}, "vorqxx: error: unrecognized command-line option '-qqqzzzxxx'\n"},
  };
  write_file(work_path("a.c"), "int x;\n");
  std::string log = work_path("standin.log");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    run_result r = run_args(c.args, {{"STANDIN_LOG", log}});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  // The empty log shows that no case started a child.
  EXPECT_TRUE(read_standin_log(log).empty());
  expect_tmpdir_empty();
}

TEST_F(driver_cmdline, ReportsOffloadTargetsThisBuildCannotServe)
{
  struct Case {
    const char *option;
    const char *err;
  };
  // An unsupported target gets an error plus a note listing the valid words, and a close
  // misspelling also gets a suggestion; valid forms must produce no output on standard error. The
  // exit status is not checked here.
  const Case cases[] = {
    {"-foffload=nvptx-none",
     "vorqxx: error: VORQ is not configured to support 'nvptx-none' as '-foffload=' argument\n"
     "vorqxx: note: valid '-foffload=' arguments are: default disable\n"},
    {"-foffload=defualt",
     "vorqxx: error: VORQ is not configured to support 'defualt' as '-foffload=' argument\n"
     "vorqxx: note: valid '-foffload=' arguments are: default disable; did you mean "
     "'default'?\n"},
    {"-foffload-options=-O3", ""},
    {"-foffload=disable", ""},
    {"-foffload-options=x", "vorqxx: error: '='options missing after '-foffload-options='target\n"},
  };
  write_file(work_path("a.c"), "int x;\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    // -print-multi-directory stands last, so the -foffload words before it are read and reported
    // on.
    run_result r = run_args({c.option, "-c", "a.c", "-print-multi-directory"});
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(driver_cmdline, OutputNameErrorsAreFatal)
{
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "./a.c" and "a.c" still clash, and the message quotes the output as written; an empty -o and
  // an unknown -save-temps value are fatal too.
  const Case cases[] = {
    {{"-o", "a.c", "a.c"}, fatal("input file 'a.c' is the same as output file")},
    {{"-o", "./a.c", "-c", "a.c"}, fatal("input file './a.c' is the same as output file")},
    {{"-o", "", "a.c"}, fatal("output filename may not be empty")},
    {{"-save-temps=bogus", "a.c"}, fatal("'-save-temps=bogus' is an unknown '-save-temps' option")},
  };
  write_file(work_path("a.c"), "int x;\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    run_result r = run_args(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  // The input is unchanged, so no fatal case wrote over it.
  EXPECT_EQ(read_file(work_path("a.c")), "int x;\n");
  // A linker word that names the output is no input of the compilers.
  run_result linker_word = run_args({"-o", "a.c", "-Wl,a.c", "-print-multi-directory"});
  EXPECT_EQ(linker_word.err, "");
  EXPECT_EQ(linker_word.exit_status, 0);
}

TEST_F(driver_cmdline, WarnsAboutOptionsThatCannotTakeEffect)
{
  struct Case {
    std::vector<std::string> args;
    const char *err;
  };
  // -x none after the last input resets the language, so it draws no warning; every case still
  // answers -print-multi-directory with ".\n" and exits 0.
  const Case cases[] = {
    {{"-pipe", "-save-temps", "-c", "a.c", "-print-multi-directory"},
     "vorqxx: warning: '-pipe' ignored because '-save-temps' specified\n"},
    {{"-c", "a.c", "-x", "c++", "-print-multi-directory"},
     "vorqxx: warning: '-x c++' after last input file has no effect\n"},
    {{"-x", "c++", "a.c", "-x", "none", "-c", "-print-multi-directory"}, ""},
  };
  write_file(work_path("a.c"), "int x;\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    run_result r = run_args(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, ".\n");
    EXPECT_EQ(r.exit_status, 0);
  }
}

}  // namespace
