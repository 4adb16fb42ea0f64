// The Fortran driver's rewriting of the decoded command line: where the
// runtime and maths libraries go, when none go at all, and when the driver's
// own array is kept.
#include <gtest/gtest.h>

#include "support/diagnostics.h"
#include "support/lang_module.h"

namespace {

lang_rewrite rewrite(const char *args)
{
  return rewrite_command_line("vorqfc", args);
}

TEST(FortranLanguageModule, RewritesCommandLines)
{
  struct Case {
    const char *args;
    const char *want;  // null: the driver's array comes back untouched
  };
  static const Case cases[] = {
      {"", nullptr},
      {"foo.f90", "vorqfc foo.f90 -l vorqfc -l m"},
      {"-c foo.f90", nullptr},
      {"-fsyntax-only foo.f90", nullptr},
      {"-static-libvorqfc foo.o",
       "vorqfc -static-libvorqfc foo.o -Wl,-Bstatic -l vorqfc -Wl,-Bdynamic -l m"},
      {"-static -static-libvorqfc foo.o", "vorqfc -static -static-libvorqfc foo.o -l vorqfc -l m"},
      {"foo.o -lvorqfc bar.o", "vorqfc foo.o -l vorqfc -l m bar.o -l vorqfc -l m"},
      {"foo.o -lvorqfc -lm", "vorqfc foo.o -l vorqfc -l m"},
      {"-lm foo.o", "vorqfc -l vorqfc -l m foo.o -l vorqfc -l m"},
      {"-x f95 foo -x c bar.c", "vorqfc -x f95 foo -x c bar.c -x none -l vorqfc -l m"},
      {"-lvorqfc - ", "vorqfc -l vorqfc -l m - -l vorqfc -l m"},
      {"-lvorqfc -lz", "vorqfc -l vorqfc -l m -l z -l vorqfc -l m"},
      {"-lvorqfc -v", "vorqfc -l vorqfc -l m -v -l vorqfc -l m"},
      {"-o out -lz", "vorqfc -o out -l z -l vorqfc -l m"},
      {"--help foo.f90", nullptr},
      {"--help --version", nullptr},
      // A user's -lm with no runtime to link stays where it is, alone.
      {"-c foo.f90 -lm", nullptr},
      {"-nostdlib foo.o -lm", nullptr},
      {"-nodefaultlibs foo.o -lm", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    lang_rewrite r = rewrite(c.args);
    if (c.want) {
      EXPECT_TRUE(r.replaced);
      EXPECT_EQ(r.words, c.want);
    } else {
      EXPECT_FALSE(r.replaced) << r.words;
    }
    EXPECT_EQ(r.added_libraries, 0);
  }
}

TEST(FortranLanguageModule, VerboseEchoesOnlyARewrittenCommandLine)
{
  testing::internal::CaptureStderr();
  rewrite("-v foo.f90");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Driving: vorqfc -v foo.f90 -l vorqfc -l m\n");
  testing::internal::CaptureStderr();
  rewrite("-v -c foo.f90");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FortranLanguageModuleDeathTest, OutputWithoutInputIsFatal)
{
  start_test_diagnostics("vorqfc");
  EXPECT_EXIT(rewrite("-o out"), testing::ExitedWithCode(1),
              "vorqfc: fatal error: no input files; unwilling to write output files\ncompilation "
              "terminated.\n");
}

TEST(FortranLanguageModuleDeathTest, VersionBannerEndsTheRun)
{
  // The banner goes to standard output; nothing is reported.
  EXPECT_EXIT(rewrite("--version --help"), testing::ExitedWithCode(0), "^$");
}

}  // namespace
