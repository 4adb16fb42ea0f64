// Display widths of UTF-8 text and UTF-8 decoding. Source quoting, column
// numbers of reports and text art measure bytes in terminal columns here;
// the JSON and SARIF writers check strings with cpp_valid_utf8_p.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t cppchar_t;

// How bytes become columns.
struct cpp_char_column_policy
{
  cpp_char_column_policy(int tabstop, int (*width_cb)(cppchar_t c))
    : m_tabstop(tabstop), m_undecoded_byte_width(1), m_width_cb(width_cb)
  {
  }

  int m_tabstop;
  // Callers that print undecodable bytes escaped set their own width.
  int m_undecoded_byte_width;
  int (*m_width_cb)(cppchar_t c);
};

// What one measuring step consumed; m_ch is meaningful only when m_valid_ch.
struct decoded_char
{
  const unsigned char *m_start_byte;
  const unsigned char *m_next_byte;
  bool m_valid_ch;
  cppchar_t m_ch;
};

// A cursor measuring a byte run in display columns. Owns nothing.
class cpp_display_width_computation
{
public:
  cpp_display_width_computation(const unsigned char *data, size_t data_length,
                                const cpp_char_column_policy &policy);
  // Width of the next character, added to the columns consumed.
  int advance_codepoint(decoded_char *out = nullptr);
  // Consumes characters until at least n more columns are consumed or the
  // bytes run out; returns the columns consumed by this call.
  int advance_columns(int n);
  size_t bytes_processed() const { return (size_t)(m_next - m_begin); }
  int display_cols_processed() const { return m_display_cols; }
  bool done() const { return m_bytes_left == 0; }

private:
  const unsigned char *m_begin;
  const unsigned char *m_next;
  size_t m_bytes_left;
  const cpp_char_column_policy &m_policy;
  int m_display_cols;
};

// Display width of the first byte_column bytes; positions beyond the data
// count one column each.
int cpp_byte_column_to_display_column(const unsigned char *data, size_t data_length,
                                      int byte_column, const cpp_char_column_policy &policy);
// Bytes needed to cover display_column columns; columns beyond the data
// count one byte each.
int cpp_display_column_to_byte_column(const unsigned char *data, size_t data_length,
                                      int display_column, const cpp_char_column_policy &policy);
int cpp_display_width(const unsigned char *data, size_t data_length,
                      const cpp_char_column_policy &policy);

// The display columns taken by the character that holds a byte column
// (1-based): a tab, a wide or escaped character and a character named by
// any of its bytes cover all their columns; a zero-width character sits on
// the column before it. Positions beyond the data count one column each.
struct display_column_span
{
  int m_first;
  int m_last;
};
display_column_span cpp_byte_column_to_display_span(const unsigned char *data, size_t data_length,
                                                    int byte_column,
                                                    const cpp_char_column_policy &policy);

int cpp_wcwidth(cppchar_t c);
bool cpp_is_combining_char(cppchar_t c);
bool char_is_printable(cppchar_t c);

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool cpp_valid_utf8_p(const unsigned char *data, size_t length);
// 3 when the data begin with the UTF-8 byte-order mark, else 0.
int utf8_bom_length(const unsigned char *data, size_t length);

enum utf8_decode_status
{
  UTF8_DECODED,
  UTF8_INVALID,
  UTF8_INCOMPLETE
};

// The lenient decoder: one- to six-byte forms up to 0x7FFFFFFF, overlong
// forms and surrogates rejected. On success *pp moves past the character and
// *out holds it; on failure *pp is unchanged.
utf8_decode_status decode_utf8_char(const unsigned char **pp, size_t left, cppchar_t *out);
