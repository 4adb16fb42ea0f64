/*
 * Keeps up to num_file_slots files open in source_file_slot objects, reads each into a growing
 * buffer only as far as a request needs, and splits that buffer into lines on demand.
 * source_file_cache finds a slot by path, or else opens the file and loads it into the first empty
 * or least-used slot, then asks that slot for one line, the whole contents or a flag left by its
 * scanning. Each slot keeps a use count and a cursor over the lines read so far. When the line
 * count is known, it also keeps up to 100 anchors spread over the file, so an earlier line is
 * found again from a nearby anchor rather than from byte 0. Character-set conversion and
 * byte-order-mark skipping happen once, in load, through the callback and flag set by
 * set_input_context.
 */
#include "vorq/source-file-cache.h"

#include "files.h"
#include "util/alloc.h"
#include "util/check.h"
#include "vorq/input.h"
#include "widths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The line maps know how many lines a file has once the compiler proper has
// read it; with that count the slot keeps anchors for going back. The drivers
// never build line maps, so there the count stays unknown (0).
static size_t total_lines_num(const char *path)
{
  location_t highest;
  if (!linemap_file_highest_location(line_table, path, &highest))
    return 0;
  VQ_ASSERT(highest >= RESERVED_LOCATION_COUNT);
  return size_t(expand_location(highest).line);
}

unsigned char byte_span::operator[](size_t index) const
{
  VQ_ASSERT_IN(index < m_length, "operator[]");
  return m_buffer[index];
}

byte_span byte_span::subspan(int offset, int count) const
{
  // Even a zero count needs offset < length, so a subspan of an empty span, or one starting at its
  // end, fails the check.
  VQ_ASSERT_IN(offset >= 0 && (size_t)offset < m_length, "subspan");
  VQ_ASSERT_IN(count >= 0 && (size_t)offset + (size_t)count <= m_length, "subspan");
  return byte_span(m_buffer + offset, (size_t)count);
}

static const size_t first_buffer_size = 4096;
static const size_t max_anchors = 100;

source_file_slot::source_file_slot()
  : m_uses(0), m_missing_newline(true), m_kept_unconverted(false), m_path(nullptr),
    m_stream(nullptr), m_data(nullptr), m_data_offset(0), m_capacity(0), m_bytes_read(0),
    m_next_line_start(0), m_lines_read(0), m_line_hint(0)
{
}

source_file_slot::~source_file_slot()
{
  if (m_stream)
    fclose(m_stream);
  free_block();
  m_anchors.discard_storage();
  free(m_path);
}

// m_data may sit m_data_offset bytes into its block, after a byte-order mark or inside converted
// text, so the free goes through block_start().
void source_file_slot::free_block()
{
  if (m_data)
    free(block_start());
  m_data = nullptr;
  m_data_offset = 0;
  m_capacity = 0;
}

// Forgets the file but keeps the buffer block for the next load to reuse; with its path null,
// lookup_file skips the slot and choose_slot_to_reuse takes it as empty.
void source_file_slot::clear()
{
  free(m_path);
  m_path = nullptr;
  if (m_stream)
    fclose(m_stream);
  m_stream = nullptr;
  m_bytes_read = 0;
  m_next_line_start = 0;
  m_lines_read = 0;
  m_uses = 0;
  m_line_hint = 0;
  m_anchors.truncate(0);
  m_missing_newline = true;
  m_kept_unconverted = false;
}

bool source_file_slot::load(const source_file_cache &cache, const char *path, FILE *stream,
                            unsigned highest_use)
{
  free(m_path);
  m_path = strdup_or_die(path);
  if (m_stream)
    fclose(m_stream);
  m_stream = stream;
  // A block kept from an earlier file may start past a byte-order mark; moving m_data back gives
  // the whole block to the new file, e.g. offset 3 and capacity 4093 become 0 and 4096.
  if (m_data_offset != 0)
    {
      m_data = block_start();
      m_capacity += (size_t)m_data_offset;
      m_data_offset = 0;
    }
  m_bytes_read = 0;
  m_next_line_start = 0;
  m_lines_read = 0;
  m_anchors.truncate(0);
  // One above the highest use seen ranks this slot as the most used, so it is not the next one
  // picked for reuse.
  m_uses = highest_use + 1;
  // A hint of 0, as from the drivers, turns the anchors off.
  m_line_hint = total_lines_num(path);
  m_missing_newline = true;
  m_kept_unconverted = false;

  // The constructor installs no_conversion for a null callback, so charset_of() is always callable
  // here.
  if (const char *charset = cache.charset_of()(path))
    {
      fclose(m_stream);
      m_stream = nullptr;
      converted_file_text text = cpp_read_converted_file(path, charset);
      // Either way the old buffer is of no further use; after a failure the
      // slot holds no bytes, so the file yields neither lines nor contents.
      free_block();
      if (!text.m_text)
        return false;
      m_data = (unsigned char *)text.m_text;
      // Keeping the distance to m_to_free lets free_block release the right pointer; with no
      // stream and capacity equal to bytes read, read_more never adds to this text.
      m_data_offset = (int)(text.m_text - text.m_to_free);
      m_capacity = m_bytes_read = text.m_length;
      m_kept_unconverted = text.m_kept_unconverted;
    }
  else if (cache.skip_bom() && read_more())
    {
      int bom = utf8_bom_length(m_data, m_bytes_read);
      m_data += bom;
      m_data_offset += bom;
      m_capacity -= (size_t)bom;
      m_bytes_read -= (size_t)bom;
    }
  return true;
}

void source_file_slot::maybe_grow()
{
  // Grows only when full, doubling the whole block with its offset, e.g. offset 3 and capacity
  // 4093: the 4096-byte block becomes 8192 and capacity 8189.
  if (m_bytes_read < m_capacity)
    return;
  if (!m_data)
    {
      m_data = (unsigned char *)alloc_or_die(first_buffer_size);
      m_data_offset = 0;
      m_capacity = first_buffer_size;
      return;
    }
  size_t whole = m_capacity + (size_t)m_data_offset;
  unsigned char *block = (unsigned char *)realloc_or_die(block_start(), whole * 2);
  m_data = block + m_data_offset;
  m_capacity = whole * 2 - (size_t)m_data_offset;
}

bool source_file_slot::read_more()
{
  // True only when this call added bytes; false with no stream (converted text), at end of file or
  // on a stream error.
  if (!m_stream || feof(m_stream) || ferror(m_stream))
    return false;
  maybe_grow();
  size_t got = fread(m_data + m_bytes_read, 1, m_capacity - m_bytes_read, m_stream);
  if (ferror(m_stream))
    return false;
  m_bytes_read += got;
  return got > 0;
}

bool source_file_slot::read_more_if_needed()
{
  if (!m_stream)
    return false;
  // Reads when nothing is buffered, the buffer is full, or at most one byte lies past the next
  // line's start, since that byte may be a '\r' awaiting its '\n'.
  if (m_bytes_read == 0 || m_bytes_read == m_capacity || m_next_line_start + 1 >= m_bytes_read)
    return read_more();
  return false;
}

// The offset of the terminator of the line starting at `start`, or
// `m_bytes_read` when none is known yet. A '\r' that is the last byte read may
// be the first half of "\r\n", so it does not end the line yet.
static size_t find_terminator(const unsigned char *data, size_t start, size_t end)
{
  for (size_t i = start; i < end; i++)
    {
      if (data[i] == '\n')
        return i;
      if (data[i] == '\r')
        {
          if (i + 1 == end)
            return end;
          // For "a\r\nb" the terminator is the '\n' at 2, so the line keeps its '\r'; a lone '\r'
          // ends the line itself.
          return data[i + 1] == '\n' ? i + 1 : i;
        }
    }
  return end;
}

bool source_file_slot::get_next_line(const unsigned char **line, size_t *line_len)
{
  read_more_if_needed();
  if (m_next_line_start >= m_bytes_read)
    return false;

  size_t term = find_terminator(m_data, m_next_line_start, m_bytes_read);
  while (term == m_bytes_read && read_more_if_needed())
    term = find_terminator(m_data, m_next_line_start, m_bytes_read);

  size_t line_end;
  if (term < m_bytes_read)
    {
      line_end = term;
      m_missing_newline = false;
    }
  else if (m_data[m_bytes_read - 1] == '\r')
    {
      // The file is exhausted and its last byte is a lone '\r'.
      term = line_end = m_bytes_read - 1;
      m_missing_newline = false;
    }
  else
    {
      line_end = m_bytes_read;
      m_missing_newline = true;
    }

  // A stream error during any of the reads voids the line.
  if (m_stream && ferror(m_stream))
    return false;

  *line = m_data + m_next_line_start;
  *line_len = line_end - m_next_line_start;

  size_t n = ++m_lines_read;
  if (n <= m_line_hint && m_anchors.length() < max_anchors)
    {
      bool record;
      if (m_line_hint <= max_anchors)
        record = n > m_anchors.length();
      else
        record = m_anchors.is_empty() || n * max_anchors / m_line_hint >= m_anchors.length();
      if (record)
        m_anchors.safe_push(line_anchor{n, m_next_line_start, line_end});
    }

  // After a last unterminated line the cursor rests at m_bytes_read, so the next call returns
  // false unless a read adds bytes.
  m_next_line_start = term < m_bytes_read ? term + 1 : m_bytes_read;
  return true;
}

bool source_file_slot::read_line_num(size_t line_num, const unsigned char **line, size_t *line_len)
{
  VQ_ASSERT_IN(line_num > 0, "read_line_num");

  // A line already passed is reached from an anchor, or by rescanning from byte 0; a later line is
  // reached by reading on from the cursor.
  if (line_num <= m_lines_read)
    {
      size_t index;
      if (m_anchors.is_empty())
        index = SIZE_MAX;
      else if (m_line_hint <= max_anchors)
        index = (line_num < m_line_hint ? line_num : m_line_hint) - 1;
      else if (line_num <= m_line_hint)
        index = line_num * max_anchors / m_line_hint;
      else
        index = m_anchors.length() - 1;

      // No anchor covers the line, so the scan restarts at the start of the data.
      if (index >= m_anchors.length())
        {
          m_next_line_start = 0;
          m_lines_read = 0;
        }
      else
        {
          const line_anchor &anchor = m_anchors[(unsigned)index];
          if (anchor.m_line_num == line_num)
            {
              *line = m_data + anchor.m_start_pos;
              *line_len = anchor.m_end_pos - anchor.m_start_pos;
              return true;
            }
          VQ_ASSERT_IN(anchor.m_line_num <= line_num, "read_line_num");
          m_next_line_start = anchor.m_start_pos;
          m_lines_read = anchor.m_line_num - 1;
        }
    }

  // Skips to the line before the one wanted, then returns it; false once the file ends first.
  while (m_lines_read < line_num - 1)
    if (!get_next_line(line, line_len))
      return false;
  return get_next_line(line, line_len);
}

byte_span source_file_slot::read_all_lines()
{
  const unsigned char *line;
  size_t len;
  // Scanning every line pulls in the whole file and leaves m_missing_newline set for its last
  // line.
  while (get_next_line(&line, &len))
    ;
  // A stream in error (a directory, an I/O failure) has no contents to give.
  if (m_stream && ferror(m_stream))
    return byte_span(nullptr, 0);
  return byte_span(m_data, m_bytes_read);
}

static const char *no_conversion(const char *)
{
  return nullptr;
}

source_file_cache::source_file_cache()
  : m_slots(new source_file_slot[num_file_slots])
{
  // no_conversion stands in for the null callback, so load can call charset_of() without a check.
  set_input_context(nullptr, false);
}

source_file_cache::~source_file_cache()
{
  delete[] m_slots;
}

void source_file_cache::set_input_context(charset_callback charset_of, bool skip_bom)
{
  m_charset_of = charset_of ? charset_of : no_conversion;
  m_skip_bom = skip_bom;
}

source_file_slot *source_file_cache::lookup_file(const char *path)
{
  VQ_ASSERT_IN(path, "lookup_file");
  // Ends holding the last slot whose path matches, or null when none does.
  source_file_slot *found = nullptr;
  for (int i = 0; i < num_file_slots; i++)
    {
      source_file_slot &slot = m_slots[i];
      if (slot.path() && strcmp(slot.path(), path) == 0)
        {
          slot.m_uses++;
          found = &slot;
        }
    }
  if (found)
    found->m_uses++;
  return found;
}

// The first empty slot, or else the first of the least used.
source_file_slot *source_file_cache::choose_slot_to_reuse(unsigned *highest_use)
{
  source_file_slot *candidate = &m_slots[0];
  unsigned highest = candidate->m_uses;
  // The scan stops at the first empty slot, so later slots are not compared and *highest_use
  // counts only the slots before it.
  for (int i = 1; i < num_file_slots; i++)
    {
      source_file_slot &slot = m_slots[i];
      if (slot.m_uses < candidate->m_uses || (!slot.path() && candidate->path()))
        candidate = &slot;
      if (slot.m_uses > highest)
        highest = slot.m_uses;
      if (!slot.path())
        break;
    }
  *highest_use = highest;
  return candidate;
}

source_file_slot *source_file_cache::add_slot_for(const char *path)
{
  // Opening first means an unreadable file evicts nothing; a load that fails still leaves the path
  // in the slot with no bytes, so later requests for that path find it and get nothing.
  FILE *stream = fopen(path, "r");
  if (!stream)
    return nullptr;
  unsigned highest;
  source_file_slot *slot = choose_slot_to_reuse(&highest);
  return slot->load(*this, path, stream, highest) ? slot : nullptr;
}

source_file_slot *source_file_cache::find_or_add(const char *path)
{
  source_file_slot *slot = lookup_file(path);
  return slot ? slot : add_slot_for(path);
}

byte_span source_file_cache::fetch_source_line(const char *path, int line)
{
  if (!path || line <= 0)
    return byte_span(nullptr, 0);
  source_file_slot *slot = find_or_add(path);
  const unsigned char *text = nullptr;
  size_t len = 0;
  if (!slot || !slot->read_line_num((size_t)line, &text, &len))
    return byte_span(nullptr, 0);
  return byte_span(text, len);
}

byte_span source_file_cache::get_file_contents(const char *path)
{
  source_file_slot *slot = find_or_add(path);
  if (!slot)
    return byte_span(nullptr, 0);
  return slot->read_all_lines();
}

bool source_file_cache::missing_trailing_newline_p(const char *path)
{
  VQ_ASSERT_IN(path, "missing_trailing_newline_p");
  source_file_slot *slot = find_or_add(path);
  // The flag reflects the last line this slot scanned; a slot that has scanned none yet reports
  // true.
  return slot ? slot->m_missing_newline : false;
}

bool source_file_cache::kept_unconverted_p(const char *path)
{
  VQ_ASSERT_IN(path, "kept_unconverted_p");
  source_file_slot *slot = find_or_add(path);
  return slot ? slot->m_kept_unconverted : false;
}

void source_file_cache::forcibly_evict_file(const char *path)
{
  VQ_ASSERT_IN(path, "forcibly_evict_file");
  // Only a slot already holding the path is cleared, and its buffer block stays for reuse.
  if (source_file_slot *slot = lookup_file(path))
    slot->clear();
}
