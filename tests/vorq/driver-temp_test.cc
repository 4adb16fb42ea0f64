// The temporary and failure queues: what each removal step deletes and keeps,
// names recorded twice, things that are not plain files, the fatal-signal
// handler and the end-of-run step.
#include "vorq/driver-cmdline.h"
#include "vorq/driver-temp.h"
#include "vorq/driver.h"

#include "vorq/diagnostic.h"

#include "support/diagnostics.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include "vorq-config.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class temp_queues : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    start_test_diagnostics("vorqxx");
  }
  void TearDown() override
  {
    // Leave both queues empty for the next test.
    clear_failure_queue();
    purge_temp_queue();
    program_test::TearDown();
  }

  std::string make_file(const std::string &name)
  {
    std::string path = work_path(name);
    write_file(path, "x");
    return path;
  }
};

TEST_F(temp_queues, EachStepRemovesOnlyItsQueue)
{
  const std::string temp = make_file("t.s");
  const std::string output = make_file("out.o");
  const std::string both = make_file("both.o");
  queue_temp_file(temp.c_str(), 1, 0);
  queue_temp_file(output.c_str(), 0, 1);
  queue_temp_file(both.c_str(), 1, 1);

  purge_failure_queue();
  EXPECT_TRUE(path_exists(temp));
  EXPECT_FALSE(path_exists(output));
  EXPECT_FALSE(path_exists(both));

  // The failure queue keeps its names until cleared: a file made again under
  // a queued name goes on the next purge.
  make_file("out.o");
  purge_failure_queue();
  EXPECT_FALSE(path_exists(output));

  make_file("out.o");
  clear_failure_queue();
  purge_failure_queue();
  EXPECT_TRUE(path_exists(output));

  purge_temp_queue();
  EXPECT_FALSE(path_exists(temp));
  // Emptied: a file of the same name made afterwards stays.
  make_file("t.s");
  purge_temp_queue();
  EXPECT_TRUE(path_exists(temp));
}

TEST_F(temp_queues, NameRecordedTwiceIsStoredOnceOnEachQueue)
{
  const std::string path = make_file("a.o");
  queue_temp_file(path.c_str(), 1, 0);
  queue_temp_file(path.c_str(), 1, 1);
  queue_temp_file(path.c_str(), 0, 1);
  purge_failure_queue();
  EXPECT_FALSE(path_exists(path));
  // Stored once on the temporary queue: one purge empties it.
  make_file("a.o");
  purge_temp_queue();
  EXPECT_FALSE(path_exists(path));
  make_file("a.o");
  purge_temp_queue();
  EXPECT_TRUE(path_exists(path));
}

TEST_F(temp_queues, LeavesWhatIsNotAPlainFile)
{
  const std::string dir = work_path("d.o");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string link = work_path("l.o");
  const std::string target = make_file("target");
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  queue_temp_file(dir.c_str(), 1, 1);
  queue_temp_file(link.c_str(), 1, 0);
  queue_temp_file(work_path("missing.o").c_str(), 1, 1);
  purge_failure_queue();
  purge_temp_queue();
  struct stat st;
  EXPECT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A link to a plain file is a plain file to stat: the link goes, its target stays.
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(path_exists(target));
}

TEST_F(temp_queues, FatalSignalRemovesBothQueuesAndDiesOfTheSignal)
{
  const std::string temp = make_file("t.s");
  const std::string output = make_file("out.o");
  const std::string kept = make_file("kept.o");
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    make_file("t.s");
    make_file("out.o");
    EXPECT_EXIT(
        {
          queue_temp_file(temp.c_str(), 1, 0);
          queue_temp_file(output.c_str(), 0, 1);
          signal(sig, on_fatal_signal);
          raise(sig);
          _exit(0);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_FALSE(path_exists(temp));
    EXPECT_FALSE(path_exists(output));
    EXPECT_TRUE(path_exists(kept));
  }
}

TEST_F(temp_queues, FinishRunRemovesOutputsOnlyAfterErrorsAndTruncatesOnlyAfterSuccess)
{
  struct Case {
    bool errors;
    bool want_output_kept;
    const char *want_truncated_content;
  };
  static const Case cases[] = {
      {false, true, ""},
      {true, false, "keep me"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.errors);
    start_test_diagnostics("vorqxx");
    const std::string temp = make_file("t.s");
    const std::string output = make_file("out.o");
    const std::string truncated = work_path("stamp");
    write_file(truncated, "keep me");
    queue_temp_file(temp.c_str(), 1, 0);
    queue_temp_file(output.c_str(), 0, 1);
    dump_names().truncate_file = truncated.c_str();
    if (c.errors)
      active_diag_context->m_kind_counts[kind_error]++;
    compiler_driver driver(false, false);
    testing::internal::CaptureStdout();
    driver.finish_run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    dump_names().truncate_file = nullptr;
    clear_failure_queue();
    EXPECT_FALSE(path_exists(temp));
    EXPECT_EQ(path_exists(output), c.want_output_kept);
    EXPECT_EQ(read_file(truncated), c.want_truncated_content);
  }
}

TEST_F(temp_queues, FinishRunAfterHelpPrintsWhereToReportBugs)
{
  cmdline().help_requested = true;
  compiler_driver driver(false, false);
  testing::internal::CaptureStdout();
  driver.finish_run();
  cmdline().help_requested = false;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nFor bug reporting instructions, please see:\n<" VORQ_BUG_REPORT_URL ">\n");
}

}  // namespace
