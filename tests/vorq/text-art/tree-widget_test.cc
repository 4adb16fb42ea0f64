/*
 * Builds trees of labelled nodes through the tree_node_from_* factories and checks their rendered
 * text. Every node receives a tree_build_info naming the style registry, the theme whose glyphs
 * draw the branches, and the style id for those branch lines. render_to_canvas lays out and paints
 * the whole tree, and canvas_text turns the canvas into lines, optionally with colour escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/canvas-text.h"
#include "vorq/text-art/tree-widget.h"

using text_art::style_registry;
using text_art::styled_string;
using text_art::tree_build_info;
using text_art::tree_widget;

namespace {

// A root with three children, each with three grandchildren: 13 nodes, so 13 output lines.
std::unique_ptr<tree_widget> family(const tree_build_info &info)
{
  std::unique_ptr<tree_widget> root = text_art::tree_node_from_str(info, "Root");
  for (int i = 0; i < 3; i++) {
    std::unique_ptr<tree_widget> child = text_art::tree_node_from_fmt(info, nullptr, "Child %i", i);
    for (int j = 0; j < 3; j++)
      child->adopt_child(text_art::tree_node_from_fmt(info, nullptr, "Grandchild %i %i", i, j));
    root->adopt_child(std::move(child));
  }
  return root;
}

}  // namespace

TEST(TreeWidget, BranchesInBothThemes)
{
  style_registry reg;
  text_art::ascii_art_theme ascii;
  std::unique_ptr<tree_widget> tree = family(tree_build_info{reg, ascii, 0});
  EXPECT_STREQ(tree->kind_name(), "tree_widget");
  // A child that is not the last gets '+-' and passes '|  ' down to its descendants' rows. The
  // last child gets '`-' and passes three spaces, which is why Child 2's grandchildren have no bar
  // on their left.
  EXPECT_EQ(canvas_text(tree->render_to_canvas(reg)),
            "Root\n"
            "+- Child 0\n"
            "|  +- Grandchild 0 0\n"
            "|  +- Grandchild 0 1\n"
            "|  `- Grandchild 0 2\n"
            "+- Child 1\n"
            "|  +- Grandchild 1 0\n"
            "|  +- Grandchild 1 1\n"
            "|  `- Grandchild 1 2\n"
            "`- Child 2\n"
            "   +- Grandchild 2 0\n"
            "   +- Grandchild 2 1\n"
            "   `- Grandchild 2 2\n");

  text_art::unicode_art_theme unicode;
  // The theme is part of the build info, so the tree has to be built again before it can render
  // with the unicode theme.
  tree = family(tree_build_info{reg, unicode, 0});
  EXPECT_EQ(canvas_text(tree->render_to_canvas(reg)),
            "Root\n"
            "├─ Child 0\n"
            "│  ├─ Grandchild 0 0\n"
            "│  ├─ Grandchild 0 1\n"
            "│  ╰─ Grandchild 0 2\n"
            "├─ Child 1\n"
            "│  ├─ Grandchild 1 0\n"
            "│  ├─ Grandchild 1 1\n"
            "│  ╰─ Grandchild 1 2\n"
            "╰─ Child 2\n"
            "   ├─ Grandchild 2 0\n"
            "   ├─ Grandchild 2 1\n"
            "   ╰─ Grandchild 2 2\n");
}

TEST(TreeWidget, LabelsKeepTheirStylesAndLinesTakeTheTrees)
{
  style_registry reg;
  text_art::style red;
  red.m_fg_color = text_art::style::color(text_art::style::RED);
  unsigned red_id = reg.get_or_create_id(red);
  text_art::ascii_art_theme ascii;
  tree_build_info info{reg, ascii, red_id};

  pp_printer pp;
  pp.m_show_color = true;
  // The label's bold survives into the rendered tree. The red line style from info goes only on
  // the branch glyphs, not on the space or the label after them.
  pp_string(&pp, "\033[01m\033[Kbold\033[m\033[K root");
  std::unique_ptr<tree_widget> root = text_art::tree_node_from_pp(info, &pp);
  root->adopt_child(text_art::tree_node_from_str(info, "leaf"));
  EXPECT_EQ(canvas_text(root->render_to_canvas(reg), true),
            "\033[00;01m\033[Kbold\033[00m\033[K root\n"
            "\033[31m\033[K`-\033[m\033[K leaf\n");
  EXPECT_EQ(canvas_text(root->render_to_canvas(reg)), "bold root\n`- leaf\n");
}

TEST(TreeWidget, DoubleWidthLabelsAskForTheirFullWidth)
{
  style_registry reg;
  text_art::unicode_art_theme unicode;
  tree_build_info info{reg, unicode, 0};
  std::unique_ptr<tree_widget> root = text_art::tree_node_from_str(info, "r");
  root->adopt_child(text_art::tree_node_from_str(info, "\xe6\x96\x87\xe5\xad\x97"));
  text_art::canvas c = root->render_to_canvas(reg);
  // Width 7 is the 3-column branch prefix plus 4 columns for a label of six bytes, so the label is
  // measured in display columns, not bytes.
  EXPECT_EQ(c.get_size().w, 7);
  EXPECT_EQ(canvas_text(c), "r\n╰─ \xe6\x96\x87\xe5\xad\x97\n");
}

TEST(TreeWidgetDeathTest, LineStyleBeyondTheRegistryIsFatal)
{
  style_registry reg;
  text_art::ascii_art_theme ascii;
  tree_build_info info{reg, ascii, 128};
  std::unique_ptr<tree_widget> root = text_art::tree_node_from_str(info, "r");
  // A lone label draws no lines.
  EXPECT_EQ(canvas_text(root->render_to_canvas(reg)), "r\n");
  root->adopt_child(text_art::tree_node_from_str(info, "c"));
  // Once there is a child, drawing its branch makes a styled character with style id 128, which
  // this fresh registry never issued, and that dies inside styled_unichar.
  EXPECT_DEATH(root->render_to_canvas(reg), "internal compiler error: in styled_unichar");
}
