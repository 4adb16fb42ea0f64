// The records of the DWARF reader: the sections of one file, the units read
// from them, their abbreviations, line tables and function tables. The reading
// modules (dwarf-read, dwarf-units, dwarf-lines, dwarf-lookup) share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/memory.h"
#include "backtrace/state.h"

// The sections the reader uses, in this order.
enum dw_section_kind {
  DW_SECT_INFO,
  DW_SECT_LINE,
  DW_SECT_ABBREV,
  DW_SECT_RANGES,
  DW_SECT_STR,
  DW_SECT_ADDR,
  DW_SECT_STR_OFFSETS,
  DW_SECT_LINE_STR,
  DW_SECT_RNGLISTS,
  DW_SECT_COUNT
};

// Their names in an ELF file.
extern const char *const dw_section_names[DW_SECT_COUNT];

// An absent section has size 0.
struct dw_sections {
  const unsigned char *data[DW_SECT_COUNT];
  uint64_t size[DW_SECT_COUNT];
};

struct dw_attr_spec {
  uint32_t name;
  uint32_t form;
  int64_t implicit_const;  // 0 unless the form is an implicit constant
};

struct dw_abbrev {
  uint64_t code;
  uint32_t tag;
  int has_children;
  size_t attr_count;
  dw_attr_spec *attrs;
};

struct dw_abbrevs {
  size_t count;
  dw_abbrev *entries;  // sorted by code
};

// One row of a unit's line table.
struct dw_line_entry {
  uintptr_t address;  // load base added
  const char *file;   // shared between rows
  int line;
  uint32_t index;  // insertion number: keeps program order at one address
};

struct dw_function;

struct dw_function_range {
  uintptr_t low;
  uintptr_t high;  // exclusive
  dw_function *function;
};

struct dw_function {
  const char *name;  // linkage name when there is one
  const char *caller_file;
  int caller_line;
  dw_function_range *ranges;  // calls inlined directly into this one, sorted
  size_t range_count;
};

struct dw_unit {
  const unsigned char *unit_data;  // first byte after the header
  uint64_t unit_data_len;
  uint64_t unit_data_offset;  // of unit_data from the unit's first byte
  uint64_t low_offset;        // the unit's first byte in .debug_info
  uint64_t high_offset;       // just past its end
  int version;
  int is_dwarf64;
  int addrsize;
  uint64_t lineoff;
  uint64_t str_offsets_base;
  uint64_t addr_base;
  uint64_t rnglists_base;
  const char *filename;
  const char *comp_dir;
  const char *abs_filename;  // made on demand
  dw_abbrevs abbrevs;
  // Read on the first lookup in the unit; `lines` is published last.
  dw_line_entry *lines;  // null: not read; dw_lines_failed: unusable
  size_t lines_count;
  dw_function_range *function_addrs;
  size_t function_addrs_count;
};

// Marks a unit whose line information cannot be used.
extern dw_line_entry *const dw_lines_failed;

struct dw_unit_range {
  uintptr_t low;
  uintptr_t high;  // exclusive
  dw_unit *unit;
};

// Growable arrays of ranges with their entry counts.
struct dw_unit_range_vec {
  bt_vec vec;
  size_t count;
};

struct dw_function_vec {
  bt_vec vec;
  size_t count;
};

struct dw_module {
  dw_module *next;
  dw_module *altlink;  // the supplementary file's module, or null
  uintptr_t base_address;
  dw_unit_range *unit_addrs;  // sorted, then a sentinel not counted
  size_t unit_addrs_count;
  dw_unit **units;  // in .debug_info order
  size_t units_count;
  dw_sections sections;
  int big_endian;
  dw_function_vec fvec;  // reused for the units' function tables
};

// The DWARF constants the reader looks at.
enum : uint32_t {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_skeleton_unit = 0x4a,
};

enum : uint32_t {
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
  DW_AT_MIPS_linkage_name = 0x2007,
};

// Entries nest no deeper than this, and chains of references are followed no
// further than the hop limit: damaged data must not exhaust the stack or loop.
constexpr int DW_MAX_DEPTH = 1024;
constexpr int DW_MAX_REFERENCE_HOPS = 32;

// Overflow-checked sums and products of section offsets: 1 when the result fits.
inline int dw_add_ok(uint64_t a, uint64_t b, uint64_t *out)
{
  return !__builtin_add_overflow(a, b, out);
}

inline int dw_mul_add_ok(uint64_t base, uint64_t index, uint64_t size, uint64_t *out)
{
  uint64_t product;
  return !__builtin_mul_overflow(index, size, &product) && dw_add_ok(base, product, out);
}

// Atomic loads and stores of fields that threads publish to each other.
template <class T>
inline T dw_load(T *p)
{
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

template <class T>
inline void dw_store(T *p, T v)
{
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
