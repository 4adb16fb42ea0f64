// Line maps: building ordinary and macro maps, finding the map of a
// location, the ad-hoc table, and resolution through macro expansions.
#include "line-map.h"
#include "identifiers.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"
#include "util/probe-table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Small helpers

static size_t identity_round_allocation(size_t size)
{
  // The default round_allocation hook installed by line_map_set_init: alloc_map then gets exactly
  // the number of records it asked for.
  return size;
}

static uint32_t low_mask(unsigned bits)
{
  // Shifting a 32-bit value by 32 or more is undefined in C++, so widths from 32 up give the full
  // mask. For example, bits 3 gives 0x7 and bits 0 gives 0.
  return bits >= 32 ? 0xffffffffu : (uint32_t(1) << bits) - 1;
}

static location_t adhoc_caret(const line_map_set *set, location_t loc)
{
  // Reduces an ad-hoc value to the plain caret stored in its table entry. Any other value passes
  // through unchanged, so callers can apply it to every location.
  return IS_ADHOC_LOC(loc) ? get_location_from_adhoc_loc(set, loc) : loc;
}

const ordinary_map *LINEMAPS_ORDINARY_MAP_AT(const line_map_set *set, uint32_t index)
{
  // Bounds-checked access. The returned pointer stays valid only until alloc_map next grows the
  // array.
  VQ_ASSERT_IN(index < set->ordinary_maps.used, "LINEMAPS_ORDINARY_MAP_AT");
  return &set->ordinary_maps.maps[index];
}

const macro_map *LINEMAPS_MACRO_MAP_AT(const line_map_set *set, uint32_t index)
{
  VQ_ASSERT_IN(index < set->macro_maps.used, "LINEMAPS_MACRO_MAP_AT");
  return &set->macro_maps.maps[index];
}

const ordinary_map *LINEMAPS_LAST_ORDINARY_MAP(const line_map_set *set)
{
  // Precondition: at least one ordinary map exists, which means linemap_add must have run.
  VQ_ASSERT_IN(set->ordinary_maps.used > 0, "LINEMAPS_ORDINARY_MAP_AT");
  return LINEMAPS_ORDINARY_MAP_AT(set, set->ordinary_maps.used - 1);
}

static ordinary_map *last_ordinary_map(line_map_set *set)
{
  // A writable view of the newest map, used by the builders that change its layout in place.
  return const_cast<ordinary_map *>(LINEMAPS_LAST_ORDINARY_MAP(set));
}

location_t LINEMAPS_MACRO_LOWEST_LOCATION(const line_map_set *set)
{
  // Macro maps are handed out downward, each starting token_count below the previous one, so the
  // newest map has the lowest start. With none yet, the bound is ADHOC_LOC_BIT, and every plain
  // value counts as non-macro.
  if (set->macro_maps.used == 0)
    return ADHOC_LOC_BIT;
  return set->macro_maps.maps[set->macro_maps.used - 1].start_location;
}

bool linemap_is_macro_map(const line_map *map)
{
  // Macro maps always start at or above LINE_MAP_MAX_ORDINARY, because linemap_add_macro_map never
  // goes below that floor. A null map is not a macro map.
  return map != nullptr && map->start_location >= LINE_MAP_MAX_ORDINARY;
}

const ordinary_map *linemap_check_ordinary(const line_map *map)
{
  VQ_ASSERT_IN(map != nullptr && !linemap_is_macro_map(map), "linemap_check_ordinary");
  return static_cast<const ordinary_map *>(map);
}

const macro_map *linemap_check_macro(const line_map *map)
{
  VQ_ASSERT_IN(linemap_is_macro_map(map), "linemap_check_macro");
  return static_cast<const macro_map *>(map);
}

uint32_t SOURCE_LINE(const ordinary_map *map, location_t loc)
{
  // The offset from the map start, shifted right by the combined column-and-range width, is the
  // line delta. For example, with start 1000 and 7 bits, loc 1389 = 1000 + 3*128 + 5 gives
  // first_line + 3.
  return map->first_line + ((loc - map->start_location) >> map->m_column_and_range_bits);
}

uint32_t SOURCE_COLUMN(const ordinary_map *map, location_t loc)
{
  // Keeps the low column-and-range bits and drops the range bits. In the example above with no
  // range bits, (389 & 127) gives column 5.
  return ((loc - map->start_location) & low_mask(map->m_column_and_range_bits)) >>
         map->m_range_bits;
}

static unsigned column_bits(const ordinary_map *map)
{
  return map->m_column_and_range_bits - map->m_range_bits;
}

// ---------------------------------------------------------------------------
// Set-up and clean-up

static hashval_t adhoc_hash(const void *p)
{
  // The hash sums every field, with the data pointer cut to 32 bits. Collisions only cost probes,
  // because adhoc_equal compares all five fields.
  const adhoc_entry *e = static_cast<const adhoc_entry *>(p);
  return hashval_t(e->caret + e->range.m_start + e->range.m_finish +
                   uint32_t(reinterpret_cast<uintptr_t>(e->data)) + e->discriminator);
}

static int adhoc_equal(const void *a, const void *b)
{
  const adhoc_entry *x = static_cast<const adhoc_entry *>(a);
  const adhoc_entry *y = static_cast<const adhoc_entry *>(b);
  // Field-by-field equality. Both the hash index and find_in_run use it, so equal keys always
  // reuse one entry.
  return x->caret == y->caret && x->range.m_start == y->range.m_start &&
         x->range.m_finish == y->range.m_finish && x->data == y->data &&
         x->discriminator == y->discriminator;
}

static probe_table *new_adhoc_index()
{
  // The index holds only pointers into adhoc.entries (see add_to_adhoc_index). The entries
  // themselves live in that array.
  return probe_table_create(100, adhoc_hash, adhoc_equal, nullptr);
}

void line_map_set_init(line_map_set *set, location_t builtin_location)
{
  set->ordinary_maps = {};
  set->macro_maps = {};
  set->include_depth = 0;
  set->print_include_trace = false;
  set->line_directive_seen = false;
  // One below the first usable value, so the first linemap_add starts at RESERVED_LOCATION_COUNT
  // (before any range rounding).
  set->highest_location = RESERVED_LOCATION_COUNT - 1;
  set->highest_line_start = RESERVED_LOCATION_COUNT - 1;
  set->column_hint = 0;
  set->reallocate = realloc_or_die;
  set->round_allocation = identity_round_allocation;
  set->adhoc = {};
  // Every set starts with an empty hash index. New ad-hoc entries go to the runs first and fall
  // back to this index.
  set->adhoc.index = new_adhoc_index();
  set->builtin_loc = builtin_location;
  set->range_bits_default = 0;
  set->optimized_ranges = 0;
  set->unoptimized_ranges = 0;
  // linemap_add_macro_map never places a macro map below this floor or below
  // LINE_MAP_MAX_ORDINARY, which keeps the two kinds of location apart.
  set->macro_location_floor = LINE_MAP_MAX_ORDINARY;
}

line_map_set::~line_map_set()
{
  if (adhoc.index)
    probe_table_delete(adhoc.index);
  // Each run owns its number array, which file_adhoc_entry grows with realloc_or_die.
  for (adhoc_run &run : adhoc.runs)
    free(run.numbers);
}

static void add_to_adhoc_index(adhoc_table *adhoc, adhoc_entry *e)
{
  // An equal entry already present is replaced by the new pointer. The highest caret is tracked so
  // find_adhoc_entry can skip the hash probe for keys above it.
  void **slot = probe_table_find_slot_with_hash(adhoc->index, e, adhoc_hash(e), INSERT);
  *slot = e;
  if (e->caret > adhoc->highest_indexed_caret)
    adhoc->highest_indexed_caret = e->caret;
}

// Afterwards every existing entry is reachable through the hash index only. The runs keep their
// buffers but restart empty, so entries created later fill them again.
void rebuild_adhoc_index(line_map_set *set)
{
  adhoc_table &adhoc = set->adhoc;
  if (adhoc.index)
    probe_table_delete(adhoc.index);
  adhoc.index = new_adhoc_index();
  for (adhoc_run &run : adhoc.runs)
    run.count = 0;
  adhoc.highest_indexed_caret = 0;
  for (uint32_t i = 0; i < adhoc.used; i++)
    add_to_adhoc_index(&adhoc, &adhoc.entries[i]);
}

// ---------------------------------------------------------------------------
// Map arrays

template <typename T> static T *alloc_map(line_map_set *set, map_array<T> &array)
{
  // Growth happens only when the array is full. The new size is twice the larger of the old
  // capacity (128 if none) and used + 1. For example, 0 gives 256, and a full 256 gives 2*257 =
  // 514 before rounding.
  if (array.allocated == array.used) {
    size_t base = array.allocated ? array.allocated : 128;
    size_t want = 2 * (base > size_t(array.used) + 1 ? base : size_t(array.used) + 1);
    size_t count = set->round_allocation(want * sizeof(T)) / sizeof(T);
    // round_allocation may round up but must leave room for at least one more record.
    VQ_ASSERT(count > array.used);
    array.maps = static_cast<T *>(set->reallocate(array.maps, count * sizeof(T)));
    array.allocated = uint32_t(count);
  }
  // Each record is cleared as it is handed out: the room not yet used is
  // left untouched, so a large array costs memory only as it fills.
  T *map = &array.maps[array.used++];
  memset(static_cast<void *>(map), 0, sizeof(T));
  return map;
}

// ---------------------------------------------------------------------------
// Building ordinary maps

const ordinary_map *linemap_add(line_map_set *set, map_reason reason, unsigned system_header,
                                const char *to_file, uint32_t to_line)
{
  // New maps begin just past every location handed out so far. Below
  // LINE_MAP_MAX_LOCATION_WITH_COLS the start is rounded up to a multiple of 2^range_bits_default,
  // so pure locations keep their low range bits zero. For example, 5 range bits with highest 100
  // gives 101, then 128.
  location_t start = set->highest_location + 1;
  if (start < LINE_MAP_MAX_LOCATION_WITH_COLS) {
    uint32_t mask = low_mask(set->range_bits_default);
    start = (start + mask) & ~mask;
  }
  uint32_t used = set->ordinary_maps.used;
  // Ordinary maps stay sorted by start location, which the binary search in
  // linemap_ordinary_map_lookup relies on.
  VQ_ASSERT(used == 0 || start >= set->ordinary_maps.maps[used - 1].start_location);
  VQ_ASSERT(!(reason == LC_RENAME && set->include_depth == 0));

  // Leaving the main file with no target adds no map. It only lowers the depth and returns
  // nullptr, so callers must accept a null result.
  if (reason == LC_LEAVE && to_file == nullptr && used > 0 &&
      MAIN_FILE_P(LINEMAPS_LAST_ORDINARY_MAP(set))) {
    set->include_depth--;
    return nullptr;
  }

  VQ_ASSERT(reason != LC_ENTER_MACRO);
  if (start >= LINE_MAP_MAX_ORDINARY)
    start = 0;
  ordinary_map *map = alloc_map(set, set->ordinary_maps);
  uint32_t index = set->ordinary_maps.used - 1;
  map->start_location = start;

  // An empty name means standard input. LC_RENAME_VERBATIM keeps the empty name and is then stored
  // as a plain LC_RENAME.
  if (to_file && *to_file == '\0' && reason != LC_RENAME_VERBATIM)
    to_file = "<stdin>";
  if (reason == LC_RENAME_VERBATIM)
    reason = LC_RENAME;
  map->reason = reason;

  const ordinary_map *from = nullptr;
  // Leaving a file returns to its includer. With no name given, the map takes the includer's name
  // and system flag. Its line is the one the includer's layout gives to the start of the map that
  // followed the includer.
  if (reason == LC_LEAVE) {
    VQ_ASSERT(index > 0);
    const ordinary_map *left = &set->ordinary_maps.maps[index - 1];
    VQ_ASSERT(!MAIN_FILE_P(left));
    from = linemap_includer_map(set, left);
    if (to_file == nullptr) {
      to_file = from->file_name;
      system_header = from->system_header;
      to_line = SOURCE_LINE(from, from[1].start_location);
    } else {
      // A name passed with LC_LEAVE must match the includer's file under path_cmp.
      VQ_ASSERT(path_cmp(to_file, from->file_name) == 0);
    }
  }

  map->system_header = uint8_t(system_header);
  map->file_name = to_file;
  map->first_line = to_line;
  // The new map is the likeliest target of the next lookups, so the cache points at it.
  set->ordinary_maps.cache = index;
  // A fresh map has no columns until linemap_line_start lays it out. Column hint 0 sends the next
  // linemap_position_for_column call to the slow path, because every column is at least 0.
  map->m_column_and_range_bits = 0;
  map->m_range_bits = 0;
  set->highest_location = start;
  set->highest_line_start = start;
  set->column_hint = 0;

  switch (reason) {
  case LC_ENTER:
    if (set->include_depth == 0) {
      map->included_from = 0;
    } else {
      const ordinary_map *prev = &set->ordinary_maps.maps[index - 1];
      // The includer location is the line start, in the previous map, of the last location before
      // the new map. For example, with prev start 1000, 7 bits and new start 1300: (1299-1000) &
      // ~127 = 256, giving 1256, the start of the third line.
      map->included_from =
          prev->start_location +
          ((map->start_location - 1 - prev->start_location) &
           ~low_mask(prev->m_column_and_range_bits));
    }
    set->include_depth++;
    if (set->print_include_trace) {
      // The trace prints one dot for each level of nesting beyond the first, then the file name.
      for (uint32_t i = 1; i < set->include_depth; i++)
        putc('.', stderr);
      fprintf(stderr, " %s\n", to_file ? to_file : "");
    }
    break;
  case LC_RENAME:
    // A rename continues the same inclusion, so it inherits the includer of the map before it.
    map->included_from = index > 0 ? set->ordinary_maps.maps[index - 1].included_from : 0;
    break;
  case LC_LEAVE:
    set->include_depth--;
    // After leaving, the map continues the includer, so it takes the includer's own includer.
    map->included_from = from->included_from;
    break;
  default:
    // Other reasons, such as LC_MODULE, start with no includer; linemap_enter_module sets one
    // afterwards.
    map->included_from = 0;
    break;
  }
  return map;
}

static location_t line_start_overflow(line_map_set *set)
{
  // Pins the high-water marks at the last ordinary value and returns 0 (no location). Column hint
  // 1 sends later column requests of 1 or more to position_past_column_hint, which then returns
  // the pinned line start.
  set->highest_location = LINE_MAP_MAX_ORDINARY - 1;
  set->highest_line_start = LINE_MAP_MAX_ORDINARY - 1;
  set->column_hint = 1;
  return 0;
}

location_t linemap_line_start(line_map_set *set, uint32_t to_line, unsigned max_column_hint)
{
  ordinary_map *map = last_ordinary_map(set);
  VQ_ASSERT(map->m_range_bits <= map->m_column_and_range_bits);
  location_t highest = set->highest_location;
  // The line reached so far in the current map, measured from the last line start handed out.
  uint32_t last_line = SOURCE_LINE(map, set->highest_line_start);
  int64_t delta = int64_t(to_line) - int64_t(last_line);
  unsigned effective_bits = column_bits(map);

  // A new layout is needed when the line goes back, when a far jump with wide lines would waste
  // many values (for example 7 bits and more than 142 lines), when the hint does not fit the
  // column bits, or when a short-line hint meets 10 or more column bits. It is also needed when
  // range bits or columns are still in use past the limits that allow them.
  bool new_layout = delta < 0 ||
                    (delta > 10 && delta * map->m_column_and_range_bits > 1000) ||
                    uint64_t(max_column_hint) >= (uint64_t(1) << effective_bits) ||
                    (max_column_hint <= 80 && effective_bits >= 10) ||
                    (highest > LINE_MAP_MAX_LOCATION_PACKED && map->m_range_bits > 0) ||
                    (highest > LINE_MAP_MAX_LOCATION_WITH_COLS &&
                     (set->column_hint != 0 || highest >= LINE_MAP_MAX_ORDINARY));
  if (!new_layout) {
    set->column_hint = max_column_hint;
    // Fast path: the layout is kept, and the new line start is the old one plus delta lines of
    // 2^bits values each. Widened to 64 bits so an overflow is caught rather than wrapped.
    uint64_t r = uint64_t(set->highest_line_start) + (uint64_t(delta) << map->m_column_and_range_bits);
    if (r >= LINE_MAP_MAX_ORDINARY)
      return line_start_overflow(set);
    set->highest_line_start = location_t(r);
    if (r > set->highest_location)
      set->highest_location = location_t(r);
    return location_t(r);
  }

  unsigned col_bits, range_bits;
  // Very wide lines, or locations past LINE_MAP_MAX_LOCATION_WITH_COLS, get no column or range
  // bits at all. Each line then takes one value.
  if (max_column_hint > LINE_MAP_MAX_COLUMN || highest > LINE_MAP_MAX_LOCATION_WITH_COLS) {
    max_column_hint = 1;
    col_bits = 0;
    range_bits = 0;
    if (highest >= LINE_MAP_MAX_ORDINARY)
      return line_start_overflow(set);
  } else {
    // Range bits are used only while locations stay packable. Columns get at least 7 bits, widened
    // until the hint fits. For example, hint 200 gives 8 bits, and the hint becomes 256.
    range_bits = highest <= LINE_MAP_MAX_LOCATION_PACKED ? set->range_bits_default : 0;
    col_bits = 7;
    while (max_column_hint >= (1u << col_bits))
      col_bits++;
    max_column_hint = 1u << col_bits;
  }
  unsigned combined = col_bits + range_bits;

  // The current map is re-laid in place only when it has used nothing past its first line and
  // everything fits. Otherwise a LC_RENAME of the same file starts a new map, so locations already
  // handed out keep their meaning.
  if (delta < 0 || last_line != map->first_line ||
      SOURCE_COLUMN(map, highest) >= (1u << col_bits) ||
      uint64_t(to_line - map->first_line) >= (uint64_t(1) << (32 - combined)) ||
      range_bits < map->m_range_bits) {
    map = const_cast<ordinary_map *>(linemap_add(set, LC_RENAME, map->system_header,
                                                 map->file_name, to_line));
  }
  map->m_column_and_range_bits = uint8_t(combined);
  map->m_range_bits = uint8_t(range_bits);
  // The line start is the map start plus the line offset times 2^combined. If it would reach macro
  // space, the overflow path pins the set instead.
  uint64_t r = uint64_t(map->start_location) + (uint64_t(to_line - map->first_line) << combined);
  if (r > LINE_MAP_MAX_ORDINARY - 1)
    return line_start_overflow(set);
  location_t result = location_t(r);
  set->highest_line_start = result;
  if (result > set->highest_location)
    set->highest_location = result;
  set->column_hint = max_column_hint;
  VQ_ASSERT(pure_location_p(set, result) || result >= LINE_MAP_MAX_LOCATION_WITH_COLS ||
            column_bits(map) == 0);
  VQ_ASSERT(SOURCE_LINE(map, result) == to_line);
  return result;
}

// A column at or past the column hint: the line may need a wider layout.
__attribute__((noinline)) static location_t position_past_column_hint(line_map_set *set,
                                                                      unsigned to_column)
{
  // The slow column path works from the current line start.
  location_t r = set->highest_line_start;
  const ordinary_map *map = linemap_check_ordinary(LINEMAPS_LAST_ORDINARY_MAP(set));
  // Past the column limits, the column is dropped and the line start stands for every position on
  // the line.
  if (r > LINE_MAP_MAX_LOCATION_WITH_COLS || to_column > LINE_MAP_MAX_COLUMN)
    return r;
  // Re-lays the current line with 50 columns of slack, so the following tokens on the line take
  // the fast path. This may start a new LC_RENAME map, so the map is fetched again below.
  r = linemap_line_start(set, SOURCE_LINE(map, r), to_column + 50);
  map = LINEMAPS_LAST_ORDINARY_MAP(set);
  if (map->m_column_and_range_bits == 0)
    return r;
  // The column sits above the range bits, whose low values are left for packed ranges.
  r += to_column << map->m_range_bits;
  if (r > set->highest_location)
    set->highest_location = r;
  return r;
}

location_t linemap_position_for_column(line_map_set *set, unsigned to_column)
{
  // The lexer asks this twice for most tokens; mostly the column fits.
  if (to_column >= set->column_hint)
    return position_past_column_hint(set, to_column);
  const map_array<ordinary_map> &maps = set->ordinary_maps;
  VQ_ASSERT_IN(maps.used > 0, "LINEMAPS_ORDINARY_MAP_AT");
  // Fast path: line start plus the column shifted past the range bits. It is valid because the
  // column is below the hint, which fits the current column bits.
  location_t r = set->highest_line_start + (to_column << maps.maps[maps.used - 1].m_range_bits);
  if (r > set->highest_location)
    set->highest_location = r;
  return r;
}

location_t linemap_position_for_line_and_column(line_map_set *set, const ordinary_map *map,
                                                uint32_t line, unsigned column)
{
  // The line may be at or after the map's first line, never before it.
  VQ_ASSERT(line >= map->first_line);
  uint64_t r = uint64_t(map->start_location) +
               (uint64_t(line - map->first_line) << map->m_column_and_range_bits);
  // A column the map cannot hold would carry into the line part and name a
  // later line; such a column falls back to the line's own location.
  if (r <= LINE_MAP_MAX_LOCATION_WITH_COLS && column <= low_mask(column_bits(map)))
    r += uint64_t(column) << map->m_range_bits;
  // The result never reaches macro space. It is clamped to one below the lowest macro location.
  location_t limit = LINEMAPS_MACRO_LOWEST_LOCATION(set) - 1;
  location_t result = r > limit ? limit : location_t(r);
  if (result > set->highest_location)
    set->highest_location = result;
  return result;
}

location_t linemap_position_for_loc_and_offset(line_map_set *set, location_t loc, unsigned offset)
{
  loc = adhoc_caret(set, loc);
  // Macro locations, reserved values and a zero offset come back unchanged. The offset is applied
  // to the spelling location in an ordinary map.
  if (linemap_is_macro_location(set, loc) || offset == 0 || loc < RESERVED_LOCATION_COUNT)
    return loc;
  const ordinary_map *map = nullptr;
  loc = linemap_resolve_location(set, loc, RESOLVE_SPELLING, &map);
  if (map == nullptr)
    return loc;
  if (uint64_t(map->start_location) >= uint64_t(loc) + (uint64_t(offset) << map->m_range_bits))
    return loc;
  uint32_t line = SOURCE_LINE(map, loc);
  uint64_t column = SOURCE_COLUMN(map, loc);
  const ordinary_map *last = LINEMAPS_LAST_ORDINARY_MAP(set);
  // When the shifted location runs past the end of its map, the walk follows only LC_RENAME maps
  // of the same file whose first line is at or before this line. Any other next map gives up and
  // returns loc.
  while (map != last &&
         uint64_t(loc) + (uint64_t(offset) << map->m_range_bits) >= map[1].start_location) {
    const ordinary_map *next = map + 1;
    if (next->reason != LC_RENAME || next->first_line > line || next->file_name == nullptr ||
        map->file_name == nullptr || strcmp(next->file_name, map->file_name) != 0)
      return loc;
    map = next;
  }
  column += offset;
  // A column the map's column bits cannot hold also gives up rather than spill into the next line.
  if (column >= (uint64_t(1) << column_bits(map)))
    return loc;
  location_t r = linemap_position_for_line_and_column(set, map, line, unsigned(column));
  VQ_ASSERT(r <= set->highest_location);
  VQ_ASSERT(linemap_find_map(set, r) == map);
  return r;
}

location_t linemap_enter_module(line_map_set *set, location_t from, const char *name)
{
  ordinary_map *map =
      const_cast<ordinary_map *>(linemap_add(set, LC_MODULE, 0, name, 0));
  map->included_from = from;
  return linemap_line_start(set, 0, 0);
}

void linemap_set_includer(line_map_set *set, location_t loc, location_t includer)
{
  const ordinary_map *map = linemap_ordinary_map_lookup(set, loc);
  VQ_ASSERT(map != nullptr);
  // Overwrites the includer of whichever ordinary map holds loc. The cast is needed because
  // lookups return const maps.
  const_cast<ordinary_map *>(map)->included_from = includer;
}

location_t linemap_module_restore(line_map_set *set, uint32_t map_index)
{
  VQ_ASSERT(map_index > 0);
  const ordinary_map *pre = LINEMAPS_ORDINARY_MAP_AT(set, map_index - 1);
  const ordinary_map *post = LINEMAPS_ORDINARY_MAP_AT(set, map_index);
  // Reopens the map that preceded map_index at the line of its last location, the one just before
  // post starts. Its file, system flag and includer are reused.
  uint32_t line = SOURCE_LINE(pre, post->start_location - 1);
  unsigned system_header = pre->system_header;
  const char *file = pre->file_name;
  location_t includer = pre->included_from;
  // LC_RENAME_VERBATIM keeps an empty file name as given. It is also not the reason checked by
  // linemap_add's depth assertion on entry.
  ordinary_map *map = const_cast<ordinary_map *>(
      linemap_add(set, LC_RENAME_VERBATIM, system_header, file, line));
  map->included_from = includer;
  return map->start_location;
}

// ---------------------------------------------------------------------------
// Lookups

// Whether `loc` lies in the map the last lookup found (its cache must be a
// valid index): the test each lookup makes before searching.
static inline bool in_cached_ordinary_map(const map_array<ordinary_map> &maps, location_t loc)
{
  uint32_t cache = maps.cache;
  // The last map has no upper bound. Any other map ends where the next one starts.
  return loc >= maps.maps[cache].start_location &&
         (cache + 1 == maps.used || loc < maps.maps[cache + 1].start_location);
}

const ordinary_map *linemap_ordinary_map_lookup(const line_map_set *set, location_t loc)
{
  if (set == nullptr)
    return nullptr;
  loc = adhoc_caret(set, loc);
  // Reserved values belong to no map.
  if (loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  // The cache is a lookup hint, not part of the set's meaning.
  map_array<ordinary_map> &maps = const_cast<line_map_set *>(set)->ordinary_maps;
  VQ_ASSERT(maps.cache < maps.used);
  uint32_t cache = maps.cache;
  if (in_cached_ordinary_map(maps, loc))
    return &maps.maps[cache];
  uint32_t lo, hi;
  // Binary search over the side of the cached map that can hold loc, keeping start[lo] <= loc <
  // start[hi]. For example, with starts 10, 50, 90, cache 0 and loc 70: lo 0, hi 3, then mid 1
  // moves lo to 1, mid 2 moves hi to 2, giving map 1.
  if (loc >= maps.maps[cache].start_location) {
    lo = cache;
    hi = maps.used;
  } else {
    lo = 0;
    hi = cache;
  }
  while (hi - lo > 1) {
    uint32_t mid = (lo + hi) / 2;
    if (loc < maps.maps[mid].start_location)
      hi = mid;
    else
      lo = mid;
  }
  // The cache moves to the found map, so lookups running through one file hit it.
  maps.cache = lo;
  VQ_ASSERT(loc >= maps.maps[lo].start_location);
  return &maps.maps[lo];
}

const line_map *linemap_find_map(const line_map_set *set, location_t loc)
{
  // Locations at or above the lowest macro start are resolved among the macro maps, all others
  // among the ordinary maps.
  if (set != nullptr && linemap_is_macro_location(set, loc))
    return linemap_macro_map_lookup(set, loc);
  return linemap_ordinary_map_lookup(set, loc);
}

bool linemap_is_macro_location(const line_map_set *set, location_t loc)
{
  return adhoc_caret(set, loc) >= LINEMAPS_MACRO_LOWEST_LOCATION(set);
}

const ordinary_map *linemap_includer_map(const line_map_set *set, const ordinary_map *map)
{
  // The main file has no includer. Every other map finds its includer through the location it was
  // included from.
  if (MAIN_FILE_P(map))
    return nullptr;
  return linemap_ordinary_map_lookup(set, map->included_from);
}

expanded_location linemap_expand_location(const line_map_set *set, const line_map *map,
                                          location_t loc)
{
  expanded_location xloc{};
  if (IS_ADHOC_LOC(loc)) {
    // The data of an ad-hoc value is reported even when its caret is reserved, which returns an
    // otherwise empty result.
    xloc.data = get_data_from_adhoc_loc(set, loc);
    loc = get_location_from_adhoc_loc(set, loc);
  }
  if (loc < RESERVED_LOCATION_COUNT)
    return xloc;
  VQ_ASSERT(map != nullptr);
  VQ_ASSERT(!linemap_is_macro_location(set, loc));
  const ordinary_map *ord = linemap_check_ordinary(map);
  xloc.file = ord->file_name;
  xloc.line = int(SOURCE_LINE(ord, loc));
  xloc.column = int(SOURCE_COLUMN(ord, loc));
  xloc.in_system_header = ord->system_header != 0;
  return xloc;
}

bool linemap_file_highest_location(const line_map_set *set, const char *file_name,
                                   location_t *loc)
{
  if (set == nullptr || set->ordinary_maps.used == 0)
    return false;
  // Scans from the newest map back, so the most recent map of the file wins. Its last location is
  // highest_location for the final map, otherwise one before the next map's start.
  for (uint32_t i = set->ordinary_maps.used; i-- > 0;) {
    const ordinary_map *map = &set->ordinary_maps.maps[i];
    if (map->file_name == nullptr || path_cmp(map->file_name, file_name) != 0)
      continue;
    if (i + 1 == set->ordinary_maps.used)
      *loc = set->highest_location;
    else
      *loc = map[1].start_location - 1;
    return true;
  }
  return false;
}

bool linemap_has_macro_storage(const line_map_set *set)
{
  return set->macro_maps.maps != nullptr;
}

void linemap_report_unclosed_files(const line_map_set *set)
{
  if (set->ordinary_maps.used == 0)
    return;
  // Walks from the newest map up the include chain to the main file, reporting each file still
  // open.
  for (const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(set); map && !MAIN_FILE_P(map);
       map = linemap_includer_map(set, map))
    fprintf(stderr, "line-map: file \"%s\" entered but not left\n", map->file_name);
}

// ---------------------------------------------------------------------------
// Ranges and ad-hoc locations

static const adhoc_entry &adhoc_at(const line_map_set *set, location_t loc)
{
  VQ_ASSERT(set != nullptr && IS_ADHOC_LOC(loc));
  // An ad-hoc value is its entry number with ADHOC_LOC_BIT set.
  uint32_t index = loc & ~ADHOC_LOC_BIT;
  VQ_ASSERT(index < set->adhoc.used);
  return set->adhoc.entries[index];
}

location_t get_location_from_adhoc_loc(const line_map_set *set, location_t loc)
{
  return adhoc_at(set, loc).caret;
}

source_extent get_range_from_adhoc_loc(const line_map_set *set, location_t loc)
{
  return adhoc_at(set, loc).range;
}

void *get_data_from_adhoc_loc(const line_map_set *set, location_t loc)
{
  return adhoc_at(set, loc).data;
}

uint32_t get_discriminator_from_adhoc_loc(const line_map_set *set, location_t loc)
{
  return adhoc_at(set, loc).discriminator;
}

uint32_t linemap_get_discriminator(const line_map_set *set, location_t loc)
{
  return IS_ADHOC_LOC(loc) ? get_discriminator_from_adhoc_loc(set, loc) : 0;
}

static bool can_pack_range(const line_map_set *set, location_t caret, source_extent range,
                           void *data, uint32_t discriminator)
{
  location_t lowest_macro = LINEMAPS_MACRO_LOWEST_LOCATION(set);
  // A range fits in the location bits only with no data or discriminator, a caret equal to the
  // start, a finish not before the start, and every end-point a plain, non-reserved, non-macro
  // value below the packable limit.
  return data == nullptr && discriminator == 0 && range.m_start == caret &&
         range.m_finish >= range.m_start && range.m_start >= RESERVED_LOCATION_COUNT &&
         caret < LINE_MAP_MAX_LOCATION_PACKED && caret < lowest_macro &&
         range.m_start < lowest_macro && range.m_finish < lowest_macro;
}

struct adhoc_move {
  uintptr_t from;
  uintptr_t to;
};

static int move_adhoc_pointer(void **slot, void *data)
{
  const adhoc_move *move = static_cast<const adhoc_move *>(data);
  *slot = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(*slot) - move->from + move->to);
  return 1;
}

static void grow_adhoc_entries(line_map_set *set)
{
  adhoc_table &adhoc = set->adhoc;
  // The index holds pointers into the array; they move with it.
  adhoc_move move{reinterpret_cast<uintptr_t>(adhoc.entries), 0};
  // Capacity doubles from 128.
  adhoc.allocated = adhoc.allocated ? adhoc.allocated * 2 : 128;
  line_map_realloc reallocate = set->reallocate ? set->reallocate : realloc_or_die;
  adhoc.entries =
      static_cast<adhoc_entry *>(reallocate(adhoc.entries, adhoc.allocated * sizeof(adhoc_entry)));
  move.to = reinterpret_cast<uintptr_t>(adhoc.entries);
  // With a capacity above 128 the array held entries before, so any index pointers to them are
  // rebased. The first allocation has none to move.
  if (adhoc.allocated > 128 && move.from != move.to)
    probe_table_traverse_noresize(adhoc.index, move_adhoc_pointer, &move);
}

static const uint32_t NO_ADHOC_ENTRY = UINT32_MAX;

// The number of the entry of `run` equal to `key`, or NO_ADHOC_ENTRY.
static uint32_t find_in_run(const adhoc_table *adhoc, const adhoc_run &run, const adhoc_entry &key)
{
  uint32_t n = run.count;
  // Carets in a run are strictly increasing (file_adhoc_entry appends only above last_caret), so a
  // key past the last caret cannot be in it.
  if (n == 0 || key.caret > run.last_caret)
    return NO_ADHOC_ENTRY;
  // A request is mostly for a caret near the last ones, so the search
  // gallops back from the end.
  const uint32_t *numbers = run.numbers;
  uint32_t hi = n - 1;  // caret at hi >= key
  uint32_t step = 1;
  uint32_t lo = 0;
  while (hi > 0) {
    // Probes hi-1, hi-2, hi-4 and so on, until a caret below the key is found. For example, with
    // 100 entries and only the last caret at or above the key, the probe at 98 stops the gallop
    // with lo = hi = 99.
    uint32_t probe = hi >= step ? hi - step : 0;
    if (adhoc->entries[numbers[probe]].caret < key.caret) {
      lo = probe + 1;
      break;
    }
    hi = probe;
    step *= 2;
  }
  // Now the first caret at or above the key lies in [lo, hi].
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (adhoc->entries[numbers[mid]].caret < key.caret)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Carets in a run are unique, so the first one at or above the key holds the only possible
  // match.
  const adhoc_entry &candidate = adhoc->entries[numbers[lo]];
  return adhoc_equal(&candidate, &key) ? numbers[lo] : NO_ADHOC_ENTRY;
}

// The number of the entry equal to `key`, or NO_ADHOC_ENTRY. No two entries
// are equal, so at most one of the places searched holds it.
static uint32_t find_adhoc_entry(const adhoc_table *adhoc, const adhoc_entry &key)
{
  for (const adhoc_run &run : adhoc->runs) {
    uint32_t found = find_in_run(adhoc, run, key);
    if (found != NO_ADHOC_ENTRY)
      return found;
  }
  // Entries not kept in a run sit in the hash index. It is probed only when a caret this high has
  // been indexed.
  if (adhoc->index && key.caret <= adhoc->highest_indexed_caret &&
      probe_table_elements(adhoc->index) > 0) {
    void *e = probe_table_find_with_hash(adhoc->index, &key, adhoc_hash(&key));
    if (e)
      return uint32_t(static_cast<adhoc_entry *>(e) - adhoc->entries);
  }
  return NO_ADHOC_ENTRY;
}

// Files entry `index` in the first run that can take it, else in the index.
static void file_adhoc_entry(adhoc_table *adhoc, uint32_t index)
{
  location_t caret = adhoc->entries[index].caret;
  for (adhoc_run &run : adhoc->runs) {
    // A run takes the entry only if the caret is above the run's last one, which keeps each run
    // sorted. An entry no run can take goes to the hash index.
    if (run.count > 0 && caret <= run.last_caret)
      continue;
    if (run.count == run.allocated) {
      run.allocated = run.allocated ? run.allocated * 2 : 128;
      run.numbers =
          static_cast<uint32_t *>(realloc_or_die(run.numbers, run.allocated * sizeof(uint32_t)));
    }
    run.numbers[run.count++] = index;
    run.last_caret = caret;
    return;
  }
  add_to_adhoc_index(adhoc, &adhoc->entries[index]);
}

static location_t adhoc_location(line_map_set *set, const adhoc_entry &key);

location_t get_or_create_combined_loc(line_map_set *set, location_t caret, source_extent range,
                                      void *data, uint32_t discriminator)
{
  caret = adhoc_caret(set, caret);
  // Caret 0 with no data is the unknown location, and no entry is made for it.
  if (caret == 0 && data == nullptr)
    return 0;
  // Plain ordinary carets must carry no packed range bits. Any range is supplied separately.
  if (caret >= RESERVED_LOCATION_COUNT && caret < LINE_MAP_MAX_LOCATION_PACKED &&
      !linemap_is_macro_location(set, caret))
    VQ_ASSERT(pure_location_p(set, caret));

  if (can_pack_range(set, caret, range, data, discriminator)) {
    const ordinary_map *map = linemap_ordinary_map_lookup(set, caret);
    unsigned bits = map->m_range_bits;
    // Packs the span in units of 2^bits into the caret's own low range bits. For example, with 5
    // bits, caret 1024 and finish 1120: d = 96 >> 5 = 3, giving 1027. The finish is kept only to a
    // multiple of 2^bits.
    uint32_t d = (range.m_finish - range.m_start) >> bits;
    if (d < (uint32_t(1) << bits)) {
      set->optimized_ranges++;
      return caret | d;
    }
  }
  // A range that is just the caret needs no entry.
  if (caret == range.m_start && caret == range.m_finish && data == nullptr && discriminator == 0)
    return caret;
  // Counts plain ranges that had to go to the table because they could not be packed.
  if (data == nullptr && discriminator == 0)
    set->unoptimized_ranges++;
  return adhoc_location(set, {caret, range, discriminator, data});
}

// The ad-hoc value of `key`: that of an equal entry, else of a new one.
static location_t adhoc_location(line_map_set *set, const adhoc_entry &key)
{
  // Equal keys share one entry, so the same range always yields the same value.
  uint32_t found = find_adhoc_entry(&set->adhoc, key);
  if (found != NO_ADHOC_ENTRY)
    return ADHOC_LOC_BIT | found;
  if (set->adhoc.used == set->adhoc.allocated)
    grow_adhoc_entries(set);
  adhoc_table &adhoc = set->adhoc;
  uint32_t index = adhoc.used++;
  // The entry is stored before filing, because runs and the index refer to entries by number or by
  // address.
  adhoc.entries[index] = key;
  file_adhoc_entry(&adhoc, index);
  return ADHOC_LOC_BIT | index;
}

source_extent get_location_extent(const line_map_set *set, location_t loc)
{
  if (IS_ADHOC_LOC(loc))
    return get_range_from_adhoc_loc(set, loc);
  if (loc >= RESERVED_LOCATION_COUNT && loc < LINEMAPS_MACRO_LOWEST_LOCATION(set) &&
      loc <= LINE_MAP_MAX_LOCATION_PACKED) {
    const ordinary_map *map = linemap_ordinary_map_lookup(set, loc);
    // Decodes the packing done in get_or_create_combined_loc. For example, with 5 bits and 1027:
    // offset 3, start 1024, finish 1024 + (3 << 5) = 1120.
    uint32_t offset = loc & low_mask(map->m_range_bits);
    location_t start = loc - offset;
    return {start, start + (offset << map->m_range_bits)};
  }
  return {loc, loc};
}

location_t get_start(const line_map_set *set, location_t loc)
{
  return get_location_extent(set, loc).m_start;
}

location_t get_finish(const line_map_set *set, location_t loc)
{
  return get_location_extent(set, loc).m_finish;
}

location_t get_pure_location(const line_map_set *set, location_t loc)
{
  if (loc < RESERVED_LOCATION_COUNT)
    return loc;
  VQ_ASSERT(set != nullptr);
  if (IS_ADHOC_LOC(loc))
    return get_location_from_adhoc_loc(set, loc);
  if (linemap_is_macro_location(set, loc))
    return loc;
  const ordinary_map *map = linemap_ordinary_map_lookup(set, loc);
  // Clears the packed range bits and leaves the caret's line and column.
  return loc & ~low_mask(map->m_range_bits);
}

bool pure_location_p(const line_map_set *set, location_t loc)
{
  if (IS_ADHOC_LOC(loc))
    return false;
  const line_map *map = linemap_find_map(set, loc);
  if (map == nullptr)
    return true;
  const ordinary_map *ord = linemap_check_ordinary(map);
  return (loc & low_mask(ord->m_range_bits)) == 0;
}

location_t make_location(line_map_set *set, location_t caret, location_t start, location_t finish)
{
  // The lexer asks this for every token: a range from its first character,
  // the caret, to its last, both plain locations of one ordinary map. One
  // lookup of that map then serves the decoding of the end-points and the
  // packing, with the results of the general path below.
  if (caret == start && caret >= RESERVED_LOCATION_COUNT && finish >= caret &&
      finish < LINE_MAP_MAX_LOCATION_PACKED) {
    location_t lowest_macro = LINEMAPS_MACRO_LOWEST_LOCATION(set);
    const map_array<ordinary_map> &maps = set->ordinary_maps;
    const ordinary_map *map = nullptr;
    if (finish < lowest_macro) {
      // Mostly the caret is in the map found last: the lookup's own first
      // test, without the call.
      if (maps.cache < maps.used && in_cached_ordinary_map(maps, caret))
        map = &maps.maps[maps.cache];
      else
        map = linemap_ordinary_map_lookup(set, caret);
    }
    // The fast path holds only when the finish lies in the caret's map: that map is the newest, or
    // the finish is below the next map's start.
    if (map && (map == &maps.maps[maps.used - 1] || finish < map[1].start_location)) {
      unsigned bits = map->m_range_bits;
      uint32_t mask = low_mask(bits);
      location_t pure = caret & ~mask;
      // The finish's own packed range is decoded, so the range ends where get_finish says. For
      // example, with 5 bits and finish 1056|2: 1056 + (2 << 5) = 1120.
      location_t end = (finish & ~mask) + ((finish & mask) << bits);
      // The packed span d is taken in units of 2^bits: for example, 5 bits with pure 1024 and end
      // 1120 gives d = 3, which fits and yields 1027. A span too wide to pack goes to the ad-hoc
      // table, with the same counters as the general path.
      if (pure >= map->start_location && pure >= RESERVED_LOCATION_COUNT && end < lowest_macro) {
        uint32_t d = (end - pure) >> bits;
        if (d < (uint32_t(1) << bits)) {
          set->optimized_ranges++;
          return pure | d;
        }
        set->unoptimized_ranges++;
        return adhoc_location(set, {pure, {pure, end}, 0, nullptr});
      }
    }
  }
  // The general path: end-points are reduced to the outer bounds of their own ranges, and the
  // caret to its pure form.
  source_extent range{get_start(set, start), get_finish(set, finish)};
  return get_or_create_combined_loc(set, get_pure_location(set, caret), range, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Macro maps

const macro_map *linemap_add_macro_map(line_map_set *set, ident_node *macro_node,
                                       location_t expansion, uint32_t token_count)
{
  location_t lowest = LINEMAPS_MACRO_LOWEST_LOCATION(set);
  location_t floor = std::max(set->macro_location_floor, LINE_MAP_MAX_ORDINARY);
  // There must be room for token_count values above the floor. The first test also stops `lowest -
  // token_count` from wrapping. Otherwise nullptr is returned and no map is made.
  if (token_count > lowest || lowest - token_count < floor)
    return nullptr;
  // The map covers [start, lowest), directly below the previous macro map. For example, the first
  // map of 3 tokens covers ADHOC_LOC_BIT-3 to ADHOC_LOC_BIT-1.
  location_t start = lowest - token_count;
  macro_map *map = alloc_map(set, set->macro_maps);
  map->start_location = start;
  map->token_count = token_count;
  map->macro_node = macro_node;
  map->expansion_point = expansion;
  // Two zeroed slots per token: the spelling location, then the definition location.
  size_t bytes = 2 * size_t(token_count) * sizeof(location_t);
  map->macro_locations = static_cast<location_t *>(set->reallocate(nullptr, bytes));
  memset(map->macro_locations, 0, bytes);
  set->macro_maps.cache = set->macro_maps.used - 1;
  return map;
}

static bool in_macro_map(const macro_map *map, location_t loc)
{
  // Compares by difference, so start + token_count is never formed and cannot overflow.
  return loc >= map->start_location && loc - map->start_location < map->token_count;
}

location_t linemap_add_macro_token(const macro_map *map, uint32_t token_index,
                                   location_t spelling, location_t definition)
{
  linemap_check_macro(map);
  VQ_ASSERT(token_index < map->token_count);
  // Slot 2i holds the spelling and slot 2i+1 the definition. The token's own location is the map
  // start plus its index.
  map->macro_locations[2 * token_index] = spelling;
  map->macro_locations[2 * token_index + 1] = definition;
  return map->start_location + token_index;
}

location_t linemap_macro_map_loc_to_exp_point(const macro_map *map, location_t loc)
{
  linemap_check_macro(map);
  VQ_ASSERT(in_macro_map(map, loc));
  return map->expansion_point;
}

location_t linemap_macro_map_loc_to_def_point(const macro_map *map, location_t loc)
{
  linemap_check_macro(map);
  VQ_ASSERT(loc >= RESERVED_LOCATION_COUNT && in_macro_map(map, loc));
  return map->macro_locations[2 * (loc - map->start_location) + 1];
}

location_t linemap_macro_map_loc_unwind_toward_spelling(const line_map_set *set,
                                                        const macro_map *map, location_t loc)
{
  loc = adhoc_caret(set, loc);
  linemap_check_macro(map);
  VQ_ASSERT(loc >= RESERVED_LOCATION_COUNT && in_macro_map(map, loc));
  return map->macro_locations[2 * (loc - map->start_location)];
}

const char *linemap_map_get_macro_name(const macro_map *map)
{
  VQ_ASSERT(map != nullptr);
  linemap_check_macro(map);
  return node_name(map->macro_node);
}

const macro_map *linemap_macro_map_lookup(const line_map_set *set, location_t loc)
{
  loc = adhoc_caret(set, loc);
  map_array<macro_map> &maps = const_cast<line_map_set *>(set)->macro_maps;
  VQ_ASSERT(maps.cache < maps.used);
  uint32_t cache = maps.cache;
  uint32_t lo, hi;
  // Macro maps are sorted by decreasing start. A loc above the cached map (but past its end) lies
  // among earlier maps, a lower one among later maps. The search finds the first index whose start
  // is at or below loc.
  if (loc >= maps.maps[cache].start_location) {
    if (loc - maps.maps[cache].start_location < maps.maps[cache].token_count)
      return &maps.maps[cache];
    lo = 0;
    hi = cache;
  } else {
    lo = cache;
    hi = maps.used;
  }
  // For example, with starts 100, 90, 80, cache 0 and loc 85: mid 1 (85 < 90) gives lo 2, then mid
  // 2 (85 >= 80) gives hi 2, so map 2 holds 85.
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (loc < maps.maps[mid].start_location)
      lo = mid + 1;
    else
      hi = mid;
  }
  VQ_ASSERT(hi < maps.used && maps.maps[hi].start_location <= loc);
  maps.cache = hi;
  return &maps.maps[hi];
}

// ---------------------------------------------------------------------------
// Resolution

typedef location_t (*macro_step)(const line_map_set *set, const macro_map *map, location_t loc);

// Steps out of macro maps until an ordinary location is reached.
static location_t walk_out_of_macros(const line_map_set *set, location_t loc, macro_step step,
                                     const ordinary_map **map)
{
  VQ_ASSERT(set != nullptr && adhoc_caret(set, loc) >= RESERVED_LOCATION_COUNT);
  const line_map *found;
  // Applies the step until loc lands in an ordinary map or in none (a reserved value). The map
  // found last is passed back when asked for.
  while (linemap_is_macro_map(found = linemap_find_map(set, loc)))
    loc = step(set, linemap_check_macro(found), loc);
  if (map)
    *map = found ? linemap_check_ordinary(found) : nullptr;
  return loc;
}

static location_t step_to_expansion(const line_map_set *, const macro_map *map, location_t loc)
{
  return linemap_macro_map_loc_to_exp_point(map, loc);
}

static location_t step_to_definition(const line_map_set *set, const macro_map *map,
                                     location_t loc)
{
  // Definition slots are indexed by the plain caret, so ad-hoc values are reduced first.
  return linemap_macro_map_loc_to_def_point(map, adhoc_caret(set, loc));
}

location_t linemap_macro_loc_to_exp_point(const line_map_set *set, location_t loc,
                                          const ordinary_map **map)
{
  VQ_ASSERT(set != nullptr);
  return walk_out_of_macros(set, adhoc_caret(set, loc), step_to_expansion, map);
}

location_t linemap_resolve_location(const line_map_set *set, location_t loc, resolve_kind kind,
                                    const ordinary_map **map)
{
  location_t caret = IS_ADHOC_LOC(loc) ? adhoc_caret(set, loc) : loc;
  // Reserved values come back as given, ad-hoc bit included, with no map.
  if (caret < RESERVED_LOCATION_COUNT) {
    if (map)
      *map = nullptr;
    return loc;
  }
  switch (kind) {
  case RESOLVE_EXPANSION_POINT:
    return linemap_macro_loc_to_exp_point(set, loc, map);
  case RESOLVE_SPELLING:
    // Spelling follows each token's spelling slot, which may lead into an enclosing expansion's
    // map.
    return walk_out_of_macros(set, loc, linemap_macro_map_loc_unwind_toward_spelling, map);
  case RESOLVE_DEFINITION:
    return walk_out_of_macros(set, loc, step_to_definition, map);
  }
  VQ_ASSERT(false);
  return loc;
}

location_t linemap_unwind_one_step(const line_map_set *set, location_t loc, const line_map **map)
{
  const macro_map *macro = linemap_check_macro(*map);
  location_t spelling =
      linemap_macro_map_loc_unwind_toward_spelling(set, macro, adhoc_caret(set, loc));
  const line_map *spelling_map = linemap_find_map(set, spelling);
  // One level out: if the token's spelling is inside another macro map, go there. Otherwise go to
  // this macro's expansion point.
  if (linemap_is_macro_map(spelling_map)) {
    *map = spelling_map;
    return spelling;
  }
  location_t expansion = macro->expansion_point;
  *map = linemap_find_map(set, expansion);
  return expansion;
}

// Spelling location and its ordinary map, for the unwinding below.
static location_t spelling_of(const line_map_set *set, location_t loc, const ordinary_map **map)
{
  return linemap_resolve_location(set, loc, RESOLVE_SPELLING, map);
}

location_t linemap_unwind_to_real_loc(const line_map_set *set, location_t loc,
                                      const line_map **map)
{
  loc = adhoc_caret(set, loc);
  const line_map *current = linemap_find_map(set, loc);
  if (!linemap_is_macro_map(current)) {
    if (map)
      *map = current;
    return loc;
  }
  const ordinary_map *spelling_map;
  location_t spelling = spelling_of(set, loc, &spelling_map);
  // A level counts as not real when its spelling is reserved or lies in a system header.
  auto unreal = [&] {
    return adhoc_caret(set, spelling) < RESERVED_LOCATION_COUNT ||
           (spelling_map && spelling_map->system_header);
  };
  // Steps out one level at a time until the spelling is real or the location is ordinary. The
  // spelling is recomputed after each step.
  while (linemap_is_macro_map(current) && unreal()) {
    loc = linemap_unwind_one_step(set, loc, &current);
    spelling = spelling_of(set, loc, &spelling_map);
  }
  if (map)
    *map = current;
  return loc;
}

const line_map *linemap_first_common_map(const line_map_set *set, location_t loc0,
                                         location_t loc1, location_t *res_loc0,
                                         location_t *res_loc1)
{
  loc0 = adhoc_caret(set, loc0);
  loc1 = adhoc_caret(set, loc1);
  const line_map *map0 = linemap_find_map(set, loc0);
  const line_map *map1 = linemap_find_map(set, loc1);
  // A lower start means a later macro map, so that side steps out to its expansion point until
  // both sides reach one map or one side leaves macro space.
  while (linemap_is_macro_map(map0) && linemap_is_macro_map(map1) && map0 != map1) {
    if (map0->start_location < map1->start_location) {
      loc0 = linemap_check_macro(map0)->expansion_point;
      map0 = linemap_find_map(set, loc0);
    } else {
      loc1 = linemap_check_macro(map1)->expansion_point;
      map1 = linemap_find_map(set, loc1);
    }
  }
  // No shared map gives nullptr and leaves both outputs untouched.
  if (map0 != map1)
    return nullptr;
  *res_loc0 = loc0;
  *res_loc1 = loc1;
  return map0;
}

int linemap_compare_locations(const line_map_set *set, location_t pre, location_t post)
{
  location_t l0 = adhoc_caret(set, pre);
  location_t l1 = adhoc_caret(set, post);
  if (l0 == l1)
    return 0;
  bool pre_macro = linemap_is_macro_location(set, l0);
  bool post_macro = linemap_is_macro_location(set, l1);
  if (pre_macro)
    l0 = linemap_resolve_location(set, l0, RESOLVE_EXPANSION_POINT, nullptr);
  if (post_macro)
    l1 = linemap_resolve_location(set, l1, RESOLVE_EXPANSION_POINT, nullptr);
  // Tokens of one expansion are ordered by their positions in the first map they share.
  if (pre_macro && post_macro && l0 == l1) {
    location_t r0, r1;
    if (linemap_first_common_map(set, pre, post, &r0, &r1))
      return int(int32_t(r1 - r0));
    VQ_ASSERT(l0 > LINE_MAP_MAX_LOCATION_WITH_COLS);
    return 0;
  }
  l0 = adhoc_caret(set, l0);
  l1 = adhoc_caret(set, l1);
  return int(int32_t(l1 - l0));
}

int linemap_in_system_header_p(const line_map_set *set, location_t loc)
{
  loc = adhoc_caret(set, loc);
  if (loc < RESERVED_LOCATION_COUNT)
    return 0;
  for (;;) {
    const line_map *map = linemap_find_map(set, loc);
    if (map == nullptr)
      return 0;
    if (!linemap_is_macro_map(map))
      return linemap_check_ordinary(map)->system_header;
    const macro_map *macro = linemap_check_macro(map);
    location_t spelling = linemap_macro_map_loc_unwind_toward_spelling(set, macro, loc);
    // A token whose spelling is reserved is judged by where its macro was expanded. Otherwise the
    // walk follows the spelling out, until an ordinary map decides.
    loc = spelling < RESERVED_LOCATION_COUNT ? macro->expansion_point
                                             : adhoc_caret(set, spelling);
  }
}

bool linemap_from_macro_definition_p(const line_map_set *set, location_t loc)
{
  loc = adhoc_caret(set, loc);
  if (!linemap_is_macro_location(set, loc))
    return false;
  for (;;) {
    // The walk follows spellings through nested expansions to the innermost level whose spelling
    // is no longer a macro location.
    const macro_map *map = linemap_check_macro(linemap_find_map(set, loc));
    location_t spelling = linemap_macro_map_loc_unwind_toward_spelling(set, map, loc);
    if (linemap_is_macro_location(set, spelling)) {
      loc = adhoc_caret(set, spelling);
      continue;
    }
    // True when that token's recorded spelling equals its recorded definition location.
    return spelling == linemap_macro_map_loc_to_def_point(map, loc);
  }
}

uint32_t linemap_expansion_line(const line_map_set *set, location_t loc)
{
  if (adhoc_caret(set, loc) < RESERVED_LOCATION_COUNT)
    return 0;
  const ordinary_map *map;
  // Resolves to the outermost expansion point. Its ordinary map gives the line, and below, the
  // file.
  loc = linemap_macro_loc_to_exp_point(set, loc, &map);
  return SOURCE_LINE(map, loc);
}

const char *linemap_expansion_file(const line_map_set *set, location_t loc)
{
  if (adhoc_caret(set, loc) < RESERVED_LOCATION_COUNT)
    return nullptr;
  const ordinary_map *map;
  linemap_macro_loc_to_exp_point(set, loc, &map);
  return map->file_name;
}
