// Table placements, their sizing and layout, and the drawing of borders and
// contents.

#include <algorithm>

#include "vorq/text-art/table.h"

namespace text_art {

table_dimensions::table_dimensions(cell_size grid_size)
  : m_col_widths((size_t)grid_size.w, 0), m_row_heights((size_t)grid_size.h, 0)
{
}

cell_size table_dimensions::span_extent(cell_rect rect) const
{
  // The extent includes the border lines inside the span: three columns of widths 2, 4 and 1 give
  // 2 + 4 + 1 + 2 = 9.
  cell_size extent{rect.m_size.w - 1, rect.m_size.h - 1};
  for (int x = rect.get_left(); x < rect.get_next_x(); x++)
    extent.w += m_col_widths[(size_t)x];
  for (int y = rect.get_top(); y < rect.get_next_y(); y++)
    extent.h += m_row_heights[(size_t)y];
  return extent;
}

namespace {

// The canvas offset of each border line before a column or row, and the
// offset of the last border line.
int32_t border_offsets(const std::vector<int32_t> &sizes, std::vector<int32_t> &offsets)
{
  // Each size is followed by one border column. Widths [3, 2] give offsets [0, 4] and return 7,
  // the last border, so the canvas is 8 wide.
  int32_t at = 0;
  for (int32_t size : sizes) {
    offsets.push_back(at);
    at += size + 1;
  }
  return at;
}

}  // namespace

table_layout::table_layout(const table_dimensions &dims) : m_dims(dims)
{
  m_canvas_size.w = border_offsets(m_dims.m_col_widths, m_col_x) + 1;
  m_canvas_size.h = border_offsets(m_dims.m_row_heights, m_row_y) + 1;
}

int table_layout::column_to_canvas_x(int column) const
{
  // The index one past the last column maps to the final border line.
  if ((size_t)column == m_col_x.size())
    return m_canvas_size.w - 1;
  return m_col_x.at((size_t)column);
}

int table_layout::row_to_canvas_y(int row) const
{
  if ((size_t)row == m_row_y.size())
    return m_canvas_size.h - 1;
  return m_row_y.at((size_t)row);
}

// -1 marks a grid cell that no placement covers.
table::table(cell_size size) : m_size(size), m_occupancy(size, -1) {}

int table::append_row()
{
  m_occupancy.add_row(-1);
  // Returns the index of the new row.
  return m_size.h++;
}

void table::set_cell_span(cell_rect span, cell_content content, h_alignment x_align,
                          v_alignment y_align)
{
  VQ_ASSERT(span.m_size.w >= 1);
  VQ_ASSERT(span.m_size.h >= 1);
  // A placement's id is its index in m_placements. The occupancy grid stores that id in each cell
  // the span covers.
  int32_t id = (int32_t)m_placements.size();
  m_placements.push_back(placed_cell(span, static_cast<cell_content &&>(content), x_align, y_align));
  for (int y = span.get_top(); y < span.get_next_y(); y++)
    for (int x = span.get_left(); x < span.get_next_x(); x++) {
      int32_t &occupant = m_occupancy.get(cell_pos{x, y});
      // Spans must not overlap; maybe_set_cell_span checks before placing.
      VQ_ASSERT(occupant == -1);
      occupant = id;
    }
}

void table::set_single_cell(cell_pos pos, cell_content content, h_alignment x_align,
                            v_alignment y_align)
{
  set_cell_span(cell_rect{pos, cell_size{1, 1}}, static_cast<cell_content &&>(content), x_align,
                y_align);
}

void table::maybe_set_cell_span(cell_rect span, cell_content content, h_alignment x_align,
                                v_alignment y_align)
{
  VQ_ASSERT(span.m_size.w >= 1);
  VQ_ASSERT(span.m_size.h >= 1);
  for (int y = span.get_top(); y < span.get_next_y(); y++)
    for (int x = span.get_left(); x < span.get_next_x(); x++)
      if (m_occupancy.get(cell_pos{x, y}) != -1)
        return;
  set_cell_span(span, static_cast<cell_content &&>(content), x_align, y_align);
}

void table::insert_table(table other, cell_pos offset)
{
  for (placed_cell &p : other.m_placements) {
    cell_rect rect = p.get_rect();
    rect.m_top_left.x += offset.x;
    rect.m_top_left.y += offset.y;
    // Each placement is shifted by offset. A collision with an existing placement hits the
    // assertion in set_cell_span.
    set_cell_span(rect, p.get_content(), p.get_x_align(), p.get_y_align());
  }
}

const placed_cell *table::find_placement(cell_pos pos) const
{
  int32_t id = m_occupancy.get(pos);
  return id == -1 ? nullptr : &m_placements[(size_t)id];
}

int table::occupant_at(cell_pos pos) const
{
  // Positions outside the grid count as -1, so the outer border separates any covered edge cell
  // from the outside.
  if (pos.x < 0 || pos.x >= m_size.w || pos.y < 0 || pos.y >= m_size.h)
    return -1;
  return m_occupancy.get(pos);
}

directions table::border_directions(int x, int y) const
{
  // Grid point (x, y) is the corner shared by four cells: a above-left, b above-right, c
  // below-left, d below-right. A line leaves the point wherever the two cells on either side of it
  // differ. Example: a point on the top edge inside a two-wide span has a and b outside (-1 each)
  // and c equal to d, so only left and right are drawn. Two uncovered neighbours are both -1, so
  // no line is drawn between them.
  int a = occupant_at(cell_pos{x - 1, y - 1});
  int b = occupant_at(cell_pos{x, y - 1});
  int c = occupant_at(cell_pos{x - 1, y});
  int d = occupant_at(cell_pos{x, y});
  return directions(a != b, c != d, a != c, b != d);
}

void table::size_single_cells(table_dimensions &dims) const
{
  for (const placed_cell &p : m_placements) {
    cell_rect rect = p.get_rect();
    if (rect.m_size.w != 1 || rect.m_size.h != 1)
      continue;
    cell_size need = p.get_content().get_canvas_size();
    int32_t &width = dims.m_col_widths[(size_t)rect.get_left()];
    int32_t &height = dims.m_row_heights[(size_t)rect.get_top()];
    // Each column and row takes the size of the largest 1x1 content it holds.
    width = std::max(width, need.w);
    height = std::max(height, need.h);
  }
}

namespace {

// Spreads a span's shortfall evenly over its columns or rows; the remainder
// goes to the last one.
void spread_shortfall(std::vector<int32_t> &sizes, int first, int count, int32_t shortfall)
{
  if (shortfall <= 0)
    return;
  // Example: a shortfall of 7 over 3 columns adds 2, 2 and 3.
  int32_t each = shortfall / count;
  for (int i = first; i < first + count; i++)
    sizes[(size_t)i] += each;
  sizes[(size_t)(first + count - 1)] += shortfall - each * count;
}

}  // namespace

void table::grow_for_spans(table_dimensions &dims) const
{
  // Spans are handled in placement order, so the growth for one span counts in the extent of later
  // spans.
  for (const placed_cell &p : m_placements) {
    cell_rect rect = p.get_rect();
    if (rect.m_size.w == 1 && rect.m_size.h == 1)
      continue;
    cell_size have = dims.span_extent(rect);
    cell_size need = p.get_content().get_canvas_size();
    spread_shortfall(dims.m_col_widths, rect.get_left(), rect.m_size.w, need.w - have.w);
    spread_shortfall(dims.m_row_heights, rect.get_top(), rect.m_size.h, need.h - have.h);
  }
}

table_layout table::make_layout() const
{
  table_dimensions dims(m_size);
  // Single cells are sized first, so spans only add what their columns and rows still lack.
  size_single_cells(dims);
  grow_for_spans(dims);
  return table_layout(dims);
}

canvas table::render_table(const theme &theme, const style_registry &registry) const
{
  table_layout layout = make_layout();
  canvas result(layout.get_canvas_size(), registry);
  paint_to_canvas(result, cell_pos{0, 0}, layout, theme);
  return result;
}

void table::paint_to_canvas(canvas &canvas, cell_pos offset, const table_layout &layout,
                            const theme &theme) const
{
  // The area is cleared first, so it stays blank wherever no border or content is written.
  canvas.fill_rect(cell_rect{offset, layout.get_canvas_size()}, styled_unichar(' ', false, 0));
  draw_borders(canvas, offset, layout, theme);
  draw_contents(canvas, offset, layout);
}

void table::draw_borders(canvas &canvas, cell_pos offset, const table_layout &layout,
                         const theme &theme) const
{
  const styled_unichar vline = theme.line_art_char(directions(true, true, false, false));
  const styled_unichar hline = theme.line_art_char(directions(false, false, true, true));
  const styled_unichar space(' ', false, 0);
  const std::vector<int32_t> &widths = layout.get_dimensions().m_col_widths;
  const int ox = offset.x, oy = offset.y;

  for (int r = 0; r < m_size.h; r++) {
    int ry = layout.row_to_canvas_y(r);
    for (int c = 0; c < m_size.w; c++) {
      cell_pos corner = layout.grid_to_canvas(cell_pos{c, r});
      // The corner glyph for grid point (c, r) comes from border_directions. A line going down
      // also fills the cell below the corner, and a line going right fills the column's width with
      // horizontal line.
      directions d = border_directions(c, r);
      canvas.put_cell(cell_pos{ox + corner.x, oy + corner.y}, theme.line_art_char(d));
      if (d.down())
        canvas.put_cell(cell_pos{ox + corner.x, oy + ry + 1}, vline);
      if (d.right())
        for (int x = 1; x <= widths[(size_t)c]; x++)
          canvas.put_cell(cell_pos{ox + corner.x + x, oy + corner.y}, hline);
    }
    directions d = border_directions(m_size.w, r);
    // The right border sits at grid x equal to the table width.
    int rx = ox + layout.column_to_canvas_x(m_size.w);
    canvas.put_cell(cell_pos{rx, oy + ry}, theme.line_art_char(d));
    canvas.put_cell(cell_pos{rx, oy + ry + 1}, d.down() ? vline : space);
  }

  // The bottom border row uses grid y equal to the table height. The bottom-right corner is drawn
  // last.
  int by = oy + layout.get_canvas_size().h - 1;
  for (int c = 0; c < m_size.w; c++) {
    directions d = border_directions(c, m_size.h);
    int cx = ox + layout.column_to_canvas_x(c);
    canvas.put_cell(cell_pos{cx, by}, theme.line_art_char(d));
    for (int x = 1; x <= widths[(size_t)c]; x++)
      canvas.put_cell(cell_pos{cx + x, by}, d.right() ? hline : space);
  }
  canvas.put_cell(cell_pos{ox + layout.column_to_canvas_x(m_size.w), by},
                  theme.line_art_char(border_directions(m_size.w, m_size.h)));
}

void table::draw_contents(canvas &canvas, cell_pos offset, const table_layout &layout) const
{
  for (const placed_cell &p : m_placements)
    p.paint_cell_contents_to_canvas(canvas, offset, layout);
}

namespace {

// Where content of size `used` starts inside `avail` cells: 0 for the
// leading edge, 1 for the centre, 2 for the trailing edge.
int align_offset(int alignment, int avail, int used)
{
  switch (alignment) {
  case 0: return 0;
  // Centring rounds toward the leading edge: 4 cells in 7 start at 1.
  case 1: return (avail - used) / 2;
  case 2: return avail - used;
  default: VQ_ASSERT_IN(false, "paint_cell_contents_to_canvas"); return 0;
  }
}

}  // namespace

void placed_cell::paint_cell_contents_to_canvas(canvas &canvas, cell_pos offset,
                                                const table_layout &layout) const
{
  cell_size avail = layout.span_extent(m_rect);
  cell_size used = m_content.get_canvas_size();
  // These hold for a layout made by make_layout, which sizes every span to fit its content.
  VQ_ASSERT(avail.w >= used.w);
  VQ_ASSERT(avail.h >= used.h);
  int dx = align_offset(m_x_align, avail.w, used.w);
  int dy = align_offset(m_y_align, avail.h, used.h);
  cell_pos corner = layout.grid_to_canvas(m_rect.m_top_left);
  // The +1 steps past the border line at the span's top-left corner.
  canvas.put_text(cell_pos{offset.x + corner.x + 1 + dx, offset.y + corner.y + 1 + dy},
                  m_content.get_string());
}

void table::dump_table() const
{
  unicode_art_theme theme;
  style_registry registry;
  // The table is drawn without colour.
  render_table(theme, registry).dump_to_stderr(false);
}

}  // namespace text_art
