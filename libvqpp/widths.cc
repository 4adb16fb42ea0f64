/*
 * Measures how many display columns UTF-8 text takes and converts between byte columns and display
 * columns. Three generated range tables answer the width, combining and printable questions by
 * binary search. decode_utf8_char decodes one sequence and rejects overlong forms and surrogates.
 * cpp_display_width_computation walks a buffer one code point at a time: a tab reaches the next
 * tab stop, and an undecodable byte takes the policy's fixed width. The column conversion
 * functions drive that walker and count each byte or column beyond the buffer's end as one.
 */
#include "widths.h"

#include "util/check.h"

#include <cstdint>

#include "libvqpp/unicode-tables.inc"

// The generated tables are all of one form: sorted inclusive range ends with
// a value each.
struct range_table
{
  // Sorted ascending inclusive upper bounds; range i covers the code points above ends[i-1] up to
  // ends[i], with values[i] as its answer.
  const uint32_t *ends;
  const unsigned char *values;
  size_t count;
};

// N is deduced from both arrays, so ends and values must have the same length or the call does not
// compile.
template <size_t N>
static constexpr range_table make_table(const uint32_t (&ends)[N], const unsigned char (&values)[N])
{
  return range_table{ends, values, N};
}

static const range_table width_table = make_table(width_table_ends, width_table_values);
static const range_table combining_table = make_table(combining_table_ends, combining_table_values);
static const range_table printable_table = make_table(printable_table_ends, printable_table_values);

// Binary search for the first range whose end is at or above c, skipping
// entry 0 (every caller answers the code points it covers without the table).
static int table_lookup(const range_table &table, cppchar_t c, int past_end)
{
  // The search starts at entry 1 and covers the remaining count-1 entries.
  size_t begin = 1;
  size_t len = table.count - 1;
  while (len > 0)
    {
      size_t half = len / 2;
      size_t middle = begin + half;
      // This is a lower-bound search. With ends {0x2FF, 0x36F, 0x10FFFF} and c=0x301, middle=2
      // keeps len=1, then middle=1 gives len=0, so values[1] is returned.
      if (c > table.ends[middle])
        {
          begin = middle + 1;
          len -= half + 1;
        }
      else
        len = half;
    }
  // A c above the last end matches no range and gets the caller's past_end value.
  return begin < table.count ? table.values[begin] : past_end;
}

int cpp_wcwidth(cppchar_t c)
{
  // Code points below 0x300 are one column each and never reach the table, which is why the lookup
  // may skip entry 0.
  if (c < 0x300)
    return 1;
  return table_lookup(width_table, c, 1);
}

bool cpp_is_combining_char(cppchar_t c)
{
  if (c < 0x300)
    return false;
  return table_lookup(combining_table, c, 0) != 0;
}

bool char_is_printable(cppchar_t c)
{
  // Control characters below 0x20 are not printable; 0x7F and above are decided by the table.
  if (c < 0x20)
    return false;
  return table_lookup(printable_table, c, 0) != 0;
}

// A lead byte belongs to a form when the bits outside payload_mask equal pattern; the payload bits
// become the top of the code point.
struct utf8_form
{
  unsigned char payload_mask;
  unsigned char pattern;
  cppchar_t shortest_floor;  // values below this are overlong in this form
};

// Sequence lengths 2 to 6.
static const utf8_form utf8_forms[] = {
  {0x1F, 0xC0, 0x80},
  {0x0F, 0xE0, 0x800},
  {0x07, 0xF0, 0x10000},
  {0x03, 0xF8, 0x200000},
  {0x01, 0xFC, 0x4000000},
};

utf8_decode_status decode_utf8_char(const unsigned char **pp, size_t left, cppchar_t *out)
{
  const unsigned char *p = *pp;
  VQ_ASSERT(left > 0);
  if (p[0] < 0x80)
    {
      *out = p[0];
      *pp = p + 1;
      return UTF8_DECODED;
    }
  size_t n = 0;
  // The forms are tried from two bytes up. 0xE2 fails the two-byte test (0xE2 & ~0x1F is 0xE0, not
  // 0xC0) and passes the three-byte test, so n=3. Continuation bytes 0x80–0xBF and 0xFE/0xFF match
  // no form.
  for (size_t i = 0; i < sizeof utf8_forms / sizeof utf8_forms[0]; i++)
    if ((p[0] & ~utf8_forms[i].payload_mask) == utf8_forms[i].pattern)
      {
        n = i + 2;
        break;
      }
  if (n == 0)
    return UTF8_INVALID;
  // Length is checked before the continuation bytes, so a truncated sequence reports INCOMPLETE
  // even when the bytes present are malformed.
  if (left < n)
    return UTF8_INCOMPLETE;
  const utf8_form &form = utf8_forms[n - 2];
  cppchar_t c = p[0] & form.payload_mask;
  for (size_t i = 1; i < n; i++)
    {
      if ((p[i] & 0xC0) != 0x80)
        return UTF8_INVALID;
      c = (c << 6) | (p[i] & 0x3F);
    }
  // C0 80 decodes to 0, below the two-byte floor 0x80, so the overlong form is rejected. ED A0 80
  // decodes to the surrogate 0xD800. Five- and six-byte values are left for callers to limit.
  if (c < 0x80 || c < form.shortest_floor || (c >= 0xD800 && c <= 0xDFFF))
    return UTF8_INVALID;
  *out = c;
  *pp = p + n;
  return UTF8_DECODED;
}

bool cpp_valid_utf8_p(const unsigned char *data, size_t length)
{
  const unsigned char *p = data;
  const unsigned char *end = data + length;
  while (p < end)
    {
      // Lead bytes 0xF5 and above are refused before decoding. F4 90 80 80 decodes to 0x110000 and
      // is caught by the 0x10FFFF check below.
      if (*p >= 0xF5)
        return false;
      cppchar_t c;
      if (decode_utf8_char(&p, (size_t)(end - p), &c) != UTF8_DECODED || c > 0x10FFFF)
        return false;
    }
  return true;
}

int utf8_bom_length(const unsigned char *data, size_t length)
{
  // All three BOM bytes must be present.
  if (length > 2 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    return 3;
  return 0;
}

cpp_display_width_computation::cpp_display_width_computation(
  const unsigned char *data, size_t data_length, const cpp_char_column_policy &policy)
  : m_begin(data), m_next(data), m_bytes_left(data_length), m_policy(policy), m_display_cols(0)
{
  // The tab width below takes a modulo by the tab stop, so it must be positive.
  VQ_ASSERT_IN(policy.m_tabstop > 0 && policy.m_width_cb != nullptr,
               "cpp_display_width_computation");
}

int cpp_display_width_computation::advance_codepoint(decoded_char *out)
{
  const unsigned char *start = m_next;
  cppchar_t c = 0;
  bool valid = true;
  int width;
  // Tabs are handled before decoding because their width depends on the current column. With
  // tabstop 8, a tab at column 5 takes 3 columns and one at column 8 takes 8.
  if (*m_next == '\t')
    {
      c = '\t';
      m_next++;
      width = m_policy.m_tabstop - m_display_cols % m_policy.m_tabstop;
    }
  else if (decode_utf8_char(&m_next, m_bytes_left, &c) == UTF8_DECODED)
    width = m_policy.m_width_cb(c);
  else
    {
      // Both invalid and incomplete sequences consume exactly one byte, so the walk resumes at the
      // next byte and a split character costs one undecoded width per byte.
      m_next++;
      valid = false;
      width = m_policy.m_undecoded_byte_width;
    }
  // Covers both paths: the decoder may have advanced m_next by several bytes.
  m_bytes_left -= (size_t)(m_next - start);
  if (out)
    *out = decoded_char{start, m_next, valid, c};
  // The column count is updated after the width is computed, so the tab width above sees the
  // column where the tab starts.
  m_display_cols += width;
  return width;
}

int cpp_display_width_computation::advance_columns(int n)
{
  if (n <= 0)
    return 0;
  const int start = m_display_cols;
  const int target = start + n;
  // The walk can overshoot when a wide character or tab straddles the target: n=1 over a
  // two-column character returns 2.
  while (m_display_cols < target && !done())
    advance_codepoint();
  return m_display_cols - start;
}

int cpp_byte_column_to_display_column(const unsigned char *data, size_t data_length,
                                      int byte_column, const cpp_char_column_policy &policy)
{
  VQ_ASSERT(byte_column >= 0);
  // Bytes beyond the data count one column each. With data_length 4 and byte_column 6, excess is 2
  // and only 4 bytes are walked.
  int excess = (size_t)byte_column > data_length ? byte_column - (int)data_length : 0;
  // The walker sees only byte_column bytes, so a character cut by the column is counted as
  // undecoded bytes.
  cpp_display_width_computation dw(data, (size_t)(byte_column - excess), policy);
  while (!dw.done())
    dw.advance_codepoint();
  return dw.display_cols_processed() + excess;
}

int cpp_display_column_to_byte_column(const unsigned char *data, size_t data_length,
                                      int display_column, const cpp_char_column_policy &policy)
{
  cpp_display_width_computation dw(data, data_length, policy);
  int reached = dw.advance_columns(display_column);
  // Columns past the data map one to one onto bytes. After an overshoot, beyond is 0 and the
  // result is the byte after the straddling character.
  int beyond = display_column > reached ? display_column - reached : 0;
  return (int)dw.bytes_processed() + beyond;
}

int cpp_display_width(const unsigned char *data, size_t data_length,
                      const cpp_char_column_policy &policy)
{
  return cpp_byte_column_to_display_column(data, data_length, (int)data_length, policy);
}

display_column_span cpp_byte_column_to_display_span(const unsigned char *data, size_t data_length,
                                                    int byte_column,
                                                    const cpp_char_column_policy &policy)
{
  VQ_ASSERT(byte_column >= 0);
  // Byte columns are counted from 1, and 0 maps to the empty span {0, 0}.
  if (byte_column == 0)
    return {0, 0};
  if ((size_t)byte_column > data_length)
    {
      // A column past the end is the total width plus the overhang, as a one-column span.
      int column = cpp_display_width(data, data_length, policy) + byte_column - (int)data_length;
      return {column, column};
    }
  cpp_display_width_computation dw(data, data_length, policy);
  int before = 0;
  // The loop stops after the character containing byte byte_column. With "a" followed by a
  // three-byte character whose callback width is 2, byte_column 3 gives before=1 and after=3, so
  // the span is {2, 3}.
  while (dw.bytes_processed() < (size_t)byte_column)
    {
      before = dw.display_cols_processed();
      dw.advance_codepoint();
    }
  int after = dw.display_cols_processed();
  if (after > before)
    return {before + 1, after};
  // A combining mark or joiner is drawn on the column of what it follows.
  int column = before > 0 ? before : 1;
  return {column, column};
}
