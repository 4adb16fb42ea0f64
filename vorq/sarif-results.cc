// SARIF results: rule ids and reporting descriptors, levels, message texts
// with their links, CWE references and the CWE taxonomy, code flows from
// event paths, fixes from fix-it hints, related locations, and the
// notification of an internal error.
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-client-hooks.h"
#include "vorq/diagnostic-diagram.h"
#include "vorq/diagnostic-format-json.h"
#include "vorq/diagnostic-format-sarif.h"
#include "vorq/diagnostic-text.h"

// ---------------------------------------------------------------------------
// Reports, groups and diagrams.

void sarif_builder::on_report_diagnostic(diag_record *record, int requested_kind)
{
  // Renders the pending message into the printer's buffer, which each branch below reads and then
  // discards.
  pp_output_formatted_text(m_printer, m_context.m_quote_urlifier);
  // Internal errors become tool execution notifications on the invocation, not results, and take
  // no result index.
  if (record->m_kind == kind_ice || record->m_kind == kind_ice_nobt) {
    add_notification_for_ice(record);
    return;
  }
  // Later reports in an open group become related locations of the group's first result, each
  // carrying its own message.
  if (m_cur_group_result) {
    sarif_location *location =
        make_location_object(*m_cur_group_result, *record->m_richloc, nullptr, ROLE_RESULT_FILE);
    location->set("message", make_message_object(pp_formatted_text(m_printer)));
    pp_discard_output(m_printer);
    m_cur_group_result->add_related_location(location);
    return;
  }
  // Indexes are handed out in the order groups open and end_group appends results in that same
  // order, so the index is the result's position in the results array, as event links require.
  int index = m_next_result_index++;
  m_cur_group_result = make_result_object(record, requested_kind, index);
}

void sarif_builder::end_group()
{
  if (!m_cur_group_result)
    return;
  m_cur_group_result->process_worklist(*this);
  // Repeats are marked before the result joins the array, and the result stays reachable through
  // m_last_result for diagrams shown after the group.
  m_cur_group_result->distinguish_repeated_related_locations();
  m_results->append(m_cur_group_result);
  m_last_result = m_cur_group_result;
  m_cur_group_result = nullptr;
}

void sarif_builder::emit_diagram(const diagnostic_diagram &diagram)
{
  // A diagram shown after its report's group closed belongs to that
  // report's result; with no result at all there is nothing to attach it to.
  sarif_result *result = m_cur_group_result ? m_cur_group_result : m_last_result;
  if (!result)
    return;
  sarif_location *location = new sarif_location();
  sarif_multiformat_message_string *message = new sarif_multiformat_message_string();
  message->set_string_value("text", diagram.get_alt_text());
  // The prefix is taken off while the canvas is rendered with a four-space indent, which Markdown
  // reads as a code block, then put back.
  char *prefix = pp_release_prefix(m_printer);
  diagram.get_canvas().emit_to_pp(m_printer, "    ");
  pp_replace_prefix(m_printer, prefix);
  message->set_string_value("markdown", pp_formatted_text(m_printer));
  pp_discard_output(m_printer);
  location->set("message", message);
  result->add_related_location(location);
  // An open group is deduplicated by end_group; a result already closed has to be checked again
  // here for the new location.
  if (result == m_last_result)
    result->distinguish_repeated_related_locations();
}

// Compact printing gives a text form for comparing nodes by content; the caller frees it.
static char *printed_form(const json::node &node)
{
  pp_printer pp(0);
  node.print(&pp, false);
  return strdup_or_die(pp_formatted_text(&pp));
}

// Compares node's printed form against items 0 to end-1, stopping at the first match; each earlier
// item is printed afresh on every call.
bool printed_alike_before(const json::array_node &array, unsigned end, const json::node &node)
{
  char *text = printed_form(node);
  bool alike = false;
  for (unsigned i = 0; i < end && !alike; i++) {
    char *other = printed_form(*array.get(i));
    alike = strcmp(text, other) == 0;
    free(other);
  }
  free(text);
  return alike;
}

void sarif_result::add_related_location(sarif_location *location)
{
  // The array is created and set into the result on first use, and the pointer kept so later
  // locations append to that same array.
  if (!m_related_locations) {
    m_related_locations = new json::array_node();
    set("relatedLocations", m_related_locations);
  }
  m_related_locations->append(location);
}

void sarif_result::distinguish_repeated_related_locations()
{
  // Every report of a group is kept, but the log's related locations must
  // be unique: a repeat gets an id of its own, which sets it apart.
  if (!m_related_locations)
    return;
  // Starts at 1 since the first location has nothing before it; with locations A, A, B only the
  // second A is passed to lazily_add_id.
  for (unsigned i = 1; i < m_related_locations->length(); i++) {
    json::node *item = m_related_locations->get(i);
    if (printed_alike_before(*m_related_locations, i, *item))
      static_cast<sarif_location *>(item)->lazily_add_id(*this);
  }
}

// ---------------------------------------------------------------------------
// Results.

static char *make_rule_id_for_diagnostic_kind(int kind)
{
  // Returns a string the caller frees, as make_result_object does.
  return kind_name_without_colon(kind);
}

char *sarif_builder::rule_id_for(diag_record *record, int requested_kind)
{
  diag_option_manager *manager = m_context.m_option_manager;
  // The manager's display name is the caller's to free; without a manager or a name the kind's own
  // name is the rule id and no rule descriptor is made.
  char *name = manager
                   ? manager->option_display_name(record->m_option, requested_kind, record->m_kind)
                   : nullptr;
  if (!name)
    return make_rule_id_for_diagnostic_kind(requested_kind);
  // A known name returns at once, so each option name gets exactly one descriptor.
  if (m_rule_ids.get(name))
    return name;
  // The copy kept as a key lives until the builder's destructor frees it; the descriptor's helpUri
  // comes from the option's documentation URL when there is one.
  char *kept = strdup_or_die(name);
  m_rule_ids.put(kept, true);
  sarif_reporting_descriptor *rule = new sarif_reporting_descriptor();
  rule->set_string_value("id", kept);
  if (char *url = manager->option_doc_url(record->m_option)) {
    rule->set_string_value("helpUri", url);
    free(url);
  }
  // Rules must be added before make_driver_tool_component_object takes this array.
  m_rules->append(rule);
  return name;
}

struct level_row {
  int kind;
  const char *level;
};

// Kinds missing from this table get no "level" at all.
static const level_row levels[] = {
    {kind_error, "error"},
    {kind_warning, "warning"},
    {kind_note, "note"},
    {kind_anachronism, "note"},
    // Without a level a reader takes a result for a warning.
    {kind_fatal, "error"},
    {kind_sorry, "error"},
};

static const char *level_of(int kind)
{
  for (const level_row &row : levels)
    if (row.kind == kind)
      return row.level;
  return nullptr;
}

// The location of a report, kept only when it says anything.
static void set_report_locations(sarif_builder &builder, sarif_location_manager &manager,
                                 rich_location &richloc)
{
  diag_client_hooks *hooks = builder.m_context.m_client_hooks;
  // A logical location, when the client hooks give one, is passed to make_location_object
  // alongside the rich location.
  const logical_loc *logical = hooks ? hooks->current_logical_location() : nullptr;
  json::array_node *locations = new json::array_node();
  sarif_location *location =
      builder.make_location_object(manager, richloc, logical, ROLE_RESULT_FILE);
  // "locations" is always set, but holds the location only when it has at least one key; an empty
  // one is deleted, leaving an empty array.
  if (location->get_key_count() > 0)
    locations->append(location);
  else
    delete location;
  manager.set("locations", locations);
}

sarif_result *sarif_builder::make_result_object(diag_record *record, int requested_kind, int index)
{
  sarif_result *result = new sarif_result(index);
  char *rule_id = rule_id_for(record, requested_kind);
  result->set_string_value("ruleId", rule_id);
  // rule_id_for returns an owned string on both paths, freed once set.
  free(rule_id);
  if (const diag_metadata *metadata = record->m_metadata) {
    // A CWE id adds a taxon reference and registers the id for the run's taxonomy.
    if (metadata->m_cwe) {
      json::array_node *taxa = new json::array_node();
      taxa->append(make_reporting_descriptor_reference_object_for_cwe_id(metadata->m_cwe));
      result->set("taxa", taxa);
    }
    metadata->add_result_properties(result);
  }
  if (const char *level = level_of(record->m_kind))
    result->set_string_value("level", level);
  // The message is read here and the printer's buffer cleared, so the next report starts from an
  // empty buffer.
  result->set("message", make_message_object(pp_formatted_text(m_printer)));
  pp_discard_output(m_printer);
  rich_location &richloc = *record->m_richloc;
  set_report_locations(*this, *result, richloc);
  // A path without events would make an empty list of thread flows, which
  // the log does not allow.
  const diag_path *path = richloc.get_path();
  if (path && path->num_events() > 0) {
    json::array_node *code_flows = new json::array_node();
    // Only one code flow, index 0, is made per result; its index and the result's index are what
    // event URLs embed.
    code_flows->append(make_code_flow_object(*result, 0, *path));
    result->set("codeFlows", code_flows);
  }
  // All fix-it hints of the report go into a single fix.
  if (richloc.get_num_fixit_hints() > 0) {
    json::array_node *fixes = new json::array_node();
    fixes->append(make_fix_object(richloc));
    result->set("fixes", fixes);
  }
  return result;
}

sarif_message *sarif_builder::make_message_object(const char *text)
{
  sarif_message *message = new sarif_message();
  message->set_string_value("text", text);
  return message;
}

void sarif_builder::add_notification_for_ice(diag_record *record)
{
  // Any internal error marks the invocation as not successful, whatever else was reported.
  m_invocation->m_success = false;
  sarif_ice_notification *notification = new sarif_ice_notification();
  set_report_locations(*this, *notification, *record->m_richloc);
  notification->set("message", make_message_object(pp_formatted_text(m_printer)));
  pp_discard_output(m_printer);
  notification->set_string_value("level", "error");
  m_invocation->add_notification(notification);
}

// ---------------------------------------------------------------------------
// CWE references and the taxonomy.

sarif_reporting_descriptor_reference *
sarif_builder::make_reporting_descriptor_reference_object_for_cwe_id(int cwe)
{
  // The set keeps 0 and 1 as its markers.
  VQ_ASSERT(cwe > 1);
  sarif_reporting_descriptor_reference *reference = new sarif_reporting_descriptor_reference();
  char *id = asprintf_or_die("%i", cwe);
  reference->set_string_value("id", id);
  free(id);
  sarif_tool_component_reference *component = new sarif_tool_component_reference();
  // The name of the taxonomy the reference resolves to.
  component->set_string_value("name", "CWE");
  reference->set("toolComponent", component);
  // Registers the id so make_cwe_taxonomy_object lists it when the run is flushed.
  m_cwe_ids.put(cwe, true);
  return reference;
}

sarif_tool_component *sarif_builder::make_cwe_taxonomy_object()
{
  // Null when no result referenced a CWE id, so the run gets no "taxonomies".
  if (m_cwe_ids.elements() == 0)
    return nullptr;
  sarif_tool_component *taxonomy = new sarif_tool_component();
  taxonomy->set_string_value("name", "CWE");
  taxonomy->set_string_value("version", "4.7");
  taxonomy->set_string_value("organization", "MITRE");
  sarif_multiformat_message_string *description = new sarif_multiformat_message_string();
  description->set_string_value("text", "The MITRE Common Weakness Enumeration");
  taxonomy->set("shortDescription", description);
  json::array_node *taxa = new json::array_node();
  // Each registered id becomes one taxon, its id written in decimal and its help URI taken from
  // cwe_url.
  m_cwe_ids.traverse([&](int cwe, bool) {
    sarif_reporting_descriptor *descriptor = new sarif_reporting_descriptor();
    char *id = asprintf_or_die("%i", cwe);
    descriptor->set_string_value("id", id);
    free(id);
    char *url = cwe_url(cwe);
    descriptor->set_string_value("helpUri", url);
    free(url);
    taxa->append(descriptor);
    return true;
  });
  taxonomy->set("taxa", taxa);
  return taxonomy;
}

// ---------------------------------------------------------------------------
// Fixes.

sarif_fix *sarif_builder::make_fix_object(const rich_location &richloc)
{
  sarif_fix *fix = new sarif_fix();
  sarif_artifact_change *change = new sarif_artifact_change();
  // All replacements go into one artifact change for the file of the report's primary location.
  change->set("artifactLocation", make_artifact_location_object(richloc.get_loc()));
  json::array_node *replacements = new json::array_node();
  for (int i = 0; i < richloc.get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc.get_fixit_hint(i);
    sarif_replacement *replacement = new sarif_replacement();
    // Each hint becomes one replacement: the region it deletes and the text it inserts, taken with
    // its explicit length.
    replacement->set("deletedRegion", make_region_object_for_hint(*hint));
    sarif_artifact_content *content = new sarif_artifact_content();
    content->set("text", new json::string(hint->get_string(), hint->text_length()));
    replacement->set("insertedContent", content);
    replacements->append(replacement);
  }
  change->set("replacements", replacements);
  json::array_node *changes = new json::array_node();
  changes->append(change);
  fix->set("artifactChanges", changes);
  return fix;
}

// ---------------------------------------------------------------------------
// Code flows.

sarif_code_flow::sarif_code_flow(sarif_result &result, int index)
    : m_result(result), m_index(index), m_thread_flows_array(new json::array_node())
{
  set("threadFlows", m_thread_flows_array);
}

sarif_code_flow::~sarif_code_flow()
{
  // Only the vector's storage is released; the locations it points to are held by the thread
  // flows' arrays.
  m_all_locations.discard_storage();
}

sarif_thread_flow::sarif_thread_flow(sarif_code_flow &code_flow, const diag_thread &thread,
                                     int index)
    : m_code_flow(code_flow), m_locations(new json::array_node()), m_index(index)
{
  label_string name = thread.thread_name(false);
  // A thread without a name gets an empty id; an owned name buffer is freed once set.
  set_string_value("id", name.m_buffer ? name.m_buffer : "");
  if (name.m_owned)
    free(name.m_buffer);
  set("locations", m_locations);
}

sarif_thread_flow &sarif_code_flow::get_or_create_thread_flow(const diag_thread &thread,
                                                              int thread_id)
{
  // One thread flow per thread id; a new one's index is its position in the threadFlows array,
  // used in event URLs.
  if (sarif_thread_flow **found = m_thread_flows.get(thread_id))
    return **found;
  sarif_thread_flow *flow =
      new sarif_thread_flow(*this, thread, int(m_thread_flows_array->length()));
  m_thread_flows.put(thread_id, flow);
  m_thread_flows_array->append(flow);
  return *flow;
}

void sarif_code_flow::add_location(sarif_thread_flow &flow)
{
  // A location's index counts within its thread flow, while m_all_locations is indexed by event
  // number across threads: events in threads 1, 2, 1 put event 2 at index 1 of thread 1's flow.
  sarif_thread_flow_location *location =
      new sarif_thread_flow_location(flow, int(flow.m_locations->length()));
  flow.m_locations->append(location);
  m_all_locations.safe_push(location);
}

sarif_thread_flow_location &sarif_code_flow::get_thread_flow_loc_obj(int event_index)
{
  // Event numbers beyond the events added so far trip this check.
  VQ_ASSERT(event_index >= 0 && unsigned(event_index) < m_all_locations.length());
  sarif_thread_flow_location *location = m_all_locations[unsigned(event_index)];
  VQ_ASSERT(location);
  return *location;
}

static void set_event_kinds(sarif_thread_flow_location &location, event_meaning meaning)
{
  const char *words[] = {maybe_get_verb_str(meaning.m_verb), maybe_get_noun_str(meaning.m_noun),
                         maybe_get_property_str(meaning.m_property)};
  // Up to three words, verb, noun and property, in that order; with none of them "kinds" is left
  // out.
  json::array_node *kinds = nullptr;
  for (const char *word : words) {
    if (!word)
      continue;
    if (!kinds)
      kinds = new json::array_node();
    kinds->append_string(word);
  }
  if (kinds)
    location.set("kinds", kinds);
}

sarif_code_flow *sarif_builder::make_code_flow_object(sarif_result &result, int index,
                                                      const diag_path &path)
{
  sarif_code_flow *code_flow = new sarif_code_flow(result, index);
  // Every event's place exists before any text is written, so that a text
  // may link to a later event.
  for (int i = 0; i < path.num_events(); i++) {
    int thread_id = path.event_at(i).event_thread_id();
    sarif_thread_flow &flow =
        code_flow->get_or_create_thread_flow(path.thread_at(thread_id), thread_id);
    code_flow->add_location(flow);
  }
  // While set, make_sarif_url_for_event can turn an event id in message text into a link into this
  // code flow.
  m_current_code_flow = code_flow;
  for (int i = 0; i < path.num_events(); i++) {
    const diag_event &event = path.event_at(i);
    sarif_thread_flow_location &location = code_flow->get_thread_flow_loc_obj(i);
    event.add_flow_properties(&location);
    location.set("location", make_location_object_for_event(result, event, ROLE_TRACED_FILE));
    set_event_kinds(location, event.get_meaning());
    location.set_integer_value("nestingLevel", event.stack_depth());
    // Execution order is 1-based: event 0 has order 1.
    location.set_integer_value("executionOrder", i + 1);
  }
  // Cleared so messages outside this path get plain event numbers rather than links.
  m_current_code_flow = nullptr;
  return code_flow;
}

char *sarif_builder::make_sarif_url_for_event(int event_id)
{
  VQ_ASSERT(event_id != -1);
  // Outside a code flow there is nothing to link to, and the caller prints the number alone.
  if (!m_current_code_flow)
    return nullptr;
  sarif_thread_flow_location &location = m_current_code_flow->get_thread_flow_loc_obj(event_id);
  sarif_thread_flow &flow = location.m_thread_flow;
  sarif_code_flow &code_flow = flow.m_code_flow;
  // The path names the single run, then the result, code flow, thread flow and location indexes;
  // result 2, code flow 0, thread flow 1, location 3 give
  // "sarif:/runs/0/results/2/codeFlows/0/threadFlows/1/locations/3".
  return asprintf_or_die("sarif:/runs/0/results/%i/codeFlows/%i/threadFlows/%i/locations/%i",
                         code_flow.m_result.m_index, code_flow.m_index, flow.m_index,
                         location.m_index);
}

// ---------------------------------------------------------------------------
// Message texts.

static void print_link_text(pp_printer *pp, const char *text, bool in_link)
{
  for (const char *p = text; *p; p++) {
    // Inside link text '[', ']' and backslash get a backslash, so "a[1]" prints as "a\[1\]" and
    // cannot end the link early.
    if (in_link && (*p == '[' || *p == '\\' || *p == ']'))
      pp_char(pp, '\\');
    pp_char(pp, *p);
  }
}

void sarif_token_writer::print_tokens(pp_printer *pp, const token_list &tokens)
{
  // Holds the URL of the link being written, from its begin token to its end token; colour tokens
  // print nothing.
  char *link_url = nullptr;
  for (pp_token *tok = tokens.m_first; tok; tok = tok->m_next) {
    switch (tok->m_kind) {
    case pp_token::TEXT:
      print_link_text(pp, static_cast<pp_token_text *>(tok)->m_value.m_text, link_url != nullptr);
      break;
    case pp_token::BEGIN_COLOR:
    case pp_token::END_COLOR:
      break;
    case pp_token::BEGIN_QUOTE:
      pp_open_quote(pp, pp->m_show_color);
      break;
    case pp_token::END_QUOTE:
      pp_close_quote(pp, pp->m_show_color);
      break;
    case pp_token::BEGIN_URL: {
      pp_token_begin_url *begin = static_cast<pp_token_begin_url *>(tok);
      // A second begin without an end replaces the stored URL, freeing the first.
      pp_char(pp, '[');
      free(link_url);
      link_url = strdup_or_die(begin->m_value.m_text ? begin->m_value.m_text : "");
      break;
    }
    case pp_token::END_URL:
      VQ_ASSERT(link_url);
      // The link text is already written after '[', so this closes it as Markdown "[text](url)".
      pp_string(pp, "](");
      pp_string(pp, link_url);
      pp_char(pp, ')');
      free(link_url);
      link_url = nullptr;
      break;
    case pp_token::EVENT_ID: {
      int id = static_cast<pp_token_event_id *>(tok)->m_event_id;
      VQ_ASSERT(id != -1);
      char *url = m_builder.make_sarif_url_for_event(id);
      // Event numbers print 1-based: event 0 shows as "(1)", linked only while a code flow is
      // being built.
      char *text =
          url ? asprintf_or_die("[(%i)](%s)", id + 1, url) : asprintf_or_die("(%i)", id + 1);
      pp_string(pp, text);
      free(text);
      free(url);
      break;
    }
    default:
      report_failed_assertion(__FILE__, __LINE__, "print_tokens");
    }
  }
  // Frees the URL of a link whose end token never came.
  free(link_url);
}
