// Traditional mode through the test client: the lines it writes out, the
// macros it expands on the text, the directives it still runs and what it
// reports.
#include "support/fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the pp-client tool with -traditional on a file f.c written to the work directory, and
// compares its output, reports and exit status.
class Traditional : public program_test {
protected:
  struct Case {
    const char *name;
    const char *text;
    const char *out;
    const char *err;
  };

  // Arguments are -traditional, then the extra options, then f.c last; the text is written to f.c
  // anew on every call.
  run_result client(const std::string &text, std::vector<std::string> options)
  {
    write_file(work_path("f.c"), text);
    run_options run_with;
    run_with.args = {"-traditional"};
    run_with.args.insert(run_with.args.end(), options.begin(), options.end());
    run_with.args.push_back("f.c");
    return run(build_path("tests/tools/pp-client"), run_with);
  }

  void check(const Case &c, std::vector<std::string> options = {})
  {
    SCOPED_TRACE(c.name);
    run_result r = client(c.text, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Exit status 1 is expected exactly when the reports hold ": error: "; pedwarns and notes
    // alone leave it 0, as the redefinition cases show.
    EXPECT_EQ(r.exit_status, *c.err && std::string(c.err).find(": error: ") != std::string::npos);
  }
};

// In traditional mode a function-like macro's arguments are collected from the text, across line
// ends; without a '(' its name stays as text.
TEST_F(Traditional, FunctionLikeMacrosCollectArgumentsAcrossLines)
{
  const Case cases[] = {
      {"the '(' on the next line", "#define f(x) [x]\nf\n(1) f (2)\nend\n", "[1] [2]\nend\n", ""},
      {"a line end inside the arguments is a blank",
       "#define g(a, b) a+b\ng(x,\ny) g((1,2),\n  3)\n", "x+ y (1,2)+   3\n", ""},
      {"without a '(' the name is text", "#define f(x) [x]\nf;\nf\nz\n", "f;\nf\nz\n", ""},
      {"a directive after the name is run, not collected", "#define f(x) [x]\nf\n#define z 1\nz\n",
       "f\n1\n", ""},
      {"an empty argument list for a macro without parameters", "#define e() E\ne() e( ) e(1)\n",
       "E E 1)\n",
       "f.c:2:0: error: macro \"e\" passed 1 arguments, but takes just 0\n"
       "f.c:1:9: note: macro \"e\" defined here\n"},
      {"an argument list that never ends", "#define f(x) [x]\na f(1,\n2\n", "a 1, 2\n",
       "f.c:2:0: error: unterminated argument list invoking macro \"f\"\n"},
  };
  for (const Case &c : cases)
    check(c);
}

// Parameter names inside the replacement's strings are replaced, with the argument's quotes and
// backslashes escaped as the cases show.
TEST_F(Traditional, ArgumentsAreSubstitutedInsideStrings)
{
  const Case cases[] = {
      {"quotes of the argument are escaped", "#define str(x) \"x\"\nstr(say \"hi\") str(a\\b)\n",
       "\"say \\\"hi\\\"\" \"a\\b\"\n", ""},
      {"and backslashes inside the argument's own strings", "#define str(x) \"x\"\nstr(\"a\\n\")\n",
       "\"\\\"a\\\\n\\\"\"\n", ""},
      {"outside strings the argument is copied as it is, blanks and all",
       "#define two(x, y) y x 'x'\ntwo(\"p\", q)\n", " q \"p\" '\"p\"'\n", ""},
      {"names inside strings of the text are not expanded", "#define A 1\n\"A\" A 'A'\n",
       "\"A\" 1 'A'\n", ""},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(Traditional, RecursionIsReportedAndTheNameKept)
{
  std::string nested;
  // nested holds the text 21 expansions leave: 21 brackets on each side around the f(1) that is
  // left unexpanded.
  for (int i = 0; i < 21; i++)
    nested += "[";
  nested += "f(1)";
  for (int i = 0; i < 21; i++)
    nested += "]";
  const Case cases[] = {
      {"an object-like macro naming itself", "#define foo foo bar\nfoo\n", "foo bar\n",
       "f.c:2:0: error: detected recursion whilst expanding macro \"foo\"\n"},
      {"two object-like macros naming each other", "#define a b\n#define b a\na\n", "a\n",
       "f.c:3:0: error: detected recursion whilst expanding macro \"a\"\n"},
  };
  for (const Case &c : cases)
    check(c);

  // A function-like macro expanding into itself is expanded again while
  // its outermost expansion lies at most 20 contexts down: 21 times in all.
  run_result r = client("#define f(x) [f(x)]\nf(1)\n", {});
  EXPECT_EQ(r.out, nested + "\n");
  EXPECT_EQ(r.err, "f.c:2:0: error: detected recursion whilst expanding macro \"f\"\n");

  // Expansions of it that have ended do not count.
  std::string text = "#define g(x) x\n";
  std::string want;
  for (int i = 0; i < 30; i++)
    text += "g(g(g(1)))\n", want += "1\n";
  r = client(text, {});
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

TEST_F(Traditional, CommentsAndAssemblerLines)
{
  const Case cases[] = {
      {"comments are dropped, pasting what they separate",
       "#define cat(a, b) a/**/b\ncat(x,y) p/* c */q\n", "xy pq\n", ""},
      {"in directives other than #define a comment is a blank", "#if 1/**/+1 == 2\nyes\n#endif\n",
       "yes\n", ""},
      {"an unterminated comment is closed", "a /* b\n", "a \n",
       "f.c:1:0: error: unterminated comment\n"},
  };
  for (const Case &c : cases)
    check(c);

  // With -C the comment in the macro's body is still dropped, while the one in the text is kept.
  Case kept = {"-C keeps them, outside definitions", "#define c(a) a /* c */\nc(1) /* d */ 2\n",
               "1 /* d */ 2\n", ""};
  check(kept, {"-C"});

  // With -std=asm a '#' line that is no directive passes through as text; the lone '#' is a null
  // directive and leaves no output.
  Case assembler = {"'# comment' stays in assembler input",
                    "# comment\n#define X 1\nX\n  # 2 \"f.s\"\n#\n",
                    "# comment\n1\n  # 2 \"f.s\"\n", ""};
  check(assembler, {"-std=asm"});
}

TEST_F(Traditional, RedefinitionsCompareTheirTextsUpToWhiteSpace)
{
  const Case cases[] = {
      {"more blanks between words",
       "#define A x  y\t z\n#define A x y z\n#define F(a, b) a   +  b \"s  t\"\n"
       "#define F(a,b) a + b \"s  t\"\nA F(1, 2)\n",
       "x y z 1 +  2 \"s  t\"\n", ""},
      {"blanks inside a string count", "#define S \"a b\"\n#define S \"a  b\"\n", "",
       "f.c:2:9: pedwarn: \"S\" redefined\nf.c:1:9: note: this is the location of the previous "
       "definition\n"},
      {"other parameter names or other text",
       "#define F(a) a+1\n#define F(b) b+1\n#define G x y\n#define G x z\n", "",
       "f.c:2:9: pedwarn: \"F\" redefined\nf.c:1:9: note: this is the location of the previous "
       "definition\nf.c:4:9: pedwarn: \"G\" redefined\nf.c:3:9: note: this is the location of "
       "the previous definition\n"},
      {"a bad parameter list", "#define F(a, 1) a\n#define G(a b) a\n#define H(a, a) a\nF G H\n",
       "F G H\n",
       "f.c:1:0: error: syntax error in macro parameter list\n"
       "f.c:2:0: error: syntax error in macro parameter list\n"
       "f.c:3:0: error: duplicate macro parameter \"a\"\n"
       "f.c:3:0: error: syntax error in macro parameter list\n"},
  };
  for (const Case &c : cases)
    check(c);
}

TEST_F(Traditional, DirectivesAndDefinitionsAsText)
{
  const Case cases[] = {
      {"conditionals see expanded lines",
       "#define ONE 1\n#if ONE && defined(ONE) && !defined TWO\nyes\n#else\nno\n#endif\n"
       "#ifdef ONE\nONE\n#endif\n#undef ONE\nONE\n",
       "yes\n1\nONE\n", ""},
  };
  for (const Case &c : cases)
    check(c);

  // inc.h must exist so that __has_include(N) is true and #include N reads it.
  write_file(work_path("inc.h"), "included\n");
  Case builtins = {"builtins, includes and their tests",
                   "__LINE__ __FILE__ X Y\n#define L(x) x __LINE__\nL(\n1)\n#define N \"inc.h\"\n"
                   "#if __has_include(N) && !__has_include(<nope.h>)\n#include N\n#endif\n",
                   "1 \"f.c\" 2 1\n 1 4\nincluded\n", ""};
  // -DX=2 defines X as 2 and -DY defines Y as 1, giving "2 1" on the first line.
  check(builtins, {"-DX=2", "-DY"});

  // The rest of the __has family read their operands as invocations too,
  // also inside a macro's replacement (where reading them as object-like
  // macros wrote past the output line).
  Case has_family = {"__has builtins inside macros",
                     "#define h(e) __has_extension (e)\nh (c) x\n#if h (c) || __has_feature(d)\n"
                     "no\n#else\nyes\n#endif\n__has_embed(\"f.c\") z\n",
                     "0 x\nyes\n1 z\n",
                     "f.c:7:0: error: '__has_embed' not supported in traditional C\n"};
  check(has_family);

  // -dM dumps the definitions: the parameter list loses its blanks, the body keeps them, g's
  // comment is dropped and the empty h keeps a trailing space.
  run_result r =
      client("#define f(x , y) x  +  \"y\"\n#define g() 1 /* c */\n#define h\n", {"-dM"});
  EXPECT_NE(r.out.find("#define f(x,y) x  +  \"y\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("#define g() 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("#define h \n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// A directive's line is read from the text the scanner wrote out; a raw
// string left open in it ends with that text instead of reading on past it.
TEST_F(Traditional, RawStringLeftOpenInADirectiveEndsWithItsLine)
{
  // The file ends right after R"( with no newline, so the last #if is both a raw string left open
  // and never closed.
  run_result r = client("#define A R\"(x\n#if A\nno\n#endif\nok\n#if R\"(", {"-std=c++20"});
  EXPECT_EQ(r.out, "ok\n");
  size_t open = 0;
  // Counts every report of an unterminated raw string: one for the line #if A expands to and one
  // for the last line.
  for (size_t at = 0;
       (at = r.err.find("error: unterminated raw string\n", at)) != std::string::npos; at++)
    open++;
  EXPECT_EQ(open, 2u) << r.err;
  EXPECT_NE(r.err.find("f.c:6:0: error: unterminated #if\n"), std::string::npos) << r.err;
  // The errors give exit status 1, with only the text between the two conditionals written out.
  EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
