// The directives that name a file or a position: #include, #include_next,
// #import, #line and the line markers of preprocessed input.
#pragma once

#include "line-map.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct preproc_token;

void directive_include(preproc_reader *reader);
void directive_include_next(preproc_reader *reader);
void directive_import(preproc_reader *reader);
void directive_lineno(preproc_reader *reader);
void directive_linemarker(preproc_reader *reader);

// Reads a "FILENAME" or <FILENAME> operand (macros expanded) and returns the
// name, to be freed by the caller, or null after a report. The operand's
// location goes to `location`; 1 goes to `angle_brackets` for <FILENAME>.
// Unless the directive is #pragma or #embed the rest of the line is checked
// too: with `comments` given and comments kept, the comments after the name
// are returned there as a null-terminated array (freed by the caller).
char *parse_header_operand(preproc_reader *reader, int *angle_brackets,
                           const preproc_token ***comments, location_t *location);
// The tokens after a '<' up to the '>', spelled and joined with a space
// wherever the source had one; the caller frees the text.
char *join_angle_header_tokens(preproc_reader *reader);
char *read_angle_header(preproc_reader *reader);
// The body of #include, #import and #include_next (an include_kind).
void handle_include_kind(preproc_reader *reader, int kind);
// One flag of a line marker, 1 to 4, when it may follow `last`; else 0
// (after a report unless the line ended).
int read_linemarker_flag(preproc_reader *reader, int last);

// Records a change of file or line in the line maps and tells the client.
void _cpp_do_file_change(preproc_reader *reader, map_reason reason, const char *name, uint32_t line,
                         unsigned system_level);
// Digits with optional ' separators; true when the text is no line number.
// Values that do not fit in 32 bits wrap and set `wrapped`.
bool parse_line_number(const unsigned char *text, size_t length, uint32_t *value, bool *wrapped);
