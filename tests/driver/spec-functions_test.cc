// Spec functions as the staged driver runs them: a -specs= file appends a
// call to the C++ compiler's command between two marker words, and -### shows
// what the call expanded to.
#include "support/echoed-commands.h"
#include "support/fixture.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

class spec_function_run : public program_test {
protected:
  // Runs `vorqxx -### -specs=probe.specs -c foo.cc ARGS` with the call CALL
  // appended to the compiler's spec.
  run_result run_call(const std::string &call, const std::vector<std::string> &args,
                      const std::vector<std::pair<std::string, std::string>> &env = {})
  {
    // Writing the input file means foo.cc exists for each call.
    write_file(work_path("foo.cc"), "int x;\n");
    // The '+' appends to the driver's own vqcplus spec. %{mfoo=*:} names -mfoo= with an empty
    // expansion, so -mfoo=... passes as a switch a spec consumes without adding words. The markers
    // bound what the call expanded to.
    write_file(work_path("probe.specs"), "*vqcplus:\n+ %{mfoo=*:} -mark-begin " + call + " -mark-end\n\n");
    run_options options;
    options.args = {"-###", "-specs=probe.specs", "-c", "foo.cc"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = env;
    // LC_ALL=C keeps the driver's messages, including strerror text, in the untranslated form the
    // expectations spell out.
    options.env.emplace_back("LC_ALL", "C");
    return run_vorqxx(options);
  }
};

bool ends_with(const std::string &text, const std::string &tail)
{
  // The size check comes first so that text.size() - tail.size() cannot wrap around for a short
  // text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(spec_function_run, CallsExpandInTheCompilerCommand)
{
  // if-exists-else needs one file that exists and one that does not. This empty file is the
  // existing one.
  std::string present = work_path("present.o");
  write_file(present, "");
  struct Case {
    const char *what;
    std::string call;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;  // the words between the markers
  };
  // Version parts are compared as numbers. 10.4 >= 10.3 gives -lbar, and 4.10.1 lies between 4.9
  // and 10 because 10 > 9. Without the switch, >= gives nothing but !< still gives -lbar.
  // pass-through-libs turns "-l pthread" into -lpthread and drops x.o. join concatenates its words
  // with no space, even when inside other text.
  const Case cases[] = {
      {"version-compare, newer switch value", "%:version-compare(>= 10.3 mfoo= -lbar)", {"-mfoo=10.4"}, {}, "-lbar"},
      {"version-compare, older switch value", "%:version-compare(>= 10.3 mfoo= -lbar)", {"-mfoo=9.1"}, {}, ""},
      {"version-compare, no switch", "%:version-compare(>= 10.3 mfoo= -lbar)", {}, {}, ""},
      {"version-compare, !< without a switch", "%:version-compare(!< 10.3 mfoo= -lbar)", {}, {}, "-lbar"},
      {"version-compare, between two versions", "%:version-compare(>< 4.9 10 mfoo= -lbar)", {"-mfoo=4.10.1"}, {}, "-lbar"},
      {"pass-through-libs", "%:pass-through-libs(-lm -l pthread libz.a x.o)", {}, {},
       "-plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=-lpthread -plugin-opt=-pass-through=libz.a"},
      {"join", "%:join(a b c) %:join(a) -x%:join(a b)y", {}, {}, "abc a -xaby"},
      {"getenv of a set variable", "%:getenv(VQ_PROBE_DIR /x)", {}, {{"VQ_PROBE_DIR", "/h b"}}, "/h b/x"},
      {"if-exists-else", "%:if-exists-else(/nonexistent/x.o fallback.o) %:if-exists-else(" + present + " y.o)",
       {}, {}, "fallback.o " + present},
      {"dumps", "%:dumps()", {}, {}, "-dumpbase foo.cc -dumpbase-ext .cc"},
      {"dumps with an output name", "%:dumps()", {"-o", "out/bar.o"}, {}, "-dumpdir out/ -dumpbase bar.cc -dumpbase-ext .cc"},
      {"gt with the option", "%{%:gt(%{ftree-parallelize-loops=*:%*} 1):par}", {"-ftree-parallelize-loops=4"}, {}, "par"},
      {"gt without the option", "%{%:gt(%{ftree-parallelize-loops=*:%*} 1):par}", {}, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = run_call(c.call, c.args, c.env);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Only the words of the echoed vqcplus command that lie between the two markers are compared.
    EXPECT_EQ(words_between(echoed_command(r.err, "vqcplus"), "-mark-begin", "-mark-end"), c.want) << r.err;
  }
  expect_tmpdir_empty();
}

TEST_F(spec_function_run, FailingCallsStopTheRun)
{
  struct Case {
    const char *what;
    std::string call;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"version-compare, invalid switch value", "%:version-compare(>= 10.3 mfoo= -lbar)", {"-mfoo=01"},
       "vorqxx: fatal error: invalid version number '01'\n"},
      {"version-compare, unknown operator", "%:version-compare(== 10.3 mfoo= -lbar)", {},
       "vorqxx: fatal error: unknown operator '==' in %:version-compare\n"},
      {"getenv of an unset variable", "%:getenv(VQ_PROBE_UNSET /x)", {},
       "vorqxx: fatal error: environment variable 'VQ_PROBE_UNSET' not defined\n"},
      {"include of a missing file", "%:include(nosuch.specs)", {},
       std::string("vorqxx: fatal error: cannot read spec file 'nosuch.specs': ") + strerror(ENOENT) + "\n"},
      {"dumps with two arguments", "%:dumps(a b)", {}, "vorqxx: fatal error: too many arguments for %:dumps\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = run_call(c.call, c.args);
    // The specific message must come last, just before the usual "compilation terminated." line.
    EXPECT_TRUE(ends_with(r.err, c.message + "compilation terminated.\n")) << r.err;
    // The call fails while the command is being built, so -### echoes no command.
    EXPECT_TRUE(echoed_commands(r.err).empty()) << r.err;
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

// A version the checker cannot get through is the driver's fault, not the
// user's: an internal error, never "invalid version number".
TEST_F(spec_function_run, VersionTooLongToCheckIsNotCalledInvalid)
{
  std::string version = "1";
  // "1" followed by 20000 copies of ".1" gives a version of 40001 characters.
  for (int i = 0; i < 20000; i++)
    version += ".1";
  run_result r = run_call("%:version-compare(>= 1 mfoo= -lbar)", {"-mfoo=" + version});
  EXPECT_EQ(r.err.find("invalid version number"), std::string::npos);
  EXPECT_NE(r.err.find("vorqxx: internal compiler error: version number '" + version +
                       "' could not be checked: error 12\n"),
            std::string::npos);
  // Status 4 is what the driver gives for an internal error, unlike the status 1 of the user
  // errors in FailingCallsStopTheRun.
  EXPECT_EQ(r.exit_status, 4);
}

}  // namespace
