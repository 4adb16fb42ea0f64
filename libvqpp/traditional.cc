/*
 * Runs the traditional (pre-standard) preprocessing mode, in which each logical line is copied as
 * text into the reader's trad_out buffer rather than lexed into tokens. A trad_scanner walks the
 * line and the macro text contexts pushed above it, tracking quotes and parentheses. Object-like
 * macros are replaced by pushing their text, and function-like invocations are collected as output
 * offsets and replaced by a rebuilt text context that is then rescanned. Definitions are stored
 * either as plain newline-ended text or, when a macro has parameters, as blocks split at each
 * parameter use, which the length, text and comparison functions walk. lay_text_over_buffer and
 * lift_text_overlay point the reader's buffer at finished text so the lexer can read it, then
 * restore it.
 */
#include "traditional.h"

#include "buffers.h"
#include "builtins.h"
#include "directives.h"
#include "identifiers.h"
#include "lex.h"
#include "line-map.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

namespace {

// The replacement of a macro with parameters is a run of blocks, each
// {u32 text length, u16 argument index (1-based, 0 in the last), text}
// taking 6 + length bytes rounded up to 8.
constexpr size_t BLOCK_HEADER = 6;

// Rounds header plus text up to a multiple of 8 so the next block starts aligned: text of 5 bytes
// gives 11, rounded to 16; an empty text gives 6, rounded to 8.
size_t block_size(size_t text_len)
{
  return (BLOCK_HEADER + text_len + 7) & ~size_t(7);
}

// One decoded block header; `next` is meaningful only when arg_index is nonzero, since a zero
// index marks the final block.
struct block_view {
  uint32_t text_len;
  uint16_t arg_index;
  const unsigned char *text;
  const unsigned char *next;
};

// The header fields are copied byte by byte, so the text, which starts at offset 6, needs no
// particular alignment.
block_view read_block(const unsigned char *p)
{
  block_view b;
  memcpy(&b.text_len, p, 4);
  memcpy(&b.arg_index, p + 4, 2);
  b.text = p + BLOCK_HEADER;
  b.next = p + block_size(b.text_len);
  return b;
}

// Only a function-like macro with at least one parameter stores blocks; object-like macros and
// `f()` macros store plain text ending in '\n', with token_count holding its byte length.
bool has_blocks(const macro_def *macro)
{
  return macro->is_function_like && macro->param_count;
}

bool is_hspace(unsigned char c)
{
  // '\0' counts as a blank, so stray NUL bytes in the input are copied through like spaces.
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

bool is_name_start(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(unsigned char c)
{
  return is_name_start(c) || (c >= '0' && c <= '9');
}

// A macro the scanner may expand: a builtin, or a user macro with a
// definition.
bool expandable(const ident_node *node)
{
  return node->type == NODE_BUILTIN_MACRO || (node->type == NODE_USER_MACRO && node->value.macro);
}

// Every builtin of the __has family reads a parenthesized operand, so each
// is collected as an invocation: computing its value as an object-like
// macro would have it read its operand through the token reader, which
// knows nothing of the traditional scanner's line and contexts.
bool takes_arguments(const ident_node *node)
{
  // Relies on the builtin enumerators of the __has family lying contiguously from
  // BUILTIN_HAS_ATTRIBUTE to BUILTIN_HAS_EXTENSION.
  if (node->type == NODE_BUILTIN_MACRO)
    return node->value.builtin >= BUILTIN_HAS_ATTRIBUTE &&
           node->value.builtin <= BUILTIN_HAS_EXTENSION;
  return node->type == NODE_USER_MACRO && node->value.macro && node->value.macro->is_function_like;
}

// Room in the output for the rest of an input of `remaining` bytes; the
// output may move.
void reserve_output(preproc_reader *reader, size_t remaining)
{
  trad_output &o = reader->trad_out;
  size_t used = (size_t)(o.cur - o.base);
  // Keeps 3 spare bytes beyond `remaining`. When they are missing, the output grows to 1.5 times
  // what is needed: 100 used and 20 remaining give (100 + 20 + 3) * 3 / 2 = 184 bytes. Callers
  // must reload trad_out.cur afterwards.
  if ((size_t)(o.limit - o.cur) >= remaining + 3)
    return;
  size_t size = (used + remaining + 3) * 3 / 2;
  // The lexer reads a laid-over output line, which wants the padding of
  // any buffer after its final newline.
  o.base = static_cast<unsigned char *>(realloc_or_die(o.base, size + 1 + BUFFER_PADDING));
  memset(o.base + size, 0, 1 + BUFFER_PADDING);
  o.cur = o.base + used;
  o.limit = o.base + size;
}

// A macro being expanded is not expanded again, except a function-like
// one whose every active expansion lies at most this many contexts from
// the innermost.
constexpr unsigned MAX_FUNCTION_NESTING = 20;

// Any other macro flagged as expanding is always recursion. A function-like one counts as
// recursion only when one of its own expansion contexts is found more than 20 contexts out from
// the innermost one. The outermost context, which has no prev, is never counted.
bool trad_is_recursion(preproc_reader *reader, ident_node *node)
{
  if (!(node->flags & NF_EXPANDING))
    return false;
  bool recursive = true;
  if (takes_arguments(node)) {
    recursive = false;
    unsigned depth = 0;
    for (const token_context *c = reader->context; c->prev; c = c->prev)
      if (++depth > MAX_FUNCTION_NESTING && c->macro.node == node) {
        recursive = true;
        break;
      }
  }
  if (recursive)
    cpp_report(reader, LVL_ERROR, "detected recursion whilst expanding macro \"%s\"",
               node_name(node));
  return recursive;
}

// The output so far becomes the definition's next piece of replacement,
// ending at argument `index` (0: the end). The output restarts.
void trad_store_block(preproc_reader *reader, macro_def *macro, unsigned index)
{
  trad_output &o = reader->trad_out;
  size_t len = (size_t)(o.cur - o.base);
  // A macro without parameters keeps the whole output as a single '\n'-ended text, with
  // token_count as its length and no block headers.
  if (!macro->param_count) {
    unsigned char *text = take_unaligned(reader, len + 1);
    memcpy(text, o.base, len);
    text[len] = '\n';
    macro->expansion.text = text;
    macro->token_count = (uint32_t)len;
    o.cur = o.base;
    return;
  }
  // While blocks are being built, token_count is the byte count already written at the front of
  // the uncommitted aligned scratch. The new block is appended there, growing the scratch when
  // used + size bytes do not fit. For `a+x` with x the first parameter, the first block has 2
  // bytes of text and takes 8; the final empty block takes 8 more, so token_count reaches 16.
  size_t used = macro->token_count;
  size_t size = block_size(len);
  take_aligned(reader, 0);
  scratch_block *front = reader->aligned_scratch;
  if ((size_t)(front->limit - front->cur) < used + size)
    extend_scratch(reader, &reader->aligned_scratch, used + size);
  unsigned char *p = reader->aligned_scratch->cur + used;
  uint32_t text_len = (uint32_t)len;
  uint16_t arg_index = (uint16_t)index;
  memcpy(p, &text_len, 4);
  memcpy(p + 4, &arg_index, 2);
  memcpy(p + BLOCK_HEADER, o.base, len);
  memset(p + BLOCK_HEADER + len, 0, size - BLOCK_HEADER - len);
  macro->token_count = (uint32_t)(used + size);
  o.cur = o.base;
  // Only the final block, index 0, commits the scratch and publishes the text; until then the
  // blocks stay uncommitted.
  if (!index)
    macro->expansion.text = commit_aligned(reader, macro->token_count);
}

// A builtin's value, ended by a newline, as the text of a context.
void push_builtin_value(preproc_reader *reader, ident_node *node, const unsigned char *value)
{
  // The value is NUL-terminated. The added '\n' is what makes the scanner pop this context once
  // the value has been read.
  size_t len = strlen(reinterpret_cast<const char *>(value));
  unsigned char *text = take_unaligned(reader, len + 1);
  memcpy(text, value, len);
  text[len] = '\n';
  enter_text_context(reader, node, text, len + 1);
}

// The invocation of a function-like macro being looked for or collected.
struct pending_invocation {
  scratch_block *block;  // holds `args`
  size_t *args;          // output offsets where each argument starts
  ident_node *node;
  size_t offset;  // of the macro's name in the output
  location_t line;
  unsigned paramc;
  unsigned argc;
};

// Scans one logical line. Contexts pushed above m_floor are macro expansions being rescanned.
// m_cur reads the current context or the buffer, m_out writes the output, and m_out is mirrored
// into trad_out.cur whenever other code may write or move the output.
struct trad_scanner {
  preproc_reader *r;
  macro_def *m_macro;  // being defined
  bool m_builtin_arg;
  token_context *m_floor;  // the context scanned from the buffer
  const unsigned char *m_cur;
  unsigned char *m_out;
  pending_invocation m_call = {};

  trad_scanner(preproc_reader *reader, macro_def *macro, bool builtin_arg)
      : r(reader), m_macro(macro), m_builtin_arg(builtin_arg), m_floor(reader->context),
        m_cur(nullptr), m_out(nullptr)
  {
  }

  bool in_floor() const { return r->context == m_floor; }
  size_t out_offset() const { return (size_t)(m_out - r->trad_out.base); }
  unsigned char *out_at(size_t offset) const { return r->trad_out.base + offset; }

  // The cursor of the current context, and room in the output for it.
  void enter_context()
  {
    const unsigned char *limit;
    if (in_floor()) {
      m_cur = r->buffer->cur;
      limit = r->buffer->limit;
    } else {
      m_cur = r->context->first.text;
      limit = r->context->last.text;
    }
    r->trad_out.cur = m_out;
    reserve_output(r, limit > m_cur ? (size_t)(limit - m_cur) : 0);
    m_out = r->trad_out.cur;
  }
  // Writes both cursors back before a context is pushed, a directive runs or a builtin rescans, so
  // that scanning resumes at the right place.
  void save_cursor()
  {
    if (in_floor())
      r->buffer->cur = m_cur;
    else
      r->context->first.text = m_cur;
    r->trad_out.cur = m_out;
  }
  void process_notes()
  {
    // Line notes belong to the real buffer, so none are processed in a context or while a
    // builtin's operand is laid over the buffer. b->cur is synced to the cursor before processing.
    if (!in_floor() || m_builtin_arg)
      return;
    preproc_buffer *b = r->buffer;
    if (b->next_note < b->note_count && b->notes[b->next_note].pos <= m_cur) {
      b->cur = m_cur;
      _cpp_process_line_notes(r, false);
    }
  }

  bool scan();
  ident_node *scan_name(const unsigned char *start);
  void handle_comment();
  const unsigned char *copy_blanks(const unsigned char *p, bool skip_comments);
  bool directive_line_ahead() const;
  bool names_directive(const unsigned char *p) const;
  void start_arguments();
  void next_argument();
  bool complete_invocation();
  void push_with_arguments();
  void builtin_invocation();
  void push_expansion(ident_node *node);
};

// Whether the line after the current one starts with '#': a function-like
// macro's name at the end of a line then stays text, as a directive must
// not become part of its arguments.
bool trad_scanner::directive_line_ahead() const
{
  // next_line_pos is where the buffer's following line begins; leading blanks are skipped before
  // looking for '#'.
  const preproc_buffer *b = r->buffer;
  const unsigned char *p = b->next_line_pos;
  while (p < b->limit && is_hspace(*p))
    p++;
  return p < b->limit && *p == '#';
}

ident_node *trad_scanner::scan_name(const unsigned char *start)
{
  // The caller must pass a name-start character. The node's spelling length decides how many bytes
  // are copied to the output and skipped.
  ident_node *node = lex_identifier_text(r, start);
  size_t len = node->head.len;
  memcpy(m_out, start, len);
  m_out += len;
  m_cur = start + len;
  return node;
}

// A block comment whose '/' is the last output byte and whose '*' is at
// the cursor: dropped, copied or turned into a blank.
void trad_scanner::handle_comment()
{
  const unsigned char *start = m_cur - 1;
  bool unterminated = false;
  // Context text always ends in '\n', so a comment is searched for only up to that byte. Buffer
  // comments go through skip_slash_star_comment, which may cross lines.
  if (!in_floor()) {
    const unsigned char *p = m_cur + 1;
    for (;; p++) {
      if (*p == '\n') {
        unterminated = true;
        break;
      }
      if (*p == '*' && p[1] == '/') {
        p += 2;
        break;
      }
    }
    m_cur = p;
  } else {
    r->buffer->cur = m_cur + 1;
    unterminated = skip_slash_star_comment(r);
    m_cur = r->buffer->cur;
  }
  if (unterminated)
    cpp_report_with_line(r, LVL_ERROR, r->line_maps->highest_line_start, 0, "unterminated comment");
  // Removes the '/' that was already written out.
  m_out--;
  bool copy = false;
  bool blank = false;
  if (r->state.directive_mode) {
    if (r->directive == &directive_table[DIR_DEFINE])
      copy = !r->options.drop_comments_in_macros;
    else
      blank = true;
  } else
    copy = !r->options.drop_comments;
  if (copy) {
    size_t n = (size_t)(m_cur - start);
    memcpy(m_out, start, n);
    m_out += n;
    // A copied unterminated comment is closed in the output.
    if (unterminated) {
      *m_out++ = '*';
      *m_out++ = '/';
    }
  } else if (blank)
    *m_out++ = ' ';
}

// Copies horizontal space (and, with the flag, handles comments) from `p`;
// the position of the first other character.
const unsigned char *trad_scanner::copy_blanks(const unsigned char *p, bool skip_comments)
{
  for (;;) {
    // m_cur is updated on every step so that process_notes sees the current position.
    // handle_comment expects the '/' to be already written and m_cur to be at the '*'.
    m_cur = p;
    process_notes();
    if (is_hspace(*p))
      *m_out++ = *p++;
    else if (skip_comments && *p == '/' && p[1] == '*') {
      *m_out++ = '/';
      m_cur = p + 1;
      handle_comment();
      p = m_cur;
    } else
      return p;
  }
}

// Whether the identifier at `p` names a directive.
bool trad_scanner::names_directive(const unsigned char *p) const
{
  // Used only for assembler input, where a '#' line that does not begin with a known directive
  // name stays as text. The match is exact by length and spelling.
  if (!is_name_start(*p))
    return false;
  const unsigned char *end = p;
  while (is_name_char(*end))
    end++;
  size_t len = (size_t)(end - p);
  for (const directive_entry &d : directive_table)
    if (d.length == len && !memcmp(d.name, p, len))
      return true;
  return false;
}

void trad_scanner::start_arguments()
{
  // Needs paramc + 1 slots, args[0] plus one end per parameter. A scratch block that is too small
  // is swapped for a larger one; otherwise it is reused.
  pending_invocation &c = m_call;
  if (!c.block)
    c.block = get_scratch(r, (c.paramc + 1) * sizeof(size_t));
  else if ((size_t)(c.block->limit - c.block->base) < (c.paramc + 1) * sizeof(size_t)) {
    release_scratch(r, c.block);
    c.block = get_scratch(r, (c.paramc + 1) * sizeof(size_t));
  }
  c.args = reinterpret_cast<size_t *>(c.block->base);
  c.argc = 0;
  c.args[0] = c.offset;
}

// The argument before the last output byte (a ',' or the closing ')')
// ends there.
void trad_scanner::next_argument()
{
  pending_invocation &c = m_call;
  // Extra arguments are counted for check_arg_count but not recorded. For `f(a,bc)` with the name
  // at offset 10, args becomes {10, 12, 15}, so argument 2 has length 15 - 12 - 1 = 2.
  c.argc++;
  if (c.argc <= c.paramc)
    c.args[c.argc] = out_offset();
}

// At the ')' that closes the arguments: true when the replacement was
// pushed.
bool trad_scanner::complete_invocation()
{
  pending_invocation &c = m_call;
  next_argument();
  // A builtin of the __has family always yields a value, so it always reports the replacement as
  // pushed.
  if (c.node->type == NODE_BUILTIN_MACRO) {
    builtin_invocation();
    return true;
  }
  macro_def *macro = c.node->value.macro;
  macro->was_used = 1;
  // A single empty (or blank) argument is none for a macro without
  // parameters.
  if (c.argc == 1 && macro->param_count == 0) {
    const unsigned char *p = out_at(c.offset);
    while (p < m_out - 1 && is_hspace(*p))
      p++;
    // Only the closing ')' follows the blanks, so `f( )` for `#define f() x` counts as no
    // arguments.
    if (p == m_out - 1)
      c.argc = 0;
  }
  // On a wrong count the invocation text is left in the output as written, and scanning goes on
  // after the ')'.
  if (!check_arg_count(r, macro, c.node, c.argc))
    return false;
  // Erases the whole invocation from the output before pushing its replacement, then resumes
  // inside the new context.
  m_out = out_at(c.offset);
  save_cursor();
  if (macro->param_count == 0)
    push_expansion(c.node);
  else
    push_with_arguments();
  m_out = r->trad_out.cur;
  enter_context();
  return true;
}

// The replacement with the arguments in place of the parameters, pushed as
// a context. Inside a string of the replacement, an argument's double
// quotes are escaped, and its backslashes too within its own strings.
void trad_scanner::push_with_arguments()
{
  const pending_invocation &c = m_call;
  const macro_def *macro = c.node->value.macro;
  const unsigned char *base = r->trad_out.base;
  // A parameter with no matching argument is replaced by empty text. Argument i runs from
  // args[i-1] up to, but not including, its terminating ',' or ')'.
  auto argument = [&](unsigned index, const unsigned char **text) -> size_t {
    if (index > c.argc || index > c.paramc) {
      *text = base;
      return 0;
    }
    *text = base + c.args[index - 1];
    return c.args[index] - c.args[index - 1] - 1;
  };

  // First pass: computes the worst-case size. Each argument byte may gain an escaping backslash,
  // and 1 byte is added for the final '\n'.
  size_t size = 1;
  for (const unsigned char *p = macro->expansion.text;;) {
    block_view b = read_block(p);
    size += b.text_len;
    if (!b.arg_index)
      break;
    const unsigned char *text;
    size += 2 * argument(b.arg_index, &text);
    p = b.next;
  }
  scratch_block *block = get_scratch(r, size);
  unsigned char *d = block->base;
  bool in_string = false;
  for (const unsigned char *p = macro->expansion.text;;) {
    block_view b = read_block(p);
    for (uint32_t i = 0; i < b.text_len; i++) {
      // Only quotes in the replacement text decide whether an argument lands inside a string.
      if (b.text[i] == '"')
        in_string = !in_string;
      *d++ = b.text[i];
    }
    if (!b.arg_index)
      break;
    const unsigned char *text;
    size_t len = argument(b.arg_index, &text);
    bool argument_quote = false;
    for (size_t i = 0; i < len; i++) {
      unsigned char ch = text[i];
      // For replacement `"P"` with argument `"a\n"`, the result is `"\"a\\n\""`. The argument's
      // first quote opens argument_quote, its backslash is doubled, and its closing quote ends
      // argument_quote because it is not preceded by a backslash.
      if (in_string && ch == '"') {
        *d++ = '\\';
        if (i == 0 || text[i - 1] != '\\')
          argument_quote = !argument_quote;
      } else if (in_string && argument_quote && ch == '\\')
        *d++ = '\\';
      *d++ = ch;
    }
    p = b.next;
  }
  *d++ = '\n';
  enter_text_context(r, c.node, block->base, (size_t)(d - block->base));
  // The scratch holding the rebuilt text is attached to the context as its buffer.
  r->context->buffer = block;
}

// __has_include and its kin: the argument text is scanned for macros on
// its own, and the builtin's answer computed from the result is pushed.
void trad_scanner::builtin_invocation()
{
  pending_invocation &c = m_call;
  preproc_reader *reader = r;
  lex_state *st = &reader->state;
  // The arguments with their closing ')'.
  size_t start = c.args[0];
  size_t len = out_offset() - start;
  unsigned char *text = take_unaligned(reader, len + 2);
  text[0] = '(';
  memcpy(text + 1, out_at(start), len);
  text[len + 1] = '\n';
  m_out = out_at(c.offset);
  save_cursor();

  // The buffer, overlay and directive state are saved so the operand can be scanned from `text` as
  // if it were a directive line, with macros expanded and no line fetched. The nested scan writes
  // its expansion at the name's offset.
  preproc_buffer *b = reader->buffer;
  const unsigned char *saved_cur = b->cur;
  const unsigned char *saved_limit = b->limit;
  const unsigned char *saved_line_start = b->line_start;
  uint8_t saved_flags = b->flags;
  preproc_buffer *saved_overlay = reader->overlay_target;
  uint8_t saved_mode = st->directive_mode;
  b->cur = b->line_start = text;
  b->limit = text + len + 1;
  b->flags &= ~BUF_NEED_NEW_LINE;
  reader->overlay_target = b;
  st->directive_mode = 1;
  trad_scanner argument(reader, nullptr, true);
  argument.scan();

  trad_output &o = reader->trad_out;
  // The expanded operand, from the name's offset to trad_out.cur, becomes the buffer the builtin
  // lexes, ended by '\n'. The lexer context is swapped in so that no pending macro context feeds
  // the builtin.
  reserve_output(reader, 1);
  *o.cur = '\n';
  b->cur = b->line_start = o.base + c.offset;
  b->limit = o.cur;
  st->no_expansion_depth++;
  // The builtin reads its operand as tokens from the buffer alone.
  token_context *saved_context = reader->context;
  token_context *saved_next = reader->lexer_context.next;
  reader->context = &reader->lexer_context;
  reader->lexer_context.next = nullptr;
  const unsigned char *value =
      _cpp_builtin_macro_text(reader, c.node, reader->line_maps->highest_line_start);
  free_token_contexts(reader);
  reader->lexer_context.next = saved_next;
  reader->context = saved_context;
  st->no_expansion_depth--;

  // Everything is restored, and the output is cut back to the name's offset, so the builtin's
  // value replaces the whole invocation.
  st->directive_mode = saved_mode;
  reader->overlay_target = saved_overlay;
  b->cur = saved_cur;
  b->limit = saved_limit;
  b->line_start = saved_line_start;
  b->flags = saved_flags;
  o.cur = o.base + c.offset;
  push_builtin_value(reader, c.node, value);
  m_out = o.cur;
  enter_context();
}

// An object-like macro or one without parameters: its text as a context.
void trad_scanner::push_expansion(ident_node *node)
{
  if (node->type == NODE_BUILTIN_MACRO) {
    push_builtin_value(r, node, _cpp_builtin_macro_text(r, node, r->line_maps->highest_line_start));
    return;
  }
  macro_def *macro = node->value.macro;
  macro->was_used = 1;
  // token_count + 1 includes the '\n' stored after the text, which ends the context.
  enter_text_context(r, node, macro->expansion.text, macro->token_count + 1);
}

bool trad_scanner::scan()
{
  lex_state *st = &r->state;
  trad_output &o = r->trad_out;
  // A scan of a builtin's operand appends to the output where its caller left it; every other scan
  // restarts the output and records the line it starts on.
  if (!m_builtin_arg) {
    o.cur = o.base;
    o.first_line = r->line_maps->highest_line_start;
  }
  m_out = o.cur;
  enter_context();
  const unsigned char *line_start = m_cur;
  unsigned char quote = 0;
  // '<' opens a header name only before any non-blank character has been seen on the line.
  bool header_ok = st->header_brackets_ok;
  trad_scan_state state = TS_PLAIN;
  int depth = 0;
  bool result = true;

  for (;;) {
    process_notes();
    const unsigned char *at = m_cur;
    // Every character is copied first; cases that must drop it step m_out back.
    unsigned char c = *m_cur++;
    *m_out++ = c;
    switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      continue;

    case '\n':
      m_out--;
      // Context text ends in '\n', so a newline there just pops the finished context and continues
      // in the one below.
      if (!in_floor()) {
        _cpp_pop_context(r);
        enter_context();
        continue;
      }
      r->buffer->cur = m_cur;
      if (m_builtin_arg)
        goto done;
      r->buffer->flags |= BUF_NEED_NEW_LINE;
      if (m_cur < r->buffer->limit)
        advance_line_table(r, 0);
      // While awaiting a '(' or collecting arguments, the invocation may go on to the next line,
      // except in a directive or when the next line is a directive. `f` then `(x)` on the
      // following line is still an invocation.
      if ((state == TS_AWAIT_PAREN || state == TS_IN_ARGS) && !st->directive_mode &&
          !(state == TS_AWAIT_PAREN && directive_line_ahead()) && fetch_next_line(r)) {
        // A line end inside the arguments is a blank; a quote stays open.
        *m_out++ = state == TS_IN_ARGS ? ' ' : '\n';
        enter_context();
        continue;
      }
      goto done;

    case '\'':
    case '"':
      // Only the quote character that opened a quote can close it.
      if (c == quote)
        quote = 0;
      else if (!quote)
        quote = c;
      break;

    case '<':
      if (header_ok && !quote)
        quote = '>';
      break;

    case '>':
      if (c == quote)
        quote = 0;
      break;

    case '\\':
      // An escaped quote or backslash does not end a quote.
      if (*m_cur == '\\' || *m_cur == '"' || *m_cur == '\'')
        *m_out++ = *m_cur++;
      break;

    case '/':
      if (!quote && *m_cur == '*') {
        handle_comment();
        continue;
      }
      break;

    case '(':
      if (quote)
        break;
      depth++;
      // On recursion the name stays as text. Otherwise the name and '(' are erased, and argument 1
      // starts at the name's offset.
      if (state == TS_AWAIT_PAREN) {
        if (trad_is_recursion(r, m_call.node))
          state = TS_PLAIN;
        else {
          state = TS_IN_ARGS;
          depth = 1;
          m_out = out_at(m_call.offset);
          start_arguments();
        }
        continue;
      }
      if (state == TS_ASSERT_NAME) {
        state = TS_ASSERT_ANSWER;
        continue;
      }
      if (state == TS_AFTER_DEFINED) {
        state = TS_DEFINED_PAREN;
        continue;
      }
      break;

    case ',':
      // Only commas at the outermost parenthesis depth of the invocation separate arguments.
      if (!quote && state == TS_IN_ARGS && depth == 1)
        next_argument();
      break;

    case ')':
      if (quote)
        break;
      depth--;
      if (state == TS_IN_ARGS && depth == 0) {
        state = TS_PLAIN;
        // When the replacement is pushed, the ')' is no longer in the output, so the
        // end-of-character bookkeeping is skipped.
        if (complete_invocation())
          continue;
      } else if (state == TS_ASSERT_ANSWER || state == TS_DEFINED_PAREN)
        state = TS_PLAIN;
      break;

    case '#':
      // A '#' that begins a buffer line outside a directive starts a directive. Returning false
      // tells the caller the line has been consumed.
      if (at == line_start && in_floor() && !st->directive_mode) {
        const unsigned char *p = copy_blanks(m_cur, true);
        if (*p == '\n') {
          // The null directive.
          r->buffer->cur = p + 1;
          r->buffer->flags |= BUF_NEED_NEW_LINE;
          if (p + 1 < r->buffer->limit)
            advance_line_table(r, 0);
          result = false;
          goto done;
        }
        // In assembler input, a '#' line that names no directive stays text, and scanning resumes
        // after the blanks already copied.
        if (r->options.lang != LANG_ASM || names_directive(p)) {
          r->buffer->cur = p;
          process_directive(r, false);
          result = false;
          goto done;
        }
        m_cur = p;
        break;
      }
      // Inside a #if condition, '#' introduces an assertion, whose predicate name is then not
      // expanded.
      if (st->evaluating_condition) {
        state = TS_AFTER_HASH;
        continue;
      }
      break;

    default:
      // Names inside quotes are looked at only while defining a macro, so parameters in the
      // replacement's strings are still substituted.
      if (!is_name_start(c) || st->skipping_group || (quote && !m_macro))
        break;
      {
        m_out--;
        size_t name_offset = out_offset();
        ident_node *node = scan_name(at);
        if (expandable(node) && !st->no_expansion_depth) {
          // Names after `defined` or inside an assertion are in other states and so are not
          // expanded. A name met while awaiting '(' replaces the pending one, and the earlier name
          // stays as text.
          if (state == TS_PLAIN || state == TS_AWAIT_PAREN) {
            if (!st->directive_mode)
              r->multiple_include_ok = false;
            if (takes_arguments(node)) {
              m_call.node = node;
              m_call.offset = name_offset;
              m_call.line = r->line_maps->highest_line_start;
              m_call.paramc = node->type == NODE_BUILTIN_MACRO ? 1 : node->value.macro->param_count;
              state = TS_AWAIT_PAREN;
              continue;
            }
            // Object-like macro: the name is erased and the macro's text is rescanned as a new
            // context.
            if (!trad_is_recursion(r, node)) {
              m_out = out_at(name_offset);
              save_cursor();
              push_expansion(node);
              m_out = o.cur;
              enter_context();
              continue;
            }
          }
        } else if (m_macro && node->type == NODE_PARAMETER) {
          // The text before a parameter becomes a block ending at that parameter's index; the
          // parameter's name is not kept.
          m_out = out_at(name_offset);
          o.cur = m_out;
          trad_store_block(r, m_macro, node->value.arg_index);
          m_out = o.cur;
          continue;
        } else if (state == TS_AFTER_HASH) {
          state = TS_ASSERT_NAME;
          continue;
        } else if (st->evaluating_condition && node == r->defined_node) {
          state = TS_AFTER_DEFINED;
          continue;
        }
      }
      break;
    }

    // Any character but white space.
    header_ok = false;
    if (!st->directive_mode)
      r->multiple_include_ok = false;
    // Any other non-blank character cancels a pending state, so a function-like macro's name not
    // followed by '(' stays plain text.
    if (state == TS_AWAIT_PAREN || state == TS_AFTER_HASH || state == TS_ASSERT_NAME ||
        state == TS_AFTER_DEFINED)
      state = TS_PLAIN;
  }

done:
  // The argument scratch is released however the scan ends. After a directive, the output is left
  // as it was.
  release_scratch(r, m_call.block);
  m_call.block = nullptr;
  if (!result)
    return false;
  o.cur = m_out;
  // The unterminated invocation is reported at the line where the macro's name appeared.
  if (state == TS_IN_ARGS)
    cpp_report_with_line(r, LVL_ERROR, m_call.line, 0,
                         "unterminated argument list invoking macro \"%s\"",
                         node_name(m_call.node));
  return true;
}

}  // namespace

bool trad_scan_line(preproc_reader *reader, macro_def *macro, bool builtin_argument)
{
  trad_scanner scanner(reader, macro, builtin_argument);
  return scanner.scan();
}

bool trad_read_line(preproc_reader *reader)
{
  for (;;) {
    preproc_buffer *b = reader->buffer;
    if (!b)
      return false;
    // Returns false with no buffer, or after popping a buffer that has run out of lines. A line
    // taken by a directive or lying in a skipped group is not returned, and the next line is read
    // instead.
    if ((b->flags & BUF_NEED_NEW_LINE) && !fetch_next_line(reader)) {
      cpp_pop_text_buffer(reader);
      return false;
    }
    if (trad_scan_line(reader, nullptr, false) && !reader->state.skipping_group)
      return true;
  }
}

namespace {

// Reads the parameter list after its '('; false after a report.
bool read_trad_parameters(preproc_reader *reader, trad_scanner &scan, unsigned *count)
{
  // Accepts `)` or names separated by commas, with blanks and comments anywhere between them. Each
  // name is saved under its index. The spellings copied to the output are discarded when the body
  // scan restarts it.
  const unsigned char *p = scan.copy_blanks(scan.m_cur, true);
  bool ok = true;
  if (*p != ')')
    for (;;) {
      if (!is_name_start(*p)) {
        ok = false;
        break;
      }
      ident_node *node = scan.scan_name(p);
      if (!save_macro_parameter(reader, *count, node, node)) {
        ok = false;
        break;
      }
      ++*count;
      p = scan.copy_blanks(scan.m_cur, true);
      if (*p != ',')
        break;
      p = scan.copy_blanks(p + 1, true);
    }
  if (ok && *p == ')') {
    scan.m_cur = p + 1;
    return true;
  }
  cpp_report(reader, LVL_ERROR, "syntax error in macro parameter list");
  // After an error the cursor moves past a ')' it stopped on, so the rest of the line is read as
  // the body.
  scan.m_cur = *p == ')' ? p + 1 : p;
  return false;
}

macro_def *new_trad_macro(preproc_reader *reader, unsigned param_count, bool function_like)
{
  // The record is followed in the same aligned allocation by the array of parameter spellings.
  // Both are addressed again from the pointer that commit_aligned returns.
  size_t params_size = param_count * sizeof(ident_node *);
  size_t size = sizeof(macro_def) + params_size;
  unsigned char *block = reserve_aligned(reader, size);
  macro_def *macro = new_macro_record(reader, MACRO_DEF_TEXT, block);
  macro->param_count = (uint16_t)param_count;
  macro->is_function_like = function_like;
  ident_node **params = reinterpret_cast<ident_node **>(block + sizeof(macro_def));
  for (unsigned i = 0; i < param_count; i++)
    params[i] = saved_parameter_spelling(reader, i);
  block = commit_aligned(reader, size);
  macro = reinterpret_cast<macro_def *>(block);
  macro->params = reinterpret_cast<ident_node **>(block + sizeof(macro_def));
  return macro;
}

}  // namespace

macro_def *trad_define_macro(preproc_reader *reader)
{
  trad_output &o = reader->trad_out;
  o.cur = o.base;
  trad_scanner scan(reader, nullptr, false);
  scan.m_out = o.cur;
  scan.enter_context();
  unsigned param_count = 0;
  // Only a '(' directly after the name makes the macro function-like.
  bool function_like = *scan.m_cur == '(';
  bool ok = true;
  if (function_like) {
    scan.m_cur++;
    ok = read_trad_parameters(reader, scan, &param_count);
  }
  macro_def *macro = ok ? new_trad_macro(reader, param_count, function_like) : nullptr;
  // Leading blanks are skipped; leading comments are skipped too only when comments in macros are
  // dropped. The body is scanned without expansion even after a failed parameter list, so that the
  // line is still consumed.
  reader->buffer->cur = scan.copy_blanks(scan.m_cur, reader->options.drop_comments_in_macros);
  reader->state.no_expansion_depth++;
  trad_scan_line(reader, macro, false);
  reader->state.no_expansion_depth--;
  restore_parameter_nodes(reader, param_count);
  if (!macro)
    return nullptr;
  // Trailing blanks are not part of the definition; the rest becomes the final block.
  while (o.cur > o.base && is_hspace(o.cur[-1]))
    o.cur--;
  trad_store_block(reader, macro, 0);
  return macro;
}

// For `#define f(x) x+1` the blocks are an empty text ending at argument 1, then "+1". The length
// is 0 + 1 (the spelling of x) + 2 = 3.
size_t trad_definition_length(const macro_def *macro)
{
  if (!has_blocks(macro))
    return macro->token_count;
  size_t len = 0;
  for (const unsigned char *p = macro->expansion.text;;) {
    block_view b = read_block(p);
    len += b.text_len;
    if (!b.arg_index)
      return len;
    len += macro->params[b.arg_index - 1]->head.len;
    p = b.next;
  }
}

unsigned char *trad_definition_text(const macro_def *macro, unsigned char *dest)
{
  // The written text gets no terminator; the returned pointer is one past its end.
  if (!has_blocks(macro)) {
    memcpy(dest, macro->expansion.text, macro->token_count);
    return dest + macro->token_count;
  }
  for (const unsigned char *p = macro->expansion.text;;) {
    block_view b = read_block(p);
    memcpy(dest, b.text, b.text_len);
    dest += b.text_len;
    if (!b.arg_index)
      return dest;
    const ident_node *param = macro->params[b.arg_index - 1];
    memcpy(dest, node_name(param), param->head.len);
    dest += param->head.len;
    p = b.next;
  }
}

namespace {

// White space outside quotes, run by run, as one blank; the quote state
// goes on from one piece to the next.
size_t canonicalize(unsigned char *dest, const unsigned char *src, size_t len, unsigned char *quote)
{
  unsigned char *d = dest;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = src[i];
    // A run of blanks and newlines outside quotes, including one at the start, becomes a single
    // space: "a  \n b" gives "a b". Inside a quote, a backslash and the byte after it are copied
    // together.
    if (!*quote && (is_hspace(c) || c == '\n')) {
      while (i + 1 < len && (is_hspace(src[i + 1]) || src[i + 1] == '\n'))
        i++;
      *d++ = ' ';
      continue;
    }
    if (*quote && c == '\\' && i + 1 < len) {
      *d++ = c;
      c = src[++i];
    } else if (c == *quote)
      *quote = 0;
    else if (!*quote && (c == '"' || c == '\''))
      *quote = c;
    *d++ = c;
  }
  return (size_t)(d - dest);
}

// The replacement in canonical form: pieces of {argument index, length,
// text}; to free.
unsigned char *canonical_definition(const macro_def *macro, size_t *length)
{
  // Canonical text is never longer than its source, and each 6-byte piece header fits within the 8
  // bytes counted per piece, so `bound` is enough. Pieces are {u16 index, u32 length, text} with
  // no alignment.
  size_t bound = 8;
  if (has_blocks(macro))
    for (const unsigned char *p = macro->expansion.text;;) {
      block_view b = read_block(p);
      bound += 8 + b.text_len;
      if (!b.arg_index)
        break;
      p = b.next;
    }
  else
    bound += 8 + macro->token_count;
  unsigned char *out = static_cast<unsigned char *>(alloc_or_die(bound));
  unsigned char *d = out;
  unsigned char quote = 0;
  auto piece = [&](uint16_t index, const unsigned char *text, size_t len) {
    memcpy(d, &index, 2);
    uint32_t n = (uint32_t)canonicalize(d + 6, text, len, &quote);
    memcpy(d + 2, &n, 4);
    d += 6 + n;
  };
  if (has_blocks(macro))
    for (const unsigned char *p = macro->expansion.text;;) {
      block_view b = read_block(p);
      piece(b.arg_index, b.text, b.text_len);
      if (!b.arg_index)
        break;
      p = b.next;
    }
  else
    piece(0, macro->expansion.text, macro->token_count);
  *length = (size_t)(d - out);
  return out;
}

}  // namespace

bool trad_definitions_differ(const macro_def *a, const macro_def *b)
{
  size_t len_a, len_b;
  unsigned char *ca = canonical_definition(a, &len_a);
  unsigned char *cb = canonical_definition(b, &len_b);
  // Parameters are compared by index, not by spelling, so `#define f(x) x` and `#define f(y) y`
  // compare equal, while a change in spacing inside strings does not.
  bool differ = len_a != len_b || memcmp(ca, cb, len_a) != 0;
  free(ca);
  free(cb);
  return differ;
}

void lay_text_over_buffer(preproc_reader *reader, const unsigned char *text, size_t length)
{
  // Saves the buffer's position and points it at `text`. Clearing BUF_NEED_NEW_LINE keeps the
  // lexer reading `text` rather than fetching a line. The text needs the buffer padding after its
  // end, which reserve_output provides.
  preproc_buffer *b = reader->buffer;
  trad_output &o = reader->trad_out;
  reader->overlay_target = b;
  o.saved_cur = b->cur;
  o.saved_limit = b->limit;
  o.saved_next_line = b->next_line_pos;
  b->flags &= ~BUF_NEED_NEW_LINE;
  b->cur = b->line_start = text;
  b->limit = text + length;
}

void lift_text_overlay(preproc_reader *reader)
{
  // Restores the saved cur, limit and line start. Setting BUF_NEED_NEW_LINE makes the next read
  // fetch a fresh line from the buffer.
  preproc_buffer *b = reader->overlay_target;
  trad_output &o = reader->trad_out;
  b->cur = o.saved_cur;
  b->limit = o.saved_limit;
  b->line_start = o.saved_next_line;
  b->flags |= BUF_NEED_NEW_LINE;
  reader->overlay_target = nullptr;
}
