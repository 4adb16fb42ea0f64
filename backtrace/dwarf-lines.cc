/*
 * Reads one unit's line-number program into a table of rows sorted by address. dw_read_line_info
 * bounds the program by its unit length. read_header parses the header and its directory and
 * file-name tables, through read_v2_paths for versions 2 to 4 or read_entry_formats for version 5.
 * run_program then runs the opcodes as a state machine that appends rows through
 * dw_add_line_entry. A sentinel row with the largest address follows the last real row, and equal
 * addresses keep their insertion order. The header's string arrays outlive the call and are
 * released with dw_free_line_header.
 */
#include "backtrace/dwarf-lines.h"

#include <cstring>

#include "backtrace/sort.h"

const char *dw_join_path(bt_state *state, const char *dir, const char *name, bt_error_fn error_fn,
                         void *data)
{
  // A null name comes back as null, and an absolute name or a missing directory returns the name
  // itself without allocating, so the result is not always a new block.
  if (!name || name[0] == '/' || !dir)
    return name;
  size_t dir_len = strlen(dir), name_len = strlen(name);
  // Two extra bytes hold the '/' and the NUL: for "src" and "a.c" that is 3 + 3 + 2 = 8 bytes,
  // "src/a.c" plus its terminator.
  char *path = static_cast<char *>(bt_alloc(state, dir_len + name_len + 2, error_fn, data));
  if (!path)
    return nullptr;
  memcpy(path, dir, dir_len);
  path[dir_len] = '/';
  // Copying name_len + 1 bytes lets the name's own NUL end the joined path.
  memcpy(path + dir_len + 1, name, name_len + 1);
  return path;
}

dw_line_entry *dw_add_line_entry(bt_state *state, const dw_module *module, uint64_t address,
                                 const char *file, int line, bt_error_fn error_fn, void *data,
                                 dw_line_vec *vec)
{
  // Rows hold run-time addresses: the module's base address is added to the program's address, so
  // a lookup can compare a program counter directly.
  uintptr_t relocated = uintptr_t(module->base_address + address);
  if (vec->count > 0) {
    dw_line_entry *last = static_cast<dw_line_entry *>(vec->vec.base) + (vec->count - 1);
    // The file is compared by pointer, so only a row with the same string pointer, line and
    // address is folded into the last one.
    if (last->address == relocated && last->file == file && last->line == line)
      return last;
  }
  // The stored index is the row's position in insertion order; compare_rows uses it so that rows
  // at one address keep the order in which the program emitted them.
  dw_line_entry *entry = static_cast<dw_line_entry *>(
      bt_vec_grow(state, sizeof(dw_line_entry), error_fn, data, &vec->vec));
  if (!entry)
    return nullptr;
  *entry = {relocated, file, line, uint32_t(vec->count)};
  vec->count++;
  return entry;
}

void dw_free_line_header(bt_state *state, dw_line_header *header, bt_error_fn error_fn, void *data)
{
  // bt_free takes the block's size, so the counts must still match the arrays when this runs.
  if (header->dirs)
    bt_free(state, header->dirs, header->dirs_count * sizeof(const char *), error_fn, data);
  if (header->filenames)
    bt_free(state, header->filenames, header->filenames_count * sizeof(const char *), error_fn,
            data);
  // Clearing the pointers and counts makes a second call free nothing.
  header->dirs = nullptr;
  header->filenames = nullptr;
  header->dirs_count = header->filenames_count = 0;
}

namespace {

// Per-call context shared by the header reader and the program runner.
struct line_read {
  bt_state *state;
  const dw_module *module;
  const dw_unit *unit;
  bt_error_fn error_fn;
  void *data;
  int is_dwarf64;  // of the line table, not of the unit
};

// An array of n string pointers (n ≥ 1), or null after reporting.
const char **alloc_strings(const line_read &lr, uint64_t n)
{
  // Rejects a count whose byte size would overflow size_t before allocating, and reports it as out
  // of memory.
  if (n > SIZE_MAX / sizeof(const char *)) {
    lr.error_fn(lr.data, "mmap", 12 /* ENOMEM */);
    return nullptr;
  }
  return static_cast<const char **>(
      bt_alloc(lr.state, size_t(n) * sizeof(const char *), lr.error_fn, lr.data));
}

// The array of a version 2 to 4 table whose entries are strings followed by
// `numbers` ULEBs each, ending at an empty string, counted with a copy of
// the cursor; entry 0 is `first`. Null after an underflow or allocation failure.
const char **start_v2_table(const line_read &lr, dw_reader ahead, int numbers, const char *first,
                            size_t *count)
{
  // ahead is a copy of the caller's reader, so counting here leaves the real cursor at the first
  // entry; read_v2_paths then reads the entries for real.
  uint64_t n = 0;
  for (;;) {
    const char *s = dw_read_string(&ahead);
    if (!s)
      return nullptr;
    // An empty string ends the table; each entry's `numbers` ULEBs are read only to reach the next
    // string.
    if (!*s)
      break;
    for (int i = 0; i < numbers; i++)
      dw_read_uleb(&ahead);
    if (ahead.underflow_reported)
      return nullptr;
    n++;
  }
  // The extra slot holds `first` at index 0, so the program's indexes, which count the listed
  // entries from 1, address the table directly. For example, two listed directories give a table
  // of three: first, then the two in order.
  const char **table = alloc_strings(lr, n + 1);
  if (!table)
    return nullptr;
  table[0] = first;
  *count = size_t(n + 1);
  return table;
}

// Directories and file names of versions 2 to 4.
int read_v2_paths(const line_read &lr, dw_reader *reader, dw_line_header *header)
{
  // Directory 0 is the unit's compilation directory, and file 0 below is the unit's file name.
  header->dirs = start_v2_table(lr, *reader, 0, lr.unit->comp_dir, &header->dirs_count);
  if (!header->dirs)
    return 0;
  for (size_t i = 1; i < header->dirs_count; i++)
    header->dirs[i] = dw_read_string(reader);
  // Consumes the empty string that ends the directory table, which the counting pass read only on
  // its copy.
  dw_read_string(reader);

  header->filenames = start_v2_table(lr, *reader, 3, lr.unit->filename, &header->filenames_count);
  if (!header->filenames)
    return 0;
  for (size_t i = 1; i < header->filenames_count; i++) {
    const char *name = dw_read_string(reader);
    uint64_t dir_index = dw_read_uleb(reader);
    // The two ULEBs after the directory index are read only to step over them.
    dw_read_uleb(reader);
    dw_read_uleb(reader);
    if (reader->underflow_reported)
      return 0;
    // The underflow check comes first, so name is a string that was read. An absolute name is used
    // as is, and its directory index goes unchecked.
    if (name[0] == '/') {
      header->filenames[i] = name;
      continue;
    }
    if (dir_index >= header->dirs_count) {
      dw_reader_error(reader, "invalid directory index in line number program header", 0);
      return 0;
    }
    // Directory index 0 gives the compilation directory; when that is null, dw_join_path returns
    // the name unchanged.
    header->filenames[i] =
        dw_join_path(lr.state, header->dirs[dir_index], name, lr.error_fn, lr.data);
    if (!header->filenames[i])
      return 0;
  }
  // Consumes the empty string ending the file table; the tables count only if no read ran past the
  // header's end.
  dw_read_string(reader);
  return !reader->underflow_reported;
}

// One directory or file-name table of version 5.
int read_entry_formats(const line_read &lr, dw_reader *reader, dw_line_header *header,
                       size_t *count_out, const char ***strings_out)
{
  const dw_unit *unit = lr.unit;
  const dw_sections *sections = &lr.module->sections;
  // The format count is one byte, so at most 255 (content type, form) pairs, which fits the
  // 256-entry array.
  int format_count = dw_read_u8(reader);
  struct format {
    uint64_t content_type;
    uint64_t form;
  } formats[256];
  for (int i = 0; i < format_count; i++) {
    formats[i].content_type = dw_read_uleb(reader);
    formats[i].form = dw_read_uleb(reader);
  }
  uint64_t count = dw_read_uleb(reader);
  if (reader->underflow_reported)
    return 0;
  // With no formats an entry carries no file name, so a nonzero count cannot be read.
  if (format_count == 0 && count != 0) {
    dw_reader_error(reader, "missing file name in line number program header", 0);
    return 0;
  }
  *count_out = 0;
  *strings_out = nullptr;
  // An empty table succeeds, leaving the outputs null and zero.
  if (count == 0)
    return 1;
  // Every entry takes at least one byte per format: a count beyond what is
  // left is damaged data, not a reason to allocate.
  if (count > reader->left) {
    dw_underflow(reader);
    return 0;
  }
  // The outputs take the array before the entries are read, so after a later failure
  // dw_free_line_header still releases it.
  const char **strings = alloc_strings(lr, count);
  if (!strings)
    return 0;
  *strings_out = strings;
  *count_out = size_t(count);
  for (uint64_t i = 0; i < count; i++) {
    const char *path = nullptr;
    const char *dir = nullptr;
    for (int j = 0; j < format_count; j++) {
      dw_value value;
      // A form that does not fit in 32 bits is passed on as 0.
      uint32_t form = formats[j].form > UINT32_MAX ? 0 : uint32_t(formats[j].form);
      if (!dw_read_attr(form, 0, reader, lr.is_dwarf64, header->version, header->addrsize, sections,
                        lr.module->altlink, &value))
        return 0;
      // Content type 1 gives the entry's path, a string resolved through the unit's string offsets
      // when it lives elsewhere. Content type 2 with an unsigned value selects a directory from
      // the table.
      if (formats[j].content_type == 1) {
        if (!dw_resolve_string(sections, lr.is_dwarf64, lr.module->big_endian,
                               unit->str_offsets_base, &value, lr.error_fn, lr.data, &path))
          return 0;
      } else if (formats[j].content_type == 2 && value.kind == DW_VAL_UINT) {
        if (value.u.uint >= header->dirs_count) {
          dw_reader_error(reader, "invalid directory index in line number program header", 0);
          return 0;
        }
        dir = header->dirs[value.u.uint];
      }
    }
    // Every entry must carry a path, so an entry with only a directory index is rejected.
    if (!path) {
      dw_reader_error(reader, "missing file name in line number program header", 0);
      return 0;
    }
    // An absolute path stands alone, whatever directory it names.
    strings[i] = dir ? dw_join_path(lr.state, dir, path, lr.error_fn, lr.data) : path;
    if (!strings[i])
      return 0;
  }
  return 1;
}

int read_header(const line_read &lr, dw_reader *program, dw_line_header *header)
{
  // Versions outside 2 to 5 are rejected before any field whose layout depends on the version is
  // read.
  header->version = dw_read_u16(program);
  if (program->underflow_reported)
    return 0;
  if (header->version < 2 || header->version > 5) {
    dw_reader_error(program, "unsupported line number version", -1);
    return 0;
  }
  // Before version 5 the header has no address size of its own, so the unit's is used.
  header->addrsize = lr.unit->addrsize;
  if (header->version == 5) {
    header->addrsize = dw_read_u8(program);
    int segment_selector_size = dw_read_u8(program);
    if (program->underflow_reported)
      return 0;
    if (segment_selector_size != 0) {
      dw_reader_error(program, "non-zero segment_selector_size not supported", -1);
      return 0;
    }
  }
  // hdr is a copy limited to header_length, used for the fields that follow, while program skips
  // past them to the first opcode. A header_length beyond what remains fails the skip.
  uint64_t header_length = dw_read_offset(program, lr.is_dwarf64);
  dw_reader hdr = *program;
  if (header_length < hdr.left)
    hdr.left = header_length;
  if (!dw_skip(program, header_length))
    return 0;
  header->min_insn_len = dw_read_u8(&hdr);
  // The maximum-operations field exists only from version 4 on; earlier versions behave as if it
  // were 1.
  header->max_ops_per_insn = header->version >= 4 ? dw_read_u8(&hdr) : 1;
  dw_read_u8(&hdr);  // default_is_stmt
  // line_base is stored as a byte but is signed; the cast keeps a negative base negative.
  header->line_base = int8_t(dw_read_u8(&hdr));
  header->line_range = dw_read_u8(&hdr);
  header->opcode_base = dw_read_u8(&hdr);
  // opcode_lengths points into the section bytes and gives the operand counts of standard opcodes
  // 1 to opcode_base - 1, which are stepped over here.
  header->opcode_lengths = hdr.pos;
  if (header->opcode_base > 0)
    dw_skip(&hdr, header->opcode_base - 1);
  if (hdr.underflow_reported)
    return 0;
  int ok;
  if (header->version < 5)
    ok = read_v2_paths(lr, &hdr, header);
  else
    ok = read_entry_formats(lr, &hdr, header, &header->dirs_count, &header->dirs) &&
         read_entry_formats(lr, &hdr, header, &header->filenames_count, &header->filenames);
  // Both the fixed fields and the path tables must fit within header_length.
  return ok && !hdr.underflow_reported;
}

// Advances the address and operation index by `advance` operations.
void advance_ops(const dw_line_header *header, uint64_t advance, uint64_t *address,
                 uint64_t *op_index)
{
  // With min_insn_len 4 and max_ops_per_insn 1, an advance of 3 adds 12 to the address and leaves
  // op_index 0. With max_ops_per_insn 3, op_index 2 and an advance of 4, ops is 6, so the address
  // moves by 4 * 2 and op_index becomes 0.
  uint64_t ops = *op_index + advance;
  // A zero maximum would divide by zero; the operation index then takes the whole advance and the
  // address stays put.
  if (header->max_ops_per_insn == 0) {
    *op_index = ops;
    return;
  }
  *address += header->min_insn_len * (ops / header->max_ops_per_insn);
  *op_index = ops % header->max_ops_per_insn;
}

int run_program(const line_read &lr, dw_reader *reader, const dw_line_header *header,
                dw_line_vec *rows)
{
  // The file register starts at file 1 when the table has one, and each end of sequence sets it
  // back to this value.
  const char *reset_file = header->filenames_count >= 2 ? header->filenames[1] : "";
  uint64_t address = 0, op_index = 0;
  uint64_t line = 1;  // wraps as the program says, never overflows
  const char *file = reset_file;
  // Rows take the low 32 bits of the line register, read as an int.
  auto add_row = [&]() {
    return dw_add_line_entry(lr.state, lr.module, address, file, int(uint32_t(line)), lr.error_fn,
                             lr.data, rows) != nullptr;
  };
  // reader was limited to the unit length in dw_read_line_info, so the loop ends at the unit's
  // end.
  while (reader->left > 0) {
    unsigned op = dw_read_u8(reader);
    // Special opcode. With opcode_base 13, line_base -5 and line_range 14, opcode 75 gives adj 62:
    // the address advances 62 / 14 = 4 operations, the line changes by -5 + 62 % 14 = +1, and a
    // row is added.
    if (op >= header->opcode_base) {
      unsigned adj = op - header->opcode_base;
      // With line_range 0 nothing is divided: the address stays and all of adj goes to the line.
      uint64_t adv = header->line_range ? adj / header->line_range : 0;
      advance_ops(header, adv, &address, &op_index);
      line += uint64_t(int64_t(header->line_base) +
                       (header->line_range ? adj % header->line_range : adj));
      if (!add_row())
        return 0;
      continue;
    }
    switch (op) {
    case 0: {
      // An extended opcode carries its length, which counts the sub-opcode byte and its operands,
      // so an unknown sub-opcode is skipped by length - 1.
      uint64_t length = dw_read_uleb(reader);
      if (reader->underflow_reported)
        return 0;
      unsigned sub = dw_read_u8(reader);
      if (reader->underflow_reported)
        return 0;
      switch (sub) {
      case 1:  // end of sequence
        // All registers return to their starting values for the next sequence.
        address = 0;
        op_index = 0;
        file = reset_file;
        line = 1;
        break;
      case 2:  // set address
        // The operand has the header's address size, which is the unit's before version 5.
        address = dw_read_addr(reader, header->addrsize);
        break;
      case 3: {  // define file
        const char *name = dw_read_string(reader);
        uint64_t dir_index = dw_read_uleb(reader);
        dw_read_uleb(reader);
        dw_read_uleb(reader);
        if (reader->underflow_reported)
          return 0;
        if (name[0] == '/') {
          file = name;
        } else if (dir_index >= header->dirs_count) {
          dw_reader_error(reader, "invalid directory index in line number program", 0);
          return 0;
        } else {
          file = dw_join_path(lr.state, header->dirs[dir_index], name, lr.error_fn, lr.data);
          if (!file)
            return 0;
        }
        break;
      }
      case 4:  // set discriminator
        dw_read_uleb(reader);
        break;
      default:
        // A length of 0 leaves nothing to skip.
        if (length > 0)
          dw_skip(reader, length - 1);
        break;
      }
      break;
    }
    case 1:  // copy
      if (!add_row())
        return 0;
      break;
    case 2:  // advance pc
      advance_ops(header, dw_read_uleb(reader), &address, &op_index);
      break;
    case 3:  // advance line
      // The signed advance is added in unsigned arithmetic, so a negative value lowers the line by
      // wrapping.
      line += uint64_t(dw_read_sleb(reader));
      break;
    case 4: {  // set file
      uint64_t index = dw_read_uleb(reader);
      if (reader->underflow_reported)
        return 0;
      // File numbers index the table directly, so in versions 2 to 4 index 0 is the unit's own
      // file name.
      if (index >= header->filenames_count) {
        dw_reader_error(reader, "invalid file number in line number program", 0);
        return 0;
      }
      file = header->filenames[index];
      break;
    }
    case 5:   // set column
    case 12:  // set ISA
      dw_read_uleb(reader);
      break;
    case 6:   // negate statement
    case 7:   // basic block
    case 10:  // prologue end
    case 11:  // epilogue begin
      break;
    case 8: {  // constant add pc
      // Advances the address as special opcode 255 would, without changing the line or adding a
      // row. With opcode_base 13 and line_range 14 that is (255 - 13) / 14 = 17 operations.
      unsigned adj = 255 - header->opcode_base;
      advance_ops(header, header->line_range ? adj / header->line_range : 0, &address, &op_index);
      break;
    }
    case 9:  // fixed advance pc
      // The operand is added without scaling by min_insn_len, and the operation index is reset.
      address += dw_read_u16(reader);
      op_index = 0;
      break;
    default:
      // Standard opcodes from 13 up to opcode_base - 1 are skipped by reading as many ULEB
      // operands as the header lists for them.
      for (unsigned i = 0; i < header->opcode_lengths[op - 1]; i++)
        dw_read_uleb(reader);
      break;
    }
    // Any read past the end stops the program and fails the whole table.
    if (reader->underflow_reported)
      return 0;
  }
  return 1;
}

int compare_rows(const void *a, const void *b)
{
  const dw_line_entry *x = static_cast<const dw_line_entry *>(a);
  const dw_line_entry *y = static_cast<const dw_line_entry *>(b);
  // Sorts by address and then by insertion index, so rows at one address keep their program order
  // whether or not the sort is stable.
  if (x->address != y->address)
    return x->address < y->address ? -1 : 1;
  return x->index < y->index ? -1 : x->index > y->index;
}

}  // namespace

int dw_read_line_info(bt_state *state, const dw_module *module, bt_error_fn error_fn, void *data,
                      const dw_unit *unit, dw_line_header *header, dw_line_entry **lines,
                      size_t *count)
{
  // is_dwarf64 is filled in by dw_read_initial_length below.
  line_read lr = {state, module, unit, error_fn, data, 0};
  // The header is zeroed first, so dw_free_line_header on a failure path frees only what was
  // allocated.
  memset(header, 0, sizeof *header);
  dw_line_vec rows = {};
  *lines = dw_lines_failed;
  *count = 0;
  uint64_t size = module->sections.size[DW_SECT_LINE];
  bool ok = false;
  // A line offset at or past the section's size is reported instead of read.
  if (unit->lineoff >= size) {
    error_fn(data, "unit line offset out of range", 0);
  } else {
    dw_reader reader = dw_make_reader(".debug_line", module->sections.data[DW_SECT_LINE],
                                      unit->lineoff, size, module->big_endian, error_fn, data);
    uint64_t length = dw_read_initial_length(&reader, &lr.is_dwarf64);
    // The unit length only narrows the reader, so the program stops at the end of its unit even
    // when more of the section follows.
    if (length < reader.left)
      reader.left = length;
    // A program that produced no rows counts as a failure.
    ok = !reader.underflow_reported && read_header(lr, &reader, header) &&
         run_program(lr, &reader, header, &rows) && !reader.underflow_reported && rows.count > 0;
  }
  if (ok) {
    // The sentinel has the largest address and sits after the counted rows, so find_row can always
    // read the row after a real one. It is not in the count, so the sort leaves it at the end.
    dw_line_entry *sentinel = static_cast<dw_line_entry *>(
        bt_vec_grow(state, sizeof(dw_line_entry), error_fn, data, &rows.vec));
    ok = sentinel != nullptr;
    if (ok)
      *sentinel = {~uintptr_t(0), nullptr, 0, 0};
  }
  if (!ok) {
    // On failure the row buffer is freed with its full size, used plus spare, and the header
    // arrays go too, leaving *lines as dw_lines_failed.
    if (rows.vec.base)
      bt_free(state, rows.vec.base, rows.vec.used + rows.vec.spare, error_fn, data);
    dw_free_line_header(state, header, error_fn, data);
    return 0;
  }
  // The vector gives back its spare room before its block becomes the caller's table.
  bt_vec_release(state, &rows.vec, error_fn, data);
  bt_sort(rows.vec.base, rows.count, sizeof(dw_line_entry), compare_rows);
  *lines = static_cast<dw_line_entry *>(rows.vec.base);
  *count = rows.count;
  return 1;
}
