/*
 * Recognises the directive named after a '#' at a line's start, runs its handler from a fixed
 * table, and tracks the nesting of #if-family conditionals. process_directive brackets each line
 * between start_directive and finish_directive. Inside that bracket, choose_directive lexes the
 * name and picks a table row, or the line-marker row when a number follows '#'; admit_directive
 * then decides whether the row runs, given preprocessed input and skipped groups, and the row's
 * handler reads the rest of the line. The conditional handlers share a per-buffer stack of
 * cond_frame records: #if, #ifdef and #ifndef push a frame, #elif and #else update it, and #endif
 * pops it. The lexer state's skipping_group flag tells every later directive whether it sits in a
 * skipped group, and register_directive_names must run before any name lookup.
 */
#include "directives.h"

#include "builtins.h"
#include "directives-define.h"
#include "directives-files.h"
#include "embed.h"
#include "expr.h"
#include "identifiers.h"
#include "line-map.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "pragmas.h"
#include "reader-reports.h"
#include "reader.h"
#include "rich-location.h"
#include "spell.h"
#include "token-stream.h"
#include "traditional.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// Builds one directive_entry in field order handler, name, length, origin, flags. The length is
// the string literal's size minus its terminating NUL, so "define" gives 6.
#define ROW(name, origin, flags, handler)                                                          \
  {                                                                                                \
    handler, name, sizeof name - 1, ORIGIN_##origin, flags                                         \
  }

// Rows are found by the DIR_ constants used throughout (directive_is, directive_table[DIR_EMBED])
// and by the index that register_directive_names stores. Their order must therefore match those
// constants and directive_name_list.
const directive_entry directive_table[DIRECTIVE_COUNT] = {
    ROW("define", TRADITIONAL, DF_IN_PREPROCESSED, directive_define),
    ROW("include", TRADITIONAL, DF_TAKES_HEADER | DF_MACRO_EXPANDED, directive_include),
    ROW("endif", TRADITIONAL, DF_CONDITIONAL, directive_endif),
    ROW("ifdef", TRADITIONAL, DF_CONDITIONAL | DF_OPENS_CONDITIONAL, directive_ifdef),
    ROW("if", TRADITIONAL, DF_CONDITIONAL | DF_OPENS_CONDITIONAL | DF_MACRO_EXPANDED, directive_if),
    ROW("else", TRADITIONAL, DF_CONDITIONAL, directive_else),
    ROW("ifndef", TRADITIONAL, DF_CONDITIONAL | DF_OPENS_CONDITIONAL, directive_ifndef),
    ROW("undef", TRADITIONAL, DF_IN_PREPROCESSED, directive_undef),
    ROW("line", TRADITIONAL, DF_MACRO_EXPANDED, directive_lineno),
    ROW("elif", C89, DF_CONDITIONAL | DF_MACRO_EXPANDED, directive_elif),
    ROW("elifdef", C23, DF_CONDITIONAL | DF_NAME_ELIF, directive_elifdef),
    ROW("elifndef", C23, DF_CONDITIONAL | DF_NAME_ELIF, directive_elifndef),
    ROW("error", C89, 0, directive_error),
    ROW("pragma", C89, DF_IN_PREPROCESSED, handle_pragma_directive),
    ROW("warning", C23, 0, directive_warning),
    ROW("embed", C23, DF_TAKES_HEADER | DF_IN_PREPROCESSED | DF_MACRO_EXPANDED, directive_embed),
    ROW("include_next", VENDOR, DF_TAKES_HEADER | DF_MACRO_EXPANDED, directive_include_next),
    ROW("ident", VENDOR, DF_IN_PREPROCESSED, directive_ident),
    ROW("import", VENDOR, DF_TAKES_HEADER | DF_MACRO_EXPANDED, directive_import),
    ROW("assert", VENDOR, DF_OBSOLESCENT, directive_assert),
    ROW("unassert", VENDOR, DF_OBSOLESCENT, directive_unassert),
    ROW("sccs", VENDOR, DF_IN_PREPROCESSED, directive_ident),
};

// The row run when '#' is followed by a number. It sits outside the table, so no name lookup can
// reach it.
const directive_entry linemarker_entry =
    ROW("#", TRADITIONAL, DF_IN_PREPROCESSED, directive_linemarker);

#undef ROW

// The same names in table order, ending in a null pointer, handed to the suggest_directive
// callback when an unknown directive is reported.
const char *const directive_name_list[DIRECTIVE_COUNT + 1] = {
    "define",       "include", "endif",   "ifdef",    "if",       "else",   "ifndef",  "undef",
    "line",         "elif",    "elifdef", "elifndef", "error",    "pragma", "warning", "embed",
    "include_next", "ident",   "import",  "assert",   "unassert", "sccs",   nullptr,
};

// Marks each directive name's identifier with its row index, so choose_by_name can map a CPP_NAME
// token straight to its row without comparing strings.
void register_directive_names(preproc_reader *reader)
{
  for (unsigned i = 0; i < DIRECTIVE_COUNT; i++) {
    ident_node *node = ident_lookup(reader, directive_table[i].name, directive_table[i].length);
    node->is_directive = 1;
    node->directive_index = i;
  }
}

// Compares addresses with the table row numbered `number`, so the separate line-marker row never
// matches any number.
static bool directive_is(const preproc_reader *reader, unsigned number)
{
  return reader->directive == &directive_table[number];
}

// Starting and ending a directive.

void start_directive(preproc_reader *reader)
{
  // Comments are not kept while a directive line is read; finish_directive restores the option's
  // setting afterwards.
  reader->state.directive_mode = 1;
  reader->state.keep_comments = 0;
  // Reset to a padding token for each directive; place_tokens in the #embed code replaces it with
  // the first token it emits.
  reader->directive_token = {};
  reader->directive_token.type = CPP_PADDING;
  // Used for diagnostics about this directive and stored as cond_frame::line by push_cond_frame.
  reader->directive_location = reader->line_maps->highest_line_start;
}

void skip_rest_of_directive(preproc_reader *reader)
{
  // Macro-expansion contexts are dropped first, so the remaining tokens come from the line itself.
  while (reader->context->prev)
    _cpp_pop_context(reader);
  // When the last token lexed into the current chunk was already the line's CPP_EOF, nothing is
  // left to skip. The slot check keeps `last` from being read before the chunk's base.
  const preproc_token *last = reader->next_token_slot - 1;
  if (reader->next_token_slot != reader->current_chunk->base && last->type == CPP_EOF)
    return;
  while (_cpp_lex_token(reader)->type != CPP_EOF) {
  }
}

void finish_directive(preproc_reader *reader, bool skip_line)
{
  lex_state *st = &reader->state;
  if (reader->options.traditional) {
    if (!st->in_pragma_tokens)
      st->no_expansion_depth--;
    if (reader->overlay_target)
      lift_text_overlay(reader);
  } else if (!st->in_pragma_tokens && skip_line) {
    // #embed has already skipped its line before pushing its byte tokens. Skipping again would pop
    // that pushed context, because skip_rest_of_directive first pops every context.
    if (!directive_is(reader, DIR_EMBED))
      skip_rest_of_directive(reader);
    // Unless token_keep_depth holds lexed tokens, the token buffer is rewound to its first chunk,
    // so directive lines do not keep growing it.
    if (!reader->token_keep_depth) {
      reader->current_chunk = &reader->first_chunk;
      reader->next_token_slot = reader->first_chunk.base;
    }
  }
  // Restores comment keeping from the options and clears the per-directive lexer flags, so the
  // next ordinary line is lexed normally.
  st->keep_comments = !reader->options.drop_comments;
  st->directive_mode = 0;
  st->evaluating_condition = 0;
  st->header_brackets_ok = 0;
  reader->directive = nullptr;
}

// The previous token read on this line was the line's end.
static bool at_line_end(const preproc_reader *reader)
{
  const preproc_token *slot = reader->next_token_slot;
  // The base check keeps slot[-1] from reading before the chunk when nothing has been lexed into
  // it.
  return slot != reader->current_chunk->base && slot[-1].type == CPP_EOF;
}

void prepare_traditional_directive(preproc_reader *reader)
{
  // The handler reads the line as the traditional scanner wrote it out;
  // #define reads its own line.
  lex_state *st = &reader->state;
  const directive_entry *dir = reader->directive;
  // A null directive has had its line's end read already (as the
  // directives-only pass runs it): no text is left to scan.
  if (!directive_is(reader, DIR_DEFINE) && !at_line_end(reader)) {
    uint8_t was_skipping = st->skipping_group;
    // For #if and #elif the line is scanned as a condition with group skipping turned off; the
    // previous skipping state is restored after the scan.
    if (directive_is(reader, DIR_IF) || directive_is(reader, DIR_ELIF)) {
      st->evaluating_condition = 1;
      st->skipping_group = 0;
    }
    // Macros on the line are expanded only for rows flagged DF_MACRO_EXPANDED, or when no row was
    // chosen. For example, #ifdef lacks the flag, so expand is false and no_expansion_depth is one
    // higher just for the scan.
    bool expand = !dir || (dir->flags & DF_MACRO_EXPANDED);
    st->no_expansion_depth += !expand;
    trad_scan_line(reader, nullptr, false);
    st->no_expansion_depth -= !expand;
    st->skipping_group = was_skipping;
    // The scanned output gets a closing newline and is laid over the input buffer, so the handler
    // lexes that text; finish_directive lifts the overlay again.
    trad_output &o = reader->trad_out;
    *o.cur = '\n';
    lay_text_over_buffer(reader, o.base, (size_t)(o.cur - o.base));
  }
  // Expansion stays suppressed while the handler reads; finish_directive decrements this again.
  st->no_expansion_depth++;
}

void check_directive_end(preproc_reader *reader, bool expand, unsigned reason)
{
  // Nothing is left to check when the line's end has already been read.
  if (at_line_end(reader))
    return;
  // `expand` chooses whether the extra token is read through macro expansion; `reason` is the
  // warning option the pedwarn is filed under.
  const preproc_token *t = expand ? cpp_next_token(reader) : _cpp_lex_token(reader);
  if (t->type != CPP_EOF)
    cpp_report_pedwarn(reader, reason, "extra tokens at end of #%s directive",
                       reader->directive->name);
}

// Reads the next raw token as a macro name and returns null when it is not usable. `defined` is
// refused only when is_define_or_undef is set, and a poisoned name gives null without a report
// here.
ident_node *read_macro_name_operand(preproc_reader *reader, bool is_define_or_undef)
{
  const preproc_token *t = _cpp_lex_token(reader);
  if (t->type == CPP_NAME) {
    ident_node *node = t->val.node.node;
    if (is_define_or_undef && node == reader->defined_node) {
      cpp_report(reader, LVL_ERROR, "\"%s\" cannot be used as a macro name", node_name(node));
      return nullptr;
    }
    return (node->flags & NF_POISONED) ? nullptr : node;
  }
  // Operator-name tokens get their own message, which names the token, before the generic error.
  if (t->flags & TF_OPERATOR_NAME)
    cpp_report(reader, LVL_ERROR,
               "\"%s\" cannot be used as a macro name as it is an operator in C++",
               node_name(t->val.node.node));
  else if (t->type == CPP_EOF)
    cpp_report(reader, LVL_ERROR, "no macro name given in #%s directive", reader->directive->name);
  else
    cpp_report(reader, LVL_ERROR, "macro names must be identifiers");
  return nullptr;
}

// The directive diagnostics that depend only on which directive it is.

static bool warn_vendor_extension(preproc_reader *reader, const directive_entry *dir)
{
  // Returns whether a pedwarn was issued, or true for #import in Objective-C. In both cases
  // directive_diagnostics adds no deprecation warning on top.
  if (dir->origin != ORIGIN_VENDOR)
    return false;
  if (dir == &directive_table[DIR_IMPORT] && reader->options.objc)
    return true;
  return cpp_report_pedwarn(reader, WR_PEDANTIC, "#%s is a VORQ extension", dir->name);
}

static void warn_warning_directive(preproc_reader *reader)
{
  const preproc_options &o = reader->options;
  bool warned = false;
  if (o.pedantic && !o.warning_directive)
    warned = o.cplusplus ? cpp_report_pedwarn(reader, WR_CXX23_EXTENSIONS,
                                              "#%s before C++23 is a VORQ extension", "warning")
                         : cpp_report_pedwarn(reader, WR_PEDANTIC,
                                              "#%s before C23 is a VORQ extension", "warning");
  // The C11/C23 compatibility warning is given only when the pedantic one was not, so a line never
  // draws both.
  if (!warned && o.warn_c11_c23_compat > 0)
    cpp_report_warning(reader, WR_C11_C23_COMPAT, "#%s before C23 is a VORQ extension", "warning");
}

static void warn_traditional_placement(preproc_reader *reader, const directive_entry *dir,
                                       bool indented)
{
  if (!reader->options.warn_traditional)
    return;
  // Gives at most one warning. #elif always draws one; otherwise indentation is compared with the
  // row's origin, as for an indented #define or an unindented #error.
  if (dir == &directive_table[DIR_ELIF])
    cpp_report_warning(reader, WR_TRADITIONAL, "suggest not using #elif in traditional C");
  else if (indented && dir->origin == ORIGIN_TRADITIONAL)
    cpp_report_warning(reader, WR_TRADITIONAL, "traditional C ignores #%s with the # indented",
                       dir->name);
  else if (!indented && dir->origin != ORIGIN_TRADITIONAL)
    cpp_report_warning(reader, WR_TRADITIONAL,
                       "suggest hiding #%s from traditional C with an indented #", dir->name);
}

static void directive_diagnostics(preproc_reader *reader, const directive_entry *dir, bool indented)
{
  // Extension and deprecation warnings are suppressed in skipped groups; the traditional-placement
  // check below is not.
  if (!reader->state.skipping_group) {
    bool import = dir == &directive_table[DIR_IMPORT];
    // Obsolescent rows, and #import outside Objective-C, get the deprecation warning unless the
    // vendor-extension pedwarn already fired.
    if (!warn_vendor_extension(reader, dir) &&
        ((dir->flags & DF_OBSOLESCENT) || (import && !reader->options.objc)))
      cpp_report_warning(reader, WR_DEPRECATED, "#%s is a deprecated VORQ extension", dir->name);
    if (dir == &directive_table[DIR_WARNING])
      warn_warning_directive(reader);
  }
  warn_traditional_placement(reader, dir, indented);
}

static void report_unknown_directive(preproc_reader *reader, const preproc_token *name)
{
  const char *spelling = reinterpret_cast<const char *>(cpp_token_string_dup(reader, name));
  const char *hint = nullptr;
  // When the client offers a close name from directive_name_list, the error carries a fix-it that
  // replaces the name's source extent.
  if (reader->callbacks.suggest_directive)
    hint = reader->callbacks.suggest_directive(reader, spelling, directive_name_list);
  if (!hint) {
    cpp_report(reader, LVL_ERROR, "invalid preprocessing directive #%s", spelling);
    return;
  }
  rich_location richloc(reader->line_maps, name->src_loc);
  source_extent extent = get_location_extent(reader->line_maps, name->src_loc);
  richloc.add_replacement(extent, hint);
  cpp_report_at_rich_location(reader, LVL_ERROR, &richloc,
                              "invalid preprocessing directive #%s; did you mean #%s?", spelling,
                              hint);
}

namespace {

// What the token after '#' makes of the line.
struct directive_choice {
  const directive_entry *entry;  // the row to run, or null
  int result;                    // when no row runs: 0 not a directive, 1 consumed
};

// Handles '#' followed by a number. Assembly input does not treat it as a directive; preprocessed
// input accepts it only unindented, unless in directives-only mode; ordinary source accepts it
// with a pedantic warning.
directive_choice choose_line_marker(preproc_reader *reader, bool indented)
{
  const preproc_options &o = reader->options;
  if (o.lang == LANG_ASM)
    return {nullptr, 0};
  if (o.preprocessed) {
    if (!o.directives_only && indented)
      return {nullptr, 0};
  } else if (!reader->state.skipping_group)
    cpp_report_pedwarn(reader, WR_PEDANTIC, "style of line directive is a VORQ extension");
  // Clears multiple_include_ok, which push_cond_frame needs set to record a guard macro.
  reader->multiple_include_ok = false;
  return {&linemarker_entry, 1};
}

directive_choice choose_by_name(preproc_reader *reader, const preproc_token *t)
{
  const preproc_options &o = reader->options;
  // #elifdef and #elifndef (DF_NAME_ELIF) are recognised under a strict standard only with the
  // elifdef option; otherwise they fall through as unknown names.
  if (t->type == CPP_NAME && t->val.node.node->is_directive) {
    const directive_entry *dir = &directive_table[t->val.node.node->directive_index];
    if (!(dir->flags & DF_NAME_ELIF) || o.elifdef || !o.strict_std)
      return {dir, 1};
  }
  // In assembly input an unknown name is not a directive (result 0). Elsewhere it is reported
  // unless in a skipped group, and the line is consumed.
  if (o.lang == LANG_ASM)
    return {nullptr, 0};
  if (!reader->state.skipping_group)
    report_unknown_directive(reader, t);
  return {nullptr, 1};
}

// Whether and how a chosen row runs here.
directive_choice admit_directive(preproc_reader *reader, const directive_entry *dir, bool indented)
{
  const preproc_options &o = reader->options;
  // Any row that does not open a conditional clears multiple_include_ok, so push_cond_frame
  // records no guard for a conditional opened after such a directive.
  if (!(dir->flags & DF_OPENS_CONDITIONAL))
    reader->multiple_include_ok = false;
  // Plain preprocessed input runs only unindented rows flagged DF_IN_PREPROCESSED; any other line
  // is not a directive there (result 0), an #include line for example.
  if (o.preprocessed && !o.directives_only && (indented || !(dir->flags & DF_IN_PREPROCESSED)))
    return {nullptr, 0};
  // Rows that take a header operand let the lexer accept <...> as a header name and request
  // padding tokens.
  bool header = (dir->flags & DF_TAKES_HEADER) != 0;
  reader->state.header_brackets_ok = header;
  reader->state.padding_requested = header;
  if (!o.preprocessed)
    directive_diagnostics(reader, dir, indented);
  // In a skipped group only conditional rows run, which keeps the nesting count right; other
  // directive lines are consumed without running.
  if (reader->state.skipping_group && !(dir->flags & DF_CONDITIONAL))
    return {nullptr, 1};
  return {dir, 1};
}

directive_choice choose_directive(preproc_reader *reader, bool indented)
{
  // The token after '#' decides: a number selects a line marker, a name is looked up, and the
  // line's end (a null directive) consumes the line with nothing to run.
  const preproc_token *t = _cpp_lex_token(reader);
  directive_choice choice = {nullptr, 1};
  if (t->type == CPP_NUMBER)
    choice = choose_line_marker(reader, indented);
  else if (t->type != CPP_EOF)
    choice = choose_by_name(reader, t);
  if (choice.entry)
    choice = admit_directive(reader, choice.entry, indented);
  return choice;
}

}  // namespace

// Returns 0 when the line is not a directive, after pushing its first token back, and 1 when the
// line was consumed. After #embed in directives-only mode it returns 2.
int process_directive(preproc_reader *reader, bool indented)
{
  lex_state *st = &reader->state;
  bool was_collecting = st->collecting_args;
  bool was_discarding = st->output_discarded;
  // While output is discarded or macro arguments are being collected, no_expansion_depth is zeroed
  // for the directive; both states are put back afterwards.
  if (was_discarding)
    st->no_expansion_depth = 0;
  if (was_collecting) {
    cpp_report_pedwarn(reader, WR_PEDANTIC,
                       "embedding a directive within macro arguments is not portable");
    st->no_expansion_depth = 0;
    st->collecting_args = 0;
  }
  start_directive(reader);

  directive_choice choice = choose_directive(reader, indented);
  reader->directive = choice.entry;
  if (reader->options.traditional)
    prepare_traditional_directive(reader);
  int result = choice.result;
  if (choice.entry) {
    choice.entry->handler(reader);
    if (choice.entry == &directive_table[DIR_EMBED] && reader->options.directives_only)
      result = 2;
  } else if (result == 0)
    _cpp_backup_tokens(reader, 1);

  // skip_line is false for result 0, so the pushed-back token and the rest of the line are not
  // discarded.
  finish_directive(reader, result != 0);
  if (was_collecting && !st->in_pragma_tokens) {
    st->no_expansion_depth = 1;
    st->collecting_args = 2;
  }
  if (was_discarding)
    st->no_expansion_depth = 1;
  return result;
}

// Runs row `number` on text given as a string instead of a file. The text becomes a temporary
// buffer and goes through the same start, prepare, handler and finish steps as process_directive.
// Afterwards the buffer is popped and the forced location restored.
void execute_directive_text(preproc_reader *reader, unsigned number, const char *text,
                            size_t length)
{
  cpp_push_text_buffer(reader, reinterpret_cast<const unsigned char *>(text), length, true);
  // Without a line map yet (definitions made before any file is entered),
  // the tokens are located at the built-in location.
  location_t saved_forced = reader->forced_location;
  if (reader->line_maps->ordinary_maps.used == 0)
    pin_token_location(reader, BUILTINS_LOCATION);
  start_directive(reader);
  prepare_line(reader);
  reader->directive = &directive_table[number];
  if (reader->options.traditional)
    prepare_traditional_directive(reader);
  reader->directive->handler(reader);
  finish_directive(reader, true);
  cpp_pop_text_buffer(reader);
  reader->forced_location = saved_forced;
}

// The conditional stack.

void push_cond_frame(preproc_reader *reader, bool skip, unsigned kind, ident_node *guard)
{
  // Frames come from the buffer obstack, and directive_endif releases each one when it pops it.
  void *block = obstack_take(&reader->buffer_obstack, sizeof(cond_frame));
  cond_frame *frame = static_cast<cond_frame *>(block);
  lex_state *st = &reader->state;
  frame->line = reader->directive_location;
  frame->next = reader->buffer->if_stack;
  // skip_rest means no later #elif or #else of this conditional may be taken. It is true when the
  // enclosing group is skipped or this group is taken; for #if 1, skip is false, so skip_rest is
  // true and a later #else is skipped.
  frame->skip_rest = st->skipping_group || !skip;
  frame->outer_skipping = st->skipping_group;
  frame->kind = kind;
  // A guard is kept only while multiple_include_ok holds and the reader has no guard_macro yet.
  frame->guard_macro = reader->multiple_include_ok && !reader->guard_macro ? guard : nullptr;
  st->skipping_group = skip;
  reader->buffer->if_stack = frame;
}

void directive_if(preproc_reader *reader)
{
  bool skip = true;
  // Inside a skipped group the expression is not evaluated, but a frame is still pushed so the
  // matching #endif has one to pop.
  if (!reader->state.skipping_group)
    skip = !cpp_eval_expression(reader, "#if", nullptr);
  push_cond_frame(reader, skip, DIR_IF, reader->guard_candidate);
}

// Whether the node names a macro, telling the client of the use as #ifdef
// and its relatives do.
static bool test_defined(preproc_reader *reader, ident_node *node)
{
  // Macros flagged NF_CONTEXT_MACRO count as undefined. A macro's first use, before NF_USED is
  // set, goes through _cpp_notify_macro_use, and a false return makes the name count as undefined
  // too.
  bool defined = node_is_macro(node) && !(node->flags & NF_CONTEXT_MACRO);
  if (defined && !(node->flags & NF_USED) &&
      !_cpp_notify_macro_use(reader, node, reader->directive_location))
    defined = false;
  if (defined && node->type == NODE_USER_MACRO && node->value.macro)
    node->value.macro->was_used = 1;
  // The client callback hears of the test whether or not the name is defined.
  if (reader->callbacks.on_macro_used)
    reader->callbacks.on_macro_used(reader, reader->directive_location, node);
  // Also diagnoses tokens after the name, reading them without expansion.
  check_directive_end(reader, false, WR_NONE);
  return defined;
}

static void ifdef_family(preproc_reader *reader, bool want_defined, unsigned kind)
{
  // Inside a skipped group the operand is not read and the new group stays skipped.
  if (reader->state.skipping_group) {
    push_cond_frame(reader, true, kind, nullptr);
    return;
  }
  ident_node *node = read_macro_name_operand(reader, false);
  if (!node) {
    push_cond_frame(reader, true, kind, nullptr);
    return;
  }
  bool defined = test_defined(reader, node);
  // A group is skipped when definedness differs from what is wanted; for #ifndef X with X
  // undefined, defined is false and want is false, so skip is false. Only #ifndef offers its name
  // as a guard.
  push_cond_frame(reader, defined != want_defined, kind, kind == DIR_IFNDEF ? node : nullptr);
}

void directive_ifdef(preproc_reader *reader)
{
  ifdef_family(reader, true, DIR_IFDEF);
}

void directive_ifndef(preproc_reader *reader)
{
  ifdef_family(reader, false, DIR_IFNDEF);
}

static void warn_elifdef_extension(preproc_reader *reader)
{
  const char *name = reader->directive->name;
  if (reader->options.cplusplus)
    cpp_report_pedwarn(reader, WR_CXX23_EXTENSIONS, "#%s before C++23 is a VORQ extension", name);
  else
    cpp_report_pedwarn(reader, WR_PEDANTIC, "#%s before C23 is a VORQ extension", name);
}

static void report_after_else(preproc_reader *reader, const cond_frame *frame)
{
  cpp_report(reader, LVL_ERROR, "#%s after #else", reader->directive->name);
  cpp_report_with_line(reader, LVL_ERROR, frame->line, 0, "the conditional began here");
}

static void elif_family(preproc_reader *reader)
{
  lex_state *st = &reader->state;
  cond_frame *frame = reader->buffer->if_stack;
  if (!frame) {
    cpp_report(reader, LVL_ERROR, "#%s without #if", reader->directive->name);
    return;
  }
  // An #elif after #else is reported but still processed.
  if (frame->kind == DIR_ELSE)
    report_after_else(reader, frame);
  // The kind becomes DIR_ELIF, so a later #else or #elif is checked against the latest branch.
  frame->kind = DIR_ELIF;
  bool by_name = !directive_is(reader, DIR_ELIF);
  const preproc_options &o = reader->options;
  bool pedantic_elifdef = by_name && !o.elifdef && o.pedantic;

  // Once a branch has been taken, or the whole conditional lies in a skipped group, each later
  // branch is skipped without reading its operand. The pedantic #elifdef/#elifndef warning is
  // given here only when the group just ended was not skipped.
  if (frame->skip_rest) {
    if (pedantic_elifdef && !st->skipping_group)
      warn_elifdef_extension(reader);
    st->skipping_group = 1;
  } else if (!by_name) {
    st->skipping_group = !cpp_eval_expression(reader, "#elif", nullptr);
  } else if (ident_node *node = read_macro_name_operand(reader, false)) {
    bool defined = test_defined(reader, node);
    bool skip = directive_is(reader, DIR_ELIFDEF) ? !defined : defined;
    // Under pedantic mode the extension is reported only when this directive changes the skipping
    // state.
    if (pedantic_elifdef && skip != (st->skipping_group != 0))
      warn_elifdef_extension(reader);
    st->skipping_group = skip;
  }
  // Taking this branch marks the conditional done for any later branch.
  if (!frame->skip_rest)
    frame->skip_rest = !st->skipping_group;
  // A conditional with #elif branches cannot serve as an include guard.
  frame->guard_macro = nullptr;
}

void directive_elif(preproc_reader *reader)
{
  elif_family(reader);
}

void directive_elifdef(preproc_reader *reader)
{
  elif_family(reader);
}

void directive_elifndef(preproc_reader *reader)
{
  elif_family(reader);
}

void directive_else(preproc_reader *reader)
{
  cond_frame *frame = reader->buffer->if_stack;
  if (!frame) {
    cpp_report(reader, LVL_ERROR, "#else without #if");
    return;
  }
  if (frame->kind == DIR_ELSE)
    report_after_else(reader, frame);
  frame->kind = DIR_ELSE;
  // The else group runs exactly when skip_rest is clear, meaning no branch was taken and the outer
  // group is live; afterwards nothing more may be taken.
  reader->state.skipping_group = frame->skip_rest;
  frame->skip_rest = true;
  frame->guard_macro = nullptr;
  // Text after #else is diagnosed only when the conditional is not itself inside a skipped group.
  if (!frame->outer_skipping && reader->options.warn_endif_labels)
    check_directive_end(reader, false, WR_ENDIF_LABELS);
}

void directive_endif(preproc_reader *reader)
{
  preproc_buffer *buffer = reader->buffer;
  cond_frame *frame = buffer->if_stack;
  if (!frame) {
    cpp_report(reader, LVL_ERROR, "#endif without #if");
    return;
  }
  if (!frame->outer_skipping && reader->options.warn_endif_labels)
    check_directive_end(reader, false, WR_ENDIF_LABELS);
  // Only a buffer's outermost conditional can establish a guard: its guard macro is handed to the
  // reader and multiple_include_ok is set again.
  if (!frame->next && frame->guard_macro) {
    reader->multiple_include_ok = true;
    reader->guard_macro = frame->guard_macro;
  }
  buffer->if_stack = frame->next;
  // Skipping returns to the state in force before the conditional opened.
  reader->state.skipping_group = frame->outer_skipping;
  obstack_release(&reader->buffer_obstack, frame);
}
