// Preprocessing tokens and their storage: the token record the lexer fills,
// its flags, the chunks of token slots and the scratch blocks in which token
// texts and other pieces live until the reader is freed.
#pragma once

#include "token-kinds.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct ident_node;
typedef uint32_t location_t;

// Token flags.
enum : uint16_t {
  TF_SPACE_BEFORE = 1,
  TF_DIGRAPH = 2,
  TF_STRINGIFY = 4,
  TF_PASTE_WITH_NEXT = 8,
  TF_OPERATOR_NAME = 16,
  TF_AFTER_FALLTHROUGH = 32,
  TF_PLAIN_DECIMAL = 64,
  TF_ZERO_MARK = 128,
  TF_SPELL_DIGRAPH = 256,
  TF_SPELL_SPACE_BEFORE = 512,
  TF_NEVER_EXPAND = 1024,
  TF_FROM_PRAGMA_OP = 2048,
  TF_LINE_START = 4096,
};

struct preproc_token;

struct token_node_val {
  ident_node *node;
  ident_node *spelling;
};
struct token_str_val {
  uint32_t len;
  const unsigned char *text;  // NUL-terminated, in scratch storage
};
struct token_arg_val {
  uint32_t arg_no;
  ident_node *spelling;
};

struct preproc_token {
  location_t src_loc;
  cpp_ttype type;
  uint16_t flags;
  union {
    token_node_val node;
    token_str_val str;
    token_arg_val macro_arg;
    uint32_t token_no;
    uint32_t pragma;
    const preproc_token *source;
  } val;
};

struct token_chunk {
  token_chunk *next;
  token_chunk *prev;
  preproc_token *base;
  preproc_token *limit;
};

// A block of bytes with its record at its end (one allocation).
struct scratch_block {
  scratch_block *next;
  unsigned char *base;
  unsigned char *cur;
  unsigned char *limit;
};

// Collects a literal that spans lines, in scratch blocks.
struct literal_accumulator {
  scratch_block *first;
  scratch_block *last;
  const unsigned char *read_pos;  // null unless characters are read back
  size_t total;
};

constexpr unsigned TOKEN_CHUNK_SLOTS = 250;
constexpr size_t SCRATCH_MIN_BLOCK = 8000;
