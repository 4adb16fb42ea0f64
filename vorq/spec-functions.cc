// The functions a spec calls as %:name(args): each takes the expanded
// argument words and returns a text for the interpreter to expand in the
// caller's place, or null (nothing, and false in a conditional).

#include "vorq/spec-functions.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"
#include "util/regex.h"
#include "util/stderr-hold.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-lang.h"
#include "vorq/driver-steps.h"
#include "vorq/env-manager.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-interp.h"
#include "vorq-config.h"
#include "vorq/common/config/aarch64/aarch64-isa.h"
#include "vorq/config/aarch64/driver-aarch64.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-paths.h"
#include "vorq/driver.h"
#include "vorq/spec-list.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A returned literal that means "true, and nothing to add".
const char empty_text[] = "";

// The -frandom-seed value that both compilations of one -fcompare-debug
// input share; empty outside that pair.
char compare_debug_seed[19];

// Only an absolute path counts; a relative one is refused even when readable, so the if-exists
// functions never test a name against the working directory.
bool is_readable_absolute(const char *path)
{
  return path[0] == '/' && access(path, R_OK) == 0;
}

// ---- Files ------------------------------------------------------------------

const char *getenv_spec_handler(int argc, const char **argv)
{
  // The two arguments are the variable's name and a suffix, and the suffix is appended without
  // escapes.
  if (argc != 2)
    return nullptr;
  const char *name = argv[0];
  const char *value = child_env().getenv(name);
  if (!value) {
    // When undefined variables are allowed, the result is "/" and the name without the suffix: an
    // undefined TOP gives "/TOP".
    if (cmdline().spec_undefvar_allowed)
      return concat_strings("/", name, nullptr);
    fatal_error(0, "environment variable %qs not defined", name);
  }
  // Each byte of the value is escaped, so nothing in it acts as a directive.
  size_t length = strlen(value);
  size_t suffix_length = strlen(argv[1]);
  char *result = static_cast<char *>(alloc_or_die(2 * length + suffix_length + 1));
  char *out = result;
  for (size_t i = 0; i < length; i++) {
    *out++ = '\\';
    *out++ = value[i];
  }
  // Copies the suffix together with its NUL.
  memcpy(out, argv[1], suffix_length + 1);
  return result;
}

const char *if_exists_spec_handler(int argc, const char **argv)
{
  if (argc == 1 && is_readable_absolute(argv[0]))
    return argv[0];
  return nullptr;
}

const char *if_exists_else_spec_handler(int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  // Gives the first argument when it is a readable absolute path, the second otherwise.
  return is_readable_absolute(argv[0]) ? argv[0] : argv[1];
}

const char *if_exists_then_else_spec_handler(int argc, const char **argv)
{
  if (argc != 2 && argc != 3)
    return nullptr;
  if (is_readable_absolute(argv[0]))
    return argv[1];
  // With only two arguments a missing file gives nothing, which is false in a conditional.
  return argc == 3 ? argv[2] : nullptr;
}

// Another count than the function takes does nothing. A file that a user's
// spec reads is the user's as well: its mistakes are the user's to mend.
const char *include_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  // A name not found in the startfile prefixes is read as given, so read_spec_file reports it if
  // it cannot be read; null means the call adds no text.
  char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, argv[0], R_OK, true);
  read_spec_file(found ? found : argv[0], false, expanding_users_spec());
  free(found);
  return nullptr;
}

const char *find_file_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  // A readable absolute path comes back as a new copy; otherwise the prefix search's result, or
  // the argument itself when the search finds nothing.
  if (is_readable_absolute(argv[0]))
    return strdup_or_die(argv[0]);
  char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, argv[0], R_OK, true);
  return found ? found : argv[0];
}

const char *find_plugindir_spec_function(int argc, const char **argv)
{
  (void)argv;
  if (argc != 0)
    return nullptr;
  char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, "plugin", R_OK, false);
  // The bare word "plugin" stands in for the directory when the prefix search finds none.
  char *result = concat_strings("-iplugindir=", found ? found : "plugin", nullptr);
  free(found);
  return result;
}

const char *fortran_preinclude_spec_handler(int argc, const char **argv)
{
  // The three arguments are a text to put before the path, the file's name, and one more directory
  // to search when the include prefixes fail.
  if (argc != 3)
    return nullptr;
  char *found = find_file_in_prefixes(&search_paths().include_prefixes, argv[1], R_OK, false);
  if (!found) {
    // The fallback list is searched in the order built: the given directory, the finclude
    // directory under the standard exec prefix, then the one under the target system root with its
    // header suffix, or /usr/include/finclude/ without a root. It is cleared before the result is
    // built.
    search_path_list fallback = {nullptr, 0, "fortran preinclude"};
    add_search_prefix(&fallback, argv[2], nullptr, 0, 0, 0);
    char *tool_dir = concat_strings(standard_exec_prefix, machine_suffix, "../../../../../",
                                    just_machine_suffix, "include/finclude/", nullptr);
    add_search_prefix(&fallback, tool_dir, nullptr, 0, 0, 0);
    free(tool_dir);
    char *system_dir = search_paths().target_system_root
                           ? concat_strings(search_paths().target_system_root,
                                            search_paths().target_sysroot_hdrs_suffix
                                                ? search_paths().target_sysroot_hdrs_suffix
                                                : "",
                                            "/usr/include/finclude/", nullptr)
                           : strdup_or_die("/usr/include/finclude/");
    add_search_prefix(&fallback, system_dir, nullptr, 0, 0, 0);
    free(system_dir);
    found = find_file_in_prefixes(&fallback, argv[1], R_OK, false);
    clear_search_list(&fallback);
  }
  if (!found)
    return nullptr;
  // The first argument and the path are joined with no separator.
  char *result = concat_strings(argv[0], found, nullptr);
  free(found);
  return result;
}

// ---- Settings ----------------------------------------------------------------

const char *sanitize_spec_handler(int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  struct kind {
    const char *name;
    uint32_t bits;
  };
  static const kind kinds[] = {
      {"address", 0x2},        {"hwaddress", 0x20000000},
      {"kernel-address", 0x4}, {"kernel-hwaddress", 0x40000000},
      {"thread", 0x8},
  };
  // A kind named in the table is true when its bit is set in flag_sanitize; the result adds no
  // text.
  uint32_t flags = uint32_t(global_options().flag_sanitize);
  for (const kind &k : kinds)
    if (strcmp(argv[0], k.name) == 0)
      return (flags & k.bits) ? empty_text : nullptr;
  if (strcmp(argv[0], "undefined") == 0)
    return (flags & 0x3FFFFE0 & ~uint32_t(global_options().flag_sanitize_trap)) ? empty_text
                                                                                : nullptr;
  // Leak checking rides along with the address and thread checkers.
  if (strcmp(argv[0], "leak") == 0)
    return (flags & 0x19) == 0x10 ? empty_text : nullptr;
  // An unknown kind is false.
  return nullptr;
}

// Each argument as a decimal number; a word that does not start with one is
// a fault in the spec.
long spec_number(const char *word, const char *function)
{
  char *end;
  errno = 0;
  long value = strtol(word, &end, 10);
  // Only a word with no leading digits is refused: "12abc" reads as 12.
  if (end == word)
    spec_fault("%s: argument '%s' is not a number", function, word);
  return value;
}

const char *greater_than_spec_func(int argc, const char **argv)
{
  // One argument is false, and with more only the last two are compared: gt(a 5 3) is true because
  // 5 > 3.
  if (argc == 0)
    spec_fault("too few arguments to %%:gt");
  if (argc == 1)
    return nullptr;
  long left = spec_number(argv[argc - 2], "%:gt");
  long right = spec_number(argv[argc - 1], "%:gt");
  return left > right ? empty_text : nullptr;
}

const char *debug_level_greater_than_spec_func(int argc, const char **argv)
{
  if (argc != 1)
    fatal_error(0, "wrong number of arguments to %%:debug-level-gt");
  // True when the -g level is greater than the argument; a count other than one ends the run.
  return global_options().debug_info_level > spec_number(argv[0], "%:debug-level-gt") ? empty_text
                                                                                      : nullptr;
}

const char *dwarf_version_greater_than_spec_func(int argc, const char **argv)
{
  if (argc != 1)
    fatal_error(0, "wrong number of arguments to %%:dwarf-version-gt");
  // The same comparison against the DWARF version in the global options.
  return global_options().debug_dwarf_ > spec_number(argv[0], "%:dwarf-version-gt") ? empty_text
                                                                                    : nullptr;
}

// ---- Output names ------------------------------------------------------------

const char *replace_outfile_spec_function(int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  // The argument is a word of the interpreter's, which lives for the run as
  // the slots' other texts do; a copy would be lost when the slot changes.
  for (int i = 0; i < outfile_slot_count(); i++)
    if (cmdline().outfiles[i] && path_cmp(cmdline().outfiles[i], argv[0]) == 0)
      cmdline().outfiles[i] = argv[1];
  return nullptr;
}

const char *remove_outfile_spec_function(int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  // An emptied slot stays null, and %o skips it.
  for (int i = 0; i < outfile_slot_count(); i++)
    if (cmdline().outfiles[i] && path_cmp(cmdline().outfiles[i], argv[0]) == 0)
      cmdline().outfiles[i] = nullptr;
  return nullptr;
}

// ---- Versions -----------------------------------------------------------------

const char *const version_number_pattern = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";

void check_version_number(const char *text)
{
  vorq::regex_t re;
  // The pattern is compiled for each check and freed after the match: "4.10" and "0" pass, while
  // "04.1" and "1." are refused.
  int code = vorq::regcomp(&re, version_number_pattern, vorq::REG_EXTENDED | vorq::REG_NOSUB);
  if (code != 0)
    internal_error("version number pattern does not compile: error %d", code);
  code = vorq::regexec(&re, text, 0, nullptr, 0);
  vorq::regfree(&re);
  if (code == vorq::REG_NOMATCH)
    fatal_error(0, "invalid version number %qs", text);
  // The matcher giving up says nothing about the version.
  if (code != 0)
    internal_error("version number %qs could not be checked: error %d", text, code);
}

int compare_version_strings(const char *a, const char *b)
{
  check_version_number(a);
  check_version_number(b);
  // Both texts are checked first; strverscmp compares runs of digits by value, so "4.9" comes
  // before "4.10".
  return strverscmp(a, b);
}

// The remainder of the last live switch that starts with PREFIX, or null.
const char *last_switch_value(const char *prefix)
{
  size_t length = strlen(prefix);
  const char *value = nullptr;
  // The loop does not stop at a match, so the last live switch with the prefix wins.
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (strncmp(cmdline().switches[i].name, prefix, length) == 0 && switch_is_live(i, int(length)))
      value = cmdline().switches[i].name + length;
  return value;
}

const char *version_compare_spec_function(int argc, const char **argv)
{
  if (argc < 3)
    fatal_error(0, "too few arguments to %%:version-compare");
  const char *op = argv[0];
  // Only "><" and "<>" take two versions: their first byte is not "!" and their second is "<" or
  // ">".
  bool two_versions = op[0] != '\0' && op[0] != '!' && (op[1] == '<' || op[1] == '>');
  int wanted = two_versions ? 5 : 4;
  // Any count other than the operator's needs ends the run: four words, or five for a range.
  if (argc != wanted)
    fatal_error(0, "too many arguments to %%:version-compare");
  // The switch prefix comes after the versions, and the text to return is the last argument.
  const char *value = last_switch_value(argv[wanted - 2]);
  bool have = value != nullptr;
  // With the switch absent both comparisons read -1, so ">=" and "><" are false while "<", "!<",
  // "!>" and "<>" are true. Example: -fver=3.2 with ">= 3.0 fver= T" gives T.
  int c1 = have ? compare_version_strings(value, argv[1]) : -1;
  int c2 = have && two_versions ? compare_version_strings(value, argv[2]) : -1;
  bool yes;
  if (strcmp(op, ">=") == 0)
    yes = c1 >= 0;
  else if (strcmp(op, "!<") == 0)
    yes = c1 >= 0 || !have;
  else if (strcmp(op, "<") == 0)
    yes = c1 < 0;
  else if (strcmp(op, "!>") == 0)
    yes = c1 < 0 || !have;
  else if (strcmp(op, "><") == 0)
    yes = c1 >= 0 && c2 < 0;
  else if (strcmp(op, "<>") == 0)
    yes = c1 < 0 || c2 >= 0;
  else
    fatal_error(0, "unknown operator %qs in %%:version-compare", op);
  return yes ? argv[wanted - 1] : nullptr;
}

// ---- Compare-debug ------------------------------------------------------------

// The last word the interpreter produced, or null.
const char *last_word()
{
  // Only words already pushed to the command arguments count; a word still growing is not seen.
  return spec_state().command_args.length() ? spec_state().command_args.last() : nullptr;
}

// Expands SPEC as the words of this call and ends the last word.
void expand_words(const char *spec)
{
  // expand_spec first drops the words gathered so far, then the lone blank ends the last word so
  // that last_word can read it.
  expand_spec(spec, nullptr);
  do_spec_1(" ", 0, nullptr);
}

unsigned long draw_seed()
{
  unsigned long value = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    // A short read, or a value that reads as zero, falls back to the time in milliseconds xor'ed
    // with the process id.
    if (read(fd, &value, sizeof value) != ssize_t(sizeof value))
      value = 0;
    close(fd);
  }
  if (value == 0) {
    timeval now;
    gettimeofday(&now, nullptr);
    value = (unsigned long)(now.tv_sec * 1000 + now.tv_usec / 1000) ^ (unsigned long)getpid();
  }
  return value;
}

const char *compare_debug_dump_opt_spec_function(int argc, const char **argv)
{
  (void)argv;
  if (argc != 0)
    fatal_error(0, "too many arguments to %%:compare-debug-dump-opt");
  // Expands the value of a -fdump-final-insns= switch, if there is one, as a word of its own.
  expand_words("%{fdump-final-insns=*:%*}");
  const char *word = last_word();
  char *name;
  char *result;
  // A name other than "." is kept as the dump name, and no option is added, since the command line
  // already passes it; without -fcompare-debug nothing is added at all.
  if (word && strcmp(word, ".") != 0) {
    if (!compare_debug_run().compare_debug)
      return nullptr;
    name = strdup_or_die(word);
    result = strdup_or_die("");
  } else {
    // "." takes the name %B.gkd; with no switch, -fcompare-debug takes a %g temporary, or %B.gkd
    // under -save-temps.
    if (word)
      expand_words("%B.gkd");
    else if (!compare_debug_run().compare_debug)
      return nullptr;
    else
      expand_words("%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}");
    name = strdup_or_die(last_word() ? last_word() : "");
    char *quoted = quote_for_spec(name);
    result = concat_strings("-fdump-final-insns=", quoted, nullptr);
    free(quoted);
  }
  // A negative compare_debug marks the second compilation, which keeps its dump name in slot 1;
  // the first keeps its name in slot 0.
  int which = compare_debug_run().compare_debug < 0 ? 1 : 0;
  free(compare_debug_run().compare_debug_dump_names[which]);
  compare_debug_run().compare_debug_dump_names[which] = name;
  // The first compilation draws the seed, which "%#lx" writes in at most 18 characters ("0x" and
  // 16 hex digits) plus the NUL. The second compilation reuses it and then clears it.
  if (which == 0)
    snprintf(compare_debug_seed, sizeof compare_debug_seed, "%#lx", draw_seed());
  if (compare_debug_seed[0])
    result = reconcat_strings(result, "%{!frandom-seed=*:-frandom-seed=", compare_debug_seed, "} ",
                              result, nullptr);
  if (which == 1)
    compare_debug_seed[0] = '\0';
  return result;
}

const char *compare_debug_self_opt_spec_handler(int argc, const char **argv)
{
  (void)argv;
  if (argc != 0)
    fatal_error(0, "too many arguments to %%:compare-debug-self-opt");
  // Only the second compilation gets these options.
  if (compare_debug_run().compare_debug >= 0)
    return nullptr;
  // Drops the output and dependency options, silences warnings, and compiles to assembly into %j;
  // it adds -fcompare-debug-second unless that switch is present, then the options of
  // -fcompare-debug itself.
  return concat_strings(
      "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
      "%{!fcompare-debug-second:-fcompare-debug-second} ",
      compare_debug_run().compare_debug_opt ? compare_debug_run().compare_debug_opt : "", nullptr);
}

// ---- Words ----------------------------------------------------------------------

const char *pass_through_libs_spec_handler(int argc, const char **argv)
{
  // Example: "-lm", "-l", "z", "x.a", "-O2" gives " -plugin-opt=-pass-through=-lm
  // -plugin-opt=-pass-through=-lz -plugin-opt=-pass-through=x.a ". Words of no other kind are
  // dropped, and "-l" is tested before ".a".
  char *result = strdup_or_die(" ");
  for (int i = 0; i < argc; i++) {
    const char *word = argv[i];
    size_t length = strlen(word);
    if (strncmp(word, "-l", 2) == 0) {
      const char *name = word + 2;
      if (!*name) {
        // A lone -l names the library in the next word.
        if (++i == argc)
          break;
        name = argv[i];
      }
      result = reconcat_strings(result, result, "-plugin-opt=-pass-through=-l", name, " ", nullptr);
    } else if (length >= 2 && strcmp(word + length - 2, ".a") == 0) {
      result = reconcat_strings(result, result, "-plugin-opt=-pass-through=", word, " ", nullptr);
    }
  }
  return result;
}

const char *join_spec_handler(int argc, const char **argv)
{
  // A single word comes back unchanged; no words at all give a new empty text.
  if (argc == 1)
    return argv[0];
  size_t total = 1;
  for (int i = 0; i < argc; i++)
    total += strlen(argv[i]);
  // The words are joined without a separator: "-L" and "/x" give "-L/x".
  char *result = static_cast<char *>(alloc_or_die(total));
  char *out = result;
  for (int i = 0; i < argc; i++) {
    size_t length = strlen(argv[i]);
    memcpy(out, argv[i], length);
    out += length;
  }
  *out = '\0';
  return result;
}

const char *dumps_spec_func(int argc, const char **argv)
{
  if (argc > 1)
    fatal_error(0, "too many arguments for %%:dumps");
  // The extension comes from -dumpbase-ext; with a nonempty -dumpbase and no extension it is
  // empty; otherwise it is the argument, or else the input's suffix.
  const char *ext = dump_names().dumpbase_ext;
  if (!ext && dump_names().dumpbase && *dump_names().dumpbase)
    ext = "";
  const char *input_base = current_input().input_basename ? current_input().input_basename : "";
  if (!ext)
    ext = argc ? argv[0] : input_base + current_input().basename_length;

  char *result = strdup_or_die("");
  if (dump_names().dumpdir) {
    char *quoted = quote_for_spec(dump_names().dumpdir);
    result = reconcat_strings(result, result, " -dumpdir ", quoted, nullptr);
    free(quoted);
  }
  const char *base;
  const char *tail;
  // Example: for input "foo.c" with no -dumpbase, no output base and no argument, the extension is
  // ".c", the base is "foo.c" and its tail ".c".
  if (dump_names().dumpbase && *dump_names().dumpbase) {
    base = dump_names().dumpbase;
    size_t out_length = dump_names().outbase ? strlen(dump_names().outbase) : 0;
    tail = dump_names().dumpbase + out_length;
    if (!dump_names().outbase ||
        strncmp(dump_names().dumpbase, dump_names().outbase, out_length) != 0 ||
        strcmp(tail, ext) != 0)
      // Only a self spec can get here (the command line's -dumpbase chose
      // the output base): its -dumpbase came after the dump names were chosen.
      fatal_error(0,
                  "%%:dumps: the dump base %qs does not match the output base; a "
                  "%<-dumpbase%> from a self spec comes too late to choose the dump names",
                  dump_names().dumpbase);
  } else if (dump_names().outbase) {
    base = dump_names().outbase;
    tail = nullptr;
  } else {
    base = input_base;
    tail = input_base + current_input().basename_length;
  }
  char *own_base = nullptr;
  // The base is rebuilt from its stem for the second compare-debug compilation, when it has no
  // tail, or when the tail differs from the extension. In the example above the first compilation
  // keeps "foo.c" and the second gets "foo.gk.c".
  if (compare_debug_run().compare_debug < 0 || !tail || strcmp(tail, ext) != 0) {
    size_t kept = tail ? size_t(tail - base) : strlen(base);
    char *stem = strndup_or_die(base, kept);
    own_base =
        concat_strings(stem, compare_debug_run().compare_debug < 0 ? ".gk" : "", ext, nullptr);
    free(stem);
    base = own_base;
  }
  char *quoted = quote_for_spec(base);
  result = reconcat_strings(result, result, " -dumpbase ", quoted, nullptr);
  free(quoted);
  free(own_base);
  // -dumpbase-ext is passed only for a nonempty extension.
  if (*ext) {
    quoted = quote_for_spec(ext);
    result = reconcat_strings(result, result, " -dumpbase-ext ", quoted, nullptr);
    free(quoted);
  }
  return result;
}

// ---- Help ------------------------------------------------------------------------

const char *print_asm_header_spec_handler(int argc, const char **argv)
{
  (void)argc;
  (void)argv;
  // Held stderr text goes out before the header reaches stdout; the call adds no words.
  flush_held_stderr();
  fputs("Assembler options\n=================\n\n", stdout);
  fputs("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n", stdout);
  flush_standard_output();
  return nullptr;
}

// Each row pairs a name with its handler and the fewest arguments it takes; lookup stops at the
// null row.
const spec_function spec_function_table[] = {
    {"getenv", getenv_spec_handler, 0},
    {"if-exists", if_exists_spec_handler, 0},
    {"if-exists-else", if_exists_else_spec_handler, 0},
    {"if-exists-then-else", if_exists_then_else_spec_handler, 0},
    {"sanitize", sanitize_spec_handler, 0},
    {"replace-outfile", replace_outfile_spec_function, 0},
    {"remove-outfile", remove_outfile_spec_function, 0},
    {"version-compare", version_compare_spec_function, 0},
    {"include", include_spec_function, 0},
    {"find-file", find_file_spec_function, 0},
    {"find-plugindir", find_plugindir_spec_function, 0},
    {"print-asm-header", print_asm_header_spec_handler, 0},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function, 0},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_handler, 0},
    {"pass-through-libs", pass_through_libs_spec_handler, 0},
    {"dumps", dumps_spec_func, 0},
    {"gt", greater_than_spec_func, 1},
    {"debug-level-gt", debug_level_greater_than_spec_func, 0},
    {"dwarf-version-gt", dwarf_version_greater_than_spec_func, 0},
    {"fortran-preinclude-file", fortran_preinclude_spec_handler, 0},
    {"join", join_spec_handler, 0},
    {"local_cpu_detect", host_detect_local_cpu, 1},
    {"rewrite_mcpu", aarch64_rewrite_mcpu, 1},
    {nullptr, nullptr, 0},
};
static_assert(sizeof spec_function_table / sizeof spec_function_table[0] == 24,
              "23 functions and the end row");

}  // namespace

// A linear search by exact name; an unknown name gives null.
const spec_function *lookup_spec_function(const char *name)
{
  for (const spec_function *f = spec_function_table; f->name; f++)
    if (strcmp(f->name, name) == 0)
      return f;
  return nullptr;
}

char *quote_for_spec(const char *text)
{
  // An empty text becomes the directive that stores an empty word.
  if (!*text)
    return strdup_or_die("%\"");
  char *result = static_cast<char *>(alloc_or_die(2 * strlen(text) + 1));
  char *out = result;
  for (const char *p = text; *p; p++) {
    if (strchr(" \t\n|%\\", *p))
      *out++ = '\\';
    *out++ = *p;
  }
  *out = '\0';
  return result;
}
