// Common option handling through the option machinery: option words are
// decoded and read like a command line, and the settings, the diagnostic
// context and the messages are checked.
#include <gtest/gtest.h>

#include <deque>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-debug.h"
#include "vorq/opts-global.h"
#include "vorq/opts-parsers.h"

namespace {

// The mask a compiler proper of one language decodes with.
constexpr uint32_t CXX_MASK = CL_CXX | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET;

// Dispatch callbacks: an unknown option is always reported, and options for another language are
// silently skipped.
bool report_unknown(const parsed_option *) { return true; }
void ignore_wrong_language(const parsed_option *, uint32_t) {}

// Common-class rows go to common_handle_option and target-class rows to target_handle_option. The
// 2 matches the two entries in the handler list that follows.
const option_dispatch test_dispatch = {
  report_unknown, ignore_wrong_language, nullptr, 2,
  {{common_handle_option, OPTION_CLASS_COMMON}, {target_handle_option, OPTION_CLASS_TARGET}},
};

// One option obstack for the whole program, as in the drivers.
void setup_option_obstack_once()
{
  static bool ready = false;
  if (!ready) {
    setup_option_obstack();
    ready = true;
  }
}

// The records that one handling run fills, plus the standard error it produced.
struct handled {
  option_settings settings;
  option_settings explicit_settings;
  std::string err;
};

// In a driver the settings are global, so the texts and lists that the
// handlers hang on them live for the run; keep them reachable here too.
void keep_for_the_run(const handled &h)
{
  // Never destroyed, so the leak check at exit still sees it.
  static auto *kept = new std::deque<option_settings>;
  // A deque keeps its elements in place as it grows, so each stored copy, and what it points at,
  // stays put for the rest of the process.
  kept->push_back(h.settings);
  kept->push_back(h.explicit_settings);
}

// Settings a test puts in place before the words are read.
using prepare_fn = std::function<void(option_settings *)>;

// Decodes WORDS under MASK and reads each like a command line, keeping
// standard error in H->err unless it is a death test's.
void handle_words(handled *h, const std::vector<const char *> &words, uint32_t mask,
                  const prepare_fn &prepare = nullptr, bool capture = true)
{
  // Diagnostics are restarted and both records reinitialised on every call, so a handled value can
  // be reused for several runs, as the LtoFlag and profile tests do.
  start_test_diagnostics("vorqxx", OPTION_COUNT);
  setup_option_obstack_once();
  init_options_struct(&h->settings, &h->explicit_settings);
  if (prepare)
    prepare(&h->settings);
  // The words are preceded by a program name and followed by a null, as a real argv is; the count
  // passed excludes the null.
  std::vector<const char *> argv = {"vorqxx"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(nullptr);
  parsed_option *decoded;
  unsigned count;
  if (capture)
    testing::internal::CaptureStderr();
  decode_all_cmdline_options(static_cast<unsigned>(argv.size() - 1), argv.data(), mask, &decoded,
                             &count);
  // Reading starts at 1, which skips the entry decoded from the program name; each option is read
  // in command-line order under the same mask.
  for (unsigned i = 1; i < count; i++)
    read_cmdline_option(&h->settings, &h->explicit_settings, &decoded[i], 0, mask,
                        &test_dispatch, &global_diag_context);
  free(decoded);
  if (capture)
    h->err = testing::internal::GetCapturedStderr();
  keep_for_the_run(*h);
}

// Reads an option's variable through the address the table gives for it, as an int. memcpy avoids
// any assumption about the field's alignment or declared type.
int option_int(option_settings *settings, size_t opt)
{
  int value;
  memcpy(&value, option_value_address(opt, settings), sizeof value);
  return value;
}

// The same read for options whose variable holds a text pointer.
const char *option_text(option_settings *settings, size_t opt)
{
  const char *text;
  memcpy(&text, option_value_address(opt, settings), sizeof text);
  return text;
}

// One expectation on the settings after the words: a name and a reading.
struct reading {
  const char *name;
  std::function<int64_t(option_settings *)> get;
  int64_t want;
};

struct settings_case {
  std::vector<const char *> words;
  std::vector<reading> readings;
  const char *want_err;
};

// Each case runs on a fresh handled value, and every reading is checked against the settings
// record, with its name streamed so a failure says which one.
void check_cases(const std::vector<settings_case> &cases, uint32_t mask = CXX_MASK)
{
  for (const settings_case &c : cases) {
    std::string trace;
    for (const char *w : c.words)
      trace += std::string(w) + " ";
    SCOPED_TRACE(trace);
    handled h;
    handle_words(&h, c.words, mask);
    EXPECT_EQ(h.err, c.want_err);
    for (const reading &r : c.readings) {
      EXPECT_EQ(r.get(&h.settings), r.want) << r.name;
    }
  }
}

// A pointer to member lets a case name any int field of option_settings directly.
reading field(const char *name, int option_settings::*member, int64_t want)
{
  return {name, [member](option_settings *s) { return s->*member; }, want};
}

reading var(const char *name, size_t opt, int64_t want)
{
  return {name, [opt](option_settings *s) { return option_int(s, opt); }, want};
}

TEST(CommonSanitizers, FlagWords)
{
  // kernel-address leaves the asan-stack and asan-globals params at 0 unless an earlier --param
  // gave a value, which is then kept. A misspelt sanitizer name is refused with a suggestion, and
  // the flag word stays 0.
  check_cases({
    {{"-fsanitize=address,undefined"},
     {field("sanitize", &option_settings::flag_sanitize, 0x37E7FE3)}, ""},
    {{"-fsanitize=kernel-address", "-fno-sanitize=address"},
     {field("sanitize", &option_settings::flag_sanitize, 0x5)}, ""},
    {{"-fsanitize-recover=undefined"},
     {field("recover", &option_settings::flag_sanitize_recover, 0x37E76E0)}, ""},
    {{"-fsanitize-trap=all"}, {field("trap", &option_settings::flag_sanitize_trap, 0x3FFFFE0)},
     ""},
    {{"-fsanitize-recover"},
     {field("recover", &option_settings::flag_sanitize_recover, 0x3FFF6E0)}, ""},
    {{"-fsanitize-recover=all", "-fno-sanitize-recover"},
     {field("recover", &option_settings::flag_sanitize_recover, 0x7C000007)}, ""},
    {{"-fsanitize-trap", "-fno-sanitize-trap"},
     {field("trap", &option_settings::flag_sanitize_trap, 0)}, ""},
    {{"-fsanitize=kernel-address"},
     {var("asan-stack", OPT__param_asan_stack_, 0), var("asan-globals", OPT__param_asan_globals_, 0)},
     ""},
    {{"--param=asan-stack=1", "-fsanitize=kernel-address"},
     {var("asan-stack", OPT__param_asan_stack_, 1)}, ""},
    {{"-fsanitize=kernel-hwaddress"},
     {var("hwasan-stack", OPT__param_hwasan_instrument_stack_, 0)}, ""},
    {{"-fsanitize=adress"},
     {field("sanitize", &option_settings::flag_sanitize, 0)},
     "vorqxx: error: unrecognized argument to '-fsanitize=' option: 'adress'; did you mean "
     "'address'?\n"},
  });
}

TEST(CommonSanitizers, ExplicitMark)
{
  handled h;
  handle_words(&h, {"-fno-sanitize=all"}, CXX_MASK);
  // Even a negated "all" marks the flag word as given in the explicit record.
  EXPECT_EQ(h.explicit_settings.flag_sanitize, 1);
}

// A warning given for OPTION after the words: its kind shows what -Werror=
// made of it.
std::string warning_after(const std::vector<const char *> &words, size_t option)
{
  // Captures twice: first the handling of the words, then the sample warning. The two texts are
  // joined in that order, so a complaint about a bad -Werror= comes before the sample.
  handled h;
  handle_words(&h, words, CXX_MASK);
  testing::internal::CaptureStderr();
  warning_at(0, static_cast<int>(option), "sample");
  return h.err + testing::internal::GetCapturedStderr();
}

TEST(CommonWerrorEquals, KindsAndMessages)
{
  struct Case { std::vector<const char *> words; const char *want; };
  // A bad -Werror= name is refused with a "did you mean" suggestion when one is close, and the
  // sample then stays a plain warning. "a,x" is an existing option that does not control warnings,
  // so it is refused too.
  const Case cases[] = {
    {{}, "vorqxx: warning: sample\n"},
    {{"-Werror=unused-variable"}, "vorqxx: error: sample\n"},
    {{"-Werror=unused-variable", "-Wno-error=unused-variable"}, "vorqxx: warning: sample\n"},
    {{"-Werror=unused-varable"},
     "vorqxx: error: '-Werror=unused-varable': no option '-Wunused-varable'; did you mean "
     "'-Wunused-variable'?\nvorqxx: warning: sample\n"},
    {{"-Werror=zzzzqqqq"},
     "vorqxx: error: '-Werror=zzzzqqqq': no option '-Wzzzzqqqq'\nvorqxx: warning: sample\n"},
    {{"-Werror=a,x"},
     "vorqxx: error: '-Werror=a,x': '-Wa,x' is not an option that controls warnings\n"
     "vorqxx: warning: sample\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    EXPECT_EQ(warning_after(c.words, OPT_Wunused_variable), c.want);
  }
}

TEST(CommonWerrorEquals, SwitchesTheWarningOnOrLeavesIt)
{
  // -Werror= also switches the warning on; -Wno-error= does not, and the variable keeps the -1 it
  // had.
  check_cases({
    {{"-Werror=unused-variable"}, {var("unused-variable", OPT_Wunused_variable, 1)}, ""},
    {{"-Wno-error=unused-variable"}, {var("unused-variable", OPT_Wunused_variable, -1)}, ""},
  });
}

TEST(CommonWerrorEquals, NothingUnderTheDriverMask)
{
  handled h;
  // Under the driver mask nothing is reported, even for a name that matches no option.
  handle_words(&h, {"-Werror=zzzzqqqq"}, OPTION_CLASS_DRIVER);
  EXPECT_EQ(h.err, "");
}

TEST(CommonDebugLetters, Letters)
{
  // -dA sets debug_asm and -x sets rtl_dump_and_exit. P sets both rtl-in-asm and the asm-name
  // flag. An unknown letter only warns, so the 'a' after 'q' still takes effect. The letters in
  // "-dDIMNU" touch neither of the flags checked here.
  check_cases({
    {{"-dAx"},
     {field("debug_asm", &option_settings::flag_debug_asm, 1),
      field("rtl_dump_and_exit", &option_settings::rtl_dump_and_exit, 1),
      field("print_asm_name", &option_settings::flag_print_asm_name, 0)},
     ""},
    {{"-dP"},
     {field("dump_rtl_in_asm", &option_settings::flag_dump_rtl_in_asm, 1),
      field("print_asm_name", &option_settings::flag_print_asm_name, 1)},
     ""},
    {{"-dqa"},
     {field("dump_all_passed", &option_settings::flag_dump_all_passed, 1)},
     "vorqxx: warning: unrecognized vorq debugging option: q\n"},
    {{"-dDIMNU"},
     {field("debug_asm", &option_settings::flag_debug_asm, 0),
      field("rtl_dump_and_exit", &option_settings::rtl_dump_and_exit, 0)},
     ""},
  });
}

TEST(CommonDebugLetters, HEnablesCoreDumps)
{
  // In a child: the core limit of the test process stays as it was.
  EXPECT_EXIT(
    {
      struct rlimit limit;
      getrlimit(RLIMIT_CORE, &limit);
      limit.rlim_cur = 0;
      setrlimit(RLIMIT_CORE, &limit);
      handled h;
      handle_words(&h, {"-dH"}, CXX_MASK, nullptr, false);
      getrlimit(RLIMIT_CORE, &limit);
      bool ok = global_diag_context.m_abort_instead_of_exit &&
                limit.rlim_cur == limit.rlim_max;
      // No exit handlers: the child's leftovers are the parent's business.
      _exit(ok ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
}

TEST(CommonArguments, CheckedArguments)
{
  // The rows show structure alignment accepted as a power of two up to 16 and refused at 0, 3 and
  // 32. "-flto=" takes a job count, auto, jobserver or none, but refuses 0. "-finline-limit=100"
  // sets both inline params to 50, yet a param given earlier with --param is kept.
  check_cases({
    {{"-fpack-struct=16"}, {field("max_fld_align", &option_settings::initial_max_fld_align, 16)},
     ""},
    {{"-fpack-struct=3"}, {field("max_fld_align", &option_settings::initial_max_fld_align, 0)},
     "vorqxx: error: structure alignment must be a small power of two, not 3\n"},
    {{"-fpack-struct=0"}, {},
     "vorqxx: error: structure alignment must be a small power of two, not 0\n"},
    {{"-fpack-struct=32"}, {},
     "vorqxx: error: structure alignment must be a small power of two, not 32\n"},
    {{"-flto=8"}, {}, ""},
    {{"-flto=auto"}, {}, ""},
    {{"-flto=jobserver"}, {}, ""},
    {{"-flto=none"}, {}, ""},
    {{"-flto=abc"}, {}, "vorqxx: error: unrecognized argument to '-flto=' option: 'abc'\n"},
    {{"-flto=0"}, {}, "vorqxx: error: unrecognized argument to '-flto=' option: '0'\n"},
    {{"-fcallgraph-info=su,da"},
     {var("callgraph-info", OPT_fcallgraph_info, 6),
      field("stack_usage", &option_settings::flag_stack_usage_info, 1)},
     ""},
    {{"-fcallgraph-info=xy"}, {},
     "vorqxx: error: unrecognized command-line option '-fcallgraph-info=xy'\n"},
    {{"-frandom-seed"}, {}, "vorqxx: error: unrecognized command-line option '-frandom-seed'\n"},
    {{"-fno-random-seed"}, {}, ""},
    {{"-foffload-abi=lp64"}, {},
     "vorqxx: error: '-foffload-abi' option can be specified only for offload compiler\n"},
    {{"-finline-limit=100"}, {var("inline-single", OPT__param_max_inline_insns_single_, 50),
                              var("inline-auto", OPT__param_max_inline_insns_auto_, 50)}, ""},
    {{"--param=max-inline-insns-auto=7", "-finline-limit=100"},
     {var("inline-single", OPT__param_max_inline_insns_single_, 50),
      var("inline-auto", OPT__param_max_inline_insns_auto_, 7)}, ""},
  });
}

// Rows the table keeps for the C family alone never reach the common
// handler through the dispatch; their actions are called directly.
struct direct_call {
  size_t code;
  const char *arg;
  int64_t value;
};

// Each call is built with generate_option and passed straight to common_handle_option. The handler
// call comes first in the && so that every call still runs after one is refused, while accepted
// records whether any was refused.
bool call_common_handler(handled *h, const std::vector<direct_call> &calls)
{
  start_test_diagnostics("vorqxx", OPTION_COUNT);
  setup_option_obstack_once();
  init_options_struct(&h->settings, &h->explicit_settings);
  bool accepted = true;
  testing::internal::CaptureStderr();
  for (const direct_call &call : calls) {
    parsed_option decoded;
    generate_option(call.code, call.arg, call.value, CXX_MASK, &decoded);
    accepted = common_handle_option(&h->settings, &h->explicit_settings, &decoded, CXX_MASK, 0,
                                    0, &test_dispatch, &global_diag_context, nullptr) &&
               accepted;
  }
  h->err = testing::internal::GetCapturedStderr();
  keep_for_the_run(*h);
  return accepted;
}

TEST(CommonDirectCalls, CFamilyRows)
{
  struct Case {
    std::vector<direct_call> calls;
    bool want_accepted;
    std::function<int64_t(const handled &)> get;
    int64_t want;
    const char *want_err;
  };
  auto stack_check = [](const handled &h) -> int64_t { return h.settings.flag_stack_check; };
  auto tab_width = [](const handled &) -> int64_t { return global_diag_context.m_tab_width; };
  auto none = [](const handled &) -> int64_t { return 0; };
  // The tab width keeps its previous 4 when given 0 or 101, but 100 is taken. -fstack-limit is
  // refused when its value is 1 and accepted when it is 0. The positive -Wattributes= with an
  // argument is refused, and a list with a trailing comma is reported.
  const Case cases[] = {
    {{{OPT_fstack_check_, "specific", 1}}, true, stack_check, 1, ""},
    {{{OPT_fstack_check_, "generic", 1}}, true, stack_check, 1, ""},
    {{{OPT_fstack_check_, "generic", 1}, {OPT_fstack_check_, "no", 1}}, true, stack_check, 0, ""},
    {{{OPT_fstack_check_, "maybe", 1}}, true, stack_check, 0,
     "vorqxx: warning: unknown stack check parameter 'maybe'\n"},
    {{{OPT_ftabstop_, "4", 4}}, true, tab_width, 4, ""},
    {{{OPT_ftabstop_, "4", 4}, {OPT_ftabstop_, "0", 0}}, true, tab_width, 4, ""},
    {{{OPT_ftabstop_, "4", 4}, {OPT_ftabstop_, "101", 101}}, true, tab_width, 4, ""},
    {{{OPT_ftabstop_, "100", 100}}, true, tab_width, 100, ""},
    {{{OPT_fstack_limit, nullptr, 1}}, false, none, 0, ""},
    {{{OPT_fstack_limit, nullptr, 0}}, true, none, 0, ""},
    {{{OPT_Wattributes_, "foo", 1}}, true, none, 0,
     "vorqxx: error: arguments ignored for '-Wattributes='; use '-Wno-attributes=' instead\n"},
    {{{OPT_Wattributes_, "a::b,", 0}}, true, none, 0,
     "vorqxx: error: trailing ',' in arguments for '-Wno-attributes='\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(option_table[c.calls.back().code].text);
    handled h;
    EXPECT_EQ(call_common_handler(&h, c.calls), c.want_accepted);
    EXPECT_EQ(h.err, c.want_err);
    EXPECT_EQ(c.get(h), c.want);
  }
}

TEST(CommonDirectCalls, AttributeLists)
{
  handled h;
  // The comma-separated names are stored as a name_list hung on flag_ignored_attributes, kept in
  // the order they were given.
  call_common_handler(&h, {{OPT_Wattributes_, "a::b,c::d", 0}});
  EXPECT_EQ(h.err, "");
  name_list *list = static_cast<name_list *>(h.settings.flag_ignored_attributes);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->m_names.length(), 2u);
  EXPECT_STREQ(list->m_names[0], "a::b");
  EXPECT_STREQ(list->m_names[1], "c::d");
}

TEST(CommonArguments, LtoFlag)
{
  handled h;
  // A bare -flto stores an empty, non-null text, so "given without argument" can be told apart
  // from "not given".
  handle_words(&h, {"-flto"}, CXX_MASK);
  ASSERT_NE(option_text(&h.settings, OPT_flto_), nullptr);
  EXPECT_STREQ(option_text(&h.settings, OPT_flto_), "");
  // -fno-lto, coming later, resets the text to null.
  handle_words(&h, {"-flto", "-fno-lto"}, CXX_MASK);
  EXPECT_EQ(option_text(&h.settings, OPT_flto_), nullptr);
}

TEST(CommonDiagnosticSettings, ContextFields)
{
  struct Case {
    std::vector<const char *> words;
    std::function<int(const diag_context &)> get;
    int want;
  };
  const Case cases[] = {
    {{"-fmax-errors=3"}, [](const diag_context &c) { return c.m_error_limit; }, 3},
    {{"-Wfatal-errors"}, [](const diag_context &c) { return int(c.m_stop_after_first_error); }, 1},
    {{"-Werror"}, [](const diag_context &c) { return int(c.m_werror_all); }, 1},
    {{"-Werror", "-Wno-error"}, [](const diag_context &c) { return int(c.m_werror_all); }, 0},
    {{"-w"}, [](const diag_context &c) { return int(c.m_suppress_warnings); }, 1},
    {{"-fno-diagnostics-show-caret"},
     [](const diag_context &c) { return int(c.m_quote_options.m_enabled); }, 0},
    {{"-fdiagnostics-minimum-margin-width=9"},
     [](const diag_context &c) { return c.m_quote_options.m_min_margin_width; }, 9},
    {{"-fdiagnostics-show-location=every-line"},
     [](const diag_context &c) { return c.m_printer->m_prefix_rule; }, 2},
    {{"-fdiagnostics-path-format=separate-events"},
     [](const diag_context &c) { return c.m_path_style; }, 1},
    {{"-fdiagnostics-parseable-fixits"}, [](const diag_context &c) { return c.m_extra_output; }, 1},
    {{"-fdiagnostics-column-origin=0"}, [](const diag_context &c) { return c.m_first_column; }, 0},
    {{"-fdiagnostics-color=always"},
     [](const diag_context &c) { return int(c.m_printer->m_show_color); }, 1},
    {{"-pedantic-errors"}, [](const diag_context &c) { return int(c.m_pedwarns_are_errors); }, 1},
    {{"-freport-bug"}, [](const diag_context &c) { return int(c.m_suggest_report_bug); }, 1},
  };
  // The diagnostic context is global, so each case reads global_diag_context right after its own
  // handling, before the next case starts diagnostics again.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.back());
    handled h;
    handle_words(&h, c.words, CXX_MASK);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(c.get(global_diag_context), c.want);
  }
}

TEST(CommonFloatingPoint, FastAndUnsafeMath)
{
  check_cases({
    {{"-ffast-math"},
     {var("finite-math-only", OPT_ffinite_math_only, 1),
      var("excess-precision", OPT_fexcess_precision_, 1),
      var("cx-limited-range", OPT_fcx_limited_range, 1),
      var("associative-math", OPT_fassociative_math, 1)},
     ""},
    {{"-fno-fast-math"},
     {var("finite-math-only", OPT_ffinite_math_only, 0),
      var("excess-precision", OPT_fexcess_precision_, 0),
      var("cx-limited-range", OPT_fcx_limited_range, 2),
      var("associative-math", OPT_fassociative_math, 0)},
     ""},
  });
  // A front end that fixed a flag keeps it.
  handled h;
  // A flag fixed by the front end keeps the value 2 under -ffast-math. Fixing unsafe math also
  // holds associative math at 2, while cx-limited-range, which is not fixed, still gets 1.
  handle_words(&h, {"-ffast-math"}, CXX_MASK, [](option_settings *s) {
    s->fixed_by_front_end[FIXED_ffinite_math_only] = 1;
    s->fixed_by_front_end[FIXED_funsafe_math_optimizations] = 1;
  });
  EXPECT_EQ(option_int(&h.settings, OPT_ffinite_math_only), 2);
  EXPECT_EQ(option_int(&h.settings, OPT_fassociative_math), 2);
  EXPECT_EQ(option_int(&h.settings, OPT_fcx_limited_range), 1);
}

TEST(CommonFlagGroups, PairsAndImpliedValues)
{
  // -fipa-icf sets both its function and variable parts, and a later -fno-ipa-icf clears them.
  check_cases({
    {{"-fipa-icf"},
     {var("icf-functions", OPT_fipa_icf_functions, 1), var("icf-variables", OPT_fipa_icf_variables, 1)},
     ""},
    {{"-fipa-icf", "-fno-ipa-icf"}, {var("icf-functions", OPT_fipa_icf_functions, 0)}, ""},
  });
}

TEST(CommonProfileFeedback, DefaultsUnlessExplicit)
{
  // -fprofile-use turns its defaults on only where no option set them, in either order: an
  // explicit -fno-ipa-cp before or after it keeps 0.
  check_cases({
    {{"-fprofile-use"},
     {var("ipa-cp", OPT_fipa_cp, 1), var("ipa-cp-clone", OPT_fipa_cp_clone, 1),
      var("gcse-after-reload", OPT_fgcse_after_reload, 1),
      var("branch-probabilities", OPT_fbranch_probabilities, 1)},
     ""},
    {{"-fno-ipa-cp", "-fprofile-use"}, {var("ipa-cp", OPT_fipa_cp, 0)}, ""},
    {{"-fprofile-use", "-fno-ipa-cp"}, {var("ipa-cp", OPT_fipa_cp, 0)}, ""},
    {{"-fno-profile-use"},
     {var("ipa-cp", OPT_fipa_cp, 0), var("gcse-after-reload", OPT_fgcse_after_reload, 0)}, ""},
    {{"-fauto-profile"}, {var("ipa-cp", OPT_fipa_cp, 1)}, ""},
    {{"-fprofile-generate"}, {var("ipa-bit-cp", OPT_fipa_bit_cp, 1),
                              var("inline-functions", OPT_finline_functions, 1)}, ""},
  });
  handled h;
  // The argument of -fprofile-use becomes the profile directory, and the implied flags are still
  // set. -fauto-profile with a file sets both the path and the flag. A bare -fprofile-info-section
  // gets a default section name.
  handle_words(&h, {"-fprofile-use=prof/dir"}, CXX_MASK);
  EXPECT_STREQ(option_text(&h.settings, OPT_fprofile_dir_), "prof/dir");
  EXPECT_EQ(option_int(&h.settings, OPT_fipa_cp), 1);
  handle_words(&h, {"-fauto-profile=data.afdo"}, CXX_MASK);
  EXPECT_STREQ(option_text(&h.settings, OPT_fauto_profile_), "data.afdo");
  EXPECT_EQ(option_int(&h.settings, OPT_fauto_profile), 1);
  handle_words(&h, {"-fprofile-info-section"}, CXX_MASK);
  EXPECT_STREQ(option_text(&h.settings, OPT_fprofile_info_section_), ".vqcov_info");
}

TEST(CommonDebugOptions, DwarfVersionsAndLevels)
{
  // A refused DWARF version keeps the version in force before it, or 5 when there was none, as the
  // -gdwarf-6 and -gdwarf-1 rows show. -gctf0 leaves the level at 0, and -gbtf after -g1 raises it
  // to 2.
  check_cases({
    {{"-gdwarf-4"},
     {var("dwarf", OPT_gdwarf_, 4), field("symbols", &option_settings::write_symbols, 2),
      field("level", &option_settings::debug_info_level, 2)},
     ""},
    // A refused version leaves the one in force before it.
    {{"-gdwarf-4", "-gdwarf-6"},
     {var("dwarf", OPT_gdwarf_, 4), field("symbols", &option_settings::write_symbols, 2),
      field("level", &option_settings::debug_info_level, 2)},
     "vorqxx: error: dwarf version 6 is not supported\n"},
    {{"-gdwarf-6"}, {var("dwarf", OPT_gdwarf_, 5)},
     "vorqxx: error: dwarf version 6 is not supported\n"},
    {{"-gdwarf-1"}, {var("dwarf", OPT_gdwarf_, 5)},
     "vorqxx: error: dwarf version 1 is not supported\n"},
    {{"-g3", "-gdwarf"}, {var("dwarf", OPT_gdwarf_, 5), field("level", &option_settings::debug_info_level, 3)},
     ""},
    {{"-gdwarf3"}, {field("symbols", &option_settings::write_symbols, 0)},
     "vorqxx: error: '-gdwarf3' is ambiguous; use '-gdwarf-3' for DWARF version or '-gdwarf' "
     "'-g3' for debug level\n"},
    {{"-gctf"},
     {field("level", &option_settings::debug_info_level, 2),
      field("ctf level", &option_settings::ctf_debug_info_level, 2)},
     ""},
    {{"-gctf0"}, {field("level", &option_settings::debug_info_level, 0)}, ""},
    {{"-g1", "-gbtf"}, {field("level", &option_settings::debug_info_level, 2)}, ""},
    {{"-g4"}, {}, "vorqxx: error: debug output level '4' is too high\n"},
    {{"-gctf", "-gbtf"}, {field("symbols", &option_settings::write_symbols, 16)},
     "vorqxx: error: debug format 'btf' conflicts with prior selection\n"},
  });
}

TEST(CommonHelp, RequestsUnderTheDriverMask)
{
  // The list of help requests lives for the whole process, so the test compares its length before
  // and after instead of expecting it to be empty.
  unsigned before = help_class_requests().length();
  handled h;
  handle_words(&h, {"--help=warnings"}, OPTION_CLASS_DRIVER);
  ASSERT_EQ(help_class_requests().length(), before + 1);
  EXPECT_STREQ(help_class_requests()[before], "warnings");
  EXPECT_EQ(h.settings.exit_after_options, 1);

  // handle_words reinitialises the records, and these three requests leave exit_after_options at 0
  // under the driver mask.
  handle_words(&h, {"--help", "--version", "--target-help"}, OPTION_CLASS_DRIVER);
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(h.settings.exit_after_options, 0);
}

TEST(CommonHelp, TargetListingOutsideTheDriverMask)
{
  handled h;
  testing::internal::CaptureStdout();
  // Outside the driver mask the target listing is printed to standard output straight away, and
  // handling stops after the options. The listing covers target options only, so a common option
  // such as -fsanitize= is not in it.
  handle_words(&h, {"--target-help"}, CXX_MASK);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.settings.exit_after_options, 1);
  EXPECT_NE(out.find("-mbig-endian"), std::string::npos);
  EXPECT_EQ(out.find("-fsanitize="), std::string::npos);
  // The listing's marks belong to the settings record, which ends here.
  free(h.settings.help_printed);
  free(h.settings.help_enum_printed);
}

TEST(CommonDriverRows, AcceptedUnderTheDriverMask)
{
  // Every row of both the driver and the common class is accepted without
  // a word when its argument is good.
  check_cases({
    {{"-fdiagnostics-plain-output"}, {}, ""},
    {{"-fuse-ld=vqgd"}, {}, ""},
    {{"-gz"}, {}, ""},
    {{"-fmultiflags"}, {}, ""},
    {{"-fsanitize-address-use-after-scope"},
     {var("use-after-scope", OPT_fsanitize_address_use_after_scope, 1)}, ""},
    {{"-fsanitize-trap=vptr"}, {}, "vorqxx: error: '-fsanitize-trap=vptr' is not supported\n"},
    {{"-fsanitize=all"}, {}, "vorqxx: error: '-fsanitize=all' option is not valid\n"},
  }, OPTION_CLASS_DRIVER);
}

TEST(CommonTarget, ForwardsToTheTargetHook)
{
  handled h;
  handle_words(&h, {"-mbig-endian", "-mgeneral-regs-only"}, CXX_MASK);
  EXPECT_EQ(h.err, "");
  // Each of the two target options sets one of the two low bits of target_flags.
  EXPECT_EQ(h.settings.target_flags & 3, 3);
}

TEST(CommonHandlerDeathTest, ProgramFaults)
{
  // (A common row without a variable reaching the default case cannot be
  // built: the table's generator refuses such a row.)
  EXPECT_DEATH({ handled h; handle_words(&h, {"-fmultiflags"}, CXX_MASK, nullptr, false); },
               "internal compiler error");
  // The target handler takes no diagnostic kind.
  EXPECT_DEATH(
    {
      handled h;
      handle_words(&h, {}, CXX_MASK, nullptr, false);
      parsed_option decoded;
      generate_option(OPT_mbig_endian, nullptr, 1, CXX_MASK, &decoded);
      target_handle_option(&h.settings, &h.explicit_settings, &decoded, CXX_MASK, kind_error, 0,
                           &test_dispatch, &global_diag_context, nullptr);
    },
    "internal compiler error");
}

}  // namespace
