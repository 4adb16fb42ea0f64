#include "macro-expand.h"

#include "identifiers.h"
#include "lex.h"
#include "line-map.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "buffers.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// The context stack.

// The context above the current one, reused when one was kept.
static token_context *next_context(preproc_reader *reader, ident_node *macro)
{
  token_context *current = reader->context;
  token_context *made = current->next;
  if (!made) {
    made = static_cast<token_context *>(calloc_or_die(1, sizeof(token_context)));
    made->prev = current;
    current->next = made;
  }
  made->buffer = nullptr;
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

void enter_located_context(preproc_reader *reader, ident_node *macro, scratch_block *buffer,
                           location_t *locations, const preproc_token **first, unsigned count)
{
  token_context *c = next_context(reader, macro);
  located_tokens *located = static_cast<located_tokens *>(alloc_or_die(sizeof(located_tokens)));
  located->macro_node = c->macro.node;
  located->locations = locations;
  located->cur_location = locations;
  c->kind = CTX_LOCATED;
  c->macro.located = located;
  c->buffer = buffer;
  c->first.pointer = first;
  c->last.pointer = first + count;
}

void enter_text_context(preproc_reader *reader, ident_node *macro, const unsigned char *text,
                        size_t length)
{
  token_context *c = next_context(reader, macro);
  c->kind = CTX_TOKEN_ARRAY;
  c->first.text = text;
  c->last.text = text + length;
  macro->flags |= NF_EXPANDING;
}

static ident_node *context_macro(const token_context *c)
{
  if (c->kind == CTX_LOCATED)
    return c->macro.located ? c->macro.located->macro_node : nullptr;
  return c->macro.node;
}

void _cpp_pop_context(preproc_reader *reader)
{
  token_context *c = reader->context;
  VQ_ASSERT_IN(c != &reader->lexer_context, "_cpp_pop_context");
  ident_node *macro = context_macro(c);
  if (c->kind == CTX_LOCATED && c->macro.located) {
    // The locations live beside the tokens when the context owns them.
    if (c->buffer)
      free(c->macro.located->locations);
    free(c->macro.located);
  }
  if (macro && context_macro(c->prev) != macro)
    macro->flags &= ~NF_EXPANDING;
  release_scratch(reader, c->buffer);
  c->buffer = nullptr;
  c->macro.node = nullptr;
  reader->context = c->prev;
}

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
  switch (context->kind) {
  case CTX_TOKEN_ARRAY:
    return (unsigned)(context->last.token - context->first.token);
  case CTX_TOKEN_POINTERS:
  case CTX_LOCATED:
    return (unsigned)(context->last.pointer - context->first.pointer);
  }
  VQ_ASSERT_IN(false, "_cpp_remaining_tokens_num_in_context");
  return 0;
}

const preproc_token *_cpp_token_from_context_at(const token_context *context, unsigned index)
{
  switch (context->kind) {
  case CTX_TOKEN_ARRAY:
    return &context->first.token[index];
  case CTX_TOKEN_POINTERS:
  case CTX_LOCATED:
    return context->first.pointer[index];
  }
  VQ_ASSERT_IN(false, "_cpp_token_from_context_at");
  return nullptr;
}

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
  token = *c->first.pointer++;
  *location = token->src_loc;
  if (c->kind == CTX_LOCATED && c->macro.located->locations)
    *location = *c->macro.located->cur_location++;
  return token;
}

static bool context_exhausted(const token_context *c)
{
  if (c->kind == CTX_TOKEN_ARRAY)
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
  (void)reader;
  return node_is_macro(node);
}

static const preproc_token *next_expanded_token(preproc_reader *reader, location_t *location)
{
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
    if (node->flags & NF_EXPANDING) {
      preproc_token *copy = spare_token_slot(reader);
      *copy = *result;
      copy->flags |= TF_NEVER_EXPAND;
      result = copy;
      break;
    }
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

  if (!virt)
    virt = result->src_loc;
  if (reader->context != &reader->lexer_context && !reader->options.track_macro_expansion)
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

bool paste_two_tokens(preproc_reader *reader, location_t location, preproc_token **left,
                      const preproc_token *right)
{
  size_t room = token_spell_len(*left) + token_spell_len(right) + 2;
  unsigned char *text = static_cast<unsigned char *>(alloc_or_die(room));
  unsigned char *end = write_token_spelling(reader, *left, text, true);
  // "/" and "/" must not read back as a comment.
  if ((*left)->type == CPP_SLASH && right->type != CPP_ASSIGN)
    *end++ = ' ';
  if (right->type != CPP_PADDING)
    end = write_token_spelling(reader, right, end, true);

  cpp_push_text_buffer(reader, text, (size_t)(end - text), true);
  prepare_line(reader);
  preproc_token *slot = spare_token_slot(reader);
  reader->next_token_slot = slot;
  uint8_t saved_mode = reader->state.directive_mode;
  reader->state.directive_mode = 1;  // the line's end is not a new line
  preproc_token *made = lex_one_token(reader);
  reader->state.directive_mode = saved_mode;
  bool whole = reader->buffer->cur == reader->buffer->limit;
  cpp_pop_text_buffer(reader);

  if (whole) {
    made->src_loc = location;
    made->flags = (uint16_t)((made->flags & ~(TF_SPACE_BEFORE | TF_AFTER_FALLTHROUGH)) |
                             ((*left)->flags & (TF_SPACE_BEFORE | TF_AFTER_FALLTHROUGH)));
    *left = made;
    free(text);
    return true;
  }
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
  free(text);
  return false;
}

// Pastes the left token with as many right operands as carry the paste
// flag, and pushes the result as a context of its own.
static void paste_all_tokens(preproc_reader *reader, const preproc_token *left,
                             location_t left_location)
{
  token_context *c = reader->context;
  VQ_ASSERT_IN(context_macro(c) != nullptr, "paste_all_tokens");
  location_t location = c->kind == CTX_LOCATED && c->macro.located->locations
                            ? left_location
                            : reader->invocation_point;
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
      _cpp_backup_tokens(reader, 1);
      break;
    }
  } while (rhs->flags & TF_PASTE_WITH_NEXT);

  preproc_token *one = spare_token_slot(reader);
  *one = *lhs;
  one->flags &= ~TF_PASTE_WITH_NEXT;
  if (c->kind == CTX_LOCATED && c->macro.located->locations) {
    scratch_block *block = get_scratch(reader, sizeof(const preproc_token *));
    const preproc_token **slot = reinterpret_cast<const preproc_token **>(block->base);
    *slot = one;
    location_t *loc = static_cast<location_t *>(alloc_or_die(sizeof(location_t)));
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

static bool is_quoted_literal(cpp_ttype type)
{
  return (type >= CPP_CHAR && type <= CPP_UTF8CHAR) || (type >= CPP_STRING && type <= CPP_UTF8STRING) ||
         (type >= CPP_CHAR_USERDEF && type <= CPP_UTF8STRING_USERDEF);
}

const preproc_token *stringify_tokens(preproc_reader *reader, const preproc_token *const *tokens,
                                      unsigned count)
{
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
  result->val.str.text = unaligned_strdup(reader, text, (size_t)(dest - text));
  free(text);
  return result;
}

// Interim: definitions are still kept as text, so no macro is replaced yet;
// names are handed on as written.
int expand_macro_at(preproc_reader *reader, ident_node *node, const preproc_token *token,
                    location_t location)
{
  (void)reader;
  (void)node;
  (void)token;
  (void)location;
  return 0;
}

bool expanding_system_macro(preproc_reader *reader)
{
  ident_node *node = context_macro(reader->context);
  if (!node)
    return false;
  return node->type == NODE_BUILTIN_MACRO;
}

void discard_rest_of_file(preproc_reader *reader)
{
  reader->buffer->flags |= BUF_EOF_ENDS_INPUT;
  reader->state.no_expansion_depth++;
  reader->state.output_discarded++;
  while (cpp_next_token(reader)->type != CPP_EOF) {
  }
  reader->state.no_expansion_depth--;
  reader->state.output_discarded--;
}
