// Decoding of command-line words into parsed_option records, pruning of the
// decoded array, canonical forms and integer arguments.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorq/options.h"

namespace {

class Decoding : public ::testing::Test {
protected:
  // Runs once before the fixture's tests; the death test at the end shows that init_options_struct
  // is fatal when the obstack has no chunk size.
  static void SetUpTestSuite() { setup_option_obstack(); }
};

// Driver-only mask: options of other classes, such as -Wall and -MD, decode with
// OPTION_ERROR_WRONG_LANGUAGE.
constexpr uint32_t DRIVER = OPTION_CLASS_DRIVER;
constexpr uint32_t CXX = CL_CXX | OPTION_CLASS_COMMON;
constexpr uint32_t C = CL_C | OPTION_CLASS_COMMON;
// Adds the target class, which -march= and --machine need.
constexpr uint32_t TARGET = CL_CXX | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET;
// Compared with int64_t values, -1 is the all-bits-set result that saturated sizes produce.
constexpr int64_t ALL_ONES = -1;

// Joins at most four canonical words with spaces. A null word prints as "(null)", which is what
// removed and ignored options give.
std::string canonical(const parsed_option &d)
{
  std::string out;
  for (size_t i = 0; i < d.canonical_count && i < 4; i++) {
    if (i)
      out += ' ';
    out += d.canonical_form[i] ? d.canonical_form[i] : "(null)";
  }
  return out;
}

// words is the argv-style input, mask the accepted option classes and consumed the number of words
// used. index, arg, value, errors and canon are the expected fields of the decoded record.
TEST_F(Decoding, OneOption)
{
  struct Case {
    std::vector<const char *> words;
    uint32_t mask;
    size_t index;
    const char *arg;
    int64_t value;
    int errors;
    unsigned consumed;
    const char *canon;
  };
  // Highlights. "--hel" completes to --help, while "--comp" stays unknown with its own text as
  // argument. A separate argument consumes two words, but -MD under DRIVER consumes one, since its
  // argument is not taken. A negative form sets value 0 or maps to a fixed argument such as
  // "never" or the all-ones size. 0x10 is hex, but 010 is decimal 10. Out-of-range and bad-enum
  // errors still keep the parsed value, here 3. Sizes of 16EiB or more saturate to all ones
  // without error. -march's argument is lower-cased. Removed and ignored options have no canonical
  // word.
  const Case cases[] = {
    {{"--hel"}, DRIVER, OPT__help, nullptr, 1, 0, 1, "--help"},
    {{"--comp"}, DRIVER, OPTION_CODE_UNKNOWN, "--comp", 1, 0, 1, "--comp"},
    {{"--std", "c++17"}, CXX, OPT_std_c__17, nullptr, 1, 0, 2, "-std=c++17"},
    {{"--std=c++17"}, CXX, OPT_std_c__17, nullptr, 1, 0, 1, "-std=c++17"},
    {{"-fno-diagnostics-color"}, DRIVER, OPT_fdiagnostics_color_, "never", 0, 0, 1,
     "-fdiagnostics-color=never"},
    {{"-fdiagnostics-color=sometimes"}, DRIVER, OPT_fdiagnostics_color_, "sometimes", 1,
     OPTION_ERROR_BAD_ENUM, 1, "-fdiagnostics-color=sometimes"},
    {{"-gno-foo"}, DRIVER, OPTION_CODE_UNKNOWN, "-gno-foo", 0, OPTION_ERROR_NO_NEGATIVE, 1, "-gno-foo"},
    {{"-MD", "deps.d"}, DRIVER, OPT_MD, nullptr, 1, OPTION_ERROR_WRONG_LANGUAGE, 1, "-MD"},
    {{"-MD", "deps.d"}, C, OPT_MD, "deps.d", 1, 0, 2, "-MD deps.d"},
    {{"-march=ARMV8-A"}, TARGET, OPT_march_, "armv8-a", 1, 0, 1, "-march=armv8-a"},
    {{"-o"}, DRIVER, OPT_o, nullptr, 1, OPTION_ERROR_MISSING_ARG, 1, "-o"},
    {{"-ofile"}, DRIVER, OPT_o, "file", 1, 0, 1, "-o file"},
    {{"-o", "file"}, DRIVER, OPT_o, "file", 1, 0, 2, "-o file"},
    {{"--output", "file"}, DRIVER, OPT_o, "file", 1, 0, 2, "-o file"},
    {{"-x", "c++"}, DRIVER, OPT_x, "c++", 1, 0, 2, "-x c++"},
    {{"-xc++"}, DRIVER, OPT_x, "c++", 1, 0, 1, "-x c++"},
    {{"-Wno-alloca-larger-than"}, CXX, OPT_Walloca_larger_than_, "18446744073709551615EiB", ALL_ONES, 0, 1,
     "-Walloca-larger-than=18446744073709551615EiB"},
    {{"-Wno-frame-larger-than"}, CXX, OPT_Wframe_larger_than_, "18446744073709551615EiB", ALL_ONES, 0, 1,
     "-Wframe-larger-than=18446744073709551615EiB"},
    {{"-Wno-error=foo"}, CXX, OPT_Werror_, "foo", 0, 0, 1, "-Wno-error=foo"},
    {{"-fmax-errors="}, CXX, OPT_fmax_errors_, nullptr, 1, OPTION_ERROR_MISSING_ARG, 1, "-fmax-errors="},
    {{"-ftrack-macro-expansion="}, CXX, OPT_ftrack_macro_expansion_, "", 0, 0, 1, "-ftrack-macro-expansion="},
    {{"-fmax-errors=x"}, CXX, OPT_fmax_errors_, "x", ALL_ONES, OPTION_ERROR_BAD_UNSIGNED, 1, "-fmax-errors=x"},
    {{"-fmax-errors=0x10"}, CXX, OPT_fmax_errors_, "0x10", 16, 0, 1, "-fmax-errors=0x10"},
    {{"-fmax-errors=010"}, CXX, OPT_fmax_errors_, "010", 10, 0, 1, "-fmax-errors=010"},
    {{"-Wformat=3"}, CXX, OPT_Wformat_, "3", 3, OPTION_ERROR_OUT_OF_RANGE, 1, "-Wformat=3"},
    {{"-Wlarger-than=10kb"}, CXX, OPT_Wlarger_than_, "10kb", ALL_ONES, OPTION_ERROR_BAD_UNSIGNED, 1,
     "-Wlarger-than=10kb"},
    {{"-Wlarger-than=10gb"}, CXX, OPT_Wlarger_than_, "10gb", 10000000000LL, 0, 1, "-Wlarger-than=10gb"},
    {{"-Wlarger-than=16EiB"}, CXX, OPT_Wlarger_than_, "16EiB", ALL_ONES, 0, 1, "-Wlarger-than=16EiB"},
    {{"-Wlarger-than=17EiB"}, CXX, OPT_Wlarger_than_, "17EiB", ALL_ONES, 0, 1, "-Wlarger-than=17EiB"},
    {{"-Wformat-overflow"}, CXX, OPT_Wformat_overflow_, "1", 1, 0, 1, "-Wformat-overflow=1"},
    {{"-Wno-format-overflow"}, CXX, OPT_Wformat_overflow_, "0", 0, 0, 1, "-Wno-format-overflow=0"},
    {{"-fcf-protection=branch,return"}, CXX, OPT_fcf_protection_, "branch,return", 3, 0, 1,
     "-fcf-protection=branch,return"},
    {{"-fcf-protection=full,none"}, CXX, OPT_fcf_protection_, "full,none", 3, OPTION_ERROR_BAD_ENUM_SET, 1,
     "-fcf-protection=full,none"},
    {{"-fcf-protection=branch,"}, CXX, OPT_fcf_protection_, "branch,", 1, OPTION_ERROR_BAD_ENUM_SET, 1,
     "-fcf-protection=branch,"},
    {{"-fcf-protection"}, CXX, OPT_fcf_protection_, "full", 3, 0, 1, "-fcf-protection=full"},
    {{"-fextern-std=c++98"}, CXX, OPT_fextern_std_, "c++98", 199711, 0, 1, "-fextern-std=c++98"},
    {{"-fdrovix"}, CXX, OPTION_CODE_REMOVED, nullptr, 1, 0, 1, "(null)"},
    {{"-fargument-alias"}, CXX, OPTION_CODE_IGNORED, nullptr, 1, 0, 1, "(null)"},
    {{"-Werror-implicit-function-declaration"}, C, OPT_Werror_, "implicit-function-declaration", 1, 0, 1,
     "-Werror=implicit-function-declaration"},
    {{"--warn-all"}, CXX, OPT_Wall, nullptr, 1, 0, 1, "-Wall"},
    {{"--optimize=2"}, CXX, OPT_O, "2", 1, 0, 1, "-O2"},
    {{"--machine", "no-strict-align"}, TARGET, OPT_mstrict_align, nullptr, 0, 0, 2, "-mno-strict-align"},
    {{"-fno-builtin"}, C, OPT_fbuiltin, nullptr, 0, 0, 1, "-fno-builtin"},
    {{"-freg-struct-return"}, C, OPT_fpcc_struct_return, nullptr, 0, 0, 1, "-fno-pcc-struct-return"},
    {{"-fkeep-inline-dllexport"}, C, OPT_fkeep_inline_dllexport, nullptr, 1,
     OPTION_ERROR_DISABLED | OPTION_ERROR_WRONG_LANGUAGE, 1, "-fkeep-inline-dllexport"},
    {{"-Wall"}, DRIVER, OPT_Wall, nullptr, 1, OPTION_ERROR_WRONG_LANGUAGE, 1, "-Wall"},
    {{"-nosuchoption"}, DRIVER, OPTION_CODE_UNKNOWN, "-nosuchoption", 1, 0, 1, "-nosuchoption"},
  };
  for (const Case &c : cases) {
    std::vector<const char *> words = c.words;
    // The decoder reads a null-terminated word array, so a null is appended.
    words.push_back(nullptr);
    SCOPED_TRACE(std::string(c.words[0]) + (c.words.size() > 1 ? std::string(" ") + c.words[1] : ""));
    parsed_option d;
    // Returns how many words the option used, 1 or 2 here.
    unsigned used = decode_cmdline_option(words.data(), c.mask, &d);
    EXPECT_EQ(used, c.consumed);
    EXPECT_EQ(d.option_index, c.index);
    if (c.arg) {
      EXPECT_STREQ(d.argument, c.arg);
    } else {
      EXPECT_EQ(d.argument, nullptr);
    }
    EXPECT_EQ(d.value, c.value);
    EXPECT_EQ(d.error_bits, c.errors);
    EXPECT_EQ(canonical(d), c.canon);
  }
}

// -fhandle-exceptions decodes as OPT_fexceptions but carries the warning text of its own table
// entry. An empty argument is quoted in original_text as "". For enum sets, set_mask records more
// bits than value: any,ucn gives value 6 and mask 7, and naming two conflicting members gives
// OPTION_ERROR_BAD_ENUM_SET. The negative coverage form leaves value 0 with mask 3 for the two
// named items.
TEST_F(Decoding, RecordDetails)
{
  parsed_option d;
  const char *handle[] = {"-fhandle-exceptions", nullptr};
  decode_cmdline_option(handle, CXX, &d);
  EXPECT_EQ(d.option_index, OPT_fexceptions);
  EXPECT_STREQ(d.warning_text, option_table[OPT_fhandle_exceptions].warning_text);

  const char *empty_arg[] = {"-o", "", nullptr};
  EXPECT_EQ(decode_cmdline_option(empty_arg, DRIVER, &d), 2u);
  EXPECT_STREQ(d.original_text, "-o \"\"");

  const char *bidi[] = {"-Wbidi-chars=any,ucn", nullptr};
  decode_cmdline_option(bidi, C, &d);
  EXPECT_EQ(d.error_bits, 0);
  EXPECT_EQ(d.value, 2 | 4);
  EXPECT_EQ(d.set_mask, (2 | 0 | 1) | 4);
  const char *bidi_twice[] = {"-Wbidi-chars=any,none", nullptr};
  decode_cmdline_option(bidi_twice, C, &d);
  EXPECT_EQ(d.error_bits, OPTION_ERROR_BAD_ENUM_SET);

  const char *cov[] = {"-fno-sanitize-coverage=trace-pc,trace-cmp", nullptr};
  decode_cmdline_option(cov, CXX, &d);
  EXPECT_EQ(d.option_index, OPT_fsanitize_coverage_);
  EXPECT_EQ(d.value, 0);
  EXPECT_EQ(d.set_mask, 3);

  // -Werror= is common, the warning it names need not be.
  const uint32_t fortran = CL_Fortran | OPTION_CLASS_COMMON;
  const char *werror_other_language[] = {"-Werror=implicit-function-declaration", nullptr};
  decode_cmdline_option(werror_other_language, fortran, &d);
  EXPECT_EQ(d.error_bits, OPTION_ERROR_WRONG_LANGUAGE);
  const char *werror_own_language[] = {"-Werror=all", nullptr};
  decode_cmdline_option(werror_own_language, fortran, &d);
  EXPECT_EQ(d.error_bits, 0);
  const char *werror_list[] = {"-Werror=implicit-function-declaration,all", nullptr};
  decode_cmdline_option(werror_list, fortran, &d);
  EXPECT_EQ(d.error_bits, 0);
}

// Prepends the program name and a terminating null, and passes an argc that excludes the null. The
// options array comes from decode_all_cmdline_options and is released with free.
struct Decoded {
  parsed_option *options = nullptr;
  unsigned count = 0;
  std::vector<const char *> argv;
  explicit Decoded(std::vector<const char *> words, uint32_t mask = DRIVER) : argv(std::move(words))
  {
    argv.insert(argv.begin(), "vorqxx");
    argv.push_back(nullptr);
    decode_all_cmdline_options(argv.size() - 1, argv.data(), mask, &options, &count);
  }
  ~Decoded() { free(options); }
  std::vector<std::string> words() const
  {
    std::vector<std::string> out;
    for (unsigned i = 0; i < count; i++)
      out.push_back(canonical(options[i]));
    return out;
  }
};

// Record 0 is always the program name. In these cases a later conflicting option removes an
// earlier one (-fPIC/-fpie, -Wall/-Wno-all, repeated -mcpu, -shared -pie -static-pie), while -O2
// -O3 and the sanitize pair both stay. -fdiagnostics-plain-output expands into seven options, and
// a later -fdiagnostics-color=always takes the place of its color entry. The -c case shows the
// result order can differ from the input order.
TEST_F(Decoding, WholeCommandLines)
{
  struct Case { std::vector<const char *> args; uint32_t mask; std::vector<std::string> want; };
  const Case cases[] = {
    {{}, DRIVER, {"vorqxx"}},
    {{"-", "foo.c"}, DRIVER, {"vorqxx", "-", "foo.c"}},
    {{"-MD", "deps.d"}, DRIVER, {"vorqxx", "-MD", "deps.d"}},
    {{"--param", "max-inline-insns-auto=10"}, CXX, {"vorqxx", "--param=max-inline-insns-auto=10"}},
    {{"--param"}, CXX, {"vorqxx", "--param"}},
    {{"-fPIC", "-fpie"}, CXX, {"vorqxx", "-fpie"}},
    {{"-fpie", "-fPIC"}, CXX, {"vorqxx", "-fPIC"}},
    {{"-Wall", "-Wno-all"}, DRIVER, {"vorqxx", "-Wno-all"}},
    {{"-mcpu=a", "-mcpu=b"}, TARGET, {"vorqxx", "-mcpu=b"}},
    {{"-O2", "-O3"}, CXX, {"vorqxx", "-O2", "-O3"}},
    {{"-fsanitize=address", "-fno-sanitize=address"}, DRIVER,
     {"vorqxx", "-fsanitize=address", "-fno-sanitize=address"}},
    {{"-shared", "-pie", "-static-pie"}, DRIVER, {"vorqxx", "-static-pie"}},
    {{"-fdiagnostics-plain-output"}, DRIVER,
     {"vorqxx", "-fdiagnostics-color=never", "-fdiagnostics-urls=never", "-fno-diagnostics-show-caret",
      "-fno-diagnostics-show-line-numbers", "-fdiagnostics-path-format=separate-events",
      "-fdiagnostics-text-art-charset=none", "-fno-diagnostics-show-event-links"}},
    {{"-fdiagnostics-plain-output", "-fdiagnostics-color=always"}, DRIVER,
     {"vorqxx", "-fdiagnostics-color=always", "-fdiagnostics-urls=never", "-fno-diagnostics-show-caret",
      "-fno-diagnostics-show-line-numbers", "-fdiagnostics-path-format=separate-events",
      "-fdiagnostics-text-art-charset=none", "-fno-diagnostics-show-event-links"}},
    {{"-c", "-Wcomplain-wrong-lang", "-fdiagnostics-urls=always", "-fdiagnostics-color=auto"}, CXX,
     {"vorqxx", "-Wcomplain-wrong-lang", "-fdiagnostics-color=auto", "-fdiagnostics-urls=always", "-c"}},
    {{"-fmax-errors=x", "-fmax-errors=x"}, CXX, {"vorqxx", "-fmax-errors=x", "-fmax-errors=x"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Decoded d(c.args, c.mask);
    EXPECT_EQ(d.words(), c.want);
    ASSERT_GE(d.count, 1u);
    EXPECT_EQ(d.options[0].option_index, OPTION_CODE_PROGRAM_NAME);
    EXPECT_STREQ(d.options[0].argument, "vorqxx");
    EXPECT_STREQ(d.options[0].original_text, "vorqxx");
  }
}

// The joined word is the decoder's own: the caller's words (which may be a
// response file's, owned by the caller) stay as they are.
TEST_F(Decoding, ParamJoinsTheNextWordLeavingTheCallersWords)
{
  // argv[1] and argv[2] are still the caller's separate words; only the decoded record holds the
  // joined option, with value 10.
  Decoded d({"--param", "max-inline-insns-auto=10"}, CXX);
  EXPECT_STREQ(d.argv[1], "--param");
  EXPECT_STREQ(d.argv[2], "max-inline-insns-auto=10");
  ASSERT_EQ(d.count, 2u);
  EXPECT_EQ(d.options[1].option_index, OPT__param_max_inline_insns_auto_);
  EXPECT_EQ(d.options[1].value, 10);
}

// An input file record has the name as both original and canonical text, with value 1.
TEST_F(Decoding, InputFilesAndGeneratedOptions)
{
  parsed_option d;
  make_input_file_option("foo.cc", &d);
  EXPECT_EQ(d.option_index, OPTION_CODE_INPUT_FILE);
  EXPECT_STREQ(d.original_text, "foo.cc");
  EXPECT_EQ(canonical(d), "foo.cc");
  EXPECT_EQ(d.value, 1);

  struct Case { size_t index; const char *arg; int64_t value; uint32_t mask; const char *original; int errors; };
  // generate_option builds original_text from the index, argument and value. Value 0 without an
  // argument gives the negative spelling "-Wno-all", but with the argument "never" the text uses
  // that argument instead. warning_text stays null, and the mask decides error bits as decoding
  // does.
  const Case cases[] = {
    {OPT_o, "a.out", 1, DRIVER, "-o a.out", 0},
    {OPT_Wall, nullptr, 0, CXX, "-Wno-all", 0},
    {OPT_fdiagnostics_color_, "never", 0, DRIVER, "-fdiagnostics-color=never", 0},
    {OPT_Wall, nullptr, 1, DRIVER, "-Wall", OPTION_ERROR_WRONG_LANGUAGE},
  };
  for (const Case &c : cases) {
    generate_option(c.index, c.arg, c.value, c.mask, &d);
    EXPECT_STREQ(d.original_text, c.original);
    EXPECT_EQ(d.error_bits, c.errors);
    EXPECT_EQ(d.warning_text, nullptr);
  }
}

// Without units, a leading 0 is not octal (010 is 10) and 0x means hex. Unit suffixes are accepted
// only when units is true and are case-sensitive: kB and MB are powers of 1000, KB, kib, mib and
// TiB are powers of 1024, gb is accepted but kb and mb are not, and a space before the unit is
// rejected. An overlong decimal saturates to UINT64_MAX with code 0.
TEST_F(Decoding, IntegralArguments)
{
  struct Case { const char *text; bool units; uint64_t want; int err; };
  static const Case cases[] = {
    {"0x10", false, 16, 0},
    {"010", false, 10, 0},
    {"10", true, 10, 0},
    {"x", false, UINT64_MAX, EINVAL},
    {"", false, UINT64_MAX, EINVAL},
    {"08x", false, UINT64_MAX, EINVAL},
    {"10kb", true, UINT64_MAX, EINVAL},
    {"10gb", true, 10000000000ULL, 0},
    {"10kB", true, 10000, 0},
    {"10KB", true, 10240, 0},
    {"10kib", true, 10240, 0},
    {"2MB", true, 2000000, 0},
    {"2mb", true, UINT64_MAX, EINVAL},
    {"2mib", true, 2 * 1024 * 1024, 0},
    {"3TiB", true, 3ULL << 40, 0},
    {"10 kB", true, UINT64_MAX, EINVAL},
    {"18446744073709551615EiB", true, UINT64_MAX, 0},
    {"99999999999999999999999", false, UINT64_MAX, 0},
    {"10kB", false, UINT64_MAX, EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int err = -1;
    EXPECT_EQ(parse_integral_argument(c.text, &err, c.units), c.want);
    EXPECT_EQ(err, c.err);
    // With a null error pointer the code goes to errno, including 0 on success, which is why errno
    // is preset to something else.
    errno = 12345;
    parse_integral_argument(c.text, nullptr, c.units);
    EXPECT_EQ(errno, c.err);
  }
}

// Returns the matching spelling prefix and, through prefix, the prefix it is rewritten to. For
// instance "--warn-all" matches "--warn-" and becomes "-W...".
TEST_F(Decoding, SpellingPrefixRewrite)
{
  struct Case { const char *text; const char *spelling; const char *prefix; };
  static const Case cases[] = {
    {"--warn-all", "--warn-", "-W"},
    {"-fno-builtin", "-fno-", "-f"},
    {"--machine=no-x", "--machine=", "-m"},
    {"--no-x", "--", "-f"},
    {"-Wall", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const char *prefix = nullptr;
    const char *spelling = find_spelling_prefix_rewrite(c.text, strlen(c.text), &prefix);
    if (!c.spelling) {
      EXPECT_EQ(spelling, nullptr) << c.text;
      continue;
    }
    EXPECT_STREQ(spelling, c.spelling) << c.text;
    EXPECT_STREQ(prefix, c.prefix) << c.text;
  }
  const char *prefix;
  // Only the first 4 characters, "-Wno", are examined, and they match no rewrite.
  EXPECT_EQ(find_spelling_prefix_rewrite("-Wno-x", 4, &prefix), nullptr);
}

// The int fields are read through each option's value_offset, as the option table reaches them.
// explicit_settings is first filled with 0xff, so finding every byte zero afterwards proves
// init_options_struct clears the whole struct.
TEST_F(Decoding, SettingsStartFromTheDefaults)
{
  static option_settings settings, explicit_settings;
  memset(static_cast<void *>(&explicit_settings), 0xff, sizeof explicit_settings);
  init_options_struct(&settings, &explicit_settings);
  const char *image = reinterpret_cast<const char *>(&settings);
  int v;
  memcpy(&v, image + option_table[OPT_fshort_enums].value_offset, sizeof v);
  EXPECT_EQ(v, 2);
  memcpy(&v, image + option_table[OPT_fdiagnostics_minimum_margin_width_].value_offset, sizeof v);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(settings.target_flags, 0);
  const unsigned char *e = reinterpret_cast<const unsigned char *>(&explicit_settings);
  for (size_t i = 0; i < sizeof explicit_settings; i++) {
    ASSERT_EQ(e[i], 0u) << i;
  }
}

// Not a fixture test, so SetUpTestSuite is not run for it. Zeroing the obstack's chunk size
// happens inside the death test's child, leaving the parent's obstack as the fixture set it.
TEST(DecodingDeathTest, SettingsBeforeTheObstackAreInternal)
{
  static option_settings settings;
  EXPECT_DEATH(
      {
        option_obstack().m_chunk_size = 0;
        init_options_struct(&settings, nullptr);
      },
      "internal compiler error");
}

} // namespace
