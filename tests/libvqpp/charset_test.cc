/*
 * Tests character set conversion. open_charset_converter picks a built-in converter for UTF-8 to
 * and from UTF-16 or UTF-32, convert_copy for a pair of the same or unknown charsets, and iconv
 * for other pairs. A conversion appends to a conversion_buffer that already holds text, and a
 * failure sets errno and keeps that buffer as it was. convert_input_buffer turns a source file's
 * bytes into UTF-8 text followed by a final byte and zero padding, and strips a byte-order mark.
 * The execution converters are chosen from the reader's options, and the system iconv command
 * serves as the reference output.
 */
#include "charset.h"

#include "reader-fixture.h"
#include "reader.h"
#include "support/run.h"
#include "token-kinds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string as_string(const conversion_buffer &b)
{
  return std::string((const char *)b.m_text, b.m_length);
}

const unsigned char *bytes(const std::string &s)
{
  return (const unsigned char *)s.data();
}

// Converts through the converter that open_charset_converter picks for the
// pair; the buffer starts with some earlier output that must be kept.
struct Converted
{
  bool ok;
  int error;
  std::string out;
};

Converted convert(const char *to, const char *from, const std::string &in)
{
  // A null reader means problems are not reported anywhere.
  charset_converter cv = open_charset_converter(nullptr, to, from);
  // The buffer starts with two bytes, "<>", both filled, so any output has to grow the block and
  // keep the prefix.
  conversion_buffer buf = {(unsigned char *)malloc(2), 2, 2};
  memcpy(buf.m_text, "<>", 2);
  // errno is cleared first, so a converter that fails without setting errno shows up as 0.
  errno = 0;
  bool ok = cv.m_func(cv.m_cd, bytes(in), in.size(), &buf);
  Converted result = {ok, ok ? 0 : errno, as_string(buf)};
  free(buf.m_text);
  // Only iconv converters hold a descriptor that must be closed.
  if (cv.m_func == convert_with_iconv)
    iconv_close(cv.m_cd);
  return result;
}

// The output of the system's iconv command converting `in`.
std::string iconv_command(const char *from, const char *to, const std::string &in)
{
  run_options options;
  options.args = {"-f", from, "-t", to};
  options.stdin_text = in;
  run_result r = run_program("/usr/bin/iconv", options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

const std::string joy = "\xF0\x9F\x98\x82";  // U+1F602

TEST(Converters, BuiltInConversions)
{
  struct Case { const char *to; const char *from; std::string in; std::string want; };
  // The UTF-16 pair for U+1F602 works out as follows: 0x1F602 − 0x10000 = 0xF602. The high unit is
  // 0xD800 + (0xF602 >> 10) = 0xD83D, and the low unit is 0xDC00 + (0xF602 & 0x3FF) = 0xDE02. The
  // built-ins also accept the old five- and six-byte UTF-8 forms between UTF-8 and UTF-32, and a
  // utf-8 to UTF-8 pair copies even invalid bytes.
  const Case cases[] = {
    {"UTF-16BE", "UTF-8", joy, std::string("\xD8\x3D\xDE\x02", 4)},
    {"UTF-16LE", "UTF-8", joy, std::string("\x3D\xD8\x02\xDE", 4)},
    {"utf-16le", "Utf-8", "A", std::string("A\0", 2)},
    {"UTF-32BE", "UTF-8", joy, std::string("\0\x01\xF6\x02", 4)},
    {"UTF-32LE", "UTF-8", "\xCF\x80", std::string("\xC0\x03\0\0", 4)},
    {"UTF-32BE", "UTF-8", "\xFD\xBF\xBF\xBF\xBF\xBF", "\x7F\xFF\xFF\xFF"},
    {"UTF-8", "UTF-16BE", std::string("\xD8\x3D\xDE\x02\0A", 6), joy + "A"},
    {"UTF-8", "UTF-16LE", std::string("\x3D\xD8\x02\xDE", 4), joy},
    {"UTF-8", "UTF-32LE", std::string("\x02\xF6\x01\0", 4), joy},
    {"UTF-8", "UTF-32BE", "\x7F\xFF\xFF\xFE", "\xFD\xBF\xBF\xBF\xBF\xBE"},
    {"UTF-8", "UTF-32BE", std::string("\0\x20\0\0", 4), "\xF8\x88\x80\x80\x80"},
    {"UTF-8", "UTF-16LE", "", ""},
    {"UTF-8", "utf-8", "\xFF\xFE", "\xFF\xFE"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string(c.from) + "/" + c.to);
      Converted got = convert(c.to, c.from, c.in);
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(got.out, "<>" + c.want);
    }
}

TEST(Converters, BadInputFailsWithErrnoAndKeepsTheBuffer)
{
  struct Case { const char *what; const char *to; const char *from; std::string in; int error; };
  // EILSEQ marks an invalid sequence, and EINVAL marks input that stops partway through a
  // character or code unit.
  const Case cases[] = {
    {"lone low surrogate", "UTF-8", "UTF-16BE", std::string("\xDC\x00", 2), EILSEQ},
    {"high surrogate then a letter", "UTF-8", "UTF-16BE", std::string("\xD8\x3D\0A", 4), EILSEQ},
    {"high surrogate at the end", "UTF-8", "UTF-16LE", std::string("A\0\x3D\xD8", 4), EINVAL},
    {"odd byte left over", "UTF-8", "UTF-16LE", std::string("A\0B", 3), EINVAL},
    {"UTF-32 surrogate", "UTF-8", "UTF-32LE", std::string("\0\xD8\0\0", 4), EILSEQ},
    {"UTF-32 too large", "UTF-8", "UTF-32BE", "\x7F\xFF\xFF\xFF", EILSEQ},
    {"UTF-32 tail", "UTF-8", "UTF-32BE", std::string("\0\0\0A\0\0", 6), EINVAL},
    {"cut-off UTF-8 to UTF-16", "UTF-16LE", "UTF-8", "a\xF0\x9F\x98", EINVAL},
    {"cut-off UTF-8 to UTF-32", "UTF-32LE", "UTF-8", "a\xE4\xB8", EINVAL},
    {"surrogate in UTF-8", "UTF-16BE", "UTF-8", "\xED\xA0\x80", EILSEQ},
    {"overlong UTF-8", "UTF-32BE", "UTF-8", "\xC0\x80", EILSEQ},
    {"five-byte form to UTF-16", "UTF-16BE", "UTF-8", "\xF8\x88\x80\x80\x80", EILSEQ},
    {"above U+10FFFF to UTF-16", "UTF-16BE", "UTF-8", "\xF4\x90\x80\x80", EILSEQ},
    {"stray continuation byte", "UTF-32BE", "UTF-8", "a\x80", EILSEQ},
    {"iconv: invalid Shift_JIS", "UTF-8", "SHIFT_JIS", "a\x81\x20", EILSEQ},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      Converted got = convert(c.to, c.from, c.in);
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.error, c.error);
      // Nothing partial is appended on failure; only the earlier "<>" remains.
      EXPECT_EQ(got.out, "<>");
    }
}

TEST(Converters, BuiltInsAgreeWithTheIconvCommand)
{
  // The text mixes UTF-8 sequences of one to four bytes and U+FFFD. The 200 extra four-byte
  // characters add 800 bytes, enough to make the output grow.
  std::string text = "plain ascii, \xCF\x80, \xE4\xB8\xBA, " + joy + ", \xEF\xBF\xBD";
  for (int i = 0; i < 200; i++)  // long enough to grow the output buffer
    text += joy;
  for (const char *target : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
    {
      SCOPED_TRACE(target);
      std::string want = iconv_command("UTF-8", target, text);
      Converted there = convert(target, "UTF-8", text);
      ASSERT_TRUE(there.ok);
      EXPECT_EQ(there.out, "<>" + want);
      // Converting the iconv output back must give the original text, which checks the reverse
      // converter too.
      Converted back = convert("UTF-8", target, want);
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.out, "<>" + text);
    }
}

TEST(Converters, OtherPairsGoThroughIconvAndUnknownOnesCopy)
{
  charset_converter latin = open_charset_converter(nullptr, "UTF-8", "ISO-8859-1");
  EXPECT_EQ(latin.m_func, convert_with_iconv);
  // For an iconv converter, m_width is -1.
  EXPECT_EQ(latin.m_width, -1);
  iconv_close(latin.m_cd);
  // An unknown charset falls back to copying the bytes.
  EXPECT_EQ(open_charset_converter(nullptr, "UTF-8", "no-such-charset").m_func, convert_copy);
  EXPECT_EQ(open_charset_converter(nullptr, "utf-8", "UTF-8").m_func, convert_copy);
  // Charset names match regardless of case, so "UTF-32be" still gets the built-in converter.
  EXPECT_EQ(open_charset_converter(nullptr, "UTF-32be", "utf-8").m_func, convert_utf8_to_utf32);
}

TEST(Converters, CharsetNames)
{
  EXPECT_STREQ(default_input_charset(), "UTF-8");
  EXPECT_TRUE(charset_is_utf8("utf-8"));
  EXPECT_TRUE(charset_is_utf8("UTF-8"));
  // Only the hyphenated spelling counts as UTF-8.
  EXPECT_FALSE(charset_is_utf8("UTF8"));
  EXPECT_FALSE(charset_is_utf8("UTF-16"));
}

// The result of convert_input_buffer with the bytes after the text.
struct InputResult
{
  const unsigned char *text;
  unsigned char *block;
  size_t length;
  bool kept_unconverted;
  std::string text_string() const { return std::string((const char *)text, length); }
};

InputResult convert_input(const char *charset, const std::string &in, size_t extra_capacity = 0,
                          unsigned char **input_block = nullptr)
{
  size_t size = in.size() + extra_capacity;
  // Asks malloc for at least one byte, so even empty input has a block to hand over.
  unsigned char *input = (unsigned char *)malloc(size ? size : 1);
  memcpy(input, in.data(), in.size());
  if (input_block)
    *input_block = input;
  InputResult r;
  // Preset to true so the tests can see the function write false.
  r.kept_unconverted = true;
  // The tests then free only the returned block, which may be the input block itself.
  r.text = convert_input_buffer(nullptr, charset, input, size, in.size(), &r.block, &r.length,
                                &r.kept_unconverted);
  return r;
}

// After the text: the final newline (or '\r'), then 16 NUL bytes, which the
// line scan may read (the sanitizers see a block that is too short).
void expect_padding(const InputResult &r, unsigned char final_byte)
{
  // The check reads 17 bytes past the text: the final byte, then 16 zeros.
  const unsigned char *after = r.text + r.length;
  EXPECT_EQ(after[0], final_byte);
  for (int i = 1; i <= 16; i++) {
    EXPECT_EQ(after[i], 0) << "padding byte " << i;
  }
}

TEST(InputConversion, Utf8InputKeepsTheCallersBuffer)
{
  for (const char *name : {"UTF-8", "utf-8", "uTf-8"})
    {
      SCOPED_TRACE(name);
      unsigned char *input;
      // Room for the padding already, so the block is used as it is.
      InputResult r = convert_input(name, "int x;", 100, &input);
      EXPECT_EQ(r.block, input);
      EXPECT_EQ(r.text_string(), "int x;");
      EXPECT_FALSE(r.kept_unconverted);
      expect_padding(r, '\n');
      free(r.block);
    }
}

TEST(InputConversion, FinalByteAndByteOrderMark)
{
  struct Case { const char *what; const char *charset; std::string in; std::string want; unsigned char final_byte; };
  // A UTF-8 byte-order mark, or FF FE before UTF-16LE, is removed. A final CR is kept as the final
  // byte, and text without a final newline or CR gets a '\n' after it.
  const Case cases[] = {
    {"empty", "UTF-8", "", "", '\n'},
    {"ends in newline", "UTF-8", "a\n", "a\n", '\n'},
    {"ends in CR", "UTF-8", "a\r", "a\r", '\r'},
    {"only CR", "UTF-8", "\r", "\r", '\r'},
    {"byte-order mark", "UTF-8", "\xEF\xBB\xBFint", "int", '\n'},
    {"only a byte-order mark", "UTF-8", "\xEF\xBB\xBF", "", '\n'},
    {"converted byte-order mark", "UTF-16LE", std::string("\xFF\xFE" "a\0\r\0", 6), "a\r", '\r'},
    {"converted empty", "ISO-8859-1", "", "", '\n'},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      InputResult r = convert_input(c.charset, c.in);
      ASSERT_NE(r.text, nullptr);
      EXPECT_EQ(r.text_string(), c.want);
      EXPECT_FALSE(r.kept_unconverted);
      expect_padding(r, c.final_byte);
      free(r.block);
    }
}

TEST(InputConversion, SpareCapacityIsTrimmed)
{
  // A buffer far larger than its text is cut down to the text and padding;
  // the padding is written within the block (the sanitizers would see it).
  InputResult r = convert_input("UTF-8", "x", 100000);
  EXPECT_EQ(r.text_string(), "x");
  expect_padding(r, '\n');
  free(r.block);
}

TEST(InputConversion, Latin1MatchesTheIconvCommand)
{
  std::string all;
  for (int i = 0; i < 256; i++)
    all += (char)i;
  // Each 0xE9 byte becomes two UTF-8 bytes, so 70000 bytes of input turn into 140000 bytes of
  // output.
  std::string large(70000, '\xE9');  // converts to more than its 64 KiB start
  for (const std::string &in : {all, large})
    {
      std::string want = iconv_command("ISO-8859-1", "UTF-8", in);
      InputResult r = convert_input("ISO-8859-1", in);
      ASSERT_NE(r.text, nullptr);
      EXPECT_EQ(r.text_string(), want);
      EXPECT_FALSE(r.kept_unconverted);
      expect_padding(r, '\n');
      free(r.block);
    }
}

TEST(InputConversion, UnknownCharsetKeepsTheBytesAndSaysSo)
{
  // An unknown charset keeps the original bytes and sets kept_unconverted.
  InputResult r = convert_input("no-such-charset", "caf\xE9");
  ASSERT_NE(r.text, nullptr);
  EXPECT_EQ(r.text_string(), "caf\xE9");
  EXPECT_TRUE(r.kept_unconverted);
  expect_padding(r, '\n');
  free(r.block);
}

TEST(InputConversion, InvalidInputGivesNull)
{
  struct Case { const char *charset; std::string in; };
  // The inputs are a lone low surrogate 0xDC00, an odd byte count, and an invalid Shift_JIS pair.
  const Case cases[] = {
    {"UTF-16LE", std::string("\0\xDC", 2)},
    {"UTF-16BE", "abc"},
    {"SHIFT_JIS", "a\x81\x20"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.charset);
      InputResult r = convert_input(c.charset, c.in);
      EXPECT_EQ(r.text, nullptr);
      EXPECT_EQ(r.block, nullptr);
      EXPECT_EQ(r.length, 0u);
      EXPECT_FALSE(r.kept_unconverted);
    }
}

using ReaderConverters = reader_test;

TEST_F(ReaderConverters, ExecutionConvertersFollowTheOptions)
{
  struct Case {
    const char *what;
    bool big_endian;
    size_t wchar_precision;
    const char *wide_charset;
    convert_fn want_wide;
    // For built-in wide converters, m_cd holds the byte order: 1 for big-endian and 0 for
    // little-endian. For convert_copy it is -1.
    intptr_t want_wide_order;
  };
  const Case cases[] = {
    {"32-bit big-endian", true, 32, nullptr, convert_utf8_to_utf32, 1},
    {"32-bit little-endian", false, 32, nullptr, convert_utf8_to_utf32, 0},
    {"16-bit", false, 16, nullptr, convert_utf8_to_utf16, 0},
    {"8-bit", false, 8, nullptr, convert_copy, -1},
    {"named", true, 32, "UTF-16LE", convert_utf8_to_utf16, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    preproc_reader *r = make(LANG_XELC17);
    r->options.wide_big_endian = c.big_endian;
    r->options.wchar_precision = c.wchar_precision;
    r->options.wide_exec_charset = c.wide_charset;
    open_execution_converters(r);
    EXPECT_EQ(r->narrow_converter.m_func, convert_copy);
    EXPECT_EQ(r->narrow_converter.m_width, 8);
    EXPECT_EQ(r->utf8_converter.m_func, convert_copy);
    EXPECT_EQ(r->utf8_converter.m_width, 8);
    EXPECT_EQ(r->char16_converter.m_func, convert_utf8_to_utf16);
    // char16_converter follows the endianness option and always has width 16.
    EXPECT_EQ((intptr_t)r->char16_converter.m_cd, (intptr_t)c.big_endian);
    EXPECT_EQ(r->char16_converter.m_width, 16);
    EXPECT_EQ(r->char32_converter.m_func, convert_utf8_to_utf32);
    EXPECT_EQ(r->char32_converter.m_width, 32);
    EXPECT_EQ(r->wide_converter.m_func, c.want_wide);
    EXPECT_EQ((intptr_t)r->wide_converter.m_cd, c.want_wide_order);
    EXPECT_EQ(r->wide_converter.m_width, (int)c.wchar_precision);
  }
  EXPECT_EQ(m_reports.size(), 0u);
}

TEST_F(ReaderConverters, ConverterOfEachLiteralKind)
{
  preproc_reader *r = make(LANG_XELC17);
  r->options.wchar_precision = 16;
  open_execution_converters(r);
  struct Case { int kind; int want_width; convert_fn want; };
  // Wide literals follow wchar_precision, set to 16 here. char16 and char32 literals have fixed
  // widths, and narrow, UTF-8 and header-name literals are copied at width 8.
  const Case cases[] = {
    {CPP_WCHAR, 16, convert_utf8_to_utf16},   {CPP_WSTRING, 16, convert_utf8_to_utf16},
    {CPP_CHAR16, 16, convert_utf8_to_utf16},  {CPP_STRING16, 16, convert_utf8_to_utf16},
    {CPP_CHAR32, 32, convert_utf8_to_utf32},  {CPP_STRING32, 32, convert_utf8_to_utf32},
    {CPP_UTF8CHAR, 8, convert_copy},          {CPP_UTF8STRING, 8, convert_copy},
    {CPP_CHAR, 8, convert_copy},              {CPP_STRING, 8, convert_copy},
    {CPP_HEADER_NAME, 8, convert_copy},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    charset_converter cv = converter_for_literal_kind(r, c.kind);
    EXPECT_EQ(cv.m_func, c.want);
    EXPECT_EQ(cv.m_width, c.want_width);
  }
}

TEST_F(ReaderConverters, HostCharacterToExecution)
{
  preproc_reader *r = make(LANG_XELC17);
  open_execution_converters(r);
  EXPECT_EQ(host_char_to_execution(r, 'A'), 'A');
  // 200 is not in the basic source character set, so the result is 0 and an ICE-level report is
  // made.
  EXPECT_EQ(host_char_to_execution(r, 200), 0);

  preproc_reader *wide = make(LANG_XELC17);
  wide->options.exec_charset = "UTF-16LE";
  open_execution_converters(wide);
  // In UTF-16LE, 'A' takes two bytes, so it has no single-byte form and the result is 0.
  EXPECT_EQ(host_char_to_execution(wide, 'A'), 0);

  preproc_reader *latin = make(LANG_XELC17);
  latin->options.exec_charset = "ISO-8859-1";
  open_execution_converters(latin);
  // ISO-8859-1 has no built-in converter, so the narrow converter goes through iconv.
  EXPECT_EQ(latin->narrow_converter.m_func, convert_with_iconv);
  EXPECT_EQ(host_char_to_execution(latin, 'z'), 'z');

  EXPECT_EQ(messages(),
            "character 0xc8 is not in the basic source character set\n\n"
            "character 0x41 is not unibyte in execution character set\n");
  for (const kept_report &k : m_reports) {
    EXPECT_EQ(k.level, LVL_ICE);
  }
}

TEST_F(ReaderConverters, FailuresAreReportedToAReader)
{
  preproc_reader *r = make(LANG_XELC17);
  // Even with a reader, an unknown charset still gets convert_copy, but now the failure is
  // reported.
  charset_converter cv = open_charset_converter(r, "UTF-8", "NO-SUCH-CHARSET");
  EXPECT_EQ(cv.m_func, convert_copy);

  unsigned char *input = (unsigned char *)malloc(2);
  memcpy(input, "\xff\xfe", 2);
  unsigned char *block;
  size_t length;
  // Two bytes cannot form a UTF-32LE unit. The function still returns an empty text with its '\n'
  // and reports the failure.
  const unsigned char *text = convert_input_buffer(r, "UTF-32LE", input, 2, 2, &block, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text[0], '\n');
  free(block);

  EXPECT_EQ(messages(),
            "conversion from NO-SUCH-CHARSET to UTF-8 not supported by iconv\n"
            "failure to convert UTF-32LE to UTF-8\n");
  for (const kept_report &k : m_reports) {
    EXPECT_EQ(k.level, LVL_ERROR);
  }
}

}  // namespace
