// Help listings: selection, headings, column wrapping at several widths,
// states in place of descriptions, enumeration values and --help= words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>

#include "support/diagnostics.h"
#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-help.h"

namespace {

// The low OPTION_LANGUAGE_COUNT bits are all set: with three languages, (1u << 3) - 1 is binary
// 111. The tests use it to exclude every language-specific row at once.
const uint32_t all_languages = (1u << OPTION_LANGUAGE_COUNT) - 1;

// 27 columns of left column plus the two blanks before it and one after.
std::string pad(const std::string &item)
{
  std::string line = "  " + item;
  // An item shorter than 27 is padded so that 2 + 27 + 1 = 30 characters come before the
  // description, which then starts at column 31. A longer item gets only the one trailing blank,
  // so a 39-character item gives a 42-character prefix.
  if (item.size() < 27)
    line.append(27 - item.size(), ' ');
  return line + " ";
}
// pad("") is 30 blanks. That is the indent each wrapped line of a description must carry.
const std::string continuation = pad("");

// Each test gets fresh settings and diagnostics, and the test captures stdout from the listing
// functions. help_printed holds one mark per option row that is already listed, and
// help_enum_printed does the same for enumerations. Both arrays persist between calls within a
// test, which is why a second listing can print less than the first.
class HelpListing : public ::testing::Test {
protected:
  // Once per program: the derived suite runs this again, and a second
  // start would drop the obstack's first chunk.
  static void SetUpTestSuite()
  {
    // The static flag outlives both this suite and the derived HelpClasses suite, so the obstack
    // is set up only on the first SetUpTestSuite call.
    static bool started = false;
    if (!started)
      setup_option_obstack();
    started = true;
  }
  void SetUp() override
  {
    // COLUMNS is removed so that nothing printed depends on the terminal running the tests.
    // WidthComesFromTheTerminalOnce sets it itself.
    unsetenv("COLUMNS");
    init_options_struct(&m_settings, nullptr);
    // With quiet_flag at 1, a listing prints descriptions. StatesInPlaceOfDescriptions clears it
    // to get the current values instead.
    m_settings.quiet_flag = 1;
    // Every expected diagnostic in these tests starts with this program name.
    start_test_diagnostics("vorqxx");
  }
  void TearDown() override
  {
    // Either array may have been allocated by only() or by a listing. free(nullptr) does nothing
    // when neither was.
    free(m_settings.help_printed);
    free(m_settings.help_enum_printed);
  }

  // Marks every option as listed already except ROWS, so that a listing
  // shows exactly those of them it selects.
  void only(std::initializer_list<size_t> rows)
  {
    // The previous marks are freed first, so calling only() several times in one test does not
    // leak.
    free(m_settings.help_printed);
    unsigned char *marks = static_cast<unsigned char *>(alloc_or_die(OPTION_COUNT));
    // Every byte is set to 1, meaning already listed, and then the chosen rows are set back to 0.
    // only({}) therefore leaves no row to print, and a listing shows just its heading or messages.
    memset(marks, 1, OPTION_COUNT);
    for (size_t row : rows)
      marks[row] = 0;
    m_settings.help_printed = marks;
  }

  std::string listing(uint32_t include, uint32_t exclude, uint32_t any, unsigned columns,
                      uint32_t mask = CL_C | CL_CXX)
  {
    // The fflush before GetCapturedStdout makes sure buffered output has reached the capture.
    testing::internal::CaptureStdout();
    print_option_listing(include, exclude, any, columns, &m_settings, mask);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // Unlike listing(), this helper takes no width. print_specific_help prints a heading first and
  // picks its width from help_columns or COLUMNS. The language mask is fixed to C.
  std::string specific(uint32_t include, uint32_t exclude, uint32_t any)
  {
    testing::internal::CaptureStdout();
    print_specific_help(include, exclude, any, &m_settings, CL_C);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  option_settings m_settings;
};

TEST_F(HelpListing, TwoColumnsWrappedToTheWidth)
{
  struct Case { const char *what; size_t row; unsigned columns; std::string want; };
  // At 80 columns the description has 80 - 30 = 50 columns. For the template item (39 characters),
  // substr(0, 41) keeps only the indent and the item, and the expected text adds the single blank
  // itself. For the wide item, 2 + 46 + 1 = 49 columns are used, which leaves 31.
  const Case cases[] = {
    // Item of 8: the description starts in column 31 and fits 50 columns.
    {"short item", OPT_fmax_errors_, 80, pad("-fmax-errors=<number>") + "Set the number of -fmax-errors=.\n"},
    {"template item", OPT_fdiagnostics_color_, 80,
     pad("-fdiagnostics-color=[never|always|auto]").substr(0, 2 + 39) + " Colorize diagnostics.\n"},
    // 57 characters: broken at the last blank before 50.
    {"alias with warning", OPT_fhandle_exceptions, 80,
     pad("-fhandle-exceptions") + "Same as -fexceptions.  Uses of this option are\n" + continuation
       + "diagnosed.\n"},
    // A hyphen after a blank is no break.
    {"alias arguments", OPT_Wformat, 80,
     pad("-Wformat") + "Same as -Wformat=1 (or, in negated form,\n" + continuation + "-Wformat=0).\n"},
    // A 46-column item leaves 31 columns; the break comes after a hyphen
    // that follows a letter.
    {"wide item", OPT_Wanalyzer_use_of_pointer_in_stale_stack_frame, 80,
     "  -Wanalyzer-use-of-pointer-in-stale-stack-frame Enable the warning -Wanalyzer-\n" + continuation
       + "use-of-pointer-in-stale-stack-frame.\n"},
    {"narrow terminal", OPT_Wformat, 50,
     pad("-Wformat") + "Same as -Wformat=1\n" + continuation + "(or, in negated\n" + continuation
       + "form, -Wformat=0).\n"},
    {"wide terminal", OPT_fhandle_exceptions, 120,
     pad("-fhandle-exceptions") + "Same as -fexceptions.  Uses of this option are diagnosed.\n"},
    // No room at all: every piece goes on its own line.
    {"no room", OPT_Wformat, 20,
     pad("-Wformat") + "Same\n" + continuation + "as\n" + continuation + "-Wformat=1\n" + continuation
       + "(or,\n" + continuation + "in\n" + continuation + "negated\n" + continuation + "form,\n"
       + continuation + "-Wformat=0).\n"},
  };
  // Each case lists one row. any = ~0u lets it match whatever its class, and every listing ends
  // with a blank line after its option lines.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    only({c.row});
    EXPECT_EQ(listing(0, 0, ~0u, c.columns), c.want + "\n");
  }
}

// Over whole groups: every line of a listing starts with two blanks, a
// description never starts left of column 31 nor runs past the width
// unless it is one unbreakable piece.
TEST_F(HelpListing, WholeGroupsKeepTheirColumns)
{
  for (unsigned columns : {40u, 60u, 80u, 132u}) {
    for (uint32_t group : {OPTION_CLASS_WARNING, OPTION_CLASS_OPTIMIZATION, OPTION_CLASS_TARGET}) {
      SCOPED_TRACE(std::to_string(columns) + " columns, group " + std::to_string(group));
      // Clearing the marks makes every row of the group eligible in each pass. Without this, the
      // first width would mark the rows and later widths would print nothing.
      free(m_settings.help_printed);
      m_settings.help_printed = nullptr;
      std::istringstream lines(listing(group, 0, 0, columns));
      std::string line;
      unsigned option_lines = 0;
      // The option lines end at the first empty line; the enumeration
      // values follow it.
      while (std::getline(lines, line) && !line.empty()) {
        // rfind("  ", 0) == 0 is a prefix test. Each line, continuation lines included, must begin
        // with the two-blank indent.
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        // A line is at least the 30 characters before the description plus one character of
        // description.
        ASSERT_GE(line.size(), 31u) << line;
        option_lines++;
        // On a continuation line the first blank at or after position 2 is at position 2 itself.
        // So item_end <= 29 also covers continuation lines, and the check below confirms their
        // 30-blank indent.
        size_t item_end = line.find(' ', 2);
        // Items ending by column 29 are padded, so the description must begin exactly at index 30.
        // Longer items get a single blank and are not checked here.
        if (item_end <= 29) {
          EXPECT_EQ(line.find_first_not_of(' ', item_end), 30u) << line;
        }
        std::string description = line.substr(line.find_first_not_of(' ', item_end));
        // A line may pass the width only when its description is a single piece with no blank,
        // which no break could shorten.
        if (line.size() > columns) {
          EXPECT_EQ(description.find(' '), std::string::npos) << line;
        }
      }
      // More than 20 option lines per group shows that the loop really checked a listing and not
      // an empty one.
      EXPECT_GT(option_lines, 20u);
    }
  }
}

TEST_F(HelpListing, StatesInPlaceOfDescriptions)
{
  // With quiet_flag cleared, the listing prints each option's state or value after two tabs
  // instead of its description. The values set below are the ones the cases expect.
  m_settings.quiet_flag = 0;
  *static_cast<int *>(option_value_address(OPT_fexceptions, &m_settings)) = 1;
  *static_cast<int *>(option_value_address(OPT_fsigned_char, &m_settings)) = 0;
  *static_cast<const char **>(option_value_address(OPT_o, &m_settings)) = "out.o";
  *static_cast<int *>(option_value_address(OPT_mabi_, &m_settings)) = 7;
  *static_cast<uint64_t *>(option_value_address(OPT_Walloca_larger_than_, &m_settings)) = 4096;
  *static_cast<int *>(option_value_address(OPT_fmax_errors_, &m_settings)) = 12;
  struct Case { const char *what; size_t row; uint32_t mask; std::string want; };
  // An item too wide for the padded column, such as -fdiagnostics-color=, gets one blank and then
  // a single tab. Rows outside the listing's language mask print the languages they are available
  // in instead of a state, as the Fortran case shows.
  const Case cases[] = {
    {"on", OPT_fexceptions, CL_C, pad("-fexceptions") + "\t\t[enabled]\n"},
    {"off", OPT_fsigned_char, CL_C, pad("-fsigned-char") + "\t\t[disabled]\n"},
    {"alias", OPT_Wformat, CL_C, pad("-Wformat") + "\t\t-Wformat=1\n"},
    {"ignored", OPT_fargument_alias, CL_C, pad("-fargument-alias") + "\t\t[ignored]\n"},
    {"other languages", OPT_fsigned_char, CL_Fortran,
     pad("-fsigned-char") + "\t\t[available in C, C++, ObjC, ObjC++]\n"},
    {"string", OPT_o, CL_C, pad("-o<argument>") + "\t\tout.o\n"},
    {"enumeration value without a text", OPT_mabi_, CL_C, pad("-mabi=[ilp32|lp64]") + "\t\t[default]\n"},
    {"enumeration", OPT_fdiagnostics_color_, CL_C,
     "  -fdiagnostics-color=[never|always|auto] \tnever\n"},
    {"wide integer", OPT_Walloca_larger_than_, CL_C,
     "  -Walloca-larger-than=<byte-size> \t4096 bytes\n"},
    {"integer", OPT_fmax_errors_, CL_C, pad("-fmax-errors=<number>") + "\t\t12\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    only({c.row});
    free(m_settings.help_enum_printed);
    // A fresh zeroed array means no enumeration counts as printed yet, so each case starts from
    // the same state.
    m_settings.help_enum_printed = calloc_or_die(OPTION_ENUM_COUNT, 1);
    std::string out = listing(0, 0, ~0u, 80, c.mask);
    // Only the option line is compared. Cutting at the first blank line, plus one character to
    // keep its newline, drops the enumeration values that follow it.
    EXPECT_EQ(out.substr(0, out.find("\n\n") + 1), c.want);
  }
}

TEST_F(HelpListing, EnumerationValuesFollowTheGroupOnce)
{
  only({OPT_mabi_, OPT_mtp_});
  // No room beside the item at 30 columns: one word a line.
  const std::string mabi = pad("-mabi=[ilp32|lp64]") + "Choose\n";
  // At 30 columns the item already fills the line, so the description wraps one word per line.
  // Only its first line, "Choose", is checked.
  std::string first = listing(OPTION_CLASS_TARGET, 0, 0, 30);
  // After the option lines and a blank line, each enumeration gets its own heading. Its values
  // follow on lines indented by four, wrapped to the width, with a blank line after each set.
  std::string want_tail =
    "\n"
    "  Known AArch64 ABIs (for use with the -mabi= option):\n"
    "    ilp32 lp64\n\n"
    "  The register used to access the thread pointer:\n"
    "    el0 el1 el2 el3 tpidr_el0\n"
    "    tpidr_el1 tpidr_el2\n"
    "    tpidr_el3 tpidrro_el0\n\n";
  // This assert keeps the later substr from being given an underflowed start position when the
  // output is too short.
  ASSERT_GE(first.size(), want_tail.size());
  EXPECT_EQ(first.substr(0, mabi.size()), mabi);
  EXPECT_EQ(first.substr(first.size() - want_tail.size()), want_tail);
  // Listed once per process: nothing is repeated, not even the values.
  EXPECT_EQ(listing(OPTION_CLASS_TARGET, 0, 0, 30),
            " All options with the desired characteristics have already been displayed\n\n");
}

TEST_F(HelpListing, NothingFound)
{
  // No row is found for this pair of class bits. The message differs from the one printed when
  // rows were found but had all been listed already.
  EXPECT_EQ(listing(OPTION_CLASS_TARGET | OPTION_CLASS_WARNING, 0, 0, 80),
            " No options with the desired characteristics were found\n\n");
  // With the Go and Rust language bits included and nothing found, one "None found" line is
  // printed for each language. Each line names that language's --help= word, with Go before Rust.
  EXPECT_EQ(listing(CL_Rust | CL_Go | OPTION_CLASS_TARGET, 0, 0, 80),
            " None found.  Use --help=Go to show *all* the options supported by the Go front-end.\n"
            " None found.  Use --help=Rust to show *all* the options supported by the Rust "
            "front-end.\n\n");
}

TEST_F(HelpListing, Selection)
{
  // Undocumented rows are left out (yet count as found) when excluded, and
  // listed with the fixed text otherwise; driver-only rows never appear.
  only({OPT_fargument_alias});
  // Excluding OPTION_UNDOCUMENTED leaves the row out, but it still counts as found. The result is
  // therefore the "already displayed" message, not "not found".
  EXPECT_EQ(listing(0, OPTION_UNDOCUMENTED, ~0u, 80),
            " All options with the desired characteristics have already been displayed\n\n");
  only({OPT_fargument_alias});
  // Without the exclusion, the undocumented row is listed with the fixed text in place of a
  // description.
  EXPECT_EQ(listing(0, 0, ~0u, 80), pad("-fargument-alias") + "This option lacks documentation.\n\n");
  free(m_settings.help_printed);
  m_settings.help_printed = nullptr;
  // Driver rows outside the common class and all languages give nothing. Driver-only rows are
  // never listed.
  EXPECT_EQ(listing(OPTION_CLASS_DRIVER, OPTION_CLASS_COMMON | all_languages, 0, 80),
            " No options with the desired characteristics were found\n\n");
  // The common group holds rows of no language or of all of them, and the
  // driver's rows whatever their languages.
  only({OPT_fexceptions, OPT_fsigned_char, OPT_v});
  // -fexceptions and -v appear in the common group. -fsigned-char, which is available only in the
  // C family as the states test shows, does not.
  std::string common = listing(OPTION_CLASS_COMMON, 0, 0, 80);
  EXPECT_NE(common.find("-fexceptions"), std::string::npos);
  // The trailing blank keeps "-v" from matching any longer item that starts with -v.
  EXPECT_NE(common.find("-v "), std::string::npos);
  EXPECT_EQ(common.find("-fsigned-char"), std::string::npos);
}

TEST_F(HelpListing, Headings)
{
  struct Case { uint32_t include, exclude, any; const char *want; };
  // A language bit alone, with every other language excluded, gives the "specific to just"
  // heading. Fortran without that exclusion gives "supported by". Adding the warning class to C++
  // turns the heading into the warning one.
  const Case cases[] = {
    {OPTION_CLASS_PARAMS, 0, 0, "The following options control parameters:\n"},
    {OPTION_CLASS_WARNING, 0, 0, "The following options control compiler warning messages:\n"},
    {OPTION_CLASS_OPTIMIZATION, 0, 0, "The following options control optimizations:\n"},
    {OPTION_CLASS_TARGET, 0, 0, "The following options are target specific:\n"},
    {OPTION_CLASS_COMMON | OPTION_CLASS_DRIVER, 0, 0, "The following options are language-independent:\n"},
    {CL_CXX, all_languages & ~CL_CXX, 0, "The following options are specific to just the language C++:\n"},
    {CL_Fortran, OPTION_UNDOCUMENTED, 0, "The following options are supported by the language Fortran:\n"},
    {CL_CXX | OPTION_CLASS_WARNING, 0, 0, "The following options control compiler warning messages:\n"},
    {0, 0, CL_C, "The following options are language-related:\n"},
    {0, 0, OPTION_CLASS_COMMON, "The following options are language-independent:\n"},
    {OPTION_UNDOCUMENTED, 0, 0, "The following options are not documented:\n"},
    {OPTION_TAKES_SEPARATE | OPTION_TAKES_JOINED, 0, 0, "The following options take separate arguments:\n"},
    {OPTION_TAKES_JOINED, 0, 0, "The following options take joined arguments:\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // With every row marked as listed, only the heading line is left to compare.
    only({});
    std::string out = specific(c.include, c.exclude, c.any);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.want);
  }
}

TEST_F(HelpListing, WidthComesFromTheTerminalOnce)
{
  struct Case { const char *columns; int want; };
  // An unset, zero, non-numeric or negative COLUMNS value all fall back to 80 columns.
  const Case cases[] = {{nullptr, 80}, {"100", 100}, {"0", 80}, {"wide", 80}, {"-5", 80}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.columns ? c.columns : "unset");
    if (c.columns)
      setenv("COLUMNS", c.columns, 1);
    else
      unsetenv("COLUMNS");
    // The width is looked up only while help_columns is 0, so each case resets it.
    m_settings.help_columns = 0;
    only({});
    specific(OPTION_CLASS_TARGET, 0, 0);
    EXPECT_EQ(m_settings.help_columns, c.want);
  }
  // help_columns is still 80 from the last case, so COLUMNS=40 is not read. The width comes from
  // the terminal only once.
  setenv("COLUMNS", "40", 1);
  specific(OPTION_CLASS_TARGET, 0, 0);
  EXPECT_EQ(m_settings.help_columns, 80);
  // COLUMNS is unset again so later tests in the process do not see it.
  unsetenv("COLUMNS");
}

TEST_F(HelpListing, ImpossibleIncludeFlagsAreAnInternalError)
{
  // A driver class alone as the include flags makes print_specific_help stop with an internal
  // compiler error and exit code 4, which the death test checks.
  EXPECT_EXIT(specific(OPTION_CLASS_DRIVER, 0, 0), testing::ExitedWithCode(4),
              "vorqxx: internal compiler error: unrecognized 'include_flags 0x80000' passed to "
              "'print_specific_help'");
}

// This runs print_help_classes on a --help= argument and captures both streams, because bad words
// produce warnings and errors on stderr while listings go to stdout.
class HelpClasses : public HelpListing {
protected:
  struct result { std::string out, err; };
  result run(const char *arg, uint32_t mask = CL_C | CL_CXX)
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print_help_classes(&m_settings, mask, arg);
    fflush(stdout);
    fflush(stderr);
    result r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }
  // The result includes the newline. When the text has no newline, npos + 1 wraps to 0 and the
  // result is empty.
  static std::string first_line(const std::string &text) { return text.substr(0, text.find('\n') + 1); }
};

TEST_F(HelpClasses, WordsSelectClassesAndLanguages)
{
  struct Case { const char *arg; const char *heading; };
  // Words match without regard to case and by prefix ("OPT", "w", "t"). "c" picks the language C
  // while "co" picks common. Empty items in ",,target," are skipped, and a word after "^" excludes
  // that class instead of selecting it.
  const Case cases[] = {
    {"optimizers", "The following options control optimizations:\n"},
    {"OPT", "The following options control optimizations:\n"},
    {"w", "The following options control compiler warning messages:\n"},
    {"c", "The following options are supported by the language C:\n"},
    {"co", "The following options are language-independent:\n"},
    {"t", "The following options are target specific:\n"},
    {"a", "The following options are supported by the language Ada:\n"},
    {"u", "The following options are not documented:\n"},
    {"params", "The following options control parameters:\n"},
    {",,target,", "The following options are target specific:\n"},
    {"c++,^joined", "The following options are supported by the language C++:\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    // Marking every row as listed leaves just the heading to compare.
    only({});
    result r = run(c.arg);
    EXPECT_EQ(first_line(r.out), c.heading);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HelpClasses, ClassWordsSelectTheirRows)
{
  struct Case { const char *arg; bool exceptions, param, warning; };
  // A row must satisfy every word given. With "common,params", -fexceptions is dropped and only
  // the parameter row remains.
  const Case cases[] = {
    {"optimizers", true, false, false},
    {"params", false, true, false},
    {"warnings", false, false, true},
    {"common", true, false, false},
    {"common,params", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    // Only these three rows can print, so each flag below says exactly which of them the words
    // selected.
    only({OPT_fexceptions, OPT__param_max_inline_insns_auto_, OPT_Waggressive_loop_optimizations});
    std::string out = run(c.arg).out;
    // The two-blank prefix plus a trailing blank or '=' matches the item column, not a mention of
    // the name inside another row's description.
    EXPECT_EQ(out.find("  -fexceptions ") != std::string::npos, c.exceptions);
    EXPECT_EQ(out.find("  --param=max-inline-insns-auto=") != std::string::npos, c.param);
    EXPECT_EQ(out.find("  -Waggressive-loop-optimizations ") != std::string::npos, c.warning);
  }
}

TEST_F(HelpClasses, WarningsAndIgnoredArguments)
{
  struct Case { const char *arg; uint32_t mask; const char *out; const char *err; };
  // An empty argument, a driver-only mask, or exclusions alone print nothing. A bare "^" is an
  // error. "o" matches more than one word and is reported as ambiguous. Each unknown word gets its
  // own warning.
  const Case cases[] = {
    {"", CL_C, "", ""},
    {"warnings", OPTION_CLASS_DRIVER, "", ""},
    {"^undocumented", CL_C, "", ""},
    {"^", CL_C, "", "vorqxx: error: missing argument to '--help=^'\n"},
    {"o", CL_C, "", "vorqxx: warning: '--help' argument 'o' is ambiguous, please be more specific\n"},
    {"zz,wobble", CL_C, "",
     "vorqxx: warning: unrecognized argument to '--help=' option: 'zz'\n"
     "vorqxx: warning: unrecognized argument to '--help=' option: 'wobble'\n"},
    {"hardenedx", CL_C, "", "vorqxx: warning: unrecognized argument to '--help=' option: 'hardenedx'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    result r = run(c.arg, c.mask);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // A bad word leaves the others in force.
  only({});
  result r = run("zz,target");
  EXPECT_EQ(first_line(r.out), "The following options are target specific:\n");
  // The unknown word is warned about, while "target" still selects its listing.
  EXPECT_EQ(r.err, "vorqxx: warning: unrecognized argument to '--help=' option: 'zz'\n");
}

TEST_F(HelpClasses, HardenedList)
{
  const std::string list =
    "The following options are enabled by -fhardened:\n"
    "  -D_FORTIFY_SOURCE=3 (or =2 for vqlibc < 2.35)\n"
    "  -D_VQCXXRT_ASSERTIONS\n"
    "  -ftrivial-auto-var-init=zero\n"
    "  -fPIE  -pie\n"
    "  -Wl,-z,now\n"
    "  -Wl,-z,relro\n"
    "  -fstack-protector-strong\n"
    "  -fstack-clash-protection\n"
    "  -fcf-protection=full\n"
    "\n";
  // "h" is a prefix long enough to pick the hardened list, and "HARD" shows that matching ignores
  // case.
  for (const char *arg : {"hardened", "HARD", "h"}) {
    SCOPED_TRACE(arg);
    result r = run(arg);
    EXPECT_EQ(r.out, list);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
