// Reading option states back out of a settings record.
#include <gtest/gtest.h>

#include <cstring>

#include "vorq/options.h"

namespace {

// Fixture that gives each test its own option_settings. setup_option_obstack runs once for the
// whole suite, before the first SetUp.
class OptionState : public ::testing::Test {
protected:
  static void SetUpTestSuite() { setup_option_obstack(); }
  // Fills m_settings by calling init_options_struct with a null second argument.
  // QueriesByStoreKind calls SetUp again for each case, so every case starts from this state and
  // not from the previous case's write.
  void SetUp() override { init_options_struct(&m_settings, nullptr); }

  // Copies the raw bytes of value into the option's variable. T must have the variable's width,
  // which is why callers pick int or int64_t. A failed ASSERT_NE returns only from set, not from
  // the test that called it.
  template <typename T>
  void set(size_t opt_index, T value)
  {
    void *address = option_value_address(opt_index, &m_settings);
    ASSERT_NE(address, nullptr) << option_table[opt_index].text;
    memcpy(address, &value, sizeof value);
  }

  option_settings m_settings;
};

TEST_F(OptionState, QueriesByStoreKind)
{
  // Class mask used for most queries: C plus the common class, so options of those classes are
  // judged by their stored value.
  const uint32_t c = CL_C | OPTION_CLASS_COMMON;
  struct Case { const char *what; size_t index; int64_t set_to; bool wide; uint32_t mask; int want; };
  // Bit cases follow the masks in opts-table_test: -mstrict-align sets mask 4, so value 4 gives 1
  // but 3 (bits 1 and 2 only) gives 0. -mlittle-endian clears mask 1, so 4 (bit 1 clear) gives 1
  // and 5 (bit 1 set) gives 0. store_equal is on only when the variable equals the row's store
  // value: 1 matches for -fpic but not for -fPIC.
  const Case cases[] = {
    {"integer on", OPT_fshort_enums, 1, false, c, 1},
    {"integer undecided", OPT_fshort_enums, -1, false, c, -1},
    {"integer off", OPT_fshort_enums, 0, false, c, 0},
    {"equal matches", OPT_fpic, 1, false, c, 1},
    {"equal differs", OPT_fPIC, 1, false, c, 0},
    {"bit set", OPT_mstrict_align, 4, false, c, 1},
    {"bit set, other bits", OPT_mstrict_align, 3, false, c, 0},
    {"bit clear", OPT_mlittle_endian, 4, false, c, 1},
    {"bit clear, bit present", OPT_mlittle_endian, 5, false, c, 0},
    {"size", OPT_Wframe_larger_than_, 1000, true, c, 1},
    {"size all ones", OPT_Wframe_larger_than_, -1, true, c, 0},
  };
  for (const Case &k : cases) {
    // Resets the variables between cases; without it the value left by the last case would change
    // the result of this one.
    SetUp();
    if (k.wide)
      set<int64_t>(k.index, k.set_to);
    else
      set<int>(k.index, static_cast<int>(k.set_to));
    EXPECT_EQ(query_option_enabled(k.index, k.mask, &m_settings), k.want) << k.what;
  }
  // -o stores a string and -x has no stored on/off state, so both report -1, which means
  // undecided, like the integer case set to -1.
  EXPECT_EQ(query_option_enabled(OPT_o, c, &m_settings), -1);
  EXPECT_EQ(query_option_enabled(OPT_x, OPTION_CLASS_DRIVER, &m_settings), -1);
  // A language's option is off outside its languages, variable or not.
  EXPECT_EQ(query_option_enabled(OPT_fhandle_exceptions, CL_Fortran | OPTION_CLASS_COMMON, &m_settings), 0);
  EXPECT_EQ(query_option_enabled(OPT_Wall, CL_LTO, &m_settings), 0);
}

TEST_F(OptionState, CopiedStates)
{
  option_state state;
  // -x and -fdump- have no state to copy, so the call fails and leaves the test's state unused.
  EXPECT_FALSE(copy_option_state(&m_settings, OPT_x, &state));
  EXPECT_FALSE(copy_option_state(&m_settings, OPT_fdump_, &state));

  // For a plain int variable the state points straight into m_settings (data equals the variable's
  // address) with size 4. The wide -Wframe-larger-than= variable gives size 8.
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_fmax_errors_, &state));
  EXPECT_EQ(state.size, 4u);
  EXPECT_EQ(state.data, option_value_address(OPT_fmax_errors_, &m_settings));
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_Wframe_larger_than_, &state));
  EXPECT_EQ(state.size, 8u);

  set<int>(OPT_mstrict_align, 4);
  // Bit store kinds have no variable of their own to point at. The bit is turned into one byte
  // held in state.bool_byte, and data points there: mask 4 set in value 4 gives 1.
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_mstrict_align, &state));
  EXPECT_EQ(state.size, 1u);
  EXPECT_EQ(state.data, &state.bool_byte);
  EXPECT_EQ(state.bool_byte, 1);

  // An unset string is reported as "" with size 1, the terminating NUL. "a.out" gives 6, that is 5
  // characters plus the NUL.
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_o, &state));
  EXPECT_STREQ(static_cast<const char *>(state.data), "");
  EXPECT_EQ(state.size, 1u);
  set<const char *>(OPT_o, "a.out");
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_o, &state));
  EXPECT_STREQ(static_cast<const char *>(state.data), "a.out");
  EXPECT_EQ(state.size, 6u);

  // An enum option's state has the size of an int.
  ASSERT_TRUE(copy_option_state(&m_settings, OPT_fdiagnostics_color_, &state));
  EXPECT_EQ(state.size, sizeof(int));
}

} // namespace
