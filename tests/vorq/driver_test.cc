// Steps of the driver's run taken one at a time: the process state it sets up
// (signals, stack limit as a child sees it), response-file expansion of its
// own command line, decoding, and the exit-status rule.
#include "vorq/driver.h"

#include "support/fixture.h"
#include "vorq/driver-temp.h"
#include "vorq/options.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One mebibyte in bytes, for the stack limits below.
const rlim_t MiB = 1024 * 1024;

// What a signal's action is, in words.
const char *action_of(int sig)
{
  // A null new action only reads the current one.
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  if (sa.sa_handler == SIG_IGN)
    return "ignored";
  if (sa.sa_handler == SIG_DFL)
    return "default";
  // "caught" means the driver's own fatal-signal handler is installed.
  return sa.sa_handler == on_fatal_signal ? "caught" : "other";
}

void print_actions()
{
  // One line on stderr, which the death test matches as a whole.
  fprintf(stderr, "INT %s HUP %s TERM %s PIPE %s CHLD %s\n", action_of(SIGINT), action_of(SIGHUP),
          action_of(SIGTERM), action_of(SIGPIPE), action_of(SIGCHLD));
}

TEST(driver_process_state, CatchesFatalSignalsUnlessInheritedAsIgnored)
{
  struct Case {
    std::vector<int> ignored_at_start;
    const char *want;
  };
  // A signal ignored at start stays ignored. SIGCHLD ends at its default even when it was
  // inherited as ignored.
  const Case cases[] = {
      {{}, "INT caught HUP caught TERM caught PIPE caught CHLD default"},
      {{SIGINT, SIGCHLD}, "INT ignored HUP caught TERM caught PIPE caught CHLD default"},
      {{SIGHUP, SIGPIPE}, "INT caught HUP ignored TERM caught PIPE ignored CHLD default"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // Runs in a death-test child so the handlers set there leave the test process untouched. All
    // five signals start at default before the chosen ones are ignored.
    EXPECT_EXIT(
        {
          for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD})
            signal(sig, SIG_DFL);
          for (int sig : c.ignored_at_start)
            signal(sig, SIG_IGN);
          compiler_driver driver(false, false);
          driver.init_process_state();
          print_actions();
          _exit(0);
        },
        testing::ExitedWithCode(0), std::string("^") + c.want + "\n$");
  }
}

TEST(driver_process_state, EndsByTheFatalSignalItReceived)
{
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(sig);
    // The process must die of the same signal; _exit(0) is reached only if the signal did not end
    // it.
    EXPECT_EXIT(
        {
          signal(sig, SIG_DFL);
          compiler_driver driver(false, false);
          driver.init_process_state();
          raise(sig);
          _exit(0);
        },
        testing::KilledBySignal(sig), "");
  }
}

// Starts a driver's process state under the given stack limits, then runs a
// child that reports its soft stack limit (KiB or "unlimited") on stderr.
[[noreturn]] void show_stack_limit_of_child(rlim_t soft, rlim_t hard)
{
  // Exit code 2 means the starting limits could not be set, and 3 means execl failed, since it
  // returns only on failure; either breaks the expected exit code 0.
  struct rlimit start = {soft, hard};
  if (setrlimit(RLIMIT_STACK, &start) != 0)
    _exit(2);
  compiler_driver driver(false, false);
  driver.init_process_state();
  // ulimit -S -s prints the soft stack limit in KiB, or "unlimited".
  execl("/bin/sh", "sh", "-c", "ulimit -S -s >&2", (char *)nullptr);
  _exit(3);
}

TEST(driver_process_state, RaisesTheStackLimitForChildrenWithinTheHardLimit)
{
  struct rlimit now;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &now), 0);
  struct Case {
    rlim_t soft;
    rlim_t hard;
    const char *want;
  };
  // The soft limit is raised to the hard limit, at most to 64 MiB: a 16 MiB hard limit gives 16384
  // KiB and an unlimited one gives 65536. A soft limit already above that, such as 100 MiB =
  // 102400 KiB, or an unlimited one stays as it is.
  const Case cases[] = {
      {8 * MiB, 16 * MiB, "16384"},
      {8 * MiB, RLIM_INFINITY, "65536"},
      {8 * MiB, 8 * MiB, "8192"},
      {100 * MiB, RLIM_INFINITY, "102400"},
      {RLIM_INFINITY, RLIM_INFINITY, "unlimited"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // An unprivileged process cannot raise its hard limit, so setrlimit in the child would fail
    // and it would exit with 2.
    if (now.rlim_max != RLIM_INFINITY && (c.hard == RLIM_INFINITY || c.hard > now.rlim_max))
      continue;  // the test itself runs under a lower hard limit
    EXPECT_EXIT(show_stack_limit_of_child(c.soft, c.hard), testing::ExitedWithCode(0),
                std::string("^") + c.want + "\n$");
  }
}

class driver_response_files : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    // Clears the shared run status so an earlier expansion does not show.
    run_status().reset();
  }
};

TEST_F(driver_response_files, ExpandsIntoACopyAndTellsTheSpecs)
{
  write_file(work_path("args"), "-c 'a b'\n");
  std::string at_args = "@" + work_path("args");
  // Writable arrays, because argv holds char pointers.
  char arg0[] = "vorqxx", arg1[] = "-O2";
  std::vector<char> arg2(at_args.begin(), at_args.end());
  arg2.push_back('\0');
  char *plain[] = {arg0, arg1, nullptr};
  char *with_file[] = {arg0, arg1, arg2.data(), nullptr};

  compiler_driver driver(false, false);
  int argc = 2;
  char **argv = plain;
  driver.expand_response_files(&argc, &argv);
  // Without an @ argument argv stays the caller's array and nothing is recorded.
  EXPECT_EQ(argv, plain);
  EXPECT_FALSE(run_status().response_files_supplied);
  EXPECT_EQ(run_status().expanded_argv, nullptr);

  argc = 3;
  argv = with_file;
  driver.expand_response_files(&argc, &argv);
  // The file's "-c 'a b'" replaces the @ argument with two arguments, the quotes grouping "a b".
  // That gives argc 4 and a null terminator, while the caller's array and argument text stay
  // unchanged.
  ASSERT_NE(argv, with_file);
  ASSERT_EQ(argc, 4);
  EXPECT_STREQ(argv[0], "vorqxx");
  EXPECT_STREQ(argv[1], "-O2");
  EXPECT_STREQ(argv[2], "-c");
  EXPECT_STREQ(argv[3], "a b");
  EXPECT_EQ(argv[4], nullptr);
  EXPECT_TRUE(run_status().response_files_supplied);
  EXPECT_EQ(run_status().expanded_argv, argv);
  EXPECT_EQ(with_file[2], arg2.data());
  EXPECT_EQ(at_args, arg2.data());
  // Expansion must leave no temporary files behind.
  expect_tmpdir_empty();
}

TEST(driver_decoding, DecodesTheWholeLineWithTheDriversClassAndReportsNothing)
{
  char arg0[] = "vorqxx", arg1[] = "-c", arg2[] = "-o", arg3[] = "x.o", arg4[] = "hello.cc",
       arg5[] = "-Werror", arg6[] = "-fno-such-option";
  char *argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, nullptr};
  struct Want {
    size_t option_index;
    const char *argument;
    bool wrong_language;
  };
  // Each argument yields one entry, and an unknown option is kept with its text rather than
  // reported.
  static const Want want[] = {
      {OPTION_CODE_PROGRAM_NAME, "vorqxx", false},
      {OPT_c, nullptr, false},
      {OPT_o, "x.o", false},
      {OPTION_CODE_INPUT_FILE, "hello.cc", false},
      {OPT_Werror, nullptr, true},  // not a driver option: kept for the children
      {OPTION_CODE_UNKNOWN, "-fno-such-option", false},
  };
  testing::internal::CaptureStderr();
  compiler_driver driver(false, false);
  // argc 7 counts the arguments before the null terminator.
  driver.decode_arguments(7, argv);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // ASSERT, so the loop below never reads past the parsed entries.
  ASSERT_EQ(driver.parsed_option_count, std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    SCOPED_TRACE(i);
    const parsed_option &got = driver.parsed_options[i];
    EXPECT_EQ(got.option_index, want[i].option_index);
    EXPECT_STREQ(got.argument, want[i].argument);
    EXPECT_EQ((got.error_bits & OPTION_ERROR_WRONG_LANGUAGE) != 0, want[i].wrong_language);
  }
}

TEST(driver_exit_status, FollowsSignalFailuresThenErrorsThenPassExitCodes)
{
  struct Case {
    int signal_failures;
    bool errors_seen;
    bool pass_exit_codes;
    int worst_child_status;
    int want;
  };
  // Any signal failure gives 2 whatever else holds. With errors the result is 1, or the worst
  // child status when pass_exit_codes is set (3 here, 1 in the fifth case); without errors it is
  // 0.
  static const Case cases[] = {
      {0, false, false, 1, 0}, {0, false, true, 3, 0},  // a child's status alone is not an error
      {0, true, false, 3, 1},  {0, true, true, 3, 3},
      {0, true, true, 1, 1},                           // errors of the driver's own
      {1, false, false, 1, 2}, {2, true, true, 4, 2},  // SIGPIPE wins over everything else
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.signal_failures << " " << c.errors_seen << " "
                                    << c.pass_exit_codes << " " << c.worst_child_status);
    EXPECT_EQ(driver_exit_status(c.signal_failures, c.errors_seen, c.pass_exit_codes,
                                 c.worst_child_status),
              c.want);
  }
}

}  // namespace
