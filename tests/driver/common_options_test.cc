// Options of both the driver and the common class seen from outside: the
// -g family, the sanitizer lists and the diagnostic settings that the common
// handler carries out in vorqxx.
#include "support/fixture.h"

#include <string>
#include <vector>

namespace {

// Each case here gives the driver no input file.
class driver_common_options : public program_test {};

// Appended to every expected report: errors about options do not stop the run from reaching the
// missing-input check, so every case ends with this line and status 1.
const char no_input[] = "vorqxx: fatal error: no input files\ncompilation terminated.\n";

TEST_F(driver_common_options, ReportsBadDebugAndSanitizerWords)
{
  struct Case { std::vector<std::string> args; std::string want_err; };
  // The last case combines only valid words and must give no report but the missing-input error;
  // -fhandle-exceptions draws a warning, not an error.
  const Case cases[] = {
    {{"-g4"}, "vorqxx: error: debug output level '4' is too high\n"},
    {{"-gx"}, "vorqxx: error: unrecognized debug output level 'x'\n"},
    {{"-gctf", "-gbtf"}, "vorqxx: error: debug format 'btf' conflicts with prior selection\n"},
    {{"-gdwarf3"},
     "vorqxx: error: '-gdwarf3' is ambiguous; use '-gdwarf-3' for DWARF version or '-gdwarf' "
     "'-g3' for debug level\n"},
    {{"-gdwarf-6"}, "vorqxx: error: dwarf version 6 is not supported\n"},
    {{"-fsanitize=adress"},
     "vorqxx: error: unrecognized argument to '-fsanitize=' option: 'adress'; did you mean "
     "'address'?\n"},
    {{"-fsanitize=all"}, "vorqxx: error: '-fsanitize=all' option is not valid\n"},
    {{"-fsanitize-trap=vptr"}, "vorqxx: error: '-fsanitize-trap=vptr' is not supported\n"},
    {{"-fhandle-exceptions"},
     "vorqxx: warning: '-fhandle-exceptions' has been renamed '-fexceptions' (and is now on by "
     "default)\n"},
    {{"-g3", "-gdwarf-4", "-fsanitize=address", "-fdiagnostics-plain-output", "-gz"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    run_options options;
    options.args = c.args;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.want_err + no_input);
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

TEST_F(driver_common_options, ColourRuleReachesTheDriversOwnMessages)
{
  // With colour always on, even the driver's own fatal error is coloured: the program name in bold
  // and the kind in bold red.
  const std::string coloured = "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;31m\033[Kfatal error: "
                               "\033[m\033[Kno input files\ncompilation terminated.\n";
  struct Case { std::vector<std::string> args; std::string want_err; };
  // -fdiagnostics-plain-output given first does not cancel a later colour rule, and of two rules
  // the last one wins.
  const Case cases[] = {
    {{"-fdiagnostics-color=always"}, coloured},
    {{"-fdiagnostics-plain-output", "-fdiagnostics-color=always"}, coloured},
    {{"-fdiagnostics-color=always", "-fdiagnostics-color=never"}, no_input},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    run_options options;
    options.args = c.args;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 1);
  }
}

}  // namespace
