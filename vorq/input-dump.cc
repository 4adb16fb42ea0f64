/*
 * Prints two debugging dumps: line-table allocation statistics, and a walk of the whole location
 * space. dump_location_info goes through the reserved locations, each ordinary map with its quoted
 * source lines and per-column location digits, the unallocated gap, the macro maps from the last
 * index down, and then the fixed top ranges. One source_file_cache per dump supplies the quoted
 * lines. Notes go to location_note_handler when one is set, and otherwise are formatted and
 * printed here.
 */
#include "vorq/input-dump.h"

#include "util/check.h"
#include "vorq/input.h"
#include "vorq/pretty-print.h"
#include "vorq/source-file-cache.h"

#include <cerrno>
#include <cstring>

// When set, note_at passes it the location, format and a pointer to its live argument list instead
// of printing; note_at ends that list after the call returns.
void (*location_note_handler)(location_t loc, const char *format, va_list *args);

// ---------------------------------------------------------------------------
// Statistics

// Sizes that need no more than five digits and a unit letter.
static void print_scaled_row(const char *format, uint64_t value)
{
  // Values below 10240 print unscaled with a blank unit; up to 0x9fffff they print in k (20000 >>
  // 10 = 19k, and the largest, 10239k, still fits five digits); above that they print in M
  // (0xa00000 shows as 10M).
  unsigned long shown = (unsigned long)value;
  char unit = ' ';
  if (value >= 10240) {
    bool mebi = value > 0x9fffff;
    shown = (unsigned long)(value >> (mebi ? 20 : 10));
    unit = mebi ? 'M' : 'k';
  }
  fprintf(stderr, format, shown, unit);
}

void print_line_table_statistics()
{
  // Zero-initialised, so without a line table every map and range row prints 0 and only the macro
  // counts come from elsewhere.
  line_map_statistics s = {};
  uint64_t optimized = 0, unoptimized = 0;
  if (line_table) {
    linemap_get_statistics(line_table, &s);
    optimized = line_table->optimized_ranges;
    unoptimized = line_table->unoptimized_ranges;
  } else {
    const macro_expansion_counts &counts = get_macro_expansion_counts();
    s.num_expanded_macros = counts.expanded_macro_count;
    s.num_macro_tokens = counts.macro_token_count;
  }

  fprintf(stderr, "Number of expanded macros:                     %5ld\n",
          (long)s.num_expanded_macros);
  // Guards the division; the average is truncated, so 7 tokens over 2 expansions prints 3.
  if (s.num_expanded_macros != 0)
    fprintf(stderr, "Average number of tokens per macro expansion:  %5ld\n",
            (long)(s.num_macro_tokens / s.num_expanded_macros));
  fprintf(stderr, "\nLine Table allocations during the compilation process\n");

  struct row {
    const char *format;
    uint64_t value;
  };
  // Every format takes an unsigned long and a unit character, matching what print_scaled_row
  // passes; the macro-map and total rows are sums of the statistics fields.
  const row rows[] = {
      {"Number of ordinary maps used:        %5lu%c\n", s.num_ordinary_maps_used},
      {"Ordinary map used size:              %5lu%c\n", s.ordinary_maps_used_size},
      {"Number of ordinary maps allocated:   %5lu%c\n", s.num_ordinary_maps_allocated},
      {"Ordinary maps allocated size:        %5lu%c\n", s.ordinary_maps_allocated_size},
      {"Number of macro maps used:           %5lu%c\n", s.num_macro_maps_used},
      {"Macro maps used size:                %5lu%c\n", s.macro_maps_used_size},
      {"Macro maps locations size:           %5lu%c\n", s.macro_maps_locations_size},
      {"Macro maps size:                     %5lu%c\n",
       s.macro_maps_used_size + s.macro_maps_locations_size},
      {"Duplicated maps locations size:      %5lu%c\n", s.duplicated_macro_maps_locations_size},
      {"Total allocated maps size:           %5lu%c\n",
       s.ordinary_maps_allocated_size + s.macro_maps_allocated_size + s.macro_maps_locations_size},
      {"Total used maps size:                %5lu%c\n",
       s.ordinary_maps_used_size + s.macro_maps_used_size + s.macro_maps_locations_size},
      {"Ad-hoc table size:                   %5lu%c\n", s.adhoc_table_size},
      {"Ad-hoc table entries used:           %5lu%c\n", s.adhoc_table_entries_used},
      {"optimized_ranges:                    %5lu%c\n", optimized},
      {"unoptimized_ranges:                  %5lu%c\n", unoptimized},
  };
  for (const row &r : rows)
    print_scaled_row(r.format, r.value);
  fprintf(stderr, "\n");
}

// ---------------------------------------------------------------------------
// The location space

static void note_at(FILE *stream, location_t loc, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  if (location_note_handler) {
    location_note_handler(loc, format, &args);
  } else {
    // The fallback ignores the location: it formats the message with the current errno and prints
    // it after "note: ".
    pp_printer pp(0);
    message_text text(format, &args, errno, nullptr);
    pp_format(&pp, &text);
    pp_output_formatted_text(&pp);
    fprintf(stream, "note: %s\n", pp_formatted_text(&pp));
  }
  va_end(args);
}

static void print_labelled_range(FILE *stream, const char *name, location_t start, location_t end)
{
  fprintf(stream, "%s\n", name);
  fprintf(stream, "  location_t interval: %u <= loc < %u\n", start, end);
  fprintf(stream, "\n");
}

// Zero counts as one digit; 1234 gives 4.
static int decimal_digits(unsigned long value)
{
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    digits++;
  }
  return digits;
}

// One decimal digit of each column's location value, under the quoted line.
static void print_column_digit_row(FILE *stream, const char *file, int line, location_t loc,
                                   int max_column, unsigned divisor, unsigned range_bits)
{
  int line_digits = decimal_digits((unsigned long)line);
  int loc_digits = decimal_digits(loc);
  int width = int(strlen(file)) + (line_digits > 3 ? line_digits : 3) +
              (loc_digits > 5 ? loc_digits : 5) + 6;
  fprintf(stream, "%*c", width, ' ');
  fputc('|', stream);
  for (int column = 1; column < max_column; column++) {
    // Column c sits c << range_bits past the line start: with loc 4096 and 5 range bits, column 3
    // is 4192, whose tens digit is 9.
    location_t column_loc = loc + (location_t(column) << range_bits);
    fputc('0' + int((column_loc / divisor) % 10), stream);
  }
  fputc('\n', stream);
}

// Indexed by map->reason; a reason of 4 or more prints as "Unknown".
static const char *const ordinary_reason_names[] = {
    "LC_ENTER",
    "LC_LEAVE",
    "LC_RENAME",
    "LC_RENAME_VERBATIM",
};

static void dump_ordinary_map(FILE *stream, source_file_cache &cache, const line_map_set *set,
                              uint32_t index)
{
  const ordinary_map *map = LINEMAPS_ORDINARY_MAP_AT(set, index);
  // A map ends where the next one starts; the last one ends at the highest location.
  location_t end = index + 1 < set->ordinary_maps.used
                       ? LINEMAPS_ORDINARY_MAP_AT(set, index + 1)->start_location
                       : set->highest_location;
  unsigned range_bits = map->m_range_bits;
  unsigned combined_bits = map->m_column_and_range_bits;
  fprintf(stream, "ORDINARY MAP: %i\n", int(index));
  fprintf(stream, "  location_t interval: %u <= loc < %u\n", map->start_location, end);
  fprintf(stream, "  file: %s\n", map->file_name);
  fprintf(stream, "  starting at line: %i\n", int(map->first_line));
  fprintf(stream, "  column and range bits: %i\n", int(combined_bits));
  fprintf(stream, "  column bits: %i\n", int(combined_bits - range_bits));
  fprintf(stream, "  range bits: %i\n", int(range_bits));
  fprintf(stream, "  reason: %d (%s)\n", int(map->reason),
          map->reason < 4 ? ordinary_reason_names[map->reason] : "Unknown");
  fprintf(stream, "  included from location: %u", map->included_from);
  if (const ordinary_map *includer = linemap_includer_map(set, map))
    fprintf(stream, " (in ordinary map %d)", int(includer - set->ordinary_maps.maps));
  fprintf(stream, "\n");

  // Stepping by 1 << range_bits visits only pure locations; those that expand to column 0 are line
  // starts, and only they quote a line.
  location_t step = location_t(1) << range_bits;
  for (location_t loc = map->start_location; loc < end; loc += step) {
    VQ_ASSERT(pure_location_p(set, loc));
    expanded_location exploc = linemap_expand_location(set, map, loc);
    if (exploc.column != 0)
      continue;
    byte_span text = cache.fetch_source_line(exploc.file, exploc.line);
    // Stops this map's walk at the first line the cache cannot supply.
    if (!text)
      break;
    fprintf(stream, "%s:%3i|loc:%5u|%.*s\n", exploc.file, exploc.line, loc, int(text.length()),
            reinterpret_cast<const char *>(text.get_buffer()));
    // Columns run from 1 to the line length, capped by what the column and range bits can hold: a
    // 40-byte line with 12 bits gives max_column 41.
    unsigned long max_columns = (1ul << combined_bits) - 1;
    int max_column = int(text.length() < max_columns ? text.length() + 1 : max_columns);
    static const unsigned divisors[] = {1000, 100, 10, 1};
    // The tens and units rows always print; the hundreds row prints only when end exceeds 99 and
    // the thousands row only when it exceeds 999, so an end of 500 gets three rows.
    for (unsigned divisor : divisors)
      if (divisor < 100 || end > divisor - 1)
        print_column_digit_row(stream, exploc.file, exploc.line, loc, max_column, divisor,
                               range_bits);
  }
  fprintf(stream, "\n");
}

static void dump_macro_map(FILE *stream, const line_map_set *set, uint32_t index)
{
  const macro_map *map = LINEMAPS_MACRO_MAP_AT(set, index);
  location_t start = map->start_location;
  fprintf(stream, "MACRO %i: %s (%u tokens)\n", int(index), linemap_map_get_macro_name(map),
          map->token_count);
  fprintf(stream, "  location_t interval: %u <= loc < %u\n", start, start + map->token_count);
  note_at(stream, map->expansion_point, "expansion point is location %u", map->expansion_point);
  fprintf(stream, "  map->start_location: %u\n", start);
  fprintf(stream, "  macro_locations:\n");
  // Each token has two entries in macro_locations, x at 2*token and y after it.
  for (uint32_t token = 0; token < map->token_count; token++) {
    location_t x = map->macro_locations[2 * token];
    location_t y = map->macro_locations[2 * token + 1];
    fprintf(stream, "    %u: %u, %u\n", token, x, y);
    if (x != y) {
      note_at(stream, x, "token %u has %<x-location == %u%>", token, x);
      note_at(stream, x, "token %u has %<y-location == %u%>", token, y);
    } else if (x < start) {
      note_at(stream, x, "token %u has %<x-location == y-location == %u%>", token, x);
    } else {
      fprintf(stream, "x-location == y-location == %u encodes token # %u\n", x, x - start);
    }
  }
  fprintf(stream, "\n");
}

void dump_location_info(FILE *stream)
{
  const line_map_set *set = line_table;
  // Nothing is printed without a line table; a null stream means stderr.
  if (!set)
    return;
  if (!stream)
    stream = stderr;
  // One cache for the whole dump, shared by every ordinary map.
  source_file_cache cache;

  print_labelled_range(stream, "RESERVED LOCATIONS", 0, RESERVED_LOCATION_COUNT);
  for (uint32_t i = 0; i < set->ordinary_maps.used; i++)
    dump_ordinary_map(stream, cache, set, i);
  print_labelled_range(stream, "UNALLOCATED LOCATIONS", set->highest_location,
                       LINEMAPS_MACRO_LOWEST_LOCATION(set));
  // Runs from the last used index down to 0; the i-- > 0 form also ends at once when no macro maps
  // are used.
  for (uint32_t i = set->macro_maps.used; i-- > 0;)
    dump_macro_map(stream, set, i);
  // The top two ranges are printed from fixed bounds, not from the maps.
  print_labelled_range(stream, "MAX_LOCATION_T", MAX_LOCATION_T, ADHOC_LOC_BIT);
  print_labelled_range(stream, "AD-HOC LOCATIONS", ADHOC_LOC_BIT, 0xffffffff);
}
