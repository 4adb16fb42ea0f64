/*
 * Fix-it hints enter through edit_context::record_fixits, which turns each hint's locations into a
 * file, line and columns, finds or creates that file's file_edits (kept in a splay tree by name)
 * and then that line's line_edits, whose text is first fetched from the source-file cache. A
 * line_edits rewrites its own copy of the text in place and records a column shift for each
 * change, so later hints, given in the line's original columns, still land where they should.
 * get_content walks every line of a file in order, taking edited lines from here and the rest from
 * the cache. generate_diff groups the edited lines of each file into unified-diff hunks with three
 * lines of context. Once any hint cannot be applied, the context turns invalid for good and both
 * outputs are null.
 */
#include "vorq/edit-context.h"

#include "rich-location.h"
#include "util/alloc.h"
#include "util/check.h"
#include "vorq/input.h"
#include "vorq/pretty-print.h"
#include "vorq/source-file-cache.h"

#include <cstdlib>
#include <cstring>

// Lines of unchanged text shown around each change of a diff.
static const int context_lines = 3;

// ---------------------------------------------------------------------------
// line_edits

line_edits::line_edits(int line_num, const unsigned char *text, size_t length)
    : m_line_num(line_num)
{
  // The bound keeps the length within int, so that int(m_text.length()) in apply_fixit is never
  // negative.
  VQ_ASSERT(length < 0x7fffffff);
  // Always a block, so that even an empty line has text to print.
  m_text.reserve(unsigned(length) + 1, true);
  m_text.safe_append(reinterpret_cast<const char *>(text), unsigned(length));
}

line_edits::~line_edits()
{
  m_text.discard_storage();
  for (inserted_line &line : m_inserted)
    free(line.m_text);
  m_inserted.discard_storage();
  m_shifts.discard_storage();
}

// Shifts are applied in the order they were made, and each one's start is in the columns left by
// the ones before it. Example: with {5,+2} then {9,-1}, column 10 becomes 12 and then 11, while
// column 3 stays 3.
int line_edits::get_effective_column(int column)
{
  for (const column_shift &shift : m_shifts)
    if (column >= shift.m_start)
      column += shift.m_delta;
  return column;
}

bool line_edits::apply_fixit(int start_column, int next_column, const char *text, int length)
{
  // A text ending in a newline is a whole new line put before this one, whatever its columns; the
  // newline is dropped. A lone "\n" is not taken this way and goes through the column replacement
  // below.
  if (length > 1 && text[length - 1] == '\n') {
    inserted_line line = {strndup_or_die(text, size_t(length - 1)), length - 1};
    m_inserted.safe_push(line);
    return true;
  }

  int start = get_effective_column(start_column);
  int next = get_effective_column(next_column);
  // A column that an earlier change removed maps before the line: the two
  // changes overlap and cannot both be made.
  if (start < 1 || next < 1 || next < start)
    return false;
  int old_length = int(m_text.length());
  // Column length+1, just past the last character, is allowed so that text can be appended. For
  // "abc", next 4 passes and next 5 fails.
  if (old_length < (start > next ? start : next) - 1)
    return false;

  // The new text's length minus the length it replaces. Example: "abcde" with columns 2 to 3
  // (start 2, next 4) replaced by "XYZ" gives delta 3+2-4 = 1. The buffer grows to 6, "de" moves
  // from index 3 to index 4 and "XYZ" goes in at index 1, giving "aXYZde".
  int delta = length + start - next;
  if (delta > 0)
    m_text.safe_grow(unsigned(old_length + delta));
  char *line = m_text.address();
  if (old_length > next - 1)
    memmove(line + start - 1 + length, line + next - 1, size_t(old_length - (next - 1)));
  if (length)
    memcpy(line + start - 1, text, size_t(length));
  // Shrinking only after the move, so the tail is not cut off before it has been shifted down.
  if (delta < 0)
    m_text.truncate(unsigned(old_length + delta));
  m_shifts.safe_push(column_shift{start, delta});
  return true;
}

// No newline follows the line's own text; file_edits::write_content adds it unless this is a last
// line that had none.
void line_edits::write_line_content(pp_printer *pp)
{
  for (const inserted_line &line : m_inserted) {
    pp_string_n(pp, line.m_text, size_t(line.m_length));
    pp_char(pp, '\n');
  }
  pp_string_n(pp, m_text.address(), m_text.length());
}

void line_edits::write_changed_lines(pp_printer *pp, bool last_without_newline)
{
  for (const inserted_line &line : m_inserted) {
    pp_char(pp, '+');
    pp_string_n(pp, line.m_text, size_t(line.m_length));
    pp_char(pp, '\n');
  }
  // A line that only gained inserted lines has unchanged text, so it is shown with a space as
  // context.
  pp_char(pp, has_column_shifts_p() ? '+' : ' ');
  pp_string_n(pp, m_text.address(), m_text.length());
  end_diff_line(pp, last_without_newline);
}

void end_diff_line(pp_printer *pp, bool last_without_newline)
{
  pp_char(pp, '\n');
  // Without it, the diff would add a newline that the edit does not make.
  if (last_without_newline)
    pp_string(pp, "\\ No newline at end of file\n");
}

int compare_line_numbers(int a, int b)
{
  return a < b ? -1 : a > b;
}

void delete_line_edits(line_edits *edits)
{
  delete edits;
}

// ---------------------------------------------------------------------------
// file_edits

file_edits::file_edits(edit_context &context, const char *file_name)
    : m_context(context), m_file_name(strdup_or_die(file_name)), m_num_lines(-1),
      m_missing_trailing_newline(false)
{
}

file_edits::~file_edits()
{
  free(m_file_name);
}

bool file_edits::apply_fixit(int line, int start_column, int next_column, const char *text,
                             int length)
{
  line_edits *edits = find_or_insert_line(line);
  if (!edits)
    return false;
  return edits->apply_fixit(start_column, next_column, text, length);
}

int file_edits::get_effective_column(int line, int column)
{
  line_edits *edits = find_line(line);
  return edits ? edits->get_effective_column(column) : column;
}

// Null when the cache has no such line; apply_fixit then fails and the whole context becomes
// invalid.
line_edits *file_edits::find_or_insert_line(int line)
{
  if (line_edits *edits = find_line(line))
    return edits;
  byte_span text = m_context.get_cache().fetch_source_line(m_file_name, line);
  if (!text)
    return nullptr;
  line_edits *edits = new line_edits(line, text.get_buffer(), text.length());
  m_lines.insert(line, edits);
  return edits;
}

int file_edits::get_num_lines(bool *missing_trailing_newline)
{
  source_file_cache &cache = m_context.get_cache();
  if (m_num_lines == -1) {
    m_num_lines = 0;
    while (cache.fetch_source_line(m_file_name, m_num_lines + 1))
      m_num_lines++;
    // Read while the last line is the last one read.
    m_missing_trailing_newline = cache.missing_trailing_newline_p(m_file_name);
  }
  *missing_trailing_newline = m_missing_trailing_newline;
  return m_num_lines;
}

bool file_edits::write_content(pp_printer *pp)
{
  bool missing_trailing_newline;
  int count = get_num_lines(&missing_trailing_newline);
  for (int line = 1; line <= count; line++) {
    if (line_edits *edits = find_line(line)) {
      edits->write_line_content(pp);
    } else {
      byte_span text = m_context.get_cache().fetch_source_line(m_file_name, line);
      if (!text)
        return false;
      pp_string_n(pp, reinterpret_cast<const char *>(text.get_buffer()), text.length());
    }
    // Every line gets its newline back, except the last one of a file that had none.
    if (line < count || !missing_trailing_newline)
      pp_char(pp, '\n');
  }
  return true;
}

// A file name on a "---" or "+++" line: a control character in it would end
// the line early or forge diff lines, so it is written escaped.
static void write_diff_file_line(pp_printer *pp, const char *mark, const char *file_name)
{
  pp_string(pp, mark);
  pp_quoted_string(pp, file_name, -1);
  pp_char(pp, '\n');
}

static int last_line_of_hunk_for(line_edits *edits)
{
  // A line with only inserted lines is itself context after them.
  return edits->get_line_num() + (edits->has_column_shifts_p() ? context_lines : context_lines - 1);
}

void file_edits::write_file_diff(pp_printer *pp, bool show_file_names)
{
  if (show_file_names) {
    pp_string(pp, colorize_begin(pp->m_show_color, "diff-filename"));
    write_diff_file_line(pp, "--- ", m_file_name);
    write_diff_file_line(pp, "+++ ", m_file_name);
    pp_string(pp, colorize_end(pp->m_show_color));
  }

  bool missing_trailing_newline;
  int count = get_num_lines(&missing_trailing_newline);
  int line_delta = 0;
  int line;
  line_edits *edits;
  bool more = m_lines.min(&line, &edits);
  while (more) {
    int first = edits->get_line_num() - context_lines;
    if (first < 1)
      first = 1;
    int last = last_line_of_hunk_for(edits);
    // successor moves `line` and `edits` forward even when the loop stops, so the next hunk starts
    // at the first edit that did not fit. Example: edits at 10 and 15 both changing text: last
    // starts at 13, and 15-3=12 ≤ 13 merges them with last 18. An edit at 20 instead (17 > 13)
    // starts a new hunk.
    while ((more = m_lines.successor(line, &line, &edits)) &&
           edits->get_line_num() - context_lines <= last)
      last = last_line_of_hunk_for(edits);
    if (last > count)
      last = count;
    // line_delta adds up the lines that earlier hunks inserted, so each hunk's "+" start number is
    // counted in the new file.
    line_delta += write_hunk(pp, first, last, first + line_delta);
  }
}

// Each edited line becomes its inserted lines plus itself; every other line stays one line.
int file_edits::new_line_count(int first, int last)
{
  int count = 0;
  for (int line = first; line <= last; line++) {
    line_edits *edits = find_line(line);
    count += edits ? edits->output_line_count() : 1;
  }
  return count;
}

int file_edits::write_hunk(pp_printer *pp, int first, int last, int new_first)
{
  int old_count = last - first + 1;
  int new_count = new_line_count(first, last);

  pp_string(pp, colorize_begin(pp->m_show_color, "diff-hunk"));
  pp_print_verbatim_fmt(pp, "%s -%i,%i +%i,%i %s", "@@", first, old_count, new_first, new_count,
                        "@@\n");
  pp_string(pp, colorize_end(pp->m_show_color));

  int line = first;
  while (line <= last) {
    if (!find_line(line)) {
      write_unedited_line(pp, ' ', line);
      line++;
      continue;
    }
    // Consecutive edited lines form one block, so all their "-" lines come before all their "+"
    // lines.
    int run_end = line;
    while (run_end < last && find_line(run_end + 1))
      run_end++;
    print_run_of_changed_lines(pp, line, run_end);
    line = run_end + 1;
  }
  return new_count - old_count;
}

bool file_edits::last_without_newline_p(int line)
{
  bool missing_trailing_newline;
  return line == get_num_lines(&missing_trailing_newline) && missing_trailing_newline;
}

void file_edits::write_unedited_line(pp_printer *pp, char mark, int line)
{
  byte_span text = m_context.get_cache().fetch_source_line(m_file_name, line);
  pp_char(pp, mark);
  if (text)
    pp_string_n(pp, reinterpret_cast<const char *>(text.get_buffer()), text.length());
  end_diff_line(pp, last_without_newline_p(line));
}

void file_edits::print_run_of_changed_lines(pp_printer *pp, int first, int last)
{
  pp_string(pp, colorize_begin(pp->m_show_color, "diff-delete"));
  for (int line = first; line <= last; line++) {
    line_edits *edits = find_line(line);
    VQ_ASSERT(edits);
    // Only lines whose text changed are removed; a line that only gained inserted lines stays as
    // it was.
    if (edits->has_column_shifts_p())
      write_unedited_line(pp, '-', line);
  }
  pp_string(pp, colorize_end(pp->m_show_color));

  pp_string(pp, colorize_begin(pp->m_show_color, "diff-insert"));
  for (int line = first; line <= last; line++) {
    line_edits *edits = find_line(line);
    VQ_ASSERT(edits);
    edits->write_changed_lines(pp, last_without_newline_p(line));
  }
  pp_string(pp, colorize_end(pp->m_show_color));
}

int compare_file_names(const char *a, const char *b)
{
  return strcmp(a, b);
}

void delete_file_edits(file_edits *edits)
{
  delete edits;
}

// ---------------------------------------------------------------------------
// edit_context

edit_context::edit_context(source_file_cache &cache) : m_cache(cache), m_valid(true) {}

void edit_context::record_fixits(const rich_location *richloc)
{
  if (!m_valid)
    return;
  // One impossible hint spoils the whole set: applying only part of it could leave an edit that
  // makes no sense.
  if (richloc->seen_impossible_fixit_p()) {
    m_valid = false;
    return;
  }
  for (int i = 0; i < richloc->get_num_fixit_hints(); i++) {
    if (!apply_fixit(richloc->get_fixit_hint(i))) {
      m_valid = false;
      return;
    }
  }
}

bool edit_context::apply_fixit(const fixit_hint *hint)
{
  expanded_location start = expand_location(hint->get_start_loc());
  expanded_location next = expand_location(hint->get_next_loc());
  // Column 0 stands for an unknown column, and a hint may not span two lines; either case rejects
  // the hint.
  if (start.column == 0 || next.column == 0 || start.line != next.line)
    return false;
  // The names are compared by their text when the pointers differ, since one file may be named by
  // two separate strings.
  if (start.file != next.file &&
      (start.file == nullptr || next.file == nullptr || strcmp(start.file, next.file) != 0))
    return false;
  file_edits *file = get_or_insert_file(start.file);
  if (!m_valid)
    return false;
  return file->apply_fixit(start.line, start.column, next.column, hint->get_string(),
                           int(hint->text_length()));
}

file_edits *edit_context::get_or_insert_file(const char *file_name)
{
  VQ_ASSERT(file_name);
  if (file_edits *file = get_file(file_name))
    return file;
  file_edits *file = new file_edits(*this, file_name);
  m_files.insert(file->get_file_name(), file);
  return file;
}

int edit_context::get_effective_column(const char *file_name, int line, int column)
{
  file_edits *file = get_file(file_name);
  return file ? file->get_effective_column(line, column) : column;
}

// The printer's text as a new block.
static char *take_text(pp_printer &pp)
{
  return strdup_or_die(pp_formatted_text(&pp));
}

char *edit_context::get_content(const char *file_name)
{
  if (!m_valid)
    return nullptr;
  pp_printer pp(0);
  // A file without edits is written as read, and is not recorded, so that
  // asking for its content adds no empty section to the diff.
  file_edits *file = get_file(file_name);
  bool written;
  if (file) {
    written = file->write_content(&pp);
  } else {
    // The temporary lives only for this call, so its own copy of the name is freed before the
    // function returns.
    file_edits unedited(*this, file_name);
    written = unedited.write_content(&pp);
  }
  return written ? take_text(pp) : nullptr;
}

void edit_context::write_diff(pp_printer *pp, bool show_file_names)
{
  const char *name;
  file_edits *file;
  for (bool more = m_files.min(&name, &file); more; more = m_files.successor(name, &name, &file))
    file->write_file_diff(pp, show_file_names);
}

char *edit_context::generate_diff(bool show_file_names)
{
  if (!m_valid)
    return nullptr;
  pp_printer pp(0);
  write_diff(&pp, show_file_names);
  return take_text(pp);
}
