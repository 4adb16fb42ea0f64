/*
 * Classifies preprocessing-number tokens into a bit set of kind, radix, width and type flags,
 * reports bad digits, separators and suffixes, and computes integer values in the reader's
 * precision. classify_pp_number reads the prefix, scans digits with scan_digits, then chooses
 * classify_real or classify_integer. Each of these checks the suffix with its suffix classifier
 * and emits the diagnostics the options ask for. cpp_number_value takes a token together with its
 * classification, whose radix bits say how many prefix characters to skip, and accumulates digits
 * in a high/low pair. The last group maps string and character kinds to and from their
 * user-defined-literal kinds and finds a literal's suffix.
 */
#include "numbers.h"

#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/system.h"

#include <cctype>
#include <cstring>

// Suffixes.

static uint32_t width_for(unsigned f, unsigned d, unsigned l)
{
  // f outranks d, which outranks l. The caller has already rejected suffixes with more than one of
  // these.
  if (f)
    return NUM_NARROW;
  if (d)
    return NUM_MID;
  if (l)
    return NUM_WIDE;
  return 0;
}

static bool after_cxx11(const preproc_reader *reader)
{
  return reader->options.cplusplus && reader->options.lang > LANG_CXX11;
}

// A fixed-point suffix ending in k or r; 0 when the rest is not one.
static uint32_t fixed_point_suffix(const char *s, size_t len, uint32_t kind)
{
  // The last character is the k or r. Before it come an optional u and then nothing, h, l, or a
  // doubled l of the same case. For example, "ulk" gives unsigned mid width, and "lLk" gives 0.
  // len must be at least 1.
  uint32_t result = kind;
  size_t i = 0;
  if (i < len - 1 && (s[i] == 'u' || s[i] == 'U')) {
    result |= NUM_UNSIGNED_TYPE;
    i++;
  }
  size_t rest = len - 1 - i;
  if (rest == 0)
    return result;
  if (rest == 1 && (s[i] == 'h' || s[i] == 'H'))
    return result | NUM_NARROW;
  if (rest == 1 && (s[i] == 'l' || s[i] == 'L'))
    return result | NUM_MID;
  if (rest == 2 && s[i] == s[i + 1] && (s[i] == 'l' || s[i] == 'L'))
    return result | NUM_WIDE;
  return 0;
}

static uint32_t classify_float_suffix(preproc_reader *reader, const char *s, size_t len)
{
  bool ext = reader->options.ext_numeric_literals;
  // Decimal-float suffixes pair d with f, d or l in the same case. "df" and "DD" are accepted,
  // while "dF" returns 0 at the second test. Other suffixes starting with d fall through to the
  // general scan.
  if (len == 2 && (s[0] == 'd' || s[0] == 'D')) {
    static const struct {
      char lower, upper;
      uint32_t width;
    } decimal[] = {{'f', 'F', NUM_NARROW}, {'d', 'D', NUM_MID}, {'l', 'L', NUM_WIDE}};
    for (const auto &d : decimal) {
      if ((s[0] == 'd' && s[1] == d.lower) || (s[0] == 'D' && s[1] == d.upper))
        return NUM_DECIMAL_REAL | d.width;
      if (s[1] == d.lower || s[1] == d.upper)
        return 0;
    }
  }
  // Fixed-point suffixes are recognised only with the numeric-literal extension enabled.
  if (ext && len > 0) {
    char last = s[len - 1];
    if (last == 'k' || last == 'K')
      return fixed_point_suffix(s, len, NUM_FIXED_ACCUMULATOR);
    if (last == 'r' || last == 'R')
      return fixed_point_suffix(s, len, NUM_FIXED_FRACTION);
  }

  unsigned f = 0, d = 0, l = 0, w = 0, q = 0, i = 0, fn = 0, fnx = 0, bf16 = 0;
  unsigned n = 0;
  for (size_t k = 0; k < len; k++) {
    switch (s[k]) {
    case 'f':
    case 'F':
      // An f followed by a non-zero digit starts fN or fNx, but only if no fN or fNx has been
      // seen. Otherwise it counts as a plain f, and the check at the end then rejects the suffix.
      if (k + 1 < len && s[k + 1] >= '1' && s[k + 1] <= '9' && !fn && !fnx) {
        k++;
        // Accumulation stops once n reaches 240 so n cannot overflow. "f2400" stops after "240",
        // and the following digit rejects the suffix. "f241" reads all three digits and is
        // rejected by the n > 240 test below.
        while (k < len && isdigit((unsigned char)s[k]) && n < 240)
          n = n * 10 + (unsigned)(s[k++] - '0');
        if (k < len && isdigit((unsigned char)s[k]))
          return 0;  // N beyond 240
        if (k < len && (s[k] == 'x' || s[k] == 'X'))
          fnx++;
        else {
          fn++;
          // Steps back so the loop's increment lands on the character after the digits.
          k--;
        }
      } else {
        f++;
      }
      break;
    case 'b':
    case 'B':
      // bf16 is accepted only all-lower or all-upper, and k skips its other three letters.
      if (len - k >= 4 &&
          (!strncmp(s + k, "bf16", 4) || !strncmp(s + k, "BF16", 4))) {
        bf16++;
        k += 3;
        break;
      }
      return 0;
    case 'd':
    case 'D':
      d++;
      break;
    case 'l':
    case 'L':
      l++;
      break;
    case 'w':
    case 'W':
      w++;
      break;
    case 'q':
    case 'Q':
      q++;
      break;
    case 'i':
    case 'I':
    case 'j':
    case 'J':
      i++;
      break;
    default:
      return 0;
    }
  }
  // At most one width or type letter and at most one imaginary letter. "fl" and "ii" are both
  // rejected.
  if (f + d + l + w + q + fn + fnx + bf16 > 1 || i > 1 || n > 240)
    return 0;
  // fNx allows only 32, 64 and 128. fN allows 16 and multiples of 32 except 96, so f16, f32, f64
  // and f128 pass while f48 and f96 fail.
  if (fnx && n != 32 && n != 64 && n != 128)
    return 0;
  if (fn && ((n != 16 && n % 32 != 0) || n == 96))
    return 0;
  if (i) {
    if (!ext)
      return 0;
    // From C++14 on, the suffixes "i", "if" and "il" return 0. A real constant with user-defined
    // literals enabled then treats them as a user suffix.
    if (after_cxx11(reader) && (s[0] == 'i' || s[0] == 'I') &&
        (len == 1 || (len == 2 && (s[1] == 'f' || s[1] == 'l'))))
      return 0;
  }
  if ((w || q) && !ext)
    return 0;
  uint32_t result = i ? NUM_COMPLEX : 0;
  result |= width_for(f, d, l);
  if (w)
    result |= NUM_W_TYPE;
  if (q)
    result |= NUM_Q_TYPE;
  if (fn)
    result |= NUM_REAL_N | (n << NUM_N_SHIFT);
  if (fnx)
    result |= NUM_REAL_NX | (n << NUM_N_SHIFT);
  if (bf16)
    result |= NUM_BF16_TYPE;
  // With no type letter, including an empty suffix, the result is a plain real, which is non-zero
  // and so counts as valid.
  if (!(f | d | l | w | q | fn | fnx | bf16))
    result |= NUM_PLAIN_REAL;
  return result;
}

static uint32_t classify_int_suffix(preproc_reader *reader, const char *s, size_t len)
{
  unsigned u = 0, i = 0, z = 0, l = 0, wb = 0;
  // Scans the suffix from its end, so a two-letter unit such as "ll" or "wb" is seen at its second
  // letter first.
  for (size_t k = len; k-- > 0;) {
    char c = s[k];
    switch (c) {
    case 'z':
    case 'Z':
      z++;
      break;
    case 'u':
    case 'U':
      u++;
      break;
    case 'i':
    case 'I':
    case 'j':
    case 'J':
      i++;
      break;
    case 'l':
    case 'L':
      // "ll" and "LL" count as one suffix of two; any other l stands alone.
      if (k > 0 && s[k - 1] == c) {
        l += 2;
        k--;
      } else if (k > 0 && (s[k - 1] == 'l' || s[k - 1] == 'L')) {
        return 0;
      } else {
        // A lone l adds 1, or 3 if an l was already counted, so "lul" ends with l = 4 and the
        // check below rejects it.
        l += l ? 3 : 1;  // a second, separate l is as invalid as three
      }
      break;
    case 'b':
      // 'b' is valid only right after a 'w' of the same case: "wb" and "WB" pass, "wB" does not.
      if (k == 0 || s[k - 1] != 'w')
        return 0;
      wb++;
      k--;
      break;
    case 'B':
      if (k == 0 || s[k - 1] != 'W')
        return 0;
      wb++;
      k--;
      break;
    default:
      return 0;
    }
  }
  if (u > 1 || i > 1 || z > 1 || wb > 1 || l > 2)
    return 0;
  bool cxx = reader->options.cplusplus;
  // z is accepted only in C++ and only without l, i or wb. wb is accepted only outside C++ and
  // only without l or i.
  if (z && (l || i || !cxx || wb))
    return 0;
  if (wb && (cxx || l || i))
    return 0;
  if (i) {
    if (!reader->options.ext_numeric_literals)
      return 0;
    // From C++14 on, "i", "il" and "iL" return 0, so with user-defined literals enabled they
    // become user suffixes.
    if (after_cxx11(reader) && (s[0] == 'i' || s[0] == 'I') &&
        (len == 1 || (len == 2 && (s[1] == 'l' || s[1] == 'L'))))
      return 0;
  }
  uint32_t result = (i ? NUM_COMPLEX : 0) | (u ? NUM_UNSIGNED_TYPE : 0);
  // The count of l letters picks the width: 0 narrow, 1 mid, 2 wide.
  result |= l == 0 ? NUM_NARROW : l == 1 ? NUM_MID : NUM_WIDE;
  if (z)
    result |= NUM_SIZE_TYPE;
  if (wb)
    result |= NUM_BIT_PRECISE;
  return result;
}

uint32_t cpp_float_suffix_flags(preproc_reader *reader, const char *text, size_t length)
{
  // Public entry points used outside the token classifier; a zero result means the suffix is not
  // valid.
  return classify_float_suffix(reader, text, length);
}

uint32_t cpp_int_suffix_flags(preproc_reader *reader, const char *text, size_t length)
{
  return classify_int_suffix(reader, text, length);
}

// Classification.

namespace {

// Scanning state shared by the steps of one classification. radix starts at 10. max_digit holds
// the highest digit value seen and is checked against the radix only after the final radix is
// known. fraction and exponent record a period and an exponent letter, and any_digit records at
// least one digit.
struct number_scan {
  preproc_reader *reader;
  location_t location;
  const char *s;  // the spelling
  const char *end;
  unsigned radix;
  unsigned max_digit;
  bool fraction;
  bool exponent;
  bool any_digit;
};

}  // namespace

static bool is_separator(const number_scan &n, const char *p)
{
  // Separators count only when the option is on and the pointer is still inside the token.
  return n.reader->options.digit_separators && p < n.end && *p == '\'';
}

static bool error(number_scan &n, const char *format)
{
  // Returns false so callers can return the call directly.
  cpp_report_with_line(n.reader, LVL_ERROR, n.location, 0, format);
  return false;
}

static bool is_digit_in(const number_scan &n, char c)
{
  // Outside hexadecimal every decimal digit is accepted, so 8 and 9 in octal, or 2 to 9 in binary,
  // are recorded in max_digit and reported later.
  return n.radix == 16 ? isxdigit((unsigned char)c) : isdigit((unsigned char)c);
}

// Digits, separators and one period, up to the exponent or the suffix.
static bool scan_digits(number_scan &n, const char **pos)
{
  // Stops at the first character that is not a digit, separator or period. After e/E (radix 10 or
  // less) or p/P (radix 16) it steps past the letter and sets exponent. In hexadecimal, 'e' is
  // taken as a digit because the digit test comes first. A separator at the start of the run or
  // after another separator ends the scan, and the test after the loop reports it.
  const char *p = *pos;
  bool after_separator = false;
  for (; p < n.end; p++) {
    char c = *p;
    if (is_digit_in(n, c)) {
      unsigned v = (unsigned)hex_digit_value((unsigned char)c);
      if (v > n.max_digit)
        n.max_digit = v;
      n.any_digit = true;
      after_separator = false;
    } else if (is_separator(n, p)) {
      if (after_separator || p == *pos)
        break;
      after_separator = true;
    } else if (c == '.') {
      if (after_separator || is_separator(n, p + 1))
        return error(n, "digit separator adjacent to decimal point");
      if (n.fraction)
        return error(n, "too many decimal points in number");
      n.fraction = true;
    } else if (((c == 'e' || c == 'E') && n.radix <= 10) ||
               ((c == 'p' || c == 'P') && n.radix == 16)) {
      if (after_separator)
        return error(n, "digit separator adjacent to exponent");
      n.exponent = true;
      p++;
      break;
    } else {
      break;
    }
  }
  if (after_separator || (p < n.end && is_separator(n, p)))
    return error(n, "digit separator outside digit sequence");
  *pos = p;
  return true;
}

static bool scan_exponent(number_scan &n, const char **pos)
{
  const char *p = *pos;
  // Accepts an optional sign, then at least one digit. "1e+" reports no digits, and "1e1'" reports
  // a separator outside the digit sequence.
  if (p < n.end && (*p == '+' || *p == '-'))
    p++;
  if (is_separator(n, p))
    return error(n, "digit separator adjacent to exponent");
  if (p >= n.end || !isdigit((unsigned char)*p))
    return error(n, "exponent has no digits");
  bool after_separator = false;
  for (; p < n.end; p++) {
    if (isdigit((unsigned char)*p))
      after_separator = false;
    else if (is_separator(n, p) && !after_separator)
      after_separator = true;
    else
      break;
  }
  if (after_separator)
    return error(n, "digit separator outside digit sequence");
  *pos = p;
  return true;
}

static bool in_system_macro(preproc_reader *reader)
{
  return expanding_system_macro(reader);
}

static void warn_traditional_suffix(number_scan &n, const char *suffix, size_t len,
                                    unsigned reason)
{
  cpp_report_warning_with_line(n.reader, reason, n.location, 0,
                               "traditional C rejects the \"%.*s\" suffix", (int)len, suffix);
}

static uint32_t classify_real(number_scan &n, const char *p, const char **user_suffix)
{
  // Checks run in order: no binary prefix, at least one hex digit, then the exponent digits (which
  // moves p to the suffix), a required exponent for hexadecimal, and finally the suffix. An
  // unknown suffix with user-defined literals enabled yields wide real flags with *user_suffix at
  // its first character.
  preproc_reader *reader = n.reader;
  const preproc_options &o = reader->options;
  if (n.radix == 2) {
    error(n, "invalid prefix \"0b\" for floating constant");
    return NUM_BAD;
  }
  if (n.radix == 16 && !n.any_digit) {
    error(n, "no digits in hexadecimal floating constant");
    return NUM_BAD;
  }
  if (n.radix == 16 && o.pedantic && !o.ext_numbers) {
    if (o.cplusplus)
      cpp_report_pedwarn_with_line(reader, WR_CXX17_EXTENSIONS, n.location, 0,
                                   "use of C++17 hexadecimal floating constant");
    else
      cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, n.location, 0,
                                   "use of C99 hexadecimal floating constant");
  }
  if (n.exponent && !scan_exponent(n, &p))
    return NUM_BAD;
  if (n.radix == 16 && !n.exponent) {
    error(n, "hexadecimal floating constants require an exponent");
    return NUM_BAD;
  }
  size_t len = (size_t)(n.end - p);
  uint32_t result = classify_float_suffix(reader, p, len);
  if (!result) {
    if (o.user_defined_literals) {
      if (user_suffix)
        *user_suffix = p;
      return NUM_REAL | NUM_WIDE | NUM_USER_SUFFIX;
    }
    cpp_report_with_line(reader, LVL_ERROR, n.location, 0,
                         "invalid suffix \"%.*s\" on floating constant", (int)len, p);
    return NUM_BAD;
  }
  if (len && o.warn_traditional && !in_system_macro(reader))
    warn_traditional_suffix(n, p, len, WR_TRADITIONAL);
  // Fires for a bare d width suffix such as "1.0d". Decimal suffixes like "dd" and the machine,
  // fN, fNx and bf16 types are excluded.
  if ((result & (NUM_WIDTH_MASK | NUM_DECIMAL_REAL)) == NUM_MID &&
      !(result & (NUM_MACHINE_MASK | NUM_REAL_N | NUM_REAL_NX | NUM_BF16_TYPE)))
    cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, n.location, 0,
                                 "suffix for double constant is a VORQ extension");
  // An octal radix has already become 10 and binary was rejected above, so only hexadecimal
  // constants reach this error.
  if ((result & NUM_DECIMAL_REAL) && n.radix != 10) {
    cpp_report_with_line(reader, LVL_ERROR, n.location, 0,
                         "invalid suffix \"%.*s\" with hexadecimal floating constant", (int)len,
                         p);
    return NUM_BAD;
  }
  if (result & (NUM_FIXED_FRACTION | NUM_FIXED_ACCUMULATOR))
    cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, n.location, 0,
                                 "fixed-point constants are a VORQ extension");
  if ((result & NUM_DECIMAL_REAL) && !o.decimal_float_literals)
    cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, n.location, 0,
                                 "decimal float constants are a C23 feature");
  else if ((result & NUM_DECIMAL_REAL) && o.warn_c11_c23_compat > 0)
    cpp_report_warning_with_line(reader, WR_C11_C23_COMPAT, n.location, 0,
                                 "decimal float constants are a C23 feature");
  return result | NUM_REAL;
}

static uint32_t classify_integer(number_scan &n, const char *p, const char **user_suffix)
{
  // As in classify_real, an unknown suffix becomes a user suffix when enabled, here with unsigned
  // wide integer flags. The remaining checks only add diagnostics.
  preproc_reader *reader = n.reader;
  const preproc_options &o = reader->options;
  size_t len = (size_t)(n.end - p);
  uint32_t result = classify_int_suffix(reader, p, len);
  if (!result) {
    if (o.user_defined_literals) {
      if (user_suffix)
        *user_suffix = p;
      return NUM_INT | NUM_UNSIGNED_TYPE | NUM_WIDE | NUM_USER_SUFFIX;
    }
    cpp_report_with_line(reader, LVL_ERROR, n.location, 0,
                         "invalid suffix \"%.*s\" on integer constant", (int)len, p);
    return NUM_BAD;
  }
  bool wide = (result & NUM_WIDTH_MASK) == NUM_WIDE;
  if (o.warn_traditional && !in_system_macro(reader)) {
    if (wide && o.warn_long_long)
      warn_traditional_suffix(n, p, len, WR_LONG_LONG);
    else if (result & (NUM_UNSIGNED_TYPE | NUM_COMPLEX))
      warn_traditional_suffix(n, p, len, WR_TRADITIONAL);
  }
  if (wide && o.warn_long_long) {
    const char *text = o.cplusplus ? "use of C++11 long long integer constant"
                                   : "use of C99 long long integer constant";
    if (o.c99)
      cpp_report_warning_with_line(reader, WR_LONG_LONG, n.location, 0, text);
    else
      cpp_report_pedwarn_with_line(reader, WR_LONG_LONG, n.location, 0, text);
  }
  if ((result & NUM_SIZE_TYPE) && !o.size_literal_suffixes)
    cpp_report_warning_with_line(
        reader, WR_SIZE_LITERAL_SUFFIXES, n.location, 0,
        (result & NUM_UNSIGNED_TYPE) ? "use of C++23 %<size_t%> integer constant"
                                     : "use of C++23 %<make_signed_t<size_t>%> integer constant");
  if ((result & NUM_BIT_PRECISE) && o.warn_c11_c23_compat) {
    const char *text = "ISO C does not support literal %<wb%> suffixes before C23";
    // A positive setting warns, escalating to a pedwarn under pedantic when if_true_false is off.
    // A negative setting pedwarns unless if_true_false is on. Zero gives no message.
    if (o.warn_c11_c23_compat > 0) {
      if (o.pedantic && !o.if_true_false)
        cpp_report_pedwarn_with_line(reader, WR_C11_C23_COMPAT, n.location, 0, text);
      else
        cpp_report_warning_with_line(reader, WR_C11_C23_COMPAT, n.location, 0, text);
    } else if (!o.if_true_false) {
      cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, n.location, 0, text);
    }
  }
  return result | NUM_INT;
}

static uint32_t radix_bit(unsigned radix)
{
  // Any radix other than 16, 8 or 2 maps to base 10.
  switch (radix) {
  case 16:
    return NUM_BASE16;
  case 8:
    return NUM_BASE8;
  case 2:
    return NUM_BASE2;
  }
  return NUM_BASE10;
}

uint32_t classify_pp_number(preproc_reader *reader, const preproc_token *token,
                            const char **user_suffix, location_t location)
{
  // A one-character number can only be a digit, so it is a narrow decimal integer with no further
  // checks.
  const char *s = reinterpret_cast<const char *>(token->val.str.text);
  size_t len = token->val.str.len;
  if (user_suffix)
    *user_suffix = nullptr;
  if (len == 1)
    return NUM_INT | NUM_NARROW | NUM_BASE10;

  number_scan n = {reader, location, s, s + len, 10, 0, false, false, false};
  const char *p = s;
  // A leading 0 makes the radix octal. "0x" counts as a prefix only before a hex digit or '.', and
  // "0b" only before 0 or 1. Otherwise the letter is left for the suffix, so "0xg" ends up as an
  // invalid integer suffix "xg".
  if (*p == '0') {
    n.radix = 8;
    p++;
    char c = *p;
    if ((c == 'x' || c == 'X') && (p[1] == '.' || isxdigit((unsigned char)p[1]))) {
      n.radix = 16;
      p++;
    } else if ((c == 'b' || c == 'B') && (p[1] == '0' || p[1] == '1')) {
      n.radix = 2;
      p++;
    } else if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && is_separator(n, p + 1)) {
      error(n, "digit separator after base indicator");
      return NUM_BAD;
    }
  }
  if (!scan_digits(n, &p))
    return NUM_BAD;

  uint32_t result;
  if (!n.fraction && !n.exponent && n.radix != 16) {
    // Checked before the integer path, because "12k" or "010r" have no period or exponent yet are
    // fixed-point. Such a number is read as decimal, and its digits skip the radix check.
    uint32_t fixed = classify_float_suffix(reader, p, (size_t)(n.end - p));
    if (fixed & (NUM_FIXED_FRACTION | NUM_FIXED_ACCUMULATOR)) {
      if (n.radix == 8)
        n.radix = 10;
      cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, location, 0,
                                   "fixed-point constants are a VORQ extension");
      result = fixed | NUM_REAL;
      goto finish;
    }
  }
  if ((n.fraction || n.exponent) && n.radix == 8)
    n.radix = 10;
  // Reports the highest digit seen, not the first bad one, so "089" names '9' and "0b102" names
  // '2'.
  if (n.max_digit >= n.radix) {
    char digit = "0123456789abcdef"[n.max_digit];
    cpp_report_with_line(reader, LVL_ERROR, location, 0,
                         n.radix == 2 ? "invalid digit \"%c\" in binary constant"
                                      : "invalid digit \"%c\" in octal constant",
                         digit);
    return NUM_BAD;
  }
  if (n.fraction || n.exponent)
    result = classify_real(n, p, user_suffix);
  else
    result = classify_integer(n, p, user_suffix);
  // A user-suffix result returns here with its radix bit, skipping the imaginary and binary
  // notices below.
  if (result == NUM_BAD || (result & NUM_USER_SUFFIX))
    return result == NUM_BAD ? NUM_BAD : result | radix_bit(n.radix);

finish:
  if (result & NUM_COMPLEX)
    cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, location, 0,
                                 "imaginary constants are a VORQ extension");
  if (n.radix == 2) {
    const preproc_options &o = reader->options;
    bool emitted = false;
    // The compatibility warning is issued only if the pedantic notice was not emitted, so one
    // binary constant gets at most one of the two.
    if (!o.base2_literals && o.pedantic) {
      if (o.cplusplus)
        emitted = cpp_report_pedwarn_with_line(
            reader, WR_CXX14_EXTENSIONS, location, 0,
            "binary constants are a C++14 feature or VORQ extension");
      else
        emitted = cpp_report_pedwarn_with_line(reader, WR_PEDANTIC, location, 0,
                                               "binary constants are a C23 feature or VORQ "
                                               "extension");
    }
    if (!emitted && o.warn_c11_c23_compat > 0)
      cpp_report_warning_with_line(reader, WR_C11_C23_COMPAT, location, 0,
                                   "binary constants are a C23 feature");
  }
  // Decimal floating constants are always marked base 10.
  if (result & NUM_DECIMAL_REAL)
    return result | NUM_BASE10;
  return result | radix_bit(n.radix);
}

// Values.

bool trim_value(expr_value *value, size_t precision)
{
  // Keeps only the low precision bits and reports whether any set bit was cleared. At 128 or more
  // nothing changes. With 70, high keeps its low 6 bits; with 64, high is cleared and low kept.
  // Splitting the cases keeps each shift below 64.
  uint64_t high = value->high, low = value->low;
  if (precision >= 128)
    return false;
  if (precision > 64) {
    value->high &= ~(~(uint64_t)0 << (precision - 64));
  } else {
    value->high = 0;
    if (precision < 64)
      value->low &= ~(~(uint64_t)0 << precision);
  }
  return high != value->high || low != value->low;
}

// value * base + digit in double words; true when bits were lost.
static bool append_digit(expr_value *v, unsigned base, unsigned digit, size_t precision)
{
  // Forms x * base + digit in a 128-bit integer. Bases 16, 8 and 2 shift by 4, 3 and 1. Base 10
  // adds x << 1 and x << 3, which makes 10x. A bit lost in any shift, a carry out of either
  // addition, or a bit cut by trim_value marks the result as lost.
  unsigned __int128 x = ((unsigned __int128)v->high << 64) | v->low;
  unsigned __int128 shifted;
  bool lost = false;
  unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
  shifted = x << shift;
  if ((shifted >> shift) != x)
    lost = true;
  if (base == 10) {
    unsigned __int128 eight = x << 3;
    if ((eight >> 3) != x)
      lost = true;
    unsigned __int128 sum = shifted + eight;
    if (sum < shifted)
      lost = true;
    shifted = sum;
  }
  unsigned __int128 result = shifted + digit;
  if (result < shifted)
    lost = true;
  v->high = (uint64_t)(result >> 64);
  v->low = (uint64_t)result;
  if (trim_value(v, precision))
    lost = true;
  return lost;
}

static bool is_negative(const expr_value &v, size_t precision)
{
  // The sign bit is bit precision minus 1; above 64 bits it lies in high at precision minus 65.
  // precision must be at least 1.
  if (v.is_unsigned)
    return false;
  if (precision > 64)
    return (v.high >> (precision - 65)) & 1;
  return (v.low >> (precision - 1)) & 1;
}

expr_value cpp_number_value(preproc_reader *reader, const preproc_token *token,
                            uint32_t classification)
{
  expr_value v = {0, 0, (classification & NUM_UNSIGNED_TYPE) != 0, false};
  const char *s = reinterpret_cast<const char *>(token->val.str.text);
  size_t len = token->val.str.len;
  size_t precision = reader->options.precision;
  // A one-character token is a single digit.
  if (len == 1) {
    v.low = (uint64_t)(s[0] - '0');
    return v;
  }
  unsigned base = 10;
  // The radix bits say how much prefix to skip: one character for octal's leading 0, two for "0x"
  // and "0b".
  switch (classification & NUM_RADIX_MASK) {
  case NUM_BASE8:
    base = 8;
    s++;
    len--;
    break;
  case NUM_BASE16:
    base = 16;
    s += 2;
    len -= 2;
    break;
  case NUM_BASE2:
    base = 2;
    s += 2;
    len -= 2;
    break;
  }
  // m is the largest value in precision bits. While low < max, low * base + digit cannot exceed m.
  // For precision 8 and base 10: m = 255 and max = (255 - 9) / 10 + 1 = 25, so 24 * 10 + 9 = 249
  // still fits.
  uint64_t m = precision >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << precision) - 1;
  uint64_t max = (m - base + 1) / base + 1;
  bool overflow = false;
  for (size_t i = 0; i < len; i++) {
    char c = s[i];
    if (c == '\'' && reader->options.digit_separators)
      continue;
    // Stops at the first character that is not a digit of the base, such as a suffix letter.
    // Outside base 16, letters that hex_digit_value accepts end the loop too.
    int d = hex_digit_value((unsigned char)c);
    if (d < 0 || (base != 16 && !isdigit((unsigned char)c)))
      break;
    if (v.high == 0 && v.low < max)
      v.low = v.low * base + (unsigned)d;
    else if (append_digit(&v, base, (unsigned)d, precision))
      overflow = true;
  }
  // A too-large value is reported only without a user suffix. Otherwise a signed value with its
  // sign bit set becomes unsigned. Only decimal constants are warned about, and the conversion is
  // skipped in traditional directive mode.
  if (overflow && !(classification & NUM_USER_SUFFIX)) {
    cpp_report(reader, LVL_PEDWARN, "integer constant is too large for its type");
  } else if (!v.is_unsigned && is_negative(v, precision) &&
             !(reader->options.traditional && reader->state.directive_mode)) {
    v.is_unsigned = true;
    if (base == 10)
      cpp_report(reader, reader->options.c99 ? LVL_PEDWARN : LVL_WARNING,
                 "integer constant is so large that it is unsigned");
  }
  v.overflowed = overflow;
  return v;
}

// User-defined literal kinds.

cpp_ttype userdef_string_kind(cpp_ttype kind)
{
  // The offset arithmetic requires the user-defined string kinds to be laid out in the same order
  // and contiguously, like the plain kinds from CPP_STRING to CPP_UTF8STRING. Any other kind is
  // returned unchanged.
  if (kind >= CPP_STRING && kind <= CPP_UTF8STRING)
    return (cpp_ttype)(kind - CPP_STRING + CPP_STRING_USERDEF);
  return kind;
}

cpp_ttype userdef_string_base_kind(cpp_ttype kind)
{
  // Inverse of userdef_string_kind, relying on the same parallel order.
  if (is_userdef_string_kind(kind))
    return (cpp_ttype)(kind - CPP_STRING_USERDEF + CPP_STRING);
  return kind;
}

cpp_ttype userdef_char_kind(cpp_ttype kind)
{
  // Same offset mapping for character kinds, from CPP_CHAR to CPP_UTF8CHAR.
  if (kind >= CPP_CHAR && kind <= CPP_UTF8CHAR)
    return (cpp_ttype)(kind - CPP_CHAR + CPP_CHAR_USERDEF);
  return kind;
}

cpp_ttype userdef_char_base_kind(cpp_ttype kind)
{
  if (is_userdef_char_kind(kind))
    return (cpp_ttype)(kind - CPP_CHAR_USERDEF + CPP_CHAR);
  return kind;
}

bool is_userdef_string_kind(cpp_ttype kind)
{
  return kind >= CPP_STRING_USERDEF && kind <= CPP_UTF8STRING_USERDEF;
}

bool is_userdef_char_kind(cpp_ttype kind)
{
  return kind >= CPP_CHAR_USERDEF && kind <= CPP_UTF8CHAR_USERDEF;
}

const unsigned char *userdef_suffix_of(const preproc_token *token)
{
  // Finds the first quote character and then the last occurrence of that same character, and
  // returns the position after it. For 'a'_c the result points at "_c". A token without quotes
  // returns end, which is an empty suffix.
  const unsigned char *s = token->val.str.text;
  const unsigned char *end = s + token->val.str.len;
  const unsigned char *quote = s;
  while (quote < end && *quote != '\'' && *quote != '"')
    quote++;
  if (quote == end)
    return end;
  const unsigned char *last = end;
  while (last > s && last[-1] != *quote)
    last--;
  return last;
}
