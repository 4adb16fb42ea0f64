/*
 * Keeps the run's compiler table: a heap copy of the built-in rows that specs files grow one row
 * at a time, searched by file suffix or by "@language" name. The table is made lazily by the first
 * add or lookup. init_compilers remakes it and reset frees it. Replaced arrays are kept until
 * then, so earlier row pointers stay readable. Lookups scan from the last row, so a row added
 * later overrides a built-in one, and a spec starting with '@' forwards to that language's row.
 */
#include "vorq/compiler-table.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/spec-list.h"

#include <cstdlib>
#include <cstring>

// The C++ header and source rows preprocess with the built-in cpp text.
#define CPP_SPEC                                                                                   \
  "\t\t\t\t\t\t\t  %(cpp_cpu)\t\t\t\t\t\t\t\t  %(cpp_arch)\t\t\t\t\t\t\t\t  "                      \
  "%{posix:-D_POSIX_SOURCE}"
// The last field is from_user, which is 0 for every built-in row.
#define DEF_COMPILER(SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP) {SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP, 0},
const compiler_entry builtin_compilers[] = {
#include "vorq/compiler-table.def"
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
#undef DEF_COMPILER
#undef CPP_SPEC

// The trailing zeroed row is not counted.
const int builtin_compiler_count =
    (int)(sizeof builtin_compilers / sizeof builtin_compilers[0]) - 1;

static compiler_table_state table;

compiler_table_state &compiler_table()
{
  return table;
}

void compiler_table_state::reset()
{
  for (compiler_entry *array : retired)
    free(array);
  retired.discard_storage();
  // Only rows past the built-in ones own their texts. The rows before them are copies of the
  // built-in entries.
  for (int i = builtin_compiler_count; rows && i < count; i++) {
    free((void *)rows[i].suffix);
    free((void *)rows[i].spec);
  }
  free(rows);
  *this = compiler_table_state();
}

void init_compilers()
{
  // -E can be recorded before the table exists, so the flag is carried across the reset.
  bool preprocess_only = table.preprocess_only_given;
  table.reset();
  table.preprocess_only_given = preprocess_only;
  // The copy includes the zeroed end row.
  table.rows = (compiler_entry *)memdup_or_die(builtin_compilers, sizeof builtin_compilers,
                                               sizeof builtin_compilers);
  table.count = builtin_compiler_count;
}

void add_compiler_entry(const char *suffix, const char *spec, bool from_user)
{
  if (!table.rows)
    init_compilers();
  // The two extra slots hold the new row and the zeroed end row. The old array is retired rather
  // than freed, so a row pointer returned earlier stays valid.
  compiler_entry *grown =
      (compiler_entry *)alloc_or_die((size_t)(table.count + 2) * sizeof *table.rows);
  memcpy(grown, table.rows, (size_t)table.count * sizeof *table.rows);
  table.retired.safe_push(table.rows);
  table.rows = grown;
  table.rows[table.count++] = {suffix, spec, nullptr, 0, 0, from_user};
  table.rows[table.count] = {nullptr, nullptr, nullptr, 0, 0, 0};
}

static compiler_entry *find_language_row(const char *name, const char *language,
                                         bool report_unknown)
{
  for (;;) {
    if (language[0] == '*')
      return nullptr;
    compiler_entry *row = nullptr;
    // Scanning from the end makes the latest row for a language win.
    for (int i = table.count - 1; i >= 0 && !row; i--)
      if (table.rows[i].suffix[0] == '@' && strcmp(table.rows[i].suffix + 1, language) == 0)
        row = &table.rows[i];
    if (!row) {
      if (report_unknown)
        error_here("language %s not recognized", language);
      return nullptr;
    }
    // Only the first step of a lookup can hit this check, because following an alias clears NAME.
    if (name && strcmp(name, "-") == 0 && !table.preprocess_only_given &&
        (strcmp(row->suffix, "@c-header") == 0 || strcmp(row->suffix, "@c++-header") == 0))
      specs_fatal("cannot use %<-%> as input filename for a precompiled header");
    if (row->spec[0] != '@')
      return row;
    // For example, a row "@x" whose spec is "@c" continues the search with language "c".
    language = row->spec + 1;
    name = nullptr;
  }
}

compiler_entry *find_compiler_for(const char *name, size_t length, const char *language,
                                  bool report_unknown)
{
  if (!table.rows)
    init_compilers();
  if (language)
    return find_language_row(name, language, report_unknown);
  // Standard input matches only a row whose suffix is exactly "-".
  bool standard_input = strcmp(name, "-") == 0;
  for (int i = table.count - 1; i >= 0; i--) {
    const char *suffix = table.rows[i].suffix;
    size_t suffix_length = strlen(suffix);
    // The suffix must be strictly shorter than the name, so an input named just ".c" matches no
    // row.
    bool match = standard_input ? strcmp(suffix, "-") == 0
                                : suffix_length < length && memcmp(name + length - suffix_length,
                                                                   suffix, suffix_length) == 0;
    if (!match)
      continue;
    if (table.rows[i].spec[0] != '@')
      return &table.rows[i];
    return find_language_row(nullptr, table.rows[i].spec + 1, report_unknown);
  }
  // No suffix matched: the input goes to the linker.
  return nullptr;
}
