// The JSON output formats: every emitted report becomes one JSON object (a
// group's later reports children of its first), collected in one array that
// is written, whole, when the format is destroyed: to standard error, or into
// the file named after the output base with ".vorq.json".
#pragma once

#include "vorq/diagnostic.h"
#include "vorq/json.h"

class json_format_base : public diag_output_format {
public:
  json_format_base(diag_context &context, bool formatted);
  ~json_format_base() override;
  void group_opened() override {}
  void group_closed() override;
  void on_report_diagnostic(diag_record *record, int requested_kind) override;
  void show_diagram(const diagnostic_diagram &) override {}
  void after_report(diag_record *) override {}

protected:
  json::array_node *m_toplevel;  // owned
  json::object_node *m_cur_group = nullptr;
  json::array_node *m_cur_children = nullptr;
  bool m_formatted;
};

class json_stderr_format : public json_format_base {
public:
  json_stderr_format(diag_context &context, bool formatted) : json_format_base(context, formatted)
  {
  }
  ~json_stderr_format() override;
  bool owns_stderr_p() const override { return true; }
};

class json_file_format : public json_format_base {
public:
  // Copies the base name; without one the file is "vorq.json".
  json_file_format(diag_context &context, bool formatted, const char *base_name);
  ~json_file_format() override;
  bool owns_stderr_p() const override { return false; }

private:
  char *m_base_name;
};

// Switches colours and text paths off, makes an internal error write the
// document first, and installs the format in place of the context's current
// one.
void install_structured_format(diag_context *context, diag_output_format *format);
// The internal-error hook of the structured formats: writes the document,
// then the notice on standard error unless the document went there.
void structured_on_internal_error(diag_context *context);

// Make the format and install it in place of the context's current one.
void init_json_stderr_format(diag_context *context, bool formatted);
void init_json_file_format(diag_context *context, bool formatted, const char *base_name);

// A column override other than 0 stands for the column, as in a report's
// header.
json::object_node *json_from_expanded_location(diag_context *context, location_t loc,
                                               int column_override = 0);
// Null when the range's caret is no location.
json::object_node *json_from_location_range(diag_context *context, const location_range *range,
                                            int range_index, int column_override = 0);

// The kind's prefix text without its final ": " (a new text); fatal unless
// the prefix has that shape.
char *kind_name_without_colon(int kind);

// Opens base + suffix (or the default name + suffix without a base) for
// writing; on failure reports the lost output and returns null. The path is
// freed either way.
FILE *open_structured_output(diag_context *context, const char *base_name, const char *suffix,
                             const char *default_name);
