// The rows of a quote: the source line, the annotation line of carets and
// underlines, the label lines hung under the ranges and the rows that carry
// event-path edges, each with its margin, colours and left edge.

#include <cstdlib>

#include "util/check.h"
#include "util/sort.h"
#include "vorq/diagnostic-text.h"
#include "vorq/quote-layout.h"
#include "vorq/text-art/types.h"

namespace quoting {

range_colorizer::range_colorizer(pp_printer *pp, int kind)
    : m_pp(pp), m_kind(kind), m_current_state(STATE_NORMAL_TEXT),
      m_range1(colorize_begin(pp->m_show_color, "range1")),
      m_range2(colorize_begin(pp->m_show_color, "range2")),
      m_fixit_insert(colorize_begin(pp->m_show_color, "fixit-insert")),
      m_fixit_delete(colorize_begin(pp->m_show_color, "fixit-delete")),
      m_stop(colorize_end(pp->m_show_color))
{
}

void range_colorizer::begin_state(int state)
{
  VQ_ASSERT_IN(state >= STATE_FIXIT_DELETE, "begin_state");
  if (state == m_current_state)
    return;
  if (m_current_state != STATE_NORMAL_TEXT)
    pp_string(m_pp, m_stop);
  m_current_state = state;
  const char *start;
  switch (state) {
  case STATE_NORMAL_TEXT:
    start = "";
    break;
  case STATE_FIXIT_INSERT:
    start = m_fixit_insert;
    break;
  case STATE_FIXIT_DELETE:
    start = m_fixit_delete;
    break;
  case 0: {
    // The primary range has the colour of the report's kind.
    const char *name = kind_color_name(m_kind);
    start = name ? colorize_begin(m_pp->m_show_color, name) : "";
    break;
  }
  default:
    start = state % 2 == 1 ? m_range1 : m_range2;
    break;
  }
  pp_string(m_pp, start);
}

void range_colorizer::use_named_color(const char *name)
{
  if (m_current_state != STATE_NORMAL_TEXT)
    pp_string(m_pp, m_stop);
  m_current_state = STATE_NAMED_COLOR;
  pp_string(m_pp, colorize_begin(m_pp->m_show_color, name));
}

void range_colorizer::finish()
{
  if (m_current_state != STATE_NORMAL_TEXT)
    pp_string(m_pp, m_stop);
  m_current_state = STATE_NORMAL_TEXT;
}

bool layout_range::contains_point(uint32_t row, int column, cu_kind unit) const
{
  VQ_ASSERT_IN(m_start.m_line <= m_finish.m_line, "contains_point");
  if (row < m_start.m_line)
    return false;
  if (row == m_start.m_line) {
    if (column < m_start.column(unit))
      return false;
    if (row < m_finish.m_line)
      return true;
    return column <= m_finish.column(unit);
  }
  if (row > m_finish.m_line)
    return false;
  if (row < m_finish.m_line)
    return true;
  return column <= m_finish.column(unit);
}

bool layout_range::intersects_line_p(uint32_t row) const
{
  VQ_ASSERT_IN(m_start.m_line <= m_finish.m_line, "intersects_line_p");
  return row >= m_start.m_line && row <= m_finish.m_line;
}

int get_line_bytes_without_trailing_whitespace(const unsigned char *line, int length)
{
  VQ_ASSERT(length >= 0);
  while (length > 0) {
    unsigned char c = line[length - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
      break;
    length--;
  }
  return length;
}

void layout::put_glyph(text_art::theme::glyph_kind kind)
{
  pp_utf8_char(m_pp, m_theme.get_cppchar(kind));
}

void layout::end_row()
{
  m_colorizer.set_normal_text();
  pp_line_break(m_pp);
}

// A range's colour: its own highlight colour when the printer shows them,
// else the colour of its place in the layout (one colour for event paths).
void layout::set_range_color(unsigned range_idx)
{
  if (m_pp->m_highlight_colors) {
    // The range's own entry in the rich location: once a range was dropped
    // the layout's positions no longer match the rich location's.
    unsigned original_idx = m_layout_ranges[range_idx].m_original_idx;
    const char *name = m_richloc.get_location_range(int(original_idx))->m_color_name;
    if (name) {
      m_colorizer.use_named_color(name);
      return;
    }
  }
  m_colorizer.begin_state(m_is_path ? 0 : int(range_idx));
}

char layout::caret_char(int range_idx) const
{
  return range_idx <= 2 ? m_options->m_carets[range_idx] : '^';
}

void layout::start_margin_line(char margin_char)
{
  pp_put_prefix(m_pp);
  if (m_options->m_show_line_numbers) {
    for (int i = 3; i < m_linenum_width; i++)
      pp_char(m_pp, ' ');
    for (int i = m_linenum_width > 3 ? 3 : m_linenum_width; i > 0; i--)
      pp_char(m_pp, margin_char);
    pp_string(m_pp, " |");
  }
  if (margin_char == ' ')
    print_leftmost_column();
  else
    pp_char(m_pp, margin_char);
}

void layout::print_leftmost_column()
{
  static const text_art::theme::glyph_kind glyphs[] = {
      text_art::theme::EDGE_CORNER_DOWN_RIGHT,  // EDGE_MARGIN_TURN
      text_art::theme::EDGE_VLINE,              // EDGE_MARGIN_DOWN
      text_art::theme::EDGE_CORNER_UP_RIGHT,    // EDGE_MARGIN_TO_LABEL
  };
  if (!m_options->m_show_event_links)
    VQ_ASSERT_IN(m_link_lhs_state == EDGE_MARGIN_NONE, "print_leftmost_column");
  if (m_link_lhs_state == EDGE_MARGIN_NONE) {
    pp_char(m_pp, ' ');
    return;
  }
  VQ_ASSERT_IN(m_link_lhs_state >= EDGE_MARGIN_TURN && m_link_lhs_state <= EDGE_MARGIN_TO_LABEL,
               "print_leftmost_column");
  m_colorizer.begin_state(0);
  put_glyph(glyphs[m_link_lhs_state - 1]);
  m_colorizer.set_normal_text();
}

void layout::advance_to_column(int &column, int dest, bool add_margin)
{
  if (column > dest) {
    end_row();
    if (add_margin)
      start_margin_line(' ');
    column = m_x_offset_display + 1;
  }
  for (; column < dest; column++)
    pp_char(m_pp, ' ');
}

bool layout::range_state_at(uint32_t row, int column, int first_non_ws, int last_non_ws,
                            cu_kind unit, int *out_range_idx, bool *out_caret_p)
{
  for (unsigned i = 0; i < m_layout_ranges.length(); i++) {
    const layout_range &range = m_layout_ranges[i];
    if (range.m_range_display_kind == LINES_ONLY)
      continue;
    if (!range.contains_point(row, column, unit))
      continue;
    *out_range_idx = int(i);
    *out_caret_p = range.m_range_display_kind == RANGE_WITH_CARET && row == range.m_caret.m_line &&
                   column == range.m_caret.column(unit);
    // No underline in leading or trailing blanks; a caret there still shows.
    if (!*out_caret_p && (column < first_non_ws || column > last_non_ws))
      return false;
    return true;
  }
  return false;
}

void layout::print_row(uint32_t row)
{
  if (!m_file_cache.fetch_source_line(m_exploc.file, int(row)))
    return;
  print_any_right_to_left_edge_lines();
  print_leading_fixits(row);
  // Fetched again: the cache only promises a line until its next use.
  byte_span line = m_file_cache.fetch_source_line(m_exploc.file, int(row));
  row_bounds bounds = print_source_line(row, line.get_buffer(), line.length());
  if (should_print_annotation_line_p(row))
    print_annotation_line(row, bounds);
  if (m_options->m_show_labels)
    print_any_labels(row);
  print_trailing_fixits(row);
}

// A row holding only the edge that runs down at the pending column.
void layout::print_edge_down_row()
{
  start_margin_line(' ');
  int column = m_x_offset_display + 1;
  advance_to_column(column, m_link_rhs_column, true);
  m_colorizer.begin_state(0);
  put_glyph(text_art::theme::EDGE_VLINE);
  end_row();
}

// An edge that left the previous quote at a column comes down there, runs
// left and continues down the leftmost column.
void layout::print_any_right_to_left_edge_lines()
{
  if (m_link_rhs_column == -1)
    return;
  VQ_ASSERT_IN(m_options->m_show_event_links, "print_any_right_to_left_edge_lines");
  // An edge at or left of the first shown column is in the leftmost column
  // already and needs no turn.
  if (m_link_rhs_column > m_x_offset_display) {
    print_edge_down_row();

    m_link_lhs_state = EDGE_MARGIN_TURN;
    start_margin_line(' ');
    m_colorizer.begin_state(0);
    for (int c = m_x_offset_display + 1; c < m_link_rhs_column; c++)
      put_glyph(text_art::theme::EDGE_HLINE_2);
    put_glyph(text_art::theme::EDGE_CORNER_UP_LEFT);
    end_row();
  }
  m_link_lhs_state = EDGE_MARGIN_DOWN;
  m_link_rhs_column = -1;
}

row_bounds layout::print_source_line(uint32_t row, const unsigned char *line, size_t length)
{
  m_colorizer.set_normal_text();
  pp_put_prefix(m_pp);
  if (m_options->m_show_line_numbers) {
    for (int i = num_digits(int(row)); i < m_linenum_width; i++)
      pp_char(m_pp, ' ');
    pp_print_verbatim_fmt(m_pp, "%i |", int(row));
  }
  print_leftmost_column();

  row_bounds bounds;
  int bytes = get_line_bytes_without_trailing_whitespace(line, int(length));
  cpp_display_width_computation dw(line, size_t(bytes), m_policy);
  if (m_x_offset_display > 0) {
    dw.advance_columns(m_x_offset_display);
    // A character straddling the left edge leaves spaces for what shows of it.
    for (int i = m_x_offset_display; i < dw.display_cols_processed(); i++)
      pp_char(m_pp, ' ');
  }
  while (!dw.done()) {
    int first_col = dw.display_cols_processed() + 1;
    decoded_char ch;
    int width = dw.advance_codepoint(&ch);
    if (m_options->m_colorize_source) {
      int range_idx;
      bool caret_p;
      int byte_col = int(ch.m_start_byte - line) + 1;
      if (range_state_at(row, byte_col, 0, INT_MAX, CU_BYTES, &range_idx, &caret_p))
        set_range_color(unsigned(range_idx));
      else
        m_colorizer.set_normal_text();
    }
    if (*ch.m_start_byte == '\t') {
      for (int i = 0; i < width; i++)
        pp_char(m_pp, ' ');
      continue;
    }
    if (*ch.m_start_byte != ' ') {
      bounds.m_last_non_ws = dw.display_cols_processed();
      if (bounds.m_first_non_ws == INT_MAX)
        bounds.m_first_non_ws = first_col;
    }
    m_policy.m_print_cb(m_pp, ch);
  }
  end_row();
  return bounds;
}

// A range without columns anywhere in the quote suppresses every annotation
// line; otherwise a line gets one when some range touches it.
bool layout::should_print_annotation_line_p(uint32_t row)
{
  for (const layout_range &range : m_layout_ranges) {
    if (range.m_range_display_kind == LINES_ONLY)
      return false;
    if (range.intersects_line_p(row))
      return true;
  }
  return false;
}

void layout::print_annotation_line(uint32_t row, const row_bounds &bounds)
{
  // The primary caret's column counts on every row, so that rows of one
  // multi-line range end alike.
  int x_bound = m_exploc_display_col + 1;
  for (const layout_range &range : m_layout_ranges) {
    if (range.m_start.m_line > row)
      continue;
    if (row == range.m_finish.m_line) {
      if (x_bound <= range.m_finish.m_display_col)
        x_bound = range.m_finish.m_display_col + 1;
    } else if (row < range.m_finish.m_line) {
      if (x_bound <= bounds.m_last_non_ws)
        x_bound = bounds.m_last_non_ws + 1;
    }
  }

  start_margin_line(' ');
  for (int column = m_x_offset_display + 1; column < x_bound; column++) {
    int range_idx;
    bool caret_p;
    if (range_state_at(row, column, bounds.m_first_non_ws, bounds.m_last_non_ws, CU_DISPLAY_COLS,
                       &range_idx, &caret_p)) {
      set_range_color(unsigned(range_idx));
      pp_char(m_pp, caret_p ? caret_char(range_idx) : '~');
    } else {
      m_colorizer.set_normal_text();
      pp_char(m_pp, ' ');
    }
  }
  end_row();
}

namespace {

// One label under a row: the text hangs at the caret column on its label
// line; a bar joins it to the range unless another label at that column
// has one.
struct row_label {
  int m_range_idx;
  int m_column;
  label_string m_text;
  size_t m_display_width;
  int m_label_line;
  bool m_has_vbar;
  bool m_has_in_edge;
  bool m_has_out_edge;
};

int compare_row_labels(const void *a, const void *b)
{
  const row_label *x = static_cast<const row_label *>(a);
  const row_label *y = static_cast<const row_label *>(b);
  if (x->m_column != y->m_column)
    return x->m_column < y->m_column ? -1 : 1;
  return x->m_range_idx > y->m_range_idx ? -1 : x->m_range_idx < y->m_range_idx ? 1 : 0;
}

// The width of the decoration " ->-+" after a label an edge leaves.
const int OUT_EDGE_WIDTH = 5;

}  // namespace

void layout::print_any_labels(uint32_t row)
{
  bool links = m_options->m_show_event_links;
  inline_vec<row_label> labels;
  for (unsigned i = 0; i < m_layout_ranges.length(); i++) {
    const layout_range &range = m_layout_ranges[i];
    if (!range.m_label || range.m_caret.m_line != row ||
        range.m_caret.m_display_col <= m_x_offset_display)
      continue;
    label_string text = range.m_label->get_text(int(range.m_original_idx));
    if (!text.m_buffer)
      continue;
    row_label label = {int(i), range.m_caret.m_display_col, text, 0, 0, true, false, false};
    if (const label_edges *edges = range.m_label->get_edge_info(int(range.m_original_idx))) {
      label.m_has_in_edge = edges->incoming_edge_p(int(range.m_original_idx));
      label.m_has_out_edge = edges->outgoing_edge_p(int(range.m_original_idx));
    }
    // Escape sequences in a label take no room.
    text_art::style_registry registry;
    text_art::styled_string styled(registry, text.m_buffer);
    label.m_display_width = size_t(styled.calc_canvas_width());
    labels.safe_push(label);
  }
  if (labels.is_empty())
    return;
  labels.qsort(compare_row_labels);

  // From the right: a label that would reach the next one moves a line
  // down, so the leftmost labels end lowest. The decoration of a leaving
  // edge counts as part of its label.
  int max_label_line = 1;
  int in_edge_line = -1;
  int64_t next_column = INT_MAX;
  for (unsigned i = labels.length(); i-- > 0;) {
    row_label &label = labels[i];
    int64_t width = int64_t(label.m_display_width);
    if (links && label.m_has_out_edge)
      width += OUT_EDGE_WIDTH;
    if (label.m_column + width >= next_column) {
      max_label_line++;
      if (label.m_column == next_column)
        label.m_has_vbar = false;
    }
    label.m_label_line = max_label_line;
    if (links && label.m_has_in_edge)
      in_edge_line = max_label_line;
    next_column = label.m_column;
  }

  for (int label_line = 0; label_line <= max_label_line; label_line++) {
    if (label_line == in_edge_line) {
      VQ_ASSERT_IN(links, "print_any_labels");
      m_link_lhs_state = EDGE_MARGIN_TO_LABEL;
    }
    start_margin_line(' ');
    int column = m_x_offset_display + 1;
    for (row_label &label : labels) {
      if (label.m_label_line < label_line)
        break;
      if (label.m_label_line == label_line) {
        VQ_ASSERT_IN(column <= label.m_column, "print_any_labels");
        if (label_line == in_edge_line) {
          m_colorizer.begin_state(0);
          for (; column < label.m_column - 1; column++)
            put_glyph(text_art::theme::EDGE_HLINE_1);
          if (column == label.m_column - 1) {
            pp_char(m_pp, '>');
            column++;
          }
          m_colorizer.set_normal_text();
          m_link_lhs_state = EDGE_MARGIN_NONE;
          in_edge_line = -1;
        } else {
          advance_to_column(column, label.m_column, true);
        }
        VQ_ASSERT_IN(column == label.m_column, "print_any_labels");
        if (!m_is_path)
          set_range_color(unsigned(label.m_range_idx));
        pp_string(m_pp, label.m_text.m_buffer);
        m_colorizer.set_normal_text();
        column += int(label.m_display_width);
        if (links && label.m_has_out_edge) {
          m_colorizer.begin_state(0);
          pp_char(m_pp, ' ');
          put_glyph(text_art::theme::EDGE_HLINE_1);
          pp_char(m_pp, '>');
          put_glyph(text_art::theme::EDGE_HLINE_1);
          put_glyph(text_art::theme::EDGE_CORNER_DOWN_LEFT);
          m_colorizer.set_normal_text();
          m_link_rhs_column = column + OUT_EDGE_WIDTH - 1;
          column += OUT_EDGE_WIDTH;
        }
      } else if (label.m_has_vbar) {
        VQ_ASSERT_IN(column <= label.m_column, "print_any_labels");
        advance_to_column(column, label.m_column, true);
        set_range_color(unsigned(label.m_range_idx));
        pp_char(m_pp, '|');
        m_colorizer.set_normal_text();
        column++;
      }
    }
    if (m_link_rhs_column != -1 && column < m_link_rhs_column) {
      advance_to_column(column, m_link_rhs_column, true);
      m_colorizer.begin_state(0);
      put_glyph(text_art::theme::EDGE_VLINE);
    }
    end_row();
  }

  if (m_link_rhs_column != -1)
    print_edge_down_row();

  for (row_label &label : labels)
    if (label.m_text.m_owned)
      free(label.m_text.m_buffer);
}

}  // namespace quoting
