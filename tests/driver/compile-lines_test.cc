// The command lines the staged vorqxx builds from its specs, seen through its
// -### echo: the compile and assemble steps, the specs it prints fed back in,
// pipelines, and inputs whose language has no compiler here.
#include "support/echoed-commands.h"
#include "support/sibling_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The fixture adds normalized(), which makes echoed commands from different runs comparable.
class CompileLines : public sibling_run_test {
protected:
  // The echoed commands with every temporary name replaced by "<tmp>" and
  // its suffix, so two runs can be compared.
  std::vector<command_words> normalized(const std::string &err) const
  {
    std::vector<command_words> commands = echoed_commands(err);
    for (command_words &command : commands)
      for (std::string &word : command)
        if (size_t at = word.find(tmpdir()); at != std::string::npos)
          word = word.substr(0, at) + "<tmp>" + word.substr(word.rfind('.'));
    return commands;
  }
};

// Gives the tail of the command from the first word equal to first, or an empty vector if none is,
// so a missing word shows up as a plain mismatch.
std::vector<std::string> from_word(const command_words &command, const std::string &first)
{
  for (size_t i = 0; i < command.size(); i++)
    if (command[i] == first)
      return std::vector<std::string>(command.begin() + i, command.end());
  return {};
}

TEST_F(CompileLines, CompileAndAssembleSteps)
{
  // -### only echoes the commands, so runs() must stay empty afterwards.
  run_result r = run_driver({"-###", "-c", "foo.cc", "-o", "foo.o"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<command_words> commands = normalized(r.err);
  ASSERT_EQ(commands.size(), 2u) << r.err;
  EXPECT_EQ(commands[0][0], stage_path("bin/../libexec/vorq15/vorq/aarch64-tarvo-freebsd14.1/15.0.0/vqcplus"));
  EXPECT_EQ(from_word(commands[0], "foo.cc"),
            (std::vector<std::string>{"foo.cc", "-quiet", "-dumpbase", "foo.cc", "-dumpbase-ext", ".cc",
                                      "-mlittle-endian", "-mabi=lp64", "-o", "<tmp>.s"}));
  // The assembler is compared from its second word, so its path plays no part.
  EXPECT_EQ(std::vector<std::string>(commands[1].begin() + 1, commands[1].end()),
            (std::vector<std::string>{"-EL", "-mabi=lp64", "-o", "foo.o", "<tmp>.s"}));
  EXPECT_TRUE(runs().empty());
  expect_tmpdir_empty();
}

TEST_F(CompileLines, PrintedSpecsFedBackChangeNoCommand)
{
  // The specs printed by -dumpspecs are written to a file and fed back with -specs=; each of the
  // three command lines must echo the same commands with and without them.
  run_result dump = run_driver({"-dumpspecs"});
  ASSERT_EQ(dump.exit_status, 0);
  write_file(work_path("printed.specs"), dump.out);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-###", "-c", "foo.cc", "-o", "foo.o"},
        std::vector<std::string>{"-###", "foo.cc", "-o", "foo"},
        std::vector<std::string>{"-###", "-mcpu=cortex-a53", "-c", "foo.cc"}}) {
    run_result plain = run_driver(args);
    args.push_back("-specs=printed.specs");
    run_result fed = run_driver(args);
    EXPECT_EQ(fed.exit_status, plain.exit_status);
    // Each run picks new temporary names, so the commands are compared only after normalizing.
    EXPECT_EQ(normalized(fed.err), normalized(plain.err)) << fed.err;
    // Keeps the comparison from passing when both runs echo nothing.
    EXPECT_FALSE(normalized(plain.err).empty());
  }
}

TEST_F(CompileLines, PipelineEchoJoinsCommandsWithABar)
{
  run_result r = run_driver({"-###", "-pipe", "-c", "foo.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.err);
  // Echoed command lines start with a space and then a quote or '/'; with -pipe the first ends in
  // " |", feeding the second.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(" \"", 0) == 0 || line.rfind(" /", 0) == 0)
      lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " |");
  EXPECT_NE(lines[1].substr(lines[1].size() - 2), " |");
  // With -c and no -o, the assembler still writes foo.o, named after foo.cc.
  EXPECT_EQ(from_word(echoed_commands(r.err)[1], "-o"), (std::vector<std::string>{"-o", "foo.o"}));
}

TEST_F(CompileLines, LanguagesWithoutACompiler)
{
  write_file(work_path("x.mm"), "");
  struct Case {
    std::vector<std::string> args;
    const char *want_err;
  };
  const Case cases[] = {
    {{"-c", "x.mm"}, "vorqxx: error: x.mm: Objective-C++ compiler not installed on this system\n"},
    {{"-c", "-x", "fortran", "foo.cc"}, "vorqxx: error: language fortran not recognized\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    run_result r = run_driver(c.args);
    EXPECT_EQ(r.exit_status, 1);
    // rfind at position 0 is a prefix match, so more text may follow the expected error.
    EXPECT_EQ(r.err.rfind(c.want_err, 0), 0u) << r.err;
    // A language with no compiler starts no child.
    EXPECT_TRUE(runs().empty());
  }
  expect_tmpdir_empty();
}

}  // namespace
