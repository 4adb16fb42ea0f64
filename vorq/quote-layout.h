// The plan of one source quote, made once from a rich location before
// anything is printed: the ranges and fix-it hints that can be shown, the
// spans of lines to print, the line-number margin, the horizontal offset of
// wide lines and the colour and event-edge state carried from row to row.
// Used by the quoting entry points and its row and fix-it printers.
#pragma once

#include <climits>
#include <cstdint>

#include "vorq/diagnostic-show-locus.h"
#include "vorq/source-display-policy.h"
#include "vorq/source-file-cache.h"
#include "vorq/text-art/theme.h"
#include "vorq/vec.h"

namespace quoting {

// Columns in bytes or in display columns; both count from 1.
enum cu_kind { CU_BYTES = 0, CU_DISPLAY_COLS = 1 };

// The room kept to the right of the caret when a wide line is shifted left.
const int CARET_LINE_MARGIN = 10;

struct range_point {
  uint32_t m_line;
  int m_byte_col;
  int m_display_col;

  int column(cu_kind unit) const { return unit == CU_BYTES ? m_byte_col : m_display_col; }
};

// One range that can be shown; start line <= finish line.
struct layout_range {
  range_point m_start;
  range_point m_finish;  // inclusive
  range_display m_range_display_kind;
  range_point m_caret;
  unsigned m_original_idx;      // its index in the rich location
  const source_label *m_label;  // not owned

  bool contains_point(uint32_t row, int column, cu_kind unit) const;
  bool intersects_line_p(uint32_t row) const;
};

class line_span {
public:
  line_span(uint32_t first_line, uint32_t last_line);

  uint32_t get_first_line() const { return m_first_line; }
  uint32_t get_last_line() const { return m_last_line; }
  bool contains_line_p(uint32_t line) const { return line >= m_first_line && line <= m_last_line; }
  // By first line, then by last line, as unsigned values: -1, 0 or 1.
  static int comparator(const void *a, const void *b);

private:
  uint32_t m_first_line;
  uint32_t m_last_line;
};

// Colour states of the printed text; 0 and above are range indices.
enum colour_state {
  STATE_NORMAL_TEXT = -1,
  STATE_FIXIT_INSERT = -2,
  STATE_FIXIT_DELETE = -3,
  STATE_NAMED_COLOR = -4
};

// Switches the printer's colour between states, printing only on a change.
// Without colour on the printer every text is empty and nothing is printed.
class range_colorizer {
public:
  range_colorizer(pp_printer *pp, int kind);

  void begin_state(int state);
  // Always prints: each call may name another colour.
  void use_named_color(const char *name);
  void set_normal_text() { begin_state(STATE_NORMAL_TEXT); }
  // Ends a colour still open.
  void finish();
  int current_state() const { return m_current_state; }

private:
  pp_printer *m_pp;
  int m_kind;
  int m_current_state;
  const char *m_range1;
  const char *m_range2;
  const char *m_fixit_insert;
  const char *m_fixit_delete;
  const char *m_stop;
};

// First and last display column of the printed source line that hold
// something other than a space.
struct row_bounds {
  int m_first_non_ws = INT_MAX;
  int m_last_non_ws = 0;
};

// How the leftmost column carries an event-path edge.
enum edge_margin_state {
  EDGE_MARGIN_NONE = 0,
  EDGE_MARGIN_TURN = 1,
  EDGE_MARGIN_DOWN = 2,
  EDGE_MARGIN_TO_LABEL = 3
};

class layout {
public:
  // A null printer means the context's own.
  layout(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
         quote_effects *effects);
  // Ends a colour still open on the printer.
  ~layout();
  layout(const layout &) = delete;
  layout &operator=(const layout &) = delete;

  bool maybe_add_location_range(const location_range *loc_range, unsigned original_idx,
                                bool restrict_to_current_line_spans);
  bool line_in_spans_p(uint32_t line);
  int get_linenum_width() const { return m_linenum_width; }
  int get_x_offset_display() const { return m_x_offset_display; }
  // The location a span's heading names.
  expanded_location get_expanded_location(const line_span &span);
  bool compatible_locations_p(location_t a, location_t b) const;

  unsigned get_num_line_spans() const { return m_line_spans.length(); }
  const line_span &get_line_span(unsigned i) { return m_line_spans[i]; }
  unsigned get_num_ranges() const { return m_layout_ranges.length(); }
  const layout_range &get_range(unsigned i) { return m_layout_ranges[i]; }
  const expanded_location &get_primary_point() const { return m_exploc; }
  int get_pending_edge_column() const { return m_link_rhs_column; }

  void print_ruler();
  void print_gap_in_line_numbering();
  // The source line and every row under it.
  void print_row(uint32_t row);

  // The pieces rows are made of, shared with the fix-it rows.
  void start_margin_line(char margin_char);
  void print_leftmost_column();
  // Spaces up to `dest`; a column already past it starts a new row first.
  void advance_to_column(int &column, int dest, bool add_margin);
  void end_row();
  bool range_state_at(uint32_t row, int column, int first_non_ws, int last_non_ws, cu_kind unit,
                      int *out_range_idx, bool *out_caret_p);

private:
  int first_display_column(expanded_location exploc) const;
  void calculate_line_spans();
  void calculate_linenum_width();
  void calculate_x_offset_display();

  void print_any_right_to_left_edge_lines();
  void print_edge_down_row();
  void print_leading_fixits(uint32_t row);
  row_bounds print_source_line(uint32_t row, const unsigned char *line, size_t length);
  bool should_print_annotation_line_p(uint32_t row);
  void print_annotation_line(uint32_t row, const row_bounds &bounds);
  void print_any_labels(uint32_t row);
  void print_trailing_fixits(uint32_t row);
  bool fixit_applies_p(const fixit_hint *hint, uint32_t row) const;
  bool range_underlines_exactly_p(uint32_t row, int start_col, int finish_col);
  void set_range_color(unsigned range_idx);
  void put_glyph(text_art::theme::glyph_kind kind);
  char caret_char(int range_idx) const;

  const quote_options *m_options;
  line_map_set *m_line_table;
  source_file_cache &m_file_cache;
  pp_printer *m_pp;
  text_art::ascii_art_theme m_fallback_theme;
  const text_art::theme &m_theme;
  quote_effects *m_effects;
  source_display_policy m_policy;
  const rich_location &m_richloc;
  location_t m_primary_loc;
  expanded_location m_exploc;
  int m_exploc_display_col;
  range_colorizer m_colorizer;
  bool m_is_path;
  inline_vec<layout_range> m_layout_ranges;
  inline_vec<const fixit_hint *> m_fixit_hints;
  inline_vec<line_span> m_line_spans;
  int m_linenum_width;
  int m_x_offset_display;
  edge_margin_state m_link_lhs_state;
  int m_link_rhs_column;
};

int get_line_bytes_without_trailing_whitespace(const unsigned char *line, int length);

}  // namespace quoting
