/*
 * Checks how an install prefix is relocated from the place the running program lives in.
 * split_path_components cuts a path into pieces that keep their trailing separators.
 * derive_relative_prefix and its _literal form take the program's directory, add one "../" for
 * each configured bin component after the part the bin and target directories share, then add the
 * rest of the target. Only derive_relative_prefix resolves symbolic links. The RelocatedInstall
 * fixture builds a small tree with a link and drives PATH lookups for bare names. Every non-null
 * result is malloc'd, and text_or_null frees it.
 */
#include "util/relative-prefix.h"

#include "support/sanitizers.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

// BIN and EXEC share "/", "usr/" and "local/". Relocation therefore climbs out of "bin/" once and
// then descends into "lib/vorq15/vorq/".
static const char *const BIN = "/usr/local/bin/";
static const char *const EXEC = "/usr/local/lib/vorq15/vorq/";

// Takes ownership of a malloc'd result, so each call's result is freed exactly once. A null result
// becomes the text "(null)", which lets absence be compared like any other expected string.
static std::string text_or_null(char *text)
{
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

TEST(SplitPathComponents, EachComponentKeepsItsSeparators)
{
  struct Case {
    const char *path;
    std::vector<std::string> want;
  };
  // The pieces concatenate back to the original path, because runs of separators stay with the
  // component before them. A path made only of separators is a single piece.
  const Case cases[] = {
      {"/usr//lib/x", {"/", "usr//", "lib/", "x"}},
      {"/usr/local/bin/", {"/", "usr/", "local/", "bin/"}},
      {"x", {"x"}},
      {"//", {"//"}},
      {"./a", {"./", "a"}},
      {"a//b///", {"a//", "b///"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Preset to -1 so the checks show the count is really written, including the 0 for the empty
    // path below.
    int count = -1;
    char **parts = split_path_components(c.path, &count);
    ASSERT_NE(parts, nullptr);
    std::vector<std::string> got;
    // The returned array ends with a null entry, and count must agree with it.
    for (char **p = parts; *p; p++)
      got.push_back(*p);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(count, (int)c.want.size());
    free_path_components(parts);
  }
  int count = -1;
  EXPECT_EQ(split_path_components("", &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(DeriveRelativePrefix, RelocatesByTheConfiguredLayout)
{
  struct Case {
    const char *program, *bin, *target, *want;
  };
  // Worked example for the first case: the program directory "/opt/x/bin/" gains one "../" for the
  // bin component "bin/" left after the shared "/usr/local/", then "lib/vorq15/vorq/". With bin
  // equal to target nothing is left of either, so the bare directory "/opt/" comes back.
  static const Case cases[] = {
      {"/opt/x/bin/vorqxx", BIN, EXEC, "/opt/x/bin/../lib/vorq15/vorq/"},
      {"/opt/x/bin/vorqxx", BIN, "/usr/local/libexec/vorq15/vorq/",
       "/opt/x/bin/../libexec/vorq15/vorq/"},
      // Doubled separators of the program path survive.
      {"/opt//x/bin/vorqxx", BIN, EXEC, "/opt//x/bin/../lib/vorq15/vorq/"},
      {"/a/b/c/d/e/vorqxx", BIN, EXEC, "/a/b/c/d/e/../lib/vorq15/vorq/"},
      {"/opt/vorqxx", BIN, BIN, "/opt/"},
      // At its configured place the program needs no relocation.
      {"/usr/local/bin/vorqxx", BIN, EXEC, "(null)"},
      // A configured bin directory without its final '/' is a different component.
      {"/usr/local/bin/vorqxx", "/usr/local/bin", "/usr/local/lib/", "/usr/local/bin/../lib/"},
      // No common first component: nothing to derive.
      {"/opt/x/bin/vorqxx", BIN, "lib/vorq15/vorq/", "(null)"},
      {"/opt/x/bin/vorqxx", "bin/", EXEC, "(null)"},
      {"", BIN, EXEC, "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(text_or_null(derive_relative_prefix_literal(c.program, c.bin, c.target)), c.want);
  }
}

TEST(DeriveRelativePrefix, NullArgumentsGiveNull)
{
  // A null in any of the three arguments gives null, not a crash.
  EXPECT_EQ(derive_relative_prefix(nullptr, BIN, EXEC), nullptr);
  EXPECT_EQ(derive_relative_prefix("/opt/bin/x", nullptr, EXEC), nullptr);
  EXPECT_EQ(derive_relative_prefix("/opt/bin/x", BIN, nullptr), nullptr);
  EXPECT_EQ(derive_relative_prefix_literal(nullptr, BIN, EXEC), nullptr);
}

// Builds a tree under workdir(): real/bin/prog is executable, other/prog is a directory,
// plain/prog is not executable, and link points at real. PATH is saved here and restored in
// TearDown because the tests replace it with setenv, which changes it for the whole process.
class RelocatedInstall : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    // Resolved results begin with the canonical workdir, which can differ from workdir() if that
    // path itself passes through a link.
    char *real = realpath(workdir().c_str(), nullptr);
    m_real = real;
    free(real);
    mkdir((work_path("real")).c_str(), 0755);
    mkdir((work_path("real/bin")).c_str(), 0755);
    mkdir((work_path("other")).c_str(), 0755);
    mkdir((work_path("other/prog")).c_str(), 0755);  // a directory is no program
    mkdir((work_path("plain")).c_str(), 0755);
    write_file(work_path("plain/prog"), "");  // not executable
    write_file(work_path("real/bin/prog"), "");
    chmod((work_path("real/bin/prog")).c_str(), 0755);
    // The relative target "real" is resolved against the directory that holds link, so
    // link/bin/prog reaches real/bin/prog.
    symlink("real", (work_path("link")).c_str());
    const char *path = getenv("PATH");
    m_saved_path = path ? path : "";
  }
  void TearDown() override
  {
    setenv("PATH", m_saved_path.c_str(), 1);
    program_test::TearDown();
  }

  std::string m_real, m_saved_path;
};

TEST_F(RelocatedInstall, LinksAreResolvedUnlessLiteral)
{
  std::string program = work_path("link/bin/prog");
  // The resolving form follows link to real. The literal form keeps the path as given.
  EXPECT_EQ(text_or_null(derive_relative_prefix(program.c_str(), BIN, EXEC)),
            m_real + "/real/bin/../lib/vorq15/vorq/");
  EXPECT_EQ(text_or_null(derive_relative_prefix_literal(program.c_str(), BIN, EXEC)),
            workdir() + "/link/bin/../lib/vorq15/vorq/");
}

TEST_F(RelocatedInstall, BareNameIsFoundOnPath)
{
  struct Case {
    std::string path, want;
  };
  // In the first case the search passes over a missing directory, a directory named prog and a
  // non-executable prog before it reaches real/bin. The second case shows a trailing '/' on a PATH
  // entry still finds the program.
  const Case cases[] = {
      {work_path("missing") + ":" + work_path("other") + ":" + work_path("plain:") +
           work_path("real/bin"),
       m_real + "/real/bin/../lib/vorq15/vorq/"},
      {work_path("real/bin/"), m_real + "/real/bin/../lib/vorq15/vorq/"},
      // Not found: the bare name has no directory, so nothing is derived.
      {work_path("other"), "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    setenv("PATH", c.path.c_str(), 1);
    // A name with no '/' is looked up through PATH before any relocation.
    EXPECT_EQ(text_or_null(derive_relative_prefix("prog", BIN, EXEC)), c.want);
  }
}

TEST_F(RelocatedInstall, EmptyPathElementIsTheCurrentDirectory)
{
  // chdir changes the whole process, so the starting directory is kept here and restored at the
  // end of the test.
  char *cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir((work_path("real/bin")).c_str()), 0);
  // An empty element at the end, at the start, or doubled in the middle each stands for the
  // current directory. The literal form then yields "./" and the resolving form yields the
  // canonical real/bin.
  for (const char *path : {"/nonexistent::", ":/nonexistent", "/nonexistent:"}) {
    SCOPED_TRACE(path);
    setenv("PATH", path, 1);
    EXPECT_EQ(text_or_null(derive_relative_prefix_literal("prog", BIN, EXEC)),
              "./../lib/vorq15/vorq/");
    EXPECT_EQ(text_or_null(derive_relative_prefix("prog", BIN, EXEC)),
              m_real + "/real/bin/../lib/vorq15/vorq/");
  }
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

// Exhausted memory ends the program with the allocation report instead of
// handing the caller a null that means "no relocation".
TEST(DeriveRelativePrefix, ExhaustedMemoryEndsTheProgram)
{
#if defined(VORQ_TESTS_UNDER_ADDRESS_SANITIZER)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#endif
  // About two million components, each "d/". The test expects the path's split to need more than
  // the 16 MiB of headroom the limit below leaves.
  std::string program = "/";
  for (int i = 0; i < 2 * 1024 * 1024; i++)
    program += "d/";
  program += "prog";
  // In the child, the address-space limit is set to the current size, read from /proc/self/statm
  // in pages, plus 16 MiB. Exit code 2 marks an unreadable statm, so that setup failure cannot
  // pass as the expected exit code 1.
  EXPECT_EXIT(
      {
        long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld", &pages) != 1)
          exit(2);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = pages * sysconf(_SC_PAGESIZE) + (16 << 20);
        setrlimit(RLIMIT_AS, &limit);
        derive_relative_prefix_literal(program.c_str(), BIN, EXEC);
        exit(0);
      },
      testing::ExitedWithCode(1), "^\nout of memory allocating [0-9]+ bytes\n$");
}
