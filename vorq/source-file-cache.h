// The source-file cache: up to 16 files kept open with the bytes read so far,
// split into lines on demand, for the reports that quote source lines long
// after the compiler proper read them, the SARIF output that embeds file
// contents and the edit context that applies fix-it hints. The diagnostic
// context owns one.
#pragma once

#include <cstddef>
#include <cstdio>

#include "vorq/vec.h"

// A view of bytes owned by somebody else; true when the pointer is non-null.
class byte_span
{
public:
  byte_span(const unsigned char *buffer, size_t length) : m_buffer(buffer), m_length(length) {}

  explicit operator bool() const { return m_buffer != nullptr; }
  const unsigned char *get_buffer() const { return m_buffer; }
  size_t length() const { return m_length; }
  unsigned char operator[](size_t index) const;
  // Requires 0 <= offset < length, count >= 0 and offset + count <= length.
  byte_span subspan(int offset, int count) const;

private:
  const unsigned char *m_buffer;
  size_t m_length;
};

// Where a line starts and ends, so that going back does not rescan the file.
struct line_anchor
{
  size_t m_line_num;
  size_t m_start_pos;  // first byte of the line, from the start of the data
  size_t m_end_pos;    // its terminator, or the end of the data
};

class source_file_cache;

// One cached file.
class source_file_slot
{
public:
  source_file_slot();
  ~source_file_slot();
  source_file_slot(const source_file_slot &) = delete;
  source_file_slot &operator=(const source_file_slot &) = delete;

  const char *path() const { return m_path; }
  bool load(const source_file_cache &cache, const char *path, FILE *stream, unsigned highest_use);
  bool read_line_num(size_t line_num, const unsigned char **line, size_t *line_len);
  byte_span read_all_lines();
  void clear();

  unsigned m_uses;
  bool m_missing_newline;
  // A character set was declared but could not be applied: the bytes are as read.
  bool m_kept_unconverted;

private:
  bool get_next_line(const unsigned char **line, size_t *line_len);
  bool read_more();
  bool read_more_if_needed();
  void maybe_grow();
  void free_block();
  unsigned char *block_start() const { return m_data - m_data_offset; }

  char *m_path;  // our own copy; null for an empty slot
  FILE *m_stream;
  unsigned char *m_data;
  int m_data_offset;
  size_t m_capacity;
  size_t m_bytes_read;
  size_t m_next_line_start;
  size_t m_lines_read;
  size_t m_line_hint;
  vec<line_anchor> m_anchors;
};

class source_file_cache
{
public:
  // The input character set of a file, or null when it needs no conversion.
  typedef const char *(*charset_callback)(const char *path);

  source_file_cache();
  ~source_file_cache();
  source_file_cache(const source_file_cache &) = delete;
  source_file_cache &operator=(const source_file_cache &) = delete;

  void set_input_context(charset_callback charset_of, bool skip_bom);

  // Line `line` (from 1) without its terminator; a '\r' before a '\n' stays.
  // Empty for a null path, line 0, an unreadable file or a line past the end.
  // Valid until the next call on the cache.
  byte_span fetch_source_line(const char *path, int line);
  // The whole file as read (after conversion or byte-order-mark skipping).
  byte_span get_file_contents(const char *path);
  // Whether the last line read ended at the end of the file without a
  // terminator (false for a file that cannot be opened).
  bool missing_trailing_newline_p(const char *path);
  // Whether the file's declared character set could not be applied, so that
  // its lines are the bytes as read.
  bool kept_unconverted_p(const char *path);
  // Drops the file so that the next request reads it again.
  void forcibly_evict_file(const char *path);

  charset_callback charset_of() const { return m_charset_of; }
  bool skip_bom() const { return m_skip_bom; }

  static const int num_file_slots = 16;

private:
  source_file_slot *lookup_file(const char *path);
  source_file_slot *find_or_add(const char *path);
  source_file_slot *add_slot_for(const char *path);
  source_file_slot *choose_slot_to_reuse(unsigned *highest_use);

  source_file_slot *m_slots;
  charset_callback m_charset_of;
  bool m_skip_bom;
};
