// Messages for the problems that decoding records in a parsed option.
#include <gtest/gtest.h>

#include <string>

#include "support/diagnostics.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"

namespace {

// The class mask given to decoding: some words are rows only of the driver class, others of the C
// or common classes, and each case picks the mask under which its word decodes.
constexpr uint32_t DRIVER = OPTION_CLASS_DRIVER;
constexpr uint32_t C = CL_C | OPTION_CLASS_COMMON;

// Whether cmdline_handle_error reported anything, and the text it printed.
struct Reported {
  bool said;
  std::string text;
};

// Decodes a single word (the array is null-terminated) and hands the resulting error bits to
// cmdline_handle_error. Diagnostics start and capture begins only after decoding, so the compared
// text is only what the handler prints.
Reported handle(const char *word, uint32_t mask)
{
  const char *words[] = {word, nullptr};
  parsed_option d;
  decode_cmdline_option(words, mask, &d);
  // The index must name a real table row before option_table is read with it below.
  EXPECT_LT(d.option_index, OPTION_COUNT) << word;
  start_test_diagnostics("vorqxx");
  testing::internal::CaptureStderr();
  bool said = cmdline_handle_error(0, option_table[d.option_index], d.original_text, d.argument,
                                   d.error_bits, mask);
  return {said, testing::internal::GetCapturedStderr()};
}

class ArgumentErrors : public ::testing::Test {
protected:
  // One option obstack for the whole suite.
  static void SetUpTestSuite() { setup_option_obstack(); }
};

TEST_F(ArgumentErrors, Messages)
{
  struct Case { const char *word; uint32_t mask; const char *want; };
  // Each expected text is the handler's error, sometimes followed by a note that lists the valid
  // arguments. A close misspelling, or a different case such as "Always", adds a "did you mean"
  // suggestion. In "full,,none" the empty element is reported, not the exclusion of full and none.
  static const Case cases[] = {
    {"-o", DRIVER, "vorqxx: error: missing filename after '-o'\n"},
    {"-D", C, "vorqxx: error: macro name missing after '-D'\n"},
    {"-MF", DRIVER, "vorqxx: error: missing filename after '-MF'\n"},
    {"-fmax-errors=", C, "vorqxx: error: missing argument to '-fmax-errors='\n"},
    {"-Wformat=3", C, "vorqxx: error: argument to '-Wformat=' is not between 0 and 2\n"},
    {"-fmax-errors=x", C, "vorqxx: error: argument to '-fmax-errors=' should be a non-negative integer\n"},
    {"-Wlarger-than=10kb", C,
     "vorqxx: error: argument to '-Wlarger-than=' should be a non-negative integer optionally "
     "followed by a size unit\n"},
    {"-fkeep-inline-dllexport", C,
     "vorqxx: error: command-line option '-fkeep-inline-dllexport' is not supported by this "
     "configuration\n"},
    {"-fdiagnostics-color=sometimes", DRIVER,
     "vorqxx: error: unrecognized argument in option '-fdiagnostics-color=sometimes'\n"
     "vorqxx: note: valid arguments to '-fdiagnostics-color=' are: always auto never\n"},
    {"-fdiagnostics-color=alway", DRIVER,
     "vorqxx: error: unrecognized argument in option '-fdiagnostics-color=alway'\n"
     "vorqxx: note: valid arguments to '-fdiagnostics-color=' are: always auto never; did you "
     "mean 'always'?\n"},
    {"-fdiagnostics-color=Always", DRIVER,
     "vorqxx: error: unrecognized argument in option '-fdiagnostics-color=Always'\n"
     "vorqxx: note: valid arguments to '-fdiagnostics-color=' are: always auto never; did you "
     "mean 'always'?\n"},
    {"-fcf-protection=full,branch,none", C,
     "vorqxx: error: invalid argument in option '-fcf-protection=full,branch,none'\n"
     "vorqxx: note: 'full' is mutually exclusive with 'none' and cannot be specified together\n"},
    {"-fcf-protection=full,full", C,
     "vorqxx: error: invalid argument in option '-fcf-protection=full,full'\n"
     "vorqxx: note: 'full' specified multiple times in the same option\n"},
    {"-fcf-protection=full,,none", C,
     "vorqxx: error: unknown Control-Flow Protection Level ''\n"
     "vorqxx: note: valid arguments to '-fcf-protection=' are: branch check full none return\n"},
    // A trailing empty element is the same mistake as one in the middle.
    {"-fcf-protection=branch,", C,
     "vorqxx: error: unknown Control-Flow Protection Level ''\n"
     "vorqxx: note: valid arguments to '-fcf-protection=' are: branch check full none return\n"},
    {"-fcf-protection=branch,retrun", C,
     "vorqxx: error: unknown Control-Flow Protection Level 'retrun'\n"
     "vorqxx: note: valid arguments to '-fcf-protection=' are: branch check full none return; did "
     "you mean 'return'?\n"},
    {"-Wbidi-chars=ucn,bogus", C,
     "vorqxx: error: argument 'bogus' to '-Wbidi-chars' not recognized\n"
     "vorqxx: note: valid arguments to '-Wbidi-chars=' are: any none ucn unpaired\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    Reported r = handle(c.word, c.mask);
    // Every case here expects the handler to report that it printed something.
    EXPECT_TRUE(r.said);
    EXPECT_EQ(r.text, c.want);
  }
}

TEST_F(ArgumentErrors, NothingToSay)
{
  // "-Wall" decodes with no error bits, and "branch,return" is a valid combination, so the handler
  // returns false and prints nothing.
  for (const char *word : {"-Wall", "-fcf-protection=branch,return"}) {
    Reported r = handle(word, DRIVER);
    EXPECT_FALSE(r.said) << word;
    EXPECT_EQ(r.text, "") << word;
  }
}

} // namespace
