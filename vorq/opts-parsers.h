// Parsers of option arguments with a grammar of their own, and the tables
// they read: the sanitizer names behind -fsanitize= and its relatives, and
// comma lists of names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/vec.h"

struct sanitize_name {
  const char *name;
  uint32_t flag;
  size_t length;
  bool can_recover;
  bool can_trap;
};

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
