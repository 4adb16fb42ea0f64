/*
 * Tests directive handling by starting a reader over a string, draining its tokens into a
 * blank-separated spelling, and comparing both the spelling and the reports kept in m_reports.
 * Most tests are tables in which each case clears m_reports and starts a fresh reader, so reports
 * from one case never reach the next. Some tests set reader state directly: callbacks, state
 * counters or multiple_include_ok. They then check what the directive code did with that state.
 */
#include "directives.h"

#include "directives-define.h"
#include "macro-def.h"
#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds three helpers over lex_test. spellings drains a reader to its end, placed_reports renders
// each kept report with its line and column, and run starts a reader and drains it in one call.
class Directives : public lex_test {
protected:
  // The spellings of the tokens that reach the token stream, separated by
  // blanks.
  std::string spellings(preproc_reader *r)
  {
    std::string all;
    // Reads until CPP_EOF. The EOF token itself is never spelled, so input with no tokens gives an
    // empty string.
    for (;;) {
      const preproc_token *t = _cpp_lex_token(r);
      if (t->type == CPP_EOF)
        return all;
      unsigned char text[512];
      // write_token_spelling writes into the fixed 512-byte buffer and returns the end of what it
      // wrote, which bounds the append below.
      unsigned char *end = write_token_spelling(r, t, text, true);
      // A blank goes only between tokens and never before the first, so the result reads "a c" and
      // not " a c".
      if (!all.empty())
        all += ' ';
      all.append(reinterpret_cast<char *>(text), end - text);
    }
  }

  // Each report as "LINE:COL level message", one a line.
  std::string placed_reports() const
  {
    // Indexed by k.level, so its order must match the level values; the first two levels both
    // print as "warning".
    static const char *const levels[] = {"warning", "warning", "pedwarn", "error",
                                         "ice",     "note",    "fatal"};
    std::string all;
    for (const kept_report &k : m_reports) {
      expanded_location at = {};
      if (const line_map *map = linemap_find_map(&m_table.set, k.loc))
        at = linemap_expand_location(&m_table.set, map, k.loc);
      // A nonzero column_override replaces the expanded column; an override of zero falls back to
      // the expanded one.
      int column = k.column_override ? k.column_override : at.column;
      all += std::to_string(at.line) + ":" + std::to_string(column) + " " + levels[k.level] + " " +
             k.message + "\n";
    }
    return all;
  }

  std::string run(preproc_lang lang, const std::string &text)
  {
    return spellings(start(lang, text));
  }
};

// Only the first true branch of an #if/#elif chain keeps its tokens. Conditionals nested in a
// skipped group are skipped whole, and a bare '#' line yields nothing.
TEST_F(Directives, ConditionalGroupsChooseTheirTokens)
{
  struct Case {
    const char *text;
    const char *tokens;
  };
  const Case cases[] = {
      {"#if 1\na\n#else\nb\n#endif\nc\n", "a c"},
      {"#if 0\na\n#else\nb\n#endif\nc\n", "b c"},
      {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", "b"},
      {"#if 0\na\n#elif 0\nb\n#else\nd\n#endif\n", "d"},
      {"#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n", "a"},
      {"#ifdef Y\na\n#else\nb\n#endif\n", "b"},
      {"#if 0\n#if 1\na\n#else\nb\n#endif\nc\n#else\nd\n#endif\n", "d"},
      {"#if 1\n#if 0\na\n#elif 1\nb\n#endif\n#endif\n", "b"},
      // A skipped group's directives are only conditionals.
      {"#if 0\n#define Z\n#endif\n#ifdef Z\nz\n#endif\n", ""},
      {"#\n# \na\n", "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    EXPECT_EQ(run(LANG_XELC17, c.text), c.tokens);
    // Every case must also run without a single report.
    EXPECT_EQ(messages(), "");
  }
}

TEST_F(Directives, MisplacedConditionalsReportWhereTheConditionalBegan)
{
  struct Case {
    const char *text;
    const char *tokens;
    const char *reports;
  };
  const Case cases[] = {
      {"#if 1\na\n#else\nb\n#else\nc\n#endif\n", "a",
       "5:2 error #else after #else\n1:0 error the conditional began here\n"},
      {"x\n#ifdef X\n#else\n#elif 1\nb\n#endif\n", "x",
       "4:2 error #elif after #else\n2:0 error the conditional began here\n"},
      {"#else\n#endif\n#elif 1\na\n", "a",
       "1:2 error #else without #if\n2:2 error #endif without #if\n3:2 error #elif without #if\n"},
      {"a\n#if 1\nb\n", "a b", "2:0 error unterminated #if\n"},
      {"#if 0\n#elif 1\nb\n", "b", "1:0 error unterminated #elif\n"},
      {"#if 0\n#else\n#if 1\nc\n", "c",
       "3:0 error unterminated #if\n1:0 error unterminated #else\n"},
      {"#if 0\n#if 1\n", "", "2:0 error unterminated #if\n1:0 error unterminated #if\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    EXPECT_EQ(run(LANG_XELC17, c.text), c.tokens);
    EXPECT_EQ(placed_reports(), c.reports);
  }
}

TEST_F(Directives, ElifAfterATakenGroupIsNotEvaluated)
{
  // The second #elif would report its missing name if it were read.
  preproc_reader *r = start(LANG_XELC23, "#if 1\na\n#elifdef\n#elifdef 3\n#endif\nb\n");
  // Only a and b come through, with no report, so nothing after the taken #if is evaluated before
  // #endif.
  EXPECT_EQ(spellings(r), "a b");
  EXPECT_EQ(messages(), "");
}

// warn_endif_labels governs extra tokens after #else and #endif. Junk after #ifdef is reported
// whatever the option's value, and junk on a conditional inside a skipped outer group is never
// reported.
TEST_F(Directives, EndifLabelsAreReportedOnlyOutsideSkippedGroups)
{
  struct Case {
    const char *text;
    uint8_t warn_endif_labels;
    const char *reports;
  };
  const Case cases[] = {
      {"#if 1\n#endif junk\n", 1, "extra tokens at end of #endif directive\n"},
      {"#if 1\n#else junk\n#endif\n", 1, "extra tokens at end of #else directive\n"},
      {"#if 1\n#endif junk\n", 0, ""},
      {"#if 0\n#if 1\n#endif junk\n#endif\n", 1, ""},
      {"#ifdef X junk\n#endif\n", 1, "extra tokens at end of #ifdef directive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELC17, c.text, [&](preproc_options *o) {
      o->warn_endif_labels = c.warn_endif_labels;
    });
    EXPECT_EQ(spellings(r), "");
    EXPECT_EQ(messages(), c.reports);
    // The one case whose text contains "ifdef" must carry no reason; every other report must carry
    // WR_ENDIF_LABELS.
    for (const kept_report &k : m_reports) {
      EXPECT_EQ(k.reason,
                std::string(c.text).find("ifdef") != std::string::npos ? WR_NONE : WR_ENDIF_LABELS);
    }
  }
}

// STDC17 treats #elifdef as unknown, but not inside a group being skipped. XELC17 accepts it, with
// a pedantic warning only when it changes the group taken, naming C or C++ by language. STDC23
// gives no warning.
TEST_F(Directives, ElifdefDependsOnTheLanguage)
{
  struct Case {
    preproc_lang lang;
    bool pedantic;
    const char *text;
    const char *tokens;
    const char *reports;
  };
  const Case cases[] = {
      {LANG_STDC17, false, "#if 1\n#elifdef Y\na\n#endif\nb\n", "a b",
       "invalid preprocessing directive #elifdef\n"},
      {LANG_STDC17, false, "#if 0\n#elifdef Y\n#endif\n", "", ""},
      {LANG_XELC17, false, "#define Y\n#ifdef X\n#elifdef Y\na\n#endif\n", "a", ""},
      {LANG_XELC17, true, "#define Y\n#ifdef X\n#elifdef Y\na\n#endif\n", "a",
       "#elifdef before C23 is a VORQ extension\n"},
      // The warning comes only when the directive changes the group taken.
      {LANG_XELC17, true, "#ifdef X\n#elifdef Y\na\n#endif\n", "", ""},
      {LANG_XELC17, true, "#ifdef X\n#elifndef Y\na\n#endif\n", "a",
       "#elifndef before C23 is a VORQ extension\n"},
      {LANG_XELCXX20, true, "#define Y\n#ifdef X\n#elifdef Y\na\n#endif\n", "a",
       "#elifdef before C++23 is a VORQ extension\n"},
      {LANG_STDC23, true, "#define Y\n#ifdef X\n#elifdef Y\na\n#endif\n", "a", ""},
      // A missing name leaves the group skipped.
      {LANG_STDC23, false, "#if 0\n#elifdef\na\n#else\nb\n#endif\n", "b",
       "no macro name given in #elifdef directive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r =
        start(c.lang, c.text, [&](preproc_options *o) { o->pedantic = c.pedantic; });
    EXPECT_EQ(spellings(r), c.tokens);
    EXPECT_EQ(messages(), c.reports);
  }
}

// An unknown directive is reported and its line dropped. Inside a skipped group nothing is
// reported, not even for a malformed #include. For LANG_ASM the '#' lines pass through as ordinary
// tokens.
TEST_F(Directives, UnknownDirectives)
{
  struct Case {
    preproc_lang lang;
    const char *text;
    const char *tokens;
    const char *reports;
  };
  const Case cases[] = {
      {LANG_XELC17, "#foo bar\na\n", "a", "invalid preprocessing directive #foo\n"},
      {LANG_XELC17, "#if 0\n#foo\n#include <a.h\n#endif\n", "", ""},
      {LANG_XELC17, "# \"x\"\n", "", "invalid preprocessing directive #\"x\"\n"},
      // Assembler text may start with '#'.
      {LANG_ASM, "# 12 x\n#word y\n", "# 12 x # word y", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    EXPECT_EQ(run(c.lang, c.text), c.tokens);
    EXPECT_EQ(messages(), c.reports);
  }
}

// Suggestion callback for the next test. It checks that the reader passes the misspelled name and
// a candidate array indexed by directive number and ended by a null at DIRECTIVE_COUNT, then
// answers "define".
const char *suggest_define(preproc_reader *, const char *name, const char *const *candidates)
{
  EXPECT_STREQ(name, "defin");
  EXPECT_STREQ(candidates[0], "define");
  EXPECT_STREQ(candidates[DIR_SCCS], "sccs");
  EXPECT_EQ(candidates[DIRECTIVE_COUNT], nullptr);
  return "define";
}

TEST_F(Directives, UnknownDirectiveWithASuggestion)
{
  preproc_reader *r = start(LANG_XELC17, "#defin X 1\n");
  // Installed before the first token is read, so the lookup of "defin" already sees it.
  r->callbacks.suggest_directive = suggest_define;
  EXPECT_EQ(spellings(r), "");
  EXPECT_EQ(placed_reports(),
            "1:2 error invalid preprocessing directive #defin; did you mean #define?\n");
}

// A client that shows no pedantic warnings; they are still kept.
bool keep_report_hiding_pedwarns(preproc_reader *r, preproc_diag_level level, unsigned reason,
                                 rich_location *richloc, const char *format, va_list *args)
{
  // keep_report records every report first, so hidden pedwarns still reach m_reports; the function
  // returns false for LVL_PEDWARN and true for every other level.
  keep_report(r, level, reason, richloc, format, args);
  return level != LVL_PEDWARN;
}

TEST_F(Directives, VendorAndDeprecatedDirectives)
{
  struct Case {
    const char *text;
    bool show_pedwarns;
    void (*adjust)(preproc_options *);
    const char *reports;
  };
  // Captureless lambdas, so each converts to the plain function pointer that Case::adjust holds.
  auto plain = [](preproc_options *) {};
  auto pedantic = [](preproc_options *o) { o->pedantic = 1; };
  auto c23_compat = [](preproc_options *o) { o->warn_c11_c23_compat = 1; };
  auto traditional = [](preproc_options *o) { o->warn_traditional = 1; };
  const Case cases[] = {
      {"#ident \"x\"\n", true, plain, "#ident is a VORQ extension\n"},
      {"#ident \"x\"\n", false, plain, "#ident is a VORQ extension\n"},
      {"#assert p(a)\n", true, plain, "#assert is a VORQ extension\n"},
      {"#assert p(a)\n", false, plain,
       "#assert is a VORQ extension\n#assert is a deprecated VORQ extension\n"},
      {"#import <x.h>\n", false, plain,
       "#import is a VORQ extension\n#import is a deprecated VORQ extension\n"
       "no include path in which to search for x.h\n"},
      {"#warning hi\n", true, pedantic, "#warning before C23 is a VORQ extension\n#warning hi\n"},
      {"#warning hi\n", true, c23_compat, "#warning before C23 is a VORQ extension\n#warning hi\n"},
      {"#warning hi\n", true, plain, "#warning hi\n"},
      {"#line 5\n", true, plain, ""},
      {"# 5\n", true, plain, "style of line directive is a VORQ extension\n"},
      {"#if 0\n#elif 1\n#endif\n", true, traditional, "suggest not using #elif in traditional C\n"},
      {" #define X\n", true, traditional, "traditional C ignores #define with the # indented\n"},
      {"#pragma x\n", true, traditional,
       "suggest hiding #pragma from traditional C with an indented #\n"},
      {" #pragma x\n", true, traditional, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELC17, c.text, c.adjust);
    // Replaced before any token is read, so the hook sees every report the directive makes.
    if (!c.show_pedwarns)
      r->callbacks.report_fn = keep_report_hiding_pedwarns;
    EXPECT_EQ(spellings(r), "");
    EXPECT_EQ(messages(), c.reports);
  }
  // The C23 compatibility warning has its own reason.
  m_reports.clear();
  // #warning gives two reports here: the compatibility one first, then the directive's own message
  // at LVL_SYSTEM_HEADER_WARNING.
  spellings(start(LANG_XELC17, "#warning x\n", c23_compat));
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_EQ(m_reports[0].reason, WR_C11_C23_COMPAT);
  EXPECT_EQ(m_reports[1].reason, WR_WARNING_DIRECTIVE);
  EXPECT_EQ(m_reports[1].level, LVL_SYSTEM_HEADER_WARNING);
}

// With preprocessed set, only the column-one #define Y runs. The indented #define X and the #if
// and #ifdef lines come out as tokens, so no unterminated conditional is reported.
TEST_F(Directives, PreprocessedInputRunsOnlyItsDirectivesInColumnOne)
{
  preproc_reader *r = start(LANG_XELC17, " #define X 1\n#define Y 2\n#if 1\n#ifdef Y\ny\n",
                            [](preproc_options *o) { o->preprocessed = 1; });
  EXPECT_EQ(spellings(r), "# define X 1 # if 1 # ifdef Y y");
  EXPECT_TRUE(cpp_is_defined(r, "Y", 1));
  EXPECT_FALSE(cpp_is_defined(r, "X", 1));
  EXPECT_EQ(messages(), "");
}

TEST_F(Directives, DirectiveInsideMacroArgumentsRunsWithAWarning)
{
  preproc_reader *r = start(LANG_XELC17, "(\n#define X 1\n)\n");
  // The '(' is read before the argument state is set, so only the directive line is read in that
  // state.
  EXPECT_EQ(_cpp_lex_token(r)->type, CPP_OPEN_PAREN);
  // What the expander sets while it collects arguments.
  r->state.collecting_args = 2;
  r->state.no_expansion_depth = 1;
  // The #define line is run here while the state is set, and the ')' after it is the token
  // returned.
  const preproc_token *t = _cpp_lex_token(r);
  EXPECT_EQ(t->type, CPP_CLOSE_PAREN);
  EXPECT_TRUE(cpp_is_defined(r, "X", 1));
  EXPECT_EQ(messages(), "embedding a directive within macro arguments is not portable\n");
  // Both fields hold the values set above, so running the directive leaves the expander's state as
  // it found it.
  EXPECT_EQ(r->state.collecting_args, 2);
  EXPECT_EQ(r->state.no_expansion_depth, 1);
}

// guard_macro is recorded only when the file is one #ifndef G or #if !defined G group that defines
// G, has no #else and has nothing before it; an #ifdef never qualifies.
TEST_F(Directives, IncludeGuardIsRecordedByTheOutermostEndif)
{
  struct Case {
    const char *text;
    const char *guard;
  };
  const Case cases[] = {
      {"#ifndef G\n#define G\nx\n#endif\n", "G"},
      {"#if !defined G\n#define G\n#endif\n", "G"},
      {"#ifndef G\n#define G\n#else\n#endif\n", nullptr},
      {"#define A\n#ifndef G\n#endif\n", nullptr},
      {"#ifdef G\n#endif\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    preproc_reader *r = start(LANG_XELC17, c.text);
    r->multiple_include_ok = true;
    spellings(r);
    if (c.guard) {
      ASSERT_NE(r->guard_macro, nullptr);
      EXPECT_STREQ(node_name(r->guard_macro), c.guard);
    } else
      EXPECT_EQ(r->guard_macro, nullptr);
  }
}

// "defined" is refused as a name by #define and #undef but not by #ifdef. In C++ "and" is refused
// as an operator, and a missing name or a number has its own error.
TEST_F(Directives, MacroNameOperands)
{
  struct Case {
    preproc_lang lang;
    const char *text;
    const char *reports;
  };
  const Case cases[] = {
      {LANG_XELC17, "#define defined 1\n", "\"defined\" cannot be used as a macro name\n"},
      {LANG_XELC17, "#undef defined\n", "\"defined\" cannot be used as a macro name\n"},
      {LANG_XELC17, "#ifdef defined\n#endif\n", ""},
      {LANG_XELCXX17, "#define and 1\n",
       "\"and\" cannot be used as a macro name as it is an operator in C++\n"},
      {LANG_XELC17, "#define\n", "no macro name given in #define directive\n"},
      {LANG_XELC17, "#ifndef\n#endif\n", "no macro name given in #ifndef directive\n"},
      {LANG_XELC17, "#undef 3\n", "macro names must be identifiers\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    // Every case expects no tokens, because the directive line is consumed even when it is in
    // error.
    EXPECT_EQ(run(c.lang, c.text), "");
    EXPECT_EQ(messages(), c.reports);
  }
}

// execute_directive_text runs one directive of the given kind over a text buffer, then returns to
// the file.
TEST_F(Directives, ExecuteDirectiveTextRunsOneLine)
{
  preproc_reader *r = start(LANG_XELC17, "A\n");
  // A '#' first in the text is an operand, not the start of a directive.
  const char hashed[] = "#X 1\n";
  // sizeof minus 2 drops both the terminating null and the newline: "#X 1\n" is 6 bytes, so 4 are
  // passed, "#X 1".
  execute_directive_text(r, DIR_DEFINE, hashed, sizeof hashed - 2);
  EXPECT_EQ(messages(), "macro names must be identifiers\n");
  const char text[] = "A (1) \n";
  // "A (1) \n" is 8 bytes, so 6 are passed, "A (1) "; the stored definition keeps no trailing
  // blank.
  execute_directive_text(r, DIR_DEFINE, text, sizeof text - 2);
  EXPECT_STREQ(reinterpret_cast<const char *>(cpp_macro_definition(r, ident_lookup(r, "A", 1))),
               "A (1)");
  // Popping the text leaves the file's buffer to read.
  EXPECT_EQ(spellings(r), "A");
}

}  // namespace
