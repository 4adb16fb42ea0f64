// #embed and the data of embedded files: the directive's parameters (also
// read by __has_embed), the file search and range reading of the data, and
// the comma-separated number tokens made of its bytes.
#pragma once

#include "token.h"

#include <cstdint>

struct preproc_reader;
struct file_record;

// Tokens kept for a parameter, in runs of four chained from first_chunk.
struct param_token_list {
  preproc_token *next_token_slot;
  token_chunk first_chunk;
  token_chunk *current_chunk;
  uint64_t count;
};

// The parameters of one #embed or __has_embed; zero-initialised before use.
struct embed_settings {
  location_t location;  // of the file-name operand
  bool has_embed;       // unknown parameters unreported, lists not kept
  int64_t limit;        // -1 when absent
  int64_t offset;
  param_token_list prefix;
  param_token_list suffix;
  param_token_list if_empty;
  param_token_list base64;
};

void directive_embed(preproc_reader *reader);
// True when the parameters are acceptable.
bool read_embed_parameters(preproc_reader *reader, embed_settings *params);
// Reads up to the token of kind `end` that closes the group, keeping the
// tokens in `list` when one is given.
void skip_nested_tokens(preproc_reader *reader, cpp_ttype end, param_token_list *list, bool nested);
void append_param_token(param_token_list *list, const preproc_token *token);
void free_param_tokens(param_token_list *list);

// 0 nothing (not found, or reported), 1 data that is not empty, 2 empty
// data; for #embed the tokens are produced too.
int enter_embed(preproc_reader *reader, const char *name, bool angle_brackets,
                const embed_settings *params);
int emit_embed_tokens(preproc_reader *reader, const file_record *file,
                      const embed_settings *params);
