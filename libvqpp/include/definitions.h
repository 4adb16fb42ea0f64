// Macro definitions made by the library and its clients without source text
// of their own: the standard macros, -D and -U.
#pragma once

struct preproc_reader;
struct ident_node;

// Runs #define on `text` ("NAME VALUE").
void define_builtin_text(preproc_reader *reader, const char *text);
// -D: "X=3" defines X as 3, "X" defines X as 1.
void cpp_define_text(preproc_reader *reader, const char *text);
// -U.
void cpp_undefine_text(preproc_reader *reader, const char *name);
// The definition of a user macro as "NAME BODY"; the text lives as long as
// the definition.
const char *cpp_macro_definition(preproc_reader *reader, ident_node *node);
// Frees what the definitions made; run when the reader is freed.
void free_interim_macros(preproc_reader *reader);
