// Themes: which characters draw line junctions and the named glyphs of
// rulers, trees, arrows and event paths, in ASCII or in Unicode.
#pragma once

#include "vorq/text-art/box-drawing.h"
#include "vorq/text-art/canvas.h"

namespace text_art {

enum arrow_dir { ARROW_UP = 0, ARROW_DOWN = 1 };

// The half-open range start <= v < next of columns or rows.
struct cell_range {
  int32_t start;
  int32_t next;
};

class theme {
 public:
  enum glyph_kind {
    SCALE_LEFT_END,
    SCALE_FILL,
    SCALE_JOIN,
    SCALE_TEE_DOWN,
    SCALE_TEE_UP,
    SCALE_DROP_LINE,
    SCALE_RIGHT_END,
    BOX_HLINE,
    BOX_VLINE,
    BOX_CORNER_TL,
    BOX_CORNER_TR,
    BOX_CORNER_BL,
    BOX_CORNER_BR,
    ARROW_UP_TIP,
    ARROW_UP_SHAFT,
    ARROW_DOWN_TIP,
    ARROW_DOWN_SHAFT,
    CALL_ELBOW,
    CALL_RUN,
    CALL_TIP,
    STACK_VLINE,
    RETURN_TIP,
    RETURN_RUN,
    RETURN_ELBOW,
    EDGE_HLINE_1,
    EDGE_CORNER_DOWN_LEFT,
    EDGE_VLINE,
    EDGE_CORNER_UP_LEFT,
    EDGE_HLINE_2,
    EDGE_CORNER_DOWN_RIGHT,
    EDGE_CORNER_UP_RIGHT,
    TREE_BRANCH,
    TREE_LAST_BRANCH,
    TREE_HLINE,
    TREE_VLINE
  };
  static const unsigned NUM_GLYPH_KINDS = TREE_VLINE + 1;

  virtual ~theme() {}
  virtual bool uses_unicode() const = 0;
  virtual bool allows_emoji() const = 0;
  virtual styled_unichar line_art_char(directions dirs) const = 0;
  virtual cppchar_t get_cppchar(glyph_kind kind) const = 0;

  // Paints one column of rows: shafts ending in a tip in the arrow's direction.
  void draw_vertical_arrow(canvas &canvas, int x, cell_range rows, arrow_dir dir,
                           unsigned style_id) const;
};

class ascii_art_theme : public theme {
 public:
  bool uses_unicode() const override { return false; }
  bool allows_emoji() const override { return false; }
  styled_unichar line_art_char(directions dirs) const override;
  cppchar_t get_cppchar(glyph_kind kind) const override;
};

class unicode_art_theme : public theme {
 public:
  bool uses_unicode() const override { return true; }
  bool allows_emoji() const override { return false; }
  styled_unichar line_art_char(directions dirs) const override;
  cppchar_t get_cppchar(glyph_kind kind) const override;
};

// Draws as the Unicode theme does and lets diagrams use emoji.
class emoji_art_theme : public unicode_art_theme {
 public:
  bool allows_emoji() const override;
};

}  // namespace text_art
