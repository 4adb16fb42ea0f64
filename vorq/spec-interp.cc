// The spec interpreter: turns a spec text into the words of child command
// lines, runs each finished command list, and keeps the bookkeeping of the
// temporary and output files those words name. Conditionals and spec-function
// calls are in spec-conditional.cc; self specs and validation in
// spec-self.cc.
#include "vorq/spec-interp.h"

#include "util/alloc.h"
#include "util/argv.h"
#include "util/filenames.h"
#include "util/temp-file.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-env.h"
#include "vorq/driver-exec.h"
#include "vorq/driver-lang.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/driver-temp.h"
#include "vorq/driver.h"
#include "vorq/spec-list.h"
#include "vorq/switch-index.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static spec_expansion_state expansion_state;

spec_expansion_state &spec_state()
{
  return expansion_state;
}

void spec_expansion_state::reset()
{
  for (temp_name_binding *t = temp_bindings, *next; t; t = next) {
    next = t->next;
    free(t->suffix);
    free(t->file_name);
    free(t);
  }
  command_args.discard_storage();
  response_file_args.discard_storage();
  static_cast<spec_word_flags &>(*this) = spec_word_flags();
  temp_bindings = nullptr;
  response_file_counter = 0;
  spec_function_depth = 0;
  temp_base_name = nullptr;
  active_spec_count = 0;
}

void enter_named_spec(const char *name, bool from_user)
{
  spec_expansion_state &state = spec_state();
  if (state.active_spec_count == max_spec_nesting)
    fatal_error(0, "spec %qs is nested too deeply; does it refer to itself?", name);
  state.active_specs[state.active_spec_count++] = {name, from_user};
}

void leave_named_spec()
{
  spec_state().active_spec_count--;
}

int expand_named_spec_text(const char *name, bool from_user, const char *text)
{
  enter_named_spec(name, from_user);
  int result = do_spec_1(text, 0, nullptr);
  leave_named_spec();
  return result;
}

void spec_fault(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  char *text = vasprintf_or_die(format, ap);
  va_end(ap);
  const spec_expansion_state &state = spec_state();
  if (expanding_users_spec())
    fatal_error(0, "spec %qs: %s", state.active_specs[state.active_spec_count - 1].name, text);
  internal_error("%s", text);
}

bool expanding_users_spec()
{
  const spec_expansion_state &state = spec_state();
  return state.active_spec_count > 0 && state.active_specs[state.active_spec_count - 1].from_user;
}

const char *skip_spec_blanks(const char *p)
{
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// ---- Words -----------------------------------------------------------------

void clear_word_flags()
{
  spec_state().delete_word = 0;
  spec_state().output_word = 0;
  spec_state().library_word = 0;
  spec_state().linker_script_word = 0;
  spec_state().base_name_start = -1;
  spec_state().base_name_end = -1;
}

void append_to_word(const char *text, size_t length)
{
  obstack_append(&spec_state().spec_obstack, text, length);
}

static void append_text(const char *text)
{
  append_to_word(text, strlen(text));
}

static void open_word()
{
  spec_state().argument_open = 1;
}

// A copy of TEXT as a word of its own; no word may be growing.
static const char *word_copy(const char *text)
{
  return (const char *)obstack_dup(&spec_state().spec_obstack, text, strlen(text) + 1);
}

void store_argument(const char *word, int delete_always, int delete_on_failure)
{
  if (spec_state().in_response_file)
    spec_state().response_file_args.safe_push(word);
  else
    spec_state().command_args.safe_push(word);
  if (!delete_always && !delete_on_failure)
    return;
  // An option word such as "-fdump-final-insns=FILE" names its file after the "=".
  const char *file = word;
  if (word[0] == '-') {
    const char *equals = strrchr(word, '=');
    if (equals)
      file = equals + 1;
  }
  queue_temp_file(file, delete_always, delete_on_failure);
}

static const char *unclash_kept_word(const char *word);

void end_current_argument()
{
  if (!spec_state().argument_open) {
    // Bytes appended without opening a word (a lone "%%", "%R", "%M") make
    // no word of their own and must not start the next one.
    obstack_cut_back(&spec_state().spec_obstack, obstack_object_base(&spec_state().spec_obstack));
    return;
  }
  obstack_append_byte(&spec_state().spec_obstack, '\0');
  const char *word = (const char *)obstack_seal(&spec_state().spec_obstack);
  spec_state().argument_open = 0;
  if (spec_state().library_word) {
    if (char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, word, R_OK, true)) {
      word = word_copy(found);
      free(found);
    }
  }
  if (spec_state().linker_script_word) {
    char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, word, R_OK, true);
    if (!found) {
      error_at(0, "unable to locate default linker script %qs in the library search paths", word);
      return;
    }
    store_argument("--script", 0, 0);
    word = word_copy(found);
    free(found);
  }
  if (spec_state().base_name_end >= 0)
    word = unclash_kept_word(word);
  store_argument(word, spec_state().delete_word, spec_state().output_word);
  if (spec_state().output_word)
    if (const char **slot = current_outfile_slot())
      *slot = word;
}

void spec_word_break()
{
  end_current_argument();
  clear_word_flags();
}

// A literal piece of a word: nothing in it is a directive or a word break.
static void literal_piece(const char *text)
{
  do_spec_1(text, 1, nullptr);
}

// ---- Response files for children --------------------------------------------

static void open_response_file()
{
  if (spec_state().in_response_file)
    fatal_error(0, "cannot open nested response file");
  spec_state().in_response_file = true;
}

static char *response_file_name()
{
  if (!dump_names().save_temps_mode)
    return create_temp_file("");
  const char *base = "a";
  bool after_dash = false;
  if (dump_names().dumpbase && *dump_names().dumpbase) {
    base = dump_names().dumpbase;
  } else if (dump_names().dumpdir && *dump_names().dumpdir) {
    base = dump_names().dumpdir;
    after_dash = dump_names().dumpdir_trailing_dash_added;
  }
  int number = spec_state().response_file_counter++;
  char *tail = asprintf_or_die(".args.%d", number);
  char *name = concat_strings(base, after_dash ? tail + 1 : tail, nullptr);
  free(tail);
  return name;
}

static void close_response_file()
{
  if (!spec_state().in_response_file)
    fatal_error(0, "cannot close nonexistent response file");
  end_current_argument();
  spec_state().in_response_file = false;
  vec<const char *> &words = spec_state().response_file_args;
  if (words.is_empty())
    return;
  char *name = response_file_name();
  // Queued before it is written: a write that fails ends the run, and the
  // part written must not stay behind.
  if (!dump_names().save_temps_mode)
    queue_temp_file(name, 1, 1);
  words.safe_push(nullptr);
  FILE *f = fopen(name, "w");
  if (!f)
    fatal_error(0, "could not open temporary response file %s: %m", name);
  // A full disk may show only when the buffered rest goes out at the close.
  if (argv_write(words.address(), f) != 0 || fflush(f) != 0)
    fatal_error(0, "could not write to temporary response file %s: %m", name);
  if (fclose(f) != 0)
    fatal_error(0, "could not close temporary response file %s: %m", name);
  words.truncate(0);
  char *word = concat_strings("@", name, nullptr);
  store_argument(word_copy(word), 0, 0);
  free(word);
  free(name);
}

// ---- Temporary file names ------------------------------------------------------

static bool is_suffix_char(char c)
{
  return isalnum((unsigned char)c) || c == '.';
}

static const char *skip_suffix_and_o(const char *p)
{
  while (is_suffix_char(*p))
    p++;
  if (p[0] == '%' && p[1] == 'O')
    p += 2;
  return p;
}

// Whether NAME is the current input, by name or as the same file. The
// input's status is taken once per input.
static bool names_current_input(const char *name)
{
  static struct stat input_stat;
  static bool input_stat_ok;
  if (!current_input().input_filename)
    return false;
  if (path_cmp(name, current_input().input_filename) == 0)
    return true;
  if (current_input().input_stat_unknown) {
    input_stat_ok = stat(current_input().input_filename, &input_stat) == 0;
    current_input().input_stat_unknown = false;
  }
  struct stat st;
  if (!input_stat_ok || stat(name, &st) != 0)
    return false;
  return st.st_dev == input_stat.st_dev && st.st_ino == input_stat.st_ino;
}

static bool same_file(const char *a, const char *b)
{
  if (path_cmp(a, b) == 0)
    return true;
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether a kept intermediate named NAME would overwrite a file of the user:
// the current input, or the output that -o names (which a later step of the
// same input may read the intermediate into).
static bool names_user_file(const char *name)
{
  return names_current_input(name) ||
         (dump_names().output_file && same_file(name, dump_names().output_file));
}

// The kept file of -save-temps, or null when it would be a file of the user.
static char *save_temps_name(const char *suffix, size_t suffix_length)
{
  bool have_outbase = dump_names().outbase && *dump_names().outbase;
  bool have_basename = current_input().input_basename && current_input().basename_length > 0;
  const char *base = have_outbase    ? dump_names().outbase
                     : have_basename ? current_input().input_basename
                                     : "";
  size_t base_length = have_outbase    ? strlen(dump_names().outbase)
                       : have_basename ? current_input().basename_length
                                       : 0;
  if (suffix_length && !have_outbase && !have_basename &&
      !dump_names().dumpdir_trailing_dash_added) {
    suffix++;
    suffix_length--;
  }
  const char *dir = dump_names().dumpdir ? dump_names().dumpdir : "";
  size_t dir_length = strlen(dir);
  char *name = (char *)alloc_or_die(dir_length + base_length + suffix_length + 1);
  memcpy(name, dir, dir_length);
  memcpy(name + dir_length, base, base_length);
  memcpy(name + dir_length + base_length, suffix, suffix_length);
  name[dir_length + base_length + suffix_length] = '\0';
  if (names_user_file(name)) {
    free(name);
    return nullptr;
  }
  return name;
}

static temp_name_binding *find_binding(const char *suffix, int length, int unique)
{
  for (temp_name_binding *t = spec_state().temp_bindings; t; t = t->next)
    if (t->suffix_length == length && memcmp(t->suffix, suffix, (size_t)length) == 0 &&
        t->unique == unique)
      return t;
  return nullptr;
}

static const temp_name_binding *bind_temp_name(char *suffix, int length, int kind);

// %g, %u, %U, %j (and %| and %m without -pipe): P is after the directive
// letter; returns the position after the suffix and a following %O.
static const char *temp_name_directive(const char *spec, int kind, const char *p)
{
  const char *start = p;
  while (is_suffix_char(*p))
    p++;
  char *suffix = strndup_or_die(start, (size_t)(p - start));
  if (p[0] == '%' && p[1] == 'O') {
    p += 2;
    if (is_suffix_char(*p))
      fatal_error(0, "spec %qs has invalid %<%%0%c%>", spec, *p);
    suffix = reconcat_strings(suffix, suffix, ".o", nullptr);
  }
  if (compare_debug_run().compare_debug < 0)
    suffix = reconcat_strings(suffix, ".gk", suffix, nullptr);
  int length = (int)strlen(suffix);

  if (dump_names().save_temps_mode) {
    char *kept = save_temps_name(suffix, (size_t)length);
    if (kept) {
      append_text(kept);
      free(kept);
      free(suffix);
      spec_state().delete_word = 0;
      open_word();
      return p;
    }
  }

  const temp_name_binding *t = bind_temp_name(suffix, length, kind);
  // The name may be only part of its word ("-I%g.inc"), so the file itself
  // is queued, not the word.
  queue_temp_file(t->file_name, 1, 0);
  append_to_word(t->file_name, (size_t)t->file_name_length);
  spec_state().delete_word = 1;
  open_word();
  return p;
}

// The temporary file bound to SUFFIX (LENGTH bytes, which the binding may
// take over) for a directive of KIND: %g and %U reuse the bound name, %u and
// %j always make a fresh one.
static const temp_name_binding *bind_temp_name(char *suffix, int length, int kind)
{
  int unique = kind == 'u' || kind == 'U' || kind == 'j';
  temp_name_binding *t = find_binding(suffix, length, unique);
  if (!t || kind == 'u' || kind == 'j') {
    if (!t) {
      t = (temp_name_binding *)calloc_or_die(1, sizeof *t);
      t->suffix = suffix;
      t->suffix_length = length;
      t->unique = unique;
      t->next = spec_state().temp_bindings;
      spec_state().temp_bindings = t;
      suffix = nullptr;
    } else {
      free(t->file_name);
    }
    t->file_name = create_temp_file(t->suffix);
    t->file_name_length = (int)strlen(t->file_name);
  }
  free(suffix);
  return t;
}

// WORD holds %b's text; when the word names a file of the user, the part
// after that text is taken as a suffix and the word gets the temporary name
// that %g would bind to it, as without -save-temps.
static const char *unclash_kept_word(const char *word)
{
  int start = spec_state().base_name_start;
  int end = spec_state().base_name_end;
  spec_state().base_name_start = spec_state().base_name_end = -1;
  if ((size_t)end >= strlen(word) || !names_user_file(word))
    return word;
  char *suffix = strdup_or_die(word + end);
  const temp_name_binding *t = bind_temp_name(suffix, (int)strlen(suffix), 'g');
  queue_temp_file(t->file_name, 1, 0);
  obstack_append(&spec_state().spec_obstack, word, (size_t)start);
  obstack_append_nul(&spec_state().spec_obstack, t->file_name, (size_t)t->file_name_length);
  return (const char *)obstack_seal(&spec_state().spec_obstack);
}

// "/dev/null" serves %j when it exists, is not a directory and can be written.
static bool dev_null_usable()
{
  static int usable = -1;
  if (usable < 0) {
    struct stat st;
    usable = stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) && access("/dev/null", W_OK) == 0;
  }
  return usable;
}

// ---- Path lists ------------------------------------------------------------

struct path_expansion_request {
  const char *option;
  const char *append;
  size_t append_length;
  bool omit_relative;
  bool separate_options;
  bool use_realpath;
};

static void *expand_path_entry(char *path, void *data)
{
  const path_expansion_request *request = (const path_expansion_request *)data;
  char *resolved = nullptr;
  char *dir = path;
  if (request->use_realpath) {
    resolved = real_path_dup(path);
    dir = resolved;
  }
  size_t length = strlen(dir);
  if (request->omit_relative && dir[0] != '/') {
    free(resolved);
    return nullptr;
  }
  // The walk's buffer has room for the appended text; a resolved copy gets
  // its own.
  if (request->append) {
    if (resolved)
      dir = resolved = reconcat_strings(resolved, resolved, request->append, nullptr);
    else
      memcpy(dir + length, request->append, request->append_length + 1);
  }
  if (is_directory(dir)) {
    literal_piece(request->option);
    if (request->separate_options)
      spec_word_break();
    size_t shown = strlen(dir);
    if (!request->append && shown > 1 && dir[shown - 1] == '/')
      shown--;
    append_to_word(dir, shown);
    open_word();
    spec_word_break();
  }
  dir[length] = '\0';
  free(resolved);
  return nullptr;
}

static void expand_path_list(search_path_list *list, bool use_multilib,
                             const path_expansion_request &request)
{
  walk_prefix_dirs(list, use_multilib, request.append ? request.append_length : 0,
                   expand_path_entry, (void *)&request);
}

static void expand_option_pair(const char *option, const char *value)
{
  literal_piece(option);
  spec_word_break();
  literal_piece(value);
  spec_word_break();
}

static bool is_set(const char *dir)
{
  return dir && *dir && strcmp(dir, ".") != 0;
}

static void expand_include_dirs(const char *append)
{
  path_expansion_request request = {"-isystem", append, strlen(append), false, true, false};
  expand_path_list(&search_paths().include_prefixes, false, request);
}

// %I: the multilib, multiarch, prefix and sysroot options, then the include
// directories of the include list.
static void expand_include_options()
{
  if (is_set(search_paths().multilib_dir))
    expand_option_pair("-imultilib", search_paths().multilib_dir);
  if (is_set(search_paths().multiarch_dir))
    expand_option_pair("-imultiarch", search_paths().multiarch_dir);
  if (cmdline().driver_exec_prefix)
    expand_option_pair("-iprefix", cmdline().driver_exec_prefix);
  if (search_paths().target_system_root &&
      (cmdline().target_system_root_changed || search_paths().target_sysroot_hdrs_suffix)) {
    char *root = concat_strings(
        search_paths().target_system_root,
        search_paths().target_sysroot_hdrs_suffix ? search_paths().target_sysroot_hdrs_suffix : "",
        nullptr);
    expand_option_pair("-isysroot", root);
    free(root);
  }
  expand_include_dirs("include");
  const char *hdrs_spec = spec_list().builtin_text[SPEC_SYSROOT_HDRS_SUFFIX_SPEC];
  if (hdrs_spec && *hdrs_spec) {
    char *fixed = concat_strings(
        "include-fixed/", search_paths().multilib_dir ? search_paths().multilib_dir : "", nullptr);
    expand_include_dirs(fixed);
    free(fixed);
    return;
  }
  if (is_set(search_paths().multiarch_dir)) {
    char *fixed = concat_strings("include-fixed/", search_paths().multiarch_dir, nullptr);
    expand_include_dirs(fixed);
    free(fixed);
  }
  expand_include_dirs("include-fixed");
}

// Each collected pass-through option as its own word.
static void expand_each_option(vec<char *> &options)
{
  for (char *option : options) {
    literal_piece(option);
    spec_word_break();
  }
}

// ---- Directives ------------------------------------------------------------------

const compiler_entry *current_input_compiler()
{
  if (current_input().input_file_number < 0 ||
      current_input().input_file_number >= cmdline().n_infiles())
    return nullptr;
  return cmdline().infiles[current_input().input_file_number].compiler;
}

// %b, and %B with its suffix.
static void expand_base_name(bool with_suffix)
{
  bool kept = dump_names().save_temps_mode && !with_suffix && !spec_state().output_word;
  if (kept)
    spec_state().base_name_start = (int)obstack_object_length(&spec_state().spec_obstack);
  // The link step leaves "DIR/BASE." as the dump directory with a length
  // that stops before the dot: %b gives "DIR/BASE", the kept names of
  // -save-temps the whole text.
  if (!spec_state().output_word && dump_names().dumpdir) {
    size_t length = strlen(dump_names().dumpdir);
    if ((size_t)dump_names().dumpdir_length < length)
      length = (size_t)dump_names().dumpdir_length;
    append_to_word(dump_names().dumpdir, length);
  }
  if (dump_names().outbase && *dump_names().outbase && !spec_state().output_word) {
    append_text(dump_names().outbase);
  } else if (current_input().input_basename) {
    append_to_word(current_input().input_basename, (size_t)current_input().basename_length);
  }
  if (compare_debug_run().compare_debug < 0)
    append_text(".gk");
  if (kept)
    spec_state().base_name_end = (int)obstack_object_length(&spec_state().spec_obstack);
  if (with_suffix && current_input().input_basename)
    append_to_word(
        current_input().input_basename + current_input().basename_length,
        (size_t)(current_input().suffixed_basename_length - current_input().basename_length));
  open_word();
}

static void expand_inputs()
{
  if (!cmdline().combine_inputs) {
    if (current_input().input_filename)
      append_to_word(current_input().input_filename, (size_t)current_input().input_filename_length);
    open_word();
    return;
  }
  if (run_status().response_files_supplied)
    open_response_file();
  const compiler_entry *compiler = current_input_compiler();
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    if (cmdline().infiles[i].compiler != compiler)
      continue;
    if (cmdline().infiles[i].language && cmdline().infiles[i].language[0] == '*')
      continue;
    store_argument(cmdline().infiles[i].name, 0, 0);
    cmdline().infiles[i].compiled = true;
  }
  if (run_status().response_files_supplied)
    close_response_file();
}

static void expand_outputs()
{
  if (run_status().response_files_supplied)
    open_response_file();
  for (int i = 0; i < outfile_slot_count(); i++)
    if (cmdline().outfiles[i] && *cmdline().outfiles[i])
      store_argument(cmdline().outfiles[i], 0, 0);
  if (run_status().response_files_supplied)
    close_response_file();
}

// %<S and %>S: P is after the directive letter.
static const char *remove_switches(const char *p, uint32_t state)
{
  const char *start = p;
  while (*p && *p != ' ' && *p != '\t')
    p++;
  size_t length = (size_t)(p - start);
  bool prefix = length > 0 && start[length - 1] == '*';
  if (prefix)
    length--;
  for (int i = 0; i < cmdline().n_switches(); i++) {
    const char *name = cmdline().switches[i].name;
    if (!name || strncmp(name, start, length) != 0 || (!prefix && name[length] != '\0'))
      continue;
    cmdline().switches[i].live_state |= state;
    if (cmdline().switches[i].recognized)
      cmdline().switches[i].validated = true;
  }
  return p;
}

// %x{S}: P is at the brace. Returns null when the option was already there,
// which ends the expansion.
static const char *add_linker_option(const char *spec, const char *p, bool *stop)
{
  if (*p != '{')
    fatal_error(0, "spec %qs has invalid %<%%x%c%>", spec, *p);
  const char *start = p + 1;
  const char *end = strchr(start, '}');
  if (!end)
    fatal_error(0, "spec %qs invalid", spec);
  char *option = strndup_or_die(start, (size_t)(end - start));
  for (char *existing : cmdline().linker_options)
    if (strcmp(existing, option) == 0) {
      free(option);
      *stop = true;
      return end + 1;
    }
  cmdline().linker_options.safe_push(option);
  return end + 1;
}

// Ends a command line: a trailing "|" joins the next line into a pipeline
// under -pipe and is dropped otherwise; a finished command list runs.
static int end_command_line()
{
  if (spec_state().spec_function_depth > 0)
    spec_fault("a line break inside the arguments of a spec function");
  end_current_argument();
  if (!spec_state().command_args.is_empty() && strcmp(spec_state().command_args.last(), "|") == 0) {
    if (cmdline().use_pipes) {
      spec_state().input_from_pipe = 1;
      return 0;
    }
    spec_state().command_args.pop();
  }
  export_switch_options();
  if (!spec_state().command_args.is_empty() && execute() != 0)
    return -1;
  spec_state().command_args.truncate(0);
  spec_state().response_file_args.truncate(0);
  clear_word_flags();
  spec_state().input_from_pipe = 0;
  return 0;
}

// The directives that expand another spec by its letter.
static const named_spec *spec_for_letter(int c)
{
  switch (c) {
  case 'S':
    return &spec_list().builtin_rows[SPEC_STARTFILE];
  case 'E':
    return &spec_list().builtin_rows[SPEC_ENDFILE];
  case 'G':
    return &spec_list().builtin_rows[SPEC_LIBVORQ];
  case 'L':
    return &spec_list().builtin_rows[SPEC_LIB];
  case 'l':
    return &spec_list().builtin_rows[SPEC_LINK];
  case 'a':
    return &spec_list().builtin_rows[SPEC_ASM];
  case 'A':
    return &spec_list().builtin_rows[SPEC_ASM_FINAL];
  case '1':
    return &spec_list().builtin_rows[SPEC_VQC];
  case '2':
    return &spec_list().builtin_rows[SPEC_VQCPLUS];
  default:
    return nullptr;
  }
}

static int expand_spec_row(const named_spec *sl)
{
  return expand_named_spec_text(sl->name, sl->from_user, *sl->text_slot);
}

// %(name): P is after the parenthesis. Sets *RESULT and returns the position
// after the closing one.
static const char *expand_named_spec(const char *p, int *result)
{
  const char *name = p;
  while (*p && *p != ')')
    p++;
  named_spec *sl = lookup_named_spec(name, (int)(p - name));
  if (*p)
    p++;
  *result = 0;
  if (sl) {
    *result = expand_spec_row(sl);
    // A named spec is a unit of whole words: its last word ends with it, so
    // that what follows the reference (another conditional, in the assembler
    // spec) starts a word of its own.
    if (*result == 0)
      spec_word_break();
  }
  return p;
}

// One directive; P is after its letter C. Returns the position to go on
// from, or null with *RESULT set when the expansion ends here.
static const char *directive(const char *spec, int c, const char *p, const char *soft_matched_part,
                             int *result)
{
  *result = 0;
  switch (c) {
  case '%':
    append_text("%");
    return p;
  case '"':
    end_current_argument();
    store_argument(word_copy(""), 0, 0);
    return p;
  case 'b':
  case 'B':
    expand_base_name(c == 'B');
    return p;
  case 'i':
    expand_inputs();
    return p;
  case 'o':
    expand_outputs();
    return p;
  case 'd':
    spec_state().delete_word = 2;
    return p;
  case 'w':
    spec_state().output_word = 1;
    return p;
  case 'V':
    if (const char **slot = current_outfile_slot())
      *slot = nullptr;
    return p;
  case 's':
    spec_state().library_word = 1;
    return p;
  case 'T':
    spec_state().linker_script_word = 1;
    return p;
  case 'g':
  case 'u':
  case 'U':
    return temp_name_directive(spec, c, p);
  case 'j':
    if (!dump_names().save_temps_mode && dev_null_usable()) {
      append_text("/dev/null");
      spec_state().delete_word = 0;
      open_word();
      return p;
    }
    return temp_name_directive(spec, 'j', p);
  case '|':
    if (cmdline().use_pipes) {
      append_text("-");
      spec_state().delete_word = 0;
      open_word();
      return skip_suffix_and_o(p);
    }
    return temp_name_directive(spec, 'g', p);
  case 'm':
    if (cmdline().use_pipes)
      return skip_suffix_and_o(p);
    return temp_name_directive(spec, 'g', p);
  case '.': {
    // A word may be growing on the spec obstack, so the text lives apart;
    // a spec-function call may have saved the one before, so none is freed.
    static vec<char *> substitutes;
    const char *start = p;
    while (*p && *p != ' ' && *p != '%')
      p++;
    char *substitute = (char *)alloc_or_die((size_t)(p - start) + 2);
    substitutes.safe_push(substitute);
    substitute[0] = '.';
    memcpy(substitute + 1, start, (size_t)(p - start));
    substitute[p - start + 1] = '\0';
    spec_state().suffix_substitute = substitute;
    return p;
  }
  case 'O':
    append_text(".o");
    open_word();
    return p;
  case 'e':
  case 'n': {
    const char *start = p;
    while (*p && *p != '\n')
      p++;
    char *text = strndup_or_die(start, (size_t)(p - start));
    if (c == 'e') {
      error_at(0, "%s", text);
      free(text);
      *result = -1;
      return nullptr;
    }
    inform(0, "%s", text);
    free(text);
    return *p ? p + 1 : p;
  }
  case 'x': {
    bool stop = false;
    p = add_linker_option(spec, p, &stop);
    if (stop)
      return nullptr;
    return p;
  }
  case 'X':
    expand_each_option(cmdline().linker_options);
    return p;
  case 'Y':
    expand_each_option(cmdline().assembler_options);
    return p;
  case 'Z':
    expand_each_option(cmdline().preprocessor_options);
    return p;
  case 'D': {
    path_expansion_request request = {"-L", nullptr, 0, false, false, false};
    expand_path_list(&search_paths().startfile_prefixes, true, request);
    return p;
  }
  case 'P': {
    path_expansion_request request = {"-rpath", nullptr, 0, false, true, true};
    expand_path_list(&search_paths().startfile_prefixes, true, request);
    return p;
  }
  case 'I':
    expand_include_options();
    return p;
  case 'R':
    if (search_paths().target_system_root) {
      append_text(search_paths().target_system_root);
      if (search_paths().target_sysroot_suffix)
        append_text(search_paths().target_sysroot_suffix);
    }
    return p;
  case 'M':
    append_text(search_paths().multilib_os_dir ? search_paths().multilib_os_dir : ".");
    return p;
  case 'C': {
    const compiler_entry *compiler = current_input_compiler();
    if (compiler && compiler->cpp_spec)
      *result = expand_named_spec_text(compiler->suffix, false, compiler->cpp_spec);
    else
      *result = expand_spec_row(&spec_list().builtin_rows[SPEC_CPP]);
    return *result ? nullptr : p;
  }
  case '(':
    p = expand_named_spec(p, result);
    return *result ? nullptr : p;
  case ':':
    p = call_spec_function(p, nullptr, soft_matched_part);
    if (!p)
      *result = -1;
    return p;
  case '{':
    p = expand_braced_spec(p, soft_matched_part);
    if (!p)
      *result = -1;
    return p;
  case 'W': {
    if (*p != '{')
      fatal_error(0, "spec %qs has invalid %<%%W%c%>", spec, *p);
    unsigned before = spec_state().command_args.length();
    p = expand_braced_spec(p + 1, soft_matched_part);
    if (!p) {
      *result = -1;
      return nullptr;
    }
    end_current_argument();
    if (spec_state().command_args.length() > before)
      queue_temp_file(spec_state().command_args.last(), 0, 1);
    return p;
  }
  case '@': {
    if (*p != '{')
      fatal_error(0, "spec %qs has invalid %<%%@%c%>", spec, *p);
    if (run_status().response_files_supplied)
      open_response_file();
    p = expand_braced_spec(p + 1, soft_matched_part);
    if (!p) {
      *result = -1;
      return nullptr;
    }
    if (run_status().response_files_supplied)
      close_response_file();
    return p;
  }
  case '<':
    return remove_switches(p, SWITCH_STATE_IGNORE);
  case '>':
    return remove_switches(p, SWITCH_STATE_IGNORE | SWITCH_STATE_KEEP_EXPORTED);
  case '*':
    if (!soft_matched_part) {
      error_at(0, "spec failure: %<%%*%> has not been initialized by pattern match");
      return p;
    }
    if (*soft_matched_part)
      literal_piece(soft_matched_part);
    if (*p == '\0' || *p == '}')
      spec_word_break();
    return p;
  default:
    if (const named_spec *named = spec_for_letter(c)) {
      *result = expand_spec_row(named);
      return *result ? nullptr : p;
    }
    error_at(0, "spec failure: unrecognized spec option %qc", c);
    return p;
  }
}

// ---- The character loop ------------------------------------------------------------

static int expand_spec_text(const char *spec, const char *soft_matched_part)
{
  const char *p = spec;
  while (*p) {
    int c = (unsigned char)*p++;
    switch (c) {
    case '\n':
      if (end_command_line() != 0)
        return -1;
      break;
    case '|':
      end_current_argument();
      append_text("|");
      open_word();
      break;
    case ' ':
    case '\t':
      spec_word_break();
      break;
    case '\\':
      // The next byte is ordinary; a backslash at the very end is dropped.
      if (*p) {
        append_to_word(p, 1);
        open_word();
        p++;
      }
      break;
    case '%': {
      c = (unsigned char)*p;
      if (c == '\0')
        fatal_error(0, "spec %qs invalid", spec);
      int result;
      p = directive(spec, c, p + 1, soft_matched_part, &result);
      if (!p)
        return result;
      break;
    }
    default: {
      char byte = (char)c;
      append_to_word(&byte, 1);
      open_word();
      break;
    }
    }
  }
  if (spec_state().spec_function_depth > 0)
    end_current_argument();
  return 0;
}

int do_spec_1(const char *spec, int in_switch, const char *soft_matched_part)
{
  if (in_switch) {
    append_text(spec);
    open_word();
    return 0;
  }
  // The text may be a spec's own, which a specs file read during the
  // expansion replaces; it stays alive until the expansion ends.
  hold_replaced_spec_texts();
  int result = expand_spec_text(spec, soft_matched_part);
  release_replaced_spec_texts();
  return result;
}

static void reset_expansion()
{
  spec_state().command_args.truncate(0);
  spec_state().response_file_args.truncate(0);
  spec_state().argument_open = 0;
  end_current_argument();
  clear_word_flags();
  spec_state().input_from_pipe = 0;
  spec_state().suffix_substitute = nullptr;
}

int expand_spec(const char *spec, const char *soft_matched_part)
{
  reset_expansion();
  check_switch_index();
  int result = do_spec_1(spec, 0, soft_matched_part);
  end_current_argument();
  return result;
}

int run_named_spec(const char *name, bool from_user, const char *spec)
{
  enter_named_spec(name, from_user);
  int result = run_spec(spec);
  leave_named_spec();
  return result;
}

int run_spec(const char *spec)
{
  int result = expand_spec(spec, nullptr);
  if (result != 0)
    return result;
  if (!spec_state().command_args.is_empty() && strcmp(spec_state().command_args.last(), "|") == 0)
    spec_state().command_args.pop();
  export_switch_options();
  if (spec_state().command_args.is_empty())
    return 0;
  return execute();
}
