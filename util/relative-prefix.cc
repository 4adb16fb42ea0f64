/*
 * Works out where a configured install directory lies relative to where the running program really
 * is. Paths are split into components that each keep their trailing slashes, and directories are
 * compared component by component as exact strings. derive_prefix finds the program on PATH,
 * optionally resolves links, drops the file name, and returns null when the remaining directory
 * equals bin_dir. Otherwise it counts the leading components bin_dir and target_dir share, then
 * joins the program's directory, one "../" per unshared bin_dir component, and the unshared rest
 * of target_dir. Every component array it builds is freed before it returns.
 */
#include "util/relative-prefix.h"

#include "util/alloc.h"
#include "util/filenames.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

char **split_path_components(const char *path, int *count)
{
  *count = 0;
  if (!path || !*path)
    return nullptr;
  // Counts first so the array is allocated once; a leading '/' forms its own component because the
  // first scan finds no non-slash byte before it.
  int n = 0;
  for (const char *q = path; *q;) {
    while (*q && *q != '/')
      q++;
    while (*q == '/')
      q++;
    n++;
  }
  // One extra slot for the null that free_path_components stops at.
  char **components = (char **)alloc_or_die((n + 1) * sizeof(char *));
  const char *start = path;
  for (int i = 0; i < n; i++) {
    const char *q = start;
    while (*q && *q != '/')
      q++;
    while (*q == '/')
      q++;
    components[i] = strndup_or_die(start, q - start);
    start = q;
  }
  components[n] = nullptr;
  *count = n;
  return components;
}

void free_path_components(char **components)
{
  if (!components)
    return;
  for (char **c = components; *c; c++)
    free(*c);
  free(components);
}

static bool is_executable_file(const char *path)
{
  struct stat st;
  // The stat check rejects directories, which can pass access with X_OK.
  return access(path, X_OK) == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A bare program name as the shell found it: the first PATH entry holding an
// executable regular file of that name; else the name unchanged. New text.
static char *locate_on_path(const char *program)
{
  const char *path = getenv("PATH");
  if (strchr(program, '/') || !path)
    return strdup_or_die(program);
  const char *element = path;
  for (;;) {
    const char *end = strchrnul(element, ':');
    size_t len = end - element;
    // An empty PATH element, as from a leading ':' or "::", stands for the current directory.
    char *dir = len == 0 ? strdup_or_die("./") : strndup_or_die(element, len);
    // A '/' is added only when the element lacks one; "./" already ends in it.
    const char *slash = len > 0 && dir[len - 1] != '/' ? "/" : "";
    char *candidate = concat_strings(dir, slash, program, nullptr);
    free(dir);
    if (is_executable_file(candidate))
      return candidate;
    free(candidate);
    if (!*end)
      return strdup_or_die(program);
    element = end + 1;
  }
}

// The program's directory components, UP times "../", then the target's
// components, measured first and copied once: a path of many thousand
// components costs no more than its length.
static char *join_relocated_prefix(char *const *prog, int prog_count, int up, char *const *target,
                                   int target_count)
{
  // Three bytes per "../": with up 2 and components totalling 20 bytes, 26 bytes plus the NUL.
  size_t length = 3 * (size_t)up;
  for (int i = 0; i < prog_count; i++)
    length += strlen(prog[i]);
  for (int i = 0; i < target_count; i++)
    length += strlen(target[i]);
  char *result = (char *)alloc_or_die(length + 1);
  char *end = result;
  for (int i = 0; i < prog_count; i++)
    end = stpcpy(end, prog[i]);
  for (int i = 0; i < up; i++)
    end = stpcpy(end, "../");
  for (int i = 0; i < target_count; i++)
    end = stpcpy(end, target[i]);
  *end = '\0';
  return result;
}

static char *derive_prefix(const char *program, const char *bin_dir, const char *target_dir,
                           bool resolve_links)
{
  if (!program || !bin_dir || !target_dir)
    return nullptr;
  char *found = locate_on_path(program);
  char *full = resolve_links ? real_path_dup(found) : strdup_or_die(found);
  free(found);
  int prog_count, bin_count, target_count;
  char **prog = split_path_components(full, &prog_count);
  free(full);
  char **bin = split_path_components(bin_dir, &bin_count);
  char **target = split_path_components(target_dir, &target_count);
  char *result = nullptr;

  // The program's own name is not part of its directory.
  if (prog_count > 0) {
    prog_count--;
    free(prog[prog_count]);
    prog[prog_count] = nullptr;
  }
  // When the program path was only its name, it counts as the configured place and the result is
  // null; otherwise the directory must match bin_dir component for component, trailing slashes
  // included, so "bin" and "bin/" differ.
  bool at_configured_place = prog_count == 0;
  if (prog_count == bin_count) {
    at_configured_place = true;
    for (int i = 0; i < prog_count && at_configured_place; i++)
      at_configured_place = strcmp(prog[i], bin[i]) == 0;
  }
  int shared = 0;
  while (shared < bin_count && shared < target_count && strcmp(bin[shared], target[shared]) == 0)
    shared++;

  // With no shared leading component there is no common root to climb to, so the result stays
  // null.
  if (!at_configured_place && shared > 0)
    result = join_relocated_prefix(prog, prog_count, bin_count - shared, target + shared,
                                   target_count - shared);
  free_path_components(prog);
  free_path_components(bin);
  free_path_components(target);
  return result;
}

char *derive_relative_prefix(const char *program, const char *bin_dir, const char *target_dir)
{
  return derive_prefix(program, bin_dir, target_dir, true);
}

char *derive_relative_prefix_literal(const char *program, const char *bin_dir,
                                     const char *target_dir)
{
  return derive_prefix(program, bin_dir, target_dir, false);
}
