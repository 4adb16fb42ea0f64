// The C++ driver's language module: sources named like C files are compiled
// as C++, and a link gets the C++ runtime and the maths library unless the
// command line says there is no link or no default libraries.

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/driver-lang.h"
#include "vorq/options.h"

#include <cstdlib>
#include <cstring>

int lang_extra_outfile_count()
{
  return 0;
}

namespace {

enum runtime_choice { RUNTIME_OWN = 1, RUNTIME_LIBCXX = 2 };

// Per-element marks of the first pass.
enum : unsigned char {
  WRAP_LANGUAGE = 1,  // a ".c", ".i" or ".h" file to be compiled as C++
  MATHS_LIBRARY = 2,  // the first "-l m"
  C_LIBRARY = 4,      // the first "-l c"
  DROP = 8,           // left out of the new command line
};

bool ends_with(const char *text, size_t length, const char *suffix)
{
  size_t n = strlen(suffix);
  return length > n && memcmp(text + length - n, suffix, n) == 0;
}

// A header does not by itself ask for the runtime library.
bool names_header(const char *file, size_t length)
{
  static const char *const header_suffixes[] = {".H",   ".h",   ".hpp", ".hp", ".hxx",
                                                ".h++", ".HPP", ".tcc", ".hh"};
  for (const char *suffix : header_suffixes)
    if (ends_with(file, length, suffix))
      return true;
  return false;
}

bool is_cxx_language(const char *language)
{
  return strcmp(language, "c++") == 0 || strcmp(language, "c++-cpp-output") == 0 ||
         strcmp(language, "objective-c++") == 0 ||
         strcmp(language, "objective-c++-cpp-output") == 0;
}

// The language a C-named file is compiled as, by its last letter.
const char *wrapped_language(const char *file)
{
  switch (file[strlen(file) - 1]) {
  case 'c':
    return "c++";
  case 'i':
    return "c++-cpp-output";
  default:
    return "c++-header";
  }
}

}  // namespace

void lang_specific_driver(parsed_option **options_io, uint32_t *count_io, int *added_libraries)
{
  parsed_option *options = *options_io;
  uint32_t count = *count_io;

  if (count == 1) {
    parsed_option *result = (parsed_option *)calloc_or_die(2, sizeof(parsed_option));
    result[0] = options[0];
    generate_option(OPT_shared_libvorq, nullptr, 1, OPTION_CLASS_DRIVER, &result[1]);
    *options_io = result;
    *count_io = 2;
    return;
  }

  int library = 0;  // 0 undecided, 1 needed, 2 needed statically, -1 never
  bool need_maths = true;
  int profiling = 0;
  bool need_experimental = false;
  bool static_link = false;
  bool shared_support = true;
  int runtime = RUNTIME_OWN;
  bool seen_language = false;
  bool seen_maths = false;
  bool seen_c_library = false;
  unsigned wrapped = 0;
  unsigned char *marks = (unsigned char *)calloc_or_die(count, 1);

  for (uint32_t i = 1; i < count; i++) {
    const parsed_option &o = options[i];
    if (o.error_bits & OPTION_ERROR_MISSING_ARG)
      continue;
    const char *arg = o.argument;
    switch (o.option_index) {
    case OPT_nostdlib:
    case OPT_nodefaultlibs:
    case OPT_r:
    case OPT_c:
    case OPT_S:
    case OPT_E:
    case OPT_M:
    case OPT_MM:
    case OPT_fsyntax_only:
      library = -1;
      break;
    case OPT_nostdlib__:
      library = -1;
      marks[i] |= DROP;
      break;
    case OPT_l:
      if (strcmp(arg, "m") == 0) {
        if (!seen_maths)
          marks[i] |= MATHS_LIBRARY;
        seen_maths = true;
        need_maths = false;
      } else if (strcmp(arg, "c") == 0) {
        if (!seen_c_library)
          marks[i] |= C_LIBRARY;
        seen_c_library = true;
      } else if (library == 0) {
        library = 1;
      }
      break;
    case OPT_Wl_:
    case OPT_Xlinker:
      if (library == 0)
        library = 1;
      break;
    case OPT_p:
    case OPT_pg:
      profiling++;
      break;
    case OPT_fcontracts:
      need_experimental = true;
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_static_libvorq:
      shared_support = false;
      break;
    case OPT_static_libvqcxxrt:
      if (library != -1)
        library = 2;
      marks[i] |= DROP;
      break;
    case OPT_stdlib_:
      if (strcmp(arg, "libc++") == 0)
        runtime = RUNTIME_LIBCXX;
      else if (strcmp(arg, "libvqcxxrt") == 0)
        runtime = RUNTIME_OWN;
      break;
    case OPT_x:
      // An explicit language applies to the file that follows it, which is
      // then left as the user wrote it.
      if (library == 0 && is_cxx_language(arg))
        library = 1;
      seen_language = true;
      break;
    case OPTION_CODE_INPUT_FILE: {
      size_t length = strlen(arg);
      if (length < 2)
        break;
      if (seen_language) {
        seen_language = false;
        break;
      }
      if (length > 2 && (ends_with(arg, length, ".c") || ends_with(arg, length, ".i") ||
                         ends_with(arg, length, ".h"))) {
        marks[i] |= WRAP_LANGUAGE;
        wrapped++;
      }
      if (library == 0 && !names_header(arg, length))
        library = 1;
      break;
    }
    default:
      break;
    }
  }

  // Only with a runtime to link do the user's -lm and -lc move behind it.
  if (library <= 0)
    for (uint32_t i = 1; i < count; i++)
      marks[i] &= (unsigned char)~(MATHS_LIBRARY | C_LIBRARY);

  uint32_t room = count + 2 * wrapped + (need_maths ? 1 : 0) + (library > 0 ? 4 : 0) + 1 +
                  (runtime == RUNTIME_LIBCXX ? 4 : 0);
  parsed_option *result = (parsed_option *)calloc_or_die(room, sizeof(parsed_option));
  uint32_t n = 0;
  const parsed_option *held_maths = nullptr;
  const parsed_option *held_c = nullptr;
  int added = 0;
  auto generate = [&](size_t index, const char *arg) {
    VQ_ASSERT(n < room);
    generate_option(index, arg, 1, OPTION_CLASS_DRIVER, &result[n++]);
  };

  result[n++] = options[0];
  for (uint32_t i = 1; i < count; i++) {
    if (marks[i] & DROP)
      continue;
    if (marks[i] & MATHS_LIBRARY) {
      held_maths = &options[i];
      continue;
    }
    if (marks[i] & C_LIBRARY) {
      held_c = &options[i];
      continue;
    }
    if (marks[i] & WRAP_LANGUAGE) {
      generate(OPT_x, wrapped_language(options[i].argument));
      VQ_ASSERT(n < room);
      result[n++] = options[i];
      generate(OPT_x, "none");
      continue;
    }
    VQ_ASSERT(n < room);
    result[n++] = options[i];
  }

  if (library > 0) {
    if (need_experimental && runtime == RUNTIME_OWN) {
      generate(OPT_l, "vqcxxrtexp");
      added++;
    }
    bool bstatic = library == 2 && !static_link;
    if (bstatic)
      generate(OPT_Wl_, "-Bstatic");
    if (runtime == RUNTIME_LIBCXX) {
      generate(OPT_l, "c++");
      generate(OPT_l, "cxxrt");
      added += 2;
    } else {
      generate(OPT_l, "vqcxxrt");
      added++;
    }
    if (bstatic)
      generate(OPT_Wl_, "-Bdynamic");
  }
  if (held_maths) {
    VQ_ASSERT(n < room);
    result[n++] = *held_maths;
  } else if (library > 0 && need_maths) {
    generate(OPT_l, profiling ? "m_p" : "m");
    added++;
  }
  if (held_c) {
    VQ_ASSERT(n < room);
    result[n++] = *held_c;
  }
  if (shared_support && !static_link)
    generate(OPT_shared_libvorq, nullptr);

  free(marks);
  *options_io = result;
  *count_io = n;
  *added_libraries += added;
}

int lang_specific_before_link()
{
  return 0;
}
