// The functions a spec calls with "%:": their table, and the quoting that
// turns a text into one literal spec word.
#pragma once

typedef const char *(*spec_function_handler)(int argc, const char **argv);
struct spec_function {
  const char *name;
  spec_function_handler handler;
  int min_args;  // fewer is a fault of the spec that calls it
};
// The handler of NAME, or null.
const spec_function *lookup_spec_function(const char *name);
// TEXT with a backslash before each blank, tab, newline, '|', '%' and
// backslash, so a spec takes it as one literal word; the empty text becomes
// the empty-word directive. Newly allocated.
char *quote_for_spec(const char *text);
