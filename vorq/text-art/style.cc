// Styles, their registry, and the SGR and OSC 8 sequences that switch a
// terminal from one style to another.

#include <cstdio>
#include <cstring>

#include "vorq/diagnostic-color.h"
#include "vorq/text-art/types.h"

namespace text_art {

bool style::color::operator==(const color &other) const
{
  // Colours of different kinds never compare equal, even where they would look alike.
  if (m_kind != other.m_kind)
    return false;
  switch (m_kind) {
  case NAMED:
    return m_named == other.m_named && m_bright == other.m_bright;
  case BITS_8:
    return m_8bit == other.m_8bit;
  case BITS_24:
    return m_r == other.m_r && m_g == other.m_g && m_b == other.m_b;
  default:
    VQ_ASSERT(false);
    return false;
  }
}

static void append_param(pp_printer *pp, const char *text, bool &need_separator)
{
  // Every parameter after the first is preceded by a ';'.
  if (need_separator)
    pp_char(pp, ';');
  need_separator = true;
  pp_string(pp, text);
}

void style::color::print_sgr(pp_printer *pp, bool foreground, bool &need_separator) const
{
  char buf[32];
  switch (m_kind) {
  case NAMED: {
    // Rows by colour; columns foreground, bright foreground, background, bright background.
    static const char *const params[9][4] = {
      {"", "", "", ""},       {"30", "90", "40", "100"}, {"31", "91", "41", "101"},
      {"32", "92", "42", "102"}, {"33", "93", "43", "103"}, {"34", "94", "44", "104"},
      {"35", "95", "45", "105"}, {"36", "96", "46", "106"}, {"37", "97", "47", "107"},
    };
    VQ_ASSERT((unsigned)m_named <= WHITE);
    // Row 0 holds empty strings, so that colour value adds no parameter. Example: colour 2,
    // bright, as background picks column 3, giving "101".
    const char *text = params[m_named][(foreground ? 0 : 2) + (m_bright ? 1 : 0)];
    if (text[0])
      append_param(pp, text, need_separator);
    return;
  }
  case BITS_8:
    // An 8-bit foreground colour 196 gives "38;5;196". A 24-bit background gives "48;2;r;g;b".
    snprintf(buf, sizeof buf, "%s;5;%i", foreground ? "38" : "48", m_8bit);
    append_param(pp, buf, need_separator);
    return;
  case BITS_24:
    snprintf(buf, sizeof buf, "%s;2;%i;%i;%i", foreground ? "38" : "48", m_r, m_g, m_b);
    append_param(pp, buf, need_separator);
    return;
  default:
    VQ_ASSERT(false);
  }
}

bool style::operator==(const style &other) const
{
  return m_bold == other.m_bold && m_underscore == other.m_underscore
         && m_blink == other.m_blink && m_fg_color == other.m_fg_color
         && m_bg_color == other.m_bg_color && m_url == other.m_url;
}

void style::set_style_url(const char *url)
{
  // The target is written out again as UTF-8, so UTF-8 input is decoded
  // first; a byte that does not decode stands for itself.
  m_url.clear();
  const unsigned char *p = (const unsigned char *)url;
  const unsigned char *end = p + strlen(url);
  while (p < end) {
    const unsigned char *start = p;
    cppchar_t c;
    // Example: the two bytes of a UTF-8 "é" become one code point. A lone 0xFF byte is kept as
    // code 0xFF, and decoding resumes at the next byte.
    if (decode_utf8_char(&p, (size_t)(end - p), &c) == UTF8_DECODED && c <= 0x10FFFF)
      m_url.push_back(c);
    else {
      m_url.push_back(*start);
      p = start + 1;
    }
  }
}

void style::print_changes(pp_printer *pp, const style &old_style, const style &new_style)
{
  bool attrs_differ = old_style.m_bold != new_style.m_bold
                      || old_style.m_underscore != new_style.m_underscore
                      || old_style.m_blink != new_style.m_blink
                      || old_style.m_fg_color != new_style.m_fg_color
                      || old_style.m_bg_color != new_style.m_bg_color;
  // Only the SGR part depends on m_show_color; the URL is handled below on its own.
  if (pp->m_show_color && attrs_differ) {
    pp_string(pp, "\033[");
    bool need_separator = false;
    // Turning an attribute off needs a full reset, after which the new
    // style's attributes are set again.
    if (old_style.m_bold || old_style.m_underscore || old_style.m_blink || new_style.m_bold
        || new_style.m_underscore || new_style.m_blink)
      append_param(pp, "00", need_separator);
    // Example: going from bold to plain writes ESC[00m and then ESC[K, because turning bold off
    // needs the reset.
    if (new_style.m_bold)
      append_param(pp, "01", need_separator);
    if (new_style.m_underscore)
      append_param(pp, "04", need_separator);
    if (new_style.m_blink)
      append_param(pp, "05", need_separator);
    new_style.m_fg_color.print_sgr(pp, true, need_separator);
    new_style.m_bg_color.print_sgr(pp, false, need_separator);
    pp_string(pp, "m\033[K");
  }

  if (old_style.m_url == new_style.m_url)
    return;
  // The old link is closed whenever the URL changes, whatever m_url_format is.
  if (!old_style.m_url.empty())
    pp_string(pp, get_end_url_string(pp));
  if (pp->m_url_format == URL_FORMAT_NONE || new_style.m_url.empty())
    return;
  pp_string(pp, "\033]8;;");
  for (cppchar_t c : new_style.m_url)
    pp_utf8_char(pp, c);
  switch (pp->m_url_format) {
  case URL_FORMAT_ST:
    pp_string(pp, "\033\\");
    break;
  case URL_FORMAT_BEL:
    pp_string(pp, "\a");
    break;
  default:
    VQ_ASSERT(false);
  }
}

style_registry::style_registry()
{
  // Id 0 is always the default style. Canvases are filled with it, and emit_to_pp returns to it at
  // the end of each row.
  m_styles.push_back(style());
}

unsigned style_registry::get_or_create_id(const style &s)
{
  // The search is linear, so equal styles share one id and any two distinct ids hold different
  // styles.
  for (size_t i = 0; i < m_styles.size(); i++)
    if (m_styles[i] == s)
      return (unsigned)i;
  if (m_styles.size() >= MAX_STYLES)
    return 0;  // shown plain
  m_styles.push_back(s);
  return (unsigned)(m_styles.size() - 1);
}

void style_registry::print_any_style_changes(pp_printer *pp, unsigned old_id,
                                             unsigned new_id) const
{
  VQ_ASSERT(pp);
  if (old_id == new_id)
    return;
  const style &old_style = get_style(old_id);
  const style &new_style = get_style(new_id);
  // This relies on get_or_create_id never storing a duplicate.
  VQ_ASSERT(old_style != new_style);
  style::print_changes(pp, old_style, new_style);
}

style get_style_from_color_cap_name(const char *name)
{
  const char *start = colorize_begin(true, name);
  VQ_ASSERT(start);
  style_registry registry;
  styled_string parsed(registry, start);
  // The newest entry in the fresh registry is the style that the SGR sequence produced. If the
  // sequence selects only the default, nothing is added and index 0 gives the default style.
  return registry.get_style(registry.get_num_styles() - 1);
}

}  // namespace text_art
