// Tests of source quoting: a fresh diagnostic context with quoting on, a line
// table (with the range bits the test is instantiated with) over source
// files written to the test's folder, and quotes printed into a fresh
// printer and returned as text.
#pragma once

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/line-table-fixture.h"
#include "vorq/diagnostic-show-locus.h"
#include "vorq/diagnostic.h"

class quote_test : public program_test, public ::testing::WithParamInterface<unsigned> {
protected:
  void SetUp() override;
  void TearDown() override;

  diag_context *context() const { return active_diag_context; }
  quote_options &options() const { return active_diag_context->m_quote_options; }

  // Writes the file and maps every line of it with room for all its
  // columns; later locations name this file.
  const char *map_source(const std::string &name, const std::string &content);
  // Maps a file name without writing the file.
  const char *map_missing(const std::string &name, uint32_t lines);
  // A point, and a range from (start_line, start) to (finish_line, finish)
  // with its caret at (caret_line, caret).
  location_t at(uint32_t line, int column);
  location_t span(uint32_t line, int start, int finish, int caret);
  location_t range(uint32_t start_line, int start, uint32_t finish_line, int finish,
                   uint32_t caret_line, int caret);
  line_map_set *lines() { return &m_lines->set; }

  // The quote of quote_source_lines printed into a fresh printer.
  std::string quote(rich_location &richloc, int kind = kind_error,
                    quote_effects *effects = nullptr);
  // What show_locus_if_changed prints on the context's own printer (span
  // headings go there too); the printer is emptied afterwards.
  std::string show_on_context(rich_location &richloc, int kind = kind_error);

private:
  test_line_table *m_lines = nullptr;
  std::deque<std::string> m_paths;
};

// A label with a fixed text (null for none), handed over as an owned copy so
// that the quote's freeing of owned texts is exercised, and optional edges.
class test_label : public source_label, public label_edges {
public:
  explicit test_label(const char *text, bool in_edge = false, bool out_edge = false)
      : m_text(text), m_in_edge(in_edge), m_out_edge(out_edge)
  {
  }
  label_string get_text(int range_index) const override;
  const label_edges *get_edge_info(int) const override
  {
    return m_in_edge || m_out_edge ? this : nullptr;
  }
  bool incoming_edge_p(int) const override { return m_in_edge; }
  bool outgoing_edge_p(int) const override { return m_out_edge; }

  // The range indices the texts were asked for, in order.
  mutable std::string m_asked;

private:
  const char *m_text;
  bool m_in_edge;
  bool m_out_edge;
};

// The lines, each followed by a newline, as one text.
std::string join_rows(std::initializer_list<std::string> rows);
