// The decoded form of a command line: the option classes a decoder masks
// with, the parsed_option record of one argument, the decoding functions and
// the obstack their texts live on. Needs nothing of the generated table, so
// modules that only pass decoded options around do not rebuild when the
// option data changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/obstack.h"

struct option_settings;
typedef uint32_t location_t;
class diag_context;
struct preproc_options;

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

// ---------------------------------------------------------------------------
// Settings records and the option obstack.

// Copies of option texts made while decoding; 64 KiB chunks, kept to the end
// of the run.
obstack &option_obstack();
void setup_option_obstack();
// Initialises SETTINGS from default_settings; EXPLICIT_SETTINGS, when given,
// is zeroed.  setup_option_obstack must have run.
void init_options_struct(option_settings *settings, option_settings *explicit_settings);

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
