// Location values and the line maps that give them meaning. A `location_t`
// names a place in the source the preprocessor read (ordinary maps), a token
// of a macro expansion (macro maps) or a caret bound to a range and client
// data (the ad-hoc table). The preprocessor library builds a set as it reads;
// the diagnostics, rich locations and source quoting only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct probe_table;
struct ident_node;

typedef uint32_t location_t;

constexpr location_t NO_LOCATION = 0;
constexpr location_t BUILTINS_LOCATION = 1;
constexpr location_t RESERVED_LOCATION_COUNT = 2;
constexpr location_t MAX_LOCATION_T = 0x7fffffff;

// New ordinary maps get range bits only while the highest location is at or
// below this; ranges are packed only for carets below it.
constexpr location_t LINE_MAP_MAX_LOCATION_PACKED = 0x50000000;
// Locations above this carry no column.
constexpr location_t LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
// Ordinary locations stay below this; macro maps start at or above it.
constexpr location_t LINE_MAP_MAX_ORDINARY = 0x70000000;
// A column (or column hint) above this is not encoded.
constexpr unsigned LINE_MAP_MAX_COLUMN = 4096;

constexpr location_t ADHOC_LOC_BIT = 0x80000000;

inline bool IS_ADHOC_LOC(location_t loc)
{
  return (loc & ADHOC_LOC_BIT) != 0;
}

enum map_reason : uint8_t {
  LC_ENTER = 0,
  LC_LEAVE = 1,
  LC_RENAME = 2,
  // Like LC_RENAME, but the name is kept even when empty; stored as LC_RENAME.
  LC_RENAME_VERBATIM = 3,
  LC_ENTER_MACRO = 4,
  LC_MODULE = 5,
};

struct source_extent {
  location_t m_start;
  location_t m_finish;
};

// The printable form of a location.
struct expanded_location {
  const char *file;  // the map's own pointer (not owned); null for location 0
  int line;
  int column;
  void *data;        // client data of an ad-hoc location
  bool in_system_header;
};

// Which point of a location's range is expanded.
enum location_point {
  POINT_CARET = 0,
  POINT_START = 1,
  POINT_FINISH = 2,
};

struct line_map_set;

// How rich locations and fix-it hints turn a location into file, line and
// column. The library cannot know the client's rules (where a token from a
// macro or a system header is shown), so the client of the line maps
// installs its expander before it makes rich locations. Until one is
// installed a location expands where its token was spelled.
using client_location_expander = expanded_location (*)(line_map_set *set, location_t loc,
                                                       location_point point);
extern client_location_expander client_expand_location_hook;
expanded_location client_expand_location(line_map_set *set, location_t loc,
                                         location_point point = POINT_CARET);

struct line_map {
  location_t start_location;
};

// One region of one file: consecutive lines with one column layout.
//
// `file_name` is borrowed, never copied: whoever adds a map keeps the name
// alive, unchanged, for as long as the set (and any expanded location or
// rich location made from it) is in use. Expansions hand this pointer out
// and compare file names by pointer, so it must also stay the same pointer.
struct ordinary_map : line_map {
  uint8_t reason;
  uint8_t system_header;
  uint8_t m_column_and_range_bits;
  uint8_t m_range_bits;
  const char *file_name;
  uint32_t first_line;
  location_t included_from;  // 0 for the main file
};

// One macro expansion: token i has location start_location + i.
struct macro_map : line_map {
  uint32_t token_count;
  ident_node *macro_node;
  // For token i: element 2i its spelling location, 2i+1 its place in the
  // macro definition. Allocated through the set's `reallocate`.
  location_t *macro_locations;
  location_t expansion_point;
};

template <typename T> struct map_array {
  T *maps;
  uint32_t allocated;
  uint32_t used;
  uint32_t cache;  // index of the map last found
};

// The discriminator comes before the data so that an entry takes no padding:
// a large file makes millions of entries.
struct adhoc_entry {
  location_t caret;
  source_extent range;
  uint32_t discriminator;
  void *data;
};

// Entries of the ad-hoc table whose carets rise in the order the entries
// were made: their numbers in that order. An entry in a run is found by its
// caret without hashing.
struct adhoc_run {
  uint32_t *numbers;
  uint32_t count;
  uint32_t allocated;
  location_t last_caret;  // of the run's last entry
};

// The runs the ad-hoc table keeps. The lexer's stream of token ranges, each
// starting after the last, fills one; the tokens lexed again from pasted
// text, each on a later line than the one before, another.
constexpr unsigned ADHOC_RUN_COUNT = 4;

struct adhoc_table {
  probe_table *index;  // pointers into `entries`
  uint32_t used;
  uint32_t allocated;
  adhoc_entry *entries;
  // The entries that are not in `index`. A new entry joins the first run
  // whose last caret is below its own, so it costs one append; only an entry
  // no run can take goes to the index.
  adhoc_run runs[ADHOC_RUN_COUNT];
  location_t highest_indexed_caret;  // of the entries in `index`
};

typedef void *(*line_map_realloc)(void *block, size_t size);
typedef size_t (*line_map_round_alloc_size_func)(size_t size);

struct line_map_set {
  map_array<ordinary_map> ordinary_maps{};
  map_array<macro_map> macro_maps{};
  uint32_t include_depth = 0;
  bool print_include_trace = false;
  bool line_directive_seen = false;
  location_t highest_location = 0;
  location_t highest_line_start = 0;
  uint32_t column_hint = 0;
  // Allocator of the map arrays, macro location arrays and ad-hoc entries;
  // the set never frees them, their owner does.
  line_map_realloc reallocate = nullptr;
  // The size an allocation of the given size really gets; the identity by
  // default, so a plain heap client need not set it.
  line_map_round_alloc_size_func round_allocation = nullptr;
  adhoc_table adhoc{};
  location_t builtin_loc = 0;
  uint32_t range_bits_default = 0;
  uint32_t optimized_ranges = 0;
  uint32_t unoptimized_ranges = 0;
  // No macro map starts below this; a client raises it (never lowering it
  // under LINE_MAP_MAX_ORDINARY) to see how expansion goes on once the
  // macro locations run out, without expanding 2^28 tokens first.
  location_t macro_location_floor = LINE_MAP_MAX_ORDINARY;

  line_map_set() = default;
  line_map_set(const line_map_set &) = delete;
  line_map_set &operator=(const line_map_set &) = delete;
  ~line_map_set();
};

// Set-up, once per set: clears every field, installs the default allocator
// callbacks and creates the ad-hoc index.
void line_map_set_init(line_map_set *set, location_t builtin_location);
void rebuild_adhoc_index(line_map_set *set);

// Building ordinary maps. `to_file` is borrowed (see ordinary_map).
const ordinary_map *linemap_add(line_map_set *set, map_reason reason, unsigned system_header,
                                const char *to_file, uint32_t to_line);
location_t linemap_line_start(line_map_set *set, uint32_t to_line, unsigned max_column_hint);
location_t linemap_position_for_column(line_map_set *set, unsigned to_column);
location_t linemap_position_for_line_and_column(line_map_set *set, const ordinary_map *map,
                                                uint32_t line, unsigned column);
location_t linemap_position_for_loc_and_offset(line_map_set *set, location_t loc, unsigned offset);
location_t linemap_enter_module(line_map_set *set, location_t from, const char *name);
void linemap_set_includer(line_map_set *set, location_t loc, location_t includer);
location_t linemap_module_restore(line_map_set *set, uint32_t map_index);

// Typed access to maps; a wrong index or kind is a fatal assertion.
const ordinary_map *LINEMAPS_ORDINARY_MAP_AT(const line_map_set *set, uint32_t index);
const macro_map *LINEMAPS_MACRO_MAP_AT(const line_map_set *set, uint32_t index);
const ordinary_map *LINEMAPS_LAST_ORDINARY_MAP(const line_map_set *set);
// The start of the last macro map, or 0x80000000 while there is none.
location_t LINEMAPS_MACRO_LOWEST_LOCATION(const line_map_set *set);
const ordinary_map *linemap_check_ordinary(const line_map *map);
const macro_map *linemap_check_macro(const line_map *map);

inline bool MAIN_FILE_P(const ordinary_map *map)
{
  return map->included_from == 0;
}
uint32_t SOURCE_LINE(const ordinary_map *map, location_t loc);
uint32_t SOURCE_COLUMN(const ordinary_map *map, location_t loc);

// Lookups.
const ordinary_map *linemap_ordinary_map_lookup(const line_map_set *set, location_t loc);
const line_map *linemap_find_map(const line_map_set *set, location_t loc);
bool linemap_is_macro_map(const line_map *map);
bool linemap_is_macro_location(const line_map_set *set, location_t loc);
const ordinary_map *linemap_includer_map(const line_map_set *set, const ordinary_map *map);
expanded_location linemap_expand_location(const line_map_set *set, const line_map *map,
                                          location_t loc);
bool linemap_file_highest_location(const line_map_set *set, const char *file_name,
                                   location_t *loc);
bool linemap_has_macro_storage(const line_map_set *set);
void linemap_report_unclosed_files(const line_map_set *set);

// Ranges and ad-hoc locations.
location_t get_or_create_combined_loc(line_map_set *set, location_t caret, source_extent range,
                                      void *data, uint32_t discriminator);
location_t get_location_from_adhoc_loc(const line_map_set *set, location_t loc);
source_extent get_range_from_adhoc_loc(const line_map_set *set, location_t loc);
void *get_data_from_adhoc_loc(const line_map_set *set, location_t loc);
uint32_t get_discriminator_from_adhoc_loc(const line_map_set *set, location_t loc);
uint32_t linemap_get_discriminator(const line_map_set *set, location_t loc);
source_extent get_location_extent(const line_map_set *set, location_t loc);
location_t get_start(const line_map_set *set, location_t loc);
location_t get_finish(const line_map_set *set, location_t loc);
location_t get_pure_location(const line_map_set *set, location_t loc);
bool pure_location_p(const line_map_set *set, location_t loc);
location_t make_location(line_map_set *set, location_t caret, location_t start, location_t finish);

// Macro maps and resolution through them.
enum resolve_kind {
  RESOLVE_EXPANSION_POINT = 0,  // outermost expansion point
  RESOLVE_SPELLING = 1,         // where the token's characters are
  RESOLVE_DEFINITION = 2,       // the token's place in the innermost macro definition
};

const macro_map *linemap_add_macro_map(line_map_set *set, ident_node *macro_node,
                                       location_t expansion, uint32_t token_count);
location_t linemap_add_macro_token(const macro_map *map, uint32_t token_index,
                                   location_t spelling, location_t definition);
location_t linemap_macro_map_loc_to_exp_point(const macro_map *map, location_t loc);
location_t linemap_macro_map_loc_to_def_point(const macro_map *map, location_t loc);
location_t linemap_macro_map_loc_unwind_toward_spelling(const line_map_set *set,
                                                        const macro_map *map, location_t loc);
const char *linemap_map_get_macro_name(const macro_map *map);
const macro_map *linemap_macro_map_lookup(const line_map_set *set, location_t loc);
location_t linemap_resolve_location(const line_map_set *set, location_t loc, resolve_kind kind,
                                    const ordinary_map **map);
location_t linemap_macro_loc_to_exp_point(const line_map_set *set, location_t loc,
                                          const ordinary_map **map);
location_t linemap_unwind_one_step(const line_map_set *set, location_t loc, const line_map **map);
location_t linemap_unwind_to_real_loc(const line_map_set *set, location_t loc,
                                      const line_map **map);
const line_map *linemap_first_common_map(const line_map_set *set, location_t loc0,
                                         location_t loc1, location_t *res_loc0,
                                         location_t *res_loc1);
int linemap_compare_locations(const line_map_set *set, location_t pre, location_t post);
int linemap_in_system_header_p(const line_map_set *set, location_t loc);
bool linemap_from_macro_definition_p(const line_map_set *set, location_t loc);
uint32_t linemap_expansion_line(const line_map_set *set, location_t loc);
const char *linemap_expansion_file(const line_map_set *set, location_t loc);

// Statistics and dumps for maintainers (standard error when no stream is given).

// The macro expander's counts: one per expansion, and the tokens they made.
struct macro_expansion_counts {
  uint32_t expanded_macro_count;
  uint32_t macro_token_count;
};
void count_macro_expansion(uint32_t token_count);
// Tokens an expansion made, without counting an expansion.
void count_macro_tokens(uint32_t token_count);
const macro_expansion_counts &get_macro_expansion_counts();
void reset_macro_expansion_counts();

// Sizes in bytes.
struct line_map_statistics {
  uint64_t num_ordinary_maps_allocated;
  uint64_t num_ordinary_maps_used;
  uint64_t ordinary_maps_allocated_size;
  uint64_t ordinary_maps_used_size;
  uint64_t num_expanded_macros;
  uint64_t num_macro_tokens;
  uint64_t num_macro_maps_used;
  uint64_t macro_maps_allocated_size;
  uint64_t macro_maps_used_size;
  uint64_t macro_maps_locations_size;
  uint64_t duplicated_macro_maps_locations_size;
  uint64_t adhoc_table_size;
  uint64_t adhoc_table_entries_used;
};

void linemap_get_statistics(const line_map_set *set, line_map_statistics *stats);
// The counts and, up to the given numbers, the maps; nothing for a null set.
void linemap_dump_set(FILE *stream, const line_map_set *set, unsigned num_ordinary,
                      unsigned num_macro);
void linemap_dump_map(FILE *stream, const line_map_set *set, unsigned index, bool is_macro);
// One location on one line, without a newline.
void linemap_dump_location(const line_map_set *set, location_t loc, FILE *stream);
