// The ASCII and Unicode themes and the drawing of vertical arrows.

#include "vorq/text-art/theme.h"

namespace text_art {

// Fills column x from rows.start up to rows.next - 1, putting the tip on the last row of a
// downward arrow and the first row of an upward one; for example rows {2, 5} pointing down gives
// shafts at rows 2 and 3 and the tip at row 4.
void theme::draw_vertical_arrow(canvas &canvas, int x, cell_range rows, arrow_dir dir,
                                unsigned style_id) const
{
  // An empty or reversed range paints nothing, so no lone tip is drawn.
  if (rows.start >= rows.next)
    return;
  bool down = dir == ARROW_DOWN;
  styled_unichar shaft(get_cppchar(down ? ARROW_DOWN_SHAFT : ARROW_UP_SHAFT), false, style_id);
  styled_unichar tip(get_cppchar(down ? ARROW_DOWN_TIP : ARROW_UP_TIP), false, style_id);
  int tip_row = down ? rows.next - 1 : rows.start;
  for (int y = rows.start; y < rows.next; y++)
    canvas.put_cell(cell_pos{x, y}, y == tip_row ? tip : shaft);
}

styled_unichar ascii_art_theme::line_art_char(directions dirs) const
{
  cppchar_t c;
  // Only the exact bit sets 1|2 and 4|8 get straight lines; every other non-empty set, including a
  // single direction, becomes '+'.
  switch (dirs.m_bits) {
  case 0:
    c = ' ';
    break;
  case 1 | 2:
    c = '|';
    break;
  case 4 | 8:
    c = '-';
    break;
  default:
    c = '+';
    break;
  }
  // Line-art characters here always carry style id 0, whatever style the caller draws with.
  return styled_unichar(c, false, 0);
}

cppchar_t ascii_art_theme::get_cppchar(glyph_kind kind) const
{
  static const char glyphs[] = "|~|++||-|++++^|v|+->|<-+-+|+-+++`-|";
  // The string is indexed by enum order, and this check makes adding a glyph kind without a
  // character a compile error.
  static_assert(sizeof glyphs - 1 == NUM_GLYPH_KINDS, "one ASCII glyph per kind");
  VQ_ASSERT((unsigned)kind < NUM_GLYPH_KINDS);
  // The cast through unsigned char keeps a byte above 127 from becoming a negative code point.
  return (unsigned char)glyphs[kind];
}

styled_unichar unicode_art_theme::line_art_char(directions dirs) const
{
  return styled_unichar(get_box_drawing_char(dirs), false, 0);
}

cppchar_t unicode_art_theme::get_cppchar(glyph_kind kind) const
{
  // ASCII characters sit beside the box-drawing code points as plain code points, still one entry
  // per kind in enum order.
  static const uint16_t glyphs[] = {
    0x251C, 0x2500, 0x253C, 0x252C, 0x2534, 0x2502, 0x2524,          // scale
    0x2500, 0x2502, 0x256D, 0x256E, 0x2570, 0x256F,                  // label box
    '^',    0x2502, 'v',    0x2502,                                  // vertical arrows
    0x2514, 0x2500, '>',    0x2502, '<',    0x2500, 0x2518,          // call stack
    0x2500, 0x2510, 0x2502, 0x2518, 0x2500, 0x250C, 0x2514,          // event-path edges
    0x251C, 0x2570, 0x2500, 0x2502,                                  // tree
  };
  static_assert(sizeof glyphs / sizeof glyphs[0] == NUM_GLYPH_KINDS, "one glyph per kind");
  VQ_ASSERT((unsigned)kind < NUM_GLYPH_KINDS);
  return glyphs[kind];
}

bool emoji_art_theme::allows_emoji() const
{
  // Only this answer differs from the Unicode theme; every glyph is inherited.
  return true;
}

}  // namespace text_art
