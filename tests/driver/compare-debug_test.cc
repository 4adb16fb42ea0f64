// -fcompare-debug through the staged vorqxx: every input is compiled twice
// and the final-insns dumps of the two compilations must agree byte for byte.
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

class CompareDebug : public sibling_run_test {};

TEST_F(CompareDebug, DumpsOfBothCompilationsAreCompared)
{
  struct Case {
    const char *what;
    const char *second_dump;  // what the second compilation writes; null: the same as the first
    const char *want_err;
    int want_status;
  };
  const Case cases[] = {
    {"equal", nullptr, "", 0},
    {"same length, other bytes", "final insnz\n", "vorqxx: error: foo.cc: '-fcompare-debug' failure\n", 1},
    {"other length", "a longer dump\n", "vorqxx: error: foo.cc: '-fcompare-debug' failure (length)\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.second_dump)
      env.emplace_back("STANDIN_DUMP_VQCPLUS", c.second_dump);
    run_result r = run_driver({"-c", "foo.cc", "-o", "foo.o", "-fcompare-debug"}, env);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, c.want_status);
    // Two compilations, each assembled.
    int compiles = 0;
    for (const standin_run &run : runs())
      compiles += run.program == "vqcplus";
    EXPECT_EQ(compiles, 2);
    expect_tmpdir_empty();
    std::remove(log_path().c_str());
  }
}

}  // namespace
