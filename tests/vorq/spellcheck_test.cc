// Edit distances, cut-offs and the choice of the closest candidate.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vorq/spellcheck.h"

namespace {

// The expected values imply the scoring: each inserted, deleted or substituted byte costs 2, a
// change only of letter case costs 1, and swapping two neighbours costs 2. So "" to "nonempty" is
// 8 insertions, 16, and "hello_world" to "HelloWorld" is two case changes plus one deletion, 4.
// Each pair is checked in both orders, so the result must not depend on argument order.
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

// Both lengths of at most one give a cut-off of 0, so single-byte words allow no edit; {2, 1}
// gives 2, which later admits "a" for "ab".
TEST(EditDistance, Cutoffs)
{
  struct Case { size_t goal, candidate; unsigned want; };
  static const Case cases[] = {
    {0, 1, 0}, {1, 1, 0}, {2, 1, 2}, {2, 2, 2}, {6, 5, 4}, {9, 10, 6}, {3, 8, 6}, {10, 2, 8},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(get_edit_distance_cutoff(c.goal, c.candidate), c.want) << c.goal << "," << c.candidate;
  }
}

// Only the pointers are pushed, in list order; the strings are not copied and must outlive this
// object, and the destructor touches nothing but the vec's storage.
struct Candidates {
  vec<const char *> v;
  explicit Candidates(std::initializer_list<const char *> list)
  {
    for (const char *s : list)
      v.safe_push(s);
  }
  ~Candidates() { v.discard_storage(); }
};

// "banana" matches exactly and still gives null, since a best distance of 0 is refused; a target
// far from every word, and an empty list, also give null.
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
    if (c.want) {
      EXPECT_STREQ(got, c.want) << c.target;
    } else {
      EXPECT_EQ(got, nullptr) << c.target;
    }
  }
  Candidates none({});
  EXPECT_EQ(find_closest_string("foo", &none.v), nullptr);
}

// One candidate per case isolates the cut-off: "ab" to "a" costs 2 against a cut-off of 2 and is
// suggested, while "a" to "b" costs 2 against a cut-off of 0 and is not.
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

// In the first pair only case differs, three changes costing 3. In the second, both candidates are
// 2 away (a substitution, or an added '='), and the tie goes to the one ending in '=' because the
// target has none.
TEST(ClosestString, TiesAndCaseChanges)
{
  Candidates dwarf({"DWARF_VQAT_ENCODINGS_ALL", "DWARF_VQAT_ENCODINGS_MINIMAL"});
  EXPECT_STREQ(find_closest_string("DWARF_VQAT_ENCODINGS_all", &dwarf.v), "DWARF_VQAT_ENCODINGS_ALL");
  Candidates init({"-Wtrivial-auto-var-init", "-ftrivial-auto-var-init="});
  EXPECT_STREQ(find_closest_string("-ftrivial-auto-var-init", &init.v), "-ftrivial-auto-var-init=");
}

// "alway" is one deletion, 2, from "always"; the list joins every candidate with spaces in a
// string the caller must free.
TEST(ClosestString, ListAndHint)
{
  Candidates colours({"always", "auto", "never"});
  char *list = nullptr;
  EXPECT_STREQ(candidates_list_and_hint("alway", &list, &colours.v), "always");
  EXPECT_STREQ(list, "always auto never");
  free(list);
}

// The choice made by comparing every candidate's full distance, as the
// selection rules state it; the quick search must always agree with it.
static const char *closest_by_full_distances(const char *target,
                                             const std::vector<std::string> &all)
{
  size_t target_len = strlen(target);
  bool target_has_equals = target_len && target[target_len - 1] == '=';
  unsigned best_distance = UINT_MAX;
  const std::string *best = nullptr;
  for (const std::string &c : all) {
    size_t d0 = c.size() > target_len ? c.size() - target_len : target_len - c.size();
    // An inserted or deleted byte costs 2, so the distance is at least twice d0; a candidate whose
    // d0 reaches the best distance or passes the cut-off cannot be chosen, and its full distance
    // is skipped.
    if (d0 >= best_distance || d0 > get_edit_distance_cutoff(target_len, c.size()))
      continue;
    unsigned d = get_edit_distance(target, c.c_str());
    bool tie = d == best_distance && !c.empty() && c.back() == '=' && !target_has_equals;
    if (d < best_distance || tie) {
      best_distance = d;
      best = &c;
    }
  }
  // The skip above bounds only the length difference, so the winner is checked against the cut-off
  // for its own length; an exact match gives null.
  if (best_distance == 0 ||
      (best && best_distance > get_edit_distance_cutoff(target_len, best->size())))
    return nullptr;
  return best ? best->c_str() : nullptr;
}

// Fixed seed; short and long words over a small alphabet with case
// changes and trailing '=', so that near misses, ties and long rows occur.
static void expect_quick_search_agrees(const std::string &letters)
{
  unsigned seed = 12345;
  // A linear congruential step on a fixed seed, so every run builds the same words and targets;
  // bits 16-30 of the state are returned.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  auto word = [&next, &letters]() {
    std::string w;
    size_t length = next() % 6 == 0 ? 60 + next() % 20 : 1 + next() % 12;
    for (size_t i = 0; i < length; i++)
      w += letters[next() % letters.size()];
    return w;
  };
  for (int round = 0; round < 40; round++) {
    std::vector<std::string> words;
    for (int i = 0; i < 60; i++)
      words.push_back(word());
    Candidates candidates({});
    for (const std::string &w : words)
      candidates.v.safe_push(w.c_str());
    for (int t = 0; t < 25; t++) {
      // Of every five targets, t % 5 == 0 copies a word exactly and must give null, 1 flips bit
      // 0x20 of one byte (an ASCII letter's case), 2 makes a near copy, and 3 and 4 are fresh
      // words.
      std::string target = t % 5 <= 2 ? words[next() % words.size()] : word();
      if (t % 5 == 1 && !target.empty())
        target[next() % target.size()] ^= 0x20;
      // Near copies: two neighbours swapped, one byte more or less.
      if (t % 5 == 2 && target.size() > 1) {
        // at stays below size - 1, so at + 1 is in range, and the insertion index stays below the
        // size.
        size_t at = next() % (target.size() - 1);
        std::swap(target[at], target[at + 1]);
        if (next() % 2)
          target.erase(next() % target.size(), 1);
        else
          target.insert(next() % target.size(), 1, 'b');
      }
      SCOPED_TRACE(target);
      const char *want = closest_by_full_distances(target.c_str(), words);
      const char *got = find_closest_string(target.c_str(), &candidates.v);
      if (!want) {
        EXPECT_EQ(got, nullptr);
      } else {
        EXPECT_STREQ(got, want);
      }
    }
  }
}

TEST(ClosestString, QuickSearchAgreesWithFullDistances)
{
  expect_quick_search_agrees("abcAB-=_");
  // Bytes that option names do not use share their kinds with others.
  expect_quick_search_agrees(std::string("aZ=%#\x80\xe9\x01", 8));
}

// Each misuse must abort: an empty list for the list-and-hint call, a null entry among the
// candidates, and a null target.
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
