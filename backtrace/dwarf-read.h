// Reading DWARF sections: a bounds-checked cursor with fixed-size and LEB128
// reads, the DWARF 5 address and string indexes, and the decoding of one
// attribute value from its form. The unit, line and function readers use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf.h"

// A cursor is a plain value: copy it to look ahead, or copy it and shorten
// `left` to read a sub-range.
struct dw_reader {
  const char *section_name;  // for messages
  const unsigned char *start;
  const unsigned char *pos;
  uint64_t left;
  int big_endian;
  bt_error_fn error_fn;
  void *data;
  int underflow_reported;
};

enum dw_value_kind {
  DW_VAL_NONE,
  DW_VAL_ADDRESS,
  DW_VAL_ADDRESS_INDEX,
  DW_VAL_UINT,
  DW_VAL_SINT,
  DW_VAL_STRING,
  DW_VAL_STRING_INDEX,
  DW_VAL_REF_UNIT,
  DW_VAL_REF_INFO,
  DW_VAL_REF_ALT_INFO,
  DW_VAL_REF_SECTION,
  DW_VAL_REF_TYPE,
  DW_VAL_RNGLISTS_INDEX,
  DW_VAL_BLOCK,
  DW_VAL_EXPR,
};

struct dw_value {
  int kind;
  union {
    uint64_t uint;
    int64_t sint;
    const char *string;
  } u;
};

// A cursor over `size` bytes of `section_data` from `offset` (offset ≤ size).
dw_reader dw_make_reader(const char *section_name, const unsigned char *section_data,
                         uint64_t offset, uint64_t size, int big_endian, bt_error_fn error_fn,
                         void *data);
// "<message> in <section> at <offset>", to the cursor's error callback.
void dw_reader_error(dw_reader *reader, const char *message, int errnum);
// Reports "DWARF underflow" once per cursor.
void dw_underflow(dw_reader *reader);

int dw_skip(dw_reader *reader, uint64_t n);
uint8_t dw_read_u8(dw_reader *reader);
uint16_t dw_read_u16(dw_reader *reader);
uint32_t dw_read_u24(dw_reader *reader);
uint32_t dw_read_u32(dw_reader *reader);
uint64_t dw_read_u64(dw_reader *reader);
uint64_t dw_read_uleb(dw_reader *reader);
int64_t dw_read_sleb(dw_reader *reader);
// Sizes 1, 2, 4 and 8 only.
uint64_t dw_read_addr(dw_reader *reader, int size);
// 4 or 8 bytes by the DWARF format.
uint64_t dw_read_offset(dw_reader *reader, int is_dwarf64);
// The unit or table length; sets *is_dwarf64 when the 64-bit escape is met.
uint64_t dw_read_initial_length(dw_reader *reader, int *is_dwarf64);
// A NUL-terminated string in place, or null after an underflow.
const char *dw_read_string(dw_reader *reader);

int dw_addr_index(const unsigned char *addr_data, uint64_t addr_size, uint64_t addr_base,
                  int address_size, int big_endian, uint64_t index, bt_error_fn error_fn,
                  void *data, uint64_t *address);
int dw_resolve_string(const dw_sections *sections, int is_dwarf64, int big_endian,
                      uint64_t str_offsets_base, const dw_value *value, bt_error_fn error_fn,
                      void *data, const char **string);
int dw_read_attr(uint32_t form, int64_t implicit_const, dw_reader *reader, int is_dwarf64,
                 int version, int addrsize, const dw_sections *sections, const dw_module *altlink,
                 dw_value *value);
