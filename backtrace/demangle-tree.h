// The demangler's parse tree and parsing state, shared by the parser, which
// builds the tree from the mangled text, and the printer, which walks it.
// Nodes and substitution slots come from arrays that one entry call owns.
#pragma once

#include "backtrace/demangle.h"

enum dm_component_kind {
  DMC_NAME,
  DMC_QUALIFIED_NAME,
  DMC_LOCAL_NAME,
  DMC_TYPED_NAME,
  DMC_TEMPLATE,
  DMC_TEMPLATE_PARAM,
  DMC_FUNCTION_PARAM,
  DMC_CTOR,
  DMC_DTOR,
  DMC_VTABLE,
  DMC_VTT,
  DMC_CONSTRUCTION_VTABLE,
  DMC_TYPEINFO,
  DMC_TYPEINFO_NAME,
  DMC_TYPEINFO_FN,
  DMC_THUNK,
  DMC_VIRTUAL_THUNK,
  DMC_COVARIANT_THUNK,
  DMC_JAVA_CLASS,
  DMC_GUARD,
  DMC_TLS_INIT,
  DMC_TLS_WRAPPER,
  DMC_REFERENCE_TEMPORARY,
  DMC_HIDDEN_ALIAS,
  DMC_STD_SUBSTITUTION,
  DMC_RESTRICT,
  DMC_VOLATILE,
  DMC_CONST,
  DMC_RESTRICT_THIS,
  DMC_VOLATILE_THIS,
  DMC_CONST_THIS,
  DMC_REFERENCE_THIS,
  DMC_RVALUE_REFERENCE_THIS,
  DMC_EXPLICIT_OBJECT_MEMBER,
  DMC_VENDOR_QUALIFIER,
  DMC_POINTER,
  DMC_REFERENCE,
  DMC_RVALUE_REFERENCE,
  DMC_COMPLEX,
  DMC_IMAGINARY,
  DMC_BUILTIN_TYPE,
  DMC_VENDOR_TYPE,
  DMC_FUNCTION_TYPE,
  DMC_ARRAY_TYPE,
  DMC_POINTER_TO_MEMBER,
  DMC_VECTOR_TYPE,
  DMC_ARGUMENT_LIST,
  DMC_TEMPLATE_ARGUMENT_LIST,
  DMC_TEMPLATE_PARAM_OBJECT,
  DMC_INITIALIZER_LIST,
  DMC_OPERATOR,
  DMC_EXTENDED_OPERATOR,
  DMC_CAST,
  DMC_CONVERSION,
  DMC_NULLARY,
  DMC_UNARY,
  DMC_BINARY,
  DMC_BINARY_ARGS,
  DMC_TRINARY,
  DMC_TRINARY_ARG1,
  DMC_TRINARY_ARG2,
  DMC_LITERAL,
  DMC_NEGATIVE_LITERAL,
  DMC_VENDOR_EXPRESSION,
  DMC_JAVA_RESOURCE,
  DMC_COMPOUND_NAME,
  DMC_CHARACTER,
  DMC_NUMBER,
  DMC_DECLTYPE,
  DMC_GLOBAL_CONSTRUCTORS,
  DMC_GLOBAL_DESTRUCTORS,
  DMC_LAMBDA,
  DMC_DEFAULT_ARGUMENT,
  DMC_UNNAMED_TYPE,
  DMC_TRANSACTION_CLONE,
  DMC_NON_TRANSACTION_CLONE,
  DMC_PACK_EXPANSION,
  DMC_ABI_TAGGED_NAME,
  DMC_TRANSACTION_SAFE,
  DMC_CLONE,
  DMC_FRIEND,
  DMC_NOEXCEPT,
  DMC_THROW_SPEC,
  DMC_STRUCTURED_BINDING,
  DMC_MODULE_NAME,
  DMC_MODULE_PARTITION,
  DMC_MODULE_ENTITY,
  DMC_MODULE_INIT,
  DMC_TEMPLATE_HEAD,
  DMC_TEMPLATE_TYPE_PARM,
  DMC_TEMPLATE_NON_TYPE_PARM,
  DMC_TEMPLATE_TEMPLATE_PARM,
  DMC_TEMPLATE_PACK_PARM,
  DMC_CONSTRAINTS,
  DMC_EXTENDED_BUILTIN_TYPE,
  DMC_KIND_COUNT
};

// How a literal of a builtin type prints, and whether a lone parameter of
// that type means "no parameters".
enum dm_print_class {
  DM_PRINT_DEFAULT,
  DM_PRINT_INT,
  DM_PRINT_UNSIGNED,
  DM_PRINT_LONG,
  DM_PRINT_UNSIGNED_LONG,
  DM_PRINT_LONG_LONG,
  DM_PRINT_UNSIGNED_LONG_LONG,
  DM_PRINT_BOOL,
  DM_PRINT_FLOAT,
  DM_PRINT_VOID
};

struct dm_builtin_type_info {
  const char *m_name;
  int m_len;
  const char *m_java_name;
  int m_java_len;
  dm_print_class m_print;
};

struct dm_operator_info {
  const char *m_code;
  const char *m_name;
  int m_len;
  int m_args;
};

// Indexed by the type code's letter minus 'a', then the 'D' codes; rows
// without a name are codes that are no builtin type.
enum {
  DM_BUILTIN_DECLTYPE_NULLPTR = 33,
  DM_BUILTIN_FLOAT_N = 34,
  DM_BUILTIN_BFLOAT16 = 35,
  DM_BUILTIN_TYPE_COUNT = 36
};
extern const dm_builtin_type_info dm_builtin_types[DM_BUILTIN_TYPE_COUNT];
// The operator whose two-letter code is C1 C2, or null.
const dm_operator_info *dm_find_operator(char c1, char c2);

// Function-type nesting allowed while parsing, and print recursion allowed.
enum { DM_RECURSION_LIMIT = 2048, DM_PRINT_RECURSION_LIMIT = 1024 };

struct dm_component {
  dm_component_kind m_kind;
  int m_printing;  // prints of this node under way
  int m_visits;    // entries of the counting walk
  union {
    struct {
      const char *m_text;
      int m_len;
    } m_name;
    const dm_operator_info *m_operator;
    struct {
      int m_args;
      dm_component *m_name;
    } m_extended_operator;
    struct {
      int m_kind;
      dm_component *m_name;
    } m_ctor_dtor;
    const dm_builtin_type_info *m_builtin;
    struct {
      const dm_builtin_type_info *m_type;
      short m_width;
      char m_suffix;
    } m_extended_builtin;
    long m_number;
    int m_character;
    struct {
      dm_component *m_sub;
      int m_num;
    } m_sub_num;
    struct {
      dm_component *m_left;
      dm_component *m_right;
    } m_pair;
  } u;
};

inline dm_component *dm_left(const dm_component *c)
{
  return c->u.m_pair.m_left;
}
inline dm_component *dm_right(const dm_component *c)
{
  return c->u.m_pair.m_right;
}

struct dm_parse_state {
  const char *m_start;
  const char *m_end;
  int m_options;
  const char *m_cursor;
  dm_component *m_comps;
  int m_next_comp;
  int m_num_comps;
  dm_component **m_subs;
  int m_next_sub;
  int m_num_subs;
  dm_component *m_last_name;
  int m_is_expression;
  int m_is_conversion;
  int m_unresolved_name_state;
  unsigned m_recursion_level;
  // Nesting of types, expressions, encodings and argument lists being read:
  // bounded whatever the options, so that no input can exhaust the stack.
  unsigned m_depth;
  // Productions entered so far, and how many the text may take: the one
  // backtracking choice could otherwise make the parse time exponential.
  unsigned long m_steps;
  unsigned long m_step_limit;
};

// Sets up a state over `length` characters; the caller then provides
// m_comps (2 x length nodes) and m_subs (length slots).
void dm_init_parse_state(const char *text, int options, size_t length, dm_parse_state *state);

// Reading the text: past the end reads NUL, and reading NUL never advances.
inline char dm_peek(const dm_parse_state *st)
{
  return st->m_cursor < st->m_end ? *st->m_cursor : '\0';
}
inline char dm_peek_next(const dm_parse_state *st)
{
  return st->m_cursor + 1 < st->m_end ? st->m_cursor[1] : '\0';
}
inline void dm_advance(dm_parse_state *st, int n)
{
  while (n-- > 0 && st->m_cursor < st->m_end && *st->m_cursor)
    ++st->m_cursor;
}
inline char dm_next_char(dm_parse_state *st)
{
  char c = dm_peek(st);
  if (c)
    ++st->m_cursor;
  return c;
}
// Consumes `c` when it comes next.
inline int dm_check_char(dm_parse_state *st, char c)
{
  if (c && dm_peek(st) == c) {
    ++st->m_cursor;
    return 1;
  }
  return 0;
}
inline int dm_is_digit(char c)
{
  return c >= '0' && c <= '9';
}
inline int dm_is_lower(char c)
{
  return c >= 'a' && c <= 'z';
}
inline int dm_is_upper(char c)
{
  return c >= 'A' && c <= 'Z';
}

// Node constructors: null when a required child is missing or the node
// array is full.
dm_component *dm_make_component(dm_parse_state *st, dm_component_kind kind, dm_component *left,
                                dm_component *right);
dm_component *dm_make_empty(dm_parse_state *st);
int dm_fill_name(dm_component *node, const char *text, int length);
int dm_fill_extended_operator(dm_component *node, int count, dm_component *name);
int dm_fill_ctor(dm_component *node, int kind, dm_component *name);
int dm_fill_dtor(dm_component *node, int kind, dm_component *name);
dm_component *dm_make_name(dm_parse_state *st, const char *text, int length);
dm_component *dm_make_builtin_type(dm_parse_state *st, const dm_builtin_type_info *row);
dm_component *dm_make_std_substitution(dm_parse_state *st, const char *text, int length);
dm_component *dm_make_operator(dm_parse_state *st, const dm_operator_info *row);
dm_component *dm_make_number_node(dm_parse_state *st, dm_component_kind kind, long number);
dm_component *dm_make_character(dm_parse_state *st, int c);
dm_component *dm_make_sub_num(dm_parse_state *st, dm_component_kind kind, dm_component *sub,
                              int num);
dm_component *dm_make_extended_builtin(dm_parse_state *st, int width, char suffix);

// 1 when the node could be stored as the next substitution.
int dm_add_substitution(dm_parse_state *st, dm_component *node);

struct dm_checkpoint {
  const char *m_cursor;
  int m_next_comp;
  int m_next_sub;
};
void dm_checkpoint_take(const dm_parse_state *st, dm_checkpoint *cp);
void dm_checkpoint_restore(dm_parse_state *st, const dm_checkpoint *cp);

// Shared readers.
int dm_parse_number(dm_parse_state *st);
int dm_parse_compact_number(dm_parse_state *st);  // -1 on failure
// A base-36 sequence number (digits, then upper-case letters) ended by '_':
// "_" is 0 and "<n>_" is n + 1; -1 when malformed or above 32 bits.
long dm_parse_seq_id(dm_parse_state *st);
dm_component *dm_parse_source_name(dm_parse_state *st);
int dm_parse_discriminator(dm_parse_state *st);  // 1 or 0
int dm_parse_call_offset(dm_parse_state *st, char c);
dm_component *dm_parse_ref_qualifier(dm_parse_state *st, dm_component *node);
int dm_next_is_type_qualifier(const dm_parse_state *st);

// Kinds that qualify a function rather than a type.
int dm_is_function_qualifier(dm_component_kind kind);

// Entering and leaving any nested production; 0 when nested too deep or
// when the text has used up its steps.
int dm_enter(dm_parse_state *st);
inline void dm_leave(dm_parse_state *st)
{
  --st->m_depth;
}

// Names, encodings and special names.
dm_component *dm_parse_mangled_name(dm_parse_state *st, int top_level);
dm_component *dm_parse_encoding(dm_parse_state *st, int top_level);
dm_component *dm_parse_name(dm_parse_state *st, int substitutable);
dm_component *dm_parse_prefix(dm_parse_state *st, int substitutable);
dm_component *dm_parse_unqualified_name(dm_parse_state *st, dm_component *scope,
                                        dm_component *module);
int dm_parse_module_names(dm_parse_state *st, dm_component **module);
dm_component *dm_parse_substitution(dm_parse_state *st, int in_prefix);
dm_component *dm_parse_special_name(dm_parse_state *st);

// Types, template arguments and expressions.
dm_component *dm_parse_type(dm_parse_state *st);
dm_component **dm_parse_cv_qualifiers(dm_parse_state *st, dm_component **pret, int member_fn);
dm_component *dm_parse_function_type(dm_parse_state *st);
dm_component *dm_parse_bare_function_type(dm_parse_state *st, int has_return_type);
dm_component *dm_parse_parameter_list(dm_parse_state *st);
dm_component *dm_parse_template_param(dm_parse_state *st);
dm_component *dm_parse_template_args(dm_parse_state *st);
dm_component *dm_parse_template_arg(dm_parse_state *st);
dm_component *dm_parse_template_head(dm_parse_state *st, int *bad);
dm_component *dm_parse_template_parm_decl(dm_parse_state *st, int *bad);
dm_component *dm_parse_literal(dm_parse_state *st);
dm_component *dm_parse_operator_name(dm_parse_state *st);
dm_component *dm_parse_expression(dm_parse_state *st);
dm_component *dm_parse_expression_list(dm_parse_state *st, char terminator);
dm_component *dm_parse_decltype(dm_parse_state *st);
