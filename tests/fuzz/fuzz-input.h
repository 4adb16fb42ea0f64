// How the decoder fuzz targets read their input: the first three bytes give
// the output size (little-endian, below 256 KiB), the rest is the compressed
// data.
#pragma once

#include <cstddef>
#include <cstdint>

struct fuzz_input {
  size_t output_size;
  const unsigned char *data;
  size_t size;
};

inline bool split_fuzz_input(const uint8_t *bytes, size_t size, fuzz_input &in)
{
  if (size < 3)
    return false;
  in.output_size = (bytes[0] | bytes[1] << 8 | bytes[2] << 16) & 0x3ffff;
  in.data = bytes + 3;
  in.size = size - 3;
  return true;
}
