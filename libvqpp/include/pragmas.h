// #pragma and the _Pragma operator: the registry of pragmas and pragma
// namespaces (run at once, or handed to the client as tokens), the library's
// own pragmas, and the stack of macros saved by push_macro.
#pragma once

#include <cstdint>

struct preproc_reader;
struct preproc_token;
struct ident_node;
typedef uint32_t location_t;

typedef void (*pragma_handler)(preproc_reader *reader);

struct pragma_record {
  pragma_record *next;
  ident_node *name_node;
  bool is_namespace;
  bool library_owned;
  bool defer_to_client;
  bool expands;
  union {
    pragma_handler handler;
    uint32_t client_id;
    pragma_record *children;
  } u;
};

void add_pragma_handler(preproc_reader *reader, const char *space, const char *name,
                        pragma_handler handler, bool expands);
void add_deferred_pragma(preproc_reader *reader, const char *space, const char *name,
                         uint32_t client_id, bool expands, bool namespace_expands);
pragma_record *register_pragma_entry(preproc_reader *reader, const char *space, const char *name,
                                     bool namespace_expands);
void register_builtin_pragmas(preproc_reader *reader);

void handle_pragma_directive(preproc_reader *reader);
// Runs _Pragma; false after an error.
bool pragma_operator(preproc_reader *reader, location_t location);
// Reads ( string ); the string token, or null.
const preproc_token *lex_parenthesized_string(preproc_reader *reader);
