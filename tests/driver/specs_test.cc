// Specs files given with -specs= through the staged vorqxx: their self_spec
// adds options (and must give options), their specs validate the switches
// they name.
#include "support/fixture.h"

#include <string>
#include <vector>

namespace {

class driver_specs : public program_test {
protected:
  run_result run_with_specs(const std::string &specs, std::vector<std::string> args)
  {
    std::string path = work_path("test.specs");
    write_file(path, specs);
    args.insert(args.begin(), "-specs=" + path);
    run_options options;
    options.args = args;
    return run_vorqxx(options);
  }
};

TEST_F(driver_specs, SelfSpecOfAFileMustGiveOptions)
{
  struct Case {
    const char *specs;
    const char *want_err;
  };
  static const Case cases[] = {
    {"*self_spec:\nfoo\n", "vorqxx: fatal error: switch 'foo' does not start with '-'\n"},
    {"*self_spec:\n%{c:-}\n", "vorqxx: fatal error: spec-generated switch is just '-'\n"},
    {"*self_spec:\n%{:Z}\n", "vorqxx: fatal error: braced spec ':Z}' is invalid at ':'\n"},
    {"*self_spec:\n%:no-such-function()\n",
     "vorqxx: fatal error: unknown spec function 'no-such-function'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.specs);
    run_result r = run_with_specs(c.specs, {"-c", "x.cc"});
    EXPECT_EQ(r.err, std::string(c.want_err) + "compilation terminated.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

// An option the driver does not know is no error when a spec of the user's
// file can consume it.
TEST_F(driver_specs, UserSpecValidatesTheSwitchesItNames)
{
  const std::string unknown = "vorqxx: error: unrecognized command-line option '-mfrob'";
  run_result with = run_with_specs("*mine:\n%{mfrob:x}\n", {"-mfrob", "-c", "x.cc"});
  EXPECT_EQ(with.err.find(unknown), std::string::npos) << with.err;
  run_result without = run_with_specs("*mine:\nx\n", {"-mfrob", "-c", "x.cc"});
  EXPECT_NE(without.err.find(unknown), std::string::npos) << without.err;
  expect_tmpdir_empty();
}

}  // namespace
