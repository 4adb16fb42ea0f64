// The text output format: each report as human-readable lines on the
// context's printer (standard error), and the small location texts that
// other parts of the diagnostics share.
#pragma once

#include "vorq/diagnostic.h"
#include "vorq/hash-table.h"

class text_output_format : public diag_output_format {
 public:
  explicit text_output_format(diag_context &context) : diag_output_format(context) {}
  // Prints the "-Werror" summary line when warnings were made errors.
  ~text_output_format() override;
  void group_opened() override {}
  void group_closed() override {}
  void on_report_diagnostic(diag_record *record, int requested_kind) override;
  // The canvas on lines of its own, each row indented by two blanks.
  void show_diagram(const diagnostic_diagram &diagram) override;
  // Prints the event path the report carries.
  void after_report(diag_record *record) override;
  bool owns_stderr_p() const override { return false; }

  // The last map an include chain was considered for.
  const ordinary_map *m_last_include_map = nullptr;
  // The include locations whose chain was printed; made on first use.
  hash_table<uint_hash<location_t>> *m_includes_seen = nullptr;
};

void plain_text_starter(text_output_format *format, diag_record *record);
// The location of a quoted span that is not next to the one before, on a
// line of its own.
void plain_span_header(diag_context *context, const expanded_location &where);
void plain_text_finalizer(text_output_format *format, diag_record *record, int requested_kind);

// "FILE:LINE:COLUMN:" in the locus colour, the program name when there is no file.
char *location_prefix_text(diag_context *context, const expanded_location &where,
                           bool show_color);
// ":%d:%d", ":%d" or "" in a static buffer valid until the next call.
const char *maybe_line_and_column(int line, int column);
// The column as shown, or -1.
int column_for_location(diag_context *context, const expanded_location &where);
char *format_message_string(const char *format, ...);
char *file_name_prefix(text_output_format *format, const char *file_name);
int num_digits(int n);
char *cwe_url(int cwe);

// "In file included from ..." lines for a report in a file whose chain of
// includers has not been shown yet.
void print_include_chain(text_output_format *format, location_t where);
// Whether the chain of the map's includers needs no printing (again).
bool include_already_shown_p(text_output_format *format, const ordinary_map *map);
// A note printed at once: not counted, not classified, not seen by other formats.
void append_quoted_note(text_output_format *format, location_t where, const char *fmt, ...);
// The macros a location was expanded through, as notes, innermost first.
void print_macro_expansion_notes(text_output_format *format, location_t where);
// A finalizer step that prints the macro notes of the record's location.
void macro_notes_finalizer(text_output_format *format, diag_record *record);
