// The lexer: turns the cleaned current line into preprocessing tokens one at
// a time (operators with digraphs, identifiers, numbers, character constants,
// strings, raw strings, header names and comments) with their locations.
#pragma once

#include "token.h"

#include <cstddef>

// The next token, stored at the reader's next token slot.
preproc_token *lex_one_token(preproc_reader *reader);
// Interns the identifier at the start of `text` (first byte as it is, then
// letters, digits and '_') and checks its use.
ident_node *lex_identifier_text(preproc_reader *reader, const unsigned char *text);
bool token_is_ident(const preproc_token *token, const char *text);
// Whether the name right after a string or character literal is read as
// the literal's user-defined suffix (with user-defined literals on).
bool suffix_joins_literal(const ident_node *suffix);
// Skips a block comment whose opener has been read; true when unterminated.
bool skip_slash_star_comment(preproc_reader *reader);
// Whether a comment body (after its opener) marks a fall-through at `level`;
// `block` tells a block comment from a line comment.
bool marks_fallthrough(const unsigned char *body, int level, bool block);
