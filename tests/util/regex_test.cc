// The engine's header comes first: GoogleTest brings in the C library's
// <regex.h>, whose flag macros would otherwise rewrite our names.
#include "util/regex.h"

#include "support/sanitizers.h"
#include "support/run.h"

#include <csignal>
#include <gtest/gtest.h>

#undef REG_EXTENDED
#undef REG_ICASE
#undef REG_NEWLINE
#undef REG_NOSUB
#undef REG_NOTBOL
#undef REG_NOTEOL
#undef REG_NOERROR
#undef REG_NOMATCH
#undef REG_BADPAT
#undef REG_ECOLLATE
#undef REG_ECTYPE
#undef REG_EESCAPE
#undef REG_ESUBREG
#undef REG_EBRACK
#undef REG_EPAREN
#undef REG_EBRACE
#undef REG_BADBR
#undef REG_ERANGE
#undef REG_ESPACE
#undef REG_BADRPT
#undef REG_EEND
#undef REG_ESIZE
#undef REG_ERPAREN

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const version_pattern = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";

// A compiled pattern released at the end of the scope.
struct compiled {
  vorq::regex_t re{};
  // The result of regcomp; the destructor frees only when it is 0, so a failed compile never
  // reaches regfree.
  int code;
  compiled(const char *pattern, int cflags) { code = vorq::regcomp(&re, pattern, cflags); }
  ~compiled()
  {
    if (code == 0)
      vorq::regfree(&re);
  }
};

std::string error_text(int code)
{
  char buf[128];
  // The message depends only on the code, so no compiled pattern is passed; 128 bytes holds every
  // text in the table below.
  vorq::regerror(code, nullptr, buf, sizeof buf);
  return buf;
}

TEST(RegexVersionPattern, AcceptsVersionNumbersOnly)
{
  struct Case {
    const char *text;
    bool matches;
  };
  static const Case cases[] = {
      {"10", true},    {"4.9.2", true}, {"0.1", true},   {"0", true},     {"1.0.0.10", true},
      {"01", false},   {"1.", false},   {".1", false},   {"1..2", false}, {"", false},
      {"1.02", false}, {"1a", false},   {"1.2 ", false},
  };
  // With REG_NOSUB, regexec is then called with no offset array.
  compiled c(version_pattern, vorq::REG_EXTENDED | vorq::REG_NOSUB);
  ASSERT_EQ(c.code, 0);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(vorq::regexec(&c.re, k.text, 0, nullptr, 0), k.matches ? 0 : vorq::REG_NOMATCH);
  }
}

TEST(RegexErrors, MessagesAndTheirLengths)
{
  static const char *const texts[] = {
      "Success",
      "No match",
      "Invalid regular expression",
      "Invalid collation character",
      "Invalid character class name",
      "Trailing backslash",
      "Invalid back reference",
      "Unmatched [ or [^",
      "Unmatched ( or \\(",
      "Unmatched \\{",
      "Invalid content of \\{\\}",
      "Invalid range end",
      "Memory exhausted",
      "Invalid preceding regular expression",
      "Premature end of regular expression",
      "Regular expression too big",
      "Unmatched ) or \\)",
  };
  // Codes 0 to 16 index the texts in order; the return is the full length plus the terminator,
  // e.g. 8 for "Success".
  for (int code = 0; code <= 16; code++) {
    SCOPED_TRACE(code);
    char buf[64];
    EXPECT_EQ(vorq::regerror(code, nullptr, buf, sizeof buf), strlen(texts[code]) + 1);
    EXPECT_STREQ(buf, texts[code]);
  }
  EXPECT_EQ(error_text(vorq::REG_EPAREN), "Unmatched ( or \\(");
  // With no buffer and size 0 only the needed size comes back: 17 characters plus 1.
  EXPECT_EQ(vorq::regerror(vorq::REG_EPAREN, nullptr, nullptr, 0), 18u);
}

TEST(RegexErrors, ShortBufferGetsACutTerminatedMessage)
{
  char buf[8];
  memset(buf, 'x', sizeof buf);
  // Size 6 gets five characters and a terminator; buf[6] keeps its 'x', and the return is still
  // the full 18.
  EXPECT_EQ(vorq::regerror(vorq::REG_EPAREN, nullptr, buf, 6), 18u);
  EXPECT_EQ(std::string(buf, 7), std::string("Unmat\0x", 7));
  char untouched = 'y';
  // Size 0 writes nothing even through a valid pointer; "No match" needs 8 + 1.
  EXPECT_EQ(vorq::regerror(vorq::REG_NOMATCH, nullptr, &untouched, 0), 9u);
  EXPECT_EQ(untouched, 'y');
}

TEST(RegexErrorsDeathTest, CodeAboveTheTableAborts)
{
  char buf[16];
  // 17 is one past the last code and -1 below the first; each must abort in the child with empty
  // stderr.
  EXPECT_EXIT(vorq::regerror(17, nullptr, buf, sizeof buf), testing::KilledBySignal(SIGABRT), "^$");
  EXPECT_EXIT(vorq::regerror(-1, nullptr, buf, sizeof buf), testing::KilledBySignal(SIGABRT), "^$");
}

TEST(RegexCompile, ErrorsOfMalformedPatterns)
{
  struct Case {
    const char *pattern;
    int cflags;
    int code;
  };
  const int ere = vorq::REG_EXTENDED;
  // Each pattern fails with the listed code: 32768 is too large a count, {2,1} has its bounds
  // reversed, "(?a)" and "^*" repeat nothing, "[]" takes the ] as a member and so never closes,
  // and \1 inside or before its group names no finished group.
  static const Case cases[] = {
      {"a{1,32768}", ere, vorq::REG_BADBR},
      {"a{32768}", ere, vorq::REG_BADBR},
      {"a{2,1}", ere, vorq::REG_BADBR},
      {"a{1x}", ere, vorq::REG_BADBR},
      {"a{1", ere, vorq::REG_EBRACE},
      {"a{1,", ere, vorq::REG_EBRACE},
      {"[[:foo:]]", ere, vorq::REG_ECTYPE},
      {"[[.ab.]]", ere, vorq::REG_ECOLLATE},
      {"[[=ab=]]", ere, vorq::REG_ECOLLATE},
      {"a\\", ere, vorq::REG_EESCAPE},
      {"(", ere, vorq::REG_EPAREN},
      {"(a|(b)", ere, vorq::REG_EPAREN},
      {"*a", ere, vorq::REG_BADRPT},
      {"a|+b", ere, vorq::REG_BADRPT},
      {"(?a)", ere, vorq::REG_BADRPT},
      {"^*", ere, vorq::REG_BADRPT},
      {"[z-a]", ere, vorq::REG_ERANGE},
      {"[[:alpha:]-z]", ere, vorq::REG_ERANGE},
      {"[abc", ere, vorq::REG_EBRACK},
      {"[]", ere, vorq::REG_EBRACK},
      {"\\1", ere, vorq::REG_ESUBREG},
      {"(a\\1)", ere, vorq::REG_ESUBREG},
      {"(a)\\2", ere, vorq::REG_ESUBREG},
      // Basic syntax: groups and intervals take backslashes.
      {"\\(a", 0, vorq::REG_EPAREN},
      {"a\\)", 0, vorq::REG_EPAREN},
      {"a\\{1", 0, vorq::REG_EBRACE},
      {"a\\{1,32768\\}", 0, vorq::REG_BADBR},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.pattern);
    // The destructor skips regfree for every failed compile here.
    compiled c(k.pattern, k.cflags);
    EXPECT_EQ(c.code, k.code) << error_text(c.code);
  }
}

TEST(RegexCompile, OrdinaryCharactersWhereTheSyntaxSaysSo)
{
  struct Case {
    const char *pattern;
    int cflags;
    const char *subject;
    vorq::regoff_t so, eo;
  };
  const int ere = vorq::REG_EXTENDED;
  // In each case a character a stricter parser could reject is taken literally; the offsets show
  // how far the match reaches, e.g. "a{,2}" on "aaa" stops at 2.
  static const Case cases[] = {
      {"a)", ere, "xa)", 1, 3},     // an unmatched ")" in extended syntax
      {"*a", 0, "x*a", 1, 3},       // "*" with nothing before it, basic syntax
      {"a+?", 0, "a+?", 0, 3},      // "+" and "?" in basic syntax
      {"a\\+", 0, "caaa", 1, 4},    // ... and their backslashed operators
      {"a^b$c", 0, "a^b$c", 0, 5},  // anchors out of place in basic syntax
      {"a{,2}", ere, "aaa", 0, 2},
      {"a\\{2\\}", 0, "aaa", 0, 2},
      {"x\\|y", 0, "ay", 1, 2},
      {"[a\\]+", ere, "x\\a\\", 1, 4},     // a backslash is a member of a list
      {"[[.a.]-c]+", ere, "xabcd", 1, 4},  // a collating symbol starts a range
      {"[[=b=][.-.]]+", ere, "ab-c", 1, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.pattern);
    compiled c(k.pattern, k.cflags);
    ASSERT_EQ(c.code, 0) << error_text(c.code);
    // One entry: only the whole match's offsets are checked.
    vorq::regmatch_t m[1];
    ASSERT_EQ(vorq::regexec(&c.re, k.subject, 1, m, 0), 0);
    EXPECT_EQ(m[0].rm_so, k.so);
    EXPECT_EQ(m[0].rm_eo, k.eo);
  }
}

TEST(RegexExec, GroupOffsetsFlagsAndCase)
{
  struct Case {
    const char *pattern;
    int cflags;
    int eflags;
    const char *subject;
    const char *want;  // "so,eo" for the whole match and each group, or "nomatch"
  };
  const int ere = vorq::REG_EXTENDED;
  // "a|ab" on "xab" giving 1,3 shows the longest match at the leftmost start, not the first
  // alternative; a group that took no part, like (a) when b matched, reads -1,-1; "(ab){2,3}"
  // stops at three repeats and its group holds the last one, 4,6.
  static const Case cases[] = {
      {"(a+)(b+)", ere, 0, "xaabbby", "1,6 1,3 3,6"},
      {"(a)|(b)", ere, 0, "b", "0,1 -1,-1 0,1"},
      {"a|ab", ere, 0, "xab", "1,3"},
      {"(a*)*", ere, 0, "b", "0,0 0,0"},
      {"(a+)b\\1", ere, 0, "caabaa", "1,6 1,3"},
      {"^b", ere, 0, "a\nb", "nomatch"},
      {"^b", ere | vorq::REG_NEWLINE, 0, "a\nb", "2,3"},
      {"a$", ere | vorq::REG_NEWLINE, 0, "a\nb", "0,1"},
      {"a.c", ere | vorq::REG_NEWLINE, 0, "a\nc", "nomatch"},
      {"a.c", ere, 0, "a\nc", "0,3"},
      {"a[^x]c", ere | vorq::REG_NEWLINE, 0, "a\nc", "nomatch"},
      {"^a", ere, vorq::REG_NOTBOL, "a", "nomatch"},
      {"a$", ere, vorq::REG_NOTEOL, "a", "nomatch"},
      {"ABC", ere | vorq::REG_ICASE, 0, "xaBc", "1,4"},
      {"[B-C]+", ere | vorq::REG_ICASE, 0, "abcB", "1,4"},
      {"\\<fo+\\>", ere, 0, "afoo foo", "5,8"},
      {"\\bx\\B", ere, 0, "x xy", "2,3"},
      {"\\`a", ere, 0, "aa", "0,1"},
      {"a\\'", ere, 0, "aa", "1,2"},
      {"\\w+\\W", ere, 0, "--ab_1-", "2,7"},
      {"(ab){2,3}", ere, 0, "abababab", "0,6 4,6"},
      {"(a|ab)(bc|c)", ere, 0, "abc", "0,3"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.pattern + std::string(" on ") + k.subject);
    compiled c(k.pattern, k.cflags);
    ASSERT_EQ(c.code, 0) << error_text(c.code);
    // Four entries cover the whole match and up to three groups.
    vorq::regmatch_t m[4];
    int r = vorq::regexec(&c.re, k.subject, 4, m, k.eflags);
    std::string got = "nomatch";
    if (r == 0) {
      got.clear();
      // Only as many entries as want lists are printed: "1,6 1,3 3,6" has two spaces, so three.
      size_t groups = std::count(k.want, k.want + strlen(k.want), ' ') + 1;
      for (size_t i = 0; i < groups; i++)
        got += (i ? " " : "") + std::to_string(m[i].rm_so) + "," + std::to_string(m[i].rm_eo);
    } else {
      // Any failure other than no-match, such as a space error, fails the test here.
      EXPECT_EQ(r, vorq::REG_NOMATCH);
    }
    EXPECT_EQ(got, k.want);
  }
}

TEST(RegexExec, NoSubWritesNoOffsets)
{
  compiled c("(b+)", vorq::REG_EXTENDED | vorq::REG_NOSUB);
  ASSERT_EQ(c.code, 0);
  // Sentinel offsets: with REG_NOSUB a match must leave all four unchanged.
  vorq::regmatch_t m[2] = {{77, 78}, {79, 80}};
  EXPECT_EQ(vorq::regexec(&c.re, "abbc", 2, m, 0), 0);
  EXPECT_EQ(m[0].rm_so, 77);
  EXPECT_EQ(m[0].rm_eo, 78);
  EXPECT_EQ(m[1].rm_so, 79);
  EXPECT_EQ(m[1].rm_eo, 80);
  EXPECT_EQ(vorq::regexec(&c.re, "ac", 2, m, 0), vorq::REG_NOMATCH);
}

// A subject so long that the failure points outgrow their limit is the
// space error, never a claim that the subject does not match.
TEST(RegexExec, ExhaustedFailureStackIsTheSpaceError)
{
  // "1" plus 20000 ".1" is 40001 characters.
  std::string version = "1";
  for (int i = 0; i < 20000; i++)
    version += ".1";
  compiled c(version_pattern, vorq::REG_EXTENDED | vorq::REG_NOSUB);
  ASSERT_EQ(c.code, 0);
  EXPECT_EQ(vorq::regexec(&c.re, version.c_str(), 0, nullptr, 0), vorq::REG_ESPACE);
  // Well inside the limit the same shape still matches.
  std::string short_version = version.substr(0, 401);
  EXPECT_EQ(vorq::regexec(&c.re, short_version.c_str(), 0, nullptr, 0), 0);

  vorq::re_pattern_buffer buf{};
  // re_compile_pattern reads the global syntax, so it is set just before.
  vorq::re_set_syntax(vorq::SYNTAX_POSIX_EXTENDED);
  ASSERT_EQ(vorq::re_compile_pattern("(a|b)*c", 7, &buf), nullptr);
  std::string as(100000, 'a');
  // -2 is the old interface's internal-error result, kept apart from -1 for no match; the run of
  // a's holds no c, yet the answer must not be -1.
  EXPECT_EQ(vorq::re_match(&buf, as.c_str(), int(as.size()), 0, nullptr), -2);
  EXPECT_EQ(vorq::re_search(&buf, as.c_str(), int(as.size()), 0, int(as.size()), nullptr), -2);
  vorq::regfree(&buf);
}

TEST(RegexOldInterface, SearchMatchAndTwoPieces)
{
  vorq::re_set_syntax(vorq::SYNTAX_POSIX_BASIC);
  // re_set_syntax returns the previous syntax and stores the new one in re_syntax_options.
  EXPECT_EQ(vorq::re_set_syntax(vorq::SYNTAX_POSIX_EXTENDED),
            vorq::reg_syntax_t(vorq::SYNTAX_POSIX_BASIC));
  EXPECT_EQ(vorq::re_syntax_options, vorq::reg_syntax_t(vorq::SYNTAX_POSIX_EXTENDED));
  vorq::re_pattern_buffer buf{};
  // The pattern length is passed explicitly; one group gives re_nsub 1.
  ASSERT_EQ(vorq::re_compile_pattern("b(c+)", 5, &buf), nullptr);
  EXPECT_EQ(buf.re_nsub, 1u);
  const char *text = "abccd bc";
  vorq::re_registers regs{};
  // From 0 forward over 8 positions the first match is "bcc" at 1, group 1 being "cc" at 2 to 4.
  EXPECT_EQ(vorq::re_search(&buf, text, 8, 0, 8, &regs), 1);
  ASSERT_GE(regs.num_regs, 2u);
  EXPECT_EQ(regs.start[1], 2);
  EXPECT_EQ(regs.end[1], 4);
  // Starting at 2 passes "bcc" at 1, leaving "bc" at 6.
  EXPECT_EQ(vorq::re_search(&buf, text, 8, 2, 6, &regs), 6);
  // A negative range searches backwards.
  EXPECT_EQ(vorq::re_search(&buf, text, 8, 7, -7, &regs), 6);
  // Backwards from 5 the positions 5, 4, 3 and 2 fail and 1 matches.
  EXPECT_EQ(vorq::re_search(&buf, text, 8, 5, -5, &regs), 1);
  // re_match anchors at the given position and returns the match length: "bcc" is 3; at 0 the 'a'
  // fails with -1.
  EXPECT_EQ(vorq::re_match(&buf, text, 8, 1, &regs), 3);
  EXPECT_EQ(vorq::re_match(&buf, text, 8, 0, &regs), -1);
  // The subject in two pieces is one text.
  EXPECT_EQ(vorq::re_search_2(&buf, "xxb", 3, "ccy", 3, 0, 6, &regs, 6), 2);
  EXPECT_EQ(regs.end[0], 5);
  // Nothing at or past `stop` is read.
  EXPECT_EQ(vorq::re_match_2(&buf, "xxb", 3, "ccy", 3, 2, &regs, 4), 2);
  // The register arrays filled by the calls are released by the test with free.
  free(regs.start);
  free(regs.end);
  vorq::regfree(&buf);

  // On failure re_compile_pattern returns the error message rather than null; the syntax is still
  // extended, so "{" opens an interval.
  EXPECT_STREQ(vorq::re_compile_pattern("a{1", 3, &buf), "Unmatched \\{");
  vorq::regfree(&buf);
}

TEST(RegexOldInterface, ReCompAndReExec)
{
  vorq::re_set_syntax(vorq::SYNTAX_POSIX_EXTENDED);
  // Before any pattern is compiled, a null pattern has nothing to keep.
  EXPECT_STREQ(vorq::re_comp(nullptr), "No previous regular expression");
  EXPECT_EQ(vorq::re_comp("^ab+$"), nullptr);
  // re_exec returns 1 on a match and 0 otherwise.
  EXPECT_EQ(vorq::re_exec("abbb"), 1);
  EXPECT_EQ(vorq::re_exec("xab"), 0);
  // A null pattern keeps the last one.
  EXPECT_EQ(vorq::re_comp(nullptr), nullptr);
  // Here ^ matches after the newline, so "ab" on the second line counts.
  EXPECT_EQ(vorq::re_exec("x\nab"), 1);
  EXPECT_STREQ(vorq::re_comp("("), "Unmatched ( or \\(");
}

// Returns the first executable with this name in PATH's directories, or ""; an unset PATH falls
// back to two standard directories.
std::string find_on_path(const char *name)
{
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    // For the last directory colon is npos, and substr takes the rest of the string.
    std::string candidate = dirs.substr(start, colon - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos)
      return "";
    start = colon + 1;
  }
}

// The first non-empty match at or after START as "offset:text", the way a
// line of `grep -ob` shows it, or "" when there is none.
std::string first_nonempty_match(vorq::re_pattern_buffer *buf, const std::string &subject)
{
  int size = int(subject.size());
  vorq::re_registers regs{};
  std::string found;
  for (int start = 0; start <= size;) {
    // The range size - start lets the search reach the end of the subject, where only an empty
    // match can start.
    int at = vorq::re_search(buf, subject.data(), size, start, size - start, &regs);
    if (at < 0)
      break;
    // regs.end[0] is the match's end; equal to at means an empty match.
    if (regs.end[0] > at) {
      found = std::to_string(at) + ":" + subject.substr(at, regs.end[0] - at);
      break;
    }
    start = at + 1;
  }
  // The register arrays persist across the loop's searches and are freed once at the end.
  free(regs.start);
  free(regs.end);
  return found;
}

// Our answers beside those of the system's grep in the C locale: whole-line
// matches against `grep -Ex`, the first match's extent against `grep -Eob`.
TEST(RegexDifferential, AgreesWithGrep)
{
  std::string grep = find_on_path("grep");
  if (grep.empty())
    GTEST_SKIP() << "no grep on PATH";
  static const char *const patterns[] = {
      "abc",
      "a|b",
      "ab|cd",
      "a*",
      "a+",
      "a?b",
      "(ab)+",
      "(a|b)*c",
      "a{2}",
      "a{2,}",
      "a{1,3}b",
      "a{0,2}b",
      "[abc]+",
      "[^abc]+",
      "[a-c]b",
      "[[:digit:]]+",
      "[[:alpha:]][[:alnum:]]*",
      "[[:space:]]+",
      "[]a]+",
      "[^]a]",
      "[a-]+",
      "^ab",
      "ab$",
      "^$",
      "^(a|ab)(c|bcd)$",
      "x(a|ab)(c|bcd)(d*)",
      "(a*)*",
      "(a*)+b",
      "(a|aa)*b",
      ".",
      ".+",
      "a.c",
      "(.)\\1",
      "([ab])\\1+",
      "\\<ab",
      "ab\\>",
      "\\bab\\b",
      "\\w+",
      "\\W+",
      "a\\.b",
      "a\\*",
      "(ab|a)(bc|c)",
      "(a+|b+)*c",
      "[0-9]+\\.[0-9]+",
      "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
      "(foo|foobar)x?",
      "(ab){1,2}c",
      "b[[:upper:]]?",
      "[[:punct:]]+",
      "(a|b|c|d)+d",
  };
  static const char *const subjects[] = {
      "", "abc", "aab ab", "xabcbcdx", "1.10 b", "ba]a-", "foobarx a.b", "aaab*", "abcd", "AbB!?d",
  };
  // All subjects go to grep as one input, one per line; line_offsets keeps each line's byte
  // offset, since grep -b counts from the start of the input.
  std::string input;
  std::vector<size_t> line_offsets;
  for (const char *subject : subjects) {
    line_offsets.push_back(input.size());
    input += std::string(subject) + "\n";
  }
  size_t pairs = 0;
  for (const char *pattern : patterns) {
    SCOPED_TRACE(pattern);
    // Each pattern is compiled twice: through regcomp for the whole-line check and through the old
    // interface for the first-match search.
    compiled c(pattern, vorq::REG_EXTENDED);
    ASSERT_EQ(c.code, 0);
    vorq::re_pattern_buffer buf{};
    vorq::re_set_syntax(vorq::SYNTAX_POSIX_EXTENDED);
    ASSERT_EQ(vorq::re_compile_pattern(pattern, strlen(pattern), &buf), nullptr);

    // Line numbers of whole-line matches, and "line:offset:text" of every match.
    run_options whole;
    // The C locale gives classes such as [[:alpha:]] and ranges their ASCII meaning for grep.
    whole.env = {{"LC_ALL", "C"}};
    whole.stdin_text = input;
    run_options extents = whole;
    // -n prefixes each output line with its line number and -x keeps only whole-line matches; -o
    // prints each match on its own line and -b its byte offset.
    whole.args = {"-Exn", "--", pattern};
    extents.args = {"-Eonb", "--", pattern};
    run_result grep_whole = run_program(grep, whole);
    run_result grep_extents = run_program(grep, extents);
    // grep exits 0 on a match and 1 on none; anything higher is an error, such as a pattern it
    // rejects.
    ASSERT_LE(grep_whole.exit_status, 1) << grep_whole.err;
    ASSERT_LE(grep_extents.exit_status, 1) << grep_extents.err;

    for (size_t line = 0; line < std::size(subjects); line++) {
      const char *subject = subjects[line];
      SCOPED_TRACE(std::string("on \"") + subject + "\"");
      pairs++;
      std::string tag = std::to_string(line + 1) + ":";
      // Prefixing a newline lets the first output line be found the same way as the rest, with
      // "N:" only at a line start.
      bool grep_matches_whole = ("\n" + grep_whole.out).find("\n" + tag) != std::string::npos;
      vorq::regmatch_t m[1];
      // A leftmost-longest match starting at 0 covers the whole line whenever any match does, so
      // checking its extent is enough.
      bool ours_whole = vorq::regexec(&c.re, subject, 1, m, 0) == 0 && m[0].rm_so == 0 &&
                        m[0].rm_eo == vorq::regoff_t(strlen(subject));
      EXPECT_EQ(ours_whole, grep_matches_whole);

      std::string grep_first;
      // Only the first row for this line is used, which is grep's first non-empty match there.
      size_t at = ("\n" + grep_extents.out).find("\n" + tag);
      if (at != std::string::npos) {
        // The one-character prefix shifts indexes by one, so at is where the tag starts in the
        // unprefixed output; the row runs from after the tag to the next newline.
        std::string row = grep_extents.out.substr(at + tag.size(), grep_extents.out.find('\n', at) -
                                                                       at - tag.size());
        size_t colon = row.find(':');
        grep_first = std::to_string(std::stoul(row.substr(0, colon)) - line_offsets[line]) +
                     row.substr(colon);
      }
      EXPECT_EQ(first_nonempty_match(&buf, subject), grep_first);
    }
    vorq::regfree(&buf);
  }
  // 50 patterns on 10 subjects make 500 pairs; the floor catches a loop that ran over too few.
  EXPECT_GE(pairs, 200u);
}

// The engine must not take the C library's names: other code in the same
// program (this test framework among it) calls the C library's regex.
TEST(RegexSymbols, NoGlobalDefinitionsOfTheCLibraryNames)
{
#if defined(VORQ_TESTS_UNDER_ADDRESS_SANITIZER)
  // A sanitizer runtime linked into the program defines these names itself,
  // to watch the C library's calls.
  GTEST_SKIP() << "the address sanitizer's runtime defines the C library's names";
#endif
  std::string nm = find_on_path("nm");
  if (nm.empty())
    GTEST_SKIP() << "no nm on PATH";
  char self[PATH_MAX];
  // readlink does not terminate the name, hence the explicit '\0' and the byte reserved for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  run_options options;
  options.args = {"--defined-only", self};
  // --defined-only lists only symbols this executable defines, each line ending in a kind letter
  // and the name.
  run_result r = run_program(nm, options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  static const char *const names[] = {"regcomp",   "regexec",  "regerror",           "regfree",
                                      "re_search", "re_match", "re_compile_pattern", "re_comp",
                                      "re_exec"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    std::string line_end = std::string(" ") + name + "\n";
    // T and t are global and local code symbols, W a weak one; none may carry a C library name.
    for (const char *kind : {" T", " W", " t"}) {
      EXPECT_EQ(r.out.find(std::string(kind) + line_end), std::string::npos);
    }
  }
  // The mangled name of regcomp inside namespace vorq must be present, showing the listing did
  // cover the engine.
  EXPECT_NE(r.out.find("_ZN4vorq7regcompE"), std::string::npos);
}

}  // namespace
