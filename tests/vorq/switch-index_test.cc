// The index of the saved switches by name and by the separate argument of
// -D and -U, and how it follows changes of the switches.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "vorq/driver-cmdline.h"
#include "vorq/switch-index.h"

namespace {

struct switch_text {
  const char *name;  // without the '-'
  const char *arg;   // a separate argument, or null
};

class SwitchIndexTest : public testing::Test {
protected:
  void TearDown() override { cmdline().reset(); }

  // Records the switches as the option handling does; the texts are
  // literals, which live for the whole test program.
  static void set_switches(const std::vector<switch_text> &list)
  {
    for (driver_switch &sw : cmdline().switches)
      free(sw.args);
    cmdline().switches.truncate(0);
    for (const switch_text &s : list) {
      std::string text = std::string("-") + s.name;
      const char *args[] = {s.arg};
      record_switch(strdup_kept(text), s.arg ? 1 : 0, args, false, true);
    }
  }
  // A copy that lives until the end of the test program.
  static const char *strdup_kept(const std::string &text)
  {
    static std::deque<std::string> kept;
    return kept.emplace_back(text).c_str();
  }
  static std::vector<int> places(switch_run run)
  {
    std::vector<int> out;
    for (const switch_key *k = run.m_first; k != run.m_end; k++)
      out.push_back(k->m_index);
    return out;
  }
};

TEST_F(SwitchIndexTest, RunsOfNamesAndOfArguments)
{
  set_switches({{"b", nullptr},
                {"a", nullptr},
                {"ab", nullptr},
                {"a", nullptr},
                {"D", "X=1"},
                {"U", "Y"},
                {"D", "X"},
                {"DX", nullptr}});
  struct Case {
    const char *text;
    bool starred;
    std::vector<int> want;
  };
  static const Case named[] = {
      // Equal names in command-line order; a star adds the longer names after them.
      {"a", false, {1, 3}},
      {"a", true, {1, 3, 2}},
      {"ab", false, {2}},
      {"abc", true, {}},
      {"c", false, {}},
      {"D", false, {4, 6}},
      {"D", true, {4, 6, 7}},
      // Byte order: capitals first.
      {"", true, {4, 6, 7, 5, 1, 3, 2, 0}},
  };
  for (const Case &c : named) {
    SCOPED_TRACE(std::string(c.text) + (c.starred ? "*" : ""));
    EXPECT_EQ(places(switches_named(c.text, strlen(c.text), c.starred)), c.want);
  }
  static const Case d_arguments[] = {
      {"X", false, {6}},
      {"X", true, {6, 4}},
      {"X=1", false, {4}},
      {"Y", true, {}},
  };
  for (const Case &c : d_arguments) {
    SCOPED_TRACE(std::string("D ") + c.text + (c.starred ? "*" : ""));
    EXPECT_EQ(places(switches_with_argument('D', c.text, strlen(c.text), c.starred)), c.want);
  }
  EXPECT_EQ(places(switches_with_argument('U', "Y", 1, false)), std::vector<int>{5});
  EXPECT_EQ(places(switches_with_argument('I', "", 0, true)), std::vector<int>{});
}

// Names that share their first eight bytes, or end before them, and bytes
// above 127, order as comparing their bytes as unsigned does.
TEST_F(SwitchIndexTest, NamesOrderByTheirBytes)
{
  set_switches({{"fabcdefgh2", nullptr},
                {"fabcdefgh1", nullptr},
                {"fabcdefg", nullptr},
                {"f\xe9", nullptr},
                {"fz", nullptr},
                {"fabcdefgh1", nullptr},
                {"g", nullptr}});
  EXPECT_EQ(places(switches_named("", 0, true)), (std::vector<int>{2, 1, 5, 0, 4, 3, 6}));
  EXPECT_EQ(places(switches_named("f", 1, true)), (std::vector<int>{2, 1, 5, 0, 4, 3}));
  EXPECT_EQ(places(switches_named("fabcdefgh", 9, true)), (std::vector<int>{1, 5, 0}));
  EXPECT_EQ(places(switches_named("fabcdefgh1", 10, false)), (std::vector<int>{1, 5}));
  EXPECT_EQ(places(switches_named("fabcdefg", 8, false)), std::vector<int>{2});
  EXPECT_EQ(places(switches_named("f\xe9", 2, false)), std::vector<int>{3});
}

TEST_F(SwitchIndexTest, FollowsEveryChangeOfTheSwitches)
{
  set_switches({{"a", nullptr}, {"b", nullptr}});
  EXPECT_EQ(places(switches_named("a", 1, false)), std::vector<int>{0});
  // A switch added.
  record_switch("-a", 0, nullptr, false, true);
  EXPECT_EQ(places(switches_named("a", 1, false)), (std::vector<int>{0, 2}));
  // Arguments added, each put in its place; then too many to place one by one.
  const char *z[] = {"Z"}, *a[] = {"A"};
  record_switch("-D", 1, z, false, true);
  EXPECT_EQ(places(switches_with_argument('D', "Z", 1, false)), std::vector<int>{3});
  record_switch("-D", 1, a, false, true);
  record_switch("-D", 1, z, false, true);
  EXPECT_EQ(places(switches_with_argument('D', "", 0, true)), (std::vector<int>{4, 3, 5}));
  EXPECT_EQ(places(switches_named("", 0, true)), (std::vector<int>{3, 4, 5, 0, 2, 1}));
  for (int i = 0; i < 70; i++)
    record_switch("-b", 0, nullptr, false, true);
  EXPECT_EQ(switches_named("b", 1, false).size(), 71u);
  EXPECT_EQ(places(switches_named("a", 1, true)), (std::vector<int>{0, 2}));
  // The same number of switches, replaced: found before the next expansion.
  set_switches({{"c", nullptr}, {"a", nullptr}, {"b", nullptr}});
  check_switch_index();
  EXPECT_EQ(places(switches_named("a", 1, false)), std::vector<int>{1});
  cmdline().switches[1].name = "c";
  check_switch_index();
  EXPECT_EQ(places(switches_named("a", 1, false)), std::vector<int>{});
  EXPECT_EQ(places(switches_named("c", 1, false)), (std::vector<int>{0, 1}));
  // A longer array of other switches in place of the switches.
  set_switches({{"a", nullptr}});
  EXPECT_EQ(places(switches_named("a", 1, false)), std::vector<int>{0});
  set_switches({{"c", nullptr}, {"a", nullptr}});
  EXPECT_EQ(places(switches_named("a", 1, false)), std::vector<int>{1});
  // Another argument in place.
  set_switches({{"D", "X"}});
  EXPECT_EQ(places(switches_with_argument('D', "X", 1, false)), std::vector<int>{0});
  cmdline().switches[0].args[0] = "Y";
  check_switch_index();
  EXPECT_EQ(places(switches_with_argument('D', "X", 1, false)), std::vector<int>{});
  EXPECT_EQ(places(switches_with_argument('D', "Y", 1, false)), std::vector<int>{0});
  // A whole other array in place of the switches, then back.
  vec<driver_switch> mine = cmdline().switches;
  vec<driver_switch> other;
  other.safe_push(driver_switch{"e", nullptr, 0, true, false, false});
  cmdline().switches = other;
  EXPECT_EQ(places(switches_named("e", 1, false)), std::vector<int>{0});
  EXPECT_EQ(places(switches_with_argument('D', "Y", 1, false)), std::vector<int>{});
  cmdline().switches = mine;
  EXPECT_EQ(places(switches_with_argument('D', "Y", 1, false)), std::vector<int>{0});
  other.discard_storage();
  // No switches at all.
  set_switches({});
  EXPECT_EQ(places(switches_named("", 0, true)), std::vector<int>{});
}

}  // namespace
