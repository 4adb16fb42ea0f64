// Builtin macros, the notification every macro use goes through, macros
// whose definitions the client supplies later, and the unused-macro warning.
#pragma once

#include <cstdint>

struct preproc_reader;
struct ident_node;
struct macro_def;
typedef uint32_t location_t;

bool _cpp_notify_macro_use(preproc_reader *reader, ident_node *node, location_t location);
macro_def *get_deferred_or_lazy_macro(preproc_reader *reader, ident_node *node,
                                      location_t location);
// Usable as an identifier walker; always 1.
int report_unused_macro(preproc_reader *reader, ident_node *node, void *data);
