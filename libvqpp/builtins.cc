/*
 * Produces the spelling of each built-in macro and expands it into a token, and handles uses of
 * user macros that are deferred or defined lazily. _cpp_builtin_macro_text switches on the node's
 * built-in kind and returns NUL-terminated text, mostly built through take_unaligned.
 * expand_builtin_macro lexes that text into one token and enters a context for it, with a
 * one-token expansion map when locations are tracked. __DATE__ and __TIME__ are computed once per
 * reader and __TIMESTAMP__ once per buffer. The __has_* operators call client hooks when those are
 * set, and __has_include and __has_embed share parse_has_include_operand.
 */
#include "builtins.h"

#include "buffers.h"
#include "directives-files.h"
#include "embed.h"
#include "expr.h"
#include "files.h"
#include "identifiers.h"
#include "lex.h"
#include "macro-def.h"
#include "line-map.h"
#include "macro-expand.h"
#include "pragmas.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// The client's source date, else the clock; a failed clock keeps its errno.
int source_date_time(preproc_reader *reader, time_t *out)
{
  // A timestamp_kind of 0 means not yet computed. Afterwards it holds SOURCE_DATE_FIXED,
  // SOURCE_DATE_CURRENT or a positive errno, and both the kind and the time are reused on later
  // calls.
  if (reader->timestamp_kind == 0) {
    time_t t = -1;
    if (reader->callbacks.source_date_epoch)
      t = reader->callbacks.source_date_epoch(reader);
    if (t != (time_t)-1) {
      reader->timestamp_kind = SOURCE_DATE_FIXED;
    } else {
      errno = 0;
      t = time(nullptr);
      // If time() fails with errno 0, the clock still counts as current. A nonzero errno is stored
      // and set again on each later call, which then returns SOURCE_DATE_UNKNOWN.
      reader->timestamp_kind = (t != (time_t)-1 || errno == 0) ? SOURCE_DATE_CURRENT : errno;
    }
    reader->date_time_value = t;
  }
  *out = reader->date_time_value;
  if (reader->timestamp_kind > 0) {
    errno = reader->timestamp_kind;
    return SOURCE_DATE_UNKNOWN;
  }
  return reader->timestamp_kind;
}

static const char *const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Computes both texts once per reader.
static void compute_date_and_time(preproc_reader *reader)
{
  time_t t;
  int kind = source_date_time(reader, &t);
  const struct tm *tb = nullptr;
  // A fixed source date is broken down as UTC, the clock as local time.
  if (kind == SOURCE_DATE_FIXED)
    tb = gmtime(&t);
  else if (kind == SOURCE_DATE_CURRENT)
    tb = localtime(&t);
  if (!tb) {
    // A year beyond what a broken-down time holds is as unknown as a clock
    // that failed.
    if (kind != SOURCE_DATE_UNKNOWN && errno == 0)
      errno = EOVERFLOW;
    cpp_report_errno(reader, LVL_WARNING, "could not determine date and time");
    // The fallback texts are string literals, not allocated.
    reader->date = reinterpret_cast<const unsigned char *>("\"??? ?? ????\"");
    reader->time = reinterpret_cast<const unsigned char *>("\"??:??:??\"");
    return;
  }
  // A year may have more than four digits: the room is counted, not assumed.
  char text[64];
  // %2d pads a one-digit day with a space; n is the length actually written, and it is what gets
  // copied.
  int n = snprintf(text, sizeof text, "\"%s %2d %4d\"", month_names[tb->tm_mon], tb->tm_mday,
                   tb->tm_year + 1900);
  reader->date = unaligned_strdup(reader, reinterpret_cast<unsigned char *>(text), (size_t)n);
  n = snprintf(text, sizeof text, "\"%02d:%02d:%02d\"", tb->tm_hour, tb->tm_min, tb->tm_sec);
  reader->time = unaligned_strdup(reader, reinterpret_cast<unsigned char *>(text), (size_t)n);
}

static const unsigned char *number_text(preproc_reader *reader, unsigned long value)
{
  // 21 bytes hold the 20 digits of the largest 64-bit unsigned long plus the NUL.
  unsigned char *text = take_unaligned(reader, 21);
  snprintf(reinterpret_cast<char *>(text), 21, "%lu", value);
  return text;
}

static const unsigned char *quoted_name(preproc_reader *reader, const char *name)
{
  size_t len = strlen(name);
  // Room for each byte to take two after quoting, plus both quotes and the NUL.
  unsigned char *text = take_unaligned(reader, len * 2 + 3);
  unsigned char *p = text;
  *p++ = '"';
  p = quote_for_string(p, reinterpret_cast<const unsigned char *>(name), len);
  *p++ = '"';
  *p = 0;
  return text;
}

static void warn_reproducible(preproc_reader *reader, ident_node *node)
{
  if (reader->options.warn_date_time)
    cpp_report_warning(reader, WR_DATE_TIME, "macro \"%s\" might prevent reproducible builds",
                       node_name(node));
}

static const unsigned char *timestamp_text(preproc_reader *reader)
{
  // Without a buffer or a file behind it, the value is the number 1.
  preproc_buffer *b = reader->buffer;
  if (!b)
    return number_text(reader, 1);
  // Cached per buffer, so each buffer stats its file at most once.
  if (b->timestamp)
    return b->timestamp;
  if (!b->file)
    return number_text(reader, 1);
  const struct tm *tb = localtime(&file_record_stat(b->file)->st_mtime);
  const char *text = tb ? asctime(tb) : nullptr;
  if (!text) {
    cpp_report_errno(reader, LVL_WARNING, "could not determine file timestamp");
    b->timestamp = reinterpret_cast<const unsigned char *>("\"??? ??? ?? ??:??:?? ????\"");
    return b->timestamp;
  }
  // asctime's text ends in a newline: len - 1 bytes are copied between the quotes, and len + 2
  // bytes hold the quotes and the NUL.
  size_t len = strlen(text);
  unsigned char *stamp = take_unaligned(reader, len + 2);
  stamp[0] = '"';
  memcpy(stamp + 1, text, len - 1);  // without the newline
  stamp[len] = '"';
  stamp[len + 1] = 0;
  b->timestamp = stamp;
  return stamp;
}

static const char *file_name_for(preproc_reader *reader, builtin_kind kind)
{
  const char *name;
  // __BASE_FILE__ names the primary file. __FILE__ names the file where the current line was
  // expanded, and __FILE_NAME__ keeps only its last component.
  if (kind == BUILTIN_BASE_FILE) {
    VQ_ASSERT_IN(reader->primary_file != nullptr, "_cpp_builtin_macro_text");
    name = file_record_name(reader->primary_file);
  } else {
    name = linemap_expansion_file(reader->line_maps, reader->line_maps->highest_line_start);
    if (name && kind == BUILTIN_FILE_NAME)
      name = path_basename(name);
  }
  if (!name)
    name = "";
  // The client's name mapping is skipped inside directives.
  if (!reader->state.directive_mode && reader->callbacks.map_file_name)
    name = reader->callbacks.map_file_name(name);
  return name;
}

static unsigned has_include_value(preproc_reader *reader, ident_node *node, bool next)
{
  bool parenthesized = false, angle = false;
  char *name = parse_has_include_operand(reader, node_name(node), &parenthesized, &angle, nullptr);
  unsigned result = 0;
  if (name) {
    // In an unevaluated operand no header is looked up and the result is 0, but the operand is
    // still read.
    if (!reader->state.unevaluated_depth)
      result = header_exists(reader, name, angle, next ? INC_NEXT : INC_INCLUDE) ? 1 : 0;
    free(name);
    // The closing parenthesis is checked only when an opening one was found.
    if (parenthesized && next_significant_token(reader)->type != CPP_CLOSE_PAREN)
      cpp_report(reader, LVL_ERROR, "missing ')' after \"%s\" operand", node_name(node));
  }
  return result;
}

int has_embed_operator(preproc_reader *reader)
{
  bool parenthesized = false, angle = false;
  location_t location = 0;
  char *name = parse_has_include_operand(reader, "__has_embed", &parenthesized, &angle, &location);
  if (!name) {
    // After a failed parse, one more token is read when the operand was parenthesized.
    if (parenthesized)
      next_significant_token(reader);
    return 0;
  }
  // The parameters are read with an operator stack of their own, as in
  // #embed, and the expression around the operator is left as it was.
  lex_state *st = &reader->state;
  ident_node *saved_guard = reader->guard_candidate;
  pending_op *saved_stack = reader->operator_stack;
  pending_op *saved_stack_end = reader->operator_stack_end;
  uint32_t saved_unevaluated = st->unevaluated_depth;
  uint8_t saved_mode = st->directive_mode;
  uint8_t saved_padding = st->padding_requested;
  uint8_t saved_brackets = st->header_brackets_ok;
  reader->operator_stack = reader->operator_stack_end = nullptr;
  st->directive_mode = 3;
  st->header_brackets_ok = 0;
  embed_settings params = {};
  params.has_embed = true;
  params.location = location;
  bool ok = read_embed_parameters(reader, &params);
  // Frees any operator stack built while the parameters were read, before the saved one is put
  // back.
  free_operator_stack(reader);
  reader->guard_candidate = saved_guard;
  reader->operator_stack = saved_stack;
  reader->operator_stack_end = saved_stack_end;
  st->unevaluated_depth = saved_unevaluated;
  st->directive_mode = saved_mode;
  st->padding_requested = saved_padding;
  st->header_brackets_ok = saved_brackets;

  int result = 0;
  // A file is looked up only for a non-empty name that is evaluated and whose parameters parsed;
  // the base64 tokens and the name are freed in every case.
  if (!*name)
    cpp_report_with_line(reader, LVL_ERROR, location, 0, "empty filename in '%s'", "__has_embed");
  else if (!st->unevaluated_depth && ok)
    result = enter_embed(reader, name, angle, &params);
  free_param_tokens(&params.base64);
  free(name);
  return result;
}

// A __has_ operator whose hook the client did not install: its
// parenthesized operand is read and dropped, and the answer is 0.
static const unsigned char *unanswered(preproc_reader *reader)
{
  const preproc_token *token = next_significant_token(reader);
  if (token->type == CPP_OPEN_PAREN) {
    // Reading stops at the parenthesis that balances the first or at end of input. Without an
    // opening parenthesis, nothing more is read.
    for (unsigned depth = 1; depth;) {
      token = next_significant_token(reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type == CPP_OPEN_PAREN)
        depth++;
      else if (token->type == CPP_CLOSE_PAREN)
        depth--;
    }
  }
  return number_text(reader, 0);
}

const unsigned char *_cpp_builtin_macro_text(preproc_reader *reader, ident_node *node,
                                             location_t location)
{
  builtin_kind kind = node->value.builtin;
  switch (kind) {
  case BUILTIN_LINE: {
    // Traditional mode uses the current line. Otherwise the location is resolved to its expansion
    // point, so a use inside a macro gives the line of the outermost invocation.
    location_t at = reader->options.traditional
                        ? reader->line_maps->highest_line_start
                        : linemap_resolve_location(reader->line_maps, location,
                                                   RESOLVE_EXPANSION_POINT, nullptr);
    return number_text(reader, linemap_expansion_line(reader->line_maps, at));
  }
  case BUILTIN_FILE:
  case BUILTIN_FILE_NAME:
  case BUILTIN_BASE_FILE:
    return quoted_name(reader, file_name_for(reader, kind));
  case BUILTIN_INCLUDE_LEVEL:
    // include_depth counts the main file, so the main file gives 0.
    return number_text(reader, reader->line_maps->include_depth - 1);
  case BUILTIN_STDC:
    return number_text(reader, reader->buffer && reader->buffer->system_header ? 0 : 1);
  case BUILTIN_COUNTER:
    if (reader->options.directives_only && reader->state.directive_mode)
      cpp_report(reader, LVL_ERROR, "__COUNTER__ expanded inside directive with -fdirectives-only");
    // Post-increment: the first use gives 0, the next 1.
    return number_text(reader, reader->counter++);
  case BUILTIN_DATE:
  case BUILTIN_TIME:
    warn_reproducible(reader, node);
    // Both texts are filled in together, so checking date alone is enough.
    if (!reader->date)
      compute_date_and_time(reader);
    return kind == BUILTIN_DATE ? reader->date : reader->time;
  case BUILTIN_TIMESTAMP:
    warn_reproducible(reader, node);
    return timestamp_text(reader);
  case BUILTIN_HAS_ATTRIBUTE:
  case BUILTIN_HAS_C_ATTRIBUTE:
    if (!reader->callbacks.has_attribute)
      return unanswered(reader);
    return number_text(
        reader, (unsigned)reader->callbacks.has_attribute(reader, kind == BUILTIN_HAS_C_ATTRIBUTE));
  case BUILTIN_HAS_BUILTIN:
    if (!reader->callbacks.has_builtin)
      return unanswered(reader);
    return number_text(reader, (unsigned)reader->callbacks.has_builtin(reader));
  case BUILTIN_HAS_FEATURE:
  case BUILTIN_HAS_EXTENSION:
    if (!reader->callbacks.has_feature)
      return unanswered(reader);
    return number_text(
        reader, (unsigned)reader->callbacks.has_feature(reader, kind == BUILTIN_HAS_FEATURE));
  case BUILTIN_HAS_INCLUDE:
  case BUILTIN_HAS_INCLUDE_NEXT:
    return number_text(reader, has_include_value(reader, node, kind == BUILTIN_HAS_INCLUDE_NEXT));
  case BUILTIN_HAS_EMBED:
    if (reader->options.traditional) {
      cpp_report(reader, LVL_ERROR, "'__has_embed' not supported in traditional C");
      // The error still leaves a value of 1.
      return number_text(reader, 1);
    }
    return number_text(reader, (unsigned)has_embed_operator(reader));
  // _Pragma has no text; expand_builtin_macro handles it, and reaching here counts as an internal
  // error.
  case BUILTIN_PRAGMA:
    break;
  }
  cpp_report(reader, LVL_ICE, "invalid built-in macro \"%s\"", node_name(node));
  return number_text(reader, 1);
}

int expand_builtin_macro(preproc_reader *reader, ident_node *node, location_t location,
                         location_t end_location)
{
  if (node->value.builtin == BUILTIN_PRAGMA) {
    if (reader->state.directive_mode || reader->state.ignore_pragma_op)
      return 0;
    return pragma_operator(reader, location) ? 1 : 0;
  }
  const unsigned char *text = _cpp_builtin_macro_text(reader, node, end_location);
  bool whole;
  preproc_token *token =
      lex_text_token(reader, text, strlen(reinterpret_cast<const char *>(text)), &whole);
  token->src_loc = location;
  // whole is false when the text does not lex into exactly one token.
  if (!whole)
    cpp_report(reader, LVL_ICE, "invalid built-in macro \"%s\"", node_name(node));

  const macro_map *map = nullptr;
  // An expansion map is made only inside a located context other than the lexer's own, and only
  // when expansion tracking is on. The single token then takes builtin_loc as both its locations.
  if (reader->context->kind == CTX_LOCATED && reader->context != &reader->lexer_context &&
      tracking_expansion(reader))
    map = new_expansion_map(reader, node, location, 1);
  if (map) {
    const preproc_token **first;
    location_t *loc;
    scratch_block *block = located_block(reader, 1, &first, &loc);
    *first = token;
    location_t builtin = reader->line_maps->builtin_loc;
    *loc = linemap_add_macro_token(map, 0, builtin, builtin);
    enter_located_context(reader, node, block, loc, first, 1);
  } else {
    enter_token_context(reader, nullptr, token, 1);
  }
  return 1;
}

char *parse_has_include_operand(preproc_reader *reader, const char *op_name, bool *parenthesized,
                                bool *angle, location_t *location)
{
  lex_state *st = &reader->state;
  if (!st->directive_mode)
    cpp_report(reader, LVL_ERROR, "\"%s\" used outside of preprocessing directive", op_name);
  uint8_t saved_padding = st->padding_requested;
  // Header-name lexing and padding are on only while the operand's first token is read, so that
  // <...> can arrive as one header name.
  st->header_brackets_ok = 1;
  st->padding_requested = 1;
  const preproc_token *token = next_significant_token(reader);
  *parenthesized = token->type == CPP_OPEN_PAREN;
  // Without a '(' the token already read is taken as the operand.
  if (*parenthesized)
    token = next_significant_token(reader);
  else
    cpp_report(reader, LVL_ERROR, "missing '(' before \"%s\" operand", op_name);
  st->padding_requested = saved_padding;
  st->header_brackets_ok = 0;
  if (location)
    *location = token->src_loc;
  *angle = token->type != CPP_STRING;
  if (token->type == CPP_STRING || token->type == CPP_HEADER_NAME) {
    // The text between the quotes or the angle brackets.
    size_t len = token->val.str.len - 2;
    char *name = static_cast<char *>(alloc_or_die(len + 1));
    memcpy(name, token->val.str.text + 1, len);
    name[len] = 0;
    return name;
  }
  // A bare '<' means the header name came in pieces; read_angle_header collects the rest.
  if (token->type == CPP_LESS)
    return read_angle_header(reader);
  cpp_report(reader, LVL_ERROR, "operator \"%s\" requires a header-name", op_name);
  return nullptr;
}

// Macro uses.

bool _cpp_notify_macro_use(preproc_reader *reader, ident_node *node, location_t location)
{
  node->flags |= NF_USED;
  switch (node->type) {
  case NODE_USER_MACRO:
    // A user macro whose deferred definition cannot be found is not treated as used, and false is
    // returned.
    if (!get_deferred_or_lazy_macro(reader, node, location))
      return false;
    [[fallthrough]];
  case NODE_BUILTIN_MACRO:
    if (reader->callbacks.on_used_define)
      reader->callbacks.on_used_define(reader, location, node);
    return true;
  case NODE_PLAIN:
    if (reader->callbacks.on_used_undef)
      reader->callbacks.on_used_undef(reader, location, node);
    return true;
  }
  VQ_ASSERT_IN(false, "_cpp_notify_macro_use");
  return false;
}

macro_def *get_deferred_or_lazy_macro(preproc_reader *reader, ident_node *node, location_t location)
{
  macro_def *macro = node->value.macro;
  // With no definition, the client's deferred hook is asked, and a definition it returns must not
  // be lazy.
  if (!macro) {
    macro = cpp_get_deferred_macro(reader, node, location);
    VQ_ASSERT_IN(!macro || !macro->lazy_code, "get_deferred_or_lazy_macro");
  } else if (macro->lazy_code) {
    // lazy_code holds the number plus one, so 0 means not lazy. Clearing it makes the hook run
    // once.
    reader->callbacks.lazy_macro(reader, macro, macro->lazy_code - 1u);
    macro->lazy_code = 0;
  }
  return macro;
}

macro_def *cpp_get_deferred_macro(preproc_reader *reader, ident_node *node, location_t location)
{
  VQ_ASSERT_IN(node->type == NODE_USER_MACRO, "cpp_get_deferred_macro");
  // With no hook, or when the hook finds nothing, the node becomes a plain identifier, so later
  // lookups skip the hook.
  node->value.macro = reader->callbacks.deferred_macro
                          ? reader->callbacks.deferred_macro(reader, location, node)
                          : nullptr;
  if (!node->value.macro)
    node->type = NODE_PLAIN;
  return node->value.macro;
}

void cpp_define_lazily(preproc_reader *reader, ident_node *node, unsigned number)
{
  VQ_ASSERT_IN(reader->callbacks.lazy_macro && node->type == NODE_USER_MACRO && node->value.macro &&
                   number < 255,
               "cpp_define_lazily");
  // Stored as number + 1: cpp_define_lazily(r, n, 7) stores 8, and the lazy_macro hook later
  // receives 7. The limit of 255 keeps the stored value within uint8_t.
  node->value.macro->lazy_code = (uint8_t)(number + 1);
}

int report_unused_macro(preproc_reader *reader, ident_node *node, void *)
{
  // Macros that are not user macros, or have no definition, or were used, are passed over; the
  // function returns 1 for every node.
  if (node->type != NODE_USER_MACRO || !node->value.macro || node->value.macro->was_used)
    return 1;
  location_t at = node->value.macro->def_location;
  const line_map *map = linemap_find_map(reader->line_maps, at);
  if (!map)
    return 1;
  VQ_ASSERT_IN(!linemap_is_macro_map(map), "report_unused_macro");
  // A warning is given only when the defining map's included_from is 0.
  if (static_cast<const ordinary_map *>(map)->included_from == 0)
    cpp_report_warning_with_line(reader, WR_UNUSED_MACROS, at, 0, "macro \"%s\" is not used",
                                 node_name(node));
  return 1;
}
