// The preprocessor library's test client as a library: its options, the
// reader it makes of them and the outputs it prints, shared by the client
// program (pp-client.cc, which lists the options) and the library's fuzz
// target. Outputs go to a stream; a printer stops early once its budget of
// tokens or lines is spent or a report stopped the reading (the fuzz target
// bounds its work that way).
#pragma once

#include "vqpplib.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

struct pp_output {
  FILE *stream = stdout;
  size_t budget = SIZE_MAX;
  bool stopped = false;

  // Whether one more token or line may be read.
  bool more() { return !stopped && budget && budget--; }
};

// The report as one line without its line end.
std::string format_report(const char *program, preproc_diag_level level, rich_location *richloc,
                          const char *format, va_list *args);

// Each cleaned logical line of the file, one a line.
void print_lines(preproc_reader *reader, pp_output &out);
// Each token as the lexer hands it over: kind, flags, where it starts, spelling.
void print_tokens(preproc_reader *reader, pp_output &out);
// The file macro-expanded, one output line per source line that has tokens.
void print_preprocessed(preproc_reader *reader, pp_output &out);
// Traditional mode's output lines.
void print_traditional(preproc_reader *reader, pp_output &out);
// The directives-only pass over the file, each thing it hands over a line.
void print_directives_only_pass(preproc_reader *reader, pp_output &out);
// The definitions left when the whole file has been read, sorted.
void print_definitions(preproc_reader *reader, pp_output &out);

// Reads the file the options name and prints what they ask for; reports go
// to `report`. Wrong options end the process (status 2). The result is 1
// when the file cannot be opened, else 0.
int run_client(int argc, char **argv, pp_output &out, preproc_report_fn report);

// Frees what the line maps of a client's own line table hold.
void free_line_maps(line_map_set *set);
