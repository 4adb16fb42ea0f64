// Common option handling and the target handler.
#include "vorq/opts-global.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-debug.h"
#include "vorq/opts-help.h"
#include "vorq/opts-parsers.h"
#include "vorq/opts-suggest.h"
#include "vorq/target-option-hooks.h"

// The settings in force for the run. global_options hands out a reference to this single static
// object, so every caller reads and changes the same copy.
static option_settings run_settings;
// Twin of run_settings with the same type. option_is_explicit looks up each option's variable
// here, at the same option_value_address, to learn whether the user gave it, so
// set_unless_explicit leaves such options alone.
static option_settings run_explicit_settings;

// Returns a reference, not a copy: a write through it changes what every later handler sees.
option_settings &global_options()
{
  return run_settings;
}

option_settings &explicit_options()
{
  return run_explicit_settings;
}

// Arguments of each --help= in command-line order, pushed unparsed and with duplicates kept.
// Nothing in this file prints them: the handler only stores them and sets exit_after_options.
static vec<const char *> help_classes;
// Set by -fcanon-prefix-map.
static bool canon_prefix_map_flag;

// Read-only view of the --help= arguments collected so far. The stored pointers are the option
// arguments themselves, so they must stay valid while this vector is read.
const vec<const char *> &help_class_requests()
{
  return help_classes;
}

namespace {

// ---------------------------------------------------------------------------
// Option variables by option.  The handler names variables by the option
// whose value_offset points at them; an option the table gives no variable,
// or a variable that holds text rather than a number, is left alone.

void set_option_int(option_settings *settings, size_t opt, int64_t value)
{
  // Writes VALUE by storage kind. Enums go through the option's enum descriptor after being
  // narrowed to int, text and deferred variables are skipped, and every other kind is an integer
  // whose width follows OPTION_PROP_WIDE_VALUE.
  const option_descriptor &o = option_table[opt];
  // A null address means the table gives the option no variable, so the write is dropped silently.
  void *address = option_value_address(opt, settings);
  if (!address)
    return;
  switch (o.store_kind) {
  case store_enum:
    option_enums[o.enum_index].set_value(address, static_cast<int>(value));
    return;
  case store_string:
  // A text or deferred slot holds a pointer, so an integer write is ignored rather than
  // overwriting it.
  case store_deferred:
    return;
  default:
    save_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0, value);
    return;
  }
}

int64_t get_option_int(option_settings *settings, size_t opt)
{
  // Mirror of set_option_int. It returns 0 both for an option with no variable and for one that
  // holds text, so a caller cannot tell those cases from a stored zero.
  const option_descriptor &o = option_table[opt];
  void *address = option_value_address(opt, settings);
  if (!address)
    return 0;
  switch (o.store_kind) {
  case store_enum:
    return option_enums[o.enum_index].get_value(address);
  case store_string:
  case store_deferred:
    return 0;
  default:
    return load_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0);
  }
}

// Stores the pointer itself, not a copy of the string, so TEXT must outlive the settings. Callers
// pass literals or strdup_or_die copies. memcpy moves the pointer bytes into the untyped slot; any
// non-text option ignores the call.
void set_option_text(option_settings *settings, size_t opt, const char *text)
{
  void *address = option_value_address(opt, settings);
  if (address && option_table[opt].store_kind == store_string)
    memcpy(address, &text, sizeof text);
}

const char *get_option_text(option_settings *settings, size_t opt)
{
  // Returns null for an option with no variable or one that is not a text option. Callers must
  // handle null, as the -fdiagnostics-format= case does by falling back to main_input_basename.
  void *address = option_value_address(opt, settings);
  const char *text = nullptr;
  if (address && option_table[opt].store_kind == store_string)
    memcpy(&text, address, sizeof text);
  return text;
}

// Whether the user gave OPT: its twin in EXPLICIT_SETTINGS is set.
bool option_is_explicit(option_settings *explicit_settings, size_t opt)
{
  // A pointer-valued slot counts as given when it is non-null, and a numeric slot when it is
  // nonzero. Deferred options are read as pointers here, although get_option_int treats them as
  // non-numeric.
  const option_descriptor &o = option_table[opt];
  void *address = option_value_address(opt, explicit_settings);
  if (!address)
    return false;
  if (o.store_kind == store_string || o.store_kind == store_deferred) {
    const void *pointer;
    memcpy(&pointer, address, sizeof pointer);
    return pointer != nullptr;
  }
  // An integer or enum twin that holds 0 reads as not given.
  return get_option_int(explicit_settings, opt) != 0;
}

void set_unless_explicit(option_settings *settings, option_settings *explicit_settings, size_t opt,
                         int64_t value)
{
  // Lets an implied setting fill in only options whose explicit twin is unset. A choice the user
  // made therefore survives any group option, whichever comes first on the command line.
  if (!option_is_explicit(explicit_settings, opt))
    set_option_int(settings, opt, value);
}

// ---------------------------------------------------------------------------
// Groups of flags switched together.

enum group_value { GROUP_VALUE, GROUP_NOT_VALUE, GROUP_FIXED_WHEN_ON };

// One option that a floating-point group drives. GROUP_VALUE copies the group's value.
// GROUP_NOT_VALUE stores its logical negation, 0 or 1. GROUP_FIXED_WHEN_ON stores fixed only when
// the group is turned on, and leaves the option untouched when it is turned off.
struct fp_group_row {
  size_t option;
  // Index into fixed_by_front_end; when that entry's low bit is set, apply_fp_group skips this
  // row.
  fixed_mark mark;
  group_value how;
  int fixed;  // the value of a GROUP_FIXED_WHEN_ON row
};

// -funsafe-math-optimizations.
const fp_group_row unsafe_math_rows[] = {
    {OPT_ftrapping_math, FIXED_ftrapping_math, GROUP_NOT_VALUE, 0},
    {OPT_fsigned_zeros, FIXED_fsigned_zeros, GROUP_NOT_VALUE, 0},
    {OPT_fassociative_math, FIXED_fassociative_math, GROUP_VALUE, 0},
    {OPT_freciprocal_math, FIXED_freciprocal_math, GROUP_VALUE, 0},
};

// -ffast-math after its unsafe-math part.
const fp_group_row fast_math_rows[] = {
    {OPT_ffinite_math_only, FIXED_ffinite_math_only, GROUP_VALUE, 0},
    {OPT_fmath_errno, FIXED_fmath_errno, GROUP_NOT_VALUE, 0},
    {OPT_fexcess_precision_, FIXED_fexcess_precision_, GROUP_FIXED_WHEN_ON, 1},  // fast
    {OPT_fsignaling_nans, FIXED_fsignaling_nans, GROUP_FIXED_WHEN_ON, 0},
    {OPT_frounding_math, FIXED_frounding_math, GROUP_FIXED_WHEN_ON, 0},
    {OPT_fcx_limited_range, FIXED_fcx_limited_range, GROUP_FIXED_WHEN_ON, 1},
};

// A variable that a front end fixed keeps its value.
bool fixed_by_front_end(const option_settings *settings, fixed_mark mark)
{
  // Only the low bit of the entry counts; higher bits are ignored.
  return settings->fixed_by_front_end[mark] & 1;
}

// Walks the rows in table order; N is deduced from the array. Example: apply_unsafe_math(settings,
// 1) sets ftrapping_math and fsigned_zeros to 0 and fassociative_math and freciprocal_math to 1.
// With value 0 those become 1, 1, 0 and 0.
template <size_t N>
void apply_fp_group(option_settings *settings, const fp_group_row (&rows)[N], int64_t value)
{
  for (const fp_group_row &row : rows) {
    // A row the front end fixed keeps its value even against the group.
    if (fixed_by_front_end(settings, row.mark))
      continue;
    if (row.how == GROUP_VALUE)
      set_option_int(settings, row.option, value);
    else if (row.how == GROUP_NOT_VALUE)
      set_option_int(settings, row.option, value == 0);
    else if (value != 0)
      set_option_int(settings, row.option, row.fixed);
  }
}

void apply_unsafe_math(option_settings *settings, int64_t value)
{
  apply_fp_group(settings, unsafe_math_rows, value);
}

// Both the unsafe-math option and its whole group are skipped when the front end fixed
// -funsafe-math-optimizations, but the fast-math rows below still apply.
void apply_fast_math(option_settings *settings, int64_t value)
{
  if (!fixed_by_front_end(settings, FIXED_funsafe_math_optimizations)) {
    set_option_int(settings, OPT_funsafe_math_optimizations, value);
    apply_unsafe_math(settings, value);
  }
  // Example: -ffast-math sets finite_math_only to 1, math_errno to 0, fexcess_precision_ and
  // fcx_limited_range to 1, and signaling_nans and rounding_math to 0. -fno-fast-math sets only
  // the first two, to 0 and 1, and leaves the four fixed-when-on rows as they were.
  apply_fp_group(settings, fast_math_rows, value);
}

// Profile feedback: the optimisations it makes worthwhile, in order.
enum feedback_value { FEEDBACK_VALUE, FEEDBACK_ONE_WHEN_ON, FEEDBACK_DYNAMIC_COST };

// How apply_profile_feedback_defaults sets one option. FEEDBACK_VALUE copies the feedback value.
// FEEDBACK_ONE_WHEN_ON writes 1 only when feedback is on. FEEDBACK_DYNAMIC_COST writes
// VECT_COST_MODEL_DYNAMIC whether feedback is on or off.
struct feedback_row {
  size_t option;
  feedback_value how;
};

// Each entry is applied with its own set_unless_explicit call, so every option here that the user
// gave keeps the user's value.
const feedback_row feedback_rows[] = {
    {OPT_fbranch_probabilities, FEEDBACK_VALUE},
    {OPT_fprofile_values, FEEDBACK_VALUE},
    {OPT_funroll_loops, FEEDBACK_VALUE},
    {OPT_fpeel_loops, FEEDBACK_VALUE},
    {OPT_ftracer, FEEDBACK_VALUE},
    {OPT_fvpt, FEEDBACK_VALUE},
    {OPT_finline_functions, FEEDBACK_VALUE},
    {OPT_fipa_cp, FEEDBACK_VALUE},
    {OPT_fipa_cp_clone, FEEDBACK_ONE_WHEN_ON},
    {OPT_fipa_bit_cp, FEEDBACK_ONE_WHEN_ON},
    {OPT_fpredictive_commoning, FEEDBACK_VALUE},
    {OPT_fsplit_loops, FEEDBACK_VALUE},
    {OPT_funswitch_loops, FEEDBACK_VALUE},
    {OPT_fgcse_after_reload, FEEDBACK_VALUE},
    {OPT_ftree_loop_vectorize, FEEDBACK_VALUE},
    {OPT_ftree_slp_vectorize, FEEDBACK_VALUE},
    {OPT_fversion_loops_for_strides, FEEDBACK_VALUE},
    {OPT_fvect_cost_model_, FEEDBACK_DYNAMIC_COST},
    {OPT_ftree_loop_distribute_patterns, FEEDBACK_VALUE},
    {OPT_floop_interchange, FEEDBACK_VALUE},
    {OPT_floop_unroll_and_jam, FEEDBACK_VALUE},
    {OPT_ftree_loop_distribution, FEEDBACK_VALUE},
};

// The -fvect-cost-model= value "dynamic".
constexpr int VECT_COST_MODEL_DYNAMIC = -1;

// -fprofile-generate.
const size_t profile_generate_options[] = {
    OPT_fprofile_arcs,
    OPT_fprofile_values,
    OPT_finline_functions,
    OPT_fipa_bit_cp,
};

// Parameters that kernel address sanitizers switch off unless given.
const size_t kernel_asan_params[] = {
    OPT__param_asan_instrumentation_with_call_threshold_,
    OPT__param_asan_globals_,
    OPT__param_asan_stack_,
    OPT__param_asan_instrument_allocas_,
    OPT__param_asan_use_after_return_,
};
// Used like kernel_asan_params, but only when the parsed sanitize flags include
// SANITIZE_KERNEL_HWADDRESS. Each entry gets 0 unless the user gave it.
const size_t kernel_hwasan_params[] = {
    OPT__param_hwasan_instrument_stack_,
    OPT__param_hwasan_random_frame_tag_,
    OPT__param_hwasan_instrument_allocas_,
};

// Tested against the set that read_sanitize_list returns in the -fsanitize= handler.
constexpr uint32_t SANITIZE_KERNEL_HWADDRESS = 0x40000000;
// The undefined-behaviour checks without "unreachable" and "return".
constexpr uint32_t SANITIZE_RECOVERABLE_UNDEFINED = 0x3FFF6E0;
// The undefined-behaviour checks with the non-default ones.
constexpr uint32_t SANITIZE_ALL_UNDEFINED = 0x3FFFFE0;

// ---------------------------------------------------------------------------
// Help requests.

void print_all_help(option_settings *settings, uint32_t lang_mask)
{
  // One bit per language. For example, an OPTION_LANGUAGE_COUNT of 3 gives 0b111. The count must
  // stay below 32 for the shift to be defined.
  const uint32_t all_languages = (1u << OPTION_LANGUAGE_COUNT) - 1;
  // -v and -Wextra ask for the undocumented options as well; a variable
  // still at its undecided -1 does not.
  uint32_t undocumented = OPTION_UNDOCUMENTED;
  if (get_option_int(settings, OPT_v) > 0 || get_option_int(settings, OPT_Wextra) > 0)
    undocumented = 0;
  // One call per language bit. Each call passes every other language bit, plus the undocumented
  // bit when it is set, as the second argument. The call after the loop passes 0 as the first
  // argument and all_languages as the third.
  for (unsigned i = 0; i < OPTION_LANGUAGE_COUNT; i++)
    print_specific_help(1u << i, (all_languages & ~(1u << i)) | undocumented, 0, settings,
                        lang_mask);
  print_specific_help(0, undocumented, all_languages, settings, lang_mask);
  // The class sections are printed after the language sections, in this fixed order, all with the
  // same undocumented choice.
  static const uint32_t classes[] = {OPTION_CLASS_PARAMS, OPTION_CLASS_WARNING,
                                     OPTION_CLASS_OPTIMIZATION, OPTION_CLASS_TARGET,
                                     OPTION_CLASS_COMMON};
  for (uint32_t option_class : classes)
    print_specific_help(option_class, undocumented, 0, settings, lang_mask);
}

// ---------------------------------------------------------------------------
// -Werror=

void handle_werror_equals(const char *arg, int64_t value, location_t location, uint32_t lang_mask,
                          const option_dispatch *dispatch, option_settings *settings,
                          option_settings *explicit_settings, diag_context *context)
{
  // Kept for the run: a warning option may keep its argument.
  char *new_option = option_text_concat("W", arg, nullptr);
  // Only shapes the message text, so that -Wno-error=foo is reported back as the user wrote it.
  const char *negation = value ? "" : "no-";
  // Prefixes the argument with W: for example, "unused-variable" becomes "Wunused-variable", which
  // is then looked up among the options of the current language mask.
  size_t index = find_option_by_text(new_option, lang_mask);
  if (index == OPTION_CODE_UNKNOWN) {
    option_suggester suggester;
    // A null hint means no close spelling was found, so the shorter message is used instead.
    if (const char *hint = suggester.suggest_option(new_option))
      error_at(location, "%<-W%serror=%s%>: no option %<-%s%>; did you mean %<-%s%>?", negation,
               arg, new_option, hint);
    else
      error_at(location, "%<-W%serror=%s%>: no option %<-%s%>", negation, arg, new_option);
    return;
  }
  const option_descriptor &o = option_table[index];
  // Only options in the warning class are accepted; any other option is reported and nothing is
  // changed.
  if (!(o.class_flags & OPTION_CLASS_WARNING)) {
    error_at(location, "%<-Werror=%s%>: %<-%s%> is not an option that controls warnings", arg,
             new_option);
    return;
  }
  // For a joined option, the text after the matched option name is passed on: new_option plus
  // text_length points just past that name in the concatenated string.
  const char *warning_arg =
      (o.class_flags & OPTION_TAKES_JOINED) ? new_option + o.text_length : nullptr;
  // A nonzero value turns the warning into an error. Zero, the -Wno-error= form, makes it a plain
  // warning. The same truth value is passed on as the fourth argument.
  control_warning_option(index, value ? kind_error : kind_warning, warning_arg, value != 0,
                         location, lang_mask, dispatch, settings, explicit_settings, context);
}

// ---------------------------------------------------------------------------
// -d letters.

void enable_core_dumps(diag_context *context)
{
  // Restores the default SIGABRT disposition, so that an abort terminates the process and can
  // leave a core instead of reaching an installed handler.
  signal(SIGABRT, SIG_DFL);
  struct rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) != 0)
    fatal_error(current_input_location, "getting core file size maximum limit: %m");
  // Raises the soft core-size limit to the hard limit. An unprivileged process cannot exceed
  // rlim_max, so this is the most it can ask for.
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_CORE, &limit) != 0)
    fatal_error(current_input_location, "setting core file size limit to maximum: %m");
  // Switches the diagnostic context to abort instead of exiting, after the core limit above has
  // been raised.
  context->m_abort_instead_of_exit = true;
}

void apply_debug_letters(const char *arg, location_t location, option_settings *settings,
                         diag_context *context)
{
  // Each letter is applied on its own: -dAp sets both debug_asm and print_asm_name. An unknown
  // letter warns, and the remaining letters are still applied.
  for (const char *p = arg; *p; p++) {
    switch (*p) {
    case 'A':
      settings->flag_debug_asm = 1;
      break;
    case 'a':
      settings->flag_dump_all_passed = 1;
      break;
    case 'p':
      settings->flag_print_asm_name = 1;
      break;
    // 'P' also implies 'p'.
    case 'P':
      settings->flag_dump_rtl_in_asm = 1;
      settings->flag_print_asm_name = 1;
      break;
    case 'x':
      settings->rtl_dump_and_exit = 1;
      break;
    case 'D':
    case 'I':
    case 'M':
    case 'N':
    case 'U':
      // The preprocessor's letters.
      break;
    // 'H' changes process-wide state, namely the SIGABRT handler and the core limit, not just the
    // settings.
    case 'H':
      enable_core_dumps(context);
      break;
    default:
      warning_at(location, 0, "unrecognized vorq debugging option: %c", *p);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Options with their own argument grammar.

// -fcallgraph-info=: false for an item that is neither "su" nor "da".
bool read_callgraph_info(const char *arg, option_settings *settings)
{
  // strtok writes NULs into its input, so it works on a copy of arg, which is freed before the
  // function returns.
  char *copy = strdup_or_die(arg);
  bool known = true;
  // Starts from the current value, so repeated -fcallgraph-info= options add up their bits:
  // "su,da" ORs in 2 and 4, giving at least 6.
  int64_t flags = get_option_int(settings, OPT_fcallgraph_info);
  // Stops at the first unknown item, yet the bits of the items before it are still stored. For
  // example, "su,xx,da" sets bit 2 and stack usage info, does not set bit 4, and returns false.
  for (char *item = strtok(copy, ","); item && known; item = strtok(nullptr, ",")) {
    if (!strcmp(item, "su")) {
      flags |= 2;
      settings->flag_stack_usage_info = 1;
    } else if (!strcmp(item, "da")) {
      flags |= 4;
    } else {
      known = false;
    }
  }
  free(copy);
  set_option_int(settings, OPT_fcallgraph_info, flags);
  return known;
}

// Accepts the three keywords or any text that atoi reads as nonzero. So "4" and "4x" pass, while
// "0" and "abc" fail.
bool lto_jobs_argument_ok(const char *arg)
{
  return !strcmp(arg, "none") || !strcmp(arg, "jobserver") || !strcmp(arg, "auto") ||
         atoi(arg) != 0;
}

// Reads the on/off flag and the current text, lets check_align_argument adjust both through their
// addresses, then writes both back. value_option must be a text option; otherwise the text reads
// as null and the write-back is dropped.
void check_alignment_option(option_settings *settings, location_t location, const char *arg,
                            const char *name, size_t flag_option, size_t value_option)
{
  int flag = static_cast<int>(get_option_int(settings, flag_option));
  const char *text = get_option_text(settings, value_option);
  check_align_argument(location, arg, name, &flag, &text);
  set_option_int(settings, flag_option, flag);
  set_option_text(settings, value_option, text);
}

// The settings field is an untyped pointer that holds a name_list. split_commas_into_list may
// replace the head, so the updated pointer is written back. A repeated option passes in the list
// built so far.
void split_into_settings_list(void **list_variable, const char *arg)
{
  name_list *list = static_cast<name_list *>(*list_variable);
  split_commas_into_list(&list, arg);
  *list_variable = list;
}

// The -g family: the format each spelling selects.
struct debug_option_row {
  size_t option;
  uint32_t format;
};

// Scanned in order by handle_debug_option; -g and -gvqdb both select DEBUG_FORMAT_NONE.
const debug_option_row debug_option_rows[] = {
    {OPT_g, DEBUG_FORMAT_NONE},
    {OPT_gvqdb, DEBUG_FORMAT_NONE},
    {OPT_gvms, DEBUG_FORMAT_VMS},
    {OPT_gbtf, DEBUG_FORMAT_BTF},
    {OPT_gcodeview, DEBUG_FORMAT_CODEVIEW},
    {OPT_gctf, DEBUG_FORMAT_CTF},
};

void handle_debug_format_option(uint32_t format, const char *arg, option_settings *settings,
                                option_settings *explicit_settings, location_t location)
{
  // A null argument, meaning no level was given, is passed as the empty string.
  set_debug_level(format, arg ? arg : "", settings, explicit_settings, location);
  bool raise = false;
  // BTF and CodeView need at least normal info, so after set_debug_level a level at or below terse
  // is raised to DINFO_LEVEL_NORMAL. CTF does the same only when its own ctf_debug_info_level is
  // at least terse. Every other format is left at whatever set_debug_level chose.
  if (format == DEBUG_FORMAT_BTF || format == DEBUG_FORMAT_CODEVIEW)
    raise = settings->debug_info_level <= DINFO_LEVEL_TERSE;
  else if (format == DEBUG_FORMAT_CTF)
    raise = settings->debug_info_level <= DINFO_LEVEL_TERSE &&
            settings->ctf_debug_info_level >= DINFO_LEVEL_TERSE;
  if (raise)
    settings->debug_info_level = DINFO_LEVEL_NORMAL;
}

// -gdwarf-N (and plain -gdwarf with the current version).
void handle_dwarf_version(size_t code, int64_t version, option_settings *settings,
                          option_settings *explicit_settings, location_t location)
{
  // Only versions 2 through 5 are accepted; for example, a requested version of 6 reports an
  // error.
  if (version < 2 || version > 5) {
    error_at(location, "dwarf version %wu is not supported", static_cast<uint64_t>(version));
    // The generic store already wrote the refused version: keep the one
    // in force before it.
    if (code == OPT_gdwarf_)
      undo_option_store(OPT_gdwarf_, settings, explicit_settings);
  } else {
    // Writes the accepted version to OPT_gdwarf_'s variable for both spellings.
    set_option_int(settings, OPT_gdwarf_, version);
  }
  // The DWARF2 format is selected with an empty level argument even after a refused version.
  set_debug_level(DEBUG_FORMAT_DWARF2, "", settings, explicit_settings, location);
}

// Each "=" form stores its argument, forces value to 1 and falls through into its plain form, so
// both share the same defaults. -fprofile-use= and -fprofile-generate= both keep their path in
// OPT_fprofile_dir_. Returns false for any code outside this group.
bool handle_profile_option(size_t code, const char *arg, int64_t value, option_settings *settings,
                           option_settings *explicit_settings)
{
  switch (code) {
  case OPT_fauto_profile_:
    // Copied with strdup_or_die because set_option_text keeps only the pointer.
    set_option_text(settings, OPT_fauto_profile_, strdup_or_die(arg));
    set_option_int(settings, OPT_fauto_profile, 1);
    value = 1;
    [[fallthrough]];
  case OPT_fauto_profile:
    // -fno-auto-profile passes 0, which turns the feedback optimisations off wherever the user did
    // not give them.
    apply_profile_feedback_defaults(settings, explicit_settings, static_cast<int>(value));
    set_unless_explicit(settings, explicit_settings, OPT_fprofile_correction, value);
    return true;
  case OPT_fprofile_use_:
    set_option_text(settings, OPT_fprofile_dir_, strdup_or_die(arg));
    set_option_int(settings, OPT_fprofile_use, 1);
    value = 1;
    [[fallthrough]];
  case OPT_fprofile_use:
    apply_profile_feedback_defaults(settings, explicit_settings, static_cast<int>(value));
    set_unless_explicit(settings, explicit_settings, OPT_fprofile_reorder_functions, value);
    // Tested after the defaults above have set -fvpt, unless the user gave it. When it is on,
    // speculative devirtualization is turned off unless the user asked for it.
    if (get_option_int(settings, OPT_fvpt) &&
        !option_is_explicit(explicit_settings, OPT_fdevirtualize_speculatively))
      set_option_int(settings, OPT_fdevirtualize_speculatively, 0);
    return true;
  case OPT_fprofile_generate_:
    set_option_text(settings, OPT_fprofile_dir_, strdup_or_die(arg));
    value = 1;
    [[fallthrough]];
  case OPT_fprofile_generate:
    // Turns each listed option on, or off for the no- form, wherever the user did not give it.
    for (size_t opt : profile_generate_options)
      set_unless_explicit(settings, explicit_settings, opt, value);
    return true;
  case OPT_fprofile_info_section:
    // Stores a fixed section name; arg is not used.
    set_option_text(settings, OPT_fprofile_info_section_, ".vqcov_info");
    return true;
  default:
    return false;
  }
}

bool handle_sanitizer_option(size_t code, const char *arg, int64_t value, location_t location,
                             option_settings *settings, option_settings *explicit_settings,
                             diag_context *context)
{
  // With a null context, read_sanitize_list receives false as its last argument.
  bool complain = context != nullptr;
  int v = static_cast<int>(value);
  switch (code) {
  case OPT_fsanitize_: {
    // Marks -fsanitize= as given by setting its twin directly, because this handler writes
    // flag_sanitize itself.
    explicit_settings->flag_sanitize = 1;
    // The current flags are passed in and the returned set replaces them, so earlier -fsanitize=
    // options feed into later ones. v carries the option's value.
    uint32_t flags = read_sanitize_list(
        arg, location, code, static_cast<uint32_t>(settings->flag_sanitize), v, complain);
    settings->flag_sanitize = static_cast<int>(flags);
    // The kernel params are switched off unless the user gave them. This runs on each -fsanitize=
    // for as long as the kernel bit stays set.
    if (flags & SANITIZE_KERNEL_ADDRESS)
      for (size_t param : kernel_asan_params)
        set_unless_explicit(settings, explicit_settings, param, 0);
    if (flags & SANITIZE_KERNEL_HWADDRESS)
      for (size_t param : kernel_hwasan_params)
        set_unless_explicit(settings, explicit_settings, param, 0);
    return true;
  }
  case OPT_fsanitize_recover_:
    settings->flag_sanitize_recover = static_cast<int>(read_sanitize_list(
        arg, location, code, static_cast<uint32_t>(settings->flag_sanitize_recover), v, complain));
    return true;
  case OPT_fsanitize_trap_:
    settings->flag_sanitize_trap = static_cast<int>(read_sanitize_list(
        arg, location, code, static_cast<uint32_t>(settings->flag_sanitize_trap), v, complain));
    return true;
  case OPT_fsanitize_recover:
    // Turning recovery on adds only SANITIZE_RECOVERABLE_UNDEFINED, while turning it off clears
    // the wider SANITIZE_ALL_UNDEFINED set.
    if (value)
      settings->flag_sanitize_recover |= static_cast<int>(SANITIZE_RECOVERABLE_UNDEFINED);
    else
      settings->flag_sanitize_recover &= ~static_cast<int>(SANITIZE_ALL_UNDEFINED);
    return true;
  case OPT_fsanitize_trap:
    // Uses the same mask in both directions.
    if (value)
      settings->flag_sanitize_trap |= static_cast<int>(SANITIZE_ALL_UNDEFINED);
    else
      settings->flag_sanitize_trap &= ~static_cast<int>(SANITIZE_ALL_UNDEFINED);
    return true;
  case OPT_fsanitize_address_use_after_scope:
    set_option_int(settings, code, value);
    return true;
  default:
    return false;
  }
}

// Options that only change the diagnostic context; false for any other.
bool handle_diagnostic_option(size_t code, int64_t value, diag_context *context)
{
  // Every handled case dereferences context, so a null context is only usable for codes that fall
  // through to default.
  bool on = value != 0;
  int v = static_cast<int>(value);
  switch (code) {
  case OPT_Werror:
    context->m_werror_all = on;
    break;
  case OPT_Wfatal_errors:
    context->m_stop_after_first_error = on;
    break;
  case OPT_Wsystem_headers:
    context->m_warn_in_system_headers = on;
    break;
  // Only ever sets the flag: no case here clears m_suppress_warnings.
  case OPT_w:
    context->m_suppress_warnings = true;
    break;
  case OPT_fmax_errors_:
    context->m_error_limit = v;
    break;
  case OPT_fmessage_length_:
    // One message length sets both the printer's line width and the source-quoting width.
    pp_set_max_line_length(context->m_printer, v);
    set_source_width(context, v);
    break;
  case OPT_ftabstop_:
    // Other widths are ignored without a word.
    if (value >= 1 && value <= 100)
      context->m_tab_width = v;
    break;
  case OPT_fshow_column:
    context->m_print_column = on;
    break;
  case OPT_freport_bug:
    context->m_suggest_report_bug = on;
    break;
  case OPT_fdiagnostics_color_:
    init_diagnostic_colors(context, v);
    break;
  case OPT_fdiagnostics_urls_:
    init_diagnostic_urls(context, v);
    break;
  case OPT_fdiagnostics_text_art_charset_:
    set_text_art_charset(context, v);
    break;
  case OPT_fdiagnostics_column_unit_:
    context->m_column_measure = v;
    break;
  case OPT_fdiagnostics_column_origin_:
    context->m_first_column = v;
    break;
  case OPT_fdiagnostics_escape_format_:
    context->m_escape_style = v;
    break;
  case OPT_fdiagnostics_path_format_:
    context->m_path_style = v;
    break;
  case OPT_fdiagnostics_show_location_:
    context->m_printer->m_prefix_rule = v;
    break;
  case OPT_fdiagnostics_minimum_margin_width_:
    context->m_quote_options.m_min_margin_width = v;
    break;
  case OPT_fdiagnostics_show_caret:
    context->m_quote_options.m_enabled = on;
    break;
  case OPT_fdiagnostics_show_labels:
    context->m_quote_options.m_show_labels = on;
    break;
  case OPT_fdiagnostics_show_line_numbers:
    context->m_quote_options.m_show_line_numbers = on;
    break;
  case OPT_fdiagnostics_show_event_links:
    context->m_quote_options.m_show_event_links = on;
    break;
  case OPT_fdiagnostics_show_cwe:
    context->m_print_cwe = on;
    break;
  case OPT_fdiagnostics_show_rules:
    context->m_print_rules = on;
    break;
  case OPT_fdiagnostics_show_option:
    context->m_print_option_name = on;
    break;
  case OPT_fdiagnostics_show_path_depths:
    context->m_print_path_depths = on;
    break;
  case OPT_fdiagnostics_show_highlight_colors:
    context->m_printer->m_highlight_colors = on;
    break;
  case OPT_fdiagnostics_parseable_fixits:
    // fixits_v1 or none.
    context->m_extra_output = on ? 1 : 0;
    break;
  default:
    return false;
  }
  return true;
}

// Options whose whole handling is the generic store (the -O forms are read
// later by the optimisation levels).  The plain-output option has no
// variable and changes nothing in the drivers: it must still be accepted.
bool stored_only(size_t code)
{
  // Codes listed here skip every specific handler and go straight to common_handle_option_auto.
  // Unlike the unhandled path, they are not asserted to have a variable.
  switch (code) {
  case OPT__completion_:
  case OPT_O:
  case OPT_Ofast:
  case OPT_Og:
  case OPT_Os:
  case OPT_Oz:
  case OPT_fuse_ld_vqbd:
  case OPT_fuse_ld_vqgd:
  case OPT_fuse_ld_lld:
  case OPT_fuse_ld_mold:
  case OPT_fuse_linker_plugin:
  case OPT_gz:
  case OPT_gz_:
  case OPT_foffload_options_:
  case OPT_fopt_info:
  case OPT_ftree_vectorize:
  case OPT_fsched_verbose_:
  case OPT_fdump_:
  case OPT_fdbg_cnt_:
  case OPT_fdebug_prefix_map_:
  case OPT_ffile_prefix_map_:
  case OPT_fprofile_prefix_map_:
  case OPT_fplugin_:
  case OPT_fplugin_arg_:
  case OPT_fopt_info_:
  case OPT_fasan_shadow_offset_:
  case OPT_fcall_saved_:
  case OPT_fcall_used_:
  case OPT_ffixed_:
  case OPT_frandom_seed_:
  case OPT_fstack_limit_register_:
  case OPT_fstack_limit_symbol_:
  case OPT_fdiagnostics_plain_output:
    return true;
  default:
    return false;
  }
}

}  // namespace

void apply_profile_feedback_defaults(option_settings *settings, option_settings *explicit_settings,
                                     int value)
{
  // Example with value 0: FEEDBACK_VALUE rows are set to 0, ipa_cp_clone and ipa_bit_cp are left
  // alone, and fvect_cost_model_ is still set to dynamic. With value 1, all three kinds write. In
  // both cases only options the user did not give are changed.
  for (const feedback_row &row : feedback_rows) {
    if (row.how == FEEDBACK_VALUE)
      set_unless_explicit(settings, explicit_settings, row.option, value);
    else if (row.how == FEEDBACK_DYNAMIC_COST)
      set_unless_explicit(settings, explicit_settings, row.option, VECT_COST_MODEL_DYNAMIC);
    else if (value)
      set_unless_explicit(settings, explicit_settings, row.option, 1);
  }
}

// The actions that need the option's argument, the settings or the
// dispatch; false when CODE is none of them.  *ACCEPTED becomes false for an
// option to report as unrecognized.
static bool handle_settings_option(size_t code, const char *arg, int64_t value, uint32_t lang_mask,
                                   location_t location, const option_dispatch *dispatch,
                                   option_settings *settings, option_settings *explicit_settings,
                                   diag_context *context, target_override_fn target_override_hook,
                                   bool *accepted)
{
  // True only when lang_mask is exactly the driver class. Under it, --help, --target-help,
  // -Wattributes= and -Werror= do nothing here, and --version does not request an exit.
  bool driver_mask = lang_mask == OPTION_CLASS_DRIVER;
  switch (code) {
  case OPT__help:
    if (driver_mask)
      break;
    // The hook is optional; a null one is skipped.
    if (target_override_hook)
      target_override_hook();
    print_all_help(settings, lang_mask);
    // Only a flag is set; later options are still handled after the help is printed.
    settings->exit_after_options = 1;
    break;
  case OPT__help_:
    // The argument pointer is kept as is, not copied.
    help_classes.safe_push(arg);
    settings->exit_after_options = 1;
    break;
  case OPT__target_help:
    if (driver_mask)
      break;
    if (target_override_hook)
      target_override_hook();
    print_specific_help(OPTION_CLASS_TARGET, 0, 0, settings, lang_mask);
    settings->exit_after_options = 1;
    break;
  case OPT__version:
    if (!driver_mask)
      settings->exit_after_options = 1;
    break;
  case OPT_frandom_seed:
  case OPT_fstack_limit:
    // Only the "no-" forms stand alone.
    *accepted = value == 0;
    break;
  case OPT_fmultiflags:
    // -fmultiflags is expected only in the driver; any other mask trips the assertion.
    VQ_ASSERT(driver_mask);
    break;
  case OPT_Wattributes_:
    if (driver_mask)
      break;
    // The positive form is an error. For the no- form, a trailing comma is refused: "a,b," is an
    // error. Otherwise the names go into flag_ignored_attributes. arg[0] is tested first, so an
    // empty argument never reads arg[-1] and is passed to the list.
    if (value)
      error_at(location,
               "arguments ignored for %<-Wattributes=%>; use %<-Wno-attributes=%> instead");
    else if (arg[0] && arg[strlen(arg) - 1] == ',')
      error_at(location, "trailing %<,%> in arguments for %<-Wno-attributes=%>");
    else
      split_into_settings_list(&settings->flag_ignored_attributes, arg);
    break;
  case OPT_Werror_:
    if (!driver_mask)
      handle_werror_equals(arg, value, location, lang_mask, dispatch, settings, explicit_settings,
                           context);
    break;
  case OPT_pedantic_errors:
    // Besides setting the context flag, routes -Wpedantic as an error-kind warning option, turned
    // on or off by value.
    context->m_pedwarns_are_errors = true;
    control_warning_option(OPT_Wpedantic, kind_error, nullptr, value != 0, location, lang_mask,
                           dispatch, settings, explicit_settings, context);
    break;
  case OPT_Wstack_usage_:
    // Only the value -1 turns stack usage info off; any other value, 0 included, turns it on.
    settings->flag_stack_usage_info = value != -1;
    break;
  case OPT_Wstrict_aliasing:
    VQ_ASSERT(value == 0 || value == 1);
    // The bare form maps to level 3 and its no- form to level 0.
    set_option_int(settings, OPT_Wstrict_aliasing_, value ? 3 : 0);
    break;
  case OPT_Wstrict_overflow:
    // The bare form means level 2; its no- form means 0.
    set_option_int(settings, OPT_Wstrict_overflow_, value ? 2 : 0);
    break;
  case OPT_fdiagnostics_format_: {
    VQ_ASSERT(context);
    // When -dumpbase gave no text, the main input's base name is used instead.
    const char *base = get_option_text(settings, OPT_dumpbase);
    if (!base)
      base = settings->main_input_basename;
    diagnostic_output_format_init(context, settings->main_input_filename, base,
                                  static_cast<int>(value),
                                  get_option_int(settings, OPT_fdiagnostics_json_formatting) != 0);
    break;
  }
  case OPT_d:
    apply_debug_letters(arg, location, settings, context);
    break;
  case OPT_aux_info:
    settings->flag_gen_aux_info = 1;
    break;
  case OPT_falign_functions_:
    // code is the "=" option itself and supplies the text variable, while the plain option
    // supplies the on/off flag. The same pattern holds for the three cases below.
    check_alignment_option(settings, location, arg, "functions", OPT_falign_functions, code);
    break;
  case OPT_falign_jumps_:
    check_alignment_option(settings, location, arg, "jumps", OPT_falign_jumps, code);
    break;
  case OPT_falign_labels_:
    check_alignment_option(settings, location, arg, "labels", OPT_falign_labels, code);
    break;
  case OPT_falign_loops_:
    check_alignment_option(settings, location, arg, "loops", OPT_falign_loops, code);
    break;
  case OPT_fpack_struct_:
    // Only 1, 2, 4, 8 or 16 are accepted. A value such as 0 or 32 is an error and leaves the old
    // alignment in place.
    if (value == 1 || value == 2 || value == 4 || value == 8 || value == 16)
      settings->initial_max_fld_align = static_cast<int>(value);
    else
      error_at(location, "structure alignment must be a small power of two, not %wu",
               static_cast<uint64_t>(value));
    break;
  case OPT_fpatchable_function_entry_: {
    // Read for its messages; the compilers proper read the values.
    uint64_t size, start;
    // size and start are filled in and then discarded.
    read_patch_area(arg, true, &size, &start);
    break;
  }
  case OPT_fzero_call_used_regs_:
    settings->flag_zero_call_used_regs = static_cast<int>(read_zero_call_regs_choice(arg));
    break;
  case OPT_finstrument_functions_exclude_file_list_:
    split_into_settings_list(&settings->flag_instrument_functions_exclude_files, arg);
    break;
  case OPT_finstrument_functions_exclude_function_list_:
    split_into_settings_list(&settings->flag_instrument_functions_exclude_functions, arg);
    break;
  case OPT_fstack_check_:
    // "generic" and "specific" both store 1. An unknown word only warns and keeps the previous
    // setting.
    if (!strcmp(arg, "no"))
      settings->flag_stack_check = 0;
    else if (!strcmp(arg, "generic") || !strcmp(arg, "specific"))
      settings->flag_stack_check = 1;
    else
      warning_at(location, 0, "unknown stack check parameter %qs", arg);
    break;
  default:
    return false;
  }
  return true;
}

// Options that set other options' variables; false when CODE is none of
// them.  *ACCEPTED becomes false for an option to report as unrecognized.
static bool handle_grouped_option(size_t code, const char *arg, int64_t value, location_t location,
                                  option_settings *settings, option_settings *explicit_settings,
                                  bool *accepted)
{
  switch (code) {
  case OPT_fstack_usage:
    settings->flag_stack_usage_info = value != 0;
    break;
  case OPT_fcallgraph_info:
    // Overwrites the value with 1, discarding bits that an earlier -fcallgraph-info= set; a later
    // "=" form ORs onto it.
    set_option_int(settings, OPT_fcallgraph_info, 1);
    break;
  case OPT_fcallgraph_info_:
    *accepted = read_callgraph_info(arg, settings);
    break;
  case OPT_flto:
    // -flto stores an empty-string literal as the job text, and -fno-lto stores null.
    set_option_text(settings, OPT_flto_, value ? "" : nullptr);
    break;
  case OPT_flto_:
    // Only checked here; nothing is stored.
    if (!lto_jobs_argument_ok(arg))
      error_at(location, "unrecognized argument to %<-flto=%> option: %qs", arg);
    break;
  case OPT_foffload_abi_:
  case OPT_foffload_abi_host_opts_:
    error_at(location, "%qs option can be specified only for offload compiler",
             code == OPT_foffload_abi_ ? "-foffload-abi" : "-foffload-abi-host-opts");
    break;
  case OPT_fcanon_prefix_map:
    // Kept in a file-level flag rather than in the settings.
    canon_prefix_map_flag = value != 0;
    break;
  case OPT_finline_limit_:
    // Half the limit goes to each parameter, rounded down: -finline-limit=600 gives 300 to both,
    // and 601 also gives 300.
    set_unless_explicit(settings, explicit_settings, OPT__param_max_inline_insns_single_,
                        value / 2);
    set_unless_explicit(settings, explicit_settings, OPT__param_max_inline_insns_auto_, value / 2);
    break;
  case OPT_fipa_icf:
    set_option_int(settings, OPT_fipa_icf_functions, value);
    set_option_int(settings, OPT_fipa_icf_variables, value);
    break;
  case OPT_fsched_stalled_insns_:
    // 0 is stored as -1; any other value is stored as given.
    set_option_int(settings, code, value ? value : -1);
    break;
  case OPT_fsched_stalled_insns_dep_:
    // The "=" form also sets the plain option's variable to the same number, so =0 turns it off.
    set_option_int(settings, OPT_fsched_stalled_insns_dep, value);
    break;
  case OPT_fstrict_overflow:
    // -fstrict-overflow clears wrapv and wrapv_pointer. -fno-strict-overflow sets both and also
    // clears trapv.
    set_option_int(settings, OPT_fwrapv, value == 0);
    set_option_int(settings, OPT_fwrapv_pointer, value == 0);
    if (value == 0)
      set_option_int(settings, OPT_ftrapv, 0);
    break;
  case OPT_ftrapv:
    // trapv and wrapv exclude each other: turning one on clears the other, and turning one off
    // changes nothing else.
    if (value)
      set_option_int(settings, OPT_fwrapv, 0);
    break;
  case OPT_fwrapv:
    if (value)
      set_option_int(settings, OPT_ftrapv, 0);
    break;
  case OPT_ffast_math:
    apply_fast_math(settings, value);
    break;
  case OPT_funsafe_math_optimizations:
    apply_unsafe_math(settings, value);
    break;
  default:
    return false;
  }
  return true;
}

// The -g family; false when CODE is none of it.
static bool handle_debug_option(size_t code, const char *arg, int64_t value, location_t location,
                                option_settings *settings, option_settings *explicit_settings)
{
  // Table spellings are checked first, and a match returns before the dwarf cases are considered.
  for (const debug_option_row &row : debug_option_rows) {
    if (row.option == code) {
      handle_debug_format_option(row.format, arg, settings, explicit_settings, location);
      return true;
    }
  }
  if (code == OPT_gdwarf) {
    // A non-empty argument on bare -gdwarf is refused, and neither the version nor the level
    // changes.
    if (arg && *arg) {
      error_at(location,
               "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or "
               "%<-gdwarf%> %<-g%s%> for debug level",
               arg, arg, arg);
      return true;
    }
    // Plain -gdwarf reuses the version already in force.
    value = get_option_int(settings, OPT_gdwarf_);
  } else if (code != OPT_gdwarf_) {
    return false;
  }
  // OPT_gdwarf_ reaches this point with its own value.
  handle_dwarf_version(code, value, settings, explicit_settings, location);
  return true;
}

bool common_handle_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, uint32_t lang_mask, int kind,
                          location_t location, const option_dispatch *dispatch,
                          diag_context *context, target_override_fn target_override_hook)
{
  VQ_ASSERT(decoded->canonical_count <= 2);
  size_t code = decoded->option_index;
  const char *arg = decoded->argument;
  int64_t value = decoded->value;
  bool accepted = true;

  // Handlers are tried in this order, and the first one to claim the code wins, so a code in two
  // switches is only seen by the earlier one. Codes in stored_only reach no specific handler.
  if (stored_only(code) || handle_diagnostic_option(code, value, context) ||
      handle_settings_option(code, arg, value, lang_mask, location, dispatch, settings,
                             explicit_settings, context, target_override_hook, &accepted) ||
      handle_grouped_option(code, arg, value, location, settings, explicit_settings, &accepted) ||
      handle_profile_option(code, arg, value, settings, explicit_settings) ||
      handle_sanitizer_option(code, arg, value, location, settings, explicit_settings, context) ||
      handle_debug_option(code, arg, value, location, settings, explicit_settings)) {
    // A claimed but refused option returns false and skips the generic step.
    if (!accepted)
      return false;
  } else {
    // The generic store did all; an option it could not keep would be
    // lost here without a word.
    VQ_ASSERT(option_value_address(code, settings) != nullptr);
  }
  // Every accepted option, whether claimed above or not, ends in common_handle_option_auto, and
  // its result is returned.
  return common_handle_option_auto(settings, explicit_settings, decoded, lang_mask, kind, location,
                                   dispatch, context);
}

bool target_handle_option(option_settings *settings, option_settings *explicit_settings,
                          const parsed_option *decoded, uint32_t lang_mask, int kind,
                          location_t location, const option_dispatch *dispatch,
                          diag_context *context, target_override_fn target_override_hook)
{
  (void)lang_mask;
  (void)dispatch;
  (void)target_override_hook;
  // Must be called with the active diagnostic context and an unspecified kind. The work and the
  // result come from the target's on_option hook.
  VQ_ASSERT(context == active_diag_context);
  VQ_ASSERT(kind == kind_unspecified);
  return target_option_hooks.on_option(settings, explicit_settings, decoded, location);
}
