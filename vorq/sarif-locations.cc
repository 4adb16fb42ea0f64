// SARIF location objects: physical locations with regions, source snippets
// and escaped renderings, logical locations, annotations of labelled ranges,
// and the relationships to include sites and secondary ranges that a
// result's work list adds when its group closes.
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-format-sarif.h"
#include "vorq/diagnostic-show-locus.h"
#include "vorq/input.h"
#include "vorq/source-file-cache.h"
#include "vorq/vec.h"
#include "widths.h"

// Builds the JSON objects that say where a diagnostic points. Each location can hold a physical
// part (file, region, and a context region with a source snippet), logical locations, annotations
// from labelled ranges, and an escaped rendering of the quoted source. Relationships are not made
// at once: make_location_object and add_any_include_chain queue work items on a
// sarif_location_manager, and process_worklist later turns each item into a shared site location
// plus relationship entries. Each location keeps one relationship object per target and records
// its kinds in a bitmap, so a kind text is appended once; ids are taken lazily from the manager's
// counter. This array is indexed by the REL_ kind values.
static const char *const relationship_texts[REL_COUNT] = {"includes", "isIncludedBy", "relevant"};

// ---------------------------------------------------------------------------
// Relationships and ids.

sarif_location_relationship::sarif_location_relationship(long target_id)
    : m_kinds(sbitmap_new(REL_COUNT))
{
  // Clearing every bit makes lazily_add_kind treat each kind as not yet added.
  bitmap_zero_all(m_kinds);
  // The target id is fixed at construction and read back by get_target_id, which the relationship
  // cache uses to check its entries.
  set_integer_value("target", target_id);
}

sarif_location_relationship::~sarif_location_relationship()
{
  free(m_kinds);
}

long sarif_location_relationship::get_target_id() const
{
  json::node *target = get("target");
  VQ_ASSERT(target && target->get_kind() == json::JSON_INTEGER);
  return static_cast<json::integer_node *>(target)->get();
}

// Appends a kind text to "kinds" at most once, creating the array on the first call. For example,
// adding REL_INCLUDES twice and then REL_RELEVANT gives ["includes","relevant"], in call order.
void sarif_location_relationship::lazily_add_kind(int kind)
{
  VQ_ASSERT(kind >= 0 && kind < REL_COUNT);
  if (bitmap_bit_p(m_kinds, kind))
    return;
  bitmap_set_bit(m_kinds, kind);
  json::node *kinds = get("kinds");
  if (!kinds) {
    kinds = new json::array_node();
    set("kinds", kinds);
  }
  VQ_ASSERT(kinds->get_kind() == json::JSON_ARRAY);
  static_cast<json::array_node *>(kinds)->append_string(relationship_texts[kind]);
}

// -1 marks a location that has no id yet; lazily_add_id relies on that marker.
long sarif_location::get_id() const
{
  json::node *id = get("id");
  if (!id)
    return -1;
  VQ_ASSERT(id->get_kind() == json::JSON_INTEGER);
  return static_cast<json::integer_node *>(id)->get();
}

// The first call takes the manager's counter and post-increments it, so a counter of 3 gives id 3
// and leaves 4; later calls return the stored id.
long sarif_location::lazily_add_id(sarif_location_manager &manager)
{
  long id = get_id();
  if (id != -1)
    return id;
  id = manager.m_next_location_id++;
  set_integer_value("id", id);
  return id;
}

// The "relationships" member exists only once a relationship has been added.
json::array_node &sarif_location::lazily_add_relationships_array()
{
  json::node *existing = get("relationships");
  if (existing) {
    VQ_ASSERT(existing->get_kind() == json::JSON_ARRAY);
    return *static_cast<json::array_node *>(existing);
  }
  json::array_node *array = new json::array_node();
  set("relationships", array);
  return *array;
}

// Keeps one relationship per target: m_relationships maps the target pointer to the object that is
// also in the JSON array, so repeated calls merge kinds into one entry. As a side effect, the
// target gets an id.
sarif_location_relationship &
sarif_location::lazily_add_relationship(sarif_location &target, sarif_location_manager &manager)
{
  if (sarif_location_relationship **found = m_relationships.get(&target)) {
    // The cached object and the target's current id must agree, or the map and the JSON would
    // describe different targets.
    VQ_ASSERT((*found)->get_target_id() == target.get_id());
    return **found;
  }
  json::array_node &array = lazily_add_relationships_array();
  sarif_location_relationship *relationship =
      new sarif_location_relationship(target.lazily_add_id(manager));
  m_relationships.put(&target, relationship);
  array.append(relationship);
  return *relationship;
}

// ---------------------------------------------------------------------------
// The work list.

void sarif_location_manager::add_worklist_item(sarif_location *location, int kind, location_t where)
{
  // Nothing is related until process_worklist runs, so the location pointer must stay valid until
  // then.
  m_worklist.safe_push({location, kind, where});
}

void sarif_location_manager::process_worklist(sarif_builder &builder)
{
  // Items appended while one is processed are processed in turn.
  for (unsigned i = 0; i < m_worklist.length(); i++) {
    // The item is copied because processing can push new items, and the vector's storage may then
    // move under a reference.
    worklist_item item = m_worklist[i];
    process_worklist_item(builder, item);
  }
  // The list is emptied only after every item, including ones queued during the loop, has been
  // handled.
  m_worklist.truncate(0);
}

// Keeps one site location per location_t in the given map, so locations included from the same
// place, or ranges at the same place, share one related location. Making a site runs
// add_any_include_chain on it and may queue an INCLUDED_FROM item for its own includer. The loop
// then handles that item, walking a nested include chain one level per item.
sarif_location *sarif_location_manager::site_for(
    sarif_builder &builder, hash_map<location_t, sarif_location *, int_hash<location_t, 0, 1>> &map,
    location_t where)
{
  if (sarif_location **found = map.get(where)) {
    VQ_ASSERT(*found);
    return *found;
  }
  // New sites take ROLE_SCANNED_FILE and are registered as related locations before they are
  // cached.
  sarif_location *site = builder.make_location_object_for_site(*this, where, ROLE_SCANNED_FILE);
  VQ_ASSERT(site);
  add_related_location(site);
  map.put(where, site);
  return site;
}

void sarif_location_manager::process_worklist_item(sarif_builder &builder,
                                                   const worklist_item &item)
{
  switch (item.m_kind) {
  // An include is recorded both ways: the site "includes" the location and the location
  // "isIncludedBy" the site.
  case INCLUDED_FROM: {
    sarif_location *site = site_for(builder, m_included_from, item.m_where);
    site->lazily_add_relationship(*item.m_location, *this).lazily_add_kind(REL_INCLUDES);
    item.m_location->lazily_add_relationship(*site, *this).lazily_add_kind(REL_IS_INCLUDED_BY);
    break;
  }
  // A secondary range only gets a one-way "relevant" link from the location to the range's site.
  case UNLABELLED_RANGE: {
    sarif_location *site = site_for(builder, m_unlabelled, item.m_where);
    item.m_location->lazily_add_relationship(*site, *this).lazily_add_kind(REL_RELEVANT);
    break;
  }
  default:
    report_failed_assertion(__FILE__, __LINE__, "process_worklist_item");
  }
}

// ---------------------------------------------------------------------------
// Location objects.

static sarif_logical_location *make_logical_location_object(const logical_loc &logical);

// Builds a location from a rich location. The primary location gives the physical part, labelled
// ranges become annotations, and unlabelled secondary ranges plus any include chain become work
// items. Those items point at the returned object, so the manager must process them while it
// lives.
sarif_location *sarif_builder::make_location_object(sarif_location_manager &manager,
                                                    rich_location &richloc,
                                                    const logical_loc *logical, int role)
{
  sarif_location *location = new sarif_location();
  // A non-null escaped pointer means the rich location asked for escaped output. It then requests
  // a "rendered" snippet and sets the escapeNonAscii property at the end.
  const rich_location *escaped = richloc.escape_on_output_p() ? &richloc : nullptr;
  int column_override = richloc.get_column_override();
  if (sarif_physical_location *physical =
          make_physical_location_object(richloc.get_loc(), role, column_override, escaped))
    location->set("physicalLocation", physical);
  if (logical) {
    json::array_node *logicals = new json::array_node();
    logicals->append(make_logical_location_object(*logical));
    location->set("logicalLocations", logicals);
  }
  json::array_node *annotations = nullptr;
  for (int i = 0; i < richloc.get_num_locations(); i++) {
    const location_range *range = richloc.get_location_range(i);
    // A range with no label, or a label with no text, gives a null buffer and so no region.
    label_string text = range->m_label ? range->m_label->get_text(i) : label_string();
    sarif_region *region =
        text.m_buffer ? maybe_make_region_object(range->m_location, column_override) : nullptr;
    // A labelled range whose region cannot be made also falls through to the relevant-relationship
    // case. Index 0 is the primary location, which physicalLocation already describes, so it never
    // queues an item.
    if (region) {
      region->set("message", make_message_object(text.m_buffer));
      if (!annotations)
        annotations = new json::array_node();
      // Two ranges with the same place and label make one annotation.
      if (printed_alike_before(*annotations, annotations->length(), *region))
        delete region;
      else
        annotations->append(region);
    } else if (i != 0 && range->m_location > BUILTINS_LOCATION) {
      // A range at no real place would relate to an empty location.
      manager.add_worklist_item(location, sarif_location_manager::UNLABELLED_RANGE,
                                range->m_location);
    }
    // Only buffers the label says are owned are freed; others belong to the label.
    if (text.m_owned)
      free(text.m_buffer);
  }
  if (annotations)
    location->set("annotations", annotations);
  // The include chain is followed from the primary location only.
  add_any_include_chain(manager, *location, richloc.get_loc());
  if (escaped)
    location->get_or_create_properties().set_bool_value("vorq/escapeNonAscii", true);
  return location;
}

// An event location has no column override and no escaping, and its message is the event
// description, or an empty message when the text is null.
sarif_location *sarif_builder::make_location_object_for_event(sarif_location_manager &manager,
                                                              const diag_event &event, int role)
{
  sarif_location *location = new sarif_location();
  location_t where = event.event_location();
  if (sarif_physical_location *physical = make_physical_location_object(where, role, 0, nullptr))
    location->set("physicalLocation", physical);
  if (const logical_loc *logical = event.event_logical_location()) {
    json::array_node *logicals = new json::array_node();
    logicals->append(make_logical_location_object(*logical));
    location->set("logicalLocations", logicals);
  }
  label_string text = event.description_text(false);
  location->set("message", make_message_object(text.m_buffer ? text.m_buffer : ""));
  if (text.m_owned)
    free(text.m_buffer);
  add_any_include_chain(manager, *location, where);
  return location;
}

// A bare location for an include site or a secondary range; its own include chain is queued, which
// extends nested includes upward.
sarif_location *sarif_builder::make_location_object_for_site(sarif_location_manager &manager,
                                                             location_t where, int role)
{
  sarif_location *location = new sarif_location();
  if (sarif_physical_location *physical = make_physical_location_object(where, role, 0, nullptr))
    location->set("physicalLocation", physical);
  add_any_include_chain(manager, *location, where);
  return location;
}

// A location with no file yields an artifact location for an empty name instead of failing.
sarif_artifact_location *sarif_builder::make_artifact_location_object(location_t loc)
{
  expanded_location where = expand_location_1(m_line_maps, loc, true, POINT_CARET);
  return make_artifact_location_object(where.file ? where.file : "");
}

// A region covers whole lines when it has no startColumn, or starts at column 1 with no endColumn.
// {startLine 5} gives true; {startColumn 1, endColumn 8} gives false.
static bool covers_whole_lines(const sarif_region &region)
{
  const json::node *start = region.get("startColumn");
  if (!start)
    return true;
  return !region.get("endColumn") && static_cast<const json::integer_node *>(start)->get() == 1;
}

sarif_physical_location *sarif_builder::make_physical_location_object(location_t where, int role,
                                                                      int column_override,
                                                                      const rich_location *escaped)
{
  // Builtin or unknown locations produce no physical location, and the caller then leaves the
  // member out.
  if (where <= BUILTINS_LOCATION)
    return nullptr;
  expanded_location exploc = expand_location_1(m_line_maps, where, true, POINT_CARET);
  if (!exploc.file)
    return nullptr;
  sarif_physical_location *physical = new sarif_physical_location();
  physical->set("artifactLocation", make_artifact_location_object(exploc.file));
  get_or_create_artifact(exploc.file, role, true);
  sarif_region *region = maybe_make_region_object(where, column_override);
  if (region)
    physical->set("region", region);
  // The context is the whole lines of the region, so a region that covers
  // whole lines already has no larger context.
  if (region && !covers_whole_lines(*region))
    if (sarif_region *context = maybe_make_context_region_object(where, escaped))
      physical->set("contextRegion", context);
  return physical;
}

// The caret, start and finish of a location, when they are in one file and
// on a real line.
struct region_points {
  expanded_location m_caret, m_start, m_finish;
};

// Fails for a builtin caret, a range whose start or finish lies in another file than the caret, or
// a start line of 0. The points may be partly filled even when it fails.
static bool get_region_points(line_map_set *set, location_t where, region_points *points)
{
  location_t caret = get_pure_location(set, where);
  if (caret <= BUILTINS_LOCATION)
    return false;
  source_extent extent = get_location_extent(set, where);
  points->m_caret = expand_location_1(set, caret, true, POINT_CARET);
  points->m_start = expand_location_1(set, extent.m_start, true, POINT_CARET);
  points->m_finish = expand_location_1(set, extent.m_finish, true, POINT_CARET);
  return points->m_start.file == points->m_caret.file &&
         points->m_finish.file == points->m_caret.file && points->m_start.line > 0;
}

// The range's finish is inclusive, but the end column comes from the position one past it, so
// endColumn lies after the last character. endLine is written only when the range spans lines.
sarif_region *sarif_builder::maybe_make_region_object(location_t where, int column_override)
{
  region_points points;
  if (!get_region_points(m_line_maps, where, &points))
    return nullptr;
  sarif_region *region = new sarif_region();
  region->set_integer_value("startLine", points.m_start.line);
  // The override is used only when the range itself has no column.
  if (points.m_start.column == 0 && column_override != 0)
    points.m_start.column = column_override;
  // Column 0 stands for the whole line.
  if (points.m_start.column > 0)
    region->set_integer_value("startColumn", get_sarif_column(points.m_start));
  if (points.m_finish.line > 0 && points.m_finish.line != points.m_start.line)
    region->set_integer_value("endLine", points.m_finish.line);
  if (points.m_finish.column > 0) {
    expanded_location past_finish = points.m_finish;
    past_finish.column++;
    region->set_integer_value("endColumn", get_sarif_end_column(past_finish, false));
  }
  return region;
}

// A hint's next location already lies past its text, so it is used directly. The insertion flag
// changes how the end column is found, and both columns are clamped to at least 1.
sarif_region *sarif_builder::make_region_object_for_hint(const fixit_hint &hint)
{
  expanded_location start = expand_location_1(m_line_maps, hint.get_start_loc(), true, POINT_CARET);
  expanded_location next = expand_location_1(m_line_maps, hint.get_next_loc(), true, POINT_CARET);
  sarif_region *region = new sarif_region();
  region->set_integer_value("startLine", start.line);
  // Columns count from 1 in the log; a hint at column 0 starts the line.
  int start_column = get_sarif_column(start);
  region->set_integer_value("startColumn", start_column < 1 ? 1 : start_column);
  if (next.line != start.line)
    region->set_integer_value("endLine", next.line);
  int end_column = get_sarif_end_column(next, hint.insertion_p());
  region->set_integer_value("endColumn", end_column < 1 ? 1 : end_column);
  return region;
}

int sarif_builder::get_sarif_column(const expanded_location &where)
{
  VQ_ASSERT(m_context.m_source_cache);
  // Columns are display columns under the tab width and character widths, not byte offsets;
  // m_first is the first column the character occupies.
  cpp_char_column_policy policy(m_tab_width, cpp_wcwidth);
  return location_display_span(*m_context.m_source_cache, where, policy).m_first;
}

// The column just past the text that ends before `next`; a range or hint
// ending on a wide character or a tab ends past all of its columns.
int sarif_builder::get_sarif_end_column(const expanded_location &next, bool insertion)
{
  VQ_ASSERT(m_context.m_source_cache);
  cpp_char_column_policy policy(m_tab_width, cpp_wcwidth);
  return location_display_column_after(*m_context.m_source_cache, next, insertion, policy);
}

// Joins lines first..last, each ending in '\n'. If any line cannot be fetched, everything
// collected is discarded and null is returned. *length is set only on success, and the caller
// frees the result.
char *sarif_builder::get_source_lines(const char *file, int first, int last, size_t *length)
{
  VQ_ASSERT(m_context.m_source_cache);
  vec<char> text;
  for (int line = first; line <= last; line++) {
    byte_span span = m_context.m_source_cache->fetch_source_line(file, line);
    if (!span) {
      text.discard_storage();
      return nullptr;
    }
    // Keeps the total below the largest int, so the unsigned length passed to safe_append cannot
    // overflow.
    VQ_ASSERT(span.length() < 0x7fffffff - text.length());
    text.safe_append(reinterpret_cast<const char *>(span.get_buffer()), unsigned(span.length()));
    text.safe_push('\n');
  }
  *length = text.length();
  return release_as_string(text);
}

// The context region spans whole lines with no columns. A snippet is added only when every line
// was fetched and the bytes are valid UTF-8; otherwise the region has line numbers only.
sarif_region *sarif_builder::maybe_make_context_region_object(location_t where,
                                                              const rich_location *escaped)
{
  region_points points;
  if (!get_region_points(m_line_maps, where, &points))
    return nullptr;
  sarif_region *region = new sarif_region();
  region->set_integer_value("startLine", points.m_start.line);
  if (points.m_finish.line > 0 && points.m_finish.line != points.m_start.line)
    region->set_integer_value("endLine", points.m_finish.line);
  // A finish line of 0 means the context is just the start line.
  int last = points.m_finish.line > 0 ? points.m_finish.line : points.m_start.line;
  size_t length = 0;
  char *lines = get_source_lines(points.m_start.file, points.m_start.line, last, &length);
  // The lines may hold NUL bytes, which the snippet keeps.
  if (lines && cpp_valid_utf8_p(reinterpret_cast<const unsigned char *>(lines), length)) {
    sarif_artifact_content *snippet = new sarif_artifact_content();
    snippet->set("text", new json::string(lines, length));
    if (escaped)
      if (sarif_multiformat_message_string *rendered = render_escaped_source(*escaped))
        snippet->set("rendered", rendered);
    region->set("snippet", snippet);
  }
  // lines may be null here, and free accepts null.
  free(lines);
  return region;
}

// The source quote of the rich location with non-ASCII characters escaped,
// made in a context of its own so that the run's context is not disturbed.
sarif_multiformat_message_string *sarif_builder::render_escaped_source(const rich_location &richloc)
{
  // The quoting context is configured for plain text with labels and line numbers but takes its
  // escape style and tab width from the run. The formatted text is read before finish_context.
  diag_context quoting;
  init_context(&quoting, 0);
  quoting.m_quote_options.m_enabled = true;
  quoting.m_quote_options.m_colorize_source = false;
  quoting.m_quote_options.m_show_labels = true;
  quoting.m_quote_options.m_show_line_numbers = true;
  quoting.m_printer->m_show_color = false;
  quoting.m_escape_style = m_context.m_escape_style;
  quoting.m_tab_width = m_context.m_tab_width;
  // The caller's rich location is const, so escaping is switched on in a copy.
  rich_location copy(richloc);
  copy.set_escape_on_output(true);
  show_locus_if_changed(&quoting, &copy, kind_error, quoting.m_printer, nullptr);
  sarif_multiformat_message_string *result = new sarif_multiformat_message_string();
  result->set_string_value("text", pp_formatted_text(quoting.m_printer));
  finish_context(&quoting);
  return result;
}

// ---------------------------------------------------------------------------
// Logical locations and include chains.

static const char *const logical_kind_texts[] = {nullptr,      "function",  "member",
                                                 "module",     "namespace", "type",
                                                 "returnType", "parameter", "variable"};

// Index 0 maps to null, so a kind of 0 writes no "kind" member. The table's order must match the
// LOGICAL_LOC_ values up to LOGICAL_LOC_VARIABLE.
static const char *maybe_get_sarif_kind(int kind)
{
  VQ_ASSERT(kind >= 0 && kind <= LOGICAL_LOC_VARIABLE);
  return logical_kind_texts[kind];
}

// Each name member is written only when the logical location provides it.
static sarif_logical_location *make_logical_location_object(const logical_loc &logical)
{
  sarif_logical_location *result = new sarif_logical_location();
  if (const char *name = logical.short_name())
    result->set_string_value("name", name);
  if (const char *name = logical.qualified_name())
    result->set_string_value("fullyQualifiedName", name);
  if (const char *name = logical.decorated_name())
    result->set_string_value("decoratedName", name);
  if (const char *kind = maybe_get_sarif_kind(logical.logical_kind()))
    result->set_string_value("kind", kind);
  return result;
}

// Resolves the location to the ordinary map of its definition and queues one INCLUDED_FROM item,
// for the immediate includer only. Higher levels are reached when the site created for that
// includer runs this again.
void sarif_builder::add_any_include_chain(sarif_location_manager &manager, sarif_location &location,
                                          location_t where)
{
  if (where <= BUILTINS_LOCATION)
    return;
  const ordinary_map *map = nullptr;
  linemap_resolve_location(m_line_maps, where, RESOLVE_DEFINITION, &map);
  if (!map)
    return;
  location_t include_site = map->included_from;
  if (linemap_includer_map(m_line_maps, map))
    manager.add_worklist_item(&location, sarif_location_manager::INCLUDED_FROM, include_site);
}
