#include "vorq/compiler-table.h"

#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

// The C++ header and source rows preprocess with the built-in cpp text.
#define CPP_SPEC "\t\t\t\t\t\t\t  %(cpp_cpu)\t\t\t\t\t\t\t\t  %(cpp_arch)\t\t\t\t\t\t\t\t  %{posix:-D_POSIX_SOURCE}"
#define DEF_COMPILER(SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP) {SUFFIX, SPEC, CPP, MULTI, NEEDS_CPP},
const compiler_entry builtin_compilers[] = {
#include "vorq/compiler-table.def"
  {nullptr, nullptr, nullptr, 0, 0},
};
#undef DEF_COMPILER
#undef CPP_SPEC

const int builtin_compiler_count =
  (int)(sizeof builtin_compilers / sizeof builtin_compilers[0]) - 1;

compiler_entry *compilers;
int n_compilers;

void init_compilers()
{
  free(compilers);
  compilers = (compiler_entry *)memdup_or_die(builtin_compilers, sizeof builtin_compilers,
                                                      sizeof builtin_compilers);
  n_compilers = builtin_compiler_count;
}

void add_compiler_entry(const char *suffix, const char *spec)
{
  if (!compilers)
    init_compilers();
  compilers = (compiler_entry *)realloc_or_die(compilers,
                                               (size_t)(n_compilers + 2) * sizeof *compilers);
  compilers[n_compilers] = {suffix, spec, nullptr, 0, 0};
  n_compilers++;
  compilers[n_compilers] = {nullptr, nullptr, nullptr, 0, 0};
}
