// The compiler table: which spec compiles an input, by suffix or language.
#pragma once

#include <cstddef>

struct compiler_entry {
  const char *suffix;    // ".ext", "-" for standard input, or "@language"
  const char *spec;      // "@language" makes an alias, "#Name" a compiler not installed
  const char *cpp_spec;  // expanded by %C instead of the cpp spec, or null
  int multi_input;
  int needs_cpp;
};

// The built-in rows followed by a zeroed row.
extern const compiler_entry builtin_compilers[];
extern const int builtin_compiler_count;

// The working list: a copy of the built-in rows, grown by specs files, with a
// zeroed row after the last one.
extern compiler_entry *compilers;
extern int n_compilers;

// Makes the working list from the built-in rows (again).
void init_compilers();
void add_compiler_entry(const char *suffix, const char *spec);
