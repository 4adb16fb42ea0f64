/*
 * Tests styled_string. A byte string is decoded as UTF-8 into units, each unit carrying a code
 * point and a style id registered in the given style_registry. SGR escape sequences set attributes
 * and colours, and OSC 8 sequences with empty parameters set a hyperlink. Other sequences and bad
 * bytes leave no units. Further tests cover display widths, combining and emoji-variant handling,
 * appending, applying a URL, equality, and from_format. The codes and style_ids helpers flatten a
 * string into parallel vectors so each case can compare whole sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorq/diagnostic-color.h"
#include "vorq/text-art/types.h"

using text_art::style;
using text_art::style_registry;
using text_art::styled_string;

namespace {

std::vector<cppchar_t> codes(const styled_string &s)
{
  std::vector<cppchar_t> out;
  for (const text_art::styled_unichar &u : s)
    out.push_back(u.get_code());
  return out;
}

std::vector<unsigned> style_ids(const styled_string &s)
{
  std::vector<unsigned> out;
  for (const text_art::styled_unichar &u : s)
    out.push_back(u.get_style_id());
  return out;
}

// Each byte becomes one code point, so this helper suits ASCII text only.
std::vector<cppchar_t> ascii(const char *text)
{
  return std::vector<cppchar_t>(text, text + strlen(text));
}

}  // namespace

// want_styles includes the plain style at id 0, so 1 means nothing new was registered. In "red and
// green", R and G get ids 1 and 2 and every digit stays at 0, for 3 styles in all.
TEST(StyledStringParse, UnitsStylesAndRegistry)
{
  struct Case {
    const char *what;
    const char *text;
    std::vector<cppchar_t> want_codes;
    std::vector<unsigned> want_ids;
    unsigned want_styles;
  };
  const Case cases[] = {
    {"plain ascii", "hello", ascii("hello"), {0, 0, 0, 0, 0}, 1},
    {"empty", "", {}, {}, 1},
    {"bold word", "`\033[01m\033[Kfoo\033[m\033[K'", ascii("`foo'"), {0, 1, 1, 1, 0}, 2},
    {"red and green", "0\033[31m\033[KR\033[m\033[K2\033[32m\033[KG\033[m\033[K4", ascii("0R2G4"),
     {0, 1, 0, 2, 0}, 3},
    // Non-'m' final bytes and intermediates leave no trace.
    {"other final bytes", "a\033[2Jb\033[1 qc\033[Kd", ascii("abcd"), {0, 0, 0, 0}, 1},
    // After a lone ESC, plain characters are text and the ESC stays
    // pending, so a later '[' still opens a sequence.
    {"lone escape", "a\033bc[01md", ascii("abcd"), {0, 0, 0, 1}, 2},
    {"lone escape then osc", "\033x]8;;u\ay", ascii("xy"), {0, 1}, 2},
    {"escape at the end", "ab\033", ascii("ab"), {0, 0}, 1},
    // A control inside the parameters is text; the sequence goes on.
    {"text inside csi", "\033[0\t1mX", {'\t', 'X'}, {0, 1}, 2},
    {"empty fields", "\033[;mX", ascii("X"), {0}, 1},
    {"unsupported numbers", "\033[39;49;22mX", ascii("X"), {0}, 1},
    {"38 with nothing after", "\033[1;38mX", ascii("X"), {1}, 2},
    {"38;5 without index", "\033[4;38;5mX", ascii("X"), {1}, 2},
    {"unknown colour form", "\033[38;7;1mX", ascii("X"), {1}, 2},
    {"reset in sequence", "\033[1;0mX", ascii("X"), {0}, 2},
    {"osc 8 with params ignored", "\033]8;id=1;u\033\\X", ascii("X"), {0}, 1},
    {"other osc ignored", "\033]0;title\aX", ascii("X"), {0}, 1},
    {"invalid utf-8 dropped", "a\xff\xc3(b", ascii("a(b"), {0, 0, 0}, 1},
  };
  // Each case gets a fresh registry, so ids start again at 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    style_registry reg;
    styled_string s(reg, c.text);
    EXPECT_EQ(codes(s), c.want_codes);
    EXPECT_EQ(style_ids(s), c.want_ids);
    EXPECT_EQ(reg.get_num_styles(), c.want_styles);
  }
}

// Every case leaves one unit whose style is the first one registered after plain. Bright
// backgrounds use 100 + n, so 106 gives bright cyan. An 8-bit index above 255 keeps only its low 8
// bits, so 260 gives 260 - 256 = 4.
TEST(StyledStringParse, SgrNumbersSetAttributesAndColours)
{
  struct Case {
    const char *text;
    style want;
  };
  style bold, underscore, blink, fg232, bg231, fg24, bg24, bright_bg, fg_low_bits;
  bold.m_bold = true;
  underscore.m_underscore = true;
  blink.m_blink = true;
  fg232.m_fg_color = style::color((uint8_t)232);
  bg231.m_bg_color = style::color((uint8_t)231);
  fg24.m_fg_color = style::color(243, 250, 242);
  bg24.m_bg_color = style::color(253, 247, 231);
  bright_bg.m_bg_color = style::color(style::CYAN, true);
  fg_low_bits.m_fg_color = style::color((uint8_t)4);
  const Case cases[] = {
    {"\033[01m\033[KA", bold},
    {"\033[04m\033[KA", underscore},
    {"\033[05m\033[KA", blink},
    {"\033[38;5;232m\033[KF", fg232},
    {"\033[48;5;231m\033[KB", bg231},
    {"\033[38;2;243;250;242m\033[KF", fg24},
    {"\033[48;2;253;247;231m\033[KB", bg24},
    {"\033[106mA", bright_bg},
    {"\033[38;5;260mA", fg_low_bits},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    style_registry reg;
    styled_string s(reg, c.text);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].get_style_id(), 1u);
    EXPECT_TRUE(reg.get_style(1) == c.want);
  }
}

TEST(StyledStringParse, EveryNamedColourGetsItsOwnStyle)
{
  // After the leading plain "a", 32 x's follow, each preceded by one code from the series 30, 90,
  // 40 and 100 in that order. No two of these styles are equal, so unit i gets id i.
  std::string text = "a";
  for (int base : {30, 90, 40, 100})
    for (int i = 0; i < 8; i++)
      text += "\033[" + std::to_string(base + i) + "m\033[Kx";
  style_registry reg;
  styled_string s(reg, text.c_str());
  ASSERT_EQ(s.size(), 33u);
  for (unsigned i = 0; i < 33; i++) {
    EXPECT_EQ(s[i].get_style_id(), i);
  }
  // Id 9 is the first of the 90 series, and id 32 is the last of the 100 series.
  EXPECT_TRUE(reg.get_style(9).m_fg_color == style::color(style::BLACK, true));
  EXPECT_TRUE(reg.get_style(32).m_bg_color == style::color(style::WHITE, true));
}

TEST(StyledStringParse, WidthsEmojiAndCombiningCharacters)
{
  style_registry reg;
  // The string has 7 units before the wide ones, 4 wide units and 6 after, for 17. Each wide unit
  // takes two columns, so the width is 17 + 4 = 21.
  styled_string cjk(reg, "before \xe6\x96\x87\xe5\xad\x97\xe5\x8c\x96\xe3\x81\x91 after");
  EXPECT_EQ(cjk.size(), 17u);
  EXPECT_EQ(cjk.calc_canvas_width(), 21);
  const cppchar_t wide[] = {0x6587, 0x5B57, 0x5316, 0x3051};
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(cjk[7 + i].get_code(), wide[i]);
    EXPECT_TRUE(cjk[7 + i].double_width_p());
  }
  // Index 6 is the space before the first wide unit.
  EXPECT_FALSE(cjk[6].double_width_p());
  EXPECT_EQ(reg.get_num_styles(), 1u);

  // The four bytes decode to a single code point two columns wide, equal to the string built from
  // 0x1F642 directly.
  styled_string smile(reg, "\xf0\x9f\x99\x82");
  EXPECT_EQ(smile.calc_canvas_width(), 2);
  EXPECT_TRUE(smile == styled_string(0x1F642));

  // The second code point is folded into the first as its emoji flag instead of becoming a unit,
  // and the result counts as one column.
  styled_string warning(reg, "\xe2\x9a\xa0\xef\xb8\x8f");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0].get_code(), 0x26A0u);
  EXPECT_TRUE(warning[0].emoji_variant_p());
  EXPECT_EQ(warning.calc_canvas_width(), 1);
  // Without a unit before it, the folded code point simply vanishes, leaving an empty string.
  EXPECT_TRUE(styled_string(reg, "\xef\xb8\x8f") == styled_string());

  // The combining code point 0x306 attaches to the preceding unit rather than starting a new one.
  styled_string cyrillic(reg, "\xd0\xa3\xcc\x86");
  ASSERT_EQ(cyrillic.size(), 1u);
  EXPECT_EQ(cyrillic[0].get_code(), 0x423u);
  EXPECT_EQ(cyrillic[0].get_combining_chars(), std::vector<cppchar_t>{0x306});
  // With no unit to attach to, a combining character stands alone.
  styled_string lone(reg, "\xcc\x86");
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].get_code(), 0x306u);
}

// Both terminator forms must give the same result: 14 linked units, one extra style, and a URL
// stored as 18 code points.
TEST(StyledStringParse, HyperlinksEndedByStOrBel)
{
  const char *url = "http://example.com";
  ASSERT_EQ(strlen(url), 18u);
  const std::string forms[] = {
    std::string("\033]8;;") + url + "\033\\This is a link\033]8;;\033\\",
    std::string("\033]8;;") + url + "\aThis is a link\033]8;;\a",
  };
  for (const std::string &text : forms) {
    SCOPED_TRACE(text);
    style_registry reg;
    styled_string s(reg, text.c_str());
    EXPECT_EQ(codes(s), ascii("This is a link"));
    EXPECT_EQ(style_ids(s), std::vector<unsigned>(14, 1));
    EXPECT_EQ(reg.get_num_styles(), 2u);
    EXPECT_EQ(reg.get_style(1).m_url, ascii(url));
  }
}

// Appended units keep their ids. "c" is bold like "b" and the registry reuses equal styles, so
// both get id 1.
TEST(StyledString, AppendApplyUrlAndEquality)
{
  style_registry reg;
  styled_string s(reg, "a\033[1mb");
  s.append_units(styled_string(reg, "\033[1mc"));
  EXPECT_EQ(codes(s), ascii("abc"));
  EXPECT_EQ(style_ids(s), (std::vector<unsigned>{0, 1, 1}));

  // The URL is UTF-8: its characters, not its bytes, become the target.
  s.apply_url(reg, "u\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(style_ids(s), (std::vector<unsigned>{2, 3, 3}));
  EXPECT_EQ(reg.get_style(2).m_url, (std::vector<cppchar_t>{'u', 0xE9, 0x20AC}));
  EXPECT_TRUE(reg.get_style(3).m_bold);
  // Bytes that are not UTF-8 stand for themselves.
  styled_string raw(reg, "r");
  raw.apply_url(reg, "\xe9\xff\xc3");
  EXPECT_EQ(reg.get_style(raw[0].get_style_id()).m_url,
            (std::vector<cppchar_t>{0xE9, 0xFF, 0xC3}));

  // Combining characters do not take part in equality; the emoji flag does.
  EXPECT_TRUE(styled_string(reg, "e\xcc\x81") == styled_string('e'));
  EXPECT_FALSE(styled_string('e', true) == styled_string('e'));
}

// Clearing the variable and forcing colour on makes the quote colour apply. %qs wraps its argument
// in quotes, and only the text inside takes the quote style: the quote marks stay at id 0 and
// "msg" gets id 1. That gives 5 + 5 + 2 = 12 units.
TEST(StyledString, FromFormatKeepsQuoteColour)
{
  unsetenv("VORQ_COLORS");
  colorize_init(COLOUR_ALWAYS);
  style_registry reg;
  styled_string s = styled_string::from_format(reg, nullptr, "%qs and %i", "msg", 42);
  EXPECT_EQ(codes(s), ascii("'msg' and 42"));
  EXPECT_EQ(style_ids(s), (std::vector<unsigned>{0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reg.get_num_styles(), 2u);
  EXPECT_TRUE(reg.get_style(1).m_bold);
}
