// The macro-expanding token reader: a stack of token contexts (replacement
// lists, pasted tokens, pragma tokens, pushed-back tokens) above the lexer,
// macro invocation with its arguments, stringification and pasting.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>

struct ident_node;
struct macro_def;
struct macro_map;
struct scratch_block;

enum context_kind : uint8_t {
  CTX_TOKEN_POINTERS = 0,  // an array of token pointers
  CTX_TOKEN_ARRAY = 1,     // an array of tokens
  CTX_LOCATED = 2,         // tokens with a virtual location each
};

// The macro of a located context with the virtual locations of its tokens.
struct located_tokens {
  ident_node *macro_node;
  location_t *locations;  // one per token, or null
  location_t *cur_location;
  // The context reads an array of tokens (an object-like macro's definition
  // in place) whose locations run on, one per token, from `next_location`;
  // `locations` is null then.
  bool array;
  location_t next_location;
};

// One place in a context's range, read as the context's kind says.
union context_pos {
  const preproc_token *token;          // CTX_TOKEN_ARRAY, CTX_LOCATED over an array
  const preproc_token **pointer;       // CTX_TOKEN_POINTERS, CTX_LOCATED
  const unsigned char *text;           // traditional-mode text
};

// One level of the context stack; the reader's `lexer_context` is the base
// and stands for the lexer.
struct token_context {
  // The record a CTX_LOCATED context points `macro.located` at.
  located_tokens located_record;
  token_context *next;  // kept allocated for reuse
  token_context *prev;
  context_pos first;  // advances as tokens are read
  context_pos last;
  scratch_block *buffer;  // owned, released on pop, or null
  union {
    ident_node *node;          // the macro whose expansion this is, or null
    located_tokens *located;   // CTX_LOCATED
  } macro;
  context_kind kind;
};

// One argument of a macro invocation.
struct macro_argument {
  const preproc_token **first;  // `count` tokens, then the reader's end_arg_token
  const preproc_token **expanded;
  const preproc_token *stringified;
  uint32_t count;
  uint32_t expanded_length;
  location_t *locations;  // kept only when expansion is tracked
  location_t *expanded_locations;
  uint32_t capacity;           // of `first` and `locations`
  uint32_t expanded_capacity;  // of `expanded` and `expanded_locations`
};

// A token-pointer array with its location array (or null), kept by the
// reader when an invocation's arguments are done with, for the next ones.
struct pooled_tokens {
  const preproc_token **tokens;
  location_t *locations;
  uint32_t capacity;
};
constexpr unsigned TOKEN_POOL_SIZE = 64;

// The reader keeps the argument records of finished invocations for the
// next ones: up to SPARE_ARGUMENT_RECORDS records of each number of slots
// up to SPARE_ARGUMENT_SLOTS (invocations nest about that deep in macro
// libraries that recurse through their arguments).
constexpr unsigned SPARE_ARGUMENT_SLOTS = 16;
constexpr unsigned SPARE_ARGUMENT_RECORDS = 64;

// Token readers after macro replacement.
const preproc_token *cpp_next_token(preproc_reader *reader);
const preproc_token *cpp_next_token_at(preproc_reader *reader, location_t *location);
// Skips padding; a CPP_EOF is returned without being consumed.
const preproc_token *next_significant_token(preproc_reader *reader);
// Pushes back `count` tokens: any number in the base context, one elsewhere.
void _cpp_backup_tokens(preproc_reader *reader, unsigned count);

// Pushing and popping contexts. A context pushed without a macro belongs to
// the macro of the one it is pushed on.
void enter_token_context(preproc_reader *reader, ident_node *macro, const preproc_token *first,
                         unsigned count);
void enter_pointer_context(preproc_reader *reader, ident_node *macro, scratch_block *buffer,
                           const preproc_token **first, unsigned count);
void enter_located_context(preproc_reader *reader, ident_node *macro, scratch_block *buffer,
                           location_t *locations, const preproc_token **first, unsigned count);
// A located context over `count` tokens of an array, the first of them at
// `first_location` and each next one at the next location.
void enter_located_array_context(preproc_reader *reader, ident_node *macro,
                                 const preproc_token *first, unsigned count,
                                 location_t first_location);
// One scratch block for a located context of `count` tokens: room for
// `count` + 1 token pointers at `*first` and as many locations after them.
// The context that owns the block frees both with it.
scratch_block *located_block(preproc_reader *reader, uint32_t count, const preproc_token ***first,
                             location_t **locations);
void enter_text_context(preproc_reader *reader, ident_node *macro, const unsigned char *text,
                        size_t length);
void _cpp_pop_context(preproc_reader *reader);
// Frees every context above the base; run when the reader is freed.
void free_token_contexts(preproc_reader *reader);
// Frees the arrays and records the reader keeps for macro arguments and
// expansions.
void free_token_pool(preproc_reader *reader);

unsigned _cpp_remaining_tokens_num_in_context(const token_context *context);
const preproc_token *_cpp_token_from_context_at(const token_context *context, unsigned index);

// Expands the macro `node` named by `token`: 0 not expanded, 1 expanded,
// 2 expanded and pragma tokens from its arguments were pushed.
int expand_macro_at(preproc_reader *reader, ident_node *node, const preproc_token *token,
                    location_t location);
// Reports a wrong number of arguments; false then.
bool check_arg_count(preproc_reader *reader, const macro_def *macro, ident_node *node,
                     unsigned count);
// Makes the fully macro-expanded form of an argument, once.
void alloc_expanded_arg_mem(preproc_reader *reader, macro_argument *argument);
// Whether the innermost context belongs to a builtin macro or to a macro
// defined in a system header.
bool expanding_system_macro(preproc_reader *reader);
// Reads and drops the rest of the current file.
void discard_rest_of_file(preproc_reader *reader);

// Pieces of expansion that builtins and pragmas use too.
// One token lexed from `text` (a line of its own); `*whole` tells whether it
// took all of the text.
preproc_token *lex_text_token(preproc_reader *reader, const unsigned char *text, size_t length,
                              bool *whole);
bool paste_two_tokens(preproc_reader *reader, location_t location, preproc_token **left,
                      const preproc_token *right);
const preproc_token *stringify_tokens(preproc_reader *reader, const preproc_token *const *tokens,
                                      unsigned count);
unsigned char *quote_for_string(unsigned char *dest, const unsigned char *text, size_t length);
// Whether expanded tokens get virtual locations of their own.
bool tracking_expansion(const preproc_reader *reader);
// The macro map for an expansion of `count` tokens, or null once the line
// table has no room for it, which stops the tracking for good.
const macro_map *new_expansion_map(preproc_reader *reader, ident_node *node, location_t expansion,
                                   uint32_t count);
// A padding token whose source is `source` (may be null).
const preproc_token *new_padding_token(preproc_reader *reader, const preproc_token *source);
