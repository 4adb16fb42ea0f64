// The staged install tree and the stand-in siblings in it: every program the
// drivers start is there under its own name, records how it was run, and can
// be made to fail or crash by name.
#include "support/fixture.h"
#include "support/standin_log.h"

#include <csignal>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Programs the staged driver may start; the layout test requires each to be executable in the
// libexec folder, and the install test forbids each name anywhere in the installed tree.
const char *const sibling_names[] = {
  "vqc", "vqcplus", "vqcobj", "vqf", "vqlto", "as", "korral2", "lto-steer", "objcopy",
};

bool is_directory(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Requires a regular file the current user may execute; a directory with its execute bit set fails
// the S_ISREG check.
bool is_executable_file(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

TEST(staged_tree, IsLaidOutAsAnInstallUnderItsPrefix)
{
  EXPECT_TRUE(is_executable_file(stage_path("bin/vorqxx")));
  EXPECT_TRUE(is_directory(stage_path("lib/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0")));
  for (const char *name : sibling_names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_executable_file(
      stage_path("libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/") + name));
  }
  // The driver is a copy, not a link: it finds its prefix from its real path.
  struct stat st;
  // lstat rather than stat, so a symbolic link at bin/vorqxx is seen as a link and fails S_ISREG.
  ASSERT_EQ(lstat(stage_path("bin/vorqxx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Every file below a folder, as paths relative to it.
void list_tree(const std::string &root, const std::string &relative, std::vector<std::string> &out)
{
  // Recurses with the relative path grown by one name, so the top call passes an empty relative
  // and gets paths without a leading slash: prefix/bin/vorqxx yields "bin/vorqxx". is_directory
  // uses stat, so links to folders are followed.
  for (const std::string &name : list_dir(root + "/" + relative)) {
    std::string path = relative.empty() ? name : relative + "/" + name;
    if (is_directory(root + "/" + path))
      list_tree(root, path, out);
    else
      out.push_back(path);
  }
}

class install : public program_test {};

TEST_F(install, PutsTheProgramsInPlaceWithoutAnyStandIn)
{
  std::string prefix = work_path("prefix");
  run_options options;
  // Runs cmake's --install step on the build folder into a fresh prefix under the work folder, so
  // that what the install rules copy can be listed.
  options.args = {"--install", VORQ_BUILD_DIR, "--prefix", prefix};
  run_result r = run(VORQ_CMAKE_COMMAND, options);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  std::vector<std::string> files;
  list_tree(prefix, "", files);
  EXPECT_NE(std::find(files.begin(), files.end(), "bin/vorqxx"), files.end());
  // Each installed file must lie under bin/, must not be the plug-in and must not carry a
  // sibling's name; the check for bin/vorqxx above keeps this loop from passing on an empty tree.
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(file.compare(0, 4, "bin/"), 0);
    EXPECT_EQ(file.find("vqlto_plugin"), std::string::npos);
    for (const char *name : sibling_names) {
      // rfind gives npos for a path with no slash, and npos + 1 wraps to 0, so the whole path is
      // then compared.
      EXPECT_NE(file.substr(file.rfind('/') + 1), name);
    }
  }
}

TEST(staged_tree, PluginIsALoadableSharedObject)
{
  std::string path = stage_libexec_path("libvqlto_plugin.so");
  // RTLD_NOW resolves every symbol at load, so an unresolved reference in the plug-in fails here
  // rather than at the first call.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto name = (const char *(*)())dlsym(handle, "vq_plugin_name");
  ASSERT_NE(name, nullptr) << dlerror();
  EXPECT_STREQ(name(), "vqlto stand-in plug-in");
  dlclose(handle);
}

// Runs one sibling directly rather than through the driver, with STANDIN_LOG naming a log in the
// work folder that each run adds a record to.
class standin : public program_test {
protected:
  std::string log_path() const { return work_path("standin.log"); }
  run_result run_sibling(const std::string &name, run_options options) const
  {
    // options arrives by value, so adding the log variable leaves the caller's copy untouched;
    // entries the caller put in env are kept.
    options.env.emplace_back("STANDIN_LOG", log_path());
    return run(stage_libexec_path(name), std::move(options));
  }
};

TEST_F(standin, LogsItsNameArgumentsAndTheDriversVariables)
{
  write_file(work_path("hello.cc"), "int main() {}\n");
  run_options options;
  // The last argument holds a newline, a space and a trailing backslash, so the log and the output
  // must keep such a word intact.
  options.args = {"-quiet", "hello.cc", "-dumpbase", "hello.cc", "-o", "hello.s", "two\nlines \\"};
  options.env = {
    {"KORRAL_VORQ", "/opt/bin/vorqxx"},
    {"KORRAL_VORQ_OPTIONS", "'-c' '-o' 'it'\\''s'"},
    {"COMPILER_PATH", "/a:/b"},
    {"LIBRARY_PATH", "/c"},
    {"VORQ_EXEC_PREFIX", "/opt/lib/vorq15/vorq/"},
    {"MAKEFLAGS", " -j2 --jobserver-auth=3,4"},
    {"UNRELATED", "not logged"},
  };
  run_result r = run_sibling("vqcplus", options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");

  std::vector<standin_run> runs = read_standin_log(log_path());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "vqcplus");
  // The first logged argument is the path the sibling was started by, followed by the given
  // arguments unchanged.
  std::vector<std::string> want_args = {stage_libexec_path("vqcplus")};
  want_args.insert(want_args.end(), options.args.begin(), options.args.end());
  EXPECT_EQ(runs[0].args, want_args);
  // end() - 1 drops UNRELATED, the last entry, so the log must hold exactly the other six
  // variables.
  std::map<std::string, std::string> want_env(options.env.begin(), options.env.end() - 1);
  EXPECT_EQ(runs[0].env, want_env);

  // The word after -dumpbase is a value, not an input; the unreadable word is
  // noted, not fatal.
  EXPECT_EQ(read_file(work_path("hello.s")),
            "vqcplus output\ninput hello.cc 14 bytes\ninput two\\nlines \\\\ missing\n");
  expect_tmpdir_empty();
}

TEST_F(standin, AppendsOneRecordPerRun)
{
  // Three different siblings share one log; the records come back in run order, and the last
  // record's final argument shows arguments are kept per record.
  for (const char *name : {"vqcplus", "as", "korral2"}) {
    run_options options;
    options.args = {"-v"};
    ASSERT_EQ(run_sibling(name, options).exit_status, 0);
  }
  std::vector<standin_run> runs = read_standin_log(log_path());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].program, "vqcplus");
  EXPECT_EQ(runs[1].program, "as");
  EXPECT_EQ(runs[2].program, "korral2");
  EXPECT_EQ(runs[2].args.back(), "-v");
}

TEST_F(standin, ReadsStandardInputWithoutInputsOrForDash)
{
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *in;
    const char *want_out;
  };
  // A lone "-" and "-o -" mean standard input and output: as reports 3 bytes for "abc", and
  // korral2, given no input file, reports 5 bytes for "hello". vqc -E - is expected to write
  // nothing to standard output.
  const Case cases[] = {
    {"as", {"-o", "-", "-"}, "abc", "as output\ninput - 3 bytes\n"},
    {"korral2", {"-plugin", "p.so", "-o", "-"}, "hello", "korral2 output\ninput - 5 bytes\n"},
    {"vqc", {"-E", "-"}, "ignored output", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.args = c.args;
    options.stdin_text = c.in;
    run_result r = run_sibling(c.name, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.want_out);
  }
}

TEST_F(standin, FailsOrDiesAsItsNameIsToldAfterWritingItsOutput)
{
  struct Case {
    const char *name;
    std::pair<std::string, std::string> control;
    int want_status;
    int want_signal;
  };
  // Control variables carry the program name in upper case with '-' as '_', as
  // STANDIN_EXIT_LTO_STEER for lto-steer; a variable naming another program, as in the as case,
  // has no effect. A status of -1 goes with a death by signal.
  const Case cases[] = {
    {"vqcplus", {"STANDIN_EXIT_VQCPLUS", "3"}, 3, 0},
    {"as", {"STANDIN_EXIT_VQCPLUS", "3"}, 0, 0},
    {"lto-steer", {"STANDIN_EXIT_LTO_STEER", "1"}, 1, 0},
    {"vqcplus", {"STANDIN_SIGNAL_VQCPLUS", std::to_string(SIGSEGV)}, -1, SIGSEGV},
    {"as", {"STANDIN_SIGNAL_AS", std::to_string(SIGPIPE)}, -1, SIGPIPE},
    {"korral2", {"STANDIN_SIGNAL_KORRAL2", std::to_string(SIGTERM)}, -1, SIGTERM},
  };
  write_file(work_path("in.s"), "nop\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.control.first);
    // Removes the previous case's output, so the read below sees only what this run wrote, even
    // when it died by a signal.
    unlink(work_path("out").c_str());
    run_options options;
    options.args = {"in.s", "-o", "out"};
    options.env = {c.control};
    run_result r = run_sibling(c.name, options);
    EXPECT_EQ(r.exit_status, c.want_status);
    EXPECT_EQ(r.signal, c.want_signal);
    EXPECT_EQ(read_file(work_path("out")), std::string(c.name) + " output\ninput in.s 4 bytes\n");
  }
  // Each case adds a record, including runs that exited nonzero or died, so the log holds exactly
  // one per case.
  EXPECT_EQ(read_standin_log(log_path()).size(), std::size(cases));
}

}  // namespace
