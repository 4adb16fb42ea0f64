// The recorder of the driver's changes to its own environment: tracing,
// the -v echo, and undoing every change newest first.

#include "support/diagnostics.h"
#include "vorq/driver.h"
#include "vorq/env-manager.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(env_manager, RestoresEveryChangeNewestFirst)
{
  // The variable already has a value before the manager starts, so restoring has an old value to
  // return to.
  setenv("VQ_ENV_TEST_KEPT", "old", 1);
  // This one starts unset, so restoring must remove it.
  unsetenv("VQ_ENV_TEST_NEW");
  env_manager manager;
  manager.configure(true, false);
  manager.xput("VQ_ENV_TEST_KEPT=first");
  manager.xput("VQ_ENV_TEST_KEPT=second");
  manager.xput("VQ_ENV_TEST_NEW=value");
  EXPECT_STREQ(manager.getenv("VQ_ENV_TEST_KEPT"), "second");
  EXPECT_STREQ(getenv("VQ_ENV_TEST_NEW"), "value");
  manager.restore();
  // After two changes, the value is back to the one before the first change. Undoing the newest
  // change first makes this work.
  EXPECT_STREQ(getenv("VQ_ENV_TEST_KEPT"), "old");
  // A variable that had no old value is unset again.
  EXPECT_EQ(getenv("VQ_ENV_TEST_NEW"), nullptr);
  unsetenv("VQ_ENV_TEST_KEPT");
}

TEST(env_manager, TracesLookupsAndChangesWhenAsked)
{
  setenv("VQ_ENV_TEST_TRACE", "before", 1);
  env_manager manager;
  manager.configure(true, true);
  // Tracing goes to standard error.
  testing::internal::CaptureStderr();
  manager.getenv("VQ_ENV_TEST_TRACE");
  manager.xput("VQ_ENV_TEST_TRACE=after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "env_manager::getenv (VQ_ENV_TEST_TRACE) -> before\n"
            "env_manager::xput (VQ_ENV_TEST_TRACE=after)\n"
            "saving old value: before\n");
  // The restore message goes to standard output instead.
  testing::internal::CaptureStdout();
  manager.restore();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "restoring saved key: VQ_ENV_TEST_TRACE value: before\n");
  unsetenv("VQ_ENV_TEST_TRACE");
}

TEST(env_manager, EchoesChangesUnderVerbose)
{
  start_test_diagnostics("vorqxx");
  env_manager manager;
  // Echoing follows `opt_v` at the time of each `xput`, so only the first change is echoed.
  global_options().opt_v = 1;
  testing::internal::CaptureStderr();
  manager.xput("VQ_ENV_TEST_ECHO=1");
  global_options().opt_v = 0;
  manager.xput("VQ_ENV_TEST_ECHO=2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VQ_ENV_TEST_ECHO=1\n");
  EXPECT_STREQ(getenv("VQ_ENV_TEST_ECHO"), "2");
  unsetenv("VQ_ENV_TEST_ECHO");
}

TEST(env_manager, RestoringWithoutRecordingIsAnInternalError)
{
  env_manager manager;
  // Restoring from a manager that was never configured ends the process with exit code 4 and an
  // internal compiler error.
  EXPECT_EXIT(
      {
        start_test_diagnostics("vorqxx");
        manager.restore();
      },
      testing::ExitedWithCode(4), "internal compiler error");
}

}  // namespace
