// The Fortran driver's language module: a link gets the Fortran runtime and
// the maths library (statically when asked), a user's -lvorqfc is kept in
// place with -lm behind it, and the runtime's own spec file is read before
// the link.

#include "util/alloc.h"
#include "vorq/driver-lang.h"
#include "vorq/spec-interp.h"
#include "vorq-config.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int lang_extra_outfile_count()
{
  return 0;
}

static parsed_option *incoming_options;
static uint32_t incoming_count;
static parsed_option *new_options;
static uint32_t new_count;
static uint32_t new_capacity;
// Null when no runtime library is to be linked.
static const char *runtime_library;

static bool same_text(const char *a, const char *b)
{
  if (a == b)
    return true;
  return a && b && strcmp(a, b) == 0;
}

static bool same_option(const parsed_option &a, const parsed_option &b)
{
  if (a.option_index != b.option_index || a.canonical_count != b.canonical_count ||
      a.value != b.value || a.error_bits != b.error_bits)
    return false;
  if (!same_text(a.argument, b.argument) || !same_text(a.original_text, b.original_text))
    return false;
  for (int i = 0; i < 4; i++)
    if (!same_text(a.canonical_form[i], b.canonical_form[i]))
      return false;
  return true;
}

// While the rewritten command line matches the incoming one nothing is
// copied, so an unchanged command line keeps the driver's own array.
void fortran_append_option(const parsed_option &option)
{
  if (new_options == incoming_options) {
    if (new_count < incoming_count && same_option(option, incoming_options[new_count])) {
      new_count++;
      return;
    }
    new_capacity = 4 * incoming_count + 20;
    parsed_option *copy = (parsed_option *)alloc_or_die(new_capacity * sizeof(parsed_option));
    memcpy(copy, incoming_options, new_count * sizeof(parsed_option));
    new_options = copy;
  }
  if (new_count == new_capacity)
    fatal_error(0, "overflowed output argument list for %qs", option.original_text);
  new_options[new_count++] = option;
}

static void append_generated(size_t index, const char *arg)
{
  parsed_option option;
  generate_option(index, arg, 1, OPTION_CLASS_DRIVER, &option);
  fortran_append_option(option);
}

void add_fortran_runtime_lib(bool force_static)
{
  if (force_static)
    append_generated(OPT_Wl_, "-Bstatic");
  append_generated(OPT_l, "vorqfc");
  if (force_static)
    append_generated(OPT_Wl_, "-Bdynamic");
}

static void add_maths_library()
{
  append_generated(OPT_l, "m");
}

[[noreturn]] static void print_fortran_version_banner()
{
  printf("XEL Fortran %s%s\n", VORQ_PKGVERSION, VORQ_VERSION_STRING);
  printf("%s\n", VORQ_COPYRIGHT_LINE);
  printf("This is free software; see the source for copying conditions.  There is NO\n"
         "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n\n");
  // The exit flushes standard output and reports a write that fails.
  exit(0);
}

void lang_specific_driver(parsed_option **options_io, uint32_t *count_io, int *added_libraries)
{
  // The added-library count stays the driver's: the runtime is not counted
  // as an input the user gave.
  (void)added_libraries;
  incoming_options = *options_io;
  incoming_count = *count_io;
  new_options = incoming_options;
  new_count = 0;
  runtime_library = "vorqfc";

  uint32_t argc = incoming_count;
  if (argc <= 1) {
    runtime_library = nullptr;
    fortran_append_option(incoming_options[0]);
    *options_io = new_options;
    *count_io = new_count;
    return;
  }

  int inputs = 0;
  int outputs = 0;
  bool static_linking = false;
  bool static_runtime = false;
  bool verbose = false;
  for (uint32_t i = 1; i < argc; i++) {
    const parsed_option &o = incoming_options[i];
    if (o.error_bits & OPTION_ERROR_MISSING_ARG)
      continue;
    switch (o.option_index) {
    case OPT__help:
      return;
    case OPT__version:
      print_fortran_version_banner();
    case OPT_E:
    case OPT_S:
    case OPT_c:
    case OPT_fsyntax_only:
    case OPT_nodefaultlibs:
    case OPT_nostdlib:
    case OPT_r:
      runtime_library = nullptr;
      break;
    case OPT_l:
    case OPTION_CODE_INPUT_FILE:
      inputs++;
      break;
    case OPT_o:
      outputs++;
      break;
    case OPT_static:
      static_linking = true;
      break;
    case OPT_static_libvorqfc:
      static_runtime = true;
      break;
    case OPT_v:
      verbose = true;
      break;
    default:
      break;
    }
  }

  if (outputs > 0 && inputs == 0)
    fatal_error(0, "no input files; unwilling to write output files");
  if (inputs == 0)
    runtime_library = nullptr;

  bool force_static = static_runtime && !static_linking;
  fortran_append_option(incoming_options[0]);
  int library_state = 0;  // 1: runtime just added for a user's -lvorqfc; 2: -lm followed it
  bool language_set = false;
  for (uint32_t i = 1; i < argc; i++) {
    const parsed_option &o = incoming_options[i];
    if (o.error_bits & OPTION_ERROR_MISSING_ARG) {
      fortran_append_option(o);
      continue;
    }
    if (o.option_index == OPTION_CODE_INPUT_FILE) {
      if (o.argument[0] == '\0') {
        fortran_append_option(o);
        continue;
      }
      bool from_stdin = strcmp(o.argument, "-") == 0;
      if (library_state == 1 && (from_stdin || !language_set))
        add_maths_library();
      library_state = 0;
      fortran_append_option(o);
      continue;
    }
    if (o.option_index == OPT_l) {
      if (language_set) {
        library_state = 0;
      } else if (strcmp(o.argument, "m") == 0) {
        if (library_state == 1)
          library_state = 2;
        else if (runtime_library)
          // The runtime goes before a user's -lm only when a runtime is
          // linked at all: -c, -nostdlib and the like said there is none.
          add_fortran_runtime_lib(force_static);
      } else if (strcmp(o.argument, "vorqfc") == 0) {
        add_fortran_runtime_lib(force_static);
        library_state = 1;
        continue;
      } else {
        if (library_state == 1)
          add_maths_library();
        library_state = 0;
      }
      fortran_append_option(o);
      continue;
    }
    if (library_state == 1)
      add_maths_library();
    if (o.option_index == OPT_x)
      language_set = strcmp(o.argument, "none") != 0;
    library_state = 0;
    fortran_append_option(o);
  }

  if (runtime_library) {
    if (language_set)
      append_generated(OPT_x, "none");
    if (library_state == 0) {
      add_fortran_runtime_lib(force_static);
      add_maths_library();
    } else if (library_state == 1) {
      add_maths_library();
    }
  }

  if (verbose && new_options != incoming_options) {
    fputs("Driving:", stderr);
    for (uint32_t i = 0; i < new_count; i++)
      fprintf(stderr, " %s", new_options[i].original_text);
    fputc('\n', stderr);
  }
  *options_io = new_options;
  *count_io = new_count;
}

int lang_specific_before_link()
{
  if (runtime_library)
    run_spec("%:include(libvorqfc.spec)");
  return 0;
}
