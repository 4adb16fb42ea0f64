#include "util/temp-file.h"

#include "util/alloc.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <sys/stat.h>

// The directory is chosen once per process, so every call below runs in a
// forked child (a death test) and this process never makes the choice.

static void set_or_unset(const char *name, const char *value)
{
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Ends the child with status 0 when `got` is `want`, else shows both.
[[noreturn]] static void exit_if_equal(const std::string &got, const std::string &want)
{
  if (got == want)
    exit(0);
  fprintf(stderr, "got '%s', want '%s'\n", got.c_str(), want.c_str());
  exit(1);
}

using PickTempDir = program_test;
using CreateTempFile = program_test;

TEST_F(PickTempDir, FirstUsableCandidate)
{
  std::string a = work_path("a"), b = work_path("b"), file = work_path("file");
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  write_file(file, "");
  std::string a_slash = a + "/", missing = work_path("missing");
  struct Case {
    const char *tmpdir, *tmp, *temp;
    std::string want;
  };
  const Case cases[] = {
      {a.c_str(), b.c_str(), nullptr, a + "/"},
      {file.c_str(), b.c_str(), nullptr, b + "/"},
      {missing.c_str(), nullptr, a.c_str(), a + "/"},
      {nullptr, nullptr, b.c_str(), b + "/"},
      {"", a.c_str(), nullptr, a + "/"},
      {a_slash.c_str(), nullptr, nullptr, a + "//"},
      {nullptr, nullptr, nullptr, "/tmp//"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EXIT(
        {
          set_or_unset("TMPDIR", c.tmpdir);
          set_or_unset("TMP", c.tmp);
          set_or_unset("TEMP", c.temp);
          std::string first = pick_temp_dir();
          setenv("TMPDIR", b.c_str(), 1);
          // Later calls keep the first choice.
          exit_if_equal(first + "|" + pick_temp_dir(), c.want + "|" + c.want);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(CreateTempFile, NamesFromPrefixAndSuffix)
{
  struct Case {
    const char *prefix, *suffix, *pattern;
  };
  static const Case cases[] = {
      {nullptr, ".s", "cc[A-Za-z0-9]{6}\\.s"},
      {nullptr, nullptr, "cc[A-Za-z0-9]{6}"},
      {"vorq-ar", "", "vorq-ar[A-Za-z0-9]{6}"},
      {"", ".res", "[A-Za-z0-9]{6}\\.res"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EXIT(
        {
          setenv("TMPDIR", workdir().c_str(), 1);
          char *name = create_temp_file_named(c.prefix, c.suffix);
          std::string dir = workdir() + "/";
          std::string got = name;
          struct stat st;
          bool empty_file = stat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
          remove(name);
          free(name);
          if (!empty_file || got.compare(0, dir.size(), dir) != 0 ||
              !std::regex_match(got.substr(dir.size()),
                                std::regex(c.pattern, std::regex::extended)))
            exit_if_equal(got, dir + c.pattern);
          exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(CreateTempFile, DefaultPrefixAndCallsGiveDistinctFiles)
{
  EXPECT_EXIT(
      {
        setenv("TMPDIR", workdir().c_str(), 1);
        char *first = create_temp_file(".o");
        char *second = create_temp_file(".o");
        std::string want = workdir() + "/cc";
        bool ok = strcmp(first, second) != 0 && std::string(first).rfind(want, 0) == 0 &&
                  std::string(second).rfind(want, 0) == 0 && path_exists(first) &&
                  path_exists(second);
        std::string got = ok ? "distinct" : std::string(first) + " " + second;
        remove(first);
        remove(second);
        free(first);
        free(second);
        exit_if_equal(got, "distinct");
      },
      testing::ExitedWithCode(0), "");
}

// A directory that went away after it was chosen stands for every reason a
// file cannot be made there (no inodes, no space, no permission).
static std::string vanishing_temp_dir(const std::string &gone)
{
  mkdir(gone.c_str(), 0700);
  setenv("TMPDIR", gone.c_str(), 1);
  return pick_temp_dir();
}

// Without a handler of the program's own the failure is reported and the
// process exits with status 1 through the exit clean-up, which removes what
// the program queued (an abort would leave it behind).
TEST_F(CreateTempFile, FailureReportsAndExitsThroughTheCleanup)
{
  std::string gone = work_path("gone");
  std::string want =
      "^Cannot create temporary file in " + gone + "/: " + strerror(ENOENT) + "\ncleanup ran\n$";
  want = std::regex_replace(want, std::regex("[.]"), "\\.");
  EXPECT_EXIT(
      {
        vanishing_temp_dir(gone);
        rmdir(gone.c_str());
        exit_cleanup_hook = [] { fputs("cleanup ran\n", stderr); };
        create_temp_file(".s");
      },
      testing::ExitedWithCode(1), want);
}

// The program's handler gets the directory and the reason, and is the end of
// the process.
TEST_F(CreateTempFile, FailureGoesToTheProgramsHandler)
{
  std::string gone = work_path("gone");
  std::string want = "^handler: " + gone + "/ " + strerror(ENOENT) + "\n$";
  want = std::regex_replace(want, std::regex("[.]"), "\\.");
  EXPECT_EXIT(
      {
        vanishing_temp_dir(gone);
        rmdir(gone.c_str());
        temp_file_failure_handler = [](const char *dir, int errnum) {
          fprintf(stderr, "handler: %s %s\n", dir, strerror(errnum));
          _exit(7);
        };
        create_temp_file_named("x", ".o");
      },
      testing::ExitedWithCode(7), want);
}
