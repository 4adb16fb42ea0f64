/*
 * Checks that each source display policy reports the same width for a character as it prints, and
 * that make_policy builds its policy from a diagnostic context and a rich_location. measure_first
 * measures and prints one character the way the caret code does: a display-width computation
 * decodes the character, and the policy's print callback renders it. Three fixed policies cover
 * plain output, code-point escapes and byte escapes.
 */
#include "vorq/source-display-policy.h"

#include <string>

#include "support/diagnostics.h"
#include "support/quote-fixture.h"
#include "vorq/diagnostic.h"
#include "vorq/pretty-print.h"

namespace {

// Holds the columns the width computation advanced over and the text the print callback produced,
// both for the same character.
struct measured {
  int width;
  std::string printed;
};

// Measures and prints the first character of the bytes under the policy.
measured measure_first(const std::string &bytes, const source_display_policy &policy)
{
  // The computation reads raw bytes, so the chars are viewed as unsigned. advance_codepoint
  // consumes only the first character and fills ch with what it decoded.
  cpp_display_width_computation dw(reinterpret_cast<const unsigned char *>(bytes.data()),
                                   bytes.size(), policy);
  decoded_char ch;
  int width = dw.advance_codepoint(&ch);
  pp_printer pp;
  policy.m_print_cb(&pp, ch);
  return {width, pp_formatted_text(&pp)};
}

// The arguments line up with the fields MakePolicy checks: tab stop, width of an undecodable byte,
// width callback and print callback. The escaping policies give an undecodable byte 4 columns,
// which is the length of an escape such as "<80>".
const source_display_policy plain(8, 1, cpp_wcwidth, plain_print_char);
const source_display_policy unicode(8, 4, escape_unicode_width, escape_unicode_print);
const source_display_policy bytes(8, 4, escape_bytes_width, escape_bytes_print);

TEST(SourceDisplayPolicy, WidthsAgreeWithWhatIsPrinted)
{
  struct Case {
    const char *what;
    std::string bytes;
    measured want_plain, want_unicode, want_bytes;
  };
  // Each row gives width and printed text under plain, unicode and bytes, in that order. Plain
  // prints NUL and CR as one blank and passes every other byte through, even invalid ones.
  const Case cases[] = {
      {"letter", "a", {1, "a"}, {1, "a"}, {1, "a"}},
      {"space", " ", {1, " "}, {1, " "}, {1, " "}},
      {"tilde", "~", {1, "~"}, {1, "~"}, {1, "~"}},
      {"NUL", std::string(1, '\0'), {1, " "}, {8, "<U+0000>"}, {4, "<00>"}},
      {"carriage return", "\r", {1, " "}, {8, "<U+000D>"}, {4, "<0d>"}},
      {"DEL", "\x7f", {1, "\x7f"}, {8, "<U+007F>"}, {4, "<7f>"}},
      {"pi", "π", {1, "π"}, {8, "<U+03C0>"}, {8, "<cf><80>"}},
      {"wide", "🙂", {2, "🙂"}, {9, "<U+1F642>"}, {16, "<f0><9f><99><82>"}},
      {"last code point",
       "\xf4\x8f\xbf\xbf",
       {1, "\xf4\x8f\xbf\xbf"},
       {10, "<U+10FFFF>"},
       {16, "<f4><8f><bf><bf>"}},
      {"stray byte", "\x80", {1, "\x80"}, {4, "<80>"}, {4, "<80>"}},
      {"byte 0xff", "\xff", {1, "\xff"}, {4, "<ff>"}, {4, "<ff>"}},
      // Five- and six-byte forms decode; their escapes are wider than those
      // of any valid code point.
      {"five-byte form",
       "\xf8\x88\x80\x80\x80",
       {1, "\xf8\x88\x80\x80\x80"},
       {10, "<U+200000>"},
       {20, "<f8><88><80><80><80>"}},
      {"six-byte form",
       "\xfc\x84\x80\x80\x80\x80",
       {1, "\xfc\x84\x80\x80\x80\x80"},
       {11, "<U+4000000>"},
       {24, "<fc><84><80><80><80><80>"}},
      {"largest six-byte form",
       "\xfd\xbf\xbf\xbf\xbf\xbf",
       {1, "\xfd\xbf\xbf\xbf\xbf\xbf"},
       {12, "<U+7FFFFFFF>"},
       {24, "<fd><bf><bf><bf><bf><bf>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [policy, want] :
         {std::pair{&plain, &c.want_plain}, std::pair{&unicode, &c.want_unicode},
          std::pair{&bytes, &c.want_bytes}}) {
      measured got = measure_first(c.bytes, *policy);
      EXPECT_EQ(got.width, want->width);
      EXPECT_EQ(got.printed, want->printed);
      // Escapes are pure ASCII, so for them the width must equal the byte count: "<U+03C0>" is 8
      // columns and 8 bytes. Plain is skipped because "π" prints two bytes in one column.
      if (policy != &plain) {
        EXPECT_EQ(size_t(got.width), got.printed.size());
      }
    }
  }
}

TEST(SourceDisplayPolicy, PrintableAsciiIsNeverEscaped)
{
  for (int c = 0x20; c <= 0x7e; c++) {
    std::string text(1, char(c));
    EXPECT_EQ(measure_first(text, unicode).printed, text);
    EXPECT_EQ(measure_first(text, bytes).printed, text);
    EXPECT_EQ(escape_unicode_width(cppchar_t(c)), 1);
    EXPECT_EQ(escape_bytes_width(cppchar_t(c)), 1);
  }
}

TEST(MakePolicy, EscapingFollowsTheRichLocationAndTheContext)
{
  start_test_diagnostics("vorqxx");
  diag_context *context = active_diag_context;
  // Tab width 3 differs from the fixed policies' 8, so the m_tabstop check proves that the value
  // comes from the context.
  context->m_tab_width = 3;
  rich_location richloc(nullptr, NO_LOCATION);
  struct Case {
    bool escape;
    int style;
    int want_undecoded;
    int (*want_width)(cppchar_t);
    print_decoded_char_fn want_print;
  };
  static const Case cases[] = {
      {false, ESCAPE_STYLE_BYTES, 1, cpp_wcwidth, plain_print_char},
      {true, ESCAPE_STYLE_UNICODE, 4, escape_unicode_width, escape_unicode_print},
      {true, ESCAPE_STYLE_BYTES, 4, escape_bytes_width, escape_bytes_print},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.style + 10 * c.escape);
    richloc.set_escape_on_output(c.escape);
    context->m_escape_style = c.style;
    source_display_policy policy = make_policy(*context, richloc);
    EXPECT_EQ(policy.m_tabstop, 3);
    EXPECT_EQ(policy.m_undecoded_byte_width, c.want_undecoded);
    EXPECT_EQ(policy.m_width_cb, c.want_width);
    EXPECT_EQ(policy.m_print_cb, c.want_print);
  }
  // Style 2 matches none of the rows above. It is accepted while escaping is off, and make_policy
  // dies with an internal error only once escaping is requested.
  context->m_escape_style = 2;
  richloc.set_escape_on_output(false);
  make_policy(*context, richloc);
  richloc.set_escape_on_output(true);
  EXPECT_DEATH(make_policy(*context, richloc), "in make_policy");
  finish_context(context);
}

class EscapedQuote : public quote_test {};

INSTANTIATE_TEST_SUITE_P(RangeBits, EscapedQuote, ::testing::Values(0u, 5u));

// Carets after a five- or six-byte form stay under their character.
TEST_P(EscapedQuote, CaretsAfterLongFormsStayAligned)
{
  // Byte columns: 'a' is at 1, the five-byte form at 2–6, 'b' at 7, the six-byte form at 8–13 and
  // 'c' at 14. The carets at 7 and 14 therefore point at 'b' and 'c'.
  map_source("t.c", "a\xf8\x88\x80\x80\x80"
                    "b\xfc\x84\x80\x80\x80\x80"
                    "c\n");
  struct Case {
    int style;
    std::string want;
  };
  // The leading blank is the margin. With unicode escapes, 10 tildes cover "<U+200000>", the caret
  // sits under 'b', 11 blanks cover "<U+4000000>" and the second caret sits under 'c'. Byte
  // escapes widen these to 5×4 = 20 and 6×4 = 24 columns.
  const Case cases[] = {
      {ESCAPE_STYLE_UNICODE, join_rows({" a<U+200000>b<U+4000000>c", "  ~~~~~~~~~~^           ^"})},
      {ESCAPE_STYLE_BYTES,
       join_rows({" a<f8><88><80><80><80>b<fc><84><80><80><80><80>c",
                  "  " + std::string(20, '~') + "^" + std::string(24, ' ') + "^"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.style);
    context()->m_escape_style = c.style;
    rich_location richloc(lines(), at(1, 7));
    richloc.append_range(span(1, 2, 6, 2), RANGE_NO_CARET);
    richloc.append_range(at(1, 14), RANGE_WITH_CARET);
    richloc.set_escape_on_output(true);
    EXPECT_EQ(quote(richloc), c.want);
  }
}

}  // namespace
