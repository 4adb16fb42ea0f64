// Checks the lexer runs on comments, literals and identifiers: Unicode
// bidirectional controls that could make source display in another order
// than it is read, and byte sequences that are not valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

struct preproc_reader;
typedef uint32_t location_t;

enum bidi_kind : uint8_t {
  BIDI_NONE,
  BIDI_LRE,
  BIDI_RLE,
  BIDI_LRO,
  BIDI_RLO,
  BIDI_LRI,
  BIDI_RLI,
  BIDI_FSI,
  BIDI_PDF,
  BIDI_PDI,
  BIDI_LRM,
  BIDI_RLM,
};

struct bidi_context {
  location_t m_loc;
  bidi_kind m_kind;
  bool m_pdf;  // closed by PDF (embeddings, overrides), else by PDI
  bool m_ucn;  // opened by a universal character name
};

// The contexts open in the construct being lexed; one for the process.
class bidi_stack {
public:
  void push(const bidi_context &ctx);
  void pop();
  bidi_kind current() const;  // closing kind of the top, BIDI_NONE when empty
  bool current_ctx_ucn_p() const;
  location_t current_ctx_loc() const;
  bidi_kind closing_kind_at(unsigned i) const;
  const bidi_context &at(unsigned i) const;
  unsigned count() const { return m_count; }
  void truncate(unsigned len);
  void reset();
  ~bidi_stack();

private:
  static constexpr unsigned INLINE = 16;
  unsigned m_count = 0;
  bidi_context m_inline[INLINE];
  bidi_context *m_heap = nullptr;
  unsigned m_heap_capacity = 0;
};

bidi_stack &bidi_contexts();
const char *bidi_to_str(bidi_kind kind);

// The kind of the three bytes at `p` (which must be 0xE2); for a control,
// *loc is their range.
bidi_kind get_bidi_utf8_1(preproc_reader *reader, const unsigned char *p, location_t *loc);
// The kind an escape names; `p` is after "\u" or "\U", *end after it.
bidi_kind bidi_ucn_kind(const unsigned char *p, bool is_U, const unsigned char **end);
// `p` at the '{' after "\N".
bidi_kind bidi_named_kind(preproc_reader *reader, const unsigned char *p, location_t *loc);
location_t get_location_for_byte_range_in_cur_line(preproc_reader *reader,
                                                   const unsigned char *start, size_t count);
void warn_bidi_char(preproc_reader *reader, bidi_kind kind, bool ucn, location_t loc);
// `p` just after the end of the construct.
void warn_unpaired_bidi(preproc_reader *reader, const unsigned char *p);
// Reports the invalid bytes at the cursor; returns the position after them.
const unsigned char *report_invalid_utf8(preproc_reader *reader, const unsigned char *c);

// Whether the reader's options ask for the bidirectional checks.
bool bidi_checks_wanted(const preproc_reader *reader);

// The lexer's count of continuation bytes already reported as part of an
// invalid sequence, for the stray-byte report; persists across calls.
struct utf8_stray_state {
  unsigned m_skip = 0;
  void reset() { m_skip = 0; }
};
utf8_stray_state &utf8_stray();
