/*
 * Tests style, style::color and style_registry. Registration hands out ids in first-seen order up
 * to a fixed capacity, equality compares every attribute and the URL, and style::print_changes
 * writes the escape text needed to move from one style to another into a pp_printer. The small
 * builders each set one attribute on a default style. changes() runs print_changes on a fresh
 * printer with the chosen colour and URL settings and returns what was written. The last test
 * checks how a named colour capability becomes a style once colorize_init has run.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorq/diagnostic-color.h"
#include "vorq/text-art/types.h"

using text_art::style;
using text_art::style_registry;

namespace {

style bold()
{
  style s;
  s.m_bold = true;
  return s;
}

style with_fg(style::color c)
{
  style s;
  s.m_fg_color = c;
  return s;
}

style with_bg(style::color c)
{
  style s;
  s.m_bg_color = c;
  return s;
}

style linked(const char *url)
{
  style s;
  s.set_style_url(url);
  return s;
}

// Each call uses its own printer, so no output carries over between cases. ST is the default URL
// format.
std::string changes(const style &from, const style &to, bool color,
                    url_format_kind urls = URL_FORMAT_ST)
{
  pp_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  style::print_changes(&pp, from, to);
  return pp_formatted_text(&pp);
}

}  // namespace

// A new registry already holds the plain style as id 0. Registering an equal style returns the
// existing id without adding an entry.
TEST(StyleRegistry, GivesIdsInOrderOfFirstRegistration)
{
  style_registry reg;
  EXPECT_EQ(reg.get_num_styles(), 1u);
  EXPECT_EQ(reg.get_or_create_id(style()), 0u);
  EXPECT_EQ(reg.get_num_styles(), 1u);
  EXPECT_EQ(reg.get_or_create_id(bold()), 1u);
  EXPECT_EQ(reg.get_or_create_id(bold()), 1u);
  EXPECT_EQ(reg.get_num_styles(), 2u);
  style magenta_on_blue;
  magenta_on_blue.m_fg_color = style::color(style::MAGENTA);
  magenta_on_blue.m_bg_color = style::color(style::BLUE);
  EXPECT_EQ(reg.get_or_create_id(magenta_on_blue), 2u);
  EXPECT_EQ(reg.get_num_styles(), 3u);
  EXPECT_TRUE(reg.get_style(2) == magenta_on_blue);
}

// Foreground 8-bit colours 1 to 126 take ids 1 to 126, which with the plain style fills 127
// entries. A further distinct style then gets id 0, and the count does not grow.
TEST(StyleRegistry, FullRegistryFallsBackToPlain)
{
  style_registry reg;
  for (int i = 1; i < 127; i++) {
    EXPECT_EQ(reg.get_or_create_id(with_fg(style::color((uint8_t)i))), (unsigned)i);
  }
  EXPECT_EQ(reg.get_num_styles(), 127u);
  EXPECT_EQ(reg.get_or_create_id(with_fg(style::color((uint8_t)200))), 0u);
  EXPECT_EQ(reg.get_num_styles(), 127u);
  // Styles already there keep their ids.
  EXPECT_EQ(reg.get_or_create_id(with_fg(style::color((uint8_t)126))), 126u);
}

// Brightness takes part in equality even for DEFAULT. An 8-bit index never equals a named colour,
// RGB values are compared one by one, and the URL counts too.
TEST(StyleColor, EqualityCountsKindValueAndBrightness)
{
  EXPECT_TRUE(style::color(style::RED) == style::color(style::RED, false));
  EXPECT_FALSE(style::color(style::DEFAULT, true) == style::color(style::DEFAULT));
  EXPECT_FALSE(style::color((uint8_t)1) == style::color(style::BLACK));
  EXPECT_FALSE(style::color(1, 2, 3) == style::color(1, 2, 4));
  EXPECT_FALSE(linked("a") == linked("b"));
}

// With colour off, every case prints nothing. Turning an attribute on from plain starts with a
// "00" reset. Named colours use 30 + n, or 90 + n when bright, and the background forms add 10, so
// bright white on the background is 100 + 7 = 107. A non-bright DEFAULT equals plain and prints
// nothing. Dropping a colour, or choosing a bright DEFAULT, prints a bare reset.
TEST(StylePrintChanges, ColourOnWritesSgrSequences)
{
  style underscore;
  underscore.m_underscore = true;
  style blink;
  blink.m_blink = true;
  style bold_yellow = bold();
  bold_yellow.m_fg_color = style::color(style::YELLOW);
  struct Case {
    const char *what;
    style from, to;
    const char *want;
  };
  const Case cases[] = {
    {"plain to bold", style(), bold(), "\033[00;01m\033[K"},
    {"bold to plain", bold(), style(), "\33[00m\33[K"},
    {"plain to underscore", style(), underscore, "\033[00;04m\033[K"},
    {"plain to blink", style(), blink, "\033[00;05m\033[K"},
    {"plain to bold yellow", style(), bold_yellow, "\33[00;01;33m\33[K"},
    {"black", style(), with_fg(style::color(style::BLACK)), "\033[30m\033[K"},
    {"white", style(), with_fg(style::color(style::WHITE)), "\033[37m\033[K"},
    {"bright black", style(), with_fg(style::color(style::BLACK, true)), "\033[90m\033[K"},
    {"bright white", style(), with_fg(style::color(style::WHITE, true)), "\033[97m\033[K"},
    {"bg black", style(), with_bg(style::color(style::BLACK)), "\033[40m\033[K"},
    {"bg bright white", style(), with_bg(style::color(style::WHITE, true)), "\033[107m\033[K"},
    {"default fg", style(), with_fg(style::color(style::DEFAULT)), ""},
    {"bright default fg", style(), with_fg(style::color(style::DEFAULT, true)), "\033[m\033[K"},
    {"bright default bg", style(), with_bg(style::color(style::DEFAULT, true)), "\033[m\033[K"},
    {"8-bit 0", style(), with_fg(style::color((uint8_t)0)), "\33[38;5;0m\33[K"},
    {"8-bit 232", style(), with_fg(style::color((uint8_t)232)), "\033[38;5;232m\033[K"},
    {"8-bit 255", style(), with_fg(style::color((uint8_t)255)), "\033[38;5;255m\033[K"},
    {"8-bit bg 0", style(), with_bg(style::color((uint8_t)0)), "\033[48;5;0m\033[K"},
    {"24-bit fg", style(), with_fg(style::color(243, 250, 242)), "\033[38;2;243;250;242m\033[K"},
    {"24-bit bg", style(), with_bg(style::color(253, 247, 231)), "\033[48;2;253;247;231m\033[K"},
    {"colour to plain", with_fg(style::color(style::RED)), style(), "\033[m\033[K"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changes(c.from, c.to, true), c.want);
    EXPECT_EQ(changes(c.from, c.to, false), "");
  }
}

// Hyperlink text is written even with colour off, and its terminator follows the URL format.
// Switching from one link to another closes the old one with an empty target before opening the
// new one.
TEST(StylePrintChanges, HyperlinksFollowTheUrlFormatWithOrWithoutColour)
{
  struct Case {
    url_format_kind urls;
    const char *want_open, *want_switch, *want_close;
  };
  const Case cases[] = {
    {URL_FORMAT_NONE, "", "", ""},
    {URL_FORMAT_ST, "\033]8;;http://a\033\\", "\033]8;;\033\\\033]8;;http://\xc3\xa9\033\\",
     "\033]8;;\033\\"},
    {URL_FORMAT_BEL, "\033]8;;http://a\a", "\033]8;;\a\033]8;;http://\xc3\xa9\a", "\033]8;;\a"},
  };
  // A UTF-8 target goes out as it came in, not encoded a second time; a
  // byte that is not UTF-8 is one code point of its own.
  style utf8 = linked("http://\xc3\xa9");
  style latin1 = linked("http://\xe9");
  EXPECT_EQ(utf8.m_url.size(), 8u);
  // The single non-UTF-8 byte becomes that same code point, so the two styles compare equal and
  // print the same switch.
  EXPECT_TRUE(utf8 == latin1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.urls);
    for (bool color : {false, true}) {
      EXPECT_EQ(changes(style(), linked("http://a"), color, c.urls), c.want_open);
      EXPECT_EQ(changes(linked("http://a"), utf8, color, c.urls), c.want_switch);
      EXPECT_EQ(changes(linked("http://a"), latin1, color, c.urls), c.want_switch);
      EXPECT_EQ(changes(linked("http://a"), style(), color, c.urls), c.want_close);
    }
  }
}

// Equal ids print nothing, so the buffer holds only the one sequence for the move from plain to
// bold.
TEST(StylePrintChanges, RegistryPrintsNothingForEqualIds)
{
  style_registry reg;
  unsigned b = reg.get_or_create_id(bold());
  pp_printer pp;
  pp.m_show_color = true;
  reg.print_any_style_changes(&pp, b, b);
  reg.print_any_style_changes(&pp, 0, b);
  reg.print_any_style_changes(&pp, 0, 0);
  EXPECT_STREQ(pp_formatted_text(&pp), "\033[00;01m\033[K");
}

// Clearing the variable keeps the environment from overriding the default capabilities, and
// colorize_init must run before the lookup. A known name maps to its start text (error is bold
// red), and an unknown name gives the plain style.
TEST(StyleFromColorCap, ParsesTheCapabilityStartText)
{
  unsetenv("VORQ_COLORS");
  colorize_init(COLOUR_ALWAYS);
  style error = text_art::get_style_from_color_cap_name("error");
  EXPECT_TRUE(error.m_bold);
  EXPECT_TRUE(error.m_fg_color == style::color(style::RED));
  EXPECT_TRUE(text_art::get_style_from_color_cap_name("no-such-capability") == style());
}
