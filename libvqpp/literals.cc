/*
 * Turns the source text of string and character literals into execution-charset bytes. The core
 * pass strips any encoding prefix and sends raw-string bodies through the literal's converter
 * unchanged. Elsewhere it expands simple, octal, hex and UCN escapes into a growing
 * conversion_buffer, then appends a zero code unit. When location readers and a substring_ranges
 * are both given, it records one char_range per source character or escape, plus one for the
 * closing quote. The other entry points reuse that pass by swapping the reader's narrow converter
 * or report callback and restoring it afterwards; character constants are then folded into a sign-
 * or zero-extended value.
 */
#include "literals.h"

#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "token.h"
#include "ucn.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

substring_ranges::~substring_ranges()
{
  // Releases the array that add_range grows.
  free(m_ranges);
}

void substring_ranges::add_range(char_range range)
{
  if (m_count == m_capacity) {
    // Capacity goes 0, 8, 16, 32 and so on, so the array is reallocated only when it doubles.
    m_capacity = m_capacity ? m_capacity * 2 : 8;
    m_ranges = static_cast<char_range *>(realloc_or_die(m_ranges, m_capacity * sizeof(char_range)));
  }
  m_ranges[m_count++] = range;
}

// Takes one single-location range per byte from the reader; used for runs of plain characters
// copied byte for byte.
void substring_ranges::add_n_ranges(int n, literal_location_reader &reader)
{
  for (int i = 0; i < n; i++)
    add_range(reader.get_next());
}

char_range literal_location_reader::get_next()
{
  // Returns the current location, then advances it by one byte's step, but only while it is still
  // within the column-bearing limit; past that limit, every call returns the same location.
  char_range result = {m_loc, m_loc};
  if (m_loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    m_loc += m_step;
  return result;
}

literal_location_reader make_literal_location_reader(location_t first_byte, unsigned range_bits)
{
  // The step per source byte is 1 << range_bits, so range_bits 0 gives a step of 1 and range_bits
  // 3 gives 8.
  return {first_byte, (location_t)1 << range_bits};
}

namespace {

// Escape expansion state for one literal. out persists across all pieces, while loc and limit are
// reset for each piece by cpp_interpret_string_1.
struct interpreter {
  preproc_reader *reader;
  charset_converter cvt;
  conversion_buffer *out;
  cpp_ttype kind;
  literal_location_reader *loc;  // null without ranges
  const unsigned char *limit;

  // The range of the character being read grows over each byte consumed.
  void extend(char_range *range)
  {
    if (!loc)
      return;
    // Whenever locations are tracked, the caller must supply a range to grow.
    VQ_ASSERT_IN(range != nullptr, "extend_char_range");
    // Each byte consumed must call extend exactly once; otherwise the location reader falls out of
    // step with p and later ranges point at the wrong columns.
    range->m_finish = loc->get_next().m_finish;
  }

  void convert_byte(unsigned char c)
  {
    // A simple escape such as '\n' is converted as the single byte 10 through the
    // execution-charset converter.
    if (!cvt.m_func(cvt.m_cd, &c, 1, out))
      cpp_report_errno(reader, LVL_ERROR, "converting escape sequence to execution character set");
  }

  void numeric_value(uint32_t n, bool overflow, const char *out_of_range, unsigned char letter)
  {
    int width = cvt.m_width;
    // The full-ones case avoids a 32-bit shift. A width of 8 gives mask 0xff, so the value 0x1ff
    // is reported as out of range and stored as 0xff.
    uint32_t mask = width < 32 ? ((uint32_t)1 << width) - 1 : ~(uint32_t)0;
    if (overflow || (n & mask) != n) {
      cpp_report(reader, LVL_PEDWARN, out_of_range);
      n &= mask;
    }
    // The warning does not stop the value from being appended.
    if (kind == CPP_UNEVAL_STRING)
      cpp_report_pedwarn(reader, WR_PEDANTIC,
                         "numeric escape sequence in unevaluated string: '\\%c'", (int)letter);
    // Numeric escapes skip the converter, so their value is written directly as one code unit of
    // the converter's width.
    append_code_unit(reader, n, out, width);
  }

  void delimited_pedwarn()
  {
    const preproc_options &o = reader->options;
    // Warns only when delimited escapes are not enabled and pedantic mode is on; C++ files file
    // the warning under C++23 extensions.
    if (!o.delimited_escapes && o.pedantic)
      cpp_report_pedwarn(reader, o.cplusplus ? WR_CXX23_EXTENSIONS : WR_PEDANTIC,
                         "delimited escape sequences are only valid in C++23");
  }

  // The end of a delimited escape's digits: false (after the error) when
  // there were none or no '}' follows; else p moves past the '}'.
  bool close_delimited(const unsigned char *&p, char_range *range, size_t digits,
                       const unsigned char *base, const char *unterminated)
  {
    if (!digits) {
      cpp_report(reader, LVL_ERROR, "empty delimited escape sequence");
      // An empty "{}" still consumes the '}', so scanning resumes after it.
      if (p < limit && *p == '}') {
        p++;
        extend(range);
      }
      return false;
    }
    if (p >= limit || *p != '}') {
      // The message quotes the escape from its backslash up to p, for example "\x{41".
      cpp_report(reader, LVL_ERROR, unterminated, (int)(p - base), base);
      return false;
    }
    p++;
    extend(range);
    delimited_pedwarn();
    return true;
  }

  const unsigned char *hex(const unsigned char *p, char_range *range);
  const unsigned char *octal(const unsigned char *p, char_range *range);
  const unsigned char *ucn(const unsigned char *p, char_range *range);
  const unsigned char *escape(const unsigned char *p, char_range *range);
};

// p at the 'x'.
const unsigned char *interpreter::hex(const unsigned char *p, char_range *range)
{
  // base points at the backslash and is only used to quote the escape in errors.
  const unsigned char *base = p - 1;
  if (reader->options.warn_traditional)
    cpp_report_warning(reader, WR_TRADITIONAL,
                       "the meaning of '\\x' is different in traditional C");
  p++;
  extend(range);
  bool delimited = p < limit && *p == '{';
  if (delimited) {
    p++;
    extend(range);
  }
  uint32_t n = 0;
  bool overflow = false;
  size_t digits = 0;
  while (p < limit && hex_digit_value(*p) >= 0) {
    // Overflow is flagged when the top nibble is nonzero before a shift. After "12345678" a ninth
    // digit overflows, but leading zeros such as "000000001" do not.
    overflow |= (n >> 28) != 0;
    n = (n << 4) | (uint32_t)hex_digit_value(*p);
    p++;
    digits++;
    extend(range);
  }
  if (delimited) {
    // On any error nothing is appended, and the bytes already consumed stay consumed.
    if (!close_delimited(p, range, digits, base, "'\\x{' not terminated with '}' after %.*s"))
      return p;
  } else if (!digits) {
    cpp_report(reader, LVL_ERROR, "\\x used with no following hex digits");
    return p;
  }
  numeric_value(n, overflow, "hex escape sequence out of range", 'x');
  return p;
}

// p at the first digit or at the 'o'.
const unsigned char *interpreter::octal(const unsigned char *p, char_range *range)
{
  const unsigned char *base = p - 1;
  uint32_t n = 0;
  bool overflow = false;
  // Records 'o' or the first digit, for the unevaluated-string warning.
  unsigned char letter = *p;
  if (*p == 'o') {
    p++;
    extend(range);
    if (p >= limit || *p != '{') {
      cpp_report(reader, LVL_ERROR, "'\\o' not followed by '{'");
      return p;
    }
    p++;
    extend(range);
    size_t digits = 0;
    while (p < limit && *p >= '0' && *p <= '7') {
      // If the top three bits are nonzero, a further 3-bit shift would lose them.
      overflow |= (n >> 29) != 0;
      n = (n << 3) | (uint32_t)(*p - '0');
      p++;
      digits++;
      extend(range);
    }
    if (!close_delimited(p, range, digits, base, "'\\o{' not terminated with '}' after %.*s"))
      return p;
  } else {
    // At most three digits are consumed: "\1234" yields 0123 (83) and leaves '4' as a plain
    // character. "\777" gives 511, which numeric_value reports as out of range for an 8-bit width.
    for (int count = 0; count < 3 && p < limit && *p >= '0' && *p <= '7'; count++) {
      n = (n << 3) | (uint32_t)(*p - '0');
      p++;
      extend(range);
    }
  }
  numeric_value(n, overflow, "octal escape sequence out of range", letter);
  return p;
}

// p at the 'u', 'U' or 'N'.
const unsigned char *interpreter::ucn(const unsigned char *p, char_range *range)
{
  // Skips the letter; _cpp_valid_ucn parses the rest and grows the range itself through loc.
  p++;
  extend(range);
  cppchar_t c;
  _cpp_valid_ucn(reader, &p, limit, 0, nullptr, &c, range, loc);
  unsigned char utf8[6];
  // A return of 0 is reported as E2BIG, and nothing is appended.
  int n = cppchar_to_utf8(c, utf8);
  if (!n) {
    errno = E2BIG;
    cpp_report_errno(reader, LVL_ERROR, "converting UCN to source character set");
    return p;
  }
  // Unlike numeric escapes, UCNs go through the execution-charset converter as UTF-8.
  if (!cvt.m_func(cvt.m_cd, utf8, (size_t)n, out))
    cpp_report_errno(reader, LVL_ERROR, "converting UCN to execution character set");
  return p;
}

// The simple escapes and their values.
struct simple_escape {
  unsigned char letter;
  unsigned char value;
};
// Searched linearly by escape(); '\e' and '\E' both map to 27.
const simple_escape simple_escapes[] = {
    {'\\', '\\'}, {'\'', '\''}, {'"', '"'}, {'?', '?'}, {'a', 7},  {'b', 8},  {'f', 12},
    {'n', 10},    {'r', 13},    {'t', 9},   {'v', 11},  {'e', 27}, {'E', 27},
};

// p at the character after the backslash.
const unsigned char *interpreter::escape(const unsigned char *p, char_range *range)
{
  unsigned char c = *p;
  switch (c) {
  case 'u':
  case 'U':
  case 'N':
    return ucn(p, range);
  case 'x':
    return hex(p, range);
  case 'o':
  // Uses a GNU case-range extension.
  case '0' ... '7':
    return octal(p, range);
  default:
    break;
  }
  // A simple escape consumes one byte, the letter. The backslash's location was already taken by
  // the caller.
  extend(range);
  const preproc_options &o = reader->options;
  unsigned char value = c;
  bool known = false;
  for (const simple_escape &e : simple_escapes)
    if (e.letter == c) {
      value = e.value;
      known = true;
    }
  if (c == 'a' && o.warn_traditional)
    cpp_report_warning(reader, WR_TRADITIONAL,
                       "the meaning of '\\a' is different in traditional C");
  if (c == 'e' || c == 'E')
    cpp_report_pedwarn(reader, WR_PEDANTIC, "non-ISO-standard escape sequence, '\\%c'", (int)c);
  // Unknown escapes draw a pedantic warning, except \( \[ \{ \% outside pedantic mode. Either way
  // the letter itself becomes the value.
  if (!known && !((c == '(' || c == '[' || c == '{' || c == '%') && !o.pedantic)) {
    if (isgraph(c))
      cpp_report(reader, LVL_PEDWARN, "unknown escape sequence: '\\%c'", (int)c);
    else {
      char octal_text[8];
      // Non-printing bytes are shown as three octal digits, so byte 1 prints as '\001'.
      snprintf(octal_text, sizeof octal_text, "%03o", (unsigned)c);
      cpp_report(reader, LVL_PEDWARN, "unknown escape sequence: '\\%s'", octal_text);
    }
  }
  convert_byte(value);
  return p + 1;
}

bool is_plain_copy(const charset_converter &cvt)
{
  // Ranges assume one output byte per source byte, which holds only for the copying converter.
  return cvt.m_func == convert_copy;
}

// Skips `n` bytes of a literal's source, keeping the location reader in
// step; returns the range of the last byte skipped.
char_range skip_bytes(literal_location_reader *loc, size_t n)
{
  // Returns an empty range when loc is null or n is 0.
  char_range r = {};
  while (loc && n--)
    r = loc->get_next();
  return r;
}

}  // namespace

void append_code_unit(preproc_reader *reader, uint32_t value, conversion_buffer *buffer, int width)
{
  const preproc_options &o = reader->options;
  size_t cw = o.char_precision;
  // Bytes per code unit: a width equal to the char precision gives 1, and width 32 with 8-bit
  // chars gives 4.
  size_t bytes = (size_t)width == cw ? 1 : (size_t)width / cw;
  if (buffer->m_length + bytes > buffer->m_capacity) {
    // Grows once by 256 bytes, which is enough for one code unit of up to 4 bytes.
    buffer->m_capacity += 256;
    buffer->m_text =
        static_cast<unsigned char *>(realloc_or_die(buffer->m_text, buffer->m_capacity));
  }
  uint32_t mask = cw < 32 ? ((uint32_t)1 << cw) - 1 : ~(uint32_t)0;
  for (size_t i = 0; i < bytes; i++) {
    unsigned char part = (unsigned char)((value >> (i * cw)) & mask);
    // Splits the value into cw-bit parts, least significant first. Width 32 with value 0x41 gives
    // 41 00 00 00, or 00 00 00 41 on big-endian targets.
    size_t at = o.wide_big_endian ? bytes - 1 - i : i;
    buffer->m_text[buffer->m_length + at] = part;
  }
  buffer->m_length += bytes;
}

bool cpp_interpret_string_1(preproc_reader *reader, const cpp_string *from, size_t count,
                            cpp_string *to, cpp_ttype kind, literal_location_reader *loc_readers,
                            substring_ranges *ranges)
{
  // Location readers and ranges must be given together or not at all.
  VQ_ASSERT_IN((loc_readers == nullptr) == (ranges == nullptr), "cpp_interpret_string_1");
  charset_converter cvt = converter_for_literal_kind(reader, kind);
  conversion_buffer out;
  // Starts at 256 bytes, or at the first piece's length if that is larger.
  out.m_capacity = count && from[0].len > 256 ? from[0].len : 256;
  out.m_text = static_cast<unsigned char *>(alloc_or_die(out.m_capacity));
  out.m_length = 0;
  interpreter in = {reader, cvt, &out, kind, nullptr, nullptr};
  char_range closing = {};

  for (size_t i = 0; i < count; i++) {
    const unsigned char *p = from[i].text;
    const unsigned char *end = p + from[i].len;
    literal_location_reader *loc = loc_readers ? &loc_readers[i] : nullptr;
    in.loc = loc;
    // Prefixes u, u8, L and U are skipped byte by byte so the location reader stays in step.
    if (*p == 'u') {
      p++;
      skip_bytes(loc, 1);
      if (*p == '8') {
        p++;
        skip_bytes(loc, 1);
      }
    } else if (*p == 'L' || *p == 'U') {
      p++;
      skip_bytes(loc, 1);
    }

    if (*p == 'R') {
      // A raw string's body goes over unchanged.
      const unsigned char *open =
          static_cast<const unsigned char *>(memchr(p, '(', (size_t)(end - p)));
      VQ_ASSERT_IN(open != nullptr, "cpp_interpret_string_1");
      // Counts the delimiter bytes between 'R"' and '('. For R"ab(x)ab", delim_len is 2 and
      // body_end is 6 bytes in, so the body is "x".
      size_t delim_len = (size_t)(open - p - 2);
      // Skips R, the quote, the delimiter and '(', which is 5 bytes in the example above.
      skip_bytes(loc, (size_t)(open + 1 - p));
      const unsigned char *body = open + 1;
      const unsigned char *body_end = end - 2 - delim_len;
      if (ranges) {
        VQ_ASSERT_IN(is_plain_copy(cvt), "cpp_interpret_string_1");
        for (const unsigned char *q = body; q < body_end; q++)
          ranges->add_range(loc->get_next());
      }
      if (!cvt.m_func(cvt.m_cd, body, (size_t)(body_end - body), &out)) {
        cpp_report_errno(reader, LVL_ERROR, "converting to execution character set");
        free(out.m_text);
        return false;
      }
      // Ends on the location of the raw string's closing quote.
      closing = skip_bytes(loc, 2 + delim_len);
      continue;
    }

    if (*p != '"' && *p != '\'') {
      // A missing open quote is expected only on the ranges path.
      VQ_ASSERT_IN(ranges != nullptr, "cpp_interpret_string_1");
      cpp_report(reader, LVL_ERROR, "missing open quote");
      free(out.m_text);
      return false;
    }
    p++;
    skip_bytes(loc, 1);
    // limit stops before the closing quote, so escapes cannot read past it.
    const unsigned char *limit = end - 1;
    in.limit = limit;
    while (p < limit) {
      const unsigned char *run = p;
      // Copies each maximal run of bytes without a backslash in one converter call.
      while (p < limit && *p != '\\')
        p++;
      if (p > run) {
        if (ranges) {
          VQ_ASSERT_IN(is_plain_copy(cvt), "cpp_interpret_string_1");
          ranges->add_n_ranges((int)(p - run), *loc);
        }
        if (!cvt.m_func(cvt.m_cd, run, (size_t)(p - run), &out)) {
          cpp_report_errno(reader, LVL_ERROR, "converting to execution character set");
          free(out.m_text);
          return false;
        }
      }
      if (p >= limit)
        break;
      // The escape's range starts at the backslash, and escape() grows it over each later byte it
      // consumes.
      char_range range = loc ? loc->get_next() : char_range{};
      p = in.escape(p + 1, &range);
      if (ranges)
        ranges->add_range(range);
    }
    // Overwritten for every piece, so the final range belongs to the last piece's closing quote.
    closing = skip_bytes(loc, 1);
  }

  // The terminator is one code unit of the converter's width, so callers see it as the final byte
  // or bytes.
  append_code_unit(reader, 0, &out, cvt.m_width);
  if (ranges)
    ranges->add_range(closing);
  // Without a destination, only the ranges or the success result matter, so the buffer is freed.
  if (!to) {
    free(out.m_text);
    return true;
  }
  // Shrinks the buffer to its exact length, terminator included.
  to->text = static_cast<unsigned char *>(realloc_or_die(out.m_text, out.m_length));
  to->len = out.m_length;
  return true;
}

bool interpret_string(preproc_reader *reader, const cpp_string *from, size_t count, cpp_string *to,
                      cpp_ttype kind)
{
  return cpp_interpret_string_1(reader, from, count, to, kind, nullptr, nullptr);
}

bool interpret_string_untranslated(preproc_reader *reader, const cpp_string *from, size_t count,
                                   cpp_string *to, cpp_ttype kind)
{
  charset_converter saved = reader->narrow_converter;
  // The narrow converter is set to copy bytes at char precision. Wide kinds become CPP_STRING, so
  // they also pass through this narrow converter.
  reader->narrow_converter.m_func = convert_copy;
  reader->narrow_converter.m_width = (int)reader->options.char_precision;
  bool ok = interpret_string(reader, from, count, to,
                             kind == CPP_UNEVAL_STRING ? CPP_UNEVAL_STRING : CPP_STRING);
  reader->narrow_converter = saved;
  return ok;
}

namespace {

// Swallows every diagnostic and reports it as handled.
bool accept_silently(preproc_reader *, preproc_diag_level, unsigned, rich_location *, const char *,
                     va_list *)
{
  return true;
}

// One byte per decoded UTF-8 character.
bool convert_counting(iconv_t, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  const unsigned char *p = from;
  const unsigned char *end = from + flen;
  size_t chars = 0;
  while (p < end) {
    cppchar_t c;
    utf8_decode_status status = decode_utf8_char(&p, (size_t)(end - p), &c);
    if (status != UTF8_DECODED) {
      errno = status == UTF8_INCOMPLETE ? EINVAL : EILSEQ;
      return false;
    }
    chars++;
  }
  if (to->m_length + chars > to->m_capacity) {
    to->m_capacity = to->m_length + chars + 256;
    to->m_text = static_cast<unsigned char *>(realloc_or_die(to->m_text, to->m_capacity));
  }
  // Only the count of bytes matters to count_literal_chars, not their value.
  memset(to->m_text + to->m_length, 'c', chars);
  to->m_length += chars;
  return true;
}

}  // namespace

const char *interpret_string_ranges(preproc_reader *reader, const cpp_string *from,
                                    literal_location_reader *loc_readers, size_t count,
                                    substring_ranges *ranges, cpp_ttype kind)
{
  // Ranges require the copying converter, because of the byte-for-byte assumption in add_n_ranges.
  if (!is_plain_copy(converter_for_literal_kind(reader, kind)))
    return "execution character set != source character set";
  preproc_report_fn saved = reader->callbacks.report_fn;
  // Diagnostics are silenced for this pass and restored afterwards.
  reader->callbacks.report_fn = accept_silently;
  bool ok = cpp_interpret_string_1(reader, from, count, nullptr, kind, loc_readers, ranges);
  reader->callbacks.report_fn = saved;
  return ok ? nullptr : "cpp_interpret_string_1 failed";
}

// Returns the number of decoded characters plus 1 for the terminator byte, so 'ab' gives 3 and a
// failure gives 0. Callers therefore compare the result against 3 or subtract 1.
size_t count_literal_chars(preproc_reader *reader, size_t len, const unsigned char *text,
                           cpp_ttype kind)
{
  charset_converter saved = reader->narrow_converter;
  preproc_report_fn saved_fn = reader->callbacks.report_fn;
  reader->narrow_converter.m_func = convert_counting;
  reader->narrow_converter.m_width = (int)reader->options.char_precision;
  reader->callbacks.report_fn = accept_silently;
  cpp_string from = {len, text};
  cpp_string to = {};
  // Every kind counts through the narrow converter.
  bool ok = interpret_string(reader, &from, 1, &to, kind < CPP_OTHER ? CPP_CHAR : CPP_STRING);
  reader->narrow_converter = saved;
  reader->callbacks.report_fn = saved_fn;
  if (!ok)
    return 0;
  free(const_cast<unsigned char *>(to.text));
  return to.len;
}

namespace {

uint32_t sign_extend(uint32_t value, size_t bits)
{
  if (bits >= 32)
    return value;
  // With 8 bits, 0xff becomes 0xffffffff while 0x7f is unchanged.
  uint32_t mask = ((uint32_t)1 << bits) - 1;
  value &= mask;
  if (value & ((uint32_t)1 << (bits - 1)))
    value |= ~mask;
  return value;
}

uint32_t narrow_char_value(preproc_reader *reader, const preproc_token *token,
                           const cpp_string &str, unsigned *seen, int *unsigned_p)
{
  const preproc_options &o = reader->options;
  size_t cw = o.char_precision;
  size_t n = str.len - 1;  // bytes before the terminator
  uint32_t value = 0;
  for (size_t i = 0; i < n; i++)
    value = cw >= 32 ? str.text[i] : (value << cw) | str.text[i];
  uint32_t char_mask = cw < 32 ? ((uint32_t)1 << cw) - 1 : ~(uint32_t)0;

  if (token->type == CPP_UTF8CHAR) {
    // A count below 3 means one source character took several bytes; a higher count means there
    // were several characters.
    if (n > 1)
      cpp_report(reader, LVL_ERROR,
                 count_literal_chars(reader, token->val.str.len, token->val.str.text, CPP_CHAR) < 3
                     ? "character not encodable in a single code unit"
                     : "multi-character literal cannot have an encoding prefix");
    *seen = 1;
    value &= char_mask;
    *unsigned_p = o.char8_unsigned;
    return o.char8_unsigned ? value : sign_extend(value, cw);
  }
  if (n <= 1) {
    *seen = 1;
    *unsigned_p = o.char_unsigned;
    value &= char_mask;
    return o.char_unsigned ? value : sign_extend(value, cw);
  }
  // The number of chars that fit in an int, for example 32 / 8 = 4.
  size_t max = o.int_precision / cw;
  bool reported = false;
  if (o.cplusplus) {
    size_t chars = count_literal_chars(reader, token->val.str.len, token->val.str.text, CPP_CHAR);
    // chars counts the terminator, so chars - 1 < n means some character needed more than one
    // byte.
    if (chars && chars - 1 < n)
      reported = cpp_report_pedwarn(
          reader, WR_PEDANTIC,
          chars - 1 == 1 ? "character not encodable in a single execution character code unit"
                         : "at least one character in a multi-character literal not encodable "
                           "in a single execution character code unit");
  }
  if (!reported) {
    if (n > max)
      cpp_report(reader, LVL_WARNING,
                 "multi-character literal with %ld characters exceeds 'int' size of %ld bytes",
                 (long)n, (long)max);
    else if (o.warn_multichar)
      cpp_report_warning(reader, WR_MULTICHAR, "multi-character character constant");
  }
  *seen = (unsigned)(n > max ? max : n);
  *unsigned_p = 0;
  // When an int holds fewer than two chars, an oversized constant is treated as a plain char.
  if (n > max && max < 2) {
    value &= char_mask;
    *unsigned_p = o.char_unsigned;
    return o.char_unsigned ? value : sign_extend(value, cw);
  }
  return sign_extend(value, o.int_precision);
}

uint32_t wide_char_value(preproc_reader *reader, const preproc_token *token, const cpp_string &str,
                         unsigned *seen, int *unsigned_p)
{
  const preproc_options &o = reader->options;
  charset_converter cvt = converter_for_literal_kind(reader, token->type);
  size_t cw = o.char_precision;
  size_t w = (size_t)cvt.m_width;
  // Bytes per wide code unit, for example 32 / 8 = 4.
  size_t unit = w / cw;
  *seen = 0;
  *unsigned_p = 0;
  // There must be at least one code unit plus the terminator unit.
  if (!unit || str.len < 2 * unit)
    return 0;
  size_t units = str.len / unit - 1;  // before the terminator
  // Only the last code unit before the terminator supplies the value.
  const unsigned char *last = str.text + (units - 1) * unit;
  uint32_t value = 0;
  for (size_t i = 0; i < unit; i++) {
    // Reassembles the unit's bytes in target order: little-endian 41 00 00 00 is read at offsets
    // 3, 2, 1, 0 and yields 0x41.
    size_t at = o.wide_big_endian ? i : unit - 1 - i;
    value = cw >= 32 ? last[at] : (value << cw) | last[at];
  }
  if (units > 1) {
    // In C++ this is an error for char16 and char32, and for wchar when size_literal_suffixes is
    // set; otherwise it is a warning.
    bool error = o.cplusplus && (token->type == CPP_CHAR16 || token->type == CPP_CHAR32 ||
                                 (token->type == CPP_WCHAR && o.size_literal_suffixes));
    size_t chars = count_literal_chars(reader, token->val.str.len, token->val.str.text, CPP_CHAR);
    cpp_report(reader, error ? LVL_ERROR : LVL_WARNING,
               chars < 3 ? "character not encodable in a single code unit"
                         : "multi-character literal cannot have an encoding prefix");
  }
  if (w < 32)
    value &= ((uint32_t)1 << w) - 1;
  *seen = 1;
  // char16 and char32 values are always unsigned; wchar follows the wchar_unsigned option.
  if (token->type == CPP_CHAR16 || token->type == CPP_CHAR32 || o.wchar_unsigned) {
    *unsigned_p = 1;
    return value;
  }
  return sign_extend(value, w);
}

}  // namespace

uint32_t interpret_char_constant(preproc_reader *reader, const preproc_token *token,
                                 unsigned *chars_seen, int *unsigned_p)
{
  const unsigned char *text = token->val.str.text;
  size_t prefix = 0;
  // Counts the prefix bytes before the opening quote, so u8'a' gives 2.
  while (text[prefix] != '\'')
    prefix++;
  *chars_seen = 0;
  *unsigned_p = 0;
  // '' consists of the prefix plus two quotes and nothing else.
  if (token->val.str.len == prefix + 2) {
    cpp_report(reader, LVL_ERROR, "empty character constant");
    return 0;
  }
  cpp_string from = {token->val.str.len, text};
  cpp_string str = {};
  if (!interpret_string(reader, &from, 1, &str, token->type))
    return 0;
  // Plain and u8 constants use the narrow rules, and all other kinds use the wide ones.
  uint32_t value = token->type == CPP_CHAR || token->type == CPP_UTF8CHAR
                       ? narrow_char_value(reader, token, str, chars_seen, unsigned_p)
                       : wide_char_value(reader, token, str, chars_seen, unsigned_p);
  free(const_cast<unsigned char *>(str.text));
  return value;
}
