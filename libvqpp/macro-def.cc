/*
 * Reads a #define's parameters and replacement list into one block of the reader's aligned
 * storage, decides whether a redefinition differs from the old one, follows __VA_OPT__ groups, and
 * spells a definition back as text. While a definition is read, each parameter's identifier node
 * is turned into NODE_PARAMETER, and its old type and value are saved in the reader's macro text
 * buffer. read_definition restores those nodes whether or not the read succeeds. Parameter names
 * in the body become CPP_MACRO_ARG tokens, and '#' and '##' become flags on their operands. commit
 * then lays out the record, the parameter pointers and the tokens one after another. The same
 * macro text buffer later holds the text that macro_definition_text builds, so the two uses must
 * not overlap.
 */
#include "macro-def.h"

#include "builtins.h"
#include "identifiers.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "token-stream.h"
#include "traditional.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// What a parameter's name meant before the definition made it a parameter,
// kept in the reader's macro text buffer while the definition is read.
struct saved_parameter {
  ident_node *node;
  // The name as written. It fills the record's parameter list and is matched by the
  // traditional-stringify warning; for an anonymous "..." it is the reader's __VA_ARGS__ node.
  ident_node *spelling;
  // The node's value and type from before it became a parameter; restore_parameter_nodes writes
  // them back.
  decltype(ident_node::value) value;
  unsigned type;
};

// Grows the buffer to at least `size`, doubling when that is enough: capacity 100 asked for 150
// becomes 200, asked for 300 becomes 300. realloc keeps the contents but may move them, so
// pointers into the buffer must be fetched again after every call.
static void reserve_macro_text(preproc_reader *reader, size_t size)
{
  if (reader->macro_text_capacity >= size)
    return;
  size_t grown = reader->macro_text_capacity * 2;
  reader->macro_text_capacity = grown > size ? grown : size;
  reader->macro_text_buffer = static_cast<unsigned char *>(
      realloc_or_die(reader->macro_text_buffer, reader->macro_text_capacity));
}

// The buffer seen as an array of saved_parameter. It is looked up on each use because
// reserve_macro_text may move it.
static saved_parameter *saved_parameters(preproc_reader *reader)
{
  return reinterpret_cast<saved_parameter *>(reader->macro_text_buffer);
}

// Finds aligned room of `len` bytes but sets the front block's current pointer back to its start.
// The room is reserved without being taken, so the next take or commit begins at the same address.
unsigned char *reserve_aligned(preproc_reader *reader, size_t len)
{
  unsigned char *p = take_aligned(reader, len);
  reader->aligned_scratch->cur = p;
  return p;
}

// The count without the extra '##' tokens that commit moved to the end. For example, "a ## ## b"
// is stored as [a, b, ##] with moved_paste_ops set, so this returns 2.
uint32_t macro_real_token_count(const macro_def *macro)
{
  uint32_t count = macro->token_count;
  if (macro->moved_paste_ops)
    while (count && macro->expansion.tokens[count - 1].type == CPP_HASH_HASH)
      count--;
  return count;
}

// Zeroes only sizeof(macro_def) bytes of `storage`. Any parameters and tokens placed after the
// record are left as they are. was_used starts true unless unused macros are being warned about,
// so only those macros need their use recorded.
macro_def *new_macro_record(preproc_reader *reader, macro_def_kind kind, void *storage)
{
  macro_def *macro = static_cast<macro_def *>(memset(storage, 0, sizeof(macro_def)));
  macro->def_location = reader->directive_location;
  macro->was_used = !reader->options.warn_unused_macros;
  macro->in_system_header = reader->buffer && reader->buffer->system_header;
  macro->def_kind = kind;
  return macro;
}

// A node that is already NODE_PARAMETER was named earlier in this same list, which is how "(a, a)"
// is caught. The index stored on the node is 1-based; replace_args subtracts one to find the
// argument.
bool save_macro_parameter(preproc_reader *reader, unsigned index, ident_node *node,
                          ident_node *spelling)
{
  if (node->type == NODE_PARAMETER) {
    cpp_report(reader, LVL_ERROR, "duplicate macro parameter \"%s\"", node_name(node));
    return false;
  }
  reserve_macro_text(reader, (index + 1) * sizeof(saved_parameter));
  saved_parameters(reader)[index] = {node, spelling, node->value, node->type};
  node->type = NODE_PARAMETER;
  node->value.arg_index = (unsigned short)(index + 1);
  return true;
}

// Puts back the type and value of the first `count` saved parameters, from the last to the first.
void restore_parameter_nodes(preproc_reader *reader, unsigned count)
{
  while (count--) {
    const saved_parameter &saved = saved_parameters(reader)[count];
    saved.node->type = saved.type;
    saved.node->value = saved.value;
  }
}

ident_node *saved_parameter_spelling(preproc_reader *reader, unsigned index)
{
  return saved_parameters(reader)[index].spelling;
}

// The definition as it is read: parameters, then replacement tokens.
namespace {

// State for reading one definition: the parameters saved so far, whether the macro is
// function-like or variadic, and the replacement tokens kept in uncommitted aligned storage.
struct definition_reader {
  preproc_reader *r;
  unsigned param_count = 0;
  bool function_like = false;
  bool variadic = false;
  // The tokens are kept where the record will be committed, in the reader's
  // aligned storage after room for the record and its parameters; nothing is
  // taken from that storage until the definition is committed.
  preproc_token *tokens = nullptr;
  // Tokens kept so far; capacity is how many fit between their start and the front block's limit.
  uint32_t count = 0;
  uint32_t capacity = 0;
  // '##' tokens that came straight after another '##'. They are appended in place, and commit
  // moves them to the end.
  uint32_t extra_pastes = 0;

  explicit definition_reader(preproc_reader *reader) : r(reader) {}

  // Room for the record plus one pointer per parameter; the tokens start right after it.
  size_t header_size() const { return sizeof(macro_def) + param_count * sizeof(ident_node *); }

  // The reservation for the record with room for `n` tokens. A block that
  // holds nothing but the reservation grows in place; otherwise the tokens
  // so far move to a new block, which then holds nothing else. Either asks
  // for twice the tokens, so a long definition grows only a few times and
  // leaves no earlier copies of itself; until then the definition uses all
  // the room its block has left.
  unsigned char *reserve(uint32_t n)
  {
    size_t header = header_size();
    const scratch_block *front = r->aligned_scratch;
    size_t left = front ? size_t(front->limit - front->cur) : 0;
    size_t want = header + size_t(n) * sizeof(preproc_token);
    // Only growth past the current count asks for extra tokens: n of 5 asks for 16, and n of 20
    // asks for 40. commit's reserve(count) asks for the exact size.
    if (left < want && n > count)
      want = header + size_t(n > 8 ? 2 * n : 16) * sizeof(preproc_token);
    // grow_untaken_aligned is tried only when the front block lacks room; when it gives no block,
    // a fresh reservation is made instead.
    unsigned char *block = left < want ? grow_untaken_aligned(r, want) : nullptr;
    if (!block) {
      block = reserve_aligned(r, left >= want ? left : want);
      // The tokens are copied only when their start has moved. When the same block was found
      // again, the tokens already sit right after the header.
      if (count && block + header != reinterpret_cast<unsigned char *>(tokens))
        memcpy(static_cast<void *>(block + header), tokens, count * sizeof(preproc_token));
    }
    tokens = reinterpret_cast<preproc_token *>(block + header);
    front = r->aligned_scratch;
    // Capacity counts all the room left up to the block's limit, not just the amount that was
    // asked for.
    capacity = uint32_t((size_t(front->limit - block) - header) / sizeof(preproc_token));
    return block;
  }

  // When full, it reserves room for one more token, and reserve's doubling makes this rare.
  void append(const preproc_token &t)
  {
    if (count == capacity)
      reserve(count + 1);
    tokens[count++] = t;
  }

  bool read_parameters();
  bool add_parameter(ident_node *node, ident_node *spelling, location_t at);
  void report_bad_parameter_token(const preproc_token *t, bool after_name, bool after_ellipsis);
  void warn_variadic(bool named);
  void check_whitespace_after_name(const preproc_token *t);
  bool read_replacement(const preproc_token *first);
  bool absorb_stringify(preproc_token *t);
  void warn_traditional_stringify(const preproc_token *t);
  macro_def *commit();
};

bool definition_reader::add_parameter(ident_node *node, ident_node *spelling, location_t at)
{
  // The record and a parameter's node count parameters in 16 bits.
  if (param_count == UINT16_MAX) {
    cpp_report_at_location(r, LVL_ERROR, at, "too many macro parameters: at most %u are allowed",
                           (unsigned)UINT16_MAX);
    return false;
  }
  // param_count grows only when the save succeeds, so a rejected duplicate is never restored over
  // the earlier parameter.
  if (!save_macro_parameter(r, param_count, node, spelling))
    return false;
  param_count++;
  return true;
}

// Picks the message from the parser state: after "...", at the end of the line, or at a stray
// token, depending on whether a name or a comma was expected.
void definition_reader::report_bad_parameter_token(const preproc_token *t, bool after_name,
                                                   bool after_ellipsis)
{
  if (after_ellipsis)
    cpp_report(r, LVL_ERROR, "expected ')' after \"...\"");
  else if (t->type == CPP_EOF)
    cpp_report(r, LVL_ERROR,
               after_name ? "expected ')' before end of line"
                          : "expected parameter name before end of line");
  else
    cpp_report(r, LVL_ERROR,
               after_name ? "expected ',' or ')', found \"%s\""
                          : "expected parameter name, found \"%s\"",
               cpp_token_string_dup(r, t));
}

// `named` is the "args..." form. Anonymous "..." gets a pedantic warning before C99 or C++11, or
// otherwise a C90/C99 compatibility warning in C.
void definition_reader::warn_variadic(bool named)
{
  const preproc_options &o = r->options;
  if (named) {
    if (o.pedantic && o.warn_variadic_macros)
      cpp_report_pedwarn(r, WR_VARIADIC_MACROS,
                         o.cplusplus ? "ISO C++ does not permit named variadic macros"
                                     : "ISO C does not permit named variadic macros");
    return;
  }
  if (!o.c99 && o.pedantic && o.warn_variadic_macros)
    cpp_report_pedwarn(r, WR_VARIADIC_MACROS,
                       o.cplusplus ? "anonymous variadic macros were introduced in C++11"
                                   : "anonymous variadic macros were introduced in C99");
  else if (o.warn_c90_c99_compat > 0 && !o.cplusplus)
    cpp_report(r, LVL_WARNING, "anonymous variadic macros were introduced in C99");
}

// After the '(' that follows the name directly.
bool definition_reader::read_parameters()
{
  // A small state machine. after_name means a parameter name was just read, and after_ellipsis
  // means "..." was read and only ')' may follow.
  bool after_name = false;
  bool after_ellipsis = false;
  bool first = true;
  for (;; first = false) {
    const preproc_token *t = _cpp_lex_token(r);
    switch (t->type) {
    // A comment token is passed over while comments are kept in macros; otherwise it is reported
    // like any other stray token.
    case CPP_COMMENT:
      if (!r->options.drop_comments_in_macros) {
        first = false;
        continue;
      }
      break;
    case CPP_NAME:
      if (after_name || after_ellipsis)
        break;
      if (!add_parameter(t->val.node.node, t->val.node.spelling, t->src_loc))
        return false;
      after_name = true;
      continue;
    // ')' is accepted after a name, after "...", or as the very first token for an empty list;
    // after a comma, as in "(a,)", it is an error.
    case CPP_CLOSE_PAREN:
      if (after_name || after_ellipsis || first)
        return true;
      break;
    case CPP_COMMA:
      if (!after_name || after_ellipsis)
        break;
      after_name = false;
      continue;
    // A bare "..." adds __VA_ARGS__ as the last parameter and lets __VA_ARGS__ be named in the
    // body until read_definition clears the permission. With "args..." the name just read is
    // itself the variadic parameter.
    case CPP_DOT_DOT_DOT:
      if (after_ellipsis)
        break;
      if (!after_name) {
        if (!add_parameter(r->va_args_node, r->va_args_node, t->src_loc))
          return false;
        r->state.variadic_names_ok = 1;
      }
      warn_variadic(after_name);
      variadic = true;
      after_ellipsis = true;
      continue;
    default:
      break;
    }
    report_bad_parameter_token(t, after_name, after_ellipsis);
    return false;
  }
}

// The nonzero test matters because strchr would find the string's terminator when c is 0.
bool is_basic_punctuator_char(unsigned char c)
{
  return c && strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", c);
}

// Runs only when the first token after the name has no space before it and is not '(', as in
// "#define X+1". C99 and C++11 always give a pedantic warning. Earlier standards give one only for
// '@' tokens, Objective-C strings, or an "other" token that does not start with a basic
// punctuator; anything else gets a plain warning.
void definition_reader::check_whitespace_after_name(const preproc_token *t)
{
  const preproc_options &o = r->options;
  if (t->type == CPP_EOF || (t->type == CPP_COMMENT && !o.drop_comments_in_macros))
    return;
  if (o.c99) {
    cpp_report(r, LVL_PEDWARN,
               o.cplusplus ? "ISO C++11 requires whitespace after the macro name"
                           : "ISO C99 requires whitespace after the macro name");
    return;
  }
  bool extended = t->type == CPP_AT || t->type == CPP_AT_NAME || t->type == CPP_OBJC_STRING ||
                  (t->type == CPP_OTHER && !is_basic_punctuator_char(t->val.str.text[0]));
  cpp_report(r, extended ? LVL_PEDWARN : LVL_WARNING, "missing whitespace after the macro name");
}

// A parameter named inside a literal is what traditional C would have
// substituted there.
void definition_reader::warn_traditional_stringify(const preproc_token *t)
{
  // Scans the literal for identifier-like runs and compares each with every parameter's spelling.
  // A digit cannot start a run, so it is stepped over by itself. With parameter x, the literal "x
  // + 1" warns.
  const unsigned char *p = t->val.str.text;
  const unsigned char *limit = p + t->val.str.len;
  while (p < limit) {
    auto ident_char = [](unsigned char c) {
      return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!ident_char(*p) || (*p >= '0' && *p <= '9')) {
      p++;
      continue;
    }
    const unsigned char *start = p;
    while (p < limit && ident_char(*p))
      p++;
    for (unsigned i = 0; i < param_count; i++) {
      const ident_node *spelling = saved_parameters(r)[i].spelling;
      if (spelling->head.len == (size_t)(p - start) &&
          !memcmp(node_name(spelling), start, spelling->head.len)) {
        cpp_report_warning(r, WR_TRADITIONAL,
                           "macro argument \"%s\" would be stringified in traditional C",
                           node_name(spelling));
        // A run that matches warns only once, even if more than one parameter could match it.
        break;
      }
    }
  }
}

// Relies on the enum order, with CPP_CHAR..CPP_UTF8CHAR and CPP_STRING..CPP_UTF8STRING as ranges.
// User-defined literal types are not counted here.
bool is_quoted_literal(cpp_ttype type)
{
  return (type >= CPP_CHAR && type <= CPP_UTF8CHAR) ||
         (type >= CPP_STRING && type <= CPP_UTF8STRING);
}

// `t` follows a '#' that is the last token kept: a parameter (or
// __VA_OPT__) takes the '#' in as its stringify mark.
bool definition_reader::absorb_stringify(preproc_token *t)
{
  // The operand must be a parameter, or __VA_OPT__ in a variadic macro. In assembly-language mode
  // a '#' before anything else is kept as an ordinary token.
  bool operand = t->type == CPP_MACRO_ARG ||
                 (variadic && t->type == CPP_NAME && t->val.node.node == r->va_opt_node);
  if (!operand) {
    if (r->options.lang == LANG_ASM)
      return true;
    cpp_report(r, LVL_ERROR, "'#' is not followed by a macro parameter");
    return false;
  }
  // The '#' is popped from the kept tokens. Its digraph spelling and its space are moved onto the
  // operand, so the definition text can write "%:" and the space back.
  const preproc_token &hash = tokens[--count];
  t->flags |= TF_STRINGIFY;
  if (hash.flags & TF_DIGRAPH)
    t->flags |= TF_SPELL_DIGRAPH;
  if (hash.flags & TF_SPACE_BEFORE)
    t->flags |= TF_SPELL_SPACE_BEFORE | TF_SPACE_BEFORE;
  return true;
}

bool definition_reader::read_replacement(const preproc_token *first)
{
  // With no argument the tracker includes every group, so here it only checks __VA_OPT__ syntax.
  vaopt_tracker tracker(r, variadic, nullptr);
  bool following_paste = false;
  const preproc_token *next = first;
  // Each token is copied out of the lexer's slot as it is read, so a full
  // chunk of slots starts again where the replacement began: a long
  // definition keeps one copy of its tokens, not two.
  token_chunk *const first_chunk = r->current_chunk;
  preproc_token *const first_slot = r->next_token_slot;
  for (;;) {
    // Slots are reused only when no token has been pushed back, because a pushed-back token may
    // still sit in a slot that would be overwritten.
    if (r->next_token_slot == r->current_chunk->limit && !r->pushed_back_count) {
      r->current_chunk = first_chunk;
      r->next_token_slot = first_slot;
    }
    preproc_token t = next ? *next : *_cpp_lex_token(r);
    next = nullptr;
    // A parameter name becomes CPP_MACRO_ARG with its 1-based index and its spelling, the form
    // replace_args and the definition text read.
    if (t.type == CPP_NAME && t.val.node.node->type == NODE_PARAMETER) {
      ident_node *spelling = t.val.node.spelling;
      t.type = CPP_MACRO_ARG;
      t.val.macro_arg = {t.val.node.node->value.arg_index, spelling};
    } else if (param_count && r->options.warn_traditional && is_quoted_literal(t.type))
      warn_traditional_stringify(&t);

    // Only function-like macros have a stringify operator; in an object-like macro '#' stays an
    // ordinary token.
    if (function_like && count && tokens[count - 1].type == CPP_HASH &&
        !(tokens[count - 1].flags & TF_STRINGIFY) && !absorb_stringify(&t))
      return false;

    // A pending paste at the end, as in "a ##", is an error. Otherwise the list is complete unless
    // a __VA_OPT__ group is still open.
    if (t.type == CPP_EOF) {
      if (following_paste) {
        cpp_report(r, LVL_ERROR, "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      return tracker.completed();
    }

    // The tracker sees each '##' before it is folded away, so it can reject "__VA_OPT__(## x)".
    if (vaopt_update(&tracker, &t) == VAOPT_ERROR)
      return false;

    // A '##' is not kept as a token. It sets TF_PASTE_WITH_NEXT on the token to its left, along
    // with that token's digraph and spacing marks, so "a ## b" is stored as a(paste), b.
    if (t.type == CPP_HASH_HASH) {
      // A list that starts with '##', as in "#define X ## a", is rejected.
      if (count == 0) {
        cpp_report(r, LVL_ERROR, "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      if (following_paste) {
        t.val.token_no = count - 1;
        append(t);
        extra_pastes++;
      } else {
        preproc_token &left = tokens[count - 1];
        left.flags |= TF_PASTE_WITH_NEXT;
        if (t.flags & TF_DIGRAPH)
          left.flags |= TF_SPELL_DIGRAPH;
        if (t.flags & TF_SPACE_BEFORE)
          left.flags |= TF_SPELL_SPACE_BEFORE;
      }
      following_paste = true;
      continue;
    }
    following_paste = false;
    append(t);
  }
}

// The record, its parameters and its tokens as one block of the reader's
// storage; extra "##" tokens go to the end, in order.
macro_def *definition_reader::commit()
{
  // reserve(count) makes sure the block holds the header and every token, with the tokens right
  // after the header.
  unsigned char *block = reserve(count);
  // The first token's space is the gap after the macro name, so it is dropped from the
  // replacement.
  if (count)
    tokens[0].flags &= ~TF_SPACE_BEFORE;
  // A stable partition: ordinary tokens move to the front in order and extra '##' tokens go to the
  // back. [a, b, ##, c] with one extra becomes [a, b, c, ##].
  if (extra_pastes) {
    preproc_token *ordered =
        static_cast<preproc_token *>(alloc_or_die(count * sizeof(preproc_token)));
    uint32_t front = 0, back = count - extra_pastes;
    for (uint32_t i = 0; i < count; i++)
      ordered[tokens[i].type == CPP_HASH_HASH ? back++ : front++] = tokens[i];
    memcpy(static_cast<void *>(tokens), ordered, count * sizeof(preproc_token));
    free(ordered);
  }
  size_t params_size = param_count * sizeof(ident_node *);
  size_t size = header_size() + count * sizeof(preproc_token);
  // The record is built in the reserved block before it is committed. The parameter spellings are
  // copied now because restore_parameter_nodes runs after commit.
  macro_def *macro = new_macro_record(r, MACRO_DEF_TOKENS, block);
  macro->param_count = (uint16_t)param_count;
  macro->token_count = count;
  macro->is_function_like = function_like;
  macro->is_variadic = variadic;
  macro->moved_paste_ops = extra_pastes != 0;
  ident_node **params = reinterpret_cast<ident_node **>(block + sizeof(macro_def));
  for (unsigned i = 0; i < param_count; i++)
    params[i] = saved_parameters(r)[i].spelling;
  // The record's pointers are set from the block that commit_aligned returns.
  block = commit_aligned(r, size);
  macro = reinterpret_cast<macro_def *>(block);
  macro->params = reinterpret_cast<ident_node **>(block + sizeof(macro_def));
  macro->expansion.tokens =
      reinterpret_cast<preproc_token *>(block + sizeof(macro_def) + params_size);
  return macro;
}

// The definition read from the rest of the line, or null after a report.
macro_def *read_definition(preproc_reader *r)
{
  definition_reader d(r);
  preproc_token first = *_cpp_lex_token(r);
  bool ok = true;
  const preproc_token *pending = &first;
  // Only a '(' with no space before it makes a function-like macro, so "#define F (x)" is
  // object-like with replacement "(x)". In all other cases the first token is handed on as the
  // start of the replacement.
  if (!(first.flags & TF_SPACE_BEFORE)) {
    if (first.type == CPP_OPEN_PAREN) {
      d.function_like = true;
      ok = d.read_parameters();
      pending = nullptr;
    } else
      d.check_whitespace_after_name(&first);
  }
  // The first token after the parameters has nothing to take away.
  macro_def *macro = nullptr;
  if (ok && d.read_replacement(pending))
    macro = d.commit();
  // This runs on every path, so a failed definition leaves no name marked as a parameter and no
  // __VA_ARGS__ permission behind.
  r->state.variadic_names_ok = 0;
  restore_parameter_nodes(r, d.param_count);
  return macro;
}

// Warns when the name is marked NF_WARN_REDEFINE, when a builtin is redefined and that warning is
// on, or when a user macro that is not a context macro gets a different definition. A note with
// the old definition's place follows only if the warning was actually given.
void warn_redefinition(preproc_reader *r, ident_node *node, const macro_def *macro)
{
  const preproc_options &o = r->options;
  if (o.warn_unused_macros)
    report_unused_macro(r, node, nullptr);
  unsigned reason = WR_NONE;
  bool due = false;
  const macro_def *old = nullptr;
  if (node->flags & NF_WARN_REDEFINE)
    due = true;
  else if (node->type == NODE_BUILTIN_MACRO && o.warn_builtin_redefined) {
    due = true;
    reason = WR_BUILTIN_MACRO_REDEFINED;
  } else if (node->type == NODE_USER_MACRO && !(node->flags & NF_CONTEXT_MACRO)) {
    old = get_deferred_or_lazy_macro(r, node, 0);
    due = old && macro_definitions_differ(old, macro);
  }
  // The previous definition is looked up for the note even when it was not compared.
  if (node->type == NODE_USER_MACRO && !old)
    old = node->value.macro;
  if (!due)
    return;
  if (cpp_report_pedwarn_with_line(r, reason, macro->def_location, 0, "\"%s\" redefined",
                                   node_name(node)) &&
      node->type == NODE_USER_MACRO && old)
    cpp_report_with_line(r, LVL_NOTE, old->def_location, 0,
                         "this is the location of the previous definition");
}

// Returns true for names that do not start with "__STDC_" and for the three exempt ones. For
// example, FOO gives true and __STDC_VERSION__ gives false. Names that give false are marked so
// that any later redefinition warns, even an identical one.
bool keeps_redefinition_warnings_off(const ident_node *node)
{
  static const char *const exempt[] = {"__STDC_FORMAT_MACROS", "__STDC_LIMIT_MACROS",
                                       "__STDC_CONSTANT_MACROS"};
  if (strncmp(node_name(node), "__STDC_", 7) != 0)
    return true;
  for (const char *name : exempt)
    if (strcmp(node_name(node), name) == 0)
      return true;
  return false;
}

}  // namespace

// The definition is read by the traditional scanner or the token reader, depending on the mode. A
// nonzero name_location replaces the directive's location. The redefinition check runs before the
// node is updated because it reads the old definition through the node.
bool define_macro_from_tokens(preproc_reader *reader, ident_node *node, uint32_t name_location)
{
  macro_def *macro =
      reader->options.traditional ? trad_define_macro(reader) : read_definition(reader);
  if (!macro)
    return false;
  if (name_location)
    macro->def_location = name_location;
  if (node_is_macro(node))
    warn_redefinition(reader, node, macro);
  node->type = NODE_USER_MACRO;
  node->value.macro = macro;
  node->flags &= ~NF_CONTEXT_MACRO;
  if (!keeps_redefinition_warnings_off(node))
    node->flags |= NF_WARN_REDEFINE;
  return true;
}

// Parameters are compared as node pointers. A text definition matches only another text definition
// with the same text. Token lists are compared from their ends, including any moved '##' tokens.
bool macro_definitions_differ(const macro_def *a, const macro_def *b)
{
  if (a->param_count != b->param_count || a->is_function_like != b->is_function_like ||
      a->is_variadic != b->is_variadic)
    return true;
  for (unsigned i = 0; i < a->param_count; i++)
    if (a->params[i] != b->params[i])
      return true;
  if (a->def_kind == MACRO_DEF_TEXT || b->def_kind == MACRO_DEF_TEXT)
    return a->def_kind != b->def_kind || trad_definitions_differ(a, b);
  if (a->token_count != b->token_count)
    return true;
  for (uint32_t i = a->token_count; i--;)
    if (!tokens_equal(&a->expansion.tokens[i], &b->expansion.tokens[i]))
      return true;
  return false;
}

// __VA_OPT__ tracking.

vaopt_tracker::vaopt_tracker(preproc_reader *r, bool is_variadic, macro_argument *arg)
    : reader(r), argument(arg), variadic(is_variadic), after_paste_op(false), stringify(false),
      depth(0), paste_op_location(0), location(0), inner_result(UNKNOWN)
{
}

// A nonzero depth means a __VA_OPT__ was opened but its group never closed.
bool vaopt_tracker::completed()
{
  if (variadic && depth != 0) {
    cpp_report_at_location(reader, LVL_ERROR, location, "unterminated __VA_OPT__");
    return false;
  }
  return true;
}

// depth 0 is outside a group, 1 follows __VA_OPT__ and expects '(', 2 follows that '(', and 3 or
// more is inside the group with nesting. For "__VA_OPT__(a (b) c)": __VA_OPT__ gives BEGIN, '('
// gives DROP, a goes to depth 3, '(' to 4, ')' back to 3, and the final ')' reaches 2 and gives
// END.
vaopt_update_kind vaopt_update(vaopt_tracker *v, const preproc_token *token)
{
  if (!v->variadic)
    return VAOPT_INCLUDE;
  preproc_reader *r = v->reader;
  if (token->type == CPP_NAME && token->val.node.node == r->va_opt_node) {
    if (v->depth > 0) {
      cpp_report_at_location(r, LVL_ERROR, token->src_loc,
                             "__VA_OPT__ may not appear in a __VA_OPT__");
      return VAOPT_ERROR;
    }
    v->depth = 1;
    v->location = token->src_loc;
    v->stringify = (token->flags & TF_STRINGIFY) != 0;
    return VAOPT_BEGIN;
  }
  if (v->depth == 1) {
    if (token->type != CPP_OPEN_PAREN) {
      cpp_report_at_location(r, LVL_ERROR, v->location,
                             "__VA_OPT__ must be followed by an open parenthesis");
      return VAOPT_ERROR;
    }
    v->depth = 2;
    // Decided once per tracker, then reused for later groups of the same expansion. Groups are
    // included when there is no argument, as at definition time, or when the variadic argument
    // expands to at least one non-padding token.
    if (v->inner_result == vaopt_tracker::UNKNOWN)
      v->inner_result = !v->argument || vaopt_argument_has_tokens(r, v->argument)
                            ? vaopt_tracker::INCLUDE
                            : vaopt_tracker::DROP;
    return VAOPT_DROP;
  }
  if (v->depth < 2)
    return VAOPT_INCLUDE;

  bool paste = token->type == CPP_HASH_HASH;
  if (v->depth == 2) {
    if (paste) {
      cpp_report_at_location(r, LVL_ERROR, token->src_loc,
                             "'##' cannot appear at either end of __VA_OPT__");
      return VAOPT_ERROR;
    }
    v->depth = 3;
  }
  if (token->type == CPP_OPEN_PAREN)
    v->depth++;
  else if (token->type == CPP_CLOSE_PAREN && --v->depth == 2) {
    if (v->after_paste_op) {
      cpp_report_at_location(r, LVL_ERROR, v->paste_op_location,
                             "'##' cannot appear at either end of __VA_OPT__");
      return VAOPT_ERROR;
    }
    v->depth = 0;
    return VAOPT_END;
  }
  // Remembers whether the last token was '##', so the group's closing ')' can reject a paste at
  // its end.
  v->after_paste_op = paste;
  if (paste)
    v->paste_op_location = token->src_loc;
  return v->inner_result == vaopt_tracker::INCLUDE ? VAOPT_INCLUDE : VAOPT_DROP;
}

// Definition text.

const unsigned char *cpp_macro_definition(preproc_reader *reader, ident_node *node)
{
  // Null when no definition can be obtained for the node.
  VQ_ASSERT(node->type == NODE_USER_MACRO);
  const macro_def *macro = get_deferred_or_lazy_macro(reader, node, 0);
  if (!macro)
    return nullptr;
  return macro_definition_text(reader, node, macro);
}

// Leaves ten bytes per byte of the name for ident_with_ucn_escapes, plus one per parameter for
// commas and five per token for '#', " ##" and a space. The 2 covers the space after the name and
// the terminator.
static size_t definition_text_bound(const ident_node *node, const macro_def *macro)
{
  size_t len = 10 * node->head.len + 1;
  if (macro->is_function_like) {
    len += 5;  // "(...)" and a comma each
    for (unsigned i = 0; i < macro->param_count; i++)
      len += macro->params[i]->head.len + 1;
  }
  len += 2;
  if (macro->def_kind == MACRO_DEF_TEXT)
    return len + trad_definition_length(macro);
  for (uint32_t i = 0; i < macro->token_count; i++) {
    const preproc_token *t = &macro->expansion.tokens[i];
    if (t->type == CPP_MACRO_ARG)
      len += t->val.macro_arg.spelling->head.len;
    else
      len += token_spell_len(t);
    len += 1 + 3 + 1;  // '#', " ##", ' '
  }
  return len;
}

static unsigned char *copy_name(unsigned char *out, const ident_node *node)
{
  memcpy(out, node_name(node), node->head.len);
  return out + node->head.len;
}

// The text is written into the reader's macro text buffer. It stays valid only until that buffer
// is grown or used for another definition.
const unsigned char *macro_definition_text(preproc_reader *reader, ident_node *node,
                                           const macro_def *macro)
{
  reserve_macro_text(reader, definition_text_bound(node, macro));
  unsigned char *out = ident_with_ucn_escapes(reader->macro_text_buffer, node);
  if (macro->is_function_like) {
    *out++ = '(';
    for (unsigned i = 0; i < macro->param_count; i++) {
      // The anonymous __VA_ARGS__ parameter is written only as "...", giving "F(a,...)". A named
      // variadic parameter is written as "args...".
      if (macro->params[i] != reader->va_args_node)
        out = copy_name(out, macro->params[i]);
      if (i + 1 < macro->param_count)
        *out++ = ',';
      else if (macro->is_variadic) {
        memcpy(out, "...", 3);
        out += 3;
      }
    }
    *out++ = ')';
  }
  *out++ = ' ';
  if (macro->def_kind == MACRO_DEF_TEXT)
    out = trad_definition_text(macro, out);
  else {
    // Moved '##' tokens are left out because their operands already carry the paste flag, which is
    // written as " ##". "#define F(a,b) #a a ## b" comes back as "F(a,b) #a a ## b".
    uint32_t count = macro_real_token_count(macro);
    for (uint32_t i = 0; i < count; i++) {
      const preproc_token *t = &macro->expansion.tokens[i];
      if (t->flags & TF_SPACE_BEFORE)
        *out++ = ' ';
      if (t->flags & TF_STRINGIFY)
        *out++ = '#';
      if (t->type == CPP_MACRO_ARG)
        out = copy_name(out, t->val.macro_arg.spelling);
      else
        out = write_token_spelling(reader, t, out, false);
      if (t->flags & TF_PASTE_WITH_NEXT) {
        memcpy(out, " ##", 3);
        out += 3;
      }
    }
  }
  *out = 0;
  return reader->macro_text_buffer;
}
