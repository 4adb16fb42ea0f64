/*
 * Keeps the stack of input buffers and turns each raw line into a cleaned one before it is lexed.
 * push_buffer places a buffer on top of reader->buffer; cpp_pop_text_buffer removes it, reports
 * open conditionals and releases its memory. fetch_next_line pops exhausted buffers and calls
 * prepare_line, which uses line_cleaner to join backslash-newlines, replace trigraphs when enabled
 * and fold CR LF, all in place, recording a line note at each change. _cpp_process_line_notes
 * later replays those notes once the lexer's cur has passed them, warning and advancing the line
 * table at each join. One note array passes from buffer to buffer through reader->spare_notes.
 */
#include "buffers.h"

#include "directives.h"
#include "directives-files.h"
#include "files.h"
#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

struct trigraph_table {
  unsigned char m_replacement[256];
};

static constexpr trigraph_table make_trigraph_table()
{
  trigraph_table table = {};
  const char pairs[] = "=#([/\\)]'^<{!|>}-~";
  for (const char *p = pairs; *p; p += 2)
    table.m_replacement[(unsigned char)p[0]] = (unsigned char)p[1];
  return table;
}

static constexpr trigraph_table trigraphs = make_trigraph_table();
const unsigned char (&trigraph_replacements)[256] = trigraphs.m_replacement;

// The buffer is zeroed from buffer_obstack and starts out needing a new line. from_stage3 marks it
// already clean, so prepare_line only looks for line ends. It takes over the spare note array,
// which leaves reader->spare_notes empty until a pop refills it.
static preproc_buffer *push_buffer(preproc_reader *reader, const unsigned char *text, size_t len,
                                   bool from_stage3)
{
  void *block = obstack_take(&reader->buffer_obstack, sizeof(preproc_buffer));
  preproc_buffer *buffer = static_cast<preproc_buffer *>(memset(block, 0, sizeof(preproc_buffer)));
  buffer->buf = text;
  buffer->next_line_pos = text;
  buffer->limit = text + len;
  buffer->flags = BUF_NEED_NEW_LINE | (from_stage3 ? BUF_ALREADY_CLEAN : 0);
  buffer->prev = reader->buffer;
  buffer->notes = reader->spare_notes;
  buffer->note_capacity = reader->spare_note_capacity;
  reader->spare_notes = nullptr;
  reader->spare_note_capacity = 0;
  reader->buffer = buffer;
  return buffer;
}

// The popped buffer's line-note array is kept for the next buffer, the
// larger of it and the one already kept.
static void keep_notes(preproc_reader *reader, preproc_buffer *buffer)
{
  // Of the two arrays, the larger is kept and the other is freed. If the capacities are equal, the
  // popped buffer's array replaces the spare.
  if (buffer->note_capacity < reader->spare_note_capacity) {
    free(buffer->notes);
    return;
  }
  free(reader->spare_notes);
  reader->spare_notes = buffer->notes;
  reader->spare_note_capacity = buffer->note_capacity;
}

preproc_buffer *cpp_push_padded_buffer(preproc_reader *reader, const unsigned char *text,
                                       size_t len, bool from_stage3)
{
  // The text is used as given, without the copy that cpp_push_text_buffer makes.
  return push_buffer(reader, text, len, from_stage3);
}

preproc_buffer *cpp_push_text_buffer(preproc_reader *reader, const unsigned char *text, size_t len,
                                     bool from_stage3)
{
  // The caller's text may end right after its newline; the line scan reads
  // whole blocks past it, so the buffer gets a padded copy of its own.
  unsigned char *copy = static_cast<unsigned char *>(alloc_or_die(len + 1 + BUFFER_PADDING));
  // The copy ends in a newline at len, which limit points at, followed by BUFFER_PADDING zero
  // bytes.
  memcpy(copy, text, len);
  copy[len] = '\n';
  memset(copy + len + 1, 0, BUFFER_PADDING);
  preproc_buffer *buffer = push_buffer(reader, copy, len, from_stage3);
  buffer->padded_copy = copy;
  return buffer;
}

void cpp_pop_text_buffer(preproc_reader *reader)
{
  preproc_buffer *buffer = reader->buffer;
  // Each conditional still open in this buffer is reported as unterminated.
  for (const cond_frame *frame = buffer->if_stack; frame; frame = frame->next)
    cpp_report_with_line(reader, LVL_ERROR, frame->line, 0, "unterminated #%s",
                         directive_table[frame->kind].name);
  reader->state.skipping_group = 0;
  reader->buffer = buffer->prev;
  // The buffer is unlinked and its fields are read before obstack_release returns its memory.
  keep_notes(reader, buffer);
  free(buffer->padded_copy);
  file_record *file = buffer->file;
  unsigned char *block = buffer->owned_block;
  obstack_release(&reader->buffer_obstack, buffer);
  // A buffer from a file gives its block back through release_file_buffer and signals leaving the
  // file; any other buffer frees its block directly.
  if (file) {
    release_file_buffer(reader, file, block);
    _cpp_do_file_change(reader, LC_LEAVE, nullptr, 0, 0);
  } else
    free(block);
}

static void record_line_note(preproc_buffer *buffer, const unsigned char *pos, uint32_t type)
{
  if (buffer->note_count == buffer->note_capacity) {
    // Capacity grows from 0 to 200, then 600, then 1400.
    buffer->note_capacity = buffer->note_capacity * 2 + 200;
    buffer->notes = static_cast<line_note *>(
        realloc_or_die(buffer->notes, buffer->note_capacity * sizeof(line_note)));
  }
  buffer->notes[buffer->note_count++] = {pos, type};
}

static bool is_hspace(unsigned char c)
{
  // NUL counts as horizontal space here, so stray NULs before a newline do not stop a
  // backslash-newline join.
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

// Back from `d` over horizontal space, not past `floor`.
static unsigned char *skip_back_hspace(unsigned char *d, const unsigned char *floor)
{
  while (d > floor && is_hspace(d[-1]))
    d--;
  return d;
}

namespace {

// The cleaning of one line; s reads, d writes (the same place until the
// first change).
struct line_cleaner {
  preproc_buffer *buffer;
  // Whether trigraphs are replaced, not only noted.
  bool trigraphs;
  // Read position in the raw line.
  unsigned char *s;
  // Write position; after a removal it trails s.
  unsigned char *d;

  bool at_limit() const { return s == buffer->limit; }

  // A CR LF line end: s moves onto the LF.
  void take_crlf()
  {
    // A CR without an LF stays put and is itself the line end.
    if (*s == '\r' && !at_limit() && s[1] == '\n')
      s++;
  }

  // The backslash-newline whose backslash is at p - 1 (blanks between p and
  // d): noted, and writing goes on over the backslash.
  void splice(unsigned char *p)
  {
    // The note type is ' ' when blanks separate the backslash from the newline and '\\' otherwise.
    // Setting d to p - 2 makes the next ++d write over the backslash, and next_line_pos becomes
    // the floor for later backward scans.
    record_line_note(buffer, p - 1, p != d ? ' ' : '\\');
    d = p - 2;
    buffer->next_line_pos = p - 1;
  }

  void fast_path();
  void slow_path();
  // The note just past the newline follows every real note, so trigraph_escapes_newline can always
  // read note + 1.
  void finish()
  {
    *d = '\n';
    record_line_note(buffer, d + 1, '\n');
    buffer->next_line_pos = s + 1;
  }
};

// Only scans: the common line is never written but for its final newline.
void line_cleaner::fast_path()
{
  // Only the latest backslash matters, because a join needs it right before the newline with
  // nothing but blanks in between.
  const unsigned char *last_backslash = nullptr;
  for (;;) {
    s = const_cast<unsigned char *>(scan_line_specials(s));
    if (*s == '\\') {
      last_backslash = s++;
      continue;
    }
    if (*s == '?') {
      // Without a second '?', third is 0, whose entry is zero, so a lone '?' is passed over.
      unsigned char third = s[1] == '?' ? s[2] : 0;
      if (trigraph_replacements[third]) {
        // The note is recorded even when trigraphs are off, so that the warning can say the
        // trigraph was ignored.
        record_line_note(buffer, s, third);
        if (trigraphs) {
          *s = trigraph_replacements[third];
          s += 2;
          d = s - 2;
          slow_path();
          return;
        }
      }
      s++;
      continue;
    }
    // Any other stop is treated as the line end or the buffer limit.
    break;
  }
  d = s;
  if (at_limit())
    return finish();
  take_crlf();
  // With no backslash on the line, or at the limit after a CR LF, there is nothing to join.
  if (at_limit() || !last_backslash)
    return finish();
  unsigned char *p = skip_back_hspace(d, buffer->next_line_pos);
  if (p - 1 != last_backslash)
    return finish();
  splice(p);
  slow_path();
}

// Copies each following character down over what was removed.
void line_cleaner::slow_path()
{
  // From here every byte is copied down by the amount removed so far. Note positions are write
  // positions, in the cleaned text.
  for (;;) {
    unsigned char c = *++s;
    *++d = c;
    if (c == '\n' || c == '\r') {
      take_crlf();
      if (at_limit())
        break;
      unsigned char *p = skip_back_hspace(d, buffer->next_line_pos);
      // If the joined line holds only blanks back to the floor, no backslash can end it.
      if (p == buffer->next_line_pos || p[-1] != '\\')
        break;
      splice(p);
    } else if (c == '?' && s[1] == '?' && trigraph_replacements[s[2]]) {
      record_line_note(buffer, d, s[2]);
      if (trigraphs) {
        *d = trigraph_replacements[s[2]];
        s += 2;
      }
    }
  }
  finish();
}

}  // namespace

void prepare_line(preproc_reader *reader)
{
  preproc_buffer *buffer = reader->buffer;
  // The notes of the previous line are discarded.
  buffer->next_note = buffer->note_count = 0;
  buffer->cur = buffer->line_start = buffer->next_line_pos;
  buffer->flags &= ~BUF_NEED_NEW_LINE;

  // Cleaning writes in place into the buffer's own block.
  line_cleaner cleaner = {buffer, reader->options.trigraphs != 0,
                          const_cast<unsigned char *>(buffer->next_line_pos), nullptr};
  // A clean buffer is only scanned for its line end; the scan needs a CR or LF before the limit.
  if (buffer->flags & BUF_ALREADY_CLEAN) {
    unsigned char *s = cleaner.s;
    while (*s != '\n' && *s != '\r')
      s++;
    cleaner.s = cleaner.d = s;
    cleaner.take_crlf();
    cleaner.finish();
    return;
  }
  cleaner.fast_path();
}

void advance_line_table(preproc_reader *reader, unsigned column_hint)
{
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
  // Starts the line after the one that holds highest_line_start in the last ordinary map.
  linemap_line_start(maps, SOURCE_LINE(map, maps->highest_line_start) + 1, column_hint);
}

// Whether a trigraph met in a comment is the backslash one escaping the
// newline, the only kind worth a warning there.
static bool trigraph_escapes_newline(const preproc_reader *reader, const line_note *note)
{
  if (note->type != '/')
    return false;
  const line_note *next = note + 1;
  // With trigraphs on, the converted backslash begins a join, whose note is recorded at the same
  // position.
  if (reader->options.trigraphs)
    return next->pos == note->pos;
  const unsigned char *p = note->pos + 3;
  while (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\v' || *p == '\0')
    p++;
  return *p == '\n' && p < next->pos;
}

void _cpp_process_line_notes(preproc_reader *reader, bool in_comment)
{
  preproc_buffer *buffer = reader->buffer;
  line_map_set *maps = reader->line_maps;
  while (buffer->next_note < buffer->note_count) {
    const line_note *note = &buffer->notes[buffer->next_note];
    // Notes are handled in order, and only those the lexer's cur has reached.
    if (note->pos > buffer->cur)
      break;
    buffer->next_note++;
    unsigned column = (unsigned)(note->pos - buffer->line_start + 1);

    if (note->type == '\\' || note->type == ' ') {
      // Blanks inside a comment go without this warning.
      if (note->type == ' ' && !in_comment)
        cpp_report_with_line(reader, LVL_WARNING, maps->highest_line_start, column,
                             "backslash and newline separated by space");
      // A join that moves next_line_pos past limit means the backslash-newline ended the buffer;
      // the position is clamped back to limit.
      if (buffer->next_line_pos > buffer->limit) {
        cpp_report_with_line(reader, LVL_PEDWARN, maps->highest_line_start, column,
                             "backslash-newline at end of file");
        buffer->next_line_pos = buffer->limit;
      }
      // Columns after the join count from the note, and the line table moves on one line.
      buffer->line_start = note->pos;
      advance_line_table(reader, 0);
    } else if (note->type < 256 && trigraph_replacements[note->type]) {
      if (reader->options.warn_trigraphs &&
          (!in_comment || trigraph_escapes_newline(reader, note))) {
        if (reader->options.trigraphs)
          cpp_report_warning_with_line(reader, WR_TRIGRAPHS, maps->highest_line_start, column,
                                       "trigraph ??%c converted to %c", (int)note->type,
                                       (int)trigraph_replacements[note->type]);
        else
          cpp_report_warning_with_line(reader, WR_TRIGRAPHS, maps->highest_line_start, column,
                                       "trigraph ??%c ignored, use -trigraphs to enable",
                                       (int)note->type);
      }
    } else
      VQ_ASSERT_IN(note->type == 0, "_cpp_process_line_notes");
  }
}

bool fetch_next_line(preproc_reader *reader)
{
  // In directive mode, reading never continues onto the next line.
  if (reader->state.directive_mode)
    return false;
  for (;;) {
    preproc_buffer *buffer = reader->buffer;
    // A line that is not yet used up stays current.
    if (!(buffer->flags & BUF_NEED_NEW_LINE))
      return true;
    if (buffer->next_line_pos < buffer->limit) {
      prepare_line(reader);
      return true;
    }
    // While macro arguments are being collected, an exhausted buffer is not popped.
    if (reader->state.collecting_args)
      return false;
    if (buffer->buf != buffer->limit && !(buffer->flags & BUF_ALREADY_CLEAN) &&
        buffer->next_line_pos > buffer->limit)
      buffer->next_line_pos = buffer->limit;
    // BUF_EOF_ENDS_INPUT stops the pop, as does reaching the bottom buffer; either way the line
    // table moves on once and false is returned.
    if (buffer->prev && !(buffer->flags & BUF_EOF_ENDS_INPUT)) {
      cpp_pop_text_buffer(reader);
      continue;
    }
    advance_line_table(reader, 0);
    return false;
  }
}
