// Fix-it hints as a quote shows them: inserted lines before the source row,
// and after the label rows the corrections of the row, with hints whose
// shown forms touch merged into one so the reader sees one replacement.
#pragma once

#include <cstddef>

#include "vorq/quote-layout.h"

namespace quoting {

// Inclusive; finish = start - 1 is the empty range just before start.
struct column_range {
  column_range(int start_, int finish_);
  bool operator==(const column_range &other) const
  {
    return start == other.start && finish == other.finish;
  }

  int start;
  int finish;
};

// The columns a hint replaces, in bytes or display columns (empty for an
// insertion), and the display columns its shown form takes.
column_range get_affected_range(source_file_cache &cache, const source_display_policy &policy,
                                const fixit_hint *hint, cu_kind unit);
column_range get_printed_columns(source_file_cache &cache, const source_display_policy &policy,
                                 const fixit_hint *hint);

// One edit as a row shows it; owns its text.
class correction {
public:
  correction(column_range affected_bytes, column_range affected_columns,
             column_range printed_columns, const char *new_text, size_t new_text_len,
             const source_display_policy &policy);
  ~correction();
  correction(const correction &) = delete;
  correction &operator=(const correction &) = delete;

  bool insertion_p() const { return m_affected_bytes.start == m_affected_bytes.finish + 1; }
  // Extends the text by `count` bytes at its end.
  void append(const char *text, size_t count);
  void compute_display_cols();
  const char *text() const { return m_text.address(); }
  size_t byte_length() const { return m_text.length(); }

  column_range m_affected_bytes;
  column_range m_affected_columns;
  column_range m_printed_columns;
  int m_display_cols;
  const source_display_policy &m_policy;

private:
  vec<char> m_text;
};

// The corrections of one row, in the order of their hints.
class row_corrections {
public:
  row_corrections(source_file_cache &cache, const source_display_policy &policy,
                  const char *filename, uint32_t row)
      : m_file_cache(cache), m_policy(policy), m_filename(filename), m_row(row)
  {
  }

  // Merges the hint into the last correction when their shown forms touch
  // and the source between them can be read; else adds a correction.
  void add_hint(const fixit_hint *hint);
  unsigned num_corrections() const { return m_corrections.length(); }
  correction *get_correction(unsigned i) { return m_corrections[i]; }

private:
  source_file_cache &m_file_cache;
  const source_display_policy &m_policy;
  const char *m_filename;
  uint32_t m_row;
  owning_vec<correction> m_corrections;
};

}  // namespace quoting
