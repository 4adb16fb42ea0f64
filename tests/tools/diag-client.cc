// A stand-in for a compiler proper's use of the diagnostics: it maps real
// source files into a line table and emits reports at locations in them,
// with ranges, labels and fix-it hints, through the diagnostics' output on
// standard error. Tests run it; it is never installed.
//
// Usage: diag-client WORD...
// The words are read from left to right. Settings start with "--" and hold
// from where they stand; every other word is a step with a fixed number of
// operands. A report step starts a report; the steps after it add to it; the
// report is emitted when the next one starts and at the end.
//
// Settings:
//   --range-bits=N (before the first file)  --no-quote  --line-numbers
//   --labels  --min-margin=N  --width=N  --ruler  --event-links
//   --colorize-source  --color  --highlight-colors  --escape=unicode|bytes
//   --carets=ABC  --tab-width=N  --columns (show columns in report prefixes)
//   --charset=none|ascii|unicode|emoji
//   --main-input=NAME --output-base=BASE --no-json-formatting (before --format=)
//   --format=text|json|json-stderr|json-file|sarif-stderr|sarif-file
//                         install that output format now
//   --werror  --max-errors=N  --first-column=N  --byte-columns
//   --save-argv           record the command line for the structured formats
//   --client-hooks        describe the client (name, version, a plug-in,
//                         languages, a current function) to the formats
//   --format-messages     messages are formats taking the "arg" operands
//   --option-manager      options N are named "-Wdemo-N" with a documentation URL
//   --path-format=none|separate-events|inline-events  --path-depths
//                         how the text format prints paths
// Steps (LOC is LINE:COL, START-FINISH or START-FINISH@CARET with points
// LINE:COL in the current file, or 0 for none, or "builtin", or @N for the
// token of the N-th expansion):
//   file PATH             map the file's lines; later locations are in it
//   lines PATH N          map N lines of PATH without reading it
//   error|warning|note|pedwarn|permerror LOC MESSAGE
//   range LOC             a further range with a caret
//   range-no-caret LOC    a further range, underlined only
//   lines-only LOC        a further range whose line is only shown
//   label TEXT            the label of the last range
//   color NAME            the highlight colour of the last range
//   insert-before LOC TEXT, insert-after LOC TEXT, replace LOC TEXT,
//   remove LOC            fix-it hints
//   escape                print this report's source escaped
//   column-override N     the primary location's column as shown
//   nearby LOC, nearby-restricted LOC
//                         a further range if a quote would show it
//   fatal|sorry|ice LOC MESSAGE
//                         a fatal error, a sorry, an internal error
//   include PATH LOC      map PATH as included at LOC of the current file
//   begin-group, end-group
//                         reports in between form one group
//   cwe N                 the report's CWE id
//   arg TEXT, event-arg N the next argument of a message format: a text,
//                         or event N (from 1)
//   thread NAME           later events run in a new thread of that name
//   event LOC DEPTH TEXT  a further event of the report's path
//   event-function NAME   the function of the last event
//   event-meaning V N P   the verb, noun and property numbers of the last event
//   event-link N          the last event's text is a format naming event N
//   path                  the report carries a path, even one without events
//   option N              the report belongs to option N (with --option-manager)
//   diagram ALT TEXT      after the report, a one-row diagram of TEXT
//   expand NAME USE SPELLING DEFINITION
//                         a one-token expansion of macro NAME used at USE,
//                         its token spelled at SPELLING, taken from the
//                         macro's definition at DEFINITION
//   links                 the last event links to the next one
// A report at a location inside an expansion is followed by notes naming the
// macros it came through.
// Exit status: 1 when an error was reported or the requested output was
// lost, 2 for a bad command line, else 0 (fatal and internal errors end the
// program their own way).

#include <cerrno>
#include <cstdarg>
#include <new>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "line-map.h"
#include "rich-location.h"
#include "vorq/diagnostic-client-hooks.h"
#include "vorq/diagnostic-path.h"
#include "vorq/diagnostic-show-locus.h"
#include "vorq/diagnostic-text.h"
#include "vorq/diagnostic.h"
#include "vorq/json.h"
#include "vorq/diagnostic-diagram.h"
#include "vorq/text-art/canvas.h"
#include "vorq/input.h"

namespace {

[[noreturn]] void usage_error(const char *what, const char *word)
{
  fprintf(stderr, "diag-client: %s '%s'\n", what, word);
  exit(2);
}

int parse_int(const char *text, const char *word)
{
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
    usage_error("bad number in", word);
  return int(value);
}

// A label with a fixed text that outlives the report.
class fixed_label : public source_label {
public:
  explicit fixed_label(std::string text) : m_text(std::move(text)) {}
  label_string get_text(int) const override { return label_string::borrow(m_text.c_str()); }
  const label_edges *get_edge_info(int) const override { return nullptr; }

private:
  std::string m_text;
};

// A function an event happens in.
class client_function : public logical_loc {
public:
  explicit client_function(std::string name) : m_name(std::move(name)) {}
  const char *short_name() const override { return m_name.c_str(); }
  const char *qualified_name() const override { return m_name.c_str(); }
  const char *decorated_name() const override { return nullptr; }
  int logical_kind() const override { return LOGICAL_LOC_FUNCTION; }
  label_string name_for_path() const override { return label_string::borrow(m_name.c_str()); }

private:
  std::string m_name;
};

class client_thread : public diag_thread {
public:
  explicit client_thread(std::string name) : m_name(std::move(name)) {}
  label_string thread_name(bool) const override { return label_string::borrow(m_name.c_str()); }

private:
  std::string m_name;
};

class client_event : public diag_event {
public:
  client_event(location_t loc, int depth, std::string text, int thread)
    : m_loc(loc), m_depth(depth), m_text(std::move(text)), m_thread(thread)
  {
  }
  location_t event_location() const override { return m_loc; }
  int stack_depth() const override { return m_depth; }
  // A linked text is formatted the way a compiler formats one, so that the
  // output format decides how the event number reads.
  label_string description_text(bool) const override
  {
    if (m_link < 0)
      return label_string::borrow(m_text.c_str());
    pp_printer pp(*active_diag_context->m_printer);
    pp_print_fmt(&pp, m_text.c_str(), &m_link);
    return label_string::take(strdup(pp_formatted_text(&pp)));
  }
  const logical_loc *event_logical_location() const override
  {
    return m_function.empty() ? nullptr : &m_logical;
  }
  event_meaning get_meaning() const override { return m_meaning; }
  bool links_to_next_p() const override { return m_links; }
  int event_thread_id() const override { return m_thread; }

  std::string m_function;
  client_function m_logical{""};
  event_meaning m_meaning;
  int m_link = -1;
  bool m_links = false;

private:
  location_t m_loc;
  int m_depth;
  std::string m_text;
  int m_thread;
};

class client_path : public diag_path {
public:
  int num_events() const override { return int(m_events.size()); }
  const diag_event &event_at(int index) const override { return m_events[size_t(index)]; }
  int thread_count() const override { return int(m_threads.size()); }
  const diag_thread &thread_at(int index) const override { return m_threads[size_t(index)]; }
  bool events_in_same_function_p(int a, int b) const override
  {
    return m_events[size_t(a)].m_function == m_events[size_t(b)].m_function;
  }

  std::deque<client_event> m_events;
  std::deque<client_thread> m_threads;
};

// Names every option after its number.
class client_option_manager : public diag_option_manager {
public:
  bool option_on_p(int) const override { return true; }
  char *option_display_name(int option_id, int, int) const override
  {
    return option_id > 0 ? strdup(("-Wdemo-" + std::to_string(option_id)).c_str()) : nullptr;
  }
  char *option_doc_url(int option_id) const override
  {
    return strdup(("https://docs.example/demo-" + std::to_string(option_id)).c_str());
  }
};

class client_plugin : public plugin_info {
public:
  const char *plugin_short_name() const override { return "demo-plugin"; }
  const char *plugin_full_name() const override { return "demo-plugin 1.0"; }
  const char *plugin_version() const override { return "1.0"; }
};

class client_tool : public tool_info {
public:
  const char *tool_name() const override { return "diag-client"; }
  char *tool_full_name() const override { return strdup("diag-client 1.2.3"); }
  const char *tool_version() const override { return "1.2.3"; }
  char *tool_url() const override { return strdup("https://tools.example/diag-client"); }
  void visit_plugins(plugin_visitor &visitor) const override
  {
    client_plugin plugin;
    visitor.on_plugin(plugin);
  }
};

class client_hooks : public diag_client_hooks {
public:
  const tool_info *tool_version_info() const override { return &m_tool; }
  const logical_loc *current_logical_location() const override { return &m_function; }
  const char *source_language_of(const char *) const override { return "c"; }
  void add_invocation_properties(json::object_node *invocation) const override
  {
    json::object_node *bag = new json::object_node();
    bag->set_string_value("diag-client/mode", "test");
    invocation->set("properties", bag);
  }

private:
  client_tool m_tool;
  client_function m_function{"current_fn"};
};

// One step of a report, replayed in order when the report is emitted (so
// that a label or colour given after a range belongs to it).
struct report_op {
  enum op_kind { PRIMARY, RANGE, NEARBY, INSERT_BEFORE, INSERT_AFTER, REPLACE, REMOVE };
  op_kind kind;
  location_t loc;
  range_display display;
  bool restrict_to_shown;
  std::string text;
  const fixed_label *label;
  std::string color;
};

class client {
public:
  client();
  ~client();
  void run(int argc, char **argv);

private:
  struct step {
    const char *name;
    int operands;
    void (client::*handler)(char **operands);
  };
  struct setting {
    const char *name;  // with "=" when it takes a value
    void (client::*handler)(const char *value, const char *word);
  };
  static const step steps[];
  static const setting settings[];

  void apply_setting(const char *word);
  location_t parse_point(const char *text, const char *word);
  location_t parse_loc(const char *text);
  void add_op(const char *word, report_op::op_kind kind, const char *loc, const char *text,
              range_display display = RANGE_WITH_CARET, bool restrict_to_shown = false);
  report_op &last_range(const char *word);
  void emit();
  void map_file(const char *path, uint32_t lines, unsigned widest);

  // Steps.
  void file_step(char **operands);
  void lines_step(char **operands);
  void report_step(char **operands);
  void range_step(char **o) { add_op("range", report_op::RANGE, o[0], "", RANGE_WITH_CARET); }
  void range_no_caret_step(char **o)
  {
    add_op("range-no-caret", report_op::RANGE, o[0], "", RANGE_NO_CARET);
  }
  void lines_only_step(char **o) { add_op("lines-only", report_op::RANGE, o[0], "", LINES_ONLY); }
  void label_step(char **operands);
  void color_step(char **operands) { last_range("color").color = operands[0]; }
  void insert_before_step(char **o)
  {
    add_op("insert-before", report_op::INSERT_BEFORE, o[0], o[1]);
  }
  void insert_after_step(char **o) { add_op("insert-after", report_op::INSERT_AFTER, o[0], o[1]); }
  void replace_step(char **o) { add_op("replace", report_op::REPLACE, o[0], o[1]); }
  void remove_step(char **o) { add_op("remove", report_op::REMOVE, o[0], ""); }
  void escape_step(char **);
  void column_override_step(char **operands);
  void nearby_step(char **o) { add_op("nearby", report_op::NEARBY, o[0], "", RANGE_NO_CARET); }
  void nearby_restricted_step(char **o)
  {
    add_op("nearby-restricted", report_op::NEARBY, o[0], "", RANGE_NO_CARET, true);
  }
  void include_step(char **operands);
  void begin_group_step(char **);
  void end_group_step(char **);
  void cwe_step(char **operands);
  void arg_step(char **operands);
  void event_arg_step(char **operands);
  void thread_step(char **operands);
  void event_step(char **operands);
  void event_function_step(char **operands);
  void event_meaning_step(char **operands);
  void event_link_step(char **operands);
  void option_step(char **operands);
  void diagram_step(char **operands);
  void path_step(char **)
  {
    need_report("path");
    m_has_path = true;
  }
  void expand_step(char **operands);
  void links_step(char **) { last_event("links").m_links = true; }
  void need_report(const char *word);
  client_event &last_event(const char *word);

  // Settings.
  void set_range_bits(const char *value, const char *word);
  void set_quote_flag(const char *, const char *word);
  void set_color(const char *, const char *);
  void set_highlight_colors(const char *, const char *);
  void set_columns(const char *, const char *);
  void set_int(const char *value, const char *word);
  void set_escape(const char *value, const char *word);
  void set_carets(const char *value, const char *word);
  void set_charset(const char *value, const char *word);
  void set_text(const char *value, const char *word);
  void set_format(const char *value, const char *word);
  void set_flag(const char *, const char *word);
  void set_save_argv(const char *, const char *);
  void set_client_hooks(const char *, const char *);
  void set_option_manager(const char *, const char *);
  void set_path_format(const char *value, const char *word);
  void set_path_depths(const char *, const char *);

  int m_argc = 0;
  char **m_argv = nullptr;
  std::string m_main_input;
  bool m_have_base = false;
  std::string m_output_base;
  bool m_json_formatting = true;
  bool m_format_messages = false;

  line_map_set m_lines;
  bool m_mapped = false;
  const char *m_file = nullptr;  // the current file, as the maps hold it
  std::deque<std::string> m_paths;
  std::deque<fixed_label> m_labels;
  // The names of expanded macros, each read through its first word.
  std::deque<const char *> m_macro_names;
  std::vector<location_t> m_expansions;
  // The report being described.
  bool m_in_report = false;
  int m_kind = kind_error;
  const char *m_message = nullptr;
  std::vector<report_op> m_ops;
  bool m_escape = false;
  int m_column_override = 0;
  diag_metadata m_metadata;
  bool m_has_metadata = false;
  // Arguments of a message format: texts, or event numbers.
  std::deque<std::string> m_arg_texts;
  std::deque<int> m_arg_events;
  std::vector<const void *> m_args;
  client_path m_path;
  bool m_has_path = false;
  int m_thread = 0;
  int m_option = 0;
};

const client::step client::steps[] = {
    {"file", 1, &client::file_step},
    {"lines", 2, &client::lines_step},
    {"error", 2, &client::report_step},
    {"warning", 2, &client::report_step},
    {"note", 2, &client::report_step},
    {"pedwarn", 2, &client::report_step},
    {"permerror", 2, &client::report_step},
    {"range", 1, &client::range_step},
    {"range-no-caret", 1, &client::range_no_caret_step},
    {"lines-only", 1, &client::lines_only_step},
    {"label", 1, &client::label_step},
    {"color", 1, &client::color_step},
    {"insert-before", 2, &client::insert_before_step},
    {"insert-after", 2, &client::insert_after_step},
    {"replace", 2, &client::replace_step},
    {"remove", 1, &client::remove_step},
    {"escape", 0, &client::escape_step},
    {"column-override", 1, &client::column_override_step},
    {"nearby", 1, &client::nearby_step},
    {"nearby-restricted", 1, &client::nearby_restricted_step},
    {"fatal", 2, &client::report_step},
    {"sorry", 2, &client::report_step},
    {"ice", 2, &client::report_step},
    {"include", 2, &client::include_step},
    {"begin-group", 0, &client::begin_group_step},
    {"end-group", 0, &client::end_group_step},
    {"cwe", 1, &client::cwe_step},
    {"arg", 1, &client::arg_step},
    {"event-arg", 1, &client::event_arg_step},
    {"thread", 1, &client::thread_step},
    {"event", 3, &client::event_step},
    {"event-function", 1, &client::event_function_step},
    {"event-meaning", 3, &client::event_meaning_step},
    {"event-link", 1, &client::event_link_step},
    {"path", 0, &client::path_step},
    {"option", 1, &client::option_step},
    {"diagram", 2, &client::diagram_step},
    {"expand", 4, &client::expand_step},
    {"links", 0, &client::links_step},
};

const client::setting client::settings[] = {
    {"--range-bits=", &client::set_range_bits},
    {"--no-quote", &client::set_quote_flag},
    {"--line-numbers", &client::set_quote_flag},
    {"--labels", &client::set_quote_flag},
    {"--ruler", &client::set_quote_flag},
    {"--event-links", &client::set_quote_flag},
    {"--colorize-source", &client::set_quote_flag},
    {"--color", &client::set_color},
    {"--highlight-colors", &client::set_highlight_colors},
    {"--columns", &client::set_columns},
    {"--min-margin=", &client::set_int},
    {"--width=", &client::set_int},
    {"--tab-width=", &client::set_int},
    {"--escape=", &client::set_escape},
    {"--carets=", &client::set_carets},
    {"--charset=", &client::set_charset},
    {"--main-input=", &client::set_text},
    {"--output-base=", &client::set_text},
    {"--no-json-formatting", &client::set_flag},
    {"--format=", &client::set_format},
    {"--werror", &client::set_flag},
    {"--max-errors=", &client::set_int},
    {"--first-column=", &client::set_int},
    {"--byte-columns", &client::set_flag},
    {"--format-messages", &client::set_flag},
    {"--save-argv", &client::set_save_argv},
    {"--client-hooks", &client::set_client_hooks},
    {"--option-manager", &client::set_option_manager},
    {"--path-format=", &client::set_path_format},
    {"--path-depths", &client::set_path_depths},
};

// Options 1 to option_count - 1 exist for the option step.
const int option_count = 100;

struct kind_name {
  const char *name;
  int kind;
};

const kind_name report_kinds[] = {
    {"error", kind_error},     {"warning", kind_warning},     {"note", kind_note},
    {"pedwarn", kind_pedwarn}, {"permerror", kind_permerror}, {"fatal", kind_fatal},
    {"sorry", kind_sorry},     {"ice", kind_ice},
};

// After the quote, the macros a report's location came through, as a
// compiler proper reports them.
void finish_with_macro_notes(text_output_format *format, diag_record *record, int kind)
{
  pp_printer *pp = format->m_context.m_printer;
  char *prefix = pp_release_prefix(pp);
  plain_text_finalizer(format, record, kind);
  macro_notes_finalizer(format, record);
  pp_replace_prefix(pp, prefix);
}

client::client()
{
  line_map_set_init(&m_lines, BUILTINS_LOCATION);
  line_table = &m_lines;
  set_diagnostic_program_name("diag-client");
  init_context(active_diag_context, option_count);
  active_diag_context->m_quote_options.m_enabled = true;
  active_diag_context->text_finalizer_hook = finish_with_macro_notes;
}

void client::set_path_format(const char *value, const char *word)
{
  static const kind_name styles[] = {{"none", PATH_STYLE_NONE},
                                     {"separate-events", PATH_STYLE_SEPARATE_EVENTS},
                                     {"inline-events", PATH_STYLE_INLINE_EVENTS}};
  for (const kind_name &style : styles)
    if (strcmp(style.name, value) == 0) {
      active_diag_context->m_path_style = style.kind;
      return;
    }
  usage_error("unknown path format in", word);
}

void client::set_path_depths(const char *, const char *)
{
  active_diag_context->m_print_path_depths = true;
}

void client::expand_step(char **operands)
{
  location_t use = parse_loc(operands[1]);
  location_t spelling = parse_loc(operands[2]);
  location_t definition = parse_loc(operands[3]);
  m_macro_names.push_back(operands[0]);
  const macro_map *map = linemap_add_macro_map(
      &m_lines, reinterpret_cast<ident_node *>(&m_macro_names.back()), use, 1);
  if (!map)
    usage_error("no room for the expansion of", operands[0]);
  m_expansions.push_back(linemap_add_macro_token(map, 0, spelling, definition));
}

client::~client()
{
  if (active_diag_context->m_printer)
    finish_context(active_diag_context);
  line_table = nullptr;
  for (uint32_t i = 0; i < m_lines.macro_maps.used; i++)
    free(m_lines.macro_maps.maps[i].macro_locations);
  free(m_lines.macro_maps.maps);
  free(m_lines.ordinary_maps.maps);
  free(m_lines.adhoc.entries);
}

void client::run(int argc, char **argv)
{
  m_argc = argc;
  m_argv = argv;
  for (int i = 1; i < argc;) {
    const char *word = argv[i];
    if (strncmp(word, "--", 2) == 0) {
      apply_setting(word);
      i++;
      continue;
    }
    const step *found = nullptr;
    for (const step &s : steps)
      if (strcmp(s.name, word) == 0)
        found = &s;
    if (!found)
      usage_error("unknown step", word);
    if (i + found->operands >= argc)
      usage_error("missing operands of", word);
    (this->*found->handler)(argv + i + 1);
    i += 1 + found->operands;
  }
  emit();
}

void client::apply_setting(const char *word)
{
  for (const setting &s : settings) {
    size_t len = strlen(s.name);
    bool takes_value = s.name[len - 1] == '=';
    if (takes_value ? strncmp(word, s.name, len) == 0 : strcmp(word, s.name) == 0) {
      (this->*s.handler)(takes_value ? word + len : nullptr, word);
      return;
    }
  }
  usage_error("unknown setting", word);
}

void client::set_range_bits(const char *value, const char *word)
{
  if (m_mapped)
    usage_error("range bits come before the first file:", word);
  int bits = parse_int(value, word);
  if (bits < 0 || bits > 8)
    usage_error("range bits out of range in", word);
  m_lines.range_bits_default = unsigned(bits);
}

// The quoting switches that a word turns on or off.
struct quote_flag {
  const char *name;
  bool quote_options::*member;
  bool value;
};

const quote_flag quote_flags[] = {
    {"--no-quote", &quote_options::m_enabled, false},
    {"--line-numbers", &quote_options::m_show_line_numbers, true},
    {"--labels", &quote_options::m_show_labels, true},
    {"--ruler", &quote_options::m_show_ruler, true},
    {"--event-links", &quote_options::m_show_event_links, true},
    {"--colorize-source", &quote_options::m_colorize_source, true},
};

void client::set_quote_flag(const char *, const char *word)
{
  for (const quote_flag &flag : quote_flags)
    if (strcmp(flag.name, word) == 0)
      active_diag_context->m_quote_options.*flag.member = flag.value;
}

void client::set_color(const char *, const char *)
{
  init_diagnostic_colors(active_diag_context, COLOUR_ALWAYS);
}

void client::set_highlight_colors(const char *, const char *)
{
  active_diag_context->m_printer->m_highlight_colors = true;
}

void client::set_columns(const char *, const char *)
{
  active_diag_context->m_print_column = true;
}

void client::set_int(const char *value, const char *word)
{
  int n = parse_int(value, word);
  diag_context *context = active_diag_context;
  if (strncmp(word, "--min-margin=", 13) == 0)
    context->m_quote_options.m_min_margin_width = n;
  else if (strncmp(word, "--width=", 8) == 0)
    context->m_quote_options.m_width = n;
  else if (strncmp(word, "--max-errors=", 13) == 0)
    context->m_error_limit = n;
  else if (strncmp(word, "--first-column=", 15) == 0)
    context->m_first_column = n;
  else if (n > 0)
    context->m_tab_width = n;
  else
    usage_error("tab width must be positive in", word);
}

void client::set_escape(const char *value, const char *word)
{
  if (strcmp(value, "unicode") == 0)
    active_diag_context->m_escape_style = ESCAPE_STYLE_UNICODE;
  else if (strcmp(value, "bytes") == 0)
    active_diag_context->m_escape_style = ESCAPE_STYLE_BYTES;
  else
    usage_error("unknown escape style in", word);
}

void client::set_carets(const char *value, const char *word)
{
  if (strlen(value) != 3)
    usage_error("three caret characters are needed in", word);
  memcpy(active_diag_context->m_quote_options.m_carets, value, 3);
}

void client::set_charset(const char *value, const char *word)
{
  static const kind_name charsets[] = {{"none", ART_CHARSET_NONE},
                                       {"ascii", ART_CHARSET_ASCII},
                                       {"unicode", ART_CHARSET_UNICODE},
                                       {"emoji", ART_CHARSET_EMOJI}};
  for (const kind_name &c : charsets)
    if (strcmp(c.name, value) == 0) {
      set_text_art_charset(active_diag_context, c.kind);
      return;
    }
  usage_error("unknown charset in", word);
}

void client::set_text(const char *value, const char *word)
{
  if (strncmp(word, "--main-input=", 13) == 0) {
    m_main_input = value;
  } else {
    m_have_base = true;
    m_output_base = value;
  }
}

void client::set_flag(const char *, const char *word)
{
  if (strcmp(word, "--no-json-formatting") == 0)
    m_json_formatting = false;
  else if (strcmp(word, "--werror") == 0)
    active_diag_context->m_werror_all = true;
  else if (strcmp(word, "--byte-columns") == 0)
    active_diag_context->m_column_measure = COLUMN_UNIT_BYTE;
  else
    m_format_messages = true;
}

void client::set_format(const char *value, const char *word)
{
  static const kind_name formats[] = {
      {"text", OUTPUT_FORMAT_TEXT},
      {"json", OUTPUT_FORMAT_JSON_STDERR},
      {"json-stderr", OUTPUT_FORMAT_JSON_STDERR},
      {"json-file", OUTPUT_FORMAT_JSON_FILE},
      {"sarif-stderr", OUTPUT_FORMAT_SARIF_STDERR},
      {"sarif-file", OUTPUT_FORMAT_SARIF_FILE},
  };
  emit();
  for (const kind_name &f : formats)
    if (strcmp(f.name, value) == 0) {
      // A compiler proper names its main input; here the first mapped file,
      // unless the command line names one.
      const char *main_input = !m_main_input.empty() ? m_main_input.c_str()
                               : m_paths.empty()     ? "main.c"
                                                     : m_paths.front().c_str();
      diagnostic_output_format_init(active_diag_context, main_input,
                                    m_have_base ? m_output_base.c_str() : nullptr, f.kind,
                                    m_json_formatting);
      return;
    }
  usage_error("unknown format in", word);
}

void client::set_save_argv(const char *, const char *)
{
  install_saved_argv(active_diag_context, m_argv);
}

void client::set_client_hooks(const char *, const char *)
{
  install_client_hooks(active_diag_context, new client_hooks());
}

void client::set_option_manager(const char *, const char *)
{
  install_option_manager(active_diag_context, new client_option_manager(), 0);
}

void client::map_file(const char *path, uint32_t lines, unsigned widest)
{
  m_paths.push_back(path);
  m_file = m_paths.back().c_str();
  m_mapped = true;
  // Room for columns past the end of the text, as fix-its use.
  unsigned hint = widest + 2 < 100 ? 100 : widest + 2;
  const ordinary_map *map = linemap_add(&m_lines, LC_ENTER, 0, m_file, 1);
  // Each file stands on its own unless an include step says otherwise.
  linemap_set_includer(&m_lines, map->start_location, 0);
  for (uint32_t line = 1; line <= lines; line++)
    linemap_line_start(&m_lines, line, hint);
  linemap_position_for_column(&m_lines, hint - 1);
}

void client::file_step(char **operands)
{
  FILE *stream = fopen(operands[0], "rb");
  if (!stream) {
    fprintf(stderr, "diag-client: cannot open '%s': %s\n", operands[0], strerror(errno));
    exit(2);
  }
  uint32_t lines = 1;
  unsigned width = 0, widest = 0;
  for (int c; (c = getc(stream)) != EOF;) {
    if (c == '\n') {
      lines++;
      width = 0;
    } else if (++width > widest) {
      widest = width;
    }
  }
  fclose(stream);
  map_file(operands[0], lines, widest);
}

void client::lines_step(char **operands)
{
  int lines = parse_int(operands[1], operands[1]);
  if (lines < 1)
    usage_error("bad line count", operands[1]);
  map_file(operands[0], uint32_t(lines), 80);
}

location_t client::parse_point(const char *text, const char *word)
{
  char *colon;
  long line = strtol(text, &colon, 10);
  if (colon == text || *colon != ':' || line < 1)
    usage_error("bad location", word);
  char *end;
  long column = strtol(colon + 1, &end, 10);
  if (end == colon + 1 || (*end != '\0' && *end != '-' && *end != '@') || column < 0 ||
      column > 100000)
    usage_error("bad location", word);
  if (!m_file)
    usage_error("no file is mapped for", word);
  // The file's maps may split it; the last one starting at or before the
  // line holds it.
  const ordinary_map *map = nullptr;
  for (uint32_t i = 0; i < m_lines.ordinary_maps.used; i++) {
    const ordinary_map *candidate = LINEMAPS_ORDINARY_MAP_AT(&m_lines, i);
    if (candidate->file_name == m_file && candidate->first_line <= uint32_t(line))
      map = candidate;
  }
  return linemap_position_for_line_and_column(&m_lines, map, uint32_t(line), unsigned(column));
}

location_t client::parse_loc(const char *text)
{
  if (strcmp(text, "0") == 0)
    return NO_LOCATION;
  if (strcmp(text, "builtin") == 0)
    return BUILTINS_LOCATION;
  if (text[0] == '@') {
    int n = parse_int(text + 1, text);
    if (n < 1 || size_t(n) > m_expansions.size())
      usage_error("no such expansion", text);
    return m_expansions[size_t(n) - 1];
  }
  const char *dash = strchr(text, '-');
  location_t start = parse_point(text, text);
  if (!dash)
    return start;
  location_t finish = parse_point(dash + 1, text);
  const char *at = strchr(dash + 1, '@');
  location_t caret = at ? parse_point(at + 1, text) : start;
  return make_location(caret, start, finish);
}

void client::add_op(const char *word, report_op::op_kind kind, const char *loc, const char *text,
                    range_display display, bool restrict_to_shown)
{
  if (!m_in_report)
    usage_error("no report to add to for", word);
  m_ops.push_back({kind, parse_loc(loc), display, restrict_to_shown, text, nullptr, ""});
}

report_op &client::last_range(const char *word)
{
  if (!m_in_report)
    usage_error("no report to add to for", word);
  for (size_t i = m_ops.size(); i-- > 0;)
    if (m_ops[i].kind == report_op::PRIMARY || m_ops[i].kind == report_op::RANGE ||
        m_ops[i].kind == report_op::NEARBY)
      return m_ops[i];
  usage_error("no range for", word);
}

void client::label_step(char **operands)
{
  report_op &range = last_range("label");
  m_labels.emplace_back(operands[0]);
  range.label = &m_labels.back();
}

void client::escape_step(char **)
{
  if (!m_in_report)
    usage_error("no report to add to for", "escape");
  m_escape = true;
}

void client::column_override_step(char **operands)
{
  if (!m_in_report)
    usage_error("no report to add to for", "column-override");
  m_column_override = parse_int(operands[0], operands[0]);
}

// A report in a group of its own, as the global reporting functions make.
static void report(int kind, rich_location *richloc, const diag_metadata *metadata, int option,
                   const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  open_group(active_diag_context);
  emit_report_va_meta(kind, richloc, metadata, option, format, &ap);
  close_group(active_diag_context);
  va_end(ap);
}

static const char *color_or_null(const report_op &op)
{
  return op.color.empty() ? nullptr : op.color.c_str();
}

void client::emit()
{
  if (!m_in_report)
    return;
  const report_op &primary = m_ops[0];
  rich_location richloc(&m_lines, primary.loc, primary.label, color_or_null(primary));
  for (size_t i = 1; i < m_ops.size(); i++) {
    const report_op &op = m_ops[i];
    switch (op.kind) {
    case report_op::PRIMARY:
      break;
    case report_op::RANGE:
      richloc.append_range(op.loc, op.display, op.label, color_or_null(op));
      break;
    case report_op::NEARBY:
      add_location_if_nearby(&richloc, active_diag_context, op.loc, op.restrict_to_shown, op.label);
      break;
    case report_op::INSERT_BEFORE:
      richloc.add_insertion_before(op.loc, op.text.c_str());
      break;
    case report_op::INSERT_AFTER:
      richloc.add_insertion_after(op.loc, op.text.c_str());
      break;
    case report_op::REPLACE:
      richloc.add_replacement(op.loc, op.text.c_str());
      break;
    case report_op::REMOVE:
      richloc.add_removal(op.loc);
      break;
    }
  }
  richloc.set_escape_on_output(m_escape);
  if (m_column_override)
    richloc.set_column_override(m_column_override);
  if (m_has_path)
    richloc.set_path(&m_path);
  const diag_metadata *metadata = m_has_metadata ? &m_metadata : nullptr;
  const void *a[4] = {};
  for (size_t i = 0; i < m_args.size() && i < 4; i++)
    a[i] = m_args[i];
  // Option 0, unless a step names one: no option, as the drivers report.
  if (m_format_messages)
    report(m_kind, &richloc, metadata, m_option, m_message, a[0], a[1], a[2], a[3]);
  else
    report(m_kind, &richloc, metadata, m_option, "%s", m_message);
  m_option = 0;
  m_in_report = false;
  m_ops.clear();
  m_escape = false;
  m_column_override = 0;
  m_has_metadata = false;
  m_metadata.m_cwe = 0;
  m_args.clear();
  m_has_path = false;
  m_path.m_events.clear();
  m_path.m_threads.clear();
  m_thread = 0;
}

void client::need_report(const char *word)
{
  if (!m_in_report)
    usage_error("no report to add to for", word);
}

void client::include_step(char **operands)
{
  location_t site = parse_loc(operands[1]);
  file_step(operands);
  linemap_set_includer(&m_lines, LINEMAPS_LAST_ORDINARY_MAP(&m_lines)->start_location, site);
}

void client::begin_group_step(char **)
{
  emit();
  open_group(active_diag_context);
}

void client::end_group_step(char **)
{
  emit();
  if (active_diag_context->m_group_depth == 0)
    usage_error("no group to end at", "end-group");
  close_group(active_diag_context);
}

void client::cwe_step(char **operands)
{
  need_report("cwe");
  m_has_metadata = true;
  m_metadata.m_cwe = parse_int(operands[0], operands[0]);
}

void client::arg_step(char **operands)
{
  need_report("arg");
  m_arg_texts.push_back(operands[0]);
  m_args.push_back(m_arg_texts.back().c_str());
}

void client::event_arg_step(char **operands)
{
  need_report("event-arg");
  m_arg_events.push_back(parse_int(operands[0], operands[0]) - 1);
  m_args.push_back(&m_arg_events.back());
}

void client::thread_step(char **operands)
{
  need_report("thread");
  m_has_path = true;
  if (!m_path.m_threads.empty())
    m_thread++;
  m_path.m_threads.emplace_back(operands[0]);
}

void client::event_step(char **operands)
{
  need_report("event");
  m_has_path = true;
  if (m_path.m_threads.empty())
    m_path.m_threads.emplace_back("main");
  m_path.m_events.emplace_back(parse_loc(operands[0]), parse_int(operands[1], operands[1]),
                               operands[2], m_thread);
}

client_event &client::last_event(const char *word)
{
  need_report(word);
  if (m_path.m_events.empty())
    usage_error("no event for", word);
  return m_path.m_events.back();
}

void client::event_function_step(char **operands)
{
  client_event &event = last_event("event-function");
  event.m_function = operands[0];
  event.m_logical.~client_function();
  new (&event.m_logical) client_function(operands[0]);
}

void client::event_meaning_step(char **operands)
{
  client_event &event = last_event("event-meaning");
  event.m_meaning.m_verb = uint32_t(parse_int(operands[0], operands[0]));
  event.m_meaning.m_noun = uint32_t(parse_int(operands[1], operands[1]));
  event.m_meaning.m_property = uint32_t(parse_int(operands[2], operands[2]));
}

void client::option_step(char **operands)
{
  need_report("option");
  m_option = parse_int(operands[0], operands[0]);
  if (m_option < 1 || m_option >= option_count)
    usage_error("option out of range in", operands[0]);
}

void client::diagram_step(char **operands)
{
  emit();
  text_art::style_registry registry;
  text_art::styled_string text(registry, operands[1]);
  text_art::canvas canvas({int32_t(text.calc_canvas_width()), 1}, registry);
  canvas.put_text({0, 0}, text);
  emit_diagram(active_diag_context, diagnostic_diagram(canvas, operands[0]));
}

void client::event_link_step(char **operands)
{
  last_event("event-link").m_link = parse_int(operands[0], operands[0]) - 1;
}

void client::report_step(char **operands)
{
  emit();
  const char *word = operands[-1];
  for (const kind_name &k : report_kinds)
    if (strcmp(k.name, word) == 0)
      m_kind = k.kind;
  m_in_report = true;
  m_ops.push_back(
      {report_op::PRIMARY, parse_loc(operands[0]), RANGE_WITH_CARET, false, "", nullptr, ""});
  m_message = operands[1];
}

}  // namespace

int main(int argc, char **argv)
{
  int status;
  {
    client c;
    c.run(argc, argv);
    // Finishing writes a structured document; losing it fails the run.
    finish_context(active_diag_context);
    status = errors_counted_p(active_diag_context) ? 1 : 0;
  }
  return status;
}
