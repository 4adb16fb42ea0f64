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
// Steps (LOC is LINE:COL, START-FINISH or START-FINISH@CARET with points
// LINE:COL in the current file, or 0 for none, or "builtin"):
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
// Exit status: 1 when an error was reported, 2 for a bad command line,
// else 0.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "line-map.h"
#include "rich-location.h"
#include "vorq/diagnostic-show-locus.h"
#include "vorq/diagnostic.h"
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

  line_map_set m_lines;
  bool m_mapped = false;
  const char *m_file = nullptr;  // the current file, as the maps hold it
  std::deque<std::string> m_paths;
  std::deque<fixed_label> m_labels;
  // The report being described.
  bool m_in_report = false;
  int m_kind = kind_error;
  const char *m_message = nullptr;
  std::vector<report_op> m_ops;
  bool m_escape = false;
  int m_column_override = 0;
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
};

struct kind_name {
  const char *name;
  int kind;
};

const kind_name report_kinds[] = {
    {"error", kind_error},     {"warning", kind_warning},     {"note", kind_note},
    {"pedwarn", kind_pedwarn}, {"permerror", kind_permerror},
};

client::client()
{
  line_map_set_init(&m_lines, BUILTINS_LOCATION);
  line_table = &m_lines;
  set_diagnostic_program_name("diag-client");
  init_context(active_diag_context, 0);
  active_diag_context->m_quote_options.m_enabled = true;
}

client::~client()
{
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

void client::map_file(const char *path, uint32_t lines, unsigned widest)
{
  m_paths.push_back(path);
  m_file = m_paths.back().c_str();
  m_mapped = true;
  // Room for columns past the end of the text, as fix-its use.
  unsigned hint = widest + 2 < 100 ? 100 : widest + 2;
  linemap_add(&m_lines, LC_ENTER, 0, m_file, 1);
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
  // Option 0: no option, as the drivers report.
  emit_report(m_kind, rich_loc_arg(&richloc), 0, "%s", m_message);
  m_in_report = false;
  m_ops.clear();
  m_escape = false;
  m_column_override = 0;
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
    status = errors_counted_p(active_diag_context) ? 1 : 0;
  }
  return status;
}
