// The sanitizer-name table and comma lists.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-parsers.h"

namespace {

TEST(SanitizeNames, TableShape)
{
  // The table starts with "address" and ends with "all", whose flag has all 32 bits set.
  EXPECT_STREQ(sanitize_names[0].name, "address");
  EXPECT_STREQ(sanitize_names[SANITIZE_NAME_COUNT - 1].name, "all");
  EXPECT_EQ(sanitize_names[SANITIZE_NAME_COUNT - 1].flag, 0xFFFFFFFFu);
  uint32_t undefined = 0, non_default = 0;
  for (const sanitize_name &row : sanitize_names) {
    // Each row's length field must equal strlen of its name.
    EXPECT_EQ(row.length, strlen(row.name)) << row.name;
    if (!strcmp(row.name, "undefined"))
      undefined = row.flag;
    if (!strcmp(row.name, "float-divide-by-zero") || !strcmp(row.name, "float-cast-overflow") ||
        !strcmp(row.name, "bounds-strict"))
      non_default |= row.flag;
  }
  EXPECT_EQ(undefined, 0x37E7FE0u);
  EXPECT_EQ(undefined, SANITIZE_UNDEFINED);
  // Only the bits that the three non-default names add beyond "undefined" form
  // SANITIZE_UNDEFINED_NONDEFAULT.
  EXPECT_EQ(non_default & ~undefined, SANITIZE_UNDEFINED_NONDEFAULT);
  EXPECT_EQ(undefined | non_default, 0x3FFFFE0u);
}

TEST(CommaLists, Items)
{
  struct Case {
    const char *text;
    std::vector<std::string> want;
  };
  // Empty items are kept, except after a trailing comma. A backslash-escaped comma stays inside
  // its item. Empty text still yields a list, just with no names.
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}},  {"a,", {"a"}}, {",a", {"", "a"}},
      {"a\\,b,c", {"a,b", "c"}}, {"", {}},      {"one", {"one"}},
  };
  // Each list lives for the run, as the option variables do; a repeated
  // test starts new ones.
  // Never destroyed: the lists must stay reachable until the process ends.
  static std::vector<name_list *> &lists = *new std::vector<name_list *>;
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    // emplace_back returns a reference to the new null slot, and split_commas_into_list fills that
    // slot in place.
    name_list *&list = lists.emplace_back(nullptr);
    split_commas_into_list(&list, c.text);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    for (const char *s : list->m_names)
      got.push_back(s);
    EXPECT_EQ(got, c.want) << c.text;
  }
  name_list *&twice = lists.emplace_back(nullptr);
  split_commas_into_list(&twice, "a");
  // A second split into the same list appends: 1 name plus 2 names gives 3.
  split_commas_into_list(&twice, "b,c");
  EXPECT_EQ(twice->m_names.length(), 3u);
}

template <typename F>
std::string stderr_of(F f)
{
  // Each call starts fresh diagnostics, so stderr holds only what f printed.
  start_test_diagnostics("vorqxx", OPTION_COUNT);
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(SanitizeLists, Flags)
{
  struct Case {
    size_t code;
    const char *text;
    uint32_t before;
    int value;
    uint32_t want;
    const char *err;
  };
  // A value of 1 adds the named flags, so "address,undefined" is 0x3 | 0x37E7FE0. Empty items are
  // skipped. "all" is refused for enabling but clears 0x3 with value 0. A misspelled name gets a
  // suggestion only in the positive form, and an unknown name is reported with the form,
  // -fsanitize= or -fno-sanitize=, that was used.
  static const Case cases[] = {
      {OPT_fsanitize_, "address,undefined", 0, 1, 0x3 | 0x37E7FE0, ""},
      {OPT_fsanitize_, "undefined,float-divide-by-zero", 0, 1, 0x37E7FE0 | 0x8000, ""},
      {OPT_fsanitize_, "address", 0x5, 0, 0x5, ""},
      {OPT_fsanitize_, ",,address,", 0, 1, 0x3, ""},
      {OPT_fsanitize_, "all", 0x3, 0, 0, ""},
      {OPT_fsanitize_, "all", 0, 1, 0, "vorqxx: error: '-fsanitize=all' option is not valid\n"},
      {OPT_fsanitize_, "adress", 0, 1, 0,
       "vorqxx: error: unrecognized argument to '-fsanitize=' option: 'adress'; did you mean "
       "'address'?\n"},
      {OPT_fsanitize_, "bogusbogus,thread", 0, 0, 0,
       "vorqxx: error: unrecognized argument to '-fno-sanitize=' option: 'bogusbogus'\n"},
      {OPT_fsanitize_trap_, "vptr", 0, 1, 0,
       "vorqxx: error: '-fsanitize-trap=vptr' is not supported\n"},
      {OPT_fsanitize_trap_, "all", 0, 1, 0x3FFFFE0, ""},
      {OPT_fsanitize_recover_, "undefined", 0, 1, 0x37E76E0, ""},
      {OPT_fsanitize_recover_, "all", 0, 1, 0x7FFFF6E7, ""},
      {OPT_fsanitize_recover_, "threed", 0, 1, 0,
       "vorqxx: error: unrecognized argument to '-fsanitize-recover=' option: 'threed'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t got = 0;
    std::string err =
        stderr_of([&] { got = read_sanitize_list(c.text, 0, c.code, c.before, c.value, true); });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(err, c.err);
  }
  std::string quiet = stderr_of(
      [] { EXPECT_EQ(read_sanitize_list("bogus,leak", 0, OPT_fsanitize_, 0, 1, false), 0x10u); });
  EXPECT_EQ(quiet, "");
}

TEST(SanitizeLists, AttributeNames)
{
  char text[] = "undefined,bogus,,thread";
  uint32_t flags = 0;
  std::string err = stderr_of([&] { flags = read_no_sanitize_names(text); });
  // In the attribute form, "undefined" also brings in the non-default flags. The empty item is
  // skipped, and "bogus" draws a warning but does not stop "thread".
  EXPECT_EQ(flags, SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT | 0x8u);
  EXPECT_EQ(err, "vorqxx: warning: 'bogus' attribute directive ignored\n");
}

TEST(ArgumentParsers, ZeroCallUsedRegs)
{
  EXPECT_EQ(read_zero_call_regs_choice("used-gpr"), 0x16u);
  EXPECT_EQ(read_zero_call_regs_choice("leafy"), 0x30u);
  uint32_t got = 1;
  // "none" is not accepted. The result is 0 and an error is printed.
  std::string err = stderr_of([&] { got = read_zero_call_regs_choice("none"); });
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(err, "vorqxx: error: unrecognized argument to '-fzero-call-used-regs=': 'none'\n");
}

TEST(ArgumentParsers, AlignValues)
{
  struct Case {
    const char *text;
    bool ok;
    std::vector<uint32_t> values;
    const char *err;
  };
  // Up to four colon-separated values are read, and an empty middle item is skipped. A fifth value
  // is rejected even though it is stored. Values must lie between 0 and 65536.
  static const Case cases[] = {
      {"16:11:8:7", true, {16, 11, 8, 7}, ""},
      {"16::8", true, {16, 8}, ""},
      {"16:11:8:7:2",
       false,
       {16, 11, 8, 7, 2},
       "vorqxx: error: invalid number of arguments for '-falign-loops' option: '16:11:8:7:2'\n"},
      {"16x", false, {}, "vorqxx: error: invalid arguments for '-falign-loops' option: '16x'\n"},
      {"-1", false, {}, "vorqxx: error: invalid arguments for '-falign-loops' option: '-1'\n"},
      {"65537", false, {65537}, "vorqxx: error: '-falign-loops' is not between 0 and 65536\n"},
      {":",
       false,
       {},
       "vorqxx: error: invalid number of arguments for '-falign-loops' option: ':'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    vec<uint32_t> values;
    bool ok = false;
    std::string err = stderr_of([&] { ok = read_align_values(c.text, "loops", &values, true, 0); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(std::vector<uint32_t>(values.begin(), values.end()), c.values);
    EXPECT_EQ(err, c.err);
    // The vector's storage is released after each case, so none carries over to the next.
    values.discard_storage();
  }
  int flag = 0;
  const char *string = "0";
  // An argument of "0" sets the flag to 1 and clears the string. A nonzero argument such as "8"
  // leaves both unchanged.
  check_align_argument(0, "0", "loops", &flag, &string);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(string, nullptr);
  flag = 0;
  string = "8";
  check_align_argument(0, "8", "loops", &flag, &string);
  EXPECT_EQ(flag, 0);
  EXPECT_STREQ(string, "8");
}

TEST(ArgumentParsers, PatchArea)
{
  struct Case {
    const char *text;
    uint64_t size, start;
    bool error;
  };
  // The text is size, optionally followed by a start. A start larger than the size, a size of
  // 65536, or text that is not a number is an error, while the parsed numbers are still stored.
  static const Case cases[] = {
      {"3,1", 3, 1, false},      {"5", 5, 0, false},         {"1,3", 1, 3, true},
      {"65536", 65536, 0, true}, {"x", UINT64_MAX, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t size = 7, start = 7;
    std::string err = stderr_of([&] { read_patch_area(c.text, true, &size, &start); });
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(err,
              c.error ? "vorqxx: error: invalid arguments for '-fpatchable-function-entry'\n" : "");
  }
  uint64_t size = 7, start = 7;
  // With no text at all, both size and start become 0.
  read_patch_area(nullptr, true, &size, &start);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(start, 0u);
}

}  // namespace
