#include "ucn.h"

#include "literals.h"
#include "reader-reports.h"
#include "reader.h"
#include "unicode-names.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One row of the identifier-character table: the code points after the
// previous row's last, up to `m_last`.
struct identifier_char_row {
  // Holds the IDC_ and NORM_ bits below; `m_combining_class` feeds the canonical-ordering check,
  // and 0 marks a starter.
  uint16_t m_flags;
  uint8_t m_combining_class;
  uint8_t m_padding;
  uint32_t m_last;
};

// Identifier-set bits say which language standards accept a character; a `_NOT_START` bit limits
// the matching set to non-initial positions. NORM_ bits choose how `track_normalisation` raises
// the level.
enum : uint16_t {
  IDC_C99 = 1,
  IDC_C99_NOT_START = 2,
  IDC_CXX98 = 4,
  IDC_C11 = 8,
  IDC_C11_NOT_START = 16,
  IDC_XID = 32,
  IDC_XID_NOT_START = 64,
  NORM_IDENT_C = 128,   // not in NFC, but no identifier of its languages can be
  NORM_C = 256,         // in NFC, not in NFKC
  NORM_KC = 512,        // in NFKC
  NORM_CONTEXT = 1024,  // depends on the character before it
};

#include "libvqpp/identifier-tables.inc"

// Levels only grow: 0 while every character is in NFKC, 1 after an NFC-but-not-NFKC one, 2 after a
// NORM_IDENT_C one or a jamo that composes, 3 once the text is not in NFC.
constexpr int NORM_LEVEL_NOT_NFC = 3;

// Finds the first row whose `m_last` is at or above `c`, which is the row whose range holds `c`.
// For example, with rows ending at 0x40 and 0x7F, c = 0x50 lands on the second row.
const identifier_char_row *find_row(cppchar_t c)
{
  size_t lo = 0, hi = sizeof identifier_char_table / sizeof identifier_char_table[0];
  // Past the last row there is no covering row, and the search below would return one past the
  // end.
  if (c > identifier_char_table[hi - 1].m_last)
    return nullptr;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (identifier_char_table[mid].m_last < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return &identifier_char_table[lo];
}

// 1 when `second` composes with `first`, 0 when not, -1 when no composition
// ends in `second`.
int composes(cppchar_t first, cppchar_t second)
{
  // `composition_pairs` is sorted by its first column, the second character of a pair, so a
  // lower-bound search finds the run of pairs that end in `second`.
  const size_t count = sizeof composition_pairs / sizeof *composition_pairs;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (composition_pairs[mid][0] < second)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A miss means the table has no pair ending in `second`, which the caller treats as an internal
  // error.
  if (lo == count || composition_pairs[lo][0] != second)
    return -1;
  for (; lo < count && composition_pairs[lo][0] == second; lo++)
    if (composition_pairs[lo][1] == first)
      return 1;
  return 0;
}

void raise_level(norm_state *state, int level)
{
  if (state->level < level)
    state->level = (uint8_t)level;
}

// The normalisation level after `c` of class `klass` with `flags`.
void track_normalisation(preproc_reader *reader, cppchar_t c, uint16_t flags, uint8_t klass,
                         norm_state *state)
{
  // `p` is the last starter seen, the character that a combining mark or jamo would compose with.
  cppchar_t p = state->previous_starter;
  // A non-starter whose class is lower than the one before it breaks canonical order, so the text
  // cannot be in NFC.
  if (klass != 0 && klass < state->previous_class)
    state->level = NORM_LEVEL_NOT_NFC;
  else if (flags & NORM_CONTEXT) {
    bool vowel = c >= 0x1161 && c <= 0x1175;
    bool trailing = c >= 0x11A8 && c <= 0x11C2;
    // A vowel after a leading consonant, or a trailing consonant after a syllable that has no
    // final, would compose. For example, p = 0xAC00 gives (0xAC00 - 0xAC00) % 28 == 0, so it
    // qualifies, while 0xAC01 gives 1 and does not.
    if ((vowel && p >= 0x1100 && p <= 0x1112) ||
        (trailing && p >= 0xAC00 && p <= 0xD7A3 && (p - 0xAC00) % 28 == 0))
      raise_level(state, 2);
    else if (vowel || trailing) {
      // Jamo compose only into syllables: after anything else they stay.
    } else {
      // Other context characters are looked up as pairs: a pair that composes means the text is
      // not in NFC. A character with no pairs at all should not carry NORM_CONTEXT.
      int k = composes(p, c);
      if (k < 0)
        cpp_report(reader, LVL_ICE, "Character %x might not be NFKC", (unsigned)c);
      else if (k)
        state->level = NORM_LEVEL_NOT_NFC;
    }
  } else if (flags & NORM_KC) {
  } else if (flags & NORM_C)
    raise_level(state, 1);
  else if (flags & NORM_IDENT_C)
    raise_level(state, 2);
  else
    state->level = NORM_LEVEL_NOT_NFC;
  // Only starters replace `previous_starter`, so a run of marks is still checked against the
  // character they follow.
  if (klass == 0)
    state->previous_starter = c;
  state->previous_class = klass;
}

}  // namespace

// Returns 0 when `c` is not allowed, 1 when it may start an identifier, and 2 when it may only
// continue one. Normalisation is tracked only for allowed characters.
int identifier_char_class(preproc_reader *reader, cppchar_t c, norm_state *state)
{
  const preproc_options &o = reader->options;
  const identifier_char_row *row = find_row(c);
  uint16_t flags = row ? row->m_flags : 0;
  uint16_t allowed = IDC_C99 | IDC_CXX98 | IDC_C11 | IDC_XID;
  // Under `pedantic` a single set applies: XID first, then C11, then C99. With none of these
  // options set, all four sets stay allowed.
  if (o.pedantic) {
    if (o.xid_ident_ranges)
      allowed = IDC_XID;
    else if (o.c11_ident_ranges)
      allowed = IDC_C11;
    else if (o.c99)
      allowed = IDC_C99;
  }
  // A code point with no row has flags 0 and returns here, so `row` is non-null below.
  if (!(flags & allowed))
    return 0;
  track_normalisation(reader, c, flags, row->m_combining_class, state);
  if (o.pedantic) {
    if (o.xid_ident_ranges)
      return flags & IDC_XID_NOT_START ? 2 : 1;
    if (o.c11_ident_ranges)
      return flags & IDC_C11_NOT_START ? 2 : 1;
    if (o.c99)
      return flags & IDC_C99_NOT_START ? 2 : 1;
    return 1;
  }
  // Without `pedantic`, a character may start an identifier if any set that accepts it lets it
  // start. C++98 has no not-start bit.
  bool starts = ((flags & IDC_C99) && !(flags & IDC_C99_NOT_START)) || (flags & IDC_CXX98) ||
                ((flags & IDC_C11) && !(flags & IDC_C11_NOT_START)) ||
                ((flags & IDC_XID) && !(flags & IDC_XID_NOT_START));
  return starts ? 1 : 2;
}

// Gives 3 for a character that may start an identifier, 2 for continuation only and 0 otherwise,
// using the XID bits. ASCII is decided directly: letters give 3, while digits and '_' give 2.
int identifier_xid_property(cppchar_t c)
{
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return 3;
    return c == '_' || (c >= '0' && c <= '9') ? 2 : 0;
  }
  // Values above 0x10FFFF get no table lookup and return 0.
  const identifier_char_row *row = c > 0x10FFFF ? nullptr : find_row(c);
  if (!row || !(row->m_flags & IDC_XID))
    return 0;
  return row->m_flags & IDC_XID_NOT_START ? 2 : 3;
}

// Decodes one UTF-8 character at `*p` into `*out` and moves `*p` past it. It returns false without
// moving when the input is empty or badly formed. In C, it also returns false when an identifier
// cannot contain the character. In C++ such a character is reported as an error but still
// consumed.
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
  // `position` 0 means a literal, and 1 means the first character of an identifier. Any other
  // nonzero value means a later character of an identifier.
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

// The characters allowed inside `\N{...}`. Any other character ends the name, and the
// closing-brace check then fails.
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
  // When `loc` is set, `range` must be too; `take` widens it by one character's location per byte
  // consumed.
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
    // In a literal the escape still yields a value after the error. In an identifier the caller is
    // told the escape is not a UCN.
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

  // Silent when delimited escapes are enabled or `pedantic` is off. C++ gets the C++23-extensions
  // warning, and other languages get the pedantic one.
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

// Upper-case letters, digits, spaces and hyphens: the only names looked up
// exactly.
bool is_strict_name(const unsigned char *name, size_t len)
{
  // Longer names cannot match, and the check also keeps `is_strict_name` and the exact lookup
  // within the dictionary's bounds.
  if (len > UNICODE_NAME_MAX)
    return false;
  for (size_t i = 0; i < len; i++)
    if (!((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= '0' && name[i] <= '9') ||
          name[i] == ' ' || name[i] == '-'))
      return false;
  return true;
}

bool is_alnum_char(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The loose form of a name that was not found: the canonical name goes into
// a note and its character is returned, or -1.
int32_t suggest_loose_name(preproc_reader *reader, const unsigned char *name, size_t len)
{
  // The key drops spaces, underscores and hyphens between two letters or digits, and upper-cases
  // letters. For example, "latin small-letter a" becomes "LATINSMALLLETTERA".
  char key[UNICODE_NAME_MAX + 1];
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = name[i];
    if (c == ' ' || c == '_')
      continue;
    if (c == '-' && i > 0 && i + 1 < len && is_alnum_char(name[i - 1]) &&
        is_alnum_char(name[i + 1]))
      continue;
    // A key too long for `key` has no match, so the search stops without overflowing the buffer.
    if (n == UNICODE_NAME_MAX)
      return -1;
    key[n++] = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  unicode_loose_match loose;
  loose.m_written = reinterpret_cast<const char *>(name);
  loose.m_written_len = len;
  int32_t value = lookup_unicode_name(key, n, unicode_names(), &loose);
  if (value >= 0)
    cpp_report(reader, LVL_NOTE, "did you mean \\N{%s}?", loose.m_canonical);
  return value;
}

}  // namespace

// `*pstr` points just after the escape letter. On success it is moved past the escape and `*out`
// is set. A false result means the text is not read as a UCN, which happens only inside
// identifiers. Malformed escapes in literals still return true with a placeholder value, so
// scanning continues.
bool _cpp_valid_ucn(preproc_reader *reader, const unsigned char **pstr, const unsigned char *limit,
                    int position, norm_state *state, cppchar_t *out, char_range *range,
                    literal_location_reader *loc_reader)
{
  const preproc_options &o = reader->options;
  // `*pstr - 2` is the backslash, which error messages quote with everything consumed after it.
  ucn_reader u = {reader, *pstr - 2, *pstr, limit, position, range, loc_reader};
  unsigned char letter = u.p[-1];
  *out = 0;
  if (letter != 'u' && letter != 'U' && letter != 'N') {
    cpp_report(reader, LVL_ICE, "In _cpp_valid_ucn but not a UCN");
    return false;
  }

  bool delimited = false;
  if (letter == 'N') {
    // A bare `\N` in an identifier is left for the caller as ordinary text. In a literal it is an
    // error that yields placeholder 1.
    if (u.p >= limit || *u.p != '{') {
      if (position)
        return false;
      cpp_report(reader, LVL_ERROR, "'\\N' not followed by '{'");
      *out = 1;
      *pstr = u.p;
      return true;
    }
    // With strict standard conformance and no delimited escapes, `\N{` does not start a UCN in an
    // identifier.
    if (position && o.strict_std && !o.delimited_escapes)
      return false;
  }
  language_warnings(reader, letter, position);

  cppchar_t result = 0;
  bool overflow = false;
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
    // For an empty `\N{}`, the brace is consumed before returning, unlike the unterminated case
    // above.
    if (u.p == name) {
      if (!u.fail("empty named universal character escape sequence"))
        return false;
      u.take();
      *out = 0x40;
      *pstr = u.p;
      return true;
    }
    u.cxx23_pedwarn("named universal character escapes are only valid in C++23");
    size_t name_len = (size_t)(u.p - name);
    int32_t value = -1;
    if (is_strict_name(name, name_len))
      value = lookup_unicode_name(reinterpret_cast<const char *>(name), name_len, unicode_names(),
                                  nullptr);
    if (value < 0) {
      // `fail` is called before the suggestion so that its error or warning comes before the "did
      // you mean" note.
      bool counts = u.fail("\\N{%.*s} is not a valid universal character", (int)name_len, name);
      value = suggest_loose_name(reader, name, name_len);
      if (!counts)
        return false;
      // In a literal, an unknown name with no loose match still yields a placeholder value.
      if (value < 0)
        value = 0xC0;
      u.take();
      *out = (cppchar_t)value;
      *pstr = u.p;
      return true;
    }
    u.take();
    result = (cppchar_t)value;
  } else {

    size_t length = letter == 'u' ? 4 : 8;
    if (letter == 'u' && u.p < limit && *u.p == '{' &&
        (!position || o.delimited_escapes || !o.strict_std)) {
      delimited = true;
      u.take();
    }
    size_t digits = 0;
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
  }

  int len = (int)(u.p - u.base);
  // Both C++26 language modes accept `$` without the dollar pedwarn below. `cxx20` covers C++20
  // and later, and excludes assembler.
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
    // The pedwarn for `$` is given once per reader, because this clears the option that enables
    // it.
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

// Writes the UTF-8 form of `c` into `out` and returns its length. The long forms go up to six
// bytes, and values of 0x80000000 and above give 0 with nothing written. `n` counts the thresholds
// reached, so the length is `n + 1` for anything above ASCII.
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
  // The low byte of 0xFF00 >> len has the top `len` bits set. For example, c = 0xE9 gives len 2
  // and out[1] = 0xA9, leaving c = 3, so out[0] = 0xC0 | 3 = 0xC3.
  out[0] = (unsigned char)((0xFF00u >> len) | c);
  return len;
}

ident_node *expand_identifier_ucns(preproc_reader *reader, const unsigned char *spelling,
                                   size_t len)
{
  // The buffer allows four output bytes per input byte, plus one.
  unsigned char *copy = static_cast<unsigned char *>(alloc_or_die(len * 4 + 1));
  unsigned char *d = copy;
  const unsigned char *end = spelling + len;
  for (const unsigned char *p = spelling; p < end;) {
    // Ordinary bytes are copied, and so is a backslash in the last position.
    if (*p != '\\' || p + 1 >= end) {
      *d++ = *p++;
      continue;
    }
    unsigned char letter = p[1];
    const unsigned char *q = p + 2;
    cppchar_t value = 0;
    if (letter == 'N') {
      const unsigned char *close =
          q < end && *q == '{'
              ? static_cast<const unsigned char *>(memchr(q, '}', (size_t)(end - q)))
              : nullptr;
      int32_t found = close ? lookup_unicode_name(reinterpret_cast<const char *>(q + 1),
                                                  (size_t)(close - q - 1), unicode_names(), nullptr)
                            : -1;
      // An unknown or unterminated name copies only the backslash, and the rest of the escape is
      // then copied byte by byte.
      if (found < 0) {
        *d++ = *p++;
        continue;
      }
      d += cppchar_to_utf8((cppchar_t)found, d);
      p = close + 1;
      continue;
    }
    // No digit count or terminator is checked here. A missing '}' is simply not consumed, and
    // whatever digits were read are converted.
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
    // A value that is too large for `cppchar_to_utf8` stops the expansion. The identifier is then
    // looked up with only the bytes written so far.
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
