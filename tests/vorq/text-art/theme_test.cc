/*
 * Checks that the ascii, unicode and emoji themes agree with one another and with
 * get_box_drawing_char. Each theme maps a set of joined directions, or a glyph kind, to a
 * character. draw_vertical_arrow paints an arrow into a canvas, which is then printed through a
 * pp_printer. In both character tables the emoji theme must give exactly what the unicode theme
 * gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorq/text-art/theme.h"

using text_art::directions;
using text_art::theme;

TEST(BoxDrawing, CharactersByDirections)
{
  // Which neighbours the cell joins to, with the character expected from the box-drawing lookup
  // and the one expected from the ascii theme.
  struct Case {
    bool up, down, left, right;
    cppchar_t want_box, want_ascii;
  };
  const Case cases[] = {
    {false, false, false, false, ' ', ' '},
    {false, false, true, true, 0x2500, '-'},
    {true, true, false, false, 0x2502, '|'},
    {true, false, true, false, 0x2518, '+'},
    {true, false, false, false, 0x2575, '+'},
    {false, true, true, true, 0x252C, '+'},
    {true, true, true, true, 0x253C, '+'},
  };
  text_art::ascii_art_theme ascii;
  text_art::unicode_art_theme unicode;
  text_art::emoji_art_theme emoji;
  for (const Case &c : cases) {
    directions d(c.up, c.down, c.left, c.right);
    // The case struct has no name, so failures are tagged with the packed direction bits.
    SCOPED_TRACE(d.m_bits);
    EXPECT_EQ(text_art::get_box_drawing_char(d), c.want_box);
    // The ascii theme keeps '-' and '|' only for straight runs and collapses every corner, tee,
    // cross and lone stub in the table to '+'.
    EXPECT_EQ(ascii.line_art_char(d).get_code(), c.want_ascii);
    EXPECT_EQ(unicode.line_art_char(d).get_code(), c.want_box);
    EXPECT_EQ(emoji.line_art_char(d).get_code(), c.want_box);
    EXPECT_EQ(unicode.line_art_char(d).get_style_id(), 0u);
  }
}

TEST(Theme, Glyphs)
{
  text_art::ascii_art_theme ascii;
  text_art::unicode_art_theme unicode;
  text_art::emoji_art_theme emoji;
  EXPECT_FALSE(ascii.uses_unicode());
  EXPECT_FALSE(ascii.allows_emoji());
  EXPECT_TRUE(unicode.uses_unicode());
  EXPECT_FALSE(unicode.allows_emoji());
  EXPECT_TRUE(emoji.uses_unicode());
  EXPECT_TRUE(emoji.allows_emoji());

  struct Case {
    theme::glyph_kind kind;
    cppchar_t want_ascii, want_unicode;
  };
  // The arrow, call and return tips are the same plain characters in both themes; only the line
  // and corner pieces change.
  const Case cases[] = {
    {theme::SCALE_LEFT_END, '|', 0x251C},  {theme::SCALE_FILL, '~', 0x2500},
    {theme::BOX_CORNER_BR, '+', 0x256F},   {theme::ARROW_UP_TIP, '^', '^'},
    {theme::CALL_ELBOW, '+', 0x2514},      {theme::CALL_RUN, '-', 0x2500},
    {theme::CALL_TIP, '>', '>'},           {theme::STACK_VLINE, '|', 0x2502},
    {theme::RETURN_TIP, '<', '<'},         {theme::RETURN_RUN, '-', 0x2500},
    {theme::RETURN_ELBOW, '+', 0x2518},    {theme::EDGE_CORNER_DOWN_RIGHT, '+', 0x250C},
    {theme::TREE_LAST_BRANCH, '`', 0x2570}, {theme::TREE_VLINE, '|', 0x2502},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(ascii.get_cppchar(c.kind), c.want_ascii);
    EXPECT_EQ(unicode.get_cppchar(c.kind), c.want_unicode);
    EXPECT_EQ(emoji.get_cppchar(c.kind), c.want_unicode);
  }
}

TEST(ThemeDeathTest, GlyphBeyondTheLastIsFatal)
{
  text_art::ascii_art_theme ascii;
  text_art::unicode_art_theme unicode;
  // An out-of-range glyph kind is not given a fallback character. get_cppchar reports an internal
  // compiler error that names itself, in both themes.
  EXPECT_DEATH(ascii.get_cppchar((theme::glyph_kind)35), "internal compiler error: in get_cppchar");
  EXPECT_DEATH(unicode.get_cppchar((theme::glyph_kind)35),
               "internal compiler error: in get_cppchar");
}

TEST(Theme, VerticalArrows)
{
  struct Case {
    const char *what;
    text_art::cell_range rows;
    text_art::arrow_dir dir;
    const char *want_ascii, *want_unicode;
  };
  // The canvas is one column by six rows, and rows is half-open. {2, 5} paints rows 2, 3 and 4,
  // with the tip on row 4 for ARROW_DOWN and on row 2 for ARROW_UP. {1, 2} leaves room for the tip
  // alone, and {3, 3} paints nothing. The unicode expectations differ from the ascii ones only in
  // the shaft cells.
  const Case cases[] = {
    {"down", {2, 5}, text_art::ARROW_DOWN, "\n\n|\n|\nv\n\n", "\n\n\xe2\x94\x82\n\xe2\x94\x82\nv\n\n"},
    {"up", {2, 5}, text_art::ARROW_UP, "\n\n^\n|\n|\n\n", "\n\n^\n\xe2\x94\x82\n\xe2\x94\x82\n\n"},
    {"one row", {1, 2}, text_art::ARROW_DOWN, "\nv\n\n\n\n\n", "\nv\n\n\n\n\n"},
    {"empty", {3, 3}, text_art::ARROW_UP, "\n\n\n\n\n\n", "\n\n\n\n\n\n"},
  };
  text_art::style_registry reg;
  text_art::ascii_art_theme ascii;
  text_art::unicode_art_theme unicode;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const theme *themes[] = {&ascii, &unicode};
    const char *wants[] = {c.want_ascii, c.want_unicode};
    for (int i = 0; i < 2; i++) {
      // Each theme gets a fresh canvas, so the second rendering cannot show cells left behind by
      // the first.
      text_art::canvas canvas(text_art::cell_size{1, 6}, reg);
      themes[i]->draw_vertical_arrow(canvas, 0, c.rows, c.dir, 0);
      pp_printer pp;
      canvas.emit_to_pp(&pp, nullptr);
      EXPECT_EQ(std::string(pp_formatted_text(&pp)), wants[i]);
    }
  }
}

TEST(Theme, VerticalArrowCarriesItsStyle)
{
  text_art::style_registry reg;
  text_art::style red;
  red.m_fg_color = text_art::style::color(text_art::style::RED);
  unsigned id = reg.get_or_create_id(red);
  text_art::canvas canvas(text_art::cell_size{1, 2}, reg);
  // The style id reaches every cell drawn, shaft and tip alike, so each printed cell is wrapped in
  // its own red escape and reset.
  text_art::ascii_art_theme().draw_vertical_arrow(canvas, 0, {0, 2}, text_art::ARROW_DOWN, id);
  pp_printer pp;
  pp.m_show_color = true;
  canvas.emit_to_pp(&pp, nullptr);
  EXPECT_STREQ(pp_formatted_text(&pp), "\033[31m\033[K|\033[m\033[K\n\033[31m\033[Kv\033[m\033[K\n");
}
