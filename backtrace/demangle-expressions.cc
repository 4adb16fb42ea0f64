// Printing operator names, expressions and literals inside demangled names
// (template arguments, array bounds, decltype, noexcept and requires-clauses).
// Nothing is evaluated; parentheses keep the grouping unambiguous.
#include "backtrace/demangle-print.h"

#include <cstring>

namespace {

// Yields null for anything but a table operator, so comparisons against casts or extended
// operators never match.
const char *code_of(const dm_component *op)
{
  return op && op->m_kind == DMC_OPERATOR ? op->u.m_operator->m_code : nullptr;
}

int has_code(const dm_component *op, const char *code)
{
  const char *c = code_of(op);
  return c && strcmp(c, code) == 0;
}

// The table entry's bytes print verbatim, including any trailing space. Other operator forms print
// as a full component.
void print_expression_operator(dm_print_state *ps, int options, const dm_component *op)
{
  if (op->m_kind == DMC_OPERATOR)
    dm_append_buffer(ps, op->u.m_operator->m_name, (size_t)op->u.m_operator->m_len);
  else
    dm_print_component(ps, options, op);
}

void print_operator_name(dm_print_state *ps, const dm_component *dc)
{
  // A name starting with a lowercase letter gets a separating space and a symbol does not. One
  // trailing space in the table entry is trimmed.
  const dm_operator_info *row = dc->u.m_operator;
  dm_append_string(ps, "operator");
  if (dm_is_lower(row->m_name[0]))
    dm_append_char(ps, ' ');
  int len = row->m_len;
  if (len > 0 && row->m_name[len - 1] == ' ')
    --len;
  dm_append_buffer(ps, row->m_name, (size_t)len);
}

void print_conversion(dm_print_state *ps, int options, const dm_component *dc)
{
  dm_append_string(ps, "operator ");
  // Parameters in the target type resolve against the template that holds
  // the operator.
  dm_template_scope scope;
  int pushed = 0;
  // With no current template, parameters resolve against the scopes already in ps->m_templates.
  if (ps->m_current_template) {
    scope.m_next = ps->m_templates;
    scope.m_template = ps->m_current_template;
    ps->m_templates = &scope;
    pushed = 1;
  }
  dm_print_component(ps, options, dm_left(dc));
  if (pushed)
    ps->m_templates = scope.m_next;
}

// Number of elements of a sizeof... argument list, packs counted whole.
int count_sizeof_elements(dm_print_state *ps, const dm_component *list)
{
  int count = 0;
  // Walks the right spine while nodes are argument lists and skips empty elements. Example: an int
  // element plus a pack expansion whose pack has three elements counts 4. An unresolved pack adds
  // 0.
  for (; list && list->m_kind == DMC_TEMPLATE_ARGUMENT_LIST; list = dm_right(list)) {
    const dm_component *e = dm_left(list);
    if (!e)
      continue;
    if (e->m_kind == DMC_PACK_EXPANSION) {
      const dm_component *pack = dm_find_pack(ps, dm_left(e));
      count += pack ? dm_pack_length(pack) : 0;
    } else {
      ++count;
    }
  }
  return count;
}

void print_unary(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *op = dm_left(dc);
  const dm_component *operand = dm_right(dc);
  const char *code = code_of(op);
  // A typed name whose left is a qualified name and whose right is a function type prints only the
  // qualified name.
  if (has_code(op, "ad") && operand->m_kind == DMC_TYPED_NAME &&
      dm_left(operand)->m_kind == DMC_QUALIFIED_NAME &&
      dm_right(operand)->m_kind == DMC_FUNCTION_TYPE)
    operand = dm_left(operand);  // &A::f shows no parameter types
  // An operand wrapped in an argument pair marks the postfix form: the operand prints first, then
  // the operator.
  if (code && operand->m_kind == DMC_BINARY_ARGS) {
    dm_print_subexpression(ps, options, dm_left(operand));
    print_expression_operator(ps, options, op);
    return;
  }
  // These two codes print a computed count in place of an expression.
  if (has_code(op, "sZ")) {
    dm_append_number(ps, dm_pack_length(dm_find_pack(ps, operand)));
    return;
  }
  if (has_code(op, "sP")) {
    dm_append_number(ps, count_sizeof_elements(ps, operand));
    return;
  }
  if (op->m_kind == DMC_CAST) {
    dm_append_char(ps, '(');
    dm_print_component(ps, options, dm_left(op));
    dm_append_char(ps, ')');
  } else {
    print_expression_operator(ps, options, op);
  }
  // For gs the operand follows directly. For st and nx it is always parenthesized. Otherwise it is
  // parenthesized unless dm_print_subexpression counts it as simple.
  if (has_code(op, "gs")) {
    dm_print_component(ps, options, operand);
  } else if (has_code(op, "st") || has_code(op, "nx")) {
    dm_append_char(ps, '(');
    dm_print_component(ps, options, operand);
    dm_append_char(ps, ')');
  } else {
    dm_print_subexpression(ps, options, operand);
  }
}

int is_designated_initializer(const dm_component *dc)
{
  if (dc->m_kind != DMC_BINARY && dc->m_kind != DMC_TRINARY)
    return 0;
  const dm_component *op = dm_left(dc);
  return has_code(op, "di") || has_code(op, "dx") || has_code(op, "dX");
}

// Returns 1 whenever the node is a designator, even on failure, so callers stop trying other
// forms. di prints ".field", dx prints "[index]" and dX prints "[low ... high]". A nested
// designator follows directly, so two field designators chain as ".a.b=value".
int print_designated_initializer(dm_print_state *ps, int options, const dm_component *dc)
{
  if (!is_designated_initializer(dc))
    return 0;
  const char *code = code_of(dm_left(dc));
  const dm_component *first = dm_left(dm_right(dc));
  const dm_component *second = dm_right(dm_right(dc));
  int field = strcmp(code, "di") == 0;
  dm_append_char(ps, field ? '.' : '[');
  dm_print_component(ps, options, first);
  if (strcmp(code, "dX") == 0) {
    dm_append_string(ps, " ... ");
    dm_print_component(ps, options, dm_left(second));
    second = dm_right(second);
  }
  if (!field)
    dm_append_char(ps, ']');
  if (!second) {
    ps->m_failed = 1;
    return 1;
  }
  if (is_designated_initializer(second)) {
    dm_print_component(ps, options, second);
  } else {
    dm_append_char(ps, '=');
    dm_print_subexpression(ps, options, second);
  }
  return 1;
}

int print_fold_expression(dm_print_state *ps, int options, const dm_component *dc)
{
  // Only operator codes starting with 'f' are folds. The second letter picks the shape: l gives
  // "(...op x)", r gives "(x op...)", and L or R gives "(x op...op y)".
  const char *code = code_of(dm_left(dc));
  if (!code || code[0] != 'f')
    return 0;
  const dm_component *args = dm_right(dc);
  const dm_component *op = dm_left(args);
  const dm_component *x, *y = nullptr;
  if (dc->m_kind == DMC_TRINARY) {
    x = dm_left(dm_right(args));
    y = dm_right(dm_right(args));
  } else {
    x = dm_right(args);
  }
  int hold = ps->m_pack_index;
  // The previous index is restored after the fold, so surrounding expressions keep their element.
  ps->m_pack_index = -1;  // each pack prints whole
  switch (code[1]) {
  case 'l':
    dm_append_string(ps, "(...");
    print_expression_operator(ps, options, op);
    dm_print_subexpression(ps, options, x);
    dm_append_char(ps, ')');
    break;
  case 'r':
    dm_append_char(ps, '(');
    dm_print_subexpression(ps, options, x);
    print_expression_operator(ps, options, op);
    dm_append_string(ps, "...)");
    break;
  case 'L':
  case 'R':
    dm_append_char(ps, '(');
    dm_print_subexpression(ps, options, x);
    print_expression_operator(ps, options, op);
    dm_append_string(ps, "...");
    print_expression_operator(ps, options, op);
    dm_print_subexpression(ps, options, y);
    dm_append_char(ps, ')');
    break;
  default:
    ps->m_failed = 1;
    break;
  }
  ps->m_pack_index = hold;
  return 1;
}

int is_named_cast(const char *code)
{
  return code &&
         (!strcmp(code, "dc") || !strcmp(code, "sc") || !strcmp(code, "cc") || !strcmp(code, "rc"));
}

void print_binary(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *op = dm_left(dc);
  const dm_component *args = dm_right(dc);
  if (args->m_kind != DMC_BINARY_ARGS) {
    ps->m_failed = 1;
    return;
  }
  const char *code = code_of(op);
  // The four named casts print as name<type>(expression).
  if (is_named_cast(code)) {
    print_expression_operator(ps, options, op);
    dm_append_char(ps, '<');
    dm_print_component(ps, options, dm_left(args));
    dm_append_string(ps, ">(");
    dm_print_component(ps, options, dm_right(args));
    dm_append_char(ps, ')');
    return;
  }
  if (print_fold_expression(ps, options, dc) || print_designated_initializer(ps, options, dc))
    return;
  // A lone '>' would close a template argument list.
  int wrap = op->m_kind == DMC_OPERATOR && op->u.m_operator->m_len == 1 &&
             op->u.m_operator->m_name[0] == '>';
  if (wrap)
    dm_append_char(ps, '(');
  const dm_component *left = dm_left(args);
  // A call omits the operator text. Its arguments follow the callee through
  // dm_print_subexpression, which parenthesizes any argument that is not simple.
  int call = has_code(op, "cl");
  if (call && left->m_kind == DMC_TYPED_NAME) {
    if (dm_right(left)->m_kind != DMC_FUNCTION_TYPE)
      ps->m_failed = 1;
    left = dm_left(left);  // a call shows its arguments, not the callee's parameters
  }
  dm_print_subexpression(ps, options, left);
  // A subscript prints its index inside brackets without extra parentheses.
  if (has_code(op, "ix")) {
    dm_append_char(ps, '[');
    dm_print_component(ps, options, dm_right(args));
    dm_append_char(ps, ']');
  } else {
    if (!call)
      print_expression_operator(ps, options, op);
    dm_print_subexpression(ps, options, dm_right(args));
  }
  if (wrap)
    dm_append_char(ps, ')');
}

void print_trinary(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *arg1 = dm_right(dc);
  // Both argument nodes must have the expected shape before any of the three operands are read.
  if (arg1->m_kind != DMC_TRINARY_ARG1 || dm_right(arg1)->m_kind != DMC_TRINARY_ARG2) {
    ps->m_failed = 1;
    return;
  }
  if (print_fold_expression(ps, options, dc) || print_designated_initializer(ps, options, dc))
    return;
  const dm_component *first = dm_left(arg1);
  const dm_component *second = dm_left(dm_right(arg1));
  const dm_component *third = dm_right(dm_right(arg1));
  // qu prints as a conditional, for example "(a)?(b) : (c)" when the operands are not simple.
  if (has_code(dm_left(dc), "qu")) {
    dm_print_subexpression(ps, options, first);
    dm_append_char(ps, '?');
    dm_print_subexpression(ps, options, second);
    dm_append_string(ps, " : ");
    dm_print_subexpression(ps, options, third);
    return;
  }
  // Any code other than qu prints as new; na selects "new[] ". The placement list prints only when
  // its left child is present, and the type prints unparenthesized.
  dm_append_string(ps, has_code(dm_left(dc), "na") ? "new[] " : "new ");
  if (dm_left(first)) {
    dm_print_subexpression(ps, options, first);
    dm_append_char(ps, ' ');
  }
  dm_print_component(ps, options, second);
  if (third)
    dm_print_subexpression(ps, options, third);
}

// Indexed by cls - DM_PRINT_INT, so the six integer print classes must stay consecutive and in
// this order.
const char *const literal_suffixes[] = {
    "",     // DM_PRINT_INT
    "u",    // DM_PRINT_UNSIGNED
    "l",    // DM_PRINT_LONG
    "ul",   // DM_PRINT_UNSIGNED_LONG
    "ll",   // DM_PRINT_LONG_LONG
    "ull",  // DM_PRINT_UNSIGNED_LONG_LONG
};

void print_literal(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *type = dm_left(dc);
  const dm_component *value = dm_right(dc);
  int negative = dc->m_kind == DMC_NEGATIVE_LITERAL;
  dm_print_class cls = DM_PRINT_DEFAULT;
  if (type->m_kind == DMC_BUILTIN_TYPE)
    cls = type->u.m_builtin->m_print;
  else if (type->m_kind == DMC_EXTENDED_BUILTIN_TYPE)
    cls = type->u.m_extended_builtin.m_type->m_print;
  // An integer-class builtin with a plain numeric name prints with sign and suffix, for example
  // "-5" followed by "ul". Bool prints "false" or "true" only for a single "0" or "1".
  if (type->m_kind == DMC_BUILTIN_TYPE && value->m_kind == DMC_NAME) {
    if (cls >= DM_PRINT_INT && cls <= DM_PRINT_UNSIGNED_LONG_LONG) {
      if (negative)
        dm_append_char(ps, '-');
      dm_print_component(ps, options, value);
      dm_append_string(ps, literal_suffixes[cls - DM_PRINT_INT]);
      return;
    }
    if (cls == DM_PRINT_BOOL && !negative && value->u.m_name.m_len == 1 &&
        (value->u.m_name.m_text[0] == '0' || value->u.m_name.m_text[0] == '1')) {
      dm_append_string(ps, value->u.m_name.m_text[0] == '0' ? "false" : "true");
      return;
    }
  }
  // All other literals print as "(type)value", with the sign after the cast. A float-class value
  // is wrapped in brackets.
  dm_append_char(ps, '(');
  dm_print_component(ps, options, type);
  dm_append_char(ps, ')');
  if (negative)
    dm_append_char(ps, '-');
  if (cls == DM_PRINT_FLOAT)
    dm_append_char(ps, '[');
  dm_print_component(ps, options, value);
  if (cls == DM_PRINT_FLOAT)
    dm_append_char(ps, ']');
}

}  // namespace

void dm_print_expression(dm_print_state *ps, int options, const dm_component *dc)
{
  switch (dc->m_kind) {
  case DMC_OPERATOR:
    print_operator_name(ps, dc);
    break;
  case DMC_EXTENDED_OPERATOR:
    dm_append_string(ps, "operator ");
    dm_print_component(ps, options, dc->u.m_extended_operator.m_name);
    break;
  case DMC_CONVERSION:
    print_conversion(ps, options, dc);
    break;
  case DMC_NULLARY:
    print_expression_operator(ps, options, dm_left(dc));
    break;
  case DMC_UNARY:
    print_unary(ps, options, dc);
    break;
  case DMC_BINARY:
    print_binary(ps, options, dc);
    break;
  case DMC_TRINARY:
    print_trinary(ps, options, dc);
    break;
  case DMC_INITIALIZER_LIST:
    // The type prefix is optional, so an untyped list prints as "{...}" alone.
    if (dm_left(dc))
      dm_print_component(ps, options, dm_left(dc));
    dm_append_char(ps, '{');
    dm_print_component(ps, options, dm_right(dc));
    dm_append_char(ps, '}');
    break;
  case DMC_VENDOR_EXPRESSION:
    dm_print_component(ps, options, dm_left(dc));
    dm_append_char(ps, '(');
    dm_print_component(ps, options, dm_right(dc));
    dm_append_char(ps, ')');
    break;
  case DMC_LITERAL:
  case DMC_NEGATIVE_LITERAL:
    print_literal(ps, options, dc);
    break;
  default:
    // Argument pairs, casts and default arguments never print on their own.
    ps->m_failed = 1;
    break;
  }
}

void dm_print_subexpression(dm_print_state *ps, int options, const dm_component *dc)
{
  // A null operand fails instead of printing.
  if (!dc) {
    ps->m_failed = 1;
    return;
  }
  // Only names, qualified names, initializer lists and function parameters print bare. Everything
  // else is parenthesized, so a sum used as a factor prints "(a+b)*c".
  int simple = dc->m_kind == DMC_NAME || dc->m_kind == DMC_QUALIFIED_NAME ||
               dc->m_kind == DMC_INITIALIZER_LIST || dc->m_kind == DMC_FUNCTION_PARAM;
  if (!simple)
    dm_append_char(ps, '(');
  dm_print_component(ps, options, dc);
  if (!simple)
    dm_append_char(ps, ')');
}
