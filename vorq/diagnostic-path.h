// Event paths attached to reports: the interfaces through which a client
// describes the numbered events that lead to a problem (their threads, stack
// depths, functions and meanings), read by the text, JSON and SARIF formats.
#pragma once

#include <cstdint>

#include "rich-location.h"

class pp_printer;
namespace json {
class object_node;
}

// What kind of thing a logical location names.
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

// A place in the program's structure rather than its text: a function, a type.
class logical_loc {
public:
  virtual ~logical_loc() {}
  // Each a text or null.
  virtual const char *short_name() const = 0;
  virtual const char *qualified_name() const = 0;
  virtual const char *decorated_name() const = 0;
  // A logical_loc_kind.
  virtual int logical_kind() const = 0;
  // The name shown in path headings.
  virtual label_string name_for_path() const = 0;

  // Functions and member functions; a kind beyond the known ones is fatal.
  bool function_p() const;
};

enum event_verb {
  VERB_UNKNOWN = 0,
  VERB_ACQUIRE = 1,
  VERB_RELEASE = 2,
  VERB_ENTER = 3,
  VERB_EXIT = 4,
  VERB_CALL = 5,
  VERB_RETURN = 6,
  VERB_BRANCH = 7,
  VERB_DANGER = 8
};

enum event_noun {
  NOUN_UNKNOWN = 0,
  NOUN_TAINT = 1,
  NOUN_SENSITIVE = 2,
  NOUN_FUNCTION = 3,
  NOUN_LOCK = 4,
  NOUN_MEMORY = 5,
  NOUN_RESOURCE = 6
};

enum event_property { PROPERTY_UNKNOWN = 0, PROPERTY_TRUE = 1, PROPERTY_FALSE = 2 };

// What an event means, for tools that read paths rather than people.
struct event_meaning {
  uint32_t m_verb = VERB_UNKNOWN;
  uint32_t m_noun = NOUN_UNKNOWN;
  uint32_t m_property = PROPERTY_UNKNOWN;
};

// The words of a meaning's parts: null for 0, fatal beyond the known values.
const char *maybe_get_verb_str(uint32_t verb);
const char *maybe_get_noun_str(uint32_t noun);
const char *maybe_get_property_str(uint32_t property);
// "{verb: 'call', noun: 'function'}", naming only the parts present.
void dump_event_meaning(const event_meaning &meaning, pp_printer *pp);

class diag_event {
public:
  virtual ~diag_event() {}
  virtual location_t event_location() const = 0;
  virtual int stack_depth() const = 0;
  virtual label_string description_text(bool can_colorize) const = 0;
  // Null when the event belongs to no function.
  virtual const logical_loc *event_logical_location() const = 0;
  virtual event_meaning get_meaning() const { return event_meaning(); }
  // Whether a link is drawn from this event to the next one.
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
  virtual bool events_in_same_function_p(int first, int second) const = 0;

  // Whether the path leaves the function of its first event in a function,
  // or that function's stack depth.
  bool interprocedural_p() const;
};

// Reports the note "debug path" carrying the path, at no location.
void debug_print_path(const diag_path &path);
