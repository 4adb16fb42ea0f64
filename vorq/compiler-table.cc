#include "vorq/compiler-table.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/spec-list.h"

#include <cstdlib>
#include <cstring>

// The C++ header and source rows preprocess with the built-in cpp text.
#define CPP_SPEC "\t\t\t\t\t\t\t  %(cpp_cpu)\t\t\t\t\t\t\t\t  %(cpp_arch)\t\t\t\t\t\t\t\t  %{posix:-D_POSIX_SOURCE}"
#define DEF_COMPILER(SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP) {SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP, 0},
const compiler_entry builtin_compilers[] = {
#include "vorq/compiler-table.def"
  {nullptr, nullptr, nullptr, 0, 0, 0},
};
#undef DEF_COMPILER
#undef CPP_SPEC

const int builtin_compiler_count =
  (int)(sizeof builtin_compilers / sizeof builtin_compilers[0]) - 1;

compiler_entry *compilers;
int n_compilers;

// Arrays replaced by a larger one stay readable until the table is made
// anew: a row an input was classified by may be in use while a spec reads a
// specs file that adds rows.
static compiler_entry **retired_arrays;
static int retired_count;

static void free_retired_arrays()
{
  for (int i = 0; i < retired_count; i++)
    free(retired_arrays[i]);
  free(retired_arrays);
  retired_arrays = nullptr;
  retired_count = 0;
}

void init_compilers()
{
  free_retired_arrays();
  for (int i = builtin_compiler_count; compilers && i < n_compilers; i++) {
    free((void *)compilers[i].suffix);
    free((void *)compilers[i].spec);
  }
  free(compilers);
  compilers = (compiler_entry *)memdup_or_die(builtin_compilers, sizeof builtin_compilers,
                                                      sizeof builtin_compilers);
  n_compilers = builtin_compiler_count;
}

void add_compiler_entry(const char *suffix, const char *spec, bool from_user)
{
  if (!compilers)
    init_compilers();
  compiler_entry *grown = (compiler_entry *)alloc_or_die((size_t)(n_compilers + 2) * sizeof *compilers);
  memcpy(grown, compilers, (size_t)n_compilers * sizeof *compilers);
  retired_arrays = (compiler_entry **)realloc_or_die(retired_arrays,
                                                     (size_t)(retired_count + 1) * sizeof *retired_arrays);
  retired_arrays[retired_count++] = compilers;
  compilers = grown;
  compilers[n_compilers] = {suffix, spec, nullptr, 0, 0, from_user};
  n_compilers++;
  compilers[n_compilers] = {nullptr, nullptr, nullptr, 0, 0, 0};
}

bool preprocess_only_given;

static compiler_entry *find_language_row(const char *name, const char *language, bool report_unknown)
{
  for (;;) {
    if (language[0] == '*')
      return nullptr;
    compiler_entry *row = nullptr;
    for (int i = n_compilers - 1; i >= 0 && !row; i--)
      if (compilers[i].suffix[0] == '@' && strcmp(compilers[i].suffix + 1, language) == 0)
        row = &compilers[i];
    if (!row) {
      if (report_unknown)
        error_here("language %s not recognized", language);
      return nullptr;
    }
    if (name && strcmp(name, "-") == 0 && !preprocess_only_given &&
        (strcmp(row->suffix, "@c-header") == 0 || strcmp(row->suffix, "@c++-header") == 0))
      specs_fatal("cannot use %<-%> as input filename for a precompiled header");
    if (row->spec[0] != '@')
      return row;
    language = row->spec + 1;
    name = nullptr;
  }
}

compiler_entry *find_compiler_for(const char *name, size_t length, const char *language,
                                  bool report_unknown)
{
  if (!compilers)
    init_compilers();
  if (language)
    return find_language_row(name, language, report_unknown);
  bool standard_input = strcmp(name, "-") == 0;
  for (int i = n_compilers - 1; i >= 0; i--) {
    const char *suffix = compilers[i].suffix;
    size_t suffix_length = strlen(suffix);
    bool match = standard_input
                   ? strcmp(suffix, "-") == 0
                   : suffix_length < length && memcmp(name + length - suffix_length, suffix,
                                                      suffix_length) == 0;
    if (!match)
      continue;
    if (compilers[i].spec[0] != '@')
      return &compilers[i];
    return find_language_row(nullptr, compilers[i].spec + 1, report_unknown);
  }
  return nullptr;
}
