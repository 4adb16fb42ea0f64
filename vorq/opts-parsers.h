// Parsers of option arguments with a grammar of their own, and the tables
// they read: the sanitizer names behind -fsanitize= and its relatives, and
// comma lists of names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/vec.h"

typedef uint32_t location_t;

struct sanitize_name {
  const char *name;
  uint32_t flag;
  size_t length;
  bool can_recover;
  bool can_trap;
};

// Single bits and groups of the sanitizer flags.
constexpr uint32_t SANITIZE_ADDRESS = 0x1;
constexpr uint32_t SANITIZE_USER_ADDRESS = 0x2;
constexpr uint32_t SANITIZE_KERNEL_ADDRESS = 0x4;
constexpr uint32_t SANITIZE_UNDEFINED = 0x37E7FE0;
constexpr uint32_t SANITIZE_UNDEFINED_NONDEFAULT = 0x818000;
constexpr uint32_t SANITIZE_ALL = 0xFFFFFFFF;

constexpr size_t SANITIZE_NAME_COUNT = 33;
// In the order hints and flag names are looked up; "all" is the last row.
extern const sanitize_name sanitize_names[SANITIZE_NAME_COUNT];

// A list of names: a box holding a vector of strings that point into one
// copy of the text.
struct name_list {
  vec<const char *> m_names;
};

// Appends the comma-separated items of TEXT to *LIST (made on first use);
// "\," stands for a comma inside an item, a trailing empty item is dropped.
void split_commas_into_list(name_list **list, const char *text);

// Applies the sanitizer names of TEXT (comma-separated) to FLAGS for option
// CODE (-fsanitize=, -fsanitize-recover= or -fsanitize-trap=), setting them
// for VALUE 1 and clearing them for 0; unknown names are errors when
// COMPLAIN.  Returns the new flags.
uint32_t read_sanitize_list(const char *text, location_t location, size_t code, uint32_t flags,
                            int value, bool complain);
// The flags of the sanitizer names in TEXT, which is split in place.
uint32_t read_no_sanitize_names(char *text);
// The flags of a -fzero-call-used-regs= choice; 0 after an error.
uint32_t read_zero_call_regs_choice(const char *text);
// Reads one to four ':'-separated alignments of -falign-NAME= into VALUES.
bool read_align_values(const char *text, const char *name, vec<uint32_t> *values, bool report,
                       location_t location);
// A first alignment of 0 stands for the option without a value.
void check_align_argument(location_t location, const char *text, const char *name, int *flag,
                          const char **string);
// Reads "SIZE[,START]" of -fpatchable-function-entry=.
void read_patch_area(const char *text, bool report, uint64_t *size, uint64_t *start);
