// Location expansion and location queries over the global line table.
#include "vorq/input.h"

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/source-file-cache.h"
#include "vorq/vec.h"
#include "widths.h"

#include <cstring>

line_map_set *line_table;
location_t current_input_location;

const char *builtin_file_name()
{
  return "<built-in>";
}

// The result comes in three steps. First an ad hoc location is split into its pure location and
// its data. Then a location past the reserved ones is resolved, to its spelling or to its
// expansion point. Finally, for a start or finish point, the range endpoint is found. An endpoint
// that differs from the resolved caret is expanded by a recursive call with the same mode and
// point.
expanded_location expand_location_1(line_map_set *set, location_t loc, bool expansion_point_p,
                                    location_point point)
{
  VQ_ASSERT(point == POINT_CARET || point == POINT_START || point == POINT_FINISH);
  expanded_location xloc{};
  void *data = nullptr;
  location_t given = loc;
  // The data is put back on the result at the end, after any recursive call has overwritten the
  // whole of xloc.
  if (IS_ADHOC_LOC(loc)) {
    data = get_data_from_adhoc_loc(set, loc);
    loc = get_location_from_adhoc_loc(set, loc);
  }

  // Reserved locations skip expansion and keep the zeroed xloc; only the two handled below get a
  // file name.
  if (loc >= RESERVED_LOCATION_COUNT) {
    const ordinary_map *map = nullptr;
    if (!expansion_point_p) {
      // A token spelled in a built-in macro or a system header is shown
      // where user code expanded it.
      loc = linemap_unwind_to_real_loc(set, loc, nullptr);
      loc = linemap_resolve_location(set, loc, RESOLVE_SPELLING, &map);
    } else {
      loc = linemap_resolve_location(set, loc, RESOLVE_EXPANSION_POINT, &map);
    }
    // A location that resolved to itself keeps the range it was given with.
    location_t ranged = loc == get_pure_location(set, given) || loc == given ? given : loc;
    location_t end = loc;
    if (point == POINT_START)
      end = get_start(set, ranged);
    else if (point == POINT_FINISH)
      end = get_finish(set, ranged);
    // After the recursion loc becomes the endpoint, so the check below tests what was actually
    // expanded rather than the caret.
    if (end != loc) {
      xloc = expand_location_1(set, end, expansion_point_p, point);
      loc = end;
    } else {
      xloc = linemap_expand_location(set, map, loc);
    }
  }

  xloc.data = data;
  // NO_LOCATION gives a null file and BUILTINS_LOCATION the built-in name, both with line and
  // column 0.
  if (loc == NO_LOCATION || loc == BUILTINS_LOCATION) {
    xloc.file = loc == NO_LOCATION ? nullptr : builtin_file_name();
    xloc.line = 0;
    xloc.column = 0;
  }
  return xloc;
}

expanded_location expand_location(location_t loc)
{
  return expand_location_1(line_table, loc, true, POINT_CARET);
}

expanded_location expand_location_spelling(location_t loc, location_point point)
{
  return expand_location_1(line_table, loc, false, point);
}

expanded_location input_expand_location(line_map_set *set, location_t loc, location_point point)
{
  return expand_location_1(set, loc, false, point);
}

// Every program that reports through this module's line table gets its rules
// for the rich locations it makes; the hook starts out empty, so setting it
// here cannot race another initialiser.
static const bool input_expander_installed = (client_expand_location_hook = input_expand_location, true);

// Compares the spelling location, so a token is judged by where it was written, not where a macro
// expanded it.
bool is_location_from_builtin_token(location_t loc)
{
  return linemap_resolve_location(line_table, loc, RESOLVE_SPELLING, nullptr) ==
         BUILTINS_LOCATION;
}

location_t expansion_point_of(location_t loc)
{
  return linemap_resolve_location(line_table, loc, RESOLVE_EXPANSION_POINT, nullptr);
}

// A location outside system headers comes back unchanged. One inside moves to its expansion point
// only when that point is outside too, so the result is never a different system-header position.
location_t expansion_point_if_in_system_header(location_t loc)
{
  if (!linemap_in_system_header_p(line_table, loc))
    return loc;
  location_t expansion = expansion_point_of(loc);
  return linemap_in_system_header_p(line_table, expansion) ? loc : expansion;
}

location_t make_location(location_t caret, location_t start, location_t finish)
{
  return make_location(line_table, caret, start, finish);
}

// The caret is reduced to its pure location first, so any range or data it carried is dropped. The
// new location has null data and discriminator 0.
location_t make_location(location_t caret, source_extent extent)
{
  return get_or_create_combined_loc(line_table, get_pure_location(line_table, caret), extent,
                                    nullptr, 0);
}

// Rebuilds the combined location from the pure caret, keeping the existing extent and ad hoc data
// and replacing only the discriminator.
location_t attach_discriminator(location_t loc, uint32_t discriminator)
{
  location_t caret = get_pure_location(line_table, loc);
  if (caret == NO_LOCATION)
    return NO_LOCATION;
  void *data = IS_ADHOC_LOC(loc) ? get_data_from_adhoc_loc(line_table, loc) : nullptr;
  return get_or_create_combined_loc(line_table, caret, get_location_extent(line_table, loc), data,
                                    discriminator);
}

uint32_t discriminator_of(location_t loc)
{
  return linemap_get_discriminator(line_table, loc);
}

bool has_discriminator_p(location_t loc)
{
  return discriminator_of(loc) != 0;
}

int location_compute_display_column(source_file_cache &cache, expanded_location exploc,
                                    const cpp_char_column_policy &policy)
{
  if (exploc.file == nullptr || *exploc.file == '\0' || exploc.line == 0 || exploc.column == 0)
    return exploc.column;
  byte_span line = cache.fetch_source_line(exploc.file, exploc.line);
  return cpp_byte_column_to_display_column(line.get_buffer(), line.length(), exploc.column,
                                           policy);
}

display_column_span location_display_span(source_file_cache &cache, expanded_location exploc,
                                          const cpp_char_column_policy &policy)
{
  // Unlike the single-column form, this also returns early on a negative column.
  if (exploc.file == nullptr || *exploc.file == '\0' || exploc.line == 0 || exploc.column <= 0)
    return {exploc.column, exploc.column};
  byte_span line = cache.fetch_source_line(exploc.file, exploc.line);
  return cpp_byte_column_to_display_span(line.get_buffer(), line.length(), exploc.column, policy);
}

// Example: next at byte column 5 for a replacement. The byte before is column 4; if it belongs to
// a two-column character at display columns 3–4, m_last is 4 and the result is 5. Insertions and
// column 1 have no byte before them, so they take next's own first display column.
int location_display_column_after(source_file_cache &cache, expanded_location next,
                                  bool insertion, const cpp_char_column_policy &policy)
{
  if (insertion || next.column <= 1)
    return location_display_span(cache, next, policy).m_first;
  next.column--;
  return location_display_span(cache, next, policy).m_last + 1;
}

namespace {

// The text being gathered by source_text_between.
class text_buffer {
public:
  ~text_buffer() { m_text.discard_storage(); }
  void append(const unsigned char *bytes, size_t count)
  {
    // Keeps the gathered text under 2^31 bytes, since the count is narrowed to unsigned for
    // safe_append.
    VQ_ASSERT(count <= 0x7fffffff - m_text.length());
    m_text.safe_append(reinterpret_cast<const char *>(bytes), unsigned(count));
  }
  char *release() { return release_as_string(m_text); }

private:
  vec<char> m_text;
};

} // namespace

char *source_text_between(source_file_cache &cache, location_t start, location_t end)
{
  // Both ends are expanded where their tokens were spelled: the start of start's range and the
  // finish of end's.
  expanded_location from = expand_location_spelling(start, POINT_START);
  expanded_location to = expand_location_spelling(end, POINT_FINISH);
  if (from.file == nullptr || to.file == nullptr || strcmp(from.file, to.file) != 0 ||
      to.line < from.line || from.column == 0 || to.column == 0)
    return nullptr;

  size_t first_column = size_t(from.column);
  size_t last_column = size_t(to.column);
  text_buffer text;
  // Same line: byte columns first through last inclusive. For example, columns 3 to 7 copy 5 bytes
  // from index 2.
  if (from.line == to.line) {
    if (last_column < first_column)
      return nullptr;
    byte_span line = cache.fetch_source_line(from.file, from.line);
    if (!line || line.length() == 0 || line.length() < last_column)
      return nullptr;
    text.append(line.get_buffer() + first_column - 1, last_column - first_column + 1);
    return text.release();
  }

  // Each line after the first has its leading blanks and tabs replaced by one space, when there
  // were any. No newline is added, so the lines run together.
  for (int number = from.line; number <= to.line; number++) {
    byte_span line = cache.fetch_source_line(from.file, number);
    const unsigned char *bytes = line.get_buffer();
    size_t length = line ? line.length() : 0;
    bool first = number == from.line;
    bool last = number == to.line;
    // An empty middle line is skipped. An empty last line, or an empty first line when the range
    // starts past column 1, cannot hold the endpoint, so the result is null.
    if (length == 0) {
      if (last || (first && first_column > 1))
        return nullptr;
      continue;
    }
    size_t begin = 0;
    size_t finish = length;
    if (first) {
      // first_column - 1 equal to the length is allowed: the start lies just past the last byte
      // and contributes nothing.
      if (length < first_column - 1)
        return nullptr;
      begin = first_column - 1;
    } else {
      while (begin < length && (bytes[begin] == ' ' || bytes[begin] == '\t'))
        begin++;
      if (begin > 0)
        text.append(reinterpret_cast<const unsigned char *>(" "), 1);
    }
    if (last) {
      if (length < last_column)
        return nullptr;
      finish = last_column;
    }
    if (begin < finish)
      text.append(bytes + begin, finish - begin);
  }
  return text.release();
}
