// Walking the running program's own stack: each frame's function and call
// line, skipped frames, a callback that stops the walk, inlined calls, in a
// position-independent executable and in one at a fixed address; and the
// reader's answers when the executable cannot be read.
#include "backtrace/backtrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "backtrace/state.h"
#include "bt-errors.h"
#include "support/run.h"

namespace {

// The line of each "// MARKER" comment of the walking program's source.
std::map<std::string, int> marker_lines()
{
  // Line numbers count from 1. A marker is the text after the only "  // " on a line, taken only
  // if it starts with an uppercase letter.
  std::map<std::string, int> lines;
  std::ifstream in(source_path("tests/tools/bt-walk.cc"));
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    size_t at = line.find("  // ");
    if (at != std::string::npos && line.find("  // ", at + 1) == std::string::npos &&
        isupper(static_cast<unsigned char>(line[at + 5])))
      lines[line.substr(at + 5)] = n;
  }
  return lines;
}

std::string at(const std::string &function, const char *marker)
{
  // The source is scanned once per process. lines.at throws for an unknown marker, which fails the
  // test.
  static const std::map<std::string, int> lines = marker_lines();
  // Each expected frame has the form "function bt-walk.cc:LINE" with a newline.
  return function + " bt-walk.cc:" + std::to_string(lines.at(marker)) + "\n";
}

// The name a function with internal linkage is reported by: whether its
// debug information carries a linkage name depends on the compiler.
std::string internal_name(const char *plain, const char *linkage)
{
#if defined(__clang__)
  (void)plain;
  return linkage;
#else
  (void)linkage;
  return plain;
#endif
}

// Each test runs against the executable named by the suffix, "pie" or "nopie".
class WalkTest : public ::testing::TestWithParam<const char *> {
protected:
  // Returns the program's standard output; a non-zero exit shows its standard error in the
  // failure.
  std::string walk(const std::vector<std::string> &args)
  {
    run_options options;
    options.args = args;
    run_result r =
        run_program(build_path(std::string("tests/tools/bt-walk-") + GetParam()), options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
  }
};

TEST_P(WalkTest, ChainReportsEachCallLine)
{
  // Frames are listed innermost first. Only a prefix is compared, so frames outside main do not
  // matter.
  std::string chain = at(internal_name("walk", "_ZN12_GLOBAL__N_14walkEii"), "WALK") +
                      at("_Z5thirdi", "WALK-THIRD") +
                      at("_Z6secondi", "CALL-THIRD") + at("_Z5firsti", "CALL-SECOND") +
                      at("main", "CALL-FIRST");
  EXPECT_EQ(walk({"chain", "0"}).substr(0, chain.size()), chain);
  // Skipped frames are the innermost ones.
  std::string skipped = at("_Z6secondi", "CALL-THIRD") + at("_Z5firsti", "CALL-SECOND");
  // With a skip of 2, the walk and third frames are dropped, so the output starts at second.
  EXPECT_EQ(walk({"chain", "2"}).substr(0, skipped.size()), skipped);
}

TEST_P(WalkTest, CallbackStopsTheWalk)
{
  std::string out = walk({"stop"});
  // The "stop" run prints exactly two lines: main's frame and the result line.
  EXPECT_EQ(out.substr(0, 5), "main ");  // the caller of the walk
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_NE(out.find("\nresult 1\n"), std::string::npos);
}

TEST_P(WalkTest, InlinedCallsComeInnermostFirst)
{
  // The two inlined functions each appear as their own frame with their own call line, between
  // walk and holder.
  std::string want = at(internal_name("walk", "_ZN12_GLOBAL__N_14walkEii"), "WALK") +
                     at(internal_name("inlined_inner", "_ZL13inlined_inneri"), "WALK-INLINED") +
                     at(internal_name("inlined_outer", "_ZL13inlined_outeri"), "CALL-INNER") +
                     at("_Z6holderi", "CALL-OUTER") +
                     at("main", "CALL-HOLDER");
  EXPECT_EQ(walk({"inlined"}).substr(0, want.size()), want);
}

INSTANTIATE_TEST_SUITE_P(Executables, WalkTest, testing::Values("pie", "nopie"));

struct own_frames {
  std::vector<std::string> frames;
  bt_error_log errors;
};

int record_own_frame(void *data, uintptr_t, const char *file, int, const char *function)
{
  const char *base = file ? strrchr(file, '/') : nullptr;
  static_cast<own_frames *>(data)->frames.push_back(std::string(function ? function : "??") + " " +
                                                    (base ? base + 1 : "??"));
  return 0;
}

void record_own_error(void *data, const char *message, int errnum)
{
  record_bt_error(&static_cast<own_frames *>(data)->errors, message, errnum);
}

// Records three strings per symbol: the name, the start address and "1" or "0" for whether the
// size is non-zero.
void record_symbol(void *data, uintptr_t, const char *name, uintptr_t address, uintptr_t size)
{
  auto *out = static_cast<std::vector<std::string> *>(data);
  out->push_back(name ? name : "(null)");
  out->push_back(std::to_string(address));
  out->push_back(std::to_string(size > 0));
}

}  // namespace

// Kept out of line and outside the anonymous namespace, so it has its own address and the mangled
// name the test expects.
__attribute__((noinline)) int bt_test_target(int x)
{
  return x * 7 + 1;
}

namespace {

TEST(Backtrace, DescribesThisProgramsOwnFunctions)
{
  own_frames got;
  bt_state *state = bt_make_state(nullptr, 0, record_own_error, &got);
  ASSERT_NE(state, nullptr);
  uintptr_t pc = reinterpret_cast<uintptr_t>(&bt_test_target);
  EXPECT_EQ(bt_describe_pc(state, pc, record_own_frame, record_own_error, &got), 0);
  EXPECT_EQ(got.frames, std::vector<std::string>{"_Z14bt_test_targeti backtrace_test.cc"});
  std::vector<std::string> symbol;
  // pc + 1 lies inside the function, so the lookup must return its start address, not the queried
  // address.
  EXPECT_EQ(bt_symbol_at(
                state, pc + 1, record_symbol,
                [](void *, const char *message, int) { ADD_FAILURE() << message; }, &symbol),
            1);
  EXPECT_EQ(symbol, (std::vector<std::string>{"_Z14bt_test_targeti", std::to_string(pc), "1"}));
  EXPECT_TRUE(got.errors.reports.empty());
}

int unexpected_frame(void *, uintptr_t, const char *, int, const char *)
{
  ADD_FAILURE() << "a frame was described";
  return 0;
}

TEST(Backtrace, AnUnreadableExecutableFailsOnceForGood)
{
  // The named path comes first; a file that is no ELF file ends the reading.
  std::string path = build_path("tests/bt-not-an-executable.txt");
  write_file(path, "#!/bin/sh\necho not an executable file of any kind, long enough to hold a header\n");
  bt_error_log log;
  bt_state *state = bt_make_state(path.c_str(), 0, record_bt_error, &log);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(bt_describe_pc(state, 0x1234, unexpected_frame, record_bt_error, &log), 0);
  EXPECT_EQ(bt_symbol_at(state, 0x1234, nullptr, record_bt_error, &log), 0);
  EXPECT_EQ(bt_walk_frames(state, 0, unexpected_frame, record_bt_error, &log), 0);
  ASSERT_GE(log.reports.size(), 3u);
  // The first failure gives the real cause with error number 0. Each later call gets the generic
  // message with -1, so the file is not read again.
  EXPECT_EQ(log.reports[0], (bt_error_record{"executable file is not ELF", 0}));
  for (size_t i = 1; i < log.reports.size(); i++) {
    EXPECT_EQ(log.reports[i], (bt_error_record{"failed to read executable information", -1}));
  }
  EXPECT_EQ(state->init_failed, 1);
}

}  // namespace
