// Widgets: diagram parts that size themselves, are given a rectangle and
// paint into a canvas. Layout asks sizes bottom-up, hands out rectangles
// top-down, then paints.
#pragma once

#include <memory>

#include "vorq/text-art/canvas.h"

namespace text_art {

class widget {
 public:
  virtual ~widget() {}
  virtual const char *kind_name() const = 0;
  // The size this widget needs, computed from its content and children.
  virtual cell_size requested_size() = 0;
  // Gives each child its rectangle, from this widget's own.
  virtual void place_children() = 0;
  virtual void paint_to_canvas(canvas &canvas) = 0;

  // Lays the widget tree out afresh and paints it into a canvas of its size.
  canvas render_to_canvas(const style_registry &registry);

  // Asks for the requested size and keeps the answer.
  cell_size update_requested_size() { return m_requested_size = requested_size(); }
  cell_size get_requested_size() const { return m_requested_size; }
  void set_allocated_rect(cell_rect rect) { m_allocated_rect = rect; }
  cell_rect get_allocated_rect() const { return m_allocated_rect; }

 protected:
  cell_size m_requested_size{0, 0};
  cell_rect m_allocated_rect{cell_pos{0, 0}, cell_size{0, 0}};
};

class multi_child_widget : public widget {
 public:
  void adopt_child(std::unique_ptr<widget> child) { m_children.push_back(std::move(child)); }
  void paint_to_canvas(canvas &canvas) override;

 protected:
  std::vector<std::unique_ptr<widget>> m_children;
};

// Stacks its children from the top, each as wide as the box.
class vbox_widget : public multi_child_widget {
 public:
  const char *kind_name() const override { return "vbox_widget"; }
  cell_size requested_size() override;
  void place_children() override;
};

// One styled string on one row.
class text_widget : public widget {
 public:
  explicit text_widget(styled_string str) : m_str(std::move(str)) {}

  const char *kind_name() const override { return "text_widget"; }
  cell_size requested_size() override { return cell_size{m_str.calc_canvas_width(), 1}; }
  void place_children() override {}
  void paint_to_canvas(canvas &canvas) override;

 private:
  styled_string m_str;
};

// A finished canvas, copied cell by cell.
class canvas_widget : public widget {
 public:
  explicit canvas_widget(canvas content) : m_canvas(std::move(content)) {}

  const char *kind_name() const override { return "canvas_widget"; }
  cell_size requested_size() override { return m_canvas.get_size(); }
  void place_children() override {}
  void paint_to_canvas(canvas &canvas) override;

 private:
  canvas m_canvas;
};

// Forwards sizing, placing and painting to one child (which may be absent).
class wrapper_widget : public widget {
 public:
  explicit wrapper_widget(std::unique_ptr<widget> child) : m_child(std::move(child)) {}

  const char *kind_name() const override { return "wrapper_widget"; }
  cell_size requested_size() override;
  void place_children() override;
  void paint_to_canvas(canvas &canvas) override;

 private:
  std::unique_ptr<widget> m_child;
};

}  // namespace text_art
