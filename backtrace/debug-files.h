// Debug information kept outside a file's own sections: debug files found by
// build-id or by debug link, a supplementary file, an embedded compressed
// image; and the decoding of compressed debug sections. Used by the ELF reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backtrace/dwarf.h"

// Where one debug section of a file lies, and its bytes once mapped or decoded.
struct bt_debug_section {
  uint64_t offset;
  uint64_t size;
  const unsigned char *data;
  int compressed;  // the section header's compressed flag
};

// The build-id descriptor of a note section, when the note is one.
int bt_build_id_from_note(const unsigned char *note, uint64_t size, const unsigned char **id,
                          size_t *id_size);
// "/usr/lib/debug/.build-id/ab/cdef.debug" for the id ab cd ef; null after reporting.
char *bt_build_id_path(bt_state *state, const unsigned char *id, size_t id_size,
                       bt_error_fn error_fn, void *data, size_t *path_size);
int bt_open_build_id_file(bt_state *state, const unsigned char *id, size_t id_size,
                          bt_error_fn error_fn, void *data);
// The CRC stored after a debug link's name; 0 when the section has no room for it.
int bt_debuglink_crc(const unsigned char *section, uint64_t size, uint32_t *crc);
// 1 when the file's CRC-32 is the expected one (or the expected one is 0).
int bt_check_debuglink_crc(bt_state *state, int descriptor, uint32_t expected, bt_error_fn error_fn,
                           void *data);

int bt_find_debuglink_file(bt_state *state, const char *path, const char *link_name,
                           bt_error_fn error_fn, void *data);
int bt_try_debug_file(bt_state *state, const char *prefix, size_t prefix_len, const char *dir,
                      size_t dir_len, const char *name, bt_error_fn error_fn, void *data);

// Maps the present sections of both slot sets (one view, or one per section
// when they lie far apart); 0 after a failed mapping.
int bt_map_debug_sections(bt_state *state, int descriptor, const unsigned char *memory,
                          size_t memory_size, bt_debug_section *sections, bt_debug_section *legacy,
                          bt_error_fn error_fn, void *data);
// Replaces compressed sections by their decoded bytes; 0 only when allocation failed.
int bt_decompress_debug_sections(bt_state *state, bt_debug_section *sections,
                                 bt_debug_section *legacy, bt_error_fn error_fn, void *data);

int bt_unzip_legacy(bt_state *state, const unsigned char *section, size_t section_size, void *work,
                    bt_error_fn error_fn, void *data, unsigned char **out_data, size_t *out_size);
int bt_decode_zlib_legacy(bt_state *state, const unsigned char *data_in, size_t size,
                          bt_error_fn error_fn, void *data, unsigned char **out_data,
                          size_t *out_size);
int bt_decode_zstd(bt_state *state, const unsigned char *data_in, size_t size, bt_error_fn error_fn,
                   void *data, unsigned char *output, size_t output_size);
int bt_decode_xz(bt_state *state, const unsigned char *data_in, size_t size, bt_error_fn error_fn,
                 void *data, unsigned char **out_data, size_t *out_size);
