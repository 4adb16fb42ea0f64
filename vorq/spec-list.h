// The named specs: the built-in command templates, the list that specs files
// add to, redefine, append to and rename, and the specs-file reader.
#pragma once

#include <cstdint>
#include <cstdio>

struct named_spec {
  const char *name;
  const char *text;        // the text of specs added at run time
  const char **text_slot;  // where the current text pointer lives
  named_spec *next;
  int name_length;
  uint8_t from_user;  // last set from a -specs= file or a file it included
  uint8_t owned;      // the current text is freed when replaced
  const char *default_text;
};

#define DEF_SPEC(ID, NAME, TEXT) SPEC_##ID,
enum builtin_spec_id {
#include "vorq/specs-builtin.def"
  BUILTIN_SPEC_COUNT
};
#undef DEF_SPEC

// The run's named specs: the built-in rows and their current texts, the
// extra assembler CPU spec, the link command, and the rows specs files add.
struct spec_list_state {
  // The current texts of the built-in specs, which the interpreter reads
  // directly; each row's text slot points here.
  const char *builtin_text[BUILTIN_SPEC_COUNT];
  const char *asm_cpu;
  const char *link_command;
  // Set when a user's specs file gave the link command.
  bool link_command_from_user;
  // The built-in rows, in the order they are linked.
  named_spec builtin_rows[BUILTIN_SPEC_COUNT];
  // The head of the list; null until the list is set up.
  named_spec *head;
  // Set by -v: the reader and the loader say what they do.
  bool verbose;

  // Puts every built-in row back to its default text, empties the list and
  // frees what specs files added.
  void reset();
  // Whether the link command is the built-in one.
  bool link_command_is_builtin() const;
  // The number of the built-in text ROW still has (see spec-atoms.h), or -1
  // when its text was changed or it is not a built-in row.
  int builtin_text_id(const named_spec *row) const;
};
spec_list_state &spec_list();

void load_builtin_specs();
// Defines or changes a spec; a text starting with "+" and a whitespace
// character appends to the old text.
void set_named_spec(const char *name, const char *text, bool from_user);
// Replaces the text of the built-in spec whose slot this is.
void set_static_spec(const char **slot, const char *text, bool owned);
// The entry named NAME, or null.
named_spec *lookup_named_spec(const char *name, int length);
void read_spec_file(const char *path, bool main, bool from_user);
// The position of the next item: blanks and comments skipped, stopping after
// the first newline of a blank line.
char *skip_spec_file_blanks(char *p);
// Writes the list in the specs-file format.
void dump_specs(FILE *out);
// A spec being expanded may read a specs file again (%:include) and so
// replace its own text, or that of a spec that encloses it. Replaced texts
// are therefore freed only once the outermost expansion has ended: the
// interpreter holds them for the length of each expansion, and every owner
// of a spec text frees a replaced one through free_replaced_spec_text.
void hold_replaced_spec_texts();
void release_replaced_spec_texts();
void free_replaced_spec_text(const char *text);
// Replaces the link command by an allocated text, which it takes over.
void set_link_command_spec(char *text, bool from_user = false);
// A fatal specs-file problem: reports it and ends the run with status 1.
[[noreturn]] void specs_fatal(const char *format, ...);
