/*
 * Classifies logical locations as functions or not, turns the numbered parts of an event meaning
 * into words and prints them, decides whether a path crosses functions, and reports a path as a
 * note for debugging. The three word lookups share one bounds-checked helper, so a value past a
 * table fails an assertion rather than reading beyond it.
 */
#include "vorq/diagnostic-path.h"

#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/pretty-print.h"

bool logical_loc::function_p() const
{
  switch (logical_kind()) {
  case LOGICAL_LOC_FUNCTION:
  case LOGICAL_LOC_MEMBER:
    return true;
  case LOGICAL_LOC_UNKNOWN:
  case LOGICAL_LOC_MODULE:
  case LOGICAL_LOC_NAMESPACE:
  case LOGICAL_LOC_TYPE:
  case LOGICAL_LOC_RETURN_TYPE:
  case LOGICAL_LOC_PARAMETER:
  case LOGICAL_LOC_VARIABLE:
    return false;
  }
  // Reached only when logical_kind() returns a value outside the enum, since every known kind
  // returns above.
  report_failed_assertion(__FILE__, __LINE__, "function_p");
}

// Entry 0 of each table is null, so a part left at its unknown value 0 has no word and
// dump_event_meaning skips it; the other entries follow the enum values.
static const char *const verb_words[] = {
    nullptr, "acquire", "release", "enter", "exit", "call", "return", "branch", "danger",
};
static const char *const noun_words[] = {
    nullptr, "taint", "sensitive", "function", "lock", "memory", "resource",
};
static const char *const property_words[] = {nullptr, "true", "false"};

template <size_t N>
static const char *word_of(const char *const (&words)[N], uint32_t value, const char *function)
{
  VQ_ASSERT_IN(value < N, function);
  return words[value];
}

const char *maybe_get_verb_str(uint32_t verb)
{
  return word_of(verb_words, verb, "maybe_get_verb_str");
}

const char *maybe_get_noun_str(uint32_t noun)
{
  return word_of(noun_words, noun, "maybe_get_noun_str");
}

const char *maybe_get_property_str(uint32_t property)
{
  return word_of(property_words, property, "maybe_get_property_str");
}

void dump_event_meaning(const event_meaning &meaning, pp_printer *pp)
{
  struct part {
    const char *name;
    const char *word;
  };
  const part parts[] = {
      {"verb", maybe_get_verb_str(meaning.m_verb)},
      {"noun", maybe_get_noun_str(meaning.m_noun)},
      {"property", maybe_get_property_str(meaning.m_property)},
  };
  pp_char(pp, '{');
  bool first = true;
  for (const part &p : parts) {
    if (!p.word)
      continue;
    if (!first)
      pp_string(pp, ", ");
    first = false;
    pp_print_fmt(pp, "%s: %qs", p.name, p.word);
  }
  pp_char(pp, '}');
}

// Compares later events only with the first event whose logical location is a function; events
// before it are not compared. Depths 1, 1, 2 in one function give true at the third event. A path
// with no such event gives false.
bool diag_path::interprocedural_p() const
{
  int n = num_events();
  int first = 0;
  for (; first < n; first++) {
    const logical_loc *where = event_at(first).event_logical_location();
    if (where && where->function_p())
      break;
  }
  if (first == n)
    return false;
  int depth = event_at(first).stack_depth();
  for (int i = first + 1; i < n; i++)
    if (!events_in_same_function_p(first, i) || event_at(i).stack_depth() != depth)
      return true;
  return false;
}

void debug_print_path(const diag_path &path)
{
  rich_location richloc(line_table, NO_LOCATION);
  richloc.set_path(&path);
  inform(&richloc, "debug path");
}
