/*
 * Reads a 64-bit ELF file, from a descriptor or from memory, into a symbol table and a DWARF
 * module for a state. bt_elf_read checks the header, walks the section headers to find DWARF,
 * symbol and side sections, builds a sorted symbol table, and prefers separate debug data (by
 * build id, then debuglink, then an embedded xz image) over the file's own DWARF. All mappings of
 * one read are kept in an elf_read and released together. bt_elf_init reads the executable and
 * then every loaded object through dl_iterate_phdr, and installs the symbol hook and line hook in
 * the state. bt_elf_symbol_at and bt_no_debug answer lookups from the symbol tables.
 */
#include "backtrace/elf.h"

#include <cstring>
#include <link.h>

#include "backtrace/debug-files.h"
#include "backtrace/dwarf-units.h"
#include "backtrace/memory.h"
#include "backtrace/sort.h"
#include "backtrace/xz.h"

namespace {

// The ELF-64 layouts, read in the machine's byte order.
struct elf_header {
  unsigned char ident[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint64_t entry;
  uint64_t phoff;
  uint64_t shoff;
  uint32_t flags;
  uint16_t ehsize;
  uint16_t phentsize;
  uint16_t phnum;
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};

struct elf_section {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t addralign;
  uint64_t entsize;
};

struct elf_symbol {
  uint32_t name;
  unsigned char info;
  unsigned char other;
  uint16_t shndx;
  uint64_t value;
  uint64_t size;
};

static_assert(sizeof(elf_header) == 64 && sizeof(elf_section) == 64 && sizeof(elf_symbol) == 24);

constexpr uint32_t SECTION_PROGBITS = 1, SECTION_SYMTAB = 2, SECTION_DYNSYM = 11;
constexpr uint64_t SECTION_COMPRESSED = 0x800;
constexpr uint16_t MACHINE_PPC64 = 21;

template <class T>
T read_struct(const void *p)
{
  // Copying through memcpy lets headers be read from mapped bytes at any alignment.
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The views and findings of one bt_elf_read, released together.
struct elf_read {
  bt_state *state;
  int descriptor;
  const unsigned char *memory;
  size_t memory_size;
  bt_error_fn error_fn;
  void *data;
  bt_view views[16];  // never more than about ten at once
  int view_count;

  // Views are stacked in the order taken. A slot is counted only after bt_elf_view succeeds, so a
  // failed view leaves nothing to release.
  int view(uint64_t offset, uint64_t size, const unsigned char **out)
  {
    if (view_count == 16)
      return 0;
    bt_view *v = &views[view_count];
    if (!bt_elf_view(state, descriptor, memory, memory_size, offset, size, error_fn, data, v))
      return 0;
    view_count++;
    *out = static_cast<const unsigned char *>(v->data);
    return 1;
  }

  // Releases the views taken so far from index `from` on.
  void release(int from = 0)
  {
    // Views are released newest first, down to index `from`, so the caller keeps the views it took
    // earlier.
    while (view_count > from)
      bt_elf_release_view(state, &views[--view_count], error_fn, data);
  }

  void close()
  {
    if (descriptor >= 0)
      bt_close_file(descriptor, error_fn, data);
    descriptor = -1;
  }

  // A failed read releases everything and closes the descriptor.
  int fail()
  {
    // Returns 0, so callers can end a failed path with `return er.fail()`.
    release();
    close();
    return 0;
  }
};

int compare_symbols(const void *a, const void *b)
{
  uintptr_t x = static_cast<const bt_elf_symbol *>(a)->address;
  uintptr_t y = static_cast<const bt_elf_symbol *>(b)->address;
  // Orders by address only: `x > y` gives 1, and equal addresses give 0.
  return x < y ? -1 : x > y;
}

template <class T>
void append_to_list(T **head, T *item)
{
  // Appends without a lock. It follows `next` links to the null tail and installs the item there
  // with a compare-and-swap. If another thread fills that link first, the loop reloads the same
  // link and walks on from the new item. The release store pairs with the acquire loads of readers
  // such as bt_elf_symbol_at.
  T **link = head;
  for (;;) {
    T *next = __atomic_load_n(link, __ATOMIC_ACQUIRE);
    if (!next) {
      T *expected = nullptr;
      if (__atomic_compare_exchange_n(link, &expected, item, false, __ATOMIC_RELEASE,
                                      __ATOMIC_ACQUIRE))
        return;
      continue;
    }
    link = &next->next;
  }
}

// Builds the file's symbol table from a symbol section and its string table.
int read_symbols(elf_read &er, const elf_section *sections, uint64_t count, uint32_t sym_index,
                 uintptr_t base_address, const bt_elf_opd *opd, int *found_symbols)
{
  // sym_index is a section number, and `sections` starts at section 1, so header i is at i - 1.
  elf_section symtab = read_struct<elf_section>(&sections[sym_index - 1]);
  if (symtab.link >= count) {
    er.error_fn(er.data, "ELF symbol table strtab link out of range", 0);
    return 0;
  }
  // Link 0 is refused because section 0 is not in the header array.
  if (symtab.link == 0) {
    er.error_fn(er.data, "ELF symbol table strtab link out of range", 0);
    return 0;
  }
  elf_section strtab = read_struct<elf_section>(&sections[symtab.link - 1]);
  // Views from here on belong to this table. They are trimmed at the end and released by the
  // caller's er.fail on an early return.
  int first_view = er.view_count;
  const unsigned char *syms, *strs;
  if (!er.view(symtab.offset, symtab.size, &syms))
    return 0;
  if (!er.view(strtab.offset, strtab.size, &strs))
    return 0;
  // A name must end inside the table: names are read up to their NUL.
  const void *last_nul = memrchr(strs, 0, strtab.size);
  // Example: a 10-byte table whose last NUL is at 7 gives names_end 7. A name at offset 7 (the
  // empty string) passes, and one at 8 is refused at the check below.
  uint64_t names_end = last_nul ? uint64_t(static_cast<const unsigned char *>(last_nul) - strs) : 0;
  // A trailing partial entry is ignored.
  uint64_t entries = symtab.size / sizeof(elf_symbol);
  uint64_t kept = 0;
  // A first pass counts the kept symbols (types 1 and 2, object and function, with a defined
  // section) so that one allocation fits them all.
  for (uint64_t i = 0; i < entries; i++) {
    elf_symbol sym = read_struct<elf_symbol>(syms + i * sizeof(elf_symbol));
    int type = sym.info & 0xf;
    if ((type == 1 || type == 2) && sym.shndx != 0)
      kept++;
  }
  bt_elf_symbol *symbols = nullptr;
  if (kept) {
    symbols = static_cast<bt_elf_symbol *>(
        bt_alloc(er.state, kept * sizeof(bt_elf_symbol), er.error_fn, er.data));
    if (!symbols)
      return 0;
  }
  uint64_t n = 0;
  for (uint64_t i = 0; i < entries; i++) {
    elf_symbol sym = read_struct<elf_symbol>(syms + i * sizeof(elf_symbol));
    int type = sym.info & 0xf;
    if (!((type == 1 || type == 2) && sym.shndx != 0))
      continue;
    if (sym.name >= strtab.size || !last_nul || sym.name > names_end) {
      er.error_fn(er.data, "symbol string index out of range", 0);
      bt_free(er.state, symbols, kept * sizeof(bt_elf_symbol), er.error_fn, er.data);
      return 0;
    }
    uint64_t value = sym.value;
    // On a file with an .opd, a symbol that points inside it is replaced by the 8 bytes stored
    // there, provided all 8 lie inside. Example: opd at 0x1000 of size 0x18 and value 0x1010
    // leaves 8 bytes, so it is read; 0x1014 leaves 4, so the value is kept.
    if (opd && value >= opd->address && value - opd->address < opd->size &&
        opd->size - (value - opd->address) >= 8)
      value = read_struct<uint64_t>(opd->data + (value - opd->address));
    // Names point into the mapped string table, and addresses are shifted by the load base.
    symbols[n++] = {reinterpret_cast<const char *>(strs + sym.name),
                    uintptr_t(base_address + value), uintptr_t(sym.size)};
  }
  bt_sort(symbols, n, sizeof(bt_elf_symbol), compare_symbols);
  // The symbol section is no longer needed; the names stay mapped, so the
  // string table's view is dropped from the list without being released.
  er.view_count--;
  er.release(first_view);
  bt_symbol_table *table = static_cast<bt_symbol_table *>(
      bt_alloc(er.state, sizeof(bt_symbol_table), er.error_fn, er.data));
  if (!table)
    return 0;
  *table = {nullptr, symbols, size_t(n)};
  *found_symbols = 1;
  // Tables from every file are chained on the state and searched in turn.
  append_to_list(&er.state->symbol_data, table);
  return 1;
}

// What the section walk found besides the DWARF sections.
struct side_sections {
  // Each pointer points into a view that stays mapped until the read releases its views.
  const unsigned char *build_id = nullptr;
  size_t build_id_size = 0;
  bool have_build_id_note = false;
  const char *debuglink = nullptr;
  uint32_t debuglink_crc = 0;
  const char *altlink = nullptr;
  const unsigned char *altlink_id = nullptr;
  size_t altlink_id_size = 0;
  const unsigned char *debugdata = nullptr;
  uint64_t debugdata_size = 0;
  // Marks each side section name already met, so only the first section of each name is read.
  bool seen[4] = {};
};

const char *const side_names[4] = {".note.xel.build-id", ".xel_debuglink", ".xel_debugaltlink",
                                   ".xel_debugdata"};

int read_side_section(elf_read &er, int which, const elf_section &sec, int is_debug_file,
                      const unsigned char *expected_build_id, side_sections *side)
{
  const unsigned char *p;
  switch (which) {
  case 0:
    // A debug file's own build id matters only when an expected id is given to check it against.
    if (is_debug_file && !expected_build_id)
      return 1;
    // Set before the note is parsed. A note without a usable id then still makes the comparison
    // after the walk fail, because build_id stays null.
    side->have_build_id_note = true;
    if (!er.view(sec.offset, sec.size, &p))
      return 0;
    bt_build_id_from_note(p, sec.size, &side->build_id, &side->build_id_size);
    return 1;
  case 1:
    if (is_debug_file)
      return 1;
    if (!er.view(sec.offset, sec.size, &p))
      return 0;
    // The link name is kept only when a CRC could be taken from the section.
    if (bt_debuglink_crc(p, sec.size, &side->debuglink_crc))
      side->debuglink = reinterpret_cast<const char *>(p);
    return 1;
  case 2: {
    if (!er.view(sec.offset, sec.size, &p))
      return 0;
    // The section holds a NUL-terminated file name followed by the id bytes. Example: "ab\0XYZ" of
    // size 6 gives name_len 2, the id at p + 3 and an id size of 3. Without a NUL the section is
    // ignored.
    const void *nul = memchr(p, 0, sec.size);
    if (!nul)
      return 1;
    side->altlink = reinterpret_cast<const char *>(p);
    size_t name_len = static_cast<const unsigned char *>(nul) - p;
    side->altlink_id = p + name_len + 1;
    side->altlink_id_size = sec.size - name_len - 1;
    return 1;
  }
  default:
    if (is_debug_file)
      return 1;
    if (!er.view(sec.offset, sec.size, &p))
      return 0;
    side->debugdata = p;
    side->debugdata_size = sec.size;
    return 1;
  }
}

}  // namespace

int bt_elf_view(bt_state *state, int descriptor, const unsigned char *memory, size_t memory_size,
                uint64_t offset, uint64_t size, bt_error_fn error_fn, void *data, bt_view *view)
{
  if (memory) {
    uint64_t end;
    // The end is computed with an overflow check, so a huge offset cannot wrap back inside the
    // buffer.
    if (!dw_add_ok(offset, size, &end) || end > memory_size) {
      error_fn(data, "out of range for in-memory file", 0);
      return 0;
    }
    view->data = memory + offset;
    view->map_base = nullptr;
    view->map_len = 0;
    return 1;
  }
  return bt_map_view(state, descriptor, offset, size, error_fn, data, view);
}

void bt_elf_release_view(bt_state *state, bt_view *view, bt_error_fn error_fn, void *data)
{
  // Views into a caller's memory have a null map_base and need no unmapping.
  if (view->map_base)
    bt_unmap_view(state, view, error_fn, data);
  view->map_base = nullptr;
}

int bt_elf_read(bt_state *state, const char *path, int descriptor, const unsigned char *memory,
                size_t memory_size, uintptr_t base_address, const bt_elf_opd *opd,
                bt_error_fn error_fn, void *data, bt_lines_hook_fn *line_hook_out,
                int *found_symbols, int *found_dwarf, dw_module **module_out, int is_executable,
                int is_debug_file, const unsigned char *expected_build_id,
                size_t expected_build_id_size)
{
  elf_read er = {state, descriptor, memory, memory_size, error_fn, data, {}, 0};
  // Debug-file reads leave these flags alone, so the results they find add to the outer read's
  // flags.
  if (!is_debug_file) {
    *found_symbols = 0;
    *found_dwarf = 0;
  }
  const unsigned char *p;
  if (!er.view(0, sizeof(elf_header), &p))
    return er.fail();
  elf_header eh = read_struct<elf_header>(p);
  // The header is copied, so its view is released at once.
  er.release();
  static const struct {
    bool (*bad)(const elf_header &);
    const char *message;
  } checks[] = {
      {[](const elf_header &h) { return memcmp(h.ident, "\177ELF", 4) != 0; },
       "executable file is not ELF"},
      {[](const elf_header &h) { return h.ident[6] != 1; },
       "executable file is unrecognized ELF version"},
      {[](const elf_header &h) { return h.ident[4] != 2; },
       "executable file is unexpected ELF class"},
      {[](const elf_header &h) { return h.ident[5] != 1 && h.ident[5] != 2; },
       "executable file has unknown endianness"},
  };
  for (const auto &check : checks)
    if (check.bad(eh)) {
      error_fn(data, check.message, 0);
      return er.fail();
    }
  int big_endian = eh.ident[5] == 2;
  // Type 3 is a shared object (a position-independent executable). The -1 leaves the descriptor
  // open for bt_elf_init, which reads the file again during the walk of loaded objects with its
  // real load address.
  if (is_executable && eh.type == 3)
    return -1;

  uint64_t count = eh.shnum;
  uint64_t names_index = eh.shstrndx;
  // Extended numbering: when the header's count is 0, the count is in section 0's size, and a name
  // index of 0xffff is replaced by section 0's link.
  if ((count == 0 || names_index == 0xffff) && eh.shoff != 0) {
    if (!er.view(eh.shoff, sizeof(elf_section), &p))
      return er.fail();
    elf_section zero = read_struct<elf_section>(p);
    er.release();
    if (count == 0)
      count = zero.size;
    if (names_index == 0xffff) {
      names_index = zero.link;
      if (names_index >= 0x10000 && names_index >= count)
        names_index -= 0x100;
    }
  }
  if (count == 0 || names_index == 0)
    return er.fail();
  // The name table must be one of the sections read.
  if (names_index >= count) {
    error_fn(data, "ELF section name table index out of range", 0);
    return er.fail();
  }
  uint64_t headers_offset, headers_size;
  // The view starts one header past shoff and holds count - 1 headers, skipping section 0.
  // Example: count 30 and shoff 0x4000 give a view at 0x4040 of 29 * 64 = 1856 bytes.
  if (!dw_mul_add_ok(0, count - 1, sizeof(elf_section), &headers_size) ||
      !dw_add_ok(eh.shoff, sizeof(elf_section), &headers_offset)) {
    error_fn(data, "ELF section headers out of range", 0);
    return er.fail();
  }
  const unsigned char *headers_bytes;
  if (!er.view(headers_offset, headers_size, &headers_bytes))
    return er.fail();
  // Aligned copies of the headers are read through this pointer.
  const elf_section *sections = reinterpret_cast<const elf_section *>(headers_bytes);
  elf_section names_section = read_struct<elf_section>(&sections[names_index - 1]);
  const unsigned char *names;
  if (!er.view(names_section.offset, names_section.size, &names))
    return er.fail();

  bt_debug_section dwarf[DW_SECT_COUNT] = {}, legacy[DW_SECT_COUNT] = {};
  uint32_t symtab_index = 0, dynsym_index = 0;
  side_sections side;
  bt_elf_opd own_opd = {};
  for (uint64_t i = 1; i < count; i++) {
    elf_section sec = read_struct<elf_section>(&sections[i - 1]);
    // When a type appears more than once, the last section of that type wins.
    if (sec.type == SECTION_SYMTAB)
      symtab_index = uint32_t(i);
    else if (sec.type == SECTION_DYNSYM)
      dynsym_index = uint32_t(i);
    if (sec.name >= names_section.size) {
      error_fn(data, "ELF section name out of range", 0);
      return er.fail();
    }
    const char *name = reinterpret_cast<const char *>(names + sec.name);
    size_t name_room = names_section.size - sec.name;
    // A name with no NUL before the end of the name table is skipped rather than read past the
    // table.
    if (!memchr(name, 0, name_room))
      continue;
    for (int k = 0; k < DW_SECT_COUNT; k++) {
      // A standard name records a section that may carry the compressed flag. A name made of '.',
      // 'z' and the standard name without its first character is recorded among the legacy
      // compressed sections.
      if (strcmp(name, dw_section_names[k]) == 0)
        dwarf[k] = {sec.offset, sec.size, nullptr, (sec.flags & SECTION_COMPRESSED) != 0};
      else if (name[0] == '.' && name[1] == 'z' && strcmp(name + 2, dw_section_names[k] + 1) == 0)
        legacy[k] = {sec.offset, sec.size, nullptr, 0};
    }
    for (int k = 0; k < 4; k++)
      if (!side.seen[k] && strcmp(name, side_names[k]) == 0) {
        side.seen[k] = true;
        if (!read_side_section(er, k, sec, is_debug_file, expected_build_id, &side))
          return er.fail();
      }
    // On PPC64 with bit 2 of the flags clear, the first .opd section is kept mapped so that
    // symbols can be resolved through it.
    if (eh.machine == MACHINE_PPC64 && !(eh.flags & 2) && sec.type == SECTION_PROGBITS &&
        strcmp(name, ".opd") == 0 && !own_opd.data) {
      const unsigned char *opd_data;
      if (!er.view(sec.offset, sec.size, &opd_data))
        return er.fail();
      own_opd = {reinterpret_cast<const char *>(opd_data), sec.addr, sec.size};
    }
  }
  // The file's own .opd takes the place of one passed in by the caller.
  if (own_opd.data)
    opd = &own_opd;

  // A debug file whose note does not carry exactly the expected id is rejected. A file with no
  // note at all is accepted.
  if (expected_build_id && side.have_build_id_note &&
      (side.build_id_size != expected_build_id_size || !side.build_id ||
       memcmp(side.build_id, expected_build_id, expected_build_id_size) != 0))
    return er.fail();

  // The full symbol table is preferred; the dynamic one is used only without it.
  uint32_t sym_index = symtab_index ? symtab_index : dynsym_index;
  if (sym_index && !read_symbols(er, sections, count, sym_index, base_address, opd, found_symbols))
    return er.fail();

  // Separate debug files, read in place of this file's own debug data. One
  // that does not read (a damaged or truncated file, reported by its read) is
  // passed over, and the search goes on as if it were missing.
  auto read_debug_file = [&](int debug_descriptor) {
    // Read as a debug file with the same base and opd, so its DWARF and symbols are recorded for
    // this file.
    if (bt_elf_read(state, "", debug_descriptor, nullptr, 0, base_address, opd, error_fn, data,
                    line_hook_out, found_symbols, found_dwarf, nullptr, 0, 1, nullptr, 0) != 1)
      return false;
    // After success this file's views and descriptor are dropped, since the debug file's data is
    // used instead.
    er.release();
    er.close();
    return true;
  };
  // Order of search: build id, then debuglink (only for a file that is not itself a debug file,
  // and only after its CRC matches), then the file's own sections. Whichever succeeds first ends
  // the read.
  if (side.build_id) {
    int d = bt_open_build_id_file(state, side.build_id, side.build_id_size, error_fn, data);
    if (d >= 0 && read_debug_file(d))
      return 1;
  }
  if (!is_debug_file && side.debuglink) {
    int d = bt_find_debuglink_file(state, path, side.debuglink, error_fn, data);
    if (d >= 0) {
      if (bt_check_debuglink_crc(state, d, side.debuglink_crc, error_fn, data)) {
        if (read_debug_file(d))
          return 1;
      } else {
        bt_close_file(d, error_fn, data);
      }
    }
  }
  // The supplementary file is read as a debug file that must carry the altlink id. Its module is
  // passed to dw_add_module for this file's references into it.
  dw_module *alt_module = nullptr;
  if (side.altlink) {
    int d = bt_find_debuglink_file(state, path, side.altlink, error_fn, data);
    if (d >= 0) {
      int ret = bt_elf_read(state, path, d, nullptr, 0, base_address, opd, error_fn, data,
                            line_hook_out, found_symbols, found_dwarf, &alt_module, 0, 1,
                            side.altlink_id, side.altlink_id_size);
      if (ret < 0) {
        bt_close_file(d, error_fn, data);
        er.release();
        er.close();
        return ret;
      }
      // When it fails to read, this file's DWARF is still read, without a supplementary module.
      if (ret == 0)
        alt_module = nullptr;
    }
  }
  // Embedded xz data is decoded into an ELF image and read from memory in place of this file. Its
  // views are released first, and the image's read decides the result.
  if (side.debugdata) {
    unsigned char *image;
    size_t image_size;
    if (bt_xz_decode(state, side.debugdata, side.debugdata_size, error_fn, data, &image,
                     &image_size)) {
      er.release();
      int ret = bt_elf_read(state, path, -1, image, image_size, base_address, opd, error_fn, data,
                            line_hook_out, found_symbols, found_dwarf, nullptr, 0, 0, nullptr, 0);
      if (ret >= 0)
        er.close();
      return ret;
    }
  }
  er.release();

  bool any = false;
  // With no DWARF or legacy section the read succeeds with only the symbols.
  for (int k = 0; k < DW_SECT_COUNT; k++)
    any = any || dwarf[k].size || legacy[k].size;
  if (!any) {
    er.close();
    return 1;
  }
  // The descriptor is closed after mapping on both paths, because the sections no longer need it.
  if (!bt_map_debug_sections(state, er.descriptor, memory, memory_size, dwarf, legacy, error_fn,
                             data)) {
    er.close();
    return 0;
  }
  er.close();
  if (!bt_decompress_debug_sections(state, dwarf, legacy, error_fn, data))
    return 0;
  dw_sections dw = {};
  for (int k = 0; k < DW_SECT_COUNT; k++) {
    dw.data[k] = dwarf[k].data;
    // A section with no mapped data gets size 0, the mark of an absent section.
    dw.size[k] = dwarf[k].data ? dwarf[k].size : 0;
  }
  dw_module *module;
  if (!dw_add_module(state, base_address, &dw, big_endian, alt_module, error_fn, data,
                     line_hook_out, &module))
    return 0;
  *found_dwarf = 1;
  if (module_out)
    *module_out = module;
  return 1;
}

namespace {

struct object_walk {
  bt_state *state;
  const char *exe_path;
  int exe_descriptor;
  bt_error_fn error_fn;
  void *data;
  bt_lines_hook_fn line_hook;
  int found_symbols;
};

void read_object(object_walk *walk, const char *path, int descriptor, uintptr_t base)
{
  bt_lines_hook_fn hook = nullptr;
  int found_symbols = 0, found_dwarf = 0;
  // Each object is read at its own load address. The lines hook is kept only from an object with
  // DWARF, so the hook of the latest such object is kept.
  if (bt_elf_read(walk->state, path, descriptor, nullptr, 0, base, nullptr, walk->error_fn,
                  walk->data, &hook, &found_symbols, &found_dwarf, nullptr, 0, 0, nullptr,
                  0) == 1) {
    if (found_dwarf)
      walk->line_hook = hook;
    if (found_symbols)
      walk->found_symbols = 1;
  }
}

int bt_elf_object_visit(dl_phdr_info *info, size_t, void *arg)
{
  object_walk *walk = static_cast<object_walk *>(arg);
  // An empty name is the main program. The descriptor that bt_elf_init left open is read once,
  // with dlpi_addr as its base.
  if (!info->dlpi_name || !info->dlpi_name[0]) {
    if (walk->exe_descriptor >= 0) {
      int descriptor = walk->exe_descriptor;
      walk->exe_descriptor = -1;
      read_object(walk, walk->exe_path, descriptor, info->dlpi_addr);
    }
    return 0;
  }
  // Once a named object comes, an executable descriptor still unread is closed. It is not read.
  if (walk->exe_descriptor >= 0) {
    bt_close_file(walk->exe_descriptor, walk->error_fn, walk->data);
    walk->exe_descriptor = -1;
  }
  int does_not_exist;
  int descriptor = bt_open_file(info->dlpi_name, walk->error_fn, walk->data, &does_not_exist);
  if (descriptor >= 0)
    read_object(walk, info->dlpi_name, descriptor, info->dlpi_addr);
  // Returning 0 lets dl_iterate_phdr go on to the next object.
  return 0;
}

}  // namespace

int bt_elf_init(bt_state *state, const char *path, int descriptor, bt_error_fn error_fn, void *data,
                bt_lines_hook_fn *line_hook_out)
{
  // walk.line_hook starts as bt_no_debug, so a process with no DWARF anywhere falls back to symbol
  // lookups.
  object_walk walk = {state, path, -1, error_fn, data, bt_no_debug, 0};
  bt_lines_hook_fn hook = nullptr;
  int found_dwarf = 0;
  int ret = bt_elf_read(state, path, descriptor, nullptr, 0, 0, nullptr, error_fn, data, &hook,
                        &walk.found_symbols, &found_dwarf, nullptr, 1, 0, nullptr, 0);
  if (ret == 0)
    return 0;
  if (ret < 0)
    walk.exe_descriptor = descriptor;
  else if (found_dwarf)
    walk.line_hook = hook;
  dl_iterate_phdr(bt_elf_object_visit, &walk);
  if (walk.exe_descriptor >= 0)
    bt_close_file(walk.exe_descriptor, error_fn, data);

  if (walk.found_symbols) {
    // Symbols found anywhere replace any earlier hook. Without them, the stub is installed only
    // when no hook is set yet, so symbols from an earlier init are kept.
    __atomic_store_n(&state->symbol_hook, &bt_elf_symbol_at, __ATOMIC_RELEASE);
  } else {
    bt_symbol_hook_fn expected = nullptr;
    bt_symbol_hook_fn stub = bt_no_symbols;
    __atomic_compare_exchange_n(&state->symbol_hook, &expected, stub, false, __ATOMIC_RELEASE,
                                __ATOMIC_ACQUIRE);
  }
  bt_lines_hook_fn current = __atomic_load_n(&state->lines_hook, __ATOMIC_ACQUIRE);
  *line_hook_out = current && current != bt_no_debug ? current : walk.line_hook;
  return 1;
}

void bt_elf_symbol_at(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn, bt_error_fn,
                      void *data)
{
  for (bt_symbol_table *table = __atomic_load_n(&state->symbol_data, __ATOMIC_ACQUIRE); table;
       table = __atomic_load_n(&table->next, __ATOMIC_ACQUIRE)) {
    // Binary search over a table sorted by address. A symbol covers [address, address + size),
    // tested as pc - address < size so the end cannot overflow.
    size_t lo = 0, hi = table->count;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      const bt_elf_symbol &sym = table->symbols[mid];
      if (pc < sym.address)
        hi = mid;
      else if (pc - sym.address >= sym.size)
        lo = mid + 1;
      else {
        symbol_fn(data, pc, sym.name, sym.address, sym.size);
        return;
      }
    }
  }
  // A pc found in no table is still reported, with a null name.
  symbol_fn(data, pc, nullptr, 0, 0);
}

void bt_no_symbols(bt_state *, uintptr_t, bt_symbol_fn, bt_error_fn error_fn, void *data)
{
  error_fn(data, "no symbol table in ELF executable", -1);
}

namespace {

struct symbol_to_frame {
  bt_frame_fn frame_fn;
  bt_error_fn error_fn;
  void *data;
  int ret;
};

void bt_symbol_to_frame(void *arg, uintptr_t pc, const char *name, uintptr_t, uintptr_t)
{
  symbol_to_frame *s = static_cast<symbol_to_frame *>(arg);
  // The frame has no file or line, only the symbol name. frame_fn's result is kept and returned by
  // bt_no_debug.
  s->ret = s->frame_fn(s->data, pc, nullptr, 0, name);
}

void bt_symbol_error_to_error(void *arg, const char *message, int errnum)
{
  symbol_to_frame *s = static_cast<symbol_to_frame *>(arg);
  s->error_fn(s->data, message, errnum);
}

}  // namespace

int bt_no_debug(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn, bt_error_fn error_fn,
                void *data)
{
  // With a real symbol hook, each pc becomes one frame named by its symbol. The stub hook and a
  // null hook both lead to the error below.
  bt_symbol_hook_fn hook = __atomic_load_n(&state->symbol_hook, __ATOMIC_ACQUIRE);
  if (hook && hook != bt_no_symbols) {
    symbol_to_frame s = {frame_fn, error_fn, data, 0};
    hook(state, pc, bt_symbol_to_frame, bt_symbol_error_to_error, &s);
    return s.ret;
  }
  error_fn(data, "no debug info in ELF executable (make sure to compile with -g)", -1);
  return 0;
}
