// Tables of one-line styled texts: cells may span columns and rows, columns
// and rows size themselves to their contents, and borders are drawn between
// cells of different placements with the theme's line-art characters.
#pragma once

#include "vorq/text-art/theme.h"

namespace text_art {

class table_layout;

// What one placement shows: one canvas row of styled text.
class cell_content {
 public:
  explicit cell_content(styled_string str) : m_str(static_cast<styled_string &&>(str)) {}

  cell_size get_canvas_size() const { return cell_size{m_str.calc_canvas_width(), 1}; }
  const styled_string &get_string() const { return m_str; }
  bool operator==(const styled_string &other) const { return m_str == other; }

 private:
  styled_string m_str;
};

enum h_alignment : int { H_LEFT = 0, H_CENTRE = 1, H_RIGHT = 2 };
enum v_alignment : int { V_TOP = 0, V_CENTRE = 1, V_BOTTOM = 2 };

class placed_cell {
 public:
  placed_cell(cell_rect rect, cell_content content, h_alignment x_align, v_alignment y_align)
    : m_rect(rect), m_content(static_cast<cell_content &&>(content)), m_x_align(x_align),
      m_y_align(y_align) {}

  cell_rect get_rect() const { return m_rect; }
  const cell_content &get_content() const { return m_content; }
  h_alignment get_x_align() const { return m_x_align; }
  v_alignment get_y_align() const { return m_y_align; }

  // Writes the content inside its span, placed by the alignments.
  void paint_cell_contents_to_canvas(canvas &canvas, cell_pos offset,
                                     const table_layout &layout) const;

 private:
  cell_rect m_rect;
  cell_content m_content;
  h_alignment m_x_align;
  v_alignment m_y_align;
};

// Column widths and row heights in canvas cells, borders excluded.
struct table_dimensions {
  explicit table_dimensions(cell_size grid_size);

  // The canvas size inside the borders of a rectangle of grid cells; the
  // inner borders are part of it.
  cell_size span_extent(cell_rect rect) const;

  std::vector<int32_t> m_col_widths;
  std::vector<int32_t> m_row_heights;
};

// Where each column's left border and each row's top border lie on the canvas.
class table_layout {
 public:
  explicit table_layout(const table_dimensions &dims);

  const table_dimensions &get_dimensions() const { return m_dims; }
  cell_size get_canvas_size() const { return m_canvas_size; }
  // The column count gives the right border, the row count the bottom one.
  int column_to_canvas_x(int column) const;
  int row_to_canvas_y(int row) const;
  cell_pos grid_to_canvas(cell_pos pos) const
  {
    return cell_pos{column_to_canvas_x(pos.x), row_to_canvas_y(pos.y)};
  }
  cell_size span_extent(cell_rect rect) const { return m_dims.span_extent(rect); }

 private:
  table_dimensions m_dims;
  std::vector<int32_t> m_col_x;
  std::vector<int32_t> m_row_y;
  cell_size m_canvas_size;
};

class table {
 public:
  explicit table(cell_size size);

  cell_size get_size() const { return m_size; }

  // Adds a free row at the bottom; returns its index.
  int append_row();
  // The rectangle must be non-empty, inside the grid and wholly free.
  void set_cell_span(cell_rect span, cell_content content, h_alignment x_align = H_CENTRE,
                     v_alignment y_align = V_CENTRE);
  void set_single_cell(cell_pos pos, cell_content content, h_alignment x_align = H_CENTRE,
                       v_alignment y_align = V_CENTRE);
  // Places the content only when every cell of the rectangle is free.
  void maybe_set_cell_span(cell_rect span, cell_content content, h_alignment x_align = H_CENTRE,
                           v_alignment y_align = V_CENTRE);
  // Adds every placement of other, moved by offset.
  void insert_table(table other, cell_pos offset);

  // The placement covering pos (which must lie inside the grid), or null.
  const placed_cell *find_placement(cell_pos pos) const;
  // The id of the placement covering pos; -1 when free or outside the grid.
  int occupant_at(cell_pos pos) const;
  // Which lines meet at the top-left corner of grid cell (x, y).
  directions border_directions(int x, int y) const;

  table_layout make_layout() const;
  canvas render_table(const theme &theme, const style_registry &registry) const;
  void paint_to_canvas(canvas &canvas, cell_pos offset, const table_layout &layout,
                       const theme &theme) const;
  void dump_table() const;

 private:
  void size_single_cells(table_dimensions &dims) const;
  void grow_for_spans(table_dimensions &dims) const;
  void draw_borders(canvas &canvas, cell_pos offset, const table_layout &layout,
                    const theme &theme) const;
  void draw_contents(canvas &canvas, cell_pos offset, const table_layout &layout) const;

  cell_size m_size;
  std::vector<placed_cell> m_placements;
  grid2<int32_t> m_occupancy;
};

}  // namespace text_art
