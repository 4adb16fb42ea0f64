/*
 * Keeps the run's three ordered prefix lists in one process-wide search_state and answers lookups
 * over them. Configured paths pass through relocate_install_path as they are inserted, so they
 * follow the install prefix in effect at that moment. walk_prefix_dirs forms candidate directories
 * from each entry plus machine, multilib and multiarch suffixes and hands them to a callback;
 * find_file_in_prefixes and join_search_list are such callbacks. derive_install_prefixes computes
 * where the driver really runs from, and add_install_prefixes must run before configured prefixes
 * are added for them to be relocated to it.
 */
#include "vorq/driver-paths.h"

#include "util/alloc.h"
#include "util/filenames.h"
#include "util/relative-prefix.h"
#include "vorq/diagnostic.h"
#include "vorq/driver.h"
#include "vorq-config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static search_state search_state_of_run;

search_state &search_paths()
{
  return search_state_of_run;
}

// Owned strings are freed before the assignment, which would otherwise lose the pointers;
// target_system_root is not freed here.
void search_state::reset()
{
  clear_search_list(&exec_prefixes);
  clear_search_list(&startfile_prefixes);
  clear_search_list(&include_prefixes);
  free((void *)target_sysroot_suffix);
  free((void *)target_sysroot_hdrs_suffix);
  *this = search_state();
}

// machine_suffix has two components, which add_configured_prefixes relies on when it climbs back
// out of the exec prefix.
const char *const machine_suffix = VORQ_TARGET_MACHINE "/" VORQ_VERSION "/";
const char *const just_machine_suffix = VORQ_TARGET_MACHINE "/";
const char *const standard_bindir_prefix = VORQ_INSTALL_PREFIX "/bin/";
const char *const standard_exec_prefix = VORQ_INSTALL_PREFIX "/lib/vorq15/vorq/";
const char *const standard_libexec_prefix = VORQ_INSTALL_PREFIX "/libexec/vorq15/vorq/";

// Null until set_install_prefix runs, in which case install_prefix reports the configured prefix.
static char *relocation_prefix = nullptr;

const char *install_prefix(void)
{
  return relocation_prefix ? relocation_prefix : VORQ_INSTALL_PREFIX;
}

void set_install_prefix(const char *text, size_t length)
{
  // Replacing the prefix frees the previous copy, so pointers obtained earlier from install_prefix
  // become invalid.
  free(relocation_prefix);
  relocation_prefix = strndup_or_die(text, length);
}

// Repeats while the result starts with '@' or '$', so a value that itself begins with one is
// expanded in turn. The key runs up to the first '/' or the end. For "@VORQ/lib", VORQ_ROOT is
// read, and if it is unset the result is install_prefix() followed by "/lib".
char *lookup_prefix_key(const char *path)
{
  char *result = strdup_or_die(path);
  while (result[0] == '@' || result[0] == '$') {
    const char *rest = strchrnul(result + 1, '/');
    char *key = strndup_or_die(result + 1, rest - (result + 1));
    const char *value;
    if (result[0] == '@') {
      char *variable = concat_strings(key, "_ROOT", nullptr);
      value = getenv(variable);
      free(variable);
      if (!value)
        value = install_prefix();
    } else {
      value = getenv(key);
      if (!value)
        value = VORQ_INSTALL_PREFIX;
    }
    free(key);
    char *expanded = concat_strings(value, rest, nullptr);
    free(result);
    result = expanded;
  }
  return result;
}

// Removes "dir/../" pairs from the left while the directory before the ".."
// cannot be entered: a path through a directory that exists must keep its
// spelling, since that directory may be a link.
static void fold_parent_steps(char *path)
{
  size_t from = 0;
  for (;;) {
    // The first "/../" whose preceding directory is accessible ends all folding, including any
    // later ones.
    char *step = strstr(path + from, "/../");
    if (!step)
      return;
    size_t at = step - path;
    if (at > 0) {
      char *dir = strndup_or_die(path, at);
      bool accessible = access(dir, X_OK) == 0;
      free(dir);
      if (accessible)
        return;
    }
    size_t start = at;
    while (start > 0 && path[start - 1] != '/')
      start--;
    size_t length = at - start;
    // A ".." component, or an empty one as in a leading "/../", is never removed; the scan steps
    // past it.
    bool removable = length > 0 && !(length == 2 && path[start] == '.' && path[start + 1] == '.');
    if (removable && length == 1 && path[start] == '.') {
      // "x/./../" is "x/../": the component before the "." goes too.
      if (start < 2) {
        removable = false;
      } else {
        size_t before = start - 1;
        while (before > 0 && path[before - 1] != '/')
          before--;
        size_t before_length = start - 1 - before;
        removable = before_length > 0 &&
                    !(before_length == 2 && path[before] == '.' && path[before + 1] == '.');
        start = before;
      }
    }
    if (!removable) {
      from = at + 3;
      continue;
    }
    // For "/a/b/../c" with "/a/b" inaccessible: at is 4 and start is 3, so "b/../" is removed,
    // leaving "/a/c".
    memmove(path + start, step + 4, strlen(step + 4) + 1);
    // Scanning resumes at the slash before the join, so a "/../" formed by the removal is seen.
    // For example, "/a/b/../../c" becomes "/a/../c", and the new "/../" at index 2 is folded next.
    from = start > 0 ? start - 1 : 0;
  }
}

char *relocate_install_path(const char *path, const char *component)
{
  const char *prefix = install_prefix();
  size_t length = strlen(prefix);
  char *result;
  // The prefix must be followed by '/' or the end, so "/usr/lib" does not match a prefix
  // "/usr/li".
  if (component && strncmp(path, prefix, length) == 0 &&
      (path[length] == '/' || path[length] == '\0')) {
    // A component starting with '$' is an environment variable name; any other component becomes
    // "@component", read as component_ROOT. With no such variable the install prefix is put back,
    // so the path only gets folded.
    char *keyed = component[0] == '$' ? concat_strings(component, path + length, nullptr)
                                      : concat_strings("@", component, path + length, nullptr);
    result = lookup_prefix_key(keyed);
    free(keyed);
  } else {
    result = strdup_or_die(path);
  }
  fold_parent_steps(result);
  return result;
}

void add_search_prefix(search_path_list *list, const char *prefix, const char *component,
                       int priority, int machine_suffix_mode, int os_multilib)
{
  // The list is ordered by priority, so the walk may start after any entry
  // whose priority is not above the new one.
  search_path_entry **link = &list->first;
  // Both shortcuts are valid only because the list stays sorted. When last qualifies, the entry is
  // appended. For priorities 0,0,1 and a new 0, last_front (the second 0) is the start point, and
  // the walk stops before the 1.
  if (list->last && list->last->priority <= priority)
    link = &list->last->next;
  else if (list->last_front && list->last_front->priority <= priority)
    link = &list->last_front->next;
  while (*link && priority >= (*link)->priority)
    link = &(*link)->next;
  search_path_entry *entry = (search_path_entry *)alloc_or_die(sizeof(search_path_entry));
  entry->prefix = relocate_install_path(prefix, component);
  entry->next = *link;
  entry->machine_suffix_mode = machine_suffix_mode;
  entry->priority = priority;
  entry->os_multilib = os_multilib;
  *link = entry;
  if (!entry->next)
    list->last = entry;
  // last_front marks the final entry of the non-positive run, which is true only when the next
  // entry is positive or absent.
  if (priority <= 0 && (!entry->next || entry->next->priority > 0))
    list->last_front = entry;
  // Used to size walk buffers; it only grows until the list is cleared.
  int length = (int)strlen(entry->prefix);
  if (length > list->longest_prefix_length)
    list->longest_prefix_length = length;
}

void clear_search_list(search_path_list *list)
{
  while (search_path_entry *entry = list->first) {
    list->first = entry->next;
    // Each prefix was allocated by relocate_install_path, so the list owns it.
    free(entry->prefix);
    free(entry);
  }
  list->longest_prefix_length = 0;
  list->last = nullptr;
  list->last_front = nullptr;
}

void add_prefix_under_sysroot(const char *prefix, const char *component)
{
  if (prefix[0] != '/')
    fatal_error(0, "system path %qs is not absolute", prefix);
  char *path;
  if (search_paths().target_system_root) {
    size_t root_length = strlen(search_paths().target_system_root);
    // A trailing '/' on the root is dropped because the prefix starts with one. For root "/sys/",
    // no suffix and prefix "/usr/lib/", the result is "/sys/usr/lib/".
    if (root_length > 0 && search_paths().target_system_root[root_length - 1] == '/')
      root_length--;
    char *root = strndup_or_die(search_paths().target_system_root, root_length);
    path = concat_strings(
        root, search_paths().target_sysroot_suffix ? search_paths().target_sysroot_suffix : "",
        prefix, nullptr);
    free(root);
    // Paths under the system root are relocated by the VORQ key regardless of the component the
    // caller passed.
    component = "VORQ";
  } else {
    path = strdup_or_die(prefix);
  }
  add_search_prefix(&search_paths().startfile_prefixes, path, component, 1, 0, 1);
  free(path);
}

static char *subdir_or_null(const char *dir)
{
  // "." counts as no subdirectory, matching the null case.
  if (!dir || strcmp(dir, ".") == 0)
    return nullptr;
  return concat_strings(dir, "/", nullptr);
}

static size_t text_length(const char *text)
{
  return text ? strlen(text) : 0;
}

void *walk_prefix_dirs(search_path_list *list, bool use_multilib, size_t extra_space,
                       prefix_dir_callback callback, void *data)
{
  char *multi_dir = use_multilib ? subdir_or_null(search_paths().multilib_dir) : nullptr;
  char *multi_os_dir = use_multilib ? subdir_or_null(search_paths().multilib_os_dir) : nullptr;
  char *multiarch = subdir_or_null(search_paths().multiarch_dir);
  bool skip_multi = false;
  bool skip_multi_os = false;

  // The buffer holds the longest prefix plus the longest tail ever tried, plus extra_space for the
  // callback to append into.
  size_t longest_suffix = strlen(machine_suffix) + text_length(multi_dir);
  if (text_length(multiarch) > longest_suffix)
    longest_suffix = text_length(multiarch);
  if (text_length(multi_os_dir) > longest_suffix)
    longest_suffix = text_length(multi_os_dir);
  char *path = (char *)alloc_or_die(list->longest_prefix_length + extra_space + longest_suffix + 1);

  void *answer = nullptr;
  // At most two passes run. The first uses the multilib directories. If nothing is found and one
  // of them was set, the second drops the ones that were set and skips the tries that would only
  // repeat the first pass.
  for (;;) {
    char *suffix = concat_strings(machine_suffix, multi_dir ? multi_dir : "", nullptr);
    char *bare_suffix = concat_strings(just_machine_suffix, multi_dir ? multi_dir : "", nullptr);
    for (search_path_entry *entry = list->first; entry && !answer; entry = entry->next) {
      size_t length = strlen(entry->prefix);
      memcpy(path, entry->prefix, length);
      // Each try overwrites the tail after the prefix, so earlier callback writes into the buffer
      // do not carry over.
      auto attempt = [&](const char *tail) {
        strcpy(path + length, tail);
        answer = callback(path, data);
        return answer != nullptr;
      };
      if (!skip_multi && attempt(suffix))
        break;
      if (entry->machine_suffix_mode == 2 && !skip_multi && attempt(bare_suffix))
        break;
      // Entries with a machine_suffix_mode other than 0 are tried only with machine suffixes.
      if (entry->machine_suffix_mode != 0)
        continue;
      if (multiarch && attempt(multiarch))
        break;
      if (entry->os_multilib) {
        if (!skip_multi_os && attempt(multi_os_dir ? multi_os_dir : ""))
          break;
      } else if (!skip_multi && attempt(multi_dir ? multi_dir : "")) {
        break;
      }
    }
    free(suffix);
    free(bare_suffix);
    if (answer || (!multi_dir && !multi_os_dir))
      break;
    if (multi_dir) {
      free(multi_dir);
      multi_dir = nullptr;
    } else {
      skip_multi = true;
    }
    if (multi_os_dir) {
      free(multi_os_dir);
      multi_os_dir = nullptr;
    } else {
      skip_multi_os = true;
    }
  }
  free(multi_dir);
  free(multi_os_dir);
  free(multiarch);
  // A callback that returns the buffer hands its ownership to the caller; any other answer leaves
  // the buffer to be freed here.
  if (answer != path)
    free(path);
  return answer;
}

bool is_directory(const char *path)
{
  size_t length = strlen(path);
  // Appending "/." makes stat fail unless the path is a directory that can be entered: "lib" and
  // "lib/" both probe "lib/.".
  const char *slash = length > 0 && path[length - 1] == '/' ? "" : "/";
  char *probe = concat_strings(path, slash, ".", nullptr);
  struct stat st;
  bool directory = stat(probe, &st) == 0 && S_ISDIR(st.st_mode);
  free(probe);
  return directory;
}

struct file_lookup {
  const char *name;
  int mode;
};

static void *file_at_path(char *path, void *data)
{
  const file_lookup *lookup = (const file_lookup *)data;
  // Uses the extra_space that find_file_in_prefixes reserved as strlen(name) + 1.
  strcat(path, lookup->name);
  if (access(path, lookup->mode) != 0)
    return nullptr;
  // access with X_OK also succeeds on searchable directories, so those are rejected separately.
  if (lookup->mode == X_OK) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
      return nullptr;
  }
  return path;
}

char *find_file_in_prefixes(search_path_list *list, const char *name, int mode, bool use_multilib)
{
  // An absolute name skips the list and needs only to pass access.
  if (name[0] == '/')
    return access(name, mode) == 0 ? strdup_or_die(name) : nullptr;
  file_lookup lookup = {name, mode};
  return (char *)walk_prefix_dirs(list, use_multilib, strlen(name) + 1, file_at_path, &lookup);
}

char *find_program_in_prefixes(const char *name)
{
  static const char *const fixed_programs[][2] = {
      {"as", VORQ_INSTALL_PREFIX "/bin/as"},
      {"ld", VORQ_INSTALL_PREFIX "/bin/ld"},
  };
  // A fixed path wins only when it is executable; otherwise the exec list is searched without
  // multilib directories.
  for (const auto &fixed : fixed_programs)
    if (strcmp(name, fixed[0]) == 0 && access(fixed[1], X_OK) == 0)
      return strdup_or_die(fixed[1]);
  return find_file_in_prefixes(&search_paths().exec_prefixes, name, X_OK, false);
}

struct joined_dirs {
  char *text;
  bool only_existing;
  bool any;
};

// Always returns null, so the walk visits every candidate instead of stopping at the first one.
static void *append_search_dir(char *path, void *data)
{
  joined_dirs *joined = (joined_dirs *)data;
  if (joined->only_existing && !is_directory(path))
    return nullptr;
  joined->text =
      reconcat_strings(joined->text, joined->text, joined->any ? ":" : "", path, nullptr);
  joined->any = true;
  return nullptr;
}

char *join_search_list(search_path_list *list, const char *leading, bool only_existing,
                       bool use_multilib)
{
  joined_dirs joined = {concat_strings(leading, "=", nullptr), only_existing, false};
  walk_prefix_dirs(list, use_multilib, 0, append_search_dir, &joined);
  return joined.text;
}

void derive_install_prefixes(const char *argv0, const char *env_exec_prefix, bool literal,
                             install_prefixes *out)
{
  char *(*derive)(const char *, const char *, const char *) =
      literal ? derive_relative_prefix_literal : derive_relative_prefix;
  out->derived_from_program = false;
  // derived_from_program stays false on this path, so only a prefix derived from argv0 is reported
  // as such.
  if (env_exec_prefix) {
    out->exec_prefix = strdup_or_die(env_exec_prefix);
    // Relocated as for a program inside the exec prefix directory: the
    // directory itself, not its parent, is what stands for the configured one.
    size_t length = strlen(env_exec_prefix);
    const char *slash = length > 0 && env_exec_prefix[length - 1] == '/' ? "" : "/";
    char *program = concat_strings(env_exec_prefix, slash, path_basename(argv0), nullptr);
    out->libexec_prefix = derive(program, standard_exec_prefix, standard_libexec_prefix);
    free(program);
  } else {
    out->exec_prefix = derive(argv0, standard_bindir_prefix, standard_exec_prefix);
    out->libexec_prefix = derive(argv0, standard_bindir_prefix, standard_libexec_prefix);
    out->derived_from_program = out->exec_prefix != nullptr;
  }
  // The fallback keeps libexec_prefix non-null whenever derivation fails.
  if (!out->libexec_prefix)
    out->libexec_prefix = strdup_or_die(standard_libexec_prefix);
}

void free_install_prefixes(install_prefixes *prefixes)
{
  free(prefixes->exec_prefix);
  free(prefixes->libexec_prefix);
  prefixes->exec_prefix = nullptr;
  prefixes->libexec_prefix = nullptr;
}

// The length of `path` without a final component `name` and the '/'s around it,
// or 0 when the final component is something else.
static size_t cut_last_component(const char *path, size_t length, const char *name)
{
  // For "/x/lib/vorq/" and "vorq", the trailing '/' is skipped, "vorq" matches, and the result is
  // the length of "/x/lib".
  while (length > 0 && path[length - 1] == '/')
    length--;
  size_t start = length;
  while (start > 0 && path[start - 1] != '/')
    start--;
  if (length - start != strlen(name) || strncmp(path + start, name, length - start) != 0)
    return 0;
  while (start > 0 && path[start - 1] == '/')
    start--;
  return start;
}

void add_install_prefixes(const install_prefixes *prefixes)
{
  const char *exec_prefix = prefixes->exec_prefix;
  if (!exec_prefix)
    return;
  size_t length = strlen(exec_prefix);
  // The install prefix drops a trailing "lib/vorq" only when both components match exactly:
  // "/opt/v/lib/vorq/" gives "/opt/v", and anything else keeps the whole exec prefix.
  size_t without_vorq = cut_last_component(exec_prefix, length, "vorq");
  size_t without_lib = without_vorq ? cut_last_component(exec_prefix, without_vorq, "lib") : 0;
  // This comes before the two insertions so that their relocation uses the new install prefix.
  set_install_prefix(exec_prefix, without_lib ? without_lib : length);
  add_search_prefix(&search_paths().exec_prefixes, prefixes->libexec_prefix, "VORQ", 1, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, exec_prefix, "VORQ", 1, 0, 0);
}

void add_path_variable(const char *value, search_path_list *list, search_path_list *also,
                       int os_multilib)
{
  if (!value)
    return;
  const char *element = value;
  for (;;) {
    const char *end = strchrnul(element, ':');
    size_t length = end - element;
    char *dir;
    // An empty element, including one after a trailing ':', becomes "./"; "/a::/b/" adds "/a/",
    // "./", "/b/".
    if (length == 0)
      dir = strdup_or_die("./");
    else if (element[length - 1] == '/')
      dir = strndup_or_die(element, length);
    else {
      char *bare = strndup_or_die(element, length);
      dir = concat_strings(bare, "/", nullptr);
      free(bare);
    }
    // The null component means these directories are only folded, never relocated.
    add_search_prefix(list, dir, nullptr, 1, 0, os_multilib);
    if (also)
      add_search_prefix(also, dir, nullptr, 1, 0, os_multilib);
    free(dir);
    if (!*end)
      return;
    element = end + 1;
  }
}

void add_configured_prefixes(const char *exec_prefix)
{
  if (!exec_prefix) {
    add_search_prefix(&search_paths().exec_prefixes, standard_libexec_prefix, "VORQ", 1, 1, 0);
    add_search_prefix(&search_paths().exec_prefixes, standard_libexec_prefix, "VQTOOLS", 1, 2, 0);
    add_search_prefix(&search_paths().exec_prefixes, standard_exec_prefix, "VQTOOLS", 1, 2, 0);
    add_search_prefix(&search_paths().startfile_prefixes, standard_exec_prefix, "VQTOOLS", 1, 1, 0);
  }
  // Five ".." steps undo the machine suffix and the three components of the standard exec prefix
  // below the install prefix, so with the standard prefix tool_dir names "<prefix>/<machine>/".
  // Folding keeps the ".." steps whenever those directories exist.
  char *tool_dir = concat_strings(exec_prefix ? exec_prefix : standard_exec_prefix, machine_suffix,
                                  "../../../../../", just_machine_suffix, nullptr);
  char *tool_bin = concat_strings(tool_dir, "bin/", nullptr);
  char *tool_lib = concat_strings(tool_dir, "lib/", nullptr);
  add_search_prefix(&search_paths().exec_prefixes, tool_bin, "VQTOOLS", 1, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, tool_lib, "VQTOOLS", 1, 0, 1);
  free(tool_dir);
  free(tool_bin);
  free(tool_lib);
}
