// Rich locations: ranges, the cached primary expansion and the all-or-nothing
// bookkeeping of fix-it hints.
#include "rich-location.h"

#include <cstring>
#include <new>

// When set, this hook replaces the whole of client_expand_location, including the narrowing to the
// start or finish point.
client_location_expander client_expand_location_hook;

// Without the hook, the location is first narrowed to its start or finish point when asked, then
// resolved to where it was spelled. A location that resolves to no ordinary map yields a
// value-initialized expanded_location.
expanded_location client_expand_location(line_map_set *set, location_t loc, location_point point)
{
  if (client_expand_location_hook)
    return client_expand_location_hook(set, loc, point);
  if (point == POINT_START)
    loc = get_start(set, loc);
  else if (point == POINT_FINISH)
    loc = get_finish(set, loc);
  const ordinary_map *map = nullptr;
  loc = linemap_resolve_location(set, loc, RESOLVE_SPELLING, &map);
  return map ? linemap_expand_location(set, map, loc) : expanded_location{};
}

static fixit_hint *new_fixit(location_t start, location_t next, const char *text)
{
  // Hints are built with placement new in alloc_or_die memory, so they must be released through
  // delete_fixit, which runs the destructor and then free, and never with delete.
  return new (alloc_or_die(sizeof(fixit_hint))) fixit_hint(start, next, text);
}

static void delete_fixit(fixit_hint *hint)
{
  hint->~fixit_hint();
  free(hint);
}

// ---------------------------------------------------------------------------
// fixit_hint

fixit_hint::fixit_hint(location_t start, location_t next, const char *text)
    : m_start_loc(start), m_next_loc(next), m_replacement(strdup_or_die(text)),
      m_length(strlen(text))
{
}

bool fixit_hint::touches_line_p(line_map_set *set, const char *file, int line) const
{
  // The file fields are compared as pointers. A line counts as touched when it falls from the
  // start's line through the next location's line in that same file.
  expanded_location start = client_expand_location(set, m_start_loc, POINT_START);
  if (start.file != file || line < start.line)
    return false;
  expanded_location next = client_expand_location(set, m_next_loc, POINT_START);
  return next.file == file && line <= next.line;
}

bool fixit_hint::try_extend(location_t start, location_t next, const char *text)
{
  // Merging happens only when the new edit begins exactly where this one ends. For example, a hint
  // covering [10,12) with "ab" followed by [12,15) with "c" becomes one hint covering [10,15) with
  // "abc".
  if (start != m_next_loc)
    return false;
  size_t extra = strlen(text);
  m_replacement = static_cast<char *>(realloc_or_die(m_replacement, m_length + extra + 1));
  memcpy(m_replacement + m_length, text, extra + 1);
  m_length += extra;
  m_next_loc = next;
  return true;
}

bool fixit_hint::ends_in_newline_p() const
{
  return m_length > 0 && m_replacement[m_length - 1] == '\n';
}

// ---------------------------------------------------------------------------
// rich_location

rich_location::rich_location(line_map_set *set, location_t loc, const source_label *label,
                             const char *highlight_color)
    : m_map_set(set)
{
  append_range(loc, RANGE_WITH_CARET, label, highlight_color);
}

rich_location::rich_location(const rich_location &other)
    : m_map_set(other.m_map_set), m_location_ranges(other.m_location_ranges),
      m_override_column(other.m_override_column),
      m_has_cached_expansion(other.m_has_cached_expansion),
      m_impossible_fixit_seen(other.m_impossible_fixit_seen),
      m_no_auto_apply(other.m_no_auto_apply), m_escape_source(other.m_escape_source),
      m_cached_expansion(other.m_cached_expansion), m_event_path(other.m_event_path)
{
  // Each hint is duplicated rather than shared, because the destructor frees every hint the list
  // holds.
  for (int i = 0; i < other.m_fixits.count(); i++) {
    const fixit_hint *hint = other.m_fixits[i];
    m_fixits.push(new_fixit(hint->get_start_loc(), hint->get_next_loc(), hint->get_string()));
  }
}

rich_location::~rich_location()
{
  for (int i = 0; i < m_fixits.count(); i++)
    delete_fixit(m_fixits[i]);
}

void rich_location::append_range(location_t loc, range_display display_kind,
                                 const source_label *label, const char *color)
{
  m_location_ranges.push({loc, display_kind, label, color});
}

void rich_location::set_range(int index, location_t loc, range_display display_kind,
                              const char *color)
{
  // An index equal to the count appends a new range with no label. Overwriting an existing range
  // keeps its label.
  VQ_ASSERT_IN(index >= 0 && index <= m_location_ranges.count(), "set_range");
  if (index == m_location_ranges.count()) {
    append_range(loc, display_kind, nullptr, color);
  } else {
    location_range &range = m_location_ranges[index];
    range.m_location = loc;
    range.m_display_kind = display_kind;
    range.m_color_name = color;
  }
  // Only the primary range is cached, so only a change to range 0 invalidates the cached
  // expansion.
  if (index == 0)
    m_has_cached_expansion = false;
}

void rich_location::set_primary_highlight(const char *color)
{
  m_location_ranges[0].m_color_name = color;
}

expanded_location rich_location::get_expanded_range(int index) const
{
  // Secondary ranges are expanded afresh on each call. The primary range is expanded once and
  // reused until set_range on index 0 or set_column_override clears the flag.
  if (index != 0)
    return client_expand_location(m_map_set, get_range_loc(index));
  if (!m_has_cached_expansion) {
    m_cached_expansion = client_expand_location(m_map_set, get_loc());
    if (m_override_column)
      m_cached_expansion.column = m_override_column;
    m_has_cached_expansion = true;
  }
  return m_cached_expansion;
}

void rich_location::set_column_override(int column)
{
  m_override_column = column;
  m_has_cached_expansion = false;
}

// ---------------------------------------------------------------------------
// Fix-it hints

void rich_location::add_insertion_before(location_t where, const char *text)
{
  location_t start = get_start(m_map_set, where);
  try_add_fixit(start, start, text);
}

void rich_location::add_insertion_after(location_t where, const char *text)
{
  location_t finish = get_finish(m_map_set, where);
  // Inserting after a token means inserting one column past its finish. If the offset cannot move
  // the location, the hint cannot be placed and every hint is dropped.
  location_t next = linemap_position_for_loc_and_offset(m_map_set, finish, 1);
  if (next == finish) {
    drop_all_fixits();
    return;
  }
  try_add_fixit(next, next, text);
}

void rich_location::add_replacement(location_t where, const char *text)
{
  add_replacement(get_location_extent(m_map_set, where), text);
}

void rich_location::add_replacement(source_extent extent, const char *text)
{
  // The extent includes its finish, while hints store the half-open span [start, next), so next is
  // one column past the finish.
  location_t start = get_pure_location(m_map_set, extent.m_start);
  location_t finish = get_pure_location(m_map_set, extent.m_finish);
  location_t next = linemap_position_for_loc_and_offset(m_map_set, finish, 1);
  if (next == finish) {
    drop_all_fixits();
    return;
  }
  try_add_fixit(start, next, text);
}

void rich_location::add_removal(location_t where)
{
  add_replacement(where, "");
}

void rich_location::add_removal(source_extent extent)
{
  add_replacement(extent, "");
}

const fixit_hint *rich_location::get_last_fixit() const
{
  int count = m_fixits.count();
  return count ? m_fixits[count - 1] : nullptr;
}

void rich_location::drop_all_fixits()
{
  // The flag is never cleared. After one impossible edit every later addition is ignored and the
  // list stays empty, so callers get either all of their hints or none.
  m_impossible_fixit_seen = true;
  for (int i = 0; i < m_fixits.count(); i++)
    delete_fixit(m_fixits[i]);
  m_fixits.truncate(0);
}

// Locations without column information, macro locations and ad-hoc values
// cannot be edited; one such location empties the list for good.
bool rich_location::fixit_location_rejected(location_t loc)
{
  if (m_impossible_fixit_seen)
    return true;
  // Only values up to LINE_MAP_MAX_LOCATION_WITH_COLS are accepted; any higher value empties the
  // whole list.
  if (loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    return false;
  drop_all_fixits();
  return true;
}

void rich_location::try_add_fixit(location_t start, location_t next, const char *text)
{
  if (fixit_location_rejected(start) || fixit_location_rejected(next))
    return;
  expanded_location xstart = client_expand_location(m_map_set, start, POINT_START);
  expanded_location xnext = client_expand_location(m_map_set, next, POINT_START);
  // A hint must lie within one line of one file, run forwards, and have known columns at both
  // ends; anything else makes the entire set unusable.
  if (xstart.file != xnext.file || xstart.line != xnext.line || xstart.column > xnext.column ||
      xstart.column == 0 || xnext.column == 0) {
    drop_all_fixits();
    return;
  }
  // Only a whole inserted line may contain a newline.
  const char *newline = strchr(text, '\n');
  // For example, "#include <x>\n" inserted at column 1 is kept, but "a\nb", or a newline in a
  // replacement or away from column 1, drops every hint.
  if (newline && (start != next || xstart.column != 1 || newline[1] != '\0')) {
    drop_all_fixits();
    return;
  }
  fixit_hint *last = m_fixits.count() ? m_fixits[m_fixits.count() - 1] : nullptr;
  // Adjacent edits are merged into the previous hint, except after a hint ending in a newline, so
  // that a whole inserted line stays a hint of its own.
  if (last && !last->ends_in_newline_p() && last->try_extend(start, next, text))
    return;
  m_fixits.push(new_fixit(start, next, text));
}
