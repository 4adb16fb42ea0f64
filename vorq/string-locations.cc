/*
 * Records which literal tokens were joined into one string, keyed by where the first one is
 * spelled, and later reads each literal's bytes back from the source cache to get the source range
 * of every character. get_substring_ranges_for_loc takes the recorded concatenation, or the lone
 * literal at strloc, copies each literal's text into a literal_texts, then hands the copies and
 * their location readers to interpret_string_ranges. get_location_within_string builds one
 * location from three of those ranges. Failures come back as a reason string, and null means
 * success.
 */
#include "vorq/string-locations.h"

#include "literals.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"
#include "util/vqgc.h"
#include "vorq/input.h"
#include "vorq/source-file-cache.h"

#include <cstdlib>
#include <cstring>

string_concat_db::string_concat_db() : m_table(64) {}

// The table owns each record and its location array, so arrays handed out by
// get_string_concatenation are no longer valid after this runs.
string_concat_db::~string_concat_db()
{
  for (auto &entry : m_table) {
    vqgc_dispose(entry.m_value->m_locs);
    vqgc_dispose(entry.m_value);
  }
}

location_t string_concat_db::concat_key_location(location_t loc)
{
  // Keying by the start of the spelling lets a location reached through a macro, or one carrying a
  // range, find the same record as the literal itself.
  location_t spelled = linemap_resolve_location(line_table, loc, RESOLVE_SPELLING, nullptr);
  return get_start(line_table, spelled);
}

void string_concat_db::record_string_concatenation(int count, const location_t *locations)
{
  VQ_ASSERT_IN(count > 1 && locations, "record_string_concatenation");
  location_t key = concat_key_location(locations[0]);
  // The table's int_hash reserves 0 and 1, so such keys are never stored; the lookup turns them
  // away the same way.
  if (key < 2)
    return;
  string_concat *concat = static_cast<string_concat *>(
      vqgc_internal_alloc(sizeof(string_concat), nullptr, sizeof(string_concat), 1));
  concat->m_count = count;
  concat->m_locs = static_cast<location_t *>(vqgc_internal_alloc(
      sizeof(location_t) * (size_t)count, nullptr, sizeof(location_t), (size_t)count));
  // The caller's array is copied, so it need not outlive this call.
  memcpy(concat->m_locs, locations, sizeof(location_t) * (size_t)count);
  string_concat **old = m_table.get(key);
  // A second record for the same first literal frees the earlier one before taking its place.
  if (old) {
    vqgc_dispose((*old)->m_locs);
    vqgc_dispose(*old);
  }
  m_table.put(key, concat);
}

bool string_concat_db::get_string_concatenation(location_t loc, int *out_count,
                                                location_t **out_locs)
{
  VQ_ASSERT_IN(out_count && out_locs, "get_string_concatenation");
  location_t key = concat_key_location(loc);
  if (key < 2)
    return false;
  string_concat **found = m_table.get(key);
  if (!found)
    return false;
  *out_count = (*found)->m_count;
  *out_locs = (*found)->m_locs;
  return true;
}

namespace {

// The literals' copies and their location readers, freed with it.
struct literal_texts {
  // Counts only the literals copied so far, so the destructor frees just those even when reading
  // stops part way.
  int m_count = 0;
  cpp_string *m_strs = nullptr;
  literal_location_reader *m_readers = nullptr;

  explicit literal_texts(int count)
  {
    m_strs = static_cast<cpp_string *>(calloc_or_die((size_t)count, sizeof(cpp_string)));
    m_readers = static_cast<literal_location_reader *>(
        calloc_or_die((size_t)count, sizeof(literal_location_reader)));
  }
  ~literal_texts()
  {
    for (int i = 0; i < m_count; i++)
      free(const_cast<unsigned char *>(m_strs[i].text));
    free(m_strs);
    free(m_readers);
  }
  literal_texts(const literal_texts &) = delete;
  literal_texts &operator=(const literal_texts &) = delete;
};

// Reads one literal's text and makes the reader of its bytes' locations.
const char *read_literal(source_file_cache &cache, location_t loc, literal_texts &texts)
{
  source_extent extent = get_location_extent(line_table, loc);
  // A macro location is accepted only as a single point; an ordinary one must lie below the limit
  // past which locations carry no columns.
  if (linemap_is_macro_location(line_table, extent.m_start)) {
    if (extent.m_start != extent.m_finish)
      return "macro expansion";
  } else {
    if (extent.m_start >= LINE_MAP_MAX_LOCATION_WITH_COLS)
      return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
    if (extent.m_finish >= LINE_MAP_MAX_LOCATION_WITH_COLS)
      return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
  }

  expanded_location start = expand_location_spelling(extent.m_start, POINT_START);
  expanded_location finish = expand_location_spelling(extent.m_finish, POINT_FINISH);
  if (start.file != finish.file)
    return "range endpoints are in different files";
  if (start.line != finish.line)
    return "range endpoints are on different lines";
  if (start.column > finish.column)
    return "range endpoints are reversed";

  byte_span line = cache.fetch_source_line(start.file, start.line);
  if (!line)
    return "unable to read source line";
  // Columns are inclusive and 1-based: start 5, finish 9 gives 5 bytes, copied from offset 4,
  // which needs a line of at least 9 bytes.
  int literal_length = finish.column - start.column + 1;
  if (start.column < 1)
    return "zero start column";
  if (line.length() < (size_t)(start.column - 1 + literal_length))
    return "line is not wide enough";

  size_t len = (size_t)literal_length;
  unsigned char *copy = static_cast<unsigned char *>(alloc_or_die(len));
  memcpy(copy, line.get_buffer() + start.column - 1, len);
  // The copy is counted before the map checks below, so it is still freed if one of them fails.
  texts.m_strs[texts.m_count] = {len, copy};
  texts.m_count++;

  const ordinary_map *start_map = nullptr;
  const ordinary_map *finish_map = nullptr;
  linemap_resolve_location(line_table, extent.m_start, RESOLVE_SPELLING, &start_map);
  linemap_resolve_location(line_table, extent.m_finish, RESOLVE_SPELLING, &finish_map);
  if (!start_map || !finish_map)
    return "failed to get ordinary maps";
  // Different maps are accepted as long as they name the same file.
  if (start_map != finish_map && start_map->file_name != finish_map->file_name)
    return "start and finish are spelled in different ordinary maps";
  if (finish_map->file_name != start.file)
    return "mismatching file after resolving linemap";

  // A long line may have started a new map inside the token: the first
  // byte's location is made again in the finish's map.
  location_t first_byte =
      linemap_position_for_line_and_column(line_table, finish_map, start.line, start.column);
  // Pairs the reader with the text just stored, at the same index.
  texts.m_readers[texts.m_count - 1] =
      make_literal_location_reader(first_byte, finish_map->m_range_bits);
  return nullptr;
}

}  // namespace

const char *get_substring_ranges_for_loc(preproc_reader *reader, source_file_cache &cache,
                                         string_concat_db *concats, location_t strloc,
                                         cpp_ttype type, substring_ranges &ranges)
{
  VQ_ASSERT_IN(reader != nullptr, "get_substring_ranges_for_loc");
  // Location 0 has no source position to read.
  if (strloc == 0)
    return "unknown location";
  if (reader->options.track_macro_expansion != 2)
    return "track_macro_expansion != 2";
  if (line_table->line_directive_seen)
    return "seen line directive";

  int count = 1;
  location_t *locs = &strloc;
  // When there is no record or no database, count and locs stay as set above and the single
  // literal at strloc is read.
  if (concats)
    concats->get_string_concatenation(strloc, &count, &locs);

  // The copies and readers are freed on every return, errors included.
  literal_texts texts(count);
  for (int i = 0; i < count; i++) {
    const char *err = read_literal(cache, locs[i], texts);
    if (err)
      return err;
  }
  return interpret_string_ranges(reader, texts.m_strs, texts.m_readers, (size_t)count, &ranges,
                                 type);
}

const char *get_location_within_string(preproc_reader *reader, source_file_cache &cache,
                                       string_concat_db *concats, location_t strloc, cpp_ttype type,
                                       int caret_idx, int start_idx, int end_idx,
                                       location_t *out_loc)
{
  VQ_ASSERT_IN(caret_idx >= 0 && start_idx >= 0 && end_idx >= 0 && out_loc,
               "get_location_within_string");
  substring_ranges ranges;
  const char *err = get_substring_ranges_for_loc(reader, cache, concats, strloc, type, ranges);
  if (err)
    return err;
  // The ranges include the terminating NUL, so for "ab" there are 3 and each index must be 0, 1 or
  // 2.
  if (caret_idx >= ranges.get_num_ranges())
    return "caret_idx out of range";
  if (start_idx >= ranges.get_num_ranges())
    return "start_idx out of range";
  if (end_idx >= ranges.get_num_ranges())
    return "end_idx out of range";
  *out_loc = make_location(ranges.get_range(caret_idx).m_start, ranges.get_range(start_idx).m_start,
                           ranges.get_range(end_idx).m_finish);
  return nullptr;
}
