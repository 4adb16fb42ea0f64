/*
 * Renders reports as plain text on the context's printer. For each report, the starter hook prints
 * any include chain not yet shown and installs a "FILE:LINE:COLUMN: kind: " prefix. The formatted
 * message follows, with optional bracketed CWE, rule and option tags, and the finalizer takes the
 * prefix off, quotes the source and flushes. Include-chain printing keeps two pieces of state on
 * the format: the last map considered and a hash set of include locations already printed, so that
 * a chain is not repeated. Macro notes walk a location's expansion steps outward and print each
 * step as a note straight on the printer.
 */
#include "vorq/diagnostic-text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-diagram.h"
#include "vorq/diagnostic-path-print.h"
#include "vorq/diagnostic-show-locus.h"
#include "widths.h"

const char *maybe_line_and_column(int line, int column)
{
  static char text[32];
  if (line == 0) {
    text[0] = '\0';
    return text;
  }
  // Lines past INT_MAX (a #line near the top of the range, then more
  // lines) are still counted upward: they print as the unsigned numbers
  // they are.
  unsigned number = unsigned(line);
  int n = column >= 0 ? snprintf(text, sizeof text, ":%u:%d", number, column)
                      : snprintf(text, sizeof text, ":%u", number);
  // The longest possible text, an unsigned line and a non-negative int column, is
  // ":4294967295:2147483647", which is 22 characters, so the 32-byte buffer is never truncated.
  VQ_ASSERT(n < (int)sizeof text);
  return text;
}

int column_for_location(diag_context *context, const expanded_location &where)
{
  // A column of 0 or less means the location has no column, and -1 tells callers to print none.
  if (where.column <= 0)
    return -1;
  switch (context->m_column_measure) {
  case COLUMN_UNIT_BYTE:
    // Byte columns are shifted by the configured first column: with m_first_column 1, byte column
    // 5 prints as 5; with 0, it prints as 4.
    return context->m_first_column + where.column - 1;
  case COLUMN_UNIT_DISPLAY: {
    // Tabs advance to the next multiple of the tab width and wide characters count by their
    // terminal width. With tab width 8, a character right after one leading tab is byte column 2
    // but display column 9.
    cpp_char_column_policy policy(context->m_tab_width, cpp_wcwidth);
    // The first column of the character, as the caret under it shows.
    int display = location_display_span(*get_file_cache(context), where, policy).m_first;
    if (display <= 0)
      return -1;
    return context->m_first_column + display - 1;
  }
  default:
    report_failed_assertion(__FILE__, __LINE__, "column_for_location");
  }
}

char *location_prefix_text(diag_context *context, const expanded_location &where, bool show_color)
{
  const char *file = where.file ? where.file : diagnostic_program_name();
  int line = 0;
  int column = -1;
  if (!where.file || strcmp(where.file, builtin_file_name()) != 0) {
    line = where.line;
    if (context->m_print_column)
      column = column_for_location(context, where);
  }
  // The result is newly allocated and the caller frees it. The static text from
  // maybe_line_and_column is copied in before any later call can overwrite it.
  return asprintf_or_die("%s%s%s:%s", colorize_begin(show_color, "locus"), file,
                         maybe_line_and_column(line, column), colorize_end(show_color));
}

char *build_prefix(text_output_format *format, const diag_record *record)
{
  // The kind indexes the prefix and colour tables, so it must be a real kind below kind_last.
  VQ_ASSERT(record->m_kind >= 0 && record->m_kind < kind_last);
  diag_context *context = &format->m_context;
  bool show_color = context->m_printer->m_show_color;
  const char *color = kind_color_name(record->m_kind);
  // Kinds without a colour name get empty strings instead of colour sequences, so no stray escape
  // codes appear even with colour on.
  const char *start = color ? colorize_begin(show_color, color) : "";
  const char *stop = color ? colorize_end(show_color) : "";
  // The prefix location is range 0, the primary one; a typical result is "a.c:3:7: error: ".
  char *where = location_prefix_text(context, record->m_richloc->get_expanded_range(0), show_color);
  char *prefix = asprintf_or_die("%s %s%s%s", where, start, kind_prefix_text(record->m_kind), stop);
  free(where);
  return prefix;
}

char *format_message_string(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  char *text = vasprintf_or_die(format, ap);
  va_end(ap);
  return text;
}

char *file_name_prefix(text_output_format *format, const char *file_name)
{
  bool show_color = format->m_context.m_printer->m_show_color;
  return asprintf_or_die("%s%s:%s ", colorize_begin(show_color, "locus"), file_name,
                         colorize_end(show_color));
}

// Counts by repeated division by 10: 0 and 9 give 1, 10 gives 2, and 12345 gives 5.
int num_digits(int n)
{
  VQ_ASSERT(n >= 0);
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    digits++;
  }
  return digits;
}

char *cwe_url(int cwe)
{
  return asprintf_or_die("https://cwe.mitre.org/data/definitions/%i.html", cwe);
}

void plain_text_starter(text_output_format *format, diag_record *record)
{
  // The chain is printed first, so its lines stand above the report's own line.
  print_include_chain(format, record->primary_location());
  pp_replace_prefix(format->m_context.m_printer, build_prefix(format, record));
}

void plain_span_header(diag_context *context, const expanded_location &where)
{
  pp_printer *pp = context->m_printer;
  char *text = location_prefix_text(context, where, pp->m_show_color);
  pp_string(pp, text);
  free(text);
  pp_line_break(pp);
}

void plain_text_finalizer(text_output_format *format, diag_record *record, int)
{
  VQ_ASSERT(record->m_richloc);
  pp_printer *pp = format->m_context.m_printer;
  // The report prefix is taken off while the source is quoted, so quoted lines are not prefixed.
  // It is then restored, leaving the printer as the starter set it.
  char *prefix = pp_release_prefix(pp);
  pp_line_break(pp);
  // Null effects: a plain report has no event-path edges to join.
  show_locus_if_changed(&format->m_context, record->m_richloc, record->m_kind, pp, nullptr);
  pp_replace_prefix(pp, prefix);
  pp_flush_output(pp);
}

void text_output_format::show_diagram(const diagnostic_diagram &diagram)
{
  pp_printer *pp = m_context.m_printer;
  char *prefix = pp_release_prefix(pp);
  pp_line_break(pp);
  diagram.get_canvas().emit_to_pp(pp, "  ");
  pp_line_break(pp);
  pp_replace_prefix(pp, prefix);
  pp_flush_output(pp);
}

static void print_cwe(text_output_format *format, diag_record *record)
{
  const diag_metadata *metadata = record->m_metadata;
  // No metadata, or a CWE id of 0, means there is no tag to print.
  if (!metadata || metadata->m_cwe == 0)
    return;
  pp_printer *pp = format->m_context.m_printer;
  char *prefix = pp_release_prefix(pp);
  pp_string(pp, " [");
  const char *color = kind_color_name(record->m_kind);
  pp_string(pp, color ? colorize_begin(pp->m_show_color, color) : "");
  // The id is wrapped in a hyperlink only when the printer writes links; otherwise a plain tag
  // such as " [CWE-20]" is printed.
  bool links = pp->m_url_format != URL_FORMAT_NONE;
  if (links) {
    char *url = cwe_url(metadata->m_cwe);
    begin_url(pp, url);
    free(url);
  }
  pp_print_verbatim_fmt(pp, "CWE-%i", metadata->m_cwe);
  pp_replace_prefix(pp, prefix);
  if (links)
    end_url(pp);
  pp_string(pp, color ? colorize_end(pp->m_show_color) : "");
  pp_char(pp, ']');
}

static void print_rules(text_output_format *format, diag_record *record)
{
  const diag_metadata *metadata = record->m_metadata;
  if (!metadata)
    return;
  pp_printer *pp = format->m_context.m_printer;
  const char *color = kind_color_name(record->m_kind);
  // Each rule with a description gets its own bracketed tag. A rule whose description is null is
  // skipped without touching the prefix.
  for (unsigned i = 0; i < metadata->m_rule_count; i++) {
    char *description = metadata->m_rules[i]->rule_description();
    if (!description)
      continue;
    char *prefix = pp_release_prefix(pp);
    pp_string(pp, " [");
    pp_string(pp, color ? colorize_begin(pp->m_show_color, color) : "");
    // The rule URL is asked for only when links are written. A null URL prints the description as
    // plain text, and freeing null is harmless.
    char *url = pp->m_url_format != URL_FORMAT_NONE ? metadata->m_rules[i]->rule_url() : nullptr;
    if (url) {
      begin_url(pp, url);
      pp_string(pp, description);
      pp_replace_prefix(pp, prefix);
      end_url(pp);
    } else {
      pp_string(pp, description);
      pp_replace_prefix(pp, prefix);
    }
    pp_string(pp, color ? colorize_end(pp->m_show_color) : "");
    pp_char(pp, ']');
    free(url);
    free(description);
  }
}

static void print_option_name(text_output_format *format, diag_record *record, int requested_kind)
{
  diag_context &context = format->m_context;
  // Without an option manager no option name is known, so no tag is printed.
  if (!context.m_option_manager)
    return;
  // The manager sees the option, the kind asked for and the kind after reclassification, and
  // returns null when there is no name to show.
  char *name = context.m_option_manager->option_display_name(record->m_option, requested_kind,
                                                             record->m_kind);
  if (!name)
    return;
  pp_printer *pp = context.m_printer;
  const char *color = kind_color_name(record->m_kind);
  pp_string(pp, " [");
  pp_string(pp, color ? colorize_begin(pp->m_show_color, color) : "");
  char *url = pp->m_url_format != URL_FORMAT_NONE
                  ? context.m_option_manager->option_doc_url(record->m_option)
                  : nullptr;
  if (url)
    begin_url(pp, url);
  pp_string(pp, name);
  if (url)
    end_url(pp);
  pp_string(pp, color ? colorize_end(pp->m_show_color) : "");
  pp_char(pp, ']');
  free(url);
  free(name);
}

void text_output_format::on_report_diagnostic(diag_record *record, int requested_kind)
{
  // The starter hook prints the include chain and installs the prefix, which the formatted text
  // then carries.
  m_context.text_starter_hook(this, record);
  pp_printer *pp = m_context.m_printer;
  // The message that report_diagnostic formatted is written out here; the urlifier may link quoted
  // pieces of it.
  pp_output_formatted_text(pp, m_context.m_quote_urlifier);
  // The prefix comes with the first text; an empty message still has its
  // location and kind.
  if (!pp->m_prefix_done && pp->m_out_buffer->m_line_fill == 0)
    pp_put_prefix(pp);
  // The tags follow the message on the same line, always in this order: CWE, rules, option name.
  if (m_context.m_print_cwe)
    print_cwe(this, record);
  if (m_context.m_print_rules)
    print_rules(this, record);
  if (m_context.m_print_option_name)
    print_option_name(this, record, requested_kind);
  m_context.text_finalizer_hook(this, record, requested_kind);
}

text_output_format::~text_output_format()
{
  // The summary is printed only if at least one warning was counted as an error; m_werror_all
  // picks "all" over "some".
  if (m_context.m_kind_counts[kind_werror] > 0) {
    pp_printer *pp = m_context.m_printer;
    pp_print_verbatim_fmt(pp,
                          m_context.m_werror_all ? "%s: all warnings being treated as errors"
                                                 : "%s: some warnings being treated as errors",
                          diagnostic_program_name());
    pp_line_break_flush(pp);
  }
  // The set of shown include locations is made on first use, so it may still be null here.
  delete m_includes_seen;
}

void text_output_format::after_report(diag_record *record)
{
  if (const diag_path *path = record->m_richloc->get_path())
    print_path(*this, *path);
}

// ---------------------------------------------------------------------------
// Include chains.

// The words before each location of a chain; a module line is about a
// module imported rather than a file included.
enum include_message {
  // The values index include_messages. 0 is unused, which is why that table starts with a null
  // entry.
  INCLUDE_FURTHER = 1,
  INCLUDE_FIRST = 2,
  INCLUDE_AFTER_MODULE = 3,
  MODULE_FIRST = 4,
  MODULE_FURTHER = 5,
  IMPORTED_FIRST = 6,
  IMPORTED_FURTHER = 7,
};

// Indexed by include_message. The leading blanks pad the continuation words so that "from" and
// "included from" end in the same column as "In file included from".
static const char *const include_messages[] = {
    nullptr,
    "                 from",
    "In file included from",
    "        included from",
    "In module",
    "of module",
    "In module imported at",
    "imported at",
};

static location_t caret_of(location_t loc)
{
  // An ad-hoc location packs extra data; its plain location is what gets compared with the
  // reserved range.
  return IS_ADHOC_LOC(loc) ? get_location_from_adhoc_loc(line_table, loc) : loc;
}

bool include_already_shown_p(text_output_format *format, const ordinary_map *map)
{
  if (MAIN_FILE_P(map))
    return true;
  // A module's own source is a renamed map inside the module's map.
  const ordinary_map *probe =
      map->reason == LC_RENAME ? linemap_includer_map(line_table, map) : map;
  if (probe && probe->reason == LC_MODULE)
    return false;
  if (!format->m_includes_seen)
    format->m_includes_seen = new hash_table<uint_hash<location_t>>(17);
  // Inserting the include location both tests and records it. On the first visit the slot does not
  // hold it, so it is stored and false is returned; any later visit finds it and returns true.
  location_t *slot = format->m_includes_seen->find_slot(map->included_from, INSERT);
  if (*slot == map->included_from)
    return true;
  *slot = map->included_from;
  return false;
}

void print_include_chain(text_output_format *format, location_t where)
{
  diag_context &context = format->m_context;
  pp_printer *pp = context.m_printer;
  // A pending newline is finished first so the chain begins on a line of its own.
  if (pp->m_newline_pending)
    pp_line_break(pp);
  if (caret_of(where) < RESERVED_LOCATION_COUNT)
    return;
  const ordinary_map *map = nullptr;
  linemap_resolve_location(line_table, where, RESOLVE_DEFINITION, &map);
  // A report from the same map as the last one returns here without a hash lookup.
  if (!map || map == format->m_last_include_map)
    return;
  // The map is remembered before the check, so a following report from this file stops at the line
  // above even when its chain was shown already.
  format->m_last_include_map = map;
  if (include_already_shown_p(format, map))
    return;

  // first selects the opening words. was_module says the current map was imported as a module.
  // need_include says the map just printed was a module, so a plain include after it gets
  // "included from" rather than "from".
  bool first = true, need_include = true, was_module = map->reason == LC_MODULE;
  do {
    location_t include_loc = map->included_from;
    const ordinary_map *includer = linemap_includer_map(line_table, map);
    VQ_ASSERT(includer);
    bool is_module = includer->reason == LC_MODULE;
    expanded_location at = expand_location(include_loc);
    int column = first && context.m_print_column ? column_for_location(&context, at) : -1;
    int message;
    if (first)
      message = was_module ? IMPORTED_FIRST : is_module ? MODULE_FIRST : INCLUDE_FIRST;
    else
      message = was_module     ? IMPORTED_FURTHER
                : is_module    ? MODULE_FURTHER
                : need_include ? INCLUDE_AFTER_MODULE
                               : INCLUDE_FURTHER;
    // Module lines continue on one line, separated by ", "; other lines break after the comma.
    const char *separator = first ? "" : was_module ? ", " : ",\n";
    pp_print_verbatim_fmt(pp, "%s%s %r%s%s%R", separator, include_messages[message], "locus",
                          includer->file_name, maybe_line_and_column(at.line, column));
    first = false;
    // The flags move one step outward with the map, so the current map's module status becomes the
    // previous one's.
    need_include = was_module;
    was_module = is_module;
    map = includer;
  } while (!include_already_shown_p(format, map));
  pp_print_verbatim_fmt(pp, ":");
  pp_line_break(pp);
}

// ---------------------------------------------------------------------------
// Macro expansion notes.

void append_quoted_note(text_output_format *format, location_t where, const char *fmt, ...)
{
  diag_context &context = format->m_context;
  va_list ap;
  va_start(ap, fmt);
  rich_location richloc(line_table, where);
  diag_record note(fmt, &ap, &richloc, kind_note);
  // With notes suppressed nothing is printed, but va_end still runs.
  if (!context.m_suppress_notes) {
    pp_printer *pp = context.m_printer;
    // The report's prefix is held aside and a note prefix for this location is used while the
    // message is written, then restored after the message line.
    char *saved_prefix = pp_release_prefix(pp);
    pp_replace_prefix(pp, build_prefix(format, &note));
    pp_format(pp, &note.m_message);
    pp_output_formatted_text(pp);
    pp_replace_prefix(pp, saved_prefix);
    pp_line_break(pp);
    show_locus_if_changed(&context, &richloc, kind_note, pp, nullptr);
    pp_flush_output(pp);
  }
  va_end(ap);
}

// One step of an expansion: the macro map and the location as it stood at that step.
struct macro_step {
  const macro_map *m_map;
  location_t m_where;
};

void print_macro_expansion_notes(text_output_format *format, location_t where)
{
  // A location not produced by a macro has no expansion notes.
  const line_map *map = linemap_find_map(line_table, where);
  if (!map || !linemap_is_macro_map(map))
    return;
  small_vec<macro_step, 8> steps;
  location_t loc = where;
  // Unwinding moves one expansion outward per step, so the steps are stored innermost first until
  // an ordinary map is reached.
  do {
    steps.push({linemap_check_macro(map), loc});
    loc = linemap_unwind_one_step(line_table, loc, &map);
  } while (linemap_is_macro_map(map));
  // When the outermost expansion happens in a system header, no notes are printed at all.
  if (linemap_check_ordinary(map)->system_header)
    return;

  // The spelling line of the report decides below whether the first note points at the definition.
  int reported_line = expand_location_spelling(where).line;
  for (int i = 0; i < steps.count(); i++) {
    const macro_step &step = steps[i];
    location_t definition =
        linemap_resolve_location(line_table, step.m_where, RESOLVE_DEFINITION, nullptr);
    const ordinary_map *spelling_map = nullptr;
    location_t spelling =
        linemap_resolve_location(line_table, definition, RESOLVE_SPELLING, &spelling_map);
    // A step whose definition is spelt in a system header, or has no real location, gets no note.
    if (caret_of(spelling) < RESERVED_LOCATION_COUNT || spelling_map->system_header)
      continue;
    const char *name = linemap_map_get_macro_name(step.m_map);
    // Only the innermost step can get a "definition" note, and only when its definition lies on a
    // different line from the report's spelling. Every other step points at the place the macro
    // was expanded.
    if (i == 0 && expand_location(definition).line != reported_line) {
      append_quoted_note(format, definition, "in definition of macro %qs", name);
    } else {
      location_t expansion = linemap_resolve_location(line_table, step.m_map->expansion_point,
                                                      RESOLVE_DEFINITION, nullptr);
      append_quoted_note(format, expansion, "in expansion of macro %qs", name);
    }
  }
}

void macro_notes_finalizer(text_output_format *format, diag_record *record)
{
  print_macro_expansion_notes(format, record->primary_location());
}
