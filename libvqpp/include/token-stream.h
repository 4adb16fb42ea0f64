// The token stream between the lexer and macro expansion: token slots in
// chunks, pushed-back tokens, lines that start with a module keyword, peeking
// ahead, and the scratch storage that token texts live in.
#pragma once

#include "token.h"

#include <cstddef>

// Sets up and frees the reader's token chunks and scratch chains.
void init_token_storage(preproc_reader *reader);
void free_token_storage(preproc_reader *reader);

void init_token_chunk(token_chunk *chunk, unsigned count);
// The next token of the stream, not macro-expanded.
const preproc_token *_cpp_lex_token(preproc_reader *reader);
// The token `index` places ahead (0 the next one); nothing is consumed.
const preproc_token *look_ahead_token(preproc_reader *reader, unsigned index);
// A fresh slot after the current token, located as the token before it.
preproc_token *spare_token_slot(preproc_reader *reader);
// Pushes the last `count` tokens read from the reader's own stream back.
void backup_stream_tokens(preproc_reader *reader, unsigned count);

// Scratch storage.
scratch_block *get_scratch(preproc_reader *reader, size_t size);
void release_scratch(preproc_reader *reader, scratch_block *chain);
void free_scratch_chain(scratch_block *chain);
scratch_block *append_scratch(preproc_reader *reader, scratch_block *block, size_t extra);
void extend_scratch(preproc_reader *reader, scratch_block **block, size_t extra);
unsigned char *take_aligned(preproc_reader *reader, size_t len);
unsigned char *commit_aligned(preproc_reader *reader, size_t len);
// Makes the front block of the aligned storage `len` bytes long when nothing
// has been taken from it, keeping what its start holds (in place where the
// heap can); its new start, or null when something was taken from it.
unsigned char *grow_untaken_aligned(preproc_reader *reader, size_t len);
unsigned char *take_unaligned(preproc_reader *reader, size_t len);
unsigned char *unaligned_strdup(preproc_reader *reader, const unsigned char *text, size_t len);

// Literal accumulator.
void accum_append(literal_accumulator *acc, preproc_reader *reader, const unsigned char *bytes,
                  size_t len);
void accum_read_begin(literal_accumulator *acc, preproc_reader *reader);
void accum_finish_literal(literal_accumulator *acc, preproc_reader *reader, preproc_token *token,
                          const unsigned char *tail1, size_t len1, const unsigned char *tail2,
                          size_t len2, cpp_ttype kind);

struct saved_comment;
saved_comment *cpp_saved_comments(preproc_reader *reader);
void pin_token_location(preproc_reader *reader, location_t loc);
void unpin_token_location(preproc_reader *reader);
