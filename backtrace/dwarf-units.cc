/*
 * Builds the per-module index that pc lookups search. For each unit in .debug_info it reads the
 * header and abbreviation table, then scans entries for the address ranges the unit covers. Ranges
 * come from low/high pc pairs, from .debug_ranges lists for units before version 5, or from
 * .debug_rnglists lists, and reach a callback that appends {low, high, target} triples and merges
 * touching ones for the same target. dw_add_module sorts the unit ranges, caps them with an
 * all-ones sentinel for dw_search_ranges, and appends the module to the state's list with a
 * compare-exchange. When building fails, what was allocated so far is freed and 0 is returned.
 */
#include "backtrace/dwarf-units.h"

#include <cstring>

#include "backtrace/dwarf-lookup.h"
#include "backtrace/sort.h"

// Pointed at, never read: its address marks a failed line table.
static dw_line_entry dw_lines_failed_entry;
// Compared by address only: a line table pointer equal to this marks a failed read, distinct from
// any real entries array.
dw_line_entry *const dw_lines_failed = &dw_lines_failed_entry;

// ---- abbreviations

namespace {

// Skips one abbreviation's attribute pairs, the terminating pair included;
// counts the pairs before it.
size_t skip_attr_specs(dw_reader *reader)
{
  // On underflow it returns the count so far; callers must check the cursor's flag.
  size_t count = 0;
  for (;;) {
    uint64_t name = dw_read_uleb(reader);
    uint64_t form = dw_read_uleb(reader);
    if (reader->underflow_reported)
      return count;
    // An implicit_const form stores its signed constant in the abbreviation itself, so it must be
    // consumed to stay aligned.
    if (form == 0x21)
      dw_read_sleb(reader);
    if (name == 0 && form == 0)
      return count;
    count++;
  }
}

int compare_abbrevs(const void *a, const void *b)
{
  uint64_t x = static_cast<const dw_abbrev *>(a)->code;
  uint64_t y = static_cast<const dw_abbrev *>(b)->code;
  return x < y ? -1 : x > y;
}

}  // namespace

int dw_read_abbrevs(bt_state *state, uint64_t abbrev_offset, const dw_sections *sections,
                    int big_endian, bt_error_fn error_fn, void *data, dw_abbrevs *abbrevs)
{
  abbrevs->count = 0;
  abbrevs->entries = nullptr;
  uint64_t size = sections->size[DW_SECT_ABBREV];
  if (abbrev_offset >= size) {
    error_fn(data, "abbrev offset out of range", 0);
    return 0;
  }
  dw_reader reader = dw_make_reader(".debug_abbrev", sections->data[DW_SECT_ABBREV], abbrev_offset,
                                    size, big_endian, error_fn, data);
  // The first pass runs on a copy and only counts abbreviations, up to the code 0 that ends the
  // table, so the array is allocated once. The second pass rereads from the original position.
  dw_reader count_reader = reader;
  size_t count = 0;
  for (;;) {
    if (dw_read_uleb(&count_reader) == 0)
      break;
    // The tag and the has-children byte are skipped.
    dw_read_uleb(&count_reader);
    dw_read_u8(&count_reader);
    skip_attr_specs(&count_reader);
    if (count_reader.underflow_reported)
      return 0;
    count++;
  }
  if (count_reader.underflow_reported)
    return 0;
  // A table with no abbreviations succeeds with a null array.
  if (count == 0)
    return 1;

  dw_abbrev *entries =
      static_cast<dw_abbrev *>(bt_alloc(state, count * sizeof(dw_abbrev), error_fn, data));
  if (!entries)
    return 0;
  // Zeroing leaves unfilled entries with null attrs and zero counts, so dw_free_abbrevs on a
  // partly built table frees only what exists.
  memset(entries, 0, count * sizeof(dw_abbrev));
  abbrevs->count = count;
  abbrevs->entries = entries;
  for (size_t i = 0; i < count; i++) {
    dw_abbrev *entry = &entries[i];
    entry->code = dw_read_uleb(&reader);
    uint64_t tag = dw_read_uleb(&reader);
    entry->tag = tag > UINT32_MAX ? 0 : uint32_t(tag);
    entry->has_children = dw_read_u8(&reader);
    // A look-ahead copy counts this abbreviation's attribute pairs before they are read for real.
    dw_reader ahead = reader;
    size_t attr_count = skip_attr_specs(&ahead);
    if (attr_count) {
      entry->attrs = static_cast<dw_attr_spec *>(
          bt_alloc(state, attr_count * sizeof(dw_attr_spec), error_fn, data));
      if (!entry->attrs) {
        dw_free_abbrevs(state, abbrevs, error_fn, data);
        return 0;
      }
      entry->attr_count = attr_count;
    }
    for (size_t j = 0; j < attr_count; j++) {
      uint64_t name = dw_read_uleb(&reader);
      uint64_t form = dw_read_uleb(&reader);
      entry->attrs[j].name = name > UINT32_MAX ? 0 : uint32_t(name);
      // An unknown form is reported when an entry uses it.
      entry->attrs[j].form = form > UINT32_MAX ? 0 : uint32_t(form);
      entry->attrs[j].implicit_const = form == 0x21 ? dw_read_sleb(&reader) : 0;
    }
    skip_attr_specs(&reader);  // the terminating pair
    if (reader.underflow_reported) {
      dw_free_abbrevs(state, abbrevs, error_fn, data);
      return 0;
    }
  }
  // Sorted by code for the binary search in dw_find_abbrev.
  bt_sort(entries, count, sizeof(dw_abbrev), compare_abbrevs);
  return 1;
}

const dw_abbrev *dw_find_abbrev(const dw_abbrevs *abbrevs, uint64_t code, bt_error_fn error_fn,
                                void *data)
{
  // Fast path for codes numbered 1 to n without gaps: after sorting, code 5 sits at entries[4].
  // Other codes fall back to binary search.
  if (code >= 1 && code <= abbrevs->count && abbrevs->entries[code - 1].code == code)
    return &abbrevs->entries[code - 1];
  size_t lo = 0, hi = abbrevs->count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    uint64_t c = abbrevs->entries[mid].code;
    if (c == code)
      return &abbrevs->entries[mid];
    if (c < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  // An unknown code is reported and yields null.
  error_fn(data, "invalid abbreviation code", 0);
  return nullptr;
}

void dw_free_abbrevs(bt_state *state, dw_abbrevs *abbrevs, bt_error_fn error_fn, void *data)
{
  for (size_t i = 0; i < abbrevs->count; i++)
    if (abbrevs->entries[i].attrs)
      bt_free(state, abbrevs->entries[i].attrs,
              abbrevs->entries[i].attr_count * sizeof(dw_attr_spec), error_fn, data);
  if (abbrevs->entries)
    bt_free(state, abbrevs->entries, abbrevs->count * sizeof(dw_abbrev), error_fn, data);
  // Leaves the table empty, so a second call frees nothing.
  abbrevs->count = 0;
  abbrevs->entries = nullptr;
}

// ---- address ranges

void dw_update_pc_range(uint32_t attr_name, const dw_value *value, dw_pc_range *range)
{
  // Folds one attribute into the range. Other attribute names, and forms outside the accepted
  // kinds, are ignored.
  switch (attr_name) {
  case DW_AT_low_pc:
    if (value->kind == DW_VAL_ADDRESS || value->kind == DW_VAL_ADDRESS_INDEX) {
      range->lowpc = value->u.uint;
      range->have_lowpc = 1;
      range->lowpc_is_addr_index = value->kind == DW_VAL_ADDRESS_INDEX;
    }
    break;
  case DW_AT_high_pc:
    if (value->kind == DW_VAL_ADDRESS || value->kind == DW_VAL_UINT ||
        value->kind == DW_VAL_ADDRESS_INDEX) {
      range->highpc = value->u.uint;
      range->have_highpc = 1;
      // A constant high_pc is a length from low_pc: low 0x1000 with high 0x40 becomes [0x1000,
      // 0x1040) in add_low_high.
      range->highpc_is_relative = value->kind == DW_VAL_UINT;
      range->highpc_is_addr_index = value->kind == DW_VAL_ADDRESS_INDEX;
    }
    break;
  case DW_AT_ranges:
    if (value->kind == DW_VAL_REF_SECTION || value->kind == DW_VAL_UINT ||
        value->kind == DW_VAL_RNGLISTS_INDEX) {
      // A section offset of a range list, or an index into the rnglists offset table when the form
      // was rnglistx.
      range->ranges = value->u.uint;
      range->have_ranges = 1;
      range->ranges_is_index = value->kind == DW_VAL_RNGLISTS_INDEX;
    }
    break;
  default:
    break;
  }
}

namespace {

// Bundles what the range readers share.
struct range_walk {
  bt_state *state;
  const dw_sections *sections;
  uintptr_t base_address;
  int big_endian;
  const dw_unit *unit;
  dw_add_range_fn add_range;
  void *target;
  bt_error_fn error_fn;
  void *data;
  void *vec;

  int add(uint64_t low, uint64_t high) const
  {
    // Every range reaches the callback shifted by base_address.
    return add_range(state, target, uintptr_t(base_address + low), uintptr_t(base_address + high),
                     error_fn, data, vec);
  }

  int address_at(uint64_t index, uint64_t *address) const
  {
    // Reads slot index of the unit's .debug_addr table, which starts at the unit's addr_base.
    return dw_addr_index(sections->data[DW_SECT_ADDR], sections->size[DW_SECT_ADDR],
                         unit->addr_base, unit->addrsize, big_endian, index, error_fn, data,
                         address);
  }
};

int add_low_high(const range_walk &walk, const dw_pc_range *range)
{
  uint64_t low = range->lowpc, high = range->highpc;
  // Either bound may be a .debug_addr index. Both are resolved before a relative high is added to
  // low.
  if (range->lowpc_is_addr_index && !walk.address_at(range->lowpc, &low))
    return 0;
  if (range->highpc_is_addr_index && !walk.address_at(range->highpc, &high))
    return 0;
  if (range->highpc_is_relative)
    high += low;
  return walk.add(low, high);
}

int add_debug_ranges(const range_walk &walk, uint64_t offset, uint64_t base)
{
  uint64_t size = walk.sections->size[DW_SECT_RANGES];
  if (offset >= size) {
    walk.error_fn(walk.data, "ranges offset out of range", 0);
    return 0;
  }
  dw_reader reader = dw_make_reader(".debug_ranges", walk.sections->data[DW_SECT_RANGES], offset,
                                    size, walk.big_endian, walk.error_fn, walk.data);
  int addrsize = walk.unit->addrsize;
  // The base-selection marker is all ones at the address size; the 8-byte case avoids an undefined
  // 64-bit shift. With 4-byte addresses it is 0xffffffff.
  uint64_t largest = addrsize >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * addrsize)) - 1;
  for (;;) {
    uint64_t low = dw_read_addr(&reader, addrsize);
    uint64_t high = dw_read_addr(&reader, addrsize);
    if (reader.underflow_reported)
      return 0;
    // An address size the reader cannot read has been reported once: stop there.
    if (addrsize != 1 && addrsize != 2 && addrsize != 4 && addrsize != 8)
      return 0;
    // A zero pair ends the list.
    if (low == 0 && high == 0)
      return 1;
    // The marker entry sets the new base. For example, entry (0xffffffff, 0x2000) followed by
    // (0x10, 0x20) adds [0x2010, 0x2020) before base_address.
    if (low == largest)
      base = high;
    else if (!walk.add(base + low, base + high))
      return 0;
  }
}

int add_rnglists(const range_walk &walk, uint64_t value, int is_index, uint64_t base)
{
  const dw_unit *unit = walk.unit;
  uint64_t size = walk.sections->size[DW_SECT_RNGLISTS];
  const unsigned char *section = walk.sections->data[DW_SECT_RNGLISTS];
  uint64_t offset = value;
  // For an index, the slot sits at rnglists_base + value * entry size. An overflow forces the
  // offset past the end so the range check reports it.
  if (is_index && !dw_mul_add_ok(unit->rnglists_base, value, unit->is_dwarf64 ? 8 : 4, &offset))
    offset = UINT64_MAX;
  if (offset >= size) {
    walk.error_fn(walk.data, "rnglists offset out of range", 0);
    return 0;
  }
  if (is_index) {
    dw_reader index_reader = dw_make_reader(".debug_rnglists", section, offset, size,
                                            walk.big_endian, walk.error_fn, walk.data);
    uint64_t entry = dw_read_offset(&index_reader, unit->is_dwarf64);
    if (index_reader.underflow_reported)
      return 0;
    // The slot holds an offset relative to rnglists_base. For example, base 0x0c, index 2 and
    // 32-bit slots read 0x14; an entry 0x20 there gives a list at 0x2c.
    if (!dw_add_ok(entry, unit->rnglists_base, &offset) || offset >= size) {
      walk.error_fn(walk.data, "rnglists index offset out of range", 0);
      return 0;
    }
  }
  dw_reader reader = dw_make_reader(".debug_rnglists", section, offset, size, walk.big_endian,
                                    walk.error_fn, walk.data);
  // Each entry starts with a kind byte. A list that runs out of bytes before its end-of-list entry
  // is reported as an underflow after the loop.
  while (reader.left > 0) {
    uint8_t kind = dw_read_u8(&reader);
    uint64_t a = 0, b = 0;
    switch (kind) {
    case 0:  // end of list
      return 1;
    case 1:  // base address by index
      a = dw_read_uleb(&reader);
      if (reader.underflow_reported || !walk.address_at(a, &base))
        return 0;
      break;
    case 2:  // start and end by index
    case 3:  // start by index, length
      a = dw_read_uleb(&reader);
      b = dw_read_uleb(&reader);
      if (reader.underflow_reported)
        return 0;
      {
        uint64_t start, end;
        if (!walk.address_at(a, &start))
          return 0;
        if (kind == 2) {
          if (!walk.address_at(b, &end))
            return 0;
        } else {
          // For kind 3, b is a length added to the resolved start.
          end = start + b;
        }
        if (!walk.add(start, end))
          return 0;
      }
      break;
    case 4:  // offset pair
      a = dw_read_uleb(&reader);
      b = dw_read_uleb(&reader);
      if (reader.underflow_reported || !walk.add(base + a, base + b))
        return 0;
      break;
    case 5:  // base address
      base = dw_read_addr(&reader, unit->addrsize);
      break;
    case 6:  // start and end
      a = dw_read_addr(&reader, unit->addrsize);
      b = dw_read_addr(&reader, unit->addrsize);
      if (reader.underflow_reported || !walk.add(a, b))
        return 0;
      break;
    case 7:  // start and length
      a = dw_read_addr(&reader, unit->addrsize);
      b = dw_read_uleb(&reader);
      if (reader.underflow_reported || !walk.add(a, a + b))
        return 0;
      break;
    default:
      // Backs up over the kind byte so the reported offset points at it.
      reader.pos--;
      reader.left++;
      dw_reader_error(&reader, "unrecognized DW_RLE value", -1);
      return 0;
    }
    // Catches an underflow from kind 5, whose read is not tested inline.
    if (reader.underflow_reported)
      return 0;
  }
  dw_underflow(&reader);
  return 0;
}

}  // namespace

// A low/high pair takes priority over DW_AT_ranges. An entry with neither adds nothing and
// succeeds. base is the starting base for list entries given as offsets.
int dw_add_ranges(bt_state *state, const dw_sections *sections, uintptr_t base_address,
                  int big_endian, const dw_unit *unit, uint64_t base, const dw_pc_range *range,
                  dw_add_range_fn add_range, void *target, bt_error_fn error_fn, void *data,
                  void *vec)
{
  range_walk walk = {state,     sections, base_address, big_endian, unit,
                     add_range, target,   error_fn,     data,       vec};
  if (range->have_lowpc && range->have_highpc)
    return add_low_high(walk, range);
  if (!range->have_ranges)
    return 1;
  // Version 5 units use .debug_rnglists; earlier versions use .debug_ranges.
  if (unit->version >= 5)
    return add_rnglists(walk, range->ranges, range->ranges_is_index, base);
  return add_debug_ranges(walk, range->ranges, base);
}

// These overloads let add_range_entry read the target of either triple type.
static dw_unit *last_target(const dw_unit_range *r)
{
  return r->unit;
}

static dw_function *last_target(const dw_function_range *r)
{
  return r->function;
}

namespace {

// Both range vectors hold {low, high, target} triples.
template <class Entry, class Target>
int add_range_entry(bt_state *state, Target *target, uintptr_t low, uintptr_t high,
                    bt_error_fn error_fn, void *data, bt_vec *vec, size_t *count)
{
  // Only the last entry is checked, so merging needs one target's ranges to arrive in ascending
  // order. For example, last [0x100, 0x180) and new [0x180, 0x200) become [0x100, 0x200), while a
  // new [0x181, …) gets its own entry.
  if (*count > 0) {
    Entry *last = static_cast<Entry *>(vec->base) + (*count - 1);
    // Ranges are half-open: only ranges that touch or overlap join, since a
    // range one byte further on leaves a byte that belongs to neither.
    if (last_target(last) == target && low >= last->low && low <= last->high) {
      if (high > last->high)
        last->high = high;
      return 1;
    }
  }
  // Grows the vector by one entry and returns the new slot, or null on allocation failure.
  Entry *entry = static_cast<Entry *>(bt_vec_grow(state, sizeof(Entry), error_fn, data, vec));
  if (!entry)
    return 0;
  *entry = Entry{low, high, target};
  ++*count;
  return 1;
}

}  // namespace

// Callback of type dw_add_range_fn. vec is a dw_unit_range_vec, whose own count tracks entries.
int dw_add_unit_range(bt_state *state, void *unit, uintptr_t low, uintptr_t high,
                      bt_error_fn error_fn, void *data, void *vec)
{
  dw_unit_range_vec *v = static_cast<dw_unit_range_vec *>(vec);
  return add_range_entry<dw_unit_range>(state, static_cast<dw_unit *>(unit), low, high, error_fn,
                                        data, &v->vec, &v->count);
}

// Same as dw_add_unit_range, but for function range vectors.
int dw_add_function_range(bt_state *state, void *function, uintptr_t low, uintptr_t high,
                          bt_error_fn error_fn, void *data, void *vec)
{
  dw_function_vec *v = static_cast<dw_function_vec *>(vec);
  return add_range_entry<dw_function_range>(state, static_cast<dw_function *>(function), low, high,
                                            error_fn, data, &v->vec, &v->count);
}

// ---- units

int dw_next_entry(const dw_unit *unit, dw_reader *reader, int depth, bt_error_fn error_fn,
                  void *data, const dw_abbrev **abbrev)
{
  *abbrev = nullptr;
  // The depth limit bounds the recursion of scan_entries on damaged nesting.
  if (depth > DW_MAX_DEPTH) {
    dw_reader_error(reader, "DWARF entries nested too deeply", 0);
    return 0;
  }
  uint64_t code = dw_read_uleb(reader);
  if (reader->underflow_reported)
    return 0;
  // Code 0 closes a sibling list: success with a null abbreviation.
  if (code == 0)
    return 1;
  *abbrev = dw_find_abbrev(&unit->abbrevs, code, error_fn, data);
  return *abbrev != nullptr;
}

namespace {

// The arguments that stay fixed through the recursive scan of one unit.
struct unit_scan {
  bt_state *state;
  uintptr_t base_address;
  const dw_sections *sections;
  int big_endian;
  const dw_module *altlink;
  bt_error_fn error_fn;
  void *data;
  dw_unit *unit;
  dw_unit_range_vec *vec;
};

// Every attribute of every entry is decoded, even when unused, because that is the only way to
// advance the cursor. Unit entries fill the unit's fields. Unit and subprogram entries add ranges,
// all with the unit as target.
int scan_entries(const unit_scan &scan, dw_reader *reader, uint32_t *first_tag, int depth)
{
  dw_unit *unit = scan.unit;
  while (reader->left > 0) {
    const dw_abbrev *abbrev;
    if (!dw_next_entry(unit, reader, depth, scan.error_fn, scan.data, &abbrev))
      return 0;
    if (!abbrev)
      return 1;
    // Only the first top-level entry's tag is reported; the pointer is cleared after that entry.
    if (first_tag)
      *first_tag = abbrev->tag;
    bool is_unit = abbrev->tag == DW_TAG_compile_unit || abbrev->tag == DW_TAG_skeleton_unit;
    dw_pc_range range = {};
    dw_value name = {}, comp_dir = {};
    for (size_t i = 0; i < abbrev->attr_count; i++) {
      const dw_attr_spec &spec = abbrev->attrs[i];
      dw_value value;
      if (!dw_read_attr(spec.form, spec.implicit_const, reader, unit->is_dwarf64, unit->version,
                        unit->addrsize, scan.sections, scan.altlink, &value))
        return 0;
      if (is_unit) {
        switch (spec.name) {
        case DW_AT_name:
          name = value;
          break;
        case DW_AT_comp_dir:
          comp_dir = value;
          break;
        case DW_AT_stmt_list:
          // The offset of this unit's line table, accepted as a section offset or a plain
          // constant.
          if (value.kind == DW_VAL_REF_SECTION || value.kind == DW_VAL_UINT)
            unit->lineoff = value.u.uint;
          break;
        case DW_AT_str_offsets_base:
          if (value.kind == DW_VAL_REF_SECTION)
            unit->str_offsets_base = value.u.uint;
          break;
        case DW_AT_addr_base:
          if (value.kind == DW_VAL_REF_SECTION)
            unit->addr_base = value.u.uint;
          break;
        case DW_AT_rnglists_base:
          if (value.kind == DW_VAL_REF_SECTION)
            unit->rnglists_base = value.u.uint;
          break;
        default:
          break;
        }
      }
      dw_update_pc_range(spec.name, &value, &range);
    }
    // Names are resolved after every attribute is read, because a strx name needs
    // str_offsets_base, which may come later in the same entry.
    if (is_unit && (!dw_resolve_string(scan.sections, unit->is_dwarf64, scan.big_endian,
                                       unit->str_offsets_base, &name, scan.error_fn, scan.data,
                                       &unit->filename) ||
                    !dw_resolve_string(scan.sections, unit->is_dwarf64, scan.big_endian,
                                       unit->str_offsets_base, &comp_dir, scan.error_fn, scan.data,
                                       &unit->comp_dir)))
      return 0;
    if (is_unit || abbrev->tag == DW_TAG_subprogram) {
      // The entry's own low_pc is passed as the base for list entries given as offsets.
      if (!dw_add_ranges(scan.state, scan.sections, scan.base_address, scan.big_endian, unit,
                         range.lowpc, &range, dw_add_unit_range, unit, scan.error_fn, scan.data,
                         scan.vec))
        return 0;
      // A unit entry with its own ranges ends the scan here, and its children are not read.
      // Without them, subprograms deeper in the tree supply the unit's coverage.
      if (is_unit && (range.have_ranges || (range.have_lowpc && range.have_highpc)))
        return 1;
    }
    // The recursive call consumes the children up to the null entry that closes their list.
    if (abbrev->has_children && !scan_entries(scan, reader, nullptr, depth + 1))
      return 0;
    first_tag = nullptr;
  }
  return 1;
}

}  // namespace

int dw_scan_unit_ranges(bt_state *state, uintptr_t base_address, dw_reader *unit_reader,
                        const dw_sections *sections, int big_endian, const dw_module *altlink,
                        bt_error_fn error_fn, void *data, dw_unit *unit, dw_unit_range_vec *vec,
                        uint32_t *first_tag)
{
  unit_scan scan = {state, base_address, sections, big_endian, altlink, error_fn, data, unit, vec};
  return scan_entries(scan, unit_reader, first_tag, 0);
}

namespace {

// Sorts by low ascending, then high descending, so among equal lows the narrowest comes last, as
// dw_search_ranges expects. Line offset breaks the remaining ties.
int compare_unit_ranges(const void *a, const void *b)
{
  const dw_unit_range *x = static_cast<const dw_unit_range *>(a);
  const dw_unit_range *y = static_cast<const dw_unit_range *>(b);
  if (x->low != y->low)
    return x->low < y->low ? -1 : 1;
  if (x->high != y->high)
    return x->high > y->high ? -1 : 1;
  if (x->unit->lineoff != y->unit->lineoff)
    return x->unit->lineoff < y->unit->lineoff ? -1 : 1;
  return 0;
}

struct module_build {
  bt_state *state;
  bt_error_fn error_fn;
  void *data;
  bt_vec units;  // of dw_unit *
  size_t units_count;
  dw_unit_range_vec ranges;

  // Frees each unit's abbreviations and the unit, then both vectors, using used plus spare as the
  // allocated size.
  void free_all()
  {
    dw_unit **list = static_cast<dw_unit **>(units.base);
    for (size_t i = 0; i < units_count; i++) {
      dw_free_abbrevs(state, &list[i]->abbrevs, error_fn, data);
      bt_free(state, list[i], sizeof(dw_unit), error_fn, data);
    }
    if (units.base)
      bt_free(state, units.base, units.used + units.spare, error_fn, data);
    if (ranges.vec.base)
      bt_free(state, ranges.vec.base, ranges.vec.used + ranges.vec.spare, error_fn, data);
  }
};

// Reads one unit's header and scans its ranges; the unit reader covers the unit
// after its initial length. 1 with *unit_out null for a unit that is not kept.
int read_unit(module_build &build, uintptr_t base_address, const dw_sections *sections,
              int big_endian, const dw_module *altlink, dw_reader *unit_reader, int is_dwarf64,
              uint64_t unit_offset, uint64_t unit_length)
{
  bt_error_fn error_fn = build.error_fn;
  void *data = build.data;
  int version = dw_read_u16(unit_reader);
  if (unit_reader->underflow_reported)
    return 0;
  // Only versions 2 to 5 are read.
  if (version < 2 || version > 5) {
    dw_reader_error(unit_reader, "unrecognized DWARF version", -1);
    return 0;
  }
  int unit_type = 0;
  if (version == 5) {
    unit_type = dw_read_u8(unit_reader);
    // Units of types 2 and 6 are dropped without allocating. The caller has already moved its own
    // cursor past the whole unit.
    if (unit_type == 2 || unit_type == 6)
      return 1;
  }
  dw_unit *unit = static_cast<dw_unit *>(bt_alloc(build.state, sizeof(dw_unit), error_fn, data));
  if (!unit)
    return 0;
  memset(unit, 0, sizeof *unit);
  // The unit is listed before any further parsing, so free_all reclaims it if a later step fails.
  dw_unit **slot = static_cast<dw_unit **>(
      bt_vec_grow(build.state, sizeof(dw_unit *), error_fn, data, &build.units));
  if (!slot) {
    bt_free(build.state, unit, sizeof(dw_unit), error_fn, data);
    return 0;
  }
  *slot = unit;
  build.units_count++;

  uint64_t abbrev_offset;
  int addrsize;
  // Version 5 puts the address size before the abbreviation offset; earlier versions reverse them.
  if (version == 5) {
    addrsize = dw_read_u8(unit_reader);
    abbrev_offset = dw_read_offset(unit_reader, is_dwarf64);
  } else {
    abbrev_offset = dw_read_offset(unit_reader, is_dwarf64);
    addrsize = dw_read_u8(unit_reader);
  }
  if (unit_reader->underflow_reported)
    return 0;
  if (!dw_read_abbrevs(build.state, abbrev_offset, sections, big_endian, error_fn, data,
                       &unit->abbrevs))
    return 0;
  // Units of types 4 and 5 carry 8 more header bytes, which are skipped.
  if (unit_type == 4 || unit_type == 5)
    dw_skip(unit_reader, 8);
  if (unit_reader->underflow_reported)
    return 0;

  unit->low_offset = unit_offset;
  // Adds the size of the initial length field: a 32-bit unit at 0x100 with length 0x50 ends,
  // exclusively, at 0x154; 64-bit units add 12.
  unit->high_offset = unit_offset + unit_length + (is_dwarf64 ? 12 : 4);
  unit->unit_data = unit_reader->pos;
  unit->unit_data_len = unit_reader->left;
  // The first entry's offset within the unit, such as 11 for a 32-bit version 4 unit (4 length, 2
  // version, 4 abbreviation offset, 1 address size).
  unit->unit_data_offset = uint64_t(unit_reader->pos - unit_reader->start) - unit_offset;
  unit->version = version;
  unit->is_dwarf64 = is_dwarf64;
  unit->addrsize = addrsize;
  uint32_t first_tag = 0;
  if (!dw_scan_unit_ranges(build.state, base_address, unit_reader, sections, big_endian, altlink,
                           error_fn, data, unit, &build.ranges, &first_tag))
    return 0;
  return !unit_reader->underflow_reported;
}

}  // namespace

int dw_add_module(bt_state *state, uintptr_t base_address, const dw_sections *sections,
                  int big_endian, dw_module *altlink, bt_error_fn error_fn, void *data,
                  bt_lines_hook_fn *line_hook_out, dw_module **module_out)
{
  module_build build = {state, error_fn, data, {}, 0, {}};
  dw_reader info = dw_make_reader(".debug_info", sections->data[DW_SECT_INFO], 0,
                                  sections->size[DW_SECT_INFO], big_endian, error_fn, data);
  uint64_t unit_offset = 0;
  while (info.left > 0) {
    if (info.underflow_reported)
      break;
    int is_dwarf64;
    uint64_t length = dw_read_initial_length(&info, &is_dwarf64);
    dw_reader unit_reader = info;
    // The unit reader is capped at the unit's length so entries cannot run into the next unit.
    if (length < unit_reader.left)
      unit_reader.left = length;
    // The outer cursor skips the whole unit, however much read_unit consumes. A length past the
    // section's end flags an underflow and fails the module below.
    if (!dw_skip(&info, length))
      break;
    if (!read_unit(build, base_address, sections, big_endian, altlink, &unit_reader, is_dwarf64,
                   unit_offset, length)) {
      build.free_all();
      return 0;
    }
    // The running offset of the next unit's header.
    unit_offset += length + (is_dwarf64 ? 12 : 4);
  }
  if (info.underflow_reported) {
    build.free_all();
    return 0;
  }
  // The sentinel is appended but not counted, so the sort leaves it last and dw_search_ranges can
  // read ranges[mid + 1] past the last real entry.
  dw_unit_range *sentinel = static_cast<dw_unit_range *>(
      bt_vec_grow(state, sizeof(dw_unit_range), error_fn, data, &build.ranges.vec));
  if (!sentinel) {
    build.free_all();
    return 0;
  }
  *sentinel = {~uintptr_t(0), ~uintptr_t(0), nullptr};
  bt_vec_release(state, &build.units, error_fn, data);
  bt_vec_release(state, &build.ranges.vec, error_fn, data);
  dw_unit_range *ranges = static_cast<dw_unit_range *>(build.ranges.vec.base);
  bt_sort(ranges, build.ranges.count, sizeof(dw_unit_range), compare_unit_ranges);

  dw_module *module = static_cast<dw_module *>(bt_alloc(state, sizeof(dw_module), error_fn, data));
  if (!module) {
    build.free_all();
    return 0;
  }
  memset(module, 0, sizeof *module);
  module->altlink = altlink;
  module->base_address = base_address;
  module->unit_addrs = ranges;
  module->unit_addrs_count = build.ranges.count;
  module->units = static_cast<dw_unit **>(build.units.base);
  module->units_count = build.units_count;
  // The section table is copied into the module by value.
  module->sections = *sections;
  module->big_endian = big_endian;

  // The module is appended at the tail of the state's list without a lock.
  dw_module **link = &state->lines_data;
  for (;;) {
    dw_module *next = dw_load(link);
    if (!next) {
      dw_module *expected = nullptr;
      // Release ordering makes the module's fields visible to readers that load this link. If the
      // exchange fails, another module took the slot, and the loop reloads the same link and walks
      // past it.
      if (__atomic_compare_exchange_n(link, &expected, module, false, __ATOMIC_RELEASE,
                                      __ATOMIC_ACQUIRE))
        break;
      continue;
    }
    link = &next->next;
  }
  *line_hook_out = dw_lines_hook;
  if (module_out)
    *module_out = module;
  return 1;
}

// Units are stored in .debug_info order with ascending, disjoint [low_offset, high_offset) spans,
// so a binary search finds the one holding offset. Offsets outside any kept unit give null.
dw_unit *dw_find_unit(const dw_module *module, uint64_t offset)
{
  size_t lo = 0, hi = module->units_count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    dw_unit *unit = module->units[mid];
    if (offset < unit->low_offset)
      hi = mid;
    else if (offset >= unit->high_offset)
      lo = mid + 1;
    else
      return unit;
  }
  return nullptr;
}
