// Which half-lines of a cell are drawn, and the light box-drawing character
// that draws them.
#pragma once

#include "widths.h"

namespace text_art {

struct directions {
  directions(bool up, bool down, bool left, bool right)
    : m_bits((up ? 1 : 0) | (down ? 2 : 0) | (left ? 4 : 0) | (right ? 8 : 0)) {}

  bool up() const { return m_bits & 1; }
  bool down() const { return m_bits & 2; }
  bool left() const { return m_bits & 4; }
  bool right() const { return m_bits & 8; }

  unsigned char m_bits;
};

cppchar_t get_box_drawing_char(directions dirs);

}  // namespace text_art
