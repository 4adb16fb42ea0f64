// Fuzz target of the xz decoder: any input ends in a clean result, and what
// a decoding allocates is given back.
#include "backtrace/memory.h"
#include "backtrace/xz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  static bt_state state;
  unsigned char *output;
  size_t output_size;
  if (bt_xz_decode(&state, bytes, size, nullptr, nullptr, &output, &output_size) && output)
    bt_free(&state, output, output_size ? output_size : 1, nullptr, nullptr);
  return 0;
}
