// The compile and link steps of a run: which compiler-table row takes each
// input, the compile spec of every input (twice under -fcompare-debug, with
// the two debug dumps compared byte by byte), the link command, and the
// warnings about linker inputs when nothing is linked.
#include "vorq/driver-steps.h"

#include "vorq/driver-cmdline.h"
#include "vorq/driver-lang.h"
#include "vorq/driver-temp.h"
#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"
#include "util/stderr-hold.h"
#include "vorq/compiler-table.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-env.h"
#include "vorq/driver-paths.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-interp.h"
#include "vorq/spec-list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Storage of the current input behind current_input(); set_current_input fills it and reset puts
// every field back to its default-constructed value.
static current_input_state input_state;
// Storage of the -fcompare-debug state behind compare_debug_run(); recompile_and_compare swaps its
// second switch set in and out around each second compilation.
static compare_debug_state compare_debug_state_of_run;

current_input_state &current_input()
{
  return input_state;
}

void current_input_state::reset()
{
  *this = current_input_state();
}

compare_debug_state &compare_debug_run()
{
  return compare_debug_state_of_run;
}

// Frees only what the second switch set owns, then both dump names, then restores the
// default-constructed state, so calling it after a run leaves nothing to free twice.
void compare_debug_state::reset()
{
  // The second set starts as a copy of the command line's switches, whose
  // argument arrays the command line frees; the switches the second
  // compilation's self spec added hold arrays of their own.
  vec<driver_switch> &second = compare_debug_switches[1];
  // When both sets use the same storage, every argument array belongs to the command line, and
  // nothing may be freed here.
  if (second.address() != cmdline().switches.address()) {
    // With 3 command-line switches and 5 in the second set, entries 3 and 4 are always freed;
    // entries 0 to 2 are freed only if their args pointer differs from the command line's.
    for (int i = 0; i < (int)second.length(); i++)
      if (i >= cmdline().n_switches() || second[i].args != cmdline().switches[i].args)
        free(second[i].args);
    second.discard_storage();
  }
  free(compare_debug_dump_names[0]);
  free(compare_debug_dump_names[1]);
  *this = compare_debug_state();
}

namespace {

// The driver's explicit-link flags, one per input, reached by the steps that
// run after the inputs were classified.
unsigned char *link_flags;

// Raises the error count without printing, so errors_seen_p and the exit status see the failed
// input.
void count_failed_input()
{
  active_diag_context->m_kind_counts[kind_error]++;
}

// Words given for the linker (-l, -Wl, -Xlinker) carry the language "*".
bool is_linker_word(const input_file &input)
{
  return input.language && input.language[0] == '*';
}

// Nulls each name after freeing it, so a later free_dump_names or reset does not free it again.
void free_dump_names()
{
  for (char *&name : compare_debug_run().compare_debug_dump_names) {
    free(name);
    name = nullptr;
  }
}

// Fallback used when either dump cannot be mapped; false when either file fails to open.
bool same_bytes_by_stream(const char *a, const char *b)
{
  FILE *fa = fopen(a, "r");
  FILE *fb = fopen(b, "r");
  bool same = fa && fb;
  while (same) {
    int ca = getc(fa);
    int cb = getc(fb);
    if (ca != cb)
      same = false;
    // The bytes are compared before the EOF test, so a longer second file gives ca (EOF) != cb and
    // ends with false.
    if (ca == EOF)
      break;
  }
  if (fa)
    fclose(fa);
  if (fb)
    fclose(fb);
  return same;
}

// Compares the two final-insns dumps of INPUT; false after reporting.
bool dumps_match(const char *input)
{
  // Requires both dumps to be regular files of equal size before it reads any content.
  const char *names[2] = {compare_debug_run().compare_debug_dump_names[0],
                          compare_debug_run().compare_debug_dump_names[1]};
  struct stat st[2];
  for (int i = 0; i < 2; i++) {
    if (stat(names[i], &st[i]) != 0 || !S_ISREG(st[i].st_mode)) {
      error_at(0, "%s: could not determine length of compare-debug file %s", input, names[i]);
      return false;
    }
  }
  if (st[0].st_size != st[1].st_size) {
    error_at(0, "%s: %<-fcompare-debug%> failure (length)", input);
    return false;
  }
  int fd[2];
  for (int i = 0; i < 2; i++) {
    fd[i] = open(names[i], O_RDONLY);
    if (fd[i] < 0) {
      error_at(0, "%s: could not open compare-debug file %s", input, names[i]);
      // Only the second open can leave a descriptor behind; when the first fails nothing is open
      // yet.
      if (i == 1)
        close(fd[0]);
      return false;
    }
  }
  size_t length = (size_t)st[0].st_size;
  bool same;
  void *map[2] = {MAP_FAILED, MAP_FAILED};
  // A zero length is never mapped; two empty dumps count as equal.
  if (length > 0) {
    for (int i = 0; i < 2; i++)
      map[i] = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd[i], 0);
  }
  if (length == 0)
    same = true;
  else if (map[0] == MAP_FAILED || map[1] == MAP_FAILED)
    same = same_bytes_by_stream(names[0], names[1]);
  else
    same = memcmp(map[0], map[1], length) == 0;
  // Only mappings that succeeded are unmapped; both descriptors are open here and are always
  // closed.
  for (int i = 0; i < 2; i++) {
    if (map[i] != MAP_FAILED)
      munmap(map[i], length);
    close(fd[i]);
  }
  if (!same)
    error_at(0, "%s: %<-fcompare-debug%> failure", input);
  return same;
}

// The second compilation of -fcompare-debug and the comparison; false when
// the input fails.
bool recompile_and_compare(const compiler_entry *compiler, const char *input)
{
  // The first compilation named no dump, so there is nothing to compare and the input passes.
  if (!compare_debug_run().compare_debug_dump_names[0]) {
    free_dump_names();
    return true;
  }
  if (global_options().opt_v)
    inform(0, "recompiling with %<-fcompare-debug%>");
  // Negative compare_debug marks the second compilation while it is built; the second negation
  // restores the sign.
  compare_debug_run().compare_debug = -compare_debug_run().compare_debug;
  vec<driver_switch> first_switches = cmdline().switches;
  cmdline().switches = compare_debug_run().compare_debug_switches[1];
  int value = run_named_spec(compiler->suffix, compiler->from_user, compiler->spec);
  // The switch set the run leaves behind is stored back so reset can free arrays that were added
  // during the run.
  compare_debug_run().compare_debug_switches[1] = cmdline().switches;
  cmdline().switches = first_switches;
  compare_debug_run().compare_debug = -compare_debug_run().compare_debug;
  bool ok = true;
  if (value < 0) {
    error_at(0, "during %<-fcompare-debug%> recompilation");
    ok = false;
  } else {
    // Two distinct dump names must exist, otherwise the comparison would read one file against
    // itself.
    VQ_ASSERT_IN(compare_debug_run().compare_debug_dump_names[0] &&
                     compare_debug_run().compare_debug_dump_names[1] &&
                     strcmp(compare_debug_run().compare_debug_dump_names[0],
                            compare_debug_run().compare_debug_dump_names[1]) != 0,
                 "do_spec_on_infiles");
    if (global_options().opt_v)
      inform(0, "comparing final insns dumps");
    ok = dumps_match(input);
  }
  // The names are freed on every path, so the next input starts with none.
  free_dump_names();
  return ok;
}

// Runs the compile spec of input I; false when the input failed.
bool compile_input(int i, const compiler_entry *compiler)
{
  const input_file &input = cmdline().infiles[i];
  // A spec starting with '#' marks a compiler that is not installed; the text after the '#' names
  // it in the message.
  if (compiler->spec[0] == '#') {
    error_at(0, "%s: %s compiler not installed on this system", input.name, compiler->spec + 1);
    return false;
  }
  // Clears names left from an earlier input before this compilation sets new ones.
  if (compare_debug_run().compare_debug)
    free_dump_names();
  int value = run_named_spec(compiler->suffix, compiler->from_user, compiler->spec);
  // The input counts as compiled whatever the spec returned.
  cmdline().infiles[i].compiled = true;
  if (value < 0) {
    if (compare_debug_run().compare_debug)
      free_dump_names();
    return false;
  }
  if (compare_debug_run().compare_debug)
    return recompile_and_compare(compiler, input.name);
  return true;
}

// Covers inputs marked for the link, skipping -l, -Wl and -Xlinker words; each gets a warning, and
// a missing file is also an error.
void warn_unused_linker_inputs()
{
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    if (!link_flags[i] || is_linker_word(cmdline().infiles[i]))
      continue;
    warning_at(0, 0, "%s: linker input file unused because linking not done",
               cmdline().outfiles[i]);
    if (access(cmdline().outfiles[i], F_OK) != 0)
      error_at(0, "%s: linker input file not found: %m", cmdline().outfiles[i]);
  }
}

// Names the link's dump files after the output base, or turns the "-" that
// ended the dump directory into a ".".
void set_link_dump_names()
{
  // Outbase "a" with dumpdir "out/" gives "out/a." with length 5, which leaves out the trailing
  // dot.
  if (dump_names().outbase && *dump_names().outbase) {
    char *joined = concat_strings(dump_names().dumpdir ? dump_names().dumpdir : "",
                                  dump_names().outbase, ".", nullptr);
    free(dump_names().dumpdir);
    dump_names().dumpdir = joined;
    dump_names().dumpdir_length = (int)strlen(joined) - 1;
  } else if (dump_names().dumpdir_trailing_dash_added && dump_names().dumpdir &&
             dump_names().dumpdir_length > 0 &&
             dump_names().dumpdir[dump_names().dumpdir_length - 1] == '-') {
    // A dumpdir "x-" of length 2 becomes "x." with length 1, the same dot-excluding convention as
    // above.
    dump_names().dumpdir[dump_names().dumpdir_length - 1] = '.';
    dump_names().dumpdir_length--;
  }
  // Clearing the basename keeps the link spec from using the last compiled input's name.
  free(dump_names().outbase);
  dump_names().outbase = nullptr;
  current_input().input_basename = nullptr;
  current_input().basename_length = 0;
  current_input().suffixed_basename_length = 0;
}

// Prepares the link command's own specs: the linker's name and the plug-in.
void prepare_linker_specs(const char *argv0)
{
  // When the spec asks for korral2 but the program is not on the exec prefixes, "ld" is used
  // instead.
  if (strcmp(spec_list().builtin_text[SPEC_LINKER], "korral2") == 0) {
    char *found = find_program_in_prefixes("korral2");
    if (found)
      free(found);
    else
      set_static_spec(&spec_list().builtin_text[SPEC_LINKER], "ld", false);
  }
  const char *no_plugin = "fno-use-linker-plugin";
  bool plugin_wanted = true;
  // A single live -fno-use-linker-plugin anywhere on the line disables the plug-in.
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (strcmp(cmdline().switches[i].name, no_plugin) == 0 &&
        switch_is_live(i, (int)strlen(no_plugin)))
      plugin_wanted = false;
  if (plugin_wanted) {
    const char *plugin = "libvqlto_plugin.so";
    char *found = find_file_in_prefixes(&search_paths().exec_prefixes, plugin, R_OK, false);
    // The plug-in is required unless it was disabled; without it the run stops here.
    if (!found)
      fatal_error(0, "%<-fuse-linker-plugin%>, but %s not found", plugin);
    set_static_spec(&spec_list().builtin_text[SPEC_LINKER_PLUGIN_FILE], backslash_blanks(found),
                    true);
    free(found);
  }
  set_static_spec(&spec_list().builtin_text[SPEC_LTO_VORQ], argv0, false);
}

}  // namespace

// "dir/foo.tar.c" gives basename "foo.tar.c", suffix "c", basename_length 7 and suffixed length 9;
// ".rc" has no suffix, so the suffix is empty and basename_length is 3.
void set_current_input(const char *name)
{
  current_input().input_filename = name;
  current_input().input_filename_length = (int)strlen(name);
  current_input().input_basename = path_basename(name);
  current_input().suffixed_basename_length = (int)strlen(current_input().input_basename);
  const char *dot = strrchr(current_input().input_basename, '.');
  if (dot && dot != current_input().input_basename) {
    current_input().input_suffix = dot + 1;
    current_input().basename_length = (int)(dot - current_input().input_basename);
  } else {
    current_input().input_suffix =
        current_input().input_basename + current_input().suffixed_basename_length;
    current_input().basename_length = current_input().suffixed_basename_length;
  }
  current_input().input_stat_unknown = true;
}

// Zero until classify_inputs allocates the outfile slots.
int outfile_slot_count()
{
  return cmdline().outfiles ? cmdline().n_infiles() + lang_extra_outfile_count() : 0;
}

const char **current_outfile_slot()
{
  // During the before-link hook the number equals n_infiles, which points at the first
  // language-module slot, or gives null when there are no extra slots.
  int i = current_input().input_file_number;
  return i >= 0 && i < outfile_slot_count() ? &cmdline().outfiles[i] : nullptr;
}

bool compiler_driver::classify_inputs()
{
  // Inputs that are all libraries added by the language module still mean no input files.
  if (cmdline().n_infiles() == cmdline().lang_added_library_count)
    fatal_error(0, "no input files");
  // True makes run skip compiling and linking and go straight to the exit code.
  if (errors_seen_p())
    return true;

  int slots = cmdline().n_infiles() + lang_extra_outfile_count();
  cmdline().outfiles = (const char **)calloc_or_die(slots, sizeof *cmdline().outfiles);
  // At least one byte is allocated even when there are no inputs.
  explicit_link_files =
      (unsigned char *)calloc_or_die(cmdline().n_infiles() > 0 ? cmdline().n_infiles() : 1, 1);
  link_flags = explicit_link_files;

  // Combining starts on with -o or the WPA flag; any compiler row that takes only one input turns
  // it off.
  cmdline().combine_inputs = dump_names().output_named || global_options().flag_wpa_;
  int counted = 0;
  const compiler_entry *last = nullptr;
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    input_file &input = cmdline().infiles[i];
    compiler_entry *compiler = find_compiler_for(input.name, strlen(input.name), input.language);
    bool explicit_language = input.language && !is_linker_word(input);
    if (compiler) {
      if (!compiler->multi_input)
        cmdline().combine_inputs = false;
      // An input is not counted when it follows a counted one, has an explicit language and maps
      // to a different row than the last counted one; a.c then -x with another row leaves counted
      // at 1.
      if (!(counted > 0 && compiler != last && explicit_language)) {
        counted++;
        last = compiler;
      }
    } else if (!(counted > 0 && last && explicit_language)) {
      explicit_link_files[i] = 1;
    }
    input.compiler = compiler;
    input.compiled = false;
    input.preprocessed = false;
  }
  // Several counted inputs cannot share one -o with -c, -S or -E unless they are combined.
  if (!cmdline().combine_inputs && cmdline().stop_before_link && dump_names().output_named &&
      counted > 1)
    fatal_error(0, "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
  return false;
}

void do_spec_on_infiles()
{
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    input_file &input = cmdline().infiles[i];
    // The number and the current input are set even for an input that is already compiled.
    current_input().input_file_number = i;
    set_current_input(input.name);
    if (input.compiled)
      continue;
    // The slot starts as the input's own name; a spec may replace it through current_outfile_slot.
    cmdline().outfiles[i] = input.name;
    // The classification looked every input up already and reported an
    // unknown language then.
    input.compiler = find_compiler_for(input.name, strlen(input.name), input.language, false);
    // An input with no compiler becomes a linker input.
    if (!input.compiler) {
      link_flags[i] = 1;
      clear_failure_queue();
      continue;
    }
    // On failure only this input's failure-queued files are deleted; the queue is then always
    // cleared so they are not deleted for a later input.
    if (!compile_input(i, input.compiler)) {
      purge_failure_queue();
      count_failed_input();
    }
    clear_failure_queue();
  }

  // The first input with a compiler or an explicit non-linker language becomes current for the
  // hook and the link; with none, the last input stays current.
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    if (cmdline().infiles[i].compiler ||
        (cmdline().infiles[i].language && !is_linker_word(cmdline().infiles[i]))) {
      set_current_input(cmdline().infiles[i].name);
      break;
    }
  }
  if (!errors_seen_p()) {
    current_input().input_file_number = cmdline().n_infiles();
    if (lang_specific_before_link() != 0)
      count_failed_input();
  }
}

void maybe_run_linker(const char *argv0)
{
  int linker_inputs = 0;
  // Counts inputs marked for the link or holding an output name.
  for (int i = 0; i < cmdline().n_infiles(); i++)
    if (link_flags[i] || cmdline().outfiles[i])
      linker_inputs++;

  set_link_dump_names();

  // --help= (level 2) never links.
  if (linker_inputs > 0 && !errors_seen_p() && cmdline().subprocess_help_level < 2) {
    // If the link spec runs no command, control falls through to the warnings about unused linker
    // inputs.
    int runs_before = run_status().command_runs;
    check_jobserver();
    if (!cmdline().stop_before_link)
      prepare_linker_specs(argv0);
    export_search_paths();
    if (cmdline().subprocess_help_level == 1) {
      flush_held_stderr();
      puts("\nLinker options\n==============\n");
      puts("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n");
      flush_standard_output();
    }
    // A failed or killed link must not leave a partial output that a build
    // tool would take as up to date.
    bool linking = !cmdline().stop_before_link && dump_names().output_file;
    // A linked output is removed if the link fails; clearing the queue afterwards keeps it after a
    // success.
    if (linking)
      queue_temp_file(dump_names().output_file, 0, 1);
    if (run_named_spec("link_command", spec_list().link_command_from_user,
                       spec_list().link_command) < 0) {
      // Sets the count to exactly one, enough for errors_seen_p and the exit status.
      active_diag_context->m_kind_counts[kind_error] = 1;
      purge_failure_queue();
    }
    if (linking)
      clear_failure_queue();
    if (run_status().command_runs != runs_before)
      return;
  }
  if (!errors_seen_p())
    warn_unused_linker_inputs();
}
