/*
 * Tests horizontal_ruler, which turns labelled column ranges into text art. Each label is appended
 * with a range, styled text, a style id and a frame. layout_if_needed then fixes the rows and the
 * overall size, and paint_to_canvas draws the scale, the connectors and the labels. canvas_text
 * flattens the canvas into newline-terminated rows, which the tests compare with expected art in
 * both themes. The cases cover labels above and below the scale, touching, overlapping and
 * separated ranges, boxed labels, styled scale segments, size coverage, painting at an offset, and
 * the checks that abort.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/canvas-text.h"
#include "vorq/text-art/ruler.h"

using text_art::canvas;
using text_art::cell_pos;
using text_art::cell_range;
using text_art::cell_size;
using text_art::horizontal_ruler;
using text_art::style;
using text_art::style_registry;
using text_art::styled_string;

namespace {

// The ASCII theme draws range ends as '|', the scale as '~' and ticks as '+'. The Unicode theme
// uses box-drawing characters, as the expected strings show.
const text_art::ascii_art_theme ascii_theme;
const text_art::unicode_art_theme unicode_theme;

// start is inclusive and next is one past the end, so {0, 11} covers columns 0 to 10. frame
// defaults to no box, so three-field initializers stay short.
struct label {
  int start, next;
  const char *text;
  text_art::label_frame frame = text_art::FRAME_NONE;
};

// Labels are appended in list order, all with style id 0. Any reordering or styling seen in the
// output therefore comes from the ruler itself.
horizontal_ruler make_ruler(style_registry &reg, text_art::label_side side,
                            std::initializer_list<label> labels)
{
  horizontal_ruler r(side);
  for (const label &l : labels)
    r.append_label(cell_range{l.start, l.next}, styled_string(reg, l.text), 0, l.frame);
  return r;
}

// The canvas is made exactly as big as the ruler reports, so this also shows that nothing is
// painted beyond get_size. color asks canvas_text to keep the escape sequences.
std::string render(horizontal_ruler &r, const text_art::theme &theme, const style_registry &reg,
                   bool color = false)
{
  // get_size is only meaningful after layout, so this must come before the canvas is sized.
  r.layout_if_needed();
  canvas c(r.get_size(), reg);
  r.paint_to_canvas(c, cell_pos{0, 0}, theme);
  return canvas_text(c, color);
}

}  // namespace

TEST(Ruler, OneLabel)
{
  style_registry reg;
  horizontal_ruler below = make_ruler(reg, text_art::LABELS_BELOW, {{0, 11, "foo"}});
  // The range covers columns 0 to 10, so the tick sits at (0 + 10) / 2 = 5. "foo" is three wide,
  // so it is centred on that tick, starting at column 4.
  EXPECT_EQ(render(below, ascii_theme, reg), "|~~~~+~~~~|\n     |\n    foo\n");
  EXPECT_EQ(render(below, unicode_theme, reg), "├────┬────┤\n     │\n    foo\n");
  // The debugging dump draws in Unicode.
  testing::internal::CaptureStderr();
  // The dump always uses Unicode and writes to stderr followed by one extra newline, which the
  // captured text must include.
  below.dump_ruler(reg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "├────┬────┤\n     │\n    foo\n\n");

  horizontal_ruler above = make_ruler(reg, text_art::LABELS_ABOVE, {{0, 11, "hello world"}});
  EXPECT_EQ(render(above, ascii_theme, reg), "hello world\n     |\n|~~~~+~~~~|\n");
  EXPECT_EQ(render(above, unicode_theme, reg), "hello world\n     │\n├────┴────┤\n");

  // Too wide to centre: it starts at column 0 and widens the ruler.
  horizontal_ruler wide = make_ruler(reg, text_art::LABELS_BELOW, {{0, 6, "this is a long label"}});
  // The range covers columns 0 to 5, so the tick is at column 2. A 20-wide label centred there
  // would start at -8, so it is clamped to column 0 and the ruler widens to 20.
  EXPECT_EQ(render(wide, unicode_theme, reg), "├─┬──┤\n  │\nthis is a long label\n");
  EXPECT_EQ(wide.get_size().w, 20);

  // A ruler with no labels lays out to 0 x 0.
  horizontal_ruler none(text_art::LABELS_BELOW);
  none.layout_if_needed();
  EXPECT_EQ(none.get_size().w, 0);
  EXPECT_EQ(none.get_size().h, 0);
}

TEST(Ruler, SeveralLabels)
{
  // Each case appends label a and then label b, both unframed, and compares the whole rendering.
  // SCOPED_TRACE reports the expected text of a failing case.
  struct Case {
    const char *a, *b;
    int a_start, a_next, b_start, b_next;
    text_art::label_side side;
    const text_art::theme &theme;
    const char *want;
  };
  // Ranges 0..10 and 10..15 share column 10, which is drawn as a join ('|' or '┼') rather than two
  // ends. The ticks are at 5 and (10 + 15) / 2 = 12, so "bar" starts at 11. When two centred
  // labels would sit with no blank column between them, for example 1..8 and 9..15, the earlier
  // one drops a row and its connector is extended.
  const Case cases[] = {
    {"foo", "bar", 0, 11, 10, 16, text_art::LABELS_BELOW, ascii_theme,
     "|~~~~+~~~~|~+~~|\n     |      |\n    foo    bar\n"},
    {"foo", "bar", 0, 11, 10, 16, text_art::LABELS_BELOW, unicode_theme,
     "├────┬────┼─┬──┤\n     │      │\n    foo    bar\n"},
    {"foo", "bar", 0, 11, 10, 16, text_art::LABELS_ABOVE, unicode_theme,
     "    foo    bar\n     │      │\n├────┴────┼─┴──┤\n"},
    // Touching labels: the left one moves a row further down.
    {"12345678", "1234678", 0, 11, 10, 16, text_art::LABELS_BELOW, unicode_theme,
     "├────┬────┼─┬──┤\n     │      │\n     │   1234678\n 12345678\n"},
    {"123456789", "12346789", 0, 11, 10, 16, text_art::LABELS_BELOW, unicode_theme,
     "├────┬────┼─┬──┤\n     │      │\n     │  12346789\n 123456789\n"},
    {"long string A", "long string B", 0, 11, 10, 16, text_art::LABELS_BELOW, unicode_theme,
     "├────┬────┼─┬──┤\n     │      │\n     │long string B\nlong string A\n"},
    {"very long string A", "very long string B", 0, 11, 10, 16, text_art::LABELS_BELOW,
     unicode_theme,
     "├────┬────┼─┬──┤\n     │      │\n     │very long string B\nvery long string A\n"},
    {"very long string A", "very long string B", 0, 11, 10, 16, text_art::LABELS_ABOVE,
     unicode_theme,
     "very long string A\n     │very long string B\n     │      │\n├────┴────┼─┴──┤\n"},
    // A gap between ranges: the second starts with a left end, not a join.
    {"foo", "bar", 0, 5, 10, 15, text_art::LABELS_BELOW, ascii_theme,
     "|~+~|     |~+~|\n  |         |\n foo       bar\n"},
    // Given out of order, the labels are sorted by their ranges.
    {"bar", "foo", 10, 15, 0, 5, text_art::LABELS_BELOW, ascii_theme,
     "|~+~|     |~+~|\n  |         |\n foo       bar\n"},
  };
  // A fresh registry per case keeps style ids independent of earlier cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    style_registry reg;
    horizontal_ruler r(c.side);
    r.append_label(cell_range{c.a_start, c.a_next}, styled_string(reg, c.a), 0,
                   text_art::FRAME_NONE);
    r.append_label(cell_range{c.b_start, c.b_next}, styled_string(reg, c.b), 0,
                   text_art::FRAME_NONE);
    EXPECT_EQ(render(r, c.theme, reg), c.want);
  }
}

// A boxed label adds a border on every side, so "label 1" becomes a 9 x 3 box. Centred on tick 2
// it would start at -2, so it is clamped to column 0. Its box then touches label 2 at column 9, so
// it drops below that label. The box of label 3 (columns 18 to 26) leaves a gap after label 2, so
// it stays on the nearer row. The connector meets the box edge with a junction character that
// points toward the scale.
TEST(Ruler, BoxedLabels)
{
  style_registry reg;
  const std::initializer_list<label> labels = {{0, 5, "label 1", text_art::FRAME_BOX},
                                               {10, 15, "label 2"},
                                               {20, 25, "label 3", text_art::FRAME_BOX}};
  horizontal_ruler below = make_ruler(reg, text_art::LABELS_BELOW, labels);
  EXPECT_EQ(render(below, ascii_theme, reg),
            "|~+~|     |~+~|     |~+~|\n"
            "  |         |         |\n"
            "  |      label 2  +---+---+\n"
            "+-+-----+         |label 3|\n"
            "|label 1|         +-------+\n"
            "+-------+\n");
  EXPECT_EQ(render(below, unicode_theme, reg),
            "├─┬─┤     ├─┬─┤     ├─┬─┤\n"
            "  │         │         │\n"
            "  │      label 2  ╭───┴───╮\n"
            "╭─┴─────╮         │label 3│\n"
            "│label 1│         ╰───────╯\n"
            "╰───────╯\n");

  horizontal_ruler above = make_ruler(reg, text_art::LABELS_ABOVE, labels);
  EXPECT_EQ(render(above, unicode_theme, reg),
            "╭───────╮\n"
            "│label 1│         ╭───────╮\n"
            "╰─┬─────╯         │label 3│\n"
            "  │      label 2  ╰───┬───╯\n"
            "  │         │         │\n"
            "├─┴─┤     ├─┴─┤     ├─┴─┤\n");

  // The expected box interior is 20 columns: 1 for the emoji-variant unit (the styled-string tests
  // assert its width), 2 spaces and 17 for the remaining text.
  horizontal_ruler warning(text_art::LABELS_BELOW);
  warning.append_label(cell_range{0, 5}, styled_string(reg, "\xe2\x9a\xa0\xef\xb8\x8f  this is a warning"),
                       0, text_art::FRAME_BOX);
  EXPECT_EQ(render(warning, ascii_theme, reg),
            "|~+~|\n  |\n+-+------------------+\n"
            "|\xe2\x9a\xa0\xef\xb8\x8f  this is a warning|\n+--------------------+\n");
}

// The scale segment and the connector of each label are painted in that label's style id, while
// the label text stays unstyled. This is why the last row holds no escapes and the gaps between
// ranges are plain spaces.
TEST(Ruler, ScaleAndConnectorTakeTheLabelsStyle)
{
  style_registry reg;
  style yellow, blue;
  yellow.m_bold = blue.m_bold = true;
  yellow.m_fg_color = style::color(style::YELLOW);
  blue.m_fg_color = style::color(style::BLUE);
  horizontal_ruler r(text_art::LABELS_BELOW);
  r.append_label(cell_range{0, 5}, styled_string(reg, "foo"), reg.get_or_create_id(yellow),
                 text_art::FRAME_NONE);
  r.append_label(cell_range{10, 15}, styled_string(reg, "bar"), reg.get_or_create_id(blue),
                 text_art::FRAME_NONE);
  // Bold yellow comes out as "00;01;33" and bold blue as "00;01;34". Each styled run ends with a
  // reset.
  EXPECT_EQ(render(r, ascii_theme, reg, true),
            "\33[00;01;33m\33[K|~+~|\33[00m\33[K     \33[00;01;34m\33[K|~+~|\33[00m\33[K\n"
            "  \33[00;01;33m\33[K|\33[00m\33[K         \33[00;01;34m\33[K|\33[00m\33[K\n"
            " foo       bar\n");
}

// Both used to paint outside the ruler's own canvas.
TEST(Ruler, SizeCoversEveryLabel)
{
  // The size must count the tallest label on each row. Here the 3-row box of "bar" shares a row
  // with the 1-row "foo", which gives a height of 2 + 3 = 5.
  style_registry reg;
  // A later boxed label, nearer the scale than the first label's row, is
  // taller than that label.
  horizontal_ruler taller = make_ruler(
    reg, text_art::LABELS_BELOW, {{0, 5, "foo"}, {10, 15, "bar", text_art::FRAME_BOX}});
  EXPECT_EQ(render(taller, ascii_theme, reg),
            "|~+~|     |~+~|\n"
            "  |         |\n"
            " foo      +-+-+\n"
            "          |bar|\n"
            "          +---+\n");
  horizontal_ruler taller_above = make_ruler(
    reg, text_art::LABELS_ABOVE, {{0, 5, "foo"}, {10, 15, "bar", text_art::FRAME_BOX}});
  EXPECT_EQ(render(taller_above, ascii_theme, reg),
            "          +---+\n"
            "          |bar|\n"
            " foo      +-+-+\n"
            "  |         |\n"
            "|~+~|     |~+~|\n");

  // A range nested in an earlier one ends before it.
  horizontal_ruler nested =
    make_ruler(reg, text_art::LABELS_BELOW, {{0, 20, "outer"}, {5, 10, "inner"}});
  // The outer tick at (0 + 19) / 2 = 9 coincides with the right end of the inner range, so the
  // scale shows '|' there and "outer" is centred on column 9.
  EXPECT_EQ(render(nested, ascii_theme, reg),
            "|~~~~|~+~|~~~~~~~~~|\n"
            "       | |\n"
            "         |inner\n"
            "       outer\n");
  // Both labels fit inside the 20 columns of the outer range, so nesting does not widen the ruler.
  EXPECT_EQ(nested.get_size().w, 20);
}

// The ruler is never laid out explicitly here, so painting must lay it out on its own.
TEST(Ruler, PaintsAtAnOffset)
{
  style_registry reg;
  horizontal_ruler r = make_ruler(reg, text_art::LABELS_ABOVE, {{0, 3, "ab"}});
  canvas c(cell_size{6, 4}, reg);
  // With the canvas pre-filled, the test can show which cells the ruler writes.
  c.fill_debug();
  r.paint_to_canvas(c, cell_pos{2, 1}, ascii_theme);
  // The 3 x 3 ruler lands at columns 2 to 4 and rows 1 to 3. Cells it does not draw, such as the
  // right of "ab", keep their '*', so only drawn cells are replaced.
  EXPECT_EQ(canvas_text(c), "******\n**ab**\n***|**\n**|+|*\n");
  // Rows are counted from the scale outward and mapped to y within the ruler, not the canvas. With
  // labels above, row 0 (the scale) is y 2 of a 3-high ruler, and the offset's y of 1 is not
  // added.
  EXPECT_EQ(r.get_canvas_y(0), 2);
  EXPECT_EQ(r.get_canvas_y(2), 0);
}

// Each EXPECT_DEATH matches its message as a substring of the fatal output.
TEST(RulerDeathTest, FatalChecks)
{
  style_registry reg;
  horizontal_ruler r = make_ruler(reg, text_art::LABELS_BELOW, {{0, 3, "ab"}});
  r.layout_if_needed();
  // Valid rows are 0 to height - 1, here 0 to 2, so 3 and -1 both abort.
  EXPECT_DEATH(r.get_canvas_y(3), "internal compiler error: in get_canvas_y");
  EXPECT_DEATH(r.get_canvas_y(-1), "internal compiler error: in get_canvas_y");

  // 2 is neither LABELS_ABOVE nor LABELS_BELOW, and the abort only comes when get_canvas_y has to
  // choose a direction.
  horizontal_ruler bad_side = make_ruler(reg, (text_art::label_side)2, {{0, 3, "ab"}});
  bad_side.layout_if_needed();
  EXPECT_DEATH(bad_side.get_canvas_y(0), "internal compiler error: in get_canvas_y");

  horizontal_ruler bad_frame(text_art::LABELS_BELOW);
  // 2 is not a known frame kind, and the check fires while painting.
  bad_frame.append_label(cell_range{0, 3}, styled_string(reg, "ab"), 0, (text_art::label_frame)2);
  canvas c(cell_size{3, 3}, reg);
  EXPECT_DEATH(bad_frame.paint_to_canvas(c, cell_pos{0, 0}, ascii_theme),
               "internal compiler error: in paint_to_canvas");

  horizontal_ruler bad_style(text_art::LABELS_BELOW);
  // A style registry holds at most 127 ids (see the style tests), so id 128 aborts when the unit
  // is made.
  bad_style.append_label(cell_range{0, 3}, styled_string(reg, "ab"), 128, text_art::FRAME_NONE);
  EXPECT_DEATH(bad_style.paint_to_canvas(c, cell_pos{0, 0}, ascii_theme),
               "internal compiler error: in styled_unichar");
}
