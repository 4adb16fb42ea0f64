// Optimisation levels: the level chosen by the -O forms of a command line and
// what each level switches on or off, never over an option the user gave.
#include <csignal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "support/option-settings.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-levels.h"
#include "vorq/target-option-hooks.h"

namespace {

constexpr uint32_t MASK = CL_C | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET;

class Levels : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensure_option_obstack(); }

  void SetUp() override { start_test_diagnostics("vorqxx"); }

  // Levels first, then the options themselves, as the settings' life goes.
  std::string run(std::vector<const char *> words)
  {
    testing::internal::CaptureStderr();
    settle_options(&settings, &explicit_settings, words, MASK);
    return testing::internal::GetCapturedStderr();
  }

  option_settings settings;
  option_settings explicit_settings;
};

TEST_F(Levels, TheLastFormChoosesTheLevel)
{
  struct Case {
    std::vector<const char *> words;
    int optimize, size, fast, debug;
    const char *want_stderr;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0, ""},
      {{"-O"}, 1, 0, 0, 0, ""},
      {{"-O9"}, 9, 0, 0, 0, ""},
      {{"-O300"}, 255, 0, 0, 0, ""},
      {{"-Os"}, 2, 1, 0, 0, ""},
      {{"-Oz"}, 2, 2, 0, 0, ""},
      {{"-Ofast"}, 3, 0, 1, 0, ""},
      {{"-Og"}, 1, 0, 0, 1, ""},
      {{"-Os", "-O2"}, 2, 0, 0, 0, ""},
      {{"-Ofast", "-Og"}, 1, 0, 0, 1, ""},
      {{"-O2", "-Ox"},
       2,
       0,
       0,
       0,
       "vorqxx: error: argument to '-O' should be a non-negative integer, 'g', 's', 'z' or "
       "'fast'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
    EXPECT_EQ(run(c.words), c.want_stderr);
    EXPECT_EQ(settings.optimize, c.optimize);
    EXPECT_EQ(settings.optimize_size, c.size);
    EXPECT_EQ(settings.optimize_fast, c.fast);
    EXPECT_EQ(settings.optimize_debug, c.debug);
  }
}

TEST_F(Levels, RowsByLevel)
{
  struct Case {
    const char *level;
    size_t opt;
    int64_t want;
  };
  const Case cases[] = {
      // Below its level a flag is switched off, at or above it on.
      {"-O0", OPT_ftree_ccp, 0},
      {"-O1", OPT_ftree_ccp, 1},
      {"-O1", OPT_fgcse, 0},
      {"-O2", OPT_fgcse, 1},
      {"-O2", OPT_fpeel_loops, 0},
      {"-O3", OPT_fpeel_loops, 1},
      // The debugging level keeps the rows of its condition off.
      {"-Og", OPT_fdse, 0},
      {"-Og", OPT_ftree_ccp, 1},
      {"-O1", OPT_fdse, 1},
      // Size and debugging levels skip the speed-only rows.
      {"-O2", OPT_foptimize_strlen, 1},
      {"-Os", OPT_foptimize_strlen, 0},
      {"-Os", OPT_fgcse, 1},
      // Enumerated rows take the named value.
      {"-O2", OPT_fvect_cost_model_, -3},
      {"-O3", OPT_fvect_cost_model_, -1},
      {"-O2", OPT_freorder_blocks_algorithm_, 1},
      // Parameters are set at their level and left alone below it.
      {"-O2", OPT__param_max_inline_insns_single_,
       option_var(&default_settings, OPT__param_max_inline_insns_single_)},
      {"-O3", OPT__param_max_inline_insns_single_, 200},
      {"-O3", OPT__param_early_inlining_insns_, 14},
      // The fast rows, and their negation without -Ofast.
      {"-Ofast", OPT_ffast_math, 1},
      {"-O3", OPT_ffast_math, 0},
      {"-Ofast", OPT_fsemantic_interposition, 0},
      {"-O2", OPT_fsemantic_interposition, 1},
      // The settings after the table.
      {"-O2", OPT__param_max_fields_for_field_sensitive_, 100},
      {"-Os", OPT__param_min_crossjump_insns_, 1},
      {"-Og", OPT__param_max_combine_insns_, 2},
      // The target's rows.
      {"-O0", OPT_fomit_frame_pointer, 0},
      {"-O2", OPT_fomit_frame_pointer, 0},
      {"-O1", OPT_fsection_anchors, 1},
      {"-O1", OPT_free, 0},
      {"-O2", OPT_free, 1},
      {"-O0", OPT__param_stack_clash_protection_guard_size_, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + option_table[c.opt].text);
    EXPECT_EQ(run({c.level}), "");
    EXPECT_EQ(option_var(&settings, c.opt), c.want);
    // Nothing a level sets counts as given.
    EXPECT_EQ(option_var(&explicit_settings, c.opt), 0);
  }
}

TEST_F(Levels, ExplicitOptionsWin)
{
  EXPECT_EQ(run({"-fno-tree-ccp", "-O2", "--param=max-fields-for-field-sensitive=7"}), "");
  EXPECT_EQ(option_var(&settings, OPT_ftree_ccp), 0);
  EXPECT_EQ(option_var(&settings, OPT__param_max_fields_for_field_sensitive_), 7);
  EXPECT_EQ(run({"-O0", "-fgcse"}), "");
  EXPECT_EQ(option_var(&settings, OPT_fgcse), 1);
  EXPECT_EQ(run({"-fopenacc", "-fno-ipa-pta"}), "");
  EXPECT_EQ(option_var(&settings, OPT_fipa_pta), 0);
  EXPECT_EQ(run({"-fopenacc"}), "");
  EXPECT_EQ(option_var(&settings, OPT_fipa_pta), 1);
}

TEST_F(Levels, EveryRowOfTheTableIsApplied)
{
  // Each row with a variable ends as the table says at the level its
  // condition names.
  struct Level {
    opt_level_condition condition;
    const char *word;
  };
  static const Level levels[] = {
      {OPT_LEVELS_1_PLUS, "-O1"}, {OPT_LEVELS_1_PLUS_NOT_DEBUG, "-O1"},
      {OPT_LEVELS_2_PLUS, "-O2"}, {OPT_LEVELS_2_PLUS_SPEED_ONLY, "-O2"},
      {OPT_LEVELS_3_PLUS, "-O3"}, {OPT_LEVELS_FAST, "-Ofast"},
  };
  unsigned rows = 0;
  for (const opt_level_rule *rule = opt_level_table; rule->levels != OPT_LEVELS_NONE; rule++) {
    rows++;
    const char *word = nullptr;
    for (const Level &l : levels)
      if (l.condition == rule->levels)
        word = l.word;
    ASSERT_NE(word, nullptr);
    if (!option_value_address(rule->option_index, &settings))
      continue;
    // A later row of the same option at a higher level may change it again.
    bool overridden = false;
    for (const opt_level_rule *later = rule + 1; later->levels != OPT_LEVELS_NONE; later++)
      overridden |= later->option_index == rule->option_index;
    for (const opt_level_rule *t = target_option_hooks.optimization_defaults;
         t->levels != OPT_LEVELS_NONE; t++)
      overridden |= t->option_index == rule->option_index;
    if (overridden)
      continue;
    SCOPED_TRACE(option_table[rule->option_index].text);
    run({word});
    EXPECT_EQ(option_var(&settings, rule->option_index), rule->value);
  }
  EXPECT_EQ(rows, 108u);
}

TEST(LevelsDeath, UnknownConditionIsFatal)
{
  ensure_option_obstack();
  start_test_diagnostics("vorqxx");
  option_settings s, e;
  init_options_struct(&s, &e);
  const opt_level_rule bad = {static_cast<opt_level_condition>(12), OPT_fgcse, nullptr, 1};
  EXPECT_EXIT(
      maybe_default_option(&s, &e, &bad, 2, false, false, false, MASK, &accepting_dispatch, 0,
                           nullptr),
      testing::ExitedWithCode(4),
      "^vorqxx: internal compiler error: in maybe_default_option, at vorq/opts-levels.cc:[0-9]+\n");
  const opt_level_rule good = {OPT_LEVELS_2_PLUS, OPT_fgcse, nullptr, 1};
  // A size level below 2 cannot happen.
  EXPECT_EXIT(
      maybe_default_option(&s, &e, &good, 1, true, false, false, MASK, &accepting_dispatch, 0,
                           nullptr),
      testing::ExitedWithCode(4),
      "^vorqxx: internal compiler error: in maybe_default_option, at vorq/opts-levels.cc:[0-9]+\n");
}

}  // namespace
