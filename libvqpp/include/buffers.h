// Input buffers and line cleaning. Before a logical line is lexed it is
// cleaned in place: backslash-newlines go, trigraphs are replaced when the
// language asks for it, CR LF becomes '\n'. Each change leaves a line note
// from which the lexer later corrects lines and columns and warns.
#pragma once

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct file_record;
struct search_dir;
struct cond_frame;

struct line_note {
  const unsigned char *pos;
  // '\\' backslash-newline removed here; ' ' backslash, blanks and newline
  // removed; '\n' the sentinel after every cleaned line; a trigraph's third
  // character; 0 a trigraph note already dealt with.
  uint32_t type;
};

// Buffer flag bits.
enum : uint8_t {
  BUF_NEED_NEW_LINE = 1,
  BUF_WARNED_LINE_COMMENTS = 2,
  // Preprocessed input, command-line and _Pragma text: no trigraph or
  // backslash-newline processing.
  BUF_ALREADY_CLEAN = 4,
  // At its end the reader gives end of input instead of going on in `prev`.
  BUF_EOF_ENDS_INPUT = 8,
};

// Every buffer's text ends with '\n' or '\r' at `limit`, and at least 16
// more bytes after `limit` are readable: the line scan reads whole 16-byte
// blocks.
constexpr size_t BUFFER_PADDING = 16;

struct preproc_buffer {
  const unsigned char *cur;            // lexing position in the cleaned line
  const unsigned char *line_start;     // columns count from here
  const unsigned char *next_line_pos;  // the next line to clean
  const unsigned char *buf;
  const unsigned char *limit;  // the text's final newline
  unsigned char *owned_block;  // freed when the buffer is popped
  line_note *notes;
  uint32_t next_note;
  uint32_t note_count;
  uint32_t note_capacity;
  preproc_buffer *prev;
  file_record *file;
  const unsigned char *timestamp;
  cond_frame *if_stack;
  uint8_t flags;          // BUF_*
  uint8_t system_header;  // 0 user, 1 system, 2 C system header
  search_dir *dir;
  // The padded copy that cpp_push_text_buffer made of its text.
  unsigned char *padded_copy;
};

// The replacement of each trigraph's third character, 0 for other bytes.
extern const unsigned char (&trigraph_replacements)[256];

// Pushes a copy of `len` bytes of text (ending in a newline) with the
// padding the scan needs; from_stage3 marks it already clean.
preproc_buffer *cpp_push_text_buffer(preproc_reader *reader, const unsigned char *text, size_t len,
                                     bool from_stage3);
// Pushes text that already carries BUFFER_PADDING readable bytes after
// text[len], as whole-file reading leaves it; the text is not copied.
preproc_buffer *cpp_push_padded_buffer(preproc_reader *reader, const unsigned char *text,
                                       size_t len, bool from_stage3);
void cpp_pop_text_buffer(preproc_reader *reader);

// Cleans the line at the current buffer's next_line_pos.
void prepare_line(preproc_reader *reader);
// Processes every note at or before `cur`.
void _cpp_process_line_notes(preproc_reader *reader, bool in_comment);
// The line table moves to the next line, as after a newline.
void advance_line_table(preproc_reader *reader, unsigned column_hint);
// Whether a cleaned line is ready in the current buffer.
bool fetch_next_line(preproc_reader *reader);

// The first of '\n', '\r', '\\' or '?' at or after s; the text must end in
// a newline followed by the padding.
const unsigned char *scan_line_specials(const unsigned char *s);
// The same search with word compares (what hosts without vector compares
// run), and byte by byte; for checking the block search.
const unsigned char *scan_line_specials_portable(const unsigned char *s);
const unsigned char *scan_line_specials_bytewise(const unsigned char *s);
