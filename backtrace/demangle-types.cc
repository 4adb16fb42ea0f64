// The half of the demangler's parser that reads types (qualifiers, function,
// array, pointer-to-member and vector types, builtins), template parameters
// and arguments, template heads, literals and expressions.
#include "backtrace/demangle-tree.h"

#include <cstring>

namespace {

// Nonzero only when op is a plain operator node whose code equals code; a null op, a cast or an
// extended operator all give 0.
int is_code(const dm_component *op, const char *code)
{
  return op && op->m_kind == DMC_OPERATOR && strcmp(op->u.m_operator->m_code, code) == 0;
}

// Pairs a mangled cv letter with the node kind it gets on an ordinary type and the _THIS kind it
// gets when it qualifies a member function.
struct qualifier_code {
  char m_code;
  dm_component_kind m_plain;
  dm_component_kind m_member;
};
// Used to build each qualifier node, and afterwards by dm_parse_cv_qualifiers to turn plain kinds
// into member kinds in place.
const qualifier_code qualifier_codes[] = {
    {'r', DMC_RESTRICT, DMC_RESTRICT_THIS},
    {'V', DMC_VOLATILE, DMC_VOLATILE_THIS},
    {'K', DMC_CONST, DMC_CONST_THIS},
};

// One 'D' qualifier: transaction_safe, noexcept or a throw specification.
dm_component *parse_d_qualifier(dm_parse_state *st)
{
  // The caller has only peeked at the 'D', so it is skipped here; dm_next_char then consumes the
  // letter that picks the form.
  dm_advance(st, 1);
  switch (dm_next_char(st)) {
  case 'x':
    return dm_make_component(st, DMC_TRANSACTION_SAFE, nullptr, nullptr);
  case 'o':
    return dm_make_component(st, DMC_NOEXCEPT, nullptr, nullptr);
  // The computed noexcept form keeps its expression as the right child, while the plain 'o' form
  // leaves it null; both must end with 'E'.
  case 'O': {
    dm_component *expr = dm_parse_expression(st);
    if (!expr || !dm_check_char(st, 'E'))
      return nullptr;
    return dm_make_component(st, DMC_NOEXCEPT, nullptr, expr);
  }
  case 'w': {
    dm_component *types = dm_parse_parameter_list(st);
    if (!types || !dm_check_char(st, 'E'))
      return nullptr;
    return dm_make_component(st, DMC_THROW_SPEC, nullptr, types);
  }
  // An unknown letter returns null, which makes dm_parse_cv_qualifiers fail the whole qualifier
  // chain.
  default:
    return nullptr;
  }
}

dm_component *parse_qualified_type(dm_parse_state *st)
{
  dm_component *ret = nullptr;
  // ret becomes the outermost qualifier and pret the empty left slot of the innermost one, where
  // the qualified type is stored next.
  dm_component **pret = dm_parse_cv_qualifiers(st, &ret, 0);
  if (!pret)
    return nullptr;
  *pret = dm_peek(st) == 'F' ? dm_parse_function_type(st) : dm_parse_type(st);
  if (!*pret)
    return nullptr;
  dm_component_kind k = (*pret)->m_kind;
  // Example "KF...RE": K becomes CONST_THIS and the function type comes back as
  // REFERENCE_THIS(func). After the swap the tree is REFERENCE_THIS(CONST_THIS(func)), so the '&'
  // prints after "const".
  if (k == DMC_REFERENCE_THIS || k == DMC_RVALUE_REFERENCE_THIS) {
    // The ref-qualifier of a function type prints after its cv-qualifiers.
    dm_component *ref = *pret;
    *pret = dm_left(ref);
    ref->u.m_pair.m_left = ret;
    ret = ref;
  }
  // The whole qualified type, after the swap, is one substitution candidate; if it cannot be
  // recorded, the parse fails.
  return dm_add_substitution(st, ret) ? ret : nullptr;
}

dm_component *parse_array_type(dm_parse_state *st)
{
  dm_advance(st, 1);  // 'A'
  dm_component *dim = nullptr;
  char c = dm_peek(st);
  // A run of digits is kept as its text, not as a number. For example, "A10_i" gives dimension
  // "10" and element type int. A '_' straight after 'A' leaves the dimension null.
  if (dm_is_digit(c)) {
    const char *start = st->m_cursor;
    while (dm_is_digit(dm_peek(st)))
      dm_advance(st, 1);
    dim = dm_make_name(st, start, (int)(st->m_cursor - start));
    if (!dim)
      return nullptr;
  } else if (c != '_') {
    dim = dm_parse_expression(st);
    if (!dim)
      return nullptr;
  }
  // The '_' ends every dimension form, including the empty one.
  if (!dm_check_char(st, '_'))
    return nullptr;
  return dm_make_component(st, DMC_ARRAY_TYPE, dim, dm_parse_type(st));
}

dm_component *parse_pointer_to_member(dm_parse_state *st)
{
  dm_advance(st, 1);  // 'M'
  // The class type comes first and the member type second; a missing class stops before the member
  // type is read.
  dm_component *cls = dm_parse_type(st);
  if (!cls)
    return nullptr;
  return dm_make_component(st, DMC_POINTER_TO_MEMBER, cls, dm_parse_type(st));
}

dm_component *parse_vector_type(dm_parse_state *st)
{
  dm_component *dim;
  // The caller has consumed "Dv". "Dv4_f" takes the number path, while "Dv_" followed by an
  // expression and '_' takes the expression path.
  if (dm_check_char(st, '_'))
    dim = dm_parse_expression(st);
  else
    dim = dm_make_number_node(st, DMC_NUMBER, dm_parse_number(st));
  if (!dim || !dm_check_char(st, '_'))
    return nullptr;
  return dm_make_component(st, DMC_VECTOR_TYPE, dim, dm_parse_type(st));
}

dm_component *parse_template_param_type(dm_parse_state *st)
{
  dm_component *param = dm_parse_template_param(st);
  if (!param || dm_peek(st) != 'I')
    return param;
  // Outside a conversion, the bare parameter is recorded first and the 'I' consumed;
  // parse_type_core then records the whole template as a further candidate.
  if (!st->m_is_conversion) {
    if (!dm_add_substitution(st, param))
      return nullptr;
    dm_advance(st, 1);
    return dm_make_component(st, DMC_TEMPLATE, param, dm_parse_template_args(st));
  }
  // In a conversion operator's type the arguments may belong to the name
  // around it: keep them only when a second list follows.
  dm_checkpoint cp;
  // The checkpoint is taken before param is recorded, so restoring it drops both that candidate
  // and the consumed list. The caller then finds the 'I' and reads the arguments itself.
  dm_checkpoint_take(st, &cp);
  if (!dm_add_substitution(st, param))
    return nullptr;
  dm_advance(st, 1);
  dm_component *args = dm_parse_template_args(st);
  if (args && dm_peek(st) == 'I')
    return dm_make_component(st, DMC_TEMPLATE, param, args);
  dm_checkpoint_restore(st, &cp);
  return param;
}

// "Ts", "Tu" or "Te" and a name: a name written with its class-key, struct,
// union or enum.
int is_elaborated_type(const dm_parse_state *st)
{
  // Only the letter after the peeked 'T' is checked; the caller has already seen the 'T'.
  char n = dm_peek_next(st);
  return n == 's' || n == 'u' || n == 'e';
}

dm_component *parse_elaborated_type(dm_parse_state *st)
{
  // Each key keeps its trailing space so that it prints straight before the name; the sizeof minus
  // one drops the terminator.
  static const char struct_key[] = "struct ", union_key[] = "union ", enum_key[] = "enum ";
  char n = dm_peek_next(st);
  // Skips "Ts", "Tu" or "Te".
  dm_advance(st, 2);
  dm_component *key = n == 's'   ? dm_make_name(st, struct_key, (int)sizeof struct_key - 1)
                      : n == 'u' ? dm_make_name(st, union_key, (int)sizeof union_key - 1)
                                 : dm_make_name(st, enum_key, (int)sizeof enum_key - 1);
  // The whole type is the candidate for substitution, not the name alone.
  dm_component *ret = dm_make_component(st, DMC_COMPOUND_NAME, key, dm_parse_name(st, 0));
  return dm_add_substitution(st, ret) ? ret : nullptr;
}

// "D" types; *substitutable tells whether the result is a candidate.
dm_component *parse_d_type(dm_parse_state *st, int *substitutable)
{
  // A letter's position in this string picks a table entry after the first 26, which
  // parse_type_core indexes by lowercase letter. For example, "Di" finds 'i' at position 6 and
  // gives entry 32.
  static const char builtin_codes[] = "fdehusin";
  char c = dm_peek_next(st);
  // Nothing is consumed here, because dm_parse_decltype skips the two letters itself.
  if (c == 'T' || c == 't')
    return dm_parse_decltype(st);
  dm_advance(st, 2);
  if (c == 'p')
    return dm_make_component(st, DMC_PACK_EXPANSION, dm_parse_type(st), nullptr);
  if (c == 'v')
    return parse_vector_type(st);
  *substitutable = 0;
  if (c == 'a') {
    static const char text[] = "auto";
    return dm_make_name(st, text, (int)sizeof text - 1);
  }
  if (c == 'c') {
    static const char text[] = "decltype(auto)";
    return dm_make_name(st, text, (int)sizeof text - 1);
  }
  if (c == 'F') {
    // "DF16b" is the only accepted 'b' form. After the width, 'x' or '_' gives an extended float,
    // and the 'x' is passed on as a flag.
    int width = dm_parse_number(st);
    char s = dm_next_char(st);
    if (s == 'b')
      return width == 16 ? dm_make_builtin_type(st, &dm_builtin_types[DM_BUILTIN_BFLOAT16])
                         : nullptr;
    if (s != 'x' && s != '_')
      return nullptr;
    return dm_make_extended_builtin(st, width, s == 'x' ? 'x' : '\0');
  }
  // c is checked first because strchr with '\0' would match the string's terminator and index past
  // the eight codes.
  const char *at = c ? strchr(builtin_codes, c) : nullptr;
  if (!at)
    return nullptr;
  return dm_make_builtin_type(st, &dm_builtin_types[26 + (at - builtin_codes)]);
}

dm_component *parse_type_core(dm_parse_state *st)
{
  if (dm_next_is_type_qualifier(st))
    return parse_qualified_type(st);
  char c = dm_peek(st);
  // A lowercase letter with a named table entry is a one-letter builtin and is never a
  // substitution candidate. 'u' starts a vendor type instead, and letters without a name fall
  // through to dm_parse_name.
  if (dm_is_lower(c) && c != 'u' && dm_builtin_types[c - 'a'].m_name) {
    dm_advance(st, 1);
    return dm_make_builtin_type(st, &dm_builtin_types[c - 'a']);
  }
  dm_component *ret;
  // Only parse_d_type can clear this flag.
  int substitutable = 1;
  switch (c) {
  case 'u':
    dm_advance(st, 1);
    ret = dm_make_component(st, DMC_VENDOR_TYPE, dm_parse_source_name(st), nullptr);
    break;
  case 'F':
    ret = dm_parse_function_type(st);
    break;
  case 'A':
    ret = parse_array_type(st);
    break;
  case 'M':
    ret = parse_pointer_to_member(st);
    break;
  case 'T':
    if (is_elaborated_type(st))
      return parse_elaborated_type(st);
    ret = parse_template_param_type(st);
    break;
  case 'O':
  case 'P':
  case 'R':
  case 'C':
  case 'G': {
    static const char codes[] = "OPRCG";
    static const dm_component_kind kinds[] = {DMC_RVALUE_REFERENCE, DMC_POINTER, DMC_REFERENCE,
                                              DMC_COMPLEX, DMC_IMAGINARY};
    dm_advance(st, 1);
    // The letter's position in codes picks the kind at the same position. For example, 'R' sits at
    // index 2 and gives DMC_REFERENCE.
    ret = dm_make_component(st, kinds[strchr(codes, c) - codes], dm_parse_type(st), nullptr);
    break;
  }
  case 'U': {
    dm_advance(st, 1);
    dm_component *name = dm_parse_source_name(st);
    if (name && dm_check_char(st, 'I'))
      name = dm_make_component(st, DMC_TEMPLATE, name, dm_parse_template_args(st));
    if (!name)
      return nullptr;
    // Qualifiers that follow belong to the same set: only the type with all
    // of them applied is a candidate, not the one without this qualifier.
    int same_set = dm_next_is_type_qualifier(st) || dm_peek(st) == 'U';
    dm_component *type = dm_parse_type(st);
    // If the inner type was the last candidate recorded, it is popped, so only the
    // vendor-qualified type added below counts.
    if (type && same_set && st->m_next_sub > 0 && st->m_subs[st->m_next_sub - 1] == type)
      --st->m_next_sub;
    ret = dm_make_component(st, DMC_VENDOR_QUALIFIER, type, name);
    break;
  }
  case 'D':
    ret = parse_d_type(st, &substitutable);
    break;
  default:
    // Names are returned straight away and are not recorded here.
    return dm_parse_name(st, 1);
  }
  if (ret && substitutable && !dm_add_substitution(st, ret))
    return nullptr;
  return ret;
}

// Code, operand count and kind of an operator node; 0 operands and null
// code for what is no operator of an expression.
struct operator_shape {
  // An empty string for extended operators and casts, so none of the code comparisons in
  // parse_binary or parse_trinary match.
  const char *m_code;
  // Operand count; -1 together with a null code marks a node that is not an operator.
  int m_args;
};

// A cast always counts as one operand, and an extended operator takes its count from the node.
operator_shape shape_of(const dm_component *op)
{
  switch (op->m_kind) {
  case DMC_OPERATOR:
    return {op->u.m_operator->m_code, op->u.m_operator->m_args};
  case DMC_EXTENDED_OPERATOR:
    return {"", op->u.m_extended_operator.m_args};
  case DMC_CAST:
    return {"", 1};
  default:
    return {nullptr, -1};
  }
}

dm_component *parse_unresolved_name(dm_parse_state *st)
{
  dm_advance(st, 2);  // "sr"
  dm_component *scope;
  char c = dm_peek(st);
  // On a first pass (state nonzero), a scope that starts like a prefix is read as one. The state
  // is set to -1 so that demangle_to_sink can retry with state 0 and read it as a type.
  if (st->m_unresolved_name_state != 0 &&
      (dm_is_digit(c) || c == 'C' || c == 'L' || c == 'U' || dm_is_lower(c))) {
    st->m_unresolved_name_state = -1;
    scope = dm_parse_prefix(st, 0);
    // The closing 'E' is optional; its result is ignored.
    dm_check_char(st, 'E');
  } else {
    scope = dm_parse_type(st);
  }
  if (!scope)
    return nullptr;
  dm_component *name = dm_parse_unqualified_name(st, scope, nullptr);
  // An optional template argument list wraps the name.
  if (name && dm_check_char(st, 'I'))
    name = dm_make_component(st, DMC_TEMPLATE, name, dm_parse_template_args(st));
  return name;
}

// "fL", a number, then "p": a parameter of an enclosing function's
// declaration. An operator name, which follows "fL" in a fold, has no digit.
int is_outer_function_param(const dm_parse_state *st)
{
  // The length check keeps the third character from being read past the end of the text.
  return dm_peek(st) == 'f' && dm_peek_next(st) == 'L' && st->m_cursor + 2 < st->m_end &&
         dm_is_digit(st->m_cursor[2]);
}

dm_component *parse_function_param(dm_parse_state *st)
{
  if (is_outer_function_param(st)) {
    // The nesting level does not show in the printed name.
    dm_advance(st, 2);
    if (dm_parse_number(st) < 0 || !dm_check_char(st, 'p'))
      return nullptr;
  } else {
    dm_advance(st, 2);  // "fp"
    // "fpT" gives number 0. Every other parameter gets its compact number plus one, so 0 stays
    // reserved for it.
    if (dm_check_char(st, 'T'))
      return dm_make_number_node(st, DMC_FUNCTION_PARAM, 0);
  }
  // The parameter's top-level qualifiers do not show either.
  while (dm_peek(st) == 'r' || dm_peek(st) == 'V' || dm_peek(st) == 'K')
    dm_advance(st, 1);
  int num = dm_parse_compact_number(st);
  // The largest int is refused so that the +1 below cannot overflow.
  if (num < 0 || num == 0x7fffffff)
    return nullptr;
  return dm_make_number_node(st, DMC_FUNCTION_PARAM, num + 1);
}

dm_component *parse_unary_operand(dm_parse_state *st, dm_component *op)
{
  // "pp" and "mm" are postfix unless a '_' follows, which marks the prefix form.
  int postfix = is_code(op, "pp") || is_code(op, "mm");
  if (postfix && dm_check_char(st, '_'))
    postfix = 0;
  dm_component *operand;
  // A cast followed by '_' takes an expression list ended by 'E', and "sP" takes a template
  // argument list.
  if (op->m_kind == DMC_CAST && dm_check_char(st, '_'))
    operand = dm_parse_expression_list(st, 'E');
  else if (is_code(op, "sP"))
    operand = dm_parse_template_args(st);
  else
    operand = dm_parse_expression(st);
  if (postfix)
    operand = dm_make_component(st, DMC_BINARY_ARGS, operand, operand);
  return operand;
}

dm_component *parse_binary(dm_parse_state *st, dm_component *op, const char *code)
{
  dm_component *left;
  // The four named casts read a type first, codes starting with 'f' read a fold's operator, and
  // "di" reads a name.
  if (!strcmp(code, "dc") || !strcmp(code, "sc") || !strcmp(code, "cc") || !strcmp(code, "rc"))
    left = dm_parse_type(st);
  else if (code[0] == 'f')
    left = dm_parse_operator_name(st);
  else if (!strcmp(code, "di"))
    left = dm_parse_unqualified_name(st, nullptr, nullptr);
  else
    left = dm_parse_expression(st);
  if (!left)
    return nullptr;
  dm_component *right;
  // A call's arguments run to 'E'. For "dt" and "pt", the member is a name with optional
  // arguments, unless "gs" or "sr" starts an expression.
  if (!strcmp(code, "cl")) {
    right = dm_parse_expression_list(st, 'E');
  } else if (!strcmp(code, "dt") || !strcmp(code, "pt")) {
    char c = dm_peek(st), n = c ? dm_peek_next(st) : '\0';
    if ((c == 'g' && n == 's') || (c == 's' && n == 'r')) {
      right = dm_parse_expression(st);
    } else {
      right = dm_parse_unqualified_name(st, nullptr, nullptr);
      if (right && dm_check_char(st, 'I'))
        right = dm_make_component(st, DMC_TEMPLATE, right, dm_parse_template_args(st));
    }
  } else {
    right = dm_parse_expression(st);
  }
  // The result is BINARY(op, BINARY_ARGS(left, right)).
  return dm_make_component(st, DMC_BINARY, op, dm_make_component(st, DMC_BINARY_ARGS, left, right));
}

dm_component *parse_trinary(dm_parse_state *st, dm_component *op, const char *code)
{
  dm_component *first, *second, *third;
  // "qu" and "dX" take three expressions, and a fold takes an operator and two expressions. Only
  // the last one is checked for null.
  if (!strcmp(code, "qu") || !strcmp(code, "dX")) {
    first = dm_parse_expression(st);
    second = dm_parse_expression(st);
    third = dm_parse_expression(st);
    if (!third)
      return nullptr;
  } else if (code[0] == 'f') {
    first = dm_parse_operator_name(st);
    second = dm_parse_expression(st);
    third = dm_parse_expression(st);
    if (!third)
      return nullptr;
  } else if (!strcmp(code, "nw") || !strcmp(code, "na")) {
    // For new, the placement list runs to '_' and the type follows. The initializer is then absent
    // ('E'), a "pi" list ended by 'E', or an "il" list.
    first = dm_parse_expression_list(st, '_');
    second = dm_parse_type(st);
    char c = dm_peek(st), n = c ? dm_peek_next(st) : '\0';
    if (c == 'E') {
      dm_advance(st, 1);
      third = nullptr;
    } else if (c == 'p' && n == 'i') {
      dm_advance(st, 2);
      third = dm_parse_expression_list(st, 'E');
      if (!third)
        return nullptr;
    } else if (c == 'i' && n == 'l') {
      // "il" is not consumed here because parse_expression_core reads it itself.
      third = dm_parse_expression(st);
      if (!third)
        return nullptr;
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  // The result is TRINARY(op, ARG1(first, ARG2(second, third))).
  dm_component *arg2 = dm_make_component(st, DMC_TRINARY_ARG2, second, third);
  return dm_make_component(st, DMC_TRINARY, op,
                           dm_make_component(st, DMC_TRINARY_ARG1, first, arg2));
}

dm_component *parse_operator_expression(dm_parse_state *st)
{
  dm_component *op = dm_parse_operator_name(st);
  if (!op)
    return nullptr;
  // "st" is handled before shape_of because its operand is a type, not an expression.
  if (is_code(op, "st"))
    return dm_make_component(st, DMC_UNARY, op, dm_parse_type(st));
  operator_shape shape = shape_of(op);
  if (!shape.m_code)
    return nullptr;
  // Extended operators are accepted only with zero or one operand.
  if (op->m_kind == DMC_EXTENDED_OPERATOR && shape.m_args > 1)
    return nullptr;
  switch (shape.m_args) {
  case 0:
    return dm_make_component(st, DMC_NULLARY, op, nullptr);
  case 1:
    return dm_make_component(st, DMC_UNARY, op, parse_unary_operand(st, op));
  case 2:
    return parse_binary(st, op, shape.m_code);
  case 3:
    return parse_trinary(st, op, shape.m_code);
  default:
    return nullptr;
  }
}

dm_component *parse_expression_core(dm_parse_state *st)
{
  char c = dm_peek(st);
  // n is read only when c is nonzero, so the peek never runs past the end.
  char n = c ? dm_peek_next(st) : '\0';
  if (c == 'L')
    return dm_parse_literal(st);
  if (c == 'T')
    return dm_parse_template_param(st);
  if (c == 's' && n == 'r')
    return parse_unresolved_name(st);
  if (c == 's' && n == 'p') {
    dm_advance(st, 2);
    return dm_make_component(st, DMC_PACK_EXPANSION, dm_parse_expression(st), nullptr);
  }
  if (c == 'f' && (n == 'p' || is_outer_function_param(st)))
    return parse_function_param(st);
  // A digit starts a source name. "on" is skipped and the operator name after it is read as an
  // unqualified name.
  if (dm_is_digit(c) || (c == 'o' && n == 'n')) {
    if (c == 'o')
      dm_advance(st, 2);
    dm_component *name = dm_parse_unqualified_name(st, nullptr, nullptr);
    if (name && dm_check_char(st, 'I'))
      name = dm_make_component(st, DMC_TEMPLATE, name, dm_parse_template_args(st));
    return name;
  }
  if ((c == 'i' || c == 't') && n == 'l') {
    dm_advance(st, 2);
    dm_component *type = nullptr;
    // "tl" needs a type before the list and "il" has none; at least two characters must remain
    // after that.
    if (c == 't' && !(type = dm_parse_type(st)))
      return nullptr;
    if (st->m_end - st->m_cursor < 2)
      return nullptr;
    return dm_make_component(st, DMC_INITIALIZER_LIST, type, dm_parse_expression_list(st, 'E'));
  }
  if (c == 'u') {
    dm_advance(st, 1);
    dm_component *name = dm_parse_source_name(st);
    if (!name)
      return nullptr;
    // The caller has not consumed an 'I' here, so the argument list is read from the current
    // position.
    return dm_make_component(st, DMC_VENDOR_EXPRESSION, name, dm_parse_template_args(st));
  }
  return parse_operator_expression(st);
}

}  // namespace

dm_component **dm_parse_cv_qualifiers(dm_parse_state *st, dm_component **pret, int member_fn)
{
  // Qualifiers are chained through left slots in mangled order. For example, "rVK" gives RESTRICT
  // over VOLATILE over CONST, and the returned slot is CONST's left.
  dm_component **pstart = pret;
  while (dm_next_is_type_qualifier(st)) {
    char c = dm_peek(st);
    if (c == 'D') {
      *pret = parse_d_qualifier(st);
    } else {
      dm_advance(st, 1);
      for (const qualifier_code &q : qualifier_codes)
        if (q.m_code == c)
          *pret = dm_make_component(st, member_fn ? q.m_member : q.m_plain, nullptr, nullptr);
    }
    if (!*pret)
      return nullptr;
    pret = &(*pret)->u.m_pair.m_left;
  }
  // A plain chain directly before an 'F' qualifies the function type itself, so each node from
  // pstart down to pret is turned into its _THIS kind.
  if (!member_fn && dm_peek(st) == 'F') {
    // Qualifiers before a function type apply to the object.
    for (dm_component **p = pstart; p != pret; p = &(*p)->u.m_pair.m_left) {
      for (const qualifier_code &q : qualifier_codes)
        if ((*p)->m_kind == q.m_plain)
          (*p)->m_kind = q.m_member;
    }
  }
  return pret;
}

dm_component *dm_parse_type(dm_parse_state *st)
{
  // If dm_enter refuses, nothing is consumed; dm_leave follows the core call on every path so the
  // pair stays balanced.
  if (!dm_enter(st))
    return nullptr;
  dm_component *ret = parse_type_core(st);
  dm_leave(st);
  return ret;
}

dm_component *dm_parse_decltype(dm_parse_state *st)
{
  dm_advance(st, 2);  // "DT" or "Dt"
  dm_component *expr = dm_parse_expression(st);
  if (!expr || !dm_check_char(st, 'E'))
    return nullptr;
  return dm_make_component(st, DMC_DECLTYPE, expr, nullptr);
}

dm_component *dm_parse_function_type(dm_parse_state *st)
{
  // This has its own recursion counter unless the limit is lifted, and the counter is lowered
  // again on every path that raised it.
  int limited = !(st->m_options & DEMANGLE_NO_RECURSE_LIMIT);
  if (limited) {
    if (st->m_recursion_level > DM_RECURSION_LIMIT)
      return nullptr;
    ++st->m_recursion_level;
  }
  dm_component *ret = nullptr;
  if (dm_check_char(st, 'F')) {
    // An optional 'Y' is skipped and not recorded.
    dm_check_char(st, 'Y');
    ret = dm_parse_bare_function_type(st, 1);
    if (ret)
      ret = dm_parse_ref_qualifier(st, ret);
    if (!dm_check_char(st, 'E'))
      ret = nullptr;
  }
  if (limited)
    --st->m_recursion_level;
  return ret;
}

dm_component *dm_parse_bare_function_type(dm_parse_state *st, int has_return_type)
{
  // A leading 'J' forces a return type even when the caller asked for none.
  if (dm_check_char(st, 'J'))
    has_return_type = 1;
  dm_component *ret_type = nullptr;
  if (has_return_type && !(ret_type = dm_parse_type(st)))
    return nullptr;
  dm_component *params = dm_parse_parameter_list(st);
  if (!params)
    return nullptr;
  return dm_make_component(st, DMC_FUNCTION_TYPE, ret_type, params);
}

dm_component *dm_parse_parameter_list(dm_parse_state *st)
{
  dm_component *list = nullptr;
  dm_component **tail = &list;
  for (;;) {
    char c = dm_peek(st);
    // The list also stops before 'R' or 'O' followed by 'E', which is the ref-qualifier that
    // dm_parse_ref_qualifier reads after the parameters.
    if (c == '\0' || c == 'E' || c == '.' || c == 'Q')
      break;
    if ((c == 'R' || c == 'O') && dm_peek_next(st) == 'E')
      break;
    dm_component *type = dm_parse_type(st);
    if (!type)
      return nullptr;
    *tail = dm_make_component(st, DMC_ARGUMENT_LIST, type, nullptr);
    if (!*tail)
      return nullptr;
    tail = &(*tail)->u.m_pair.m_right;
  }
  // An empty list fails the parse.
  if (!list)
    return nullptr;
  // (void) is the empty parameter list.
  dm_component *only = dm_left(list);
  // A single void parameter becomes a list node with a null left child.
  if (!dm_right(list) && only->m_kind == DMC_BUILTIN_TYPE &&
      only->u.m_builtin->m_print == DM_PRINT_VOID)
    list->u.m_pair.m_left = nullptr;
  return list;
}

dm_component *dm_parse_template_param(dm_parse_state *st)
{
  if (!dm_check_char(st, 'T'))
    return nullptr;
  int num = dm_parse_compact_number(st);
  if (num < 0)
    return nullptr;
  return dm_make_number_node(st, DMC_TEMPLATE_PARAM, num);
}

static dm_component *parse_template_args_core(dm_parse_state *st)
{
  // The caller has consumed the 'I'; "IE" gives an empty list node.
  if (dm_check_char(st, 'E'))
    return dm_make_component(st, DMC_TEMPLATE_ARGUMENT_LIST, nullptr, nullptr);
  dm_component *list = nullptr;
  dm_component **tail = &list;
  for (;;) {
    dm_component *arg = dm_parse_template_arg(st);
    if (!arg)
      return nullptr;
    *tail = dm_make_component(st, DMC_TEMPLATE_ARGUMENT_LIST, arg, nullptr);
    if (!*tail)
      return nullptr;
    tail = &(*tail)->u.m_pair.m_right;
    char c = dm_peek(st);
    if (c == 'E' || c == 'Q')
      break;
  }
  // A 'Q' wraps the list with its constraint expression as CONSTRAINTS(list, expr). Either way,
  // the list must end with 'E'.
  if (dm_check_char(st, 'Q'))
    list = dm_make_component(st, DMC_CONSTRAINTS, list, dm_parse_expression(st));
  return list && dm_check_char(st, 'E') ? list : nullptr;
}

dm_component *dm_parse_template_args(dm_parse_state *st)
{
  if (!dm_enter(st))
    return nullptr;
  // A constructor after a template-id takes the template's name, not one
  // from inside its arguments.
  dm_component *hold_last = st->m_last_name;
  dm_component *list = parse_template_args_core(st);
  // m_last_name is restored only on success; a failed list leaves it as the arguments set it.
  if (list)
    st->m_last_name = hold_last;
  dm_leave(st);
  return list;
}

dm_component *dm_parse_template_arg(dm_parse_state *st)
{
  switch (dm_peek(st)) {
  // "X" holds an expression ended by 'E'. 'I' and 'J' hold a nested argument pack, which
  // dm_parse_template_args reads after the letter.
  case 'X': {
    dm_advance(st, 1);
    dm_component *expr = dm_parse_expression(st);
    return expr && dm_check_char(st, 'E') ? expr : nullptr;
  }
  case 'L':
    return dm_parse_literal(st);
  case 'I':
  case 'J':
    dm_advance(st, 1);
    return dm_parse_template_args(st);
  default:
    return dm_parse_type(st);
  }
}

dm_component *dm_parse_literal(dm_parse_state *st)
{
  if (!dm_check_char(st, 'L'))
    return nullptr;
  char c = dm_peek(st);
  // A name encoded in a literal is parsed by dm_parse_mangled_name and must be followed by 'E'.
  if (c == '_' || c == 'Z') {
    dm_component *name = dm_parse_mangled_name(st, 0);
    return name && dm_check_char(st, 'E') ? name : nullptr;
  }
  dm_component *type = dm_parse_type(st);
  if (!type)
    return nullptr;
  // A literal whose type is decltype(nullptr) and which has no value returns the type node itself.
  if (type->m_kind == DMC_BUILTIN_TYPE &&
      type->u.m_builtin == &dm_builtin_types[DM_BUILTIN_DECLTYPE_NULLPTR] && dm_check_char(st, 'E'))
    return type;
  // The value text is kept verbatim up to 'E'. For example, "Li5E" gives LITERAL(int, "5"), and
  // "Lin3E" gives NEGATIVE_LITERAL(int, "3").
  dm_component_kind kind = dm_check_char(st, 'n') ? DMC_NEGATIVE_LITERAL : DMC_LITERAL;
  const char *start = st->m_cursor;
  for (char v = dm_peek(st); v != 'E'; v = dm_peek(st)) {
    if (v == '\0')
      return nullptr;
    dm_advance(st, 1);
  }
  dm_component *value = dm_make_name(st, start, (int)(st->m_cursor - start));
  dm_component *ret = dm_make_component(st, kind, type, value);
  return ret && dm_check_char(st, 'E') ? ret : nullptr;
}

dm_component *dm_parse_template_head(dm_parse_state *st, int *bad)
{
  dm_component *first = nullptr;
  dm_component **tail = &first;
  // Declarations are chained through their right slots until one returns null. The caller must
  // pass *bad as 0, because only failures set it.
  while (dm_component *parm = dm_parse_template_parm_decl(st, bad)) {
    *tail = parm;
    tail = &parm->u.m_pair.m_right;
  }
  if (*bad || !first)
    return nullptr;
  dm_component *head = dm_make_component(st, DMC_TEMPLATE_HEAD, first, nullptr);
  if (!head)
    *bad = 1;
  return head;
}

dm_component *dm_parse_template_parm_decl(dm_parse_state *st, int *bad)
{
  // A non-'T' or an unknown second letter returns null without consuming anything or setting *bad,
  // which ends the head normally.
  if (dm_peek(st) != 'T')
    return nullptr;
  dm_component *ret = nullptr;
  switch (dm_peek_next(st)) {
  case 'y':
    dm_advance(st, 2);
    ret = dm_make_component(st, DMC_TEMPLATE_TYPE_PARM, nullptr, nullptr);
    break;
  case 'n':
    dm_advance(st, 2);
    ret = dm_make_component(st, DMC_TEMPLATE_NON_TYPE_PARM, dm_parse_type(st), nullptr);
    break;
  // A template template parameter holds a nested head that must be closed by 'E'.
  case 't': {
    dm_advance(st, 2);
    dm_component *head = dm_parse_template_head(st, bad);
    if (head && dm_check_char(st, 'E'))
      ret = dm_make_component(st, DMC_TEMPLATE_TEMPLATE_PARM, head, nullptr);
    break;
  }
  case 'p':
    dm_advance(st, 2);
    ret = dm_make_component(st, DMC_TEMPLATE_PACK_PARM, dm_parse_template_parm_decl(st, bad),
                            nullptr);
    break;
  default:
    return nullptr;
  }
  // Any recognised form that fails to build marks the whole head bad.
  if (!ret)
    *bad = 1;
  return ret;
}

dm_component *dm_parse_operator_name(dm_parse_state *st)
{
  // Two characters are always consumed; the second is read only if the first is not the end.
  char c1 = dm_next_char(st);
  char c2 = c1 ? dm_next_char(st) : '\0';
  // "v" and a digit form an extended operator; the digit is its operand count and a source name
  // follows.
  if (c1 == 'v' && dm_is_digit(c2)) {
    dm_component *node = dm_make_empty(st);
    return dm_fill_extended_operator(node, c2 - '0', dm_parse_source_name(st)) ? node : nullptr;
  }
  if (c1 == 'c' && c2 == 'v') {
    int hold = st->m_is_conversion;
    // Inside an expression, "cv" builds a cast, and elsewhere it builds a conversion operator. The
    // flag is set only while the type is read and is then restored.
    st->m_is_conversion = !st->m_is_expression;
    int conversion = st->m_is_conversion;
    dm_component *type = dm_parse_type(st);
    st->m_is_conversion = hold;
    return dm_make_component(st, conversion ? DMC_CONVERSION : DMC_CAST, type, nullptr);
  }
  const dm_operator_info *row = dm_find_operator(c1, c2);
  return row ? dm_make_operator(st, row) : nullptr;
}

dm_component *dm_parse_expression(dm_parse_state *st)
{
  if (!dm_enter(st))
    return nullptr;
  // The flag stays set for the nested parse so that a "cv" inside builds a cast; the caller's
  // value is put back afterwards.
  int hold = st->m_is_expression;
  st->m_is_expression = 1;
  dm_component *ret = parse_expression_core(st);
  st->m_is_expression = hold;
  dm_leave(st);
  return ret;
}

dm_component *dm_parse_expression_list(dm_parse_state *st, char terminator)
{
  // An immediate terminator gives one empty list node. Otherwise the loop reads one or more
  // expressions and consumes the terminator.
  if (dm_check_char(st, terminator))
    return dm_make_component(st, DMC_ARGUMENT_LIST, nullptr, nullptr);
  dm_component *list = nullptr;
  dm_component **tail = &list;
  do {
    dm_component *arg = dm_parse_expression(st);
    if (!arg)
      return nullptr;
    *tail = dm_make_component(st, DMC_ARGUMENT_LIST, arg, nullptr);
    if (!*tail)
      return nullptr;
    tail = &(*tail)->u.m_pair.m_right;
  } while (!dm_check_char(st, terminator));
  return list;
}
