// Traditional mode: the program text is not tokenised but copied a logical
// line at a time into an output line, with comments dropped or kept and
// macros expanded on the text itself, arguments substituted even inside
// string literals. Directives are still run by the directive layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct macro_def;
typedef uint32_t location_t;

// The output line, and the buffer state that a laid-over text hides.
struct trad_output {
  unsigned char *base;
  unsigned char *limit;
  unsigned char *cur;
  location_t first_line;
  const unsigned char *saved_cur;
  const unsigned char *saved_limit;
  const unsigned char *saved_next_line;
};

enum trad_scan_state : uint8_t {
  TS_PLAIN = 0,
  TS_AWAIT_PAREN = 1,  // after a function-like macro's name
  TS_IN_ARGS = 2,      // collecting its arguments
  // In #if expressions only.
  TS_AFTER_DEFINED = 3,
  TS_DEFINED_PAREN = 4,
  TS_AFTER_HASH = 5,
  TS_ASSERT_NAME = 6,
  TS_ASSERT_ANSWER = 7,
};

// The next line of output into `trad_out`; false at the end of the input.
bool trad_read_line(preproc_reader *reader);
// Scans the logical line at the buffer's cursor into `trad_out`; false
// when it was a directive (run and consumed). `macro` is the definition
// being read, or null; `builtin_argument` scans the argument text of a
// builtin laid over the buffer.
bool trad_scan_line(preproc_reader *reader, macro_def *macro, bool builtin_argument);
// Reads the parameters and replacement text of a #define; null after a
// syntax error.
macro_def *trad_define_macro(preproc_reader *reader);
// The replacement text with parameter names in the argument slots.
size_t trad_definition_length(const macro_def *macro);
unsigned char *trad_definition_text(const macro_def *macro, unsigned char *dest);
bool trad_definitions_differ(const macro_def *a, const macro_def *b);

// Lays `text` (followed by a newline) over the current buffer as its line;
// lifting returns the buffer to the line after the one it was on.
void lay_text_over_buffer(preproc_reader *reader, const unsigned char *text, size_t length);
void lift_text_overlay(preproc_reader *reader);
