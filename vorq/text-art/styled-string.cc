// Styled characters and styled strings, and the parser that turns UTF-8 text
// with SGR and OSC 8 escape sequences into styled units.

#include <cerrno>
#include <cstring>

#include "vorq/text-art/types.h"

namespace text_art {

styled_unichar::styled_unichar(cppchar_t code, bool emoji, unsigned style_id)
{
  VQ_ASSERT(style_id <= MAX_STYLE_ID);
  // The code point is masked to CODE_MASK, so its higher bits are lost. The emoji flag and the
  // style id share the same word.
  m_word = (code & CODE_MASK) | (emoji ? EMOJI_BIT : 0) | (style_id << STYLE_SHIFT);
}

void styled_unichar::set_style_id(unsigned style_id)
{
  VQ_ASSERT_IN(style_id <= MAX_STYLE_ID, "styled_unichar");
  // This keeps every bit below STYLE_SHIFT and replaces the bits above it with the new id.
  m_word = (m_word & ~(~0u << STYLE_SHIFT)) | (style_id << STYLE_SHIFT);
}

bool styled_unichar::double_width_p() const
{
  int width = cpp_wcwidth(get_code());
  // A zero-width or nonprintable code fails here, so each unit is expected to hold a printable
  // character.
  VQ_ASSERT(width == 1 || width == 2);
  return width == 2;
}

namespace {

enum parser_state {
  PS_TEXT = 0,
  PS_ESCAPE = 1,
  PS_CSI_PARAMETERS = 2,
  PS_CSI_INTERMEDIATES = 3,
  PS_OSC_STRING = 4
};

const cppchar_t ESC = 0x1B;
const cppchar_t BEL = 0x07;

class styled_text_parser {
 public:
  // The parser appends straight into the string's unit vector. It starts in plain text with style
  // id 0, the registry's default.
  styled_text_parser(style_registry &registry, styled_string &result)
    : m_registry(registry), m_result(result.units()), m_cur_style_id(0), m_state(PS_TEXT) {}

  void on_char(cppchar_t c);

 private:
  void on_text(cppchar_t c);
  void on_csi_sequence(cppchar_t final_byte);
  bool apply_sgr_numbers(const std::vector<unsigned> &numbers);
  bool apply_extended_color(const std::vector<unsigned> &numbers, size_t &i, bool foreground);
  void on_osc_sequence();
  void update_style_id() { m_cur_style_id = m_registry.get_or_create_id(m_cur_style); }

  style_registry &m_registry;
  std::vector<styled_unichar> &m_result;
  style m_cur_style;
  unsigned m_cur_style_id;
  parser_state m_state;
  std::vector<unsigned char> m_parameter_bytes;
  std::vector<unsigned char> m_intermediate_bytes;
  std::vector<cppchar_t> m_osc_string;
};

void styled_text_parser::on_char(cppchar_t c)
{
  switch (m_state) {
  case PS_TEXT:
    // The ESC itself is consumed and never becomes a unit.
    if (c == ESC)
      m_state = PS_ESCAPE;
    else
      on_text(c);
    return;
  case PS_ESCAPE:
    // Anything but an opener is text, and the escape stays pending.
    if (c == '[')
      m_state = PS_CSI_PARAMETERS;
    else if (c == ']')
      m_state = PS_OSC_STRING;
    else
      on_text(c);
    return;
  case PS_CSI_PARAMETERS:
    // Parameter bytes 0x30 to 0x3F (digits, ';', ':' and others) are collected. The first byte
    // outside that range falls through to the intermediate and final checks.
    if (c >= 0x30 && c <= 0x3F) {
      m_parameter_bytes.push_back((unsigned char)c);
      return;
    }
    [[fallthrough]];
  case PS_CSI_INTERMEDIATES:
    if (c >= 0x20 && c <= 0x2F) {
      m_intermediate_bytes.push_back((unsigned char)c);
      m_state = PS_CSI_INTERMEDIATES;
    } else if (c >= 0x40 && c <= 0x7E)
      on_csi_sequence(c);
    else
      on_text(c);  // the sequence goes on after it
    return;
  case PS_OSC_STRING:
    // ST arrives as ESC followed by '\\'. The ESC was already stored, so it is removed before the
    // string is handled.
    if (c == '\\' && !m_osc_string.empty() && m_osc_string.back() == ESC) {
      m_osc_string.pop_back();
      on_osc_sequence();
    } else if (c == BEL)
      on_osc_sequence();
    else
      m_osc_string.push_back(c);
    return;
  default:
    VQ_ASSERT(false);
  }
}

void styled_text_parser::on_text(cppchar_t c)
{
  // U+FE0F marks the previous unit as an emoji variant and is not stored as a unit. With no
  // previous unit it is dropped.
  if (c == 0xFE0F) {
    if (!m_result.empty())
      m_result.back().set_emoji_variant();
    return;
  }
  // A combining character is given to the previous unit. At the very start of the text it becomes
  // a unit of its own.
  if (cpp_is_combining_char(c) && !m_result.empty()) {
    m_result.back().add_combining_char(c);
    return;
  }
  m_result.push_back(styled_unichar(c, false, m_cur_style_id));
}

void styled_text_parser::on_csi_sequence(cppchar_t final_byte)
{
  if (final_byte == 'm') {
    // ESC[m with no parameters resets to the default style.
    if (m_parameter_bytes.empty()) {
      m_cur_style = style();
      update_style_id();
    } else {
      std::vector<unsigned> numbers;
      bool in_number = false;
      // Any non-digit byte separates numbers, and a separator with no digits adds no number:
      // "1;;31" gives [1, 31], not [1, 0, 31].
      for (unsigned char b : m_parameter_bytes) {
        if (b >= '0' && b <= '9') {
          if (!in_number)
            numbers.push_back(0);
          numbers.back() = numbers.back() * 10 + (b - '0');
          in_number = true;
        } else
          in_number = false;
      }
      apply_sgr_numbers(numbers);
    }
  }
  m_parameter_bytes.clear();
  m_intermediate_bytes.clear();
  m_state = PS_TEXT;
}

// False when a 38 or 48 lacks its colour and the rest is dropped.
bool styled_text_parser::apply_sgr_numbers(const std::vector<unsigned> &numbers)
{
  for (size_t i = 0; i < numbers.size(); i++) {
    unsigned n = numbers[i];
    // Named colours are stored as 1 to 8, so 31 becomes colour 2 and 101 becomes bright background
    // colour 2. These match the rows that print_sgr uses.
    if (n == 0)
      m_cur_style = style();
    else if (n == 1)
      m_cur_style.m_bold = true;
    else if (n == 4)
      m_cur_style.m_underscore = true;
    else if (n == 5)
      m_cur_style.m_blink = true;
    else if (n >= 30 && n <= 37)
      m_cur_style.m_fg_color = style::color((style::named_color)(n - 29), false);
    else if (n >= 90 && n <= 97)
      m_cur_style.m_fg_color = style::color((style::named_color)(n - 89), true);
    else if (n >= 40 && n <= 47)
      m_cur_style.m_bg_color = style::color((style::named_color)(n - 39), false);
    else if (n >= 100 && n <= 107)
      m_cur_style.m_bg_color = style::color((style::named_color)(n - 99), true);
    else if (n == 38 || n == 48) {
      size_t before = i;
      if (!apply_extended_color(numbers, i, n == 38))
        return false;
      if (i == before + 1)
        continue;  // an unknown colour form: skipped with the number after it
    } else
      continue;
    update_style_id();
  }
  return true;
}

// Reads the colour after a 38 or 48 at numbers[i], leaving i on the last
// number used.
bool styled_text_parser::apply_extended_color(const std::vector<unsigned> &numbers, size_t &i,
                                              bool foreground)
{
  // left counts the numbers after the 38 or 48. Example: [38, 5, 196] with i = 0 leaves 2, sets
  // 8-bit colour 196 and ends with i = 2. [48, 2, 10, 20, 30] needs 4 and ends with i = 4.
  size_t left = numbers.size() - i - 1;
  if (left == 0)
    return false;
  style::color &target = foreground ? m_cur_style.m_fg_color : m_cur_style.m_bg_color;
  switch (numbers[i + 1]) {
  case 5:
    if (left < 2)
      return false;
    // Values above 255 keep only their low 8 bits.
    target = style::color((uint8_t)(numbers[i + 2] & 0xFF));
    i += 2;
    return true;
  case 2:
    if (left < 4)
      return false;
    target = style::color((uint8_t)(numbers[i + 2] & 0xFF), (uint8_t)(numbers[i + 3] & 0xFF),
                          (uint8_t)(numbers[i + 4] & 0xFF));
    i += 4;
    return true;
  default:
    i += 1;
    return true;
  }
}

void styled_text_parser::on_osc_sequence()
{
  // Only OSC 8 with empty parameters is recognised. "8;;" followed by nothing clears the URL,
  // which ends a link. Other OSC strings are discarded.
  if (m_osc_string.size() >= 3 && m_osc_string[0] == '8' && m_osc_string[1] == ';'
      && m_osc_string[2] == ';') {
    m_cur_style.m_url.assign(m_osc_string.begin() + 3, m_osc_string.end());
    update_style_id();
  }
  m_osc_string.clear();
  m_state = PS_TEXT;
}

}  // namespace

styled_string::styled_string(style_registry &registry, const char *text)
{
  styled_text_parser parser(registry, *this);
  // The UTF-8 is decoded with a tab width of 8, and bytes that do not decode are skipped. An
  // escape sequence left unfinished at the end of the text is dropped along with the parser.
  cpp_char_column_policy policy(8, cpp_wcwidth);
  cpp_display_width_computation dw((const unsigned char *)text, strlen(text), policy);
  while (!dw.done()) {
    decoded_char decoded;
    dw.advance_codepoint(&decoded);
    if (decoded.m_valid_ch)
      parser.on_char(decoded.m_ch);
  }
}

styled_string::styled_string(cppchar_t code, bool emoji)
{
  m_units.push_back(styled_unichar(code, emoji, 0));
}

styled_string styled_string::from_format_va(style_registry &registry,
                                            directive_decoder_fn decoder, const char *format,
                                            va_list *args)
{
  message_text text(format, args, errno, nullptr);
  pp_printer pp;
  pp.m_directive_decoder = decoder;
  pp.m_show_color = true;
  // Colour and BEL-terminated URLs are turned on so that styled directives emit SGR and OSC 8
  // sequences. The parsing constructor then turns those sequences back into styled units.
  pp.m_url_format = URL_FORMAT_BEL;
  pp_format(&pp, &text);
  pp_output_formatted_text(&pp);
  return styled_string(registry, pp_formatted_text(&pp));
}

styled_string styled_string::from_format(style_registry &registry, directive_decoder_fn decoder,
                                         const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  styled_string result = from_format_va(registry, decoder, format, &ap);
  va_end(ap);
  return result;
}

bool styled_string::operator==(const styled_string &other) const
{
  if (m_units.size() != other.m_units.size())
    return false;
  for (size_t i = 0; i < m_units.size(); i++) {
    const styled_unichar &a = m_units[i];
    const styled_unichar &b = other.m_units[i];
    // Units are equal only with the same code, emoji flag and style id. Style ids from different
    // registries are compared as plain numbers.
    if (a.get_code() != b.get_code() || a.emoji_variant_p() != b.emoji_variant_p()
        || a.get_style_id() != b.get_style_id())
      return false;
  }
  return true;
}

int styled_string::calc_canvas_width() const
{
  int width = 0;
  for (const styled_unichar &u : m_units)
    width += cpp_wcwidth(u.get_code());
  return width;
}

void styled_string::append_units(const styled_string &other)
{
  m_units.insert(m_units.end(), other.m_units.begin(), other.m_units.end());
}

void styled_string::apply_url(style_registry &registry, const char *url)
{
  for (styled_unichar &u : m_units) {
    // Each unit keeps its other attributes and gains the URL. If the registry is full, the unit
    // falls back to id 0 and prints plain.
    style s = registry.get_style(u.get_style_id());
    s.set_style_url(url);
    u.set_style_id(registry.get_or_create_id(s));
  }
}

}  // namespace text_art
