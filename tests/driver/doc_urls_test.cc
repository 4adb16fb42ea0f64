// Documentation links in the driver's own reports: with links on, a quoted
// option name becomes an OSC 8 link to its place in the manuals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "vorq-config.h"

namespace {

class driver_doc_urls : public program_test {};

// An OSC 8 link around TEXT to SUFFIX, each escape ended by END.
std::string link(const std::string &suffix, const std::string &text, const std::string &end)
{
  return "\033]8;;" + std::string(VORQ_DOC_URL_BASE) + suffix + end + text + "\033]8;;" + end;
}

TEST_F(driver_doc_urls, QuotedOptionNamesLinkToTheirManuals)
{
  write_file(work_path("a.cc"), "int x;\n");
  const std::string st = "\033\\";
  const std::string bel = "\a";
  struct Case { const char *urls_env; std::vector<std::string> args; std::string want_err; };
  const Case cases[] = {
    {"st", {"-fmax-errors=x", "a.cc", "-c"},
     "vorqxx: error: argument to '"
       + link("vorq/Warning-Options.html#index-fmax-errors", "-fmax-errors=", st)
       + "' should be a non-negative integer\n"},
    // Without URL variables the links end with BEL.
    {nullptr, {"-fmax-errors=x", "a.cc", "-c"},
     "vorqxx: error: argument to '"
       + link("vorq/Warning-Options.html#index-fmax-errors", "-fmax-errors=", bel)
       + "' should be a non-negative integer\n"},
    {"st", {"a.cc", "-c", "-D"},
     "vorqxx: error: macro name missing after '"
       + link("vorq/Preprocessor-Options.html#index-D-1", "-D", st) + "'\n"},
    // The negative form links to the option's own entry; the misspelt
    // option names nothing and gets no link.
    {"st", {"-fno-inlin", "a.cc", "-c"},
     "vorqxx: error: unrecognized command-line option '-fno-inlin'; did you mean '"
       + link("vorq/Optimize-Options.html#index-finline", "-fno-inline", st) + "'?\n"},
    // A Fortran warning without an entry of its own: the Fortran manual's
    // warning page.
    {"st", {"-Wline-truncatio", "a.cc", "-c"},
     "vorqxx: error: unrecognized command-line option '-Wline-truncatio'; did you mean '"
       + link("vorqfc/Error-and-Warning-Options.html#index-Wline-truncation", "-Wline-truncation", st)
       + "'?\n"},
    // An option documented by no entry is quoted plainly.
    {"st", {"-fsanitiz=address", "a.cc", "-c"},
     "vorqxx: error: unrecognized command-line option '-fsanitiz=address'; did you mean "
     "'-fsanitize=address'?\n"},
  };
  for (const Case &c : cases) {
    std::string trace = c.urls_env ? "VORQ_URLS=st" : "no URL variables";
    for (const std::string &arg : c.args)
      trace += " " + arg;
    SCOPED_TRACE(trace);
    run_options options;
    options.args = {"-fdiagnostics-urls=always"};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.unset_env = {"TERM_URLS", "VORQ_URLS"};
    if (c.urls_env)
      options.env = {{"VORQ_URLS", c.urls_env}};
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
  expect_tmpdir_empty();
}

// With links off (the default when standard error is no terminal), the
// same report has no escapes.
TEST_F(driver_doc_urls, NoLinksWhenOff)
{
  write_file(work_path("a.cc"), "int x;\n");
  for (const char *rule : {"-fdiagnostics-urls=never", "-fdiagnostics-urls=auto"}) {
    SCOPED_TRACE(rule);
    run_options options;
    options.args = {rule, "-fmax-errors=x", "a.cc", "-c"};
    options.env = {{"VORQ_URLS", "st"}};
    run_result r = run_vorqxx(options);
    EXPECT_EQ(r.err, "vorqxx: error: argument to '-fmax-errors=' should be a non-negative integer\n");
    EXPECT_EQ(r.exit_status, 1);
  }
}

}  // namespace
