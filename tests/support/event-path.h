// An event path that tests and the diagnostics client build event by event:
// each event at a location and stack depth, in a named function or none,
// with a description, a meaning, a link to the next event and a thread.
#pragma once

#include <deque>
#include <string>

#include "vorq/diagnostic-path.h"

// A logical location whose short, qualified, decorated and path names are all the one stored
// string, with the kind given at construction. The path labels borrow m_name's buffer, so they
// depend on this object staying alive.
class test_function : public logical_loc {
public:
  test_function(std::string name, logical_loc_kind kind) : m_name(std::move(name)), m_kind(kind) {}
  const char *short_name() const override { return m_name.c_str(); }
  const char *qualified_name() const override { return m_name.c_str(); }
  const char *decorated_name() const override { return m_name.c_str(); }
  int logical_kind() const override { return m_kind; }
  label_string name_for_path() const override { return label_string::borrow(m_name.c_str()); }

  std::string m_name;
  logical_loc_kind m_kind;
};

// Plain data that test_path fills in. description_text ignores its flag and always returns the
// stored description.
class test_event : public diag_event {
public:
  location_t event_location() const override { return m_location; }
  int stack_depth() const override { return m_depth; }
  label_string description_text(bool) const override
  {
    return label_string::borrow(m_description.c_str());
  }
  const logical_loc *event_logical_location() const override { return m_function; }
  event_meaning get_meaning() const override { return m_meaning; }
  bool links_to_next_p() const override { return m_links_to_next; }
  int event_thread_id() const override { return m_thread; }

  location_t m_location = 0;
  int m_depth = 0;
  std::string m_description;
  // Points into the owning test_path's m_functions, or is null for no function.
  const test_function *m_function = nullptr;
  event_meaning m_meaning;
  bool m_links_to_next = false;
  int m_thread = 0;
};

class test_thread : public diag_thread {
public:
  explicit test_thread(std::string name) : m_name(std::move(name)) {}
  label_string thread_name(bool) const override { return label_string::borrow(m_name.c_str()); }

  std::string m_name;
};

class test_path : public diag_path {
public:
  test_path() { m_threads.emplace_back("main"); }

  int num_events() const override { return int(m_events.size()); }
  // at() throws std::out_of_range for an index outside the events.
  const diag_event &event_at(int index) const override { return m_events.at(size_t(index)); }
  int thread_count() const override { return int(m_threads.size()); }
  const diag_thread &thread_at(int index) const override { return m_threads.at(size_t(index)); }
  // Compares pointers. Because function() keeps one object per name, events in functions of the
  // same name compare equal, and so do two events with no function.
  bool events_in_same_function_p(int first, int second) const override
  {
    return m_events.at(size_t(first)).m_function == m_events.at(size_t(second)).m_function;
  }

  // Returns the new thread's id.
  int add_thread(const std::string &name)
  {
    m_threads.emplace_back(name);
    // A thread id is its index in m_threads; "main" is 0, so the first added thread gets 1.
    return int(m_threads.size()) - 1;
  }

  // The function of that name (one object per name); null for an empty name.
  const test_function *function(const std::string &name,
                                logical_loc_kind kind = LOGICAL_LOC_FUNCTION)
  {
    if (name.empty())
      return nullptr;
    // A linear search. The kind is used only when a name is first seen, so a later call with
    // another kind returns the earlier object with its original kind.
    for (const test_function &f : m_functions)
      if (f.m_name == name)
        return &f;
    // Appending to a deque leaves existing elements in place, so pointers handed out earlier stay
    // valid.
    m_functions.emplace_back(name, kind);
    return &m_functions.back();
  }

  test_event &add_event(location_t location, const std::string &function_name, int depth,
                        const std::string &description, int thread = 0)
  {
    // For the same reason, the returned reference stays valid as more events are added, which lets
    // callers set m_meaning and m_links_to_next afterwards.
    m_events.emplace_back();
    test_event &event = m_events.back();
    event.m_location = location;
    event.m_depth = depth;
    event.m_description = description;
    event.m_function = function(function_name);
    event.m_thread = thread;
    return event;
  }

  // Deques rather than vectors, so that the references and pointers given out stay valid as the
  // path grows.
  std::deque<test_event> m_events;
  std::deque<test_thread> m_threads;
  std::deque<test_function> m_functions;
};
