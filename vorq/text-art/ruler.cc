// Laying out and painting horizontal rulers.

#include <algorithm>

#include "vorq/text-art/ruler.h"

namespace text_art {

ruler_label::ruler_label(cell_range range, styled_string text, unsigned style_id,
                         label_frame frame)
  : m_range(range), m_text(std::move(text)), m_style_id(style_id), m_frame(frame)
{
  bool boxed = frame == FRAME_BOX;
  // A boxed label gains a vertical bar on each side and takes three rows: top edge, text and
  // bottom edge.
  m_width = m_text.calc_canvas_width() + (boxed ? 2 : 0);
  m_height = boxed ? 3 : 1;
  // The connector sits on the middle column of the range, rounding down: start 4 and next 10 give
  // (4 + 9) / 2 = 6.
  m_connector_x = (range.start + range.next - 1) / 2;
}

void horizontal_ruler::append_label(cell_range range, styled_string text, unsigned style_id,
                                    label_frame frame)
{
  m_labels.push_back(ruler_label(range, std::move(text), style_id, frame));
  // Adding a label invalidates the layout, so the next paint or dump lays the labels out again.
  m_laid_out = false;
}

void horizontal_ruler::layout_if_needed()
{
  if (m_laid_out)
    return;
  lay_out_labels();
  m_laid_out = true;
}

void horizontal_ruler::lay_out_labels()
{
  if (m_labels.empty())
    return;
  // Labels are sorted by start column, with ties broken by end, so each label's left neighbour in
  // the vector is the one whose range starts earlier.
  std::sort(m_labels.begin(), m_labels.end(), [](const ruler_label &a, const ruler_label &b) {
    if (a.m_range.start != b.m_range.start)
      return a.m_range.start < b.m_range.start;
    return a.m_range.next < b.m_range.next;
  });

  // Centred on the connector where there is room, never left of column 0
  // or of the previous label's connector.
  int min_x = 0;
  for (ruler_label &label : m_labels) {
    // Example: a label of width 7 with connector 6 would start at column 3. If the previous
    // connector was 4, min_x is 5, so the label starts at 5 instead.
    label.m_x = std::max(label.m_connector_x - label.m_width / 2, min_x);
    min_x = label.m_connector_x + 1;
  }

  // A label that reaches the one to its right moves further from the scale,
  // and so does every label left of it.
  int y = 2;
  // Row 1 is left for the drop line, so the rightmost label sits at row 2. The other labels are
  // then placed from right to left.
  m_labels.back().m_y = y;
  for (size_t i = m_labels.size() - 1; i-- > 0;) {
    const ruler_label &right = m_labels[i + 1];
    // Touching counts as reaching: a label at column 0 of width 5 next to a neighbour at column 5
    // gives 5 >= 5, so y grows by the neighbour's height. y never shrinks, which keeps every label
    // to the left at least as far out.
    if (m_labels[i].m_x + m_labels[i].m_width >= right.m_x)
      y += right.m_height;
    m_labels[i].m_y = y;
  }

  // Nested ranges can end before an earlier one and a taller label can sit
  // nearer the scale, so every label counts towards the size.
  m_size = cell_size{0, 0};
  for (const ruler_label &label : m_labels) {
    m_size.w = std::max({m_size.w, label.m_range.next, label.m_x + label.m_width});
    m_size.h = std::max(m_size.h, label.m_y + label.m_height);
  }
}

int horizontal_ruler::get_canvas_y(int ruler_row) const
{
  VQ_ASSERT(ruler_row >= 0);
  VQ_ASSERT(ruler_row < m_size.h);
  switch (m_side) {
  // With labels above, ruler rows count upward from the bottom canvas row. With a height of 5,
  // ruler row 0 (the scale) is canvas row 4.
  case LABELS_ABOVE: return m_size.h - 1 - ruler_row;
  case LABELS_BELOW: return ruler_row;
  default: VQ_ASSERT(false); return 0;
  }
}

void horizontal_ruler::paint_to_canvas(canvas &canvas, cell_pos offset, const theme &theme)
{
  layout_if_needed();
  for (size_t i = 0; i < m_labels.size(); i++) {
    const ruler_label &label = m_labels[i];
    // Each label paints its own stretch of the scale, in that label's style.
    paint_scale(canvas, offset, theme, i);

    const styled_unichar drop(theme.get_cppchar(theme::SCALE_DROP_LINE), false,
                              label.m_style_id);
    // The drop line fills only the rows between the scale and the label, so a label at row 2 has a
    // drop at row 1 alone.
    for (int row = 1; row < label.m_y; row++)
      canvas.put_cell(cell_pos{offset.x + label.m_connector_x, offset.y + get_canvas_y(row)},
                      drop);

    switch (label.m_frame) {
    case FRAME_NONE:
      canvas.put_text(cell_pos{offset.x + label.m_x, offset.y + get_canvas_y(label.m_y)},
                      label.m_text);
      break;
    case FRAME_BOX: paint_box(canvas, offset, theme, label); break;
    default: VQ_ASSERT(false); break;
    }
  }
}

void horizontal_ruler::paint_scale(canvas &canvas, cell_pos offset, const theme &theme,
                                   size_t i) const
{
  const ruler_label &label = m_labels[i];
  const cell_range range = label.m_range;
  // When the previous label's range ends on this range's first column, that shared column gets the
  // join glyph instead of a left end.
  bool shares_start = i > 0 && m_labels[i - 1].m_range.next - 1 == range.start;
  // The tee points toward the side the labels are on.
  theme::glyph_kind tee = m_side == LABELS_ABOVE ? theme::SCALE_TEE_UP : theme::SCALE_TEE_DOWN;
  int y = offset.y + get_canvas_y(0);
  for (int j = range.start; j < range.next; j++) {
    theme::glyph_kind kind = theme::SCALE_FILL;
    // A one-column range takes its start glyph. In a two-column range the connector is the start
    // column, so no tee is drawn.
    if (j == range.start)
      kind = shares_start ? theme::SCALE_JOIN : theme::SCALE_LEFT_END;
    else if (j == range.next - 1)
      kind = theme::SCALE_RIGHT_END;
    else if (j == label.m_connector_x)
      kind = tee;
    canvas.put_cell(cell_pos{offset.x + j, y},
                    styled_unichar(theme.get_cppchar(kind), false, label.m_style_id));
  }
}

void horizontal_ruler::paint_box(canvas &canvas, cell_pos offset, const theme &theme,
                                 const ruler_label &label) const
{
  // The edge nearer the scale carries the tee where the connector meets it.
  bool below = m_side == LABELS_BELOW;
  const int left = offset.x + label.m_x;
  const int right = left + label.m_width - 1;
  const int connector = offset.x + label.m_connector_x;
  auto glyph = [&](theme::glyph_kind kind) {
    return styled_unichar(theme.get_cppchar(kind), false, label.m_style_id);
  };
  auto edge = [&](int ruler_row, theme::glyph_kind left_corner, theme::glyph_kind right_corner,
                  bool near) {
    int y = offset.y + get_canvas_y(ruler_row);
    canvas.put_cell(cell_pos{left, y}, glyph(left_corner));
    for (int x = left + 1; x < right; x++)
      canvas.put_cell(cell_pos{x, y},
                      glyph(near && x == connector
                              ? (below ? theme::SCALE_TEE_UP : theme::SCALE_TEE_DOWN)
                              : theme::BOX_HLINE));
    canvas.put_cell(cell_pos{right, y}, glyph(right_corner));
  };

  // With labels below, the edge at m_y is the top edge. With labels above, the canvas rows are
  // flipped, so that edge is drawn with the bottom corners.
  edge(label.m_y, below ? theme::BOX_CORNER_TL : theme::BOX_CORNER_BL,
       below ? theme::BOX_CORNER_TR : theme::BOX_CORNER_BR, true);
  int text_y = offset.y + get_canvas_y(label.m_y + 1);
  canvas.put_cell(cell_pos{left, text_y}, glyph(theme::BOX_VLINE));
  canvas.put_text(cell_pos{left + 1, text_y}, label.m_text);
  canvas.put_cell(cell_pos{right, text_y}, glyph(theme::BOX_VLINE));
  edge(label.m_y + 2, below ? theme::BOX_CORNER_BL : theme::BOX_CORNER_TL,
       below ? theme::BOX_CORNER_BR : theme::BOX_CORNER_TR, false);
}

void horizontal_ruler::dump_ruler(const style_registry &registry)
{
  layout_if_needed();
  // The ruler is laid out first so that m_size is known when the canvas is sized.
  canvas c(m_size, registry);
  unicode_art_theme theme;
  paint_to_canvas(c, cell_pos{0, 0}, theme);
  c.dump_to_stderr(true);
}

}  // namespace text_art
