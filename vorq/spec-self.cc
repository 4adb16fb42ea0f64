// Specs that act on the command line itself: self specs that add options,
// the validation of every switch some spec can consume, and the
// interpreter's steps of setting up the specs (the driver's own self specs,
// the sysroot suffixes, -specs= files and the switch sets of -fcompare-debug).
#include "vorq/driver-steps.h"
#include "vorq/options.h"
#include "vorq/spec-interp.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/driver.h"
#include "vorq/spec-atoms.h"
#include "vorq/spec-list.h"
#include "vorq/switch-index.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ---- Self specs ----------------------------------------------------------------

// Options a self spec may generate that are only kept as switches: they
// describe the compilations rather than change the driver.
static bool kept_as_switch_only(size_t option_index)
{
  return option_index == OPT_fcompare_debug || option_index == OPT_fcompare_debug_ ||
         option_index == OPT_fcompare_debug_second || option_index == OPT_o;
}

void apply_self_spec(const char *spec)
{
  // A failed expansion applies nothing.
  if (expand_spec(spec, nullptr) != 0)
    return;
  spec_word_break();
  // Every switch that has SWITCH_STATE_IGNORE after the expansion also gets
  // SWITCH_STATE_IGNORE_ALWAYS.
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (cmdline().switches[i].live_state & SWITCH_STATE_IGNORE)
      cmdline().switches[i].live_state |= SWITCH_STATE_IGNORE_ALWAYS;

  if (!spec_state().command_args.is_empty()) {
    // A leading "" stands in argument 0, which the decoding loop skips from j = 1: words
    // {"-pthread"} give argc 2 and argv {"", "-pthread", null}.
    unsigned argc = spec_state().command_args.length() + 1;
    const char **argv = (const char **)alloc_or_die((argc + 1) * sizeof *argv);
    argv[0] = "";
    memcpy(argv + 1, spec_state().command_args.address(), (argc - 1) * sizeof *argv);
    argv[argc] = nullptr;
    parsed_option *decoded;
    unsigned decoded_count;
    decode_all_cmdline_options(argc, argv, OPTION_CLASS_DRIVER, &decoded, &decoded_count);
    for (unsigned j = 1; j < decoded_count; j++) {
      parsed_option &d = decoded[j];
      // A generated word that does not start with '-' decodes as an input file; a lone "-" gets
      // its own message.
      if (d.option_index == OPTION_CODE_INPUT_FILE) {
        if (strcmp(d.argument, "-") == 0)
          fatal_error(0, "spec-generated switch is just %<-%>");
        fatal_error(0, "switch %qs does not start with %<-%>", d.argument);
      }
      // The canonical form's first word is the switch, the rest its arguments.
      if (kept_as_switch_only(d.option_index))
        record_switch(d.canonical_form[0], (int)d.canonical_count - 1, d.canonical_form + 1, false,
                      true);
      else
        read_driver_option(&d);
    }
    free(decoded);
    free(argv);
  }
}

// ---- Validation ----------------------------------------------------------------

static void validate_switch(int i, const char *atom, size_t length, bool starred, bool user_spec)
{
  const char *name = cmdline().switches[i].name;
  // An unstarred atom needs the exact name; a starred one a prefix: "march" with '*' matches
  // "march=x".
  if (!name || strncmp(name, atom, length) != 0 || (!starred && name[length] != '\0'))
    return;
  // A switch met in a user's spec is validated even if unrecognised.
  if (cmdline().switches[i].recognized || user_spec)
    cmdline().switches[i].validated = true;
}

static void validate_atom(const char *atom, size_t length, bool starred, bool user_spec)
{
  switch_run run = switches_named(atom, length, starred);
  // Each switch in the run still passes validate_switch's own name test.
  for (const switch_key *k = run.m_first; k != run.m_end; k++)
    validate_switch(k->m_index, atom, length, starred, user_spec);
}

namespace {

// Where the scan of a spec text hands each switch atom it finds.
struct atom_sink {
  spec_atom_visitor visit;
  void *data;
};

}  // namespace

static const char *scan_switch_atoms(const char *p, bool braced, const atom_sink &sink);

// The position after a nested "%{", "%<", "%W{" or "%@{" at P (just after
// the '%'), or P itself when none starts there.
static const char *scan_nested(const char *p, const atom_sink &sink)
{
  // "%<" names one atom without braces; "%{" starts a braced group.
  if (*p == '{' || *p == '<')
    return scan_switch_atoms(p + 1, *p == '{', sink);
  if ((*p == 'W' || *p == '@') && p[1] == '{')
    return scan_switch_atoms(p + 2, true, sink);
  return p;
}

static const char *scan_switch_atoms(const char *p, bool braced, const atom_sink &sink)
{
  // Reads one alternative: optional '!', then an atom, where a leading '.' or ',' marks a
  // non-switch that is not visited, then an optional '*'. In "{a|b*:x;c:y}" it visits a, starred b
  // and c.
  for (;;) {
    p = skip_spec_blanks(p);
    if (*p == '!')
      p = skip_spec_blanks(p + 1);
    bool switch_atom = true;
    if (*p == '.' || *p == ',') {
      switch_atom = false;
      p++;
    }
    const char *atom = p;
    while (is_spec_atom_char(*p))
      p++;
    size_t length = (size_t)(p - atom);
    bool starred = *p == '*';
    if (starred)
      p++;
    p = skip_spec_blanks(p);
    // Unbraced, as after "%<", the scan ends with the one atom.
    if (switch_atom && length)
      sink.visit(atom, length, starred, sink.data);
    if (!braced)
      return p;
    if (*p == '|' || *p == '&') {
      p++;
      continue;
    }
    if (*p == ':') {
      p++;
      // A body runs to ';', which starts another alternative, or to '}', and may hold nested
      // groups.
      while (*p && *p != ';' && *p != '}') {
        if (*p == '%') {
          const char *after = scan_nested(p + 1, sink);
          // With no nested group the '%' and its next byte are skipped, so "%}" does not end the
          // body; a '%' at the end of text steps one byte and stops on the terminator.
          p = after == p + 1 ? p + 2 - (p[1] == '\0') : after;
        } else {
          p++;
        }
      }
      if (*p == ';') {
        p++;
        continue;
      }
    }
    // An unclosed group returns at the text's end.
    if (*p == '}')
      p++;
    return p;
  }
}

void for_each_spec_atom(const char *text, spec_atom_visitor visit, void *data)
{
  // A null text is treated as having no atoms.
  if (!text)
    return;
  atom_sink sink = {visit, data};
  for (const char *p = text; *p;) {
    if (*p++ != '%')
      continue;
    const char *after = scan_nested(p, sink);
    // "%%" is a literal percent sign, not the start of a directive.
    p = after != p ? after : *p ? p + 1 : p;
  }
}

static void validate_visited_atom(const char *atom, size_t length, bool starred, void *user_spec)
{
  // The visitor's data is the address of the caller's bool.
  validate_atom(atom, length, starred, *(bool *)user_spec);
}

const char *validate_switches_in_spec(const char *p, bool user_spec, bool braced)
{
  // Called before the scan's lookups through switches_named.
  check_switch_index();
  return scan_switch_atoms(p, braced, {validate_visited_atom, &user_spec});
}

static void validate_spec_text(const char *spec, bool user_spec)
{
  for_each_spec_atom(spec, validate_visited_atom, &user_spec);
}

// The built-in texts still in use are not scanned: their atoms were
// collected when the driver was built. An atom counts when one of the texts
// it occurs in is still in use.
void validate_all_switches()
{
  check_switch_index();
  // in_use is indexed by built-in text ids and sized by the id the compiler-text numbering gives
  // at builtin_compiler_text_rows.
  const int text_count = builtin_compiler_text_id(builtin_compiler_text_rows, false);
  bool *in_use = (bool *)calloc_or_die((size_t)text_count, sizeof *in_use);
  const compiler_table_state &table = compiler_table();
  for (int i = 0; i < table.count; i++) {
    // A built-in compiler row counts as unchanged only while its pointer still equals the built-in
    // one; a changed text is scanned now.
    bool builtin_row = i < builtin_compiler_count && i < builtin_compiler_text_rows;
    if (builtin_row && table.rows[i].spec == builtin_compilers[i].spec)
      in_use[builtin_compiler_text_id(i, false)] = true;
    else
      validate_spec_text(table.rows[i].spec, false);
    if (builtin_row && table.rows[i].cpp_spec == builtin_compilers[i].cpp_spec)
      in_use[builtin_compiler_text_id(i, true)] = true;
    else
      validate_spec_text(table.rows[i].cpp_spec, false);
  }
  for (named_spec *sl = spec_list().head; sl; sl = sl->next) {
    // Rows from user specs files are always scanned, with user_spec set, so their unrecognised
    // switches are validated too.
    int id = sl->from_user ? -1 : spec_list().builtin_text_id(sl);
    if (id >= 0)
      in_use[id] = true;
    else
      validate_spec_text(*sl->text_slot, sl->from_user);
  }
  if (spec_list().link_command_is_builtin())
    in_use[BUILTIN_TEXT_LINK_COMMAND] = true;
  else
    validate_spec_text(spec_list().link_command, false);
  // Each collected atom is validated at most once: the first owner text in use suffices.
  for (int k = 0; k < builtin_spec_atom_count; k++) {
    const builtin_spec_atom &atom = builtin_spec_atoms[k];
    const uint16_t *owner = builtin_spec_atom_owners + atom.first_owner;
    for (int n = 0; n < atom.owner_count; n++)
      if (in_use[owner[n]]) {
        validate_atom(atom.name, atom.length, atom.starred, false);
        break;
      }
  }
  free(in_use);
}

// ---- Setting up the specs ---------------------------------------------------------------

static const char *const driver_self_specs[] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    " %{!mbig-endian:%{!mlittle-endian:-mlittle-endian}} %{!mabi=*:-mabi=lp64}"
    " %{march=native:%<march=native %:local_cpu_detect(%{mcpu=*|mtune=*:arch;:cpu})}"
    " %{mcpu=native:%<mcpu=native %:local_cpu_detect(cpu)}"
    " %{mtune=native:%<mtune=native %:local_cpu_detect(tune)}",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fxel-tm: -pthread}",
    "%<fmultiflags",
};

void apply_driver_self_specs()
{
  // The specs are applied in array order, each after the previous one has changed the switches.
  for (const char *spec : driver_self_specs)
    apply_self_spec(spec);
}

// The single word a suffix spec gives becomes *SUFFIX; ERROR_TEXT reports
// more words than one.
static void suffix_from_spec(int spec_id, const char *error_text, const char **suffix)
{
  const char *spec = spec_list().builtin_text[spec_id];
  // A missing or empty spec, or a failed expansion, leaves *SUFFIX unchanged; so do zero words.
  if (!spec || !*spec || expand_spec(spec, nullptr) != 0)
    return;
  if (spec_state().command_args.length() > 1)
    error_at(0, error_text);
  else if (spec_state().command_args.length() == 1)
    *suffix = strdup_or_die(spec_state().command_args[0]);
}

void apply_sysroot_suffix_specs()
{
  // The flag skips both suffix specs, but the link spec is still prefixed.
  bool no_suffix = info_requests().no_sysroot_suffix;
  if (!no_suffix)
    suffix_from_spec(SPEC_SYSROOT_SUFFIX_SPEC,
                     "spec failure: more than one argument to %<SYSROOT_SUFFIX_SPEC%>",
                     &search_paths().target_sysroot_suffix);
  if (search_paths().target_system_root) {
    // set_named_spec stores its own copy, so the composed text is freed here.
    char *link = concat_strings("%(sysroot_spec) ", spec_list().builtin_text[SPEC_LINK], nullptr);
    set_named_spec("link", link, false);
    free(link);
  }
  if (!no_suffix)
    suffix_from_spec(SPEC_SYSROOT_HDRS_SUFFIX_SPEC,
                     "spec failure: more than one argument to %<SYSROOT_HEADERS_SUFFIX_SPEC%>",
                     &search_paths().target_sysroot_hdrs_suffix);
}

// A switch set of its own with the switches of SET; the argument arrays
// stay shared with SET.
static vec<driver_switch> copy_switch_set(const vec<driver_switch> &set)
{
  vec<driver_switch> copy;
  // Room is reserved first so each quick_push needs no growth.
  copy.reserve(set.length());
  for (const driver_switch &sw : set)
    copy.quick_push(sw);
  return copy;
}

static const char compare_debug_self_spec[] = "%:compare-debug-self-opt()";

// The switches of the two compilations of -fcompare-debug.
static void prepare_compare_debug_switches()
{
  if (!compare_debug_run().compare_debug)
    return;
  vec<driver_switch> first;
  // Unless this is the second run, the self spec changes the live set, that result is kept as
  // FIRST, and the untouched copy goes back.
  if (!compare_debug_run().compare_debug_second) {
    vec<driver_switch> copy = copy_switch_set(cmdline().switches);
    apply_self_spec(compare_debug_self_spec);
    first = cmdline().switches;
    cmdline().switches = copy;
  }
  // The second set is built with compare_debug's sign flipped and save-temps off, both restored
  // afterwards; compare_debug 1 gives 1, then -1, then 1 again.
  compare_debug_run().compare_debug = -compare_debug_run().compare_debug;
  int saved_save_temps = dump_names().save_temps_mode;
  dump_names().save_temps_mode = 0;
  apply_self_spec(compare_debug_self_spec);
  dump_names().save_temps_mode = saved_save_temps;
  // In a second run no FIRST is made and both entries end up as the same set.
  compare_debug_run().compare_debug_switches[1] = cmdline().switches;
  if (!compare_debug_run().compare_debug_second) {
    cmdline().switches = first;
    compare_debug_run().compare_debug = -compare_debug_run().compare_debug;
  }
  compare_debug_run().compare_debug_switches[0] = cmdline().switches;
}

void apply_user_specs()
{
  for (const char *file : cmdline().user_specs_files) {
    // A file not found in the startfile prefixes is read by its name as given.
    char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, file, R_OK, true);
    read_spec_file(found ? found : file, false, true);
    free(found);
  }
  // Every row named exactly "self_spec" is applied in list order, enclosed by enter_named_spec and
  // leave_named_spec.
  for (named_spec *sl = spec_list().head; sl; sl = sl->next)
    if (sl->name_length == 9 && memcmp(sl->name, "self_spec", 9) == 0) {
      enter_named_spec(sl->name, sl->from_user);
      apply_self_spec(*sl->text_slot);
      leave_named_spec();
    }
  // Done last, so both -fcompare-debug switch sets include what the self specs added.
  prepare_compare_debug_switches();
}
