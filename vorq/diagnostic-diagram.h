// A diagram shown with a report: a text-art canvas, and a plain text that
// stands in for it where the output cannot hold a drawing.
#pragma once

#include "vorq/text-art/canvas.h"

class diagnostic_diagram {
 public:
  // Both stay the caller's and must outlive the diagram.
  diagnostic_diagram(const text_art::canvas &canvas, const char *alt_text)
    : m_canvas(canvas), m_alt_text(alt_text) {}

  const text_art::canvas &get_canvas() const { return m_canvas; }
  const char *get_alt_text() const { return m_alt_text; }

 private:
  const text_art::canvas &m_canvas;
  const char *m_alt_text;
};
