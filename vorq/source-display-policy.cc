#include "vorq/source-display-policy.h"

#include <cstdio>

#include "util/check.h"
#include "vorq/diagnostic.h"

static bool printable_ascii_p(cppchar_t c)
{
  return c >= 0x20 && c <= 0x7E;
}

source_display_policy make_policy(const diag_context &context, const rich_location &richloc)
{
  source_display_policy policy(context.m_tab_width, 1, cpp_wcwidth, plain_print_char);
  if (!richloc.escape_on_output_p())
    return policy;
  policy.m_undecoded_byte_width = 4;
  switch (context.m_escape_style) {
  case ESCAPE_STYLE_UNICODE:
    policy.m_width_cb = escape_unicode_width;
    policy.m_print_cb = escape_unicode_print;
    break;
  case ESCAPE_STYLE_BYTES:
    policy.m_width_cb = escape_bytes_width;
    policy.m_print_cb = escape_bytes_print;
    break;
  default:
    report_failed_assertion(__FILE__, __LINE__, "make_policy");
  }
  return policy;
}

void plain_print_char(pp_printer *pp, const decoded_char &ch)
{
  for (const unsigned char *p = ch.m_start_byte; p < ch.m_next_byte; p++)
    pp_char(pp, *p == '\0' || *p == '\r' ? ' ' : *p);
}

// "<U+" and ">" around at least four hexadecimal digits. The lenient decoder
// hands out code points up to 0x7FFFFFFF, whose digits need more room than a
// valid one's, so the width counts the digits actually printed.
int escape_unicode_width(cppchar_t c)
{
  if (printable_ascii_p(c))
    return cpp_wcwidth(c);
  int digits = 4;
  for (cppchar_t rest = c >> 16; rest != 0; rest >>= 4)
    digits++;
  return 4 + digits;
}

void escape_unicode_print(pp_printer *pp, const decoded_char &ch)
{
  if (!ch.m_valid_ch) {
    escape_bytes_print(pp, ch);
    return;
  }
  if (printable_ascii_p(ch.m_ch)) {
    pp_char(pp, (int)ch.m_ch);
    return;
  }
  char text[16];
  snprintf(text, sizeof text, "<U+%04X>", (unsigned)ch.m_ch);
  pp_string(pp, text);
}

// Four columns for each byte of the character's UTF-8 form, five- and
// six-byte forms included.
int escape_bytes_width(cppchar_t c)
{
  static const cppchar_t form_limits[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  if (printable_ascii_p(c))
    return cpp_wcwidth(c);
  int bytes = 1;
  for (cppchar_t limit : form_limits) {
    if (c < limit)
      break;
    bytes++;
  }
  return 4 * bytes;
}

void escape_bytes_print(pp_printer *pp, const decoded_char &ch)
{
  if (ch.m_valid_ch && printable_ascii_p(ch.m_ch)) {
    pp_char(pp, (int)ch.m_ch);
    return;
  }
  for (const unsigned char *p = ch.m_start_byte; p < ch.m_next_byte; p++) {
    char text[8];
    snprintf(text, sizeof text, "<%02x>", *p);
    pp_string(pp, text);
  }
}
