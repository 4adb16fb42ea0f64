// The building blocks of text art: cell geometry, styled characters, styles
// and their registry, and styled strings. Canvases, tables, rulers and the
// source quoting all draw with these.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "widths.h"
#include "util/check.h"
#include "vorq/pretty-print.h"

namespace text_art {

struct cell_pos {
  int32_t x;
  int32_t y;
};

struct cell_size {
  int32_t w;
  int32_t h;
};

struct cell_rect {
  cell_pos m_top_left;
  cell_size m_size;

  int32_t get_left() const { return m_top_left.x; }
  int32_t get_top() const { return m_top_left.y; }
  int32_t get_next_x() const { return m_top_left.x + m_size.w; }
  int32_t get_next_y() const { return m_top_left.y + m_size.h; }
};

// A w x h grid stored row by row; every access is bounds-checked.
template <typename T>
class grid2 {
 public:
  grid2(cell_size size, const T &fill)
    : m_size(size), m_elements((size_t)size.w * (size_t)size.h, fill) {}

  cell_size get_size() const { return m_size; }
  T &get(cell_pos pos) { return m_elements[get_idx(pos)]; }
  const T &get(cell_pos pos) const { return m_elements[get_idx(pos)]; }
  void set(cell_pos pos, const T &value) { m_elements[get_idx(pos)] = value; }
  // Grows the grid by one row at the bottom.
  void add_row(const T &fill)
  {
    m_elements.resize(m_elements.size() + (size_t)m_size.w, fill);
    m_size.h++;
  }

 private:
  size_t get_idx(cell_pos pos) const
  {
    VQ_ASSERT(pos.x >= 0);
    VQ_ASSERT(pos.x < m_size.w);
    VQ_ASSERT(pos.y >= 0);
    VQ_ASSERT(pos.y < m_size.h);
    return (size_t)pos.x + (size_t)pos.y * (size_t)m_size.w;
  }

  cell_size m_size;
  std::vector<T> m_elements;
};

// One code point with its style id, emoji flag and combining characters.
class styled_unichar {
 public:
  static const unsigned MAX_STYLE_ID = 127;

  styled_unichar() : m_word(' ') {}
  styled_unichar(cppchar_t code, bool emoji, unsigned style_id);

  cppchar_t get_code() const { return m_word & CODE_MASK; }
  bool emoji_variant_p() const { return (m_word & EMOJI_BIT) != 0; }
  unsigned get_style_id() const { return m_word >> STYLE_SHIFT; }
  const std::vector<cppchar_t> &get_combining_chars() const { return m_combining; }
  bool double_width_p() const;

  void set_emoji_variant() { m_word |= EMOJI_BIT; }
  void add_combining_char(cppchar_t c) { m_combining.push_back(c); }
  void set_style_id(unsigned style_id);

 private:
  static const uint32_t CODE_MASK = 0xFFFFFF;
  static const uint32_t EMOJI_BIT = 1u << 24;
  static const unsigned STYLE_SHIFT = 25;

  uint32_t m_word;
  std::vector<cppchar_t> m_combining;
};

struct style {
  enum named_color {
    DEFAULT = 0,
    BLACK = 1,
    RED = 2,
    GREEN = 3,
    YELLOW = 4,
    BLUE = 5,
    MAGENTA = 6,
    CYAN = 7,
    WHITE = 8
  };

  enum color_kind { NAMED = 0, BITS_8 = 1, BITS_24 = 2 };

  struct color {
    color(named_color name = DEFAULT, bool bright = false)
      : m_kind(NAMED), m_named(name), m_bright(bright), m_8bit(0), m_r(0), m_g(0), m_b(0) {}
    explicit color(uint8_t index)
      : m_kind(BITS_8), m_named(DEFAULT), m_bright(false), m_8bit(index), m_r(0), m_g(0), m_b(0) {}
    color(uint8_t r, uint8_t g, uint8_t b)
      : m_kind(BITS_24), m_named(DEFAULT), m_bright(false), m_8bit(0), m_r(r), m_g(g), m_b(b) {}

    bool operator==(const color &other) const;
    bool operator!=(const color &other) const { return !(*this == other); }
    // Appends this colour's SGR parameters; reads and updates the separator flag.
    void print_sgr(pp_printer *pp, bool foreground, bool &need_separator) const;

    int32_t m_kind;
    named_color m_named;
    bool m_bright;
    uint8_t m_8bit;
    uint8_t m_r, m_g, m_b;
  };

  bool operator==(const style &other) const;
  bool operator!=(const style &other) const { return !(*this == other); }

  // The target is the UTF-8 text decoded; bytes that do not decode become
  // one code point each.
  void set_style_url(const char *url);

  // Appends the escape sequences that switch a terminal from old_style to new_style.
  static void print_changes(pp_printer *pp, const style &old_style, const style &new_style);

  bool m_bold = false;
  bool m_underscore = false;
  bool m_blink = false;
  color m_fg_color;
  color m_bg_color;
  std::vector<cppchar_t> m_url;
};

// Interns styles as small ids; id 0 is always the plain style.
class style_registry {
 public:
  static const unsigned MAX_STYLES = 127;

  style_registry();

  // The id of an equal style, registering it if new; 0 once the registry is full.
  unsigned get_or_create_id(const style &s);
  unsigned get_num_styles() const { return (unsigned)m_styles.size(); }
  const style &get_style(unsigned id) const
  {
    VQ_ASSERT(id < m_styles.size());
    return m_styles[id];
  }
  void print_any_style_changes(pp_printer *pp, unsigned old_id, unsigned new_id) const;

 private:
  std::vector<style> m_styles;
};

// The style a diagnostic colour capability (such as "quote") is shown in.
style get_style_from_color_cap_name(const char *name);

// Text split into styled code points.
class styled_string {
 public:
  styled_string() {}
  // Parses UTF-8 text in which SGR and OSC 8 escape sequences set the style.
  styled_string(style_registry &registry, const char *text);
  explicit styled_string(cppchar_t code, bool emoji = false);

  static styled_string from_format(style_registry &registry, directive_decoder_fn decoder,
                                   const char *format, ...);
  static styled_string from_format_va(style_registry &registry, directive_decoder_fn decoder,
                                      const char *format, va_list *args);

  size_t size() const { return m_units.size(); }
  const styled_unichar &operator[](size_t i) const { return m_units[i]; }
  std::vector<styled_unichar>::const_iterator begin() const { return m_units.begin(); }
  std::vector<styled_unichar>::const_iterator end() const { return m_units.end(); }

  bool operator==(const styled_string &other) const;
  bool operator!=(const styled_string &other) const { return !(*this == other); }

  int calc_canvas_width() const;
  void append_units(const styled_string &other);
  void apply_url(style_registry &registry, const char *url);

  // For the parser, which builds the string unit by unit.
  std::vector<styled_unichar> &units() { return m_units; }

 private:
  std::vector<styled_unichar> m_units;
};

}  // namespace text_art
