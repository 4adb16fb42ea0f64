// The directives-only pass: runs the directives and module control lines of
// each buffer and hands every other byte of the source to the client as it
// stands, without tokenising or expanding it.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;

enum pass_item_kind : unsigned {
  PASS_TEXT = 0,      // copy `text` (`length` bytes, `line_count` line ends)
  PASS_LOCATION = 1,  // the text resumes at `location` after a directive
  PASS_TOKEN = 2,     // `token`, spelt at `location`: a module line or #embed token
};

struct pass_item {
  uint32_t line_count;
  const unsigned char *text;
  size_t length;
  location_t location;
  const preproc_token *token;
};

typedef void (*pass_callback)(preproc_reader *reader, pass_item_kind task, void *data,
                              const pass_item *item);

// Processes buffers until the buffer stack is empty.
void cpp_directive_only_process(preproc_reader *reader, void *data, pass_callback callback);

// Peeking across backslash-newlines (a newline, CR or CR LF after '\\').
// The position after the backslash-newlines that start at `p` and end by `limit`.
const unsigned char *peek_skip_backslash(const unsigned char *p, const unsigned char *limit);
// The character before `p`, or null when `p` is at `bound`.
const unsigned char *peek_prev_char(const unsigned char *p, const unsigned char *bound);
// Matches the rest of `keyword` from `p` (its first character already
// matched); null when it does not match or an identifier character follows,
// else the position of the next character after blanks.
const unsigned char *peek_keyword(const char *keyword, const unsigned char *p,
                                  const unsigned char *limit);
