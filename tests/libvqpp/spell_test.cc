/*
 * Tests the preprocessor's token spelling helpers. These cover whether two tokens would paste
 * together, writing identifiers either as UCN escapes or as written, the printed forms of token
 * kinds, header names and long names, rebuilding a directive's line as text, and token equality.
 * Each test gets a reader from the lex_test fixture's start(), with a language and the input text.
 * Tests that keep token pointers across several _cpp_lex_token calls set token_keep_depth to 1
 * while they do so and reset it to 0 afterwards. Spelling failures are checked through the
 * fixture's m_reports list instead of output.
 */
#include "spell.h"

#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Spelling = lex_test;

// The first two tokens of a text.
struct token_pair {
  const preproc_token *a;
  const preproc_token *b;
};

TEST_F(Spelling, WouldPaste)
{
  struct Case {
    preproc_lang lang;
    const char *a;
    const char *b;
    bool want;
  };
  // Each pair is lexed from "a b". want says whether writing them with no space between would lex
  // as something else. Examples: "x" then "'c'" pastes but "x" then "L'c'" does not, and a string
  // followed by a name pastes in LANG_CXX11 but not in LANG_XELC17.
  const Case cases[] = {
      {LANG_XELC17, "+", "+=", true},         {LANG_XELC17, "-", ">", true},
      {LANG_XELC17, "%", ":", true},          {LANG_XELC17, "x", "12ab", true},
      {LANG_XELC17, "x", "1.5", false},       {LANG_XELC17, "=", "=", true},
      {LANG_XELC17, "<", "<:", true},         {LANG_XELC17, "/", "*", true},
      {LANG_XELC17, ".", "5", true},          {LANG_XELC17, ".", ".", true},
      {LANG_XELC17, "12", "+", true},         {LANG_XELC17, "12", "x", true},
      {LANG_XELC17, "x", "'c'", true},        {LANG_XELC17, "x", "L'c'", false},
      {LANG_XELC17, "#", "%:", true},         {LANG_XELC17, "->", "*", true},
      {LANG_XELC17, "&&", "&", false},        {LANG_XELC17, "(", "(", false},
      {LANG_CXX11, "\"s\"", "x", true},       {LANG_XELC17, "\"s\"", "x", false},
      {LANG_CXX11, "\"s\"", "u8\"t\"", true}, {LANG_CXX11, "\"s\"", "\"t\"", false},
      {LANG_XELC17, "\\", "x", true},         {LANG_CXX17, "and", "x", true},
      {LANG_XELC17, "<=", ">", true},         {LANG_XELC17, ":", ">", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    std::string text = std::string(c.a) + " " + c.b + "\n";
    preproc_reader *r = start(c.lang, text);
    // Read as a directive's rest, so that a '#' first is no directive.
    in_directive(r);
    // Both token pointers are read after the second lex, so they are kept live until would_paste
    // has run.
    r->token_keep_depth = 1;
    const preproc_token *a = _cpp_lex_token(r);
    const preproc_token *b = _cpp_lex_token(r);
    EXPECT_EQ(would_paste(r, a, b), c.want);
    r->token_keep_depth = 0;
  }
}

// Lexes an identifier holding non-ASCII bytes and checks both spellings. With false,
// write_token_spelling writes the UCN form; with true, it copies the bytes as written.
// cpp_token_string_dup and print_token also use the UCN form.
TEST_F(Spelling, IdentifiersAsWrittenAndWithEscapes)
{
  preproc_reader *r = start(LANG_XELC17, "caf\xC3\xA9 \xF0\x9F\x98\x80x\n");
  r->token_keep_depth = 1;
  const preproc_token *t = _cpp_lex_token(r);
  unsigned char out[64];
  // The return value is one past the last byte written; no NUL is written, so the length comes
  // from end - out.
  unsigned char *end = write_token_spelling(r, t, out, false);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), end - out), "caf\\U000000e9");
  end = write_token_spelling(r, t, out, true);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), end - out), "caf\xC3\xA9");
  EXPECT_STREQ(reinterpret_cast<char *>(cpp_token_string_dup(r, t)), "caf\\U000000e9");
  EXPECT_EQ(token_spell_len(t), 50u);

  // The second token is an identifier that starts with a non-ASCII character and ends in 'x';
  // print_token escapes only the non-ASCII part.
  const preproc_token *emoji = _cpp_lex_token(r);
  testing::internal::CaptureStdout();
  print_token(emoji, stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\\U0001f600x");
  r->token_keep_depth = 0;
}

// utf8_to_ucn returns how many input bytes it consumed and writes a NUL-terminated "\U" escape
// with eight hex digits.
TEST_F(Spelling, Utf8ToUcn)
{
  struct Case {
    const char *utf8;
    size_t want_len;
    const char *want;
  };
  const Case cases[] = {
      {"\xC3\xA9", 2, "\\U000000e9"},
      {"\xE2\x80\xAE", 3, "\\U0000202e"},
      {"\xF4\x8F\xBF\xBF", 4, "\\U0010ffff"},
  };
  for (const Case &c : cases) {
    // 11 bytes hold the 10 characters of the escape plus its NUL.
    unsigned char out[11] = {};
    EXPECT_EQ(utf8_to_ucn(out, reinterpret_cast<const unsigned char *>(c.utf8)), c.want_len);
    EXPECT_STREQ(reinterpret_cast<char *>(out), c.want);
  }
}

// A lead byte followed by a non-continuation byte is an internal error.
TEST(SpellingDeathTest, Utf8ToUcnNeedsContinuationBytes)
{
  unsigned char out[11];
  EXPECT_DEATH(utf8_to_ucn(out, reinterpret_cast<const unsigned char *>("\xC3x")), "utf8_to_ucn");
}

TEST_F(Spelling, KindTextsAndHeaderNames)
{
  // With TF_DIGRAPH the alternate spelling is returned, and with TF_OPERATOR_NAME the word form.
  EXPECT_STREQ(token_kind_text(CPP_OPEN_BRACKET, TF_DIGRAPH), "<:");
  EXPECT_STREQ(token_kind_text(CPP_HASH_HASH, TF_DIGRAPH), "%:%:");
  EXPECT_STREQ(token_kind_text(CPP_CLOSE_BRACE, 0), "}");
  EXPECT_STREQ(token_kind_text(CPP_AMP_AMP, TF_OPERATOR_NAME), "and");
  // Kinds with no fixed spelling, such as names and padding, return the kind's own name.
  EXPECT_STREQ(token_kind_text(CPP_NAME, 0), "NAME");
  EXPECT_STREQ(token_kind_text(CPP_UTF8STRING_USERDEF, 0), "UTF8STRING_USERDEF");
  EXPECT_STREQ(token_kind_text(CPP_PADDING, 0), "PADDING");

  preproc_reader *r = start(LANG_XELC17, "<a.h>\n");
  // Lets the lexer read "<a.h>" as one header name; print_token writes it inside double quotes.
  r->state.header_brackets_ok = 1;
  testing::internal::CaptureStdout();
  print_token(_cpp_lex_token(r), stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"<a.h>\"");
}

TEST_F(Spelling, PrintedFormOnAStreamAndInMemory)
{
  // print_token and the form it writes into memory agree, for a name whose
  // escapes outgrow print_token's own small buffer too.
  std::string long_name, escaped;
  // 60 escapes of 10 characters each make 600 printed characters.
  for (int i = 0; i < 60; i++) {
    long_name += "\xC3\xA9";
    escaped += "\\U000000e9";
  }
  struct Case {
    preproc_lang lang;
    std::string text;
    std::string want;
    bool header_name;
  };
  const Case cases[] = {
      {LANG_XELC17, "<:", "<:", false},
      {LANG_XELC17, ">>=", ">>=", false},
      {LANG_CXX17, "and", "and", false},
      {LANG_XELC17, "caf\xC3\xA9", "caf\\U000000e9", false},
      {LANG_XELC17, long_name, escaped, false},
      {LANG_XELC17, "u8\"s\\n\"", "u8\"s\\n\"", false},
      {LANG_XELC17, "<a.h>", "\"<a.h>\"", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    preproc_reader *r = start(c.lang, c.text + "\n");
    r->state.header_brackets_ok = c.header_name;
    r->token_keep_depth = 1;
    const preproc_token *t = _cpp_lex_token(r);
    testing::internal::CaptureStdout();
    print_token(t, stdout);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
    // Two bytes past token_spell_len leave room for quotes added around a header name.
    std::string room(token_spell_len(t) + 2, '\0');
    unsigned char *base = reinterpret_cast<unsigned char *>(room.data());
    // write_printed_spelling returns the end of what it wrote, so the bytes compared are exactly
    // what it produced.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(base), write_printed_spelling(t, base) - base),
              c.want);
    r->token_keep_depth = 0;
  }
  // A padding token has no spelling, so nothing is written and the end equals the start.
  preproc_token padding = {};
  padding.type = CPP_PADDING;
  unsigned char out[8];
  EXPECT_EQ(write_printed_spelling(&padding, out), out);
}

// Padding cannot be spelled: write_token_spelling writes nothing, returns its buffer unchanged and
// reports one internal-compiler-error message naming the kind.
TEST_F(Spelling, UnspellableTokensReportAndWriteNothing)
{
  preproc_reader *r = start(LANG_XELC17, "");
  preproc_token padding = {};
  padding.type = CPP_PADDING;
  unsigned char out[8];
  EXPECT_EQ(write_token_spelling(r, &padding, out, false), out);
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_EQ(m_reports[0].level, LVL_ICE);
  EXPECT_EQ(m_reports[0].message, "unspellable token PADDING");
  EXPECT_EQ(token_val_kind(&padding), TVK_SOURCE);
}

// line_to_string joins the rest of the directive line into a heap string that the caller frees. A
// non-null name adds "#name " in front. Runs of spaces between tokens become one space, so "X  1 "
// becomes "X 1 ".
TEST_F(Spelling, LineToStringAndPrintRestOfLine)
{
  preproc_reader *r = start(LANG_XELC17, "X  1 \n");
  in_directive(r);
  unsigned char *text = line_to_string(r, reinterpret_cast<const unsigned char *>("define"));
  EXPECT_STREQ(reinterpret_cast<char *>(text), "#define X 1 ");
  free(text);

  r = start(LANG_XELC17, "a+b c\n");
  in_directive(r);
  // With no directive name, no '#' prefix is added.
  text = line_to_string(r, nullptr);
  EXPECT_STREQ(reinterpret_cast<char *>(text), "a+b c");
  free(text);

  // Long lines grow the buffer.
  std::string line;
  // 200 names of about 8 characters each give a line of well over a thousand characters.
  for (int i = 0; i < 200; i++)
    line += "name" + std::to_string(i) + " ";
  r = start(LANG_XELC17, line + "\n");
  in_directive(r);
  text = line_to_string(r, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), line);
  free(text);

  r = start(LANG_XELC17, "p ( q ) \n");
  in_directive(r);
  testing::internal::CaptureStdout();
  // Unlike line_to_string, this writes the final newline too.
  print_rest_of_line(r, stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "p ( q ) \n");
}

// Lexes eight tokens, "a a b ## ## "s" "s" "t"", and compares neighbours. Equal kind and text
// alone are not enough, because flags and, for "##", val.token_no also count.
TEST_F(Spelling, TokensEqual)
{
  preproc_reader *r = start(LANG_XELC17, "a a b ## ## \"s\" \"s\" \"t\"\n");
  r->token_keep_depth = 1;
  std::vector<preproc_token *> t;
  for (int i = 0; i < 8; i++)
    t.push_back(const_cast<preproc_token *>(_cpp_lex_token(r)));
  // The two "a" tokens are made to carry the same flags before the first comparison.
  t[0]->flags = t[1]->flags;
  EXPECT_TRUE(tokens_equal(t[0], t[1]));
  EXPECT_FALSE(tokens_equal(t[1], t[2]));
  EXPECT_TRUE(tokens_equal(t[3], t[4]));
  // Changing token_no on the second "##" makes it differ from the first.
  t[4]->val.token_no = 1;
  EXPECT_FALSE(tokens_equal(t[3], t[4]));
  EXPECT_TRUE(tokens_equal(t[5], t[6]));
  EXPECT_FALSE(tokens_equal(t[6], t[7]));
  // Flags count.
  t[2]->flags |= TF_STRINGIFY;
  // The copy matches t[2] in everything but its flags.
  preproc_token copy = *t[2];
  copy.flags = 0;
  EXPECT_FALSE(tokens_equal(t[2], &copy));
  r->token_keep_depth = 0;
}

}  // namespace
