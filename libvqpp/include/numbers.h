// What a pp-number spells (integer or floating, radix, width, type and
// user-defined suffixes) under the language's rules, the value of an
// integer one in double-word arithmetic, and user-defined literal kinds.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t NUM_CATEGORY_MASK = 0x000F;
constexpr uint32_t NUM_BAD = 0;
constexpr uint32_t NUM_INT = 1;
constexpr uint32_t NUM_REAL = 2;
constexpr uint32_t NUM_WIDTH_MASK = 0x00F0;
constexpr uint32_t NUM_NARROW = 0x10;
constexpr uint32_t NUM_MID = 0x20;
constexpr uint32_t NUM_WIDE = 0x40;
constexpr uint32_t NUM_RADIX_MASK = 0x0F00;
constexpr uint32_t NUM_BASE10 = 0x100;
constexpr uint32_t NUM_BASE16 = 0x200;
constexpr uint32_t NUM_BASE8 = 0x400;
constexpr uint32_t NUM_BASE2 = 0x800;
constexpr uint32_t NUM_UNSIGNED_TYPE = 0x1000;
constexpr uint32_t NUM_COMPLEX = 0x2000;
constexpr uint32_t NUM_DECIMAL_REAL = 0x4000;
constexpr uint32_t NUM_PLAIN_REAL = 0x8000;
constexpr uint32_t NUM_MACHINE_MASK = 0xF0000;
constexpr uint32_t NUM_W_TYPE = 0x10000;
constexpr uint32_t NUM_Q_TYPE = 0x20000;
constexpr uint32_t NUM_FIXED_FRACTION = 0x100000;
constexpr uint32_t NUM_FIXED_ACCUMULATOR = 0x200000;
constexpr uint32_t NUM_REAL_N = 0x400000;
constexpr uint32_t NUM_REAL_NX = 0x800000;
constexpr uint32_t NUM_USER_SUFFIX = 0x1000000;
constexpr uint32_t NUM_SIZE_TYPE = 0x2000000;
constexpr uint32_t NUM_BF16_TYPE = 0x4000000;
constexpr uint32_t NUM_BIT_PRECISE = 0x8000000;
constexpr unsigned NUM_N_SHIFT = 24;

// A double-word integer kept within the reader's precision.
struct expr_value {
  uint64_t high;
  uint64_t low;
  bool is_unsigned;
  bool overflowed;
};

uint32_t classify_pp_number(preproc_reader *reader, const preproc_token *token,
                            const char **user_suffix, location_t location);
expr_value cpp_number_value(preproc_reader *reader, const preproc_token *token,
                            uint32_t classification);
uint32_t cpp_float_suffix_flags(preproc_reader *reader, const char *text, size_t length);
uint32_t cpp_int_suffix_flags(preproc_reader *reader, const char *text, size_t length);

// Trims a value to `precision` bits; true when bits were lost.
bool trim_value(expr_value *value, size_t precision);

cpp_ttype userdef_string_kind(cpp_ttype kind);
cpp_ttype userdef_string_base_kind(cpp_ttype kind);
cpp_ttype userdef_char_kind(cpp_ttype kind);
cpp_ttype userdef_char_base_kind(cpp_ttype kind);
bool is_userdef_string_kind(cpp_ttype kind);
bool is_userdef_char_kind(cpp_ttype kind);
// Where the suffix of a user-defined literal's spelling begins.
const unsigned char *userdef_suffix_of(const preproc_token *token);
