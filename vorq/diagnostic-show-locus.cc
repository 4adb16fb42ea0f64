// Entry into source quoting and the construction of a quote's layout: which
// ranges and fix-it hints are shown, the line spans, the margin, the
// horizontal offset and the ruler.

#include "vorq/diagnostic-show-locus.h"

#include "util/check.h"
#include "util/sort.h"
#include "vorq/diagnostic-text.h"
#include "vorq/input.h"
#include "vorq/quote-layout.h"

namespace quoting {

// A span is an inclusive range of lines, so a one-line span has equal bounds; reversed bounds fail
// the assertion.
line_span::line_span(uint32_t first_line, uint32_t last_line)
    : m_first_line(first_line), m_last_line(last_line)
{
  VQ_ASSERT_IN(first_line <= last_line, "line_span");
}

static int compare_unsigned(uint32_t a, uint32_t b)
{
  return a < b ? -1 : a > b ? 1 : 0;
}

// Orders by first line and then by last line, so calculate_line_spans can merge overlapping
// candidates in one pass from the left.
int line_span::comparator(const void *a, const void *b)
{
  const line_span *x = static_cast<const line_span *>(a);
  const line_span *y = static_cast<const line_span *>(b);
  int first = compare_unsigned(x->m_first_line, y->m_first_line);
  return first != 0 ? first : compare_unsigned(x->m_last_line, y->m_last_line);
}

static int compare_fixit_starts(const void *a, const void *b)
{
  const fixit_hint *x = *static_cast<const fixit_hint *const *>(a);
  const fixit_hint *y = *static_cast<const fixit_hint *const *>(b);
  return (int)(x->get_start_loc() - y->get_start_loc());
}

// Builds the plan in a fixed order: ranges, then fix-it hints, then line spans from both, then the
// margin width from the last span, then the horizontal offset from that width. Each step reads
// what the earlier ones stored.
layout::layout(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
               quote_effects *effects)
    : m_options(&context->m_quote_options), m_line_table(richloc->get_line_table()),
      m_file_cache(*get_file_cache(context)), m_pp(pp ? pp : context->m_printer),
      m_theme(context->m_diagram_theme ? *context->m_diagram_theme : m_fallback_theme),
      m_effects(effects), m_policy(make_policy(*context, *richloc)), m_richloc(*richloc),
      m_primary_loc(richloc->get_range_loc(0)), m_exploc(richloc->get_expanded_range(0)),
      m_exploc_display_col(0), m_colorizer(m_pp, kind), m_is_path(kind == kind_path),
      m_linenum_width(0), m_x_offset_display(0), m_link_lhs_state(EDGE_MARGIN_NONE),
      m_link_rhs_column(-1)
{
  m_exploc_display_col = first_display_column(m_exploc);
  int num_ranges = richloc->get_num_locations();
  m_layout_ranges.reserve(unsigned(num_ranges));
  m_fixit_hints.reserve(unsigned(richloc->get_num_fixit_hints()));
  m_line_spans.reserve(unsigned(num_ranges) + 1);
  // -1 is "no edge"; any other column, 0 included, is an edge to draw.
  if (m_options->m_show_event_links && effects && effects->m_entry_edge_column >= 0)
    m_link_rhs_column = effects->m_entry_edge_column;

  // Range 0 is added when no ranges are stored yet, so the compatibility checks inside shrink it
  // to its caret rather than dropping it, and it becomes the primary.
  for (int i = 0; i < num_ranges; i++)
    maybe_add_location_range(richloc->get_location_range(i), unsigned(i), false);

  // Keeps only hints whose start and end both lie in the primary location's file; hints in other
  // files are not shown by this quote.
  for (int i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc->get_fixit_hint(i);
    if (expand_location(hint->get_start_loc()).file == m_exploc.file &&
        expand_location(hint->get_next_loc()).file == m_exploc.file)
      m_fixit_hints.safe_push(hint);
  }
  m_fixit_hints.qsort(compare_fixit_starts);

  calculate_line_spans();
  calculate_linenum_width();
  calculate_x_offset_display();
}

layout::~layout()
{
  m_colorizer.finish();
}

// The first display column of the character at the location's byte column,
// so that a wide or escaped character under a caret is covered from its start.
int layout::first_display_column(expanded_location exploc) const
{
  return location_display_span(m_file_cache, exploc, m_policy).m_first;
}

// Returns whether the range was stored. It is rejected when its start or finish, or the caret of a
// caret range, lies outside the primary file. After the first range, it is also rejected when a
// caret range is incompatible with the primary. With restrict_to_current_line_spans, a range whose
// lines fall outside the spans already computed is refused, so the caller can test a location
// without widening the quote.
bool layout::maybe_add_location_range(const location_range *loc_range, unsigned original_idx,
                                      bool restrict_to_current_line_spans)
{
  VQ_ASSERT_IN(loc_range, "maybe_add_location_range");
  source_extent extent = get_location_extent(m_line_table, loc_range->m_location);
  expanded_location start = client_expand_location(m_line_table, extent.m_start, POINT_START);
  expanded_location finish = client_expand_location(m_line_table, extent.m_finish, POINT_FINISH);
  expanded_location caret =
      client_expand_location(m_line_table, loc_range->m_location, POINT_CARET);

  if (start.file != m_exploc.file || finish.file != m_exploc.file)
    return false;
  if (loc_range->m_display_kind == RANGE_WITH_CARET) {
    if (caret.file != m_exploc.file)
      return false;
    if (m_layout_ranges.length() > 0 &&
        !compatible_locations_p(loc_range->m_location, m_primary_loc))
      return false;
  }

  range_display kind = loc_range->m_display_kind;
  // A column of 0 means the column is unknown, so only the whole lines are marked.
  if (start.column == 0 || finish.column == 0 || caret.column == 0)
    kind = LINES_ONLY;

  range_point start_point = {uint32_t(start.line), start.column, first_display_column(start)};
  // The finish covers its whole character, whichever of its bytes it names.
  range_point finish_point = {uint32_t(finish.line), finish.column,
                              location_display_span(m_file_cache, finish, m_policy).m_last};
  range_point caret_point = {uint32_t(caret.line), caret.column, first_display_column(caret)};

  // A reversed range, or one whose ends are incompatible with the primary, cannot be drawn as an
  // underline.
  if (start.line > finish.line || !compatible_locations_p(extent.m_start, m_primary_loc) ||
      !compatible_locations_p(extent.m_finish, m_primary_loc)) {
    // The primary range shrinks to its caret; any other range is dropped.
    if (m_layout_ranges.length() > 0)
      return false;
    start_point = caret_point;
    finish_point = caret_point;
  }

  if (restrict_to_current_line_spans) {
    if (!line_in_spans_p(uint32_t(start.line)) || !line_in_spans_p(uint32_t(finish.line)))
      return false;
    if (loc_range->m_display_kind == RANGE_WITH_CARET && !line_in_spans_p(uint32_t(caret.line)))
      return false;
  }

  layout_range range = {start_point, finish_point, kind,
                        caret_point, original_idx, loc_range->m_label};
  m_layout_ranges.safe_push(range);
  return true;
}

bool layout::line_in_spans_p(uint32_t line)
{
  for (const line_span &span : m_line_spans)
    if (span.contains_line_p(line))
      return true;
  return false;
}

// Loops until both locations are resolved out of macro expansions. Ad hoc locations are replaced
// by their underlying locations. A reserved location matches only itself. Two different ordinary
// maps match when they name the same file. Different maps where either one is a macro map never
// match. Within one macro map, both locations are stepped toward their spelling and the loop tests
// again.
bool layout::compatible_locations_p(location_t a, location_t b) const
{
  for (;;) {
    if (IS_ADHOC_LOC(a))
      a = get_location_from_adhoc_loc(m_line_table, a);
    if (IS_ADHOC_LOC(b))
      b = get_location_from_adhoc_loc(m_line_table, b);
    if (a < RESERVED_LOCATION_COUNT || b < RESERVED_LOCATION_COUNT)
      return a == b;
    const line_map *map_a = linemap_find_map(m_line_table, a);
    const line_map *map_b = linemap_find_map(m_line_table, b);
    VQ_ASSERT(map_a && map_b);
    if (map_a != map_b) {
      if (linemap_is_macro_map(map_a) || linemap_is_macro_map(map_b))
        return false;
      return linemap_check_ordinary(map_a)->file_name == linemap_check_ordinary(map_b)->file_name;
    }
    if (!linemap_is_macro_map(map_a))
      return true;
    // Within one expansion: tokens from the definition and tokens from the
    // arguments are far apart in the source; otherwise step toward spelling.
    if (linemap_from_macro_definition_p(m_line_table, a) !=
        linemap_from_macro_definition_p(m_line_table, b))
      return false;
    const macro_map *map = linemap_check_macro(map_a);
    a = linemap_macro_map_loc_unwind_toward_spelling(m_line_table, map, a);
    b = linemap_macro_map_loc_unwind_toward_spelling(m_line_table, map, b);
  }
}

void layout::calculate_line_spans()
{
  inline_vec<line_span> candidates;
  candidates.safe_push(line_span(uint32_t(m_exploc.line), uint32_t(m_exploc.line)));
  for (const layout_range &range : m_layout_ranges)
    candidates.safe_push(line_span(range.m_start.m_line, range.m_finish.m_line));
  for (const fixit_hint *hint : m_fixit_hints) {
    uint32_t first = uint32_t(expand_location(hint->get_start_loc()).line);
    uint32_t last = uint32_t(expand_location(hint->get_next_loc()).line);
    // The line before an inserted line is shown too.
    if (hint->ends_in_newline_p() && first > 1)
      first--;
    candidates.safe_push(line_span(first, last));
  }
  candidates.qsort(line_span::comparator);

  uint64_t gap = m_options->m_show_line_numbers ? 1 : 0;
  m_line_spans.safe_push(candidates[0]);
  for (unsigned i = 1; i < candidates.length(); i++) {
    const line_span &next = candidates[i];
    line_span &current = m_line_spans.last();
    if (uint64_t(next.get_first_line()) <= uint64_t(current.get_last_line()) + 1 + gap) {
      if (next.get_last_line() > current.get_last_line())
        current = line_span(current.get_first_line(), next.get_last_line());
    } else {
      m_line_spans.safe_push(next);
    }
  }

  // The merged spans must be strictly ordered and separated by at least one omitted line, which
  // the gap row or span header stands for.
  VQ_ASSERT_IN(m_line_spans.length() > 0, "calculate_line_spans");
  for (unsigned i = 1; i < m_line_spans.length(); i++) {
    const line_span &prev = m_line_spans[i - 1];
    const line_span &next = m_line_spans[i];
    VQ_ASSERT_IN(prev.get_first_line() < next.get_first_line(), "calculate_line_spans");
    VQ_ASSERT_IN(uint64_t(prev.get_last_line()) + 1 < uint64_t(next.get_first_line()),
                 "calculate_line_spans");
  }
}

// Uses the digits of the last line shown, so every line number fits. Several spans widen it to at
// least 3. A larger m_min_margin_width sets it to one less than that minimum: 2 digits with a
// minimum of 5 give 4.
void layout::calculate_linenum_width()
{
  int last_line = int(m_line_spans.last().get_last_line());
  m_linenum_width = num_digits(last_line < 0 ? 0 : last_line);
  if (m_line_spans.length() > 1 && m_linenum_width < 3)
    m_linenum_width = 3;
  int min_width = m_options->m_min_margin_width;
  if (min_width > m_linenum_width)
    m_linenum_width = min_width - 1;
}

// Scrolls the quote left just enough that the primary caret, plus a right margin of up to
// CARET_LINE_MARGIN columns, fits in the width. With width 80, margin 6, caret at 100 and right
// margin 10, the offset is 100 + 6 - (80 - 10) = 36. An offset that would leave fewer than 2
// columns of the line is dropped to 0.
void layout::calculate_x_offset_display()
{
  m_x_offset_display = 0;
  int64_t max_width = m_options->m_width;
  if (max_width == 0)
    return;
  byte_span line = m_file_cache.fetch_source_line(m_exploc.file, m_exploc.line);
  if (!line)
    return;
  int length = get_line_bytes_without_trailing_whitespace(line.get_buffer(), int(line.length()));
  int64_t eol = cpp_display_width(line.get_buffer(), size_t(length), m_policy);
  int64_t caret = m_exploc_display_col;
  // With no known caret column, or a caret past the end of the line, there is nothing to keep in
  // view.
  if (caret == 0 || caret > eol)
    return;
  // The left margin is the line-number width plus 3 columns when numbers are shown, otherwise 1
  // column.
  int64_t margin = m_options->m_show_line_numbers ? m_linenum_width + 3 : 1;
  if (eol + margin <= max_width)
    return;
  int64_t right_margin = eol - caret < CARET_LINE_MARGIN ? eol - caret : CARET_LINE_MARGIN;
  // When the right margin alone fills the width, no offset can help, so the line is left
  // unscrolled.
  if (right_margin + margin >= max_width)
    return;
  if (caret + margin > max_width - right_margin) {
    int64_t offset = caret + margin - (max_width - right_margin);
    m_x_offset_display = eol - offset < 2 ? 0 : int(offset);
  }
}

// Picks the location named by a span's header: the primary if the span holds its line, else the
// first range starting in it, else the first fix-it starting in it. Each span was built from one
// of these, so the assertion marks a span with no source.
expanded_location layout::get_expanded_location(const line_span &span)
{
  if (span.contains_line_p(uint32_t(m_exploc.line)))
    return m_exploc;
  for (const layout_range &range : m_layout_ranges)
    if (span.contains_line_p(range.m_start.m_line)) {
      expanded_location where = m_exploc;
      where.line = int(range.m_start.m_line);
      where.column = range.m_start.m_byte_col;
      return where;
    }
  for (const fixit_hint *hint : m_fixit_hints) {
    expanded_location where = expand_location(hint->get_start_loc());
    if (span.contains_line_p(uint32_t(where.line)))
      return where;
  }
  report_failed_assertion(__FILE__, __LINE__, "get_expanded_location");
}

// A row of dots as wide as the number column and its separator stands for the lines skipped
// between spans.
void layout::print_gap_in_line_numbering()
{
  VQ_ASSERT(m_options->m_show_line_numbers);
  pp_put_prefix(m_pp);
  for (int i = 0; i < m_linenum_width + 1; i++)
    pp_char(m_pp, '.');
  pp_line_break(m_pp);
}

// Rows of column numbers above the quote: hundreds (only when the columns
// reach 100), tens at every tenth column, units at every column. A ruler
// spans the output's width, so without a width limit there is none.
void layout::print_ruler()
{
  if (m_options->m_width <= 0 || m_options->m_width == INT_MAX)
    return;
  int64_t last = int64_t(m_options->m_width) + m_x_offset_display;
  int64_t first = int64_t(m_x_offset_display) + 1;
  struct ruler_row {
    int64_t divisor;
    bool every_column;
  };
  static const ruler_row rows[] = {{100, false}, {10, false}, {1, true}};
  for (const ruler_row &row : rows) {
    if (row.divisor == 100 && last <= 99)
      continue;
    start_margin_line(' ');
    for (int64_t c = first; c <= last; c++)
      if (row.every_column || c % 10 == 0)
        pp_char(m_pp, '0' + int((c / row.divisor) % 10));
      else
        pp_char(m_pp, ' ');
    end_row();
  }
}

}  // namespace quoting

using quoting::layout;

// Entry point for quoting. It builds the plan, then prints each line span in turn. With line
// numbers, spans are separated by gap rows. Without them, each later span gets a header from
// span_header_hook, and so does the first span when the primary line lies after it. The edge
// column still open at the end goes back through effects, so the next range of a path can continue
// the link.
void quote_source_lines(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
                        quote_effects *effects)
{
  layout plan(context, richloc, kind, pp, effects);
  // The ruler is printed by the quote, not by the plan: a trial plan (of
  // add_location_if_nearby) prints nothing.
  if (context->m_quote_options.m_show_ruler)
    plan.print_ruler();
  bool line_numbers = context->m_quote_options.m_show_line_numbers;
  for (unsigned i = 0; i < plan.get_num_line_spans(); i++) {
    const quoting::line_span &span = plan.get_line_span(i);
    if (line_numbers) {
      if (i > 0)
        plan.print_gap_in_line_numbering();
    } else if (i > 0 || uint32_t(plan.get_primary_point().line) > span.get_last_line()) {
      context->span_header_hook(context, plan.get_expanded_location(span));
    }
    for (uint64_t row = span.get_first_line(); row <= span.get_last_line(); row++)
      plan.print_row(uint32_t(row));
  }
  if (effects)
    effects->m_exit_edge_column = plan.get_pending_edge_column();
}

// Records the primary location as the last shown before quoting, so a following report at the same
// bare location is not quoted again.
void show_locus_if_changed(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
                           quote_effects *effects)
{
  location_t loc = richloc->get_range_loc(0);
  if (!context->m_quote_options.m_enabled || loc < RESERVED_LOCATION_COUNT)
    return;
  // Only a single unlabeled location with no fix-its is skipped when repeated; anything extra is
  // quoted again.
  if (loc == context->m_last_shown_location && richloc->get_num_fixit_hints() == 0 &&
      richloc->get_num_locations() == 1 && richloc->get_location_range(0)->m_label == nullptr)
    return;
  context->m_last_shown_location = loc;
  quote_source_lines(context, richloc, kind, pp, effects);
}

// Tests the location against a trial plan of the rich location as it stands, with no printer or
// effects. The location is appended as a range without a caret only when the trial accepts it.
// With restrict_to_shown, it must also lie within the lines the quote already shows.
bool add_location_if_nearby(rich_location *richloc, diag_context *context, location_t loc,
                            bool restrict_to_shown, const source_label *label)
{
  layout trial(context, richloc, kind_error, nullptr, nullptr);
  location_range candidate = {loc, RANGE_NO_CARET, nullptr, nullptr};
  if (!trial.maybe_add_location_range(&candidate, 0, restrict_to_shown))
    return false;
  richloc->append_range(loc, RANGE_NO_CARET, label);
  return true;
}
