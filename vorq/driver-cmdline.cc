// The driver's single pass over its decoded command line: install prefixes,
// the language module's hook, the search-path variables, every option handed
// to the option machinery, the inputs, and the names of dump and auxiliary
// outputs that follow from all of them.
#include "vorq/driver-cmdline.h"

#include "util/alloc.h"
#include "util/filenames.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-lang.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/switch-index.h"
#include "vorq/driver.h"
#include "vorq/env-manager.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-list.h"
#include "vorq-config.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <sys/stat.h>

// The three records are file-scope singletons reached only through the accessors below, so every
// step of a run reads and writes the same state until its reset() is called.
static command_line_state command_line;
static output_names output_name_state;
static driver_requests requests;

command_line_state &cmdline()
{
  return command_line;
}

output_names &dump_names()
{
  return output_name_state;
}

driver_requests &info_requests()
{
  return requests;
}

// Frees what the record owns and then assigns a fresh default record, so no freed pointer survives
// the reset; switch names are not freed because they point into option text the record does not
// own.
void command_line_state::reset()
{
  // Each switch's argument array must be freed before discard_storage, because discarding drops
  // the elements that hold those pointers.
  for (driver_switch &sw : switches)
    free(sw.args);
  switches.discard_storage();
  reset_switch_index();
  infiles.discard_storage();
  free(outfiles);
  free((void *)offload_targets);
  free(compiler_version);
  free(driver_exec_prefix);
  // Each word in the three pass-through lists is owned by its list and freed here before the
  // list's storage goes.
  for (vec<char *> *list : {&preprocessor_options, &assembler_options, &linker_options}) {
    for (char *word : *list)
      free(word);
    list->discard_storage();
  }
  user_specs_files.discard_storage();
  *this = command_line_state();
}

// Frees the four owned name strings and then restores every field to its default, including
// output_file, which is not freed.
void output_names::reset()
{
  free(dumpdir);
  free(dumpbase);
  free(dumpbase_ext);
  free(outbase);
  *this = output_names();
}

// Command lines the language module rewrote.
static vec<parsed_option *> rewritten_options;

// The name skips option_text's first character, the '-', without copying, so option_text must
// outlive the switch; with arg_count 2 the args array gets 3 slots, the last one null.
void record_switch(const char *option_text, int arg_count, const char *const *args, bool validated,
                   bool recognized)
{
  driver_switch *sw = cmdline().switches.safe_push({});
  sw->name = option_text + 1;
  sw->args = nullptr;
  if (arg_count > 0) {
    sw->args = (const char **)alloc_or_die(((size_t)arg_count + 1) * sizeof(const char *));
    for (int i = 0; i < arg_count; i++)
      sw->args[i] = args[i];
    sw->args[arg_count] = nullptr;
  }
  // A live_state of 0 means undecided; switch_is_live fills it in on first use.
  sw->live_state = 0;
  sw->recognized = recognized;
  sw->validated = validated;
  sw->order_mark = false;
}

void add_input_file(const char *name, const char *language)
{
  input_file *in = cmdline().infiles.safe_push({});
  in->name = name;
  in->language = language;
  in->compiler = nullptr;
  in->compiled = false;
  in->preprocessed = false;
}

static bool starts_with(const char *text, const char *prefix)
{
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// NAME and OTHER are the same flag with and without "no-" after the letter.
static bool is_opposite(const char *name, const char *other)
{
  if (name[0] != other[0])
    return false;
  // Example: "fno-pic" against "fpic": both start with 'f', "no-pic" starts with "no-", and "pic"
  // equals "pic", so they are opposites; the second test covers the same pair in the other order.
  if (starts_with(name + 1, "no-") && strcmp(name + 4, other + 1) == 0)
    return true;
  return starts_with(other + 1, "no-") && strcmp(other + 4, name + 1) == 0;
}

// Decides whether a later switch overrides this one and returns false when it does.
static bool decide_switch(int index)
{
  driver_switch *sw = &cmdline().switches[index];
  const char *name = sw->name;
  switch (name[0]) {
  // Any later switch starting with 'O' overrides this one; for example, in -O2 ... -O0, -O2 is not
  // live and is marked validated.
  case 'O':
    for (int later = index + 1; later < cmdline().n_switches(); later++)
      if (cmdline().switches[later].name[0] == 'O') {
        sw->validated = true;
        return false;
      }
    return true;
  case 'W':
  case 'f':
  case 'g':
  case 'm':
    // For W, f, g and m switches, only a later opposite form overrides; for example, -fpic then
    // -fno-pic drops -fpic, and only a recognized switch is marked validated.
    for (int later = index + 1; later < cmdline().n_switches(); later++)
      if (is_opposite(name, cmdline().switches[later].name)) {
        if (sw->recognized)
          sw->validated = true;
        return false;
      }
    return true;
  default:
    return true;
  }
}

// With a prefix_length of 1 or less, an undecided switch counts as live without caching anything;
// otherwise the decision is cached in live_state.
bool switch_is_live(int index, int prefix_length)
{
  driver_switch *sw = &cmdline().switches[index];
  if (sw->live_state == 0) {
    if (prefix_length <= 1)
      return true;
    sw->live_state = decide_switch(index) ? SWITCH_STATE_LIVE : SWITCH_STATE_FALSE;
  }
  uint32_t state = sw->live_state;
  // A switch is live only if it has the LIVE bit and has neither the FALSE nor the IGNORE_ALWAYS
  // bit.
  return (state & SWITCH_STATE_LIVE) &&
         !(state & (SWITCH_STATE_FALSE | SWITCH_STATE_IGNORE_ALWAYS));
}

// ---- Output and dump names ---------------------------------------------------

// "-" and "/dev/null" name no file.
static bool names_a_file(const char *output)
{
  return output && strcmp(output, "-") != 0 && strcmp(output, "/dev/null") != 0;
}

// Equal strings match at once; otherwise the two paths match when they have the same device and
// inode, and the result is false if either stat fails, for example when the output does not exist
// yet.
static bool same_file(const char *a, const char *b)
{
  if (strcmp(a, b) == 0)
    return true;
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Linker words, whose language starts with '*', never count as compiled inputs; "lto" inputs do
// not count when flag_wpa_ is set.
static bool is_compiled_input(const input_file *in)
{
  if (in->language && in->language[0] == '*')
    return false;
  return !(in->language && strcmp(in->language, "lto") == 0 && global_options().flag_wpa_);
}

// Takes ownership of TEXT, which may be null, after freeing the old value.
static void replace_text(char **slot, char *text)
{
  free(*slot);
  *slot = text;
}

// The last component of PATH without its last suffix; a '.' that begins the
// component starts no suffix.
static char *strip_suffix_of_last_component(const char *path)
{
  // Example: "dir/foo.tar.gz" gives "foo.tar", and ".bashrc" stays ".bashrc".
  const char *base = path_basename(path);
  const char *dot = strrchr(base, '.');
  if (!dot || dot == base)
    return strdup_or_die(base);
  return strndup_or_die(base, (size_t)(dot - base));
}

static bool ends_with(const char *text, const char *suffix)
{
  size_t length = strlen(text), suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

// The base of dump names of a link: from the output name, or "a".
static char *choose_link_base(const char *output)
{
  if (!names_a_file(output))
    return strdup_or_die("a");
  const char *base = path_basename(output);
  size_t length = strlen(base);
  // The dump base extension is stripped only when it is a strict suffix, so the result is never
  // empty; for example, with ext ".x", "prog.x" gives "prog".
  if (dump_names().dumpbase_ext && *dump_names().dumpbase_ext &&
      length > strlen(dump_names().dumpbase_ext) && ends_with(base, dump_names().dumpbase_ext))
    return strndup_or_die(base, length - strlen(dump_names().dumpbase_ext));
  const char *dot = strrchr(base, '.');
  // For example, "out/prog.exe" gives "prog" and "a.out" gives "a"; other suffixes are kept.
  if (dot && dot != base && (strcmp(dot, ".exe") == 0 || strcmp(base, "a.out") == 0))
    return strndup_or_die(base, (size_t)(dot - base));
  return strdup_or_die(base);
}

// Appends BASE and "-" to the dump directory and marks the dash as added.
static void append_dash_base(const char *base, size_t length)
{
  // For example, dumpdir "d/" and base "foo" give "d/foo-", and a null dumpdir gives "foo-".
  char *stem = strndup_or_die(base, length);
  replace_text(
      &dump_names().dumpdir,
      concat_strings(dump_names().dumpdir ? dump_names().dumpdir : "", stem, "-", nullptr));
  free(stem);
  dump_names().dumpdir_trailing_dash_added = true;
}

// Whether NAME is BASE, '.', and a suffix with no further '.'.
static bool is_base_with_one_suffix(const char *name, const char *base)
{
  size_t length = strlen(base);
  // For example, with base "foo", "foo.c" is true, while "foo.tar.gz" and "foobar.c" are false.
  return strncmp(name, base, length) == 0 && name[length] == '.' && !strchr(name + length + 1, '.');
}

void set_dump_names()
{
  const char *output = dump_names().output_file;
  bool output_is_file = names_a_file(output);
  // Linker words are skipped, so only real inputs are checked against the output.
  if (output_is_file && cmdline().n_infiles() > 0)
    for (int i = 0; i < cmdline().n_infiles(); i++)
      if (!(cmdline().infiles[i].language && cmdline().infiles[i].language[0] == '*') && *output &&
          same_file(cmdline().infiles[i].name, output))
        fatal_error(0, "input file %qs is the same as output file", output);
  if (output && !*output)
    fatal_error(0, "output filename may not be empty");

  // A dumpdir counts as user-given only when -save-temps did not mark it as overridable.
  bool dumpdir_given = dump_names().dumpdir && !dump_names().save_temps_overrides_dumpdir;
  if (!dumpdir_given) {
    if (output_is_file) {
      const char *slash = strrchr(output, '/');
      // Save-temps mode 1 drops the dumpdir; otherwise it becomes the output's directory including
      // the slash, so "obj/x.o" gives "obj/".
      if (dump_names().save_temps_mode == 1 || !slash)
        replace_text(&dump_names().dumpdir, nullptr);
      else
        replace_text(&dump_names().dumpdir, strndup_or_die(output, (size_t)(slash + 1 - output)));
    } else if (!output && dump_names().save_temps_overrides_dumpdir) {
      replace_text(&dump_names().dumpdir, nullptr);
    }
  }
  // Once the dumpdir is settled, every nonzero save-temps mode becomes 2.
  if (dump_names().save_temps_mode != 0)
    dump_names().save_temps_mode = 2;

  if (dump_names().dumpbase) {
    // A dumpbase containing '/' carries its own directory, so the dumpdir is dropped.
    if (strchr(dump_names().dumpbase, '/'))
      replace_text(&dump_names().dumpdir, nullptr);
    if (dump_names().dumpbase_ext) {
      size_t length = strlen(dump_names().dumpbase), ext_length = strlen(dump_names().dumpbase_ext);
      // The extension is kept only when it is a strict suffix of the dumpbase.
      if (!(length > ext_length && ends_with(dump_names().dumpbase, dump_names().dumpbase_ext)))
        replace_text(&dump_names().dumpbase_ext, nullptr);
    }
  }

  int compiled = 0;
  for (int i = 0; i < cmdline().n_infiles(); i++)
    if (is_compiled_input(&cmdline().infiles[i]))
      compiled++;

  if (dump_names().dumpbase && *dump_names().dumpbase) {
    size_t stem_length = strlen(dump_names().dumpbase) -
                         (dump_names().dumpbase_ext ? strlen(dump_names().dumpbase_ext) : 0);
    // With several compiled inputs, or a link without a given dumpdir, the dumpbase stem moves
    // into the dumpdir; for example, "d/" plus dumpbase "foo.c" with ext ".c" (stem length 3)
    // gives "d/foo-".
    if (compiled > 1 || (!cmdline().stop_before_link && !dumpdir_given)) {
      append_dash_base(dump_names().dumpbase, stem_length);
      replace_text(&dump_names().dumpbase, nullptr);
      replace_text(&dump_names().dumpbase_ext, nullptr);
      if (cmdline().stop_before_link && output_is_file)
        replace_text(&dump_names().outbase, strip_suffix_of_last_component(output));
    } else {
      replace_text(&dump_names().outbase, strndup_or_die(dump_names().dumpbase, stem_length));
    }
  } else if (!dump_names().dumpbase) {
    if (cmdline().stop_before_link) {
      if (output_is_file)
        replace_text(&dump_names().outbase, strip_suffix_of_last_component(output));
    } else if (!dumpdir_given) {
      // For example, -o prog with the single input prog.c gives outbase "prog", while inputs a.c
      // and b.c give dumpdir "prog-".
      char *link_base = choose_link_base(output);
      const char *single = nullptr;
      if (compiled == 1)
        for (int i = 0; i < cmdline().n_infiles(); i++)
          if (is_compiled_input(&cmdline().infiles[i]))
            single = path_basename(cmdline().infiles[i].name);
      if (single && is_base_with_one_suffix(single, link_base)) {
        // Ownership of link_base passes to outbase here; in the other branch it is freed after
        // copying.
        replace_text(&dump_names().outbase, link_base);
      } else {
        append_dash_base(link_base, strlen(link_base));
        free(link_base);
      }
    }
  } else {
    // An empty -dumpbase: no dump base, and a link's outputs take the link base.
    replace_text(&dump_names().dumpbase_ext, nullptr);
    if (!cmdline().stop_before_link)
      replace_text(&dump_names().outbase, choose_link_base(output));
  }
  // The dumpdir length is cached so later name building need not measure it again.
  dump_names().dumpdir_length = dump_names().dumpdir ? (int)strlen(dump_names().dumpdir) : 0;
}

// ---- The pass over the command line -----------------------------------------------

static bool any_option_is(unsigned count, const parsed_option *decoded,
                          std::initializer_list<size_t> codes)
{
  // The loop starts at 1 because entry 0 holds the program name, which find_install_prefixes
  // reads.
  for (unsigned i = 1; i < count; i++)
    for (size_t code : codes)
      if (decoded[i].option_index == code)
        return true;
  return false;
}

static bool native_build()
{
  return strcmp(spec_list().builtin_text[SPEC_CROSS_COMPILE], "0") == 0;
}

// A prefix derived from the program's place is exported to the child environment so that
// subprocesses see the same one; the driver takes ownership of exec_prefix, and libexec_prefix is
// freed.
static void find_install_prefixes(const char *argv0, bool literal)
{
  const char *env_prefix = child_env().getenv("VORQ_EXEC_PREFIX");
  install_prefixes prefixes;
  derive_install_prefixes(argv0, env_prefix, literal, &prefixes);
  if (prefixes.derived_from_program)
    child_env().xput(option_text_concat("VORQ_EXEC_PREFIX=", prefixes.exec_prefix, nullptr));
  add_install_prefixes(&prefixes);
  free(cmdline().driver_exec_prefix);
  cmdline().driver_exec_prefix = prefixes.exec_prefix;
  free(prefixes.libexec_prefix);
}

static void take_compare_debug_from_environment()
{
  // The environment is consulted only when the command line left compare_debug at 0: a value
  // starting with '-' is used as the option itself (mode 2), and any other non-empty value except
  // "0" selects -gtoggle (mode 3).
  if (compare_debug_run().compare_debug == 0) {
    const char *value = child_env().getenv("VORQ_COMPARE_DEBUG");
    if (value && value[0] == '-') {
      compare_debug_run().compare_debug = 2;
      compare_debug_run().compare_debug_opt = value;
    } else if (value && *value && strcmp(value, "0") != 0) {
      compare_debug_run().compare_debug = 3;
      compare_debug_run().compare_debug_opt = "-gtoggle";
    }
  }
  if (compare_debug_run().compare_debug < 0)
    compare_debug_run().compare_debug = 0;
}

// -fhardened adds a position-independent link with immediate binding, unless
// the command line already chose how to link.
static void apply_hardening()
{
  // Runs only when -fhardened was given explicitly and is in effect.
  if (!(explicit_options().flag_hardened && global_options().flag_hardened))
    return;
  if (!cmdline().link_shape_flag && !cmdline().static_flag) {
    // The linker words become inputs with language "*", which set_dump_names and is_compiled_input
    // skip.
    record_switch("-pie", 0, nullptr, true, false);
    for (const char *word : {"-z", "now", "-z", "relro"})
      add_input_file(word, "*");
  } else if (global_options().warn_hardened) {
    warning_at(0, 0,
               "linker hardening options not enabled by %<-fhardened%> because other link "
               "options were specified on the command line");
  }
}

static bool only_help_and_version(unsigned count, const parsed_option *decoded)
{
  // At least one option must follow the program name; for example, "vorq --help --version" is
  // true.
  if (count < 2)
    return false;
  for (unsigned i = 1; i < count; i++)
    if (decoded[i].option_index != OPT__help && decoded[i].option_index != OPT__version)
      return false;
  return true;
}

void process_command(unsigned decoded_count, parsed_option *decoded)
{
  // truncate keeps the storage, unlike reset.
  cmdline().switches.truncate(0);
  cmdline().infiles.truncate(0);
  cmdline().lang_added_library_count = 0;
  // Keeps the version string only up to its first space.
  if (!cmdline().compiler_version)
    cmdline().compiler_version =
        strndup_or_die(VORQ_VERSION_STRING, strcspn(VORQ_VERSION_STRING, " "));

  bool literal = any_option_is(decoded_count, decoded, {OPT_no_canonical_prefixes});
  find_install_prefixes(decoded[0].argument, literal);

  // What the user wrote, before the language module adds its own options.
  const unsigned given_count = decoded_count;
  const parsed_option *given = decoded;
  uint32_t count = decoded_count;
  // lang_specific_driver may replace both the decoded array and its count; given and given_count
  // keep the user's own line for the check at 464.
  lang_specific_driver(&decoded, &count, &cmdline().lang_added_library_count);
  // A rewritten command line lives as long as the switches that point into it.
  if (decoded != given)
    rewritten_options.safe_push(decoded);

  add_path_variable(child_env().getenv("COMPILER_PATH"), &search_paths().exec_prefixes,
                    &search_paths().include_prefixes, 0);
  if (native_build()) {
    add_path_variable(child_env().getenv("LIBRARY_PATH"), &search_paths().startfile_prefixes,
                      nullptr, 1);
    add_path_variable(child_env().getenv("LPATH"), &search_paths().startfile_prefixes, nullptr, 1);
  }

  cmdline().last_language_n_infiles = -1;
  // Computed before the loop because it depends on options anywhere on the line.
  cmdline().stop_before_link = any_option_is(count, decoded, {OPT_c, OPT_S, OPT_E});
  for (unsigned i = 1; i < count; i++) {
    if (decoded[i].option_index == OPTION_CODE_INPUT_FILE)
      add_input_file(decoded[i].argument, cmdline().spec_lang);
    else
      read_driver_option(&decoded[i]);
  }

  apply_hardening();
  if (global_options().debug_toggle)
    global_options().debug_info_level = global_options().debug_info_level ? 0 : 2;

  // Must run after every option and the hardening inputs are in place, because it reads -o, the
  // dump options and the inputs.
  set_dump_names();

  if (dump_names().save_temps_mode && cmdline().use_pipes) {
    warning_at(0, 0, "%<-pipe%> ignored because %<-save-temps%> specified");
    cmdline().use_pipes = false;
    global_options().opt_pipe = 0;
  }

  take_compare_debug_from_environment();
  add_configured_prefixes(cmdline().driver_exec_prefix);

  // Warns when the input count recorded for the last -x still equals the current input count.
  if (cmdline().n_infiles() > 0 && cmdline().spec_lang &&
      cmdline().last_language_n_infiles == cmdline().n_infiles())
    warning_at(0, 0, "%<-x %s%> after last input file has no effect", cmdline().spec_lang);

  if (compare_debug_run().compare_debug == 2 || compare_debug_run().compare_debug == 3) {
    // Modes 2 and 3 become a recorded -fcompare-debug= switch, after which the mode is set to 1.
    record_switch(
        option_text_concat("-fcompare-debug=", compare_debug_run().compare_debug_opt, nullptr), 0,
        nullptr, false, true);
    compare_debug_run().compare_debug = 1;
  }

  // A lone help or version request gets a placeholder C input so later steps still have one input
  // to run on.
  if (cmdline().n_infiles() == 0 &&
      (cmdline().help_requested || cmdline().version_requested || cmdline().subprocess_help_level))
    add_input_file("help-dummy", "c");

  // For example, "vorq -v" has a given_count of 2, which allows undefined spec variables.
  cmdline().spec_undefvar_allowed =
      (global_options().opt_v && given_count == 2) || only_help_and_version(given_count, given);
  spec_list().verbose = global_options().opt_v != 0;
}
