// Layout and painting of the basic widgets.

#include <algorithm>

#include "vorq/text-art/widget.h"

namespace text_art {

canvas widget::render_to_canvas(const style_registry &registry)
{
  // The three passes must run in this order: sizing caches requested sizes, placing reads them,
  // and painting reads the allocated rectangles. The root gets exactly its requested size at the
  // origin.
  cell_size size = update_requested_size();
  set_allocated_rect(cell_rect{cell_pos{0, 0}, size});
  place_children();
  canvas result(size, registry);
  paint_to_canvas(result);
  return result;
}

void multi_child_widget::paint_to_canvas(canvas &canvas)
{
  // Children paint in adoption order, so a later child overwrites an earlier one wherever their
  // rectangles overlap.
  for (std::unique_ptr<widget> &child : m_children)
    child->paint_to_canvas(canvas);
}

cell_size vbox_widget::requested_size()
{
  // Width is the widest child and height the sum; for example children 3x1 and 5x2 request 5x3.
  cell_size size{0, 0};
  for (std::unique_ptr<widget> &child : m_children) {
    cell_size child_size = child->update_requested_size();
    size.w = std::max(size.w, child_size.w);
    size.h += child_size.h;
  }
  return size;
}

void vbox_widget::place_children()
{
  int y = m_allocated_rect.get_top();
  for (std::unique_ptr<widget> &child : m_children) {
    int h = child->get_requested_size().h;
    // Each child gets the box's full width rather than its own requested width.
    child->set_allocated_rect(
      cell_rect{cell_pos{m_allocated_rect.get_left(), y}, cell_size{m_allocated_rect.m_size.w, h}});
    child->place_children();
    y += h;
  }
}

void text_widget::paint_to_canvas(canvas &canvas)
{
  canvas.put_text(m_allocated_rect.m_top_left, m_str);
}

void canvas_widget::paint_to_canvas(canvas &canvas)
{
  cell_pos origin = m_allocated_rect.m_top_left;
  cell_size size = m_canvas.get_size();
  // Every cell of the stored canvas is copied, so its blank cells also overwrite what lies
  // beneath.
  for (int y = 0; y < size.h; y++)
    for (int x = 0; x < size.w; x++)
      canvas.put_cell(cell_pos{origin.x + x, origin.y + y}, m_canvas.get(cell_pos{x, y}));
}

cell_size wrapper_widget::requested_size()
{
  // An absent child requests 0x0.
  return m_child ? m_child->update_requested_size() : cell_size{0, 0};
}

void wrapper_widget::place_children()
{
  if (!m_child)
    return;
  m_child->set_allocated_rect(m_allocated_rect);
  m_child->place_children();
}

void wrapper_widget::paint_to_canvas(canvas &canvas)
{
  if (m_child)
    m_child->paint_to_canvas(canvas);
}

}  // namespace text_art
