/*
 * Tests text_art::table, a grid of cell_size columns by rows. set_single_cell and set_cell_span
 * place content with alignment, maybe_set_cell_span places it only over free cells, and
 * insert_table and append_row grow the grid. make_layout sizes each column and row to the widest
 * or tallest content, sharing any span shortfall across the columns it spans. render_table or
 * paint_to_canvas then draws the borders from the theme and the aligned contents. The tests also
 * cover placement lookups and the checks that abort on bad spans or bad content.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/canvas-text.h"
#include "vorq/text-art/table.h"

using text_art::canvas;
using text_art::cell_content;
using text_art::cell_pos;
using text_art::cell_rect;
using text_art::cell_size;
using text_art::style_registry;
using text_art::styled_string;
using text_art::styled_unichar;
using text_art::table;

namespace {

const text_art::ascii_art_theme ascii_theme;
const text_art::unicode_art_theme unicode_theme;

cell_content text(style_registry &reg, const char *str)
{
  // Default alignment is centred, as the single-cell tests show.
  return cell_content(styled_string(reg, str));
}

cell_rect rect(int x, int y, int w, int h)
{
  return cell_rect{cell_pos{x, y}, cell_size{w, h}};
}

// render_table builds its own layout and canvas, so the caller does not lay the table out first.
std::string render(const table &t, const text_art::theme &theme, style_registry &reg)
{
  return canvas_text(t.render_table(theme, reg));
}

// A table whose every grid cell holds one centred text.
table grid_of(style_registry &reg, int columns, int rows, const char *const *texts)
{
  // texts is read row-major as texts[y * columns + x], so it needs columns * rows entries.
  table t(cell_size{columns, rows});
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < columns; x++)
      t.set_single_cell(cell_pos{x, y}, text(reg, texts[y * columns + x]));
  return t;
}

}  // namespace

TEST(Table, SingleCellsInBothThemes)
{
  style_registry reg;
  const char *const xo[] = {"X", "", "", "O", "O", "", "X", "", "O"};
  table t = grid_of(reg, 3, 3, xo);
  // An empty text still gets a one-wide interior here, because each column holds a one-wide text
  // in some other row.
  EXPECT_EQ(render(t, ascii_theme, reg),
            "+-+-+-+\n|X| | |\n+-+-+-+\n|O|O| |\n+-+-+-+\n|X| |O|\n+-+-+-+\n");
  EXPECT_EQ(render(t, unicode_theme, reg),
            "┌─┬─┬─┐\n│X│ │ │\n├─┼─┼─┤\n│O│O│ │\n├─┼─┼─┤\n│X│ │O│\n└─┴─┴─┘\n");

  // Columns and rows fit their widest content; alignment moves text inside.
  table aligned(cell_size{2, 2});
  aligned.set_single_cell(cell_pos{0, 0}, text(reg, "wide"));
  aligned.set_single_cell(cell_pos{1, 0}, text(reg, "x"));
  aligned.set_single_cell(cell_pos{0, 1}, text(reg, "r"), text_art::H_RIGHT);
  aligned.set_single_cell(cell_pos{1, 1}, text(reg, "l"), text_art::H_LEFT);
  // Column 0 is 4 wide because of "wide". "r", aligned right, gets three spaces before it, and "l"
  // fills its one-wide column.
  EXPECT_EQ(render(aligned, ascii_theme, reg), "+----+-+\n|wide|x|\n+----+-+\n|   r|l|\n+----+-+\n");

  table emoji(cell_size{1, 1});
  emoji.set_single_cell(cell_pos{0, 0}, cell_content(styled_string(0x1F642)));
  // The emoji is two columns wide, so the border run is two long.
  EXPECT_EQ(render(emoji, unicode_theme, reg), "┌──┐\n│🙂│\n└──┘\n");

  // The debugging dump draws in Unicode.
  testing::internal::CaptureStderr();
  emoji.dump_table();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "┌──┐\n│🙂│\n└──┘\n\n");

  // A 0 x 0 table renders as a single newline.
  table empty(cell_size{0, 0});
  EXPECT_EQ(render(empty, unicode_theme, reg), "\n");
}

TEST(Table, ColumnSpans)
{
  style_registry reg;
  table t(cell_size{3, 3});
  // Columns 0 to 2 are each one wide, so the span's interior is 1 + 1 + 1 plus 2 internal borders,
  // which makes 5. "ABC" is centred with a space on each side. "DE" spans 1 + 1 + 1 = 3 and takes
  // the spare column on its right.
  t.set_cell_span(rect(0, 0, 3, 1), text(reg, "ABC"));
  t.set_cell_span(rect(0, 1, 2, 1), text(reg, "DE"));
  t.set_single_cell(cell_pos{2, 1}, text(reg, "F"));
  t.set_single_cell(cell_pos{0, 2}, text(reg, "G"));
  t.set_single_cell(cell_pos{1, 2}, text(reg, "H"));
  t.set_single_cell(cell_pos{2, 2}, text(reg, "I"));
  EXPECT_EQ(render(t, ascii_theme, reg),
            "+-----+\n| ABC |\n+---+-+\n|DE |F|\n+-+-+-+\n|G|H|I|\n+-+-+-+\n");
  EXPECT_EQ(render(t, unicode_theme, reg),
            "┌─────┐\n│ ABC │\n├───┬─┤\n│DE │F│\n├─┬─┼─┤\n│G│H│I│\n└─┴─┴─┘\n");
}

TEST(Table, RowAndColumnSpans)
{
  style_registry reg;
  table t(cell_size{4, 5});
  t.set_cell_span(rect(0, 0, 2, 3), text(reg, "A"));
  t.set_single_cell(cell_pos{2, 0}, text(reg, "B"));
  t.set_cell_span(rect(3, 0, 1, 2), text(reg, "C"));
  t.set_single_cell(cell_pos{2, 1}, text(reg, "D"));
  t.set_single_cell(cell_pos{2, 2}, text(reg, "E"));
  t.set_single_cell(cell_pos{3, 2}, text(reg, "F"));
  t.set_cell_span(rect(0, 3, 1, 2), text(reg, "G"));
  t.set_cell_span(rect(1, 3, 1, 2), text(reg, "H"));
  t.set_cell_span(rect(2, 3, 2, 1), text(reg, "I"));
  t.set_cell_span(rect(2, 4, 2, 1), text(reg, "J"));
  // Inside spans no borders are drawn. Junction characters appear only where border lines actually
  // meet.
  EXPECT_EQ(render(t, unicode_theme, reg),
            "┌───┬─┬─┐\n│   │B│ │\n│   ├─┤C│\n│ A │D│ │\n│   ├─┼─┤\n│   │E│F│\n"
            "├─┬─┼─┴─┤\n│ │ │ I │\n│G│H├───┤\n│ │ │ J │\n└─┴─┴───┘\n");

  // Every position covered by a span maps back to the same placed cell.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 2; x++) {
      const text_art::placed_cell *p = t.find_placement(cell_pos{x, y});
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(p->get_content() == styled_string(reg, "A"));
    }
  EXPECT_TRUE(t.find_placement(cell_pos{3, 1})->get_content() == styled_string(reg, "C"));
}

TEST(Table, FreeCellsAndZeroWidthColumns)
{
  style_registry reg;
  table t(cell_size{3, 3});
  t.set_single_cell(cell_pos{1, 0}, text(reg, "A"));
  t.set_single_cell(cell_pos{0, 1}, text(reg, "B"));
  t.set_single_cell(cell_pos{1, 1}, text(reg, "C"));
  t.set_single_cell(cell_pos{2, 1}, text(reg, "D"));
  t.set_single_cell(cell_pos{1, 2}, text(reg, "E"));
  // Borders are drawn only around placed cells, so free corners stay blank.
  EXPECT_EQ(render(t, ascii_theme, reg),
            "  +-+\n  |A|\n+-+-+-+\n|B|C|D|\n+-+-+-+\n  |E|\n  +-+\n");
  EXPECT_EQ(render(t, unicode_theme, reg),
            "  ┌─┐\n  │A│\n┌─┼─┼─┐\n│B│C│D│\n└─┼─┼─┘\n  │E│\n  └─┘\n");
  EXPECT_EQ(t.find_placement(cell_pos{0, 0}), nullptr);
  EXPECT_EQ(t.occupant_at(cell_pos{0, 0}), -1);
  // Placed cells are counted in order of placement: A is 0, B is 1 and C is 2. Free and
  // out-of-range positions give -1.
  EXPECT_EQ(t.occupant_at(cell_pos{1, 1}), 2);
  EXPECT_EQ(t.occupant_at(cell_pos{-1, 1}), -1);
  EXPECT_EQ(t.occupant_at(cell_pos{3, 1}), -1);

  // A column that only spans or nothing covers has no width: its two
  // borders stand side by side.
  table gap(cell_size{4, 2});
  gap.set_single_cell(cell_pos{0, 0}, text(reg, "a"));
  gap.set_single_cell(cell_pos{2, 0}, text(reg, "b"));
  gap.set_single_cell(cell_pos{3, 0}, text(reg, "c"));
  // Column 1 holds no single cell, so its width is 0 and the span over columns 0 and 1 has an
  // interior of 1 + 0 + 1 = 2, shown as "d ".
  gap.set_cell_span(rect(0, 1, 2, 1), text(reg, "d"));
  gap.set_single_cell(cell_pos{2, 1}, text(reg, "e"));
  gap.set_single_cell(cell_pos{3, 1}, text(reg, "f"));
  EXPECT_EQ(render(gap, ascii_theme, reg), "+-++-+-+\n|a||b|c|\n+-++-+-+\n|d |e|f|\n+--+-+-+\n");
  EXPECT_EQ(render(gap, unicode_theme, reg),
            "┌─┐┌─┬─┐\n│a││b│c│\n├─┴┼─┼─┤\n│d │e│f│\n└──┴─┴─┘\n");
}

// Spans are laid out in placement order. In the first group, "8 chars." needs 8 - 2 borders = 6,
// split 2, 2, 2. "9 chars.." then needs 7, a shortfall of 1 that goes entirely to the last column:
// 2, 2, 3. "11 chars..." needs 9, another shortfall of 2, giving 2, 2, 5.
TEST(Table, SpanShortfallIsSpreadWithTheRemainderLast)
{
  // Nine 3 x 3 spans; each group of three columns grows for its widest text,
  // the even share first and what is left over on its last column.
  style_registry reg;
  const char *const texts[3][3] = {
    {"8 chars.", "11 chars...", "10 chars.."},
    {"9 chars..", "13 chars.....", "12 chars...."},
    {"11 chars...", "8 chars.", "9 chars.."},
  };
  const text_art::h_alignment h[3] = {text_art::H_LEFT, text_art::H_CENTRE, text_art::H_RIGHT};
  const text_art::v_alignment v[3] = {text_art::V_TOP, text_art::V_CENTRE, text_art::V_BOTTOM};
  table t(cell_size{9, 9});
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      t.set_cell_span(rect(col * 3, row * 3, 3, 3), text(reg, texts[row][col]), h[col], v[row]);

  // make_layout exposes the column widths and span extents without painting anything.
  text_art::table_layout layout = t.make_layout();
  EXPECT_EQ(layout.get_dimensions().m_col_widths,
            (std::vector<int32_t>{2, 2, 5, 3, 3, 5, 2, 2, 6}));
  EXPECT_EQ(layout.span_extent(rect(0, 0, 3, 3)).w, 11);
  EXPECT_EQ(layout.span_extent(rect(3, 0, 3, 3)).w, 13);
  EXPECT_EQ(layout.span_extent(rect(6, 0, 3, 3)).w, 12);
  EXPECT_EQ(layout.span_extent(rect(0, 0, 3, 3)).h, 2);

  EXPECT_EQ(render(t, ascii_theme, reg),
            "+-----------+-------------+------------+\n"
            "|8 chars.   | 11 chars... |  10 chars..|\n"
            "|           |             |            |\n"
            "+-----------+-------------+------------+\n"
            "|9 chars..  |13 chars.....|12 chars....|\n"
            "|           |             |            |\n"
            "+-----------+-------------+------------+\n"
            "|           |             |            |\n"
            "|11 chars...|  8 chars.   |   9 chars..|\n"
            "+-----------+-------------+------------+\n");
}

TEST(Table, AppendedRows)
{
  style_registry reg;
  table t(cell_size{3, 0});
  for (int i = 0; i < 5; i++) {
    // append_row returns the index of the new row, starting at 0 on a table created with no rows.
    int row = t.append_row();
    EXPECT_EQ(row, i);
    for (int col = 0; col < 3; col++)
      t.set_single_cell(cell_pos{col, row},
                        cell_content(styled_string::from_format(reg, nullptr, "%i, %i", col, row)));
  }
  EXPECT_EQ(t.get_size().h, 5);
  std::string want = "+----+----+----+\n";
  for (int row = 0; row < 5; row++)
    want += "|0, " + std::to_string(row) + "|1, " + std::to_string(row) + "|2, "
            + std::to_string(row) + "|\n+----+----+----+\n";
  EXPECT_EQ(render(t, ascii_theme, reg), want);
}

TEST(Table, InsertedTablesAndMaybeSpans)
{
  style_registry reg;
  table inner(cell_size{2, 1});
  inner.set_single_cell(cell_pos{0, 0}, text(reg, "p"));
  inner.set_single_cell(cell_pos{1, 0}, text(reg, "q"));

  table t(cell_size{3, 2});
  t.set_cell_span(rect(0, 0, 3, 1), text(reg, "top"));
  // The inner table's cells are placed at an offset of (1, 1).
  t.insert_table(static_cast<table &&>(inner), cell_pos{1, 1});
  // Column 0 is covered only by the span above it and so has no width.
  EXPECT_EQ(render(t, ascii_theme, reg), "+----+\n|top |\n++-+-+\n |p|q|\n +-+-+\n");

  // Over a covered cell nothing changes; over free cells the span is placed.
  t.maybe_set_cell_span(rect(0, 1, 2, 1), text(reg, "no"));
  EXPECT_EQ(t.occupant_at(cell_pos{0, 1}), -1);
  t.maybe_set_cell_span(rect(0, 1, 1, 1), text(reg, "s"));
  // Once "s" fills column 0 it gains a width of 1, and "top" then has 5 interior columns, centred
  // as " top ".
  EXPECT_EQ(render(t, ascii_theme, reg), "+-----+\n| top |\n+-+-+-+\n|s|p|q|\n+-+-+-+\n");
}

TEST(Table, PaintingAtAnOffsetReplacesOnlyItsRectangle)
{
  style_registry reg;
  table t(cell_size{2, 1});
  t.set_single_cell(cell_pos{0, 0}, text(reg, "a"));
  // A free cell: its area is cleared to spaces all the same.
  text_art::table_layout layout = t.make_layout();
  // The width is 4: the left border, "a", the border after it, and one column for the free cell.
  ASSERT_EQ(layout.get_canvas_size().w, 4);

  canvas c(cell_size{9, 7}, reg);
  c.fill_debug();
  // Only the table's 4 x 3 rectangle at (3, 3) is replaced. The free cell's column is cleared to
  // spaces, while everything outside the rectangle keeps its '*'.
  t.paint_to_canvas(c, cell_pos{3, 3}, layout, ascii_theme);
  EXPECT_EQ(canvas_text(c),
            "*********\n*********\n*********\n***+-+ **\n***|a| **\n***+-+ **\n*********\n");
}

TEST(TableDeathTest, FatalChecks)
{
  style_registry reg;
  table t(cell_size{2, 2});
  t.set_single_cell(cell_pos{0, 0}, text(reg, "a"));
  // A span may not cover an occupied cell, nor have a zero width or height. A span that reaches
  // past the grid, or a lookup outside it, fails the index check first.
  EXPECT_DEATH(t.set_cell_span(rect(0, 0, 2, 1), text(reg, "b")),
               "internal compiler error: in set_cell_span");
  EXPECT_DEATH(t.set_cell_span(rect(1, 1, 0, 1), text(reg, "b")),
               "internal compiler error: in set_cell_span");
  EXPECT_DEATH(t.maybe_set_cell_span(rect(1, 1, 1, 0), text(reg, "b")),
               "internal compiler error: in maybe_set_cell_span");
  EXPECT_DEATH(t.set_cell_span(rect(1, 1, 2, 1), text(reg, "b")),
               "internal compiler error: in get_idx");
  EXPECT_DEATH(t.find_placement(cell_pos{2, 0}), "internal compiler error: in get_idx");

  // Content that its span cannot hold after layout.
  text_art::table_layout layout = t.make_layout();
  text_art::placed_cell wide(rect(1, 0, 1, 1), text(reg, "wide"), text_art::H_LEFT,
                             text_art::V_TOP);
  canvas c(layout.get_canvas_size(), reg);
  EXPECT_DEATH(wide.paint_cell_contents_to_canvas(c, cell_pos{0, 0}, layout),
               "internal compiler error: in paint_cell_contents_to_canvas");
  // 3 is not a known horizontal alignment, and the check fires while painting the contents.
  text_art::placed_cell misaligned(rect(0, 0, 1, 1), text(reg, "a"), (text_art::h_alignment)3,
                                   text_art::V_TOP);
  EXPECT_DEATH(misaligned.paint_cell_contents_to_canvas(c, cell_pos{0, 0}, layout),
               "internal compiler error: in paint_cell_contents_to_canvas");
}
