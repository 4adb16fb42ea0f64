// Reading an option's state back out of a settings record: the queries that
// help listings and warning controls use.
#include "vorq/options.h"

#include <cstring>

#include "util/check.h"

// Each table row's value_offset is a byte offset into option_settings; rows marked
// OPTION_NO_VALUE_OFFSET keep no value there and give null. The index must be below OPTION_COUNT.
void *option_value_address(size_t opt_index, option_settings *settings)
{
  VQ_ASSERT(opt_index < OPTION_COUNT);
  uint16_t offset = option_table[opt_index].value_offset;
  if (offset == OPTION_NO_VALUE_OFFSET)
    return nullptr;
  return reinterpret_cast<char *>(settings) + offset;
}

static const void *const_value_address(size_t opt_index, const option_settings *settings)
{
  return option_value_address(opt_index, const_cast<option_settings *>(settings));
}

// Copies the bytes with memcpy instead of dereferencing a cast pointer; a narrow int field is
// widened with its sign, so a stored -1 comes back as -1.
int64_t load_option_integer(const void *address, bool wide)
{
  if (wide) {
    int64_t v;
    memcpy(&v, address, sizeof v);
    return v;
  }
  int v;
  memcpy(&v, address, sizeof v);
  return v;
}

void save_option_integer(void *address, bool wide, int64_t value)
{
  if (wide) {
    memcpy(address, &value, sizeof value);
    return;
  }
  // Narrow fields receive the value converted to int; only values within int's range come back
  // unchanged.
  int narrow = static_cast<int>(value);
  memcpy(address, &narrow, sizeof narrow);
}

// Returns 1 for on, 0 for off and -1 when the option has no yes/no state: no value field, a
// string, enum or deferred kind, or a negative integer. For store_bit_set with store_value 0x4, a
// field of 0x6 gives 1 and a field of 0x2 gives 0.
int query_option_enabled(size_t opt_index, uint32_t mask, const option_settings *settings)
{
  const option_descriptor &o = option_table[opt_index];
  // A language's option counts as off outside its languages.
  if ((o.class_flags & OPTION_LANGUAGE_MASK) && !(o.class_flags & OPTION_CLASS_COMMON) &&
      !(o.class_flags & mask))
    return 0;
  const void *address = const_value_address(opt_index, settings);
  if (!address)
    return -1;
  int64_t value = load_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0);
  switch (o.store_kind) {
  case store_integer:
    return value > 0 ? 1 : value < 0 ? -1 : 0;
  case store_equal:
    return value == o.store_value;
  case store_bit_clear:
    return (value & o.store_value) == 0;
  case store_bit_set:
    return (value & o.store_value) != 0;
  case store_size:
    // A size of -1 marks the option as unset.
    return value != -1;
  case store_string:
  case store_enum:
  case store_deferred:
    return -1;
  }
  return -1;
}

// Points STATE at the option's value inside SETTINGS without copying it, except for the bit kinds;
// returns false when there is no value field or the kind is deferred.
bool copy_option_state(const option_settings *settings, size_t opt_index, option_state *state)
{
  const option_descriptor &o = option_table[opt_index];
  const void *address = const_value_address(opt_index, settings);
  if (!address || o.store_kind == store_deferred)
    return false;
  switch (o.store_kind) {
  case store_integer:
  case store_equal:
  case store_size:
    state->data = address;
    state->size = (o.property_bits & OPTION_PROP_WIDE_VALUE) ? 8 : 4;
    return true;
  case store_bit_set:
  case store_bit_clear:
    // A bit shares its word with other bits, so the yes/no answer goes into STATE's own byte; the
    // mask ~0u keeps the language test from turning it off.
    state->bool_byte = static_cast<unsigned char>(query_option_enabled(opt_index, ~0u, settings));
    state->data = &state->bool_byte;
    state->size = 1;
    return true;
  case store_string: {
    const char *text;
    // The field holds a char pointer; null is shown as the empty string, and the size counts the
    // terminating NUL.
    memcpy(&text, address, sizeof text);
    if (!text)
      text = "";
    state->data = text;
    state->size = strlen(text) + 1;
    return true;
  }
  case store_enum:
    state->data = address;
    state->size = option_enums[o.enum_index].value_size;
    return true;
  case store_deferred:
    break;
  }
  return false;
}
