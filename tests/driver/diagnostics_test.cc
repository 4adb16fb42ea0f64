// The driver's own reports as they reach standard error: the colour rule
// given on its command line and the colours chosen through VORQ_COLORS.
#include "support/fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class driver_diagnostics : public program_test {};

TEST_F(driver_diagnostics, ColourRuleFromTheCommandLine)
{
  const std::string plain = "vorqxx: fatal error: no input files\ncompilation terminated.\n";
  const std::string red = "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;31m\033[Kfatal error: "
                          "\033[m\033[Kno input files\ncompilation terminated.\n";
  const std::string green = "\033[01m\033[Kvorqxx:\033[m\033[K \033[01;32m\033[Kfatal error: "
                            "\033[m\033[Kno input files\ncompilation terminated.\n";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;
  };
  const Case cases[] = {
    {"always", {"-fdiagnostics-color=always"}, {}, red},
    {"never", {"-fdiagnostics-color=never"}, {}, plain},
    // Standard error is a pipe here, so auto means no colour.
    {"auto", {"-fdiagnostics-color=auto"}, {}, plain},
    {"none given", {}, {}, plain},
    {"the last one counts", {"-fdiagnostics-color=always", "-fdiagnostics-color=never"}, {}, plain},
    {"VORQ_COLORS empty", {"-fdiagnostics-color=always"}, {{"VORQ_COLORS", ""}}, plain},
    {"VORQ_COLORS error", {"-fdiagnostics-color=always"}, {{"VORQ_COLORS", "error=01;32"}}, green},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.args = c.args;
    options.env = c.env;
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, c.want);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

}  // namespace
