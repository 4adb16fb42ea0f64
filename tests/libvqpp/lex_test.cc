/*
 * Tests the preprocessor lexer by running short inputs in a chosen language mode through the
 * lex_test fixture and comparing the rendered token stream and the report text with what is
 * expected. Most tests build a table of LexCase rows and pass it to Lexer::check, which clears the
 * reports and the stray-UTF-8 state before each row. Other tests call _cpp_lex_token directly.
 * They set reader state first, such as header brackets, kept comments or directive mode, and this
 * has to happen after start and before the first token is read. Expected tokens read as
 * KIND'spelling', with flag markers after them, joined by " | ".
 */
#include "lex.h"

#include "bidi.h"
#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: a trace label, the language mode, the input, the expected token rendering, and
// all report messages joined with newlines ("" when there should be none).
struct LexCase {
  const char *what;
  preproc_lang lang;
  std::string text;
  std::string want_tokens;
  const char *want_messages;
};

class Lexer : public lex_test {
protected:
  // Lexes each case's text and compares tokens and reports; `adjust`
  // changes options before they are settled.
  template <size_t N, typename F>
  void check(const LexCase (&cases)[N], F adjust)
  {
    // Rows share one fixture, so each row's state is reset before its reader is started.
    for (const LexCase &c : cases) {
      SCOPED_TRACE(c.what);
      // Clearing the reports and resetting utf8_stray() before start means a message or leftover
      // state from the previous row can never show up in this row's comparison.
      m_reports.clear();
      utf8_stray().reset();
      preproc_reader *r = start(c.lang, c.text, adjust);
      EXPECT_EQ(lex_all(r), c.want_tokens);
      EXPECT_EQ(messages(), c.want_messages);
    }
  }
  template <size_t N>
  void check(const LexCase (&cases)[N])
  {
    // The no-op adjuster keeps the language's default options.
    check(cases, [](preproc_options *) {});
  }
};

TEST_F(Lexer, OperatorsDigraphsAndColons)
{
  // In C++11, "<::" is '<' then '::' unless the next character is ':' or '>'. That is why "<::>"
  // stays two digraphs and C++98 always takes '<:'. Three-way comparison exists only from C++20,
  // and the longest operator that matches is always taken.
  const LexCase cases[] = {
      {"'<::' before a name stays '<' in C++11", LANG_CXX11, "a<::b\n",
       "NAME'a' | <'<' | ::'::' | NAME'b'", ""},
      {"'<::>' is two digraphs", LANG_CXX11, "a<::>b\n", "NAME'a' | ['<:' dg | ]':>' dg | NAME'b'",
       ""},
      {"'<:' is always a digraph in C++98", LANG_CXX98, "a<::b\n",
       "NAME'a' | ['<:' dg | :':' | NAME'b'", ""},
      {"three-way comparison from C++20", LANG_CXX20, "a<=>b\n", "NAME'a' | <=>'<=>' | NAME'b'",
       ""},
      {"no three-way comparison before it", LANG_CXX17, "a<=>b\n",
       "NAME'a' | <='<=' | >'>' | NAME'b'", ""},
      {"longest match", LANG_CXX17, "a>>=b->*c...d<<=e&&f||g##h%:%:i\n",
       "NAME'a' | >>='>>=' | NAME'b' | ->*'->*' | NAME'c' | ...'...' | NAME'd' | <<='<<=' | "
       "NAME'e' | &&'&&' | NAME'f' | ||'||' | NAME'g' | ##'##' | NAME'h' | ##'%:%:' dg | NAME'i'",
       ""},
      {"'->*' and '.*' only in C++", LANG_XELC17, "a->*b.*c\n",
       "NAME'a' | ->'->' | *'*' | NAME'b' | .'.' | *'*' | NAME'c'", ""},
      {"digraph braces and hash", LANG_XELC17, "<%%>%:\n", "{'<%' dg | }'%>' dg | #'%:' dg", ""},
      {"a named operator in C++", LANG_CXX17, "a and b\n", "NAME'a' | &&'and' sp op | NAME'b' sp",
       ""},
  };
  check(cases);
}

TEST_F(Lexer, ThreeColonsWithoutTheScopeTokenAreZeroMarked)
{
  // With scope_token off, three colons stay three ':' tokens, and the first two carry the zm
  // marker. With it on, the leftmost pair joins into '::' and the last colon stands alone.
  preproc_reader *r = start(LANG_STDC17, ":::\n", [](preproc_options *o) { o->scope_token = 0; });
  EXPECT_EQ(lex_all(r), ":':' zm | :':' zm | :':'");
  r = start(LANG_XELC23, ":::\n", [](preproc_options *o) { o->scope_token = 1; });
  EXPECT_EQ(lex_all(r), "::'::' | :':'");
}

TEST_F(Lexer, Numbers)
{
  // A digit separator exists only from C++14 and needs a digit after it. In "12' '" the apostrophe
  // is followed by a space, so it starts a character literal instead. A 'p' exponent sign joins
  // the number only with extended numbers. Dots and identifier characters continue a pp-number, so
  // "1.2.3ULL_x" is a single token.
  const LexCase cases[] = {
      {"digit separators", LANG_CXX14, "1'2'3\n", "NUMBER'1'2'3'", ""},
      {"adjacent separators", LANG_CXX14, "1''2\n", "NUMBER'1''2'", "adjacent digit separators\n"},
      {"a trailing separator is not part of the number", LANG_CXX14, "12' '\n",
       "NUMBER'12' | CHAR'' ''", ""},
      {"no separators before C++14", LANG_CXX11, "1'2'3\n", "NUMBER'1' | CHAR''2'' | NUMBER'3'",
       ""},
      {"hexadecimal float exponent with extended numbers", LANG_XELCXX11, "0x1p-3\n",
       "NUMBER'0x1p-3'", ""},
      {"and without", LANG_CXX11, "0x1p-3\n", "NUMBER'0x1p' | -'-' | NUMBER'3'", ""},
      {"a decimal exponent everywhere", LANG_CXX11, "1e+5 .5e-2\n",
       "NUMBER'1e+5' | NUMBER'.5e-2' sp", ""},
      {"suffixes and dots", LANG_XELC17, "1.2.3ULL_x\n", "NUMBER'1.2.3ULL_x'", ""},
  };
  check(cases);
}

TEST_F(Lexer, Literals)
{
  // A raw string delimiter may have at most 16 characters, and a space is rejected. Both cases
  // give an OTHER token plus a message. A raw string keeps the backslash-newline and the "?\?="
  // sequence exactly as written. The null-character row builds its strings with explicit lengths
  // (6 and 13) so the embedded '\0' is kept.
  const LexCase cases[] = {
      {"prefixes", LANG_CXX20, "L'a' u'b' U'c' u8'd' \"e\" L\"f\" u\"g\" U\"h\" u8\"i\"\n",
       "WCHAR'L'a'' | CHAR16'u'b'' sp | CHAR32'U'c'' sp | UTF8CHAR'u8'd'' sp | STRING'\"e\"' sp | "
       "WSTRING'L\"f\"' sp | STRING16'u\"g\"' sp | STRING32'U\"h\"' sp | UTF8STRING'u8\"i\"' sp",
       ""},
      {"no u prefixes in C89", LANG_STDC89, "u\"a\"\n", "NAME'u' | STRING'\"a\"'", ""},
      {"escaped quotes", LANG_XELC17, "\"a\\\"b\" '\\''\n", "STRING'\"a\\\"b\"' | CHAR''\\''' sp",
       ""},
      {"raw string with a 16-character delimiter", LANG_CXX11,
       "R\"abcdefghijklmnop(x)\")abcdefghijklmnop\"\n",
       "STRING'R\"abcdefghijklmnop(x)\")abcdefghijklmnop\"'", ""},
      {"raw string with a 17-character delimiter", LANG_CXX11,
       "R\"abcdefghijklmnopq(x)abcdefghijklmnopq\"\n",
       "OTHER'R\"abcdefghijklmnopq(x)abcdefghijklmnopq\"'",
       "raw string delimiter longer than 16 characters\n"},
      {"invalid delimiter character", LANG_CXX11, "R\"a b(x)a b\"\n", "OTHER'R\"a b(x)a b\"'",
       "invalid character ' ' in raw string delimiter\n"},
      {"raw string over lines keeps what cleaning removed", LANG_CXX11, "R\"(a\\\nb\n?\?=)\" x\n",
       "STRING'R\"(a\\\nb\n?\?=)\"' | NAME'x' sp", ""},
      {"user-defined literal", LANG_CXX11, "\"x\"_y 'c'_z 12_w\n",
       "STRING_USERDEF'\"x\"_y' | CHAR_USERDEF''c'_z' sp | NUMBER'12_w' sp", ""},
      {"unterminated string", LANG_XELC17, "\"abc\n", "OTHER'\"abc'",
       "missing terminating \" character\n"},
      {"unterminated apostrophe in assembler", LANG_ASM, "'abc\n", "OTHER''abc'", ""},
      {"null character kept", LANG_XELC17, std::string("\"a\0b\"\n", 6),
       std::string("STRING'\"a\0b\"'", 13), "null character(s) preserved in literal\n"},
  };
  check(cases);
}

TEST_F(Lexer, ALiteralGluedToAMacroNameKeepsItsKind)
{
  // With warn_literal_suffix set, a suffix that names a user macro does not form a user-defined
  // literal. The string keeps its kind, FOO lexes as a separate name, and exactly one
  // WR_LITERAL_SUFFIX warning is raised.
  preproc_reader *r =
      start(LANG_CXX11, "\"a\"FOO\n", [](preproc_options *o) { o->warn_literal_suffix = 1; });
  // FOO is marked as a macro before any token is read, because the lexer checks the suffix's node
  // at the moment it lexes the literal.
  ident_node *foo = ident_lookup(r, "FOO", 3);
  foo->type = NODE_USER_MACRO;
  EXPECT_EQ(lex_all(r), "STRING'\"a\"' | NAME'FOO'");
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_EQ(m_reports[0].message,
            "invalid suffix on literal; C++11 requires a space between literal and string macro");
  EXPECT_EQ(m_reports[0].reason, (unsigned)WR_LITERAL_SUFFIX);
}

TEST_F(Lexer, HeaderNamesOnlyWhereAsked)
{
  preproc_reader *r = start(LANG_XELC17, "<a b.h> <c\n");
  // The flag is set on the started reader. "<a b.h>" closes on the line and becomes a header name.
  // "<c" never reaches a '>', so it falls back to '<' followed by a name.
  r->state.header_brackets_ok = 1;
  EXPECT_EQ(lex_all(r), "HEADER_NAME'<a b.h>' | <'<' sp | NAME'c'");
}

TEST_F(Lexer, Comments)
{
  const LexCase cases[] = {
      {"block and line comments are space", LANG_XELC17, "a/**/b // c\nd\n",
       "NAME'a' | NAME'b' sp | NAME'd'", ""},
      {"slash star slash does not end a comment", LANG_XELC17, "/*/ x */y\n", "NAME'y' sp", ""},
      {"a line comment continued by a backslash", LANG_XELC17, "// a \\\nb\nc\n", "NAME'c'",
       "multi-line comment\n"},
      {"a comment opener inside a comment", LANG_XELC17, "/* a /* b */ c\n", "NAME'c' sp",
       "\"/*\" within comment\n"},
      {"unterminated comment", LANG_XELC17, "a /* b\nc\n", "NAME'a'", "unterminated comment\n"},
      {"line comments in strict C90", LANG_STDC89, "a // b\nc // d\n", "NAME'a' | NAME'c'",
       "C++ style comments are not allowed in ISO C90\n"
       "(this will be reported only once per input file)\n"},
      {"'//*' is a slash in strict C90", LANG_STDC89, "a //*x*/ b\n",
       "NAME'a' | /'/' sp | NAME'b' sp", ""},
  };
  check(cases, [](preproc_options *o) { o->warn_comments = 1; });
}

TEST_F(Lexer, KeptCommentsAreTokensAndDirectiveLineCommentsBecomeBlocks)
{
  // Comments become tokens only when drop_comments is off in the options and keep_comments is set
  // in the reader state. Each kept comment is also appended to saved_comments in order, so the
  // line comment is entry 1.
  preproc_reader *r =
      start(LANG_XELC17, "a /* b */ // c\n", [](preproc_options *o) { o->drop_comments = 0; });
  r->state.keep_comments = 1;
  EXPECT_EQ(lex_all(r), "NAME'a' | COMMENT'/* b */' sp | COMMENT'// c' sp");
  ASSERT_EQ(r->saved_comment_count, 2);
  EXPECT_STREQ(r->saved_comments[1].text, "// c");

  r = start(LANG_XELC17, "x // a */ b /*\n");
  r->state.keep_comments = 1;
  // in_directive must be called before the first token is lexed so that the comment is read in
  // directive mode.
  in_directive(r);
  const preproc_token *name = _cpp_lex_token(r);
  EXPECT_EQ(describe(r, name), "NAME'x'");
  const preproc_token *comment = _cpp_lex_token(r);
  EXPECT_EQ(describe(r, comment), "COMMENT'/* a *| b |**/' sp");
}

TEST_F(Lexer, FallThroughComments)
{
  struct Case {
    const char *body;
    bool block;
    int level;
    bool want;
  };
  const Case cases[] = {
      {" FALLTHRU */", true, 3, true},
      {" Falls through.\n", false, 3, true},
      {" fallthrough anyway */", true, 3, false},
      {" fallthrough anyway */", true, 2, true},
      {" else, fall through */", true, 3, true},
      {" Intentionally fall-through! - reason */", true, 3, true},
      {" INTENTIONAL FALLTHRU */", true, 3, true},
      {" intentional FALLTHRU */", true, 3, false},
      {"-fallthrough*/", true, 4, true},
      {"-fallthrough */", true, 4, false},
      {"lint -fallthrough  \n", false, 3, true},
      {" FALLTHROUGH\t*/", true, 4, true},
      {" Fall through */", true, 4, false},
      {"anything */", true, 1, true},
      {" FALLTHRU */", true, 0, false},
      {" FALLTHRU */", true, 5, false},
      {" x fall thr */", true, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.body) + " level " + std::to_string(c.level));
    EXPECT_EQ(marks_fallthrough(reinterpret_cast<const unsigned char *>(c.body), c.level, c.block),
              c.want);
  }

  // Only the first token after the FALLTHRU comment gets the ft marker, even when it comes after a
  // line break and indentation. The line comment "// no" does not mark c.
  preproc_reader *r = start(LANG_XELC17, "/* FALLTHRU */\n  a b\n// no\nc\n",
                            [](preproc_options *o) { o->fallthrough_level = 3; });
  EXPECT_EQ(lex_all(r), "NAME'a' sp ft | NAME'b' sp | NAME'c'");
}

TEST_F(Lexer, WhitespaceReports)
{
  // A null byte outside a literal is treated as whitespace and reported once, which is why 'b'
  // carries sp.
  preproc_reader *r = start(LANG_XELC17, std::string("a\0b\n", 4));
  EXPECT_EQ(lex_all(r), "NAME'a' | NAME'b' sp");
  EXPECT_EQ(messages(), "null character(s) ignored\n");

  m_reports.clear();
  // The first _cpp_lex_token call reads 'a'. A form feed between tokens of a directive is then
  // reported, and 'b' still lexes with the space marker.
  r = start(LANG_XELC17, "a\fb\n");
  in_directive(r);
  _cpp_lex_token(r);
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'b' sp");
  EXPECT_EQ(messages(), "form feed in preprocessing directive\n");
}

TEST_F(Lexer, InvalidUtf8)
{
  // A truncated sequence gives one OTHER per byte but only one message listing all three bytes. In
  // a comment, only <c3> is reported, since '(' is not a continuation byte. In a string, only the
  // bad byte <e9> is reported, not the valid pair that follows it. In C89, a valid multibyte
  // character is OTHER and produces no message.
  const LexCase cases[] = {
      {"a truncated four-byte character", LANG_XELC17, "\xF0\x9F\x98x\n",
       "OTHER'\xF0' | OTHER'\x9F' | OTHER'\x98' | NAME'x'",
       "invalid UTF-8 character <f0><9f><98>\n"},
      {"a stray continuation byte", LANG_XELC17, "a \xA0 b\n",
       "NAME'a' | OTHER'\xA0' sp | NAME'b' sp", "invalid UTF-8 character <a0>\n"},
      {"in a comment", LANG_XELC17, "/* \xC3( */ a\n", "NAME'a' sp",
       "invalid UTF-8 character <c3>\n"},
      {"in a string", LANG_XELC17, "\"\xE9t\xC3\xA9\"\n", "STRING'\"\xE9t\xC3\xA9\"'",
       "invalid UTF-8 character <e9>\n"},
      {"a valid character outside an identifier", LANG_STDC89, "\xC3\xA9\n", "OTHER'\xC3\xA9'", ""},
  };
  check(cases, [](preproc_options *o) { o->warn_invalid_utf8 = 1; });

  // Pedantic with the error form.
  m_reports.clear();
  // Setting warn_invalid_utf8 to 2 together with pedantic turns the single report into a pedantic
  // warning.
  preproc_reader *r = start(LANG_XELC17, "\xA0\n", [](preproc_options *o) {
    o->warn_invalid_utf8 = 2;
    o->pedantic = 1;
  });
  lex_all(r);
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_EQ(m_reports[0].level, LVL_PEDWARN);
}

TEST_F(Lexer, ExtendedIdentifiersAndDollars)
{
  preproc_reader *r = start(LANG_XELC17, "caf\xC3\xA9 $x a$\n");
  EXPECT_EQ(lex_all(r), "NAME'caf\xC3\xA9' | NAME'$x' sp | NAME'a$' sp");
  // With dollars in identifiers turned off, '$' becomes OTHER and the name starts after it.
  r = start(LANG_XELC17, "$x\n", [](preproc_options *o) { o->dollars_in_identifiers = 0; });
  EXPECT_EQ(lex_all(r), "OTHER'$' | NAME'x'");
}

TEST_F(Lexer, IdentifierUseChecks)
{
  preproc_reader *r = start(LANG_CXX11, "__VA_ARGS__ x\n");
  ident_node *x = ident_lookup(r, "x", 1);
  // The flags are set on x's node before lexing. The messages then come out in token order:
  // __VA_ARGS__ outside a variadic macro first, then the poisoned x.
  x->flags |= NF_CHECK_USE | NF_POISONED;
  lex_all(r);
  EXPECT_EQ(messages(), "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro\n"
                        "attempt to use poisoned \"x\"\n");
}

TEST_F(Lexer, LocationsAreRangesOverTheToken)
{
  // Extents are inclusive and columns start at 1: "abc" covers columns 3 to 5, and "\"de\"" covers
  // columns 7 to 10.
  preproc_reader *r = start(LANG_XELC17, "  abc \"de\"\n");
  const preproc_token *t = _cpp_lex_token(r);
  source_extent e = get_location_extent(&m_table.set, t->src_loc);
  EXPECT_EQ(e.m_start, m_table.column(3));
  EXPECT_EQ(e.m_finish, m_table.column(5));
  t = _cpp_lex_token(r);
  e = get_location_extent(&m_table.set, t->src_loc);
  EXPECT_EQ(e.m_start, m_table.column(7));
  EXPECT_EQ(e.m_finish, m_table.column(10));
}

TEST_F(Lexer, EndOfInputAndLineStarts)
{
  // TF_LINE_START is set on the first token of each line and also on the end-of-input token.
  preproc_reader *r = start(LANG_XELC17, "a b\nc\n");
  const preproc_token *a = _cpp_lex_token(r);
  EXPECT_TRUE(a->flags & TF_LINE_START);
  EXPECT_FALSE(_cpp_lex_token(r)->flags & TF_LINE_START);
  EXPECT_TRUE(_cpp_lex_token(r)->flags & TF_LINE_START);
  const preproc_token *eof = _cpp_lex_token(r);
  EXPECT_EQ(eof->type, CPP_EOF);
  EXPECT_TRUE(eof->flags & TF_LINE_START);
  // Reading on after the end keeps giving the end.
  EXPECT_EQ(_cpp_lex_token(r)->type, CPP_EOF);
}

TEST_F(Lexer, IdentifierTextAndComparison)
{
  preproc_reader *r = start(LANG_XELC17, "foo\n");
  // lex_identifier_text reads an identifier from the given bytes. For "#x1+", the name keeps the
  // leading '#' and stops before '+'.
  ident_node *node = lex_identifier_text(r, reinterpret_cast<const unsigned char *>("#x1+"));
  EXPECT_STREQ(node_name(node), "#x1");
  const preproc_token *t = _cpp_lex_token(r);
  // token_is_ident compares the whole name, so the prefix "fo" does not match.
  EXPECT_TRUE(token_is_ident(t, "foo"));
  EXPECT_FALSE(token_is_ident(t, "fo"));
}

}  // namespace
