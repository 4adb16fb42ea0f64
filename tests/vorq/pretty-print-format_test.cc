/*
 * Tests the directive formatter of the pretty printer. pp_print_fmt turns a format and its
 * arguments into a frame of token chunks and prints it at once. pp_format alone, wrapped here by
 * format_only, leaves the frame pending until pp_output_formatted_text pops it. The element and
 * value classes below feed quote, custom and kept tokens through markup_context, and
 * recording_writer shows which tokens reach a token writer. Case tables compare output text with
 * and without colour, under each URL format, and under prefixes and wrapping; death tests pin down
 * which formats and calls abort.
 */
#include "vorq/pretty-print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class FormatTest : public testing::Test {
 protected:
  // Colour texts come from the process dictionary, made on first use.
  static void SetUpTestSuite() { colorize_init(COLOUR_NEVER); }
};

// Formats with pp_print_fmt, which builds and prints the frame, so no formatted chunks remain
// afterwards. Colour is set per call so the same format can be compared with and without escape
// codes.
template <typename... Args>
std::string format_text(bool color, const char *format, Args... args)
{
  pp_printer pp;
  pp.m_show_color = color;
  pp_print_fmt(&pp, format, args...);
  EXPECT_EQ(pp_buffer(&pp)->m_cur_formatted_chunks, nullptr);
  return pp_formatted_text(&pp);
}

// Quotes a word through the markup of a format element.
class quoting_element : public format_element {
 public:
  explicit quoting_element(const char *word) : m_word(word) {}
  // Wraps the word in begin and end quote markup, so it prints as %< and %> would around text,
  // including the quote colour when colour is on.
  void add_tokens(markup_context &ctxt) override
  {
    ctxt.begin_quote();
    pp_string(ctxt.m_printer, m_word);
    ctxt.end_quote();
  }
  const char *m_word;
};

// A custom value that plain text shows as one word.
class word_value : public custom_token_value {
 public:
  explicit word_value(const char *word) : m_word(word) {}
  void dump(FILE *out) const override { fprintf(out, "word %s", m_word); }
  // Returning true replaces the custom token with a plain text token holding the word, so it can
  // later merge with the text around it.
  bool as_standard_tokens(token_list &out) override
  {
    out.push_back_text(m_word, strlen(m_word));
    return true;
  }
  const char *m_word;
};

class custom_element : public format_element {
 public:
  explicit custom_element(const char *word) : m_word(word) {}
  // Called before the custom token so that the text before the directive comes first in the list,
  // as the kept-token test shows.
  void add_tokens(markup_context &ctxt) override
  {
    ctxt.push_back_any_text();
    ctxt.m_formatted_token_list->push_back<pp_token_custom_data>(new word_value(m_word));
  }
  const char *m_word;
};

TEST_F(FormatTest, Directives)
{
  int three[] = {1, 2, 3};
  int zero[] = {0};
  int event_2 = 2, event_7 = 7;
  quoting_element foo("foo"), bar("bar");
  custom_element cfoo("foo"), cbar("bar");
  char pointer_text[64];
  // %p output depends on the platform, so the expected text comes from snprintf on the same
  // pointer.
  snprintf(pointer_text, sizeof pointer_text, "%p", static_cast<void *>(three));
  // %m reads errno when the format runs, so errno is set before the table is built, and the
  // expected text is built from the same error code.
  errno = ENOENT;
  std::string enoent = std::string("open: ") + strerror(ENOENT);

  struct Case {
    const char *what;
    std::string got;
    std::string want;
  };
  // Each got value is computed while the array is built, so all formatting runs before any
  // comparison. In the cases, %wx adds 0x only to nonzero values. %.*s with precision -1 prints
  // the whole string, and with 7 it stops at the string's NUL. %Z takes an int pointer and a count
  // and joins the values with a comma and a space; count 0 prints nothing. %@ prints one more than
  // the event number, so 2 gives (3). %r and %{ consume their colour name and URL even when colour
  // and links are off.
  const Case cases[] = {
    {"plain", format_text(false, "unformatted"), "unformatted"},
    {"%%", format_text(false, "%%"), "%"},
    {"%<", format_text(false, "%<"), "'"},
    {"%>", format_text(false, "%>"), "'"},
    {"%'", format_text(false, "%'"), "'"},
    {"%d %x", format_text(false, "%d %x", -27, 0x12345678), "-27 12345678"},
    {"%i", format_text(false, "%i", -5), "-5"},
    {"%u", format_text(false, "%u", 10), "10"},
    {"%o", format_text(false, "%o", 15), "17"},
    {"%x", format_text(false, "%x", 0xcafebabe), "cafebabe"},
    {"%ld %lx", format_text(false, "%ld %lx", -27L, 0xcafebabeL), "-27 cafebabe"},
    {"%lld %llu", format_text(false, "%lld %llu", -27LL, 10ULL), "-27 10"},
    {"%wd %wu", format_text(false, "%wd %wu", INT64_C(-27), UINT64_C(10)), "-27 10"},
    {"%zd %zx", format_text(false, "%zd %zx", static_cast<ssize_t>(-27), size_t{0xcafebabe}),
     "-27 cafebabe"},
    {"%ti %tx", format_text(false, "%ti %tx", ptrdiff_t{-5}, ptrdiff_t{0x1afebabe}),
     "-5 1afebabe"},
    {"%lo", format_text(false, "%lo", 15UL), "17"},
    {"%lx 64 bits", format_text(false, "%lx", 0x123456789abcdefUL), "123456789abcdef"},
    {"%wx", format_text(false, "%wx", UINT64_C(0xcafebabe)), "0xcafebabe"},
    {"%wx of zero", format_text(false, "%wx", UINT64_C(0)), "0"},
    {"%f", format_text(false, "%f", 1.0), "1.000000"},
    {"%c", format_text(false, "%c", 65), "A"},
    {"%qc", format_text(false, "%qc", '\n'), "'\\x0a'"},
    {"%s", format_text(false, "%s", "hello world"), "hello world"},
    {"%qs escapes", format_text(false, "%qs", "a\tb"), "'a\\x09b'"},
    {"%p", format_text(false, "%p", static_cast<void *>(three)), pointer_text},
    {"%.*s 3", format_text(false, "%.*s", 3, "12345"), "123"},
    {"%.*s -1", format_text(false, "%.*s", -1, "1234"), "1234"},
    {"%.*s 7", format_text(false, "%.*s", 7, "12345"), "12345"},
    {"%.3s", format_text(false, "%.3s", "abcdef"), "abc"},
    {"%.*s then more", format_text(false, "%.*s|%d", 2, "abc", 9), "ab|9"},
    {"%2$.*1$s", format_text(false, "%2$.*1$s|%3$d", 2, "abc", 9), "ab|9"},
    {"%qs", format_text(false, "%qs", "foo"), "'foo'"},
    {"%qs colour", format_text(true, "%qs", "foo"), "'\33[01m\33[Kfoo\33[m\33[K'"},
    {"%r%R", format_text(false, "normal %rcolored%R normal %x", "error", 0x12345678),
     "normal colored normal 12345678"},
    {"%r%R colour", format_text(true, "normal %rcolored%R normal %x", "error", 0x12345678),
     "normal \33[01;31m\33[Kcolored\33[m\33[K normal 12345678"},
    {"%@", format_text(false, "first %<free%> at %@; second %<free%> at %@", &event_2, &event_7),
     "first 'free' at (3); second 'free' at (8)"},
    {"%@ colour",
     format_text(true, "first %<free%> at %@; second %<free%> at %@", &event_2, &event_7),
     "first '\33[01m\33[Kfree\33[m\33[K' at \33[01;36m\33[K(3)\33[m\33[K; second "
     "'\33[01m\33[Kfree\33[m\33[K' at \33[01;36m\33[K(8)\33[m\33[K"},
    {"%Z", format_text(false, "%Z", three, 3u), "1, 2, 3"},
    {"%Z one", format_text(false, "%Z", zero, 1u), "0"},
    {"%Z none", format_text(false, "[%Z]", zero, 0u), "[]"},
    {"%e quoting", format_text(false, "before %e %e after", &foo, &bar),
     "before 'foo' 'bar' after"},
    {"%e custom", format_text(false, "before %e middle %e after", &cfoo, &cbar),
     "before foo middle bar after"},
    {"%2$s %1$s", format_text(false, "foo: %2$s bar: %1$s", "first", "second"),
     "foo: second bar: first"},
    {"%2$i %1$i", format_text(false, "foo: %2$i bar: %1$i", 1776, 1066),
     "foo: 1066 bar: 1776"},
    {"%m", format_text(false, "open: %m"), enoent},
    {"%{%}", format_text(false, "before %{text%} after", "http://example.com"),
     "before text after"},
  };
  // One loop checks all cases, so SCOPED_TRACE labels each failure with its case name.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST_F(FormatTest, UrlDirectiveFollowsTheUrlFormat)
{
  struct Case {
    url_format_kind format;
    const char *want;
  };
  // ST and BEL differ only in the terminator that follows the URL and the closing empty link.
  static const Case cases[] = {
    {URL_FORMAT_NONE, "before text after"},
    {URL_FORMAT_ST, "before \33]8;;http://example.com\33\\text\33]8;;\33\\ after"},
    {URL_FORMAT_BEL, "before \33]8;;http://example.com\atext\33]8;;\a after"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    pp_printer pp;
    pp.m_url_format = c.format;
    pp_print_fmt(&pp, "before %{text%} after", "http://example.com");
    EXPECT_STREQ(pp_formatted_text(&pp), c.want);
  }
}

TEST_F(FormatTest, ArgumentsGoThroughWrappingAndPrefixWhenOutput)
{
  // 20 columns with an 8-byte prefix. Arguments are wrapped like plain text, and each continuation
  // line gets three spaces under this rule.
  pp_printer pp(20);
  pp_replace_prefix(&pp, strdup("PREFIX: "));
  pp_print_fmt(&pp, "the %s brown %s jumps over the lazy dog", "quick", "fox");
  EXPECT_STREQ(pp_formatted_text(&pp),
               "PREFIX: the quick \n   brown fox jumps \n   over the lazy \n   dog");

  pp_printer verbatim(20);
  pp_replace_prefix(&verbatim, strdup("PREFIX: "));
  // The verbatim variant prints without prefix or wrapping. The printer keeps its 20-column limit
  // and the PREFIX_ONCE rule afterwards.
  pp_print_verbatim_fmt(&verbatim, "the %s brown %s jumps over the lazy dog", "quick", "fox");
  EXPECT_STREQ(pp_formatted_text(&verbatim), "the quick brown fox jumps over the lazy dog");
  EXPECT_EQ(verbatim.m_max_line_length, 20);
  EXPECT_EQ(verbatim.m_prefix_rule, PREFIX_ONCE);
}

// Runs only pp_format and leaves the frame pending. The variadic lambda exists to obtain a real
// va_list, which message_text takes by address.
template <typename... Args>
void format_only(pp_printer *pp, const char *format, Args... args)
{
  auto run = [](pp_printer *p, const char *f, ...) {
    va_list ap;
    va_start(ap, f);
    message_text text(f, &ap, 0, nullptr);
    pp_format(p, &text);
    va_end(ap);
  };
  run(pp, format, args...);
}

// Each format_only pushes a new frame on top of the previous one.
TEST_F(FormatTest, PendingFramesNest)
{
  pp_printer pp;
  pp.m_show_color = false;
  format_only(&pp, "unexpected foo: %i bar: %qs", 42, "test");
  formatted_chunks *first = pp_buffer(&pp)->m_cur_formatted_chunks;
  ASSERT_NE(first, nullptr);
  format_only(&pp, "In function: %qs", "test_fn");
  EXPECT_NE(pp_buffer(&pp)->m_cur_formatted_chunks, first);
  // Formatting writes nothing into the printer's text.
  EXPECT_STREQ(pp_formatted_text(&pp), "");
  // Clears the text store; the pending frames survive it, as the outputs below show.
  pp_discard_output(&pp);

  // Output pops the newest frame first, so the inner message prints before the outer one, and the
  // first frame becomes current again.
  pp_output_formatted_text(&pp);
  EXPECT_EQ(pp_buffer(&pp)->m_cur_formatted_chunks, first);
  pp_line_break(&pp);
  pp_output_formatted_text(&pp);
  EXPECT_EQ(pp_buffer(&pp)->m_cur_formatted_chunks, nullptr);
  EXPECT_STREQ(pp_formatted_text(&pp), "In function: 'test_fn'\nunexpected foo: 42 bar: 'test'");
}

// Records the tokens it is handed, by kind, with the text of text tokens.
class recording_writer : public token_writer {
 public:
  // Walks the list in order. Text tokens are recorded and also printed, while other kinds are only
  // recorded, so custom tokens leave no printed text.
  void print_tokens(pp_printer *pp, const token_list &tokens) override
  {
    for (pp_token *tok = tokens.m_first; tok; tok = tok->m_next) {
      switch (tok->m_kind) {
      case pp_token::TEXT:
        m_seen += std::string("TEXT(") + static_cast<pp_token_text *>(tok)->m_value.m_text + ") ";
        pp_string(pp, static_cast<pp_token_text *>(tok)->m_value.m_text);
        break;
      case pp_token::CUSTOM_DATA:
        m_seen += "CUSTOM ";
        break;
      default:
        m_seen += "OTHER ";
        break;
      }
    }
  }
  std::string m_seen;
};

TEST_F(FormatTest, TokenWriterSeesCustomTokens)
{
  custom_element cfoo("foo"), cbar("bar");
  recording_writer writer;
  pp_printer pp;
  pp.m_token_writer = &writer;
  // The custom values turn into text here, so merged with their neighbours.
  pp_print_fmt(&pp, "before %e middle %e after", &cfoo, &cbar);
  EXPECT_EQ(writer.m_seen, "TEXT(before foo middle bar after) ");
}

// A custom value that keeps itself for a token writer that knows it.
class kept_value : public custom_token_value {
 public:
  void dump(FILE *out) const override { fputs("kept", out); }
  // Refusing conversion keeps the custom token in the list, where only a token writer can handle
  // it.
  bool as_standard_tokens(token_list &) override { return false; }
};

class kept_element : public format_element {
 public:
  void add_tokens(markup_context &ctxt) override
  {
    ctxt.push_back_any_text();
    ctxt.m_formatted_token_list->push_back<pp_token_custom_data>(new kept_value);
  }
};

TEST_F(FormatTest, KeptCustomTokensReachOnlyTheTokenWriter)
{
  kept_element a, b;
  recording_writer writer;
  pp_printer pp;
  pp.m_token_writer = &writer;
  pp_print_fmt(&pp, "before %e middle %e after", &a, &b);
  EXPECT_EQ(writer.m_seen, "TEXT(before ) CUSTOM TEXT( middle ) CUSTOM TEXT( after) ");

  pp_printer plain;
  // Without a token writer, a kept custom token cannot be printed and the printer dies.
  EXPECT_DEATH(pp_print_fmt(&plain, "before %e", &a), "internal compiler error");
}

class option_urlifier : public text_urlifier {
 public:
  // Matches only the exact 8-byte text -foption and returns a strdup copy of the URL. Returning
  // nullptr leaves any other quoted text unlinked.
  char *url_for_quoted_text(const char *text, size_t length) const override
  {
    if (length == 8 && memcmp(text, "-foption", 8) == 0)
      return strdup("http://example.com");
    return nullptr;
  }
};

TEST_F(FormatTest, UrlifierLinksQuotedOptions)
{
  option_urlifier urlifier;
  quoting_element element("-foption");
  // Only the text between the quote marks is wrapped in link markup; the quote marks stay outside
  // it.
  const std::string linked = "'\33]8;;http://example.com\33\\-foption\33]8;;\33\\'";

  struct Case {
    const char *what;
    url_format_kind format;
    const char *prefix;
    std::string want;
  };
  const Case cases[] = {
    {"st", URL_FORMAT_ST, nullptr, "foo " + linked + " 'unrecognized' bar"},
    {"after a prefix", URL_FORMAT_ST, "PREFIX", "PREFIXfoo " + linked + " 'unrecognized' bar"},
    {"none", URL_FORMAT_NONE, nullptr, "foo '-foption' 'unrecognized' bar"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Uses a fresh printer per call so each format starts with no pending frame. The urlifier is
    // applied at output, after the quoted text has been fully assembled.
    auto output = [&](auto... args) {
      pp_printer pp;
      pp.m_url_format = c.format;
      if (c.prefix)
        pp_replace_prefix(&pp, strdup(c.prefix));
      format_only(&pp, args...);
      pp_output_formatted_text(&pp, &urlifier);
      return std::string(pp_formatted_text(&pp));
    };
    EXPECT_EQ(output("foo %<-foption%> %<unrecognized%> bar"), c.want);
    EXPECT_EQ(output("foo %qs %qs bar", "-foption", "unrecognized"), c.want);
    EXPECT_EQ(output("foo %<-f%s%> %<unrecognized%> bar", "option"), c.want);
    // Positional pieces join inside the quotes: -f, then argument 2 (op), t, argument 1 (io) and n
    // give -foption, which still gets linked.
    EXPECT_EQ(output("foo %<-f%2$st%1$sn%> %<unrecognized%> bar", "io", "op"), c.want);
    EXPECT_EQ(output("foo %e %<unrecognized%> bar", &element), c.want);
  }
}

TEST_F(FormatTest, MergingTextTokens)
{
  pp_printer pp;
  obstack *store = &pp_buffer(&pp)->m_chunk_store;
  // The list is allocated on the printer's chunk store and is released with destroy at the end.
  token_list *list = token_list::make(store);
  for (const char *piece : {"hello", " ", "world", "!"})
    list->push_back_text(piece, strlen(piece));
  list->push_back<pp_token_end_quote>();
  list->push_back_text("x", 1);
  list->push_back_text("y", 1);
  // Runs of adjacent text tokens merge, but the END_QUOTE token ends a run, which leaves three
  // tokens.
  list->merge_consecutive_text_tokens();

  char *dumped = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&dumped, &size);
  list->dump(out);
  fclose(out);
  EXPECT_STREQ(dumped, "[TEXT(\"hello world!\"), END_QUOTE, TEXT(\"xy\")]\n");
  free(dumped);
  list->destroy();
}

TEST_F(FormatTest, DebugDumpOfAFrame)
{
  pp_printer pp;
  int event = 4;
  format_only(&pp, "a %<q%> %rc%R %{u%} %@", "red", "http://example.com", &event);
  char *dumped = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&dumped, &size);
  // In the dump, %r and %{ each start a new numbered chunk that holds only their begin token, and
  // the text after them goes into the next chunk. Event 4 prints as (5).
  pp_buffer(&pp)->m_cur_formatted_chunks->dump(out);
  fclose(out);
  EXPECT_STREQ(dumped,
               "0: [TEXT(\"a \"), BEGIN_QUOTE, TEXT(\"q\"), END_QUOTE, TEXT(\" \")]\n"
               "1: [BEGIN_COLOR(\"red\")]\n"
               "2: [TEXT(\"c\"), END_COLOR, TEXT(\" \")]\n"
               "3: [BEGIN_URL(\"http://example.com\")]\n"
               "4: [TEXT(\"u\"), END_URL, TEXT(\" \")]\n"
               "5: [EVENT((5))]\n");
  free(dumped);
  // Output pops the dumped frame, so none remains pending.
  pp_output_formatted_text(&pp);
  EXPECT_EQ(pp_buffer(&pp)->m_cur_formatted_chunks, nullptr);
}

// Declines every directive, so unknown directives stay fatal.
bool refusing_decoder(pp_printer *, message_text *, const char *, int, bool, bool, bool, bool *,
                      token_list &)
{
  return false;
}

// Prints "<Y:n>" for %Y and drops the closing quote, as a decoder may.
bool y_decoder(pp_printer *pp, message_text *text, const char *spec, int, bool, bool, bool,
               bool *quote, token_list &)
{
  if (*spec != 'Y')
    return false;
  char buf[32];
  // Reads the next variadic argument in format order, so 1 for the first %Y and 2 for the second.
  snprintf(buf, sizeof buf, "<Y:%d>", va_arg(*text->m_args, int));
  pp_string(pp, buf);
  *quote = false;
  return true;
}

TEST_F(FormatTest, DirectiveDecoder)
{
  pp_printer pp;
  pp.m_directive_decoder = y_decoder;
  // %qY opens its quote before the decoder runs. The decoder clears the closing quote, so the
  // output has only the opening one.
  pp_print_fmt(&pp, "a %Y b %qY c", 1, 2);
  EXPECT_STREQ(pp_formatted_text(&pp), "a <Y:1> b '<Y:2> c");
}

TEST_F(FormatTest, BrokenFormatsAreFatal)
{
  static const char thirty[] =
      "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d";
  struct Case {
    const char *format;
  };
  // The cases cover: a trailing % or an unfinished modifier; plain and positional directives
  // mixed; gaps, repeats and index 0 in positional numbering; a width; indexes or directive counts
  // of 30 and more; repeated or conflicting length modifiers; a precision on anything but %s; a
  // non-numeric precision; a precision that takes its own string's index; and an unknown letter.
  static const Case cases[] = {
    {"ends in %"},
    {"ends inside %q"},
    {"ends inside %l"},
    {"%1$s %s"},
    {"%s %1$s"},
    {"%2$s"},
    {"%1$s %1$s"},
    {"%0$s"},
    {"%1s"},
    {"%31$s"},
    {thirty},
    {"%qqs"},
    {"%lllx"},
    {"%lzx"},
    {"%wlx"},
    {"%.3d"},
    {"%.xs"},
    {"%.*d"},
    {"%2$.*2$s"},
    {"%y"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    pp_printer pp;
    // Each death runs in a child process, so the parent printer stays untouched. The trailing
    // arguments give the formats that get far enough something to read.
    EXPECT_DEATH(pp_print_fmt(&pp, c.format, "a", "b", 1, 2),
                 "internal compiler error: in pp_format, at ");
  }
  pp_printer pp;
  pp.m_directive_decoder = refusing_decoder;
  // Even with a decoder installed, %y dies because this decoder refuses it.
  EXPECT_DEATH(pp_print_fmt(&pp, "%y", 1), "internal compiler error: in ");
  int unknown_event = -1;
  EXPECT_DEATH(pp_print_fmt(&pp, "%@", &unknown_event), "internal compiler error: in ");
  // The earlier deaths ran in child processes, so this printer has no pending frame; both output
  // and popping with nothing pending die.
  EXPECT_DEATH(pp_output_formatted_text(&pp), "internal compiler error: in ");
  EXPECT_DEATH(pop_formatted_chunks(pp_buffer(&pp)), "internal compiler error: in ");
}

// Twenty-nine directives format, while thirty die in the test above, so the limit lies between
// them.
TEST_F(FormatTest, TwentyNineDirectivesFit)
{
  std::string format;
  for (int i = 0; i < 29; i++)
    format += "%d,";
  pp_printer pp;
  pp_print_fmt(&pp, format.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
               19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29);
  EXPECT_STREQ(pp_formatted_text(&pp),
               "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,");
}

// A zero second coefficient prints only the first one; otherwise both go in brackets, so -3 and 7
// give [-3,7].
TEST_F(FormatTest, TwoCoefficientValues)
{
  pp_printer pp;
  pp_print_two_coeffs(&pp, 42, 0);
  pp_char(&pp, ' ');
  pp_print_two_coeffs(&pp, -3, 7);
  EXPECT_STREQ(pp_formatted_text(&pp), "42 [-3,7]");
}

}  // namespace
