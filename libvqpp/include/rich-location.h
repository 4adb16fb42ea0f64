// What a report carries about where it is: a primary location, further
// ranges with optional labels, and proposed edits (fix-it hints). A rich
// location lives on the reporter's stack and owns only its fix-it hints.
// Fix-it hints are all or nothing: once one is impossible, the rich location
// holds none and refuses every later one.
#pragma once

#include "line-map.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>

class diag_path;

// A vector whose first N elements live inside the owner, the rest in a heap
// array of 16 elements that doubles. Elements are plain values.
template <typename T, int N> class small_vec {
public:
  small_vec() = default;
  small_vec(const small_vec &other)
  {
    if (other.m_heap) {
      m_heap = static_cast<T *>(alloc_or_die(sizeof(T) * size_t(other.m_heap_capacity)));
      m_heap_capacity = other.m_heap_capacity;
    }
    for (int i = 0; i < other.m_count; i++)
      push(other[i]);
  }
  small_vec &operator=(const small_vec &) = delete;
  ~small_vec() { free(m_heap); }

  int count() const { return m_count; }

  T &operator[](int index) { return *element(index); }
  const T &operator[](int index) const { return *const_cast<small_vec *>(this)->element(index); }

  void push(const T &value)
  {
    int index = m_count++;
    if (index < N) {
      m_inline[index] = value;
      return;
    }
    int heap_index = index - N;
    if (m_heap == nullptr) {
      VQ_ASSERT_IN(m_heap_capacity == 0, "push");
      m_heap_capacity = 16;
      m_heap = static_cast<T *>(alloc_or_die(sizeof(T) * 16));
    } else if (heap_index == m_heap_capacity) {
      VQ_ASSERT_IN(m_heap_capacity > 0, "push");
      m_heap_capacity *= 2;
      m_heap = static_cast<T *>(realloc_or_die(m_heap, sizeof(T) * size_t(m_heap_capacity)));
    }
    VQ_ASSERT_IN(heap_index < m_heap_capacity, "push");
    m_heap[heap_index] = value;
  }

  // Forgets the elements from `count` on; the heap array is kept.
  void truncate(int count)
  {
    VQ_ASSERT_IN(count >= 0 && count <= m_count, "truncate");
    m_count = count;
  }

private:
  T *element(int index)
  {
    VQ_ASSERT_IN(index >= 0 && index < m_count, "operator[]");
    if (index < N)
      return &m_inline[index];
    VQ_ASSERT_IN(m_heap != nullptr, "operator[]");
    return &m_heap[index - N];
  }

  int m_count = 0;
  T m_inline[N] = {};
  int m_heap_capacity = 0;
  T *m_heap = nullptr;
};

enum range_display : uint32_t {
  RANGE_WITH_CARET = 0,  // underline the range, caret at the location
  RANGE_NO_CARET = 1,    // underline only
  LINES_ONLY = 2,        // only make sure the line is shown
};

// Text of a range label. An owned text is a heap block that whoever receives
// the label_string frees; a borrowed one outlives it and is never freed.
struct label_string {
  char *m_buffer = nullptr;
  bool m_owned = false;

  static label_string borrow(const char *text) { return {const_cast<char *>(text), false}; }
  static label_string take(char *text) { return {text, true}; }
};

// Whether event-path edges enter or leave a labelled range.
class label_edges {
public:
  virtual ~label_edges() = default;
  virtual bool incoming_edge_p(int range_index) const = 0;
  virtual bool outgoing_edge_p(int range_index) const = 0;
};

class source_label {
public:
  virtual ~source_label() = default;
  // The text to print under the range with this index in its rich location.
  virtual label_string get_text(int range_index) const = 0;
  // Null: the range has no edges.
  virtual const label_edges *get_edge_info(int range_index) const = 0;
};

struct location_range {
  location_t m_location;
  range_display m_display_kind;
  const source_label *m_label;   // not owned
  const char *m_color_name;      // not owned; null picks the default colour
};

// One edit of one line: replace [start, next) by the text. Start equal to
// next is an insertion; an empty text is a removal.
class fixit_hint {
public:
  fixit_hint(location_t start, location_t next, const char *text);
  fixit_hint(const fixit_hint &) = delete;
  fixit_hint &operator=(const fixit_hint &) = delete;
  ~fixit_hint() { free(m_replacement); }

  location_t get_start_loc() const { return m_start_loc; }
  location_t get_next_loc() const { return m_next_loc; }
  const char *get_string() const { return m_replacement; }
  size_t text_length() const { return m_length; }
  bool insertion_p() const { return m_start_loc == m_next_loc; }

  // Whether the hint's lines include `line` of the file named by exactly this
  // pointer (expansions of one set hand out the map's own pointer).
  bool touches_line_p(line_map_set *set, const char *file, int line) const;
  // Appends an edit that starts where this one ends; false otherwise.
  bool try_extend(location_t start, location_t next, const char *text);
  bool ends_in_newline_p() const;

private:
  location_t m_start_loc;
  location_t m_next_loc;
  char *m_replacement;
  size_t m_length;
};

class rich_location {
public:
  rich_location(line_map_set *set, location_t loc, const source_label *label = nullptr,
                const char *highlight_color = nullptr);
  rich_location(const rich_location &other);
  rich_location &operator=(const rich_location &) = delete;
  ~rich_location();

  line_map_set *get_line_table() const { return m_map_set; }

  // Ranges; range 0 is the primary location.
  int get_num_locations() const { return m_location_ranges.count(); }
  const location_range *get_location_range(int index) const { return &m_location_ranges[index]; }
  location_t get_range_loc(int index) const { return m_location_ranges[index].m_location; }
  location_t get_loc() const { return get_range_loc(0); }
  void append_range(location_t loc, range_display display_kind,
                    const source_label *label = nullptr, const char *color = nullptr);
  // An index equal to the count appends a range without label; a smaller one
  // overwrites location, display kind and colour and keeps the label.
  void set_range(int index, location_t loc, range_display display_kind,
                 const char *color = nullptr);
  void set_primary_highlight(const char *color);
  // The spelling point of a range's caret; for range 0 cached, with the
  // column override applied.
  expanded_location get_expanded_range(int index) const;
  void set_column_override(int column);
  int get_column_override() const { return m_override_column; }

  // Fix-it hints.
  void add_insertion_before(const char *text) { add_insertion_before(get_loc(), text); }
  void add_insertion_before(location_t where, const char *text);
  void add_insertion_after(const char *text) { add_insertion_after(get_loc(), text); }
  void add_insertion_after(location_t where, const char *text);
  void add_replacement(const char *text) { add_replacement(get_loc(), text); }
  void add_replacement(location_t where, const char *text);
  void add_replacement(source_extent extent, const char *text);
  void add_removal() { add_removal(get_loc()); }
  void add_removal(location_t where);
  void add_removal(source_extent extent);

  int get_num_fixit_hints() const { return m_fixits.count(); }
  const fixit_hint *get_fixit_hint(int index) const { return m_fixits[index]; }
  const fixit_hint *get_last_fixit() const;
  bool seen_impossible_fixit_p() const { return m_impossible_fixit_seen; }
  void drop_all_fixits();

  // Fix-its are shown but not applied automatically.
  void fixits_cannot_be_auto_applied() { m_no_auto_apply = true; }
  bool fixits_can_be_auto_applied_p() const { return !m_no_auto_apply; }

  void set_escape_on_output(bool flag) { m_escape_source = flag; }
  bool escape_on_output_p() const { return m_escape_source; }

  const diag_path *get_path() const { return m_event_path; }
  void set_path(const diag_path *path) { m_event_path = path; }

private:
  bool fixit_location_rejected(location_t loc);
  void try_add_fixit(location_t start, location_t next, const char *text);

  line_map_set *m_map_set;
  small_vec<location_range, 3> m_location_ranges;
  int m_override_column = 0;
  mutable bool m_has_cached_expansion = false;
  bool m_impossible_fixit_seen = false;
  bool m_no_auto_apply = false;
  bool m_escape_source = false;
  mutable expanded_location m_cached_expansion = {};
  small_vec<fixit_hint *, 2> m_fixits;
  const diag_path *m_event_path = nullptr;
};
