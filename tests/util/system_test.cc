/*
 * Checks process-level helpers from util/system.h against what the system itself reports. Helpers
 * that change or cache process-wide state (the stack limit, the working directory, the
 * environment) run inside run_in_child, and the parent reads the child's exit status and its
 * standard-error text from the child_outcome. The working-directory tests share the WorkingDir
 * fixture, which builds a small tree of real and symlinked directories under the canonical work
 * directory. The remaining tests call their helper directly in the test process.
 */
#include "util/system.h"

#include "child.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// Unit for the rlim_t cases below: 64 * MiB is 67108864 bytes, which `ulimit -s` shows as 65536
// because it counts in KiB.
static const rlim_t MiB = 1024 * 1024;

TEST(StackLimit, RaisesWithinTheHardLimitAndNeverLowers)
{
  struct Case
  {
    const char *what;
    rlim_t soft, hard, wanted;
    bool change;
    rlim_t want;
  };
  // stack_limit_choose returns whether the soft limit should change and, if so, writes the new
  // value through its last argument. For example, soft 8 MiB, hard 16 MiB and wanted 64 MiB give
  // true and 16 MiB. A soft limit that is already unlimited, already at least the wish, or already
  // equal to the hard limit gives false.
  static const Case cases[] = {
    {"hard limit caps the wish", 8 * MiB, 16 * MiB, 64 * MiB, true, 16 * MiB},
    {"unlimited hard limit", 8 * MiB, RLIM_INFINITY, 64 * MiB, true, 64 * MiB},
    {"room under the hard limit", 8 * MiB, 128 * MiB, 64 * MiB, true, 64 * MiB},
    {"unlimited soft limit", RLIM_INFINITY, RLIM_INFINITY, 64 * MiB, false, 0},
    {"already large enough", 64 * MiB, 128 * MiB, 64 * MiB, false, 0},
    {"already above the wish", 100 * MiB, RLIM_INFINITY, 64 * MiB, false, 0},
    {"soft at the hard limit", 16 * MiB, 16 * MiB, 64 * MiB, false, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      // got is checked only when a change is expected, so these cases do not fix what
      // stack_limit_choose leaves in it when it returns false.
      rlim_t got = 0;
      EXPECT_EQ(stack_limit_choose(c.soft, c.hard, c.wanted, &got), c.change);
      if (c.change) {
        EXPECT_EQ(got, c.want);
      }
    }
}

// Sets the stack limits, raises them to 64 MiB and reports what a program
// started afterwards sees, in KiB.
static std::string limit_seen_by_child(rlim_t soft, rlim_t hard)
{
  // Runs in a child so that setrlimit and stack_limit_raise never alter the test process's own
  // stack limits.
  child_outcome out = run_in_child([&] {
    struct rlimit limit = {soft, hard};
    if (setrlimit(RLIMIT_STACK, &limit) != 0)
      exit(2);
    stack_limit_raise(64 * MiB);
    // The shell is started after the raise, so its `ulimit -s` shows the soft limit that a new
    // program inherits. Exit codes 2 and 3 tell setup failures apart from a wrong answer, because
    // the parent expects 0.
    FILE *shell = popen("ulimit -s", "r");
    char line[64] = "";
    if (!shell || !fgets(line, sizeof line, shell))
      exit(3);
    pclose(shell);
    // The line, newline included, goes to stderr because run_in_child captures only that stream as
    // out.err.
    fputs(line, stderr);
  });
  EXPECT_TRUE(out.exited);
  EXPECT_EQ(out.code, 0);
  return out.err;
}

TEST(StackLimit, ProgramsStartedLaterSeeTheRaisedLimit)
{
  // Each expectation is in KiB. 8 MiB under an unlimited hard limit rises to 65536. A 16 MiB hard
  // limit caps it at 16384. 128 MiB is never lowered, so it stays at 131072. Unlimited stays
  // unlimited.
  EXPECT_EQ(limit_seen_by_child(8 * MiB, RLIM_INFINITY), "65536\n");
  EXPECT_EQ(limit_seen_by_child(8 * MiB, 16 * MiB), "16384\n");
  EXPECT_EQ(limit_seen_by_child(128 * MiB, RLIM_INFINITY), "131072\n");
  EXPECT_EQ(limit_seen_by_child(RLIM_INFINITY, RLIM_INFINITY), "unlimited\n");
}

// Gives each test here/, elsewhere/ and link (a directory symlink to here) under m_dir, so that
// PWD can name the working directory through another path.
class WorkingDir : public program_test
{
protected:
  void SetUp() override
  {
    program_test::SetUp();
    // Canonical, as the system reports the working directory.
    m_dir = fs::canonical(workdir());
    fs::create_directory(m_dir + "/here");
    fs::create_directory(m_dir + "/elsewhere");
    fs::create_directory_symlink(m_dir + "/here", m_dir + "/link");
  }
  // Runs get_working_dir in a child that starts in `dir` with PWD set to
  // `pwd` (null: unset); returns its answer, or "null: " and the error.
  std::string answer(const std::string &dir, const char *pwd)
  {
    // A fresh child for every query, because get_working_dir keeps its first answer (see
    // FirstAnswerIsKept), and so that chdir and setenv stay out of the test process.
    child_outcome out = run_in_child([&] {
      if (chdir(dir.c_str()) != 0)
        exit(2);
      if (pwd)
        setenv("PWD", pwd, 1);
      else
        unsetenv("PWD");
      const char *got = get_working_dir();
      // The pointer comparison shows whether the answer is the environment's own PWD string rather
      // than a string the function built itself.
      if (got)
        fprintf(stderr, "%s%s", got, got == getenv("PWD") ? " (PWD itself)" : "");
      else
        fprintf(stderr, "null: %s", strerror(errno));
    });
    EXPECT_EQ(out.code, 0);
    return out.err;
  }
  std::string m_dir;
};

TEST_F(WorkingDir, FollowsPwdOnlyWhenItNamesTheSameDirectory)
{
  std::string here = m_dir + "/here";
  std::string link = m_dir + "/link";
  std::string elsewhere = m_dir + "/elsewhere";
  std::string with_dots = m_dir + "/here/../link";
  struct Case
  {
    const char *pwd;
    std::string want;
  };
  // PWD is taken as written whenever it reaches the working directory: through the symlink, with
  // "..", or directly. Anything else falls back to the canonical here path: another directory, a
  // relative name, a missing path, an empty value, or no PWD at all.
  const Case cases[] = {
    {link.c_str(), link + " (PWD itself)"},
    {with_dots.c_str(), with_dots + " (PWD itself)"},
    {here.c_str(), here + " (PWD itself)"},
    {elsewhere.c_str(), here},
    {"here", here},
    {"/no/such/dir", here},
    {"", here},
    {nullptr, here},
  };
  for (const Case &c : cases)
    {
      // SCOPED_TRACE needs a real string, so an unset PWD is shown as "(unset)".
      SCOPED_TRACE(c.pwd ? c.pwd : "(unset)");
      EXPECT_EQ(answer(here, c.pwd), c.want);
    }
}

TEST_F(WorkingDir, LongDirectoriesAreFoundByRetrying)
{
  // Deeper than 1025 and 2050 bytes, so the buffer must double twice.
  std::string deep = m_dir;
  std::string component(200, 'd');
  // Each pass adds 201 bytes. With a 40-byte m_dir, 12 components reach 2452 and a 13th ends the
  // loop at 2653.
  while (deep.size() < 2500)
    {
      deep += "/" + component;
      // ASSERT stops the test at the first failed mkdir, so no query is made for a path that does
      // not exist. strerror shows the reason.
      ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << strerror(errno);
    }
  // With PWD unset the path must come from the system, which is what forces the longer buffers.
  EXPECT_EQ(answer(deep, nullptr), deep);
}

TEST_F(WorkingDir, FirstAnswerIsKept)
{
  std::string here = m_dir + "/here", elsewhere = m_dir + "/elsewhere";
  // The second call comes after chdir to elsewhere, yet it must return here through the same
  // pointer: the first result is cached and never recomputed.
  child_outcome out = run_in_child([&] {
    if (chdir(here.c_str()) != 0)
      exit(2);
    unsetenv("PWD");
    const char *first = get_working_dir();
    if (chdir(elsewhere.c_str()) != 0)
      exit(2);
    const char *second = get_working_dir();
    fprintf(stderr, "%s %s", second, first == second ? "same" : "different");
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.err, here + " same");
}

TEST_F(WorkingDir, FailureIsReportedAndKept)
{
  std::string gone = m_dir + "/gone", here = m_dir + "/here";
  child_outcome out = run_in_child([&] {
    // The working directory is removed while the process is in it, so the system cannot name it
    // and the call must fail with ENOENT.
    if (mkdir(gone.c_str(), 0700) != 0 || chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0)
      exit(2);
    unsetenv("PWD");
    const char *first = get_working_dir();
    // errno is saved at once because the chdir that follows may overwrite it.
    int first_errno = errno;
    if (chdir(here.c_str()) != 0)
      exit(2);
    // errno is cleared so the ENOENT seen next must come from the second call, which shows the
    // failure is remembered even though the working directory is now valid.
    errno = 0;
    const char *second = get_working_dir();
    fprintf(stderr, "%s %s, %s %s", first ? "dir" : "null", strerror(first_errno),
            second ? "dir" : "null", strerror(errno));
  });
  EXPECT_EQ(out.code, 0);
  std::string enoent = strerror(ENOENT);
  EXPECT_EQ(out.err, "null " + enoent + ", null " + enoent);
}

TEST(ProcessRunTime, CountsCpuTimeInMicroseconds)
{
  long before = process_run_time();
  clock_t start = clock();
  // volatile stops the compiler from dropping the busy loop. The loop burns CPU until clock() has
  // advanced CLOCKS_PER_SEC / 20, which is 50 ms.
  volatile unsigned long spin = 0;
  while (clock() - start < CLOCKS_PER_SEC / 20)
    spin = spin + 1;
  long after = process_run_time();
  // 50 ms of CPU time went by; allow for the clocks' granularity.
  EXPECT_GE(after - before, 40000);
  // The upper bound of 5 s only catches a result in the wrong unit, such as nanoseconds.
  EXPECT_LT(after - before, 5000000);
}

TEST(FdIsValid, TellsOpenDescriptors)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A fresh pipe gives two descriptors known to be open. After close, the same numbers must read
  // as 0.
  EXPECT_EQ(fd_is_valid(fds[0]), 1);
  EXPECT_EQ(fd_is_valid(fds[1]), 1);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(fd_is_valid(fds[0]), 0);
  EXPECT_EQ(fd_is_valid(fds[1]), 0);
  // -1 and INT_MAX can never be open descriptors.
  EXPECT_EQ(fd_is_valid(-1), 0);
  EXPECT_EQ(fd_is_valid(INT_MAX), 0);
}

TEST(StdioOpeners, OpenAsTheSystemDoes)
{
  // mkstemp replaces the XXXXXX with a unique suffix, writes it back into name, and returns an
  // open descriptor.
  char name[] = "/tmp/vorq-stdio-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE *out = fdopen_nolock(fd, "w");
  ASSERT_NE(out, nullptr);
  fputs("first", out);
  // The final text "first second" requires that "first" reached the file before the stream was
  // reopened, and that append mode kept it.
  out = freopen_nolock(name, "a", out);
  ASSERT_NE(out, nullptr);
  fputs(" second", out);
  fclose(out);

  FILE *in = fopen_nolock(name, "r");
  ASSERT_NE(in, nullptr);
  char text[32] = "";
  ASSERT_NE(fgets(text, sizeof text, in), nullptr);
  fclose(in);
  EXPECT_STREQ(text, "first second");
  unlink(name);

  // errno is cleared so the ENOENT check shows it was set by fopen_nolock itself.
  errno = 0;
  EXPECT_EQ(fopen_nolock("/no/such/dir/file", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// hex_digit_value returns 0 to 15 for a digit in either case and -1 for any other byte, including
// NUL and bytes above 127.
TEST(HexDigitValue, DigitsOfEitherCaseAndTheirNeighboursOutside)
{
  // The bytes just outside each digit range are the ones a slip would take.
  static const struct {
    unsigned char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},  {'A', 10},
               {'F', 15}, {'/', -1}, {':', -1},  {'`', -1},  {'g', -1},
               {'@', -1}, {'G', -1}, {'\0', -1}, {0xe6, -1}, {0xb0, -1}};
  // Streaming c.c prints the offending byte when a case fails.
  for (const auto &c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << c.c;
  }
}
