// Bounded random testing of the staged programs: a seeded generator that
// picks from vocabularies, and the check that a run with hostile input ended
// soundly (a status of 0 or 1, no crash, internal error, sanitizer report or
// hang).
#pragma once

#include "support/fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

class fuzz_source {
public:
  explicit fuzz_source(uint32_t seed) : m_engine(seed) {}

  // A number in [low, high].
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <typename T, size_t N>
  const T &pick(const T (&items)[N])
  {
    return items[between(0, N - 1)];
  }
  // A few bytes of any value but NUL.
  std::string junk(int max_length)
  {
    std::string text;
    for (int i = between(1, max_length); i > 0; i--)
      text += char(between(1, 255));
    return text;
  }

private:
  std::mt19937 m_engine;
};

// How many cases a fuzz program runs and from which seed: VORQ_FUZZ_SEED and
// VORQ_FUZZ_CASES when set (so that a longer run, or another seed, is one
// variable away), else the program's defaults, which keep CI bounded.
struct fuzz_plan {
  uint32_t seed;
  int cases;
};

inline fuzz_plan fuzz_plan_from_env(uint32_t default_seed, int default_cases)
{
  fuzz_plan plan = {default_seed, default_cases};
  if (const char *seed = getenv("VORQ_FUZZ_SEED"); seed && *seed)
    plan.seed = (uint32_t)strtoul(seed, nullptr, 0);
  if (const char *cases = getenv("VORQ_FUZZ_CASES"); cases && *cases)
    plan.cases = (int)strtol(cases, nullptr, 0);
  return plan;
}

// What no input may make a driver do.
inline void expect_sound_end(const run_result &r)
{
  static const char *const marks[] = {
      "Sanitizer",   "runtime error:", "internal compiler error",
      "double free", "corrupted",      "killed after the time limit"};
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << "\n" << r.err;
  for (const char *mark : marks) {
    EXPECT_EQ(r.err.find(mark), std::string::npos) << r.err;
  }
}

// A test of random runs of the staged vorqxx in a working folder that holds
// the source foo.cc.
class fuzz_test : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    write_file(work_path("foo.cc"), source_text());
  }
  static std::string source_text() { return "int main() {}\n"; }

  // Runs one case and checks that it ended soundly, left TMPDIR empty and
  // foo.cc as it was; false once the test has failed (so that the first
  // failing case is the one reported).
  bool run_case(const run_options &options)
  {
    run_result r = run_vorqxx(options);
    expect_sound_end(r);
    EXPECT_EQ(read_file(work_path("foo.cc")), source_text());
    expect_tmpdir_empty();
    return !HasFailure();
  }
};
