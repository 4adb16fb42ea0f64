// Suggestions for misspelt options and the answer to --completion=.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorq/options.h"
#include "vorq/opts-suggest.h"

namespace {

// Runs get_completions and copies out every result. Each result string is freed after it is
// copied, and then the vec's own buffer is released with discard_storage, so nothing leaks between
// cases.
std::vector<std::string> completions(const char *prefix)
{
  option_suggester s;
  vec<char *> results;
  s.get_completions(prefix, &results);
  std::vector<std::string> out;
  for (char *r : results) {
    out.push_back(r);
    free(r);
  }
  results.discard_storage();
  return out;
}

bool contains(const std::vector<std::string> &v, const char *s)
{
  for (const std::string &x : v)
    if (x == s)
      return true;
  return false;
}

// suggest_option takes a spelling without its leading dash and answers in the same form. An exact
// spelling such as "Wall" gets no suggestion. "fsanitize=all" is matched to "fsanitize=null", so
// "fsanitize=all" is not among the candidates.
TEST(OptionSuggester, Suggestions)
{
  option_suggester s;
  struct Case {
    const char *bad;
    const char *want;
  };
  static const Case cases[] = {
      {"fsanitize-adress", "fsanitize=address"},
      {"Wno-unused-varible", "Wno-unused-variable"},
      {"Wal", "Wa,"},
      {"fsanitize=all", "fsanitize=null"},
      {"fdiagnostics-color=alway", "fdiagnostics-color=always"},
  };
  for (const Case &c : cases) {
    const char *got = s.suggest_option(c.bad);
    ASSERT_NE(got, nullptr) << c.bad;
    EXPECT_STREQ(got, c.want) << c.bad;
  }
  EXPECT_EQ(s.suggest_option("Wall"), nullptr);
}

// Expected candidates, in the order they are added: the spelling itself, then the negative form,
// then the forms of the same option with two dashes. -gno- gets none at all.
TEST(OptionSuggester, LongFormsOfACandidate)
{
  struct Case {
    size_t index;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {OPT_Wall, {"Wall", "Wno-all", "-warn-all", "-warn-no-all"}},
      {OPT_O, {"O", "-optimize="}},
      {OPT_std_c__17, {"std=c++17", "-std=c++17", "-std c++17"}},
      {OPT__param_max_inline_insns_auto_,
       {"-param=max-inline-insns-auto=", "-param max-inline-insns-auto="}},
      {OPT_gno_, {}},
  };
  for (const Case &c : cases) {
    vec<const char *> v;
    // Every candidate is a heap string. It is freed once copied into got, and discard_storage then
    // frees the vec's buffer.
    add_misspelling_candidates(&v, option_table[c.index], option_table[c.index].text);
    std::vector<std::string> got;
    for (const char *s : v) {
      got.push_back(s);
      free(const_cast<char *>(s));
    }
    v.discard_storage();
    EXPECT_EQ(got, c.want) << option_table[c.index].text;
  }
}

TEST(OptionSuggester, CompletionOfFsaniPrintsItsLinesInTableOrder)
{
  option_suggester s;
  // print_completions writes to stdout, so the test captures stdout around the call to check
  // exactly what is printed.
  testing::internal::CaptureStdout();
  s.print_completions("-fsani");
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  // Splits on '\n'. A last fragment with no newline after it would be dropped, which is why the
  // final character is checked on its own below.
  for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  ASSERT_EQ(out.back(), '\n');
  // The 76 lines follow the table's byte order. Because '-' sorts before '=', all 43
  // "-fsanitize-..." lines (indices 0 to 42) come before "-fsanitize=" at index 43.
  ASSERT_EQ(lines.size(), 76u);
  const std::vector<std::string> first = {
      "-fsanitize-address-use-after-scope",
      "-fsanitize-coverage=trace-cmp",
      "-fsanitize-coverage=trace-pc",
      "-fsanitize-coverage=",
      "-fsanitize-recover",
      "-fsanitize-recover=",
      "-fsanitize-recover=address",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), first);
  EXPECT_EQ(lines[38], "-fsanitize-recover=all");
  EXPECT_EQ(lines[39], "-fsanitize-sections=");
  EXPECT_EQ(lines[42], "-fsanitize-undefined-trap-on-error");
  EXPECT_EQ(lines[43], "-fsanitize=");
  EXPECT_EQ(lines[44], "-fsanitize=address");
  EXPECT_EQ(lines[75], "-fsanitize=shadow-call-stack");
  // -fsanitize=all is not offered, although the completions for "-fno-sani" include
  // -fno-sanitize=all.
  EXPECT_FALSE(contains(lines, "-fsanitize=all"));
}

TEST(OptionSuggester, Completions)
{
  struct Case {
    const char *prefix;
    std::vector<const char *> has;
    std::vector<const char *> lacks;
  };
  const Case cases[] = {
      {"-fsani",
       {"-fsanitize=address", "-fsanitize-address-use-after-scope"},
       {"-fno-sanitize=all"}},
      {"-fipa-icf", {"-fipa-icf", "-fipa-icf-functions"}, {"-fipa"}},
      {"--param=", {"--param=max-vartrack-reverse-op-size="}, {}},
      {"--param ", {"--param max-vartrack-reverse-op-size="}, {}},
      {"-fno-sani", {"-fno-sanitize=all", "-fno-sanitize=address"}, {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got = completions(c.prefix);
    for (const char *s : c.has) {
      EXPECT_TRUE(contains(got, s)) << c.prefix << " lacks " << s;
    }
    for (const char *s : c.lacks) {
      EXPECT_FALSE(contains(got, s)) << c.prefix << " has " << s;
    }
  }
  for (const char *prefix : {"-", "--par"}) {
    EXPECT_FALSE(completions(prefix).empty()) << prefix;
  }
  // A null prefix, an empty one, and prefixes that start no option all give no completions.
  // "-fsanitize=address2" runs past a complete spelling and also gets none.
  for (const char *prefix : {static_cast<const char *>(nullptr), "", "- ", "123456789", "---------",
                             "#########", "- - - - - -", "-fsanitize=address2"})
    EXPECT_TRUE(completions(prefix).empty()) << (prefix ? prefix : "(null)");
}

TEST(OptionSuggesterDeathTest, BuildingTwiceIsInternal)
{
  // The first build on a fresh suggester succeeds. Building the same suggester a second time ends
  // in an internal compiler error, which EXPECT_DEATH runs in a child process.
  option_suggester s;
  s.build_option_suggestions(nullptr);
  EXPECT_DEATH(s.build_option_suggestions(nullptr), "internal compiler error");
}

}  // namespace
