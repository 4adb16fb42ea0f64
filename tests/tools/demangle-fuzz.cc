// Fuzz target for the demangler: any text, under options taken from its
// first byte, must demangle or fail without a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backtrace/demangle.h"

static void discard(const char *, size_t, void *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  static const int option_sets[] = {
      0,
      DEMANGLE_PARAMS | DEMANGLE_ANSI,
      0x400b,
      DEMANGLE_PARAMS | DEMANGLE_TYPES,
      DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RET_POSTFIX,
      DEMANGLE_PARAMS | DEMANGLE_RET_DROP | DEMANGLE_TYPES,
      DEMANGLE_PARAMS | DEMANGLE_NO_RECURSE_LIMIT,
      DEMANGLE_TYPES | DEMANGLE_VERBOSE,
  };
  int options = option_sets[data[0] % (sizeof option_sets / sizeof option_sets[0])];
  char *text = static_cast<char *>(malloc(size));
  if (!text)
    return 0;
  memcpy(text, data + 1, size - 1);
  text[size - 1] = '\0';
  free(demangle_itanium_symbol(text, options));
  demangle_to_sink(text, options, discard, nullptr);
  mangled_ctor_kind(text);
  mangled_dtor_kind(text);
  free(text);
  return 0;
}
