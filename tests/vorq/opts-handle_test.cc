// Handling of decoded options: what each store kind writes into the settings
// and their explicit twin, which handlers see an option and in what order,
// and the messages of read_cmdline_option and control_warning_option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/vec.h"

namespace {

// Tests how decoded command-line options are handled. The fixture turns a list of words into argv,
// decodes it with decode_all_cmdline_options, and passes each decoded option to
// read_cmdline_option along with a dispatch table of three recording handlers. File-scope globals,
// reset in SetUp, hold the handler calls seen so far, the class whose handler refuses, what the
// unknown-option hook returns, and an optional extra action for the common handler. Each test
// compares captured standard error, the recorded calls, and values read back from both the
// settings and their explicit twin. MASK is the default language and class mask passed to decoding
// and handling.
constexpr uint32_t MASK = CL_C | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET;

// What the handlers saw, as "class:canonical word".
std::vector<std::string> calls;
// The class whose handler refuses, 0 for none.
uint32_t refusing_class;
// Value returned by on_unknown: when true an "unrecognized command-line option" error is printed,
// when false nothing is printed.
bool unknown_reported;
// What the common handler does besides recording the call.
void (*common_action)(option_settings *, option_settings *, const parsed_option *);

// Logs the handler name together with the first canonical word, then returns false only for the
// class held in refusing_class, which is how a test makes one handler refuse.
bool record(uint32_t cls, const char *name, const parsed_option *d)
{
  calls.push_back(std::string(name) + ":" + d->canonical_form[0]);
  return refusing_class != cls;
}

bool driver_handler(option_settings *, option_settings *, const parsed_option *d, uint32_t, int,
                    location_t, const option_dispatch *, diag_context *, target_override_fn)
{
  return record(OPTION_CLASS_DRIVER, "driver", d);
}

// common_action runs before the call is recorded, while the dispatch is still under way, which
// lets reject_above_five call undo_option_store successfully.
bool common_handler(option_settings *s, option_settings *e, const parsed_option *d, uint32_t, int,
                    location_t, const option_dispatch *, diag_context *, target_override_fn)
{
  if (common_action)
    common_action(s, e, d);
  return record(OPTION_CLASS_COMMON, "common", d);
}

bool target_handler(option_settings *, option_settings *, const parsed_option *d, uint32_t, int,
                    location_t, const option_dispatch *, diag_context *, target_override_fn)
{
  return record(OPTION_CLASS_TARGET, "target", d);
}

// Logs the argument rather than the canonical form; for "-fno-such-option" this is the whole
// spelling the user typed.
bool on_unknown(const parsed_option *d)
{
  calls.push_back(std::string("unknown:") + d->argument);
  return unknown_reported;
}

// Logs the original text exactly as typed, so "-Wall" appears here unchanged.
void on_wrong_language(const parsed_option *d, uint32_t)
{
  calls.push_back(std::string("wrong-language:") + d->original_text);
}

// The unknown and wrong-language hooks come first, then the three handler rows;
// HandlersByClassInTableOrder shows that handlers are asked in the order of these rows.
const option_dispatch test_dispatch = {
  on_unknown,
  on_wrong_language,
  nullptr,
  3,
  {{driver_handler, OPTION_CLASS_DRIVER},
   {common_handler, OPTION_CLASS_COMMON},
   {target_handler, OPTION_CLASS_TARGET}},
};

// Finds the option's variable inside the given settings, fails the test if there is none, and
// loads it as a wide or narrow integer depending on the option's OPTION_PROP_WIDE_VALUE bit.
int64_t read_var(size_t opt, option_settings *s)
{
  const option_descriptor &o = option_table[opt];
  void *p = option_value_address(opt, s);
  EXPECT_NE(p, nullptr) << o.text;
  if (!p)
    return 0;
  return load_option_integer(p, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0);
}

// Copies the stored char pointer out of the variable; unlike read_var it does not check the
// address.
const char *read_text(size_t opt, option_settings *s)
{
  const char *t;
  memcpy(&t, option_value_address(opt, s), sizeof t);
  return t;
}

class Handling : public ::testing::Test {
protected:
  // Runs once for the whole suite, not once per test.
  static void SetUpTestSuite() { setup_option_obstack(); }

  // Tests that loop over cases call this again for every case, so each case starts from freshly
  // initialised settings and cleared globals.
  void SetUp() override
  {
    init_options_struct(&settings, &explicit_settings);
    calls.clear();
    refusing_class = 0;
    unknown_reported = true;
    common_action = nullptr;
    // Every expected message begins with "vorqxx: " because of the name given here.
    start_test_diagnostics("vorqxx");
  }

  // Decodes and handles a command line; returns standard error.
  std::string handle(std::vector<const char *> words, uint32_t mask = MASK)
  {
    // The program name becomes argv[0] and a null entry ends the array; for {"-fPIC"} words then
    // has 3 entries and argc is passed as 2.
    words.insert(words.begin(), "vorqxx");
    words.push_back(nullptr);
    parsed_option *decoded;
    unsigned count;
    decode_all_cmdline_options(static_cast<unsigned>(words.size() - 1), words.data(), mask,
                               &decoded, &count);
    // Capture begins only after decoding, so the returned text holds just what handling prints.
    testing::internal::CaptureStderr();
    // Starts at 1 because decoded[0] is the entry for the program name.
    for (unsigned i = 1; i < count; i++)
      read_cmdline_option(&settings, &explicit_settings, &decoded[i], 0, mask, &test_dispatch,
                          &global_diag_context);
    free(decoded);
    return testing::internal::GetCapturedStderr();
  }

  option_settings settings;
  option_settings explicit_settings;
};

// For flag options the twin holds 1, while mask options set the same bits in the twin as in the
// value; -mno-strict-align clears the value but leaves the twin at 4.
TEST_F(Handling, EachStoreKindWritesTheVariableAndItsTwin)
{
  struct Case {
    std::vector<const char *> words;
    size_t opt;
    int64_t want;
    int64_t want_twin;
  };
  const Case cases[] = {
    {{"--param=l1-cache-size=4096"}, OPT__param_l1_cache_size_, 4096, 1},
    {{"-fPIC"}, OPT_fPIC, 2, 1},
    {{"-fno-PIC"}, OPT_fPIC, 0, 1},
    {{"-mstrict-align"}, OPT_mstrict_align, 4, 4},
    {{"-mgeneral-regs-only", "-mstrict-align"}, OPT_mstrict_align, 6, 6},
    {{"-mstrict-align", "-mno-strict-align"}, OPT_mstrict_align, 0, 4},
    {{"-mbig-endian", "-mlittle-endian"}, OPT_mlittle_endian, 0, 1},
    {{"-Wframe-larger-than=100000000000"}, OPT_Wframe_larger_than_, 100000000000, 100000000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0]);
    // TEST_F runs SetUp only once per test, so each case calls it itself.
    SetUp();
    EXPECT_EQ(handle(c.words), "");
    EXPECT_EQ(read_var(c.opt, &settings), c.want);
    EXPECT_EQ(read_var(c.opt, &explicit_settings), c.want_twin);
  }
}

// Checks a text store, an enumeration store and two deferred stores made in one handling pass.
TEST_F(Handling, TextEnumAndDeferredStores)
{
  EXPECT_EQ(handle({"--define-macro=NAME=1", "-fcf-protection=branch", "-fcall-saved-x8",
                    "-fcall-used-x9"}),
            "");
  EXPECT_STREQ(read_text(OPT__define_macro_, &settings), "NAME=1");
  // The twin of a text option is expected to hold an empty string, not the text.
  EXPECT_STREQ(read_text(OPT__define_macro_, &explicit_settings), "");

  int want_branch;
  ASSERT_TRUE(opt_enum_arg_to_value(OPT_fcf_protection_, "branch", &want_branch, MASK));
  EXPECT_EQ(read_var(OPT_fcf_protection_, &settings), want_branch);
  EXPECT_EQ(read_var(OPT_fcf_protection_, &explicit_settings), 1);

  // -fcall-saved and -fcall-used are appended to a single list in command-line order, and each
  // entry keeps its own option index.
  vec<deferred_option> *list;
  memcpy(&list, option_value_address(OPT_fcall_saved_, &settings), sizeof list);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->length(), 2u);
  EXPECT_EQ((*list)[0].option_index, size_t(OPT_fcall_saved_));
  EXPECT_STREQ((*list)[0].argument, "x8");
  EXPECT_EQ((*list)[1].option_index, size_t(OPT_fcall_used_));
  EXPECT_STREQ((*list)[1].argument, "x9");
  vec<deferred_option> *twin;
  memcpy(&twin, option_value_address(OPT_fcall_saved_, &explicit_settings), sizeof twin);
  // Both structures point to the same list, so it is released only once below.
  EXPECT_EQ(twin, list);
  list->discard_storage();
  free(list);
}

TEST_F(Handling, ListEnumerationChangesOnlyTheSetsItNames)
{
  const option_enum &e = option_enums[option_table[OPT_fcf_protection_].enum_index];
  int branch, ret;
  ASSERT_TRUE(opt_enum_arg_to_value(OPT_fcf_protection_, "branch", &branch, MASK));
  ASSERT_TRUE(opt_enum_arg_to_value(OPT_fcf_protection_, "return", &ret, MASK));
  void *var = option_value_address(OPT_fcf_protection_, &settings);
  // Preloads "return" so the check can show which bits survive the later store.
  e.set_value(var, ret);
  // Storing "branch" with the mask of its own set keeps the other set's bits.
  int branch_set = 0;
  // Builds branch_set by ORing the values of every row whose set number (flags shifted by
  // ENUM_VALUE_SET_SHIFT) equals branch's; the loop stops at the row whose text is null.
  for (const option_enum_value *v = e.values; v->text; v++)
    if ((v->flags >> ENUM_VALUE_SET_SHIFT) ==
        (e.values[find_enum_value_row(e.values, "branch", 0, &branch, MASK)].flags >>
         ENUM_VALUE_SET_SHIFT))
      branch_set |= v->value;
  ASSERT_TRUE(store_option_value(&settings, nullptr, OPT_fcf_protection_, branch, "branch",
                                 kind_unspecified, 0, nullptr, branch_set));
  // Bits of "return" that lie outside branch_set remain, and branch's set now holds just branch.
  EXPECT_EQ(e.get_value(var), branch | (ret & ~branch_set));
}

TEST_F(Handling, ThirtyTwoBitOverflowIsOneErrorAndKeepsTheOldValue)
{
  EXPECT_EQ(handle({"--param=l1-cache-size=64"}), "");
  // Clears the log so that only calls from the second command line are checked.
  calls.clear();
  // 4294967296 is 2^32, which exceeds 2147483647, so exactly one error is printed and the earlier
  // 64 is kept.
  EXPECT_EQ(handle({"--param=l1-cache-size=4294967296"}),
            "vorqxx: error: argument to '--param=l1-cache-size=' is bigger than 2147483647\n");
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &settings), 64);
  // The wrapped value never reaches a handler.
  EXPECT_TRUE(calls.empty());
}

TEST_F(Handling, HandlersByClassInTableOrder)
{
  struct Case {
    const char *word;
    uint32_t refusing;
    std::vector<std::string> want_calls;
    const char *want_stderr;
  };
  const Case cases[] = {
    {"-fdiagnostics-color=always", 0,
     {"driver:-fdiagnostics-color=always", "common:-fdiagnostics-color=always"}, ""},
    // The first refusal ends the dispatch: the common handler is not asked.
    {"-fdiagnostics-color=always", OPTION_CLASS_DRIVER, {"driver:-fdiagnostics-color=always"},
     "vorqxx: error: unrecognized command-line option '-fdiagnostics-color=always'\n"},
    {"-fdiagnostics-color=always", OPTION_CLASS_COMMON,
     {"driver:-fdiagnostics-color=always", "common:-fdiagnostics-color=always"},
     "vorqxx: error: unrecognized command-line option '-fdiagnostics-color=always'\n"},
    {"-mstrict-align", 0, {"target:-mstrict-align"}, ""},
    {"-c", 0, {"driver:-c"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    SetUp();
    refusing_class = c.refusing;
    // Adding the driver class to the mask is what lets the driver handler be asked at all.
    EXPECT_EQ(handle({c.word}, MASK | OPTION_CLASS_DRIVER), c.want_stderr);
    EXPECT_EQ(calls, c.want_calls);
  }
}

TEST_F(Handling, CommandLineMessages)
{
  struct Case {
    std::vector<const char *> words;
    bool unknown_reported;
    uint32_t mask;
    std::vector<std::string> want_calls;
    const char *want_stderr;
  };
  // Removed options warn without calling any handler, unknown options go to on_unknown, and
  // renamed options are handled under their new canonical word.
  const Case cases[] = {
    {{"-fdrovix"}, true, MASK, {}, "vorqxx: warning: switch '-fdrovix' is no longer supported\n"},
    {{"-fno-such-option"}, true, MASK, {"unknown:-fno-such-option"},
     "vorqxx: error: unrecognized command-line option '-fno-such-option'\n"},
    {{"-fno-such-option"}, false, MASK, {"unknown:-fno-such-option"}, ""},
    // Under the driver's mask a language's option is neither stored nor handled.
    {{"-Wall"}, true, OPTION_CLASS_DRIVER, {"wrong-language:-Wall"}, ""},
    {{"-Wunused"}, true, OPTION_CLASS_DRIVER, {"wrong-language:-Wunused"}, ""},
    {{"-fhandle-exceptions"}, true, CL_CXX | OPTION_CLASS_COMMON, {"common:-fexceptions"},
     "vorqxx: warning: '-fhandle-exceptions' has been renamed '-fexceptions' (and is now on by "
     "default)\n"},
    // An argument error is reported instead of handling the option.
    {{"-o"}, true, OPTION_CLASS_DRIVER, {}, "vorqxx: error: missing filename after '-o'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0]);
    SetUp();
    unknown_reported = c.unknown_reported;
    EXPECT_EQ(handle(c.words, c.mask), c.want_stderr);
    EXPECT_EQ(calls, c.want_calls);
    // After every case the twin of -Wunused is still 0, even when -Wunused was on the command line
    // under the driver's mask.
    EXPECT_EQ(read_var(OPT_Wunused, &explicit_settings), 0);
  }
}

TEST_F(Handling, RemovedOptionInNegativeFormIsSilent)
{
  parsed_option removed;
  // Builds -fdrovix with value 1, then marks it as removed with value 0; this is the negative
  // form, which is handled silently, unlike the warning for plain -fdrovix.
  generate_option(OPT_fdrovix, nullptr, 1, MASK, &removed);
  removed.option_index = OPTION_CODE_REMOVED;
  removed.value = 0;
  testing::internal::CaptureStderr();
  read_cmdline_option(&settings, &explicit_settings, &removed, 0, MASK, &test_dispatch,
                      &global_diag_context);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Handling, GeneratedOptionsLeaveTheTwinAlone)
{
  // When this flag is true the twin stays 0; when false, as in the second call, the twin becomes
  // 1.
  ASSERT_TRUE(dispatch_generated_option(&settings, &explicit_settings, OPT__param_l1_cache_size_,
                                        nullptr, 32, MASK, kind_unspecified, 0, &test_dispatch,
                                        true, nullptr));
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &settings), 32);
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &explicit_settings), 0);
  ASSERT_TRUE(dispatch_generated_option(&settings, &explicit_settings, OPT__param_l1_cache_size_,
                                        nullptr, 16, MASK, kind_unspecified, 0, &test_dispatch,
                                        false, nullptr));
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &explicit_settings), 1);
  // Generated without an argument, the canonical word is the bare spelling.
  EXPECT_EQ(calls, (std::vector<std::string>{"common:--param=l1-cache-size=",
                                             "common:--param=l1-cache-size="}));
}

// A handler that refuses the value just stored puts the old one back.
void reject_above_five(option_settings *s, option_settings *e, const parsed_option *d)
{
  // Only values above five for this option are undone, and the undo must report success.
  if (d->option_index == OPT__param_l1_cache_size_ && d->value > 5) {
    EXPECT_TRUE(undo_option_store(d->option_index, s, e));
  }
}

TEST_F(Handling, HandlerCanUndoTheStore)
{
  common_action = reject_above_five;
  // 4 is kept, then 9 is undone, so 4 comes back and the twin stays 1 from the first store.
  EXPECT_EQ(handle({"--param=l1-cache-size=4"}), "");
  EXPECT_EQ(handle({"--param=l1-cache-size=9"}), "");
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &settings), 4);
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &explicit_settings), 1);

  SetUp();
  common_action = reject_above_five;
  // With no earlier store the undo restores the default value and sets the twin back to 0.
  EXPECT_EQ(handle({"--param=l1-cache-size=9"}), "");
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &settings),
            read_var(OPT__param_l1_cache_size_, const_cast<option_settings *>(&default_settings)));
  EXPECT_EQ(read_var(OPT__param_l1_cache_size_, &explicit_settings), 0);
  // Outside a dispatch there is nothing to undo.
  EXPECT_FALSE(undo_option_store(OPT__param_l1_cache_size_, &settings, &explicit_settings));
}

TEST_F(Handling, ControlWarningOption)
{
  start_test_diagnostics("vorqxx", OPTION_COUNT);
  diag_context *context = &global_diag_context;
  constexpr uint32_t C = CL_C | OPTION_CLASS_COMMON;

  testing::internal::CaptureStderr();
  // "2" is stored with the twin set to 1 and the kind set to error; "x" and a null argument each
  // print one error and leave the stored 2 unchanged.
  control_warning_option(OPT_Wformat_, kind_error, "2", true, 0, C, &test_dispatch, &settings,
                         &explicit_settings, context);
  control_warning_option(OPT_Wformat_, kind_error, "x", true, 0, C, &test_dispatch, &settings,
                         &explicit_settings, context);
  control_warning_option(OPT_Wformat_, kind_error, nullptr, true, 0, C, &test_dispatch, &settings,
                         &explicit_settings, context);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorqxx: error: argument to '-Wformat=' should be a non-negative integer\n"
            "vorqxx: error: missing argument to '-Wformat='\n");
  EXPECT_EQ(read_var(OPT_Wformat_, &settings), 2);
  EXPECT_EQ(read_var(OPT_Wformat_, &explicit_settings), 1);
  // The classifier records one kind for each option, indexed by option code.
  EXPECT_EQ(context->m_classifier.m_kinds[OPT_Wformat_], kind_error);

  // Without imply only the kind changes.
  int64_t before = read_var(OPT_Wunused, &settings);
  // Passing false as the imply argument changes only the diagnostic kind, so -Wunused keeps the
  // value it had before.
  control_warning_option(OPT_Wunused, kind_warning, nullptr, false, 0, C, &test_dispatch,
                         &settings, &explicit_settings, context);
  EXPECT_EQ(context->m_classifier.m_kinds[OPT_Wunused], kind_warning);
  EXPECT_EQ(read_var(OPT_Wunused, &settings), before);
}

}  // namespace
