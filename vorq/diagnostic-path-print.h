// Event paths under a text report: one note per event, or the events grouped
// into ranges of quoted source, drawn for paths that cross functions as an
// indented diagram of calls and returns. The text output format prints a
// report's path here after the report.
#pragma once

#include <climits>

#include "vorq/diagnostic-path.h"
#include "vorq/hash-map.h"
#include "vorq/vec.h"

class text_output_format;
class diag_context;
struct quote_effects;
class path_event_range;

// Prints the path in the context's path style.
void print_path(text_output_format &format, const diag_path &path);

// Where event links meet one source line of a range: whether a link enters or
// leaves it, and the columns its labels occupy.
struct line_link_info {
  bool m_has_in_edge = false;
  bool m_has_out_edge = false;
  int m_min_label_col = INT_MAX;
  int m_max_label_col = INT_MIN;
};

// One thread's share of a path: its name, its ranges, the depths seen.
class thread_summary {
public:
  thread_summary(const diag_path &path, int thread_id, unsigned swimlane_index);
  ~thread_summary();
  thread_summary(const thread_summary &) = delete;
  thread_summary &operator=(const thread_summary &) = delete;

  const char *get_name() const { return m_name.m_buffer; }
  bool interprocedural_p() const;

  const diag_path &m_path;
  label_string m_name;
  unsigned m_swimlane_index;
  vec<path_event_range *> m_ranges;  // owned by the summary
  const diag_event *m_last_event = nullptr;
  int m_min_depth = INT_MAX;
  int m_max_depth = INT_MIN;
};

// The label of each location of a range: "(N) description".
class path_event_label : public source_label {
public:
  explicit path_event_label(const path_event_range &range) : m_range(range) {}
  label_string get_text(int range_index) const override;
  const label_edges *get_edge_info(int range_index) const override;

private:
  const path_event_range &m_range;
};

// Whether links enter or leave the label of each location of a range.
class path_label_edges : public label_edges {
public:
  explicit path_label_edges(const path_event_range &range) : m_range(range) {}
  bool incoming_edge_p(int range_index) const override;
  bool outgoing_edge_p(int range_index) const override;

private:
  const path_event_range &m_range;
};

// Consecutive events of one thread, function and stack depth, quoted together.
class path_event_range {
public:
  path_event_range(diag_context &context, const diag_path &path, int first_index,
                   thread_summary &thread, bool show_event_links);
  path_event_range(const path_event_range &) = delete;
  path_event_range &operator=(const path_event_range &) = delete;

  // Takes the event into this range when it belongs with it.
  bool maybe_add_event(int index, bool check_locations);
  // Heading-less body: the quoted source, or one line per event without one.
  void print(text_output_format &format, pp_printer *pp, quote_effects *effects) const;

  diag_context &m_context;
  const diag_path &m_path;
  const diag_event &m_initial_event;
  const logical_loc *m_logical_loc;
  int m_stack_depth;
  int m_start_idx;
  int m_end_idx;
  path_event_label m_label;
  path_label_edges m_edges;
  bool m_colorize;
  bool m_allow_emoji;
  rich_location m_richloc;
  int m_thread_id;
  thread_summary &m_thread;
  bool m_show_event_links;

private:
  line_link_info &link_info_for(int line);
  bool can_add_label_for_event_p(int index, int line, int column);

  hash_map<unsigned, line_link_info> m_line_links;
};

// The ranges of a path and its threads in order of first appearance.
class event_range_summary {
public:
  event_range_summary(text_output_format &format, const diag_path &path, bool check_locations,
                      bool show_event_links);

  unsigned get_num_ranges() const { return m_ranges.length(); }

  owning_vec<path_event_range> m_ranges;
  owning_vec<thread_summary> m_thread_summaries;

private:
  thread_summary &get_or_create_thread_summary(int thread_id);

  const diag_path &m_path;
  hash_map<unsigned, thread_summary *> m_threads_by_id;
};

void print_swimlane_for_event_range(event_range_summary &summary, text_output_format &format,
                                    bool show_depths);
