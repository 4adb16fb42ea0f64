/*
 * Maps a program counter to file, line and function names, including inlined calls. Function names
 * come from each entry or, through referenced_name, from the entries its abstract origin and
 * specification attributes point to, within a hop limit. The first lookup that lands in a unit
 * reads its line rows and function table together in read_unit_tables and stores them on the unit,
 * lines last, and later lookups reuse them. dw_lookup_pc finds the unit, the row and the outermost
 * function, and dw_report_inlined reports inlined calls innermost first. dw_lines_hook tries each
 * module in turn.
 */
#include "backtrace/dwarf-lookup.h"

#include <cstring>

#include "backtrace/dwarf-units.h"
#include "backtrace/sort.h"

// ---- names of referenced entries

namespace {

// Declared ahead because it and name_from_ref call each other; hops counts the references followed
// so far.
const char *referenced_name(const dw_module *module, const dw_unit *unit, uint64_t offset,
                            bt_error_fn error_fn, void *data, int hops);

const char *name_from_ref(const dw_module *module, const dw_unit *unit, const dw_attr_spec *spec,
                          const dw_value *value, bt_error_fn error_fn, void *data, int hops)
{
  // Only abstract origin and specification references lead to a name; any other attribute yields
  // none.
  if (spec->name != DW_AT_abstract_origin && spec->name != DW_AT_specification)
    return nullptr;
  // References of form 0x20 are not followed.
  if (spec->form == 0x20)
    return nullptr;
  // The hop count grows by one for each reference followed, so a chain that loops back on itself
  // ends with this error instead of recursing without bound.
  if (hops >= DW_MAX_REFERENCE_HOPS) {
    error_fn(data, "abstract origin or specification chain too long", 0);
    return nullptr;
  }
  switch (value->kind) {
  // The offset covers the whole section, so the unit that holds it is found and the offset is made
  // relative to that unit's start.
  case DW_VAL_REF_INFO: {
    const dw_unit *target = dw_find_unit(module, value->u.uint);
    if (!target)
      return nullptr;
    return referenced_name(module, target, value->u.uint - target->low_offset, error_fn, data,
                           hops + 1);
  }
  // These offsets are already relative to the current unit.
  case DW_VAL_UINT:
  case DW_VAL_REF_UNIT:
    return referenced_name(module, unit, value->u.uint, error_fn, data, hops + 1);
  // A reference into the alternate module is resolved there, against that module's units and
  // sections, when one is linked.
  case DW_VAL_REF_ALT_INFO: {
    const dw_module *alt = module->altlink;
    if (!alt)
      return nullptr;
    const dw_unit *target = dw_find_unit(alt, value->u.uint);
    if (!target)
      return nullptr;
    return referenced_name(alt, target, value->u.uint - target->low_offset, error_fn, data,
                           hops + 1);
  }
  default:
    return nullptr;
  }
}

const char *referenced_name(const dw_module *module, const dw_unit *unit, uint64_t offset,
                            bt_error_fn error_fn, void *data, int hops)
{
  // offset is relative to the unit and must fall within the entries after the unit header, or the
  // reference is reported as out of range.
  if (offset < unit->unit_data_offset || offset - unit->unit_data_offset >= unit->unit_data_len) {
    error_fn(data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  uint64_t at = offset - unit->unit_data_offset;
  // A reader placed at the referenced entry and bounded by the end of the unit's entries.
  dw_reader reader = {".debug_info",
                      module->sections.data[DW_SECT_INFO],
                      unit->unit_data + at,
                      unit->unit_data_len - at,
                      module->big_endian,
                      error_fn,
                      data,
                      0};
  uint64_t code = dw_read_uleb(&reader);
  if (reader.underflow_reported)
    return nullptr;
  // Code 0 ends a sibling list and is no entry, so a reference cannot point to it.
  if (code == 0) {
    dw_reader_error(&reader, "invalid abstract origin or specification", 0);
    return nullptr;
  }
  const dw_abbrev *abbrev = dw_find_abbrev(&unit->abbrevs, code, error_fn, data);
  if (!abbrev)
    return nullptr;
  const char *name = nullptr;
  // A linkage name is returned at once. A name found through a further specification replaces any
  // name so far, while DW_AT_name is used only when no name has been found yet.
  for (size_t i = 0; i < abbrev->attr_count; i++) {
    const dw_attr_spec &spec = abbrev->attrs[i];
    dw_value value;
    // Every attribute is read, used or not, because forms differ in size and the next attribute
    // starts where this one ends.
    if (!dw_read_attr(spec.form, spec.implicit_const, &reader, unit->is_dwarf64, unit->version,
                      unit->addrsize, &module->sections, module->altlink, &value))
      return nullptr;
    switch (spec.name) {
    case DW_AT_name:
      if (!name && !dw_resolve_string(&module->sections, unit->is_dwarf64, module->big_endian,
                                      unit->str_offsets_base, &value, error_fn, data, &name))
        return nullptr;
      break;
    case DW_AT_specification: {
      const char *s = name_from_ref(module, unit, &spec, &value, error_fn, data, hops);
      if (s)
        name = s;
      break;
    }
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name: {
      const char *s = nullptr;
      // A linkage name that fails to resolve is passed over rather than failing the lookup.
      if (dw_resolve_string(&module->sections, unit->is_dwarf64, module->big_endian,
                            unit->str_offsets_base, &value, error_fn, data, &s) &&
          s)
        return s;
      break;
    }
    default:
      break;
    }
  }
  return name;
}

}  // namespace

// Public entry that follows a reference attribute with the hop count starting at 0.
const char *dw_name_from_ref_attr(const dw_module *module, const dw_unit *unit,
                                  const dw_attr_spec *spec, const dw_value *value,
                                  bt_error_fn error_fn, void *data)
{
  return name_from_ref(module, unit, spec, value, error_fn, data, 0);
}

const char *dw_referenced_name(const dw_module *module, const dw_unit *unit, uint64_t offset,
                               bt_error_fn error_fn, void *data)
{
  return referenced_name(module, unit, offset, error_fn, data, 0);
}

// ---- function tables

namespace {

// Orders by low address, then wider ranges first when lows tie, then by name. Only counted entries
// are sorted, so the sentinel, whose function is null, is never compared.
int compare_function_ranges(const void *a, const void *b)
{
  const dw_function_range *x = static_cast<const dw_function_range *>(a);
  const dw_function_range *y = static_cast<const dw_function_range *>(b);
  if (x->low != y->low)
    return x->low < y->low ? -1 : 1;
  if (x->high != y->high)
    return x->high > y->high ? -1 : 1;
  return strcmp(x->function->name, y->function->name);
}

// Context passed unchanged through the recursive walk; header supplies the file table for
// call_file.
struct function_read {
  bt_state *state;
  dw_module *module;
  dw_unit *unit;
  const dw_line_header *header;
  bt_error_fn error_fn;
  void *data;
};

int read_functions(const function_read &fr, uint64_t base, dw_reader *reader,
                   dw_function_vec *functions, dw_function_vec *inlined, int depth);

// Reads a kept function's children into a fresh vector of inlined calls and
// attaches them, sorted, to the function.
int read_inlined(const function_read &fr, uint64_t base, dw_reader *reader, dw_function *function,
                 dw_function_vec *functions, int depth)
{
  // calls is a fresh vector, so it gets only the inlined subroutines among this function's
  // descendants that are not under a nested kept function.
  dw_function_vec calls = {};
  if (!read_functions(fr, base, reader, functions, &calls, depth + 1))
    return 0;
  // A function without inlined calls keeps range_count 0, which dw_report_inlined treats as
  // nothing to report.
  if (calls.count == 0)
    return 1;
  // The sentinel after the counted ranges has the largest addresses and a null function, and it
  // stays last because only count entries are sorted.
  dw_function_range *sentinel = static_cast<dw_function_range *>(
      bt_vec_grow(fr.state, sizeof(dw_function_range), fr.error_fn, fr.data, &calls.vec));
  if (!sentinel)
    return 0;
  *sentinel = {~uintptr_t(0), ~uintptr_t(0), nullptr};
  bt_vec_release(fr.state, &calls.vec, fr.error_fn, fr.data);
  bt_sort(calls.vec.base, calls.count, sizeof(dw_function_range), compare_function_ranges);
  function->ranges = static_cast<dw_function_range *>(calls.vec.base);
  function->range_count = calls.count;
  return 1;
}

int read_functions(const function_read &fr, uint64_t base, dw_reader *reader,
                   dw_function_vec *functions, dw_function_vec *inlined, int depth)
{
  dw_unit *unit = fr.unit;
  const dw_module *module = fr.module;
  // Entries are read until dw_next_entry returns no abbreviation, which ends this sibling list, or
  // until the unit's bytes run out.
  while (reader->left > 0) {
    const dw_abbrev *abbrev;
    if (!dw_next_entry(unit, reader, depth, fr.error_fn, fr.data, &abbrev))
      return 0;
    if (!abbrev)
      return 1;
    // Entry points, inlined subroutines and subprograms each get a zeroed dw_function; any other
    // tag is walked only for its children.
    bool is_function = abbrev->tag == DW_TAG_entry_point ||
                       abbrev->tag == DW_TAG_inlined_subroutine || abbrev->tag == DW_TAG_subprogram;
    bool is_unit = abbrev->tag == DW_TAG_compile_unit || abbrev->tag == DW_TAG_skeleton_unit;
    dw_function *function = nullptr;
    if (is_function) {
      function =
          static_cast<dw_function *>(bt_alloc(fr.state, sizeof(dw_function), fr.error_fn, fr.data));
      if (!function)
        return 0;
      memset(function, 0, sizeof *function);
    }
    // An inlined subroutine goes to the enclosing function's vector of calls; every other function
    // goes to the unit's table.
    dw_function_vec *vec = abbrev->tag == DW_TAG_inlined_subroutine ? inlined : functions;
    dw_pc_range range = {};
    bool have_linkage_name = false;
    for (size_t i = 0; i < abbrev->attr_count; i++) {
      const dw_attr_spec &spec = abbrev->attrs[i];
      dw_value value;
      if (!dw_read_attr(spec.form, spec.implicit_const, reader, unit->is_dwarf64, unit->version,
                        unit->addrsize, &module->sections, module->altlink, &value))
        return 0;
      // The low_pc of a compile or skeleton unit becomes the base for the ranges of the entries
      // under it, read directly or through the address table by index.
      if (is_unit && spec.name == DW_AT_low_pc) {
        if (value.kind == DW_VAL_ADDRESS) {
          base = value.u.uint;
        } else if (value.kind == DW_VAL_ADDRESS_INDEX) {
          if (!dw_addr_index(module->sections.data[DW_SECT_ADDR],
                             module->sections.size[DW_SECT_ADDR], unit->addr_base, unit->addrsize,
                             module->big_endian, value.u.uint, fr.error_fn, fr.data, &base))
            return 0;
        }
      }
      // A non-function entry reads its attributes only to step over them.
      if (!function)
        continue;
      switch (spec.name) {
      case DW_AT_call_file:
        if (value.kind == DW_VAL_UINT) {
          if (value.u.uint >= fr.header->filenames_count) {
            dw_reader_error(reader, "invalid file number in DW_AT_call_file attribute", 0);
            return 0;
          }
          // The call file indexes the line header's file table, so call sites name the same
          // strings as the rows.
          function->caller_file = fr.header->filenames[value.u.uint];
        }
        break;
      case DW_AT_call_line:
        if (value.kind == DW_VAL_UINT)
          function->caller_line = int(uint32_t(value.u.uint));
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // A linkage name seen earlier in the attribute list wins. Otherwise a name from the
        // referenced entry replaces any name so far.
        if (!have_linkage_name) {
          const char *name =
              dw_name_from_ref_attr(module, unit, &spec, &value, fr.error_fn, fr.data);
          if (name)
            function->name = name;
        }
        break;
      case DW_AT_name:
        // DW_AT_name fills the name only when no earlier attribute has set one.
        if (!function->name && !dw_resolve_string(&module->sections, unit->is_dwarf64,
                                                  module->big_endian, unit->str_offsets_base,
                                                  &value, fr.error_fn, fr.data, &function->name))
          return 0;
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name: {
        const char *s = nullptr;
        if (dw_resolve_string(&module->sections, unit->is_dwarf64, module->big_endian,
                              unit->str_offsets_base, &value, fr.error_fn, fr.data, &s) &&
            s) {
          // A linkage name always replaces the name, and later references can no longer change it.
          function->name = s;
          have_linkage_name = true;
        }
        break;
      }
      default:
        // dw_update_pc_range collects the entry's low, high and ranges values from the remaining
        // attributes.
        dw_update_pc_range(spec.name, &value, &range);
        break;
      }
    }
    // A function without a name, or without either a ranges attribute or both pc bounds, is freed,
    // and its children are walked as if it were no function. A kept one gets one vector entry per
    // address range through dw_add_ranges, given the unit base and the module's base address.
    if (function &&
        (!function->name || !(range.have_ranges || (range.have_lowpc && range.have_highpc)))) {
      bt_free(fr.state, function, sizeof(dw_function), fr.error_fn, fr.data);
      function = nullptr;
    } else if (function &&
               !dw_add_ranges(fr.state, &module->sections, module->base_address, module->big_endian,
                              unit, base, &range, dw_add_function_range, function, fr.error_fn,
                              fr.data, vec)) {
      return 0;
    }
    if (!abbrev->has_children)
      continue;
    // A kept function's children are its body and are read into its own call table; the children
    // of anything else add to the current vectors one level deeper.
    if (function) {
      if (!read_inlined(fr, base, reader, function, functions, depth))
        return 0;
    } else if (!read_functions(fr, base, reader, functions, inlined, depth + 1)) {
      return 0;
    }
  }
  return 1;
}

// Reads the unit's functions into the module's reusable vector (a vector of
// its own when threaded) and publishes nothing; the caller stores the table.
void read_function_table(bt_state *state, dw_module *module, dw_unit *unit,
                         const dw_line_header *header, bt_error_fn error_fn, void *data,
                         dw_function_range **table, size_t *count)
{
  *table = nullptr;
  *count = 0;
  dw_function_vec own = {};
  // Without threads the module's vector and its room are reused across units; with threads each
  // call uses a vector of its own.
  dw_function_vec *vec = state->threaded ? &own : &module->fvec;
  vec->count = 0;
  // start_used marks where this unit's entries begin in the reused vector, so a failure can roll
  // back to it.
  size_t start_used = vec->vec.used;
  dw_reader reader = {".debug_info",
                      module->sections.data[DW_SECT_INFO],
                      unit->unit_data,
                      unit->unit_data_len,
                      module->big_endian,
                      error_fn,
                      data,
                      0};
  function_read fr = {state, module, unit, header, error_fn, data};
  bool ok = true;
  // read_functions returns at the end of each top-level sibling list, so the loop goes on while
  // bytes remain.
  while (reader.left > 0 && ok)
    ok = read_functions(fr, 0, &reader, vec, vec, 0);
  if (!ok || vec->count == 0) {
    // Entries of a failed reading are dropped; the vector's room stays for the next unit.
    vec->vec.spare += vec->vec.used - start_used;
    vec->vec.used = start_used;
    vec->count = 0;
    if (state->threaded && own.vec.base)
      bt_free(state, own.vec.base, own.vec.used + own.vec.spare, error_fn, data);
    return;
  }
  dw_function_range *sentinel = static_cast<dw_function_range *>(
      bt_vec_grow(state, sizeof(dw_function_range), error_fn, data, &vec->vec));
  // Failing to add the sentinel rolls back in the same way, and no table is published.
  if (!sentinel) {
    vec->vec.spare += vec->vec.used - start_used;
    vec->vec.used = start_used;
    vec->count = 0;
    return;
  }
  *sentinel = {~uintptr_t(0), ~uintptr_t(0), nullptr};
  size_t n = vec->count;
  dw_function_range *ranges;
  // With threads the vector's own block becomes the table once spare room is given back; otherwise
  // bt_vec_finish takes the table from the shared vector.
  if (state->threaded) {
    bt_vec_release(state, &vec->vec, error_fn, data);
    ranges = static_cast<dw_function_range *>(vec->vec.base);
  } else {
    ranges = static_cast<dw_function_range *>(bt_vec_finish(&vec->vec));
  }
  // The count is reset so the next unit starts with no entries.
  vec->count = 0;
  bt_sort(ranges, n, sizeof(dw_function_range), compare_function_ranges);
  *table = ranges;
  *count = n;
}

}  // namespace

// Public entry that walks entries starting at depth 0.
int dw_read_functions(bt_state *state, dw_module *module, dw_unit *unit, uint64_t base,
                      dw_reader *reader, const dw_line_header *header, bt_error_fn error_fn,
                      void *data, dw_function_vec *functions, dw_function_vec *inlined)
{
  function_read fr = {state, module, unit, header, error_fn, data};
  return read_functions(fr, base, reader, functions, inlined, 0);
}

// ---- lookup

int dw_report_inlined(uintptr_t pc, const dw_function *function, bt_frame_fn frame_fn, void *data,
                      const char **file, int *line)
{
  // Each level is a child entry of the one before; its depth is bounded by
  // the nesting limit of the reading.
  if (function->range_count == 0 || pc == ~uintptr_t(0))
    return 0;
  const dw_function_range *match = dw_search_ranges(function->ranges, function->range_count, pc);
  if (!match)
    return 0;
  const dw_function *call = match->function;
  // Recurses to the innermost call first. Each level reports its frame at the file and line it
  // receives, then swaps in its own call site for the level outside it. If f inlines g, which
  // inlines h, and pc lies in h: h is reported at the row's file and line, g at h's call site, and
  // f, by dw_lookup_pc, at g's call site.
  int ret = dw_report_inlined(pc, call, frame_fn, data, file, line);
  // A nonzero result from frame_fn stops the walk and is returned unchanged.
  if (ret)
    return ret;
  ret = frame_fn(data, pc, *file, *line, call->name);
  if (ret)
    return ret;
  *file = call->caller_file;
  *line = call->caller_line;
  return 0;
}

namespace {

// Reads the unit's line and function tables and publishes them.
void read_unit_tables(bt_state *state, dw_module *module, dw_unit *unit, bt_error_fn error_fn,
                      void *data)
{
  dw_line_header header;
  dw_line_entry *lines;
  size_t count;
  dw_function_range *functions = nullptr;
  size_t function_count = 0;
  // When line reading fails, lines is dw_lines_failed with a count of 0 and no function table is
  // read, because the function table needs the header's file names and the header is freed
  // straight after.
  if (dw_read_line_info(state, module, error_fn, data, unit, &header, &lines, &count)) {
    read_function_table(state, module, unit, &header, error_fn, data, &functions, &function_count);
    dw_free_line_header(state, &header, error_fn, data);
  }
  // lines is stored last: lookups test it to see whether the unit has been read, so the count and
  // function table are written before it.
  dw_store(&unit->lines_count, count);
  dw_store(&unit->function_addrs, functions);
  dw_store(&unit->function_addrs_count, function_count);
  dw_store(&unit->lines, lines);
}

// The row with address ≤ pc < the next row's address, or null.
const dw_line_entry *find_row(const dw_line_entry *rows, size_t count, uintptr_t pc)
{
  // The search reads rows[mid + 1], which exists even for the last real row because a sentinel
  // with the largest address follows it. With rows at 0x100 and 0x108, pc 0x104 returns the 0x100
  // row.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (pc < rows[mid].address)
      hi = mid;
    else if (pc >= rows[mid + 1].address)
      lo = mid + 1;
    else
      return &rows[mid];
  }
  return nullptr;
}

}  // namespace

int dw_lookup_pc(bt_state *state, dw_module *module, uintptr_t pc, bt_frame_fn frame_fn,
                 bt_error_fn error_fn, void *data, int *found)
{
  for (;;) {
    *found = 1;
    // The all-ones address belongs to the sentinels and never matches.
    if (module->unit_addrs_count == 0 || pc == ~uintptr_t(0)) {
      *found = 0;
      return 0;
    }
    const dw_unit_range *entry = dw_search_ranges(module->unit_addrs, module->unit_addrs_count, pc);
    if (!entry) {
      *found = 0;
      return 0;
    }
    // When the unit found covers pc but its lines could not be read, an earlier entry that also
    // covers pc is taken instead.
    while (entry > module->unit_addrs && entry[-1].low <= pc && pc < entry[-1].high &&
           dw_load(&entry->unit->lines) == dw_lines_failed)
      entry--;
    dw_unit *unit = entry->unit;
    dw_line_entry *lines = dw_load(&unit->lines);
    if (!lines) {
      // The first lookup in a unit reads its tables. If that fails, the search starts over, so the
      // step above can move to an overlapping unit.
      read_unit_tables(state, module, unit, error_fn, data);
      if (dw_load(&unit->lines) == dw_lines_failed)
        continue;
      lines = dw_load(&unit->lines);
    }
    // A unit whose tables failed, with no overlapping unit to fall back on, still gives a frame
    // with no file, line or name.
    if (lines == dw_lines_failed)
      return frame_fn(data, pc, nullptr, 0, nullptr);

    const dw_line_entry *row = find_row(lines, unit->lines_count, pc);
    // When no row covers pc, the frame names only the unit's file, joined with the compilation
    // directory once and cached on the unit.
    if (!row) {
      if (!unit->abs_filename) {
        const char *name = unit->filename;
        if (name && name[0] != '/' && unit->comp_dir) {
          name = dw_join_path(state, unit->comp_dir, name, error_fn, data);
          // A failed join marks pc as not found, so the caller moves on to the next module.
          if (!name) {
            *found = 0;
            return 0;
          }
        }
        unit->abs_filename = name;
      }
      return frame_fn(data, pc, unit->abs_filename, 0, nullptr);
    }
    const dw_function_range *function = nullptr;
    if (unit->function_addrs_count > 0)
      function = dw_search_ranges(unit->function_addrs, unit->function_addrs_count, pc);
    // Without a function, the row's file and line are reported with no name.
    if (!function)
      return frame_fn(data, pc, row->file, row->line, nullptr);
    const char *file = row->file;
    int line = row->line;
    int ret = dw_report_inlined(pc, function->function, frame_fn, data, &file, &line);
    if (ret)
      return ret;
    // The outermost function's frame comes last, at the call site left by the inlined levels.
    return frame_fn(data, pc, file, line, function->function->name);
  }
}

int dw_lines_hook(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn, bt_error_fn error_fn,
                  void *data)
{
  // Modules are tried in list order, and the first that finds pc, or whose callback returns
  // nonzero, ends the search. If none does, pc is reported with nothing known.
  for (dw_module *module = dw_load(&state->lines_data); module; module = dw_load(&module->next)) {
    int found;
    int ret = dw_lookup_pc(state, module, pc, frame_fn, error_fn, data, &found);
    if (ret != 0 || found)
      return ret;
  }
  return frame_fn(data, pc, nullptr, 0, nullptr);
}
