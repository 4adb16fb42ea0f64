// Edit distances, cut-offs and the choice of the closest candidate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vorq/spellcheck.h"

namespace {

TEST(EditDistance, KnownPairsBothWays)
{
  struct Case { const char *a, *b; unsigned want; };
  static const Case cases[] = {
    {"", "nonempty", 16},
    {"saturday", "sunday", 6},
    {"foo", "m_foo", 4},
    {"hello_world", "HelloWorld", 4},
    {"foo", "FOO", 3},
    {"ab", "ba", 2},
    {"coorzd1", "coordz1", 2},
    {"coorzd1", "coordx1", 4},
    {"signed", "singed", 2},
    {"abcdefghijklmnopqrstuvwxyz", "bacdefghijklmnopqrstuvwxzy", 4},
    {"saturday", "sundya", 8},
    {"the quick brown fox jumps over the lazy dog", "dog", 80},
    {"MACRO", "MACRAME", 6},
    {"gtk_widget_show_all", "GtkWidgetShowAll", 10},
    {"-optimize", "fsanitize", 10},
    {"same", "same", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(get_edit_distance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(get_edit_distance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(EditDistance, Cutoffs)
{
  struct Case { size_t goal, candidate; unsigned want; };
  static const Case cases[] = {
    {0, 1, 0}, {1, 1, 0}, {2, 1, 2}, {2, 2, 2}, {6, 5, 4}, {9, 10, 6}, {3, 8, 6}, {10, 2, 8},
  };
  for (const Case &c : cases)
    EXPECT_EQ(get_edit_distance_cutoff(c.goal, c.candidate), c.want) << c.goal << "," << c.candidate;
}

struct Candidates {
  vec<const char *> v;
  explicit Candidates(std::initializer_list<const char *> list)
  {
    for (const char *s : list)
      v.safe_push(s);
  }
  ~Candidates() { v.discard_storage(); }
};

TEST(ClosestString, ChoosesWithinTheCutoff)
{
  Candidates fruit({"apple", "banana", "cherry"});
  struct Case { const char *target; const char *want; };
  static const Case cases[] = {
    {"app", "apple"}, {"banyan", "banana"}, {"berry", "cherry"},
    {"not like the others", nullptr}, {"banana", nullptr},
  };
  for (const Case &c : cases) {
    const char *got = find_closest_string(c.target, &fruit.v);
    if (c.want)
      EXPECT_STREQ(got, c.want) << c.target;
    else
      EXPECT_EQ(got, nullptr) << c.target;
  }
  Candidates none({});
  EXPECT_EQ(find_closest_string("foo", &none.v), nullptr);
}

TEST(ClosestString, SingleCandidates)
{
  struct Case { const char *target, *candidate; bool suggested; };
  static const Case cases[] = {
    {"m_bar", "bar", true}, {"MACRO", "MACRAME", true},
    {"gtk_widget_show_all", "GtkWidgetShowAll", true}, {"ab", "ac", true}, {"ab", "a", true},
    {"a", "b", false}, {"sqrt", "assert", false}, {"INT8_MAX", "PATH_MAX", false},
    {"nice", "time", false}, {"nanl", "name", false}, {"carg", "bar", false},
    {"char", "bar", false}, {"-optimize", "fsanitize", false}, {"__DATE__", "__i386__", false},
    {"start_input_device", "InputDevice", false},
  };
  for (const Case &c : cases) {
    Candidates one({c.candidate});
    const char *got = find_closest_string(c.target, &one.v);
    EXPECT_EQ(got != nullptr, c.suggested) << c.target << " -> " << c.candidate;
  }
}

TEST(ClosestString, TiesAndCaseChanges)
{
  Candidates dwarf({"DWARF_VQAT_ENCODINGS_ALL", "DWARF_VQAT_ENCODINGS_MINIMAL"});
  EXPECT_STREQ(find_closest_string("DWARF_VQAT_ENCODINGS_all", &dwarf.v), "DWARF_VQAT_ENCODINGS_ALL");
  Candidates init({"-Wtrivial-auto-var-init", "-ftrivial-auto-var-init="});
  EXPECT_STREQ(find_closest_string("-ftrivial-auto-var-init", &init.v), "-ftrivial-auto-var-init=");
}

TEST(ClosestString, ListAndHint)
{
  Candidates colours({"always", "auto", "never"});
  char *list = nullptr;
  EXPECT_STREQ(candidates_list_and_hint("alway", &list, &colours.v), "always");
  EXPECT_STREQ(list, "always auto never");
  free(list);
}

TEST(ClosestStringDeathTest, BrokenArgumentsAreInternal)
{
  Candidates empty({});
  char *list;
  EXPECT_DEATH(candidates_list_and_hint("x", &list, &empty.v), "internal compiler error");
  Candidates with_null({"a", nullptr});
  EXPECT_DEATH(find_closest_string("x", &with_null.v), "internal compiler error");
  EXPECT_DEATH(find_closest_string(nullptr, &empty.v), "internal compiler error");
}

} // namespace
