// The edit context: applies the fix-it hints of reported diagnostics to
// in-memory copies of the source lines they touch, so that a client can ask
// for a file's edited content or for a unified diff of every proposed change.
// Files on disk are never written: unedited lines come from the source-file
// cache, edited ones live here. The diagnostic context owns one on request.
#pragma once

#include <cstddef>

#include "util/splay-tree.h"
#include "vorq/vec.h"

class edit_context;
class fixit_hint;
class pp_printer;
class rich_location;
class source_file_cache;

// One change made to a line: columns at or after `m_start` (1-based, in the
// line as it was when the change was made) moved by `m_delta`.
struct column_shift {
  int m_start;
  int m_delta;
};

// A whole line inserted before an edited line; the text is owned.
struct inserted_line {
  char *m_text;
  int m_length;
};

// The edited state of one line.
class line_edits {
public:
  line_edits(int line_num, const unsigned char *text, size_t length);
  ~line_edits();
  line_edits(const line_edits &) = delete;
  line_edits &operator=(const line_edits &) = delete;

  int get_line_num() const { return m_line_num; }
  bool has_column_shifts_p() const { return !m_shifts.is_empty(); }
  // Where a column of the unedited line is now.
  int get_effective_column(int column);
  // Columns are those of the unedited line; false when the change cannot be
  // made (a range that ends before it starts, or past the end of the line).
  bool apply_fixit(int start_column, int next_column, const char *text, int length);
  // The lines this one becomes: itself and the lines inserted before it.
  int output_line_count() const { return int(m_inserted.length()) + 1; }
  // The inserted lines, each with its newline, then the edited text.
  void write_line_content(pp_printer *pp);
  // The "+" side of a diff: inserted lines, then the line itself.
  void write_changed_lines(pp_printer *pp, bool last_without_newline);

private:
  int m_line_num;
  vec<char> m_text;            // without the line end
  vec<column_shift> m_shifts;  // in the order the changes were made
  vec<inserted_line> m_inserted;
};

// Ends a line of a diff; the last line of a file that lacks its final
// newline gets the marker that says so.
void end_diff_line(pp_printer *pp, bool last_without_newline);

int compare_line_numbers(int a, int b);
void delete_line_edits(line_edits *edits);

// The edited lines of one file.
class file_edits {
public:
  file_edits(edit_context &context, const char *file_name);
  ~file_edits();
  file_edits(const file_edits &) = delete;
  file_edits &operator=(const file_edits &) = delete;

  const char *get_file_name() const { return m_file_name; }
  bool apply_fixit(int line, int start_column, int next_column, const char *text, int length);
  int get_effective_column(int line, int column);
  line_edits *find_line(int line) { return m_lines.lookup(line); }
  // Null when the file has no such line.
  line_edits *find_or_insert_line(int line);
  // The file's number of lines, and whether its last line lacks a newline.
  int get_num_lines(bool *missing_trailing_newline);
  // The whole edited file; false when a line cannot be read.
  bool write_content(pp_printer *pp);
  void write_file_diff(pp_printer *pp, bool show_file_names);

private:
  int write_hunk(pp_printer *pp, int first, int last, int new_first);
  int new_line_count(int first, int last);
  void print_run_of_changed_lines(pp_printer *pp, int first, int last);
  void write_unedited_line(pp_printer *pp, char mark, int line);
  bool last_without_newline_p(int line);

  edit_context &m_context;
  char *m_file_name;  // own copy: callers' names need not outlive the context
  typed_splay_tree<int, line_edits *, compare_line_numbers, nullptr, delete_line_edits> m_lines;
  int m_num_lines;  // -1 until counted
  bool m_missing_trailing_newline;
};

int compare_file_names(const char *a, const char *b);
void delete_file_edits(file_edits *edits);

class edit_context {
public:
  explicit edit_context(source_file_cache &cache);
  edit_context(const edit_context &) = delete;
  edit_context &operator=(const edit_context &) = delete;

  // Applies every fix-it hint of the rich location, or, when one of them is
  // impossible, invalidates the whole context for good.
  void record_fixits(const rich_location *richloc);
  bool valid_p() const { return m_valid; }
  int get_effective_column(const char *file_name, int line, int column);
  // New texts the caller frees; null when the context is invalid (and, for
  // the content, when a line of the file cannot be read).
  char *get_content(const char *file_name);
  char *generate_diff(bool show_file_names);
  void write_diff(pp_printer *pp, bool show_file_names);

  file_edits *get_file(const char *file_name) { return m_files.lookup(file_name); }
  file_edits *get_or_insert_file(const char *file_name);
  source_file_cache &get_cache() { return m_cache; }

private:
  bool apply_fixit(const fixit_hint *hint);

  source_file_cache &m_cache;
  bool m_valid;
  // Keys are the file_edits' own names, freed with them.
  typed_splay_tree<const char *, file_edits *, compare_file_names, nullptr, delete_file_edits>
      m_files;
};
