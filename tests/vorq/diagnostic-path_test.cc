// What the diagnostics ask of an event path: the words of event meanings,
// which logical locations are functions, whether a path crosses functions,
// and the debugging note that carries a path.
#include <gtest/gtest.h>

#include <string>

#include "support/diagnostics.h"
#include "support/event-path.h"
#include "vorq/diagnostic-path.h"
#include "vorq/diagnostic.h"
#include "vorq/pretty-print.h"

namespace {

// Each test gets a fresh diagnostic context named "vorqxx", set up before the test and finished
// after it. That name is the prefix seen in the captured debug-path output.
class EventPaths : public testing::Test {
protected:
  void SetUp() override { start_test_diagnostics("vorqxx"); }
  void TearDown() override { finish_context(active_diag_context); }
};
using EventPathsDeathTest = EventPaths;

// Renders a meaning with a fresh printer and returns the text, so meanings can be compared as
// strings.
std::string dumped(const event_meaning &meaning)
{
  pp_printer pp;
  dump_event_meaning(meaning, &pp);
  return pp_formatted_text(&pp);
}

TEST_F(EventPaths, MeaningsNameTheirParts)
{
  struct Case {
    event_meaning meaning;
    const char *want;
  };
  // A part whose value is unknown is left out of the dump, so an all-unknown meaning prints "{}"
  // and every other meaning shows only its known parts.
  const Case cases[] = {
      {{}, "{}"},
      {{VERB_CALL, NOUN_FUNCTION, PROPERTY_UNKNOWN}, "{verb: 'call', noun: 'function'}"},
      {{VERB_UNKNOWN, NOUN_TAINT, PROPERTY_TRUE}, "{noun: 'taint', property: 'true'}"},
      {{VERB_DANGER, NOUN_UNKNOWN, PROPERTY_FALSE}, "{verb: 'danger', property: 'false'}"},
      {{VERB_RELEASE, NOUN_RESOURCE, PROPERTY_UNKNOWN}, "{verb: 'release', noun: 'resource'}"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dumped(c.meaning), c.want);
  }
  // Index 0 is the unknown value and maps to nullptr. The verb table ends at 8 and the noun table
  // at 6.
  const char *verbs[] = {nullptr, "acquire", "release", "enter", "exit",
                         "call",  "return",  "branch",  "danger"};
  for (uint32_t v = 0; v < 9; v++) {
    EXPECT_STREQ(maybe_get_verb_str(v), verbs[v]);
  }
  const char *nouns[] = {nullptr, "taint", "sensitive", "function", "lock", "memory", "resource"};
  for (uint32_t n = 0; n < 7; n++) {
    EXPECT_STREQ(maybe_get_noun_str(n), nouns[n]);
  }
  EXPECT_EQ(maybe_get_property_str(0), nullptr);
  EXPECT_STREQ(maybe_get_property_str(2), "false");
}

// The first index past each table dies with an internal compiler error that names the lookup
// function.
TEST_F(EventPathsDeathTest, MeaningsBeyondTheTablesAreFatal)
{
  EXPECT_DEATH(maybe_get_verb_str(9), "internal compiler error: in maybe_get_verb_str");
  EXPECT_DEATH(maybe_get_noun_str(7), "internal compiler error: in maybe_get_noun_str");
  EXPECT_DEATH(maybe_get_property_str(3), "internal compiler error: in maybe_get_property_str");
}

TEST_F(EventPaths, FunctionsAndMembersAreFunctions)
{
  // Of every kind from unknown to variable, only functions and members answer true.
  for (int kind = LOGICAL_LOC_UNKNOWN; kind <= LOGICAL_LOC_VARIABLE; kind++) {
    test_function f("x", logical_loc_kind(kind));
    EXPECT_EQ(f.function_p(), kind == LOGICAL_LOC_FUNCTION || kind == LOGICAL_LOC_MEMBER) << kind;
  }
}

TEST_F(EventPathsDeathTest, AnUnknownLogicalKindIsFatal)
{
  // Kind 9 lies outside the values covered by the previous test, and asking about it is fatal.
  test_function f("x", logical_loc_kind(9));
  EXPECT_DEATH(f.function_p(), "internal compiler error: in function_p");
}

TEST_F(EventPaths, InterproceduralPaths)
{
  struct Event {
    const char *function;
    int depth;
  };
  struct Case {
    const char *what;
    std::vector<Event> events;
    bool want;
  };
  // The cases show the rule. Events before the first one with a function are not counted, whatever
  // their depths. After that first event, the path crosses functions as soon as an event names
  // another function, an empty one included, or has another depth.
  const Case cases[] = {
      {"no events", {}, false},
      {"one function, one depth", {{"f", 0}, {"f", 0}, {"f", 0}}, false},
      {"a call", {{"f", 0}, {"g", 1}}, true},
      {"recursion", {{"f", 0}, {"f", 1}}, true},
      {"another function at the same depth", {{"f", 0}, {"g", 0}}, true},
      {"no function anywhere", {{"", 0}, {"", 3}}, false},
      {"counted from the first function", {{"", 5}, {"f", 1}, {"f", 1}}, false},
      {"an event outside functions after one", {{"f", 1}, {"", 1}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_path path;
    for (const Event &e : c.events)
      path.add_event(0, e.function, e.depth, "e");
    EXPECT_EQ(path.interprocedural_p(), c.want);
  }
}

// Because T is declared as a type, its event does not count as the first function. That leaves g
// as the only function, at a single depth.
TEST_F(EventPaths, TypesAreNotFunctionsOfAPath)
{
  test_path path;
  path.function("T", LOGICAL_LOC_TYPE);
  path.add_event(0, "T", 0, "in a type");
  path.add_event(0, "g", 1, "in g");
  EXPECT_FALSE(path.interprocedural_p()) << "g is the first function";
}

TEST_F(EventPaths, DebugPathIsANoteCarryingThePath)
{
  // With separate events, the path is printed as a "debug path" note followed by one numbered note
  // for each event.
  active_diag_context->m_path_style = PATH_STYLE_SEPARATE_EVENTS;
  test_path path;
  path.add_event(0, "f", 0, "only event");
  EXPECT_EQ(captured_stderr([&] { debug_print_path(path); }),
            "vorqxx: note: debug path\nvorqxx: note: (1) only event\n");
}

}  // namespace
