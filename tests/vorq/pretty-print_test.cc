/*
 * Tests the pretty printer's low-level output: appending text, prefixes and line wrapping, UTF-8
 * and quoted strings, hyperlinks, the pending text store, copies, flushing to a stream, and
 * escaping for dot labels, HTML and identifiers. Appended text stays pending in the printer until
 * a flush or a writer sends it to the output stream, which these tests point at memory streams.
 * pending() reads what the printer still holds. Death tests pin down which null or out-of-range
 * inputs abort.
 */
#include "vorq/pretty-print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies the pending text, which pp_formatted_text ends at a NUL, so later appends do not change a
// result already taken.
std::string pending(pp_printer &pp)
{
  return pp_formatted_text(&pp);
}

TEST(PrettyPrinter, AppendsCharsAndStrings)
{
  pp_printer pp;
  pp_string(&pp, "hello");
  pp_char(&pp, ' ');
  pp_string(&pp, "world");
  EXPECT_EQ(pending(pp), "hello world");
}

// Two texts, each followed by a line break, under every prefix rule and
// with and without wrapping.
TEST(PrettyPrinter, PrefixRulesAndWrapping)
{
  struct Case {
    prefixing_rule rule;
    int max_length;
    const char *first;
    const char *second;
    const char *want;
  };
  // With PREFIX_ONCE and 20 columns, "PREFIX: the quick " takes 18 columns, so "brown" would pass
  // 20 and starts a continuation line indented by three spaces. The second text, after a line
  // break, keeps that indent. Length 0 leaves long lines unwrapped.
  static const Case cases[] = {
    {PREFIX_ONCE, 0, "the quick brown fox", "jumps over the lazy dog",
     "PREFIX: the quick brown fox\n   jumps over the lazy dog\n"},
    {PREFIX_NEVER, 0, "the quick brown fox", "jumps over the lazy dog",
     "the quick brown fox\njumps over the lazy dog\n"},
    {PREFIX_EVERY_LINE, 0, "the quick brown fox", "jumps over the lazy dog",
     "PREFIX: the quick brown fox\nPREFIX: jumps over the lazy dog\n"},
    {PREFIX_ONCE, 20, "the quick brown fox jumps over the lazy dog", "able was I ere I saw elba",
     "PREFIX: the quick \n   brown fox jumps \n   over the lazy \n   dog\n   able was I ere I \n"
     "   saw elba\n"},
    {PREFIX_NEVER, 20, "the quick brown fox jumps over the lazy dog", "able was I ere I saw elba",
     "the quick brown fox \njumps over the lazy \ndog\nable was I ere I \nsaw elba\n"},
    // 20 columns minus an 8-byte prefix leaves less than 32: the cutoff is 52.
    {PREFIX_EVERY_LINE, 20, "the quick brown fox jumps over the lazy dog",
     "able was I ere I saw elba",
     "PREFIX: the quick brown fox jumps over the lazy dog\nPREFIX: able was I ere I saw elba\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << c.rule << " length " << c.max_length);
    pp_printer pp(c.max_length);
    pp.m_prefix_rule = c.rule;
    pp_replace_prefix(&pp, strdup("PREFIX: "));
    pp_string(&pp, c.first);
    pp_line_break(&pp);
    pp_string(&pp, c.second);
    pp_line_break(&pp);
    EXPECT_EQ(pending(pp), c.want);
  }
}

TEST(PrettyPrinter, WordsThatDoNotFitStartANewLine)
{
  struct Case {
    int max_length;
    const char *text;
    const char *want;
  };
  static const Case cases[] = {
    // A word at least as long as the room goes to the next line, even at the
    // start of a line, and is never broken.
    {5, "abcdefgh", "\nabcdefgh"},
    {5, "abcde", "\nabcde"},
    {5, "abcd", "abcd"},
    // A word exactly filling the room left also moves down.
    {10, "abcd efghi", "abcd \nefghi"},
    {10, "abc efghi", "abc efghi"},
    // A tab between words is written as a blank; a newline breaks the line.
    {40, "one\ttwo\nthree", "one two\nthree"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    pp_printer pp(c.max_length);
    pp_string(&pp, c.text);
    EXPECT_EQ(pending(pp), c.want);
  }
}

TEST(PrettyPrinter, MultiByteCharactersAreNeverSplit)
{
  const char emoji[] = "\xf0\x9f\x98\x82";
  pp_printer pp(3);
  // Bytes go in one at a time. Three dashes fill the 3 columns, so the emoji's four bytes move to
  // the next line together rather than being split.
  for (const char *p = "---"; *p; p++)
    pp_char(&pp, *p);
  for (const char *p = emoji; *p; p++)
    pp_char(&pp, *p);
  pp_line_break(&pp);
  // After the line break, two dashes and the emoji stay on one line, and the final dash wraps.
  for (const char *p = "--"; *p; p++)
    pp_char(&pp, *p);
  for (const char *p = emoji; *p; p++)
    pp_char(&pp, *p);
  pp_char(&pp, '-');
  EXPECT_EQ(pending(pp), std::string("---\n") + emoji + "\n--" + emoji + "\n-");
}

TEST(PrettyPrinter, QuotedString)
{
  struct Case {
    const char *what;
    int max_length;
    std::string text;
    std::string want;
  };
  // Valid multibyte sequences pass through unchanged. Each byte of a bad lead, a stray
  // continuation, an overlong form, a surrogate or a truncated sequence is written as \xNN.
  // Control bytes and the embedded NUL are written the same way, because an explicit length is
  // given.
  const Case cases[] = {
    {"emoji", 0, "\xf0\x9f\x98\x82", "\xf0\x9f\x98\x82"},
    {"invalid lead and stray continuations", 0, "\xf0\x21\x9f\x98\x82",
     "\\xf0!\\x9f\\x98\\x82"},
    {"control bytes", 0, std::string("a\nb\x7f\0c", 6), "a\\x0ab\\x7f\\x00c"},
    {"overlong form", 0, "\xc0\xaf", "\\xc0\\xaf"},
    {"surrogate", 0, "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"two-byte character", 0, "caf\xc3\xa9", "caf\xc3\xa9"},
    {"truncated sequence", 0, "ab\xe2\x82", "ab\\xe2\\x82"},
    {"emoji kept whole when wrapping", 3, "--\xf0\x9f\x98\x82-",
     "\n--\xf0\x9f\x98\x82-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pp_printer pp(c.max_length);
    pp_quoted_string(&pp, c.text.data(), static_cast<long>(c.text.size()));
    EXPECT_EQ(pending(pp), c.want);
  }
  pp_printer pp;
  // A length of -1 reads up to the first NUL.
  pp_quoted_string(&pp, "up to the NUL\0not this", -1);
  EXPECT_EQ(pending(pp), "up to the NUL");
}

TEST(PrettyPrinter, Utf8Encoding)
{
  struct Case {
    unsigned code_point;
    const char *want;
  };
  // Values above 0x1fffff take five and six bytes. decode_utf8_char still reads them back and
  // returns the byte count.
  static const Case cases[] = {
    {0x41, "A"},
    {0xe9, "\xc3\xa9"},
    {0x20ac, "\xe2\x82\xac"},
    {0x1f602, "\xf0\x9f\x98\x82"},
    {0x200000, "\xf8\x88\x80\x80\x80"},
    {0x7fffffff, "\xfd\xbf\xbf\xbf\xbf\xbf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code_point);
    pp_printer pp;
    pp_utf8_char(&pp, c.code_point);
    EXPECT_EQ(pending(pp), c.want);
    unsigned decoded;
    EXPECT_EQ(decode_utf8_char(reinterpret_cast<const unsigned char *>(c.want), strlen(c.want),
                               &decoded),
              strlen(c.want));
    EXPECT_EQ(decoded, c.code_point);
  }
}

TEST(PrettyPrinter, Hyperlinks)
{
  struct Case {
    url_format_kind format;
    const char *url;
    const char *want;
  };
  // With a null URL, no link markup is written under any format.
  static const Case cases[] = {
    {URL_FORMAT_NONE, "http://example.com", "This is a link"},
    {URL_FORMAT_ST, "http://example.com",
     "\33]8;;http://example.com\33\\This is a link\33]8;;\33\\"},
    {URL_FORMAT_BEL, "http://example.com", "\33]8;;http://example.com\aThis is a link\33]8;;\a"},
    {URL_FORMAT_NONE, nullptr, "This is a link"},
    {URL_FORMAT_ST, nullptr, "This is a link"},
    {URL_FORMAT_BEL, nullptr, "This is a link"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " url "
                                    << (c.url ? c.url : "(null)"));
    pp_printer pp;
    pp.m_url_format = c.format;
    begin_url(&pp, c.url);
    pp_string(&pp, "This is a link");
    end_url(&pp);
    EXPECT_EQ(pending(pp), c.want);
    EXPECT_FALSE(pp.m_skip_url_end);
  }
}

TEST(PrettyPrinter, FormattedTextStaysPending)
{
  pp_printer pp;
  pp_string(&pp, "abc");
  const char *first = pp_formatted_text(&pp);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(pp_formatted_text(&pp), "abc");
  // Text appended now follows the NUL and stays out of view...
  pp_string(&pp, "def");
  EXPECT_STREQ(pp_formatted_text(&pp), "abc");
  // The last position points at the terminating NUL, not at the new text.
  EXPECT_EQ(pp_last_position_in_text(&pp)[0], '\0');
  // ...until the store is discarded.
  pp_discard_output(&pp);
  EXPECT_EQ(pp_last_position_in_text(&pp), nullptr);
  EXPECT_EQ(pp_buffer(&pp)->m_line_fill, 0);
  pp_string(&pp, "def");
  EXPECT_STREQ(pp_formatted_text(&pp), "def");
}

TEST(PrettyPrinter, CopyTakesEffectiveCutoffAndNoText)
{
  pp_printer pp(20);
  pp.m_prefix_rule = PREFIX_EVERY_LINE;
  pp_replace_prefix(&pp, strdup("PREFIX: "));
  // Under PREFIX_EVERY_LINE, the cutoff is already 52 once the prefix is set, before any text is
  // written.
  EXPECT_EQ(pp.m_line_cutoff, 52);
  pp.m_show_color = true;
  pp.m_url_format = URL_FORMAT_BEL;
  pp_string(&pp, "text of the original");

  // The copy takes the effective cutoff as its line length, along with the colour, URL and
  // prefix-rule settings. It takes neither the prefix text nor the pending text, and the caller
  // deletes it.
  pp_printer *copy = pp.duplicate();
  EXPECT_EQ(copy->m_max_line_length, 52);
  EXPECT_EQ(copy->m_line_cutoff, 52);
  EXPECT_EQ(copy->m_prefix_text, nullptr);
  EXPECT_EQ(copy->m_prefix_rule, PREFIX_EVERY_LINE);
  EXPECT_TRUE(copy->m_show_color);
  EXPECT_EQ(copy->m_url_format, URL_FORMAT_BEL);
  EXPECT_EQ(pending(*copy), "");
  delete copy;
}

TEST(PrettyPrinter, FlushWritesAndEndsTheMessage)
{
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  pp_printer pp;
  pp_buffer(&pp)->m_out_stream = out;
  pp_replace_prefix(&pp, strdup("P: "));
  pp_string(&pp, "one");
  pp_line_break(&pp);
  pp_string(&pp, "two");
  // Writes the pending lines, including the line break, to the stream.
  pp_line_break_flush(&pp);
  // A new message gets the prefix again.
  pp_string(&pp, "three");
  // With autoflush off, pp_flush_output leaves "P: three" pending and unwritten. The discard then
  // drops it, so it never reaches the stream.
  pp_buffer(&pp)->m_autoflush = false;
  pp_flush_output(&pp);
  EXPECT_EQ(pending(pp), "P: three");
  pp_discard_output(&pp);
  pp_string(&pp, "four");
  // pp_flush_always writes the text even though autoflush is off.
  pp_flush_always(&pp);
  fclose(out);
  EXPECT_EQ(std::string(text, size), "P: one\n   two\nP: four");
  free(text);
}

TEST(PrettyPrinter, IndentationAndSpaces)
{
  pp_printer pp;
  pp_string(&pp, "a");
  // One pending space prints once; the second call finds none pending.
  pp.m_pending_space = 1;
  pp_space_if_pending(&pp);
  pp_space_if_pending(&pp);
  pp_char_then_space(&pp, 'b');
  // The two-space indent is written after the newline, ahead of c.
  pp_line_break_indent(&pp, 2);
  pp_string(&pp, "c");
  EXPECT_EQ(pending(pp), "a b \n  c");
  EXPECT_FALSE(pp.m_newline_pending);
}

// Writes the text through the given writer into a memory stream and returns the bytes written. The
// pending check shows that each writer consumes the text.
std::string write_with(void (*writer)(pp_printer *, bool), bool flag, const char *text)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  pp_printer pp;
  pp_buffer(&pp)->m_out_stream = out;
  pp_string(&pp, text);
  writer(&pp, flag);
  fclose(out);
  std::string result(buf, size);
  free(buf);
  EXPECT_EQ(pending(pp), "");
  return result;
}

TEST(PrettyPrinter, DotLabelsAndHtml)
{
  auto html = [](pp_printer *pp, bool) { pp_write_text_html_escaped(pp); };
  // Quotes and backslashes are escaped, and a newline becomes \l plus an escaped line end. With
  // the flag set, braces, bar, blank and angle brackets are escaped too.
  EXPECT_EQ(write_with(pp_write_text_as_dot_label_to_stream, false, "a|b \"c\"\nd\\e"),
            "a|b \\\"c\\\"\\l\\\nd\\\\e");
  EXPECT_EQ(write_with(pp_write_text_as_dot_label_to_stream, true, "{a|b} <c>"),
            "\\{a\\|b\\}\\ \\<c\\>");
  EXPECT_EQ(write_with(html, false, "<a href=\"x\">&</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  // A trailing backslash dies.
  EXPECT_DEATH(write_with(pp_write_text_as_dot_label_to_stream, false, "ends in \\"),
               "internal compiler error");
}

TEST(PrettyPrinter, EscapeIdentifierForOutput)
{
  struct Case {
    const char *text;
    const char *want;
    bool same_pointer;
  };
  // Text that needs no escape comes back as the same pointer; otherwise the result is a new string
  // that the caller frees. Valid multibyte characters become \U with eight hex digits, and tab and
  // invalid bytes become three-digit octal.
  static const Case cases[] = {
    {"plain_name", "plain_name", true},
    {"caf\xc3\xa9", "caf\\U000000e9", false},
    {"\xf0\x9f\x98\x82x", "\\U0001f602x", false},
    {"tab\there", "tab\\011here", false},
    {"bad\xff", "bad\\377", false},
    {"c1\xc2\x85", "c1\\302\\205", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    const char *got = escape_identifier_for_output(c.text);
    EXPECT_STREQ(got, c.want);
    EXPECT_EQ(got == c.text, c.same_pointer);
    if (got != c.text)
      free(const_cast<char *>(got));
  }
}

TEST(PrettyPrinter, SmallHelpers)
{
  // Only a count of 1 picks the singular form.
  EXPECT_STREQ(choose_plural_form("error", "errors", 1), "error");
  EXPECT_STREQ(choose_plural_form("error", "errors", 0), "errors");
  EXPECT_STREQ(choose_plural_form("error", "errors", 2), "errors");
  // One blank per byte: three ASCII bytes plus a two-byte character give five blanks.
  char *blanks = make_blank_string("abc\xc3\xa9");
  EXPECT_STREQ(blanks, "     ");
  free(blanks);
}

TEST(PrettyPrinterDeath, BrokenPreconditions)
{
  pp_printer pp;
  EXPECT_DEATH(pp_string(&pp, nullptr), "internal compiler error");
  EXPECT_DEATH(pp_string_n(&pp, nullptr, 1), "internal compiler error");
  EXPECT_DEATH(pp_quoted_string(&pp, nullptr, -1), "internal compiler error");
  EXPECT_DEATH(output_buffer_append_r(&pp, nullptr, nullptr), "internal compiler error");
  // 3 lies outside the url_format_kind values used elsewhere, so both URL helpers die.
  pp.m_url_format = static_cast<url_format_kind>(3);
  EXPECT_DEATH(begin_url(&pp, "http://example.com"), "internal compiler error");
  EXPECT_DEATH(get_end_url_string(&pp), "internal compiler error");
}

}  // namespace
