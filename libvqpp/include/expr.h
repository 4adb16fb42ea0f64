// The controlling expressions of #if and #elif and the parenthesized
// arguments of #embed parameters.
#pragma once

#include <cstdint>

struct preproc_reader;
struct preproc_token;

uint64_t cpp_eval_expression(preproc_reader *reader, const char *directive,
                             const preproc_token *open_paren);
