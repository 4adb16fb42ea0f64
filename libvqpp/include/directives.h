// Directives: the table of directive names, the dispatch of a line that
// starts with '#', the stack of open conditionals of each buffer, and the
// running of a directive on a text held in memory.
#pragma once

#include "token.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct ident_node;

enum directive_origin : uint8_t {
  ORIGIN_TRADITIONAL = 0,
  ORIGIN_C89 = 1,
  ORIGIN_C23 = 2,
  ORIGIN_VENDOR = 3,
};

enum : uint8_t {
  DF_CONDITIONAL = 1,        // runs inside skipped groups too
  DF_OPENS_CONDITIONAL = 2,  // keeps the include-guard pattern alive
  DF_TAKES_HEADER = 4,       // '<' starts a header name; padding reaches the handler
  DF_IN_PREPROCESSED = 8,    // honoured in preprocessed input
  DF_MACRO_EXPANDED = 16,    // traditional mode expands the line first
  DF_OBSOLESCENT = 32,
  DF_NAME_ELIF = 64,  // #elifdef and #elifndef
};

enum directive_number : unsigned {
  DIR_DEFINE,
  DIR_INCLUDE,
  DIR_ENDIF,
  DIR_IFDEF,
  DIR_IF,
  DIR_ELSE,
  DIR_IFNDEF,
  DIR_UNDEF,
  DIR_LINE,
  DIR_ELIF,
  DIR_ELIFDEF,
  DIR_ELIFNDEF,
  DIR_ERROR,
  DIR_PRAGMA,
  DIR_WARNING,
  DIR_EMBED,
  DIR_INCLUDE_NEXT,
  DIR_IDENT,
  DIR_IMPORT,
  DIR_ASSERT,
  DIR_UNASSERT,
  DIR_SCCS,
  DIRECTIVE_COUNT
};

typedef void (*directive_handler)(preproc_reader *reader);

struct directive_entry {
  directive_handler handler;
  const char *name;
  uint16_t length;
  uint8_t origin;  // directive_origin
  uint8_t flags;   // DF_*
};

extern const directive_entry directive_table[DIRECTIVE_COUNT];
extern const directive_entry linemarker_entry;
// The directive names in table order, then null; for spelling suggestions.
extern const char *const directive_name_list[DIRECTIVE_COUNT + 1];

// One open conditional, newest first on its buffer's stack.
struct cond_frame {
  cond_frame *next;
  location_t line;
  ident_node *guard_macro;
  bool skip_rest;
  bool outer_skipping;
  unsigned kind;  // directive_number
};

// After a '#' that starts a line; returns 0 when the line is no directive
// (the token after '#' is pushed back), 1 when it was consumed, 2 for an
// #embed run in directives-only mode.
int process_directive(preproc_reader *reader, bool indented);
// Enters directive mode at the current line.
void start_directive(preproc_reader *reader);
void finish_directive(preproc_reader *reader, bool skip_line);
ident_node *read_macro_name_operand(preproc_reader *reader, bool is_define_or_undef);
void check_directive_end(preproc_reader *reader, bool expand, unsigned reason);
void skip_rest_of_directive(preproc_reader *reader);
void push_cond_frame(preproc_reader *reader, bool skip, unsigned kind, ident_node *guard);
void prepare_traditional_directive(preproc_reader *reader);
// Runs directive `number` on `text`, which ends in a newline.
void execute_directive_text(preproc_reader *reader, unsigned number, const char *text,
                            size_t length);
void register_directive_names(preproc_reader *reader);

void directive_if(preproc_reader *reader);
void directive_ifdef(preproc_reader *reader);
void directive_ifndef(preproc_reader *reader);
void directive_elif(preproc_reader *reader);
void directive_elifdef(preproc_reader *reader);
void directive_elifndef(preproc_reader *reader);
void directive_else(preproc_reader *reader);
void directive_endif(preproc_reader *reader);
