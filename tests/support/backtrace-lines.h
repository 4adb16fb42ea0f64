// Standard error of an internal error without its backtrace, for tests that
// compare the report itself: the frames depend on the build.
#pragma once

#include <string>

// Drops the frames (a line "0x..." and a line starting with a tab each) and
// the line asking for them.
inline std::string without_backtrace(const std::string &err)
{
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(at, end - at);
    at = end;
    if (line.rfind("0x", 0) == 0 || line.rfind("\t", 0) == 0 ||
        line == "Please include the complete backtrace with any bug report.\n")
      continue;
    out += line;
  }
  return out;
}
