// The diagnostic context through which every problem report of the program
// passes: kinds of report, classification (-w, -Werror, -pedantic-errors,
// permissive errors, per-option kinds), counts, groups, the output format
// that renders reports, the global reporting functions, and the endings of
// fatal and internal errors.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "rich-location.h"
#include "vorq/vec.h"
#include "vorq/input.h"
#include "vorq/pretty-print.h"

class source_file_cache;
class diag_context;
class diag_client_hooks;
class diagnostic_diagram;
class edit_context;
class text_output_format;
namespace text_art {
class theme;
}
namespace json {
class object_node;
}

enum diag_kind {
  kind_unspecified = 0,
  kind_ignored = 1,
  kind_fatal = 2,
  kind_ice = 3,
  kind_error = 4,
  kind_sorry = 5,
  kind_warning = 6,
  kind_anachronism = 7,
  kind_note = 8,
  kind_debug = 9,
  kind_path = 10,
  kind_pedwarn = 11,
  kind_permerror = 12,
  kind_werror = 13,
  kind_ice_nobt = 14,
  kind_last = 15,
  kind_pop = 16,
  kind_any = 17
};

// The prefix text ("error: ") and colour name of a kind, for 0 to kind_last.
const char *kind_prefix_text(int kind);
const char *kind_color_name(int kind);

enum output_format_kind {
  OUTPUT_FORMAT_TEXT = 0,
  OUTPUT_FORMAT_JSON_STDERR = 1,
  OUTPUT_FORMAT_JSON_FILE = 2,
  OUTPUT_FORMAT_SARIF_STDERR = 3,
  OUTPUT_FORMAT_SARIF_FILE = 4
};

enum path_style {
  PATH_STYLE_NONE = 0,
  PATH_STYLE_SEPARATE_EVENTS = 1,
  PATH_STYLE_INLINE_EVENTS = 2
};
enum extra_output_kind {
  EXTRA_OUTPUT_NONE = 0,
  EXTRA_OUTPUT_FIXITS_V1 = 1,
  EXTRA_OUTPUT_FIXITS_V2 = 2
};
enum column_unit { COLUMN_UNIT_DISPLAY = 0, COLUMN_UNIT_BYTE = 1 };
enum escape_style { ESCAPE_STYLE_UNICODE = 0, ESCAPE_STYLE_BYTES = 1 };
enum art_charset {
  ART_CHARSET_NONE = 0,
  ART_CHARSET_ASCII = 1,
  ART_CHARSET_UNICODE = 2,
  ART_CHARSET_EMOJI = 3
};

// A rule a report breaks, shown after the message.
class diag_rule {
public:
  virtual ~diag_rule() {}
  // Each gives a new string the caller frees, or null.
  virtual char *rule_description() const = 0;
  virtual char *rule_url() const = 0;
};

class fixed_rule : public diag_rule {
public:
  fixed_rule(const char *description, const char *url) : m_description(description), m_url(url) {}
  char *rule_description() const override;
  char *rule_url() const override;

private:
  const char *m_description;
  const char *m_url;
};

// Optional facts about one report, owned by whoever reports it.
class diag_metadata {
public:
  diag_metadata() : m_cwe(0), m_rules(nullptr), m_rule_count(0) {}
  virtual ~diag_metadata() {}
  int m_cwe;
  const diag_rule *const *m_rules;
  unsigned m_rule_count;
  // Lets the reporter add keys of its own to the report's structured form.
  virtual void add_result_properties(json::object_node *) const {}
};

// The locations a report is reached through, the primary one first (more
// than one when the code was inlined), and whether every one of them lies in
// a system header.
struct inline_chain {
  small_vec<location_t, 8> m_locations;
  const void *m_abstract_origin = nullptr;
  bool m_all_in_system_headers = false;
};

// One report, built on the caller's stack.
struct diag_record {
  // Saves errno; no option and no metadata yet. The rich location must not
  // be null.
  diag_record(const char *format, va_list *args, rich_location *richloc, int kind);

  location_t primary_location() const { return m_richloc->get_loc(); }

  message_text m_message;
  rich_location *m_richloc;
  const diag_metadata *m_metadata;
  void *m_extra;
  int m_kind;
  int m_option;
  inline_chain m_inline_chain;
};

// Renders reports; the text format is the default.
class diag_output_format {
public:
  explicit diag_output_format(diag_context &context) : m_context(context) {}
  virtual ~diag_output_format() {}
  diag_output_format(const diag_output_format &) = delete;
  diag_output_format &operator=(const diag_output_format &) = delete;
  virtual void group_opened() = 0;
  virtual void group_closed() = 0;
  virtual void on_report_diagnostic(diag_record *record, int requested_kind) = 0;
  virtual void show_diagram(const diagnostic_diagram &diagram) = 0;
  virtual void after_report(diag_record *record) = 0;
  virtual bool owns_stderr_p() const = 0;

  diag_context &m_context;
};

// Answers questions about option ids; the drivers never make one.
class diag_option_manager {
public:
  virtual ~diag_option_manager() {}
  virtual bool option_on_p(int option_id) const = 0;
  virtual char *option_display_name(int option_id, int requested_kind, int kind) const = 0;
  virtual char *option_doc_url(int option_id) const = 0;
};

struct classifier_history_entry {
  location_t m_location;
  int m_option;
  int m_kind;
};

struct option_classifier {
  int m_option_count;
  int *m_kinds;
  vec<classifier_history_entry> m_history;
  // Where the history stood at each push not yet popped.
  vec<int> m_pushed;
};

void classifier_init(option_classifier *classifier, int n);
void classifier_fini(option_classifier *classifier);
int classify_option(option_classifier *classifier, diag_context *context, int option_id, int kind,
                    location_t location);
void push_classifier_state(option_classifier *classifier);
void pop_classifier_state(option_classifier *classifier, location_t location);

struct quote_options {
  bool m_enabled = false;
  int m_width = 0;
  char m_carets[3] = {'^', '^', '^'};
  bool m_colorize_source = false;
  bool m_show_labels = false;
  bool m_show_line_numbers = false;
  int m_min_margin_width = 0;
  bool m_show_ruler = false;
  bool m_show_event_links = false;
};

typedef void (*text_starter_fn)(text_output_format *format, diag_record *record);
typedef void (*span_header_fn)(diag_context *context, const expanded_location &where);
typedef void (*text_finalizer_fn)(text_output_format *format, diag_record *record,
                                  int requested_kind);
typedef void (*ice_report_fn)(diag_context *context, const char *format, va_list *args);
typedef void (*adjust_record_fn)(diag_context *context, diag_record *record);
typedef void (*inlining_locations_fn)(diag_context *context, diag_record *record);
typedef void (*ice_handler_fn)(diag_context *context);

// Its members start at their defaults; init_context gives it a printer, a
// file cache, a classifier and the text format; finish_context empties it.
class diag_context {
public:
  pp_printer *m_printer = nullptr;
  source_file_cache *m_source_cache = nullptr;
  int m_kind_counts[kind_last] = {};
  bool m_werror_all = false;
  int m_option_count = 0;
  option_classifier m_classifier = {};
  bool m_print_cwe = false;
  bool m_print_rules = false;
  int m_path_style = PATH_STYLE_NONE;
  bool m_print_path_depths = false;
  bool m_print_option_name = false;
  bool m_abort_instead_of_exit = false;
  bool m_print_column = false;
  bool m_pedwarns_are_errors = false;
  bool m_permerrors_are_warnings = false;
  int m_permissive_option = 0;
  bool m_stop_after_first_error = false;
  bool m_suppress_warnings = false;
  bool m_warn_in_system_headers = false;
  int m_error_limit = 0;
  text_starter_fn text_starter_hook = nullptr;
  span_header_fn span_header_hook = nullptr;
  text_finalizer_fn text_finalizer_hook = nullptr;
  ice_report_fn ice_report_hook = nullptr;
  adjust_record_fn adjust_record_hook = nullptr;
  diag_option_manager *m_option_manager = nullptr;
  uint32_t m_option_lang_mask = 0;
  text_urlifier *m_quote_urlifier = nullptr;
  void *m_client_data = nullptr;
  location_t m_last_shown_location = 0;
  int m_reentry_depth = 0;
  bool m_suppress_notes = false;
  quote_options m_quote_options;
  bool m_suggest_report_bug = false;
  int m_extra_output = 0;
  int m_column_measure = COLUMN_UNIT_DISPLAY;
  int m_first_column = 1;
  int m_tab_width = 8;
  int m_escape_style = ESCAPE_STYLE_UNICODE;
  // Owned; collects the fix-its of the reports when present.
  edit_context *m_fixit_edits = nullptr;
  int m_group_depth = 0;
  int m_group_reports = 0;
  diag_output_format *m_output = nullptr;
  inlining_locations_fn inlining_locations_hook = nullptr;
  ice_handler_fn ice_handler_hook = nullptr;
  // Owned; null means diagrams are not shown.
  text_art::theme *m_diagram_theme = nullptr;
  // Owned; what a client tells the structured formats about itself.
  diag_client_hooks *m_client_hooks = nullptr;
  // Owned copy of the command line as the program received it.
  char **m_saved_argv = nullptr;
  // A structured output format could not write its document.
  bool m_output_lost = false;
};

// The program name (argv[0] after its last '/'): it begins every report that
// has no location. The program sets it first thing.
void set_diagnostic_program_name(const char *name);
const char *diagnostic_program_name();

// The one context of the process, and the one the reporting functions use
// (the global one unless a caller points it elsewhere for a while).
extern diag_context global_diag_context;
extern diag_context *active_diag_context;

void init_context(diag_context *context, int option_count);
void finish_context(diag_context *context);
source_file_cache *get_file_cache(diag_context *context);
// Replaces the context's edit context with a new one over its file cache.
void create_edit_context(diag_context *context);
void diagnostic_output_format_init(diag_context *context, const char *main_input_name,
                                   const char *base_name, int format_kind, bool formatted);
void install_output_format(diag_context *context, diag_output_format *format);
void install_urlifier(diag_context *context, text_urlifier *urlifier);
void install_option_manager(diag_context *context, diag_option_manager *manager,
                            uint32_t lang_mask);
void install_client_hooks(diag_context *context, diag_client_hooks *hooks);
// Keeps a copy of the null-terminated vector.
void install_saved_argv(diag_context *context, char *const *argv);
// What a structured format whose file cannot be opened reports; the run
// then fails (errors_counted_p).
void report_lost_output(diag_context *context, const char *path, int error_number);
// A negative rule is taken as auto.
void init_diagnostic_colors(diag_context *context, int rule);
void init_diagnostic_urls(diag_context *context, int rule);
void set_source_width(diag_context *context, int n);
// COLUMNS when it reads as a positive number, else INT_MAX.
int terminal_width();
void set_text_art_charset(diag_context *context, int charset);

bool report_diagnostic(diag_context *context, diag_record *record);
bool report_formatted(diag_context *context, rich_location *richloc, const diag_metadata *metadata,
                      int option_id, const char *format, va_list *args, int kind);
bool report_formatted_plural(diag_context *context, rich_location *richloc,
                             const diag_metadata *metadata, int option_id, unsigned long n,
                             const char *singular, const char *plural, va_list *args, int kind);
void open_group(diag_context *context);
void close_group(diag_context *context);
bool report_enabled_p(diag_context *context, diag_record *record);
// True when any error, sorry or warning made an error was counted, or the
// requested structured output was lost.
bool errors_counted_p(diag_context *context);
// Shows the diagram through the output format; nothing without a theme.
void emit_diagram(diag_context *context, const diagnostic_diagram &diagram);
void print_escaped_string(pp_printer *pp, const char *text);
// One "fix-it:" line per fix-it hint of the rich location, columns in the
// given unit counted from 1.
void print_parseable_fixits(source_file_cache *cache, pp_printer *pp, rich_location *richloc,
                            int column_unit, int tab_width);

// Keeps the reports made while it lives in one group.
class scoped_diag_group {
public:
  scoped_diag_group() { open_group(active_diag_context); }
  ~scoped_diag_group() { close_group(active_diag_context); }
  scoped_diag_group(const scoped_diag_group &) = delete;
  scoped_diag_group &operator=(const scoped_diag_group &) = delete;
};

// A rich location handed to a reporting function. It has its own type so
// that a literal 0, "no location", still picks the location-number form.
class rich_loc_arg {
public:
  rich_loc_arg(rich_location *richloc) : m_richloc(richloc) {}
  rich_location *get() const { return m_richloc; }

private:
  rich_location *m_richloc;
};

// The global reporting functions. "here" reports at current_input_location;
// option id -1 means no option. A location number stands for a rich location
// on the global line table with that location alone; a null rich location is
// a fatal check naming the function.
[[noreturn]] void fatal_error(location_t location, const char *format, ...);
[[noreturn]] void internal_error(const char *format, ...);
[[noreturn]] void internal_error_no_backtrace(const char *format, ...);
bool emit_report(int kind, location_t location, int option_id, const char *format, ...);
bool emit_report(int kind, rich_loc_arg richloc, int option_id, const char *format, ...);
// The two va_list forms open no group: their caller must have one open.
bool emit_report_va(int kind, location_t location, int option_id, const char *format,
                    va_list *args);
bool emit_report_va_meta(int kind, rich_location *richloc, const diag_metadata *metadata,
                         int option_id, const char *format, va_list *args);
void inform(location_t location, const char *format, ...);
void inform(rich_loc_arg richloc, const char *format, ...);
void inform_plural(location_t location, unsigned long n, const char *singular, const char *plural,
                   ...);
bool warning_here(int option_id, const char *format, ...);
bool warning_at(location_t location, int option_id, const char *format, ...);
bool warning_at(rich_loc_arg richloc, int option_id, const char *format, ...);
bool warning_meta(rich_location *richloc, const diag_metadata *metadata, int option_id,
                  const char *format, ...);
bool warning_n(location_t location, int option_id, unsigned long n, const char *singular,
               const char *plural, ...);
bool warning_n(rich_loc_arg richloc, int option_id, unsigned long n, const char *singular,
               const char *plural, ...);
bool pedwarn(location_t location, int option_id, const char *format, ...);
bool pedwarn(rich_loc_arg richloc, int option_id, const char *format, ...);
bool permerror(location_t location, const char *format, ...);
bool permerror(rich_loc_arg richloc, const char *format, ...);
bool permerror_opt(location_t location, int option_id, const char *format, ...);
bool permerror_opt(rich_loc_arg richloc, int option_id, const char *format, ...);
void error_here(const char *format, ...);
void error_plural(location_t location, unsigned long n, const char *singular, const char *plural,
                  ...);
void error_at(location_t location, const char *format, ...);
void error_at(rich_loc_arg richloc, const char *format, ...);
void error_meta(rich_location *richloc, const diag_metadata *metadata, const char *format, ...);
void sorry_here(const char *format, ...);
void sorry_at_location(location_t location, const char *format, ...);

// An unprefixed, uncounted line on the active printer.
void emit_verbatim(const char *format, ...);
// printf to a stream, silent on stderr while a structured format owns it.
void print_notice(FILE *stream, const char *format, ...);
// TEXT and a newline to standard error as a notice, held while the run holds
// its echo (util/stderr-hold.h).
void hold_notice_line(const char *text);
// True when an error or sorry was counted (not a warning made an error).
bool errors_seen_p();
// The text that starts a text report: location, kind prefix, colours.
char *build_prefix(text_output_format *format, const diag_record *record);

// What follows a rendered report of the kind: returns, or ends the process.
void action_after_output(diag_context *context, int kind);
[[noreturn]] void report_reentry_abort(diag_context *context);
int backtrace_frame_printer(void *counter, uintptr_t pc, const char *file, int line,
                            const char *function);
void backtrace_error_printer(void *data, const char *message, int error_number);
