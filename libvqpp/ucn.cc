#include "ucn.h"

#include "literals.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Until the identifier-character tables are generated, every character
// from U+00A0 up to U+10FFFF may stand anywhere in an identifier.
int identifier_char_class(preproc_reader *, cppchar_t c, norm_state *)
{
  return c >= 0xA0 && c <= 0x10FFFF ? 1 : 0;
}

bool check_utf8_identifier_char(preproc_reader *reader, const unsigned char **p,
                                const unsigned char *limit, int position, norm_state *state,
                                cppchar_t *out)
{
  *out = 0;
  if (*p >= limit)
    return false;
  const unsigned char *start = *p;
  const unsigned char *q = start;
  cppchar_t c;
  if (decode_utf8_char(&q, (size_t)(limit - start), &c) != UTF8_DECODED)
    return false;
  *out = c;
  if (position) {
    int klass = c > 0x10FFFF ? 0 : identifier_char_class(reader, c, state);
    if (klass == 0) {
      if (!reader->options.cplusplus)
        return false;
      cpp_report(reader, LVL_ERROR, "extended character %.*s is not valid in an identifier",
                 (int)(q - start), start);
    } else if (klass == 2 && position == 1)
      cpp_report(reader, LVL_ERROR,
                 "extended character %.*s is not valid at the start of an identifier",
                 (int)(q - start), start);
  }
  *p = q;
  return true;
}

namespace {

bool is_name_char(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

// Reads a UCN; `ident` tells an identifier's from a literal's.
struct ucn_reader {
  preproc_reader *reader;
  const unsigned char *base;  // the backslash
  const unsigned char *p;
  const unsigned char *limit;
  int position;
  char_range *range;
  literal_location_reader *loc;

  void take()
  {
    p++;
    if (loc) {
      VQ_ASSERT_IN(range != nullptr, "extend_char_range");
      range->m_finish = loc->get_next().m_finish;
    }
  }

  // An error in a literal; in an identifier a warning that the text is
  // read as separate tokens. Returns whether the UCN still counts.
  bool fail(const char *format, int len, const unsigned char *text)
  {
    if (!position) {
      cpp_report(reader, LVL_ERROR, format, len, text);
      return true;
    }
    std::string with = std::string(format) + "; treating it as separate tokens";
    cpp_report_warning(reader, WR_UNICODE, with.c_str(), len, text);
    return false;
  }
  bool fail(const char *message)
  {
    if (!position) {
      cpp_report(reader, LVL_ERROR, "%s", message);
      return true;
    }
    cpp_report_warning(reader, WR_UNICODE, "%s; treating it as separate tokens", message);
    return false;
  }

  void cxx23_pedwarn(const char *message)
  {
    const preproc_options &o = reader->options;
    if (!o.delimited_escapes && o.pedantic)
      cpp_report_pedwarn(reader, o.cplusplus ? WR_CXX23_EXTENSIONS : WR_PEDANTIC, "%s", message);
  }
};

void language_warnings(preproc_reader *reader, unsigned char letter, int position)
{
  const preproc_options &o = reader->options;
  if (!o.cplusplus) {
    if (!o.c99)
      cpp_report(reader, LVL_WARNING, "universal character names are only valid in C++ and C99");
    else if (o.warn_c90_c99_compat > 0)
      cpp_report(reader, LVL_WARNING, "C99's universal character names are incompatible with C90");
  }
  if (!position && o.warn_traditional)
    cpp_report_warning(reader, WR_TRADITIONAL,
                       "the meaning of '\\%c' is different in traditional C", (int)letter);
}

}  // namespace

bool _cpp_valid_ucn(preproc_reader *reader, const unsigned char **pstr, const unsigned char *limit,
                    int position, norm_state *state, cppchar_t *out, char_range *range,
                    literal_location_reader *loc_reader)
{
  const preproc_options &o = reader->options;
  ucn_reader u = {reader, *pstr - 2, *pstr, limit, position, range, loc_reader};
  unsigned char letter = u.p[-1];
  *out = 0;
  if (letter != 'u' && letter != 'U' && letter != 'N') {
    cpp_report(reader, LVL_ICE, "In _cpp_valid_ucn but not a UCN");
    return false;
  }

  bool delimited = false;
  if (letter == 'N') {
    if (u.p >= limit || *u.p != '{') {
      if (position)
        return false;
      cpp_report(reader, LVL_ERROR, "'\\N' not followed by '{'");
      *out = 1;
      *pstr = u.p;
      return true;
    }
    if (position && o.strict_std && !o.delimited_escapes)
      return false;
  }
  language_warnings(reader, letter, position);

  cppchar_t result = 0;
  if (letter == 'N') {
    u.take();
    const unsigned char *name = u.p;
    while (u.p < limit && is_name_char(*u.p))
      u.take();
    if (u.p >= limit || *u.p != '}') {
      if (!u.fail("'\\N{' not terminated with '}' after %.*s", (int)(u.p - u.base), u.base))
        return false;
      *out = 1;
      *pstr = u.p;
      return true;
    }
    if (u.p == name) {
      if (!u.fail("empty named universal character escape sequence"))
        return false;
      u.take();
      *out = 0x40;
      *pstr = u.p;
      return true;
    }
    u.cxx23_pedwarn("named universal character escapes are only valid in C++23");
    // Character names come with the generated name tables; until then no
    // name is found.
    if (!u.fail("\\N{%.*s} is not a valid universal character", (int)(u.p - name), name))
      return false;
    u.take();
    *out = 0xC0;
    *pstr = u.p;
    return true;
  }

  size_t length = letter == 'u' ? 4 : 8;
  if (letter == 'u' && u.p < limit && *u.p == '{' &&
      (!position || o.delimited_escapes || !o.strict_std)) {
    delimited = true;
    u.take();
  }
  size_t digits = 0;
  bool overflow = false;
  while (u.p < limit && hex_digit_value(*u.p) >= 0 && (delimited || digits < length)) {
    overflow |= (result >> 28) != 0;
    result = (result << 4) | (cppchar_t)hex_digit_value(*u.p);
    u.take();
    digits++;
  }
  if (delimited) {
    if (!digits) {
      if (!u.fail("empty delimited escape sequence"))
        return false;
      *out = 1;
      *pstr = u.p;
      return true;
    }
    if (u.p >= limit || *u.p != '}') {
      if (!u.fail("'\\u{' not terminated with '}' after %.*s", (int)(u.p - u.base), u.base))
        return false;
      *out = 1;
      *pstr = u.p;
      return true;
    }
    u.take();
    u.cxx23_pedwarn("delimited escape sequences are only valid in C++23");
  } else if (digits < length) {
    cpp_report(reader, LVL_ERROR, "incomplete universal character name %.*s", (int)(u.p - u.base),
               u.base);
    *out = 1;
    *pstr = u.p;
    return true;
  }

  int len = (int)(u.p - u.base);
  bool cxx26 = o.cplusplus && (o.lang == LANG_XELCXX26 || o.lang == LANG_CXX26);
  bool cxx20 = o.cplusplus && o.lang >= LANG_XELCXX20 && o.lang != LANG_ASM;
  if (overflow || (result >= 0xD800 && result <= 0xDFFF)) {
    cpp_report(reader, LVL_ERROR, "%.*s is not a valid universal character", len, u.base);
    result = 1;
  } else if (result < 0xA0 && result != '$' && result != '@' && result != '`') {
    if (!o.cplusplus || position) {
      cpp_report(reader, LVL_ERROR, "%.*s is not a valid universal character", len, u.base);
      result = 1;
    }
  } else if (position && result == '$' && o.dollars_in_identifiers && !cxx26) {
    if (reader->options.warn_dollar_once) {
      reader->options.warn_dollar_once = 0;
      cpp_report(reader, LVL_PEDWARN, "'$' in identifier or number");
    }
  } else if (!position && result > 0x10FFFF && (!o.cplusplus || cxx20)) {
    cpp_report(reader, LVL_PEDWARN, "%.*s is outside the UCS codespace", len, u.base);
  } else if (position) {
    int klass = result >= 0x110000 ? 0 : identifier_char_class(reader, result, state);
    if (klass == 0)
      cpp_report(reader, LVL_ERROR, "universal character %.*s is not valid in an identifier", len,
                 u.base);
    else if (klass == 2 && position == 1)
      cpp_report(reader, LVL_ERROR,
                 "universal character %.*s is not valid at the start of an identifier", len,
                 u.base);
  }
  *out = result;
  *pstr = u.p;
  return true;
}

int cppchar_to_utf8(cppchar_t c, unsigned char *out)
{
  static const cppchar_t limits[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000};
  int n = 0;
  while (n < 6 && c >= limits[n])
    n++;
  if (n == 6)
    return 0;
  if (n == 0) {
    out[0] = (unsigned char)c;
    return 1;
  }
  int len = n + 1;
  for (int i = len - 1; i > 0; i--) {
    out[i] = (unsigned char)(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = (unsigned char)((0xFF00u >> len) | c);
  return len;
}

ident_node *expand_identifier_ucns(preproc_reader *reader, const unsigned char *spelling,
                                   size_t len)
{
  unsigned char *copy = static_cast<unsigned char *>(alloc_or_die(len * 4 + 1));
  unsigned char *d = copy;
  const unsigned char *end = spelling + len;
  for (const unsigned char *p = spelling; p < end;) {
    if (*p != '\\' || p + 1 >= end) {
      *d++ = *p++;
      continue;
    }
    unsigned char letter = p[1];
    const unsigned char *q = p + 2;
    cppchar_t value = 0;
    if (letter == 'N') {
      // Names are not known yet (see _cpp_valid_ucn): keep the text.
      *d++ = *p++;
      continue;
    }
    bool braced = letter == 'u' && q < end && *q == '{';
    if (braced)
      q++;
    size_t want = letter == 'U' ? 8 : 4;
    size_t digits = 0;
    while (q < end && hex_digit_value(*q) >= 0 && (braced || digits < want)) {
      value = (value << 4) | (cppchar_t)hex_digit_value(*q++);
      digits++;
    }
    if (braced && q < end && *q == '}')
      q++;
    int n = cppchar_to_utf8(value, d);
    if (!n) {
      errno = E2BIG;
      cpp_report_errno(reader, LVL_ERROR, "converting UCN to source character set");
      break;
    }
    d += n;
    p = q;
  }
  ident_node *node = ident_lookup(reader, reinterpret_cast<const char *>(copy), (size_t)(d - copy));
  free(copy);
  return node;
}
