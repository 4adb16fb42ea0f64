// Running the demangler on one text for the demangler's tests: the result as
// a string, "<null>" when there is none.
#pragma once

#include <cstdlib>
#include <string>

#include "backtrace/demangle.h"

inline std::string demangled(const char *mangled, int options)
{
  char *text = demangle_itanium_symbol(mangled, options);
  std::string result = text ? text : "<null>";
  free(text);
  return result;
}

// A row of a table of cases: text, options, expected result.
struct demangle_case {
  const char *m_mangled;
  int m_options;
  const char *m_want;
};

#define EXPECT_DEMANGLE_CASES(table)                                                               \
  for (const demangle_case &c : table) {                                                           \
    SCOPED_TRACE(c.m_mangled);                                                                     \
    EXPECT_EQ(demangled(c.m_mangled, c.m_options), std::string(c.m_want));                         \
  }
