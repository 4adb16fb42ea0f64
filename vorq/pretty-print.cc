/*
 * Collects a message's output in a growing object on the output buffer's text store, and writes it
 * to a stream on flush. Text bytes reach the store through append_raw or pp_char, which keep
 * m_line_fill as the byte count since the last newline. Wrapping compares that count against
 * m_line_cutoff, which recompute_line_cutoff derives from the maximum line length and the prefix
 * whenever either changes. output_buffer_append_r prints the prefix at the start of a line. Ending
 * a message resets m_indent and m_prefix_done, so the next message gets the prefix again.
 */
#include "vorq/pretty-print.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/block-pool.h"
#include "util/check.h"
#include "util/stderr-hold.h"

// Both quotes are a single apostrophe.
static const char open_quote_text[] = "'";
static const char close_quote_text[] = "'";

// Both stores start empty and text goes to the text store. Output goes to stderr and is written on
// each flush while m_autoflush stays set.
output_buffer::output_buffer()
  : m_text_store(), m_chunk_store(), m_active_store(&m_text_store),
    m_cur_formatted_chunks(nullptr), m_out_stream(stderr), m_line_fill(0), m_number_text(),
    m_autoflush(true)
{
  obstack_start(&m_text_store, 0, 0, block_pool_chunk_alloc, block_pool_chunk_free);
  obstack_start(&m_chunk_store, 0, 0, block_pool_chunk_alloc, block_pool_chunk_free);
}

output_buffer::~output_buffer()
{
  obstack_release(&m_chunk_store, nullptr);
  obstack_release(&m_text_store, nullptr);
}

// The line length that wrapping works with. Under the every-line rule a
// prefix that leaves less than 32 columns for text would make every line
// wrap almost at once, so such lines get 32 more columns.
static void recompute_line_cutoff(pp_printer *pp)
{
  // Example: with a maximum of 40 and a 20-byte prefix, only 20 columns remain, so the cutoff
  // becomes 72; with a maximum of 80 and a 10-byte prefix it stays 80. A zero or negative maximum
  // is copied unchanged, and wrapping_on treats it as no wrapping.
  int max = pp->m_max_line_length;
  if (max <= 0 || pp->m_prefix_rule != PREFIX_EVERY_LINE) {
    pp->m_line_cutoff = max;
    return;
  }
  int prefix_len = pp->m_prefix_text ? static_cast<int>(strlen(pp->m_prefix_text)) : 0;
  pp->m_line_cutoff = max - prefix_len < 32 ? max + 32 : max;
}

pp_printer::pp_printer(int max_line_length)
  : m_out_buffer(new output_buffer), m_prefix_text(nullptr), m_pending_space(0),
    m_line_cutoff(0), m_indent(0), m_prefix_rule(PREFIX_ONCE),
    m_max_line_length(max_line_length), m_directive_decoder(nullptr), m_post_format(nullptr),
    m_token_writer(nullptr), m_prefix_done(false), m_newline_pending(false),
    m_show_color(false), m_highlight_colors(false), m_url_format(URL_FORMAT_NONE),
    m_skip_url_end(false)
{
  pp_replace_prefix(this, nullptr);
}

// The copy gets a fresh, empty output buffer and no prefix. It shares the decoder and token writer
// pointers, and owns its own duplicate of the post-format hook, which the destructor deletes.
pp_printer::pp_printer(const pp_printer &other)
  : m_out_buffer(new output_buffer), m_prefix_text(nullptr),
    m_pending_space(other.m_pending_space), m_line_cutoff(other.m_line_cutoff),
    m_indent(other.m_indent), m_prefix_rule(other.m_prefix_rule),
    m_max_line_length(other.m_line_cutoff), m_directive_decoder(other.m_directive_decoder),
    m_post_format(nullptr), m_token_writer(other.m_token_writer),
    m_prefix_done(other.m_prefix_done), m_newline_pending(other.m_newline_pending),
    m_show_color(other.m_show_color), m_highlight_colors(other.m_highlight_colors),
    m_url_format(other.m_url_format), m_skip_url_end(false)
{
  pp_replace_prefix(this, nullptr);
  if (other.m_post_format)
    m_post_format = other.m_post_format->duplicate();
}

pp_printer::~pp_printer()
{
  delete m_post_format;
  delete m_out_buffer;
  free(m_prefix_text);
}

pp_printer *pp_printer::duplicate() const
{
  return new pp_printer(*this);
}

void pp_set_max_line_length(pp_printer *pp, int length)
{
  pp->m_max_line_length = length;
  recompute_line_cutoff(pp);
}

// Takes ownership of prefix, which is later passed to free. The cutoff is recomputed because under
// the every-line rule it depends on the prefix length. Indent and the done flag are reset so the
// new prefix prints at the next line start.
void pp_replace_prefix(pp_printer *pp, char *prefix)
{
  free(pp->m_prefix_text);
  pp->m_prefix_text = prefix;
  recompute_line_cutoff(pp);
  pp->m_indent = 0;
  pp->m_prefix_done = false;
}

// Hands the prefix to the caller without freeing it; m_line_cutoff stays as computed for the old
// prefix.
char *pp_release_prefix(pp_printer *pp)
{
  char *prefix = pp->m_prefix_text;
  pp->m_prefix_text = nullptr;
  return prefix;
}

void pp_free_prefix(pp_printer *pp)
{
  free(pp->m_prefix_text);
  pp->m_prefix_text = nullptr;
}

static bool wrapping_on(const pp_printer *pp)
{
  return pp->m_max_line_length > 0;
}

static int remaining_room(const pp_printer *pp)
{
  // Negative once a line has run past the cutoff, since pp_append_wrapped never splits a word.
  return pp->m_line_cutoff - pp->m_out_buffer->m_line_fill;
}

// Appends bytes as they are, keeping the line fill.
static void append_raw(pp_printer *pp, const char *start, const char *end)
{
  output_buffer *buf = pp->m_out_buffer;
  obstack_append(buf->m_active_store, start, end - start);
  // Counts bytes, not characters, so a multibyte UTF-8 character advances the fill by its byte
  // count.
  for (const char *p = start; p < end; p++)
    buf->m_line_fill = *p == '\n' ? 0 : buf->m_line_fill + 1;
}

void pp_put_prefix(pp_printer *pp)
{
  const char *prefix = pp->m_prefix_text;
  if (!prefix)
    return;
  switch (pp->m_prefix_rule) {
  case PREFIX_NEVER:
    return;
  case PREFIX_EVERY_LINE:
    append_raw(pp, prefix, prefix + strlen(prefix));
    pp->m_prefix_done = true;
    return;
  // Any other rule prints the prefix at the first line start of a message and adds 3 to the
  // indent; later line starts print the indent in its place.
  default:
    if (pp->m_prefix_done) {
      pp_emit_indentation(pp);
    } else {
      pp->m_indent += 3;
      append_raw(pp, prefix, prefix + strlen(prefix));
      pp->m_prefix_done = true;
    }
    return;
  }
}

void output_buffer_append_r(pp_printer *pp, const char *start, const char *end)
{
  VQ_ASSERT(start);
  // At a line start the prefix goes first. With wrapping on, leading spaces are dropped, so text
  // made only of spaces adds nothing after the prefix.
  if (pp->m_out_buffer->m_line_fill == 0) {
    pp_put_prefix(pp);
    if (wrapping_on(pp))
      while (start < end && *start == ' ')
        start++;
    if (start == end)
      return;
  }
  append_raw(pp, start, end);
}

static bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

void pp_append_wrapped(pp_printer *pp, const char *start, const char *end)
{
  const char *p = start;
  // Example: with a cutoff of 20 and a fill of 16, the word "wrap" has length 4, not less than the
  // room of 4, so the line breaks first. A word longer than a whole line is printed unsplit. Each
  // blank becomes one space, so a tab prints as a space and runs of blanks are kept.
  while (p < end) {
    const char *word = p;
    while (p < end && !is_blank(*p) && *p != '\n')
      p++;
    if (p - word >= remaining_room(pp))
      pp_line_break(pp);
    output_buffer_append_r(pp, word, p);
    if (p < end && is_blank(*p)) {
      pp_char(pp, ' ');
      p++;
    }
    if (p < end && *p == '\n') {
      pp_line_break(pp);
      p++;
    }
  }
}

static void append_text(pp_printer *pp, const char *start, const char *end)
{
  if (wrapping_on(pp))
    pp_append_wrapped(pp, start, end);
  else
    output_buffer_append_r(pp, start, end);
}

void pp_string(pp_printer *pp, const char *text)
{
  VQ_ASSERT(text);
  append_text(pp, text, text + strlen(text));
}

void pp_string_n(pp_printer *pp, const char *text, size_t n)
{
  VQ_ASSERT(text);
  append_text(pp, text, text + n);
}

static bool is_white_space(int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void pp_char(pp_printer *pp, int c)
{
  unsigned char byte = static_cast<unsigned char>(c);
  // Bytes 0x80 to 0xBF continue a UTF-8 sequence, so they never trigger a break and a multibyte
  // character stays on one line. A whitespace byte that lands on a break is dropped. No prefix is
  // printed here.
  bool continuation = byte >= 0x80 && byte <= 0xBF;
  if (wrapping_on(pp) && !continuation && remaining_room(pp) <= 0) {
    pp_line_break(pp);
    if (is_white_space(byte))
      return;
  }
  output_buffer *buf = pp->m_out_buffer;
  obstack_append_byte(buf->m_active_store, byte);
  buf->m_line_fill++;
}

void pp_utf8_char(pp_printer *pp, unsigned code_point)
{
  unsigned char bytes[6];
  int n;
  if (code_point < 0x80) {
    bytes[0] = code_point;
    n = 1;
  } else {
    // The classic encoding: up to six bytes, reaching 0x7FFFFFFF.
    static const unsigned limits[] = {0x800, 0x10000, 0x200000, 0x4000000};
    // Example: 0x20AC reaches 0x800 but not 0x10000, so n is 3. The loop stores 0xAC and 0x82 and
    // leaves 0x2, so the lead byte is 0xE0 | 0x2 = 0xE2.
    n = 2;
    while (n < 6 && code_point >= limits[n - 2])
      n++;
    for (int i = n - 1; i > 0; i--) {
      bytes[i] = 0x80 | (code_point & 0x3F);
      code_point >>= 6;
    }
    // 0xFF00 >> n leaves n one bits at the top of the low byte, which mark the sequence length:
    // 0xC0 for 2, 0xFC for 6.
    bytes[0] = static_cast<unsigned char>((0xFF00 >> n) | code_point);
  }
  const char *start = reinterpret_cast<const char *>(bytes);
  // Written raw, so it bypasses wrapping and the prefix.
  append_raw(pp, start, start + n);
}

// Returns the sequence length, or 0 with 0xFFFFFFFF as the value. That happens on empty input, a
// lone continuation byte, a lead byte marking more than 6 bytes, a cut-short sequence, a bad
// continuation byte, an overlong value or a surrogate. 5- and 6-byte values up to 0x7FFFFFFF are
// accepted.
size_t decode_utf8_char(const unsigned char *text, size_t avail, unsigned *code_point)
{
  *code_point = 0xFFFFFFFF;
  if (avail == 0)
    return 0;
  unsigned char c = text[0];
  if (c < 0x80) {
    *code_point = c;
    return 1;
  }
  size_t len = 0;
  // len counts the lead byte's leading one bits: 0xE2 has three, so the sequence is 3 bytes and
  // its payload starts as c & 0x0F.
  while (len < 8 && (c & (0x80 >> len)))
    len++;
  if (len < 2 || len > 6 || len > avail)
    return 0;
  unsigned value = c & (0x7F >> len);
  for (size_t i = 1; i < len; i++) {
    if ((text[i] & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // The smallest value each length may carry: anything below is overlong.
  static const unsigned min_value[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  // Example: C0 80 decodes to 0, below the 0x80 minimum for two bytes, and is rejected.
  if (value < min_value[len] || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *code_point = value;
  return len;
}

void pp_quoted_string(pp_printer *pp, const char *text, long n)
{
  VQ_ASSERT(text);
  // A negative n means the text is NUL-terminated. Printable ASCII and valid UTF-8 pass through in
  // runs, and any other byte is escaped after flushing the run before it. For an invalid lead
  // byte, only that byte is escaped and scanning resumes at the next one.
  size_t len = n < 0 ? strlen(text) : static_cast<size_t>(n);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t run = 0;
  size_t i = 0;
  while (i < len) {
    unsigned code_point;
    size_t seq = 1;
    bool keep;
    if (bytes[i] < 0x80) {
      keep = bytes[i] >= 0x20 && bytes[i] <= 0x7E;
    } else {
      seq = decode_utf8_char(bytes + i, len - i, &code_point);
      keep = seq != 0;
      if (!keep)
        seq = 1;
    }
    if (keep) {
      i += seq;
      continue;
    }
    append_text(pp, text + run, text + i);
    char *escape = pp->m_out_buffer->m_number_text;
    // Example: a tab is written as \x09, four characters, formatted in the buffer's scratch field.
    snprintf(escape, sizeof pp->m_out_buffer->m_number_text, "\\x%02x", bytes[i]);
    append_text(pp, escape, escape + 4);
    i++;
    run = i;
  }
  if (run < len)
    append_text(pp, text + run, text + len);
}

void pp_line_break(pp_printer *pp)
{
  output_buffer *buf = pp->m_out_buffer;
  // Writes the newline directly, bypassing the prefix and wrapping, and restarts the fill count.
  obstack_append_byte(buf->m_active_store, '\n');
  buf->m_line_fill = 0;
  pp->m_newline_pending = false;
}

void pp_line_break_flush(pp_printer *pp)
{
  pp_line_break(pp);
  pp_flush_output(pp);
  pp->m_newline_pending = false;
}

void pp_line_break_indent(pp_printer *pp, int n)
{
  // The indent grows before the break, so the new line is indented by the total.
  pp->m_indent += n;
  pp_line_break(pp);
  pp_emit_indentation(pp);
  pp->m_newline_pending = false;
}

void pp_emit_indentation(pp_printer *pp)
{
  for (int i = 0; i < pp->m_indent; i++)
    pp_char(pp, ' ');
}

void pp_space_if_pending(pp_printer *pp)
{
  if (pp->m_pending_space) {
    pp_char(pp, ' ');
    pp->m_pending_space = 0;
  }
}

void pp_char_then_space(pp_printer *pp, int c)
{
  pp_char(pp, c);
  pp_char(pp, ' ');
}

void pp_open_quote(pp_printer *pp, bool show_color)
{
  // The color begin follows the opening apostrophe and the color end precedes the closing one, so
  // coloring sits inside the quotes; both count toward the line fill.
  pp_string(pp, open_quote_text);
  pp_string(pp, colorize_begin(show_color, "quote"));
}

void pp_close_quote(pp_printer *pp, bool show_color)
{
  pp_string(pp, colorize_end(show_color));
  pp_string(pp, close_quote_text);
}

static const char *url_terminator(const pp_printer *pp)
{
  // Null for no URL format, so begin_url emits nothing; any other value fails an assertion.
  switch (pp->m_url_format) {
  case URL_FORMAT_NONE:
    return nullptr;
  case URL_FORMAT_ST:
    return "\33\\";
  case URL_FORMAT_BEL:
    return "\a";
  }
  report_failed_assertion(__FILE__, __LINE__, __func__);
}

void begin_url(pp_printer *pp, const char *url)
{
  // A null URL makes the next end URL emit nothing as well, keeping begin and end paired.
  if (!url) {
    pp->m_skip_url_end = true;
    return;
  }
  const char *terminator = url_terminator(pp);
  if (!terminator)
    return;
  pp_string(pp, "\33]8;;");
  pp_string(pp, url);
  pp_string(pp, terminator);
}

const char *get_end_url_string(pp_printer *pp)
{
  // Consumes the flag set by begin_url with a null URL; otherwise the closing sequence uses the
  // same terminator as url_terminator.
  if (pp->m_skip_url_end) {
    pp->m_skip_url_end = false;
    return "";
  }
  switch (pp->m_url_format) {
  case URL_FORMAT_NONE:
    return "";
  case URL_FORMAT_ST:
    return "\33]8;;\33\\";
  case URL_FORMAT_BEL:
    return "\33]8;;\a";
  }
  report_failed_assertion(__FILE__, __LINE__, __func__);
}

void end_url(pp_printer *pp)
{
  pp_string(pp, get_end_url_string(pp));
}

const char *pp_formatted_text(pp_printer *pp)
{
  obstack *store = pp->m_out_buffer->m_active_store;
  // The NUL becomes part of the pending object and stays there until pp_discard_output cuts it
  // back.
  obstack_append_byte(store, '\0');
  return static_cast<const char *>(obstack_object_base(store));
}

void pp_discard_output(pp_printer *pp)
{
  output_buffer *buf = pp->m_out_buffer;
  // Cuts back to the start of the pending object; indent and prefix state are untouched.
  obstack_cut_back(buf->m_active_store, obstack_object_base(buf->m_active_store));
  buf->m_line_fill = 0;
}

void pp_write_to_stream(pp_printer *pp)
{
  flush_held_stderr();
  fputs(pp_formatted_text(pp), pp->m_out_buffer->m_out_stream);
  pp_discard_output(pp);
}

static void end_message_and_write(pp_printer *pp, bool write)
{
  // Reset even when nothing is written, so the next message gets its prefix again.
  pp->m_indent = 0;
  pp->m_prefix_done = false;
  if (!write)
    return;
  pp_write_to_stream(pp);
  fflush(pp->m_out_buffer->m_out_stream);
}

void pp_flush_output(pp_printer *pp)
{
  // Writes only under autoflush; pp_flush_always writes regardless.
  end_message_and_write(pp, pp->m_out_buffer->m_autoflush);
}

void pp_flush_always(pp_printer *pp)
{
  end_message_and_write(pp, true);
}

const char *pp_last_position_in_text(pp_printer *pp)
{
  obstack *store = pp->m_out_buffer->m_active_store;
  size_t len = obstack_object_length(store);
  // Returns null when nothing is pending, else a pointer into the growing object.
  if (len == 0)
    return nullptr;
  return static_cast<const char *>(obstack_object_base(store)) + len - 1;
}

void pp_write_text_as_dot_label_to_stream(pp_printer *pp, bool for_record)
{
  // Each newline becomes \l plus an escaped line break. Backslashes and double quotes are escaped,
  // and |, {, }, <, > and space only when for_record is set: for a record, a|b is written as a\|b.
  const char *text = pp_formatted_text(pp);
  FILE *out = pp->m_out_buffer->m_out_stream;
  for (const char *p = text; *p; p++) {
    switch (*p) {
    case '\n':
      fputs("\\l\\\n", out);
      continue;
    case '\\':
      VQ_ASSERT(p[1] != '\0');
      fputc('\\', out);
      break;
    case '"':
      fputc('\\', out);
      break;
    case '|':
    case '{':
    case '}':
    case '<':
    case '>':
    case ' ':
      if (for_record)
        fputc('\\', out);
      break;
    default:
      break;
    }
    fputc(*p, out);
  }
  pp_discard_output(pp);
}

void pp_write_text_html_escaped(pp_printer *pp)
{
  const char *text = pp_formatted_text(pp);
  FILE *out = pp->m_out_buffer->m_out_stream;
  for (const char *p = text; *p; p++) {
    switch (*p) {
    case '"':
      fputs("&quot;", out);
      break;
    case '&':
      fputs("&amp;", out);
      break;
    case '<':
      fputs("&lt;", out);
      break;
    case '>':
      fputs("&gt;", out);
      break;
    default:
      fputc(*p, out);
      break;
    }
  }
  pp_discard_output(pp);
}

const char *choose_plural_form(const char *singular, const char *plural, unsigned long count)
{
  // A count of 0 takes the plural.
  return count == 1 ? singular : plural;
}

char *make_blank_string(const char *text)
{
  // Same length as text, all spaces; the caller owns the result.
  size_t len = strlen(text);
  char *blanks = static_cast<char *>(alloc_or_die(len + 1));
  memset(blanks, ' ', len);
  blanks[len] = '\0';
  return blanks;
}

// Allocates the results of escape_identifier_for_output and can be replaced.
void *(*identifier_escape_alloc)(size_t size) = alloc_or_die;

const char *escape_identifier_for_output(const char *text)
{
  // Returns text itself when it is printable ASCII, so compare before freeing. A bad sequence or a
  // control code point (below 0x20, or 0x7F to 0x9F) puts every byte in octal mode: printable
  // ASCII stays and 0xC3 becomes \303. Otherwise each multibyte character becomes \U plus 8 hex
  // digits, as é becomes \U000000e9.
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t len = strlen(text);
  bool all_ascii = true;
  bool undecodable = false;
  for (size_t i = 0; i < len && !undecodable;) {
    unsigned cp;
    size_t seq = decode_utf8_char(bytes + i, len - i, &cp);
    if (seq == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      undecodable = true;
    else if (seq > 1)
      all_ascii = false;
    i += seq;
  }
  if (!undecodable && all_ascii)
    return text;
  // Octal mode writes at most 4 characters per byte; the other mode writes 10 per sequence of at
  // least 2 bytes, at most 5 per byte.
  char *out = static_cast<char *>(identifier_escape_alloc(len * (undecodable ? 4 : 10) + 1));
  char *q = out;
  for (size_t i = 0; i < len;) {
    unsigned char c = bytes[i];
    if (undecodable) {
      q += c >= 0x20 && c <= 0x7E ? sprintf(q, "%c", c) : sprintf(q, "\\%03o", c);
      i++;
      continue;
    }
    unsigned cp;
    size_t seq = decode_utf8_char(bytes + i, len - i, &cp);
    q += seq == 1 ? sprintf(q, "%c", c) : sprintf(q, "\\U%08x", cp);
    i += seq;
  }
  *q = '\0';
  return out;
}
