// The spec interpreter's own state and the steps its files share: the word
// being built, the per-word flags, the temporary names bound to suffixes and
// the response file being collected. The public entry points are in
// driver-state.h; this header is for the interpreter's files and its tests.
#pragma once

#include "vorq/driver-state.h"

// One temporary file name bound to a suffix for the whole run.
struct temp_name_binding {
  char *suffix;
  int suffix_length;
  int unique;  // made by %u, %U or %j
  char *file_name;
  int file_name_length;
  temp_name_binding *next;
};

struct spec_expansion_state {
  bool in_response_file;
  int argument_open;       // a word is growing on the spec obstack
  int delete_word;         // 1 temporary made here, 2 set by %d
  int output_word;         // %w
  int library_word;        // %s
  int linker_script_word;  // %T
  int input_from_pipe;
  const char *suffix_substitute;  // %.SUFFIX
  temp_name_binding *temp_bindings;  // newest first, for the whole run
  int response_file_counter;
};
extern spec_expansion_state spec_state;

// A byte of a switch atom in a conditional.
bool is_spec_atom_char(char c);
// P past blanks and tabs.
const char *skip_spec_blanks(const char *p);
// Ends the open word and clears the per-word flags, as a blank does.
void spec_word_break();
void end_current_argument();
void store_argument(const char *word, int delete_always, int delete_on_failure);
// Appends LENGTH bytes to the word being built without opening it.
void append_to_word(const char *text, size_t length);
// The compiler-table row of the current input, or null.
const compiler_entry *current_input_compiler();
// Clears the per-word flags, the pipe flag and the suffix substitute.
void clear_word_flags();

// The conditional after "%{"; the position after its closing brace, or null.
const char *expand_braced_spec(const char *p, const char *soft_matched_part);
// The call after "%:"; the position after it, or null. *RETURNED (when not
// null) tells whether the function gave a text.
const char *call_spec_function(const char *p, bool *returned, const char *soft_matched_part);
// The switch's words; with OMIT_FIRST_WORD only its separate arguments.
void emit_switch(int index, bool omit_first_word);
