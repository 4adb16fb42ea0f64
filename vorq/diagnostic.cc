// The diagnostic context and the central reporting step, the global reporting
// functions, and what follows a report that ends the process. Crash
// backtraces skip the frames of this file by its name.
#include "vorq/diagnostic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "backtrace/demangle.h"
#include "util/alloc.h"
#include "util/argv.h"
#include "util/check.h"
#include "util/filenames.h"
#include "util/sort.h"
#include "util/stderr-hold.h"
#include "util/temp-file.h"
#include "vorq-config.h"
#include "vorq/diagnostic-client-hooks.h"
#include "vorq/diagnostic-format-json.h"
#include "vorq/diagnostic-format-sarif.h"
#include "vorq/diagnostic-text.h"
#include "vorq/edit-context.h"
#include "vorq/input-dump.h"
#include "vorq/source-file-cache.h"
#include "vorq/text-art/theme.h"
#include "widths.h"

// Every global reporting function reports to whatever active_diag_context points at, which starts
// out as the global context.
diag_context global_diag_context;
diag_context *active_diag_context = &global_diag_context;

// The pointer is stored as given, not copied, so the caller's string must outlive every report.
static const char *program_name = "";

void set_diagnostic_program_name(const char *name)
{
  program_name = name;
}

const char *diagnostic_program_name()
{
  return program_name;
}

// Indexed by report kind, kind_last included. The first two entries are empty, two kinds share
// "error: " and two share "internal compiler error: ".
static const char *const kind_prefixes[kind_last + 1] = {
    "",
    "",
    "fatal error: ",
    "internal compiler error: ",
    "error: ",
    "sorry, unimplemented: ",
    "warning: ",
    "anachronism: ",
    "note: ",
    "debug: ",
    "path: ",
    "pedwarn: ",
    "permerror: ",
    "error: ",
    "internal compiler error: ",
    "must-not-happen",
};

// A null entry means reports of that kind print with no colour, tags included.
static const char *const kind_colors[kind_last + 1] = {
    nullptr, nullptr, "error", "error", "error", "error", "warning", "warning",
    "note",  "note",  "path",  nullptr, nullptr, nullptr, "error",   nullptr,
};

const char *kind_prefix_text(int kind)
{
  // Unlike build_prefix, this accepts kind_last itself, because the tables have kind_last + 1
  // entries.
  VQ_ASSERT(kind >= 0 && kind <= kind_last);
  return kind_prefixes[kind];
}

const char *kind_color_name(int kind)
{
  VQ_ASSERT(kind >= 0 && kind <= kind_last);
  return kind_colors[kind];
}

char *fixed_rule::rule_description() const
{
  // The caller gets its own copy to free; a null field stays null.
  return m_description ? strdup_or_die(m_description) : nullptr;
}

char *fixed_rule::rule_url() const
{
  return m_url ? strdup_or_die(m_url) : nullptr;
}

// errno at construction is captured into the message. The option starts at 0 (none) and metadata
// starts as null; report_formatted fills both in where they apply.
diag_record::diag_record(const char *format, va_list *args, rich_location *richloc, int kind)
    : m_message(format, args, errno, richloc), m_richloc(richloc), m_metadata(nullptr),
      m_extra(nullptr), m_kind(kind), m_option(0)
{
  VQ_ASSERT_IN(richloc, "diag_record");
}

// ---------------------------------------------------------------------------
// The option classifier.

void classifier_init(option_classifier *classifier, int n)
{
  *classifier = option_classifier();
  // calloc starts every stored kind at zero. At least one int is allocated, so an option count of
  // 0 still yields a valid pointer.
  classifier->m_option_count = n;
  classifier->m_kinds = static_cast<int *>(calloc_or_die(n > 0 ? n : 1, sizeof(int)));
}

void classifier_fini(option_classifier *classifier)
{
  free(classifier->m_kinds);
  classifier->m_history.discard_storage();
  classifier->m_pushed.discard_storage();
  *classifier = option_classifier();
}

static void add_history(option_classifier *classifier, location_t location, int option, int kind)
{
  classifier->m_history.safe_push({location, option, kind});
}

int classify_option(option_classifier *classifier, diag_context *context, int option_id, int kind,
                    location_t location)
{
  // An unknown option id or an out-of-range kind changes nothing and reports kind_unspecified.
  if (option_id < 0 || option_id >= classifier->m_option_count || kind < 0 || kind > kind_ice_nobt)
    return kind_unspecified;
  int old_kind = classifier->m_kinds[option_id];
  // Location 0 marks a command-line setting: it overwrites the stored kind directly, adds no
  // history, and returns the previous kind.
  if (location == 0) {
    classifier->m_kinds[option_id] = kind;
    return old_kind;
  }
  if (old_kind == kind_unspecified) {
    bool off =
        context && context->m_option_manager && !context->m_option_manager->option_on_p(option_id);
    classifier->m_kinds[option_id] = off ? kind_ignored : kind_any;
  }
  int result = classifier->m_kinds[option_id];
  for (int i = (int)classifier->m_history.length() - 1; i >= 0; i--)
    if (classifier->m_history[i].m_option == option_id) {
      result = classifier->m_history[i].m_kind;
      break;
    }
  // The new entry is appended only after the result is taken, so it applies to later queries.
  add_history(classifier, location, option_id, kind);
  return result;
}

void push_classifier_state(option_classifier *classifier)
{
  // A push only remembers how long the history was at that moment.
  classifier->m_pushed.safe_push((int)classifier->m_history.length());
}

void pop_classifier_state(option_classifier *classifier, location_t location)
{
  int start = 0;
  // A pop without a matching push uses 0, so its jump skips the whole history.
  if (!classifier->m_pushed.is_empty())
    start = classifier->m_pushed.pop();
  // The pop's option field holds the saved history length, which kind_from_pragmas uses as a jump
  // target.
  add_history(classifier, location, start, kind_pop);
}

static int kind_from_pragmas(option_classifier *classifier, diag_record *record)
{
  // Each location of the inline chain is tried in turn; the first one that finds an applicable
  // entry decides.
  const small_vec<location_t, 8> &chain = record->m_inline_chain.m_locations;
  if (classifier->m_history.is_empty() || chain.count() == 0)
    return kind_unspecified;
  for (int li = 0; li < chain.count(); li++) {
    location_t loc = chain[li];
    for (int i = (int)classifier->m_history.length() - 1; i >= 0; i--) {
      const classifier_history_entry &e = classifier->m_history[i];
      // Entries after the report in the source do not apply to it.
      if (linemap_compare_locations(line_table, e.m_location, loc) < 0)
        continue;
      if (e.m_kind == kind_pop) {
        // Worked example: entry 0 sets option 5 to error, a push records 1, entry 1 sets option 5
        // to ignored, and entry 2 is the pop with option 1. Scanning back from 2, the pop sets i
        // to 1 and the loop's i-- moves to 0, so the ignored setting made inside the push is
        // skipped and error applies.
        i = e.m_option;
        continue;
      }
      // An entry for option 0 applies to every option. The search ends at the first match even
      // when its kind is unspecified, in which case the record keeps its kind.
      if (e.m_option == 0 || e.m_option == record->m_option) {
        if (e.m_kind != kind_unspecified)
          record->m_kind = e.m_kind;
        return e.m_kind;
      }
    }
  }
  return kind_unspecified;
}

// ---------------------------------------------------------------------------
// The context.

static int extra_output_from_env()
{
  const char *value = getenv("VORQ_EXTRA_DIAGNOSTIC_OUTPUT");
  // Only the two exact values select extra output; unset or any other value gives none.
  if (!value)
    return EXTRA_OUTPUT_NONE;
  if (strcmp(value, "fixits-v1") == 0)
    return EXTRA_OUTPUT_FIXITS_V1;
  if (strcmp(value, "fixits-v2") == 0)
    return EXTRA_OUTPUT_FIXITS_V2;
  return EXTRA_OUTPUT_NONE;
}

void init_context(diag_context *context, int option_count)
{
  *context = diag_context();
  // The printer is made first because set_source_width reads its line cutoff and output stream.
  context->m_printer = new pp_printer(0);
  context->m_source_cache = new source_file_cache();
  context->m_option_count = option_count;
  // The classifier gets one stored kind per option id.
  classifier_init(&context->m_classifier, option_count);
  set_source_width(context, context->m_printer->m_line_cutoff);
  // The plain text hooks are the defaults; a client may replace them after initialisation.
  context->text_starter_hook = plain_text_starter;
  context->span_header_hook = plain_span_header;
  context->text_finalizer_hook = plain_text_finalizer;
  context->m_extra_output = extra_output_from_env();
  context->m_output = new text_output_format(*context);
  const char *lang = getenv("LANG");
  // Only LANG exactly "C" selects ASCII diagrams; unset or any other value selects the emoji set.
  set_text_art_charset(context,
                       lang && strcmp(lang, "C") == 0 ? ART_CHARSET_ASCII : ART_CHARSET_EMOJI);
}

void finish_context(diag_context *context)
{
  // Open groups are closed first, so the output format hears group_closed before it is deleted.
  while (context->m_group_depth > 0)
    close_group(context);
  // Each owned object is deleted and its pointer reset to null.
  delete context->m_output;
  context->m_output = nullptr;
  delete context->m_diagram_theme;
  context->m_diagram_theme = nullptr;
  delete context->m_source_cache;
  context->m_source_cache = nullptr;
  classifier_fini(&context->m_classifier);
  delete context->m_printer;
  context->m_printer = nullptr;
  delete context->m_fixit_edits;
  context->m_fixit_edits = nullptr;
  delete context->m_quote_urlifier;
  context->m_quote_urlifier = nullptr;
  delete context->m_client_hooks;
  context->m_client_hooks = nullptr;
  argv_free(context->m_saved_argv);
  context->m_saved_argv = nullptr;
}

source_file_cache *get_file_cache(diag_context *context)
{
  // Valid only between init_context and finish_context, which make and clear the cache.
  VQ_ASSERT(context->m_source_cache);
  return context->m_source_cache;
}

void create_edit_context(diag_context *context)
{
  // Any earlier edit context is replaced, discarding the fix-its it recorded.
  delete context->m_fixit_edits;
  context->m_fixit_edits = new edit_context(*get_file_cache(context));
}

void diagnostic_output_format_init(diag_context *context, const char *main_input_name,
                                   const char *base_name, int format_kind, bool formatted)
{
  switch (format_kind) {
  // The text format installed by init_context stays in place.
  case OUTPUT_FORMAT_TEXT:
    return;
  case OUTPUT_FORMAT_JSON_STDERR:
    init_json_stderr_format(context, formatted);
    return;
  case OUTPUT_FORMAT_JSON_FILE:
    init_json_file_format(context, formatted, base_name);
    return;
  case OUTPUT_FORMAT_SARIF_STDERR:
    diagnostic_output_format_init_sarif_stderr(context, line_table, main_input_name, formatted);
    return;
  case OUTPUT_FORMAT_SARIF_FILE:
    diagnostic_output_format_init_sarif_file(context, line_table, main_input_name, formatted,
                                             base_name);
    return;
  // Any other format kind is a failed assertion.
  default:
    report_failed_assertion(__FILE__, __LINE__, "diagnostic_output_format_init");
  }
}

void install_output_format(diag_context *context, diag_output_format *format)
{
  // The context takes the new format and deletes the one it held. The same pattern applies to the
  // urlifier, option manager and client hooks below.
  delete context->m_output;
  context->m_output = format;
}

void install_urlifier(diag_context *context, text_urlifier *urlifier)
{
  delete context->m_quote_urlifier;
  context->m_quote_urlifier = urlifier;
}

void install_option_manager(diag_context *context, diag_option_manager *manager, uint32_t lang_mask)
{
  delete context->m_option_manager;
  context->m_option_manager = manager;
  context->m_option_lang_mask = lang_mask;
}

void install_client_hooks(diag_context *context, diag_client_hooks *hooks)
{
  delete context->m_client_hooks;
  context->m_client_hooks = hooks;
}

void install_saved_argv(diag_context *context, char *const *argv)
{
  argv_free(context->m_saved_argv);
  // The context keeps its own copy of argv; null just clears it.
  context->m_saved_argv = argv ? argv_dup(argv) : nullptr;
}

void report_lost_output(diag_context *context, const char *path, int error_number)
{
  // print_notice leaves this out when a structured format owns standard error, but the flag is set
  // either way.
  print_notice(stderr, "error: unable to open '%s' for writing: %s\n", path,
               errno_text(error_number));
  // Lost output counts as an error in errors_counted_p, so the run still fails.
  context->m_output_lost = true;
}

void init_diagnostic_colors(diag_context *context, int rule)
{
  // A negative rule means the default, auto.
  if (rule < 0)
    rule = COLOUR_AUTO;
  context->m_printer->m_show_color = colorize_init(static_cast<colour_rule>(rule));
}

void init_diagnostic_urls(diag_context *context, int rule)
{
  if (rule < 0)
    rule = COLOUR_AUTO;
  context->m_printer->m_url_format = determine_url_format(static_cast<colour_rule>(rule));
}

// Only a positive COLUMNS value counts; unset, zero, negative or non-numeric values give INT_MAX,
// meaning no limit.
int terminal_width()
{
  const char *columns = getenv("COLUMNS");
  if (columns) {
    int n = atoi(columns);
    if (n > 0)
      return n;
  }
  return INT_MAX;
}

// One column is kept free. For example, n = 80 gives width 79; n = 0 on a terminal with
// COLUMNS=100 gives 99; n = 0 off a terminal, or any negative n, gives INT_MAX.
void set_source_width(diag_context *context, int n)
{
  int width;
  if (n > 0)
    width = n - 1;
  else if (n == 0 && isatty(fileno(context->m_printer->m_out_buffer->m_out_stream)))
    width = terminal_width() == INT_MAX ? INT_MAX : terminal_width() - 1;
  else
    width = INT_MAX;
  // A width that comes out as 0, such as n = 1 or COLUMNS=1, means no limit rather than zero
  // columns.
  context->m_quote_options.m_width = width <= 0 ? INT_MAX : width;
}

void set_text_art_charset(diag_context *context, int charset)
{
  VQ_ASSERT(charset >= ART_CHARSET_NONE && charset <= ART_CHARSET_EMOJI);
  delete context->m_diagram_theme;
  // ART_CHARSET_NONE leaves a null theme, which turns diagrams off in emit_diagram.
  switch (charset) {
  case ART_CHARSET_ASCII:
    context->m_diagram_theme = new text_art::ascii_art_theme();
    break;
  case ART_CHARSET_UNICODE:
    context->m_diagram_theme = new text_art::unicode_art_theme();
    break;
  case ART_CHARSET_EMOJI:
    context->m_diagram_theme = new text_art::emoji_art_theme();
    break;
  default:
    context->m_diagram_theme = nullptr;
    break;
  }
}

void emit_diagram(diag_context *context, const diagnostic_diagram &diagram)
{
  VQ_ASSERT(context->m_output);
  // Without a theme, diagrams are skipped silently.
  if (context->m_diagram_theme)
    context->m_output->show_diagram(diagram);
}

void open_group(diag_context *context)
{
  context->m_group_depth++;
}

void close_group(diag_context *context)
{
  // Only closing the outermost group reaches the output format, and only if reports were made in
  // it; the report count resets for the next group.
  if (--context->m_group_depth == 0) {
    if (context->m_group_reports > 0 && context->m_output)
      context->m_output->group_closed();
    context->m_group_reports = 0;
  }
}

bool errors_counted_p(diag_context *context)
{
  // Unlike errors_seen_p, this also counts warnings made errors and lost output.
  return context->m_kind_counts[kind_error] > 0 || context->m_kind_counts[kind_sorry] > 0 ||
         context->m_kind_counts[kind_werror] > 0 || context->m_output_lost;
}

bool report_enabled_p(diag_context *context, diag_record *record)
{
  // Without a hook, the chain is just the primary location, and "all in system headers" means that
  // location is in one.
  if (context->inlining_locations_hook) {
    context->inlining_locations_hook(context, record);
  } else {
    location_t loc = record->primary_location();
    record->m_inline_chain.m_locations.truncate(0);
    record->m_inline_chain.m_locations.push(loc);
    record->m_inline_chain.m_all_in_system_headers = linemap_in_system_header_p(line_table, loc);
  }
  // 0, and any negative id, mean the report belongs to no option.
  if (record->m_option <= 0 || record->m_option == context->m_permissive_option)
    return true;
  if (context->m_option_manager && !context->m_option_manager->option_on_p(record->m_option))
    return false;
  int kind = kind_from_pragmas(&context->m_classifier, record);
  if (kind == kind_unspecified) {
    VQ_ASSERT(record->m_option < context->m_classifier.m_option_count);
    int stored = context->m_classifier.m_kinds[record->m_option];
    if (stored != kind_unspecified && stored != kind_any)
      record->m_kind = stored;
  }
  return record->m_kind != kind_ignored;
}

static void stop_if_error_limit(diag_context *context, bool finish)
{
  int limit = context->m_error_limit;
  // A limit of 0 means no limit.
  if (limit == 0)
    return;
  int errors = context->m_kind_counts[kind_error] + context->m_kind_counts[kind_sorry] +
               context->m_kind_counts[kind_werror];
  // Counting happens before the report is counted itself. With limit 3, three errors print, and
  // the next report that is neither a note nor an internal error finds 3 and ends the run before
  // printing.
  if (errors < limit)
    return;
  print_notice(stderr, "compilation terminated due to -fmax-errors=%u.\n", (unsigned)limit);
  if (finish)
    finish_context(context);
  exit_with_cleanup(1);
}

bool report_diagnostic(diag_context *context, diag_record *record)
{
  // The requested kind is kept apart from the final kind, to count warnings made errors and to
  // name options.
  int requested = record->m_kind;
  VQ_ASSERT(context->m_output);
  // Every report must be inside a group; the global functions open one, and the _va variants rely
  // on their caller.
  VQ_ASSERT(context->m_group_depth > 0);
  bool was_warning = record->m_kind == kind_warning || record->m_kind == kind_pedwarn;
  if (was_warning && context->m_suppress_warnings)
    return false;
  if (context->adjust_record_hook)
    context->adjust_record_hook(context, record);
  // A pedwarn is resolved first, and requested follows it, so a pedwarn turned error is counted as
  // a plain error, not as a warning made error.
  if (record->m_kind == kind_pedwarn) {
    record->m_kind = context->m_pedwarns_are_errors ? kind_error : kind_warning;
    requested = record->m_kind;
  }
  if (record->m_kind == kind_note && context->m_suppress_notes)
    return false;
  // A report made while another is being printed: an internal error at depth 1 flushes the partial
  // line and goes on, while anything else ends the process.
  if (context->m_reentry_depth > 0) {
    bool ice = record->m_kind == kind_ice || record->m_kind == kind_ice_nobt;
    if (ice && context->m_reentry_depth == 1)
      pp_line_break_flush(context->m_printer);
    else
      report_reentry_abort(context);
  }
  // requested stays kind_warning, which is how such an error is later counted under kind_werror.
  if (context->m_werror_all && record->m_kind == kind_warning)
    record->m_kind = kind_error;
  // The record's extra data is visible to formatting only while the report runs; it is detached
  // again after output.
  record->m_message.m_data = &record->m_extra;
  if (!report_enabled_p(context, record))
    return false;
  // was_warning keeps the kind the report came in with, so a warning or pedwarn that became an
  // error is still dropped in system headers.
  if (was_warning || record->m_kind == kind_warning) {
    bool in_system_header = record->m_inline_chain.m_all_in_system_headers;
    if ((!context->m_warn_in_system_headers && in_system_header) || context->m_suppress_warnings)
      return false;
  }
  if (record->m_kind != kind_note && record->m_kind != kind_ice)
    // Finishing writes the document of a structured format before the end.
    stop_if_error_limit(context, true);
  // The depth is raised before anything is printed, so a report made during printing takes the
  // re-entry path above.
  context->m_reentry_depth++;
  if ((record->m_kind == kind_ice || record->m_kind == kind_ice_nobt) && context->ice_report_hook)
    context->ice_report_hook(context, record->m_message.m_format, record->m_message.m_args);
  if (record->m_kind == kind_error && requested == kind_warning)
    context->m_kind_counts[kind_werror]++;
  else
    context->m_kind_counts[record->m_kind]++;
  // The output format hears of a group only when its first report is actually made, not when the
  // group is opened.
  if (context->m_group_reports == 0)
    context->m_output->group_opened();
  context->m_group_reports++;
  // Formatting fills the printer's buffer, which the output format then writes out with its own
  // framing.
  pp_format(context->m_printer, &record->m_message);
  context->m_output->on_report_diagnostic(record, requested);
  if (context->m_extra_output != EXTRA_OUTPUT_NONE) {
    // fixits-v1 gives byte columns and fixits-v2 gives display columns.
    int unit =
        context->m_extra_output == EXTRA_OUTPUT_FIXITS_V1 ? COLUMN_UNIT_BYTE : COLUMN_UNIT_DISPLAY;
    print_parseable_fixits(get_file_cache(context), context->m_printer, record->m_richloc, unit,
                           context->m_tab_width);
    pp_flush_output(context->m_printer);
  }
  // For fatal kinds, internal errors, and errors under -Wfatal-errors or abort mode this never
  // returns, so the steps below run only for reports that leave the process running.
  action_after_output(context, record->m_kind);
  record->m_message.m_data = nullptr;
  // A rich location whose fix-its are only shown leaves the edits alone; one
  // with an impossible fix-it invalidates them.
  if (context->m_fixit_edits && record->m_richloc->fixits_can_be_auto_applied_p())
    context->m_fixit_edits->record_fixits(record->m_richloc);
  // The depth is lowered before the event path is printed.
  context->m_reentry_depth--;
  context->m_output->after_report(record);
  return true;
}

bool report_formatted(diag_context *context, rich_location *richloc, const diag_metadata *metadata,
                      int option_id, const char *format, va_list *args, int kind)
{
  diag_record record(format, args, richloc, kind);
  if (kind == kind_permerror) {
    record.m_kind = context->m_permerrors_are_warnings ? kind_warning : kind_error;
    record.m_option = option_id == -1 ? context->m_permissive_option : option_id;
  } else if (kind == kind_warning || kind == kind_pedwarn) {
    // Only warnings, pedwarns and permerrors carry an option; for other kinds the id is ignored
    // and the report is never filtered by option.
    record.m_option = option_id;
  }
  record.m_metadata = metadata;
  return report_diagnostic(context, &record);
}

bool report_formatted_plural(diag_context *context, rich_location *richloc,
                             const diag_metadata *metadata, int option_id, unsigned long n,
                             const char *singular, const char *plural, va_list *args, int kind)
{
  diag_record record(choose_plural_form(singular, plural, n), args, richloc, kind);
  // Only plural warnings carry an option; plural notes and errors are never filtered by option.
  if (kind == kind_warning)
    record.m_option = option_id;
  record.m_metadata = metadata;
  return report_diagnostic(context, &record);
}

void print_escaped_string(pp_printer *pp, const char *text)
{
  VQ_ASSERT(pp && text);
  pp_char(pp, '"');
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    unsigned char c = *p;
    switch (c) {
    case '\t':
      pp_string(pp, "\\t");
      break;
    case '\n':
      pp_string(pp, "\\n");
      break;
    case '"':
      pp_string(pp, "\\\"");
      break;
    case '\\':
      pp_string(pp, "\\\\");
      break;
    default:
      // Printable ASCII is copied as is; every other byte becomes a backslash and three octal
      // digits. For example, byte 0xC3 prints as \303 and 0x7F as \177.
      if (c >= 0x20 && c <= 0x7e) {
        pp_char(pp, c);
      } else {
        // Backslash, three digits and the terminator fill exactly five bytes.
        char octal[5];
        snprintf(octal, sizeof octal, "\\%o%o%o", (c >> 6) & 7, (c >> 3) & 7, c & 7);
        pp_string(pp, octal);
      }
    }
  }
  pp_char(pp, '"');
}

// The column of a fix-it edge as the "fix-it:" lines count it, or -1. In
// display columns the start is its character's first column and the end the
// column just past the replaced text.
static int fixit_column(source_file_cache *cache, const expanded_location &where, int column_unit,
                        int tab_width, bool is_end, bool insertion)
{
  if (where.column <= 0)
    return -1;
  if (column_unit == COLUMN_UNIT_BYTE)
    return where.column;
  VQ_ASSERT(cache);
  cpp_char_column_policy policy(tab_width, cpp_wcwidth);
  if (is_end)
    return location_display_column_after(*cache, where, insertion, policy);
  return location_display_span(*cache, where, policy).m_first;
}

void print_parseable_fixits(source_file_cache *cache, pp_printer *pp, rich_location *richloc,
                            int column_unit, int tab_width)
{
  VQ_ASSERT(pp && richloc);
  // The prefix is removed so each line starts with "fix-it:" and stays machine-readable, then
  // restored afterwards.
  char *prefix = pp_release_prefix(pp);
  line_map_set *set = richloc->get_line_table();
  for (int i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc->get_fixit_hint(i);
    expanded_location start = client_expand_location(set, hint->get_start_loc());
    expanded_location next = client_expand_location(set, hint->get_next_loc());
    pp_string(pp, "fix-it:");
    print_escaped_string(pp, start.file);
    char range[64];
    snprintf(range, sizeof range, ":{%i:%i-%i:%i}:", start.line,
             fixit_column(cache, start, column_unit, tab_width, false, hint->insertion_p()),
             next.line, fixit_column(cache, next, column_unit, tab_width, true, hint->insertion_p()));
    pp_string(pp, range);
    print_escaped_string(pp, hint->get_string());
    pp_char(pp, '\n');
  }
  pp_replace_prefix(pp, prefix);
}

// ---------------------------------------------------------------------------
// The global reporting functions.

// Each global function reports inside its own group. A location number goes
// through a rich location on the global line table that holds it alone.
#define FORMAT_REPORT(richloc, metadata, option, format, kind)                                     \
  va_list ap;                                                                                      \
  va_start(ap, format);                                                                            \
  bool emitted =                                                                                   \
      report_formatted(active_diag_context, richloc, metadata, option, format, &ap, kind);         \
  va_end(ap);                                                                                      \
  (void)emitted

#define FORMAT_PLURAL(richloc, option, n, singular, plural, kind)                                  \
  va_list ap;                                                                                      \
  va_start(ap, plural);                                                                            \
  bool emitted = report_formatted_plural(active_diag_context, richloc, nullptr, option, n,         \
                                         singular, plural, &ap, kind);                             \
  va_end(ap);                                                                                      \
  (void)emitted

// The group object lives until the end of the enclosing scope. fatal_error and the internal errors
// therefore wrap the macro in braces, so that their group ends before the failed assertion that
// follows.
#define REPORT(location, metadata, option, format, kind)                                           \
  scoped_diag_group group;                                                                         \
  rich_location richloc(line_table, location);                                                     \
  FORMAT_REPORT(&richloc, metadata, option, format, kind)

// `arg` is a rich_loc_arg or a rich_location pointer; `function` names the
// caller when it is null.
#define REPORT_RICH(arg, function, metadata, option, format, kind)                                 \
  rich_location *given = rich_loc_arg(arg).get();                                                  \
  VQ_ASSERT_IN(given, function);                                                                   \
  scoped_diag_group group;                                                                         \
  FORMAT_REPORT(given, metadata, option, format, kind)

#define REPORT_PLURAL(location, option, n, singular, plural, kind)                                 \
  scoped_diag_group group;                                                                         \
  rich_location richloc(line_table, location);                                                     \
  FORMAT_PLURAL(&richloc, option, n, singular, plural, kind)

void fatal_error(location_t location, const char *format, ...)
{
  {
    // Reporting a fatal kind ends the process in action_after_output or on the error limit; the
    // assertion runs only if reporting returned instead.
    REPORT(location, nullptr, -1, format, kind_fatal);
  }
  report_failed_assertion(__FILE__, __LINE__, "fatal_error");
}

void internal_error(const char *format, ...)
{
  {
    // Internal errors carry no location of their own and use the current input location.
    REPORT(current_input_location, nullptr, -1, format, kind_ice);
  }
  report_failed_assertion(__FILE__, __LINE__, "internal_error");
}

void internal_error_no_backtrace(const char *format, ...)
{
  {
    REPORT(current_input_location, nullptr, -1, format, kind_ice_nobt);
  }
  report_failed_assertion(__FILE__, __LINE__, "internal_error_no_backtrace");
}

bool emit_report(int kind, location_t location, int option_id, const char *format, ...)
{
  REPORT(location, nullptr, option_id, format, kind);
  return emitted;
}

bool emit_report(int kind, rich_loc_arg richloc, int option_id, const char *format, ...)
{
  REPORT_RICH(richloc, "emit_report", nullptr, option_id, format, kind);
  return emitted;
}

// No group is opened here; the caller must already be inside one, or report_diagnostic's group
// assertion fails.
bool emit_report_va(int kind, location_t location, int option_id, const char *format, va_list *args)
{
  rich_location richloc(line_table, location);
  return report_formatted(active_diag_context, &richloc, nullptr, option_id, format, args, kind);
}

bool emit_report_va_meta(int kind, rich_location *richloc, const diag_metadata *metadata,
                         int option_id, const char *format, va_list *args)
{
  // A null rich location is a failed assertion naming this function.
  VQ_ASSERT_IN(richloc, "emit_report_va_meta");
  return report_formatted(active_diag_context, richloc, metadata, option_id, format, args, kind);
}

void inform(location_t location, const char *format, ...)
{
  REPORT(location, nullptr, -1, format, kind_note);
}

void inform(rich_loc_arg richloc, const char *format, ...)
{
  REPORT_RICH(richloc, "inform", nullptr, -1, format, kind_note);
}

void inform_plural(location_t location, unsigned long n, const char *singular, const char *plural,
                   ...)
{
  REPORT_PLURAL(location, -1, n, singular, plural, kind_note);
}

bool warning_here(int option_id, const char *format, ...)
{
  // The location is the current input location at the moment of the call.
  REPORT(current_input_location, nullptr, option_id, format, kind_warning);
  return emitted;
}

bool warning_at(location_t location, int option_id, const char *format, ...)
{
  REPORT(location, nullptr, option_id, format, kind_warning);
  return emitted;
}

bool warning_at(rich_loc_arg richloc, int option_id, const char *format, ...)
{
  REPORT_RICH(richloc, "warning_at", nullptr, option_id, format, kind_warning);
  return emitted;
}

bool warning_meta(rich_location *richloc, const diag_metadata *metadata, int option_id,
                  const char *format, ...)
{
  REPORT_RICH(richloc, "warning_meta", metadata, option_id, format, kind_warning);
  return emitted;
}

bool warning_n(location_t location, int option_id, unsigned long n, const char *singular,
               const char *plural, ...)
{
  REPORT_PLURAL(location, option_id, n, singular, plural, kind_warning);
  return emitted;
}

bool warning_n(rich_loc_arg richloc, int option_id, unsigned long n, const char *singular,
               const char *plural, ...)
{
  // This is the same as REPORT_RICH, but it goes through the plural path.
  rich_location *given = richloc.get();
  VQ_ASSERT_IN(given, "warning_n");
  scoped_diag_group group;
  FORMAT_PLURAL(given, option_id, n, singular, plural, kind_warning);
  return emitted;
}

bool pedwarn(location_t location, int option_id, const char *format, ...)
{
  REPORT(location, nullptr, option_id, format, kind_pedwarn);
  return emitted;
}

bool pedwarn(rich_loc_arg richloc, int option_id, const char *format, ...)
{
  REPORT_RICH(richloc, "pedwarn", nullptr, option_id, format, kind_pedwarn);
  return emitted;
}

bool permerror(location_t location, const char *format, ...)
{
  // The -1 option makes the permerror use the permissive option.
  REPORT(location, nullptr, -1, format, kind_permerror);
  return emitted;
}

bool permerror(rich_loc_arg richloc, const char *format, ...)
{
  REPORT_RICH(richloc, "permerror", nullptr, -1, format, kind_permerror);
  return emitted;
}

bool permerror_opt(location_t location, int option_id, const char *format, ...)
{
  REPORT(location, nullptr, option_id, format, kind_permerror);
  return emitted;
}

bool permerror_opt(rich_loc_arg richloc, int option_id, const char *format, ...)
{
  REPORT_RICH(richloc, "permerror_opt", nullptr, option_id, format, kind_permerror);
  return emitted;
}

void error_here(const char *format, ...)
{
  REPORT(current_input_location, nullptr, -1, format, kind_error);
}

void error_plural(location_t location, unsigned long n, const char *singular, const char *plural,
                  ...)
{
  REPORT_PLURAL(location, -1, n, singular, plural, kind_error);
}

void error_at(location_t location, const char *format, ...)
{
  REPORT(location, nullptr, -1, format, kind_error);
}

void error_at(rich_loc_arg richloc, const char *format, ...)
{
  REPORT_RICH(richloc, "error_at", nullptr, -1, format, kind_error);
}

void error_meta(rich_location *richloc, const diag_metadata *metadata, const char *format, ...)
{
  REPORT_RICH(richloc, "error_meta", metadata, -1, format, kind_error);
}

void sorry_here(const char *format, ...)
{
  REPORT(current_input_location, nullptr, -1, format, kind_sorry);
}

void sorry_at_location(location_t location, const char *format, ...)
{
  REPORT(location, nullptr, -1, format, kind_sorry);
}

void emit_verbatim(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  // This bypasses report_diagnostic: no group, no counting, no prefix, no classification.
  message_text text(format, &ap, errno, nullptr);
  pp_format_verbatim(active_diag_context->m_printer, &text);
  pp_line_break_flush(active_diag_context->m_printer);
  va_end(ap);
}

// Whether notices to standard error are left out: the output format of the
// reports owns that stream.
static bool stderr_owned_by_reports()
{
  // True only when a context with an output format exists and that format claims standard error.
  return active_diag_context && active_diag_context->m_output &&
         active_diag_context->m_output->owns_stderr_p();
}

void print_notice(FILE *stream, const char *format, ...)
{
  // Held standard-error text is flushed first even when this notice is dropped, so earlier lines
  // keep their order.
  flush_held_stderr();
  if (stream == stderr && stderr_owned_by_reports())
    return;
  va_list ap;
  va_start(ap, format);
  vfprintf(stream, format, ap);
  va_end(ap);
}

void hold_notice_line(const char *text)
{
  // Held lines are dropped too while a report format owns standard error.
  if (stderr_owned_by_reports())
    return;
  hold_stderr_text(text, strlen(text));
  hold_stderr_text("\n", 1);
}

bool errors_seen_p()
{
  // Unlike errors_counted_p, warnings made errors and lost output do not count here.
  return active_diag_context->m_kind_counts[kind_error] > 0 ||
         active_diag_context->m_kind_counts[kind_sorry] > 0;
}

// ---------------------------------------------------------------------------
// Fatal and internal errors.

static const int max_backtrace_frames = 20;

// A frame whose demangled name is one of these, alone or followed by "(", ends the backtrace.
static const char *const backtrace_stop_names[] = {
    "main",
    "toplev::main",
    "execute_one_pass",
    "compile_file",
};

static bool stops_backtrace(const char *name)
{
  for (const char *stop : backtrace_stop_names) {
    size_t n = strlen(stop);
    // "main(int, char**)" and "main" match, but "mainloop" does not.
    if (strncmp(name, stop, n) == 0 && (name[n] == '\0' || name[n] == '('))
      return true;
  }
  return false;
}

int backtrace_frame_printer(void *data, uintptr_t pc, const char *file, int line,
                            const char *function)
{
  int *counter = static_cast<int *>(data);
  // Frames with neither file nor function are skipped without being counted.
  if (!file && !function)
    return 0;
  // Until a frame is printed, frames in this file (compared by base name) are skipped, so the
  // backtrace starts outside the reporting code.
  if (*counter == 0 && file && strcmp(path_basename(file), path_basename(__FILE__)) == 0)
    return 0;
  // Returning 1 stops the walk once 20 frames are printed.
  if (*counter >= max_backtrace_frames)
    return 1;
  ++*counter;
  if (!function) {
    fprintf(stderr, "0x%lx %s\n\t%s:%d\n", (unsigned long)pc, "???", file ? file : "???", line);
    return 0;
  }
  char *demangled = demangle_itanium_symbol(function, 0x400b);
  // The demangled name is used when there is one, and the raw symbol otherwise.
  const char *name = demangled ? demangled : function;
  if (stops_backtrace(name)) {
    free(demangled);
    return 1;
  }
  fprintf(stderr, "0x%lx %s\n\t%s:%d\n", (unsigned long)pc, name, file ? file : "???", line);
  free(demangled);
  return 0;
}

void backtrace_error_printer(void *, const char *message, int error_number)
{
  // A negative error number prints nothing.
  if (error_number < 0)
    return;
  // Error number 0 prints the message alone, without ": " and an error text.
  fprintf(stderr, "%s%s%s\n", message, error_number ? ": " : "",
          error_number ? errno_text(error_number) : "");
}

// The number of frames printed.
static int print_backtrace()
{
  int counter = 0;
  bt_state *state = bt_make_state(nullptr, 0, backtrace_error_printer, nullptr);
  // Without a state nothing is printed and the count stays 0, which later leaves out the request
  // to include the backtrace.
  if (state)
    bt_walk_frames(state, 2, backtrace_frame_printer, backtrace_error_printer, &counter);
  return counter;
}

[[noreturn]] static void finish_internal_error(diag_context *context, bool with_backtrace)
{
  // A structured document on standard error must end that stream whole, so
  // the backtrace and the advice, which would follow it, are left out.
  bool document_on_stderr = stderr_owned_by_reports();
  if (context->ice_handler_hook) {
    // The hook is cleared before it is called, so an internal error raised inside it does not run
    // it again.
    ice_handler_fn handler = context->ice_handler_hook;
    context->ice_handler_hook = nullptr;
    handler(context);
  }
  if (document_on_stderr) {
    if (context->m_abort_instead_of_exit)
      abort();
    exit_with_cleanup(4);
  }
  // The backtrace is printed before the abort check, so abort mode still shows it.
  int frames = with_backtrace ? print_backtrace() : 0;
  if (context->m_abort_instead_of_exit)
    abort();
  if (context->m_suggest_report_bug)
    print_notice(stderr, "Please submit a full bug report, with preprocessed source.\n");
  else
    print_notice(stderr, "Please submit a full bug report, with preprocessed source "
                         "(by using -freport-bug).\n");
  // The request to include the backtrace appears only if at least one frame was printed.
  if (frames > 0)
    print_notice(stderr, "Please include the complete backtrace with any bug report.\n");
  print_notice(stderr, "See %s for instructions.\n", "<" VORQ_BUG_REPORT_URL ">");
  exit_with_cleanup(4);
}

void action_after_output(diag_context *context, int kind)
{
  switch (kind) {
  // These kinds leave the process running with nothing further to do.
  case kind_warning:
  case kind_anachronism:
  case kind_note:
  case kind_debug:
    return;
  case kind_error:
  case kind_sorry:
    // Abort mode takes precedence over -Wfatal-errors.
    if (context->m_abort_instead_of_exit)
      abort();
    // The context is finished before exit so that a structured format writes its document.
    if (context->m_stop_after_first_error) {
      print_notice(stderr, "compilation terminated due to -Wfatal-errors.\n");
      finish_context(context);
      exit_with_cleanup(1);
    }
    return;
  case kind_fatal:
    if (context->m_abort_instead_of_exit)
      abort();
    print_notice(stderr, "compilation terminated.\n");
    finish_context(context);
    exit_with_cleanup(1);
  // Both internal-error kinds end the process, with or without a backtrace; any other kind
  // reaching here is a failed assertion.
  case kind_ice:
    finish_internal_error(context, true);
  case kind_ice_nobt:
    finish_internal_error(context, false);
  default:
    report_failed_assertion(__FILE__, __LINE__, "action_after_output");
  }
}

void report_reentry_abort(diag_context *context)
{
  // At depth 1 or 2 the partial line is flushed first; deeper nesting skips the flush.
  if (context->m_reentry_depth <= 2)
    pp_line_break_flush(context->m_printer);
  print_notice(stderr, "internal compiler error: error reporting routines re-entered.\n");
  // This ends the process as an internal error; abort follows only if it returns.
  action_after_output(context, kind_ice);
  abort();
}

// Failed assertions become internal errors once the context exists; before
// that the bare report is printed with the backtrace and the process aborts.
[[noreturn]] static void diagnostic_assertion_failed(const char *file, int line,
                                                     const char *function)
{
  if (active_diag_context && active_diag_context->m_printer)
    internal_error("in %s, at %s:%d", function, file, line);
  print_notice(stderr, "internal compiler error: ");
  print_notice(stderr, "in %s, at %s:%d", function, file, line);
  print_notice(stderr, "\n");
  print_backtrace();
  abort();
}

// A comparator that breaks the sort's contract: the contradiction as an
// error, then the internal error.
[[noreturn]] static void diagnostic_sort_checking_failed(const char *detail)
{
  // The detail is reported as an error first, so it appears before the internal error.
  error_here("%s", detail);
  internal_error("qsort checking failed");
}

// A temporary file that cannot be made ends the program as its other fatal
// errors do, so that its exit handlers remove the files it made before.
[[noreturn]] static void diagnostic_temp_file_failed(const char *dir, int errnum)
{
  // Location 0 lies in no file, so the report is prefixed with the program name and has no include
  // chain.
  fatal_error(0, "Cannot create temporary file in %s: %s", dir, errno_text(errnum));
}

// A line-table dump's remark about a location is a note of its own.
static void diagnostic_location_note(location_t loc, const char *format, va_list *args)
{
  // Each note gets its own group, because emit_report_va opens none.
  open_group(active_diag_context);
  emit_report_va(kind_note, loc, -1, format, args);
  close_group(active_diag_context);
}

// A static object whose constructor installs the handlers during static initialisation, before
// main runs.
static const struct install_assertion_handler {
  install_assertion_handler()
  {
    failed_assertion_handler = diagnostic_assertion_failed;
    sort_checking_failure_handler = diagnostic_sort_checking_failed;
    temp_file_failure_handler = diagnostic_temp_file_failed;
    location_note_handler = diagnostic_location_note;
  }
} assertion_handler_installed;
