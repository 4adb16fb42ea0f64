// The demangler's printer state, shared by the printer of names and templates,
// the printer of declarators and the printer of expressions.
#pragma once

#include "backtrace/demangle-tree.h"

// A template whose arguments template parameters refer to; innermost first.
struct dm_template_scope {
  dm_template_scope *m_next;
  const dm_component *m_template;
};

// A pending declarator piece, printed where the declaration syntax puts it.
struct dm_modifier {
  dm_modifier *m_next;
  const dm_component *m_mod;
  int m_printed;
  dm_template_scope *m_templates;
};

struct dm_component_stack_entry {
  const dm_component *m_node;
  const dm_component_stack_entry *m_parent;
};

struct dm_saved_scope {
  const dm_component *m_node;
  dm_template_scope *m_templates;
};

// Longest output printed; beyond it the print fails rather than let
// substitutions blow a short name up into an enormous text.
enum { DM_OUTPUT_LIMIT = 1 << 20 };
// Node visits allowed for one print, for the same reason: parts that print
// nothing (empty packs) can be reached exponentially often as well.
enum { DM_WORK_LIMIT = 1 << 22 };

struct dm_print_state {
  char m_buf[256];
  size_t m_len;
  char m_last_char;
  dm_sink m_sink;
  void *m_data;
  dm_template_scope *m_templates;
  dm_modifier *m_modifiers;
  int m_failed;
  int m_recursion;
  unsigned m_lambda_count;
  int m_pack_index;
  unsigned long m_flush_count;
  const dm_component_stack_entry *m_component_stack;
  dm_saved_scope *m_saved_scopes;
  int m_next_saved_scope;
  int m_num_saved_scopes;
  dm_template_scope *m_copy_templates;
  int m_next_copy_template;
  int m_num_copy_templates;
  const dm_component *m_current_template;
  size_t m_total;
  unsigned long m_work;
  // Counting walk results.
  int m_count_templates;
  int m_count_refs;
};

void dm_flush(dm_print_state *ps);
void dm_append_char(dm_print_state *ps, char c);
void dm_append_buffer(dm_print_state *ps, const char *text, size_t len);
void dm_append_string(dm_print_state *ps, const char *text);
void dm_append_number(dm_print_state *ps, long n);

void dm_print_component(dm_print_state *ps, int options, const dm_component *node);
void dm_print_component_inner(dm_print_state *ps, int options, const dm_component *node);

const dm_component *dm_lookup_template_argument(dm_print_state *ps, const dm_component *param);
const dm_component *dm_index_template_argument(const dm_component *list, int index);
const dm_component *dm_find_pack(dm_print_state *ps, const dm_component *node);
int dm_pack_length(const dm_component *list);

// Declarators (pointers, references, function and array types...).
constexpr inline int dm_is_declarator_kind(dm_component_kind kind)
{
  switch (kind) {
  case DMC_TYPED_NAME:
  case DMC_RESTRICT:
  case DMC_VOLATILE:
  case DMC_CONST:
  case DMC_RESTRICT_THIS:
  case DMC_VOLATILE_THIS:
  case DMC_CONST_THIS:
  case DMC_REFERENCE_THIS:
  case DMC_RVALUE_REFERENCE_THIS:
  case DMC_EXPLICIT_OBJECT_MEMBER:
  case DMC_TRANSACTION_SAFE:
  case DMC_NOEXCEPT:
  case DMC_THROW_SPEC:
  case DMC_VENDOR_QUALIFIER:
  case DMC_POINTER:
  case DMC_REFERENCE:
  case DMC_RVALUE_REFERENCE:
  case DMC_COMPLEX:
  case DMC_IMAGINARY:
  case DMC_FUNCTION_TYPE:
  case DMC_ARRAY_TYPE:
  case DMC_POINTER_TO_MEMBER:
  case DMC_VECTOR_TYPE:
    return 1;
  default:
    return 0;
  }
}

void dm_print_declarator(dm_print_state *ps, int options, const dm_component *node);
void dm_print_modifier(dm_print_state *ps, int options, const dm_component *node);
void dm_print_modifier_list(dm_print_state *ps, int options, dm_modifier *list, int suffix);
void dm_print_function_type(dm_print_state *ps, int options, const dm_component *node,
                            dm_modifier *list);
void dm_print_array_type(dm_print_state *ps, int options, const dm_component *node,
                         dm_modifier *list);

// Operators, expressions and literals.
constexpr inline int dm_is_expression_kind(dm_component_kind kind)
{
  switch (kind) {
  case DMC_OPERATOR:
  case DMC_EXTENDED_OPERATOR:
  case DMC_CONVERSION:
  case DMC_CAST:
  case DMC_NULLARY:
  case DMC_UNARY:
  case DMC_BINARY:
  case DMC_BINARY_ARGS:
  case DMC_TRINARY:
  case DMC_TRINARY_ARG1:
  case DMC_TRINARY_ARG2:
  case DMC_INITIALIZER_LIST:
  case DMC_LITERAL:
  case DMC_NEGATIVE_LITERAL:
  case DMC_VENDOR_EXPRESSION:
  case DMC_DEFAULT_ARGUMENT:
    return 1;
  default:
    return 0;
  }
}

void dm_print_expression(dm_print_state *ps, int options, const dm_component *node);
void dm_print_subexpression(dm_print_state *ps, int options, const dm_component *node);
