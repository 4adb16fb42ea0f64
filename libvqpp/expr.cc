/*
 * Evaluates a preprocessor #if expression, or an #embed parameter operand when an opening
 * parenthesis is passed in, by operator-precedence parsing over a growable stack of pending
 * operators kept in the reader. Each value is a pair of 64-bit words held within the reader's
 * precision, with a signedness flag and an overflow flag that the arithmetic helpers set.
 * cpp_eval_expression reads tokens and turns value tokens into expr_value through token_value.
 * Before pushing each operator it calls reduce, which applies higher-priority operators with
 * apply_top. state.unevaluated_depth tracks short-circuit and conditional operands so that
 * branches whose value is not used stay silent.
 */
#include "expr.h"

#include "builtins.h"
#include "directives-define.h"
#include "identifiers.h"
#include "literals.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Unary plus and minus, made from + and - where a value is expected.
constexpr unsigned OP_UPLUS = 27;
// Indices 27 and 28 follow the <= row of operator_priority_table, so the synthetic unary kinds
// share the table and the stack's kind field with real token kinds.
constexpr unsigned OP_UMINUS = 28;

// OPF_PREFIX marks operators that must appear where a value is expected. OPF_LEFT_TO_RIGHT makes
// reduce lower an incoming operator's priority by one, so an equal-priority operator already on
// the stack is applied first. OPF_SIGN_CHECK asks for check_promotion before the operator is
// applied.
enum : uint8_t { OPF_PREFIX = 1, OPF_LEFT_TO_RIGHT = 2, OPF_SIGN_CHECK = 4 };

struct operator_row {
  uint8_t priority;
  uint8_t flags;
};

constexpr uint8_t LEFT = OPF_LEFT_TO_RIGHT;
constexpr uint8_t CHECK = OPF_LEFT_TO_RIGHT | OPF_SIGN_CHECK;

// Indexed by token kind, so the rows must stay in the kind order given by the trailing comments;
// higher priority binds tighter. '(' at 1 sits above ')', end of line and '=' at 0, so reduction
// stops at a '(' unless ')' closes it. '?' lacks the left-to-right flag, so a new '?' never
// reduces an older one and nested conditionals group to the right.
const operator_row operator_priority_table[] = {
    {0, 0},            // =
    {16, OPF_PREFIX},  // !
    {12, CHECK},       // >
    {12, CHECK},       // <
    {14, CHECK},       // +
    {14, CHECK},       // -
    {15, CHECK},       // *
    {15, CHECK},       // /
    {15, CHECK},       // %
    {9, CHECK},        // &
    {7, CHECK},        // |
    {8, CHECK},        // ^
    {13, LEFT},        // >>
    {13, LEFT},        // <<
    {16, OPF_PREFIX},  // ~
    {6, LEFT},         // &&
    {5, LEFT},         // ||
    {4, 0},            // ?
    {4, CHECK},        // :
    {4, LEFT},         // ,
    {1, OPF_PREFIX},   // (
    {0, 0},            // )
    {0, 0},            // end of line
    {11, LEFT},        // ==
    {11, LEFT},        // !=
    {12, CHECK},       // >=
    {12, CHECK},       // <=
    {16, OPF_PREFIX},  // unary +
    {16, OPF_PREFIX},  // unary -
};

typedef unsigned __int128 u128;

u128 wide(const expr_value &v)
{
  return ((u128)v.high << 64) | v.low;
}

expr_value make_value(u128 x, bool is_unsigned, bool overflowed)
{
  return {(uint64_t)(x >> 64), (uint64_t)x, is_unsigned, overflowed};
}

// Example: precision 64 gives the low 64 bits set. At 128 or more every bit is kept, which avoids
// shifting by the full width.
u128 precision_mask(size_t precision)
{
  return precision >= 128 ? ~(u128)0 : (((u128)1 << precision) - 1);
}

// The sign is bit precision-1 and is tested only for signed values, so precision must be at least
// 1.
bool negative(const expr_value &v, size_t precision)
{
  return !v.is_unsigned && ((wide(v) >> (precision - 1)) & 1);
}

bool is_zero(const expr_value &v)
{
  return v.high == 0 && v.low == 0;
}

expr_value trimmed(u128 x, size_t precision, bool is_unsigned, bool overflowed)
{
  return make_value(x & precision_mask(precision), is_unsigned, overflowed);
}

}  // namespace

// Full 128-bit product of two words; multiply builds its wider product from these partial
// products.
expr_value multiply_words(uint64_t a, uint64_t b)
{
  return make_value((u128)a * b, false, false);
}

// Fills the bits above the precision with ones for a signed negative value, so that 128-bit
// arithmetic sees it as negative. Unsigned, non-negative or full-width values come back unchanged.
expr_value sign_extend_value(expr_value value, size_t precision)
{
  if (value.is_unsigned || precision >= 128 || !((wide(value) >> (precision - 1)) & 1))
    return value;
  return make_value(wide(value) | ~precision_mask(precision), value.is_unsigned, value.overflowed);
}

expr_value negate_value(expr_value value, size_t precision)
{
  // Two's complement within the precision. A nonzero signed value negates to itself only on
  // overflow: with precision 64, 0x8000000000000000 stays the same.
  expr_value result = trimmed(~wide(value) + 1, precision, value.is_unsigned, false);
  result.overflowed = !value.is_unsigned && !is_zero(value) && wide(result) == wide(value);
  return result;
}

expr_value shift_value_right(expr_value value, size_t precision, uint64_t n)
{
  // Decided before sign extension, because negative only looks at bit precision-1.
  bool fill = negative(value, precision);
  u128 x = wide(sign_extend_value(value, precision));
  // A count at or beyond the precision leaves only the fill bits.
  if (n >= precision)
    x = fill ? ~(u128)0 : 0;
  else if (fill)
    x = ~(~x >> n);
  else
    x >>= n;
  return trimmed(x, precision, value.is_unsigned, false);
}

expr_value shift_value_left(expr_value value, size_t precision, uint64_t n)
{
  // Every bit shifts out, and losing a nonzero signed value counts as overflow.
  if (n >= precision) {
    bool overflowed = !value.is_unsigned && !is_zero(value);
    return make_value(0, value.is_unsigned, overflowed);
  }
  expr_value result = trimmed(wide(value) << n, precision, value.is_unsigned, false);
  // Signed overflow check: shifting the result back right must recover the input. With precision
  // 64, 1 << 63 sets the sign bit, which shifts back to -1 rather than 1, so it is flagged.
  if (!value.is_unsigned) {
    expr_value back = shift_value_right(result, precision, n);
    result.overflowed = wide(back) != wide(value);
  }
  return result;
}

// A shift count: negative reverses the direction; a huge one is the largest.
static expr_value shift(preproc_reader *reader, expr_value lhs, expr_value rhs, bool left)
{
  size_t p = reader->options.precision;
  uint64_t n;
  if (negative(rhs, p)) {
    left = !left;
    expr_value magnitude = negate_value(rhs, p);
    // A nonzero high word is a count no precision can reach. It is clamped to the largest word,
    // which the shift helpers treat as shifting everything out.
    n = magnitude.high ? ~(uint64_t)0 : magnitude.low;
  } else {
    n = rhs.high ? ~(uint64_t)0 : rhs.low;
  }
  return left ? shift_value_left(lhs, p, n) : shift_value_right(lhs, p, n);
}

// Handles the operators that apply_top sends to its default case; any kind not listed here yields
// lhs unchanged.
expr_value combine_values(preproc_reader *reader, expr_value lhs, expr_value rhs, unsigned kind)
{
  size_t p = reader->options.precision;
  // One unsigned operand makes the result unsigned, as in the usual promotions.
  bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
  switch (kind) {
  case CPP_SHL:
    return shift(reader, lhs, rhs, true);
  case CPP_SHR:
    return shift(reader, lhs, rhs, false);
  case CPP_PLUS:
  case CPP_MINUS: {
    bool plus = kind == CPP_PLUS;
    expr_value result =
        trimmed(plus ? wide(lhs) + wide(rhs) : wide(lhs) - wide(rhs), p, is_unsigned, false);
    if (!is_unsigned) {
      bool l = negative(lhs, p), r = negative(rhs, p), res = negative(result, p);
      // Signed overflow means adding like signs, or subtracting unlike signs, and getting a result
      // whose sign differs from lhs. With precision 64, 0x7fffffffffffffff + 1 sets the sign bit,
      // so two positive operands give a negative result and it is flagged.
      result.overflowed = (plus ? l == r : l != r) && res != l;
    }
    return result;
  }
  case CPP_COMMA:
    // Pedantic mode reports the comma unless C99 mode is on and the comma is inside an unevaluated
    // operand. directive_mode 3 puts #embed in the message.
    if (reader->options.pedantic && (!reader->options.c99 || !reader->state.unevaluated_depth))
      cpp_report_pedwarn(reader, WR_PEDANTIC, "comma operator in operand of #%s",
                         reader->state.directive_mode == 3 ? "embed" : "if");
    return rhs;
  }
  return lhs;
}

// Works on magnitudes and restores the sign at the end, so the product itself needs only unsigned
// arithmetic.
static expr_value multiply(preproc_reader *reader, expr_value lhs, expr_value rhs)
{
  size_t p = reader->options.precision;
  bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
  bool negate = false;
  if (!is_unsigned) {
    if (negative(lhs, p)) {
      lhs = negate_value(lhs, p);
      negate = !negate;
    }
    if (negative(rhs, p)) {
      rhs = negate_value(rhs, p);
      negate = !negate;
    }
  }
  // With lhs split as a1*2^64+a0 and rhs as b1*2^64+b0, the a1*b1 term lies wholly above 128 bits,
  // so two nonzero high words always overflow.
  bool overflow = lhs.high && rhs.high;
  expr_value product = multiply_words(lhs.low, rhs.low);
  expr_value cross1 = multiply_words(lhs.high, rhs.low);
  expr_value cross2 = multiply_words(lhs.low, rhs.high);
  // The cross terms are shifted up 64 bits, so any high word they have is lost.
  if (cross1.high || cross2.high)
    overflow = true;
  u128 sum = wide(product);
  u128 add = ((u128)(cross1.low + cross2.low)) << 64;
  // Unsigned wrap when summing the cross terms, or when adding them to a0*b0, is a carry out of
  // 128 bits.
  if (cross1.low + cross2.low < cross1.low)
    overflow = true;
  if (sum + add < sum)
    overflow = true;
  sum += add;
  expr_value result = make_value(sum, is_unsigned, false);
  // A true return from trim_value also counts as overflow.
  if (trim_value(&result, p))
    overflow = true;
  if (negate)
    result = negate_value(result, p);
  // A signed nonzero result whose sign disagrees with the expected sign did not fit.
  if (!is_unsigned && !is_zero(result) && negative(result, p) != negate)
    overflow = true;
  result.overflowed = overflow;
  result.is_unsigned = is_unsigned;
  return result;
}

// Divides magnitudes. The quotient takes the combined sign and the remainder takes the dividend's
// sign, which gives truncating division.
static expr_value divide(preproc_reader *reader, expr_value lhs, expr_value rhs, unsigned kind,
                         location_t location)
{
  size_t p = reader->options.precision;
  bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
  bool lhs_negative = false, negate = false;
  if (!is_unsigned) {
    if (negative(lhs, p)) {
      lhs = negate_value(lhs, p);
      lhs_negative = true;
      negate = true;
    }
    if (negative(rhs, p)) {
      rhs = negate_value(rhs, p);
      negate = !negate;
    }
  }
  // Reported only in evaluated operands. The returned value has overflow cleared, so apply_top
  // adds no second diagnostic.
  if (is_zero(rhs)) {
    if (!reader->state.unevaluated_depth)
      cpp_report_with_line(reader, LVL_ERROR, location, 0, "division by zero in #%s",
                           reader->state.directive_mode == 3 ? "embed" : "if");
    lhs.is_unsigned = is_unsigned;
    lhs.overflowed = false;
    return lhs;
  }
  // Bit by bit: the divisor shifted up to the dividend's width.
  u128 dividend = wide(lhs), divisor = wide(rhs), quotient = 0;
  int shift_count = 0;
  // Stops before the divisor's top bit would be lost. Example 7/2: the divisor grows to 4 and
  // shift_count becomes 1.
  while (divisor <= dividend && !(divisor >> 127) && (divisor << 1) <= dividend) {
    divisor <<= 1;
    shift_count++;
  }
  // Runs one step more than the shift count. For 7/2 the steps subtract 4 and then 2, leaving
  // quotient 3 and remainder 1 in dividend. If the divisor already exceeds the dividend, a single
  // step gives quotient 0 and leaves the dividend as the remainder.
  for (; shift_count >= 0; shift_count--) {
    quotient <<= 1;
    if (dividend >= divisor) {
      dividend -= divisor;
      quotient |= 1;
    }
    divisor >>= 1;
  }
  expr_value result;
  if (kind == CPP_SLASH) {
    result = trimmed(quotient, p, is_unsigned, false);
    if (negate)
      result = negate_value(result, p);
    // Only a quotient can overflow. With precision 64, the most negative value divided by -1 gives
    // a magnitude that reads as negative.
    result.overflowed = !is_unsigned && !is_zero(result) && negative(result, p) != negate;
  } else {
    result = trimmed(dividend, p, is_unsigned, false);
    if (lhs_negative)
      result = negate_value(result, p);
    result.overflowed = false;
  }
  result.is_unsigned = is_unsigned;
  return result;
}

// Equality compares the raw bits. For ordering, signed operands are first compared by sign, and
// the bits decide when the signs agree. The result is a signed 0 or 1. Example: signed -1 < 0 has
// ln true and rn false, so less is true.
static expr_value compare(preproc_reader *reader, expr_value lhs, expr_value rhs, unsigned kind)
{
  size_t p = reader->options.precision;
  bool result;
  if (kind == CPP_EQ_EQ || kind == CPP_NOT_EQ) {
    result = (wide(lhs) == wide(rhs)) == (kind == CPP_EQ_EQ);
  } else {
    bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    bool less, greater;
    bool ln = !is_unsigned && negative(lhs, p), rn = !is_unsigned && negative(rhs, p);
    if (ln != rn) {
      less = ln;
      greater = rn;
    } else {
      less = wide(lhs) < wide(rhs);
      greater = wide(lhs) > wide(rhs);
    }
    switch (kind) {
    case CPP_LESS:
      result = less;
      break;
    case CPP_GREATER:
      result = greater;
      break;
    case CPP_LESS_EQ:
      result = !greater;
      break;
    // The remaining kind is >=.
    default:
      result = !less;
      break;
    }
  }
  return make_value(result, false, false);
}

// Bits are combined directly with no trimming; the result is unsigned if either operand is.
static expr_value bitwise(preproc_reader *, expr_value lhs, expr_value rhs, unsigned kind)
{
  u128 l = wide(lhs), r = wide(rhs);
  u128 x = kind == CPP_AMP ? (l & r) : kind == CPP_BAR ? (l | r) : (l ^ r);
  return make_value(x, lhs.is_unsigned || rhs.is_unsigned, false);
}

static expr_value unary(preproc_reader *reader, unsigned kind, expr_value v)
{
  size_t p = reader->options.precision;
  switch (kind) {
  case OP_UPLUS:
    if (reader->options.warn_traditional && !reader->state.unevaluated_depth)
      cpp_report_warning(reader, WR_TRADITIONAL, "traditional C rejects the unary plus operator");
    // Unary plus yields its operand but drops any overflow flag it carries, so apply_top does not
    // report overflow on this operator.
    v.overflowed = false;
    return v;
  case OP_UMINUS:
    return negate_value(v, p);
  case CPP_TILDE:
    // ~ flips all 128 bits, so trimming brings the value back within the precision.
    return trimmed(~wide(v), p, v.is_unsigned, false);
  }
  // '!'
  return make_value(is_zero(v) ? 1 : 0, false, false);
}

// Evaluation.

pending_op *grow_operator_stack(preproc_reader *reader)
{
  // Capacity grows from n to 2n+20 slots, so the first call gives 20. realloc may move the block,
  // so callers holding a pointer into the stack must rebuild it from an index. The return value
  // points at the first new slot.
  size_t old = (size_t)(reader->operator_stack_end - reader->operator_stack);
  size_t count = old * 2 + 20;
  reader->operator_stack =
      static_cast<pending_op *>(realloc_or_die(reader->operator_stack, count * sizeof(pending_op)));
  reader->operator_stack_end = reader->operator_stack + count;
  return reader->operator_stack + old;
}

void free_operator_stack(preproc_reader *reader)
{
  free(reader->operator_stack);
  // Nulling both ends makes the next evaluation allocate a new stack.
  reader->operator_stack = reader->operator_stack_end = nullptr;
}

static const char *spelling(preproc_reader *reader, const preproc_token *token)
{
  // Gives the token's spelling as a C string; it is used only in diagnostics.
  return reinterpret_cast<const char *>(cpp_token_string_dup(reader, token));
}

static const char *op_spelling(preproc_reader *reader, const pending_op *op)
{
  // The synthetic unary kinds are spelled directly instead of from their token.
  if (op->kind == OP_UPLUS)
    return "+";
  if (op->kind == OP_UMINUS)
    return "-";
  return spelling(reader, op->token);
}

// Reads the operand of defined, either a bare name or a name in parentheses, with macro expansion
// suppressed by raising no_expansion_depth; every path restores the depth. The result is 1 only
// for a macro node without NF_CONTEXT_MACRO. For a node not yet marked NF_USED, it is 1 only when
// _cpp_notify_macro_use returns true.
static expr_value parse_defined(preproc_reader *reader)
{
  if (reader->state.directive_mode == 3)
    cpp_report(reader, LVL_ERROR, "'defined' in #embed parameter");
  const token_context *start_context = reader->context;
  reader->state.no_expansion_depth++;
  const preproc_token *token = next_significant_token(reader);
  bool paren = token->type == CPP_OPEN_PAREN;
  if (paren)
    token = next_significant_token(reader);
  ident_node *node = nullptr;
  if (token->type == CPP_NAME) {
    node = token->val.node.node;
    // A missing ')' drops the node, so the result stays 0.
    if (paren && next_significant_token(reader)->type != CPP_CLOSE_PAREN) {
      cpp_report(reader, LVL_ERROR, "missing ')' after \"defined\"");
      node = nullptr;
    }
  } else {
    cpp_report(reader, LVL_ERROR, "operator \"defined\" requires an identifier");
    if (token->flags & TF_OPERATOR_NAME)
      cpp_report(reader, LVL_ERROR, "(\"%s\" is an alternative token for \"%s\" in C++)",
                 spelling(reader, token), token_kind_text(token->type, 0));
  }
  expr_value result = {0, 0, false, false};
  if (node) {
    // Warns when 'defined' was not read from reader->lexer_context, or when the context changed
    // while its operand was read.
    if ((reader->context != start_context || start_context != &reader->lexer_context) &&
        reader->options.warn_expansion_to_defined)
      cpp_report_pedwarn(reader, WR_EXPANSION_TO_DEFINED,
                         "this use of \"defined\" may not be portable");
    if (node_is_macro(node) && !(node->flags & NF_CONTEXT_MACRO)) {
      bool defined = true;
      if (!(node->flags & NF_USED))
        defined = _cpp_notify_macro_use(reader, node, token->src_loc);
      result.low = defined ? 1 : 0;
      if (defined && node->type == NODE_USER_MACRO && node->value.macro)
        node->value.macro->was_used = 1;
    }
    // Recorded for every well-formed operand, macro or not. cpp_eval_expression keeps it only for
    // the '!' defined NAME shape.
    reader->guard_candidate = node;
  }
  reader->state.no_expansion_depth--;
  return result;
}

// Converts one value token to an expr_value. Invalid constants report an error and give 0, so
// evaluation carries on.
static expr_value token_value(preproc_reader *reader, const preproc_token *token,
                              location_t location)
{
  expr_value result = {0, 0, false, false};
  size_t p = reader->options.precision;
  switch (token->type) {
  case CPP_NUMBER: {
    uint32_t kind = classify_pp_number(reader, token, nullptr, location);
    // Only integer constants without the complex flag have a value. A user suffix is checked
    // first, then an imaginary constant, then a floating one.
    if (kind & NUM_USER_SUFFIX)
      cpp_report_with_line(reader, LVL_ERROR, location, 0,
                           "user-defined literal in preprocessor expression");
    else if ((kind & NUM_CATEGORY_MASK) == NUM_INT && !(kind & NUM_COMPLEX))
      return cpp_number_value(reader, token, kind);
    else if ((kind & NUM_CATEGORY_MASK) == NUM_INT)
      cpp_report_with_line(reader, LVL_ERROR, location, 0,
                           "imaginary number in preprocessor expression");
    else if ((kind & NUM_CATEGORY_MASK) == NUM_REAL)
      cpp_report_with_line(reader, LVL_ERROR, location, 0,
                           "floating constant in preprocessor expression");
    return result;
  }
  case CPP_NAME:
    if (token->val.node.node == reader->defined_node)
      return parse_defined(reader);
    // With the option on, true and false give 1 and 0. Any other name that is not 'defined'
    // evaluates to 0.
    if (reader->options.if_true_false &&
        (token->val.node.node == reader->true_node || token->val.node.node == reader->false_node)) {
      result.low = token->val.node.node == reader->true_node;
      return result;
    }
    if (reader->options.warn_undef && !reader->state.unevaluated_depth)
      cpp_report_warning_with_line(reader, WR_UNDEF, location, 0,
                                   "\"%s\" is not defined, evaluates to 0",
                                   node_name(token->val.node.node));
    return result;
  case CPP_HASH: {
    // No extension diagnostic is given while skipping a group. The deprecation warning appears
    // only when the pedantic one was not emitted.
    if (!reader->state.skipping_group) {
      bool emitted = cpp_report_pedwarn(reader, WR_PEDANTIC, "assertions are a VORQ extension");
      if (!emitted && reader->options.warn_deprecated)
        cpp_report_warning(reader, WR_DEPRECATED, "assertions are a deprecated extension");
    }
    uint32_t answer = 0;
    // The answer stored by evaluate_assertion becomes the value.
    evaluate_assertion(reader, &answer);
    result.low = answer;
    return result;
  }
  default: {
    // A character constant.
    unsigned chars_seen = 0;
    int is_unsigned = 0;
    uint32_t cc = interpret_char_constant(reader, token, &chars_seen, &is_unsigned);
    result.low = cc;
    result.is_unsigned = is_unsigned != 0;
    // A signed constant whose top bit is set widens with its sign.
    if (!result.is_unsigned && (cc >> 31))
      result = trimmed(wide(result) | ~(u128)0xffffffffu, p, false, false);
    return result;
  }
  }
}

// Applies the top operator, giving its result to the element below.
static void apply_top(preproc_reader *reader, pending_op *&top)
{
  // Each stack element holds an operator and its right operand. The left operand lives in the
  // element below, which also receives the result; for unary operators its old value is read but
  // not used.
  pending_op *op = top;
  pending_op *below = top - 1;
  unsigned kind = op->kind;
  expr_value lhs = below->value, rhs = op->value;
  size_t p = reader->options.precision;
  bool check_overflow = true;
  expr_value result;
  switch (kind) {
  case OP_UPLUS:
  case OP_UMINUS:
  case CPP_TILDE:
  case CPP_NOT:
    result = unary(reader, kind, rhs);
    break;
  case CPP_STAR:
    result = multiply(reader, lhs, rhs);
    break;
  case CPP_SLASH:
  case CPP_PERCENT:
    result = divide(reader, lhs, rhs, kind, op->location);
    break;
  case CPP_LESS:
  case CPP_GREATER:
  case CPP_LESS_EQ:
  case CPP_GREATER_EQ:
  case CPP_EQ_EQ:
  case CPP_NOT_EQ:
    result = compare(reader, lhs, rhs, kind);
    break;
  case CPP_AMP:
  case CPP_BAR:
  case CPP_CARET:
    result = bitwise(reader, lhs, rhs, kind);
    break;
  case CPP_AMP_AMP:
  case CPP_BAR_BAR:
    result = make_value(kind == CPP_AMP_AMP ? (!is_zero(lhs) && !is_zero(rhs))
                                            : (!is_zero(lhs) || !is_zero(rhs)),
                        false, false);
    // Undoes the unevaluated_depth increment made when this operator was pushed with a deciding
    // left operand, which is zero for && and nonzero for ||. There is no overflow report, since
    // the result is only 0 or 1.
    if (kind == CPP_AMP_AMP ? is_zero(lhs) : !is_zero(lhs))
      reader->state.unevaluated_depth--;
    check_overflow = false;
    break;
  case CPP_COLON: {
    // The element below is the '?', below that the condition.
    pending_op *question = below;
    pending_op *condition = below - 1;
    // Three elements collapse at once: the result goes into the condition's slot and the '?' and
    // ':' elements are dropped. If the condition held, the ':' push raised unevaluated_depth for
    // the false branch and it is undone here; in the other case the ':' push already undid the
    // increment made at '?'.
    bool taken = !is_zero(condition->value);
    result = taken ? question->value : rhs;
    // Signedness follows promotion of both branches, even though only one branch is chosen.
    result.is_unsigned = question->value.is_unsigned || rhs.is_unsigned;
    if (taken)
      reader->state.unevaluated_depth--;
    condition->value = result;
    condition->location = op->location;
    top = condition;
    (void)p;
    return;
  }
  default:
    result = combine_values(reader, lhs, rhs, kind);
    break;
  }
  // Overflow is a pedwarn and is reported only in evaluated operands.
  if (check_overflow && result.overflowed && !reader->state.unevaluated_depth)
    cpp_report_with_line(reader, LVL_PEDWARN, op->location, 0,
                         "integer overflow in preprocessor expression");
  below->value = result;
  below->location = op->location;
  top = below;
}

// Warns when exactly one operand is unsigned and the signed one is negative, since promotion to
// unsigned changes its value. At most one warning is given per operator, and the left operand is
// checked first. For ':' the left operand is the '?' element's value, which is the true branch.
static void check_promotion(preproc_reader *reader, const pending_op *op)
{
  size_t p = reader->options.precision;
  const expr_value &lhs = op[-1].value;
  const expr_value &rhs = op->value;
  if (lhs.is_unsigned == rhs.is_unsigned)
    return;
  if (!lhs.is_unsigned && negative(lhs, p))
    cpp_report_with_line(reader, LVL_WARNING, op[-1].location, 0,
                         "the left operand of \"%s\" changes sign when promoted",
                         op_spelling(reader, op));
  else if (!rhs.is_unsigned && negative(rhs, p))
    cpp_report_with_line(reader, LVL_WARNING, op->location, 0,
                         "the right operand of \"%s\" changes sign when promoted",
                         op_spelling(reader, op));
}

// Reduces the stack against the new operator `kind`; false after an error.
static bool reduce(preproc_reader *reader, pending_op *&top, unsigned kind)
{
  // Consistency check that the stack top holds a kind the table covers.
  if (top->kind < 1 || top->kind > OP_UMINUS) {
    cpp_report(reader, LVL_ICE, "impossible operator '%u'", top->kind);
    return false;
  }
  // '(' only opens a group, so nothing below it is applied.
  if (kind == CPP_OPEN_PAREN)
    return true;
  // Example: with 1 - 2 on the stack, a new '+' has priority 14 lowered to 13, which is below '-'
  // at 14, so 1-2 is applied first. A new '*' stays at 14, so the '-' is kept and '*' binds
  // tighter.
  unsigned priority = operator_priority_table[kind].priority;
  if (operator_priority_table[kind].flags & OPF_LEFT_TO_RIGHT)
    priority--;
  // The sentinel at the bottom has priority 0, and no accepted incoming kind has a priority below
  // that, so the loop stops there.
  while (priority < operator_priority_table[top->kind].priority) {
    if (reader->options.warn_if_sign_change &&
        (operator_priority_table[top->kind].flags & OPF_SIGN_CHECK))
      check_promotion(reader, top);
    switch (top->kind) {
    case CPP_OPEN_PAREN:
      // ')' hands the group's value down to the element below '(', pops the '(' and ends the
      // reduction.
      if (kind == CPP_CLOSE_PAREN) {
        top[-1].value = top->value;
        top[-1].location = top->location;
        top--;
        return true;
      }
      cpp_report_with_line(reader, LVL_ERROR, top->location, 0, "missing ')' in expression");
      return false;
    case CPP_QUESTION:
      // A ',' or ':' stops at a pending '?' and is pushed above it. Any other kind that reaches
      // the '?', such as ')' or end of line, means the ':' never came.
      if (kind == CPP_COMMA || kind == CPP_COLON)
        return true;
      cpp_report_with_line(reader, LVL_ERROR, top->location, 0, "'?' without following ':'");
      return false;
    default:
      apply_top(reader, top);
      break;
    }
  }
  // A ')' that reached the bottom without meeting a '(' is unmatched.
  if (kind == CPP_CLOSE_PAREN) {
    cpp_report(reader, LVL_ERROR, "missing '(' in expression");
    return false;
  }
  return true;
}

// A value where an operator was due; true, the evaluation having failed.
static bool missing_operator(preproc_reader *reader, const preproc_token *token,
                             location_t location)
{
  // Both callers store the returned true in failed.
  cpp_report_with_line(reader, LVL_ERROR, location, 0,
                       "missing binary operator before token \"%s\"", spelling(reader, token));
  return true;
}

// Returns 0 or 1 for a plain expression. When open_paren is given, a '(' element is pushed above
// the sentinel and evaluation ends at its matching ')'. The operand's value is then returned as it
// stands, with 1 after any error. The operator stack stays in the reader between calls.
uint64_t cpp_eval_expression(preproc_reader *reader, const char *directive,
                             const preproc_token *open_paren)
{
  lex_state *st = &reader->state;
  // Each evaluation starts in evaluated context with no guard candidate.
  st->unevaluated_depth = 0;
  reader->guard_candidate = nullptr;
  if (!reader->operator_stack)
    grow_operator_stack(reader);
  // The bottom element is a sentinel of kind CPP_EOF with priority 0; the finished value ends up
  // in it.
  pending_op *top = reader->operator_stack;
  top->kind = CPP_EOF;
  top->value = {0, 0, false, false};
  top->token = nullptr;
  top->location = 0;
  bool embed = open_paren != nullptr;
  if (embed) {
    top++;
    top->kind = CPP_OPEN_PAREN;
    top->token = open_paren;
    top->location = open_paren->src_loc;
  }
  bool want_value = true;
  unsigned items = 0;
  // Used with items to detect the expression '!' defined NAME. Tokens read by parse_defined are
  // not counted, so that form is exactly three items, counting the end of line.
  bool first_is_not = false;
  bool failed = false;

  for (;;) {
    location_t location;
    const preproc_token *token = cpp_next_token_at(reader, &location);
    // Padding tokens neither count as items nor change want_value.
    if (token->type == CPP_PADDING)
      continue;
    items++;
    unsigned kind = token->type;
    switch (token->type) {
    case CPP_NUMBER:
    case CPP_CHAR:
    case CPP_WCHAR:
    case CPP_CHAR16:
    case CPP_CHAR32:
    case CPP_UTF8CHAR:
    case CPP_NAME:
    case CPP_HASH:
      if (!want_value) {
        failed = missing_operator(reader, token, location);
        break;
      }
      // The value goes into the top element: the right operand of the operator there, or the value
      // slot of the sentinel or the '(' element.
      top->value = token_value(reader, token, location);
      want_value = false;
      continue;
    case CPP_NOT:
      if (items == 1)
        first_is_not = true;
      break;
    case CPP_PLUS:
      // + and - in value position become the prefix forms, with priority 16 instead of 14.
      if (want_value)
        kind = OP_UPLUS;
      break;
    case CPP_MINUS:
      if (want_value)
        kind = OP_UMINUS;
      break;
    default:
      // '=' and any kind past <= in the table are rejected, so every remaining kind indexes the
      // table.
      if (token->type == CPP_ASSIGN || token->type > CPP_LESS_EQ) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0,
                             "token \"%s\" is not valid in preprocessor expressions",
                             spelling(reader, token));
        failed = true;
      }
      break;
    }
    if (failed)
      break;

    // Built now but pushed only after reduce; its value slot stays empty until a value token fills
    // it.
    pending_op current = {token, {0, 0, false, false}, location, kind};
    if (operator_priority_table[kind].flags & OPF_PREFIX) {
      if (!want_value) {
        failed = missing_operator(reader, token, location);
        break;
      }
    } else if (want_value) {
      // A missing operand is classed as an empty group, an empty expression, a missing right
      // operand or a missing left operand. A ')' or end of line at the bottom or after '(' falls
      // through, and reduce reports the unmatched parenthesis.
      if (kind == CPP_CLOSE_PAREN && top->kind == CPP_OPEN_PAREN && top != reader->operator_stack) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0,
                             "missing expression between '(' and ')'");
        failed = true;
        break;
      }
      if (kind == CPP_EOF && top == reader->operator_stack) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0, "%s with no expression", directive);
        failed = true;
        break;
      }
      if (top != reader->operator_stack && top->kind != CPP_OPEN_PAREN) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0, "operator '%s' has no right operand",
                             op_spelling(reader, top));
        failed = true;
        break;
      }
      if (kind != CPP_CLOSE_PAREN && kind != CPP_EOF) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0, "operator '%s' has no left operand",
                             spelling(reader, token));
        failed = true;
        break;
      }
    }

    if (!reduce(reader, top, kind)) {
      failed = true;
      break;
    }
    // After end of line the stack should be down to the sentinel.
    if (kind == CPP_EOF)
      break;
    if (kind == CPP_CLOSE_PAREN) {
      want_value = false;
      // For #embed, closing the initial '(' ends the operand and leaves any further tokens unread.
      if (embed && top == reader->operator_stack)
        break;
      continue;
    }
    switch (kind) {
    // Short-circuit bookkeeping uses the left operand now in top->value. The right side is skipped
    // for || with a nonzero operand, and for && or ? with a zero one; apply_top undoes each
    // increment.
    case CPP_BAR_BAR:
      if (!is_zero(top->value))
        st->unevaluated_depth++;
      break;
    case CPP_AMP_AMP:
    case CPP_QUESTION:
      if (is_zero(top->value))
        st->unevaluated_depth++;
      break;
    case CPP_COLON:
      if (top->kind != CPP_QUESTION) {
        cpp_report_with_line(reader, LVL_ERROR, location, 0, " ':' without preceding '?'");
        failed = true;
        break;
      }
      // top[-1] holds the condition. A true condition skips the false branch, and a false one ends
      // the skipping of the true branch that began at '?'.
      if (!is_zero(top[-1].value))
        st->unevaluated_depth++;
      else
        st->unevaluated_depth--;
      break;
    }
    if (failed)
      break;
    // The stack grows before the push so that top+1 is in range. top is rebuilt from its index
    // because realloc may move the stack.
    if (top + 1 == reader->operator_stack_end) {
      size_t index = (size_t)(top - reader->operator_stack);
      grow_operator_stack(reader);
      top = reader->operator_stack + index;
    }
    ++top;
    *top = current;
    want_value = true;
  }

  if (failed) {
    reader->guard_candidate = nullptr;
    // On error the result is 0 for #if and 1 for #embed.
    return embed ? 1 : 0;
  }
  // guard_candidate survives only for the '!' defined NAME shape.
  if (!(items == 3 && first_is_not && reader->guard_candidate))
    reader->guard_candidate = nullptr;
  // A well-formed expression reduces to the sentinel alone; anything else is an internal error.
  if (top != reader->operator_stack) {
    cpp_report_with_line(reader, LVL_ICE, top->location, 0, "unbalanced stack in %s", directive);
    return 0;
  }
  expr_value result = top->value;
  if (!embed)
    return !is_zero(result);
  if (is_zero(result))
    return 0;
  // An #embed operand must be non-negative and fit in the low word. Otherwise an error is reported
  // and 1 is returned.
  if (negative(result, reader->options.precision)) {
    cpp_report_with_line(reader, LVL_ERROR, top->location, 0, "negative embed parameter operand");
    return 1;
  }
  if (result.high) {
    cpp_report_with_line(reader, LVL_ERROR, top->location, 0, "too large embed parameter operand");
    return 1;
  }
  return result.low;
}
