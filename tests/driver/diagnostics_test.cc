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

// The structured formats belong to the compilers proper: the driver hands
// the switch to its children and keeps its own reports as text.
TEST_F(driver_diagnostics, StructuredFormatIsForTheChildren)
{
  for (const char *format : {"sarif-stderr", "json", "sarif-file"}) {
    SCOPED_TRACE(format);
    const std::string option = std::string("-fdiagnostics-format=") + format;
    run_options alone;
    alone.args = {option};
    run_result r = run_vorqxx(alone);
    EXPECT_EQ(r.err, "vorqxx: fatal error: no input files\ncompilation terminated.\n");
    EXPECT_EQ(r.exit_status, 1);

    write_file(work_path("a.cc"), "");
    run_options compile;
    compile.args = {option, "-###", "-c", "a.cc"};
    r = run_vorqxx(compile);
    EXPECT_EQ(r.exit_status, 0);
    size_t child = r.err.find("/vqcplus ");
    ASSERT_NE(child, std::string::npos) << r.err;
    std::string line = r.err.substr(child, r.err.find('\n', child) - child);
    EXPECT_NE(line.find(" \"" + option + "\" "), std::string::npos) << line;
    EXPECT_EQ(list_dir(workdir()), (std::vector<std::string>{"a.cc"}));
  }
  expect_tmpdir_empty();
}

}  // namespace
