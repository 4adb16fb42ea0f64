// The controlling expressions of #if and #elif and the parenthesized
// arguments of #embed parameters: an operator-precedence parser over
// macro-expanded tokens computing in double words of the reader's precision.
#pragma once

#include "numbers.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct preproc_token;

// One element of the pending-operator stack.
struct pending_op {
  const preproc_token *token;
  expr_value value;
  location_t location;
  unsigned kind;  // token kind, or OP_UPLUS / OP_UMINUS
};

// For #if and #elif the truth value; for #embed parameters (the given '('
// token) the value of the parenthesized expression.
uint64_t cpp_eval_expression(preproc_reader *reader, const char *directive,
                             const preproc_token *open_paren);
pending_op *grow_operator_stack(preproc_reader *reader);
// Frees the reader's operator stack.
void free_operator_stack(preproc_reader *reader);

// Double-word helpers.
expr_value multiply_words(uint64_t a, uint64_t b);
expr_value negate_value(expr_value value, size_t precision);
expr_value shift_value_right(expr_value value, size_t precision, uint64_t n);
expr_value shift_value_left(expr_value value, size_t precision, uint64_t n);
expr_value combine_values(preproc_reader *reader, expr_value lhs, expr_value rhs, unsigned kind);
// Sign-extends a signed value whose bit precision-1 is set.
expr_value sign_extend_value(expr_value value, size_t precision);
