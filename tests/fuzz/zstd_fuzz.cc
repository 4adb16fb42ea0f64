// Fuzz target of the Zstandard decoder: any input ends in a clean result.
#include "backtrace/zstd.h"
#include "fuzz-input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  fuzz_input in;
  if (!split_fuzz_input(bytes, size, in))
    return 0;
  static struct {
    alignas(8) unsigned char bytes[BT_ZSTD_WORK_SIZE];
  } work;
  unsigned char *output = static_cast<unsigned char *>(malloc(in.output_size + 1));
  bt_zstd_decode(in.data, in.size, work.bytes, output, in.output_size);
  free(output);
  return 0;
}
