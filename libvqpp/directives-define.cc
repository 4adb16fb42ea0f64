/*
 * Handles #define, #undef, #error, #warning, #ident and the assertion directives. It also lets a
 * client define, undefine, assert and unassert from text, by running the matching directive on a
 * newline-terminated copy. Assertion answers are token lists stored as macro_def records followed
 * by their tokens, kept on a separate predicate node whose name starts with '#'. read_assertion
 * serves #assert, #unassert and #if alike and only reserves the answer's storage; directive_assert
 * commits it when the answer is kept.
 */
#include "directives-define.h"

#include "builtins.h"
#include "directives.h"
#include "identifiers.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "mkdeps.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "token-stream.h"
#include "util/alloc.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void directive_define(preproc_reader *reader)
{
  ident_node *node = read_macro_name_operand(reader, true);
  if (!node)
    return;
  // The name token just read is in the slot before next_token_slot.
  location_t name_location = reader->next_token_slot[-1].src_loc;
  // Set before the body is read, so the body keeps its comments unless the option drops them.
  reader->state.keep_comments = !reader->options.drop_comments_in_macros;
  if (reader->callbacks.on_before_define)
    reader->callbacks.on_before_define(reader);
  if (define_macro_from_tokens(reader, node, name_location) && reader->callbacks.on_define)
    reader->callbacks.on_define(reader, reader->directive_location, node);
  // The new definition starts with NF_USED clear, whatever the previous one had.
  node->flags &= ~NF_USED;
}

// The node loses its definition, as #undef leaves it.
static void remove_definition(ident_node *node)
{
  node->type = NODE_PLAIN;
  node->value.macro = nullptr;
  node->flags &= ~(NF_EXPANDING | NF_USED);
}

void directive_undef(preproc_reader *reader)
{
  ident_node *node = read_macro_name_operand(reader, true);
  if (node) {
    if (reader->callbacks.on_before_define)
      reader->callbacks.on_before_define(reader);
    // The callbacks run even when the name is not a macro.
    if (reader->callbacks.on_undef)
      reader->callbacks.on_undef(reader, reader->directive_location, node);
    if (node_is_macro(node)) {
      const preproc_options &o = reader->options;
      if (node->flags & NF_WARN_REDEFINE)
        cpp_report(reader, LVL_WARNING, "undefining \"%s\"", node_name(node));
      else if (node->type == NODE_BUILTIN_MACRO && o.warn_builtin_redefined)
        cpp_report_warning(reader, WR_BUILTIN_MACRO_REDEFINED, "undefining \"%s\"",
                           node_name(node));
      // Reported before removal, while the definition is still attached.
      if (node->type == NODE_USER_MACRO && node->value.macro && o.warn_unused_macros)
        report_unused_macro(reader, node, nullptr);
      remove_definition(node);
    }
  }
  // This also runs when no name could be read.
  check_directive_end(reader, false, WR_NONE);
}

// The directive's name token, where #error and #warning report.
static location_t directive_name_location(const preproc_reader *reader)
{
  const preproc_token *slot = reader->next_token_slot;
  // At the chunk's base there is no earlier token in this chunk, so the directive's own location
  // is used.
  if (slot != reader->current_chunk->base)
    return slot[-1].src_loc;
  return reader->directive_location;
}

static char *directive_line_text(preproc_reader *reader)
{
  // Expansion is suppressed so the message shows the rest of the line as written.
  reader->state.no_expansion_depth++;
  unsigned char *text =
      line_to_string(reader, reinterpret_cast<const unsigned char *>(reader->directive->name));
  reader->state.no_expansion_depth--;
  return reinterpret_cast<char *>(text);
}

void directive_error(preproc_reader *reader)
{
  location_t loc = directive_name_location(reader);
  char *text = directive_line_text(reader);
  cpp_report_at_location(reader, LVL_ERROR, loc, "%s", text);
  free(text);
}

void directive_warning(preproc_reader *reader)
{
  location_t loc = directive_name_location(reader);
  char *text = directive_line_text(reader);
  cpp_report_syshdr_warning_with_line(reader, WR_WARNING_DIRECTIVE, loc, 0, "%s", text);
  free(text);
}

void directive_ident(preproc_reader *reader)
{
  const preproc_token *t = cpp_next_token(reader);
  // Padding tokens are skipped; the operand must be a string literal.
  while (t->type == CPP_PADDING)
    t = cpp_next_token(reader);
  if (t->type != CPP_STRING)
    cpp_report(reader, LVL_ERROR, "invalid #%s directive", reader->directive->name);
  else if (reader->callbacks.on_ident)
    reader->callbacks.on_ident(reader, reader->directive_location, t);
  check_directive_end(reader, false, WR_NONE);
}

// Assertions.

static size_t answer_size(uint32_t token_count)
{
  // The record and its tokens share one block; for example, three tokens need sizeof(macro_def) +
  // 3 * sizeof(preproc_token) bytes.
  return sizeof(macro_def) + token_count * sizeof(preproc_token);
}

// The tokens between the parentheses, reserved as an answer record; null
// after a report.
static macro_def *read_answer(preproc_reader *reader)
{
  preproc_token *tokens = nullptr;
  uint32_t count = 0, capacity = 0;
  for (;;) {
    const preproc_token *t = _cpp_lex_token(reader);
    // The first ')' ends the answer, since parentheses are not counted for nesting.
    if (t->type == CPP_CLOSE_PAREN)
      break;
    if (t->type == CPP_EOF) {
      cpp_report(reader, LVL_ERROR, "missing ')' to complete answer");
      free(tokens);
      return nullptr;
    }
    if (count == capacity) {
      // Capacity grows from 0 to 8, 24, 56 and so on.
      capacity = capacity * 2 + 8;
      tokens = static_cast<preproc_token *>(realloc_or_die(tokens, capacity * sizeof *tokens));
    }
    tokens[count++] = *t;
  }
  if (count == 0) {
    cpp_report(reader, LVL_ERROR, "predicate's answer is empty");
    // tokens is still null here, so there is nothing to free.
    return nullptr;
  }
  // Cleared so that a blank after '(' does not make otherwise equal answers differ.
  tokens[0].flags &= ~TF_SPACE_BEFORE;
  // Only directive_assert follows this with commit_aligned for the same size; #if and #unassert
  // use the record just for lookup.
  unsigned char *block = reserve_aligned(reader, answer_size(count));
  macro_def *answer = new_macro_record(reader, MACRO_DEF_ASSERTION, block);
  answer->token_count = count;
  answer->expansion.tokens = reinterpret_cast<preproc_token *>(block + sizeof(macro_def));
  memcpy(answer->expansion.tokens, tokens, count * sizeof *tokens);
  free(tokens);
  return answer;
}

// The predicate's node, named "#" and the predicate.
static ident_node *predicate_node(preproc_reader *reader, const ident_node *name)
{
  // For example, predicate "cpu" maps to the node "#cpu", which is separate from any macro named
  // cpu.
  size_t len = name->head.len;
  char *text = static_cast<char *>(alloc_or_die(len + 1));
  text[0] = '#';
  memcpy(text + 1, node_name(name), len);
  ident_node *node = ident_lookup(reader, text, len + 1);
  free(text);
  return node;
}

static ident_node *read_predicate(preproc_reader *reader, unsigned directive, macro_def **answer)
{
  const preproc_token *pred = _cpp_lex_token(reader);
  if (pred->type == CPP_EOF) {
    cpp_report(reader, LVL_ERROR, "assertion without predicate");
    return nullptr;
  }
  if (pred->type != CPP_NAME) {
    cpp_report_at_location(reader, LVL_ERROR, pred->src_loc, "predicate must be an identifier");
    return nullptr;
  }
  ident_node *name = pred->val.node.node;
  location_t pred_location = pred->src_loc;
  const preproc_token *t = _cpp_lex_token(reader);
  // With '(' an answer follows. In #if the predicate may stand alone and the token is pushed back
  // for the expression. In #unassert the predicate may end the line, which removes every answer.
  // Otherwise '(' is required.
  if (t->type == CPP_OPEN_PAREN) {
    *answer = read_answer(reader);
    if (!*answer)
      return nullptr;
  } else if (directive == DIR_IF) {
    _cpp_backup_tokens(reader, 1);
  } else if (!(directive == DIR_UNASSERT && t->type == CPP_EOF)) {
    cpp_report_at_location(reader, LVL_ERROR, pred_location, "missing '(' after predicate");
    return nullptr;
  }
  return predicate_node(reader, name);
}

ident_node *read_assertion(preproc_reader *reader, unsigned directive, macro_def **answer)
{
  // The predicate and answer are read without macro expansion.
  reader->state.no_expansion_depth++;
  *answer = nullptr;
  ident_node *node = read_predicate(reader, directive, answer);
  reader->state.no_expansion_depth--;
  return node;
}

// Returns the link that holds an answer with the same token count and pairwise equal tokens, or
// else the list's terminating null link, so callers can test, append to or unlink the list.
macro_def **find_answer_slot(ident_node *predicate, const macro_def *answer)
{
  macro_def **slot = &predicate->value.answers;
  for (; *slot; slot = &(*slot)->next) {
    const macro_def *candidate = *slot;
    if (candidate->token_count != answer->token_count)
      continue;
    uint32_t i = 0;
    while (i < answer->token_count &&
           tokens_equal(&candidate->expansion.tokens[i], &answer->expansion.tokens[i]))
      i++;
    if (i == answer->token_count)
      break;
  }
  return slot;
}

// Used by #if: *value is 1 when the predicate has answers and either no answer was given or the
// given one is among them. It returns true on error.
bool evaluate_assertion(preproc_reader *reader, uint32_t *value)
{
  macro_def *answer;
  ident_node *node = read_assertion(reader, DIR_IF, &answer);
  *value = 0;
  // After an error at end of line, the EOF token is pushed back for the caller.
  if (node) {
    if (node->value.answers)
      *value = !answer || *find_answer_slot(node, answer) != nullptr;
  } else if (reader->next_token_slot[-1].type == CPP_EOF)
    _cpp_backup_tokens(reader, 1);
  return node == nullptr;
}

void directive_assert(preproc_reader *reader)
{
  macro_def *answer;
  ident_node *node = read_assertion(reader, DIR_ASSERT, &answer);
  if (!node)
    return;
  if (*find_answer_slot(node, answer)) {
    // node_name + 1 skips the '#'. The directive returns here without checking the rest of the
    // line.
    cpp_report(reader, LVL_WARNING, "\"%s\" re-asserted", node_name(node) + 1);
    return;
  }
  // Makes the reserved record permanent; the pointers are recomputed from the block that
  // commit_aligned returns.
  unsigned char *block = commit_aligned(reader, answer_size(answer->token_count));
  answer = reinterpret_cast<macro_def *>(block);
  answer->expansion.tokens = reinterpret_cast<preproc_token *>(block + sizeof(macro_def));
  // New answers go to the front of the list.
  answer->next = node->value.answers;
  node->value.answers = answer;
  check_directive_end(reader, false, WR_NONE);
}

void directive_unassert(preproc_reader *reader)
{
  macro_def *answer;
  ident_node *node = read_assertion(reader, DIR_UNASSERT, &answer);
  if (!node)
    return;
  if (!answer) {
    // Without an answer, the whole predicate is cleared.
    node->value.answers = nullptr;
    return;
  }
  macro_def **slot = find_answer_slot(node, answer);
  // Unlinks the matching answer; an answer that is absent is ignored.
  if (*slot)
    *slot = (*slot)->next;
  check_directive_end(reader, false, WR_NONE);
}

// Definitions from the client.

// Runs `directive` on a copy of `text` made into a line.
static void run_on_text(preproc_reader *reader, unsigned directive, const char *text)
{
  // The newline is added but not counted in len.
  size_t len = strlen(text);
  char *line = static_cast<char *>(alloc_or_die(len + 2));
  memcpy(line, text, len);
  line[len] = '\n';
  line[len + 1] = 0;
  execute_directive_text(reader, directive, line, len);
  free(line);
}

void cpp_define_text(preproc_reader *reader, const char *text)
{
  char *copy;
  // Only the first '=' is replaced: "X=a=b" becomes "X a=b", and "X" becomes "X 1".
  if (const char *eq = strchr(text, '=')) {
    copy = strdup_or_die(text);
    copy[eq - text] = ' ';
  } else
    copy = concat_strings(text, " 1", nullptr);
  run_on_text(reader, DIR_DEFINE, copy);
  free(copy);
}

void cpp_define_text_quiet(preproc_reader *reader, const char *text)
{
  // Unused-macro warnings are off just for this definition and restored afterwards.
  uint8_t saved = reader->options.warn_unused_macros;
  reader->options.warn_unused_macros = 0;
  cpp_define_text(reader, text);
  reader->options.warn_unused_macros = saved;
}

static void define_formatted(preproc_reader *reader, bool quiet, const char *format, va_list args)
{
  // args is consumed exactly once, here.
  char *text = vasprintf_or_die(format, args);
  if (quiet)
    cpp_define_text_quiet(reader, text);
  else
    cpp_define_text(reader, text);
  free(text);
}

void cpp_define_printf(preproc_reader *reader, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  define_formatted(reader, false, format, args);
  va_end(args);
}

void cpp_define_printf_quiet(preproc_reader *reader, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  define_formatted(reader, true, format, args);
  va_end(args);
}

void define_builtin_text(preproc_reader *reader, const char *text)
{
  run_on_text(reader, DIR_DEFINE, text);
}

void cpp_undefine_text(preproc_reader *reader, const char *name)
{
  run_on_text(reader, DIR_UNDEF, name);
}

static void run_assertion_text(preproc_reader *reader, unsigned directive, const char *text)
{
  char *copy;
  // "p=a" becomes "p(a)", and text without '=' is passed as written, such as "p(a)".
  if (const char *eq = strchr(text, '=')) {
    copy = concat_strings(text, ")", nullptr);
    copy[eq - text] = '(';
  } else
    copy = strdup_or_die(text);
  run_on_text(reader, directive, copy);
  free(copy);
}

void cpp_assert_text(preproc_reader *reader, const char *text)
{
  run_assertion_text(reader, DIR_ASSERT, text);
}

void cpp_unassert_text(preproc_reader *reader, const char *text)
{
  run_assertion_text(reader, DIR_UNASSERT, text);
}

// Every visited node becomes plain with no macro and loses its poisoned, expanding and used flags;
// the function returns 1 for each.
static int forget_macro(preproc_reader *, ident_node *node, void *)
{
  node->type = NODE_PLAIN;
  node->value.macro = nullptr;
  node->flags &= ~(NF_POISONED | NF_EXPANDING | NF_USED);
  return 1;
}

void cpp_undefine_all_macros(preproc_reader *reader)
{
  cpp_for_each_ident(reader, forget_macro, nullptr);
}

void cpp_install_callbacks(preproc_reader *reader, const preproc_callbacks *callbacks)
{
  // The table is copied, so the caller's struct need not outlive the call.
  reader->callbacks = *callbacks;
}

dep_writer *cpp_dep_writer_of(preproc_reader *reader)
{
  // The writer is created on first request, and only when a dependency mode is set; otherwise the
  // result is null.
  if (!reader->dependency_writer && reader->options.deps_mode)
    reader->dependency_writer = deps_new();
  return reader->dependency_writer;
}
