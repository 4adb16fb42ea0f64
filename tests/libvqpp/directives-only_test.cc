// The directives-only pass: the peeks across backslash-newlines, and what
// the pass hands over for whole files, through the test client.
#include "directives-only.h"

#include "support/fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Casts a literal to the unsigned byte pointer these peek functions take.
const unsigned char *bytes(const char *s)
{
  return reinterpret_cast<const unsigned char *>(s);
}

TEST(PeekAcrossBackslashNewlines, SkipStopsAtTheLimitAndAtOtherBackslashes)
{
  struct Case {
    const char *text;
    size_t limit;  // bytes of text that count
    size_t want;   // offset returned
  };
  // Each case gives the text, how many bytes of it count, and the offset returned. A splice is a
  // backslash followed by "\n", "\r\n" or a bare "\r", and is skipped only when it lies wholly
  // inside the limit. With "\\\r\n" and limit 2 only the backslash and '\r' count, so they are
  // skipped as a '\r' splice, giving 2. "\\\n\\\n" with limit 3 stops at 2, before the second
  // splice, and a backslash before any other character is not skipped.
  const Case cases[] = {
      {"\\\nx", 3, 2}, {"\\\r\nx", 4, 3},  {"\\\rx", 3, 2},  {"\\\n\\\n\\\nx", 7, 6}, {"\\x", 2, 0},
      {"x\\\n", 3, 0}, {"\\\n\\\n", 3, 2}, {"\\\r\n", 2, 2}, {"\\\r\n", 3, 3},        {"\\", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " limit " + std::to_string(c.limit));
    const unsigned char *t = bytes(c.text);
    // The result is a pointer; subtracting the start gives the offset compared with the case.
    EXPECT_EQ(peek_skip_backslash(t, t + c.limit) - t, (ptrdiff_t)c.want);
  }
}

TEST(PeekAcrossBackslashNewlines, PreviousCharacterStepsOverSplicesDownToTheBound)
{
  // Offsets: a 0, b 1, a backslash-newline at 2 and 3, a backslash-CR-LF at 4 to 6, c 7, d 8.
  const unsigned char *t = bytes("ab\\\n\\\r\ncd");
  // From 'c' (offset 7) back over both splices to 'b'.
  EXPECT_EQ(peek_prev_char(t + 7, t), t + 1);
  // From d the previous character is c, with no splice in between.
  EXPECT_EQ(peek_prev_char(t + 8, t), t + 7);
  EXPECT_EQ(peek_prev_char(t + 1, t), t);
  // At the bound itself there is nothing before, so null.
  EXPECT_EQ(peek_prev_char(t, t), nullptr);
  // The bound is the lowest character returned.
  EXPECT_EQ(peek_prev_char(t + 7, t + 2), nullptr);
  // A newline without a backslash before it is a character of its own.
  const unsigned char *u = bytes("a\nb");
  EXPECT_EQ(peek_prev_char(u + 2, u), u + 1);
}

TEST(PeekAcrossBackslashNewlines, Keywords)
{
  struct Case {
    const char *keyword;
    const char *text;  // after the keyword's first character
    int want;          // offset of the result, -1 for none
  };
  // The text starts after the keyword's first character, and a match returns the first character
  // after the keyword and the blanks and splices that follow it. In "m\\\nport  \tfoo" that is f
  // at offset 10, past the splice, two spaces and a tab. A newline is not skipped, so "xport\n"
  // gives 5. A following identifier character, as in "mportant" or "mport_x", or text too short to
  // hold the keyword gives no match.
  const Case cases[] = {
      {"import", "mport foo", 6},     {"import", "m\\\nport  \tfoo", 10},
      {"import", "mport\\\n foo", 8}, {"import", "mportant", -1},
      {"import", "mport_x", -1},      {"import", "mpor", -1},
      {"module", "odule;", 5},        {"export", "xport\n", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const unsigned char *t = bytes(c.text);
    const unsigned char *r = peek_keyword(c.keyword, t, t + strlen(c.text));
    EXPECT_EQ(r ? (int)(r - t) : -1, c.want);
  }
}

// Each case runs the separate test client over f.c written into the working folder and compares
// its output and errors in full.
class DirectivesOnlyPass : public program_test {
protected:
  struct Case {
    const char *name;
    std::vector<std::string> options;
    const char *text;
    const char *out;
    const char *err;
  };

  void check(const Case &c)
  {
    SCOPED_TRACE(c.name);
    write_file(work_path("f.c"), c.text);
    run_options options;
    // Every run gets --pass and -fdirectives-only, then the case's own options, and f.c last.
    options.args = {"--pass", "-fdirectives-only"};
    options.args.insert(options.args.end(), c.options.begin(), c.options.end());
    options.args.push_back("f.c");
    run_result r = run(build_path("tests/tools/pp-client"), options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // A run must exit with 1 when any error text is expected and with 0 otherwise.
    EXPECT_EQ(r.exit_status, *c.err ? 1 : 0);
  }
};

TEST_F(DirectivesOnlyPass, HashesInsideCommentsLiteralsAndJoinedLinesAreText)
{
  const Case cases[] = {
      {"comment and string, then an indented directive",
       {},
       "int a; /* # x */ \"#y\" '#'\n  #define X 1\nX\n",
       "PASS_TEXT 1 \"int a; /* # x */ \\\"#y\\\" '#'\\n  \"\n"
       "PASS_LOCATION f.c:3\n"
       "PASS_TEXT 1 \"X\\n\"\n",
       ""},
      {"block comment across lines",
       {},
       "/* a\n#define A\n*/ b\n",
       "PASS_TEXT 3 \"/* a\\n#define A\\n*/ b\\n\"\n",
       ""},
      {"a comment before the # is blank space",
       {},
       "/* c */ #define B\nb\n",
       "PASS_TEXT 0 \"/* c */ \"\nPASS_LOCATION f.c:2\nPASS_TEXT 1 \"b\\n\"\n",
       ""},
      {"line comment continued by a backslash",
       {"-std=c99"},
       "// a \\\n#define A\nb\n",
       "PASS_TEXT 3 \"// a \\\\\\n#define A\\nb\\n\"\n",
       ""},
      {"backslash-newline joins the # to text",
       {},
       "foo \\\n#bar\n",
       "PASS_TEXT 2 \"foo \\\\\\n#bar\\n\"\n",
       ""},
      {"a splice before the # keeps the line's start",
       {},
       "  \\\n# define C\nc\n",
       "PASS_TEXT 1 \"  \\\\\\n\"\nPASS_LOCATION f.c:3\nPASS_TEXT 1 \"c\\n\"\n",
       ""},
      {"escaped quotes and a string across a line end",
       {},
       "s = \"a\\\"#\\\\\"; t = \"x\n#define D\ny\";\n",
       "PASS_TEXT 3 \"s = \\\"a\\\\\\\"#\\\\\\\\\\\"; t = \\\"x\\n#define D\\ny\\\";\\n\"\n",
       ""},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(DirectivesOnlyPass, DigitSeparatorsAndRawStrings)
{
  const char *separated = "n = 1'000'000;\n#define X\nc = 'c';\n";
  // With digit separators, the apostrophes in 1'000'000 are part of the number. Under C++11 the
  // first apostrophe opens a character literal that runs to the next one, so the apostrophe after
  // c is left unmatched and reported. A quote after a name such as u8 or x begins a character
  // literal, not a separator. A raw string is skipped whole, including a ')"' that does not end
  // it, and a number or an identifier ending in R before the quote makes an ordinary string.
  const Case cases[] = {
      {"with digit separators the apostrophes are text",
       {"-std=c++14"},
       separated,
       "PASS_TEXT 1 \"n = 1'000'000;\\n\"\nPASS_LOCATION f.c:3\nPASS_TEXT 1 \"c = 'c';\\n\"\n",
       ""},
      {"without them an apostrophe opens a literal to the next one",
       {"-std=c++11"},
       "n = 1'000;\n#define X\nc = 'c';\n",
       "PASS_TEXT 3 \"n = 1'000;\\n#define X\\nc = 'c';\\n\"\n",
       "f.c:3:7: error: unterminated literal\n"},
      {"a character literal after a name is no separator",
       {"-std=c++14"},
       "u8'a' x'#'\n#define Y\n",
       "PASS_TEXT 1 \"u8'a' x'#'\\n\"\n",
       ""},
      {"a raw string with a quote and a # at a line start is skipped whole",
       {"-std=c++11"},
       "r = R\"x(\n#y )\" )x\";\n#define Z\nz\n",
       "PASS_TEXT 2 \"r = R\\\"x(\\n#y )\\\" )x\\\";\\n\"\nPASS_LOCATION f.c:4\n"
       "PASS_TEXT 1 \"z\\n\"\n",
       ""},
      {"prefixed raw strings; a number or name before R makes a plain string",
       {"-std=c++11"},
       "a = u8R\"(\n#z)\";\nb = 0e+R\"(\n#y)\";\nc = xR\"(\n#w)\";\n",
       "PASS_TEXT 6 \"a = u8R\\\"(\\n#z)\\\";\\nb = 0e+R\\\"(\\n#y)\\\";\\nc = "
       "xR\\\"(\\n#w)\\\";\\n\"\n",
       ""},
      {"raw strings only where the language has them",
       {"-std=c99"},
       "a = R\"(\n#define W\n\" )\";\n",
       "PASS_TEXT 3 \"a = R\\\"(\\n#define W\\n\\\" )\\\";\\n\"\n",
       "f.c:3:4: error: unterminated literal\n"},
      {"bad raw delimiters fall back to a plain string",
       {"-std=c++11"},
       "x = R\"abcdefghijklmnopq(x)abcdefghijklmnopq\";\ny = R\"a b(x)a b\";\n",
       "PASS_TEXT 2 \"x = R\\\"abcdefghijklmnopq(x)abcdefghijklmnopq\\\";\\n"
       "y = R\\\"a b(x)a b\\\";\\n\"\n",
       "f.c:1:6: error: raw string delimiter longer than 16 characters\n"
       "f.c:2:6: error: invalid character ' ' in raw string delimiter\n"},
      {"a raw string that never ends",
       {"-std=c++11"},
       "q = R\"ab(x)a\";\n",
       "PASS_TEXT 1 \"q = R\\\"ab(x)a\\\";\\n\"\n",
       "f.c:1:6: error: unterminated literal\n"},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(DirectivesOnlyPass, EndsOfFilesAndUnterminatedComments)
{
  // A missing final newline is supplied in the text handed over. A lone '#' as the last byte and a
  // directive as the last line are consumed without any location after them. An unterminated
  // comment is reported at its start and the rest is handed over as text, and "\r\n" and a bare
  // "\r" both count as line ends.
  const Case cases[] = {
      {"no final newline: the newline at the limit is added",
       {},
       "a\nb",
       "PASS_TEXT 2 \"a\\nb\\n\"\n",
       ""},
      {"a # as the file's last byte", {}, "a\n#", "PASS_TEXT 1 \"a\\n\"\n", ""},
      {"a directive as the last line hands over no location",
       {},
       "a\n#define A",
       "PASS_TEXT 1 \"a\\n\"\n",
       ""},
      {"unterminated comment",
       {},
       "ab /* y\n#define A\n",
       "PASS_TEXT 2 \"ab /* y\\n#define A\\n\"\n",
       "f.c:1:4: error: unterminated comment\n"},
      {"carriage returns end lines",
       {},
       "a\r\n#define A\r\nb\rc",
       "PASS_TEXT 1 \"a\\r\\n\"\nPASS_LOCATION f.c:3\nPASS_TEXT 2 \"b\\rc\\n\"\n",
       ""},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(DirectivesOnlyPass, DirectivesRunAndSkippedGroupsAreNotHandedOver)
{
  // Conditional directives run, so only the taken group is handed over, and each directive yields
  // a PASS_LOCATION for the line after it. An unterminated #ifndef is reported at column 0 of its
  // line. With -std=asm, "# comment" and a marker-like "# 12" stay text, while #define and a lone
  // '#' are still consumed.
  const Case cases[] = {
      {"conditionals",
       {},
       "#define X 1\n#ifdef X\nyes X\n#else\nno\n#endif\ntail\n",
       "PASS_LOCATION f.c:2\nPASS_LOCATION f.c:3\nPASS_TEXT 1 \"yes X\\n\"\nPASS_LOCATION f.c:7\n"
       "PASS_TEXT 1 \"tail\\n\"\n",
       ""},
      {"an unterminated conditional",
       {},
       "#ifndef X\na\n",
       "PASS_LOCATION f.c:2\nPASS_TEXT 1 \"a\\n\"\n",
       "f.c:1:0: error: unterminated #ifndef\n"},
      {"in assembler input a # line that names no directive is text",
       {"-std=asm"},
       "x\n# comment\n# 12 \"f\"\n#define A\n#\n",
       "PASS_TEXT 3 \"x\\n# comment\\n# 12 \\\"f\\\"\\n\"\nPASS_LOCATION f.c:5\n",
       ""},
  };
  for (const Case &c : cases)
    check(c);
}

// A '#' alone on its line is consumed, in traditional mode too, where the
// directive's line is otherwise scanned out before its handler runs.
TEST_F(DirectivesOnlyPass, NullDirectivesAreConsumed)
{
  // The text ends in a '#' with no newline after it, which is consumed as well and hands over
  // nothing.
  const char *text = "#\n# /* c */\nx\n  #\n#define A 1\nA\n#";
  const char *out = "PASS_LOCATION f.c:2\nPASS_LOCATION f.c:3\nPASS_TEXT 1 \"x\\n  \"\n"
                    "PASS_LOCATION f.c:5\nPASS_LOCATION f.c:6\nPASS_TEXT 1 \"A\\n\"\n";
  const Case cases[] = {
      {"standard", {}, text, out, ""},
      {"traditional", {"-traditional"}, text, out, ""},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(DirectivesOnlyPass, ModuleControlLinesAreHandedOverAsTokens)
{
  // Module control lines need both C++20 and the -fset switch; the last case shows that C++20
  // alone leaves "import foo;" as text.
  std::vector<std::string> modules = {"-std=c++20", "-fset=module_control_lines=1"};
  // A header whose import line opens a raw string that never closes, used by the case with a raw
  // string left open to the end.
  write_file(work_path("h.h"), "import x R\"(\n");
  const Case cases[] = {
      {"import foo;", modules, "x\nimport foo;\ny\n",
       "PASS_TEXT 1 \"x\\n\"\n"
       "PASS_TOKEN NAME f.c:2:1 import \n"
       "PASS_TOKEN NAME f.c:2:8 foo\n"
       "PASS_TOKEN ; f.c:2:11 ;\n"
       "PASS_TOKEN PRAGMA_EOL f.c:2:12 \n"
       "PASS_LOCATION f.c:3\n"
       "PASS_TEXT 1 \"y\\n\"\n",
       ""},
      {"an indented module line as the last line", modules, "  export module m;\n",
       "PASS_TOKEN NAME f.c:1:3 export \n"
       "PASS_TOKEN NAME f.c:1:10 module \n"
       "PASS_TOKEN NAME f.c:1:17 m\n"
       "PASS_TOKEN ; f.c:1:18 ;\n"
       "PASS_TOKEN PRAGMA_EOL f.c:1:19 \n",
       ""},
      {"look-alikes stay text", modules,
       "important;\nimport u8\"x\";\nmodule::x;\nimport <=;\nx import y;\n",
       "PASS_TEXT 5 \"important;\\nimport u8\\\"x\\\";\\nmodule::x;\\nimport <=;\\nx import "
       "y;\\n\"\n",
       ""},
      // The name's tokens come from the macro's replacement: they are shown
      // where they were spelled.
      {"a module name that is a macro", modules, "#define N a.b\nexport module N;\n",
       "PASS_LOCATION f.c:2\n"
       "PASS_TOKEN NAME f.c:2:1 export \n"
       "PASS_TOKEN NAME f.c:2:8 module \n"
       "PASS_TOKEN PADDING f.c:2:15 \n"
       "PASS_TOKEN NAME f.c:1:11 a\n"
       "PASS_TOKEN . f.c:1:12 .\n"
       "PASS_TOKEN NAME f.c:1:13 b\n"
       "PASS_TOKEN PADDING :0:0 \n"
       "PASS_TOKEN ; f.c:2:16 ;\n"
       "PASS_TOKEN PRAGMA_EOL f.c:2:17 \n",
       ""},
      // A raw string left open to a file's end ends the file, and the
      // module line with it; the includer's lines are read as before.
      {"a raw string left open to the end", modules, "#include \"h.h\"\nmodule m R\"(x",
       "PASS_LOCATION h.h:1\n"
       "PASS_TOKEN NAME h.h:1:1 import \n"
       "PASS_TOKEN NAME h.h:1:8 x\n"
       "PASS_TOKEN EOF h.h:1:0 \n"
       "PASS_LOCATION f.c:2\n"
       "PASS_TOKEN NAME f.c:2:1 module \n"
       "PASS_TOKEN NAME f.c:2:8 m\n"
       "PASS_TOKEN EOF f.c:2:0 \n",
       "h.h:1:10: error: unterminated raw string\nf.c:2:10: error: unterminated raw string\n"},
      // In traditional mode a definition is text for the traditional
      // scanner; a module line read as tokens keeps the names as written.
      {"a traditional object-like macro in a module line",
       {"-traditional", "-std=c++20", "-fset=module_control_lines=1"},
       "#define N a.b\nexport module N;\n",
       "PASS_LOCATION f.c:2\n"
       "PASS_TOKEN NAME f.c:2:1 export \n"
       "PASS_TOKEN NAME f.c:2:8 module \n"
       "PASS_TOKEN NAME f.c:2:15 N\n"
       "PASS_TOKEN ; f.c:2:16 ;\n"
       "PASS_TOKEN PRAGMA_EOL f.c:2:17 \n",
       ""},
      {"a traditional function-like macro in a module line",
       {"-traditional", "-std=c++20", "-fset=module_control_lines=1"},
       "#define f(a) [a]\nimport f(1) g;\nf(2)\n",
       "PASS_LOCATION f.c:2\n"
       "PASS_TOKEN NAME f.c:2:1 import \n"
       "PASS_TOKEN NAME f.c:2:8 f\n"
       "PASS_TOKEN ( f.c:2:9 (\n"
       "PASS_TOKEN NUMBER f.c:2:10 1\n"
       "PASS_TOKEN ) f.c:2:11 )\n"
       "PASS_TOKEN NAME f.c:2:13 g\n"
       "PASS_TOKEN ; f.c:2:14 ;\n"
       "PASS_TOKEN PRAGMA_EOL f.c:2:15 \n"
       "PASS_LOCATION f.c:3\n"
       "PASS_TEXT 1 \"f(2)\\n\"\n",
       ""},
      {"without module control lines",
       {"-std=c++20"},
       "import foo;\n",
       "PASS_TEXT 1 \"import foo;\\n\"\n",
       ""},
  };
  for (const Case &c : cases)
    check(c);
}

}  // namespace
