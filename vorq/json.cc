#include "vorq/json.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/pretty-print.h"

namespace json {

// The length of the well-formed UTF-8 sequence at the start of the bytes
// (shortest form, no surrogate, at most U+10FFFF), or 0 when there is none.
static size_t utf8_sequence_length(const unsigned char *p, size_t avail)
{
  unsigned char c = p[0];
  size_t n;
  unsigned char low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf)
    n = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0)
      low = 0xa0;
    else if (c == 0xed)
      high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0)
      low = 0x90;
    else if (c == 0xf4)
      high = 0x8f;
  } else
    return 0;
  if (avail < n || p[1] < low || p[1] > high)
    return 0;
  for (size_t i = 2; i < n; i++)
    if (p[i] < 0x80 || p[i] > 0xbf)
      return 0;
  return n;
}

// Writes bytes as a JSON string. Every control byte is escaped, so that the
// document stays valid JSON whatever a message holds (an escape sequence of
// a hyperlink, a NUL); a document must be UTF-8, so a byte that starts no
// well-formed sequence (a file name or a source line in another encoding)
// becomes U+FFFD.
static void print_escaped(pp_printer *pp, const char *bytes, size_t length)
{
  pp_char(pp, '"');
  for (size_t i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char *>(bytes + i),
                                       length - i);
      if (n == 0) {
        pp_string(pp, "\xEF\xBF\xBD");
        continue;
      }
      for (size_t k = 0; k < n; k++)
        pp_char(pp, bytes[i + k]);
      i += n - 1;
      continue;
    }
    switch (c) {
    case '"':
      pp_string(pp, "\\\"");
      break;
    case '\\':
      pp_string(pp, "\\\\");
      break;
    case '\b':
      pp_string(pp, "\\b");
      break;
    case '\f':
      pp_string(pp, "\\f");
      break;
    case '\n':
      pp_string(pp, "\\n");
      break;
    case '\r':
      pp_string(pp, "\\r");
      break;
    case '\t':
      pp_string(pp, "\\t");
      break;
    default:
      if (c < 0x20) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", c);
        pp_string(pp, escape);
      } else {
        pp_char(pp, c);
      }
      break;
    }
  }
  pp_char(pp, '"');
}

// Between two items: a blank when compact, else a new line at the indent.
static void print_separator(pp_printer *pp, bool formatted)
{
  pp_char(pp, ',');
  if (formatted) {
    pp_line_break(pp);
    pp_emit_indentation(pp);
  } else {
    pp_char(pp, ' ');
  }
}

void node::write_to_stream(FILE *out, bool formatted) const
{
  pp_printer pp(0);
  pp_buffer(&pp)->m_out_stream = out;
  print(&pp, formatted);
  pp_flush_output(&pp);
}

void node::write_to_stderr() const
{
  write_to_stream(stderr, true);
  fputc('\n', stderr);
}

/* Objects.  */

object_node::~object_node()
{
  m_map.traverse([](const char *key, node *value) {
    free(const_cast<char *>(key));
    delete value;
    return true;
  });
  m_keys.discard_storage();
}

void object_node::set(const char *key, node *value)
{
  VQ_ASSERT(key);
  VQ_ASSERT(value);
  if (node **slot = m_map.get(key)) {
    delete *slot;
    *slot = value;
    return;
  }
  const char *copy = strdup_or_die(key);
  m_map.put(copy, value);
  m_keys.safe_push(copy);
}

node *object_node::get(const char *key) const
{
  VQ_ASSERT(key);
  node **slot = m_map.get(key);
  return slot ? *slot : nullptr;
}

void object_node::set_string_value(const char *key, const char *text)
{
  set(key, new string(text));
}

void object_node::set_integer_value(const char *key, long value)
{
  set(key, new integer_node(value));
}

void object_node::set_float_value(const char *key, double value)
{
  set(key, new float_node(value));
}

void object_node::set_bool_value(const char *key, bool value)
{
  set(key, new literal_node(value));
}

void object_node::print(pp_printer *pp, bool formatted) const
{
  pp_char(pp, '{');
  if (formatted)
    pp->m_indent += 1;
  for (unsigned i = 0; i < m_keys.length(); i++) {
    const char *key = m_keys[i];
    if (i > 0)
      print_separator(pp, formatted);
    size_t key_len = strlen(key);
    print_escaped(pp, key, key_len);
    pp_string(pp, ": ");
    // A nested value's later lines line up just after the key's opening quote.
    int shift = formatted ? static_cast<int>(key_len) + 4 : 0;
    pp->m_indent += shift;
    get(key)->print(pp, formatted);
    pp->m_indent -= shift;
  }
  if (formatted)
    pp->m_indent -= 1;
  pp_char(pp, '}');
}

/* Arrays.  */

array_node::~array_node()
{
  for (node *element : m_elements)
    delete element;
  m_elements.discard_storage();
}

void array_node::append(node *value)
{
  VQ_ASSERT(value);
  m_elements.safe_push(value);
}

void array_node::append_string(const char *text)
{
  VQ_ASSERT(text);
  append(new string(text));
}

void array_node::print(pp_printer *pp, bool formatted) const
{
  pp_char(pp, '[');
  if (formatted)
    pp->m_indent += 1;
  for (unsigned i = 0; i < m_elements.length(); i++) {
    if (i > 0)
      print_separator(pp, formatted);
    m_elements[i]->print(pp, formatted);
  }
  if (formatted)
    pp->m_indent -= 1;
  pp_char(pp, ']');
}

/* Scalars.  */

void integer_node::print(pp_printer *pp, bool) const
{
  char text[1024];
  snprintf(text, sizeof text, "%ld", m_value);
  pp_string(pp, text);
}

void float_node::print(pp_printer *pp, bool) const
{
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(m_value)) {
    pp_string(pp, "null");
    return;
  }
  char text[1024];
  snprintf(text, sizeof text, "%g", m_value);
  pp_string(pp, text);
}

string::string(const char *text)
{
  VQ_ASSERT(text);
  m_bytes = strdup_or_die(text);
  m_length = strlen(text);
}

string::string(const char *bytes, size_t length)
{
  VQ_ASSERT(bytes);
  m_bytes = static_cast<char *>(alloc_or_die(length));
  memcpy(m_bytes, bytes, length);
  m_length = length;
}

string::~string()
{
  free(m_bytes);
}

void string::print(pp_printer *pp, bool) const
{
  print_escaped(pp, m_bytes, m_length);
}

void literal_node::print(pp_printer *pp, bool) const
{
  switch (m_kind) {
  case JSON_LITERAL_TRUE:
    pp_string(pp, "true");
    break;
  case JSON_LITERAL_FALSE:
    pp_string(pp, "false");
    break;
  case JSON_LITERAL_NULL:
    pp_string(pp, "null");
    break;
  default:
    report_failed_assertion(__FILE__, __LINE__, __func__);
  }
}

}  // namespace json
