// The staged Fortran driver end to end: the command line its language module
// hands on, the runtime's spec file read before a link, and the runtime
// libraries on the linker's line.
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test starts with a one-line Fortran source, foo.f90, and an empty object, foo.o, in the
// work folder, and runs the staged vorqfc.
class FortranDriver : public sibling_run_test {
protected:
  void SetUp() override
  {
    sibling_run_test::SetUp();
    // "end" alone is a complete Fortran program, so any stage given foo.f90 has valid input.
    write_file(work_path("foo.f90"), "end\n");
    // Only the name of foo.o matters: it is the link input whose position the static-runtime cases
    // search for.
    write_file(work_path("foo.o"), "");
  }
  std::string driver() const { return stage_path("bin/vorqfc"); }
  run_result run_fc(std::vector<std::string> args) const { return run_driver(args, {}, driver()); }
};

// Compares whole lines, so a line that merely contains LINE does not count; getline has already
// dropped each newline.
bool has_line(const std::string &text, const std::string &line)
{
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line)
      return true;
  return false;
}

// The words of the first echoed command that runs PROGRAM.
std::vector<std::string> command_of(const std::string &err, const std::string &program)
{
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string w; words >> w;)
      out.push_back(w);
    // Echoed commands are the lines indented by a space, and the first word must end in "/"
    // followed by PROGRAM. For "korral2", "/x/korral2" matches, but a bare "korral2" or
    // "/x/akorral2" does not. The size check keeps the compare offset from going below zero.
    if (line.rfind(' ', 0) == 0 && !out.empty() &&
        out[0].size() >= program.size() + 1 &&
        out[0].compare(out[0].size() - program.size() - 1, std::string::npos, "/" + program) == 0)
      return out;
  }
  // An empty result means no echoed line ran PROGRAM, so callers assert on it before indexing.
  return {};
}

TEST_F(FortranDriver, LinkGetsTheRuntimeAndReadsItsSpecFile)
{
  run_result r = run_fc({"-v", "-###", "foo.f90"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Under -v the driver prints the command line it was given plus what the Fortran module adds,
  // here "-l vorqfc -l m" after the input.
  EXPECT_TRUE(has_line(r.err, "Driving: " + driver() + " -v -### foo.f90 -l vorqfc -l m")) << r.err;
  const std::string spec = stage_path("lib/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/libvorqfc.spec");
  bool read = false;
  std::istringstream in(r.err);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("Reading specs from ", 0) == 0 && l.size() > 19 &&
        l.compare(l.size() - 15, 15, "/libvorqfc.spec") == 0)
      read = true;
  EXPECT_TRUE(read) << r.err;
  EXPECT_TRUE(path_exists(spec));
  std::vector<std::string> link = command_of(r.err, "korral2");
  ASSERT_FALSE(link.empty()) << r.err;
  // The linker sees the joined "-lvorqfc", and it must come directly before "-lm" so that
  // references from the runtime resolve in libm.
  auto runtime = std::find(link.begin(), link.end(), "-lvorqfc");
  ASSERT_NE(runtime, link.end());
  ASSERT_NE(runtime + 1, link.end());
  EXPECT_EQ(*(runtime + 1), "-lm");
  expect_tmpdir_empty();
}

TEST_F(FortranDriver, NoLinkMeansNoRuntimeAndNoEcho)
{
  // Each option stops before the link, so nothing link-only may appear, not even with -v.
  for (const char *stop : {"-c", "-S", "-fsyntax-only"}) {
    SCOPED_TRACE(stop);
    run_result r = run_fc({"-v", "-###", stop, "foo.f90"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("Driving:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libvorqfc.spec"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("-lvorqfc"), std::string::npos) << r.err;
  }
}

TEST_F(FortranDriver, StaticRuntimeIsBracketedForTheLinker)
{
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;  // the linker words from the object on
  };
  // The first case expects only the runtime wrapped in -Bstatic/-Bdynamic, which leaves -lm
  // dynamic. The second names the libraries itself and expects them untouched.
  const Case cases[] = {
    {{"-static-libvorqfc", "foo.o"}, {"foo.o", "-Bstatic", "-lvorqfc", "-Bdynamic", "-lm"}},
    {{"foo.o", "-lvorqfc", "-lm"}, {"foo.o", "-lvorqfc", "-lm"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"-###"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_fc(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> link = command_of(r.err, "korral2");
    auto from = std::find(link.begin(), link.end(), "foo.o");
    ASSERT_NE(from, link.end()) << r.err;
    // Ensures the window of want.size() words from foo.o lies inside the link line before it is
    // copied.
    ASSERT_LE(c.want.size(), (size_t)(link.end() - from)) << r.err;
    EXPECT_EQ(std::vector<std::string>(from, from + c.want.size()), c.want) << r.err;
    // The runtime is linked once: a user's -lvorqfc followed by -lm needs nothing more.
    EXPECT_EQ(std::count(link.begin(), link.end(), "-lvorqfc"), 1) << r.err;
  }
}

TEST_F(FortranDriver, VersionBannerAndOutputWithoutInput)
{
  run_result v = run_fc({"--version"});
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_EQ(v.out.rfind("XEL Fortran (vorq) 15.0.0 20240922 (experimental)\n", 0), 0u) << v.out;
  EXPECT_NE(v.out.find("This is free software; see the source for copying conditions.  There is NO\n"
                       "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n\n"),
            std::string::npos);

  // -o with no input is a fatal error with status 1 and this exact two-line message.
  run_result o = run_fc({"-o", "out"});
  EXPECT_EQ(o.exit_status, 1);
  EXPECT_EQ(o.err, "vorqfc: fatal error: no input files; unwilling to write output files\n"
                   "compilation terminated.\n");
}

}  // namespace
