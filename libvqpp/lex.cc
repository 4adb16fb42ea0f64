#include "lex.h"

#include "bidi.h"
#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "rich-location.h"
#include "spell.h"
#include "token-stream.h"
#include "ucn.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_idchar(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(unsigned char c)
{
  return c >= '0' && c <= '9';
}

bool is_hspace(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

preproc_buffer *buf(preproc_reader *r)
{
  return r->buffer;
}

unsigned column_of(preproc_reader *r, const unsigned char *p)
{
  return (unsigned)(p - r->buffer->line_start + 1);
}

bool skipping(const preproc_reader *r)
{
  return r->state.skipping_group != 0;
}

// Pending notes up to the cursor, unless the buffer is an overlay's.
void process_notes_at_cur(preproc_reader *r, bool in_comment)
{
  preproc_buffer *b = r->buffer;
  if (!r->overlay_target && b->next_note < b->note_count && b->notes[b->next_note].pos <= b->cur)
    _cpp_process_line_notes(r, in_comment);
}

// The checks of a byte from 0x80 inside a comment or literal; returns the
// position to go on from.
const unsigned char *check_high_byte(preproc_reader *r, const unsigned char *p)
{
  const preproc_options &o = r->options;
  if (*p == 0xE2 && bidi_checks_wanted(r)) {
    location_t loc;
    bidi_kind kind = get_bidi_utf8_1(r, p, &loc);
    if (kind != BIDI_NONE)
      warn_bidi_char(r, kind, false, loc);
  }
  if (!o.warn_invalid_utf8)
    return p + 1;
  const unsigned char *q = p;
  cppchar_t c;
  norm_state state = {};
  if (check_utf8_identifier_char(r, &q, q + 8, 0, &state, &c) && c <= 0x10FFFF)
    return q;
  return report_invalid_utf8(r, p);
}

// The position after the character at p inside a literal.
const unsigned char *step_in_literal(preproc_reader *r, const unsigned char *p)
{
  return *p >= 0x80 ? check_high_byte(r, p) : p + 1;
}

// The cursor moves past a literal's closing delimiter at p - 1.
void end_literal(preproc_reader *r, const unsigned char *p)
{
  r->buffer->cur = p;
  if (bidi_checks_wanted(r))
    warn_unpaired_bidi(r, p);
}

// The escape after a backslash in a literal or identifier, for the
// bidirectional check: "\u", "\U" and "\N".
void check_bidi_escape(preproc_reader *r, const unsigned char *backslash)
{
  if (!bidi_checks_wanted(r))
    return;
  unsigned char letter = backslash[1];
  location_t loc = 0;
  bidi_kind kind = BIDI_NONE;
  if (letter == 'u' || letter == 'U') {
    const unsigned char *end;
    kind = bidi_ucn_kind(backslash + 2, letter == 'U', &end);
    if (kind != BIDI_NONE)
      loc = get_location_for_byte_range_in_cur_line(r, backslash, (size_t)(end - backslash));
  } else if (letter == 'N')
    kind = bidi_named_kind(r, backslash + 2, &loc);
  if (kind != BIDI_NONE)
    warn_bidi_char(r, kind, true, loc);
}

void check_identifier_use(preproc_reader *r, ident_node *node)
{
  if (!(node->flags & NF_CHECK_USE) || skipping(r))
    return;
  const preproc_options &o = r->options;
  if ((node->flags & NF_POISONED) && !r->state.poisoned_use_ok) {
    cpp_report(r, LVL_ERROR, "attempt to use poisoned \"%s\"", node_name(node));
    extra_node *extra = reinterpret_cast<extra_node *>(
        symtab_lookup(r->extra_table, node->head.name, node->head.len, false));
    if (extra && extra->poisoned_at)
      cpp_report_at_location(r, LVL_NOTE, extra->poisoned_at, "poisoned here");
  }
  if (node == r->va_args_node && !r->state.variadic_names_ok)
    cpp_report(r, LVL_PEDWARN,
               o.cplusplus
                   ? "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro"
                   : "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
  if (node == r->va_opt_node) {
    if (o.pedantic && !o.va_opt) {
      if (!buf(r)->system_header) {
        if (o.cplusplus)
          cpp_report_pedwarn(r, WR_CXX20_EXTENSIONS, "__VA_OPT__ is not available until C++20");
        else
          cpp_report_pedwarn(r, WR_PEDANTIC, "__VA_OPT__ is not available until C23");
      }
    } else if (!r->state.variadic_names_ok)
      cpp_report(r, LVL_PEDWARN,
                 "__VA_OPT__ can only appear in the expansion of a C++20 variadic macro");
  }
  if (node->flags & NF_WARN_OPERATOR_NAME)
    cpp_report_warning(r, WR_NAMED_OPERATORS, "identifier \"%s\" is a special operator name in C++",
                       node_name(node));
}

// Whether an identifier character that is not a letter, digit or '_'
// continues (or, at the first position, starts) an identifier; consumes it.
bool continues_identifier(preproc_reader *r, bool first, norm_state *state)
{
  preproc_buffer *b = buf(r);
  preproc_options &o = r->options;
  if (*b->cur == '$') {
    if (!o.dollars_in_identifiers)
      return false;
    b->cur++;
    if (o.warn_dollar_once && !skipping(r)) {
      o.warn_dollar_once = 0;
      cpp_report(r, LVL_PEDWARN, "'$' in identifier or number");
    }
    return true;
  }
  if (!o.ext_identifiers)
    return false;
  int position = first ? 1 : 2;
  cppchar_t c;
  if (*b->cur >= 0xC0) {
    if (*b->cur == 0xE2 && bidi_checks_wanted(r)) {
      location_t loc;
      bidi_kind kind = get_bidi_utf8_1(r, b->cur, &loc);
      if (kind != BIDI_NONE)
        warn_bidi_char(r, kind, false, loc);
    }
    return check_utf8_identifier_char(r, &b->cur, b->notes[b->note_count - 1].pos, position, state,
                                      &c);
  }
  if (*b->cur == '\\' && (b->cur[1] == 'u' || b->cur[1] == 'U' || b->cur[1] == 'N')) {
    const unsigned char *backslash = b->cur;
    check_bidi_escape(r, backslash);
    b->cur += 2;
    if (_cpp_valid_ucn(r, &b->cur, b->notes[b->note_count - 1].pos, position, state, &c, nullptr,
                       nullptr))
      return true;
    b->cur = backslash;
  }
  return false;
}

// Scans an identifier that starts at `base`; in the special form its first
// character has already been taken by a continuation.
ident_node *scan_identifier(preproc_reader *r, const unsigned char *base, bool special,
                            ident_node **spelling, norm_state *state)
{
  preproc_buffer *b = buf(r);
  if (!special) {
    uint32_t hash = 0;
    const unsigned char *p = base;
    while (is_idchar(*p))
      hash = symtab_hash_step(hash, *p++);
    b->cur = p;
    bool more = false;
    if (*p == '$' || *p >= 0x80 || *p == '\\')
      more = continues_identifier(r, false, state);
    if (!more) {
      size_t len = (size_t)(p - base);
      ident_node *node = reinterpret_cast<ident_node *>(
          symtab_lookup_hashed(r->ident_table, reinterpret_cast<const char *>(base), len,
                               symtab_hash_finish(hash, len), true));
      *spelling = node;
      return node;
    }
  }
  // The slow form: identifier characters and continuations.
  for (;;) {
    while (is_idchar(*b->cur))
      b->cur++;
    if (!continues_identifier(r, false, state))
      break;
  }
  if (bidi_checks_wanted(r))
    warn_unpaired_bidi(r, b->cur);
  size_t len = (size_t)(b->cur - base);
  ident_node *node = expand_identifier_ucns(r, base, len);
  *spelling = ident_lookup(r, reinterpret_cast<const char *>(base), len);
  return node;
}

void scan_number(preproc_reader *r, preproc_token *token, const unsigned char *start,
                 norm_state *state)
{
  preproc_buffer *b = buf(r);
  const preproc_options &o = r->options;
  const unsigned char *p = start;
  for (;;) {
    for (;;) {
      unsigned char c = *p;
      if (is_idchar(c) || (c == '.' && !(p > start && p[-1] == '\'' && o.digit_separators))) {
        p++;
        continue;
      }
      if (c == '\'' && o.digit_separators) {
        p++;
        continue;
      }
      if ((c == '+' || c == '-') && p > start &&
          (p[-1] == 'e' || p[-1] == 'E' || ((p[-1] == 'p' || p[-1] == 'P') && o.ext_numbers)) &&
          !(p - 2 >= start && p[-2] == '\'' && o.digit_separators)) {
        p++;
        continue;
      }
      break;
    }
    // A trailing separator is not part of the number.
    while (o.digit_separators && p > start && p[-1] == '\'')
      p--;
    b->cur = p;
    if (!continues_identifier(r, false, state))
      break;
    p = b->cur;
  }
  if (o.digit_separators)
    for (const unsigned char *q = start; q + 1 < b->cur; q++)
      if (q[0] == '\'' && q[1] == '\'') {
        cpp_report(r, LVL_ERROR, "adjacent digit separators");
        break;
      }
  token->type = CPP_NUMBER;
  token->val.str.len = (uint32_t)(b->cur - start);
  token->val.str.text = unaligned_strdup(r, start, token->val.str.len);
}

// An identifier directly after a literal, without consuming it; its node
// or null.
ident_node *peek_suffix(preproc_reader *r, const unsigned char *p, const unsigned char **end)
{
  if (!(is_idchar(*p) && !is_digit(*p)))
    return nullptr;
  const unsigned char *q = p;
  while (is_idchar(*q))
    q++;
  *end = q;
  return ident_lookup(r, reinterpret_cast<const char *>(p), (size_t)(q - p));
}

// The suffixed form of a literal kind: the character kinds lie 14 before
// theirs, the string kinds 13 (the other-token kind sits between them).
cpp_ttype userdef_kind(cpp_ttype kind)
{
  return (cpp_ttype)(kind + (kind < CPP_OTHER ? CPP_CHAR_USERDEF - CPP_CHAR
                                              : CPP_STRING_USERDEF - CPP_STRING));
}

}  // namespace

bool suffix_joins_literal(const ident_node *suffix)
{
  const char *name = node_name(suffix);
  return (name[0] == '_' && name[1] != '_') || !node_is_macro(suffix);
}

namespace {

// User-defined-literal suffixes and the warnings about names glued to a
// literal; returns the literal's kind, changed to its suffixed form when
// the suffix belongs to it.
cpp_ttype literal_suffix(preproc_reader *r, preproc_token *token, cpp_ttype kind)
{
  preproc_buffer *b = buf(r);
  const preproc_options &o = r->options;
  const unsigned char *end;
  if (o.user_defined_literals) {
    ident_node *node = peek_suffix(r, b->cur, &end);
    if (!node)
      return kind;
    if (suffix_joins_literal(node)) {
      b->cur = end;
      return userdef_kind(kind);
    }
    if (o.warn_literal_suffix && !skipping(r))
      cpp_report_warning_with_line(
          r, WR_LITERAL_SUFFIX, token->src_loc, 0,
          "invalid suffix on literal; C++11 requires a space between literal and string macro");
    return kind;
  }
  if (o.warn_cxx11_compat && !skipping(r)) {
    ident_node *node = peek_suffix(r, b->cur, &end);
    if (node && node_is_macro(node))
      cpp_report_warning_with_line(r, WR_CXX11_COMPAT, token->src_loc, 0,
                                   "C++11 requires a space between string literal and macro");
  }
  return kind;
}

bool raw_delimiter_char(const preproc_reader *r, unsigned char c)
{
  if (is_idchar(c) || strchr("{}[]#<>%:;.?*+-/^&|~!=,\"'", c))
    return c != 0;
  return r->options.cplusplus && r->options.lang >= LANG_XELCXX26 && r->options.lang != LANG_ASM &&
         (c == '$' || c == '@' || c == '`');
}

// Puts back what line cleaning changed at the notes up to `p` inside a raw
// string body; `run` is the start of the text not yet accumulated.
void undo_line_notes(preproc_reader *r, const unsigned char *p, const unsigned char *&run,
                     literal_accumulator *acc)
{
  preproc_buffer *b = buf(r);
  bool after_backslash_trigraph = false;
  while (b->next_note < b->note_count && b->notes[b->next_note].pos <= p &&
         b->notes[b->next_note].type != '\n') {
    line_note *n = &b->notes[b->next_note++];
    // The backslash a trigraph made went with the newline after it: the
    // cleaned text holds no replacement there to step over.
    if (after_backslash_trigraph && n->pos < run)
      run = n->pos;
    accum_append(acc, r, run, (size_t)(n->pos - run));
    run = n->pos;
    if (n->type == '\\' || n->type == ' ') {
      // A trigraph backslash already put back needs only its newline.
      if (after_backslash_trigraph)
        accum_append(acc, r, reinterpret_cast<const unsigned char *>("\n"), 1);
      else if (n->type == ' ')
        accum_append(acc, r, reinterpret_cast<const unsigned char *>("\\ \n"), 3);
      else
        accum_append(acc, r, reinterpret_cast<const unsigned char *>("\\\n"), 2);
      b->line_start = n->pos;
      advance_line_table(r, 0);
      after_backslash_trigraph = false;
    } else if (n->type < 256 && trigraph_replacements[n->type]) {
      after_backslash_trigraph = false;
      if (r->options.trigraphs) {
        // The cleaned text holds the replacement at the note.
        unsigned char original[3] = {'?', '?', (unsigned char)n->type};
        accum_append(acc, r, original, 3);
        run = n->pos + 1;
        after_backslash_trigraph = n->type == '/';
      }
      n->type = 0;
    }
  }
}

void end_deferred_line(preproc_reader *r);

void lex_raw_string(preproc_reader *r, preproc_token *token, const unsigned char *base,
                    cpp_ttype kind)
{
  preproc_buffer *b = buf(r);
  const unsigned char *p = b->cur;  // after the opening quote
  const unsigned char *delim = p;
  size_t delim_len = 0;
  bool bad = false;
  for (;; p++) {
    unsigned char c = *p;
    if (c == '(')
      break;
    const char *error = nullptr;
    if (delim_len == 16)
      error = "raw string delimiter longer than 16 characters";
    else if (c == '\n')
      error = "invalid new-line in raw string delimiter";
    else if (!raw_delimiter_char(r, c))
      error = "invalid character '%c' in raw string delimiter";
    if (error) {
      cpp_report_with_line(r, LVL_ERROR, token->src_loc, column_of(r, p), error, (int)c);
      bad = true;
      break;
    }
    delim_len++;
  }
  if (bad) {
    // The text up to the next quote on the line becomes one other token.
    while (*p != '"' && *p != '\n')
      p++;
    if (*p == '"')
      p++;
    b->cur = p;
    token->type = CPP_OTHER;
    token->val.str.len = (uint32_t)(p - base);
    token->val.str.text = unaligned_strdup(r, base, token->val.str.len);
    return;
  }
  p++;  // the '('

  literal_accumulator acc = {};
  const unsigned char *run = base;  // text not yet accumulated
  unsigned char close_delim[18];
  memcpy(close_delim, delim, delim_len);
  // The delimiter may lie in text that is accumulated later; keep a copy.
  for (;;) {
    undo_line_notes(r, p, run, &acc);
    unsigned char c = *p;
    if (c == ')') {
      // Compare with the accumulated tail too: the delimiter never spans a
      // note here, since notes are handled before each character.
      if (!memcmp(p + 1, close_delim, delim_len) && p[1 + delim_len] == '"') {
        p += 2 + delim_len;
        break;
      }
      p++;
      continue;
    }
    // A line laid over the buffer (a traditional directive's, as its
    // scanner wrote it out) ends at its limit; its line notes are those of
    // the line beneath and tell nothing about it. That line has no next.
    bool overlaid = r->overlay_target == b;
    if (c == '\n' && (overlaid ? p == b->limit : p == b->notes[b->note_count - 1].pos - 1)) {
      // The end of a cleaned line inside the body.
      if ((r->state.directive_mode || r->state.collecting_args) &&
          (overlaid || b->next_line_pos >= b->limit)) {
        cpp_report_with_line(r, LVL_ERROR, token->src_loc, 0, "unterminated raw string");
        token->type = CPP_OTHER;
        break;
      }
      accum_append(&acc, r, run, (size_t)(p + 1 - run));
      b->cur = p;
      _cpp_process_line_notes(r, false);
      b->flags |= BUF_NEED_NEW_LINE;
      if (b->next_line_pos >= b->limit) {
        token->type = CPP_EOF;
        token->flags = TF_LINE_START;
        location_t start = token->src_loc;
        token->src_loc = r->line_maps->highest_line_start;
        release_scratch(r, acc.first);
        cpp_report_with_line(r, LVL_ERROR, start, 0, "unterminated raw string");
        // A deferred line (a module line's) ends with its buffer, as it
        // does at any line end.
        if (r->state.in_pragma_tokens)
          end_deferred_line(r);
        cpp_pop_text_buffer(r);
        return;
      }
      advance_line_table(r, 0);
      prepare_line(r);
      b = buf(r);
      p = run = b->cur;
      continue;
    }
    p = step_in_literal(r, p);
  }
  end_literal(r, p);
  if (token->type != CPP_OTHER)
    kind = literal_suffix(r, token, kind);
  else
    kind = CPP_OTHER;
  if (!acc.first) {
    token->type = kind;
    token->val.str.len = (uint32_t)(b->cur - base);
    token->val.str.text = unaligned_strdup(r, base, token->val.str.len);
    return;
  }
  accum_finish_literal(&acc, r, token, run, (size_t)(b->cur - run), nullptr, 0, kind);
  release_scratch(r, acc.first);
}

struct prefix_kind {
  char terminator;
  cpp_ttype plain, wide, u32, u16, u8;
};

const prefix_kind literal_kinds[] = {
    {'\'', CPP_CHAR, CPP_WCHAR, CPP_CHAR32, CPP_CHAR16, CPP_UTF8CHAR},
    {'"', CPP_STRING, CPP_WSTRING, CPP_STRING32, CPP_STRING16, CPP_UTF8STRING},
};

// A literal from `base` (its prefix, or the quote or '<' itself); the
// cursor is at the prefix's first character.
void scan_literal(preproc_reader *r, preproc_token *token, const unsigned char *base)
{
  preproc_buffer *b = buf(r);
  const unsigned char *p = base;
  cpp_ttype kind;
  unsigned char terminator;
  bool raw = false;
  if (*p == '<') {
    terminator = '>';
    kind = CPP_HEADER_NAME;
    p++;
  } else {
    int prefix = 0;  // 0 none, 1 L, 2 U, 3 u, 4 u8
    if (*p == 'L')
      prefix = 1, p++;
    else if (*p == 'U')
      prefix = 2, p++;
    else if (*p == 'u' && p[1] == '8')
      prefix = 4, p += 2;
    else if (*p == 'u')
      prefix = 3, p++;
    if (*p == 'R')
      raw = true, p++;
    terminator = *p++;
    const prefix_kind &row = literal_kinds[terminator == '"'];
    const cpp_ttype kinds[] = {row.plain, row.wide, row.u32, row.u16, row.u8};
    kind = kinds[prefix];
  }
  b->cur = p;
  if (raw) {
    lex_raw_string(r, token, base, kind);
    return;
  }

  bool saw_nul = false;
  for (;;) {
    unsigned char c = *p;
    if (c == '\\' && kind != CPP_HEADER_NAME && p[1] != '\n') {
      if (p[1] == 'u' || p[1] == 'U' || p[1] == 'N')
        check_bidi_escape(r, p);
      p += 2;
      continue;
    }
    if (c == terminator) {
      p++;
      break;
    }
    if (c == '\n') {
      if (kind == CPP_HEADER_NAME) {
        token->type = CPP_LESS;
        b->cur = base + 1;
        return;
      }
      kind = CPP_OTHER;
      break;
    }
    if (c == 0)
      saw_nul = true;
    p = step_in_literal(r, p);
  }
  end_literal(r, p);
  if (saw_nul && !skipping(r))
    cpp_report(r, LVL_WARNING, "null character(s) preserved in literal");
  if (kind == CPP_OTHER && r->options.lang != LANG_ASM)
    cpp_report(r, LVL_PEDWARN, "missing terminating %c character", (int)terminator);
  if (kind != CPP_OTHER && kind != CPP_HEADER_NAME)
    kind = literal_suffix(r, token, kind);
  token->type = kind;
  token->val.str.len = (uint32_t)(b->cur - base);
  token->val.str.text = unaligned_strdup(r, base, token->val.str.len);
}

// Saves the comment starting at `start` as a token (and in the reader's
// list of comments).
void record_comment(preproc_reader *r, preproc_token *token, const unsigned char *start,
                    bool line_comment)
{
  preproc_buffer *b = buf(r);
  size_t len = (size_t)(b->cur - start);
  bool rewrite = line_comment && (r->state.directive_mode || r->state.collecting_args);
  size_t out_len = rewrite ? len + 2 : len;
  unsigned char *text = take_unaligned(r, out_len + 1);
  memcpy(text, start, len);
  if (rewrite) {
    // A line comment inside a directive or macro arguments becomes a block
    // comment, with slashes that could close or open one defused.
    text[1] = '*';
    for (size_t i = 2; i < len; i++)
      if (text[i] == '/' && (text[i - 1] == '*' || (i + 1 < len && text[i + 1] == '*')))
        text[i] = '|';
    text[len] = '*';
    text[len + 1] = '/';
  }
  text[out_len] = 0;
  token->type = CPP_COMMENT;
  token->val.str.len = (uint32_t)out_len;
  token->val.str.text = text;

  if (r->saved_comment_count == r->saved_comment_capacity) {
    r->saved_comment_capacity = r->saved_comment_capacity ? r->saved_comment_capacity * 2 : 256;
    r->saved_comments = static_cast<saved_comment *>(
        realloc_or_die(r->saved_comments, r->saved_comment_capacity * sizeof(saved_comment)));
  }
  r->saved_comments[r->saved_comment_count++] = {
      static_cast<char *>(memdup_or_die(text, out_len + 1, out_len + 1)), token->src_loc};
}

// The checks at the start of a line comment; false when "//" is to be read
// as a slash after all.
bool line_comment_allowed(preproc_reader *r)
{
  preproc_buffer *b = buf(r);
  const preproc_options &o = r->options;
  if (b->system_header)
    return true;
  bool warned = b->flags & BUF_WARNED_LINE_COMMENTS;
  auto once_note = [&] {
    b->flags |= BUF_WARNED_LINE_COMMENTS;
    cpp_report(r, LVL_NOTE, "(this will be reported only once per input file)");
  };
  if (o.lang == LANG_XELC89 && o.pedantic) {
    if (!warned &&
        cpp_report_pedwarn(r, WR_PEDANTIC, "C++ style comments are not allowed in ISO C90"))
      once_note();
    b->flags |= BUF_WARNED_LINE_COMMENTS;
  } else if (o.warn_c90_c99_compat > 0 && !o.cplusplus) {
    if (!warned && cpp_report(r, LVL_WARNING, "C++ style comments are incompatible with C90"))
      once_note();
    b->flags |= BUF_WARNED_LINE_COMMENTS;
  } else if (o.lang == LANG_STDC89 || o.lang == LANG_STDC94) {
    if (b->cur[1] == '*' || r->state.directive_mode || skipping(r))
      return false;
    if (!warned && cpp_report(r, LVL_ERROR, "C++ style comments are not allowed in ISO C90"))
      once_note();
    b->flags |= BUF_WARNED_LINE_COMMENTS;
  }
  return true;
}

// Skips a line comment (the cursor after "//") to the end of the cleaned
// line.
void skip_line_comment(preproc_reader *r)
{
  preproc_buffer *b = buf(r);
  location_t line = r->line_maps->highest_line_start;
  const unsigned char *p = b->cur;
  bool checks = bidi_checks_wanted(r) || r->options.warn_invalid_utf8;
  while (*p != '\n') {
    if (*p >= 0x80 && checks)
      p = check_high_byte(r, p);
    else
      p++;
  }
  if (bidi_checks_wanted(r))
    warn_unpaired_bidi(r, p);
  b->cur = p;
  _cpp_process_line_notes(r, true);
  if (line != r->line_maps->highest_line_start && r->options.warn_comments)
    cpp_report_warning(r, WR_COMMENTS, "multi-line comment");
}

const char *const fill_names[] = {"form feed", "vertical tab"};

// Skips a run of horizontal whitespace starting at the cursor's previous
// character `c`.
void skip_whitespace(preproc_reader *r, unsigned char c)
{
  preproc_buffer *b = buf(r);
  bool saw_nul = false;
  const unsigned char *p = b->cur - 1;
  for (;; c = *++p) {
    if (!is_hspace(c))
      break;
    if (c == 0)
      saw_nul = true;
    else if ((c == '\f' || c == '\v') && r->state.directive_mode)
      cpp_report_pedwarn_with_line(r, WR_PEDANTIC, r->line_maps->highest_line_start,
                                   column_of(r, p), "%s in preprocessing directive",
                                   fill_names[c == '\v']);
  }
  b->cur = p;
  if (saw_nul) {
    rich_location rich(r->line_maps, cpp_current_report_location(r));
    rich.set_escape_on_output(true);
    cpp_report_at_rich_location(r, LVL_WARNING, &rich, "null character(s) ignored");
  }
}

// Whether the letter at `p` starts a literal prefix.
bool starts_literal(const preproc_reader *r, const unsigned char *p)
{
  const preproc_options &o = r->options;
  auto quote = [](unsigned char c) { return c == '"' || c == '\''; };
  if (*p == 'L')
    return quote(p[1]) || (o.raw_literals && p[1] == 'R' && p[2] == '"');
  if (!(o.raw_literals || ((*p == 'u' || *p == 'U') && o.u_literals)))
    return false;
  if (*p == 'R')
    return o.raw_literals && p[1] == '"';
  if (*p != 'u' && *p != 'U')
    return false;
  if (p[1] == '"' || p[1] == '\'')
    return true;
  if (p[1] == 'R' && p[2] == '"')
    return o.raw_literals;
  if (*p == 'u' && p[1] == '8')
    return p[2] == '"' || (p[2] == '\'' && o.u8_char_literals) ||
           (p[2] == 'R' && p[3] == '"' && o.raw_literals);
  return false;
}

// Operators whose longer forms add '=' or repeat the character.
struct operator_row {
  unsigned char c;
  cpp_ttype single, with_eq, doubled, doubled_eq;
};
constexpr operator_row operator_rows[] = {
    {'!', CPP_NOT, CPP_NOT_EQ, CPP_EOF, CPP_EOF},
    {'=', CPP_ASSIGN, CPP_EQ_EQ, CPP_EOF, CPP_EOF},
    {'*', CPP_STAR, CPP_STAR_EQ, CPP_EOF, CPP_EOF},
    {'^', CPP_CARET, CPP_CARET_EQ, CPP_EOF, CPP_EOF},
    {'&', CPP_AMP, CPP_AMP_EQ, CPP_AMP_AMP, CPP_EOF},
    {'|', CPP_BAR, CPP_BAR_EQ, CPP_BAR_BAR, CPP_EOF},
    {'+', CPP_PLUS, CPP_PLUS_EQ, CPP_PLUS_PLUS, CPP_EOF},
    {'>', CPP_GREATER, CPP_GREATER_EQ, CPP_SHR, CPP_SHR_EQ},
};

// The single-character tokens.
struct single_row {
  unsigned char c;
  cpp_ttype kind;
};
constexpr single_row single_rows[] = {
    {'(', CPP_OPEN_PAREN},    {')', CPP_CLOSE_PAREN}, {',', CPP_COMMA},
    {';', CPP_SEMICOLON},     {'?', CPP_QUESTION},    {'[', CPP_OPEN_BRACKET},
    {']', CPP_CLOSE_BRACKET}, {'{', CPP_OPEN_BRACE},  {'}', CPP_CLOSE_BRACE},
    {'~', CPP_TILDE},         {'@', CPP_AT},
};

// Each byte's row of the two tables above, found in one step: every
// operator character is looked up once per token.
struct operator_index {
  int8_t row[256];        // in operator_rows, or -1
  cpp_ttype single[256];  // CPP_EOF for none
};

constexpr operator_index make_operator_index()
{
  operator_index index = {};
  for (int c = 0; c < 256; c++) {
    index.row[c] = -1;
    index.single[c] = CPP_EOF;
  }
  for (size_t i = 0; i < sizeof operator_rows / sizeof operator_rows[0]; i++)
    index.row[operator_rows[i].c] = (int8_t)i;
  for (const auto &row : single_rows)
    index.single[row.c] = row.kind;
  return index;
}

constexpr operator_index operator_lookup = make_operator_index();

const operator_row *find_operator_row(unsigned char c)
{
  int row = operator_lookup.row[c];
  return row < 0 ? nullptr : &operator_rows[row];
}

cpp_ttype single_token(unsigned char c)
{
  return operator_lookup.single[c];
}

// The operators that need more than a table row.
void lex_operator(preproc_reader *r, preproc_token *t, unsigned char c)
{
  preproc_buffer *b = buf(r);
  const preproc_options &o = r->options;
  const unsigned char *p = b->cur;
  auto set = [&](cpp_ttype kind, int consumed, uint16_t flags = 0) {
    t->type = kind;
    t->flags |= flags;
    b->cur = p + consumed;
  };
  switch (c) {
  case '-':
    if (*p == '-')
      return set(CPP_MINUS_MINUS, 1);
    if (*p == '=')
      return set(CPP_MINUS_EQ, 1);
    if (*p == '>') {
      if (o.cplusplus && p[1] == '*')
        return set(CPP_ARROW_STAR, 2);
      return set(CPP_ARROW, 1);
    }
    return set(CPP_MINUS, 0);
  case '<':
    if (*p == '=') {
      if (o.cplusplus && o.lang >= LANG_XELCXX20 && o.lang != LANG_ASM && p[1] == '>')
        return set(CPP_THREE_WAY, 2);
      return set(CPP_LESS_EQ, 1);
    }
    if (*p == '<')
      return p[1] == '=' ? set(CPP_SHL_EQ, 2) : set(CPP_SHL, 1);
    if (o.digraphs) {
      if (*p == '%')
        return set(CPP_OPEN_BRACE, 1, TF_DIGRAPH);
      if (*p == ':') {
        // "<::" stays '<' then "::" unless ':' or '>' follows, in C++
        // after 98.
        bool cxx98 = o.lang == LANG_CXX98 || o.lang == LANG_XELCXX98;
        if (o.cplusplus && !cxx98 && p[1] == ':' && p[2] != ':' && p[2] != '>')
          return set(CPP_LESS, 0);
        return set(CPP_OPEN_BRACKET, 1, TF_DIGRAPH);
      }
    }
    return set(CPP_LESS, 0);
  case '%':
    if (*p == '=')
      return set(CPP_PERCENT_EQ, 1);
    if (o.digraphs) {
      if (*p == '>')
        return set(CPP_CLOSE_BRACE, 1, TF_DIGRAPH);
      if (*p == ':') {
        t->val.token_no = 0;
        if (p[1] == '%' && p[2] == ':')
          return set(CPP_HASH_HASH, 3, TF_DIGRAPH);
        return set(CPP_HASH, 1, TF_DIGRAPH);
      }
    }
    return set(CPP_PERCENT, 0);
  case ':':
    if (*p == ':') {
      if (o.scope_token)
        return set(CPP_COLON_COLON, 1);
      return set(CPP_COLON, 0, TF_ZERO_MARK);
    }
    if (*p == '>' && o.digraphs)
      return set(CPP_CLOSE_BRACKET, 1, TF_DIGRAPH);
    return set(CPP_COLON, 0);
  case '.':
    if (*p == '.' && p[1] == '.')
      return set(CPP_DOT_DOT_DOT, 2);
    if (*p == '*' && o.cplusplus)
      return set(CPP_DOT_STAR, 1);
    return set(CPP_DOT, 0);
  case '#':
    t->val.token_no = 0;
    if (*p == '#')
      return set(CPP_HASH_HASH, 1);
    return set(CPP_HASH, 0);
  default: {
    const operator_row *row = find_operator_row(c);
    if (row) {
      if (*p == '=')
        return set(row->with_eq, 1);
      if (*p == c && row->doubled != CPP_EOF) {
        if (row->doubled_eq != CPP_EOF && p[1] == '=')
          return set(row->doubled_eq, 2);
        return set(row->doubled, 1);
      }
      return set(row->single, 0);
    }
    cpp_ttype kind = single_token(c);
    VQ_ASSERT_IN(kind != CPP_EOF, "lex_operator");
    set(kind, 0);
  }
  }
}

// Reports a token whose characters left the normal form the options ask
// identifiers (and numbers) to keep.
void warn_not_normalized(preproc_reader *r, const preproc_token *t, const norm_state &state)
{
  const preproc_options &o = r->options;
  if (o.warn_normalized >= state.level || skipping(r))
    return;
  preproc_buffer *b = buf(r);
  location_t loc = t->src_loc;
  bool note_pending = b->next_note < b->note_count && b->notes[b->next_note].pos <= b->cur;
  if (loc >= 2 && t->type != CPP_EOF && !note_pending && !r->forced_location) {
    location_t end = linemap_position_for_column(r->line_maps, column_of(r, b->cur - 1));
    if (end >= loc)
      loc = make_location(r->line_maps, loc, loc, end);
  }
  rich_location rich(r->line_maps, loc);
  rich.set_escape_on_output(true);
  unsigned char *text = cpp_token_string_dup(r, t);
  int len = (int)strlen(reinterpret_cast<const char *>(text));
  if (state.level == 1)
    cpp_report_warning_at(r, WR_NORMALIZED, &rich, "`%.*s' is not in NFKC", len, text);
  else if (t->type == CPP_NAME && o.xid_ident_ranges)
    cpp_report_pedwarn_at(r, WR_NORMALIZED, &rich, "`%.*s' is not in NFC", len, text);
  else
    cpp_report_warning_at(r, WR_NORMALIZED, &rich, "`%.*s' is not in NFC", len, text);
}

// A character that starts no token of its own: an identifier when it can
// start one, else one other token (a whole UTF-8 sequence when valid).
void lex_other(preproc_reader *r, preproc_token *t, const unsigned char *start)
{
  preproc_buffer *b = buf(r);
  b->cur = start;
  norm_state state = {};
  if (continues_identifier(r, true, &state)) {
    ident_node *spelling;
    ident_node *node = scan_identifier(r, start, true, &spelling, &state);
    t->type = CPP_NAME;
    t->val.node = {node, spelling};
    check_identifier_use(r, node);
    warn_not_normalized(r, t, state);
    return;
  }
  utf8_stray_state &stray = utf8_stray();
  const unsigned char *end = start + 1;
  const preproc_options &o = r->options;
  if (*start >= 0xC0) {
    const unsigned char *q = start;
    cppchar_t c;
    size_t left = (size_t)(b->notes[b->note_count - 1].pos - start);
    if (decode_utf8_char(&q, left, &c) == UTF8_DECODED) {
      if (c > 0x10FFFF && o.warn_invalid_utf8)
        report_invalid_utf8(r, start);
      end = q;
    } else if (o.warn_invalid_utf8) {
      const unsigned char *after = report_invalid_utf8(r, start);
      stray.m_skip = (unsigned)(after - start - 1);
    }
  } else if (*start >= 0x80 && *start < 0xC0 && o.warn_invalid_utf8) {
    if (stray.m_skip)
      stray.m_skip--;
    else
      report_invalid_utf8(r, start);
  }
  b->cur = end;
  t->type = CPP_OTHER;
  t->val.str.len = (uint32_t)(end - start);
  t->val.str.text = unaligned_strdup(r, start, t->val.str.len);
}

// A deferred pragma or module line ends. What a module line changed ends
// with it: comments are kept again as the options say, and the header name
// of an import line lies on that line, so its '<' handling ends too, also
// when the line's tokens are read without the expander, which would
// otherwise end it at the name.
void end_deferred_line(preproc_reader *r)
{
  lex_state *st = &r->state;
  st->in_pragma_tokens = 0;
  if (!st->pragma_expands)
    st->no_expansion_depth--;
  if (!st->directive_mode) {
    st->keep_comments = !r->options.drop_comments;
    st->header_brackets_ok = 0;
    st->header_name_countdown = 0;
  }
}

// Step 1: a fresh slot, and a new line when the buffer needs one. Returns
// false when the token is complete (end of input or of a deferred line).
bool start_token(preproc_reader *r, preproc_token *&result)
{
  lex_state *st = &r->state;
  for (;;) {
    preproc_buffer *b = buf(r);
    if (!b) {
      result->type = CPP_EOF;
      result->src_loc = r->line_maps->highest_line_start;
      return false;
    }
    if (!(b->flags & BUF_NEED_NEW_LINE))
      return true;
    if (st->in_pragma_tokens) {
      result->type = CPP_PRAGMA_EOL;
      result->src_loc = r->line_maps->highest_line_start;
      end_deferred_line(r);
      return false;
    }
    if (!fetch_next_line(r)) {
      result->type = CPP_EOF;
      if (!st->directive_mode && !st->collecting_args) {
        result->src_loc = r->line_maps->highest_line_start;
        result->flags = TF_LINE_START;
        if (r->buffer)
          cpp_pop_text_buffer(r);
      } else if (!result->src_loc)
        result->src_loc = r->line_maps->highest_line_start;
      return false;
    }
    if (r->fallthrough_buffer != r->buffer) {
      r->seen_fallthrough = false;
      r->fallthrough_buffer = r->buffer;
    }
    if (!r->token_keep_depth) {
      r->current_chunk = &r->first_chunk;
      result = r->first_chunk.base;
      r->next_token_slot = result + 1;
      memset(result, 0, sizeof *result);
      r->line_tokens_held = false;
    }
    result->flags |= TF_LINE_START;
    if (st->collecting_args == 2)
      result->flags |= TF_SPACE_BEFORE;
  }
}

// The comment the cursor is in (after its opening "/*" or "//"); false
// when it was saved as a token.
bool after_comment(preproc_reader *r, preproc_token *t, const unsigned char *start, bool line)
{
  preproc_buffer *b = buf(r);
  bool fallthrough = marks_fallthrough(start + 2, r->options.fallthrough_level, !line);
  if (fallthrough)
    r->seen_fallthrough = true;
  if (r->callbacks.on_comment)
    r->callbacks.on_comment(r, t->src_loc, start, (size_t)(b->cur - start));
  if (!r->state.keep_comments) {
    t->flags |= TF_SPACE_BEFORE;
    return true;
  }
  record_comment(r, t, start, line);
  if (fallthrough)
    t->flags |= TF_AFTER_FALLTHROUGH;
  return false;
}

location_t location_at(preproc_reader *r)
{
  if (r->forced_location)
    return r->forced_location;
  return linemap_position_for_column(r->line_maps, column_of(r, r->buffer->cur - 1));
}

void lex_name(preproc_reader *r, preproc_token *t, bool fallthrough_before)
{
  norm_state state = {};
  ident_node *spelling;
  ident_node *node = scan_identifier(r, r->buffer->cur, false, &spelling, &state);
  t->type = CPP_NAME;
  t->val.node = {node, spelling};
  check_identifier_use(r, node);
  warn_not_normalized(r, t, state);
  if (node->flags & NF_NAMED_OPERATOR) {
    t->type = (cpp_ttype)node->directive_index;
    t->flags |= TF_OPERATOR_NAME;
  }
  if (fallthrough_before)
    t->flags |= TF_AFTER_FALLTHROUGH;
}

// The range from the token's start to its last character.
void finish_location(preproc_reader *r, preproc_token *t)
{
  if (t->src_loc < 2 || t->type == CPP_EOF || !r->buffer || r->forced_location)
    return;
  process_notes_at_cur(r, false);
  location_t end = linemap_position_for_column(r->line_maps, column_of(r, r->buffer->cur - 1));
  if (end < t->src_loc)
    return;
  t->src_loc = make_location(r->line_maps, t->src_loc, t->src_loc, end);
}

}  // namespace

bool skip_slash_star_comment(preproc_reader *r)
{
  preproc_buffer *b = buf(r);
  // Text laid over the buffer is one line, which the buffer's line notes
  // do not describe.
  bool overlay = r->overlay_target == b;
  const unsigned char *p = b->cur;
  if (*p == '/')
    p++;
  bool checks = bidi_checks_wanted(r) || r->options.warn_invalid_utf8;
  for (;;) {
    unsigned char c = *p++;
    if (c == '/') {
      if (p[-2] == '*') {
        if (bidi_checks_wanted(r))
          warn_unpaired_bidi(r, p);
        break;
      }
      if (r->options.warn_comments && *p == '*' && p[1] != '/')
        cpp_report_warning_with_line(r, WR_COMMENTS, r->line_maps->highest_line_start,
                                     column_of(r, p), "\"/*\" within comment");
    } else if (c == '\n') {
      b->cur = p - 1;
      if (overlay)
        return true;
      _cpp_process_line_notes(r, true);
      if (bidi_checks_wanted(r))
        warn_unpaired_bidi(r, p - 1);
      if (b->next_line_pos >= b->limit)
        return true;
      prepare_line(r);
      advance_line_table(r, (unsigned)(b->notes[b->note_count - 1].pos - b->cur + 1));
      p = b->cur;
    } else if (c >= 0x80 && checks)
      p = check_high_byte(r, p - 1);
  }
  b->cur = p;
  if (!overlay)
    _cpp_process_line_notes(r, true);
  return false;
}

preproc_token *lex_one_token(preproc_reader *r)
{
  preproc_token *result = r->next_token_slot++;
  memset(result, 0, sizeof *result);
  lex_state *st = &r->state;
  bool fallthrough_before = false;

fresh_line:
  if (!start_token(r, result))
    return result;

skip : {
  preproc_buffer *b = buf(r);
  process_notes_at_cur(r, false);
  unsigned char c = *b->cur++;
  result->src_loc = location_at(r);
  fallthrough_before = r->seen_fallthrough;
  const unsigned char *start = b->cur - 1;

  switch (c) {
  case ' ':
  case '\t':
  case '\f':
  case '\v':
  case '\0':
    result->flags |= TF_SPACE_BEFORE;
    skip_whitespace(r, c);
    goto skip;

  case '\n':
    if (b->cur < b->limit || (st->directive_mode > 1 && !r->options.traditional))
      advance_line_table(r, 0);
    b->flags |= BUF_NEED_NEW_LINE;
    if (st->in_pragma_tokens) {
      result->type = CPP_PRAGMA_EOL;
      result->flags &= ~TF_SPACE_BEFORE;
      end_deferred_line(r);
      return result;
    }
    goto fresh_line;

  case '/':
    if (*b->cur == '*') {
      b->cur++;
      if (skip_slash_star_comment(r))
        cpp_report(r, LVL_ERROR, "unterminated comment");
      if (after_comment(r, result, start, false))
        goto skip;
      break;
    }
    if (*b->cur == '/' && !r->options.traditional && line_comment_allowed(r)) {
      b->cur++;
      skip_line_comment(r);
      if (after_comment(r, result, start, true))
        goto skip;
      break;
    }
    if (*b->cur == '=') {
      b->cur++;
      result->type = CPP_SLASH_EQ;
    } else
      result->type = CPP_SLASH;
    break;

  case '0' ... '9': {
    norm_state state = {};
    scan_number(r, result, start, &state);
    warn_not_normalized(r, result, state);
    break;
  }

  case '.':
    if (is_digit(*b->cur)) {
      norm_state state = {};
      scan_number(r, result, start, &state);
      warn_not_normalized(r, result, state);
      break;
    }
    lex_operator(r, result, c);
    break;

  case 'a' ... 'z':
  case 'A' ... 'Z':
  case '_':
    if (starts_literal(r, start)) {
      scan_literal(r, result, start);
      break;
    }
    b->cur = start;
    lex_name(r, result, fallthrough_before);
    break;

  case '\'':
  case '"':
    scan_literal(r, result, start);
    break;

  case '<':
    if (st->header_brackets_ok) {
      scan_literal(r, result, start);
      if (result->type != CPP_LESS)
        break;
    }
    lex_operator(r, result, c);
    break;

  case '!':
  case '=':
  case '*':
  case '^':
  case '&':
  case '|':
  case '+':
  case '>':
  case '-':
  case '%':
  case ':':
  case '#':
  case '(':
  case ')':
  case ',':
  case ';':
  case '?':
  case '[':
  case ']':
  case '{':
  case '}':
  case '~':
  case '@':
    lex_operator(r, result, c);
    break;

  default:
    lex_other(r, result, start);
    break;
  }
}
  r->seen_fallthrough = false;
  finish_location(r, result);
  return result;
}

ident_node *lex_identifier_text(preproc_reader *r, const unsigned char *text)
{
  const unsigned char *p = text + 1;
  while (is_idchar(*p))
    p++;
  ident_node *node = ident_lookup(r, reinterpret_cast<const char *>(text), (size_t)(p - text));
  check_identifier_use(r, node);
  return node;
}

bool token_is_ident(const preproc_token *token, const char *text)
{
  return token->type == CPP_NAME && !strcmp(node_name(token->val.node.node), text);
}
