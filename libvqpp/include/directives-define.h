// The directives that define and remove macros and assertions, report
// (#error, #warning) or identify (#ident, #sccs), the assertion store that
// #if tests, and the client's entry points for definitions given as text.
#pragma once

#include "vqpplib.h"

#include <cstdint>

struct preproc_reader;
struct ident_node;
struct macro_def;

void directive_define(preproc_reader *reader);
void directive_undef(preproc_reader *reader);
void directive_error(preproc_reader *reader);
void directive_warning(preproc_reader *reader);
void directive_ident(preproc_reader *reader);
void directive_assert(preproc_reader *reader);
void directive_unassert(preproc_reader *reader);

// The predicate node ("#" and the name) of an assertion read from the line,
// with its answer (null when none was given), or null after a report.
ident_node *read_assertion(preproc_reader *reader, unsigned directive, macro_def **answer);
// The link holding an answer equal to `answer`, or the null link at the end.
macro_def **find_answer_slot(ident_node *predicate, const macro_def *answer);
// #predicate and #predicate(answer) in #if: true when malformed.
bool evaluate_assertion(preproc_reader *reader, uint32_t *value);

// "X=3" defines X as 3, "X" defines X as 1.
void cpp_define_text(preproc_reader *reader, const char *text);
// The same, never reported as unused.
void cpp_define_text_quiet(preproc_reader *reader, const char *text);
void cpp_define_printf(preproc_reader *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void cpp_define_printf_quiet(preproc_reader *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Runs #define on `text` as it is ("NAME VALUE").
void define_builtin_text(preproc_reader *reader, const char *text);
void cpp_undefine_text(preproc_reader *reader, const char *name);
// "p=a" asserts p(a); "p" alone names the predicate.
void cpp_assert_text(preproc_reader *reader, const char *text);
void cpp_unassert_text(preproc_reader *reader, const char *text);
void cpp_undefine_all_macros(preproc_reader *reader);

void cpp_install_callbacks(preproc_reader *reader, const preproc_callbacks *callbacks);
