// Turning C++ symbols mangled under the Itanium scheme back into readable
// declarations, such as "int A::f<int>(char const*) const". The backtrace of
// an internal error is the one client in the drivers; the test tools use the
// rest. Calls keep no state and allocate only the text they return.
#pragma once

#include <cstddef>

// Option bits; other bits are ignored.
enum {
  // Read and print a top-level function's parameters and qualifiers and its
  // clone suffixes; the whole text must then be consumed.
  DEMANGLE_PARAMS = 0x1,
  DEMANGLE_ANSI = 0x2,  // accepted; qualifiers always print
  DEMANGLE_JAVA = 0x4,
  DEMANGLE_VERBOSE = 0x8,  // standard abbreviations in full
  DEMANGLE_TYPES = 0x10,   // a text that is no symbol is read as a bare type
  DEMANGLE_RET_POSTFIX = 0x20,
  DEMANGLE_RET_DROP = 0x40,
  DEMANGLE_ITANIUM = 0x4000,  // accepted
  // Lifts the input-length limit and the function-type nesting limit.
  DEMANGLE_NO_RECURSE_LIMIT = 0x40000,
};

// Receives the output in order, in pieces of at most 255 characters, each
// NUL-terminated at its length.
typedef void (*dm_sink)(const char *text, size_t length, void *data);

// The text behind the allocating entries.
struct dm_growable_string {
  char *m_buf = nullptr;
  size_t m_len = 0;
  size_t m_alloc = 0;
  int m_failed = 0;
};

// A sink that appends to a dm_growable_string passed as its data.
void dm_growable_string_append(const char *text, size_t length, void *data);

// The demangled text in a new block that the caller frees with free(), or null
// when the text is not a mangled name this demangler reads.
char *demangle_itanium_symbol(const char *mangled, int options);
// 1 when the text was demangled and delivered to the sink, else 0.
int demangle_to_sink(const char *mangled, int options, dm_sink sink, void *data);
char *demangle_java_symbol(const char *mangled);
int demangle_java_to_sink(const char *mangled, dm_sink sink, void *data);

// Constructor kinds (C1..C5) and destructor kinds (D0, D1, D2, D4, D5).
enum dm_ctor_kind {
  DM_CTOR_COMPLETE = 1,
  DM_CTOR_BASE,
  DM_CTOR_COMPLETE_ALLOCATING,
  DM_CTOR_UNIFIED,
  DM_CTOR_OBJECT_GROUP
};
enum dm_dtor_kind {
  DM_DTOR_DELETING = 1,
  DM_DTOR_COMPLETE,
  DM_DTOR_BASE,
  DM_DTOR_UNIFIED,
  DM_DTOR_OBJECT_GROUP
};

// The kind of constructor or destructor the symbol names, else 0.
int mangled_ctor_kind(const char *mangled);
int mangled_dtor_kind(const char *mangled);

struct dm_component;
// Prints a tree from a parse whose arrays are still alive (demangle-tree.h);
// `estimate` (0 or more) sizes the first allocation. On success *allocated is
// the buffer's size, or 1 when an allocation failed on the way.
char *dm_print_components(int options, dm_component *tree, int estimate, size_t *allocated);
int dm_print_components_to_sink(int options, dm_component *tree, dm_sink sink, void *data);
