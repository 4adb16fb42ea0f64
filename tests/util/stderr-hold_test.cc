// Held standard-error text: it waits while holding is on and goes out, in
// order, when anything flushes it, when the process ends through
// exit_with_cleanup or a failed check, and from a signal handler.
#include "util/stderr-hold.h"

#include "util/alloc.h"
#include "util/check.h"

#include "child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

// Writes a mark straight to the descriptor, past any holding.
static void mark(const char *text)
{
  ssize_t written = write(STDERR_FILENO, text, strlen(text));
  (void)written;
}

static void hold(const char *text)
{
  hold_stderr_text(text, strlen(text));
}

TEST(StderrHold, TextWaitsOnlyWhileHolding)
{
  child_outcome out = run_in_child([] {
    hold("a");
    mark("|");
    start_holding_stderr();
    hold("b");
    hold("c");
    mark("|");
    flush_held_stderr();
    mark("|");
    hold("d");
    stop_holding_stderr();
    hold("e");
    mark("|");
  });
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(out.err, "a||bc|de|");
}

TEST(StderrHold, TextBeyondTheBoundGoesOutFirst)
{
  child_outcome out = run_in_child([] {
    start_holding_stderr();
    std::string big(40000, 'x');
    hold_stderr_text(big.data(), big.size());
    mark("|");
    hold_stderr_text(big.data(), big.size());
    mark("|");
    std::string huge(100000, 'y');
    hold_stderr_text(huge.data(), huge.size());
    mark("|");
    stop_holding_stderr();
  });
  ASSERT_TRUE(out.exited);
  std::string x(40000, 'x');
  EXPECT_EQ(out.err, "|" + x + "|" + x + std::string(100000, 'y') + "|");
}

TEST(StderrHold, EndingTheProcessWritesWhatIsHeld)
{
  struct Case {
    const char *how;
    void (*end)();
    bool exited;
    int code;
    const char *after;  // what the ending itself writes after the held text
  };
  static const Case cases[] = {
      {"exit_with_cleanup", [] { exit_with_cleanup(4); }, true, 4, ""},
      {"a failed check", [] { VQ_ASSERT(false); }, false, SIGABRT, "internal compiler error: in "},
      {"a signal handler",
       [] {
         flush_held_stderr_from_signal();
         mark("|");
         _exit(5);
       },
       true, 5, "|"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    child_outcome out = run_in_child([&c] {
      start_holding_stderr();
      hold("held ");
      c.end();
    });
    EXPECT_EQ(out.exited, c.exited);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.err.substr(0, 5 + strlen(c.after)), std::string("held ") + c.after);
  }
}
