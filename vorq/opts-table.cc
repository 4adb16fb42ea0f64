// Lookups over the generated option table: enumerated arguments, the
// language test and the remapping-prefix test shared by decoding, handling
// and the suggester.
#include "vorq/options.h"

#include <cstring>

#include "util/check.h"

// Rows flagged driver-only are accepted only when MASK includes the driver class.
static bool enum_row_acceptable(const option_enum_value &row, uint32_t mask)
{
  return !(row.flags & ENUM_VALUE_DRIVER_ONLY) || (mask & OPTION_CLASS_DRIVER);
}

// With LENGTH 0, ARG must equal a row's text; otherwise the first LENGTH bytes of ARG must equal
// the whole text, so ARG "speed,x" with LENGTH 5 matches a row "speed" but not "speedy". Returns
// the first acceptable row's index, or -1 with *VALUE untouched.
int find_enum_value_row(const option_enum_value *values, const char *arg, size_t length,
                        int *value, uint32_t mask)
{
  for (int i = 0; values[i].text; i++) {
    const option_enum_value &row = values[i];
    bool match = length == 0 ? strcmp(row.text, arg) == 0
                             : strncmp(row.text, arg, length) == 0 && row.text[length] == '\0';
    if (!match || !enum_row_acceptable(row, mask))
      continue;
    *value = row.value;
    return i;
  }
  return -1;
}

bool opt_enum_arg_to_value(size_t opt_index, const char *arg, int *value, uint32_t mask)
{
  VQ_ASSERT(opt_index < OPTION_COUNT);
  const option_descriptor &option = option_table[opt_index];
  VQ_ASSERT(option.store_kind == store_enum);
  return find_enum_value_row(option_enums[option.enum_index].values, arg, 0, value, mask) >= 0;
}

// A row marked canonical wins at once. Otherwise *TEXT is left at the first acceptable row with
// VALUE and the result is false, so a caller can still print a spelling.
bool enum_value_spelling(const option_enum_value *values, const char **text, int value,
                         uint32_t mask)
{
  *text = nullptr;
  for (int i = 0; values[i].text; i++) {
    const option_enum_value &row = values[i];
    if (row.value != value || !enum_row_acceptable(row, mask))
      continue;
    if (row.flags & ENUM_VALUE_CANONICAL) {
      *text = row.text;
      return true;
    }
    if (!*text)
      *text = row.text;
  }
  return false;
}

// An undocumented joined option that no language, driver, target or common class owns.
bool option_is_remapping_prefix(const option_descriptor &option)
{
  uint32_t owners = OPTION_LANGUAGE_MASK | OPTION_CLASS_DRIVER | OPTION_CLASS_TARGET |
                    OPTION_CLASS_COMMON;
  return (option.class_flags & OPTION_TAKES_JOINED) && (option.class_flags & OPTION_UNDOCUMENTED) &&
         !(option.class_flags & owners);
}

bool option_ok_for_language(const option_descriptor &option, uint32_t mask)
{
  uint32_t flags = option.class_flags;
  // A target option that also belongs to languages or the driver needs a match outside the common
  // and target bits.
  if ((flags & OPTION_CLASS_TARGET) && (flags & (OPTION_LANGUAGE_MASK | OPTION_CLASS_DRIVER)))
    return (flags & mask & ~(OPTION_CLASS_COMMON | OPTION_CLASS_TARGET)) != 0;
  return (flags & mask) != 0;
}
