// A canvas: the grid of styled cells that every text-art diagram paints into
// and that prints itself row by row through a pretty-printer.
#pragma once

#include "vorq/text-art/types.h"

namespace text_art {

class canvas {
 public:
  // The registry must outlive the canvas.
  canvas(cell_size size, const style_registry &registry);

  cell_size get_size() const { return m_cells.get_size(); }
  const styled_unichar &get(cell_pos pos) const { return m_cells.get(pos); }

  void put_cell(cell_pos pos, const styled_unichar &ch) { m_cells.set(pos, ch); }
  // Writes the units along the row; a double-width unit takes two columns.
  void put_text(cell_pos pos, const styled_string &text);
  void fill_rect(cell_rect rect, const styled_unichar &ch);
  void fill_debug();
  // The last column of row y that is not a plain space, or -1.
  int last_used_x(int y) const;

  // Each row goes after line_start (which may be null) and ends with a newline.
  void emit_to_pp(pp_printer *pp, const char *line_start) const;
  void dump_to_stderr(bool styled) const;

 private:
  grid2<styled_unichar> m_cells;
  const style_registry &m_registry;
};

}  // namespace text_art
