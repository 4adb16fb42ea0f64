// The sixteen light box-drawing characters, by drawn half-lines.

#include "vorq/text-art/box-drawing.h"

namespace text_art {

cppchar_t get_box_drawing_char(directions dirs)
{
  // Indexed by up x 8 + down x 4 + left x 2 + right.
  static const cppchar_t chars[16] = {
    0x0020, 0x2576, 0x2574, 0x2500, 0x2577, 0x250C, 0x2510, 0x252C,
    0x2575, 0x2514, 0x2518, 0x2534, 0x2502, 0x251C, 0x2524, 0x253C,
  };
  unsigned idx = (dirs.up() ? 8 : 0) + (dirs.down() ? 4 : 0) + (dirs.left() ? 2 : 0)
                 + (dirs.right() ? 1 : 0);
  return chars[idx];
}

}  // namespace text_art
