// Horizontal rulers: ranges of columns marked on a scale line, each with a
// label hanging from its middle, plain or boxed, spread out so that labels
// do not collide.
#pragma once

#include "vorq/text-art/theme.h"

namespace text_art {

enum label_side : int { LABELS_ABOVE = 0, LABELS_BELOW = 1 };
enum label_frame : int { FRAME_NONE = 0, FRAME_BOX = 1 };

struct ruler_label {
  ruler_label(cell_range range, styled_string text, unsigned style_id, label_frame frame);

  cell_range m_range;
  styled_string m_text;
  // The style of this label's scale, connector and box.
  unsigned m_style_id;
  label_frame m_frame;
  // The left column on the canvas and the ruler row of the top edge (the
  // scale is row 0); set by the layout.
  int m_x = 0;
  int m_y = 0;
  int m_width;
  int m_height;
  int m_connector_x;
};

class horizontal_ruler {
 public:
  explicit horizontal_ruler(label_side side) : m_side(side) {}

  void append_label(cell_range range, styled_string text, unsigned style_id, label_frame frame);
  void layout_if_needed();
  // Valid once laid out.
  cell_size get_size() const { return m_size; }
  // The canvas row of a ruler row, which counts away from the scale.
  int get_canvas_y(int ruler_row) const;

  void paint_to_canvas(canvas &canvas, cell_pos offset, const theme &theme);
  void dump_ruler(const style_registry &registry);

 private:
  void lay_out_labels();
  void paint_scale(canvas &canvas, cell_pos offset, const theme &theme, size_t i) const;
  void paint_box(canvas &canvas, cell_pos offset, const theme &theme,
                 const ruler_label &label) const;

  label_side m_side;
  std::vector<ruler_label> m_labels;
  cell_size m_size{0, 0};
  bool m_laid_out = false;
};

}  // namespace text_art
