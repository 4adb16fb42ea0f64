/*
 * Tests column arithmetic over UTF-8 text and the character tables beneath it: whole-run widths,
 * conversions between byte and display columns, the span a character covers, step-by-step
 * advancing, the width, combining and printable tables, and strict and lenient UTF-8 decoding.
 * Most width checks use tab8, a policy with tab stops every 8 columns and cpp_wcwidth as the
 * per-character width; a few build a policy with another tab stop or a wider undecoded-byte width.
 * The strict validator is compared, sequence by sequence, against the output of an external Python
 * oracle.
 */
#include "widths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shared by most tests, so each measurement below assumes tab stops at 8.
const cpp_char_column_policy tab8(8, cpp_wcwidth);

// Views the string's bytes as unsigned, the form the width and UTF-8 functions take; the string
// must outlive the pointer.
const unsigned char *bytes(const std::string &s)
{
  return (const unsigned char *)s.data();
}

TEST(DisplayWidth, MeasuresRunsAtTabStop8)
{
  struct Case { const char *what; std::string text; int want; };
  // Undecodable bytes count one column each, so the broken sequence spans 8, the stray
  // continuation bytes 2 and the truncated tail 3; control bytes also take one each, a combining
  // diaeresis adds nothing to its base, and emoji and CJK take two.
  const Case cases[] = {
    {"broken four-byte sequence", std::string("\xF0\x21\x9F\x21\x98\x21\x82\x21", 8), 8},
    {"control bytes", std::string("\r\n\v\0\1", 5), 5},
    {"pi", "\xCF\x80", 1},
    {"emoji", "\xF0\x9F\x98\x82", 2},
    {"precomposed y diaeresis", "\xC3\xBF", 1},
    {"y and combining diaeresis", "y\xCC\x88", 1},
    {"CJK ideograph", "\xE4\xB8\xBA", 2},
    {"ascii", "abc", 3},
    {"pi space abc", "\xCF\x80 abc", 5},
    {"lone continuation bytes", "\x80\x80", 2},
    {"truncated sequence at end", "a\xE4\xB8", 3},
    {"empty", "", 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(cpp_display_width(bytes(c.text), c.text.size(), tab8), c.want);
    }
}

TEST(DisplayWidth, TabsRunToTheNextStop)
{
  const std::string text = "\tabc\td";
  struct Case { int tabstop; int want; };
  // Tabs jump to the next multiple of the stop: at 3 the text runs tab to 3, abc to 6, tab to 9, d
  // to 10; at 8 it runs 8, 11, 16, 17; at 1 each tab is a single column.
  const Case cases[] = {{1, 6}, {3, 10}, {8, 17}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.tabstop);
      cpp_char_column_policy policy(c.tabstop, cpp_wcwidth);
      EXPECT_EQ(cpp_display_width(bytes(text), text.size(), policy), c.want);
    }
  // Display column 7 falls inside the opening tab, which covers columns 1-8, so the byte column is
  // 1, the end of the tab.
  EXPECT_EQ(cpp_display_column_to_byte_column(bytes(text), text.size(), 7, tab8), 1);
}

TEST(DisplayWidth, UndecodableByteWidthComesFromThePolicy)
{
  cpp_char_column_policy escaped(8, cpp_wcwidth);
  escaped.m_undecoded_byte_width = 4;
  // The literal is split so that the hex escape \xFF does not swallow the b as another hex digit.
  const std::string text = "a\xFF" "b";
  // One column for a, four for the undecodable byte under this policy, one for b.
  EXPECT_EQ(cpp_display_width(bytes(text), text.size(), escaped), 6);
}

TEST(DisplayWidth, ByteColumnToDisplayColumn)
{
  struct Case { const char *what; std::string text; int byte_col; int want; };
  // Past the end each byte counts one column: "π abc" is 6 bytes over 5 columns, so byte column
  // 106 gives 5 + 100 = 105. The emoji is 4 bytes and 2 columns, so 5 bytes reach column 3.
  const Case cases[] = {
    {"beyond the end counts one each", "\xCF\x80 abc", 106, 105},
    {"empty run, far column", "", 10000, 10000},
    {"column 0", "\xCF\x80 abc", 0, 0},
    {"column 0 of empty run", "", 0, 0},
    {"inside the text", "\xF0\x9F\x98\x82 x", 5, 3},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(cpp_byte_column_to_display_column(bytes(c.text), c.text.size(), c.byte_col, tab8),
                c.want);
    }
}

TEST(DisplayWidth, ColumnsOfTheCharacterAtAByteColumn)
{
  // "\tx" then U+65E5 (3 bytes), 'e' and U+0301 (2 bytes), U+1F602 (4 bytes),
  // a stray byte: columns 1-8, 9, 10-11, 12, none, 13-14, 15.
  const std::string line = "\tx\xE6\x97\xA5" "e\xCC\x81\xF0\x9F\x98\x82\xFF";
  cpp_char_column_policy escaped(8, cpp_wcwidth);
  escaped.m_undecoded_byte_width = 4;
  cpp_char_column_policy tab4(4, cpp_wcwidth);
  struct Case { const char *what; const cpp_char_column_policy &policy; std::string text;
                int byte_col; int first, last; };
  // A tab covers every column up to its stop; a multibyte character gives the same span from any
  // of its bytes; the combining mark at byte 7 reports its base's column 12; past the end, byte 14
  // maps to 16 and byte 20 six further, to 22.
  const Case cases[] = {
    {"a tab", tab8, line, 1, 1, 8},
    {"a tab at width 4", tab4, line, 1, 1, 4},
    {"after a tab", tab8, line, 2, 9, 9},
    {"first byte of a wide character", tab8, line, 3, 10, 11},
    {"last byte of a wide character", tab8, line, 5, 10, 11},
    {"a combining mark sits on its base", tab8, line, 7, 12, 12},
    {"an emoji by any byte", tab8, line, 10, 13, 14},
    {"a stray byte", tab8, line, 13, 15, 15},
    {"a stray byte escaped", escaped, line, 13, 15, 18},
    {"a mark at the start of a line", tab8, "\xCC\x81x", 1, 1, 1},
    {"just past the end", tab8, line, 14, 16, 16},
    {"beyond the end", tab8, line, 20, 22, 22},
    {"column 0", tab8, line, 0, 0, 0},
    {"an unreadable line", tab8, "", 7, 7, 7},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      display_column_span span =
        cpp_byte_column_to_display_span(bytes(c.text), c.text.size(), c.byte_col, c.policy);
      EXPECT_EQ(span.m_first, c.first);
      EXPECT_EQ(span.m_last, c.last);
    }
}

TEST(DisplayWidth, DisplayColumnToByteColumn)
{
  const std::string emoji = "\xF0\x9F\x98\x82 \xF0\x9F\x98\x82 hello";
  // Emoji, space, emoji, space, hello: 15 bytes over 11 columns.
  ASSERT_EQ(emoji.size(), 15u);
  struct Case { const char *what; std::string text; int display_col; int want; };
  // A column inside or at the end of a wide character maps to the byte after it, 4; columns past
  // the end add a byte each, so 111 gives 15 + 100 = 115; negative columns clamp to 0.
  const Case cases[] = {
    {"inside a wide character", emoji, 1, 4},
    {"end of a wide character", emoji, 2, 4},
    {"end of text", emoji, 11, 15},
    {"beyond the end", emoji, 111, 115},
    {"empty run, far column", "", 10000, 10000},
    {"column 0", "", 0, 0},
    {"negative column", emoji, -3, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(cpp_display_column_to_byte_column(bytes(c.text), c.text.size(), c.display_col, tab8),
                c.want);
    }
}

TEST(DisplayWidth, AdvanceReportsEachCharacter)
{
  const std::string text = "\t\xCF\x80\xFF";
  cpp_display_width_computation dw(bytes(text), text.size(), tab8);
  struct Step { int width; size_t bytes; bool valid; cppchar_t ch; };
  // The tab is one byte and eight columns, π two bytes and one column, and 0xFF a one-byte
  // undecoded step of width one, for 10 columns in all; m_ch is checked only on valid steps.
  const Step steps[] = {{8, 1, true, '\t'}, {1, 2, true, 0x3C0}, {1, 1, false, 0}};
  for (const Step &s : steps)
    {
      decoded_char ch;
      // The byte count before each step must equal the start the step reports, tying
      // advance_codepoint to the running total.
      const unsigned char *before = bytes(text) + dw.bytes_processed();
      EXPECT_EQ(dw.advance_codepoint(&ch), s.width);
      EXPECT_EQ(ch.m_start_byte, before);
      EXPECT_EQ((size_t)(ch.m_next_byte - ch.m_start_byte), s.bytes);
      EXPECT_EQ(ch.m_valid_ch, s.valid);
      if (s.valid) {
        EXPECT_EQ(ch.m_ch, s.ch);
      }
    }
  EXPECT_TRUE(dw.done());
  EXPECT_EQ(dw.display_cols_processed(), 10);
}

TEST(DisplayWidth, AdvanceColumnsOvershootsWideCharactersAndStopsAtTheEnd)
{
  const std::string text = "a\xE4\xB8\xBA" "b";
  cpp_display_width_computation dw(bytes(text), text.size(), tab8);
  // advance_columns returns the columns actually consumed: more than asked when a wide character
  // cannot be split, fewer when the text runs out.
  EXPECT_EQ(dw.advance_columns(0), 0);
  EXPECT_EQ(dw.advance_columns(2), 3);  // 'a' then the wide character
  EXPECT_EQ(dw.advance_columns(5), 1);  // only 'b' is left
  EXPECT_TRUE(dw.done());
}

TEST(DisplayWidthDeathTest, BadPolicyIsAnInternalError)
{
  const cpp_char_column_policy no_tab(0, cpp_wcwidth);
  const cpp_char_column_policy no_cb(8, nullptr);
  // A tab stop of 0 or a null width callback must abort with an internal error naming
  // cpp_display_width_computation before anything is measured.
  EXPECT_DEATH(cpp_display_width(bytes("a"), 1, no_tab), "in cpp_display_width_computation");
  EXPECT_DEATH(cpp_display_width(bytes("a"), 1, no_cb), "in cpp_display_width_computation");
}

TEST(CharacterTables, WidthCombiningAndPrintable)
{
  struct Case { cppchar_t c; int width; bool combining; bool printable; };
  // Each code point is checked in all three tables at once; the rows pin edges such as zero-width
  // characters that are not combining, a wide character the printable table rejects, and width 1
  // for controls, surrogates, private use and unassigned code points.
  const Case cases[] = {
    {0, 1, false, false},
    {'a', 1, false, true},
    {0x7F, 1, false, false},
    {0xAD, 1, false, false},        // soft hyphen: one column below U+0300
    {0x2FF, 1, false, true},
    {0x300, 0, true, true},
    {0x306, 0, true, true},
    {0x308, 0, true, true},
    {0x34F, 0, false, true},        // grapheme joiner: no combining class
    {0x600, 1, false, false},       // prepended number sign
    {0x1160, 0, false, true},       // Hangul medial vowel
    {0x200B, 0, false, false},
    {0x2028, 1, false, false},      // line separator
    {0x3248, 2, false, true},
    {0x4E3A, 2, false, true},
    {0xD800, 1, false, false},      // surrogate
    {0xE000, 1, false, false},      // private use
    {0x1F602, 2, false, true},
    {0x3134F, 1, false, false},     // unassigned in plane 3
    {0x323AF, 2, false, false},     // assigned after the combining/printable data
    {0xE0001, 0, false, false},
    {0xE0100, 0, false, true},      // variation selector
    {0x10FFFF, 1, false, false},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.c);
      EXPECT_EQ(cpp_wcwidth(c.c), c.width);
      EXPECT_EQ(cpp_is_combining_char(c.c), c.combining);
      EXPECT_EQ(char_is_printable(c.c), c.printable);
    }
}

TEST(Utf8, ValidityMatchesStrictDecodingOnEveryShortSequence)
{
  // The test reads the oracle's output as one byte per sequence, nonzero meaning valid, for every
  // 1-, 2- and 3-byte sequence in turn: 256 + 65536 + 16777216 bytes, checked for full length and
  // a zero exit status.
  const std::string cmd = "python3 " VORQ_SOURCE_DIR "/tests/libvqpp/utf8_oracle.py";
  FILE *oracle = popen(cmd.c_str(), "r");
  ASSERT_NE(oracle, nullptr);
  std::vector<unsigned char> want(256 + 65536 + 16777216);
  size_t got = fread(want.data(), 1, want.size(), oracle);
  ASSERT_EQ(pclose(oracle), 0);
  ASSERT_EQ(got, want.size());
  size_t index = 0;
  size_t mismatches = 0;
  // index walks that output in the same order: all one-byte values, then all two-byte, then all
  // three-byte, each counted upward.
  for (size_t n = 1; n <= 3; n++)
    {
      const uint32_t count = 1u << (8 * n);
      for (uint32_t v = 0; v < count; v++, index++)
        {
          unsigned char seq[3];
          for (size_t i = 0; i < n; i++)
            seq[i] = (unsigned char)(v >> (8 * (n - 1 - i)));
          // Only the first ten mismatches are reported, which bounds the output while the count
          // still fails the test.
          if (cpp_valid_utf8_p(seq, n) != (want[index] != 0) && mismatches++ < 10)
            ADD_FAILURE() << "length " << n << " value " << std::hex << v;
        }
    }
  EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8, FourByteBoundariesAndLongForms)
{
  struct Case { const char *what; std::string seq; bool valid; };
  // Four-byte forms are checked by hand at the ends of the valid range; the empty sequence counts
  // as valid.
  const Case cases[] = {
    {"U+10000", "\xF0\x90\x80\x80", true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"overlong NUL", "\xC0\x80", false},
    {"lone continuation", "\x80", false},
    {"cut-off four-byte", "\xF0\x9F\x98", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    {"six-byte form", "\xFC\x84\x80\x80\x80\x80", false},
    {"empty", "", true},
    {"mixed text", "a\xCF\x80\xE4\xB8\xBA\xF0\x9F\x98\x82", true},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(cpp_valid_utf8_p(bytes(c.seq), c.seq.size()), c.valid);
    }
}

TEST(Utf8, LenientDecoderAcceptsLongForms)
{
  struct Case { const char *what; std::string seq; utf8_decode_status status; cppchar_t c; };
  const Case cases[] = {
    {"above U+10FFFF", "\xF4\x90\x80\x80", UTF8_DECODED, 0x110000},
    {"five-byte form", "\xF8\x88\x80\x80\x80", UTF8_DECODED, 0x200000},
    {"largest six-byte form", "\xFD\xBF\xBF\xBF\xBF\xBF", UTF8_DECODED, 0x7FFFFFFF},
    {"overlong five-byte", "\xF8\x87\xBF\xBF\xBF", UTF8_INVALID, 0},
    {"overlong six-byte", "\xFC\x83\xBF\xBF\xBF\xBF", UTF8_INVALID, 0},
    {"surrogate", "\xED\xBF\xBF", UTF8_INVALID, 0},
    {"FE", "\xFE\x80", UTF8_INVALID, 0},
    {"bad continuation", "\xE4\x41\xBA", UTF8_INVALID, 0},
    {"cut off", "\xE4\xB8", UTF8_INCOMPLETE, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const unsigned char *p = bytes(c.seq);
      cppchar_t ch = 0;
      // The lenient decoder accepts code points above U+10FFFF and five- and six-byte forms but
      // still rejects overlong forms, surrogates, FE and bad continuations; the pointer moves past
      // the sequence only on success, and a cut-off sequence is incomplete rather than invalid.
      EXPECT_EQ(decode_utf8_char(&p, c.seq.size(), &ch), c.status);
      if (c.status == UTF8_DECODED)
        {
          EXPECT_EQ(ch, c.c);
          EXPECT_EQ(p, bytes(c.seq) + c.seq.size());
        }
      else
        EXPECT_EQ(p, bytes(c.seq));
    }
}

TEST(Utf8, ByteOrderMark)
{
  struct Case { std::string text; int want; };
  const Case cases[] = {
    {"\xEF\xBB\xBF", 3}, {"\xEF\xBB\xBFint", 3}, {"\xEF\xBB", 0}, {"int", 0}, {"", 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.text);
      // Only the full three-byte mark at the very start counts; its first two bytes alone give 0.
      EXPECT_EQ(utf8_bom_length(bytes(c.text), c.text.size()), c.want);
    }
}

}  // namespace
