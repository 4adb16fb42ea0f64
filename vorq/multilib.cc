/*
 * Works out the library subdirectories of a run from the multilib spec texts and the saved
 * switches, and prints the -print-multi-lib listing. compose_multilib_texts seeds the specs from
 * the configured data; parse_defaults splits the defaults spec into views into that text.
 * multilib_option_used builds, on its first call, the list of used options from the matches spec
 * and from defaults whose option group the command line left alone, then answers from it.
 * select_multilib_dir reads the selection and reuse entries against that list, lets the target
 * hook have the last word and stores owned strings in search_paths(). reset_multilib_state drops
 * the cached lists and frees those strings, so the next question starts afresh.
 */
#include "vorq/multilib.h"

#include "util/alloc.h"
#include "util/obstack.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/spec-list.h"
#include "vorq/target-option-hooks.h"
#include "vorq/vec.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A view into a spec text, not NUL-terminated; valid only while that text stays in place.
struct option_text {
  const char *text;
  size_t length;
};

}  // namespace

static obstack multilib_obstack;
static bool multilib_obstack_started;

static vec<option_text> multilib_default_switches;
static vec<option_text> multilib_used_options;
static bool used_options_built;

// The configured data of this build: one library build and its default ABI.
static const char *const configured_selection = ". ;";
static const char *const configured_defaults[] = {"mabi=lp64"};

// Joins the parts with single blanks and a NUL in the obstack, {"a","b"} giving "a b" and a count
// of 0 giving ""; the texts are never freed here.
static const char *compose_text(const char *const *parts, size_t count)
{
  if (!multilib_obstack_started) {
    obstack_start(&multilib_obstack, 0, 0, alloc_or_die, free);
    multilib_obstack_started = true;
  }
  for (size_t i = 0; i < count; i++) {
    if (i > 0)
      obstack_append_byte(&multilib_obstack, ' ');
    obstack_append(&multilib_obstack, parts[i], strlen(parts[i]));
  }
  obstack_append_byte(&multilib_obstack, '\0');
  return (const char *)obstack_seal(&multilib_obstack);
}

void compose_multilib_texts()
{
  // Matches, exclusions and reuse are set to empty texts, which the parsers below read as having
  // no entries.
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB], compose_text(&configured_selection, 1),
                  false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_MATCHES], compose_text(nullptr, 0),
                  false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_EXCLUSIONS], compose_text(nullptr, 0),
                  false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_REUSE], compose_text(nullptr, 0), false);
  set_static_spec(
      &spec_list().builtin_text[SPEC_MULTILIB_DEFAULTS],
      compose_text(configured_defaults, sizeof configured_defaults / sizeof configured_defaults[0]),
      false);
}

// Reads the current text on each call, so parsing always sees the spec as it stands now.
static const char *spec(int id)
{
  return spec_list().builtin_text[id];
}

static bool same_option(const option_text &a, const char *text, size_t length)
{
  // Length is compared first, so "m3" never matches "m32".
  return a.length == length && memcmp(a.text, text, length) == 0;
}

static bool is_default(const char *text, size_t length)
{
  for (const option_text &d : multilib_default_switches)
    if (same_option(d, text, length))
      return true;
  return false;
}

static bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

static void parse_defaults()
{
  // Emptied first, so repeated calls do not add the same defaults twice.
  multilib_default_switches.truncate(0);
  const char *p = spec(SPEC_MULTILIB_DEFAULTS);
  for (;;) {
    while (is_blank(*p))
      p++;
    if (!*p)
      return;
    const char *start = p;
    while (*p && !is_blank(*p))
      p++;
    // For example "mabi=lp64" gives one view of length 9.
    multilib_default_switches.safe_push({start, (size_t)(p - start)});
  }
}

// Adds the replacement of every "SWITCH REPLACEMENT;" entry whose switch the
// command line kept.
static void add_matched_options()
{
  const char *matches = spec(SPEC_MULTILIB_MATCHES);
  const char *p = matches;
  for (;;) {
    while (*p == '\n' || *p == ' ')
      p++;
    if (!*p)
      return;
    const char *name = p;
    while (*p && *p != ' ' && *p != ';')
      p++;
    // The switch must be followed by a blank; "a;" or a switch at the end of the text is fatal.
    if (*p != ' ')
      fatal_error(0, "multilib spec %qs is invalid", matches);
    size_t name_length = (size_t)(p - name);
    const char *replacement = ++p;
    while (*p && *p != ';' && *p != ' ')
      p++;
    // An empty replacement, or one followed by a blank as in "a b c;", is fatal; the final ';' may
    // be left out.
    if (*p == ' ' || p == replacement)
      fatal_error(0, "multilib spec %qs is invalid", matches);
    size_t replacement_length = (size_t)(p - replacement);
    if (*p == ';')
      p++;
    // Ignored switches are skipped, and the break adds a replacement only once, however many
    // switches share the name.
    for (int i = 0; i < cmdline().n_switches(); i++) {
      const driver_switch &sw = cmdline().switches[i];
      if (sw.live_state & SWITCH_STATE_IGNORE)
        continue;
      if (strlen(sw.name) == name_length && memcmp(sw.name, name, name_length) == 0) {
        multilib_used_options.safe_push({replacement, replacement_length});
        break;
      }
    }
  }
}

// Whether no alternative of the option group that holds DEFAULT_OPTION is used.
static bool group_unused(const option_text &default_option)
{
  // Groups are separated by blanks and alternatives by '/': with "m32/m64 mabi=lp64" and default
  // "m64", the first group decides, and the result is false once m32 or m64 is used. Only the
  // first group that holds the default is judged; none gives false.
  const char *p = spec(SPEC_MULTILIB_OPTIONS);
  while (*p) {
    while (*p == ' ')
      p++;
    const char *group = p;
    while (*p && *p != ' ')
      p++;
    const char *group_end = p;
    bool holds = false;
    for (const char *alt = group; alt < group_end;) {
      const char *alt_end = alt;
      while (alt_end < group_end && *alt_end != '/')
        alt_end++;
      if ((size_t)(alt_end - alt) == default_option.length &&
          memcmp(alt, default_option.text, default_option.length) == 0)
        holds = true;
      alt = alt_end < group_end ? alt_end + 1 : group_end;
    }
    if (!holds)
      continue;
    for (const char *alt = group; alt < group_end;) {
      const char *alt_end = alt;
      while (alt_end < group_end && *alt_end != '/')
        alt_end++;
      // This reaches multilib_option_used, which build_used_options has already marked as built,
      // so there is no recursion back into building.
      if (multilib_option_used(alt, (size_t)(alt_end - alt)))
        return false;
      alt = alt_end < group_end ? alt_end + 1 : group_end;
    }
    return true;
  }
  return false;
}

static void build_used_options()
{
  add_matched_options();
  // The defaults are judged against what the command line itself selected.
  used_options_built = true;
  // Defaults found unused are appended only after the loop, so none of them is taken into account
  // while the remaining defaults are still being judged.
  vec<option_text> defaults_used;
  for (const option_text &d : multilib_default_switches)
    if (group_unused(d))
      defaults_used.safe_push(d);
  for (const option_text &d : defaults_used)
    multilib_used_options.safe_push(d);
  defaults_used.discard_storage();
}

bool multilib_option_used(const char *text, size_t length)
{
  // Only the first call builds; reset_multilib_state clears the flag.
  if (!used_options_built)
    build_used_options();
  for (const option_text &used : multilib_used_options)
    if (same_option(used, text, length))
      return true;
  return false;
}

void reset_multilib_state()
{
  multilib_used_options.discard_storage();
  multilib_default_switches.discard_storage();
  used_options_built = false;
  for (const char **result : {&search_paths().multilib_dir, &search_paths().multilib_os_dir,
                              &search_paths().multiarch_dir}) {
    // The three directories are owned strings made by select_multilib_dir; they are set to null so
    // the next selection starts without them.
    free((void *)*result);
    *result = nullptr;
  }
}

// One option of an entry: an optional '!' and the text up to a blank or ';'.
struct entry_option {
  bool negated;
  const char *text;
  size_t length;
};

// Reads the next option of an entry at *P; false at the entry's ';'. Sets
// *MALFORMED when the text ends first.
static bool next_entry_option(const char **p, entry_option *option, bool *malformed)
{
  // For " !m32 mabi=lp64;" successive calls give negated "m32", then "mabi=lp64", then false with
  // *P past the ';'. Unlike between entries, newlines are not skipped here.
  const char *q = *p;
  while (*q == ' ')
    q++;
  if (*q == ';') {
    *p = q + 1;
    return false;
  }
  if (!*q) {
    *malformed = true;
    return false;
  }
  option->negated = *q == '!';
  if (option->negated)
    q++;
  option->text = q;
  while (*q && *q != ' ' && *q != ';')
    q++;
  option->length = (size_t)(q - option->text);
  // A lone "!" (empty text) or an option that runs into the end of the text is malformed, since an
  // entry must close with ';'.
  if (!*q || option->length == 0) {
    *malformed = true;
    return false;
  }
  *p = q;
  return true;
}

static bool option_holds(const entry_option &option)
{
  return multilib_option_used(option.text, option.length) != option.negated;
}

// Whether some entry of the exclusions text has every option satisfying
// HOLDS; MESSAGE names a malformed text.
template <typename Pred>
static bool some_exclusion_holds(const char *message, Pred holds)
{
  const char *exclusions = spec(SPEC_MULTILIB_EXCLUSIONS);
  const char *p = exclusions;
  for (;;) {
    while (*p == '\n' || *p == ' ')
      p++;
    if (!*p)
      return false;
    bool all = true, malformed = false;
    entry_option option;
    // Reading continues after a failing option so that P reaches the end of the entry; an entry
    // with no options counts as holding.
    while (next_entry_option(&p, &option, &malformed))
      if (all && !holds(option))
        all = false;
    if (malformed)
      fatal_error(0, message, exclusions);
    if (all)
      return true;
  }
}

// The PATH of the next entry at *P, up to its blank: false at the end of the
// text; *MALFORMED when the text ends inside the PATH.
static bool next_entry_path(const char **p, const char **path, size_t *length, bool *malformed)
{
  const char *q = *p;
  while (*q == '\n' || *q == ' ')
    q++;
  if (!*q)
    return false;
  *path = q;
  // P is left at the blank, where next_entry_option begins reading the options.
  while (*q && *q != ' ')
    q++;
  *malformed = !*q;
  *length = (size_t)(q - *path);
  *p = q;
  return true;
}

static char *copy_part(const char *start, const char *end)
{
  // The caller owns the copy and must free it.
  return strndup_or_die(start, (size_t)(end - start));
}

void select_multilib_dir()
{
  // Refreshes the defaults so is_default answers against the current spec.
  parse_defaults();
  // When an exclusion holds, nothing is set and the hook is not asked.
  if (some_exclusion_holds("multilib exclusions %qs is invalid", option_holds))
    return;
  const char *selection = spec(SPEC_MULTILIB);
  const char *reuse = spec(SPEC_MULTILIB_REUSE);
  // The reuse entries are read after the selection entries, from one buffer freed below.
  char *list = concat_strings(selection, reuse, nullptr);
  const char *dir = nullptr;
  const char *p = list;
  bool chose_dir = false;
  const char *path;
  size_t path_length;
  bool malformed;
  while (next_entry_path(&p, &path, &path_length, &malformed)) {
    if (malformed)
      fatal_error(0, "multilib select %qs %qs is invalid", selection, reuse);
    const char *path_end = path + path_length;
    // ok: every option holds or is a non-negated default; default_ok: every option holds outright.
    bool ok = true, default_ok = true;
    entry_option option;
    while (next_entry_option(&p, &option, &malformed)) {
      // After a failure the remaining options are still read so P reaches the entry's ';'.
      if (!ok)
        continue;
      if (option_holds(option))
        continue;
      default_ok = false;
      if (!option.negated && is_default(option.text, option.length))
        continue;
      ok = false;
    }
    if (malformed)
      fatal_error(0, "multilib select %qs %qs is invalid", selection, reuse);
    // PATH is "DIR[:OSDIR[:MULTIARCH]]"; "lib64:../lib64:arch" gives "lib64", "../lib64" and
    // "arch".
    const char *colon = (const char *)memchr(path, ':', (size_t)(path_end - path));
    const char *dir_end = colon ? colon : path_end;
    // The first acceptable entry gives the directory; "." leaves it null.
    if (ok && !chose_dir) {
      chose_dir = true;
      if (!(dir_end - path == 1 && path[0] == '.'))
        dir = copy_part(path, dir_end);
    }
    // The first entry whose options all hold and whose PATH has a colon gives the OS directory,
    // "." when empty, and ends the scan, so the directory may come from an earlier entry.
    if (default_ok && colon) {
      const char *os_start = colon + 1;
      const char *second = (const char *)memchr(os_start, ':', (size_t)(path_end - os_start));
      const char *os_end = second ? second : path_end;
      search_paths().multilib_os_dir =
          os_end > os_start ? copy_part(os_start, os_end) : strdup_or_die(".");
      if (second)
        search_paths().multiarch_dir = copy_part(second + 1, path_end);
      break;
    }
  }
  free(list);
  const char *chosen = target_option_hooks.choose_multilib(
      cmdline().switches.address(), cmdline().n_switches(), dir, spec(SPEC_MULTILIB_DEFAULTS),
      selection, spec(SPEC_MULTILIB_MATCHES), spec(SPEC_MULTILIB_EXCLUSIONS), reuse);
  // The driver owns its results; a hook answers with a text of its own.
  if (chosen != dir) {
    free((void *)dir);
    chosen = chosen ? strdup_or_die(chosen) : nullptr;
  }
  // When the hook returns DIR itself, that copy passes straight to search_paths().
  search_paths().multilib_dir = chosen;
  // A "." OS directory without a directory is dropped; a directory without an OS directory lends
  // it a copy, so "lib64" alone gives both as "lib64".
  if (!search_paths().multilib_dir && search_paths().multilib_os_dir &&
      strcmp(search_paths().multilib_os_dir, ".") == 0) {
    free((void *)search_paths().multilib_os_dir);
    search_paths().multilib_os_dir = nullptr;
  } else if (search_paths().multilib_dir && !search_paths().multilib_os_dir)
    search_paths().multilib_os_dir = strdup_or_die(search_paths().multilib_dir);
}

// Only the selection entries are listed: with an empty extra spec, "lib64 m64;" prints
// "lib64;@m64".
void print_multilib_info(FILE *out)
{
  parse_defaults();
  const char *selection = spec(SPEC_MULTILIB);
  const char *p = selection;
  const char *last_path = nullptr;
  size_t last_path_length = 0;
  vec<entry_option> required;
  const char *path;
  size_t path_length;
  bool malformed;
  while (next_entry_path(&p, &path, &path_length, &malformed)) {
    if (malformed)
      fatal_error(0, "multilib select %qs is invalid", selection);
    required.truncate(0);
    bool negated_default = false;
    entry_option option;
    while (next_entry_option(&p, &option, &malformed)) {
      if (!option.negated)
        required.safe_push(option);
      else if (is_default(option.text, option.length))
        negated_default = true;
    }
    if (malformed)
      fatal_error(0, "multilib select %qs is invalid", selection);

    // Names compare in full; a '!' of the exclusion is not looked at.
    auto among_entry = [&required](const entry_option &option) {
      if (is_default(option.text, option.length))
        return true;
      for (const entry_option &r : required)
        if (r.length == option.length && memcmp(r.text, option.text, r.length) == 0)
          return true;
      return false;
    };
    // Entries whose PATH starts with ".:" but not ".::" are not listed.
    bool skip = path_length >= 2 && path[0] == '.' && path[1] == ':' &&
                !(path_length >= 3 && path[2] == ':');
    if (!skip && some_exclusion_holds("multilib exclusion %qs is invalid", among_entry))
      skip = true;
    // Only the previously printed PATH is compared, so repeats that are not adjacent are still
    // printed.
    if (!skip && last_path && last_path_length == path_length &&
        memcmp(last_path, path, path_length) == 0)
      skip = true;
    // An entry whose required options are all defaults is left out unless it negates a default; an
    // entry with no required options is printed.
    if (!skip && !required.is_empty() && !negated_default) {
      bool all_default = true;
      for (const entry_option &r : required)
        if (!is_default(r.text, r.length))
          all_default = false;
      skip = all_default;
    }
    if (skip)
      continue;
    last_path = path;
    last_path_length = path_length;

    const char *colon = (const char *)memchr(path, ':', path_length);
    // Only the DIR part before the first colon is printed.
    fprintf(out, "%.*s;", (int)((colon ? colon : path + path_length) - path), path);
    for (const entry_option &r : required)
      fprintf(out, "@%.*s", (int)r.length, r.text);
    // Every word of the extra spec is added to each printed line.
    const char *extra = spec(SPEC_MULTILIB_EXTRA);
    for (;;) {
      while (*extra == ' ')
        extra++;
      if (!*extra)
        break;
      const char *start = extra;
      while (*extra && *extra != ' ')
        extra++;
      fprintf(out, "@%.*s", (int)(extra - start), start);
    }
    fputc('\n', out);
  }
  required.discard_storage();
}
