/*
 * Turns each reported diagnostic into a JSON object and writes the whole collected array once,
 * when the format is destroyed: either to standard error or to a file named from a base name.
 * on_report_diagnostic takes the message from the printer's pending text and adds the kind,
 * option, locations, fix-its, metadata and event path. The first diagnostic of a group becomes a
 * top-level entry, and later ones join its "children" until group_closed. Installing a structured
 * format turns off colours and text paths, and makes an internal error finish the context so the
 * document still gets written.
 */
#include "vorq/diagnostic-format-json.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-path.h"
#include "vorq/diagnostic-text.h"
#include "vorq/input.h"

// A prefix such as "warning: " gives "warning"; the assertion requires the trailing ": ". The
// caller frees the result.
char *kind_name_without_colon(int kind)
{
  const char *prefix = kind_prefix_text(kind);
  size_t len = strlen(prefix);
  VQ_ASSERT(len >= 3 && prefix[len - 2] == ':' && prefix[len - 1] == ' ');
  return strndup_or_die(prefix, len - 2);
}

FILE *open_structured_output(diag_context *context, const char *base_name, const char *suffix,
                             const char *default_name)
{
  // With no base name, "vorq" and ".vorq.json" give "vorq.vorq.json". A failure is reported
  // through the context and null is returned.
  char *path = concat_strings(base_name ? base_name : default_name, suffix, nullptr);
  FILE *out = fopen(path, "w");
  if (!out)
    report_lost_output(context, path, errno);
  free(path);
  return out;
}

json_format_base::json_format_base(diag_context &context, bool formatted)
    : diag_output_format(context), m_toplevel(new json::array_node()), m_formatted(formatted)
{
}

json_format_base::~json_format_base()
{
  delete m_toplevel;
}

void json_format_base::group_closed()
{
  m_cur_group = nullptr;
  m_cur_children = nullptr;
}

json::object_node *json_from_expanded_location(diag_context *context, location_t loc,
                                               int column_override)
{
  expanded_location where = expand_location(loc);
  // The column a report's header shows.
  if (column_override != 0 && where.file)
    where.column = column_override;
  json::object_node *result = new json::object_node();
  if (where.file)
    result->set_string_value("file", where.file);
  result->set_integer_value("line", where.line);
  static const struct {
    int unit;
    const char *key;
  } units[] = {{COLUMN_UNIT_DISPLAY, "display-column"}, {COLUMN_UNIT_BYTE, "byte-column"}};
  // Both column kinds are computed by switching the context's measure and restoring it afterwards,
  // so later callers keep the chosen measure. "column" repeats whichever unit matches the saved
  // measure, and stays -1 if neither does.
  int saved_unit = context->m_column_measure;
  int column = -1;
  for (const auto &u : units) {
    context->m_column_measure = u.unit;
    int value = column_for_location(context, where);
    result->set_integer_value(u.key, value);
    if (u.unit == saved_unit)
      column = value;
  }
  context->m_column_measure = saved_unit;
  result->set_integer_value("column", column);
  return result;
}

// Gives null when there is no line table or the caret is 0; the caller then leaves the range out.
json::object_node *json_from_location_range(diag_context *context, const location_range *range,
                                            int range_index, int column_override)
{
  // Without a line table no location can be examined.
  if (!line_table)
    return nullptr;
  location_t caret = get_pure_location(line_table, range->m_location);
  if (caret == 0)
    return nullptr;
  source_extent extent = get_location_extent(line_table, range->m_location);
  json::object_node *result = new json::object_node();
  result->set("caret", json_from_expanded_location(context, caret, column_override));
  // start and finish are written only when they are set and differ from the caret.
  if (extent.m_start != 0 && extent.m_start != caret)
    result->set("start", json_from_expanded_location(context, extent.m_start));
  if (extent.m_finish != 0 && extent.m_finish != caret)
    result->set("finish", json_from_expanded_location(context, extent.m_finish));
  if (range->m_label) {
    label_string text = range->m_label->get_text(range_index);
    if (text.m_buffer)
      result->set_string_value("label", text.m_buffer);
    if (text.m_owned)
      free(text.m_buffer);
  }
  return result;
}

static json::object_node *json_from_fixit_hint(diag_context *context, const fixit_hint *hint)
{
  json::object_node *result = new json::object_node();
  result->set("start", json_from_expanded_location(context, hint->get_start_loc()));
  result->set("next", json_from_expanded_location(context, hint->get_next_loc()));
  result->set("string", new json::string(hint->get_string(), hint->text_length()));
  return result;
}

static json::object_node *json_from_metadata(const diag_metadata *metadata)
{
  json::object_node *result = new json::object_node();
  // A zero cwe is left out, which leaves an empty object.
  if (metadata->m_cwe)
    result->set_integer_value("cwe", metadata->m_cwe);
  return result;
}

// Sets the key to the label's text and frees it when owned.
static void set_label_text(json::object_node *object, const char *key, label_string text)
{
  // A null label becomes "", so the key is always present.
  object->set_string_value(key, text.m_buffer ? text.m_buffer : "");
  if (text.m_owned)
    free(text.m_buffer);
}

static json::array_node *json_from_path(diag_context *context, const diag_path *path)
{
  json::array_node *result = new json::array_node();
  // Makes one object per event, in path order; "location" and "function" appear only when the
  // event has them.
  for (int i = 0; i < path->num_events(); i++) {
    const diag_event &event = path->event_at(i);
    json::object_node *object = new json::object_node();
    if (event.event_location() != 0)
      object->set("location", json_from_expanded_location(context, event.event_location()));
    set_label_text(object, "description", event.description_text(false));
    if (const logical_loc *logical = event.event_logical_location())
      set_label_text(object, "function", logical->name_for_path());
    object->set_integer_value("depth", event.stack_depth());
    result->append(object);
  }
  return result;
}

void json_format_base::on_report_diagnostic(diag_record *record, int requested_kind)
{
  pp_printer *pp = m_context.m_printer;
  // The printer's pending text is formatted, copied as the message, then discarded, so the next
  // diagnostic starts from an empty buffer.
  pp_output_formatted_text(pp, m_context.m_quote_urlifier);
  json::object_node *object = new json::object_node();
  char *kind = kind_name_without_colon(record->m_kind);
  object->set_string_value("kind", kind);
  free(kind);
  object->set_string_value("message", pp_formatted_text(pp));
  pp_discard_output(pp);
  if (diag_option_manager *manager = m_context.m_option_manager) {
    if (char *name =
            manager->option_display_name(record->m_option, requested_kind, record->m_kind)) {
      object->set_string_value("option", name);
      free(name);
    }
    if (char *url = manager->option_doc_url(record->m_option)) {
      object->set_string_value("option_url", url);
      free(url);
    }
  }
  // With a group open, this diagnostic joins the group's "children". Otherwise it opens a new
  // top-level entry, the only kind that carries "column-origin". group_closed ends the group.
  if (m_cur_group) {
    VQ_ASSERT(m_cur_children);
    m_cur_children->append(object);
  } else {
    m_cur_group = object;
    m_cur_children = new json::array_node();
    object->set("children", m_cur_children);
    object->set_integer_value("column-origin", m_context.m_first_column);
    m_toplevel->append(object);
  }
  const rich_location *richloc = record->m_richloc;
  json::array_node *locations = new json::array_node();
  // Only the first range gets the column override. Ranges with no usable location are skipped, so
  // array positions can differ from range indices.
  for (int i = 0; i < richloc->get_num_locations(); i++)
    if (json::object_node *range = json_from_location_range(
            &m_context, richloc->get_location_range(i), i,
            i == 0 ? richloc->get_column_override() : 0))
      locations->append(range);
  object->set("locations", locations);
  // "fixits" appears only when there is a hint, while "locations" is always present, possibly
  // empty.
  if (richloc->get_num_fixit_hints() > 0) {
    json::array_node *fixits = new json::array_node();
    for (int i = 0; i < richloc->get_num_fixit_hints(); i++)
      fixits->append(json_from_fixit_hint(&m_context, richloc->get_fixit_hint(i)));
    object->set("fixits", fixits);
  }
  if (record->m_metadata)
    object->set("metadata", json_from_metadata(record->m_metadata));
  if (const diag_path *path = richloc->get_path())
    object->set("path", json_from_path(&m_context, path));
  object->set_bool_value("escape-source", richloc->escape_on_output_p());
}

json_stderr_format::~json_stderr_format()
{
  // Nothing reaches standard error until this destructor runs; the whole array is written at once.
  m_toplevel->write_to_stream(stderr, m_formatted);
  fputc('\n', stderr);
}

// The base name is copied, so the caller's text need not outlive the format.
json_file_format::json_file_format(diag_context &context, bool formatted, const char *base_name)
    : json_format_base(context, formatted),
      m_base_name(base_name ? strdup_or_die(base_name) : nullptr)
{
}

json_file_format::~json_file_format()
{
  // The base name is freed whether or not the file opens. On failure the document is not written,
  // and the loss has already been reported by open_structured_output.
  FILE *out = open_structured_output(&m_context, m_base_name, ".vorq.json", "vorq");
  free(m_base_name);
  m_base_name = nullptr;
  if (!out)
    return;
  m_toplevel->write_to_stream(out, m_formatted);
  fputc('\n', out);
  fclose(out);
}

void structured_on_internal_error(diag_context *context)
{
  // Finishing the context writes the document, the internal error in it.
  // A document on standard error stays the whole of that stream.
  bool document_on_stderr = context->m_output && context->m_output->owns_stderr_p();
  finish_context(context);
  if (!document_on_stderr)
    print_notice(stderr, "Internal compiler error:\n");
}

// Structured output has no colours, and paths become part of it rather
// than text.
void install_structured_format(diag_context *context, diag_output_format *format)
{
  // An internal error then finishes the context, so the collected document is still written.
  context->ice_handler_hook = structured_on_internal_error;
  context->m_path_style = PATH_STYLE_NONE;
  context->m_printer->m_show_color = false;
  context->m_printer->m_highlight_colors = false;
  install_output_format(context, format);
}

void init_json_stderr_format(diag_context *context, bool formatted)
{
  install_structured_format(context, new json_stderr_format(*context, formatted));
}

void init_json_file_format(diag_context *context, bool formatted, const char *base_name)
{
  install_structured_format(context, new json_file_format(*context, formatted, base_name));
}
