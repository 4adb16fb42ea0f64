// Statistics and text dumps of a line-map set, for maintainers who inspect
// how location space is spent.
#include "line-map.h"

#include "util/check.h"

#include <cstdio>

namespace {

// Raised by the macro expander; read by the statistics.
struct macro_expansion_record {
  // Totals accumulated across calls since the last reset_macro_expansion_counts.
  macro_expansion_counts m_counts;
  // Assigning a value-initialized counts object zeroes every counter at once.
  void reset() { m_counts = macro_expansion_counts{}; }
};

// Single file-level record shared by the counting functions and linemap_get_statistics.
macro_expansion_record macro_expansions;

// reason_name indexes this table by the numeric reason, so entries must stay in the reason
// enumerators' order.
const char *const reason_names[] = {
    "LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM", "LC_ENTER_MACRO", "LC_MODULE",
};

const char *reason_name(unsigned reason)
{
  return reason < sizeof reason_names / sizeof reason_names[0] ? reason_names[reason] : "???";
}

FILE *stream_or_stderr(FILE *stream)
{
  // Lets every dump function accept a null stream and fall back to stderr.
  return stream ? stream : stderr;
}

int ordinary_map_index(const line_map_set *set, const ordinary_map *map)
{
  // Pointer difference within the ordinary map array, so map must point into set's own array.
  return int(map - set->ordinary_maps.maps);
}

}  // namespace

void count_macro_expansion(uint32_t token_count)
{
  // Counts one expansion and adds its tokens, while count_macro_tokens adds tokens without
  // counting an expansion.
  macro_expansions.m_counts.expanded_macro_count++;
  macro_expansions.m_counts.macro_token_count += token_count;
}

void count_macro_tokens(uint32_t token_count)
{
  macro_expansions.m_counts.macro_token_count += token_count;
}

// Returns a reference to the live record, so later counting calls change what the caller sees.
const macro_expansion_counts &get_macro_expansion_counts()
{
  return macro_expansions.m_counts;
}

void reset_macro_expansion_counts()
{
  macro_expansions.reset();
}

void linemap_get_statistics(const line_map_set *set, line_map_statistics *s)
{
  // Measured in bytes of location_t so the macro totals below come out as memory sizes.
  uint64_t location_size = sizeof(location_t);
  uint64_t macro_locations_size = 0;
  uint64_t duplicated_size = 0;
  for (uint32_t i = 0; i < set->macro_maps.used; i++) {
    const macro_map *map = linemap_check_macro(LINEMAPS_MACRO_MAP_AT(set, i));
    // Each macro token stores two locations, so 3 tokens with a 4-byte location_t add 2*3*4 = 24
    // bytes.
    macro_locations_size += 2 * uint64_t(map->token_count) * location_size;
    // A token whose two stored locations are equal counts one location as duplicated, and a map
    // with no tokens adds nothing.
    for (uint32_t token = 0; token < map->token_count; token++)
      if (map->macro_locations[2 * token] == map->macro_locations[2 * token + 1])
        duplicated_size += location_size;
  }

  const macro_expansion_counts &counts = get_macro_expansion_counts();
  s->num_ordinary_maps_allocated = set->ordinary_maps.allocated;
  s->num_ordinary_maps_used = set->ordinary_maps.used;
  // Allocated counts capacity while used counts filled entries, so the difference is reserved but
  // unused space.
  s->ordinary_maps_allocated_size = uint64_t(set->ordinary_maps.allocated) * sizeof(ordinary_map);
  s->ordinary_maps_used_size = uint64_t(set->ordinary_maps.used) * sizeof(ordinary_map);
  s->num_expanded_macros = counts.expanded_macro_count;
  s->num_macro_tokens = counts.macro_token_count;
  s->num_macro_maps_used = set->macro_maps.used;
  s->macro_maps_allocated_size = uint64_t(set->macro_maps.allocated) * sizeof(macro_map);
  s->macro_maps_used_size = uint64_t(set->macro_maps.used) * sizeof(macro_map);
  s->macro_maps_locations_size = macro_locations_size;
  s->duplicated_macro_maps_locations_size = duplicated_size;
  // Table size comes from the allocated count, and the used count is reported separately.
  s->adhoc_table_size = uint64_t(set->adhoc.allocated) * sizeof(adhoc_entry);
  s->adhoc_table_entries_used = set->adhoc.used;
}

void linemap_dump_map(FILE *stream, const line_map_set *set, unsigned index, bool is_macro)
{
  stream = stream_or_stderr(stream);
  if (is_macro) {
    const macro_map *map = LINEMAPS_MACRO_MAP_AT(set, index);
    // Macro maps are always shown with reason LC_ENTER_MACRO and SYSP "no" rather than stored
    // fields.
    fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
            static_cast<const void *>(map), map->start_location, reason_name(LC_ENTER_MACRO), "no");
    fprintf(stream, "Macro: %s (%u tokens)\n", linemap_map_get_macro_name(map), map->token_count);
  } else {
    const ordinary_map *map = LINEMAPS_ORDINARY_MAP_AT(set, index);
    fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
            static_cast<const void *>(map), map->start_location, reason_name(map->reason),
            map->system_header ? "yes" : "no");
    // With no includer the line shows index -1 and "None".
    const ordinary_map *includer = linemap_includer_map(set, map);
    fprintf(stream, "File: %s:%d\n", map->file_name, int(map->first_line));
    fprintf(stream, "Included from: [%d] %s\n", includer ? ordinary_map_index(set, includer) : -1,
            includer ? includer->file_name : "None");
  }
  fprintf(stream, "\n");
}

void linemap_dump_set(FILE *stream, const line_map_set *set, unsigned num_ordinary,
                      unsigned num_macro)
{
  // A null set prints nothing at all, not even the header.
  if (!set)
    return;
  stream = stream_or_stderr(stream);
  fprintf(stream, "# of ordinary maps:  %d\n", int(set->ordinary_maps.used));
  fprintf(stream, "# of macro maps:     %d\n", int(set->macro_maps.used));
  fprintf(stream, "Include stack depth: %d\n", int(set->include_depth));
  fprintf(stream, "Highest location:    %u\n", set->highest_location);

  if (num_ordinary) {
    fprintf(stream, "\nOrdinary line maps\n");
    // Stops at the smaller of the requested and used counts, so asking for 10 with 4 used dumps 4
    // maps.
    for (unsigned i = 0; i < num_ordinary && i < set->ordinary_maps.used; i++)
      linemap_dump_map(stream, set, i, false);
    fprintf(stream, "\n");
  }
  if (num_macro) {
    fprintf(stream, "\nMacro line maps\n");
    for (unsigned i = 0; i < num_macro && i < set->macro_maps.used; i++)
      linemap_dump_map(stream, set, i, true);
    fprintf(stream, "\n");
  }
}

void linemap_dump_location(const line_map_set *set, location_t loc, FILE *stream)
{
  stream = stream_or_stderr(stream);
  // Ad-hoc locations are replaced by their underlying location before resolving.
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(set, loc);
  if (loc == NO_LOCATION)
    return;

  const ordinary_map *map = nullptr;
  // Resolves through macro expansions to the definition point and stores the ordinary map it lands
  // in, or leaves map null.
  location_t resolved = linemap_resolve_location(set, loc, RESOLVE_DEFINITION, &map);
  const char *path = "";
  const char *from = "";
  int line = -1, column = -1, sysp = -1, expanded = -1;
  if (!map) {
    // Only reserved locations resolve without a map, and they print with the -1 defaults.
    VQ_ASSERT(resolved < RESERVED_LOCATION_COUNT);
  } else {
    path = map->file_name;
    line = int(SOURCE_LINE(map, resolved));
    column = int(SOURCE_COLUMN(map, resolved));
    sysp = map->system_header != 0;
    // A changed location means it came through a macro, so the includer is not looked up and "N/A"
    // is printed.
    expanded = resolved != loc;
    if (expanded) {
      from = "N/A";
    } else {
      const ordinary_map *includer = linemap_includer_map(set, map);
      from = includer ? includer->file_name : "<NULL>";
    }
  }
  // Location values are unsigned: ad-hoc ones have the top bit set.
  fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%u,R:%u}", path, from, line, column,
          sysp, static_cast<const void *>(map), expanded, loc, resolved);
}
