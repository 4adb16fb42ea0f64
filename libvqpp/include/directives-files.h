// The directives that name a file or a position: #include, #include_next,
// #import, #line and the line markers of preprocessed input.
#pragma once

#include "line-map.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;

void directive_include(preproc_reader *reader);
void directive_include_next(preproc_reader *reader);
void directive_import(preproc_reader *reader);
void directive_lineno(preproc_reader *reader);
void directive_linemarker(preproc_reader *reader);

// Records a change of file or line in the line maps and tells the client.
void _cpp_do_file_change(preproc_reader *reader, map_reason reason, const char *name, uint32_t line,
                         unsigned system_level);
// Digits with optional ' separators; true when the text is no line number.
// Values that do not fit in 32 bits wrap and set `wrapped`.
bool parse_line_number(const unsigned char *text, size_t length, uint32_t *value, bool *wrapped);
