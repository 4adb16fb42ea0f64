/*
 * Tests #define handling: the canonical text cpp_macro_definition prints, and the stored macro_def
 * records with their parameters, 1-based argument numbers, token flags and moved paste operators.
 * It also checks how storage grows for many and very long definitions, diagnostics for malformed
 * parameter lists, # and ## and __VA_OPT__, and whitespace and variadic warnings. Further tests
 * cover redefinition checks and the save and restore of parameter identifier nodes. Most tests lex
 * a whole source through read() and then look up identifier nodes by name, treating a node whose
 * type is not NODE_USER_MACRO as undefined. Reports are cleared before each table row, so
 * messages() covers only that row.
 */
#include "macro-def.h"

#include "directives-define.h"
#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MacroDefinitions : public lex_test {
protected:
  // Reads `text` to its end; the reports are kept.
  preproc_reader *read(preproc_lang lang, const std::string &text)
  {
    preproc_reader *r = start(lang, text);
    lex_all(r);
    return r;
  }
  // The callback receives the options before lexing starts, so per-row warning switches apply to
  // the whole source.
  template <typename F>
  preproc_reader *read(preproc_lang lang, const std::string &text, F adjust)
  {
    preproc_reader *r = start(lang, text, adjust);
    lex_all(r);
    return r;
  }

  // Returns null for any name that did not end up a user macro, including names whose definition
  // was rejected.
  static const macro_def *definition(preproc_reader *r, const char *name)
  {
    ident_node *node = ident_lookup(r, name, strlen(name));
    return node->type == NODE_USER_MACRO ? node->value.macro : nullptr;
  }

  static std::string text_of(preproc_reader *r, const char *name)
  {
    ident_node *node = ident_lookup(r, name, strlen(name));
    if (node->type != NODE_USER_MACRO)
      return "(undefined)";
    return reinterpret_cast<const char *>(cpp_macro_definition(r, node));
  }
};

TEST_F(MacroDefinitions, DefinitionTexts)
{
  struct Case {
    const char *line;
    const char *text;
  };
  // A space before ( makes f object-like with body "(x)", and an empty function-like body still
  // prints a trailing space. Spaces inside the parameter list are dropped, and runs of spaces in
  // the body shrink to one. ## is always printed with a space before it, while the space after it
  // follows the source, so a##b prints as a ##b. A doubled ## prints once. Digraph %: and %:%:
  // print as # and ##. The UTF-8 name prints as \U000000e9.
  const Case cases[] = {
      {"#define f (x)", "f (x)"},
      {"#define f(x)", "f(x) "},
      {"#define f(a, ...) a __VA_ARGS__", "f(a,...) a __VA_ARGS__"},
      {"#define g(...) __VA_ARGS__", "g(...) __VA_ARGS__"},
      {"#define n(args...) args", "n(args...) args"},
      {"#define e", "e "},
      {"#define s(x) # x #x a#x", "s(x) #x #x a#x"},
      {"#define c(a,b) a ## b a##b", "c(a,b) a ## b a ##b"},
      {"#define h a ## ## b", "h a ## b"},
      {"#define d(x) %:x <: x %:%: x", "d(x) #x <: x ## x"},
      {"#define l \"a\"   'b'  1.5e+3", "l \"a\" 'b' 1.5e+3"},
      {"#define caf\xC3\xA9 1", "caf\\U000000e9 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    // The name is the text up to the first space or parenthesis, but the printed UCN spelling is
    // not a lookup key, so the raw UTF-8 name replaces it.
    std::string name(c.text, strcspn(c.text, " ("));
    if (name.find('\\') != std::string::npos)
      name = "caf\xC3\xA9";
    preproc_reader *r = read(LANG_XELC17, std::string(c.line) + "\n");
    EXPECT_EQ(text_of(r, name.c_str()), c.text);
    EXPECT_EQ(messages(), "");
  }
}

TEST_F(MacroDefinitions, RecordsOfParametersAndReplacements)
{
  // f has three parameters with __VA_ARGS__ as the third. Its four stored tokens are #b folded
  // into one stringified argument 2 with no leading space, a (argument 1) carrying the paste flag
  // in place of a stored ##, __VA_ARGS__ as argument 3, and the name x.
  preproc_reader *r = read(LANG_XELC17, "#define f(a, b, ...) #b a##__VA_ARGS__ x\n"
                                        "#define o 1 + 2\n");
  const macro_def *f = definition(r, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->is_function_like);
  EXPECT_TRUE(f->is_variadic);
  EXPECT_EQ(f->param_count, 3);
  EXPECT_EQ(f->params[2], r->va_args_node);
  ASSERT_EQ(f->token_count, 4u);
  const preproc_token *t = f->expansion.tokens;
  EXPECT_EQ(t[0].type, CPP_MACRO_ARG);
  EXPECT_EQ(t[0].val.macro_arg.arg_no, 2u);
  EXPECT_EQ(t[0].flags & (TF_STRINGIFY | TF_SPACE_BEFORE), TF_STRINGIFY);
  EXPECT_EQ(t[1].val.macro_arg.arg_no, 1u);
  EXPECT_TRUE(t[1].flags & TF_PASTE_WITH_NEXT);
  EXPECT_EQ(t[2].val.macro_arg.arg_no, 3u);
  EXPECT_EQ(t[3].type, CPP_NAME);
  // The parameter names mean what they meant before.
  EXPECT_EQ(ident_lookup(r, "a", 1)->type, NODE_PLAIN);
  EXPECT_EQ(r->va_args_node->type, NODE_PLAIN);
  EXPECT_EQ(r->state.variadic_names_ok, 0);

  const macro_def *o = definition(r, "o");
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(o->is_function_like);
  EXPECT_EQ(o->token_count, 3u);
  // The space between a macro's name and its body is not kept as a space flag on the first token.
  EXPECT_EQ(o->expansion.tokens[0].flags & TF_SPACE_BEFORE, 0);
  EXPECT_EQ(messages(), "");
}

TEST_F(MacroDefinitions, ExtraPasteOperatorsMoveToTheEnd)
{
  // The extra ## is counted in token_count but kept after the real tokens, so a, b and c are the
  // three real ones and the moved operator sits at index 3 with token_no 0.
  preproc_reader *r = read(LANG_XELC17, "#define h a ## ## b c\n");
  const macro_def *h = definition(r, "h");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->moved_paste_ops);
  ASSERT_EQ(h->token_count, 4u);
  EXPECT_EQ(macro_real_token_count(h), 3u);
  EXPECT_TRUE(h->expansion.tokens[0].flags & TF_PASTE_WITH_NEXT);
  EXPECT_EQ(h->expansion.tokens[1].val.node.node, ident_lookup(r, "b", 1));
  EXPECT_EQ(h->expansion.tokens[3].type, CPP_HASH_HASH);
  EXPECT_EQ(h->expansion.tokens[3].val.token_no, 0u);
}

// Definitions are gathered where they will be stored; one that does not fit
// the rest of a storage block moves to a fresh one with the tokens read so
// far. Hundreds of definitions of many lengths make many such moves, and
// failed definitions between them leave nothing behind.
TEST_F(MacroDefinitions, DefinitionsOfManyLengthsKeepEveryToken)
{
  std::string source;
  struct Expected {
    std::string name;
    std::string text;
    bool moved_pastes;
  };
  std::vector<Expected> expected;
  // Every third macro is function-like, defined with "(p, q)" and printed as "(p,q)". Body length
  // is (i*37)%150+1 tokens, e.g. i=3 gives 112. Every fifth body token of a function-like macro is
  // a parameter, q at j=4 and p at j=9. Every seventh macro ends with a doubled paste that prints
  // as one ##, and i%11==5 adds a rejected definition ending in ##.
  for (int i = 0; i < 400; i++) {
    std::string name = "m" + std::to_string(i);
    bool function_like = i % 3 == 0;
    std::string head = function_like ? name + "(p,q)" : name;
    std::string body;
    for (int j = 0; j < (i * 37) % 150 + 1; j++) {
      if (j)
        body += ' ';
      body += function_like && j % 5 == 4 ? (j % 2 ? "p" : "q")
                                          : "t" + std::to_string(i) + "_" + std::to_string(j);
    }
    std::string line = "#define " + (function_like ? name + "(p, q)" : name) + " " + body;
    std::string text = head + " " + body;
    if (i % 7 == 0) {
      line += " xx ## ## yy";
      text += " xx ## yy";
    }
    source += line + "\n";
    expected.push_back({name, text, i % 7 == 0});
    if (i % 11 == 5)
      source += "#define bad" + std::to_string(i) + " " + body + " ##\n";
  }
  preproc_reader *r = read(LANG_XELC17, source);
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(text_of(r, e.name.c_str()), e.text);
    const macro_def *m = definition(r, e.name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->moved_paste_ops, e.moved_pastes);
  }
  // These names, bad5, bad16 and so on, match the rejected definitions written above.
  for (int i = 5; i < 400; i += 11) {
    EXPECT_EQ(definition(r, ("bad" + std::to_string(i)).c_str()), nullptr);
  }
}

// A definition too long for any block moves to ever larger ones, freeing
// those it leaves, so its storage stays within twice its own size; the
// lexer's slots for its tokens are reused as they are copied into it.
TEST_F(MacroDefinitions, ALongDefinitionTakesStorageInProportion)
{
  // 29999 % 100 is 99, so the last stored token must be t99. The short definitions either side
  // check that neighbours are left intact.
  const int tokens = 30000;
  std::string source = "#define short1 a b c\n#define long1";
  for (int i = 0; i < tokens; i++)
    source += " t" + std::to_string(i % 100);
  source += "\n#define short2 d e\n";
  preproc_reader *r = read(LANG_XELC17, source);
  const macro_def *m = definition(r, "long1");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->token_count, unsigned(tokens));
  EXPECT_EQ(m->expansion.tokens[tokens - 1].val.node.node, ident_lookup(r, "t99", 3));
  EXPECT_EQ(text_of(r, "short1"), "short1 a b c");
  EXPECT_EQ(text_of(r, "short2"), "short2 d e");
  size_t storage = 0;
  for (const scratch_block *b = r->aligned_scratch; b; b = b->next)
    storage += size_t(b->limit - b->base);
  // The 64 KiB term is slack over the twice-the-tokens bound. Counting at most two lexer chunks
  // checks that token slots were reused, not grown to hold all 30000.
  EXPECT_LT(storage, 2 * tokens * sizeof(preproc_token) + 65536);
  unsigned chunks = 0;
  for (const token_chunk *c = &r->first_chunk; c; c = c->next)
    chunks++;
  EXPECT_LE(chunks, 2u);
}

TEST_F(MacroDefinitions, MalformedDefinitionsDefineNothing)
{
  struct Case {
    preproc_lang lang;
    const char *line;
    const char *reports;
  };
  // Each row expects no macro at all, only the listed reports in order; a duplicated __VA_ARGS__
  // reports both its misuse and the duplicate.
  const Case cases[] = {
      {LANG_XELC17, "#define f(x,)", "expected parameter name, found \")\"\n"},
      {LANG_XELC17, "#define f(,)", "expected parameter name, found \",\"\n"},
      {LANG_XELC17, "#define f(x", "expected ')' before end of line\n"},
      {LANG_XELC17, "#define f(x y", "expected ',' or ')', found \"y\"\n"},
      {LANG_XELC17, "#define f(x,", "expected parameter name before end of line\n"},
      {LANG_XELC17, "#define f(", "expected parameter name before end of line\n"},
      {LANG_XELC17, "#define f(... x)", "expected ')' after \"...\"\n"},
      {LANG_XELC17, "#define f(x...,y)", "expected ')' after \"...\"\n"},
      {LANG_XELC17, "#define f(x, x)", "duplicate macro parameter \"x\"\n"},
      {LANG_XELC17, "#define f(__VA_ARGS__, ...)",
       "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro\n"
       "duplicate macro parameter \"__VA_ARGS__\"\n"},
      {LANG_XELC17, "#define f(1)", "expected parameter name, found \"1\"\n"},
      {LANG_XELC17, "#define g(x) #y", "'#' is not followed by a macro parameter\n"},
      {LANG_XELC17, "#define g(x) x #", "'#' is not followed by a macro parameter\n"},
      {LANG_XELC17, "#define g ## x", "'##' cannot appear at either end of a macro expansion\n"},
      {LANG_XELC17, "#define g x ##", "'##' cannot appear at either end of a macro expansion\n"},
      {LANG_XELC17, "#define g(x) ## x", "'##' cannot appear at either end of a macro expansion\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__(a ## )",
       "'##' cannot appear at either end of __VA_OPT__\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__(## a)",
       "'##' cannot appear at either end of __VA_OPT__\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__ x",
       "__VA_OPT__ must be followed by an open parenthesis\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__(a __VA_OPT__(b))",
       "__VA_OPT__ may not appear in a __VA_OPT__\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__((a)", "unterminated __VA_OPT__\n"},
      {LANG_XELC23, "#define v(...) __VA_OPT__", "unterminated __VA_OPT__\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    preproc_reader *r = read(c.lang, std::string(c.line) + "\n");
    // "#define " is eight characters, so index 8 is the first letter of the macro name.
    EXPECT_EQ(definition(r, c.line[8] == 'f' ? "f" : c.line[8] == 'g' ? "g" : "v"), nullptr);
    EXPECT_EQ(messages(), c.reports);
    // Even after a failed definition, the variadic name permission is reset and parameter x is
    // plain again.
    EXPECT_EQ(r->state.variadic_names_ok, 0);
    EXPECT_EQ(ident_lookup(r, "x", 1)->type, NODE_PLAIN);
  }
}

TEST_F(MacroDefinitions, VaOptGroupsThatAreWellFormed)
{
  struct Case {
    const char *line;
    const char *text;
  };
  const Case cases[] = {
      {"#define v(x, ...) f(x __VA_OPT__(,) __VA_ARGS__)",
       "v(x,...) f(x __VA_OPT__(,) __VA_ARGS__)"},
      {"#define v(...) #__VA_OPT__((a) b)", "v(...) #__VA_OPT__((a) b)"},
      {"#define v(...) a ## __VA_OPT__()", "v(...) a ## __VA_OPT__()"},
      // Outside a variadic macro the name is an ordinary token.
      {"#define w(x) __VA_OPT__ x", "w(x) __VA_OPT__ x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    preproc_reader *r = read(LANG_XELC23, std::string(c.line) + "\n");
    // The macro name is the single first character of the expected text.
    EXPECT_EQ(text_of(r, std::string(c.text, 1).c_str()), c.text);
    // Only the variadic rows assert an empty report list.
    if (c.text[0] == 'v') {
      EXPECT_EQ(messages(), "");
    }
  }
}

TEST_F(MacroDefinitions, AssemblerKeepsAHashBeforeAnOrdinaryToken)
{
  // In assembler, a # before a non-parameter stays an ordinary CPP_HASH token instead of being
  // rejected.
  preproc_reader *r = read(LANG_ASM, "#define g(x) #y x\n");
  EXPECT_EQ(text_of(r, "g"), "g(x) #y x");
  const macro_def *g = definition(r, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->expansion.tokens[0].type, CPP_HASH);
  EXPECT_EQ(messages(), "");
}

TEST_F(MacroDefinitions, WhitespaceAfterTheName)
{
  struct Case {
    preproc_lang lang;
    const char *line;
    preproc_diag_level level;
    const char *reports;
  };
  // C99 and C++11 pedwarn when the body starts right after the name. C89 only warns for +, but
  // pedwarns for a character such as `. A comment counts as whitespace, so the last row has no
  // report and its level is never checked.
  const Case cases[] = {
      {LANG_XELC17, "#define a+", LVL_PEDWARN,
       "ISO C99 requires whitespace after the macro name\n"},
      {LANG_XELCXX11, "#define a+", LVL_PEDWARN,
       "ISO C++11 requires whitespace after the macro name\n"},
      {LANG_XELC89, "#define a+", LVL_WARNING, "missing whitespace after the macro name\n"},
      {LANG_XELC89, "#define a`", LVL_PEDWARN, "missing whitespace after the macro name\n"},
      {LANG_XELC17, "#define a/**/+", LVL_WARNING, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    preproc_reader *r = read(c.lang, std::string(c.line) + "\n");
    EXPECT_EQ(messages(), c.reports);
    if (!m_reports.empty()) {
      EXPECT_EQ(m_reports[0].level, c.level);
    }
    // Whatever the report, the stored body is separated from the name.
    EXPECT_EQ(text_of(r, "a").substr(0, 2), "a ");
  }
}

TEST_F(MacroDefinitions, VariadicParameterWarnings)
{
  struct Case {
    preproc_lang lang;
    bool pedantic;
    int8_t c90_c99_compat;
    const char *line;
    const char *reports;
  };
  // Anonymous variadic macros are reported under pedantic C89/C++98 or the C90/C99 compatibility
  // warning. Named variadic parameters are reported only when pedantic. In every row f is still
  // defined as variadic.
  const Case cases[] = {
      {LANG_XELC89, true, 0, "#define f(...)",
       "anonymous variadic macros were introduced in C99\n"},
      {LANG_XELCXX98, true, 0, "#define f(...)",
       "anonymous variadic macros were introduced in C++11\n"},
      {LANG_XELC89, false, 0, "#define f(...)", ""},
      {LANG_XELC17, false, 1, "#define f(...)",
       "anonymous variadic macros were introduced in C99\n"},
      {LANG_XELC17, true, 0, "#define f(...)", ""},
      {LANG_XELC17, true, 0, "#define f(a...)", "ISO C does not permit named variadic macros\n"},
      {LANG_XELCXX17, true, 0, "#define f(a...)",
       "ISO C++ does not permit named variadic macros\n"},
      {LANG_XELC17, false, 0, "#define f(a...)", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    preproc_reader *r = read(c.lang, std::string(c.line) + "\n", [&](preproc_options *o) {
      o->pedantic = c.pedantic;
      o->warn_c90_c99_compat = c.c90_c99_compat;
    });
    EXPECT_EQ(messages(), c.reports);
    ASSERT_NE(definition(r, "f"), nullptr);
    EXPECT_TRUE(definition(r, "f")->is_variadic);
  }
}

TEST_F(MacroDefinitions, Redefinitions)
{
  struct Case {
    const char *text;
    const char *reports;
  };
  // A comment between tokens counts as whitespace, but whitespace present in one definition and
  // missing in the other does not. Renaming a parameter makes a new definition, while # x and #x
  // are the same. __STDC_X is reported even when identical, but __STDC_LIMIT_MACROS is not, and
  // #undef in between avoids any report.
  const Case cases[] = {
      {"#define A 1\n#define A 1\n", ""},
      {"#define A 1 /* c */ + 2\n#define A 1 + 2\n", ""},
      {"#define A 1\n#define A 2\n",
       "\"A\" redefined\nthis is the location of the previous definition\n"},
      {"#define A 1+2\n#define A 1 + 2\n",
       "\"A\" redefined\nthis is the location of the previous definition\n"},
      {"#define A(x) x\n#define A(y) y\n",
       "\"A\" redefined\nthis is the location of the previous definition\n"},
      {"#define A(x) #x\n#define A(x) # x\n", ""},
      {"#define A(x) x\n#define A(x, ...) x\n",
       "\"A\" redefined\nthis is the location of the previous definition\n"},
      {"#define __STDC_X 1\n#define __STDC_X 1\n",
       "\"__STDC_X\" redefined\nthis is the location of the previous definition\n"},
      {"#define __STDC_LIMIT_MACROS 1\n#define __STDC_LIMIT_MACROS 1\n", ""},
      {"#undef A\n#define A 1\n#undef A\n#define A 2\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    read(LANG_XELC17, c.text);
    EXPECT_EQ(messages(), c.reports);
  }
  // The warning is at the new definition, the note at the old.
  m_reports.clear();
  read(LANG_XELC17, "#define A 1\n\n#define  A 2\n");
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_EQ(m_reports[0].level, LVL_PEDWARN);
  EXPECT_EQ(expand_location(m_reports[0].loc).line, 3);
  EXPECT_EQ(expand_location(m_reports[0].loc).column, 10);
  EXPECT_EQ(m_reports[1].level, LVL_NOTE);
  EXPECT_EQ(expand_location(m_reports[1].loc).line, 1);
  EXPECT_EQ(expand_location(m_reports[1].loc).column, 9);
}

TEST_F(MacroDefinitions, BuiltinRedefinitions)
{
  struct Case {
    const char *name;
    uint8_t warn_builtin_redefined;
    int reports;
    unsigned reason;
  };
  // __LINE__ warns on every redefinition; __FILE__ under its option.
  const Case cases[] = {
      {"__LINE__", 0, 1, WR_NONE},
      {"__FILE__", 1, 1, WR_BUILTIN_MACRO_REDEFINED},
      {"__FILE__", 0, 0, WR_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    m_reports.clear();
    preproc_reader *r =
        start(LANG_XELC17, std::string("#define ") + c.name + " 1\n",
              [&](preproc_options *o) { o->warn_builtin_redefined = c.warn_builtin_redefined; });
    // Builtins must be installed after start and before lexing, so that the names are builtins
    // when #define reads them.
    install_builtin_macros(r);
    lex_all(r);
    ASSERT_EQ(m_reports.size(), (size_t)c.reports);
    if (c.reports) {
      EXPECT_EQ(m_reports[0].message, std::string("\"") + c.name + "\" redefined");
      EXPECT_EQ(m_reports[0].reason, c.reason);
      EXPECT_EQ(m_reports[0].level, LVL_PEDWARN);
    }
    // In every row the user definition replaces the builtin.
    EXPECT_EQ(text_of(r, c.name), std::string(c.name) + " 1");
  }
}

TEST_F(MacroDefinitions, TraditionalWarningForParametersInLiterals)
{
  // Only whole-word matches inside literals count: abc and the lone 'd' are reported once each,
  // while abcd, d1 and _d are not.
  preproc_reader *r = read(LANG_XELC17, "#define f(abc, d) \"x abc\" 'd' \"abcd d1 _d\"\n",
                           [](preproc_options *o) { o->warn_traditional = 1; });
  EXPECT_EQ(messages(), "macro argument \"abc\" would be stringified in traditional C\n"
                        "macro argument \"d\" would be stringified in traditional C\n");
  EXPECT_NE(definition(r, "f"), nullptr);
}

TEST_F(MacroDefinitions, ParametersSavedAndRestored)
{
  // Saving records each node's prior meaning. b saved at slot 1 gets arg_index 2, one above its
  // slot. Saving a again fails with a duplicate report. Restoring two nodes gives a back its plain
  // type and b its macro type and value.
  preproc_reader *r = start(LANG_XELC17, "\n");
  ident_node *a = ident_lookup(r, "a", 1);
  ident_node *b = ident_lookup(r, "b", 1);
  b->type = NODE_USER_MACRO;
  b->value.macro = nullptr;
  EXPECT_TRUE(save_macro_parameter(r, 0, a, a));
  EXPECT_TRUE(save_macro_parameter(r, 1, b, b));
  EXPECT_EQ(a->type, NODE_PARAMETER);
  EXPECT_EQ(b->value.arg_index, 2);
  EXPECT_FALSE(save_macro_parameter(r, 2, a, a));
  EXPECT_EQ(messages(), "duplicate macro parameter \"a\"\n");
  restore_parameter_nodes(r, 2);
  EXPECT_EQ(a->type, NODE_PLAIN);
  EXPECT_EQ(b->type, NODE_USER_MACRO);
  EXPECT_EQ(b->value.macro, nullptr);
  b->type = NODE_PLAIN;
}

TEST_F(MacroDefinitions, DefinitionsDifferBySpellingNotByLocation)
{
  // A and B differ only in how much whitespace separates the tokens and count as the same. C drops
  // the whitespace entirely and differs.
  preproc_reader *r = read(LANG_XELC17, "#define A x  +y\n#define B x +y\n#define C x+y\n");
  EXPECT_FALSE(macro_definitions_differ(definition(r, "A"), definition(r, "B")));
  EXPECT_TRUE(macro_definitions_differ(definition(r, "A"), definition(r, "C")));
}

}  // namespace
