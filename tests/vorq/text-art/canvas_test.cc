/*
 * Tests text_art::canvas, a grid of styled cells filled by put_cell, put_text and fill_rect, by
 * rendering it through a pp_printer and comparing the text. Rendering is checked with colour and
 * hyperlink output on or off and with an optional prefix on each row; trailing unused cells are
 * trimmed, style changes become escape sequences, and a double-width character takes two cells.
 * Positions outside the grid and a refused style id or character must abort.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorq/text-art/canvas.h"

using text_art::canvas;
using text_art::cell_pos;
using text_art::cell_rect;
using text_art::cell_size;
using text_art::style;
using text_art::style_registry;
using text_art::styled_string;
using text_art::styled_unichar;

namespace {

// Colour and hyperlink format are set on a new printer before emitting; line_start, when given, is
// written at the start of every row.
std::string render(const canvas &c, bool color = false, url_format_kind urls = URL_FORMAT_NONE,
                   const char *line_start = nullptr)
{
  pp_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  c.emit_to_pp(&pp, line_start);
  return pp_formatted_text(&pp);
}

// Returns the registry id of a style that sets only the foreground colour.
unsigned fg_style(style_registry &reg, style::named_color color)
{
  style s;
  s.m_fg_color = style::color(color);
  return reg.get_or_create_id(s);
}

}  // namespace

TEST(Canvas, PlainRows)
{
  style_registry reg;
  canvas empty(cell_size{5, 5}, reg);
  // Unused cells are trimmed, so an empty 5x5 canvas gives five empty rows.
  EXPECT_EQ(render(empty), "\n\n\n\n\n");

  canvas diagonal(cell_size{3, 3}, reg);
  diagonal.put_cell(cell_pos{0, 0}, styled_unichar('A', false, 0));
  diagonal.put_cell(cell_pos{1, 1}, styled_unichar('B', false, 0));
  diagonal.put_cell(cell_pos{2, 2}, styled_unichar('C', false, 0));
  EXPECT_EQ(render(diagonal), "A\n B\n  C\n");
  EXPECT_EQ(render(diagonal, false, URL_FORMAT_NONE, "  "), "  A\n   B\n    C\n");

  canvas debug(cell_size{5, 3}, reg);
  debug.fill_debug();
  EXPECT_EQ(render(debug), "*****\n*****\n*****\n");

  canvas rect(cell_size{4, 3}, reg);
  rect.fill_rect(cell_rect{cell_pos{1, 1}, cell_size{2, 2}}, styled_unichar('#', false, 0));
  // A rectangle of width 0 writes no cell, so no '!' appears; row 0 holds only the prefix, which
  // keeps its own space.
  rect.fill_rect(cell_rect{cell_pos{0, 0}, cell_size{0, 3}}, styled_unichar('!', false, 0));
  EXPECT_EQ(render(rect, false, URL_FORMAT_NONE, "> "), "> \n>  ##\n>  ##\n");
}

TEST(Canvas, DoubleWidthCharactersHideTheCellToTheirRight)
{
  style_registry reg;
  canvas c(cell_size{6, 1}, reg);
  c.put_text(cell_pos{0, 0}, styled_string(reg, "012345"));
  // The character put at x 2 takes cells 2 and 3, so "23" is gone and nothing is written for cell
  // 3.
  c.put_text(cell_pos{2, 0}, styled_string(0x1F642));
  EXPECT_EQ(render(c), "01\xf0\x9f\x99\x82" "45\n");

  canvas cjk(cell_size{21, 1}, reg);
  cjk.put_text(cell_pos{0, 0}, styled_string(reg, "before \xe6\x96\x87\xe5\xad\x97 after"));
  EXPECT_EQ(render(cjk), "before \xe6\x96\x87\xe5\xad\x97 after\n");

  canvas emoji(cell_size{2, 1}, reg);
  // With style id 0 the coloured rendering adds no escape sequences, so both outputs match.
  emoji.put_cell(cell_pos{0, 0}, styled_unichar(0x26A0, true, 0));
  EXPECT_EQ(render(emoji), "\xe2\x9a\xa0\xef\xb8\x8f\n");
  EXPECT_EQ(render(emoji, true), "\xe2\x9a\xa0\xef\xb8\x8f\n");
}

TEST(Canvas, StyleChangesAndTrailingSpaces)
{
  style_registry reg;
  unsigned green = fg_style(reg, style::GREEN);
  unsigned red = fg_style(reg, style::RED);
  canvas colours(cell_size{8, 1}, reg);
  colours.put_cell(cell_pos{2, 0}, styled_unichar('g', false, green));
  colours.put_cell(cell_pos{3, 0}, styled_unichar('r', false, red));
  // Cells 0-1 stay plain; each style change is written before its cell, and the style is reset
  // after the last used cell.
  EXPECT_EQ(render(colours, true), "  \033[32m\033[Kg\033[31m\033[Kr\033[m\033[K\n");
  EXPECT_EQ(render(colours, false), "  gr\n");

  styled_string text(reg, "before `\033[01m\033[Kfoo\033[m\033[K' after   ");
  // calc_canvas_width counts cells, not the escape bytes styled_string takes out of the text; the
  // trailing spaces of "after   " are trimmed.
  canvas words(cell_size{text.calc_canvas_width(), 1}, reg);
  words.put_text(cell_pos{0, 0}, text);
  EXPECT_EQ(render(words, true), "before `\33[00;01m\33[Kfoo\33[00m\33[K' after\n");
  EXPECT_EQ(render(words, false), "before `foo' after\n");

  // A styled space is used; only the plain output loses it to trimming.
  canvas styled_space(cell_size{4, 1}, reg);
  styled_space.put_text(cell_pos{0, 0}, styled_string(reg, "ab\033[1m "));
  // The styled space at x 2 counts as used, so the coloured output keeps it between its escapes.
  EXPECT_EQ(styled_space.last_used_x(0), 2);
  EXPECT_EQ(render(styled_space, true), "ab\033[00;01m\033[K \033[00m\033[K\n");
  EXPECT_EQ(render(styled_space, false), "ab\n");
}

TEST(Canvas, Hyperlinks)
{
  struct Case {
    url_format_kind urls;
    const char *want;
  };
  // Row 1 has "foo" at x 1 and "bar" at x 5; each link opens before its text and closes after it,
  // ended by ST or BEL, and URL_FORMAT_NONE leaves only the text even with colour on.
  const Case cases[] = {
    {URL_FORMAT_ST,
     "\n \033]8;;http://a\033\\foo\033]8;;\033\\ \033]8;;http://b\033\\bar\033]8;;\033\\\n\n"},
    {URL_FORMAT_BEL, "\n \033]8;;http://a\afoo\033]8;;\a \033]8;;http://b\abar\033]8;;\a\n\n"},
    {URL_FORMAT_NONE, "\n foo bar\n\n"},
  };
  style_registry reg;
  canvas c(cell_size{9, 3}, reg);
  styled_string foo(reg, "foo");
  foo.apply_url(reg, "http://a");
  styled_string bar(reg, "bar");
  bar.apply_url(reg, "http://b");
  styled_string cafe(reg, "c");
  cafe.apply_url(reg, "http://caf\xc3\xa9");
  canvas linked_cafe(cell_size{1, 1}, reg);
  linked_cafe.put_text(cell_pos{0, 0}, cafe);
  // The URL's bytes above 127 are written as given.
  EXPECT_EQ(render(linked_cafe, false, URL_FORMAT_BEL), "\033]8;;http://caf\xc3\xa9\ac\033]8;;\a\n");
  c.put_text(cell_pos{1, 1}, foo);
  c.put_text(cell_pos{5, 1}, bar);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.urls);
    EXPECT_EQ(render(c, true, k.urls), k.want);
  }
}

TEST(CanvasDeathTest, FatalChecks)
{
  style_registry reg;
  canvas c(cell_size{3, 2}, reg);
  // "abc" at x 1 of a 3-wide canvas runs past the right edge, and y 2 of two rows and x -1 also
  // lie outside; style id 128 is refused when the styled_unichar is built.
  EXPECT_DEATH(c.put_text(cell_pos{1, 0}, styled_string(reg, "abc")),
               "internal compiler error: in get_idx");
  EXPECT_DEATH(c.put_cell(cell_pos{0, 2}, styled_unichar('a', false, 0)),
               "internal compiler error: in get_idx");
  EXPECT_DEATH(c.put_cell(cell_pos{-1, 0}, styled_unichar('a', false, 0)),
               "internal compiler error: in get_idx");
  EXPECT_DEATH(styled_unichar('a', false, 128), "internal compiler error: in styled_unichar");
  EXPECT_DEATH(c.put_text(cell_pos{0, 0}, styled_string(0x200B)),
               "internal compiler error: in double_width_p");
}
