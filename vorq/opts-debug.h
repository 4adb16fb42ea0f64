// Debug-information options: which debug formats the compilers proper
// produce and at which level.  The common option handler feeds the -g
// family into set_debug_level; the driver's specs read the result.
#pragma once

#include <cstdint>

#include "vorq/opts-handle.h"

// Bits of write_symbols.
constexpr uint32_t DEBUG_FORMAT_NONE = 0;
constexpr uint32_t DEBUG_FORMAT_DWARF2 = 1u << 1;
constexpr uint32_t DEBUG_FORMAT_VMS = 1u << 2;
constexpr uint32_t DEBUG_FORMAT_CTF = 1u << 3;
constexpr uint32_t DEBUG_FORMAT_BTF = 1u << 4;
constexpr uint32_t DEBUG_FORMAT_CODEVIEW = 1u << 5;
constexpr uint32_t DEBUG_FORMAT_BTF_WITH_CORE = 1u << 6;

// Levels of debug_info_level and ctf_debug_info_level.
enum debug_info_levels {
  DINFO_LEVEL_NONE = 0,
  DINFO_LEVEL_TERSE = 1,
  DINFO_LEVEL_NORMAL = 2,
  DINFO_LEVEL_VERBOSE = 3
};

// Which files get full debug information for a structure (debug_struct_*).
enum debug_struct_files {
  DINFO_STRUCT_FILE_NONE = 0,
  DINFO_STRUCT_FILE_BASE = 1,
  DINFO_STRUCT_FILE_SYS = 2,
  DINFO_STRUCT_FILE_ANY = 3
};
// Uses indexing debug_struct_ordinary and debug_struct_generic.
enum debug_struct_uses { DINFO_USAGE_DFN = 0, DINFO_USAGE_DIR_USE = 1, DINFO_USAGE_IND_USE = 2 };

constexpr unsigned DEBUG_FORMAT_NAME_COUNT = 6;
// Spellings and single-bit masks of the formats by bit number.
extern const char *const debug_format_spellings[DEBUG_FORMAT_NAME_COUNT];
extern const uint32_t debug_format_masks[DEBUG_FORMAT_NAME_COUNT];

// Chooses FORMATS (0 for plain -g) at the level of TEXT ("" for none),
// reporting conflicts with formats chosen earlier and bad levels at LOCATION.
void set_debug_level(uint32_t formats, const char *text, option_settings *settings,
                     option_settings *explicit_settings, location_t location);

// The bit number of the one format in SET (0 for the empty set).
uint32_t debug_set_to_format(uint32_t set);
unsigned count_debug_formats(uint32_t set);
// "none", or the spellings of the formats of SET separated by blanks; the
// text lives in a buffer that the next call reuses.
const char *debug_format_names(uint32_t set);

// Format tests on global_options().
int uses_btf_debug();
int uses_btf_core_debug();
int uses_ctf_debug();
int uses_codeview_debug();
int uses_non_dwarf_debug();
int uses_dwarf_debug(const option_settings *settings);

// Reads a -femit-struct-debug-detailed= list into the struct-debug arrays.
void parse_struct_debug_spec(option_settings *settings, location_t location, const char *text);

// Cuts an ending of one to three characters after a dot off NAME (LENGTH
// characters long) in place.
void strip_short_ending(char *name, int length);
// The length of PATH's base name up to its last dot; *BASE gets the base.
int path_base_length(const char *path, const char **base);
