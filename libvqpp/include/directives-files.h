// The directives that name a file or a position: #include, #include_next,
// #import, #line and the line markers of preprocessed input.
#pragma once

struct preproc_reader;

void directive_include(preproc_reader *reader);
void directive_include_next(preproc_reader *reader);
void directive_import(preproc_reader *reader);
void directive_lineno(preproc_reader *reader);
void directive_linemarker(preproc_reader *reader);
