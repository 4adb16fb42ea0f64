// Tokens back as text: spelling for output, stringizing and messages, the
// comparison of tokens, and whether two tokens printed side by side would
// read back as one.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdio>

// Which member of a token's value is valid.
enum token_val_kind_t {
  TVK_NODE,
  TVK_SOURCE,
  TVK_STR,
  TVK_ARG,
  TVK_TOKEN_NO,
  TVK_PRAGMA,
  TVK_NONE
};
token_val_kind_t token_val_kind(const preproc_token *token);

// The spelling classes of token kinds.
enum spell_class { SPELL_OPERATOR, SPELL_IDENT, SPELL_LITERAL, SPELL_NONE };
spell_class token_spell_class(cpp_ttype kind);

size_t token_spell_len(const preproc_token *token);
unsigned char *write_token_spelling(preproc_reader *reader, const preproc_token *token,
                                    unsigned char *buffer, bool as_written);
unsigned char *cpp_token_string_dup(preproc_reader *reader, const preproc_token *token);
const char *token_kind_text(cpp_ttype kind, uint16_t flags);
// What print_token writes, into `buffer` (room for token_spell_len + 2
// bytes); returns its end.
unsigned char *write_printed_spelling(const preproc_token *token, unsigned char *buffer);
void print_token(const preproc_token *token, FILE *stream);
void print_rest_of_line(preproc_reader *reader, FILE *stream);
// The rest of the line as text, after "#NAME " when a name is given; the
// caller frees it.
unsigned char *line_to_string(preproc_reader *reader, const unsigned char *directive_name);
// The name with every non-ASCII character written as a UCN; returns the end.
unsigned char *ident_with_ucn_escapes(unsigned char *out, const ident_node *node);
bool tokens_equal(const preproc_token *a, const preproc_token *b);
bool would_paste(preproc_reader *reader, const preproc_token *a, const preproc_token *b);
// Writes one UTF-8 character as "\U" and eight hex digits; returns the
// number of bytes it consumed.
size_t utf8_to_ucn(unsigned char *out, const unsigned char *utf8);
