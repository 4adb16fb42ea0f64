// The copy step shared by the reader's decompressors: repeating bytes already
// written to the output.
#pragma once

#include <cstddef>
#include <cstring>

// Writes `length` bytes at `to`, each the byte `distance` before it. The
// caller has checked that both ends lie within the output. A pattern shorter
// than the length is copied in rounds of at most the distance, so no round
// overlaps itself.
inline void bt_copy_match(unsigned char *to, size_t distance, size_t length)
{
  if (distance == 1) {
    memset(to, to[-1], length);
    return;
  }
  while (length > distance) {
    memcpy(to, to - distance, distance);
    to += distance;
    length -= distance;
  }
  memcpy(to, to - distance, length);
}
