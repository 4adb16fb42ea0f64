// Tree widgets: a label with its children indented below it, joined by
// branch lines drawn with the theme's tree glyphs.
#pragma once

#include "vorq/text-art/theme.h"
#include "vorq/text-art/widget.h"

namespace text_art {

class tree_widget : public widget {
 public:
  tree_widget(styled_string label, const theme &theme, unsigned style_id)
    : m_label(std::make_unique<text_widget>(std::move(label))), m_theme(theme),
      m_style_id(style_id) {}

  void adopt_child(std::unique_ptr<widget> child) { m_children.push_back(std::move(child)); }

  const char *kind_name() const override { return "tree_widget"; }
  cell_size requested_size() override;
  void place_children() override;
  void paint_to_canvas(canvas &canvas) override;

 private:
  // Children are indented by a branch glyph, a line glyph and a blank.
  static const int INDENT = 3;

  std::unique_ptr<widget> m_label;
  std::vector<std::unique_ptr<widget>> m_children;
  const theme &m_theme;
  unsigned m_style_id;
};

// What tree nodes are built with; both references must outlive the nodes.
struct tree_build_info {
  style_registry &m_registry;
  const theme &m_theme;
  unsigned m_style_id;
};

// New childless nodes whose label is formatted text with its escape
// sequences turned into styles.
std::unique_ptr<tree_widget> tree_node_from_pp(const tree_build_info &info, pp_printer *pp);
std::unique_ptr<tree_widget> tree_node_from_str(const tree_build_info &info, const char *str);
std::unique_ptr<tree_widget> tree_node_from_fmt(const tree_build_info &info,
                                                directive_decoder_fn decoder, const char *format,
                                                ...);

}  // namespace text_art
