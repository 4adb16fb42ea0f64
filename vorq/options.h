// The option table and the records built from it: the one description of
// the command-line vocabulary of every language, the decoded form of a
// command line, and the lookups the decoder, the handlers, the suggester and
// the help listings share.  The rows themselves are generated at build time
// (tools/gen-options.py) into options-table.h / options-table.cc; only
// modules that read the rows include this header (the decoded form and the
// handling are in opts-decode.h and opts-handle.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "options-table.h"
#include "vorq/opts-decode.h"
#include "vorq/opts-handle.h"

enum option_store_kind : uint32_t {
  store_integer = 0,
  store_equal = 1,
  store_bit_clear = 2,
  store_bit_set = 3,
  store_size = 4,
  store_string = 5,
  store_enum = 6,
  store_deferred = 7,
};

struct option_descriptor {
  const char *text;
  const char *help_text;
  const char *missing_arg_message;
  const char *warning_text;
  const char *alias_argument;
  const char *negated_alias_argument;
  uint16_t alias_index;
  uint16_t shorter_prefix_index;
  uint8_t text_length;
  int32_t negation_chain_index;
  uint32_t class_flags;
  uint16_t property_bits;
  uint16_t value_offset;
  uint16_t enum_index;
  option_store_kind store_kind;
  int64_t store_value;
  int32_t range_low;
  int32_t range_high;
};

// Flags of an enumeration value row.
constexpr uint32_t ENUM_VALUE_CANONICAL = 0x1;
constexpr uint32_t ENUM_VALUE_DRIVER_ONLY = 0x2;
constexpr unsigned ENUM_VALUE_SET_SHIFT = 2;

struct option_enum_value {
  const char *text;
  int32_t value;
  uint32_t flags;
};

struct option_enum {
  const char *help_text;
  const char *unknown_message;
  const option_enum_value *values;
  size_t value_size;
  void (*set_value)(void *var, int value);
  int (*get_value)(const void *var);
};

struct option_spelling_rewrite {
  const char *spelling;
  const char *second_word;  // null: the row matches one word
  const char *replacement_prefix;
  uint8_t another_char_needed;
  uint8_t negated;
};

struct settings_field_name {
  const char *name;
  uint16_t offset;
};

// Generated constant tables (tools/gen-options.py): the options, their
// enumerations, language names, spelling rewrites, the settings' field
// names and initial values.
extern const option_descriptor option_table[OPTION_COUNT];
extern const option_enum option_enums[OPTION_ENUM_COUNT];
extern const char *const option_language_names[OPTION_LANGUAGE_COUNT + 1];
extern const option_spelling_rewrite option_spelling_map[OPTION_SPELLING_MAP_COUNT];
extern const settings_field_name settings_field_names[];
extern const option_settings default_settings;

// The row of VALUES whose text is ARG (LENGTH 0) or the first LENGTH bytes
// of ARG, acceptable for MASK; -1 when none.  *VALUE gets the row's value.
int find_enum_value_row(const option_enum_value *values, const char *arg, size_t length, int *value,
                        uint32_t mask);
bool opt_enum_arg_to_value(size_t opt_index, const char *arg, int *value, uint32_t mask);
bool enum_value_spelling(const option_enum_value *values, const char **text, int value,
                         uint32_t mask);

// A row whose only business is the rewrite map: joined and undocumented,
// with no language and none of the driver, target and common classes.
bool option_is_remapping_prefix(const option_descriptor &option);

// Whether OPTION may be used under the language mask MASK.
bool option_ok_for_language(const option_descriptor &option, uint32_t mask);

// An option that another option implies (generated table).
enum implied_value_rule : uint8_t {
  IMPLIED_VALUE_TRIGGER,           // the trigger's value
  IMPLIED_VALUE_UNUSED_AND_EXTRA,  // whether -Wunused and -Wextra are both on
};

struct option_implication {
  uint16_t trigger;
  uint16_t implied;
  implied_value_rule value_rule;
};

extern const option_implication option_implications[OPTION_IMPLICATION_COUNT];
