#include "bidi.h"

#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "rich-location.h"
#include "ucn.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// The first INLINE contexts go into the fixed array and later ones into the heap block at index
// m_count - INLINE. The heap block is allocated with INLINE slots when the inline array first
// overflows and doubles each time it fills. pop, truncate and reset only lower m_count, so the
// block is kept and reused until the destructor.
void bidi_stack::push(const bidi_context &ctx)
{
  if (m_count < INLINE) {
    m_inline[m_count++] = ctx;
    return;
  }
  unsigned heap_index = m_count - INLINE;
  if (heap_index == m_heap_capacity) {
    m_heap_capacity = m_heap_capacity ? m_heap_capacity * 2 : INLINE;
    m_heap =
        static_cast<bidi_context *>(realloc_or_die(m_heap, m_heap_capacity * sizeof(bidi_context)));
  }
  m_heap[heap_index] = ctx;
  m_count++;
}

const bidi_context &bidi_stack::at(unsigned i) const
{
  VQ_ASSERT_IN(i < m_count, "bidi_stack");
  // Indices below INLINE read the inline array; the rest are offset into the heap block, so the
  // stack reads as one sequence.
  return i < INLINE ? m_inline[i] : m_heap[i - INLINE];
}

void bidi_stack::pop()
{
  VQ_ASSERT_IN(m_count > 0, "bidi_stack::pop");
  m_count--;
}

bidi_kind bidi_stack::closing_kind_at(unsigned i) const
{
  // Embeddings and overrides are pushed with m_pdf set and close with PDF; isolates close with
  // PDI.
  return at(i).m_pdf ? BIDI_PDF : BIDI_PDI;
}

bidi_kind bidi_stack::current() const
{
  // An empty stack gives BIDI_NONE, which warn_bidi_char never sees as equal to a real kind, so
  // any closer on an empty stack counts as unmatched.
  return m_count ? closing_kind_at(m_count - 1) : BIDI_NONE;
}

bool bidi_stack::current_ctx_ucn_p() const
{
  VQ_ASSERT_IN(m_count > 0, "current_ctx_ucn_p");
  return at(m_count - 1).m_ucn;
}

location_t bidi_stack::current_ctx_loc() const
{
  VQ_ASSERT_IN(m_count > 0, "current_ctx_loc");
  return at(m_count - 1).m_loc;
}

// Drops index len and everything above it, keeping the heap storage.
void bidi_stack::truncate(unsigned len)
{
  VQ_ASSERT_IN(len <= m_count, "bidi_stack::truncate");
  m_count = len;
}

void bidi_stack::reset()
{
  m_count = 0;
}

bidi_stack::~bidi_stack()
{
  free(m_heap);
}

bidi_stack &bidi_contexts()
{
  // One stack is shared by every caller and every reader, so contexts stay open across calls until
  // something pops, truncates or resets them.
  static bidi_stack stack;
  return stack;
}

utf8_stray_state &utf8_stray()
{
  static utf8_stray_state state;
  return state;
}

namespace {

// Links each kind to its code point and to the text used in diagnostics; bidi_rows is searched
// linearly by code and by kind.
struct bidi_row {
  bidi_kind kind;
  uint32_t code;
  const char *text;
};

const bidi_row bidi_rows[] = {
    {BIDI_LRE, 0x202A, "U+202A (LEFT-TO-RIGHT EMBEDDING)"},
    {BIDI_RLE, 0x202B, "U+202B (RIGHT-TO-LEFT EMBEDDING)"},
    {BIDI_LRO, 0x202D, "U+202D (LEFT-TO-RIGHT OVERRIDE)"},
    {BIDI_RLO, 0x202E, "U+202E (RIGHT-TO-LEFT OVERRIDE)"},
    {BIDI_LRI, 0x2066, "U+2066 (LEFT-TO-RIGHT ISOLATE)"},
    {BIDI_RLI, 0x2067, "U+2067 (RIGHT-TO-LEFT ISOLATE)"},
    {BIDI_FSI, 0x2068, "U+2068 (FIRST STRONG ISOLATE)"},
    {BIDI_PDF, 0x202C, "U+202C (POP DIRECTIONAL FORMATTING)"},
    {BIDI_PDI, 0x2069, "U+2069 (POP DIRECTIONAL ISOLATE)"},
    {BIDI_LRM, 0x200E, "U+200E (LEFT-TO-RIGHT MARK)"},
    {BIDI_RLM, 0x200F, "U+200F (RIGHT-TO-LEFT MARK)"},
};

bidi_kind kind_of_code(uint32_t code)
{
  for (const bidi_row &row : bidi_rows)
    if (row.code == code)
      return row.kind;
  // Any code point not in bidi_rows, including other 20xx values, is not a bidi control.
  return BIDI_NONE;
}

// The kind of four hexadecimal digits, which must read 20xx.
bidi_kind kind_of_digits(const unsigned char *p)
{
  uint32_t code = 0;
  for (int i = 0; i < 4; i++) {
    // A non-hex byte in any of the four positions ends the scan with BIDI_NONE; "202E", for
    // example, builds 0x202E, which is BIDI_RLO.
    int v = hex_digit_value(p[i]);
    if (v < 0)
      return BIDI_NONE;
    code = code * 16 + (uint32_t)v;
  }
  return kind_of_code(code);
}

// Labels the end of the construct and each open context by its control.
class bidi_end_label : public source_label {
public:
  // Range 0 is the end location that warn_unpaired_bidi passes first; range i is the stack entry i
  // - 1, in the order it appends them, so the stack must still hold those contexts when the labels
  // are read.
  label_string get_text(int range_index) const override
  {
    if (range_index == 0)
      return label_string::borrow("end of bidirectional context");
    return label_string::borrow(bidi_to_str(bidi_contexts().at((unsigned)range_index - 1).m_kind));
  }
  const label_edges *get_edge_info(int) const override { return nullptr; }
};

}  // namespace

// A kind with no row, such as BIDI_NONE, trips the assertion.
const char *bidi_to_str(bidi_kind kind)
{
  for (const bidi_row &row : bidi_rows)
    if (row.kind == kind)
      return row.text;
  VQ_ASSERT_IN(false, "bidi to_str");
  return nullptr;
}

bool bidi_checks_wanted(const preproc_reader *reader)
{
  // True when either of the two low bits of warn_bidi is set.
  return (reader->options.warn_bidi & 3) != 0;
}

// Columns are 1-based from the current line's start: start at line_start + 4 with count 3 gives
// columns 5 to 7, and the location is a range with its caret on 5. A single byte gives a plain
// location.
location_t get_location_for_byte_range_in_cur_line(preproc_reader *reader,
                                                   const unsigned char *start, size_t count)
{
  VQ_ASSERT_IN(count > 0, "get_location_for_byte_range_in_cur_line");
  line_map_set *maps = reader->line_maps;
  const unsigned char *line_start = reader->buffer->line_start;
  unsigned first = (unsigned)(start - line_start + 1);
  unsigned last = (unsigned)(start + count - 1 - line_start + 1);
  location_t loc = linemap_position_for_column(maps, first);
  if (last == first)
    return loc;
  location_t end = linemap_position_for_column(maps, last);
  return make_location(maps, loc, loc, end);
}

// p must be at a 0xE2 lead byte with two more readable bytes. For E2 80 AE the decoding gives
// 0x2000 | 0 | 0x2E = 0x202E, BIDI_RLO. *loc is written only when a control is found.
bidi_kind get_bidi_utf8_1(preproc_reader *reader, const unsigned char *p, location_t *loc)
{
  VQ_ASSERT_IN(p[0] == 0xE2, "get_bidi_utf8_1");
  if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
    return BIDI_NONE;
  uint32_t code = ((uint32_t)(p[0] & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  bidi_kind kind = kind_of_code(code);
  if (kind != BIDI_NONE)
    *loc = get_location_for_byte_range_in_cur_line(reader, p, 3);
  return kind;
}

bidi_kind bidi_ucn_kind(const unsigned char *p, bool is_U, const unsigned char **end)
{
  // For \U the eight digits must begin with four zeros and the rest must be a 20xx control. *end
  // is set past the digits even when the result is BIDI_NONE.
  if (is_U) {
    *end = p + 8;
    if (memcmp(p, "0000", 4) != 0)
      return BIDI_NONE;
    return kind_of_digits(p + 4);
  }
  if (*p != '{') {
    *end = p + 4;
    return kind_of_digits(p);
  }
  // For the braced form any number of leading zeros is skipped: "{00202B}" leaves q at "202B}",
  // gives BIDI_RLE and sets *end past the brace. *end is left unchanged on failure.
  const unsigned char *q = p + 1;
  while (*q == '0')
    q++;
  // Exactly "20", two digits and the closing brace; the zeros already
  // skipped may have taken nothing of the "20".
  if (q[0] != '2' || q[1] != '0' || hex_digit_value(q[2]) < 0 || hex_digit_value(q[3]) < 0 ||
      q[4] != '}')
    return BIDI_NONE;
  *end = q + 5;
  return kind_of_digits(q);
}

// p is the '{' after the N of a \N escape. Each name includes its closing brace, so a name that
// only begins with a known one does not match. The comparison is exact and case-sensitive.
bidi_kind bidi_named_kind(preproc_reader *reader, const unsigned char *p, location_t *loc)
{
  struct name_row {
    const char *name;
    bidi_kind kind;
  };
  static const name_row names[] = {
      {"LEFT-TO-RIGHT MARK}", BIDI_LRM},         {"LEFT-TO-RIGHT EMBEDDING}", BIDI_LRE},
      {"LEFT-TO-RIGHT OVERRIDE}", BIDI_LRO},     {"LEFT-TO-RIGHT ISOLATE}", BIDI_LRI},
      {"RIGHT-TO-LEFT MARK}", BIDI_RLM},         {"RIGHT-TO-LEFT EMBEDDING}", BIDI_RLE},
      {"RIGHT-TO-LEFT OVERRIDE}", BIDI_RLO},     {"RIGHT-TO-LEFT ISOLATE}", BIDI_RLI},
      {"POP DIRECTIONAL FORMATTING}", BIDI_PDF}, {"POP DIRECTIONAL ISOLATE}", BIDI_PDI},
      {"FIRST STRONG ISOLATE}", BIDI_FSI},
  };
  if (*p != '{')
    return BIDI_NONE;
  for (const name_row &row : names) {
    size_t len = strlen(row.name);
    if (!strncmp(reinterpret_cast<const char *>(p + 1), row.name, len)) {
      // From the backslash two before the '{' through the '}'.
      *loc = get_location_for_byte_range_in_cur_line(reader, p - 2, len + 3);
      return row.kind;
    }
  }
  return BIDI_NONE;
}

// Embeddings and overrides are pushed with a true flag and isolates with a false one; this is the
// flag that closing_kind_at reads to choose PDF or PDI.
static void on_char(bidi_kind kind, bool ucn, location_t loc)
{
  bidi_stack &stack = bidi_contexts();
  switch (kind) {
  case BIDI_LRE:
  case BIDI_RLE:
  case BIDI_LRO:
  case BIDI_RLO:
    stack.push({loc, kind, true, ucn});
    break;
  case BIDI_LRI:
  case BIDI_RLI:
  case BIDI_FSI:
    stack.push({loc, kind, false, ucn});
    break;
  case BIDI_PDF:
    // A PDF closes only an embedding or override that is innermost; with an isolate on top it is
    // ignored.
    if (stack.current() == BIDI_PDF)
      stack.pop();
    break;
  case BIDI_PDI:
    // A PDI closes the innermost isolate and everything opened inside it. With [RLI, LRE, RLO], i
    // stops at 0 and the stack is emptied; with no isolate open, nothing changes.
    for (unsigned i = stack.count(); i-- > 0;)
      if (stack.closing_kind_at(i) == BIDI_PDI) {
        stack.truncate(i);
        break;
      }
    break;
  // Marks open nothing and close nothing.
  case BIDI_LRM:
  case BIDI_RLM:
    break;
  default:
    VQ_ASSERT_IN(false, "bidi on_char");
  }
}

// The report is decided against the stack as it was before this character, and on_char updates it
// afterwards whatever the warning bits are.
void warn_bidi_char(preproc_reader *reader, bidi_kind kind, bool ucn, location_t loc)
{
  if (kind == BIDI_NONE)
    return;
  unsigned warn = reader->options.warn_bidi;
  bidi_stack &stack = bidi_contexts();
  if (warn & 3) {
    rich_location rich(reader->line_maps, loc);
    rich.set_escape_on_output(true);
    // Only a closer can match, because current() returns PDF, PDI or NONE. A matching closer is
    // accepted silently unless warn_bidi is exactly 5 and the closer and its opener differ in
    // being UTF-8 or UCN. The stack is non-empty here, which current_ctx_ucn_p requires.
    if (kind == stack.current()) {
      if (warn == 5 && stack.current_ctx_ucn_p() != ucn) {
        rich.append_range(stack.current_ctx_loc(), RANGE_WITH_CARET);
        cpp_report_warning_at(reader, WR_BIDI_CHARS, &rich,
                              "UTF-8 vs UCN mismatch when closing a context by \"%s\"",
                              bidi_to_str(kind));
      }
    } else if ((warn & 2) && (!ucn || (warn & 4))) {
      // A closer reaching here has no matching context, such as a PDF while an isolate is
      // innermost, or any closer on an empty stack.
      if (kind == BIDI_PDF || kind == BIDI_PDI)
        cpp_report_warning_at(reader, WR_BIDI_CHARS, &rich, "\"%s\" is closing an unopened context",
                              bidi_to_str(kind));
      else
        cpp_report_warning_at(reader, WR_BIDI_CHARS, &rich,
                              "found problematic Unicode character \"%s\"", bidi_to_str(kind));
    }
  }
  on_char(kind, ucn, loc);
}

void warn_unpaired_bidi(preproc_reader *reader, const unsigned char *p)
{
  bidi_stack &stack = bidi_contexts();
  unsigned warn = reader->options.warn_bidi;
  // Needs bit 1. If the innermost context was written as a UCN, bit 4 is also needed; the other
  // contexts are not checked for this.
  if (stack.count() && (warn & 1) && (!stack.current_ctx_ucn_p() || (warn & 4))) {
    unsigned column = (unsigned)(p - reader->buffer->line_start);
    location_t end = linemap_position_for_column(reader->line_maps, column);
    bidi_end_label label;
    rich_location rich(reader->line_maps, end, &label);
    rich.set_escape_on_output(true);
    // One range is added per open context, outermost first, matching the indices that
    // bidi_end_label reads.
    for (unsigned i = 0; i < stack.count(); i++)
      rich.append_range(stack.at(i).m_loc, RANGE_NO_CARET, &label);
    cpp_report_warning_at(reader, WR_BIDI_CHARS, &rich,
                          stack.count() > 1
                              ? "unpaired UTF-8 bidirectional control characters detected"
                              : "unpaired UTF-8 bidirectional control character detected");
  }
  // The stack is emptied whether or not anything was reported.
  stack.reset();
}

const unsigned char *report_invalid_utf8(preproc_reader *reader, const unsigned char *c)
{
  // The length counts c[0] plus the continuation bytes that follow it, only when c[0] is 0xC0 or
  // above and at most three: C3 28 gives 1, E2 82 41 gives 2. The return value skips exactly that
  // many bytes.
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  int len = 1;
  if (c[0] >= 0xC0 && continuation(c[1])) {
    len = 2;
    if (continuation(c[2])) {
      len = 3;
      if (continuation(c[3]))
        len = 4;
    }
  }
  static const char *const formats[] = {
      "invalid UTF-8 character <%x>",
      "invalid UTF-8 character <%x><%x>",
      "invalid UTF-8 character <%x><%x><%x>",
      "invalid UTF-8 character <%x><%x><%x><%x>",
  };
  const preproc_options &o = reader->options;
  location_t line = reader->line_maps->highest_line_start;
  unsigned column = (unsigned)(c - reader->buffer->line_start + 1);
  // pedantic together with warn_invalid_utf8 == 2 makes this a pedwarn; otherwise it is a warning
  // under WR_INVALID_UTF8. All four bytes are passed, but each format prints only len of them.
  if (o.pedantic && o.warn_invalid_utf8 == 2)
    cpp_report_with_line(reader, LVL_PEDWARN, line, column, formats[len - 1], c[0], c[1], c[2],
                         c[3]);
  else
    cpp_report_warning_with_line(reader, WR_INVALID_UTF8, line, column, formats[len - 1], c[0],
                                 c[1], c[2], c[3]);
  return c + len;
}
