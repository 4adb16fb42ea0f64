// Tests that exercise code which reports problems: a fresh diagnostic
// context reporting under a fixed program name on standard error.
#pragma once

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/line-table-fixture.h"

// What the call writes to standard error.
template <typename F>
std::string captured_stderr(F f)
{
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Finishes any context left by an earlier test, then starts a new one that
// knows `option_count` option ids (the drivers' context knows none).
void start_test_diagnostics(const char *program_name, int option_count = 0);

// Reports at real source locations: a context under the name "vorqxx", a
// line table installed as the global one, and source files written to the
// test's working folder, each mapped whole in the order they are added. The
// context is finished before the line table goes.
class source_reports_test : public program_test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the file and maps every line of it (columns up to 100) as a main
  // file; returns its index for `at` and `path_of`.
  int map_source(const std::string &name, const std::string &content, bool system_header = false);
  // Makes the file one included at the location (0: a main file again).
  void set_includer(int file, location_t where);
  location_t at(int file, uint32_t line, unsigned column);
  // The file name the maps hold (and so every report prints).
  const char *path_of(int file) const { return m_paths[file].c_str(); }

  test_line_table m_lines;

private:
  std::deque<std::string> m_paths;
};
