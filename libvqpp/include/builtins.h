// Builtin macros: the one token each expands to at the moment of use (line,
// file, date and time, counter, the client's attribute, builtin and feature
// answers, __has_include and __has_embed, _Pragma); the notification every
// macro use goes through, macros whose definitions the client supplies later,
// and the unused-macro warning.
#pragma once

#include <cstdint>
#include <ctime>

struct preproc_reader;
struct ident_node;
struct macro_def;
typedef uint32_t location_t;

// The text the builtin expands to, NUL-terminated, in scratch storage.
const unsigned char *_cpp_builtin_macro_text(preproc_reader *reader, ident_node *node,
                                             location_t location);
// Pushes the builtin's token: 1, or 0 when it stays a plain name.
int expand_builtin_macro(preproc_reader *reader, ident_node *node, location_t location,
                         location_t end_location);

enum : int {
  SOURCE_DATE_FIXED = -1,    // from the client's source date
  SOURCE_DATE_CURRENT = -2,  // the clock
  SOURCE_DATE_UNKNOWN = -3,  // errno says why
};
// The date and time of compilation, computed once per reader.
int source_date_time(preproc_reader *reader, time_t *out);

// The operand of __has_include and its kin: a new text to free, or null.
char *parse_has_include_operand(preproc_reader *reader, const char *op_name, bool *parenthesized,
                                bool *angle, location_t *location);
// __has_embed: 0 not found (or not acceptable), 1 data, 2 empty data.
int has_embed_operator(preproc_reader *reader);

bool _cpp_notify_macro_use(preproc_reader *reader, ident_node *node, location_t location);
macro_def *get_deferred_or_lazy_macro(preproc_reader *reader, ident_node *node,
                                      location_t location);
macro_def *cpp_get_deferred_macro(preproc_reader *reader, ident_node *node, location_t location);
// Marks a macro for the client's lazy-definition call with `number`.
void cpp_define_lazily(preproc_reader *reader, ident_node *node, unsigned number);
// Usable as an identifier walker; always 1.
int report_unused_macro(preproc_reader *reader, ident_node *node, void *data);
