/*
 * Implements the bounds-checked DWARF cursor and the decoding built on it. Every read goes through
 * take, which consumes bytes only when enough are left. On the first shortfall it reports one
 * underflow and sets underflow_reported, and every later fixed-size or LEB128 read then yields
 * zero, so callers can chain several reads and test the flag once. Fixed-size reads assemble bytes
 * in the cursor's byte order, LEB128 reads are built on single-byte takes, and dw_read_attr picks
 * a reader per form and stores the result as a tagged dw_value. The index resolvers open
 * short-lived cursors on .debug_addr and .debug_str_offsets after checking that the computed slot
 * lies inside the section.
 */
#include "backtrace/dwarf-read.h"

#include <cstdio>
#include <cstring>

// Sized by DW_SECT_COUNT and written in the same order as the DW_SECT_* indexes that dw_sections
// arrays use, so a name and its section share an index.
const char *const dw_section_names[DW_SECT_COUNT] = {
    ".debug_info", ".debug_line",        ".debug_abbrev",   ".debug_ranges",   ".debug_str",
    ".debug_addr", ".debug_str_offsets", ".debug_line_str", ".debug_rnglists",
};

dw_reader dw_make_reader(const char *section_name, const unsigned char *section_data,
                         uint64_t offset, uint64_t size, int big_endian, bt_error_fn error_fn,
                         void *data)
{
  // start is the section start, not start plus offset, so error positions are section offsets;
  // left is size minus offset and needs offset ≤ size.
  return {section_name,
          section_data,
          section_data + offset,
          size - offset,
          big_endian,
          error_fn,
          data,
          0};
}

void dw_reader_error(dw_reader *reader, const char *message, int errnum)
{
  char text[200];
  // The position is pos minus start, the section offset where the cursor stood when the error was
  // raised; snprintf cuts longer text at 200 bytes.
  snprintf(text, sizeof text, "%s in %s at %d", message, reader->section_name,
           int(reader->pos - reader->start));
  reader->error_fn(reader->data, text, errnum);
}

void dw_underflow(dw_reader *reader)
{
  // The flag lives in the cursor value, so a copy made before the underflow still reports its own.
  if (!reader->underflow_reported) {
    dw_reader_error(reader, "DWARF underflow", 0);
    reader->underflow_reported = 1;
  }
}

// The next n bytes, consumed; null once the cursor has run out.
static const unsigned char *take(dw_reader *reader, uint64_t n)
{
  // Once an underflow is flagged, even a read small enough to fit fails, so a short read cannot
  // succeed after a longer one has failed.
  if (reader->underflow_reported)
    return nullptr;
  // On a shortfall nothing is consumed: pos and left stay where they were.
  if (reader->left < n) {
    dw_underflow(reader);
    return nullptr;
  }
  const unsigned char *p = reader->pos;
  reader->pos += n;
  reader->left -= n;
  return p;
}

int dw_skip(dw_reader *reader, uint64_t n)
{
  return take(reader, n) != nullptr;
}

static uint64_t read_fixed(dw_reader *reader, int n)
{
  const unsigned char *p = take(reader, n);
  if (!p)
    return 0;
  uint64_t v = 0;
  for (int i = 0; i < n; i++)
    v |= uint64_t(p[reader->big_endian ? n - 1 - i : i]) << (8 * i);
  return v;
}

uint8_t dw_read_u8(dw_reader *reader)
{
  return uint8_t(read_fixed(reader, 1));
}

uint16_t dw_read_u16(dw_reader *reader)
{
  return uint16_t(read_fixed(reader, 2));
}

uint32_t dw_read_u24(dw_reader *reader)
{
  return uint32_t(read_fixed(reader, 3));
}

uint32_t dw_read_u32(dw_reader *reader)
{
  return uint32_t(read_fixed(reader, 4));
}

uint64_t dw_read_u64(dw_reader *reader)
{
  return read_fixed(reader, 8);
}

// The LEB128 number's bits and the shift after its last byte; 0 bits after
// an underflow.
static uint64_t read_leb(dw_reader *reader, const char *overflow_message, unsigned *shift_out)
{
  uint64_t value = 0;
  unsigned shift = 0;
  bool overflow_reported = false;
  // Seven payload bits per byte, lowest group first, while bit 0x80 says more follow. For example,
  // bytes e5 8e 26 give 0x65 | 0x0e<<7 | 0x26<<14 = 624485.
  for (;;) {
    const unsigned char *p = take(reader, 1);
    if (!p) {
      *shift_out = 0;
      return 0;
    }
    // Groups past bit 64 are dropped with one error per number, but the remaining bytes are still
    // consumed so the cursor stays aligned.
    if (shift < 64) {
      value |= uint64_t(*p & 0x7f) << shift;
    } else if (!overflow_reported) {
      dw_reader_error(reader, overflow_message, 0);
      overflow_reported = true;
    }
    shift += 7;
    if (!(*p & 0x80)) {
      *shift_out = (*p & 0x40) ? shift : 0;
      return value;
    }
  }
}

uint64_t dw_read_uleb(dw_reader *reader)
{
  unsigned shift;
  return read_leb(reader, "LEB128 overflows uint64_t", &shift);
}

int64_t dw_read_sleb(dw_reader *reader)
{
  unsigned sign_shift;  // nonzero when the last byte carries the sign
  uint64_t value = read_leb(reader, "signed LEB128 overflows uint64_t", &sign_shift);
  // Fills every bit above the payload with ones; the < 64 test avoids an undefined shift when the
  // number used all 64 bits.
  if (sign_shift && sign_shift < 64)
    value |= ~uint64_t(0) << sign_shift;
  return int64_t(value);
}

uint64_t dw_read_addr(dw_reader *reader, int size)
{
  // Any other size is reported and yields 0 without consuming bytes.
  switch (size) {
  case 1:
  case 2:
  case 4:
  case 8:
    return read_fixed(reader, size);
  default:
    dw_reader_error(reader, "unrecognized address size", 0);
    return 0;
  }
}

uint64_t dw_read_offset(dw_reader *reader, int is_dwarf64)
{
  return is_dwarf64 ? dw_read_u64(reader) : dw_read_u32(reader);
}

uint64_t dw_read_initial_length(dw_reader *reader, int *is_dwarf64)
{
  uint64_t length = dw_read_u32(reader);
  *is_dwarf64 = length == 0xffffffff;
  if (*is_dwarf64)
    length = dw_read_u64(reader);
  return length;
}

const char *dw_read_string(dw_reader *reader)
{
  // The search is limited to the bytes left. Without a NUL, the cursor is drained and the
  // underflow is reported.
  const void *nul = memchr(reader->pos, 0, reader->left);
  if (!nul) {
    reader->pos += reader->left;
    reader->left = 0;
    dw_underflow(reader);
    return nullptr;
  }
  // The string is returned in place, pointing into the section data.
  const char *s = reinterpret_cast<const char *>(reader->pos);
  // Consumes the characters and the terminating NUL.
  take(reader, static_cast<const unsigned char *>(nul) - reader->pos + 1);
  return s;
}

int dw_addr_index(const unsigned char *addr_data, uint64_t addr_size, uint64_t addr_base,
                  int address_size, int big_endian, uint64_t index, bt_error_fn error_fn,
                  void *data, uint64_t *address)
{
  uint64_t offset, end;
  // The slot is addr_base + index * address_size with overflow checks. For example, base 8, index
  // 3 and size 8 give offset 32, and end 40 must not exceed the section size.
  if (!dw_mul_add_ok(addr_base, index, uint64_t(address_size), &offset) ||
      !dw_add_ok(offset, uint64_t(address_size), &end) || end > addr_size) {
    error_fn(data, "DW_FORM_addrx value out of range", 0);
    return 0;
  }
  dw_reader reader =
      dw_make_reader(".debug_addr", addr_data, offset, addr_size, big_endian, error_fn, data);
  *address = dw_read_addr(&reader, address_size);
  // The result depends only on the underflow flag, which dw_read_addr's own size error does not
  // set.
  return !reader.underflow_reported;
}

int dw_resolve_string(const dw_sections *sections, int is_dwarf64, int big_endian,
                      uint64_t str_offsets_base, const dw_value *value, bt_error_fn error_fn,
                      void *data, const char **string)
{
  // Inline strings pass straight through.
  if (value->kind == DW_VAL_STRING) {
    *string = value->u.string;
    return 1;
  }
  // Any other kind succeeds and leaves *string unchanged, so a name attribute of a non-string form
  // is ignored.
  if (value->kind != DW_VAL_STRING_INDEX)
    return 1;
  // Each .debug_str_offsets entry is as wide as the unit's offset format.
  uint64_t entry_size = is_dwarf64 ? 8 : 4;
  uint64_t size = sections->size[DW_SECT_STR_OFFSETS];
  uint64_t offset, end;
  if (!dw_mul_add_ok(str_offsets_base, value->u.uint, entry_size, &offset) ||
      !dw_add_ok(offset, entry_size, &end) || end > size) {
    error_fn(data, "DW_FORM_strx value out of range", 0);
    return 0;
  }
  dw_reader reader = dw_make_reader(".debug_str_offsets", sections->data[DW_SECT_STR_OFFSETS],
                                    offset, size, big_endian, error_fn, data);
  uint64_t str_offset = dw_read_offset(&reader, is_dwarf64);
  // Only the start of the string is checked against .debug_str.
  if (str_offset >= sections->size[DW_SECT_STR]) {
    dw_reader_error(&reader, "DW_FORM_strx offset out of range", 0);
    return 0;
  }
  *string = reinterpret_cast<const char *>(sections->data[DW_SECT_STR] + str_offset);
  return 1;
}

namespace {

// A string at an offset of a string section: the offset is read from the
// cursor and checked against the section.
int read_string_ref(dw_reader *reader, int is_dwarf64, const unsigned char *section,
                    uint64_t section_size, const char *range_message, dw_value *value)
{
  // Shared by strp, strp_sup and line_strp: a 4- or 8-byte offset into the given string section.
  uint64_t offset = dw_read_offset(reader, is_dwarf64);
  if (reader->underflow_reported)
    return 0;
  if (offset >= section_size) {
    dw_reader_error(reader, range_message, 0);
    return 0;
  }
  value->kind = DW_VAL_STRING;
  value->u.string = reinterpret_cast<const char *>(section + offset);
  return 1;
}

int set(dw_reader *reader, dw_value *value, int kind, uint64_t payload)
{
  value->kind = kind;
  value->u.uint = payload;
  // The payload argument is read before the call, so the flag tested here reflects that read. The
  // kind is stored even when the read failed.
  return !reader->underflow_reported;
}

int skip_block(dw_reader *reader, dw_value *value, int kind, uint64_t length)
{
  value->kind = kind;
  // The length has already been read as an argument. The block bytes are skipped, and the value
  // keeps only its kind.
  if (reader->underflow_reported)
    return 0;
  return dw_skip(reader, length);
}

}  // namespace

int dw_read_attr(uint32_t form, int64_t implicit_const, dw_reader *reader, int is_dwarf64,
                 int version, int addrsize, const dw_sections *sections, const dw_module *altlink,
                 dw_value *value)
{
  // Starts cleared, so forms that store nothing, such as strp_sup without a supplementary module,
  // leave DW_VAL_NONE.
  value->kind = DW_VAL_NONE;
  value->u.uint = 0;
  // Indirect forms are followed in a loop: a run of them in damaged data
  // only consumes bytes.
  while (form == 0x16) {
    uint64_t real_form = dw_read_uleb(reader);
    if (reader->underflow_reported)
      return 0;
    if (real_form == 0x21) {
      dw_reader_error(reader, "DW_FORM_indirect to DW_FORM_implicit_const", 0);
      return 0;
    }
    // A form number wider than 32 bits becomes 0, which reaches the unrecognized-form error below.
    // implicit_const is reset because an indirect form cannot reach implicit_const.
    form = real_form > UINT32_MAX ? 0 : uint32_t(real_form);
    implicit_const = 0;
  }
  switch (form) {
  case 0x01:  // addr
    return set(reader, value, DW_VAL_ADDRESS, dw_read_addr(reader, addrsize));
  case 0x03:  // block2
    return skip_block(reader, value, DW_VAL_BLOCK, dw_read_u16(reader));
  case 0x04:  // block4
    return skip_block(reader, value, DW_VAL_BLOCK, dw_read_u32(reader));
  case 0x09:  // block
    return skip_block(reader, value, DW_VAL_BLOCK, dw_read_uleb(reader));
  case 0x0a:  // block1
    return skip_block(reader, value, DW_VAL_BLOCK, dw_read_u8(reader));
  case 0x05:  // data2
    return set(reader, value, DW_VAL_UINT, dw_read_u16(reader));
  case 0x06:  // data4
    return set(reader, value, DW_VAL_UINT, dw_read_u32(reader));
  case 0x07:  // data8
    return set(reader, value, DW_VAL_UINT, dw_read_u64(reader));
  case 0x0b:  // data1
  case 0x0c:  // flag
    return set(reader, value, DW_VAL_UINT, dw_read_u8(reader));
  case 0x0f:  // udata
    return set(reader, value, DW_VAL_UINT, dw_read_uleb(reader));
  case 0x08: {  // string
    const char *s = dw_read_string(reader);
    if (!s)
      return 0;
    value->kind = DW_VAL_STRING;
    value->u.string = s;
    return 1;
  }
  case 0x0d:  // sdata
    return set(reader, value, DW_VAL_SINT, uint64_t(dw_read_sleb(reader)));
  case 0x0e:  // strp
    return read_string_ref(reader, is_dwarf64, sections->data[DW_SECT_STR],
                           sections->size[DW_SECT_STR], "DW_FORM_strp out of range", value);
  case 0x10:  // ref_addr
    // In version 2 this reference is address-sized; later versions use the offset size.
    return set(reader, value, DW_VAL_REF_INFO,
               version == 2 ? dw_read_addr(reader, addrsize) : dw_read_offset(reader, is_dwarf64));
  case 0x11:  // ref1
    return set(reader, value, DW_VAL_REF_UNIT, dw_read_u8(reader));
  case 0x12:  // ref2
    return set(reader, value, DW_VAL_REF_UNIT, dw_read_u16(reader));
  case 0x13:  // ref4
    return set(reader, value, DW_VAL_REF_UNIT, dw_read_u32(reader));
  case 0x14:  // ref8
    return set(reader, value, DW_VAL_REF_UNIT, dw_read_u64(reader));
  case 0x15:  // ref_udata
    return set(reader, value, DW_VAL_REF_UNIT, dw_read_uleb(reader));
  case 0x17:  // sec_offset
    return set(reader, value, DW_VAL_REF_SECTION, dw_read_offset(reader, is_dwarf64));
  case 0x18:  // exprloc
    return skip_block(reader, value, DW_VAL_EXPR, dw_read_uleb(reader));
  case 0x19:  // flag_present
    // No bytes are consumed; the form's presence alone means true.
    return set(reader, value, DW_VAL_UINT, 1);
  case 0x1a:  // strx
    return set(reader, value, DW_VAL_STRING_INDEX, dw_read_uleb(reader));
  case 0x25:  // strx1
    return set(reader, value, DW_VAL_STRING_INDEX, dw_read_u8(reader));
  case 0x26:  // strx2
    return set(reader, value, DW_VAL_STRING_INDEX, dw_read_u16(reader));
  case 0x27:  // strx3
    return set(reader, value, DW_VAL_STRING_INDEX, dw_read_u24(reader));
  case 0x28:  // strx4
    return set(reader, value, DW_VAL_STRING_INDEX, dw_read_u32(reader));
  case 0x1b:  // addrx
    return set(reader, value, DW_VAL_ADDRESS_INDEX, dw_read_uleb(reader));
  case 0x29:  // addrx1
    return set(reader, value, DW_VAL_ADDRESS_INDEX, dw_read_u8(reader));
  case 0x2a:  // addrx2
    return set(reader, value, DW_VAL_ADDRESS_INDEX, dw_read_u16(reader));
  case 0x2b:  // addrx3
    return set(reader, value, DW_VAL_ADDRESS_INDEX, dw_read_u24(reader));
  case 0x2c:  // addrx4
    return set(reader, value, DW_VAL_ADDRESS_INDEX, dw_read_u32(reader));
  case 0x1c:  // ref_sup4
    return set(reader, value, DW_VAL_REF_SECTION, dw_read_u32(reader));
  case 0x24:  // ref_sup8
    return set(reader, value, DW_VAL_REF_SECTION, dw_read_u64(reader));
  case 0x1d:      // strp_sup
  case 0x1f21: {  // string in the supplementary file
    // Without a supplementary module, the offset is still consumed so the cursor stays aligned,
    // and the value stays DW_VAL_NONE.
    if (!altlink) {
      dw_read_offset(reader, is_dwarf64);
      return !reader->underflow_reported;
    }
    return read_string_ref(reader, is_dwarf64, altlink->sections.data[DW_SECT_STR],
                           altlink->sections.size[DW_SECT_STR], "DW_FORM_strp_sup out of range",
                           value);
  }
  case 0x1e:  // data16
    return skip_block(reader, value, DW_VAL_BLOCK, 16);
  case 0x1f:  // line_strp
    return read_string_ref(reader, is_dwarf64, sections->data[DW_SECT_LINE_STR],
                           sections->size[DW_SECT_LINE_STR], "DW_FORM_line_strp out of range",
                           value);
  case 0x20:  // ref_sig8
    return set(reader, value, DW_VAL_REF_TYPE, dw_read_u64(reader));
  case 0x21:  // implicit_const
    return set(reader, value, DW_VAL_UINT, uint64_t(implicit_const));
  case 0x22:  // loclistx
    return set(reader, value, DW_VAL_REF_SECTION, dw_read_uleb(reader));
  case 0x23:  // rnglistx
    return set(reader, value, DW_VAL_RNGLISTS_INDEX, dw_read_uleb(reader));
  case 0x1f01:  // split-DWARF address index
  case 0x1f02:  // split-DWARF string index
    return set(reader, value, DW_VAL_REF_SECTION, dw_read_uleb(reader));
  case 0x1f20: {  // reference into the supplementary file
    uint64_t offset = dw_read_offset(reader, is_dwarf64);
    // Without a supplementary module, the consumed offset is dropped and the value is marked
    // DW_VAL_NONE.
    return set(reader, value, altlink ? DW_VAL_REF_ALT_INFO : DW_VAL_NONE, altlink ? offset : 0);
  }
  default:
    // The size of an unknown form cannot be known, so the entry cannot be skipped and decoding
    // fails.
    dw_reader_error(reader, "unrecognized DWARF form", -1);
    return 0;
  }
}
