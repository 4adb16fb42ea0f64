// The spec interpreter: its entry points (expanding and running specs,
// self specs, validation of the switches specs mention), its state (the
// words being built, the per-word flags, the temporary names bound to
// suffixes, the response file being collected) and the steps its files share.
#pragma once

#include "util/obstack.h"
#include "vorq/compiler-table.h"
#include "vorq/vec.h"

// Return convention of every expanding operation: 0 success, -1 failure
// (already reported, or a command failed); a nested nonzero result passes up.
int do_spec_1(const char *spec, int in_switch, const char *soft_matched_part);
int expand_spec(const char *spec, const char *soft_matched_part);
int run_spec(const char *spec);
// run_spec of a spec that has a name (a compiler-table row, the link
// command), so that its faults are reported as the user's when FROM_USER.
int run_named_spec(const char *name, bool from_user, const char *spec);
void apply_self_spec(const char *spec);
const char *validate_switches_in_spec(const char *p, bool user_spec, bool braced);
// Calls VISIT with each switch atom that TEXT's conditionals, %<, %W{ and
// %@{ name, in the order they occur (null TEXT: none).
using spec_atom_visitor = void (*)(const char *atom, size_t length, bool starred, void *data);
void for_each_spec_atom(const char *text, spec_atom_visitor visit, void *data);
// Validates every switch that some spec of the run mentions.
void validate_all_switches();

// The interpreter's steps of setting up the specs, in the order the driver
// calls them: its own self specs; the sysroot and header suffixes from
// their specs (and the link spec's sysroot prefix); then the -specs= files,
// every "self_spec" and the two switch sets of -fcompare-debug (the first
// one current afterwards).
void apply_driver_self_specs();
void apply_sysroot_suffix_specs();
void apply_user_specs();

// One temporary file name bound to a suffix for the whole run.
struct temp_name_binding {
  char *suffix;
  int suffix_length;
  int unique;  // made by %u, %U or %j
  char *file_name;
  int file_name_length;
  temp_name_binding *next;
};

// The per-word flags of the expansion; saved and restored around nested
// expansions.
struct spec_word_flags {
  bool in_response_file = false;
  int argument_open = 0;       // a word is growing on the spec obstack
  int delete_word = 0;         // 1 temporary made here, 2 set by %d
  int output_word = 0;         // %w
  int library_word = 0;        // %s
  int linker_script_word = 0;  // %T
  int input_from_pipe = 0;
  const char *suffix_substitute = nullptr;  // %.SUFFIX
  // Under -save-temps, where %b's text lies in the growing word (its offsets,
  // or -1): a kept name that would be a file of the user becomes a temporary.
  int base_name_start = -1;
  int base_name_end = -1;
};

// A named spec being expanded: the nesting of named specs is bounded (one
// that refers to itself would recurse without end), and a fault in a spec
// that a user's specs file gave is reported as that spec's.
struct active_named_spec {
  const char *name;
  bool from_user;
};
const int max_spec_nesting = 100;

struct spec_expansion_state : spec_word_flags {
  temp_name_binding *temp_bindings = nullptr;  // newest first, for the whole run
  int response_file_counter = 0;
  // The words of the command list being built; a word "|" separates the
  // commands of a pipeline. Words live on the argument obstack.
  vec<const char *> command_args;
  // The words collected while a response file for a child is open.
  vec<const char *> response_file_args;
  // Texts the specs build (set up with the process state).
  obstack spec_obstack = {};
  int spec_function_depth = 0;
  // The temporary base name the interpreter last chose (for reports about a
  // failed command).
  const char *temp_base_name = nullptr;
  active_named_spec active_specs[max_spec_nesting] = {};
  int active_spec_count = 0;

  // Forgets the words, flags and temporary-name bindings of earlier runs.
  void reset();
};
spec_expansion_state &spec_state();

// Expands TEXT as the named spec NAME (from a user's specs file when
// FROM_USER); too deep a nesting of named specs is fatal.
int expand_named_spec_text(const char *name, bool from_user, const char *text);
// The same bookkeeping around an expansion made elsewhere (a self spec).
void enter_named_spec(const char *name, bool from_user);
void leave_named_spec();
// Whether the innermost named spec being expanded came from a user's specs
// file (or a file such a spec read).
bool expanding_users_spec();
// A fault in spec text: a fatal error naming the spec when the innermost
// named spec came from a user's specs file, else an internal error. The
// message is formatted as by printf.
[[noreturn]] void spec_fault(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The bytes of switch atoms in conditionals: ASCII letters and digits and
// "_-+=,.@", one entry per byte value.
struct spec_atom_class_table {
  bool m_atom[256];
  constexpr spec_atom_class_table() : m_atom()
  {
    for (int c = 0; c < 256; c++)
      m_atom[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char *p = "_-+=,.@"; *p; p++)
      m_atom[(unsigned char)*p] = true;
  }
};
inline constexpr spec_atom_class_table spec_atom_classes;

// A byte of a switch atom in a conditional.
inline bool is_spec_atom_char(char c)
{
  return spec_atom_classes.m_atom[(unsigned char)c];
}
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
