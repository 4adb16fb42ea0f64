// Detection of the host processor behind -march=native, -mcpu=native and
// -mtune=native: the processor description is matched against the known
// processors and the extensions its "Features" line lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/common/config/aarch64/aarch64-isa.h"
#include "vorq/hash-table.h"

struct cpu_detection_extension {
  const char *name;
  isa_feature_set flag;
  const char *feature_words;  // all must be listed; null: never listed
};

constexpr int32_t CPU_VARIANT_ALL = INT32_MIN;

struct cpu_detection_core {
  const char *name;
  unsigned arch;
  uint8_t implementer;
  uint32_t part;
  int32_t variant;  // CPU_VARIANT_ALL matches every variant
  isa_feature_set flags;
};

extern const cpu_detection_extension cpu_detection_extensions[ISA_EXT_COUNT];
extern const cpu_detection_core cpu_detection_cores[84];

// The spec function "local_cpu_detect": ARGV[0] is "arch", "cpu" or "tune";
// the option text for the host's processor (newly allocated), or null when it
// cannot be detected.
const char *host_detect_local_cpu(int argc, const char **argv);

constexpr size_t CPUINFO_FIELD_NOT_FOUND = SIZE_MAX;
// The offset of the first ':' after the first occurrence of KEY in LINE.
size_t find_cpuinfo_field(const char *line, const char *key);

// Words owned by the set, compared by their text.
struct cpuinfo_word_hash : string_hash {
  static void remove(const char *&word) { free(const_cast<char *>(word)); }
};
typedef hash_table<cpuinfo_word_hash> cpuinfo_word_set;
// Adds the blank- or newline-separated words of TEXT to WORDS.
void split_cpuinfo_words(const char *text, cpuinfo_word_set *words);
