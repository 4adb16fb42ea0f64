// The text output format: each report as human-readable lines on the
// context's printer (standard error), and the small location texts that
// other parts of the diagnostics share.
#pragma once

#include "vorq/diagnostic.h"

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
  // Interim until event paths arrive: a path attached to a report is not printed.
  void after_report(diag_record *) override {}
  bool owns_stderr_p() const override { return false; }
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

