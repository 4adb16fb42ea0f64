// Macro definitions: the record a #define line becomes (also used for the
// answers of #assert), the reading of parameters and replacement lists, the
// __VA_OPT__ tracker shared with expansion, and a definition back as text.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct ident_node;
struct macro_argument;

enum macro_def_kind : unsigned {
  MACRO_DEF_TOKENS = 0,
  MACRO_DEF_ASSERTION = 1,
  MACRO_DEF_TEXT = 2,  // traditional mode
};

struct macro_def {
  // Spelling nodes of the parameters; for an assertion answer, the next
  // answer of the chain.
  union {
    ident_node **params;
    macro_def *next;
  };
  uint32_t def_location;
  uint32_t token_count;
  uint16_t param_count;
  uint8_t lazy_code;
  unsigned def_kind : 2;
  unsigned is_function_like : 1;
  unsigned is_variadic : 1;
  unsigned in_system_header : 1;
  unsigned was_used : 1;
  unsigned moved_paste_ops : 1;  // extra "##" tokens sit at the end
  // The replacement tokens live in the same block as the record, right
  // after it; a traditional definition keeps its text instead.
  union {
    preproc_token *tokens;
    const unsigned char *text;
  } expansion;
};

// The replacement tokens without the extra "##" tokens moved to the end.
uint32_t macro_real_token_count(const macro_def *macro);

bool define_macro_from_tokens(preproc_reader *reader, ident_node *node, uint32_t name_location);
// A zeroed header of `kind` at `storage`, located at the current directive.
macro_def *new_macro_record(preproc_reader *reader, macro_def_kind kind, void *storage);
bool save_macro_parameter(preproc_reader *reader, unsigned index, ident_node *node,
                          ident_node *spelling);
void restore_parameter_nodes(preproc_reader *reader, unsigned count);
// The spelling of the parameter saved at `index` while a definition is read.
ident_node *saved_parameter_spelling(preproc_reader *reader, unsigned index);
bool macro_definitions_differ(const macro_def *old_def, const macro_def *new_def);

// Room for `len` bytes at the front of the aligned scratch storage, kept
// there until commit_aligned takes them.
unsigned char *reserve_aligned(preproc_reader *reader, size_t len);

enum vaopt_update_kind { VAOPT_ERROR, VAOPT_DROP, VAOPT_INCLUDE, VAOPT_BEGIN, VAOPT_END };

// Follows __VA_OPT__ groups through a replacement list, while a definition
// is read (no argument) and while a variadic macro is expanded.
struct vaopt_tracker {
  enum inner_kind { UNKNOWN, DROP, INCLUDE };

  preproc_reader *reader;
  macro_argument *argument;
  bool variadic;
  bool after_paste_op;
  bool stringify;
  int depth;
  uint32_t paste_op_location;
  uint32_t location;
  inner_kind inner_result;

  vaopt_tracker(preproc_reader *r, bool is_variadic, macro_argument *arg);
  // At the end of a definition: false (after reporting) when a group is open.
  bool completed();
};

vaopt_update_kind vaopt_update(vaopt_tracker *tracker, const preproc_token *token);
// Whether the argument, macro-expanded (made when not yet), holds a token
// other than padding.
bool vaopt_argument_has_tokens(preproc_reader *reader, macro_argument *argument);

// The definition of a user macro as "NAME(PARAMS) BODY", or null when the
// node has no definition; valid until the next call.
const unsigned char *cpp_macro_definition(preproc_reader *reader, ident_node *node);
const unsigned char *macro_definition_text(preproc_reader *reader, ident_node *node,
                                           const macro_def *macro);
