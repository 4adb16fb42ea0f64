// The switch atoms of the built-in spec texts, collected when the driver is
// built (tools/gen-spec-atoms.py), so that validating the switches of a run
// reads only the spec texts that differ from the built-in ones.
#pragma once

#include "vorq/spec-list.h"

#include <cstdint>

// One distinct atom and the built-in texts it occurs in (a run of
// builtin_spec_atom_owners).
struct builtin_spec_atom {
  const char *name;
  uint16_t length;
  bool starred;
  uint16_t first_owner;
  uint16_t owner_count;
};

// The numbers of the built-in texts: the named specs by their id, then these,
// then two per compiler row (its spec, then its preprocessor spec).
enum builtin_text_id : int {
  BUILTIN_TEXT_ASM_CPU = BUILTIN_SPEC_COUNT,
  BUILTIN_TEXT_LINK_COMMAND,
  BUILTIN_TEXT_COMPILER_ROWS
};

inline int builtin_compiler_text_id(int row, bool cpp_spec)
{
  return BUILTIN_TEXT_COMPILER_ROWS + 2 * row + (cpp_spec ? 1 : 0);
}

// Generated constant tables (tools/gen-spec-atoms.py): every switch-testing
// atom of the built-in texts and the text each belongs to.
extern const builtin_spec_atom builtin_spec_atoms[];
extern const int builtin_spec_atom_count;
extern const uint16_t builtin_spec_atom_owners[];
// The compiler rows the atoms were collected from.
extern const int builtin_compiler_text_rows;
