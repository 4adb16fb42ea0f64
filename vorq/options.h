// The option table and the records built from it: the one description of
// the command-line vocabulary of every language, the decoded form of a
// command line, and the lookups the decoder, the handlers, the suggester and
// the help listings share.  The rows themselves are generated at build time
// (tools/gen-options.py) into options-table.h / options-table.cc.
#ifndef VORQ_OPTIONS_H
#define VORQ_OPTIONS_H

#include <cstddef>
#include <cstdint>

#include "options-table.h"
#include "util/obstack.h"

// class_flags bits beyond the language bits (bits 0-13, CL_ names).
constexpr uint32_t OPTION_LANGUAGE_MASK = 0x3FFF;
constexpr uint32_t OPTION_CLASS_PARAMS = 0x10000;
constexpr uint32_t OPTION_CLASS_WARNING = 0x20000;
constexpr uint32_t OPTION_CLASS_OPTIMIZATION = 0x40000;
constexpr uint32_t OPTION_CLASS_DRIVER = 0x80000;
constexpr uint32_t OPTION_CLASS_TARGET = 0x100000;
constexpr uint32_t OPTION_CLASS_COMMON = 0x200000;
constexpr uint32_t OPTION_TAKES_JOINED = 0x400000;
constexpr uint32_t OPTION_TAKES_SEPARATE = 0x800000;
constexpr uint32_t OPTION_UNDOCUMENTED = 0x1000000;
constexpr uint32_t OPTION_NOT_RECORDED = 0x2000000;

// Property bits.
constexpr uint16_t OPTION_PROP_DISABLED = 0x1;
constexpr uint16_t OPTION_PROP_SEPARATE_NARGS = 0x6;
constexpr unsigned OPTION_PROP_SEPARATE_NARGS_SHIFT = 1;
constexpr uint16_t OPTION_PROP_SEPARATE_ALIAS = 0x8;
constexpr uint16_t OPTION_PROP_NEGATIVE_ALIAS = 0x10;
constexpr uint16_t OPTION_PROP_NO_DRIVER_ARG = 0x20;
constexpr uint16_t OPTION_PROP_REJECT_DRIVER = 0x40;
constexpr uint16_t OPTION_PROP_REJECT_NEGATIVE = 0x80;
constexpr uint16_t OPTION_PROP_MISSING_OK = 0x100;
constexpr uint16_t OPTION_PROP_UINTEGER = 0x200;
constexpr uint16_t OPTION_PROP_WIDE_VALUE = 0x400;
constexpr uint16_t OPTION_PROP_TOLOWER = 0x800;
constexpr uint16_t OPTION_PROP_BYTE_SIZE = 0x1000;

constexpr uint16_t OPTION_NO_VALUE_OFFSET = 0xFFFF;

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

extern const option_descriptor option_table[OPTION_COUNT];
extern const option_enum option_enums[OPTION_ENUM_COUNT];
extern const char *const option_language_names[OPTION_LANGUAGE_COUNT + 1];
extern const option_spelling_rewrite option_spelling_map[OPTION_SPELLING_MAP_COUNT];
extern const settings_field_name settings_field_names[];
extern const option_settings default_settings;

// The row of VALUES whose text is ARG (LENGTH 0) or the first LENGTH bytes
// of ARG, acceptable for MASK; -1 when none.  *VALUE gets the row's value.
int find_enum_value_row(const option_enum_value *values, const char *arg, size_t length,
                        int *value, uint32_t mask);
bool opt_enum_arg_to_value(size_t opt_index, const char *arg, int *value, uint32_t mask);
bool enum_value_spelling(const option_enum_value *values, const char **text, int value,
                         uint32_t mask);

// A row whose only business is the rewrite map: joined and undocumented,
// with no language and none of the driver, target and common classes.
bool option_is_remapping_prefix(const option_descriptor &option);

// Whether OPTION may be used under the language mask MASK.
bool option_ok_for_language(const option_descriptor &option, uint32_t mask);

// ---------------------------------------------------------------------------
// Settings records and the option obstack.

// Copies of option texts made while decoding; 64 KiB chunks, kept to the end
// of the run.
extern obstack option_obstack;
void setup_option_obstack();
// Initialises SETTINGS from default_settings; EXPLICIT_SETTINGS, when given,
// is zeroed.  setup_option_obstack must have run.
void init_options_struct(option_settings *settings, option_settings *explicit_settings);

typedef uint32_t location_t;
class diag_context;
struct preproc_options;

// ---------------------------------------------------------------------------
// Decoding.

constexpr int OPTION_ERROR_DISABLED = 1;
constexpr int OPTION_ERROR_MISSING_ARG = 2;
constexpr int OPTION_ERROR_WRONG_LANGUAGE = 4;
constexpr int OPTION_ERROR_BAD_UNSIGNED = 8;
constexpr int OPTION_ERROR_OUT_OF_RANGE = 16;
constexpr int OPTION_ERROR_BAD_ENUM = 32;
constexpr int OPTION_ERROR_NO_NEGATIVE = 64;
constexpr int OPTION_ERROR_BAD_ENUM_SET = 128;

struct parsed_option {
  size_t option_index;
  const char *warning_text;
  const char *argument;
  const char *original_text;
  const char *canonical_form[4];
  size_t canonical_count;
  int64_t value;
  int64_t set_mask;
  int error_bits;
};

size_t find_option_by_text(const char *word, uint32_t mask);
unsigned decode_cmdline_option(const char *const *argv, uint32_t mask, parsed_option *decoded);
void decode_all_cmdline_options(unsigned argc, const char **argv, uint32_t mask,
                                parsed_option **decoded, unsigned *decoded_count);
void make_input_file_option(const char *word, parsed_option *decoded);
void generate_option(size_t opt_index, const char *arg, int64_t value, uint32_t mask,
                     parsed_option *decoded);
void generate_canonical_option(size_t opt_index, const char *arg, int64_t value,
                               parsed_option *decoded);
// Concatenates the strings up to a null one into a new string on the option
// obstack.
char *option_text_concat(const char *first, ...);
// ERR null: the process's errno receives the error.
uint64_t parse_integral_argument(const char *text, int *err, bool units_allowed);
const char *find_spelling_prefix_rewrite(const char *text, size_t length,
                                         const char **replacement_prefix);

// ---------------------------------------------------------------------------
// Reading option states back out of a settings record.

// What copy_option_state gives: the bytes of an option's state.
struct option_state {
  const void *data;
  size_t size;
  unsigned char bool_byte;  // holds a bit option's state so that data can point at it
};

// An integer variable of 4 bytes, or 8 when WIDE.
int64_t load_option_integer(const void *address, bool wide);
void save_option_integer(void *address, bool wide, int64_t value);
// The address of OPT_INDEX's variable in SETTINGS, or null when it has none.
void *option_value_address(size_t opt_index, option_settings *settings);
// 1 on, 0 off, -1 not a yes/no state (or no variable).
int query_option_enabled(size_t opt_index, uint32_t mask, const option_settings *settings);
bool copy_option_state(const option_settings *settings, size_t opt_index, option_state *state);

// ---------------------------------------------------------------------------
// Argument errors.

// Reports the first problem of ERRORS for OPTION as written (OPT, with its
// argument ARG); true when something was reported.  A wrong language or a
// refused negative form alone is left to the caller.
bool cmdline_handle_error(location_t location, const option_descriptor &option, const char *opt,
                          const char *arg, int errors, uint32_t mask);

// ---------------------------------------------------------------------------
// Handling: storing a decoded option's value and handing it to the handlers
// of its classes.

struct option_dispatch;

// Called by handlers that print help, so that a target can adjust its
// settings first; the drivers leave it null.
typedef void (*target_override_fn)();

// An option handler: true when it accepted the option.  Problems with the
// argument are reported by the handler and still count as accepted.
typedef bool (*option_handler_fn)(option_settings *settings, option_settings *explicit_settings,
                                  const parsed_option *decoded, uint32_t lang_mask, int kind,
                                  location_t location, const option_dispatch *dispatch,
                                  diag_context *context, target_override_fn target_override_hook);

struct option_handler_entry {
  option_handler_fn handler;
  uint32_t mask;  // the option classes this handler takes
};

constexpr size_t OPTION_DISPATCH_MAX_HANDLERS = 3;

struct option_dispatch {
  // True: report the option as unrecognized.
  bool (*on_unknown)(const parsed_option *decoded);
  void (*on_wrong_language)(const parsed_option *decoded, uint32_t lang_mask);
  target_override_fn target_override_hook;
  size_t handler_count;
  option_handler_entry handlers[OPTION_DISPATCH_MAX_HANDLERS];
};

// One entry of the vector behind a store_deferred option's variable.
struct deferred_option {
  size_t option_index;
  const char *argument;
  int value;
};

// Stores VALUE (or ARG) into OPT_INDEX's variable and marks its twin in
// EXPLICIT_SETTINGS when given; KIND, when specified, is recorded with
// CONTEXT's classifier.  SET_MASK limits a list enumeration to its sets.
// False when the value was refused (reported), so the option must go no
// further; an option without a variable stores nothing and gives true.
bool store_option_value(option_settings *settings, option_settings *explicit_settings,
                        size_t opt_index, int64_t value, const char *arg, int kind,
                        location_t location, diag_context *context, int64_t set_mask = 0);
// Puts back the variable (and explicit mark) that the dispatch now running
// for OPT_INDEX overwrote, for a handler that rejects the stored value.
// False when no such dispatch is running.
bool undo_option_store(size_t opt_index, option_settings *settings,
                       option_settings *explicit_settings);
bool dispatch_option(option_settings *settings, option_settings *explicit_settings,
                     const parsed_option *decoded, uint32_t lang_mask, int kind,
                     location_t location, const option_dispatch *dispatch, bool generated,
                     diag_context *context);
bool dispatch_generated_option(option_settings *settings, option_settings *explicit_settings,
                               size_t opt_index, const char *arg, int64_t value,
                               uint32_t lang_mask, int kind, location_t location,
                               const option_dispatch *dispatch, bool generated,
                               diag_context *context);
// Handles one decoded option of a command line: its warning, its errors,
// then the dispatch; reports an option that nothing accepted.
void read_cmdline_option(option_settings *settings, option_settings *explicit_settings,
                         const parsed_option *decoded, location_t location, uint32_t lang_mask,
                         const option_dispatch *dispatch, diag_context *context);
// Applies KIND to a warning option (-Werror=...), switching the option on
// too when IMPLY is set.
void control_warning_option(size_t opt_index, int kind, const char *arg, bool imply,
                            location_t location, uint32_t lang_mask,
                            const option_dispatch *dispatch, option_settings *settings,
                            option_settings *explicit_settings, diag_context *context);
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

// Switches on the options that DECODED implies unless the user set them;
// always true.
bool common_handle_option_auto(option_settings *settings, option_settings *explicit_settings,
                               const parsed_option *decoded, uint32_t lang_mask, int kind,
                               location_t location, const option_dispatch *dispatch,
                               diag_context *context);

// The preprocessor keeps its own copies of some warning settings: copy a
// handled option's setting there, or all of them back.
void copy_warning_to_preproc(preproc_options *preproc, const option_settings *settings,
                             size_t opt_index);
void copy_preproc_warnings_to_settings(option_settings *settings, const preproc_options *preproc);

#endif
