// The interfaces through which a client describes an event path attached to
// a report (function entered, branch taken, call, return, the problem
// itself), in one or more threads and at several call depths; the output
// formats read a path through them. Clients implement them.
#pragma once

#include <cstdint>

#include "rich-location.h"

namespace json {
class object_node;
}

enum logical_loc_kind {
  LOGICAL_LOC_UNKNOWN = 0,
  LOGICAL_LOC_FUNCTION = 1,
  LOGICAL_LOC_MEMBER = 2,
  LOGICAL_LOC_MODULE = 3,
  LOGICAL_LOC_NAMESPACE = 4,
  LOGICAL_LOC_TYPE = 5,
  LOGICAL_LOC_RETURN_TYPE = 6,
  LOGICAL_LOC_PARAMETER = 7,
  LOGICAL_LOC_VARIABLE = 8
};

// A place in the program's logical structure: a function, a type...
class logical_loc {
public:
  virtual ~logical_loc() {}
  // Each a text that outlives the object, or null.
  virtual const char *short_name() const = 0;
  virtual const char *qualified_name() const = 0;
  virtual const char *decorated_name() const = 0;
  virtual int logical_kind() const = 0;
  virtual label_string name_for_path() const = 0;
  // True for functions and members; a kind beyond the table is fatal.
  bool function_p() const;
};

// What an event means, in three words drawn from fixed vocabularies; 0 in
// each field is none.
struct event_meaning {
  uint32_t m_verb = 0;
  uint32_t m_noun = 0;
  uint32_t m_property = 0;
};

// The word of a field, or null for 0; a value beyond its table is fatal.
const char *maybe_get_verb_str(uint32_t verb);
const char *maybe_get_noun_str(uint32_t noun);
const char *maybe_get_property_str(uint32_t property);

class diag_event {
public:
  virtual ~diag_event() {}
  virtual location_t event_location() const = 0;
  virtual int stack_depth() const = 0;
  virtual label_string description_text(bool can_colorize) const = 0;
  // Null when the event is in no known function.
  virtual const logical_loc *event_logical_location() const = 0;
  virtual event_meaning get_meaning() const { return event_meaning(); }
  virtual bool links_to_next_p() const { return false; }
  // Index into the path's threads.
  virtual int event_thread_id() const { return 0; }
  // Lets the event add keys of its own to its structured form.
  virtual void add_flow_properties(json::object_node *) const {}
};

class diag_thread {
public:
  virtual ~diag_thread() {}
  virtual label_string thread_name(bool can_colorize) const = 0;
};

class diag_path {
public:
  virtual ~diag_path() {}
  virtual int num_events() const = 0;
  virtual const diag_event &event_at(int index) const = 0;
  virtual int thread_count() const = 0;
  virtual const diag_thread &thread_at(int index) const = 0;
  virtual bool events_in_same_function_p(int a, int b) const = 0;
};
