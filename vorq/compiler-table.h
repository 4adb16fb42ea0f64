// The compiler table: which spec compiles an input, by suffix or language.
#pragma once

#include "vorq/vec.h"

#include <cstddef>

struct compiler_entry {
  const char *suffix;    // ".ext", "-" for standard input, or "@language"
  const char *spec;      // "@language" makes an alias, "#Name" a compiler not installed
  const char *cpp_spec;  // expanded by %C instead of the cpp spec, or null
  int multi_input;
  int needs_cpp;
  int from_user;  // added by a user's specs file
};

// The built-in rows followed by a zeroed row.
extern const compiler_entry builtin_compilers[];
extern const int builtin_compiler_count;

// The run's compiler table.
struct compiler_table_state {
  // The working list: a copy of the built-in rows, grown by specs files, with
  // a zeroed row after the last one; null until made.
  compiler_entry *rows = nullptr;
  int count = 0;
  // Arrays replaced by a larger one stay readable until the table is made
  // anew: a row an input was classified by may be in use while a spec reads
  // a specs file that adds rows.
  vec<compiler_entry *> retired;
  // Set when -E was given: standard input may then be a header language.
  bool preprocess_only_given = false;

  // Frees the working list and what specs files added; back to no table.
  void reset();
};
compiler_table_state &compiler_table();

// Makes the working list from the built-in rows (again).
void init_compilers();
// Appends a row; the list takes over both allocated texts.
void add_compiler_entry(const char *suffix, const char *spec, bool from_user = false);

// The row that compiles NAME (LENGTH bytes) in LANGUAGE, or by its suffix when
// LANGUAGE is null; null for a linker input or an unknown language, which is
// an error when REPORT_UNKNOWN.
compiler_entry *find_compiler_for(const char *name, size_t length, const char *language,
                                  bool report_unknown = true);
