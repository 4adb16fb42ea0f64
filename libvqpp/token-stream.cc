/*
 * Manages the reader's token slots and scratch memory, and hands out lexed tokens with directives
 * and module control lines handled. Tokens live in a doubly linked list of fixed-size chunks.
 * next_token_slot is the cursor, pushed_back_count says how many slots from the cursor onward are
 * pending, and backup_stream_tokens, look_ahead_token and spare_token_slot move or rearrange them.
 * Scratch blocks keep their record after their data, are taken from front-linked chains, and
 * return to a free list for reuse; the literal accumulator joins a chain of them into one string.
 */
#include "token-stream.h"

#include "builtins.h"
#include "directives.h"
#include "lex.h"
#include "line-map.h"
#include "macro-def.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

void init_token_chunk(token_chunk *chunk, unsigned count)
{
  chunk->base = static_cast<preproc_token *>(calloc_or_die(count, sizeof(preproc_token)));
  chunk->limit = chunk->base + count;
  chunk->next = nullptr;
}

void init_token_storage(preproc_reader *reader)
{
  init_token_chunk(&reader->first_chunk, TOKEN_CHUNK_SLOTS);
  reader->first_chunk.prev = nullptr;
  reader->current_chunk = &reader->first_chunk;
  reader->next_token_slot = reader->first_chunk.base;
}

void free_token_storage(preproc_reader *reader)
{
  token_chunk *chunk = reader->first_chunk.next;
  // The first chunk is embedded in the reader, so only its slot array is freed; later chunks free
  // both the array and the chunk record.
  free(reader->first_chunk.base);
  while (chunk) {
    token_chunk *next = chunk->next;
    free(chunk->base);
    free(chunk);
    chunk = next;
  }
  free_scratch_chain(reader->aligned_scratch);
  free_scratch_chain(reader->unaligned_scratch);
  free_scratch_chain(reader->free_scratch);
  reader->aligned_scratch = reader->unaligned_scratch = reader->free_scratch = nullptr;
}

// The chunk after the current one, made when there is none.
static token_chunk *next_chunk(preproc_reader *reader)
{
  token_chunk *chunk = reader->current_chunk;
  if (!chunk->next) {
    token_chunk *made = static_cast<token_chunk *>(alloc_or_die(sizeof(token_chunk)));
    init_token_chunk(made, TOKEN_CHUNK_SLOTS);
    made->prev = chunk;
    chunk->next = made;
  }
  return chunk->next;
}

// The base context's form of pushing tokens back: the slots the tokens were
// read from become pending again, across chunk boundaries.
void backup_stream_tokens(preproc_reader *reader, unsigned count)
{
  // Holding the line stops next_raw_token from recycling slots that now hold pending tokens.
  reader->line_tokens_held = true;
  reader->pushed_back_count += count;
  while (count--) {
    // Stepping back past a chunk's base moves to the previous chunk's last slot. Backing up past
    // the first chunk fails the assertion.
    if (reader->next_token_slot == reader->current_chunk->base) {
      reader->current_chunk = reader->current_chunk->prev;
      VQ_ASSERT_IN(reader->current_chunk != nullptr, "backup_stream_tokens");
      reader->next_token_slot = reader->current_chunk->limit;
    }
    reader->next_token_slot--;
  }
}

// Whether the tokens of the current line before the last two are no longer
// needed by anyone: the line has been read token by token, straight from
// the lexer, and the client keeps no more than the last token or two.
static bool line_slots_reusable(const preproc_reader *reader)
{
  const lex_state &st = reader->state;
  return !reader->line_tokens_held && !reader->token_keep_depth && !reader->pushed_back_count &&
         reader->context == &reader->lexer_context && !st.directive_mode && !st.in_pragma_tokens &&
         !st.collecting_args && reader->current_chunk != &reader->first_chunk;
}

static const preproc_token *next_raw_token(preproc_reader *reader)
{
  if (reader->next_token_slot == reader->current_chunk->limit) {
    if (line_slots_reusable(reader)) {
      // A long line then needs two chunks of slots, not one per chunk of
      // its tokens. The last two tokens go first, where a push-back finds
      // them.
      token_chunk *first = &reader->first_chunk;
      // The reuse condition requires a chunk other than the first, so these copies read from a
      // different chunk than the one written.
      first->base[0] = reader->current_chunk->limit[-2];
      first->base[1] = reader->current_chunk->limit[-1];
      reader->current_chunk = first;
      reader->next_token_slot = first->base + 2;
    } else {
      reader->current_chunk = next_chunk(reader);
      reader->next_token_slot = reader->current_chunk->base;
    }
  }
  VQ_ASSERT_IN(reader->next_token_slot >= reader->current_chunk->base &&
                   reader->next_token_slot < reader->current_chunk->limit,
               "_cpp_lex_token");
  if (reader->pushed_back_count) {
    reader->pushed_back_count--;
    return reader->next_token_slot++;
  }
  return lex_one_token(reader);
}

// Whether the user macro behind `node` takes arguments.
static bool function_like_macro(const ident_node *node)
{
  return node->type == NODE_USER_MACRO && node->value.macro && node->value.macro->is_function_like;
}

// A module keyword that names a macro is an error unless the macro takes
// arguments; the keyword itself never expands here.
static void check_module_keyword(preproc_reader *reader, preproc_token *token)
{
  token->flags |= TF_NEVER_EXPAND;
  ident_node *node = token->val.node.node;
  // Context macros are passed over without a report, and so are unused macros whose use
  // notification returns false.
  if (!node_is_macro(node) || (node->flags & NF_CONTEXT_MACRO))
    return;
  if (!(node->flags & NF_USED) && !_cpp_notify_macro_use(reader, node, token->src_loc))
    return;
  if (!function_like_macro(node))
    cpp_report_with_line(reader, LVL_ERROR, token->src_loc, 0,
                         "module control-line \"%s\" cannot be an object-like macro",
                         node_name(node));
}

static bool starts_module_line(const preproc_token *t, bool import, bool module)
{
  if (t->type == CPP_NAME || t->type == CPP_COLON)
    return true;
  if (import)
    return t->type == CPP_LESS || t->type == CPP_HEADER_NAME ||
           (t->type == CPP_STRING && t->val.str.text[0] != 'R');
  return module && t->type == CPP_SEMICOLON;
}

static bool in_included_file(preproc_reader *reader)
{
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(reader->line_maps);
  return map && map->included_from != 0;
}

// The first token of a line is a module keyword: the line becomes a
// deferred line of tokens when it is a module control line.
static void cpp_maybe_module_directive(preproc_reader *reader, preproc_token *first)
{
  lex_state *st = &reader->state;
  // No tokens may be pending, and the comment and header-bracket settings must be at rest, because
  // those are the values restored when the line turns out not to be a control line.
  VQ_ASSERT_IN(!reader->pushed_back_count && !st->header_brackets_ok &&
                   st->keep_comments == !reader->options.drop_comments,
               "cpp_maybe_module_directive");
  st->in_pragma_tokens = 1;
  st->pragma_expands = 1;
  st->keep_comments = 0;
  reader->directive_location = first->src_loc;

  unsigned peeked = 0;
  preproc_token *exported = nullptr;
  preproc_token *keyword = first;
  // When the first token is module_nodes[0].lexing, one token is peeked. It becomes the keyword
  // only if it is a name flagged as a module keyword, and the first token then becomes the prefix.
  if (first->val.node.node == reader->module_nodes[0].lexing) {
    keyword = lex_one_token(reader);
    peeked = 1;
    if (keyword->type != CPP_NAME || !(keyword->val.node.node->flags & NF_MODULE_KEYWORD))
      keyword = nullptr;
    else
      exported = first;
  }

  int header_count = -1;
  bool is_module = false;
  if (keyword) {
    ident_node *k = keyword->val.node.node;
    // Which row matched decides the header-name countdown and whether is_module is set. No match
    // leaves header_count at -1, and the line is left alone.
    if (k == reader->module_nodes[3].lexing)
      header_count = (int)peeked + 2 + 16;
    else if (k == reader->module_nodes[2].lexing)
      header_count = (int)peeked + 2 + (reader->options.preprocessed ? 16 : 0);
    else if (k == reader->module_nodes[1].lexing) {
      header_count = 0;
      is_module = true;
    }
  }

  bool module_line = false;
  const preproc_token *last = keyword;
  if (header_count >= 0) {
    if (!is_module)
      st->header_brackets_ok = 1;
    last = lex_one_token(reader);
    peeked++;
    module_line = starts_module_line(last, !is_module, is_module);
  }

  if (module_line) {
    st->pragma_expands = !reader->options.preprocessed;
    if (reader->options.preprocessed)
      st->no_expansion_depth++;
    if (is_module && in_included_file(reader))
      cpp_report_with_line(reader, LVL_ERROR, keyword->src_loc, 0,
                           "module control-line cannot be in included file");
    check_module_keyword(reader, keyword);
    int row = is_module ? 1 : 2;
    // The keyword and any prefix are rewritten from the .lexing nodes to the .token nodes of the
    // matching rows.
    keyword->val.node.node = reader->module_nodes[row].token;
    if (exported) {
      check_module_keyword(reader, exported);
      exported->val.node.node = reader->module_nodes[0].token;
    }
    st->header_name_countdown = (uint8_t)header_count;
  } else {
    st->keep_comments = !reader->options.drop_comments;
    st->in_pragma_tokens = 0;
    st->header_brackets_ok = 0;
  }

  // The tokens peeked at go back to be read again; a line end that was
  // peeked at is dropped.
  if (peeked && last && last->type == CPP_PRAGMA_EOL) {
    if (peeked == 1)
      return;
    // Two slots are backed up but only one stays pending, so the keyword is read again while the
    // peeked line end is not. With a single peek, nothing is backed up.
    backup_stream_tokens(reader, 2);
    reader->pushed_back_count--;
    return;
  }
  if (peeked)
    backup_stream_tokens(reader, peeked);
}

const preproc_token *_cpp_lex_token(preproc_reader *reader)
{
  for (;;) {
    const preproc_token *result = next_raw_token(reader);
    lex_state *st = &reader->state;
    if (result->flags & TF_LINE_START) {
      // A '#' at line start is a directive unless collecting_args is exactly 1. When
      // process_directive returns true, directive_token is returned in place of the '#', unless it
      // is padding, in which case lexing continues.
      if (result->type == CPP_HASH && st->collecting_args != 1) {
        if (process_directive(reader, (result->flags & TF_SPACE_BEFORE) != 0)) {
          if (reader->directive_token.type == CPP_PADDING)
            continue;
          result = &reader->directive_token;
        }
      } else if (st->in_pragma_tokens) {
        if (reader->directive_token.type == CPP_PRAGMA)
          result = &reader->directive_token;
      } else if (result->type == CPP_NAME && (result->val.node.node->flags & NF_MODULE_KEYWORD) &&
                 !st->skipping_group && !st->collecting_args) {
        cpp_maybe_module_directive(reader, const_cast<preproc_token *>(result));
      }
    }
    if (st->in_pragma_tokens || st->directive_mode)
      return result;
    reader->multiple_include_ok = false;
    if (!st->skipping_group || result->type == CPP_EOF)
      return result;
  }
}

const preproc_token *look_ahead_token(preproc_reader *reader, unsigned index)
{
  // index is reduced by each macro context's remaining tokens. For example, with 2 and then 3
  // tokens remaining, index 4 is token 2 of the second context.
  for (const token_context *c = reader->context; c != &reader->lexer_context; c = c->prev) {
    unsigned remaining = _cpp_remaining_tokens_num_in_context(c);
    if (index < remaining)
      return _cpp_token_from_context_at(c, index);
    index -= remaining;
  }
  // Raising token_keep_depth and holding the line keep the lexed slots from being recycled, and
  // on_line_change is silenced while peeking.
  reader->token_keep_depth++;
  reader->line_tokens_held = true;
  auto saved = reader->callbacks.on_line_change;
  reader->callbacks.on_line_change = nullptr;
  const preproc_token *token;
  unsigned count = 0;
  do {
    token = _cpp_lex_token(reader);
    // Lexing stops after index + 1 tokens or at CPP_EOF or CPP_PRAGMA. Every token lexed is backed
    // up, and the last one is returned.
    count++;
  } while (count <= index && token->type != CPP_EOF && token->type != CPP_PRAGMA);
  backup_stream_tokens(reader, count);
  reader->token_keep_depth--;
  reader->callbacks.on_line_change = saved;
  return token;
}

preproc_token *spare_token_slot(preproc_reader *reader)
{
  reader->line_tokens_held = true;
  unsigned n = reader->pushed_back_count;
  // At a chunk's end the pending tokens, if any, start in the next chunk:
  // the spare slot goes there too, not past this chunk's last slot.
  if (reader->next_token_slot == reader->current_chunk->limit) {
    reader->current_chunk = next_chunk(reader);
    reader->next_token_slot = reader->current_chunk->base;
  }
  token_chunk *chunk = reader->current_chunk;
  // s is the number of slots left in this chunk from the cursor; the n pending tokens start at the
  // cursor and may spill into the next chunk.
  size_t s = (size_t)(chunk->limit - reader->next_token_slot);
  if (n) {
    // When the pending tokens reach this chunk's end, the next chunk's pending tokens shift up one
    // slot and this chunk's last token moves to that chunk's base. For example, with s = 3 and n =
    // 5, two next-chunk tokens shift up, limit[-1] moves over, then two tokens shift within this
    // chunk.
    if (s <= n) {
      token_chunk *next = next_chunk(reader);
      if (s < n)
        memmove(next->base + 1, next->base, (n - s) * sizeof(preproc_token));
      next->base[0] = chunk->limit[-1];
    }
    if (s > 1) {
      size_t moved = n < s - 1 ? n : s - 1;
      memmove(reader->next_token_slot + 1, reader->next_token_slot, moved * sizeof(preproc_token));
    }
  }
  // The cleared slot sits before the pending tokens and the cursor moves past it, so it counts as
  // already read. Its location comes from the slot before it, or from the previous chunk's last
  // slot, or is 0 when there is neither.
  preproc_token *slot = reader->next_token_slot++;
  location_t loc = 0;
  if (slot != reader->current_chunk->base)
    loc = slot[-1].src_loc;
  else if (reader->current_chunk->prev)
    loc = reader->current_chunk->prev->limit[-1].src_loc;
  memset(slot, 0, sizeof *slot);
  slot->src_loc = loc;
  return slot;
}

// Scratch storage.

static size_t capacity(const scratch_block *b)
{
  return (size_t)(b->limit - b->base);
}

static size_t room(const scratch_block *b)
{
  return (size_t)(b->limit - b->cur);
}

scratch_block *get_scratch(preproc_reader *reader, size_t size)
{
  for (scratch_block **link = &reader->free_scratch; *link; link = &(*link)->next) {
    scratch_block *b = *link;
    // A free block is reused only if it fits and is not much larger, at most one and a half times
    // the request plus SCRATCH_MIN_BLOCK, so small requests do not tie up big blocks.
    if (capacity(b) >= size && capacity(b) <= size * 3 / 2 + SCRATCH_MIN_BLOCK) {
      *link = b->next;
      b->next = nullptr;
      b->cur = b->base;
      return b;
    }
  }
  // Requests are rounded up to a multiple of 8, for example 13 to 16, and never go below
  // SCRATCH_MIN_BLOCK.
  size_t bytes = (size + 7) & ~(size_t)7;
  if (bytes < SCRATCH_MIN_BLOCK)
    bytes = SCRATCH_MIN_BLOCK;
  unsigned char *base = static_cast<unsigned char *>(alloc_or_die(bytes + sizeof(scratch_block)));
  // The block record lives right after the data, so one allocation holds both, and freeing base
  // releases the record too.
  scratch_block *b = reinterpret_cast<scratch_block *>(base + bytes);
  b->next = nullptr;
  b->base = b->cur = base;
  b->limit = base + bytes;
  return b;
}

void release_scratch(preproc_reader *reader, scratch_block *chain)
{
  if (!chain)
    return;
  scratch_block *last = chain;
  while (last->next)
    last = last->next;
  last->next = reader->free_scratch;
  reader->free_scratch = chain;
}

void free_scratch_chain(scratch_block *chain)
{
  while (chain) {
    scratch_block *next = chain->next;
    free(chain->base);
    chain = next;
  }
}

// A block big enough for `extra` more bytes beside the unused tail of
// `block`, which is copied to its start.
static scratch_block *grown_copy(preproc_reader *reader, scratch_block *block, size_t extra)
{
  size_t tail = room(block);
  // The bytes from the cursor to the limit are carried over to the new block's start, while the
  // new block's cursor stays at its base.
  scratch_block *made = get_scratch(reader, extra + 2 * tail);
  memcpy(made->base, block->cur, tail);
  return made;
}

scratch_block *append_scratch(preproc_reader *reader, scratch_block *block, size_t extra)
{
  scratch_block *made = grown_copy(reader, block, extra);
  block->next = made;
  return made;
}

void extend_scratch(preproc_reader *reader, scratch_block **block, size_t extra)
{
  scratch_block *made = grown_copy(reader, *block, extra);
  made->next = *block;
  *block = made;
}

static unsigned char *take_from(preproc_reader *reader, scratch_block **chain, size_t len)
{
  // A new block goes in front when the current one lacks room; any space left in the old block is
  // not used again by this chain.
  if (!*chain || room(*chain) < len) {
    scratch_block *b = get_scratch(reader, len);
    b->next = *chain;
    *chain = b;
  }
  unsigned char *p = (*chain)->cur;
  (*chain)->cur += len;
  return p;
}

unsigned char *take_unaligned(preproc_reader *reader, size_t len)
{
  return take_from(reader, &reader->unaligned_scratch, len);
}

unsigned char *take_aligned(preproc_reader *reader, size_t len)
{
  return take_from(reader, &reader->aligned_scratch, len);
}

unsigned char *grow_untaken_aligned(preproc_reader *reader, size_t len)
{
  scratch_block *front = reader->aligned_scratch;
  // Only a front block with nothing taken yet can be resized; otherwise null is returned.
  if (!front || front->cur != front->base)
    return nullptr;
  size_t bytes = (len + 7) & ~(size_t)7;
  if (bytes <= capacity(front))
    return front->base;
  scratch_block *next = front->next;
  // The record sits at the block's end, so it is made again at the new end.
  unsigned char *base =
      static_cast<unsigned char *>(realloc_or_die(front->base, bytes + sizeof(scratch_block)));
  scratch_block *grown = reinterpret_cast<scratch_block *>(base + bytes);
  grown->next = next;
  grown->base = grown->cur = base;
  grown->limit = base + bytes;
  reader->aligned_scratch = grown;
  return base;
}

unsigned char *commit_aligned(preproc_reader *reader, size_t len)
{
  scratch_block *front = reader->aligned_scratch;
  if (!front || room(front) < len) {
    take_aligned(reader, len);
    front = reader->aligned_scratch;
    front->cur -= len;
  }
  symtab *table = reader->ident_table;
  // With the alloc_text hook, the bytes are copied out and the scratch cursor stays where it was.
  // Otherwise the cursor advances past the bytes and they remain in scratch.
  if (table->alloc_text) {
    unsigned char *copy = static_cast<unsigned char *>(table->alloc_text(len, table));
    memcpy(copy, front->cur, len);
    return copy;
  }
  unsigned char *p = front->cur;
  front->cur += len;
  return p;
}

unsigned char *unaligned_strdup(preproc_reader *reader, const unsigned char *text, size_t len)
{
  unsigned char *p = take_unaligned(reader, len + 1);
  memcpy(p, text, len);
  p[len] = 0;
  return p;
}

// Literal accumulator.

void accum_append(literal_accumulator *acc, preproc_reader *reader, const unsigned char *bytes,
                  size_t len)
{
  // The first block is sized for the first append. A later append that overflows fills the last
  // block and links a new one sized for the rest: for example, 5 bytes of room and 12 to append
  // put 5 in the old block and 7 in the new one.
  if (!acc->first)
    acc->first = acc->last = get_scratch(reader, len);
  else if (room(acc->last) < len) {
    // Splitting is not allowed once a read has begun, since read_pos points into the last block.
    VQ_ASSERT_IN(acc->read_pos == nullptr, "accum_append");
    size_t part = room(acc->last);
    memcpy(acc->last->cur, bytes, part);
    acc->last->cur += part;
    bytes += part;
    len -= part;
    acc->total += part;
    acc->last = append_scratch(reader, acc->last, len);
  }
  memcpy(acc->last->cur, bytes, len);
  acc->last->cur += len;
  acc->total += len;
}

void accum_read_begin(literal_accumulator *acc, preproc_reader *reader)
{
  if (!acc->first)
    acc->first = acc->last = get_scratch(reader, 4);
  else if (room(acc->last) < 4)
    acc->last = append_scratch(reader, acc->last, 4);
  acc->read_pos = acc->last->cur;
}

void accum_finish_literal(literal_accumulator *acc, preproc_reader *reader, preproc_token *token,
                          const unsigned char *tail1, size_t len1, const unsigned char *tail2,
                          size_t len2, cpp_ttype kind)
{
  // The length counts every block plus both tails, for example 10 + 2 + 1 = 13, and one more byte
  // is taken for the terminator.
  size_t len = acc->total + len1 + len2;
  unsigned char *text = take_unaligned(reader, len + 1);
  unsigned char *d = text;
  // Blocks are copied from first through last, and the walk stops at last even if its next link
  // continues.
  for (scratch_block *b = acc->first; b; b = b->next) {
    size_t n = (size_t)(b->cur - b->base);
    memcpy(d, b->base, n);
    d += n;
    if (b == acc->last)
      break;
  }
  // A tail may be absent (null with length 0).
  if (len1)
    memcpy(d, tail1, len1);
  d += len1;
  if (len2)
    memcpy(d, tail2, len2);
  d += len2;
  *d = 0;
  token->type = kind;
  token->val.str.len = (uint32_t)len;
  token->val.str.text = text;
}

saved_comment *cpp_saved_comments(preproc_reader *reader)
{
  return reader->saved_comments;
}

void pin_token_location(preproc_reader *reader, location_t loc)
{
  reader->forced_location = loc;
}

void unpin_token_location(preproc_reader *reader)
{
  reader->forced_location = 0;
}
