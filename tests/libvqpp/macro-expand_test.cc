/*
 * Tests the preprocessor's macro-expansion machinery through the lex_test fixture. It covers the
 * stack of token contexts pushed over the lexer, token pasting and stringizing, the expansion
 * counts in the line-map statistics, and the virtual locations given to expanded tokens. Token
 * runs are made by lexing text on a second reader and copying the tokens into a vector, so
 * contexts entered on the first reader point at storage that stays put. Each test drives the
 * reader with cpp_next_token or cpp_next_token_at. It then compares token descriptions, diagnostic
 * messages or resolved line:column places.
 */
#include "macro-expand.h"

#include "directives-define.h"
#include "lex-fixture.h"
#include "line-map.h"
#include "token-stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Fixture with two helpers: lexed collects the plain lexer tokens of a reader, and read_all
// renders the stream the reader delivers with contexts and expansion applied.
class ContextStack : public lex_test {
protected:
  // The tokens of `text` lexed on their own, kept in a stable array.
  std::vector<preproc_token> lexed(preproc_reader *r)
  {
    // Each token is copied by value, so the vector owns its data; the EOF token ends the loop and
    // is not stored.
    std::vector<preproc_token> out;
    for (;;) {
      const preproc_token *t = _cpp_lex_token(r);
      if (t->type == CPP_EOF)
        break;
      out.push_back(*t);
    }
    return out;
  }

  // What cpp_next_token gives up to the end of input, padding as "~".
  std::string read_all(preproc_reader *r)
  {
    std::string all;
    for (;;) {
      const preproc_token *t = cpp_next_token(r);
      if (t->type == CPP_EOF)
        break;
      // A space goes only between entries, so an empty stream yields an empty string.
      if (!all.empty())
        all += " ";
      // Padding has no spelling, so it is shown as ~ to make its place in the stream visible.
      all += t->type == CPP_PADDING ? "~" : describe(r, t);
    }
    return all;
  }
};

// A reader freed before its input is read to the end ends the expansions
// still open before its identifiers go (the sanitizer build sees a late
// one).
TEST_F(ContextStack, AReaderFreedInsideAnExpansion)
{
  preproc_reader *r = start(LANG_XELC17, "g\n");
  cpp_define_text(r, "f(x)=x x");
  cpp_define_text(r, "g=f(1) f(2)");
  // g expands to f(1) f(2), and f(1) to 1 1, so the first significant token is the 1 while the
  // contexts for g and f are still pushed.
  const preproc_token *t = cpp_next_token(r);
  while (t->type == CPP_PADDING)
    t = cpp_next_token(r);
  EXPECT_EQ(describe(r, t), "NUMBER'1'");
  // A context other than the base lexer context is current, so the test returns with expansions
  // left open.
  EXPECT_NE(r->context, &r->lexer_context);
}

TEST_F(ContextStack, ContextsAreReadBeforeTheLexerAndPopWithPadding)
{
  preproc_reader *r = start(LANG_XELC17, "x y\n");
  // r supplies the lexer input behind the context, while q only lexes the tokens that get pushed.
  preproc_reader *q = start(LANG_XELC17, "a + b\n");
  std::vector<preproc_token> toks = lexed(q);
  ASSERT_EQ(toks.size(), 3u);
  // Pushes a context of a, +, b with no macro over r's lexer, which still holds x y.
  enter_token_context(r, nullptr, toks.data(), 3);
  EXPECT_EQ(_cpp_remaining_tokens_num_in_context(r->context), 3u);
  // Index 2 is b; its sp shows it had a space before it in q's text.
  EXPECT_EQ(describe(r, _cpp_token_from_context_at(r->context, 2)), "NAME'b' sp");
  // Peeking looks through the context into the lexer.
  EXPECT_EQ(describe(r, look_ahead_token(r, 1)), "+'+' sp");
  // Offsets count from a at 0: 1 is +, 2 is b, 3 reaches past the context to x and 4 to y, all
  // without popping the context.
  EXPECT_EQ(describe(r, look_ahead_token(r, 3)), "NAME'x'");
  EXPECT_EQ(describe(r, look_ahead_token(r, 4)), "NAME'y' sp");
  // Popping the used-up context emits one padding (~) between b and x; x shows no sp because it
  // starts its line.
  EXPECT_EQ(read_all(r), "NAME'a' +'+' sp NAME'b' sp ~ NAME'x' NAME'y' sp");
  // Once the context is exhausted, the reader is back on its base lexer context.
  EXPECT_EQ(r->context, &r->lexer_context);
}

TEST_F(ContextStack, BackingUpInAContextStepsOneToken)
{
  preproc_reader *r = start(LANG_XELC17, "z\n");
  preproc_reader *q = start(LANG_XELC17, "a b\n");
  std::vector<preproc_token> toks = lexed(q);
  enter_token_context(r, nullptr, toks.data(), 2);
  EXPECT_EQ(describe(r, cpp_next_token(r)), "NAME'a'");
  // Stepping back one token in a token context delivers a again.
  _cpp_backup_tokens(r, 1);
  EXPECT_EQ(describe(r, cpp_next_token(r)), "NAME'a'");
  EXPECT_EQ(describe(r, cpp_next_token(r)), "NAME'b' sp");
  // The base context takes any number back.
  EXPECT_EQ(cpp_next_token(r)->type, CPP_PADDING);
  EXPECT_EQ(describe(r, cpp_next_token(r)), "NAME'z'");
  // z came from the lexer, so this backup goes through the base context.
  _cpp_backup_tokens(r, 1);
  EXPECT_EQ(describe(r, next_significant_token(r)), "NAME'z'");
  // next_significant_token skips padding; after z only EOF is left, and a further read gives EOF
  // again.
  EXPECT_EQ(next_significant_token(r)->type, CPP_EOF);
  EXPECT_EQ(cpp_next_token(r)->type, CPP_EOF);
}

TEST_F(ContextStack, PoppingClearsTheDisabledMarkOnlyWithTheLastContextOfTheMacro)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  preproc_reader *q = start(LANG_XELC17, "a b\n");
  std::vector<preproc_token> toks = lexed(q);
  ident_node *m = ident_lookup(r, "m", 1);
  // Sets m's in-expansion mark by hand, as it would be while m expands.
  m->flags |= NF_EXPANDING;
  enter_token_context(r, m, toks.data(), 1);
  enter_token_context(r, nullptr, toks.data() + 1, 1);  // inherits m
  // Popping the inner context, pushed with no macro, must leave m's mark set.
  _cpp_pop_context(r);
  EXPECT_TRUE(m->flags & NF_EXPANDING);
  // Only popping the context entered for m clears the mark.
  _cpp_pop_context(r);
  EXPECT_FALSE(m->flags & NF_EXPANDING);
}

using ContextStackDeathTest = ContextStack;

TEST_F(ContextStackDeathTest, TheBaseContextCannotBePopped)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  // With only the base context on the stack, popping must abort with a message naming
  // _cpp_pop_context.
  EXPECT_DEATH(_cpp_pop_context(r), "_cpp_pop_context");
}

TEST_F(ContextStackDeathTest, OnlyOneTokenGoesBackInAMacroContext)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  preproc_reader *q = start(LANG_XELC17, "a b\n");
  std::vector<preproc_token> toks = lexed(q);
  enter_token_context(r, nullptr, toks.data(), 2);
  cpp_next_token(r);
  cpp_next_token(r);
  // Both tokens of the context are already read, so asking to step back two must abort.
  EXPECT_DEATH(_cpp_backup_tokens(r, 2), "_cpp_backup_tokens");
}

class Pasting : public ContextStack {};

TEST_F(Pasting, TwoTokensMakeOneOrStaySeparateWithAnError)
{
  struct Case {
    const char *left_right;
    const char *want;
    const char *want_message;
  };
  static const Case cases[] = {
      {"a b", "NAME'ab'", ""},
      {"1 +", "NUMBER'1'",
       "pasting \"1\" and \"+\" does not give a valid preprocessing token\n"},
      {"/ /", "/'/'", "pasting \"/\" and \"/\" does not give a valid preprocessing token\n"},
      {"/ =", "/='/='", ""},
      {"< <=", "<<='<<='", ""},
      {"L \"x\"", "WSTRING'L\"x\"'", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.left_right);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELC17, "\n");
    preproc_reader *q = start(LANG_XELC17, std::string(c.left_right) + "\n");
    std::vector<preproc_token> toks = lexed(q);
    ASSERT_EQ(toks.size(), 2u);
    // The space flag on the left token lets each row check that the result keeps it (the sp in
    // every expected description).
    toks[0].flags |= TF_SPACE_BEFORE;
    preproc_token *left = &toks[0];
    // paste_two_tokens replaces left through the pointer to pointer. On failure left keeps its own
    // spelling, as the 1 + and / / rows show, and an error message is reported.
    bool ok = paste_two_tokens(r, 0, &left, &toks[1]);
    // Success is expected exactly for the rows with an empty message.
    EXPECT_EQ(ok, c.want_message[0] == 0);
    EXPECT_EQ(describe(r, left), std::string(c.want) + " sp");
    // The paste flag must be clear on the result whether or not the paste worked.
    EXPECT_FALSE(left->flags & TF_PASTE_WITH_NEXT);
    EXPECT_EQ(messages(), c.want_message);
  }
}

TEST_F(Pasting, ThePasteFlagInAMacroContextJoinsAChain)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  preproc_reader *q = start(LANG_XELC17, "a b c d\n");
  std::vector<preproc_token> toks = lexed(q);
  toks[0].flags |= TF_PASTE_WITH_NEXT;
  toks[1].flags |= TF_PASTE_WITH_NEXT;
  ident_node *m = ident_lookup(r, "m", 1);
  // Only the first two tokens carry the flag, so a ## b ## c joins three tokens into abc and d
  // stays apart with its own sp.
  enter_token_context(r, m, toks.data(), 4);
  EXPECT_EQ(read_all(r), "~ NAME'abc' ~ NAME'd' sp ~");
  EXPECT_EQ(messages(), "");
}

class Stringify : public ContextStack {};

TEST_F(Stringify, SpacesAndEscapes)
{
  struct Case {
    const char *text;
    const char *want;
  };
  // Runs of spaces collapse to one, quotes and backslashes inside string and character literals
  // gain a backslash, spacing around parentheses is kept, and no tokens give an empty literal.
  static const Case cases[] = {
      {"a  \"b\\n\"", "\"a \\\"b\\\\n\\\"\""},
      {"x+y", "\"x+y\""},
      {"'\"' \"\\\\\"", "\"'\\\"' \\\"\\\\\\\\\\\"\""},
      {"", "\"\""},
      {"p ( q )", "\"p ( q )\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    preproc_reader *r = start(LANG_XELC17, "\n");
    preproc_reader *q = start(LANG_XELC17, std::string(c.text) + "\n");
    std::vector<preproc_token> toks = lexed(q);
    std::vector<const preproc_token *> ptrs;
    for (const preproc_token &t : toks)
      ptrs.push_back(&t);
    // Only token pointers are passed, so the spaces in the result come from the tokens' space
    // flags rather than the source text.
    const preproc_token *s = stringify_tokens(r, ptrs.data(), (unsigned)ptrs.size());
    EXPECT_EQ(s->type, CPP_STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->val.str.text), s->val.str.len),
              c.want);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(Stringify, PaddingDecidesTheSpaceAndAnOddFinalBackslashGoes)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
    // The backslash is the last token handed over, not the line's last.
  preproc_reader *q = start(LANG_XELC17, "a b \\ c\n");
  std::vector<preproc_token> toks = lexed(q);
  ASSERT_EQ(toks.size(), 4u);
  // spaced is a copy of a with a space flag, used only as the source the padding points to.
  preproc_token spaced = toks[0];
  spaced.flags |= TF_SPACE_BEFORE;
  preproc_token pad = {};
  pad.type = CPP_PADDING;
  pad.val.source = &spaced;
  // "a", padding whose source has a space, then "b" without its own space.
  toks[1].flags &= ~TF_SPACE_BEFORE;
  // The padding's source has a space, so one space goes before b although b's own flag is cleared.
  // The backslash keeps its space flag, giving the trailing space, and as an odd final backslash
  // it is dropped with a warning.
  const preproc_token *list[] = {&toks[0], &pad, &toks[1], &toks[2]};
  const preproc_token *s = stringify_tokens(r, list, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->val.str.text), s->val.str.len),
            "\"a b \"");
  EXPECT_EQ(messages(), "invalid string literal, ignoring final '\\'\n");
}

}  // namespace

namespace {

class ExpansionStatistics : public lex_test {
protected:
  // Resets the expansion counters, defines each newline-ended line of defines as a NAME=body
  // macro, reads the whole input and returns the line-map statistics.
  line_map_statistics after(const std::string &defines, const std::string &text)
  {
    reset_macro_expansion_counts();
    preproc_reader *r = start(LANG_XELC17, text);
    size_t from = 0;
    while (from < defines.size()) {
      size_t end = defines.find('\n', from);
      cpp_define_text(r, defines.substr(from, end - from).c_str());
      from = end + 1;
    }
    // Reading to EOF forces every expansion, so the counts are complete when the statistics are
    // taken.
    while (cpp_next_token(r)->type != CPP_EOF) {
    }
    line_map_statistics s;
    linemap_get_statistics(&m_table.set, &s);
    return s;
  }
};

// Each macro context popped at its end is an expansion; each expansion adds
// the tokens it made.
TEST_F(ExpansionStatistics, ExpansionsAndTheirTokensAreCounted)
{
  struct Case {
    const char *what, *defines, *text;
    uint64_t expansions, tokens;
  };
  // Worked example: B=A A expands B once and A twice, three expansions in all; B makes 2 tokens
  // and each A makes 3, so 2+3+3=8. E E counts two expansions that make no tokens.
  static const Case cases[] = {
      {"no macros", "", "a b c\n", 0, 0},
      {"one object-like macro", "A=1 2 3\n", "A x\n", 1, 3},
      {"nested object-like macros", "A=1 2 3\nB=A A\n", "B\n", 3, 8},
      {"an empty macro", "E=\n", "E E\n", 2, 0},
      {"a function-like macro", "f(x)=[x]\n", "f(1) f\n", 1, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    line_map_statistics s = after(c.defines, c.text);
    EXPECT_EQ(s.num_expanded_macros, c.expansions);
    EXPECT_EQ(s.num_macro_tokens, c.tokens);
  }
  // Resets the counters again so the counts left by these cases do not reach later tests.
  reset_macro_expansion_counts();
}

}  // namespace

namespace {

// Where each token of an expansion is: spelled, placed in the innermost
// definition, and expanded (the outermost point), read back from the
// virtual locations the expanding reader hands out.
class ExpansionLocations : public lex_test {
protected:
  std::string place(location_t loc, resolve_kind kind)
  {
    const ordinary_map *map = nullptr;
    // Resolves a virtual location to an ordinary map's location of the requested kind; without a
    // map the place is shown as -.
    location_t at = linemap_resolve_location(&m_table.set, loc, kind, &map);
    if (!map)
      return "-";
    expanded_location e = linemap_expand_location(&m_table.set, map, at);
    return std::to_string(e.line) + ":" + std::to_string(e.column);
  }

  // Every token but padding as "spelling@spelled/defined/expanded".
  std::string located(const std::string &text, uint8_t tracking)
  {
    preproc_reader *r =
        start(LANG_XELC2Y, text, [&](preproc_options *o) { o->track_macro_expansion = tracking; });
    std::string all;
    for (;;) {
      location_t loc = 0;
      // cpp_next_token_at also returns the token's virtual location through loc.
      const preproc_token *t = cpp_next_token_at(r, &loc);
      if (t->type == CPP_EOF)
        break;
      if (t->type == CPP_PADDING)
        continue;
      unsigned char spelled[256];
      // The spelling is written into a fixed 256-byte buffer, and end marks where it stops.
      unsigned char *end = write_token_spelling(r, t, spelled, true);
      if (!all.empty())
        all += " ";
      all.append(reinterpret_cast<char *>(spelled), end - spelled);
      all += "@" + place(loc, RESOLVE_SPELLING) + "/" + place(loc, RESOLVE_DEFINITION) + "/" +
             place(loc, RESOLVE_EXPANSION_POINT);
    }
    return all;
  }
};

// Each token read from an expansion resolves to where it was spelled, where
// it stands in the innermost definition and where the outermost macro was
// used; with one location per argument (tracking level 1) all tokens of an
// argument share the place of its last one.
TEST_F(ExpansionLocations, TokensResolveToSpellingDefinitionAndExpansionPoint)
{
  struct Case {
    const char *what, *text;
    uint8_t tracking;
    const char *located;
  };
  // Worked example: in the first row, OBJ's a sits at 1:13 of the #define line, both where it was
  // spelled and where it is defined, and the use of OBJ at 2:1 is the expansion point. In the
  // tracking-1 row, q takes 2:8, the place of r, the last token of its argument.
  static const Case cases[] = {
      {"object-like", "#define OBJ a b\nOBJ\n", 2, "a@1:13/1:13/2:1 b@1:15/1:15/2:1"},
      {"arguments, pasted and stringified", "#define F(x, y) [x y] x ## y #x\nF(1, 2)\n", 2,
       "[@1:17/1:17/2:1 1@2:3/1:18/2:1 2@2:6/1:20/2:1 ]@1:21/1:21/2:1 12@2:3/1:23/2:1 "
       "\"1\"@2:7/1:31/2:1"},
      {"__VA_OPT__ with and without a variable argument",
       "#define V(f, ...) <__VA_OPT__(v __VA_ARGS__ f)>\nV(p, q r) V(p)\n", 2,
       "<@1:19/1:19/2:1 v@1:31/1:31/2:1 q@2:6/1:33/2:1 r@2:8/1:33/2:1 p@2:3/1:45/2:1 "
       ">@1:47/1:47/2:1 <@1:19/1:19/2:11 >@1:47/1:47/2:11"},
      {"one location per argument",
       "#define V(f, ...) <__VA_OPT__(v __VA_ARGS__ f)>\nV(p, q r) V(p)\n", 1,
       "<@1:19/1:19/2:1 v@1:31/1:31/2:1 q@2:8/1:33/2:1 r@2:8/1:33/2:1 p@2:3/1:45/2:1 "
       ">@1:47/1:47/2:1 <@1:19/1:19/2:11 >@1:47/1:47/2:11"},
      {"a macro in a macro's arguments",
       "#define OBJ a b\n#define F(x, y) [x y] x ## y\n#define G(x) F(x, OBJ)\nG(z) F( , OBJ)\n", 2,
       "[@2:17/2:17/4:1 z@4:3/2:18/4:1 a@1:13/2:20/4:1 b@1:15/2:20/4:1 ]@2:21/2:21/4:1 "
       "zOBJ@4:3/2:23/4:1 [@2:17/2:17/4:6 a@1:13/2:20/4:6 b@1:15/2:20/4:6 ]@2:21/2:21/4:6 "
       "a@1:13/1:13/4:6 b@1:15/1:15/4:6"},
      {"empty expansions", "#define E(x)\n#define OBJ a b\n#define I(x) <x>\nE(w) I(E() OBJ)\n", 2,
       "<@3:14/3:14/4:6 a@2:13/3:15/4:6 b@2:15/3:15/4:6 >@3:16/3:16/4:6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(located(c.text, c.tracking), c.located);
    EXPECT_EQ(messages(), "");
  }
}

// An expansion's macro map holds exactly the locations its tokens are
// given: each is handed out once, padding included, and none is left over
// for tokens the expansion did not make (a __VA_OPT__ group left out, an
// empty argument, the room a variadic macro might have needed).
TEST_F(ExpansionLocations, AnExpansionsMapHasOneLocationPerTokenMade)
{
  static const char *const texts[] = {
      "#define V(f, ...) <__VA_OPT__(v __VA_ARGS__ f)> f\nV(p, q r) V(p) V(,)\n",
      "#define F(x, y) [x y] #x y\nF(1, 2) F(, ) F((a, b), c d e)\n",
      "#define OBJ a b c\nOBJ OBJ\n",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    preproc_reader *r = start(LANG_XELC2Y, text);
    // Only macro maps added after this point belong to the expansions of this text.
    uint32_t maps_before = m_table.set.macro_maps.used;
    std::vector<location_t> handed_out;
    for (;;) {
      location_t loc = 0;
      if (cpp_next_token_at(r, &loc)->type == CPP_EOF)
        break;
      // Only virtual macro locations are collected; tokens read straight from the lexer are
      // skipped.
      if (linemap_is_macro_location(&m_table.set, loc))
        handed_out.push_back(loc);
    }
    uint64_t room = 0;
    // room sums token_count over each new macro map, the number of locations those maps reserved.
    for (uint32_t i = maps_before; i < m_table.set.macro_maps.used; i++)
      room += m_table.set.macro_maps.maps[i].token_count;
    size_t made = handed_out.size();
    std::sort(handed_out.begin(), handed_out.end());
    // After sorting, std::unique drops repeats, so an unchanged size shows that no location was
    // handed out twice.
    EXPECT_EQ(std::unique(handed_out.begin(), handed_out.end()) - handed_out.begin(), (long)made);
    // room equal to the count shows that every reserved location went to some token.
    EXPECT_EQ(room, made);
  }
}

}  // namespace
