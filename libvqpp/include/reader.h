// The record of one preprocessing job, read by every part of the library:
// its input buffers, lexer state, line maps, identifier tables, converters,
// options and the client's hooks. Clients reach it through vqpplib.h.
#pragma once

#include "buffers.h"
#include "charset.h"
#include "files.h"
#include "identifiers.h"
#include "macro-expand.h"
#include "token.h"
#include "traditional.h"
#include "util/obstack.h"
#include "vqpplib.h"

#include <cstdint>
#include <ctime>

struct line_map_set;
struct pending_op;
struct directive_entry;
struct dep_writer;
struct probe_table;
struct file_entry_block;
struct file_digests;

struct lex_state {
  uint8_t directive_mode;  // 1 in a directive, 2 in an include-like one
  uint8_t padding_requested;
  uint8_t skipping_group;
  uint8_t header_brackets_ok;
  uint8_t evaluating_condition;
  uint8_t keep_comments;
  uint8_t variadic_names_ok;
  uint8_t poisoned_use_ok;
  uint8_t no_expansion_depth;
  uint8_t collecting_args;  // 1 looking for '(', 2 collecting arguments
  uint8_t output_discarded;
  uint32_t unevaluated_depth;
  uint8_t in_pragma_tokens;
  uint8_t header_name_countdown;
  uint8_t pragma_expands;
  uint8_t ignore_pragma_op;
};

// A module keyword as the lexer meets it and as the token stream hands it on.
struct module_node_pair {
  ident_node *lexing;
  ident_node *token;
};

struct saved_comment {
  char *text;
  location_t loc;
};

// A macro saved by #pragma push_macro; the texts are owned.
struct pushed_macro {
  pushed_macro *next;
  char *name;
  char *definition_text;  // a user macro's definition and a newline, or null
  location_t def_location;
  bool in_system_header;
  bool was_used;
  bool was_undefined;
  bool was_builtin;
};

struct preproc_reader {
  // Buffers.
  preproc_buffer *buffer;
  preproc_buffer *overlay_target;
  lex_state state;

  // Locations.
  line_map_set *line_maps;
  location_t directive_location;

  // Execution character sets.
  charset_converter narrow_converter;
  charset_converter utf8_converter;
  charset_converter char16_converter;
  charset_converter char32_converter;
  charset_converter wide_converter;

  // __DATE__, __TIME__ and __TIMESTAMP__.
  const unsigned char *date;
  const unsigned char *time;
  time_t date_time_value;  // -1 until computed
  int timestamp_kind;

  obstack ident_obstack;   // identifier nodes
  obstack buffer_obstack;  // buffers and conditional records

  preproc_callbacks callbacks;
  symtab *ident_table;
  symtab *extra_table;
  preproc_options options;

  ident_node *defined_node;
  ident_node *true_node;
  ident_node *false_node;
  ident_node *va_args_node;
  ident_node *va_opt_node;
  module_node_pair module_nodes[4];

  bool owns_ident_table;
  bool owns_extra_table;

  uint32_t counter;

  saved_comment *saved_comments;
  int saved_comment_count;
  int saved_comment_capacity;

  file_record *all_files;  // every file record, newest first

  // Include search and the file table.
  search_dir *quote_include;
  search_dir *bracket_include;
  search_dir *embed_include;
  search_dir no_search_path;  // main files and absolute names
  file_record *primary_file;
  probe_table *file_hash;
  probe_table *dir_hash;
  file_entry_block *file_entries;
  probe_table *nonexistent_file_hash;
  obstack nonexistent_file_obstack;
  bool quote_ignores_source_dir;
  bool seen_once_only;
  // Digests of precompiled headers' files, when loaded.
  file_digests *pch_digests;

  // Made on first request while dependency output is on.
  dep_writer *dependency_writer;

  pushed_macro *push_macro_stack;
  location_t forced_location;
  location_t main_location;

  // Token storage.
  token_chunk first_chunk;
  token_chunk *current_chunk;
  preproc_token *next_token_slot;
  uint32_t pushed_back_count;
  uint32_t token_keep_depth;
  // Something on the current line may still point at its earlier tokens: a
  // context was pushed, a token pushed back or looked ahead at, or a slot
  // taken for a token of the reader's own. Until then the line's slots are
  // reused once they fill the chunks after the first (next_raw_token).
  bool line_tokens_held;
  // What a directive or a deferred line hands on in place of its '#'.
  preproc_token directive_token;
  preproc_token eof_token;
  scratch_block *aligned_scratch;
  scratch_block *unaligned_scratch;
  scratch_block *free_scratch;
  // The line-note array of the last buffer popped, kept for the next one
  // pushed (every pasted token has a buffer of its own).
  line_note *spare_notes;
  uint32_t spare_note_capacity;
  // Where a pasted or built-in token's text is spelled to be lexed, with
  // the padding a buffer needs; reused by each such token.
  unsigned char *lex_text;
  size_t lex_text_capacity;

  // The buffer in which a fall-through comment was last seen, and whether
  // one was seen since the last token of that buffer.
  const preproc_buffer *fallthrough_buffer;
  bool seen_fallthrough;

  // Macro expansion: the context stack over the lexer's base context.
  token_context *context;
  token_context lexer_context;
  location_t invocation_point;
  ident_node *outermost_macro;
  bool expansion_pending;
  // The line table had no room left for a macro map: expansion goes on
  // untracked, its tokens at their outermost expansion point.
  bool macro_locations_exhausted;
  // Keeps tokens of different expansions apart; ends an argument.
  preproc_token avoid_paste_token;
  preproc_token end_arg_token;
  // How deep argument pre-expansions nest right now.
  unsigned argument_nesting;
  // Arrays of finished macro arguments, for the next invocations'.
  pooled_tokens token_pool[TOKEN_POOL_SIZE];
  unsigned token_pool_count;
  // Argument records of finished invocations, for the next ones, by their
  // number of slots less one.
  macro_argument *spare_args[SPARE_ARGUMENT_SLOTS][SPARE_ARGUMENT_RECORDS];
  unsigned spare_arg_count[SPARE_ARGUMENT_SLOTS];
  // The macro-map locations of the expansions being built, innermost last.
  location_t *pending_pairs;
  size_t pending_pairs_used;
  size_t pending_pairs_capacity;

  // The registry of pragmas and pragma namespaces.
  struct pragma_record *pragma_table;

  // #if evaluation: the pending-operator stack.
  pending_op *operator_stack;
  pending_op *operator_stack_end;

  // Directives: the row being run and the include-guard pattern.
  const directive_entry *directive;
  bool multiple_include_ok;
  ident_node *guard_macro;      // the current file's guard, found by #endif
  ident_node *guard_candidate;  // named by #if !defined NAME
  // Saved parameter nodes while a definition is read; definition texts.
  unsigned char *macro_text_buffer;
  size_t macro_text_capacity;
  // Traditional mode's output line.
  trad_output trad_out;
};

// Installs the builtin macro of the saved record's name, as a pop restores it.
void restore_builtin_macro(preproc_reader *reader, const pushed_macro *saved);
// The spelling of the named operator with token kind `kind`, or null.
const char *named_operator_spelling(int kind);
