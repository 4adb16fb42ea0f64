/*
 * Keeps ordered lists of directory prefixes and finds a named file under the first prefix that
 * holds it. Prefixes go in at the front or back through insert_tool_prefix, which copies each one
 * and raises the list's longest length. A search sizes its one candidate buffer from that length.
 * A static flag traces searches and splits on standard error.
 */
#include "wrappers/tool-search.h"

#include "util/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static bool find_debug;

void set_find_debug(bool on)
{
  find_debug = on;
}

char *find_file_on_tool_path(const tool_search_path &list, const char *name, int mode)
{
  if (find_debug)
    fprintf(stderr, "Looking for '%s'\n", name);
  if (name[0] == '/') {
    bool found = access(name, mode) == 0;
    if (find_debug)
      fprintf(stderr, found ? "  - found: absolute path\n"
                            : "  - failed to locate using absolute path\n");
    return found ? strdup_or_die(name) : nullptr;
  }
  if (!list.first) {
    if (find_debug)
      fprintf(stderr, "  - failed: no entries in prefix list\n");
    return nullptr;
  }
  // Room for the longest prefix, the name and the NUL, so concat_into fits every candidate without
  // reallocating.
  char *candidate = (char *)alloc_or_die(list.longest + strlen(name) + 1);
  for (const tool_search_entry *entry = list.first; entry; entry = entry->next) {
    concat_into(candidate, entry->prefix, name, nullptr);
    struct stat st;
    // A match hands this buffer to the caller to free; directories are skipped, since they can
    // pass X_OK.
    if (stat(candidate, &st) == 0 && !S_ISDIR(st.st_mode) && access(candidate, mode) == 0)
      return candidate;
  }
  free(candidate);
  return nullptr;
}

void insert_tool_prefix(tool_search_path &list, const char *prefix, bool at_front)
{
  int len = (int)strlen(prefix);
  if (len > list.longest)
    list.longest = len;
  tool_search_entry *entry = (tool_search_entry *)alloc_or_die(sizeof(tool_search_entry));
  entry->prefix = strdup_or_die(prefix);
  if (at_front) {
    entry->next = list.first;
    list.first = entry;
    return;
  }
  entry->next = nullptr;
  // Walks to the null link at the tail so the new entry keeps insertion order.
  tool_search_entry **last = &list.first;
  while (*last)
    last = &(*last)->next;
  *last = entry;
}

void append_tool_prefix(tool_search_path &list, const char *prefix)
{
  insert_tool_prefix(list, prefix, false);
}

void prepend_tool_prefix(tool_search_path &list, const char *prefix)
{
  insert_tool_prefix(list, prefix, true);
}

void split_into_tool_prefixes(const char *text, tool_search_path &list)
{
  if (find_debug)
    fprintf(stderr, "Convert string '%s' into prefixes, separator = '%c'\n", text, ':');
  const char *element = text;
  for (;;) {
    const char *end = strchrnul(element, ':');
    size_t len = end - element;
    // For "a::b" the middle element is empty and becomes "./".
    char *prefix = len == 0 ? strdup_or_die("./") : strndup_or_die(element, len);
    if (prefix[strlen(prefix) - 1] != '/')
      prefix = reconcat_strings(prefix, prefix, "/", nullptr);
    if (find_debug)
      fprintf(stderr, "  - add prefix: %s\n", prefix);
    append_tool_prefix(list, prefix);
    free(prefix);
    // Stops after the element that ends at the terminator; a trailing ':' yields one more empty
    // element first.
    if (!*end)
      return;
    element = end + 1;
  }
}

void tool_prefixes_from_env(const char *variable, tool_search_path &list)
{
  const char *value = getenv(variable);
  if (value)
    split_into_tool_prefixes(value, list);
}
