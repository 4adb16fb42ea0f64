// The C++ driver's rewriting of the decoded command line: which sources are
// compiled as C++, and which runtime and maths libraries a link gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lang_module.h"
#include "vorq/driver-lang.h"

namespace {

// Puts the driver name "vorqxx" in front, which every expected line begins with, and returns both
// the rewritten words and the count of libraries added.
lang_rewrite rewrite(const char *args)
{
  return rewrite_command_line("vorqxx", args);
}

TEST(CxxLanguageModule, RewritesCommandLines)
{
  struct Case {
    const char *args;
    const char *want;
    int want_added;
  };
  // Each case pairs the arguments with the whole rewritten line and the number of libraries the
  // rewrite added. In every case "-shared-libvorq" is appended unless "-static" or
  // "-static-libvorq" is given, and "-c" or "-nostdlib++" adds nothing. For "-stdlib=libc++ a.cc"
  // the three added libraries are c++, cxxrt and m, while "x.o -lm" counts only vqcxxrt as added,
  // since m was already asked for.
  static const Case cases[] = {
      {"", "vorqxx -shared-libvorq", 0},
      {"a.c", "vorqxx -x c++ a.c -x none -l vqcxxrt -l m -shared-libvorq", 2},
      {"a.i", "vorqxx -x c++-cpp-output a.i -x none -l vqcxxrt -l m -shared-libvorq", 2},
      {"-c a.cc", "vorqxx -c a.cc -shared-libvorq", 0},
      {"x.o -lm", "vorqxx x.o -l vqcxxrt -l m -shared-libvorq", 1},
      {"x.o -lc -lm -lm", "vorqxx x.o -l m -l vqcxxrt -l m -l c -shared-libvorq", 1},
      {"-static-libvqcxxrt a.cc",
       "vorqxx a.cc -Wl,-Bstatic -l vqcxxrt -Wl,-Bdynamic -l m -shared-libvorq", 2},
      {"-static -static-libvqcxxrt a.cc", "vorqxx -static a.cc -l vqcxxrt -l m", 2},
      {"-stdlib=libc++ a.cc", "vorqxx -stdlib=libc++ a.cc -l c++ -l cxxrt -l m -shared-libvorq", 3},
      {"a.h", "vorqxx -x c++-header a.h -x none -shared-libvorq", 0},
      {"-x c a.c", "vorqxx -x c a.c -shared-libvorq", 0},
      {"-x c a.c b.c", "vorqxx -x c a.c -x c++ b.c -x none -l vqcxxrt -l m -shared-libvorq", 2},
      {"-x c++ a", "vorqxx -x c++ a -l vqcxxrt -l m -shared-libvorq", 2},
      {"-pg a.cc", "vorqxx -pg a.cc -l vqcxxrt -l m_p -shared-libvorq", 2},
      {"-fcontracts a.cc", "vorqxx -fcontracts a.cc -l vqcxxrtexp -l vqcxxrt -l m -shared-libvorq",
       3},
      {"-nostdlib++ a.cc", "vorqxx a.cc -shared-libvorq", 0},
      {"-static-libvorq a.cc", "vorqxx -static-libvorq a.cc -l vqcxxrt -l m", 2},
      {"-c -static-libvqcxxrt a.cc", "vorqxx -c a.cc -shared-libvorq", 0},
      {"-c a.cc -lm", "vorqxx -c a.cc -l m -shared-libvorq", 0},
      {"-Wl,-v", "vorqxx -Wl,-v -l vqcxxrt -l m -shared-libvorq", 2},
      {"a.hpp", "vorqxx a.hpp -shared-libvorq", 0},
      {"x", "vorqxx x -shared-libvorq", 0},
  };
  for (const Case &c : cases) {
    // The trace names the arguments of a failing case, since one test runs the whole table.
    SCOPED_TRACE(c.args);
    lang_rewrite r = rewrite(c.args);
    EXPECT_EQ(r.words, c.want);
    EXPECT_EQ(r.added_libraries, c.want_added);
  }
}

TEST(CxxLanguageModule, OptionMissingItsArgumentDecidesNothing)
{
  // "-x" at the end lacks its language: it neither marks the next file as
  // explicitly typed nor asks for the runtime.
  EXPECT_EQ(rewrite("-c -x").words, "vorqxx -c -x -shared-libvorq");
  // A lone "-l" likewise names no library and asks for no runtime.
  EXPECT_EQ(rewrite("-l").words, "vorqxx -l -shared-libvorq");
}

TEST(CxxLanguageModuleInterface, ReservesNoExtraOutputs)
{
  // Both hooks are expected to report 0.
  EXPECT_EQ(lang_extra_outfile_count(), 0);
  EXPECT_EQ(lang_specific_before_link(), 0);
}

}  // namespace
