// The SARIF 2.1.0 output formats: the reports of a run collected by a
// builder and written, when the format is destroyed, as one log with one
// run (tool, invocation, artifacts, results) to standard error, a stream, or
// the file named after the output base with ".sarif". The log's objects, the
// results with their locations, code flows and fixes, and the formats.
#pragma once

#include <cstdio>

#include "util/sbitmap.h"
#include "vorq/diagnostic-path.h"
#include "vorq/diagnostic.h"
#include "vorq/hash-map.h"
#include "vorq/json.h"
#include "vorq/vec.h"

class sarif_builder;
class sarif_code_flow;
class diagnostic_diagram;

// The roles that add_role takes. ROLE_COUNT comes after the last role and counts them (five); it
// is not a role itself.
enum artifact_role {
  ROLE_ANALYSIS_TARGET = 0,
  ROLE_DEBUG_OUTPUT_FILE = 1,
  ROLE_RESULT_FILE = 2,
  ROLE_SCANNED_FILE = 3,
  ROLE_TRACED_FILE = 4,
  ROLE_COUNT = 5
};

// The kinds that lazily_add_kind takes. REL_COUNT counts the three kinds and is not a kind itself.
enum relationship_kind {
  REL_INCLUDES = 0,
  REL_IS_INCLUDED_BY = 1,
  REL_RELEVANT = 2,
  REL_COUNT = 3
};

class sarif_property_bag;

// Every SARIF object is a JSON object; its keys are written in the order in
// which they were first set.
class sarif_object : public json::object_node {
public:
  sarif_property_bag &get_or_create_properties();
};

// These types add nothing to sarif_object; each one only names a kind of SARIF object, so a
// signature can say which kind it makes or takes.
class sarif_property_bag : public sarif_object {};
class sarif_log : public sarif_object {};
class sarif_run : public sarif_object {};
class sarif_tool : public sarif_object {};
class sarif_tool_component : public sarif_object {};
class sarif_artifact_location : public sarif_object {};
class sarif_artifact_content : public sarif_object {};
class sarif_physical_location : public sarif_object {};
class sarif_region : public sarif_object {};
class sarif_message : public sarif_object {};
class sarif_multiformat_message_string : public sarif_object {};
class sarif_logical_location : public sarif_object {};
class sarif_reporting_descriptor : public sarif_object {};
class sarif_reporting_descriptor_reference : public sarif_object {};
class sarif_tool_component_reference : public sarif_object {};
class sarif_fix : public sarif_object {};
class sarif_artifact_change : public sarif_object {};
class sarif_replacement : public sarif_object {};

class sarif_invocation : public sarif_object {
public:
  // The invocation is built from the argument vector; the notifications it collects stay in
  // m_notifications until prepare_to_flush hands them over.
  sarif_invocation(sarif_builder &builder, char *const *argv);
  ~sarif_invocation() override;
  void add_notification(json::object_node *notification);
  // Sets the keys that end the invocation; the notifications pass to it.
  void prepare_to_flush(sarif_builder &builder);
  // Starts true, so an invocation that no code marks otherwise counts as successful.
  bool m_success = true;

private:
  json::array_node *m_notifications;  // owned until flushed
};

class sarif_artifact : public sarif_object {
public:
  // Only the pointer is kept, so the name must outlive the artifact.
  explicit sarif_artifact(const char *file_name);
  ~sarif_artifact() override;
  void add_role(int role, bool embed_contents);
  void populate_contents(sarif_builder &builder);
  void populate_roles();
  const char *m_file_name;  // borrowed

private:
  // The roles given through add_role are kept apart from the object's keys; populate_roles is the
  // step that writes them out.
  sbitmap m_roles;
  // False until add_role is called with embedding on.
  bool m_embed_contents = false;
};

class sarif_location_manager;

class sarif_location_relationship : public sarif_object {
public:
  // A relationship is made for one target location's id, and kinds are added to it later, one at a
  // time.
  explicit sarif_location_relationship(long target_id);
  ~sarif_location_relationship() override;
  void lazily_add_kind(int kind);
  long get_target_id() const;

private:
  // The kinds added so far, as a bitmap, so a kind that is added twice is still kept once.
  sbitmap m_kinds;
};

class sarif_location : public sarif_object {
public:
  // The map below holds one relationship per target location. A second call with the same target
  // therefore returns the existing relationship instead of making a duplicate.
  sarif_location_relationship &lazily_add_relationship(sarif_location &target,
                                                       sarif_location_manager &manager);
  // The location's "id", given from the manager's counter on first need.
  long lazily_add_id(sarif_location_manager &manager);
  long get_id() const;

private:
  json::array_node &lazily_add_relationships_array();
  // Keyed by the target object's address, not by its id.
  hash_map<sarif_location *, sarif_location_relationship *> m_relationships;
};

// A result or an internal-error notification: the owner of location objects
// whose related locations (include sites, secondary ranges) are made only
// when its group closes.
class sarif_location_manager : public sarif_object {
public:
  // The two kinds of deferred work: an include site (INCLUDED_FROM) or a secondary range with no
  // label (UNLABELLED_RANGE); m_kind in an item holds one of these values.
  enum worklist_kind { INCLUDED_FROM = 0, UNLABELLED_RANGE = 1 };
  struct worklist_item {
    sarif_location *m_location;
    int m_kind;
    location_t m_where;
  };

  // Only the item storage is released here; the locations named in the items are not deleted by
  // this destructor.
  ~sarif_location_manager() override { m_worklist.discard_storage(); }
  virtual void add_related_location(sarif_location *location) = 0;
  // Queues a related location for later; process_worklist does the work when the group closes.
  void add_worklist_item(sarif_location *location, int kind, location_t where);
  void process_worklist(sarif_builder &builder);

  // Starts at 0, so the first location in a manager that needs an id gets 0.
  int m_next_location_id = 0;

private:
  void process_worklist_item(sarif_builder &builder, const worklist_item &item);
  sarif_location *site_for(sarif_builder &builder,
                           hash_map<location_t, sarif_location *, int_hash<location_t, 0, 1>> &map,
                           location_t where);

  vec<worklist_item> m_worklist;
  // A separate site table for each worklist kind, keyed by location. With int_hash<location_t, 0,
  // 1>, locations 0 and 1 cannot be keys.
  hash_map<location_t, sarif_location *, int_hash<location_t, 0, 1>> m_included_from;
  hash_map<location_t, sarif_location *, int_hash<location_t, 0, 1>> m_unlabelled;
};

// Whether one of the array's first `end` items prints as the node does; the
// log's arrays of locations and regions must not hold two such items.
bool printed_alike_before(const json::array_node &array, unsigned end, const json::node &node);

class sarif_result : public sarif_location_manager {
public:
  // The index is fixed when the result is made; m_next_result_index in the builder supplies it.
  explicit sarif_result(int index) : m_index(index) {}
  void add_related_location(sarif_location *location) override;
  void distinguish_repeated_related_locations();
  int m_index;

private:
  // Null until the first related location is added.
  json::array_node *m_related_locations = nullptr;
};

class sarif_ice_notification : public sarif_location_manager {
public:
  // A notification keeps no related locations: each one handed to it is deleted at once, so the
  // call takes ownership.
  void add_related_location(sarif_location *location) override { delete location; }
};

class sarif_thread_flow;
class sarif_thread_flow_location;

class sarif_code_flow : public sarif_object {
public:
  // A code flow holds a reference to its result, so the result must outlive it.
  sarif_code_flow(sarif_result &result, int index);
  ~sarif_code_flow() override;
  sarif_thread_flow &get_or_create_thread_flow(const diag_thread &thread, int thread_id);
  void add_location(sarif_thread_flow &flow);
  sarif_thread_flow_location &get_thread_flow_loc_obj(int event_index);

  sarif_result &m_result;
  int m_index;

private:
  // One thread flow per thread id; ids -1 and -2 cannot be keys.
  hash_map<int, sarif_thread_flow *, int_hash<int, -1, -2>> m_thread_flows;
  json::array_node *m_thread_flows_array;
  // Holds every thread-flow location of every thread; get_thread_flow_loc_obj looks events up in
  // this list.
  vec<sarif_thread_flow_location *> m_all_locations;
};

class sarif_thread_flow : public sarif_object {
public:
  sarif_thread_flow(sarif_code_flow &code_flow, const diag_thread &thread, int index);
  sarif_code_flow &m_code_flow;
  // The thread's locations in the order they were added.
  json::array_node *m_locations;
  int m_index;
};

class sarif_thread_flow_location : public sarif_object {
public:
  sarif_thread_flow_location(sarif_thread_flow &flow, int index)
      : m_thread_flow(flow), m_index(index)
  {
  }
  sarif_thread_flow &m_thread_flow;
  int m_index;
};

// Writes a message's tokens in SARIF's form: links as [text](url), quotes
// as plain quote texts, event ids as links to their thread-flow locations.
class sarif_token_writer : public token_writer {
public:
  explicit sarif_token_writer(sarif_builder &builder) : m_builder(builder) {}
  void print_tokens(pp_printer *pp, const token_list &tokens) override;

private:
  sarif_builder &m_builder;
};

// Collects the results, artifacts, rules and the invocation until the log is built. Copying is
// deleted because the token writer refers back to this object and several fields are owned
// pointers.
class sarif_builder {
public:
  sarif_builder(diag_context &context, line_map_set *line_maps, const char *main_input_name,
                bool formatted);
  ~sarif_builder();
  sarif_builder(const sarif_builder &) = delete;
  sarif_builder &operator=(const sarif_builder &) = delete;

  void on_report_diagnostic(diag_record *record, int requested_kind);
  void end_group();
  void emit_diagram(const diagnostic_diagram &diagram);
  // Builds the log; once per builder.
  sarif_log *flush_to_object();
  void flush_to_file(FILE *out);
  sarif_token_writer &get_token_writer() { return m_token_writer; }

  // The log's structure.
  sarif_artifact &get_or_create_artifact(const char *file_name, int role, bool embed_contents);
  sarif_artifact_location *make_artifact_location_object(const char *file_name);
  sarif_artifact_location *make_artifact_location_object(location_t loc);
  sarif_artifact_location *make_artifact_location_object_for_pwd();
  json::string *make_utc_timestamp();

  // Results.
  sarif_result *make_result_object(diag_record *record, int requested_kind, int index);
  void add_notification_for_ice(diag_record *record);
  sarif_message *make_message_object(const char *text);
  sarif_code_flow *make_code_flow_object(sarif_result &result, int index, const diag_path &path);
  sarif_fix *make_fix_object(const rich_location &richloc);
  sarif_reporting_descriptor_reference *
  make_reporting_descriptor_reference_object_for_cwe_id(int cwe);
  sarif_tool_component *make_cwe_taxonomy_object();
  char *make_sarif_url_for_event(int event_id);

  // Locations.
  sarif_location *make_location_object(sarif_location_manager &manager, rich_location &richloc,
                                       const logical_loc *logical, int role);
  sarif_location *make_location_object_for_event(sarif_location_manager &manager,
                                                 const diag_event &event, int role);
  sarif_location *make_location_object_for_site(sarif_location_manager &manager, location_t where,
                                                int role);
  sarif_physical_location *make_physical_location_object(location_t where, int role,
                                                         int column_override,
                                                         const rich_location *escaped);
  sarif_region *maybe_make_region_object(location_t where, int column_override);
  sarif_region *make_region_object_for_hint(const fixit_hint &hint);
  sarif_region *maybe_make_context_region_object(location_t where, const rich_location *escaped);
  // The column is worked out from an expanded location; m_tab_width is stored for column work.
  int get_sarif_column(const expanded_location &where);
  int get_sarif_end_column(const expanded_location &next, bool insertion);
  char *get_source_lines(const char *file, int first, int last, size_t *length);
  void add_any_include_chain(sarif_location_manager &manager, sarif_location &location,
                             location_t where);

  diag_context &m_context;
  pp_printer *m_printer;
  line_map_set *m_line_maps;
  // Starts false.
  bool m_seen_relative_path = false;
  int m_tab_width;

private:
  sarif_tool *make_tool_object();
  sarif_tool_component *make_driver_tool_component_object();
  char *rule_id_for(diag_record *record, int requested_kind);
  void add_related_message_location(sarif_location *location);
  sarif_multiformat_message_string *render_escaped_source(const rich_location &richloc);

  sarif_token_writer m_token_writer;
  sarif_invocation *m_invocation;  // owned until flushed
  json::array_node *m_results;     // owned until flushed
  // Null while no group is open.
  sarif_result *m_cur_group_result = nullptr;
  sarif_result *m_last_result = nullptr;  // the last finished result, owned by m_results
  hash_map<const char *, sarif_artifact *> m_artifacts;
  vec<const char *> m_artifact_order;
  // The rule-id strings are owned by the map, so they must be freed along with it.
  hash_map<const char *, bool> m_rule_ids;  // owns its keys
  json::array_node *m_rules;                // owned until flushed
  // CWE ids 0 and 1 cannot be keys.
  hash_map<int, bool, int_hash<int, 0, 1>> m_cwe_ids;
  bool m_formatted;
  // Results are numbered from 0.
  int m_next_result_index = 0;
  // Null when no code flow is being built.
  sarif_code_flow *m_current_code_flow = nullptr;

  // The token writer and the output format reach the builder's private fields, such as the current
  // code flow and the token writer itself.
  friend class sarif_token_writer;
  friend class sarif_output_format;
};

// The output formats.
class sarif_output_format : public diag_output_format {
public:
  sarif_output_format(diag_context &context, line_map_set *line_maps, const char *main_input_name,
                      bool formatted)
      : diag_output_format(context), m_builder(context, line_maps, main_input_name, formatted)
  {
  }
  ~sarif_output_format() override;
  void group_opened() override {}
  void group_closed() override { m_builder.end_group(); }
  void on_report_diagnostic(diag_record *record, int requested_kind) override
  {
    m_builder.on_report_diagnostic(record, requested_kind);
  }
  void show_diagram(const diagnostic_diagram &diagram) override { m_builder.emit_diagram(diagram); }
  void after_report(diag_record *) override {}
  sarif_builder &builder() { return m_builder; }

protected:
  sarif_builder m_builder;
};

class sarif_stream_format : public sarif_output_format {
public:
  sarif_stream_format(diag_context &context, line_map_set *line_maps, const char *main_input_name,
                      bool formatted, FILE *stream)
      : sarif_output_format(context, line_maps, main_input_name, formatted), m_stream(stream)
  {
  }
  // Flushes into the caller's stream without closing it; the stream stays the caller's.
  ~sarif_stream_format() override { m_builder.flush_to_file(m_stream); }
  // True only for stderr, so a stream format on any other stream leaves standard error to the
  // other output.
  bool owns_stderr_p() const override { return m_stream == stderr; }

private:
  FILE *m_stream;
};

class sarif_file_format : public sarif_output_format {
public:
  // Copies the base name; without one the file is "vorq.sarif".
  sarif_file_format(diag_context &context, line_map_set *line_maps, const char *main_input_name,
                    bool formatted, const char *base_name);
  ~sarif_file_format() override;
  // A file never takes standard error, even when the file cannot be opened.
  bool owns_stderr_p() const override { return false; }

private:
  char *m_base_name;
};

// The line maps must not be null.
void diagnostic_output_format_init_sarif_stderr(diag_context *context, line_map_set *line_maps,
                                                const char *main_input_name, bool formatted);
void diagnostic_output_format_init_sarif_file(diag_context *context, line_map_set *line_maps,
                                              const char *main_input_name, bool formatted,
                                              const char *base_name);
void diagnostic_output_format_init_sarif_stream(diag_context *context, line_map_set *line_maps,
                                                const char *main_input_name, bool formatted,
                                                FILE *stream);
