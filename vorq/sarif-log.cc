// The SARIF builder and the outer structure of the log: tool, invocation,
// artifacts, property bags.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/alloc.h"
#include "util/check.h"
#include "util/system.h"
#include "vorq-config.h"
#include "vorq/diagnostic-client-hooks.h"
#include "vorq/diagnostic-format-sarif.h"
#include "vorq/source-file-cache.h"
#include "vorq/vec.h"
#include "widths.h"

static const char *const sarif_schema_uri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// Indexed by role number in populate_roles, so entry i must be the text of role i; ROLE_COUNT
// sizes both this table and each artifact's role bitmap.
static const char *const role_texts[ROLE_COUNT] = {"analysisTarget", "debugOutputFile",
                                                   "resultFile", "scannedFile", "tracedFile"};

// Returns the existing "properties" member only when it is a JSON object, cast to a property bag;
// otherwise a fresh bag is created and set under that key.
sarif_property_bag &sarif_object::get_or_create_properties()
{
  json::node *existing = get("properties");
  if (existing && existing->get_kind() == json::JSON_OBJECT)
    return *static_cast<sarif_property_bag *>(existing);
  sarif_property_bag *bag = new sarif_property_bag();
  set("properties", bag);
  return *bag;
}

// ---------------------------------------------------------------------------
// The invocation.

sarif_invocation::sarif_invocation(sarif_builder &builder, char *const *argv)
    : m_notifications(new json::array_node())
{
  // A null argv leaves "arguments" out; otherwise argv must end with a null pointer, and each
  // argument is added in order as one string.
  if (argv) {
    json::array_node *arguments = new json::array_node();
    for (char *const *arg = argv; *arg; arg++)
      arguments->append_string(*arg);
    set("arguments", arguments);
  }
  // Without a working directory "workingDirectory" is left out; a name not starting with '/' gets
  // the PWD base id and sets the builder's flag for "originalUriBaseIds".
  if (get_working_dir())
    set("workingDirectory", builder.make_artifact_location_object(get_working_dir()));
  set("startTimeUtc", builder.make_utc_timestamp());
}

sarif_invocation::~sarif_invocation()
{
  // After prepare_to_flush this is null, because the array then belongs to the invocation object
  // itself, and deleting null does nothing.
  delete m_notifications;
}

void sarif_invocation::add_notification(json::object_node *notification)
{
  // Notifications can only be added before prepare_to_flush hands the array over and clears the
  // pointer.
  VQ_ASSERT(m_notifications);
  m_notifications->append(notification);
}

// Called once from flush_to_object; m_success may already be false from an internal-error
// notification, and counted errors or any fatal report clear it as well.
void sarif_invocation::prepare_to_flush(sarif_builder &builder)
{
  // A run that ended on a fatal error did not succeed either.
  if (errors_counted_p(&builder.m_context) || builder.m_context.m_kind_counts[kind_fatal] > 0)
    m_success = false;
  set_bool_value("executionSuccessful", m_success);
  set("toolExecutionNotifications", m_notifications);
  // Cleared because the invocation object now holds the array; the destructor would otherwise
  // delete it a second time.
  m_notifications = nullptr;
  // Client hooks add their properties before the end time is taken, so "endTimeUtc" is stamped
  // after all other flush work on the invocation.
  if (diag_client_hooks *hooks = builder.m_context.m_client_hooks)
    hooks->add_invocation_properties(this);
  set("endTimeUtc", builder.make_utc_timestamp());
}

// ---------------------------------------------------------------------------
// Artifacts.

sarif_artifact::sarif_artifact(const char *file_name)
    : m_file_name(file_name), m_roles(sbitmap_new(ROLE_COUNT))
{
  bitmap_zero_all(m_roles);
}

sarif_artifact::~sarif_artifact()
{
  free(m_roles);
}

void sarif_artifact::add_role(int role, bool embed_contents)
{
  // Include sites are listed, but a file seen only that way has no role.
  if (role == ROLE_SCANNED_FILE)
    return;
  // Embedding is sticky: once any call asks for contents they are embedded, but a scanned-file
  // call returns before this and never sets it.
  if (embed_contents)
    m_embed_contents = true;
  // An analysis target already covers being a result file, so the main input keeps just
  // "analysisTarget"; in the reverse order, result file first, both bits stay set.
  if (role == ROLE_RESULT_FILE && bitmap_bit_p(m_roles, ROLE_ANALYSIS_TARGET))
    return;
  bitmap_set_bit(m_roles, role);
}

// Runs at flush time; a file without embedding, with no content from the source cache, or whose
// bytes are not valid UTF-8 silently gets no "contents".
void sarif_artifact::populate_contents(sarif_builder &builder)
{
  if (!m_embed_contents)
    return;
  source_file_cache *cache = builder.m_context.m_source_cache;
  VQ_ASSERT(cache);
  byte_span content = cache->get_file_contents(m_file_name);
  if (!content || !cpp_valid_utf8_p(content.get_buffer(), content.length()))
    return;
  sarif_artifact_content *contents = new sarif_artifact_content();
  contents->set("text", new json::string(reinterpret_cast<const char *>(content.get_buffer()),
                                         content.length()));
  set("contents", contents);
}

// Emits roles in role-number order, not in the order they were added: bits 0 and 2 give
// ["analysisTarget", "resultFile"].
void sarif_artifact::populate_roles()
{
  if (bitmap_none_set_p(m_roles))
    return;
  json::array_node *roles = new json::array_node();
  for (int role = 0; role < ROLE_COUNT; role++)
    if (bitmap_bit_p(m_roles, role))
      roles->append_string(role_texts[role]);
  set("roles", roles);
}

// ---------------------------------------------------------------------------
// The builder.

sarif_builder::sarif_builder(diag_context &context, line_map_set *line_maps,
                             const char *main_input_name, bool formatted)
    : m_context(context), m_printer(context.m_printer), m_line_maps(line_maps),
      m_tab_width(context.m_tab_width), m_token_writer(*this), m_invocation(nullptr),
      m_results(new json::array_node()), m_rules(new json::array_node()), m_formatted(formatted)
{
  VQ_ASSERT(line_maps);
  // The invocation is made first, so "startTimeUtc" records when the builder was constructed; it
  // reads the argv the context saved.
  m_invocation = new sarif_invocation(*this, context.m_saved_argv);
  // The main input is registered before any report, so it is the first entry of the log's
  // artifacts array.
  get_or_create_artifact(main_input_name, ROLE_ANALYSIS_TARGET, false);
}

sarif_builder::~sarif_builder()
{
  VQ_ASSERT(!m_cur_group_result);
  // Frees the name copies rule_id_for stored as keys; the callback returns true to keep visiting.
  m_rule_ids.traverse([](const char *id, bool) {
    free(const_cast<char *>(id));
    return true;
  });
  delete m_rules;
  // The artifacts belong to the log once it was built.
  if (m_invocation) {
    // Reaching here means flush_to_object never ran (it clears m_invocation), so each artifact is
    // still the builder's to delete.
    for (const char *name : m_artifact_order)
      delete *m_artifacts.get(name);
  }
  m_artifact_order.discard_storage();
  delete m_results;
  delete m_invocation;
}

// One artifact per file name: a repeat lookup only merges the new role and embedding request into
// the artifact already there.
sarif_artifact &sarif_builder::get_or_create_artifact(const char *file_name, int role,
                                                      bool embed_contents)
{
  VQ_ASSERT(role >= 0 && role < ROLE_COUNT);
  if (sarif_artifact **found = m_artifacts.get(file_name)) {
    (*found)->add_role(role, embed_contents);
    return **found;
  }
  sarif_artifact *artifact = new sarif_artifact(file_name);
  artifact->add_role(role, embed_contents);
  m_artifacts.put(file_name, artifact);
  // This list fixes the order of the log's artifacts array, first registration first.
  m_artifact_order.safe_push(file_name);
  artifact->set("location", make_artifact_location_object(file_name));
  // The source language is asked for only when the artifact is created, and not for debug output
  // files, so a file first seen in that role never gets one even if it later becomes a result
  // file.
  if (role != ROLE_DEBUG_OUTPUT_FILE && m_context.m_client_hooks)
    if (const char *language = m_context.m_client_hooks->source_language_of(file_name))
      artifact->set_string_value("sourceLanguage", language);
  return *artifact;
}

// A file name as a URI reference: every byte but the unreserved characters,
// the sub-delimiters, '@' and the path separator is percent-encoded (a blank,
// '%', '[', non-ASCII bytes; ':' too, which would read as a scheme in a
// relative reference). An absolute name becomes a "file" URI.
static char *file_name_to_uri(const char *file_name, bool directory)
{
  static const char kept[] = "-._~!$&'()*+,;=@/";
  static const char hex[] = "0123456789ABCDEF";
  vec<char> uri;
  if (file_name[0] == '/')
    uri.safe_append("file://", 7);
  for (const char *p = file_name; *p; p++) {
    unsigned char c = *p;
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || strchr(kept, c)) {
      uri.safe_push(char(c));
    } else {
      // Each other byte prints as '%' and two upper-case hex digits, high nibble first, so ':'
      // (0x3A) becomes "%3A".
      uri.safe_push('%');
      uri.safe_push(hex[c >> 4]);
      uri.safe_push(hex[c & 15]);
    }
  }
  // A directory URI always ends in '/', and an empty directory name becomes "/", which the
  // assertions in make_artifact_location_object_for_pwd rely on.
  if (directory && (uri.is_empty() || uri.last() != '/'))
    uri.safe_push('/');
  return release_as_string(uri);
}

sarif_artifact_location *sarif_builder::make_artifact_location_object(const char *file_name)
{
  sarif_artifact_location *result = new sarif_artifact_location();
  char *uri = file_name_to_uri(file_name, false);
  result->set_string_value("uri", uri);
  free(uri);
  // Relative names are resolved against the PWD base id, and the flag makes flush_to_object add
  // "originalUriBaseIds" holding the working directory.
  if (file_name[0] != '/') {
    result->set_string_value("uriBaseId", "PWD");
    m_seen_relative_path = true;
  }
  return result;
}

sarif_artifact_location *sarif_builder::make_artifact_location_object_for_pwd()
{
  sarif_artifact_location *result = new sarif_artifact_location();
  const char *dir = get_working_dir();
  // Without a known working directory the PWD entry is an empty location object.
  if (!dir)
    return result;
  char *uri = file_name_to_uri(dir, true);
  size_t uri_len = strlen(uri);
  VQ_ASSERT(uri_len > 0);
  VQ_ASSERT(uri[uri_len - 1] == '/');
  result->set_string_value("uri", uri);
  free(uri);
  return result;
}

json::string *sarif_builder::make_utc_timestamp()
{
  time_t now = time(nullptr);
  struct tm parts;
  char text[255];
  if (!gmtime_r(&now, &parts))
    memset(&parts, 0, sizeof parts);
  // tm_year counts from 1900 and tm_mon from zero, hence the offsets; the text is second-precision
  // UTC ending in 'Z'.
  snprintf(text, sizeof text, "%04i-%02i-%02iT%02i:%02i:%02iZ", parts.tm_year + 1900,
           parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return new json::string(text);
}

// Gathers the components of the client's plug-ins.
class plugin_component_collector : public plugin_visitor {
public:
  void on_plugin(const plugin_info &plugin) override
  {
    sarif_tool_component *component = new sarif_tool_component();
    if (plugin.plugin_short_name())
      component->set_string_value("name", plugin.plugin_short_name());
    if (plugin.plugin_full_name())
      component->set_string_value("fullName", plugin.plugin_full_name());
    if (plugin.plugin_version())
      component->set_string_value("version", plugin.plugin_version());
    // The array is made on the first plugin, so a client with none leaves it null and
    // make_tool_object sets no "extensions".
    if (!m_extensions)
      m_extensions = new json::array_node();
    m_extensions->append(component);
  }
  json::array_node *m_extensions = nullptr;
};

static const tool_info *client_tool_info(diag_context &context)
{
  return context.m_client_hooks ? context.m_client_hooks->tool_version_info() : nullptr;
}

sarif_tool_component *sarif_builder::make_driver_tool_component_object()
{
  sarif_tool_component *driver = new sarif_tool_component();
  const tool_info *info = client_tool_info(m_context);
  const char *name = info ? info->tool_name() : nullptr;
  // A tool component needs a name: without one from the client, the
  // program's own name and version stand in.
  if (!name) {
    name = diagnostic_program_name() ? diagnostic_program_name() : "vorq";
    driver->set_string_value("name", name);
    driver->set_string_value("version", VORQ_VERSION);
    // The rules array moves into the driver on both branches and the pointer is cleared so the
    // destructor skips it; every rule must be added before this call.
    driver->set("rules", m_rules);
    m_rules = nullptr;
    return driver;
  }
  driver->set_string_value("name", name);
  // The full name and URL come back as strings this code frees once they are set, while the
  // version string is not freed.
  if (char *full_name = info->tool_full_name()) {
    driver->set_string_value("fullName", full_name);
    free(full_name);
  }
  if (const char *version = info->tool_version())
    driver->set_string_value("version", version);
  if (char *url = info->tool_url()) {
    driver->set_string_value("informationUri", url);
    free(url);
  }
  driver->set("rules", m_rules);
  m_rules = nullptr;
  return driver;
}

sarif_tool *sarif_builder::make_tool_object()
{
  sarif_tool *tool = new sarif_tool();
  tool->set("driver", make_driver_tool_component_object());
  if (const tool_info *info = client_tool_info(m_context)) {
    plugin_component_collector collector;
    info->visit_plugins(collector);
    if (collector.m_extensions)
      tool->set("extensions", collector.m_extensions);
  }
  return tool;
}

// Builds the whole log once: it moves the invocation, rules and results into new objects and
// clears the builder's pointers, so a second call trips the assertion on m_invocation.
sarif_log *sarif_builder::flush_to_object()
{
  VQ_ASSERT(m_invocation);
  m_invocation->prepare_to_flush(*this);
  sarif_log *log = new sarif_log();
  log->set_string_value("$schema", sarif_schema_uri);
  log->set_string_value("version", "2.1.0");
  sarif_run *run = new sarif_run();
  run->set("tool", make_tool_object());
  if (sarif_tool_component *taxonomy = make_cwe_taxonomy_object()) {
    json::array_node *taxonomies = new json::array_node();
    taxonomies->append(taxonomy);
    run->set("taxonomies", taxonomies);
  }
  json::array_node *invocations = new json::array_node();
  invocations->append(m_invocation);
  m_invocation = nullptr;
  run->set("invocations", invocations);
  json::array_node *artifacts = new json::array_node();
  for (const char *name : m_artifact_order) {
    sarif_artifact *artifact = *m_artifacts.get(name);
    // Contents and roles are filled in only now, after every report has had its chance to add
    // roles or ask for embedding.
    artifact->populate_contents(*this);
    artifact->populate_roles();
    artifacts->append(artifact);
  }
  if (m_seen_relative_path) {
    json::object_node *bases = new json::object_node();
    bases->set("PWD", make_artifact_location_object_for_pwd());
    run->set("originalUriBaseIds", bases);
  }
  run->set("artifacts", artifacts);
  run->set("results", m_results);
  m_results = nullptr;
  // Cleared so a diagram emitted after the flush finds no closed result to attach to.
  m_last_result = nullptr;
  json::array_node *runs = new json::array_node();
  runs->append(run);
  log->set("runs", runs);
  return log;
}

void sarif_builder::flush_to_file(FILE *out)
{
  // The log holds everything flush moved out of the builder, so deleting it after writing is the
  // last step; a newline ends the output.
  sarif_log *log = flush_to_object();
  log->write_to_stream(out, m_formatted);
  fputc('\n', out);
  delete log;
}
