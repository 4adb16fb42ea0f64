// Reading the ELF files of the running program: the executable and every
// loaded object. Each file gives a sorted symbol table and, through the DWARF
// reader, a module of debug information; the state's lookup hooks use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf.h"
#include "backtrace/file-view.h"

struct bt_elf_symbol {
  const char *name;  // into the file's mapped string table
  uintptr_t address;
  uintptr_t size;
};

struct bt_symbol_table {
  bt_symbol_table *next;
  bt_elf_symbol *symbols;  // sorted by address
  size_t count;
};

// A function-descriptor table handed from an executable to its debug files.
struct bt_elf_opd {
  const char *data;
  uint64_t address;
  uint64_t size;
};

// A view that points into a file read from memory has no mapping to release.
int bt_elf_view(bt_state *state, int descriptor, const unsigned char *memory, size_t memory_size,
                uint64_t offset, uint64_t size, bt_error_fn error_fn, void *data, bt_view *view);
void bt_elf_release_view(bt_state *state, bt_view *view, bt_error_fn error_fn, void *data);

// 1 read, 0 failed, -1 a position-independent executable left unread (its
// descriptor stays open). The descriptor is closed in every other case.
int bt_elf_read(bt_state *state, const char *path, int descriptor, const unsigned char *memory,
                size_t memory_size, uintptr_t base_address, const bt_elf_opd *opd,
                bt_error_fn error_fn, void *data, bt_lines_hook_fn *line_hook_out,
                int *found_symbols, int *found_dwarf, dw_module **module_out, int is_executable,
                int is_debug_file, const unsigned char *expected_build_id,
                size_t expected_build_id_size);

// Reads the executable from its open descriptor, then every loaded object.
int bt_elf_init(bt_state *state, const char *path, int descriptor, bt_error_fn error_fn, void *data,
                bt_lines_hook_fn *line_hook_out);

void bt_elf_symbol_at(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn, bt_error_fn error_fn,
                      void *data);
void bt_no_symbols(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn, bt_error_fn error_fn,
                   void *data);
int bt_no_debug(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn, bt_error_fn error_fn,
                void *data);
