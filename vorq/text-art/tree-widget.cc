// Layout and branch lines of tree widgets, and building their nodes.

#include <algorithm>

#include "vorq/text-art/tree-widget.h"

namespace text_art {

// Width is the widest of the label and of each child plus INDENT; height stacks the label and all
// children. For example a 5-wide label with children 4x1 and 2x2 gives width max(5, 7, 5) = 7 and
// height 1 + 1 + 2 = 4.
cell_size tree_widget::requested_size()
{
  cell_size size{0, 0};
  if (m_label) {
    // update_requested_size caches each answer, which place_children reads back through
    // get_requested_size, so sizing must run before placing.
    cell_size label = m_label->update_requested_size();
    size.w = std::max(size.w, label.w);
    size.h = label.h;
  }
  for (std::unique_ptr<widget> &child : m_children) {
    cell_size child_size = child->update_requested_size();
    size.w = std::max(size.w, child_size.w + INDENT);
    size.h += child_size.h;
  }
  return size;
}

// The label takes the full width on the top rows; each child is shifted right and narrowed by
// INDENT and stacked below the previous one in adoption order.
void tree_widget::place_children()
{
  int x = m_allocated_rect.get_left();
  int y = m_allocated_rect.get_top();
  int w = m_allocated_rect.m_size.w;
  if (m_label) {
    int h = m_label->get_requested_size().h;
    m_label->set_allocated_rect(cell_rect{cell_pos{x, y}, cell_size{w, h}});
    m_label->place_children();
    y += h;
  }
  for (std::unique_ptr<widget> &child : m_children) {
    int h = child->get_requested_size().h;
    child->set_allocated_rect(cell_rect{cell_pos{x + INDENT, y}, cell_size{w - INDENT, h}});
    child->place_children();
    y += h;
  }
}

void tree_widget::paint_to_canvas(canvas &canvas)
{
  if (m_label)
    m_label->paint_to_canvas(canvas);
  // A childless node draws only its label, and no tree glyphs are fetched.
  if (m_children.empty())
    return;
  const int x = m_allocated_rect.get_left();
  const styled_unichar hline(m_theme.get_cppchar(theme::TREE_HLINE), false, m_style_id);
  const styled_unichar vline(m_theme.get_cppchar(theme::TREE_VLINE), false, m_style_id);
  const styled_unichar branch(m_theme.get_cppchar(theme::TREE_BRANCH), false, m_style_id);
  const styled_unichar last_branch(m_theme.get_cppchar(theme::TREE_LAST_BRANCH), false,
                                   m_style_id);
  for (size_t i = 0; i < m_children.size(); i++) {
    widget &child = *m_children[i];
    child.paint_to_canvas(canvas);
    cell_rect rect = child.get_allocated_rect();
    int y = rect.get_top();
    bool last = i + 1 == m_children.size();
    canvas.put_cell(cell_pos{x + 1, y}, hline);
    // The last child gets the closing branch glyph; every earlier child extends a vertical line
    // over its remaining rows, which meets the next child's branch glyph on the row after, keeping
    // the line unbroken.
    canvas.put_cell(cell_pos{x, y}, last ? last_branch : branch);
    if (!last)
      for (int row = y + 1; row < rect.get_next_y(); row++)
        canvas.put_cell(cell_pos{x, row}, vline);
  }
}

std::unique_ptr<tree_widget> tree_node_from_str(const tree_build_info &info, const char *str)
{
  // The registry turns escape sequences in str into style ids, and the node keeps a reference to
  // the theme, so the theme must outlive it.
  return std::make_unique<tree_widget>(styled_string(info.m_registry, str), info.m_theme,
                                       info.m_style_id);
}

std::unique_ptr<tree_widget> tree_node_from_pp(const tree_build_info &info, pp_printer *pp)
{
  // The node's label is whatever text the printer has formatted so far.
  return tree_node_from_str(info, pp_formatted_text(pp));
}

std::unique_ptr<tree_widget> tree_node_from_fmt(const tree_build_info &info,
                                                directive_decoder_fn decoder, const char *format,
                                                ...)
{
  va_list ap;
  // The argument list is opened and closed around the single parse, and the resulting label is
  // moved into the node.
  va_start(ap, format);
  styled_string label = styled_string::from_format_va(info.m_registry, decoder, format, &ap);
  va_end(ap);
  return std::make_unique<tree_widget>(std::move(label), info.m_theme, info.m_style_id);
}

}  // namespace text_art
