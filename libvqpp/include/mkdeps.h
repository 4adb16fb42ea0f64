// Dependency output: the targets a translation unit makes, the files it read
// and the modules it provides and imports, written as make rules or as a
// module-dependency JSON record when the reader is closed. A compact saved
// form of the file list travels inside precompiled headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct preproc_reader;

// A growable list of owned texts: 16 slots on the first addition, doubling.
struct dep_text_list {
  char **m_items;
  size_t m_count;
  size_t m_capacity;
};

struct vpath_entry {
  char *m_text;
  size_t m_length;
};

struct dep_writer {
  dep_text_list m_targets;
  // The first m_quote_mark targets are written unquoted.
  uint16_t m_quote_mark;
  dep_text_list m_deps;  // the first is the main file
  char *m_primary_output;
  dep_text_list m_outputs;
  vpath_entry *m_vpath;
  size_t m_vpath_count;
  size_t m_vpath_capacity;
  dep_text_list m_module_imports;
  char *m_module_name;
  char *m_cmi_name;
  bool m_is_header_unit;
  bool m_is_exported;
};

dep_writer *deps_new();
void deps_release(dep_writer *deps);

void deps_add_target(dep_writer *deps, const char *name, bool quote);
// The object file named after the source ("-" for standard input), when no
// target was given.
void deps_add_default_target(dep_writer *deps, const char *source);
void deps_add_dep(dep_writer *deps, const char *name);
// A ':'-separated list of directories whose prefix is dropped from names.
void deps_add_vpath(dep_writer *deps, const char *text);
void deps_add_output(dep_writer *deps, const char *name, bool primary);
void deps_add_module_target(dep_writer *deps, const char *module, const char *cmi,
                            bool is_header_unit, bool is_exported);
void deps_add_module_dep(dep_writer *deps, const char *module);

// Make rules for the reader's dependencies; lines wrap before `limit`
// columns (0: no wrapping). Names with a line break are refused, with an
// error, since make would read the rest as a new line of the makefile.
void write_make_rules(preproc_reader *reader, FILE *stream, unsigned limit);
void write_p1689_json(const dep_writer *deps, FILE *stream);

// The saved file list: 0 on success, -1 on a read or write failure or on
// data that cannot be a saved list. Entries equal to `own_name` are not
// added; with a null own name nothing is.
int deps_save(const dep_writer *deps, FILE *stream);
int deps_restore(dep_writer *deps, FILE *stream, const char *own_name);

// The make-quoted form of name + tail (tail may be null), valid until the
// next call.
const char *make_quote(const char *name, const char *tail);

// The reader's dependency record, made on first request when dependency
// output is on; otherwise the current record, possibly null.
dep_writer *cpp_dep_writer_of(preproc_reader *reader);
