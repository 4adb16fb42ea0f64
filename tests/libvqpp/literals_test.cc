/*
 * Tests the literal interpreter, covering escape handling into execution-charset bytes, joining
 * adjacent strings, and the value, signedness and character count of character constants. It also
 * covers counting source characters, the byte order of appended code units and the source range of
 * each character. Each test gets its reader from the fixture's reader(), which finishes options,
 * fixes wide output to little-endian and opens the execution converters before any interpreting
 * call. Table-driven tests clear the reports and build a fresh reader per row, so messages() holds
 * only that row's diagnostics.
 */
#include "literals.h"

#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class Literals : public lex_test {
protected:
  // Options are finished and wide byte order is fixed to little-endian before the converters open,
  // which is why the tables write wide units low byte first, as in L"ab" giving 61 00 00 00.
  preproc_reader *reader(preproc_lang lang = LANG_XELC17)
  {
    preproc_reader *r = make(lang);
    cpp_finish_options(r);
    r->options.wide_big_endian = false;
    open_execution_converters(r);
    return r;
  }

  // The expectations show the result as two lowercase hex digits and a space per byte, the
  // terminating zero included.
  std::string bytes(preproc_reader *r, const std::string &spelling, cpp_ttype kind)
  {
    return interpreted_bytes(r, spelling, kind);
  }
};

TEST_F(Literals, Escapes)
{
  struct Case {
    const char *spelling;
    cpp_ttype kind;
    const char *want;
    const char *want_messages;
  };
  const Case cases[] = {
      {"\"\\x41\"", CPP_STRING, "41 00 ", ""},
      {"\"\\x100\"", CPP_STRING, "00 00 ", "hex escape sequence out of range\n"},
      {"U\"\\x100\"", CPP_STRING32, "00 01 00 00 00 00 00 00 ", ""},
      {"\"\\101\\o{101}\"", CPP_STRING, "41 41 00 ", ""},
      {"\"\\o{}\"", CPP_STRING, "00 ", "empty delimited escape sequence\n"},
      {"\"\\o7\"", CPP_STRING, "37 00 ", "'\\o' not followed by '{'\n"},
      {"\"\\x{41}\\x{}\"", CPP_STRING, "41 00 ", "empty delimited escape sequence\n"},
      {"\"\\x\"", CPP_STRING, "00 ", "\\x used with no following hex digits\n"},
      {"\"\\x{41\"", CPP_STRING, "00 ", "'\\x{' not terminated with '}' after \\x{41\n"},
      {"\"\\777\"", CPP_STRING, "ff 00 ", "octal escape sequence out of range\n"},
      {"\"\\1234\"", CPP_STRING, "53 34 00 ", ""},
      {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"\\?\"", CPP_STRING,
       "07 08 0c 0a 0d 09 0b 5c 27 22 3f 00 ", ""},
      {"\"\\e\"", CPP_STRING, "1b 00 ", "non-ISO-standard escape sequence, '\\e'\n"},
      {"\"\\q\\(\"", CPP_STRING, "71 28 00 ", "unknown escape sequence: '\\q'\n"},
      {"\"\\\x01\"", CPP_STRING, "01 00 ", "unknown escape sequence: '\\001'\n"},
      {"\"\\u00e9\"", CPP_STRING, "c3 a9 00 ", ""},
      {"\"\\U0001F600\"", CPP_STRING, "f0 9f 98 80 00 ", ""},
      {"\"\\u{e9}\"", CPP_STRING, "c3 a9 00 ", ""},
      {"\"\\u0041\"", CPP_STRING, "01 00 ", "\\u0041 is not a valid universal character\n"},
      {"\"\\u00e\"", CPP_STRING, "01 00 ", "incomplete universal character name \\u00e\n"},
      {"\"\\ud800\"", CPP_STRING, "01 00 ", "\\ud800 is not a valid universal character\n"},
      {"\"\\u0024\"", CPP_STRING, "24 00 ", ""},
      {"L\"ab\"", CPP_WSTRING, "61 00 00 00 62 00 00 00 00 00 00 00 ", ""},
      {"u\"\\u00e9\"", CPP_STRING16, "e9 00 00 00 ", ""},
      {"u8R\"x(a\\n)x\"", CPP_UTF8STRING, "61 5c 6e 00 ", ""},
      {"'a'", CPP_CHAR, "61 00 ", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spelling);
    m_reports.clear();
    preproc_reader *r = reader();
    EXPECT_EQ(bytes(r, c.spelling, c.kind), c.want);
    EXPECT_EQ(messages(), c.want_messages);
  }
}

TEST_F(Literals, CxxAcceptsLowUcnsInLiterals)
{
  preproc_reader *r = reader(LANG_CXX17);
  EXPECT_EQ(bytes(r, "\"\\u0041\"", CPP_STRING), "41 00 ");
  EXPECT_EQ(messages(), "");
}

TEST_F(Literals, ConcatenatedStrings)
{
  preproc_reader *r = reader();
  // Each length counts the quotes, 4 for "ab" and 6 for "\x63", and the two pieces join into "abc"
  // with a single terminator.
  cpp_string from[] = {{4, reinterpret_cast<const unsigned char *>("\"ab\"")},
                       {6, reinterpret_cast<const unsigned char *>("\"\\x63\"")}};
  cpp_string to = {};
  ASSERT_TRUE(interpret_string(r, from, 2, &to, CPP_STRING));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(to.text), to.len), std::string("abc\0", 4));
  // The interpreted text is left to the caller, who releases it with free.
  free(const_cast<unsigned char *>(to.text));
}

TEST_F(Literals, CharacterConstants)
{
  struct Case {
    preproc_lang lang;
    const char *spelling;
    cpp_ttype kind;
    uint32_t want;
    unsigned want_seen;
    int want_unsigned;
    const char *want_messages;
  };
  // Multi-character values pack earlier characters into higher bytes: 'ab' is 0x61*256+0x62 and is
  // signed. 'abcde' keeps only the last four, giving 0x62636465. A prefixed multi-character
  // literal keeps just its last character. In C++ 'é' encodes to the two UTF-8 bytes c3 a9,
  // combined as 0xc3a9 with two characters seen.
  const Case cases[] = {
      {LANG_XELC17, "'a'", CPP_CHAR, 'a', 1, 1, ""},
      {LANG_XELC17, "'\\xff'", CPP_CHAR, 0xff, 1, 1, ""},
      {LANG_XELC17, "'ab'", CPP_CHAR, 'a' * 256 + 'b', 2, 0,
       "multi-character character constant\n"},
      {LANG_XELC17, "'abcde'", CPP_CHAR, ('b' << 24) | ('c' << 16) | ('d' << 8) | 'e', 4, 0,
       "multi-character literal with 5 characters exceeds 'int' size of 4 bytes\n"},
      {LANG_XELC17, "u8'ab'", CPP_UTF8CHAR, 'b', 1, 1,
       "multi-character literal cannot have an encoding prefix\n"},
      {LANG_XELC17, "''", CPP_CHAR, 0, 0, 0, "empty character constant\n"},
      {LANG_XELC17, "L'\\xffffffff'", CPP_WCHAR, 0xffffffff, 1, 1, ""},
      {LANG_XELC17, "u'ab'", CPP_CHAR16, 'b', 1, 1,
       "multi-character literal cannot have an encoding prefix\n"},
      {LANG_CXX17, "'\\u00e9'", CPP_CHAR, 0xc3a9, 2, 0,
       "character not encodable in a single execution character code unit\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spelling);
    m_reports.clear();
    preproc_reader *r = reader(c.lang);
    // The multi-character warning rows depend on this option being on.
    r->options.warn_multichar = 1;
    preproc_token t = {};
    t.type = c.kind;
    t.val.str.len = (uint32_t)strlen(c.spelling);
    t.val.str.text = reinterpret_cast<const unsigned char *>(c.spelling);
    // The value 99 is a sentinel, so each row shows that both outputs are written, even for the
    // empty constant.
    unsigned seen = 99;
    int is_unsigned = 99;
    EXPECT_EQ(interpret_char_constant(r, &t, &seen, &is_unsigned), c.want);
    EXPECT_EQ(seen, c.want_seen);
    EXPECT_EQ(is_unsigned, c.want_unsigned);
    EXPECT_EQ(messages(), c.want_messages);
  }
}

TEST_F(Literals, CountingSourceCharacters)
{
  preproc_reader *r = reader();
  // The seven bytes of spelling count as four.
  const char *text = "'\xC3\xA9x\\n'";
  EXPECT_EQ(
      count_literal_chars(r, strlen(text), reinterpret_cast<const unsigned char *>(text), CPP_CHAR),
      4u);
  EXPECT_EQ(messages(), "");
}

TEST_F(Literals, AppendCodeUnitByteOrder)
{
  preproc_reader *r = reader();
  // The buffer starts from a one-byte malloc, so the seven bytes appended below must grow it.
  conversion_buffer b = {static_cast<unsigned char *>(malloc(1)), 1, 0};
  // A 32-bit unit with little-endian order comes out 04 03 02 01.
  append_code_unit(r, 0x01020304, &b, 32);
  // The option is read on each call, so the 16-bit unit that follows is written 01 02 and the
  // 8-bit unit has no order to choose.
  r->options.wide_big_endian = true;
  append_code_unit(r, 0x0102, &b, 16);
  append_code_unit(r, 0x41, &b, 8);
  std::string got(reinterpret_cast<char *>(b.m_text), b.m_length);
  EXPECT_EQ(got, std::string("\x04\x03\x02\x01\x01\x02\x41", 7));
  free(b.m_text);
}

TEST_F(Literals, RangesOfEachCharacter)
{
  preproc_reader *r = reader();
  // Entering a file gives the column locations below a map to expand against.
  location_t line = m_table.enter_file("t.c", 1);
  (void)line;
  struct Case {
    const char *spelling;
    unsigned first_column;
    const char *want;  // start-finish columns of each range
  };
  // Ranges follow source characters: an escape gets one range spanning its spelling even when it
  // yields several bytes, e.g. \U0001F600 at 13-22. Raw UTF-8 é gets one range per byte column
  // (23, 24). The last range in each row is the closing quote, standing for the terminator. In the
  // raw string, u8R"( fills columns 1-5, so a and b are 6 and 7, and the quote after ) is 9.
  const Case cases[] = {
      {"\"0123456789\"", 9, "10-10 11-11 12-12 13-13 14-14 15-15 16-16 17-17 18-18 19-19 20-20 "},
      {"\"a\\x41\\u00e9\\U0001F600\xC3\xA9\"", 1, "2-2 3-6 7-12 13-22 23-23 24-24 25-25 "},
      {"u8R\"(ab)\"", 1, "6-6 7-7 9-9 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spelling);
    substring_ranges ranges;
    // Locations start at the column of the opening quote or prefix.
    literal_location_reader loc = make_literal_location_reader(m_table.column(c.first_column), 0);
    cpp_string from = {strlen(c.spelling), reinterpret_cast<const unsigned char *>(c.spelling)};
    // A null return means success. Refusals come back as a message string, as the next test shows.
    EXPECT_EQ(interpret_string_ranges(r, &from, &loc, 1, &ranges, CPP_STRING), nullptr);
    std::string got;
    for (int i = 0; i < ranges.get_num_ranges(); i++) {
      expanded_location s = linemap_expand_location(
          &m_table.set, linemap_find_map(&m_table.set, ranges.get_range(i).m_start),
          ranges.get_range(i).m_start);
      expanded_location f = linemap_expand_location(
          &m_table.set, linemap_find_map(&m_table.set, ranges.get_range(i).m_finish),
          ranges.get_range(i).m_finish);
      got += std::to_string(s.column) + "-" + std::to_string(f.column) + " ";
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Literals, RangeRefusals)
{
  // Unquoted text fails the inner interpretation without a report, and a reader whose execution
  // charset is UTF-16BE is refused ranges outright.
  preproc_reader *r = reader();
  m_table.enter_file("t.c", 1);
  substring_ranges ranges;
  literal_location_reader loc = make_literal_location_reader(m_table.column(1), 0);
  cpp_string name = {3, reinterpret_cast<const unsigned char *>("abc")};
  EXPECT_STREQ(interpret_string_ranges(r, &name, &loc, 1, &ranges, CPP_STRING),
               "cpp_interpret_string_1 failed");
  EXPECT_EQ(messages(), "");

  preproc_reader *utf16 = make(LANG_XELC17);
  utf16->options.exec_charset = "UTF-16BE";
  open_execution_converters(utf16);
  cpp_string s = {3, reinterpret_cast<const unsigned char *>("\"a\"")};
  EXPECT_STREQ(interpret_string_ranges(utf16, &s, &loc, 1, &ranges, CPP_STRING),
               "execution character set != source character set");
}

// Ranges without location readers are a caller's mistake.
void ranges_without_readers()
{
  test_line_table table;
  preproc_reader *r = cpp_new_reader(LANG_XELC17, nullptr, &table.set, nullptr);
  substring_ranges ranges;
  cpp_string s = {3, reinterpret_cast<const unsigned char *>("\"a\"")};
  // Asking for ranges with null location readers ends the process, and the death test matches the
  // function name in its output.
  cpp_interpret_string_1(r, &s, 1, nullptr, CPP_STRING, nullptr, &ranges);
}

TEST(LiteralsDeathTest, RangesAndReadersGoTogether)
{
  EXPECT_DEATH(ranges_without_readers(), "cpp_interpret_string_1");
}

}  // namespace
