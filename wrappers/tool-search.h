// The archive wrappers' file search: ordered lists of directory prefixes in
// which the plug-in and the real archive tool are looked for.
#pragma once

struct tool_search_entry {
  char *prefix;  // an owned copy that always ends in '/'
  tool_search_entry *next;
};

struct tool_search_path {
  tool_search_entry *first = nullptr;
  int longest = 0;  // length of the longest prefix added, which sizes a search's buffer
};

// Turns on the trace of find_file_on_tool_path and split_into_tool_prefixes
// on standard error.
void set_find_debug(bool on);

// A new text naming an existing file that passes access() with `mode` (R_OK
// or X_OK): an absolute name is tested as it is; otherwise the first prefix of
// `list` under which `name` is such a file and not a directory. Null when none.
char *find_file_on_tool_path(const tool_search_path &list, const char *name, int mode);

void insert_tool_prefix(tool_search_path &list, const char *prefix, bool at_front);
void append_tool_prefix(tool_search_path &list, const char *prefix);
void prepend_tool_prefix(tool_search_path &list, const char *prefix);

// Appends one prefix per ':'-separated element of `text`; an empty element
// (leading, doubled or trailing ':') is the current directory "./", and a
// '/' is added where an element lacks one.
void split_into_tool_prefixes(const char *text, tool_search_path &list);
// split_into_tool_prefixes of the variable's value, when it is set.
void tool_prefixes_from_env(const char *variable, tool_search_path &list);
