/*
 * Prints a diagnostic path, a sequence of events, as text in the style the context selects:
 * nothing, one note per event, or inline quotes. In the inline style, event_range_summary walks
 * the events once. Each thread gets a thread_summary, and runs of consecutive events that share
 * thread, function and stack depth, and that pass the location checks, are grouped into one
 * path_event_range. The rich location of a range labels every event in it.
 * print_swimlane_for_event_range then prints the ranges in path order, giving each thread its own
 * thread_event_printer, which tracks the indent and the bar column of each stack depth and draws
 * calls and returns. Per-line link information records the edges between events and limits which
 * events can share a quote.
 */
#include "vorq/diagnostic-path-print.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-show-locus.h"
#include "vorq/diagnostic-text.h"
#include "vorq/diagnostic.h"
#include "vorq/pretty-print.h"
#include "vorq/text-art/theme.h"

namespace {

// Frees a label text the caller was given ownership of.
void release(label_string &text)
{
  // Only owned buffers are freed. The text is then reset to an empty label, so a second release
  // does nothing.
  if (text.m_owned)
    free(text.m_buffer);
  text = label_string();
}

// The description of an event; a path must describe every event.
label_string event_description(const diag_event &event, bool colorize)
{
  label_string text = event.description_text(colorize);
  VQ_ASSERT_IN(text.m_buffer, "event_description");
  return text;
}

location_t pure_location(location_t loc)
{
  // Reserved locations are returned as they are, without asking the line table.
  return loc < RESERVED_LOCATION_COUNT ? loc : get_pure_location(line_table, loc);
}

bool known_location_p(location_t loc)
{
  return pure_location(loc) >= RESERVED_LOCATION_COUNT;
}

}  // namespace

// ---------------------------------------------------------------------------
// Threads and labels.

thread_summary::thread_summary(const diag_path &path, int thread_id, unsigned swimlane_index)
    : m_path(path), m_name(path.thread_at(thread_id).thread_name(false)),
      m_swimlane_index(swimlane_index)
{
}

thread_summary::~thread_summary()
{
  release(m_name);
  // Only the vector storage goes here; the same range pointers are also held in the summary's
  // m_ranges.
  m_ranges.discard_storage();
}

// True when any range lies in another function than the first range, or at another depth. An empty
// thread gives false. Two ranges at depth 1 in one function give false; depths 1 and 2 give true.
bool thread_summary::interprocedural_p() const
{
  vec<path_event_range *> ranges = m_ranges;
  if (ranges.is_empty())
    return false;
  const path_event_range *first = ranges[0];
  for (path_event_range *range : ranges)
    if (!m_path.events_in_same_function_p(first->m_start_idx, range->m_start_idx) ||
        range->m_stack_depth != first->m_stack_depth)
      return true;
  return false;
}

label_string path_event_label::get_text(int range_index) const
{
  // Label numbers count from the start of the range: in a range that starts at event 4, label 2 is
  // event 6.
  int index = m_range.m_start_idx + range_index;
  const diag_event &event = m_range.m_path.event_at(index);
  pp_printer pp;
  pp.m_show_color = m_range.m_colorize;
  pp_print_fmt(&pp, "%@ ", &index);
  // The warning sign goes in front only for a danger verb, and only when the theme allows emoji.
  if (event.get_meaning().m_verb == VERB_DANGER && m_range.m_allow_emoji) {
    pp_utf8_char(&pp, 0x26A0);
    pp_utf8_char(&pp, 0xFE0F);
    pp_string(&pp, "  ");
  }
  label_string description = event_description(event, m_range.m_colorize);
  pp_string(&pp, description.m_buffer);
  release(description);
  return label_string::take(strdup_or_die(pp_formatted_text(&pp)));
}

const label_edges *path_event_label::get_edge_info(int) const
{
  return &m_range.m_edges;
}

bool path_label_edges::incoming_edge_p(int range_index) const
{
  int index = m_range.m_start_idx + range_index;
  // Event 0 has no event before it, so it never has an incoming edge.
  return index > 0 && m_range.m_path.event_at(index - 1).links_to_next_p();
}

bool path_label_edges::outgoing_edge_p(int range_index) const
{
  return m_range.m_path.event_at(m_range.m_start_idx + range_index).links_to_next_p();
}

// ---------------------------------------------------------------------------
// Ranges.

path_event_range::path_event_range(diag_context &context, const diag_path &path, int first_index,
                                   thread_summary &thread, bool show_event_links)
    : m_context(context), m_path(path), m_initial_event(path.event_at(first_index)),
      m_logical_loc(m_initial_event.event_logical_location()),
      m_stack_depth(m_initial_event.stack_depth()), m_start_idx(first_index),
      m_end_idx(first_index), m_label(*this), m_edges(*this),
      m_colorize(context.m_printer->m_show_color),
      m_allow_emoji(context.m_diagram_theme && context.m_diagram_theme->allows_emoji()),
      m_richloc(line_table, m_initial_event.event_location(), &m_label),
      m_thread_id(m_initial_event.event_thread_id()), m_thread(thread),
      m_show_event_links(show_event_links)
{
  if (!m_show_event_links)
    return;
  expanded_location where = expand_location(m_initial_event.event_location());
  line_link_info &info = link_info_for(where.line);
  // A range opens with an incoming edge when the previous event of this thread links forward to
  // it.
  if (thread.m_last_event && thread.m_last_event->links_to_next_p())
    info.m_has_in_edge = true;
  if (m_initial_event.links_to_next_p())
    info.m_has_out_edge = true;
  // Both column bounds start at the first label's column and then widen as events join.
  info.m_min_label_col = where.column;
  info.m_max_label_col = where.column;
}

line_link_info &path_event_range::link_info_for(int line)
{
  unsigned key = unsigned(line);
  if (line_link_info *info = m_line_links.get(key))
    return *info;
  // A line seen for the first time gets default link info, and the caller is given the stored
  // entry.
  m_line_links.put(key, line_link_info());
  return *m_line_links.get(key);
}

// Whether the event's label can join this range's quote without its links
// crossing the links of the labels already on the line.
bool path_event_range::can_add_label_for_event_p(int index, int line, int column)
{
  // The check reads the previous event. The summary calls maybe_add_event only once a range
  // exists, so the index is at least 1 here.
  VQ_ASSERT_IN(index > 0, "can_add_label_for_event_p");
  const line_link_info &info = link_info_for(line);
  bool in = m_path.event_at(index - 1).links_to_next_p();
  bool out = m_path.event_at(index).links_to_next_p();
  // A line with an incoming edge refuses labels to the left of its leftmost label and refuses a
  // second incoming edge; outgoing edges are handled the same way on the right. With an incoming
  // edge at column 10, an event at column 8 is refused.
  if (info.m_has_in_edge && (column < info.m_min_label_col || in))
    return false;
  if (info.m_has_out_edge && (column > info.m_max_label_col || out))
    return false;
  // An incoming edge must reach the leftmost label, and the event it comes from must be on an
  // earlier line.
  if (in) {
    if (column > info.m_min_label_col)
      return false;
    expanded_location previous = expand_location(m_path.event_at(index - 1).event_location());
    if (previous.line >= line)
      return false;
  }
  if (out && column < info.m_max_label_col)
    return false;
  return true;
}

bool path_event_range::maybe_add_event(int index, bool check_locations)
{
  const diag_event &event = m_path.event_at(index);
  // The event must be in the range's thread, in the same function as the range's first event, and
  // at the same depth.
  if (event.event_thread_id() != m_thread_id ||
      !m_path.events_in_same_function_p(m_start_idx, index) || event.stack_depth() != m_stack_depth)
    return false;
  location_t first_loc = m_initial_event.event_location();
  location_t loc = event.event_location();
  if (check_locations) {
    // When locations are checked, reserved and macro locations never join a range; either kind
    // starts a new one.
    if (first_loc < RESERVED_LOCATION_COUNT || loc < RESERVED_LOCATION_COUNT)
      return false;
    if (linemap_is_macro_location(line_table, first_loc) ||
        linemap_is_macro_location(line_table, loc))
      return false;
  }
  expanded_location where = {};
  if (m_show_event_links) {
    where = expand_location(loc);
    if (!can_add_label_for_event_p(index, where.line, where.column))
      return false;
  }
  // The link check comes before this call, so a refused event leaves the rich location unchanged.
  if (check_locations && !add_location_if_nearby(&m_richloc, &m_context, loc, false, &m_label))
    return false;
  m_end_idx = index;
  // Recorded so the thread's next range can tell whether it starts with an incoming edge.
  m_thread.m_last_event = &event;
  if (m_show_event_links) {
    line_link_info &info = link_info_for(where.line);
    if (m_path.event_at(index - 1).links_to_next_p())
      info.m_has_in_edge = true;
    if (event.links_to_next_p())
      info.m_has_out_edge = true;
    if (where.column < info.m_min_label_col)
      info.m_min_label_col = where.column;
    if (where.column > info.m_max_label_col)
      info.m_max_label_col = where.column;
  }
  return true;
}

void path_event_range::print(text_output_format &format, pp_printer *pp,
                             quote_effects *effects) const
{
  diag_context &context = format.m_context;
  location_t initial_loc = m_initial_event.event_location();
  bool known = known_location_p(initial_loc);
  // A range without a location has no file to announce.
  if (context.m_quote_options.m_enabled && known) {
    expanded_location where = expand_location_spelling(initial_loc);
    if (where.file != expand_location(context.m_last_shown_location).file)
      context.span_header_hook(&context, where);
  }
  // With no known location, each event prints as its id and description, with no quote.
  if (!known) {
    for (int i = m_start_idx; i <= m_end_idx; i++) {
      label_string description = event_description(m_path.event_at(i), m_colorize);
      pp_print_fmt(pp, " %@: %s", &i, description.m_buffer);
      pp_line_break(pp);
      release(description);
    }
    return;
  }
  // A copy is made because this method is const and the quote is shown through a pointer the
  // callee can change.
  rich_location richloc(m_richloc);
  show_locus_if_changed(&context, &richloc, kind_path, pp, effects);
  if (linemap_is_macro_location(line_table, initial_loc)) {
    // Macro locations never join a range when locations are checked, so a range that starts at one
    // holds one event.
    VQ_ASSERT_IN(m_start_idx == m_end_idx, "path_event_range::print");
    print_macro_expansion_notes(&format, initial_loc);
  }
}

// ---------------------------------------------------------------------------
// The summary.

event_range_summary::event_range_summary(text_output_format &format, const diag_path &path,
                                         bool check_locations, bool show_event_links)
    : m_path(path)
{
  // This is the last range made in any thread. A new thread always starts a new range, because
  // maybe_add_event checks the thread id.
  path_event_range *current = nullptr;
  for (int i = 0; i < path.num_events(); i++) {
    const diag_event &event = path.event_at(i);
    thread_summary &thread = get_or_create_thread_summary(event.event_thread_id());
    int depth = event.stack_depth();
    if (depth < thread.m_min_depth)
      thread.m_min_depth = depth;
    if (depth > thread.m_max_depth)
      thread.m_max_depth = depth;
    if (current && current->maybe_add_event(i, check_locations))
      continue;
    current = new path_event_range(format.m_context, path, i, thread, show_event_links);
    m_ranges.safe_push(current);
    thread.m_ranges.safe_push(current);
    thread.m_last_event = &event;
  }
}

thread_summary &event_range_summary::get_or_create_thread_summary(int thread_id)
{
  VQ_ASSERT_IN(thread_id >= 0, "get_or_create_thread_summary");
  if (thread_summary **found = m_threads_by_id.get(unsigned(thread_id)))
    return **found;
  // A thread's swimlane index is the number of threads seen before it, so lanes follow first
  // appearance and match the printers' vector in print_swimlane_for_event_range.
  thread_summary *thread = new thread_summary(m_path, thread_id, m_thread_summaries.length());
  m_thread_summaries.safe_push(thread);
  m_threads_by_id.put(unsigned(thread_id), thread);
  return *thread;
}

// ---------------------------------------------------------------------------
// The swimlanes.

namespace {

// The drawing state of one thread while its ranges are printed.
class thread_event_printer {
public:
  explicit thread_event_printer(const thread_summary &thread)
      : m_thread(thread), m_interprocedural(thread.interprocedural_p())
  {
  }

  void print_range(pp_printer *pp, text_output_format &format, const path_event_range &range,
                   quote_effects *effects, bool show_depths);

private:
  // The stack's vertical bar at a column, as a new string.
  char *bar_text(int column) const;
  void print_bar_line(pp_printer *pp, int column) const;
  void print_return(pp_printer *pp, int bar_column) const;
  const path_event_range *next_range_of_thread() const;
  const text_art::theme &theme(const diag_context &context) const;
  void glyph(pp_printer *pp, text_art::theme::glyph_kind kind) const;

  const thread_summary &m_thread;
  bool m_interprocedural;
  // Ranges start two columns in.
  int m_cur_indent = 2;
  // The column of the bar of each stack depth; depths -1 and -2 cannot be
  // keys.
  hash_map<int, int, int_hash<int, -1, -2>> m_vbar_column_for_depth;
  // The position, within the thread's ranges, of the range being printed.
  unsigned m_num_printed = 0;
  const text_art::theme *m_theme = nullptr;
  // Empty until print_range sets the colour codes.
  const char *m_path_start = "";
  const char *m_path_stop = "";
  text_art::ascii_art_theme m_fallback_theme;
};

void indent(pp_printer *pp, int n)
{
  for (int i = 0; i < n; i++)
    pp_char(pp, ' ');
}

const text_art::theme &thread_event_printer::theme(const diag_context &context) const
{
  if (context.m_diagram_theme)
    return *context.m_diagram_theme;
  return m_fallback_theme;
}

void thread_event_printer::glyph(pp_printer *pp, text_art::theme::glyph_kind kind) const
{
  pp_utf8_char(pp, m_theme->get_cppchar(kind));
}

char *thread_event_printer::bar_text(int column) const
{
  pp_printer bar;
  indent(&bar, column);
  pp_string(&bar, m_path_start);
  glyph(&bar, text_art::theme::STACK_VLINE);
  pp_string(&bar, m_path_stop);
  return strdup_or_die(pp_formatted_text(&bar));
}

void thread_event_printer::print_bar_line(pp_printer *pp, int column) const
{
  char *bar = bar_text(column);
  pp_string(pp, bar);
  free(bar);
  pp_line_break(pp);
}

const path_event_range *thread_event_printer::next_range_of_thread() const
{
  vec<path_event_range *> ranges = m_thread.m_ranges;
  // The range being printed is at m_num_printed, so the one after it is at m_num_printed + 1.
  return m_num_printed + 1 < ranges.length() ? ranges[m_num_printed + 1] : nullptr;
}

void thread_event_printer::print_return(pp_printer *pp, int bar_column) const
{
  indent(pp, bar_column);
  pp_string(pp, m_path_start);
  glyph(pp, text_art::theme::RETURN_TIP);
  // The run spans from the bar to the current indent: with bar 4 and indent 9 it has 6 segments.
  if (m_cur_indent >= bar_column)
    for (int i = 0; i < m_cur_indent - bar_column + 1; i++)
      glyph(pp, text_art::theme::RETURN_RUN);
  glyph(pp, text_art::theme::RETURN_ELBOW);
  pp_string(pp, m_path_stop);
  pp_line_break(pp);
}

void thread_event_printer::print_range(pp_printer *pp, text_output_format &format,
                                       const path_event_range &range, quote_effects *effects,
                                       bool show_depths)
{
  m_theme = &theme(format.m_context);
  m_path_start = colorize_begin(pp->m_show_color, "path");
  m_path_stop = colorize_end(pp->m_show_color);

  indent(pp, m_cur_indent);
  vec<path_event_range *> ranges = m_thread.m_ranges;
  // A range deeper than the thread's previous range is a call. The elbow, two runs, the tip and a
  // space take 5 columns, so an indent of 2 becomes 7.
  if (m_num_printed > 0 && range.m_stack_depth > ranges[m_num_printed - 1]->m_stack_depth) {
    VQ_ASSERT_IN(m_interprocedural, "print_range");
    pp_string(pp, m_path_start);
    glyph(pp, text_art::theme::CALL_ELBOW);
    glyph(pp, text_art::theme::CALL_RUN);
    glyph(pp, text_art::theme::CALL_RUN);
    glyph(pp, text_art::theme::CALL_TIP);
    pp_string(pp, m_path_stop);
    pp_char(pp, ' ');
    m_cur_indent += 5;
  }

  if (range.m_logical_loc) {
    label_string name = range.m_logical_loc->name_for_path();
    if (name.m_buffer)
      pp_print_fmt(pp, "%qs: ", name.m_buffer);
    release(name);
  }
  // Events are numbered from 1 here: a range of events 0 to 2 prints "events 1-3".
  if (range.m_start_idx == range.m_end_idx)
    pp_print_fmt(pp, "event %i", range.m_start_idx + 1);
  else
    pp_print_fmt(pp, "events %i-%i", range.m_start_idx + 1, range.m_end_idx + 1);
  if (show_depths)
    pp_print_fmt(pp, " (depth %i)", range.m_stack_depth);
  pp_line_break(pp);

  // The bar is made the prefix of every line while the quote prints, so the quote sits to the
  // right of the stack bar; the caller's prefix and rule come back afterwards.
  if (m_interprocedural) {
    print_bar_line(pp, m_cur_indent + 2);
    char *saved_prefix = pp_release_prefix(pp);
    int saved_rule = pp->m_prefix_rule;
    pp_replace_prefix(pp, bar_text(m_cur_indent + 2));
    pp->m_prefix_rule = PREFIX_EVERY_LINE;
    range.print(format, pp, effects);
    pp_replace_prefix(pp, saved_prefix);
    pp->m_prefix_rule = saved_rule;
    print_bar_line(pp, m_cur_indent + 2);
  } else {
    range.print(format, pp, effects);
  }

  if (const path_event_range *next = next_range_of_thread()) {
    // Going back to a shallower depth draws the return to that depth's recorded bar and sets the
    // indent two left of it. From indent 7, back to a bar at 4, the indent becomes 2.
    if (next->m_stack_depth < range.m_stack_depth) {
      if (int *bar_column = m_vbar_column_for_depth.get(next->m_stack_depth)) {
        int n = *bar_column;
        print_return(pp, n);
        m_cur_indent = n - 2;
        print_bar_line(pp, n);
      } else {
        // A disjoint path: the shallower range starts afresh.
        m_cur_indent = 2;
      }
    } else if (next->m_stack_depth > range.m_stack_depth) {
      // Before going deeper, the bar column of this depth is recorded so a later return can find
      // it; the next range's call elbow then adds 5 more.
      m_vbar_column_for_depth.put(range.m_stack_depth, m_cur_indent + 2);
      m_cur_indent += 2;
    }
  }
  m_num_printed++;
}

}  // namespace

void print_swimlane_for_event_range(event_range_summary &summary, text_output_format &format,
                                    bool show_depths)
{
  pp_printer *pp = format.m_context.m_printer;
  // Indexed by swimlane index, so each thread keeps its drawing state from one range to the next.
  owning_vec<thread_event_printer> printers;
  for (thread_summary *thread : summary.m_thread_summaries)
    printers.safe_push(new thread_event_printer(*thread));
  bool many_threads = summary.m_thread_summaries.length() > 1;
  quote_effects effects;
  const thread_summary *previous_thread = nullptr;
  for (path_event_range *range : summary.m_ranges) {
    const thread_summary &thread = range->m_thread;
    // A thread header is printed only when there are several threads and the thread changes, with
    // a blank line between lanes.
    if (many_threads && &thread != previous_thread) {
      if (previous_thread)
        pp_line_break(pp);
      pp_print_fmt(pp, "Thread: %qs", thread.get_name());
      pp_line_break(pp);
    }
    previous_thread = &thread;
    // The entry edge column of each range is the exit edge column of the range before it, which
    // carries link drawing across quotes.
    effects.m_exit_edge_column = -1;
    printers[thread.m_swimlane_index]->print_range(pp, format, *range, &effects, show_depths);
    effects.m_entry_edge_column = effects.m_exit_edge_column;
  }
}

// ---------------------------------------------------------------------------
// Printing a path.

static void print_separate_events(const diag_path &path, bool show_depths)
{
  for (int i = 0; i < path.num_events(); i++) {
    const diag_event &event = path.event_at(i);
    label_string description = event_description(event, false);
    location_t loc = event.event_location();
    // Depths, and the function name when there is one, are added only when depths are requested.
    if (!show_depths) {
      inform(loc, "%@ %s", &i, description.m_buffer);
    } else if (const logical_loc *where = event.event_logical_location()) {
      label_string name = where->name_for_path();
      inform(loc, "%@ %s (fndecl %qs, depth %i)", &i, description.m_buffer, name.m_buffer,
             event.stack_depth());
      release(name);
    } else {
      inform(loc, "%@ %s (depth %i)", &i, description.m_buffer, event.stack_depth());
    }
    release(description);
  }
}

void print_path(text_output_format &format, const diag_path &path)
{
  diag_context &context = format.m_context;
  switch (context.m_path_style) {
  case PATH_STYLE_NONE:
    return;
  case PATH_STYLE_SEPARATE_EVENTS:
    print_separate_events(path, context.m_print_path_depths);
    return;
  case PATH_STYLE_INLINE_EVENTS: {
    // Locations are always checked here, so macro and reserved locations each get a range of their
    // own.
    event_range_summary summary(format, path, true, context.m_quote_options.m_show_event_links);
    pp_printer *pp = context.m_printer;
    // The printer's prefix is taken off while the swimlanes print, then the output is flushed and
    // the prefix put back.
    char *saved_prefix = pp_release_prefix(pp);
    print_swimlane_for_event_range(summary, format, context.m_print_path_depths);
    pp_flush_output(pp);
    pp_replace_prefix(pp, saved_prefix);
    return;
  }
  }
  // Reached only for a path style that none of the cases handles.
  report_failed_assertion(__FILE__, __LINE__, "print_path");
}
