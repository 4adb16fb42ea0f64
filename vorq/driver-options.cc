// What the driver does with each option of its own class, and with options it
// cannot place: which setting it changes, which words it passes to the
// preprocessor, assembler or linker, which inputs it adds, which requests it
// answers at once, and which options it keeps as switches for the specs.
#include "vorq/driver-cmdline.h"

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/driver.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-list.h"
#include "vorq/spellcheck.h"
#include "vorq-config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Returns a fresh copy of exactly LENGTH bytes; the assertion requires that TEXT holds no NUL
// within them, so the copy ends where the caller's length says.
char *save_string(const char *text, size_t length)
{
  VQ_ASSERT_IN(strnlen(text, length) == length, "save_string");
  return strndup_or_die(text, length);
}

// Each pass_to function pushes its own copy, so the vectors own their words and TEXT may be a
// slice of a longer argument.
void pass_to_preprocessor(const char *text, size_t length)
{
  cmdline().preprocessor_options.safe_push(save_string(text, length));
}

void pass_to_assembler(const char *text, size_t length)
{
  cmdline().assembler_options.safe_push(save_string(text, length));
}

void pass_to_linker(const char *text, size_t length)
{
  cmdline().linker_options.safe_push(save_string(text, length));
}

// Calls EACH with every comma-separated word of TEXT, empty words included.
template <typename Fn>
static void for_each_comma_word(const char *text, Fn each)
{
  // Empty words are passed on too: "a,,b" gives "a", "", "b", a trailing comma gives a final empty
  // word, and "" gives one empty word.
  for (;;) {
    const char *comma = strchrnul(text, ',');
    each(text, (size_t)(comma - text));
    if (!*comma)
      return;
    text = comma + 1;
  }
}

// Keeps the option as a switch for the specs, in its canonical words.
static void save_switch(const parsed_option *decoded, bool validated)
{
  // The first canonical word is the switch name and the remaining canonical_count - 1 words are
  // its arguments.
  record_switch(decoded->canonical_form[0], (int)decoded->canonical_count - 1,
                decoded->canonical_form + 1, validated, true);
}

// Frees the previous copy first, so a repeated option such as -dumpdir keeps only the last value.
static void replace_copy(char **slot, const char *text)
{
  free(*slot);
  *slot = strdup_or_die(text);
}

// An empty name is accepted; any other name is reported together with the valid words "default"
// and "disable", and a spelling hint when one is close, then false is returned so that the caller
// disables offloading.
bool check_offload_targets(const char *text, size_t length)
{
  if (length == 0)
    return true;
  char *name = save_string(text, length);
  error_at(0, "VORQ is not configured to support %qs as %<-foffload=%> argument", name);
  static const char *const valid_names[] = {"default", "disable"};
  vec<const char *> candidates;
  for (const char *valid : valid_names)
    candidates.safe_push(valid);
  char *list;
  const char *hint = candidates_list_and_hint(name, &list, &candidates);
  if (hint)
    inform(0, "valid %<-foffload=%> arguments are: %s; did you mean %qs?", list, hint);
  else
    inform(0, "valid %<-foffload=%> arguments are: %s", list);
  free(list);
  candidates.discard_storage();
  free(name);
  return false;
}

static void set_offload_list(const char *text)
{
  free((void *)cmdline().offload_targets);
  cmdline().offload_targets = text ? strdup_or_die(text) : nullptr;
}

// "-foffload=" names targets before any '='; the list ends up colon-separated,
// the empty text when offloading is disabled, null for the default.
static void handle_offload_targets(const char *arg)
{
  // An argument starting with '-' carries options for all targets and names none. Otherwise names
  // are read only up to the first '=', so "a,b=-O2" checks "a" and "b".
  if (arg[0] == '-')
    return;
  size_t names_length = strcspn(arg, "=");
  const char *p = arg;
  const char *end = arg + names_length;
  // The condition uses <= so that an empty name after a trailing comma is still visited, where
  // check_offload_targets accepts it.
  while (p <= end) {
    const char *comma = (const char *)memchr(p, ',', (size_t)(end - p));
    size_t length = (size_t)((comma ? comma : end) - p);
    // "default" resets the list to null, while "disable" or a rejected name sets the empty list
    // and stops, leaving any later names unread.
    if (length == 7 && strncmp(p, "default", 7) == 0) {
      set_offload_list(nullptr);
    } else if ((length == 7 && strncmp(p, "disable", 7) == 0) ||
               !check_offload_targets(p, length)) {
      set_offload_list("");
      return;
    } else if (length > 0) {
      char *name = save_string(p, length);
      bool present = false;
      if (cmdline().offload_targets) {
        const char *q = cmdline().offload_targets;
        for (;;) {
          const char *colon = strchrnul(q, ':');
          if ((size_t)(colon - q) == length && strncmp(q, name, length) == 0)
            present = true;
          if (!*colon)
            break;
          q = colon + 1;
        }
      }
      if (!present) {
        char *joined = cmdline().offload_targets && *cmdline().offload_targets
                           ? concat_strings(cmdline().offload_targets, ":", name, nullptr)
                           : strdup_or_die(name);
        free((void *)cmdline().offload_targets);
        cmdline().offload_targets = joined;
      }
      free(name);
    }
    if (!comma)
      break;
    p = comma + 1;
  }
}

static void handle_offload_options(const parsed_option *decoded)
{
  const char *arg = decoded->argument;
  // Only a form naming targets is checked: each name before the '=' goes through
  // check_offload_targets, whose errors are reported but do not change the offload list.
  if (arg[0] != '-') {
    const char *equals = strchr(arg, '=');
    if (!equals) {
      error_at(0, "%<=%>options missing after %<-foffload-options=%>target");
    } else {
      const char *p = arg;
      while (p < equals) {
        const char *comma = (const char *)memchr(p, ',', (size_t)(equals - p));
        const char *end = comma ? comma : equals;
        check_offload_targets(p, (size_t)(end - p));
        if (!comma)
          break;
        p = comma + 1;
      }
    }
  }
}

// -fcompare-debug and its forms: keep the option that tells the second
// compilation apart, and fix the build date so both compilations agree.
static void handle_compare_debug(const parsed_option *decoded)
{
  const char *switch_text;
  const char *arg;
  // Three forms are told apart: -fno-compare-debug (value 0) keeps "-fcompare-debug=" with an
  // empty argument, which sets compare_debug to -1; plain -fcompare-debug becomes
  // "-fcompare-debug=-gtoggle", which sets it to 1 with "-gtoggle"; the = form keeps its own text
  // and argument.
  if (decoded->option_index == OPT_fcompare_debug && decoded->value == 0) {
    switch_text = "-fcompare-debug=";
    arg = "";
  } else if (decoded->option_index == OPT_fcompare_debug) {
    switch_text = "-fcompare-debug=-gtoggle";
    arg = "-gtoggle";
  } else {
    switch_text = decoded->canonical_form[0];
    arg = decoded->argument;
  }
  VQ_ASSERT_IN(decoded->canonical_count == 1 && arg, "handle_compare_debug");
  if (*arg) {
    compare_debug_run().compare_debug = 1;
    compare_debug_run().compare_debug_opt = arg;
  } else {
    compare_debug_run().compare_debug = -1;
    compare_debug_run().compare_debug_opt = nullptr;
  }
  record_switch(switch_text, 0, nullptr, false, true);
  // When the clock fails, the epoch is written as 0; setenv is called with overwrite 0, so a
  // SOURCE_DATE_EPOCH already in the environment is kept for both compilations.
  time_t now = time(nullptr);
  char epoch[32];
  snprintf(epoch, sizeof epoch, "%llu", now == (time_t)-1 ? 0ULL : (unsigned long long)now);
  setenv("SOURCE_DATE_EPOCH", epoch, 0);
}

// Used by the -dump requests, which answer and end the process before any other option is read.
[[noreturn]] static void print_and_exit(const char *text)
{
  printf("%s\n", text);
  exit_with_cleanup(0);
}

static void add_directory_prefix(const char *arg)
{
  size_t length = strlen(arg);
  const char *prefix = arg;
  char *with_slash = nullptr;
  // A trailing '/' is added only to an existing directory that lacks one, so "-Bfoo" with foo a
  // directory adds "foo/", while any other text is added as given; the prefix goes on the exec,
  // startfile and include lists alike.
  if (length > 0 && arg[length - 1] != '/' && is_directory(arg))
    prefix = with_slash = concat_strings(arg, "/", nullptr);
  add_search_prefix(&search_paths().exec_prefixes, prefix, nullptr, 0, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, prefix, nullptr, 0, 0, 0);
  add_search_prefix(&search_paths().include_prefixes, prefix, nullptr, 0, 0, 0);
  free(with_slash);
}

static void handle_save_temps(const parsed_option *decoded)
{
  const char *arg = decoded->argument;
  // "cwd" gives mode 1 and "obj" or "object" gives mode 3; plain -save-temps uses mode 2, and any
  // other word is fatal.
  if (strcmp(arg, "cwd") == 0)
    dump_names().save_temps_mode = 1;
  else if (strcmp(arg, "obj") == 0 || strcmp(arg, "object") == 0)
    dump_names().save_temps_mode = 3;
  else
    fatal_error(0, "%qs is an unknown %<-save-temps%> option", decoded->original_text);
  // A later -dumpdir clears this flag again, so whichever of the two options comes last decides.
  dump_names().save_temps_overrides_dumpdir = true;
}

// Options whose only effect is a request flag, not kept as switches.
static bool *request_flag(size_t option)
{
  // These options only set a boolean; act_on_driver_option checks this table first and keeps none
  // of them as switches.
  switch (option) {
  case OPT_pass_exit_codes:
    return &info_requests().pass_exit_codes;
  case OPT_print_search_dirs:
    return &info_requests().print_search_dirs;
  case OPT_print_multi_directory:
    return &info_requests().print_multi_directory;
  case OPT_print_multi_lib:
    return &info_requests().print_multi_lib;
  case OPT_print_multi_os_directory:
    return &info_requests().print_multi_os_directory;
  case OPT_print_multiarch:
    return &info_requests().print_multiarch;
  case OPT_print_sysroot:
    return &info_requests().print_sysroot;
  case OPT_print_sysroot_headers_suffix:
    return &info_requests().print_sysroot_headers_suffix;
  case OPT__no_sysroot_suffix:
    return &info_requests().no_sysroot_suffix;
  case OPT_time:
    return &cmdline().report_times;
  default:
    return nullptr;
  }
}

// Whether an option is kept as a switch for the specs, once acted on.
enum switch_keeping { NOT_KEPT, KEPT, KEPT_VALIDATED };

static switch_keeping act_on_driver_option(const parsed_option *decoded)
{
  size_t option = decoded->option_index;
  const char *arg = decoded->argument;
  if (bool *flag = request_flag(option)) {
    *flag = true;
    return NOT_KEPT;
  }
  switch (option) {
  // -### turns on the -v echo and counts in echo_only, so execute prints the commands with quoting
  // but runs none.
  case OPT____:
    global_options().opt_v = 1;
    cmdline().echo_only++;
    return NOT_KEPT;
  case OPT__completion_:
    cmdline().completion_prefix = arg;
    return KEPT_VALIDATED;
  // The three help and version requests also hand their own word to the assembler and the linker,
  // so those tools answer the request as well.
  case OPT__help:
  case OPT__version:
  case OPT__target_help:
    if (option == OPT__help)
      cmdline().help_requested = true;
    else if (option == OPT__version)
      cmdline().version_requested = true;
    else
      cmdline().subprocess_help_level = 1;
    pass_to_assembler(decoded->canonical_form[0], strlen(decoded->canonical_form[0]));
    pass_to_linker(decoded->canonical_form[0], strlen(decoded->canonical_form[0]));
    return KEPT;
  case OPT__help_:
    cmdline().subprocess_help_level = 2;
    return KEPT;
  case OPT__sysroot_:
    search_paths().target_system_root = arg;
    cmdline().target_system_root_changed = true;
    return KEPT_VALIDATED;
  case OPT_no_canonical_prefixes:
  case OPT_print_file_name_:
  case OPT_print_prog_name_:
  case OPT_wrapper:
    return NOT_KEPT;
  // Sets the -print-file-name request, so answer_print_request searches the startfile list for
  // "libvorq.a".
  case OPT_print_libvorq_file_name:
    global_options().opt_print_file_name_ = "libvorq.a";
    return NOT_KEPT;
  case OPT_B:
    add_directory_prefix(arg);
    return KEPT_VALIDATED;
  case OPT_E:
    compiler_table().preprocess_only_given = true;
    return KEPT;
  // -F and -L are joined with their argument into one switch word that has no separate arguments.
  case OPT_F:
  case OPT_L:
    record_switch(option_text_concat(option == OPT_F ? "-F" : "-L", arg, nullptr), 0, nullptr,
                  false, true);
    return NOT_KEPT;
  // Linker words from -l, -Wl, and -Xlinker are added as inputs with language "*", so they keep
  // their place among the input files on the link line.
  case OPT_l:
    add_input_file(option_text_concat("-l", arg, nullptr), "*");
    return NOT_KEPT;
  case OPT_o:
    dump_names().output_named = true;
    dump_names().output_file = arg;
    return KEPT;
  case OPT_Wa_:
    for_each_comma_word(arg, pass_to_assembler);
    return NOT_KEPT;
  case OPT_Wp_:
    for_each_comma_word(arg, pass_to_preprocessor);
    return NOT_KEPT;
  case OPT_Wl_:
    for_each_comma_word(arg, [](const char *word, size_t length) {
      char *copy = save_string(word, length);
      add_input_file(option_text_concat(copy, nullptr), "*");
      free(copy);
    });
    return NOT_KEPT;
  case OPT_Xassembler:
    pass_to_assembler(arg, strlen(arg));
    return NOT_KEPT;
  case OPT_Xpreprocessor:
    pass_to_preprocessor(arg, strlen(arg));
    return NOT_KEPT;
  case OPT_Xlinker:
    add_input_file(arg, "*");
    return NOT_KEPT;
  // Storing the current input count lets the language apply only to files that come after -x;
  // "none" returns to choosing by suffix.
  case OPT_x:
    if (strcmp(arg, "none") == 0) {
      cmdline().spec_lang = nullptr;
    } else {
      cmdline().spec_lang = arg;
      cmdline().last_language_n_infiles = cmdline().n_infiles();
    }
    return NOT_KEPT;
  case OPT_dumpbase:
    replace_copy(&dump_names().dumpbase, arg);
    return KEPT;
  case OPT_dumpbase_ext:
    replace_copy(&dump_names().dumpbase_ext, arg);
    return KEPT;
  case OPT_dumpdir:
    replace_copy(&dump_names().dumpdir, arg);
    dump_names().save_temps_overrides_dumpdir = false;
    return KEPT;
  // These cases never return: print_and_exit and exit_with_cleanup end the process.
  case OPT_dumpmachine:
    print_and_exit(VORQ_TARGET_MACHINE);
  case OPT_dumpversion:
  case OPT_dumpfullversion:
    print_and_exit(VORQ_VERSION);
  case OPT_dumpspecs:
    dump_specs(stdout);
    exit_with_cleanup(0);
  case OPT_fcompare_debug_second:
    compare_debug_run().compare_debug_second = true;
    return KEPT;
  case OPT_fcompare_debug:
  case OPT_fcompare_debug_:
    handle_compare_debug(decoded);
    return NOT_KEPT;
  case OPT_fdiagnostics_color_:
    init_diagnostic_colors(active_diag_context, (int)decoded->value);
    return KEPT;
  case OPT_fdiagnostics_urls_:
    init_diagnostic_urls(active_diag_context, (int)decoded->value);
    return KEPT;
  case OPT_fdiagnostics_text_art_charset_:
    set_text_art_charset(active_diag_context, (int)decoded->value);
    return KEPT;
  // A -foffload= text that starts with '-' or contains '=' carries options, so it is also kept as
  // a -foffload-options= switch.
  case OPT_foffload_:
    handle_offload_targets(arg);
    if (arg[0] == '-' || strchr(arg, '='))
      record_switch(option_text_concat("-foffload-options=", arg, nullptr), 0, nullptr, false,
                    true);
    return NOT_KEPT;
  case OPT_foffload_options_:
    handle_offload_options(decoded);
    return KEPT;
  case OPT_fuse_ld_vqbd:
  case OPT_fuse_ld_vqgd:
  case OPT_fuse_ld_mold:
    // This suffix is what print_prog_name appends to "ld".
    cmdline().linker_name_suffix = option == OPT_fuse_ld_vqbd   ? ".vqbd"
                                   : option == OPT_fuse_ld_vqgd ? ".vqgd"
                                                                : ".mold";
    return KEPT;
  case OPT_fwpa:
    global_options().flag_wpa_ = "";
    return KEPT;
  case OPT_gcodeview:
    add_input_file("--pdb=", "*");
    return KEPT;
  case OPT_pie:
  case OPT_no_pie:
  case OPT_r:
  case OPT_shared:
    cmdline().link_shape_flag = 1;
    return KEPT;
  case OPT_static:
    cmdline().static_flag = 1;
    return KEPT;
  case OPT_pipe:
    cmdline().use_pipes = true;
    return KEPT_VALIDATED;
  case OPT_shared_libvorq:
  case OPT_static_libvorq:
  case OPT_static_libvorqfc:
  case OPT_static_libvqm2:
  case OPT_static_libphobos:
  case OPT_static_libvqmath:
  case OPT_static_libvqcxxrt:
  // Each -specs= file is queued in order; all of these options are kept as validated switches.
  case OPT_specs_:
    if (option == OPT_specs_)
      cmdline().user_specs_files.safe_push(arg);
    return KEPT_VALIDATED;
  case OPT_save_temps:
    // Plain -save-temps does not override an earlier -save-temps=, so "-save-temps=obj
    // -save-temps" stays in mode 3.
    if (!dump_names().save_temps_mode)
      dump_names().save_temps_mode = 2;
    return KEPT_VALIDATED;
  case OPT_save_temps_:
    handle_save_temps(decoded);
    return KEPT;
  case OPT_time_:
    // A later -time= closes the earlier file, so only the last one gets times; on open failure the
    // pointer stays null and report_child_times writes no file report.
    if (cmdline().report_times_to_file)
      fclose(cmdline().report_times_to_file);
    cmdline().report_times_to_file = fopen(arg, "a");
    cmdline().report_times_file_name = arg;
    if (!cmdline().report_times_to_file)
      warning_at(0, 0, "cannot open time report file %qs: %m; no times are written to it", arg);
    return NOT_KEPT;
  case OPT_truncate:
    dump_names().truncate_file = arg;
    return NOT_KEPT;
  // Options of the driver class that need no action here are kept as switches that are not
  // validated.
  default:
    return KEPT;
  }
}

// Always reports success, since every option the driver knows is either acted on, kept, or both.
bool handle_driver_option(const parsed_option *decoded)
{
  switch_keeping keeping = act_on_driver_option(decoded);
  if (keeping != NOT_KEPT)
    save_switch(decoded, keeping == KEPT_VALIDATED);
  return true;
}

bool driver_on_unknown_option(const parsed_option *decoded)
{
  const char *text = decoded->argument;
  // An unknown -Wno- option is kept as a validated switch; one whose negative form was refused is
  // neither kept nor passed to the specs.
  bool negative_refused = decoded->error_bits & OPTION_ERROR_NO_NEGATIVE;
  if (strncmp(text, "-Wno-", 5) == 0 && !negative_refused) {
    // The compiler proper judges warnings the driver does not know.
    record_switch(text, 0, nullptr, false, true);
    return false;
  }
  if (negative_refused)
    return true;
  // A specs file may still give the option a meaning; if none does, the run
  // reports it with a suggestion once the specs are read.
  record_switch(text, 0, nullptr, false, false);
  return false;
}

void driver_on_wrong_language_option(const parsed_option *decoded, uint32_t lang_mask)
{
  (void)lang_mask;
  // Options marked to be rejected by the driver are an error here; any other option for another
  // language is kept, not validated, for the specs.
  const option_descriptor &row = option_table[decoded->option_index];
  if (row.property_bits & OPTION_PROP_REJECT_DRIVER)
    error_at(0, "unrecognized command-line option %qs", decoded->original_text);
  else
    save_switch(decoded, false);
}

// The driver's entry of the option dispatch. The option machinery hands it
// the run's own settings and context, and no kind or location.
static bool driver_handle_option(option_settings *settings, option_settings *explicit_opts,
                                 const parsed_option *decoded, uint32_t lang_mask, int kind,
                                 location_t location, const option_dispatch *dispatch,
                                 diag_context *context, target_override_fn target_override_hook)
{
  (void)lang_mask;
  (void)dispatch;
  (void)target_override_hook;
  // The driver reads options only into its global settings and active context, with no kind or
  // location, and these asserts hold it to that.
  VQ_ASSERT(settings == &global_options() && explicit_opts == &explicit_options());
  VQ_ASSERT(kind == kind_unspecified && location == 0 && context == active_diag_context);
  return handle_driver_option(decoded);
}

// The unknown-option and wrong-language hooks come first, then three class handlers; the driver's
// own handler is listed before the common and target ones.
static const option_dispatch driver_dispatch = {
    driver_on_unknown_option,
    driver_on_wrong_language_option,
    nullptr,
    3,
    {
        {driver_handle_option, OPTION_CLASS_DRIVER},
        {common_handle_option, OPTION_CLASS_COMMON},
        {target_handle_option, OPTION_CLASS_TARGET},
    },
};

// Sends one decoded option through driver_dispatch with language mask 0, so only the driver option
// class applies.
void read_driver_option(parsed_option *decoded)
{
  read_cmdline_option(&global_options(), &explicit_options(), decoded, 0, OPTION_CLASS_DRIVER,
                      &driver_dispatch, active_diag_context);
}
