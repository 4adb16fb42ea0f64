/*
 * Checks layout and painting of the widget classes through render_to_canvas, whose result
 * canvas_text turns into lines of text. fill_widget is a leaf whose requested size and painted
 * area can differ. That difference lets the tests see which rectangle a container really allocates
 * to each child.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/canvas-text.h"
#include "vorq/text-art/widget.h"

using text_art::canvas;
using text_art::cell_pos;
using text_art::cell_size;
using text_art::style_registry;
using text_art::styled_string;
using text_art::styled_unichar;
using text_art::widget;

namespace {

// Asks for a fixed size and fills whatever rectangle it is given.
class fill_widget : public widget {
 public:
  fill_widget(cell_size size, cppchar_t ch) : m_size(size), m_ch(ch) {}
  const char *kind_name() const override { return "fill_widget"; }
  cell_size requested_size() override { return m_size; }
  void place_children() override {}
  void paint_to_canvas(canvas &c) override
  {
    // Paints the allocated rectangle, not m_size, so a container that stretches a child shows it
    // in the output.
    c.fill_rect(m_allocated_rect, styled_unichar(m_ch, false, 0));
  }

 private:
  cell_size m_size;
  cppchar_t m_ch;
};

std::unique_ptr<widget> fill(int w, int h, cppchar_t ch)
{
  return std::make_unique<fill_widget>(cell_size{w, h}, ch);
}

std::string render(widget &w, const style_registry &reg)
{
  return canvas_text(w.render_to_canvas(reg));
}

}  // namespace

TEST(Widget, LeavesAndWrappers)
{
  style_registry reg;
  fill_widget a(cell_size{3, 3}, 'A');
  EXPECT_EQ(render(a, reg), "AAA\nAAA\nAAA\n");

  text_art::wrapper_widget wrapper(fill(3, 3, 'B'));
  EXPECT_STREQ(wrapper.kind_name(), "wrapper_widget");
  EXPECT_EQ(render(wrapper, reg), "BBB\nBBB\nBBB\n");
  text_art::wrapper_widget empty_wrapper(nullptr);
  // A wrapper with no child renders to an empty string, not to a blank line.
  EXPECT_EQ(render(empty_wrapper, reg), "");

  text_art::text_widget hello(styled_string(reg, "hello world"));
  EXPECT_STREQ(hello.kind_name(), "text_widget");
  EXPECT_EQ(render(hello, reg), "hello world\n");

  canvas content(cell_size{5, 3}, reg);
  content.fill_rect(text_art::cell_rect{cell_pos{0, 0}, cell_size{5, 3}},
                    styled_unichar('a', false, 0));
  text_art::canvas_widget shown(content);
  EXPECT_STREQ(shown.kind_name(), "canvas_widget");
  EXPECT_EQ(render(shown, reg), "aaaaa\naaaaa\naaaaa\n");
}

TEST(Widget, VerticalBoxGivesEveryChildTheFullWidth)
{
  style_registry reg;
  text_art::vbox_widget lines;
  EXPECT_STREQ(lines.kind_name(), "vbox_widget");
  std::string want;
  for (int i = 0; i < 5; i++) {
    lines.adopt_child(std::make_unique<text_art::text_widget>(
      styled_string::from_format(reg, nullptr, "this is line %i", i)));
    want += "this is line " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(render(lines, reg), want);

  text_art::vbox_widget box;
  box.adopt_child(fill(1, 3, 'A'));
  box.adopt_child(fill(4, 1, 'B'));
  box.adopt_child(fill(1, 2, 'C'));
  // The box is as wide as its widest child, 4, and as tall as its children together, 3 + 1 + 2 =
  // 6. Narrower children are stretched across all four columns.
  EXPECT_EQ(render(box, reg), "AAAA\nAAAA\nAAAA\nBBBB\nCCCC\nCCCC\n");
  // Each rendering lays the tree out again.
  EXPECT_EQ(render(box, reg), "AAAA\nAAAA\nAAAA\nBBBB\nCCCC\nCCCC\n");

  // Nested boxes place their children inside the rectangle they were given.
  text_art::vbox_widget outer;
  outer.adopt_child(fill(2, 1, 'x'));
  auto inner = std::make_unique<text_art::vbox_widget>();
  inner->adopt_child(fill(3, 1, 'y'));
  inner->adopt_child(std::make_unique<text_art::text_widget>(styled_string(0x1F642)));
  outer.adopt_child(std::move(inner));
  // The inner box is 3 wide because of its widest child, which makes the outer box 3 wide too. So
  // the 'x' filler, which asked for 2 columns, is painted across 3.
  EXPECT_EQ(render(outer, reg), "xxx\nyyy\n\xf0\x9f\x99\x82\n");
}
