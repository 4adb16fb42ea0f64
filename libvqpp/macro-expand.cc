/*
 * Expands macros as tokens are read. Token contexts form a linked stack above the lexer context.
 * next_expanded_token reads from the top context, pops exhausted ones, performs pastes marked by
 * TF_PASTE_WITH_NEXT, and calls expand_macro_at for expandable names. expand_macro_at collects
 * arguments, substitutes them in replace_args, and pushes the replacement as a new context. With
 * location tracking, each expansion gets a macro map and its context hands out a virtual location
 * per token. Argument arrays, argument records and pending location pairs are kept on the reader
 * for reuse; free_token_pool and free_token_contexts release them.
 */
#include "macro-expand.h"

#include "builtins.h"
#include "directives-files.h"
#include "files.h"
#include "identifiers.h"
#include "macro-def.h"
#include "lex.h"
#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "buffers.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The context stack.

// The context above the current one, reused when one was kept.
static token_context *next_context(preproc_reader *reader, ident_node *macro)
{
  reader->line_tokens_held = true;
  token_context *current = reader->context;
  // Contexts above the current one stay linked after a pop, so a deeper expansion reuses them
  // instead of allocating.
  token_context *made = current->next;
  if (!made) {
    made = static_cast<token_context *>(calloc_or_die(1, sizeof(token_context)));
    made->prev = current;
    current->next = made;
  }
  made->buffer = nullptr;
  // With no macro given, the new context inherits the current one's macro. _cpp_pop_context then
  // leaves NF_EXPANDING set when a paste or padding context above a macro is popped.
  if (macro)
    made->macro.node = macro;
  else if (current->kind == CTX_LOCATED && current->macro.located)
    made->macro.node = current->macro.located->macro_node;
  else
    made->macro.node = current->macro.node;
  reader->context = made;
  return made;
}

void enter_token_context(preproc_reader *reader, ident_node *macro, const preproc_token *first,
                         unsigned count)
{
  token_context *c = next_context(reader, macro);
  c->kind = CTX_TOKEN_ARRAY;
  c->first.token = first;
  c->last.token = first + count;
}

void enter_pointer_context(preproc_reader *reader, ident_node *macro, scratch_block *buffer,
                           const preproc_token **first, unsigned count)
{
  token_context *c = next_context(reader, macro);
  c->kind = CTX_TOKEN_POINTERS;
  c->buffer = buffer;
  c->first.pointer = first;
  c->last.pointer = first + count;
}

// The location array runs parallel to the pointer array; the record lives inside the context
// itself.
void enter_located_context(preproc_reader *reader, ident_node *macro, scratch_block *buffer,
                           location_t *locations, const preproc_token **first, unsigned count)
{
  token_context *c = next_context(reader, macro);
  located_tokens *located = &c->located_record;
  // The node is copied into the record first; from here on context_macro reads it through
  // c->macro.located.
  located->macro_node = c->macro.node;
  located->locations = locations;
  located->cur_location = locations;
  located->array = false;
  c->kind = CTX_LOCATED;
  c->macro.located = located;
  c->buffer = buffer;
  c->first.pointer = first;
  c->last.pointer = first + count;
}

// No location array is kept: the token at offset i gets first_location + i.
void enter_located_array_context(preproc_reader *reader, ident_node *macro,
                                 const preproc_token *first, unsigned count,
                                 location_t first_location)
{
  token_context *c = next_context(reader, macro);
  located_tokens *located = &c->located_record;
  located->macro_node = c->macro.node;
  located->locations = located->cur_location = nullptr;
  located->array = true;
  located->next_location = first_location;
  c->kind = CTX_LOCATED;
  c->macro.located = located;
  c->first.token = first;
  c->last.token = first + count;
}

// Whether the context's range is an array of tokens, not of pointers.
static bool reads_array(const token_context *c)
{
  return c->kind == CTX_TOKEN_ARRAY || (c->kind == CTX_LOCATED && c->macro.located->array);
}

// Whether the context hands out virtual locations of its own.
static bool hands_out_locations(const token_context *c)
{
  return c->kind == CTX_LOCATED && (c->macro.located->locations || c->macro.located->array);
}

// Room for count + 1 entries of each kind in one scratch block. For count 3, that is four pointers
// followed by four locations.
scratch_block *located_block(preproc_reader *reader, uint32_t count, const preproc_token ***first,
                             location_t **locations)
{
  // The pointers come first: their size keeps the locations aligned.
  size_t pointer_bytes = (size_t(count) + 1) * sizeof(const preproc_token *);
  scratch_block *block =
      get_scratch(reader, pointer_bytes + (size_t(count) + 1) * sizeof(location_t));
  *first = reinterpret_cast<const preproc_token **>(block->base);
  *locations = reinterpret_cast<location_t *>(block->base + pointer_bytes);
  return block;
}

void enter_text_context(preproc_reader *reader, ident_node *macro, const unsigned char *text,
                        size_t length)
{
  token_context *c = next_context(reader, macro);
  c->kind = CTX_TOKEN_ARRAY;
  c->first.text = text;
  c->last.text = text + length;
  // The macro must be non-null here, because it is marked as expanding.
  macro->flags |= NF_EXPANDING;
}

static ident_node *context_macro(const token_context *c)
{
  if (c->kind == CTX_LOCATED)
    return c->macro.located ? c->macro.located->macro_node : nullptr;
  return c->macro.node;
}

// The lexer context is never popped. The macro's NF_EXPANDING flag is cleared only when the
// context below belongs to another macro, so nested contexts of one expansion keep the macro
// unexpandable until its own context goes.
void _cpp_pop_context(preproc_reader *reader)
{
  token_context *c = reader->context;
  VQ_ASSERT_IN(c != &reader->lexer_context, "_cpp_pop_context");
  ident_node *macro = context_macro(c);
  if (macro && context_macro(c->prev) != macro)
    macro->flags &= ~NF_EXPANDING;
  release_scratch(reader, c->buffer);
  c->buffer = nullptr;
  c->macro.node = nullptr;
  reader->context = c->prev;
}

// Pops down to the lexer context, then frees every kept context above it.
void free_token_contexts(preproc_reader *reader)
{
  while (reader->context != &reader->lexer_context)
    _cpp_pop_context(reader);
  token_context *c = reader->lexer_context.next;
  while (c) {
    token_context *next = c->next;
    free(c);
    c = next;
  }
  reader->lexer_context.next = nullptr;
}

unsigned _cpp_remaining_tokens_num_in_context(const token_context *context)
{
  VQ_ASSERT_IN(context->kind <= CTX_LOCATED, "_cpp_remaining_tokens_num_in_context");
  if (reads_array(context))
    return (unsigned)(context->last.token - context->first.token);
  return (unsigned)(context->last.pointer - context->first.pointer);
}

const preproc_token *_cpp_token_from_context_at(const token_context *context, unsigned index)
{
  VQ_ASSERT_IN(context->kind <= CTX_LOCATED, "_cpp_token_from_context_at");
  if (reads_array(context))
    return &context->first.token[index];
  return context->first.pointer[index];
}

// The lexer can take back any number of tokens, but a context can take back only one. In a located
// context the location cursor steps back as well, so the token gets the same virtual location
// again.
void _cpp_backup_tokens(preproc_reader *reader, unsigned count)
{
  token_context *c = reader->context;
  if (c == &reader->lexer_context) {
    backup_stream_tokens(reader, count);
    return;
  }
  VQ_ASSERT_IN(count == 1, "_cpp_backup_tokens");
  switch (c->kind) {
  case CTX_TOKEN_ARRAY:
    c->first.token--;
    return;
  case CTX_LOCATED:
    if (c->macro.located->array) {
      c->first.token--;
      c->macro.located->next_location--;
      return;
    }
    VQ_ASSERT_IN(c->macro.located->cur_location > c->macro.located->locations ||
                     !c->macro.located->locations,
                 "_cpp_backup_tokens");
    if (c->macro.located->locations)
      c->macro.located->cur_location--;
    [[fallthrough]];
  case CTX_TOKEN_POINTERS:
    c->first.pointer--;
    return;
  }
  VQ_ASSERT_IN(false, "_cpp_backup_tokens");
}

// The padding records the token whose spacing it stands for; stringification and the search for
// '(' read that token's TF_SPACE_BEFORE.
const preproc_token *new_padding_token(preproc_reader *reader, const preproc_token *source)
{
  preproc_token *pad = spare_token_slot(reader);
  pad->type = CPP_PADDING;
  pad->flags = 0;
  pad->val.source = source;
  return pad;
}

// Reading tokens.

static bool in_directive(const preproc_reader *reader)
{
  return reader->state.directive_mode != 0;
}

// The next token of a macro context with its virtual location.
static const preproc_token *take_context_token(token_context *c, location_t *location)
{
  const preproc_token *token;
  if (c->kind == CTX_TOKEN_ARRAY) {
    token = c->first.token++;
    *location = token->src_loc;
    return token;
  }
  if (c->kind == CTX_LOCATED && c->macro.located->array) {
    *location = c->macro.located->next_location++;
    return c->first.token++;
  }
  token = *c->first.pointer++;
  *location = token->src_loc;
  if (c->kind == CTX_LOCATED && c->macro.located->locations)
    *location = *c->macro.located->cur_location++;
  return token;
}

static bool context_exhausted(const token_context *c)
{
  if (reads_array(c))
    return c->first.token == c->last.token;
  return c->first.pointer == c->last.pointer;
}

static void paste_all_tokens(preproc_reader *reader, const preproc_token *left,
                             location_t left_location);

// Whether a macro token is to be considered for expansion at all.
static bool may_expand(preproc_reader *reader, const preproc_token *token)
{
  if (token->type != CPP_NAME || (token->flags & TF_NEVER_EXPAND))
    return false;
  ident_node *node = token->val.node.node;
  if (!node_is_macro(node))
    return false;
  // A deferred macro gets its definition on first use.
  if (node->type == NODE_USER_MACRO && !node->value.macro && !(node->flags & NF_USED))
    return cpp_get_deferred_macro(reader, node, token->src_loc) != nullptr;
  return true;
}

// The header name of a module import line: the name as written or the path
// of the header unit it names (empty when none is found), made relative
// with "./" where it is not absolute, in a header-name token of its own.
static const preproc_token *header_unit_name(preproc_reader *reader, const preproc_token *token,
                                             bool as_written)
{
  reader->state.header_brackets_ok = 0;
  reader->state.header_name_countdown = 0;
  char *name = nullptr;
  bool angle = false;
  if (token->type == CPP_HEADER_NAME ||
      (token->type == CPP_STRING && token->val.str.text[0] != 'R')) {
    // Drops the two delimiters: "a.h" with quotes, length 5, becomes a.h.
    size_t len = token->val.str.len - 2;
    name = static_cast<char *>(alloc_or_die(len + 1));
    memcpy(name, token->val.str.text + 1, len);
    name[len] = 0;
    angle = token->type == CPP_HEADER_NAME;
  } else if (token->type == CPP_LESS) {
    name = read_angle_header(reader);
    angle = true;
  } else {
    return token;
  }
  const char *chosen = name;
  if (!as_written) {
    chosen = find_header_unit_path(reader, name, angle, token->src_loc);
    if (!chosen)
      chosen = "";
  }
  // a.h becomes ./a.h, while /usr/x.h and ./b.h stay as they are. An empty result, when no header
  // unit is found, gets no prefix.
  bool dotted = chosen[0] && chosen[0] != '/' && !(chosen[0] == '.' && chosen[1] == '/');
  size_t len = strlen(chosen) + (dotted ? 2 : 0);
  unsigned char *text = take_unaligned(reader, len + 1);
  snprintf(reinterpret_cast<char *>(text), len + 1, "%s%s", dotted ? "./" : "", chosen);
  free(name);
  preproc_token *converted = spare_token_slot(reader);
  *converted = *token;
  converted->type = CPP_HEADER_NAME;
  converted->val.str.text = text;
  converted->val.str.len = (uint32_t)len;
  return converted;
}

static const preproc_token *next_expanded_token(preproc_reader *reader, location_t *location)
{
  // Restored before return, so a nested read during argument collection leaves the outer
  // expansion's state untouched.
  bool saved_pending = reader->expansion_pending;
  const preproc_token *result;
  location_t virt = 0;
  for (;;) {
    token_context *c = reader->context;
    if (c == &reader->lexer_context) {
      result = _cpp_lex_token(reader);
      virt = result->src_loc;
    } else if (context_exhausted(c)) {
      if (context_macro(c))
        count_macro_expansion(0);
      _cpp_pop_context(reader);
      if (in_directive(reader))
        continue;
      result = &reader->avoid_paste_token;
      virt = 0;
      break;
    } else {
      result = take_context_token(c, &virt);
      // The paste result is pushed as a context of its own and read on the next call. This call
      // returns padding that carries the left operand's spacing.
      if (result->flags & TF_PASTE_WITH_NEXT) {
        paste_all_tokens(reader, result, virt);
        if (in_directive(reader))
          continue;
        result = new_padding_token(reader, result);
        virt = result->src_loc;
        break;
      }
    }

    if (in_directive(reader) && result->type == CPP_COMMENT)
      continue;
    if (!may_expand(reader, result))
      break;
    ident_node *node = result->val.node.node;
    // A name of a macro that is being expanded is returned as a copy marked never to expand.
    if (node->flags & NF_EXPANDING) {
      preproc_token *copy = spare_token_slot(reader);
      *copy = *result;
      copy->flags |= TF_NEVER_EXPAND;
      result = copy;
      break;
    }
    // The invocation point and the outermost macro are recorded only for a name read straight from
    // the source while no expansion is pending.
    if (!reader->expansion_pending && reader->context == &reader->lexer_context) {
      reader->invocation_point = virt;
      reader->outermost_macro = node;
    }
    if (reader->state.no_expansion_depth)
      break;
    int done = expand_macro_at(reader, node, result, virt);
    if (!done)
      break;
    if (in_directive(reader) || done == 2)
      continue;
    result = new_padding_token(reader, result);
    virt = result->src_loc;
    break;
  }

  lex_state *st = &reader->state;
  // The low four bits count significant tokens until the header name, and any higher bit asks for
  // the name as written. For example, 0x11 converts the very next token as written; 0x2 converts
  // the second token by searching for the header unit.
  if (st->header_name_countdown && !st->collecting_args && result->type != CPP_PADDING &&
      result->type != CPP_COMMENT) {
    bool as_written = (st->header_name_countdown & ~0xfu) != 0;
    st->header_name_countdown--;
    if (!(st->header_name_countdown & 0xf))
      result = header_unit_name(reader, result, as_written);
  }

  if (!virt)
    virt = result->src_loc;
  // Without tracking, every token read from a macro context is placed at the outermost invocation.
  if (reader->context != &reader->lexer_context && !tracking_expansion(reader))
    virt = reader->invocation_point;
  if (reader->options.traditional && in_directive(reader))
    virt = reader->directive_location;
  reader->expansion_pending = saved_pending;
  if (location)
    *location = virt;
  return result;
}

const preproc_token *cpp_next_token(preproc_reader *reader)
{
  return next_expanded_token(reader, nullptr);
}

const preproc_token *cpp_next_token_at(preproc_reader *reader, location_t *location)
{
  return next_expanded_token(reader, location);
}

// EOF is pushed back, so the next read sees it again.
const preproc_token *next_significant_token(preproc_reader *reader)
{
  for (;;) {
    const preproc_token *token = cpp_next_token(reader);
    if (token->type == CPP_EOF) {
      _cpp_backup_tokens(reader, 1);
      return token;
    }
    if (token->type != CPP_PADDING)
      return token;
  }
}

// Pasting.

// The reader's room for a token's text of up to `length` bytes, with the
// newline and padding a buffer needs after it.
static unsigned char *lex_text_room(preproc_reader *reader, size_t length)
{
  // The 1 is the newline lex_room_token appends. Growth doubles: capacity 64 asked for 100 becomes
  // 128. The old contents are not kept, since callers write after asking.
  size_t need = length + 1 + BUFFER_PADDING;
  if (need > reader->lex_text_capacity) {
    size_t grown = reader->lex_text_capacity * 2;
    reader->lex_text_capacity = grown > need ? grown : need;
    free(reader->lex_text);
    reader->lex_text = static_cast<unsigned char *>(alloc_or_die(reader->lex_text_capacity));
  }
  return reader->lex_text;
}

// One token lexed from the first `length` bytes of the room. The buffer
// reads the room in place; every token's spelling is copied out of it, so
// the room is free again on return.
static preproc_token *lex_room_token(preproc_reader *reader, size_t length, bool *whole)
{
  unsigned char *text = reader->lex_text;
  // A newline and zeroed padding after the text, as a buffer needs, so the lexer stops at the end.
  text[length] = '\n';
  memset(text + length + 1, 0, BUFFER_PADDING);
  cpp_push_padded_buffer(reader, text, length, true);
  prepare_line(reader);
  preproc_token *slot = spare_token_slot(reader);
  reader->next_token_slot = slot;
  uint8_t saved_mode = reader->state.directive_mode;
  reader->state.directive_mode = 1;  // the text's end is not a new line
  preproc_token *token = lex_one_token(reader);
  reader->state.directive_mode = saved_mode;
  *whole = reader->buffer->cur == reader->buffer->limit;
  cpp_pop_text_buffer(reader);
  return token;
}

preproc_token *lex_text_token(preproc_reader *reader, const unsigned char *text, size_t length,
                              bool *whole)
{
  memcpy(lex_text_room(reader, length), text, length);
  return lex_room_token(reader, length, whole);
}

bool paste_two_tokens(preproc_reader *reader, location_t location, preproc_token **left,
                      const preproc_token *right)
{
  // The two spellings are written straight into the room the lexer reads.
  unsigned char *text = lex_text_room(reader, token_spell_len(*left) + token_spell_len(right) + 1);
  unsigned char *end = write_token_spelling(reader, *left, text, true);
  // "/" and "/" must not read back as a comment.
  if ((*left)->type == CPP_SLASH && right->type != CPP_ASSIGN)
    *end++ = ' ';
  // A padding right operand adds no text, so the left token is lexed again unchanged.
  if (right->type != CPP_PADDING)
    end = write_token_spelling(reader, right, end, true);

  bool whole;
  preproc_token *made = lex_room_token(reader, (size_t)(end - text), &whole);

  // On success the new token takes the paste location and the left operand's spacing and
  // fallthrough marks.
  if (whole) {
    made->src_loc = location;
    made->flags = (uint16_t)((made->flags & ~(TF_SPACE_BEFORE | TF_AFTER_FALLTHROUGH)) |
                             ((*left)->flags & (TF_SPACE_BEFORE | TF_AFTER_FALLTHROUGH)));
    *left = made;
    return true;
  }
  // On failure a copy of the left operand, without its paste flag, stands for the result. The
  // error is reported except in assembly-language mode.
  preproc_token *kept = spare_token_slot(reader);
  *kept = **left;
  kept->src_loc = location;
  kept->flags &= ~TF_PASTE_WITH_NEXT;
  *left = kept;
  if (reader->options.lang != LANG_ASM) {
    // The inserted space is not part of what the user wrote.
    size_t left_len = (size_t)(write_token_spelling(reader, kept, text, true) - text);
    unsigned char *right_text = static_cast<unsigned char *>(alloc_or_die(token_spell_len(right) + 1));
    size_t right_len = (size_t)(write_token_spelling(reader, right, right_text, true) - right_text);
    cpp_report_with_line(reader, LVL_ERROR, location, 0,
                         "pasting \"%.*s\" and \"%.*s\" does not give a valid preprocessing token",
                         (int)left_len, text, (int)right_len, right_text);
    free(right_text);
  }
  return false;
}

// Pastes the left token with as many right operands as carry the paste
// flag, and pushes the result as a context of its own.
static void paste_all_tokens(preproc_reader *reader, const preproc_token *left,
                             location_t left_location)
{
  token_context *c = reader->context;
  VQ_ASSERT_IN(context_macro(c) != nullptr, "paste_all_tokens");
  // Pasted tokens get the left operand's virtual location only when the context hands out
  // locations; otherwise they get the invocation point.
  location_t location = hands_out_locations(c) ? left_location : reader->invocation_point;
  preproc_token *lhs = const_cast<preproc_token *>(left);
  const preproc_token *rhs;
  do {
    if (context_exhausted(c))
      break;
    location_t ignored;
    rhs = take_context_token(c, &ignored);
    if (rhs->type == CPP_PADDING) {
      VQ_ASSERT_IN(!(rhs->flags & TF_PASTE_WITH_NEXT), "paste_all_tokens");
      if (rhs->val.source == nullptr)
        continue;
      continue;
    }
    if (!paste_two_tokens(reader, location, &lhs, rhs)) {
      // The right operand that failed is put back, to be read as the next token.
      _cpp_backup_tokens(reader, 1);
      break;
    }
  } while (rhs->flags & TF_PASTE_WITH_NEXT);

  // The result is copied without the paste flag and pushed as a one-token context. That context is
  // located when the one below is, and it inherits the current macro because the node given is
  // null.
  preproc_token *one = spare_token_slot(reader);
  *one = *lhs;
  one->flags &= ~TF_PASTE_WITH_NEXT;
  if (hands_out_locations(c)) {
    const preproc_token **slot;
    location_t *loc;
    scratch_block *block = located_block(reader, 1, &slot, &loc);
    *slot = one;
    *loc = location;
    enter_located_context(reader, nullptr, block, loc, slot, 1);
  } else {
    enter_token_context(reader, nullptr, one, 1);
  }
}

// Stringification.

unsigned char *quote_for_string(unsigned char *dest, const unsigned char *text, size_t length)
{
  for (size_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '"' || c == '\\')
      *dest++ = '\\';
    if (c == '\n') {
      *dest++ = '\\';
      *dest++ = 'n';
    } else {
      *dest++ = c;
    }
  }
  return dest;
}

// Unlike the definition reader's test, this one also counts user-defined character and string
// literals.
static bool is_quoted_literal(cpp_ttype type)
{
  return (type >= CPP_CHAR && type <= CPP_UTF8CHAR) || (type >= CPP_STRING && type <= CPP_UTF8STRING) ||
         (type >= CPP_CHAR_USERDEF && type <= CPP_UTF8STRING_USERDEF);
}

const preproc_token *stringify_tokens(preproc_reader *reader, const preproc_token *const *tokens,
                                      unsigned count)
{
  // Three bytes cover the two quotes and a terminator. Each token gets four times its spelling
  // plus two, which covers doubled escapes and a space.
  size_t room = 3;
  for (unsigned i = 0; i < count; i++)
    if (tokens[i]->type != CPP_PADDING)
      room += 4 * token_spell_len(tokens[i]) + 2;
  unsigned char *text = static_cast<unsigned char *>(alloc_or_die(room));
  unsigned char *dest = text;
  *dest++ = '"';
  const preproc_token *source = nullptr;
  size_t backslash_run = 0;
  bool first = true;
  for (unsigned i = 0; i < count; i++) {
    const preproc_token *token = tokens[i];
    // Before each token after the first, one space is written if the chosen source token has
    // TF_SPACE_BEFORE. That source is the padding's source when padding came before the token, or
    // else the token itself.
    if (token->type == CPP_PADDING) {
      if (!source || (!(source->flags & TF_SPACE_BEFORE) && token->val.source == nullptr))
        source = token->val.source;
      continue;
    }
    if (!first) {
      if (!source)
        source = token;
      if (source->flags & TF_SPACE_BEFORE)
        *dest++ = ' ';
    }
    source = nullptr;
    first = false;
    if (is_quoted_literal(token->type)) {
      unsigned char *spelled =
          static_cast<unsigned char *>(alloc_or_die(token_spell_len(token) + 1));
      size_t len = (size_t)(write_token_spelling(reader, token, spelled, true) - spelled);
      dest = quote_for_string(dest, spelled, len);
      free(spelled);
    } else {
      dest = write_token_spelling(reader, token, dest, true);
    }
    if (token->type == CPP_OTHER && token->val.str.text[0] == '\\')
      backslash_run++;
    else
      backslash_run = 0;
  }
  if (backslash_run & 1) {
    cpp_report(reader, LVL_WARNING, "invalid string literal, ignoring final '\\'");
    dest--;
  }
  *dest++ = '"';
  preproc_token *result = spare_token_slot(reader);
  result->type = CPP_STRING;
  result->flags = 0;
  result->val.str.len = (uint32_t)(dest - text);
  // The text is copied into the reader's storage, and the temporary buffer is freed.
  result->val.str.text = unaligned_strdup(reader, text, (size_t)(dest - text));
  free(text);
  return result;
}

bool expanding_system_macro(preproc_reader *reader)
{
  ident_node *node = context_macro(reader->context);
  if (!node)
    return false;
  return node->type == NODE_BUILTIN_MACRO || (node->type == NODE_USER_MACRO && node->value.macro &&
                                              node->value.macro->in_system_header);
}

void discard_rest_of_file(preproc_reader *reader)
{
  // EOF of this buffer ends the input. Expansion is off and output is discarded while every
  // remaining token is read.
  reader->buffer->flags |= BUF_EOF_ENDS_INPUT;
  reader->state.no_expansion_depth++;
  reader->state.output_discarded++;
  while (cpp_next_token(reader)->type != CPP_EOF) {
  }
  reader->state.no_expansion_depth--;
  reader->state.output_discarded--;
}

// Arguments.

namespace {

// Pragma lines met while collecting arguments, newest first.
struct pragma_buffer {
  pragma_buffer *next;
  scratch_block *block;
  const preproc_token **tokens;
  unsigned count;
  unsigned capacity;
};

// A growing array of token pointers with the locations beside them.
struct token_vector {
  const preproc_token **tokens;
  location_t *locations;  // null when locations are not kept
  uint32_t count;
  uint32_t capacity;
};

}  // namespace

bool tracking_expansion(const preproc_reader *reader)
{
  // Stays false once the macro maps have run out of locations.
  return reader->options.track_macro_expansion != 0 && !reader->macro_locations_exhausted;
}

const macro_map *new_expansion_map(preproc_reader *reader, ident_node *node, location_t expansion,
                                   uint32_t count)
{
  const macro_map *map = linemap_add_macro_map(reader->line_maps, node, expansion, count);
  // The note is given only once. From then on tracking_expansion is false for every later
  // expansion.
  if (!map && !reader->macro_locations_exhausted) {
    reader->macro_locations_exhausted = true;
    cpp_report_at_location(reader, LVL_NOTE, reader->invocation_point,
                           "macro expansions have used up their locations; tokens expanded "
                           "from here on are located at the outermost expansion");
  }
  return map;
}

// Starts at 64 and doubles until the request fits: capacity 64 with count 64 needing one more
// becomes 128. The location array grows only when asked to, so it keeps the same capacity only if
// every call passes with_locations.
static void reserve_tokens(token_vector *v, uint32_t more, bool with_locations)
{
  if (v->count + more <= v->capacity)
    return;
  uint32_t grown = v->capacity ? v->capacity * 2 : 64;
  while (grown < v->count + more)
    grown *= 2;
  v->tokens = static_cast<const preproc_token **>(
      realloc_or_die(v->tokens, grown * sizeof(const preproc_token *)));
  if (with_locations)
    v->locations =
        static_cast<location_t *>(realloc_or_die(v->locations, grown * sizeof(location_t)));
  v->capacity = grown;
}

static void push_token(token_vector *v, const preproc_token *token, location_t location,
                       bool with_locations)
{
  reserve_tokens(v, 1, with_locations);
  v->tokens[v->count] = token;
  if (with_locations)
    v->locations[v->count] = location;
  v->count++;
}

// A token vector on an array from the reader's pool, when it has one, with
// a location array exactly when `with_locations` asks for one: of the last
// few arrays given back, the newest with room for `room` tokens, else the
// largest.
static token_vector pooled_vector(preproc_reader *reader, bool with_locations, uint32_t room = 0)
{
  if (!reader->token_pool_count)
    return {};
  const unsigned looked_at = 4;
  unsigned chosen = reader->token_pool_count - 1;
  unsigned end = reader->token_pool_count > looked_at ? reader->token_pool_count - looked_at : 0;
  for (unsigned i = reader->token_pool_count; i-- > end;) {
    if (reader->token_pool[i].capacity >= room) {
      chosen = i;
      break;
    }
    if (reader->token_pool[i].capacity > reader->token_pool[chosen].capacity)
      chosen = i;
  }
  pooled_tokens p = reader->token_pool[chosen];
  // The last entry fills the hole, so the pool's order changes.
  reader->token_pool[chosen] = reader->token_pool[--reader->token_pool_count];
  // The location array is added or freed to match what the caller asked for.
  if (with_locations && !p.locations)
    p.locations = static_cast<location_t *>(alloc_or_die(p.capacity * sizeof(location_t)));
  else if (!with_locations && p.locations) {
    free(p.locations);
    p.locations = nullptr;
  }
  return {p.tokens, p.locations, 0, p.capacity};
}

// Gives an argument's arrays back to the pool, or frees them when it is full.
static void pool_arrays(preproc_reader *reader, const preproc_token **tokens, location_t *locations,
                        uint32_t capacity)
{
  // A null token array goes back to nothing; only its location array, if any, is freed.
  if (tokens && reader->token_pool_count < TOKEN_POOL_SIZE) {
    reader->token_pool[reader->token_pool_count++] = {tokens, locations, capacity};
    return;
  }
  free(tokens);
  free(locations);
}

void free_token_pool(preproc_reader *reader)
{
  while (reader->token_pool_count) {
    pooled_tokens &p = reader->token_pool[--reader->token_pool_count];
    free(p.tokens);
    free(p.locations);
  }
  // Also frees kept argument records and the pending location pairs.
  for (unsigned n = 0; n < SPARE_ARGUMENT_SLOTS; n++)
    while (reader->spare_arg_count[n])
      free(reader->spare_args[n][--reader->spare_arg_count[n]]);
  free(reader->pending_pairs);
  reader->pending_pairs = nullptr;
  reader->pending_pairs_used = reader->pending_pairs_capacity = 0;
}

// Zeroed records for `slots` arguments: a kept record of that many slots,
// or of the fewest more, else a new one.
static macro_argument *new_arguments(preproc_reader *reader, unsigned slots)
{
  // spare_args[n] holds records of n + 1 slots, so the search starts at the exact size and moves
  // up. Only `slots` records are zeroed, even when a larger record is reused.
  for (unsigned n = slots - 1; n < SPARE_ARGUMENT_SLOTS; n++) {
    if (!reader->spare_arg_count[n])
      continue;
    macro_argument *args = reader->spare_args[n][--reader->spare_arg_count[n]];
    memset(static_cast<void *>(args), 0, slots * sizeof(macro_argument));
    return args;
  }
  return static_cast<macro_argument *>(calloc_or_die(slots, sizeof(macro_argument)));
}

static void free_arguments(preproc_reader *reader, macro_argument *args, unsigned count)
{
  for (unsigned i = 0; i < count; i++) {
    pool_arrays(reader, args[i].first, args[i].locations, args[i].capacity);
    pool_arrays(reader, args[i].expanded, args[i].expanded_locations, args[i].expanded_capacity);
  }
  // Records are filed by `count`, the slot count the caller allocated them with.
  unsigned n = count - 1;
  if (n < SPARE_ARGUMENT_SLOTS && reader->spare_arg_count[n] < SPARE_ARGUMENT_RECORDS)
    reader->spare_args[n][reader->spare_arg_count[n]++] = args;
  else
    free(args);
}

// The tokens of a pragma line inside arguments go to a buffer of their own.
static pragma_buffer *collect_pragma(preproc_reader *reader, const preproc_token *pragma,
                                     pragma_buffer *newer)
{
  pragma_buffer *buffer = static_cast<pragma_buffer *>(calloc_or_die(1, sizeof(pragma_buffer)));
  buffer->next = newer;
  token_vector v = {};
  push_token(&v, pragma, 0, false);
  for (;;) {
    const preproc_token *token = cpp_next_token(reader);
    if (token->type == CPP_EOF) {
      _cpp_backup_tokens(reader, 1);
      break;
    }
    push_token(&v, token, 0, false);
    if (token->type == CPP_PRAGMA_EOL)
      break;
  }
  buffer->block = get_scratch(reader, v.count * sizeof(const preproc_token *));
  buffer->tokens = reinterpret_cast<const preproc_token **>(buffer->block->base);
  memcpy(buffer->tokens, v.tokens, v.count * sizeof(const preproc_token *));
  buffer->count = v.count;
  free(v.tokens);
  // Puts the reader back in argument-collecting mode with expansion off before collection
  // continues.
  reader->state.collecting_args = 2;
  reader->state.no_expansion_depth = 1;
  return buffer;
}

// Reads the arguments after the '('; null after an error. `*pragmas`
// receives the pragma lines met among them.
static macro_argument *collect_args(preproc_reader *reader, ident_node *node,
                                    const macro_def *macro, pragma_buffer **pragmas,
                                    unsigned *given)
{
  // At least one slot is used, so "F()" has a place for its empty argument.
  unsigned slots = macro->param_count ? macro->param_count : 1;
  macro_argument *args = new_arguments(reader, slots);
  bool with_locations = tracking_expansion(reader);
  unsigned argc = 0;
  const preproc_token *token;
  bool line_ended = false;
  // The end of the file, or a '#' that begins a line, ends the whole list.
  bool list_ended = false;
  do {
    argc++;
    // Arguments beyond the last slot are read into that slot again; they count toward argc only
    // for the error about argument numbers.
    macro_argument *arg = &args[(argc < slots ? argc : slots) - 1];
    token_vector v = {arg->first, arg->locations, 0, arg->capacity};
    if (!v.tokens)
      v = pooled_vector(reader, with_locations);
    unsigned depth = 0;
    // In the last parameter of a variadic macro, commas at depth 0 stay inside the argument.
    bool variadic_rest = macro->is_variadic && argc == macro->param_count;
    for (;;) {
      location_t location;
      token = cpp_next_token_at(reader, &location);
      // Leading padding is dropped here and trailing padding after the loop, so an argument starts
      // and ends on real tokens.
      if (token->type == CPP_PADDING) {
        if (v.count == 0)
          continue;
      } else if (token->type == CPP_OPEN_PAREN) {
        depth++;
      } else if (token->type == CPP_CLOSE_PAREN) {
        // Only a ')' at depth 0 ends the list; inner parentheses nest.
        if (depth-- == 0)
          break;
      } else if (token->type == CPP_COMMA) {
        if (depth == 0 && !variadic_rest)
          break;
      } else if (token->type == CPP_EOF ||
                 (token->type == CPP_HASH && (token->flags & TF_LINE_START))) {
        list_ended = true;
        break;
      } else if (token->type == CPP_PRAGMA_EOL && reader->context == &reader->lexer_context) {
        // The end of a module line, or of a pragma line kept for the client,
        // read from the source ends the arguments as the end of a directive
        // does; the line's reader still needs it.
        line_ended = true;
        break;
      } else if (token->type == CPP_PRAGMA && !(token->flags & TF_FROM_PRAGMA_OP)) {
        *pragmas = collect_pragma(reader, token, *pragmas);
        continue;
      }
      push_token(&v, token, location, with_locations);
    }
    while (v.count > 0 && v.tokens[v.count - 1]->type == CPP_PADDING)
      v.count--;
    // Room for the end marker.
    reserve_tokens(&v, 1, with_locations);
    // The end marker sits just past the counted tokens. Pre-expansion reads count + 1 tokens and
    // stops when it reaches it.
    v.tokens[v.count] = &reader->end_arg_token;
    if (with_locations)
      v.locations[v.count] = token->src_loc;
    arg->first = v.tokens;
    arg->locations = v.locations;
    arg->capacity = v.capacity;
    arg->count = v.count;
  } while (token->type != CPP_CLOSE_PAREN && !list_ended && !line_ended);

  if (token->type == CPP_EOF || line_ended) {
    // An EOF that is the end marker of an enclosing argument is pushed back, so that argument's
    // reader still stops there.
    if (token == &reader->end_arg_token || line_ended)
      _cpp_backup_tokens(reader, 1);
    cpp_report(reader, LVL_ERROR, "unterminated argument list invoking macro \"%s\"",
               node_name(node));
  } else {
    // One empty argument to a macro without parameters is no argument.
    if (argc == 1 && macro->param_count == 0 && args[0].count == 0)
      argc = 0;
    if (check_arg_count(reader, macro, node, argc)) {
      *given = argc;
      return args;
    }
  }
  free_arguments(reader, args, slots);
  return nullptr;
}

// For F(x, ...) with two parameters, F(1) gives one argument and is accepted, with a pedantic
// warning when __VA_OPT__ is not available. F() and F(1,2,3) against F(a,b) are errors, followed
// by a note at the definition unless it is a builtin location.
bool check_arg_count(preproc_reader *reader, const macro_def *macro, ident_node *node,
                     unsigned count)
{
  unsigned params = macro->param_count;
  if (count == params)
    return true;
  if (count + 1 == params && macro->is_variadic) {
    if (reader->options.pedantic && !macro->in_system_header && !reader->options.va_opt) {
      if (reader->options.cplusplus)
        cpp_report_pedwarn(reader, WR_CXX20_EXTENSIONS,
                           "ISO C++11 requires at least one argument for the \"...\" in a "
                           "variadic macro");
      else
        cpp_report_pedwarn(reader, WR_PEDANTIC,
                           "ISO C99 requires at least one argument for the \"...\" in a "
                           "variadic macro");
    }
    return true;
  }
  if (count < params)
    cpp_report(reader, LVL_ERROR, "macro \"%s\" requires %u arguments, but only %u given",
               node_name(node), params, count);
  else
    cpp_report(reader, LVL_ERROR, "macro \"%s\" passed %u arguments, but takes just %u",
               node_name(node), count, params);
  if (macro->def_location > reader->line_maps->builtin_loc)
    cpp_report_with_line(reader, LVL_NOTE, macro->def_location, 0, "macro \"%s\" defined here",
                         node_name(node));
  return false;
}

// Pre-expansion of arguments nests once per argument that invokes a macro
// whose own argument invokes one, and so on; deeper nesting than this is
// refused rather than allowed to use up the stack.
constexpr unsigned MAX_ARGUMENT_NESTING = 200;

void alloc_expanded_arg_mem(preproc_reader *reader, macro_argument *arg)
{
  // An empty argument gets no expanded array, and an argument already expanded is kept as it is.
  if (arg->count == 0 || arg->expanded)
    return;
  bool with_locations = tracking_expansion(reader);
  token_vector v = pooled_vector(reader, with_locations, arg->count + 1);
  reserve_tokens(&v, arg->count + 1, with_locations);
  // The error is reported only when the nesting sits exactly at the limit.
  if (reader->argument_nesting >= MAX_ARGUMENT_NESTING) {
    // Beyond the limit the argument is used as written.
    if (reader->argument_nesting == MAX_ARGUMENT_NESTING)
      cpp_report_with_line(reader, LVL_ERROR, arg->first[0]->src_loc, 0,
                           "macro arguments nested more than %u deep", MAX_ARGUMENT_NESTING);
    reader->argument_nesting++;
    for (uint32_t i = 0; i < arg->count; i++)
      push_token(&v, arg->first[i], with_locations ? arg->locations[i] : 0, with_locations);
    reader->argument_nesting--;
  } else {
    uint8_t saved_traditional = reader->options.warn_traditional;
    uint8_t saved_ignore = reader->state.ignore_pragma_op;
    reader->options.warn_traditional = 0;
    reader->argument_nesting++;
    // A context over the argument and its end marker is pushed and read to EOF. Traditional
    // warnings and _Pragma are off meanwhile.
    if (with_locations)
      enter_located_context(reader, nullptr, nullptr, arg->locations, arg->first, arg->count + 1);
    else
      enter_pointer_context(reader, nullptr, nullptr, arg->first, arg->count + 1);
    reader->state.ignore_pragma_op = 1;
    for (;;) {
      location_t location;
      const preproc_token *token = cpp_next_token_at(reader, &location);
      if (token->type == CPP_EOF)
        break;
      push_token(&v, token, location, with_locations);
    }
    _cpp_pop_context(reader);
    reader->argument_nesting--;
    reader->options.warn_traditional = saved_traditional;
    reader->state.ignore_pragma_op = saved_ignore;
  }
  arg->expanded = v.tokens;
  arg->expanded_locations = v.locations;
  arg->expanded_length = v.count;
  arg->expanded_capacity = v.capacity;
}

bool vaopt_argument_has_tokens(preproc_reader *reader, macro_argument *arg)
{
  // An empty argument leaves expanded_length at 0, so it counts as having no tokens.
  alloc_expanded_arg_mem(reader, arg);
  for (uint32_t i = 0; i < arg->expanded_length; i++)
    if (arg->expanded[i]->type != CPP_PADDING)
      return true;
  return false;
}

// Replacement.

namespace {

// The tokens of an expansion as they are built. The expansion's macro map is
// made once they are all there, so that it has exactly one location per
// index used. Until then, with tracking, a token with a place in the map
// holds its index + 1 in `v.locations` (0: no place), and the spelling and
// definition locations of index i wait in the reader's pending pairs, at
// `pairs_start` + 2i (an expansion nested in this one, for a __VA_OPT__
// group, puts its own pairs after them).
struct expansion_buffer {
  // With tracking off, v has no location array and no pairs are written.
  preproc_reader *reader;
  bool tracked;
  size_t pairs_start;
  uint32_t index_count;  // one past the highest index used
  token_vector v;
  uint32_t next_index;
};

}  // namespace

// The pending pair of the expansion's index `index`: room is made for it,
// and the pairs of indexes skipped on the way are zeroed.
static location_t *pending_pair(expansion_buffer *b, uint32_t index)
{
  preproc_reader *reader = b->reader;
  // Grows the reader's pair array to cover this index: starting at 1024 entries, then doubling.
  // Indexes skipped since the last one are zeroed. For pairs_start 10, index 2 and index_count 0,
  // this needs 16 entries, zeroes the pairs of indexes 0 and 1, and sets index_count to 3.
  size_t need = b->pairs_start + 2 * (size_t(index) + 1);
  if (need > reader->pending_pairs_capacity) {
    size_t grown = reader->pending_pairs_capacity ? 2 * reader->pending_pairs_capacity : 1024;
    reader->pending_pairs_capacity = grown > need ? grown : need;
    reader->pending_pairs = static_cast<location_t *>(
        realloc_or_die(reader->pending_pairs, reader->pending_pairs_capacity * sizeof(location_t)));
  }
  reader->pending_pairs_used =
      need > reader->pending_pairs_used ? need : reader->pending_pairs_used;
  location_t *pairs = reader->pending_pairs + b->pairs_start;
  if (index > b->index_count)
    memset(pairs + 2 * size_t(b->index_count), 0,
           2 * size_t(index - b->index_count) * sizeof(location_t));
  if (index >= b->index_count)
    b->index_count = index + 1;
  return pairs + 2 * size_t(index);
}

// A mapped token gets the next index and stores its virtual and definition locations in that
// index's pair. An unmapped token is marked 0 and ends up with location 0.
static void add_token(expansion_buffer *b, const preproc_token *token, location_t virt,
                      location_t definition, bool mapped)
{
  location_t mark = 0;
  if (b->tracked && mapped) {
    uint32_t index = b->next_index++;
    location_t *pair = pending_pair(b, index);
    pair[0] = virt;
    pair[1] = definition;
    mark = index + 1;
  }
  push_token(&b->v, token, mark, b->tracked);
}

static void remove_last(expansion_buffer *b)
{
  // Only the token is dropped; any index it used stays in the map.
  b->v.count--;
}

// A copy of the token with the paste flag as `paste` says.
static const preproc_token *with_paste_flag(preproc_reader *reader, const preproc_token *token,
                                            bool paste)
{
  preproc_token *copy = spare_token_slot(reader);
  *copy = *token;
  if (paste)
    copy->flags |= TF_PASTE_WITH_NEXT;
  else
    copy->flags &= ~TF_PASTE_WITH_NEXT;
  return copy;
}

static void set_last_paste_flag(expansion_buffer *b, uint32_t at, bool paste)
{
  b->v.tokens[at] = with_paste_flag(b->reader, b->v.tokens[at], paste);
}

// Silent when the macro or the current buffer belongs to a system header. Before C99 with pedantic
// on, C++ gives a C++98 pedantic warning and C gives a C90 one; otherwise C gets a compatibility
// warning.
static void warn_empty_argument(preproc_reader *reader, const macro_def *macro, ident_node *node,
                                unsigned arg_no)
{
  const preproc_options &o = reader->options;
  bool system = macro->in_system_header || (reader->buffer && reader->buffer->system_header);
  if (system)
    return;
  if (o.pedantic && !o.c99) {
    if (o.cplusplus)
      cpp_report_pedwarn(reader, WR_VARIADIC_MACROS,
                         "invoking macro %s argument %d: empty macro arguments are undefined in "
                         "ISO C++98",
                         node_name(node), arg_no);
    else if (o.warn_c90_c99_compat)
      cpp_report_pedwarn(reader, o.warn_c90_c99_compat > 0 ? WR_C90_C99_COMPAT : WR_PEDANTIC,
                         "invoking macro %s argument %d: empty macro arguments are undefined in "
                         "ISO C90",
                         node_name(node), arg_no);
  } else if (o.warn_c90_c99_compat > 0 && !o.cplusplus) {
    cpp_report_warning(reader, WR_C90_C99_COMPAT,
                       "invoking macro %s argument %d: empty macro arguments are undefined in "
                       "ISO C90",
                       node_name(node), arg_no);
  }
}

// Pastes what a stringified __VA_OPT__ group produced, from `start` on, and
// replaces it by one string token.
static void stringify_vaopt_group(expansion_buffer *b, uint32_t start, bool paste)
{
  // Paste-flagged runs are joined first, so "# __VA_OPT__(a ## b)" stringifies to "ab". After a
  // failed paste, the right operand is pushed on its own. The group's tokens are then replaced by
  // one unmapped string that takes the group's own paste flag.
  preproc_reader *reader = b->reader;
  token_vector joined = {};
  for (uint32_t i = start; i < b->v.count; i++) {
    const preproc_token *token = b->v.tokens[i];
    if (token->flags & TF_PASTE_WITH_NEXT) {
      preproc_token *left = const_cast<preproc_token *>(with_paste_flag(reader, token, false));
      while (i + 1 < b->v.count) {
        const preproc_token *right = b->v.tokens[++i];
        if (right->type == CPP_PADDING)
          continue;
        if (!paste_two_tokens(reader, reader->invocation_point, &left, right)) {
          i--;
          break;
        }
        if (!(right->flags & TF_PASTE_WITH_NEXT))
          break;
      }
      token = left;
    }
    push_token(&joined, token, 0, false);
  }
  const preproc_token *string = stringify_tokens(reader, joined.tokens, joined.count);
  free(joined.tokens);
  b->v.count = start;
  add_token(b, with_paste_flag(reader, string, paste), 0, 0, false);
}

// Builds the expansion of a function-like macro from its arguments and pushes it as a context.
static void replace_args(preproc_reader *reader, ident_node *node, const macro_def *macro,
                         macro_argument *args, location_t expansion_point)
{
  const preproc_token *tokens = macro->expansion.tokens;
  uint32_t count = macro_real_token_count(macro);
  const preproc_token *limit = tokens + count;

  // First pass: the forms each reference needs, and the room.
  size_t total = count;
  for (const preproc_token *src = tokens; src < limit; src++) {
    if (src->type != CPP_MACRO_ARG)
      continue;
    macro_argument *arg = &args[src->val.macro_arg.arg_no - 1];
    // Two extra places per reference cover the padding before it and the avoid-paste token after
    // it. A stringified argument is made once and shared; a paste operand uses its raw tokens, and
    // any other reference uses the pre-expanded ones.
    total += 2;
    if (src->flags & TF_STRINGIFY) {
      if (!arg->stringified)
        arg->stringified = stringify_tokens(reader, arg->first, arg->count);
    } else if ((src->flags & TF_PASTE_WITH_NEXT) ||
               (src != tokens && (src[-1].flags & TF_PASTE_WITH_NEXT))) {
      total += arg->count;
    } else {
      alloc_expanded_arg_mem(reader, arg);
      total += arg->expanded_length;
    }
  }
  if (macro->is_variadic)
    total += 2 * (size_t)count;  // padding around __VA_OPT__ groups

  bool tracked = tracking_expansion(reader);
  expansion_buffer b = {reader,
                        tracked,
                        reader->pending_pairs_used,
                        0,
                        pooled_vector(reader, tracked, (uint32_t)total),
                        0};
  reserve_tokens(&b.v, (uint32_t)total, tracked);
  // At tracking levels above 1, every token gets its own index. Otherwise all tokens that come
  // from one definition token share that token's index. For x + 1 with x as "a b", both a and b
  // get index 0 at the lower level.
  bool full = reader->options.track_macro_expansion > 1;

  macro_argument *variadic_arg = macro->is_variadic ? &args[macro->param_count - 1] : nullptr;
  vaopt_tracker tracker(reader, macro->is_variadic, variadic_arg);
  const uint32_t NO_GROUP = UINT32_MAX;
  uint32_t vaopt_start = NO_GROUP;
  bool in_directive_without_padding =
      reader->state.directive_mode && !reader->state.padding_requested;

  for (const preproc_token *src = tokens; src < limit; src++) {
    uint32_t src_index = (uint32_t)(src - tokens);
    if (!full)
      b.next_index = src_index;
    vaopt_update_kind state = vaopt_update(&tracker, src);
    if (state == VAOPT_BEGIN) {
      // Padding is added before a group unless the group is pasted to what precedes it;
      // vaopt_start records where the group's output begins.
      if (src != tokens && !(src[-1].flags & TF_PASTE_WITH_NEXT))
        add_token(&b, new_padding_token(reader, src), src->src_loc, src->src_loc, true);
      vaopt_start = b.v.count;
      continue;
    }
    if (state == VAOPT_END) {
      uint32_t start = vaopt_start;
      vaopt_start = NO_GROUP;
      bool paste = src->flags & TF_PASTE_WITH_NEXT;
      if (tracker.stringify) {
        stringify_vaopt_group(&b, start, paste);
        continue;
      }
      // When a group produced nothing, the token that was to be pasted onto it loses its paste
      // flag.
      if (start == b.v.count && start > 0 && (b.v.tokens[start - 1]->flags & TF_PASTE_WITH_NEXT))
        set_last_paste_flag(&b, start - 1, false);
      // A group followed by '##' passes the paste on to its last non-padding token; otherwise an
      // avoid-paste token follows the group.
      if (paste) {
        uint32_t last = b.v.count;
        while (last > start && b.v.tokens[last - 1]->type == CPP_PADDING)
          last--;
        if (last > start)
          set_last_paste_flag(&b, last - 1, true);
      } else {
        add_token(&b, &reader->avoid_paste_token, 0, 0, false);
      }
      continue;
    }
    // Tokens inside an excluded group, and the group's parentheses, produce nothing.
    if (state != VAOPT_INCLUDE)
      continue;

    if (src->type != CPP_MACRO_ARG) {
      add_token(&b, src, src->src_loc, src->src_loc, true);
      continue;
    }

    unsigned arg_no = src->val.macro_arg.arg_no;
    macro_argument *arg = &args[arg_no - 1];
    const preproc_token *const *from;
    const location_t *from_locations;
    uint32_t n;
    if (src->flags & TF_STRINGIFY) {
      from = &arg->stringified;
      from_locations = nullptr;
      n = 1;
    } else if (src->flags & TF_PASTE_WITH_NEXT) {
      from = arg->first;
      from_locations = arg->locations;
      n = arg->count;
    } else if (src != tokens && (src[-1].flags & TF_PASTE_WITH_NEXT)) {
      from = arg->first;
      from_locations = arg->locations;
      n = arg->count;
      uint32_t before = b.v.count;
      if (before > 0) {
        const preproc_token *previous = b.v.tokens[before - 1];
        bool keep = src->flags & TF_PASTE_WITH_NEXT;
        // For "#define F(fmt, ...) f(fmt, ## __VA_ARGS__)", F(x) has no variadic argument, so the
        // comma is removed: f(x). With F(x,1), the comma's paste flag is cleared, giving f(x,1)
        // with no paste.
        if (previous->type == CPP_COMMA && macro->is_variadic && arg_no == macro->param_count) {
          // A comma pasted to an omitted variable argument goes away.
          if (from == nullptr)
            remove_last(&b);
          else
            set_last_paste_flag(&b, before - 1, keep);
        } else if (n == 0 && before != vaopt_start) {
          set_last_paste_flag(&b, before - 1, keep);
        }
      }
    } else {
      from = arg->expanded;
      from_locations = arg->expanded_locations;
      n = arg->expanded_length;
      // At the start of a group, the expanded argument's leading padding is skipped.
      if (vaopt_start == b.v.count)
        while (n > 0 && (*from)->type == CPP_PADDING) {
          from++;
          if (from_locations)
            from_locations++;
          n--;
        }
    }

    if (!in_directive_without_padding && src != tokens && !(src[-1].flags & TF_PASTE_WITH_NEXT) &&
        b.v.count != vaopt_start)
      add_token(&b, new_padding_token(reader, src), src->src_loc, src->src_loc, true);

    if (n) {
      for (uint32_t i = 0; i < n; i++) {
        location_t virt = from_locations ? from_locations[i] : from[i]->src_loc;
        if (!full)
          b.next_index = src_index;
        add_token(&b, from[i], virt, src->src_loc, true);
      }
      if (src->flags & TF_PASTE_WITH_NEXT)
        set_last_paste_flag(&b, b.v.count - 1, true);
    } else if (!(src->flags & TF_STRINGIFY)) {
      warn_empty_argument(reader, macro, node, arg_no);
    }

    // Outside directives, each argument not pasted to what follows is followed by an avoid-paste
    // token.
    if (!reader->state.directive_mode && !(src->flags & TF_PASTE_WITH_NEXT) &&
        b.v.count != vaopt_start)
      add_token(&b, &reader->avoid_paste_token, 0, 0, false);
  }

  // Without a map the expansion is not tracked at all.
  const macro_map *map = tracked && tracking_expansion(reader)
                             ? new_expansion_map(reader, node, expansion_point, b.index_count)
                             : nullptr;
  // The context owns a scratch copy of the pointers, with the locations
  // beside them.
  const preproc_token **first;
  location_t *locations = nullptr;
  scratch_block *block;
  if (map) {
    block = located_block(reader, b.v.count, &first, &locations);
    const location_t *pairs = reader->pending_pairs + b.pairs_start;
    for (uint32_t i = 0; i < b.index_count; i++)
      linemap_add_macro_token(map, i, pairs[2 * i], pairs[2 * i + 1]);
    location_t start = map->start_location;
    for (uint32_t i = 0; i < b.v.count; i++)
      locations[i] = b.v.locations[i] ? start + b.v.locations[i] - 1 : 0;
  } else {
    block = get_scratch(reader, (b.v.count + 1) * sizeof(const preproc_token *));
    first = reinterpret_cast<const preproc_token **>(block->base);
  }
  // The pending pairs of this expansion are released; any nested expansion's pairs were released
  // before it returned.
  reader->pending_pairs_used = b.pairs_start;
  // An empty replacement leaves no array at all to copy from.
  if (b.v.count)
    memcpy(first, b.v.tokens, b.v.count * sizeof(const preproc_token *));
  // The built vector goes back to the pool; the context reads its own scratch copy.
  pool_arrays(reader, b.v.tokens, b.v.locations, b.v.capacity);
  if (map)
    enter_located_context(reader, node, block, locations, first, b.v.count);
  else
    enter_pointer_context(reader, node, block, first, b.v.count);
  count_macro_tokens(b.v.count);
}

// Pushes an object-like replacement list.
static void enter_replacement(preproc_reader *reader, ident_node *node, const macro_def *macro,
                              location_t location)
{
  // Without a map, the definition's tokens are read in place. With one, each index gets the
  // token's own definition location as both of its locations.
  uint32_t count = macro_real_token_count(macro);
  count_macro_tokens(count);
  const macro_map *map =
      tracking_expansion(reader) ? new_expansion_map(reader, node, location, count) : nullptr;
  if (!map) {
    enter_token_context(reader, node, macro->expansion.tokens, count);
    return;
  }
  for (uint32_t i = 0; i < count; i++) {
    const preproc_token *t = &macro->expansion.tokens[i];
    linemap_add_macro_token(map, i, t->src_loc, t->src_loc);
  }
  // The tokens are read in place: their locations are the map's, in order.
  enter_located_array_context(reader, node, macro->expansion.tokens, count, map->start_location);
}

static void warn_without_arguments(preproc_reader *reader, const macro_def *macro, ident_node *node)
{
  if (reader->options.warn_traditional && !macro->in_system_header)
    cpp_report_warning(reader, WR_TRADITIONAL,
                       "function-like macro \"%s\" must be used with arguments in traditional C",
                       node_name(node));
}

// Looks for the '(' of an invocation; false (with what was read put back)
// when there is none.
static bool find_open_paren(preproc_reader *reader)
{
  // Padding is kept so that, if no '(' follows, the spacing around the name can be given back.
  const preproc_token *padding = nullptr;
  const preproc_token *token;
  for (;;) {
    token = cpp_next_token(reader);
    if (token->type != CPP_PADDING)
      break;
    VQ_ASSERT_IN(!(token->flags & TF_SPACE_BEFORE), "expand_macro_at");
    // A later padding replaces the kept one when the kept one has no source token, or when neither
    // the kept padding's source token has a space before it nor does the new padding have a source
    // token.
    if (!padding || !padding->val.source ||
        (!(padding->val.source->flags & TF_SPACE_BEFORE) && !token->val.source))
      padding = token;
  }
  if (token->type == CPP_OPEN_PAREN) {
    reader->state.collecting_args = 2;
    return true;
  }
  // A real EOF from the source is not pushed back, but an argument's end marker is. Whatever else
  // was read is pushed back, with the kept padding on top.
  if (token->type != CPP_EOF || token == &reader->end_arg_token) {
    _cpp_backup_tokens(reader, 1);
    if (padding)
      enter_token_context(reader, nullptr, padding, 1);
  }
  return false;
}

int expand_macro_at(preproc_reader *reader, ident_node *node, const preproc_token *token,
                    location_t location)
{
  reader->multiple_include_ok = false;
  reader->state.header_brackets_ok = 0;
  reader->expansion_pending = true;

  if (node->type == NODE_BUILTIN_MACRO) {
    reader->expansion_pending = false;
    ident_node *top = reader->outermost_macro;
    bool top_function_like = top && top->type == NODE_USER_MACRO && top->value.macro &&
                             top->value.macro->is_function_like;
    // A builtin met while a function-like macro is the outermost expansion, with tracking on, gets
    // its own location; otherwise it gets the invocation point.
    location_t end =
        top_function_like && tracking_expansion(reader) ? location : reader->invocation_point;
    return expand_builtin_macro(reader, node, location, end);
  }

  macro_def *macro = node->value.macro;
  // A traditional definition is text for the traditional scanner, which
  // expands it everywhere but in the module lines a directives-only pass
  // reads as tokens: there the name stays as written.
  if (macro->def_kind == MACRO_DEF_TEXT) {
    reader->expansion_pending = false;
    return 0;
  }
  pragma_buffer *pragmas = nullptr;
  if (macro->is_function_like) {
    lex_state *st = &reader->state;
    // Expansion stays off while arguments are collected, so they are kept raw for pasting and
    // stringifying.
    st->no_expansion_depth++;
    reader->token_keep_depth++;
    st->collecting_args = 1;
    macro_argument *args = nullptr;
    unsigned given = 0;
    if (find_open_paren(reader))
      args = collect_args(reader, node, macro, &pragmas, &given);
    st->collecting_args = 0;
    st->no_expansion_depth--;
    reader->token_keep_depth--;
    if (!args) {
      reader->expansion_pending = false;
      warn_without_arguments(reader, macro, node);
      while (pragmas) {
        pragma_buffer *next = pragmas->next;
        release_scratch(reader, pragmas->block);
        free(pragmas);
        pragmas = next;
      }
      return 0;
    }
    unsigned slots = macro->param_count ? macro->param_count : 1;
    // The variadic argument is treated as absent when it was not given, or when "F()" gave one
    // empty argument and the standard is not strictly followed. With first null, a pasted comma
    // before __VA_ARGS__ is removed.
    if (macro->is_variadic && (given < macro->param_count ||
                               (given == 1 && args[0].count == 0 && !reader->options.strict_std))) {
      macro_argument *rest = &args[macro->param_count - 1];
      pool_arrays(reader, rest->first, rest->locations, rest->capacity);
      rest->first = nullptr;
      rest->locations = nullptr;
      rest->capacity = 0;
      rest->count = 0;
    }
    // A function-like macro without parameters is handled like an object-like one below.
    if (macro->param_count > 0)
      replace_args(reader, node, macro, args, location);
    // The argument records are released once replace_args has copied what it needs into the
    // context's scratch block.
    free_arguments(reader, args, slots);
  }

  node->flags |= NF_EXPANDING;
  if (!(node->flags & NF_USED))
    _cpp_notify_macro_use(reader, node, location);
  if (reader->callbacks.on_macro_used)
    reader->callbacks.on_macro_used(reader, location, node);
  macro->was_used = 1;

  if (macro->param_count == 0)
    enter_replacement(reader, node, macro, location);

  if (!pragmas)
    return 1;
  if (!reader->state.directive_mode)
    enter_token_context(reader, nullptr, new_padding_token(reader, token), 1);
  while (pragmas) {
    pragma_buffer *next = pragmas->next;
    enter_pointer_context(reader, nullptr, pragmas->block, pragmas->tokens, pragmas->count);
    free(pragmas);
    pragmas = next;
  }
  return 2;
}
