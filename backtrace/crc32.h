// The CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320, all ones at the
// start, complemented at the end), which checks debug files and xz streams.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t bt_crc32(const void *data, size_t size);
