#include "pragmas.h"

#include "builtins.h"
#include "buffers.h"
#include "directives-files.h"
#include "directives.h"
#include "files.h"
#include "identifiers.h"
#include "lex.h"
#include "line-map.h"
#include "literals.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// Registration.

static ident_node *name_node(preproc_reader *reader, const char *name)
{
  // find_record compares records by node pointer, so a name looked up here matches a record
  // registered under the node returned for the same text.
  return ident_lookup(reader, name, strlen(name));
}

static pragma_record *find_record(pragma_record *chain, const ident_node *node)
{
  // Linear search; because new_record prepends, the most recently added record is met first.
  for (; chain; chain = chain->next)
    if (chain->name_node == node)
      return chain;
  return nullptr;
}

static pragma_record *new_record(preproc_reader *reader, pragma_record **chain, ident_node *node)
{
  // Taken from the reader's aligned allocator and not freed in this file; zeroing leaves every
  // flag false and the union null until the caller fills it.
  pragma_record *record =
      reinterpret_cast<pragma_record *>(take_aligned(reader, sizeof(pragma_record)));
  memset(record, 0, sizeof *record);
  record->name_node = node;
  record->next = *chain;
  *chain = record;
  return record;
}

pragma_record *register_pragma_entry(preproc_reader *reader, const char *space, const char *name,
                                     bool namespace_expands)
{
  pragma_record **chain = &reader->pragma_table;
  if (space) {
    pragma_record *ns = find_record(*chain, name_node(reader, space));
    if (!ns) {
      ns = new_record(reader, chain, name_node(reader, space));
      ns->is_namespace = true;
      ns->expands = namespace_expands;
    } else if (!ns->is_namespace) {
      cpp_report(reader, LVL_ICE, "registering \"%s\" as both a pragma and a pragma namespace",
                 space);
      return nullptr;
    } else if (ns->expands != namespace_expands) {
      cpp_report(reader, LVL_ICE,
                 "registering pragmas in namespace \"%s\" with mismatched name expansion", space);
      return nullptr;
    }
    // From here the name is registered inside the namespace's own child list.
    chain = &ns->u.children;
  } else if (namespace_expands) {
    cpp_report(reader, LVL_ICE, "registering pragma \"%s\" with name expansion and no namespace",
               name);
    return nullptr;
  }
  ident_node *node = name_node(reader, name);
  pragma_record *existing = find_record(*chain, node);
  if (!existing)
    return new_record(reader, chain, node);
  if (existing->is_namespace)
    cpp_report(reader, LVL_ICE, "registering \"%s\" as both a pragma and a pragma namespace", name);
  else if (space)
    cpp_report(reader, LVL_ICE, "#pragma %s %s is already registered", space, name);
  else
    cpp_report(reader, LVL_ICE, "#pragma %s is already registered", name);
  return nullptr;
}

void add_pragma_handler(preproc_reader *reader, const char *space, const char *name,
                        pragma_handler handler, bool expands)
{
  if (!handler) {
    cpp_report(reader, LVL_ICE, "registering pragma with NULL handler");
    return;
  }
  pragma_record *record = register_pragma_entry(reader, space, name, false);
  if (!record)
    return;
  record->u.handler = handler;
  record->expands = expands;
}

void add_deferred_pragma(preproc_reader *reader, const char *space, const char *name,
                         uint32_t client_id, bool expands, bool namespace_expands)
{
  pragma_record *record = register_pragma_entry(reader, space, name, namespace_expands);
  if (!record)
    return;
  record->defer_to_client = true;
  record->expands = expands;
  record->u.client_id = client_id;
}

// Built-in pragmas.

static bool in_main_file(preproc_reader *reader)
{
  return reader->buffer && reader->buffer->file == reader->primary_file;
}

static void pragma_once(preproc_reader *reader)
{
  // The main-file warning is skipped when main_file_lookup is set.
  if (in_main_file(reader) && !reader->options.main_file_lookup)
    cpp_report(reader, LVL_WARNING, "#pragma once in main file");
  check_directive_end(reader, false, WR_NONE);
  set_once_only(reader, reader->buffer->file);
}

// The text of a string token without its quotes (an L prefix skipped), a
// backslash before a backslash or a quote dropped; newly allocated.
static char *destringize(const preproc_token *string)
{
  // Traced: token text L"a\"b" (7 bytes) drops the L and both quotes, leaving a\"b, and produces
  // a"b. Other escapes such as \n stay as two characters, so the output is never longer than end -
  // s and the allocation always fits.
  const unsigned char *s = string->val.str.text;
  const unsigned char *end = s + string->val.str.len;
  if (*s == 'L')
    s++;
  s++;    // the opening quote
  end--;  // the closing quote
  char *out = static_cast<char *>(alloc_or_die((size_t)(end - s) + 2));
  char *d = out;
  while (s < end) {
    if (*s == '\\' && s + 1 < end && (s[1] == '\\' || s[1] == '"'))
      s++;
    *d++ = (char)*s++;
  }
  *d = 0;
  return out;
}

const preproc_token *lex_parenthesized_string(preproc_reader *reader)
{
  // The middle slot accepts any string kind from CPP_STRING to CPP_UTF8STRING, which relies on
  // those token types being contiguous in the enum.
  static const cpp_ttype wanted[3] = {CPP_OPEN_PAREN, CPP_STRING, CPP_CLOSE_PAREN};
  const preproc_token *string = nullptr;
  for (int i = 0; i < 3; i++) {
    const preproc_token *token = next_significant_token(reader);
    // Reaching EOF (the end of the directive) before all three tokens counts as failure.
    if (token->type == CPP_EOF)
      return nullptr;
    cpp_ttype type = token->type;
    if (i == 1 && type >= CPP_STRING && type <= CPP_UTF8STRING)
      type = CPP_STRING;
    if (type != wanted[i]) {
      // What does not fit is read again by whoever comes next.
      return nullptr;
    }
    if (i == 1)
      string = token;
  }
  return string;
}

// Only macro state is cleared; other flags such as NF_POISONED are kept.
static void remove_macro(ident_node *node)
{
  node->type = NODE_PLAIN;
  node->value.macro = nullptr;
  node->flags &= ~(NF_USED | NF_CONTEXT_MACRO);
}

// Returns a name from alloc_or_die that the caller must free. In both outcomes the rest of the
// directive line is consumed.
static char *pragma_macro_name(preproc_reader *reader, const char *which)
{
  const preproc_token *string = lex_parenthesized_string(reader);
  if (!string) {
    cpp_report(reader, LVL_ERROR, "invalid #pragma %s directive", which);
    check_directive_end(reader, false, WR_NONE);
    skip_rest_of_directive(reader);
    return nullptr;
  }
  char *name = destringize(string);
  check_directive_end(reader, false, WR_NONE);
  skip_rest_of_directive(reader);
  return name;
}

static void pragma_push_macro(preproc_reader *reader)
{
  char *name = pragma_macro_name(reader, "push_macro");
  if (!name)
    return;
  // calloc leaves was_undefined, was_builtin and definition_text zero unless set below.
  pushed_macro *entry = static_cast<pushed_macro *>(calloc_or_die(1, sizeof(pushed_macro)));
  entry->name = name;
  ident_node *node = lex_identifier_text(reader, reinterpret_cast<const unsigned char *>(name));
  // A plain or parameter node has no macro to save, so popping it later only undefines the name.
  if (node->type == NODE_PLAIN || node->type == NODE_PARAMETER) {
    entry->was_undefined = true;
  } else if (node->type == NODE_BUILTIN_MACRO) {
    entry->was_builtin = true;
  } else {
    // A node that is not plain yet yields no macro here is also recorded as undefined.
    macro_def *macro = get_deferred_or_lazy_macro(reader, node, reader->directive_location);
    if (!macro) {
      entry->was_undefined = true;
    } else {
      // The text is stored with a trailing newline, e.g. "FOO(x) x+1\n", so cpp_pop_definition can
      // find the end of the body with strcspn on "\n".
      const char *text = reinterpret_cast<const char *>(cpp_macro_definition(reader, node));
      size_t len = strlen(text);
      entry->definition_text = static_cast<char *>(alloc_or_die(len + 2));
      memcpy(entry->definition_text, text, len);
      entry->definition_text[len] = '\n';
      entry->definition_text[len + 1] = 0;
      entry->def_location = macro->def_location;
      entry->in_system_header = macro->in_system_header;
      entry->was_used = macro->was_used;
    }
  }
  // Entries are pushed at the head, so repeated pushes of one name are popped newest first.
  entry->next = reader->push_macro_stack;
  reader->push_macro_stack = entry;
}

// The current definition, if any, is undefined first (with the undef callback and unused-macro
// check), and only then is the saved state restored.
static void cpp_pop_definition(preproc_reader *reader, pushed_macro *entry)
{
  ident_node *node =
      lex_identifier_text(reader, reinterpret_cast<const unsigned char *>(entry->name));
  if (reader->callbacks.on_before_define)
    reader->callbacks.on_before_define(reader);
  if (node_is_macro(node)) {
    if (reader->callbacks.on_undef)
      reader->callbacks.on_undef(reader, reader->directive_location, node);
    if (reader->options.warn_unused_macros)
      report_unused_macro(reader, node, nullptr);
    remove_macro(node);
  }
  if (entry->was_undefined)
    return;
  if (entry->was_builtin) {
    restore_builtin_macro(reader, entry);
    return;
  }
  const char *text = entry->definition_text;
  // Traced for "FOO(x) x+1\n": name_len is 3 ("FOO"), and the body "(x) x+1" has length 7, which
  // is lexed as if it followed "#define FOO".
  size_t name_len = strcspn(text, "( \n");
  ident_node *defined = ident_lookup(reader, text, name_len);
  const char *body = text + name_len;
  size_t body_len = strcspn(body, "\n");
  cpp_push_text_buffer(reader, reinterpret_cast<const unsigned char *>(body), body_len, true);
  prepare_line(reader);
  // The restored definition is read as coming from a system header.
  reader->buffer->system_header = 1;
  bool ok = define_macro_from_tokens(reader, defined, 0);
  VQ_ASSERT_IN(ok, "cpp_pop_definition");
  cpp_pop_text_buffer(reader);
  macro_def *macro = defined->value.macro;
  // The saved location, system-header flag and use flag overwrite those of the fresh definition,
  // so it reads as the pushed one.
  macro->def_location = entry->def_location;
  macro->in_system_header = entry->in_system_header;
  macro->was_used = entry->was_used;
}

static void pragma_pop_macro(preproc_reader *reader)
{
  char *name = pragma_macro_name(reader, "pop_macro");
  if (!name)
    return;
  // The first entry with a matching name, the most recent push, is unlinked and restored. With no
  // match nothing changes apart from freeing the name.
  for (pushed_macro **link = &reader->push_macro_stack; *link; link = &(*link)->next) {
    pushed_macro *entry = *link;
    if (strcmp(entry->name, name) != 0)
      continue;
    *link = entry->next;
    cpp_pop_definition(reader, entry);
    free(entry->definition_text);
    free(entry->name);
    free(entry);
    break;
  }
  free(name);
}

static void pragma_poison(preproc_reader *reader)
{
  // Set while the names are read so that naming an already poisoned identifier here does not count
  // as a use; cleared on every exit from the loop.
  reader->state.poisoned_use_ok = 1;
  for (;;) {
    const preproc_token *token = _cpp_lex_token(reader);
    if (token->type == CPP_EOF)
      break;
    if (token->type != CPP_NAME) {
      cpp_report(reader, LVL_ERROR, "invalid #pragma VORQ poison directive");
      break;
    }
    ident_node *node = token->val.node.node;
    // A name that is already poisoned keeps the location recorded when it was first poisoned.
    if (node->flags & NF_POISONED)
      continue;
    if (node_is_macro(node))
      cpp_report(reader, LVL_WARNING, "poisoning existing macro \"%s\"", node_name(node));
    remove_macro(node);
    node->flags |= NF_POISONED | NF_CHECK_USE;
    // The poisoning location is kept in the extra table entry for the same spelling.
    extra_node *extra = reinterpret_cast<extra_node *>(
        symtab_lookup(reader->extra_table, node->head.name, node->head.len, true));
    extra->poisoned_at = token->src_loc;
  }
  reader->state.poisoned_use_ok = 0;
}

static void pragma_system_header(preproc_reader *reader)
{
  if (in_main_file(reader) && !reader->options.main_file_lookup) {
    cpp_report(reader, LVL_WARNING, "#pragma system_header ignored outside include file");
    return;
  }
  check_directive_end(reader, false, WR_NONE);
  skip_rest_of_directive(reader);
  set_current_system_level(reader, true, false);
}

static void pragma_dependency(preproc_reader *reader)
{
  int angle = 0;
  location_t location;
  // angle is set nonzero for a <...> operand and passed on to compare_file_times.
  char *name = parse_header_operand(reader, &angle, nullptr, &location);
  if (!name)
    return;
  // The sign selects the outcome, as the messages show: negative when the file is not found,
  // positive when the current file is older.
  int newer = compare_file_times(reader, name, angle != 0);
  if (newer < 0) {
    cpp_report(reader, LVL_WARNING, "cannot find source file %s", name);
  } else if (newer > 0) {
    cpp_report(reader, LVL_WARNING, "current file is older than %s", name);
    const preproc_token *next = next_significant_token(reader);
    if (next->type != CPP_EOF) {
      location_t at = next->src_loc;
      // The first trailing token is backed up so line_to_string includes it. Expansion is held off
      // while the rest of the line is turned to text, and the text is reported at that token's
      // location.
      _cpp_backup_tokens(reader, 1);
      reader->state.no_expansion_depth++;
      unsigned char *text = line_to_string(reader, nullptr);
      reader->state.no_expansion_depth--;
      cpp_report_at_location(reader, LVL_WARNING, at, "%s", text);
      free(text);
    }
  }
  free(name);
}

static void report_pragma_text(preproc_reader *reader, bool error)
{
  // Only a single plain CPP_STRING is accepted; any other token, including a prefixed string,
  // falls to the invalid-directive error.
  const preproc_token *token = _cpp_lex_token(reader);
  const char *which = error ? "error" : "warning";
  if (token->type == CPP_STRING) {
    cpp_string from = {token->val.str.len, token->val.str.text};
    cpp_string text = {0, nullptr};
    bool ok = interpret_string_untranslated(reader, &from, 1, &text, CPP_STRING);
    // The text ends in its NUL.
    if (ok && text.len > 1) {
      cpp_report(reader, error ? LVL_ERROR : LVL_WARNING, "%s", text.text);
      free(const_cast<unsigned char *>(text.text));
      return;
    }
    free(const_cast<unsigned char *>(text.text));
  }
  cpp_report(reader, LVL_ERROR, "invalid \"#pragma VORQ %s\" directive", which);
}

static void pragma_vorq_warning(preproc_reader *reader)
{
  report_pragma_text(reader, false);
}

static void pragma_vorq_error(preproc_reader *reader)
{
  report_pragma_text(reader, true);
}

void register_builtin_pragmas(preproc_reader *reader)
{
  // Every built-in is a non-deferred handler; the VORQ rows create that namespace on first use.
  static const struct {
    const char *space;
    const char *name;
    pragma_handler handler;
  } rows[] = {
      {nullptr, "once", pragma_once},
      {nullptr, "push_macro", pragma_push_macro},
      {nullptr, "pop_macro", pragma_pop_macro},
      {"VORQ", "poison", pragma_poison},
      {"VORQ", "system_header", pragma_system_header},
      {"VORQ", "dependency", pragma_dependency},
      {"VORQ", "warning", pragma_vorq_warning},
      {"VORQ", "error", pragma_vorq_error},
  };
  for (const auto &row : rows) {
    add_pragma_handler(reader, row.space, row.name, row.handler, false);
    // The record is looked up again to mark it library_owned. This relies on the record existing,
    // which holds after a successful registration or a duplicate one.
    pragma_record *chain = reader->pragma_table;
    if (row.space)
      chain = find_record(chain, name_node(reader, row.space))->u.children;
    find_record(chain, name_node(reader, row.name))->library_owned = true;
  }
}

// Running pragmas.

void handle_pragma_directive(preproc_reader *reader)
{
  lex_state *st = &reader->state;
  uint8_t saved_depth = st->no_expansion_depth;
  st->no_expansion_depth++;
  location_t location;
  const preproc_token *first_read = cpp_next_token_at(reader, &location);
  preproc_token first = *first_read;
  preproc_token second = {};
  unsigned read = 1;
  pragma_record *record = nullptr;
  if (first.type == CPP_NAME) {
    record = find_record(reader->pragma_table, first.val.node.node);
    if (record && record->is_namespace) {
      // A namespace registered with expansion lets the second name be macro-expanded while it is
      // read.
      if (record->expands)
        st->no_expansion_depth--;
      second = *cpp_next_token(reader);
      read = 2;
      pragma_record *ns = record;
      record =
          second.type == CPP_NAME ? find_record(ns->u.children, second.val.node.node) : nullptr;
      // After the second name is read, the depth goes back to one above saved, whatever the
      // namespace did.
      st->no_expansion_depth = (uint8_t)(saved_depth + 1);
    }
  }

  if (record && record->defer_to_client) {
    preproc_token &pragma = reader->directive_token;
    pragma = {};
    pragma.type = CPP_PRAGMA;
    pragma.src_loc = first.src_loc;
    pragma.flags = first.flags;
    pragma.val.pragma = record->u.client_id;
    st->in_pragma_tokens = 1;
    st->pragma_expands = record->expands;
    if (record->expands)
      st->no_expansion_depth--;
    return;
  }
  if (record) {
    // Lowering the depth lets the handler read macro-expanded tokens.
    if (record->expands)
      st->no_expansion_depth--;
    record->u.handler(reader);
    st->no_expansion_depth = saved_depth;
    return;
  }
  if (reader->callbacks.on_unknown_pragma) {
    // Backing up is enough when only one token was read or the lexer is the current context.
    // Otherwise both names are pushed as a two-token pointer context marked never-expand, with a
    // space before the second, so the callback sees them unexpanded.
    if (read == 1 || reader->context == &reader->lexer_context) {
      _cpp_backup_tokens(reader, read);
    } else {
      scratch_block *block =
          get_scratch(reader, 2 * (sizeof(preproc_token) + sizeof(const preproc_token *)));
      preproc_token *copies = reinterpret_cast<preproc_token *>(block->base);
      copies[0] = first;
      copies[1] = second;
      copies[0].flags |= TF_NEVER_EXPAND;
      copies[1].flags |= TF_NEVER_EXPAND | TF_SPACE_BEFORE;
      const preproc_token **pointers =
          reinterpret_cast<const preproc_token **>(block->base + 2 * sizeof(preproc_token));
      pointers[0] = &copies[0];
      pointers[1] = &copies[1];
      enter_pointer_context(reader, nullptr, block, pointers, 2);
    }
    reader->callbacks.on_unknown_pragma(reader, reader->directive_location);
  }
  st->no_expansion_depth = saved_depth;
}

// Copies of the pragma tokens that follow a deferred pragma run from
// _Pragma, up to and including the end of the pragma; they take the place of
// the operator, located at its expansion.
static scratch_block *collect_pragma_tokens(preproc_reader *reader, location_t location,
                                            unsigned *count)
{
  // Capacity grows by half each time it fills: 50, 75, 112, and so on.
  unsigned capacity = 50, used = 0;
  preproc_token *tokens =
      static_cast<preproc_token *>(alloc_or_die(capacity * sizeof(preproc_token)));
  const preproc_token *token = &reader->directive_token;
  for (;;) {
    if (used == capacity) {
      capacity += capacity / 2;
      tokens =
          static_cast<preproc_token *>(realloc_or_die(tokens, capacity * sizeof(preproc_token)));
    }
    // Each copy is placed at the operator's location and marked never-expand. The loop keeps the
    // terminating CPP_PRAGMA_EOL or CPP_EOF.
    preproc_token &copy = tokens[used++];
    copy = *token;
    copy.src_loc = location;
    copy.flags |= TF_NEVER_EXPAND;
    if (token->type == CPP_PRAGMA_EOL || token->type == CPP_EOF)
      break;
    token = cpp_next_token(reader);
  }
  // Block layout: used tokens followed by used pointers; run_pragma_text recomputes the pointer
  // offset from count.
  scratch_block *block =
      get_scratch(reader, used * (sizeof(preproc_token) + sizeof(const preproc_token *)));
  preproc_token *kept = reinterpret_cast<preproc_token *>(block->base);
  memcpy(kept, tokens, used * sizeof(preproc_token));
  free(tokens);
  const preproc_token **pointers =
      reinterpret_cast<const preproc_token **>(block->base + used * sizeof(preproc_token));
  for (unsigned i = 0; i < used; i++)
    pointers[i] = &kept[i];
  *count = used;
  return block;
}

// Runs the text of a _Pragma as a #pragma line of its own, read from a fresh
// context so that the tokens around the operator are left alone; a deferred
// pragma's tokens are then pushed where the operator was.
static void run_pragma_text(preproc_reader *reader, const char *text, location_t location)
{
  // A newline is appended so the buffer holds a complete line; len + 1 covers the newline but not
  // the NUL.
  size_t len = strlen(text);
  char *line = static_cast<char *>(alloc_or_die(len + 2));
  memcpy(line, text, len);
  line[len] = '\n';
  line[len + 1] = 0;

  token_context *saved_context = reader->context;
  token_context *saved_next = reader->lexer_context.next;
  preproc_token *saved_slot = reader->next_token_slot;
  token_chunk *saved_chunk = reader->current_chunk;
  reader->lexer_context.next = nullptr;
  reader->context = &reader->lexer_context;
  reader->token_keep_depth++;

  preproc_buffer *enclosing = reader->buffer;
  cpp_push_text_buffer(reader, reinterpret_cast<const unsigned char *>(line), len + 1, true);
  free(line);
  if (enclosing)
    reader->buffer->file = enclosing->file;
  start_directive(reader);
  prepare_line(reader);
  const directive_entry *saved_directive = reader->directive;
  reader->directive = &directive_table[DIR_PRAGMA];
  handle_pragma_directive(reader);
  bool deferred = reader->directive_token.type == CPP_PRAGMA;
  if (deferred)
    reader->directive_token.flags |= TF_FROM_PRAGMA_OP;
  finish_directive(reader, true);
  reader->directive = saved_directive;

  scratch_block *block = nullptr;
  unsigned count = 1;
  if (deferred) {
    block = collect_pragma_tokens(reader, location, &count);
  } else if (reader->callbacks.on_line_change) {
    reader->callbacks.on_line_change(reader, reader->next_token_slot, false);
  }
  reader->buffer->file = nullptr;
  cpp_pop_text_buffer(reader);

  reader->token_keep_depth--;
  free_token_contexts(reader);
  reader->lexer_context.next = saved_next;
  reader->context = saved_context;
  reader->next_token_slot = saved_slot;
  reader->current_chunk = saved_chunk;
  if (block) {
    const preproc_token **pointers =
        reinterpret_cast<const preproc_token **>(block->base + count * sizeof(preproc_token));
    enter_pointer_context(reader, nullptr, block, pointers, count);
  } else {
    // With nothing deferred, a single avoid-paste token takes the operator's place.
    enter_token_context(reader, nullptr, &reader->avoid_paste_token, 1);
  }
}

bool pragma_operator(preproc_reader *reader, location_t location)
{
  // The string's text is copied by destringize before run_pragma_text pushes new buffers.
  reader->token_keep_depth++;
  const preproc_token *string = lex_parenthesized_string(reader);
  reader->token_keep_depth--;
  if (!string) {
    cpp_report(reader, LVL_ERROR, "_Pragma takes a parenthesized string literal");
    // Returns false on a malformed operand; tokens that did not fit are read again by whatever
    // comes next.
    return false;
  }
  char *text = destringize(string);
  run_pragma_text(reader, text, location);
  free(text);
  return true;
}
