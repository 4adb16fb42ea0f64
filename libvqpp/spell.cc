/*
 * Turns preprocessor tokens back into text and answers questions about their spelling.
 * token_spell_class sorts kinds by their position in the token enumeration. That class drives the
 * length bound in token_spell_len, the two writers, the comparison in tokens_equal and the
 * adjacency test in would_paste. The writers append without bounds checks and return the new end,
 * so callers size buffers with token_spell_len first.
 */
#include "spell.h"

#include "identifiers.h"
#include "reader-reports.h"
#include "reader.h"
#include "macro-expand.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

namespace {

// This table is indexed directly by token kind, so its order must match the cpp_ttype enumeration,
// with one entry for each kind below CPP_TOKEN_KIND_COUNT.
const char *const kind_texts[CPP_TOKEN_KIND_COUNT] = {
    "=",
    "!",
    ">",
    "<",
    "+",
    "-",
    "*",
    "/",
    "%",
    "&",
    "|",
    "^",
    ">>",
    "<<",
    "~",
    "&&",
    "||",
    "?",
    ":",
    ",",
    "(",
    ")",
    "EOF",
    "==",
    "!=",
    ">=",
    "<=",
    "<=>",
    "+=",
    "-=",
    "*=",
    "/=",
    "%=",
    "&=",
    "|=",
    "^=",
    ">>=",
    "<<=",
    "#",
    "##",
    "[",
    "]",
    "{",
    "}",
    ";",
    "...",
    "++",
    "--",
    "->",
    ".",
    "::",
    "->*",
    ".*",
    "@",
    "NAME",
    "AT_NAME",
    "NUMBER",
    "CHAR",
    "WCHAR",
    "CHAR16",
    "CHAR32",
    "UTF8CHAR",
    "OTHER",
    "STRING",
    "WSTRING",
    "STRING16",
    "STRING32",
    "UTF8STRING",
    "OBJC_STRING",
    "HEADER_NAME",
    "UNEVAL_STRING",
    "CHAR_USERDEF",
    "WCHAR_USERDEF",
    "CHAR16_USERDEF",
    "CHAR32_USERDEF",
    "UTF8CHAR_USERDEF",
    "STRING_USERDEF",
    "WSTRING_USERDEF",
    "STRING16_USERDEF",
    "STRING32_USERDEF",
    "UTF8STRING_USERDEF",
    "COMMENT",
    "MACRO_ARG",
    "PRAGMA",
    "PRAGMA_EOL",
    "PADDING",
};

// For the kinds '#' to '}' written as digraphs.
const char *const digraph_texts[] = {"%:", "%:%:", "<:", ":>", "<%", "%>"};

bool is_digraph_kind(cpp_ttype kind)
{
  // The digraph table is indexed by kind minus CPP_HASH, which relies on the six kinds from '#' to
  // '}' being consecutive in the enumeration.
  return kind >= CPP_HASH && kind <= CPP_CLOSE_BRACE;
}

}  // namespace

unsigned char *ident_with_ucn_escapes(unsigned char *out, const ident_node *node)
{
  const unsigned char *name = reinterpret_cast<const unsigned char *>(node_name(node));
  // ASCII bytes are copied as they are, while each multibyte UTF-8 sequence becomes a ten-byte \U
  // escape; this is why token_spell_len allows ten output bytes per name byte.
  for (size_t i = 0; i < node->head.len;) {
    if (name[i] < 0x80)
      *out++ = name[i++];
    else {
      i += utf8_to_ucn(out, name + i);
      out += 10;
    }
  }
  return out;
}

namespace {

unsigned char *copy_text(unsigned char *out, const char *text)
{
  size_t n = strlen(text);
  memcpy(out, text, n);
  return out + n;
}

}  // namespace

spell_class token_spell_class(cpp_ttype kind)
{
  // Classes follow enumeration order. Kinds up to CPP_AT are operators, CPP_NAME and CPP_AT_NAME
  // are identifiers, and the kinds after them up to CPP_MACRO_ARG are literals. CPP_EOF falls
  // inside the operator range, so it is excluded first.
  if (kind == CPP_EOF || kind >= CPP_MACRO_ARG)
    return SPELL_NONE;
  if (kind <= CPP_AT)
    return SPELL_OPERATOR;
  if (kind <= CPP_AT_NAME)
    return SPELL_IDENT;
  return SPELL_LITERAL;
}

token_val_kind_t token_val_kind(const preproc_token *token)
{
  switch (token_spell_class(token->type)) {
  case SPELL_IDENT:
    return TVK_NODE;
  case SPELL_LITERAL:
    return TVK_STR;
  case SPELL_OPERATOR:
    if (token->flags & TF_OPERATOR_NAME)
      return TVK_NODE;
    return token->type == CPP_HASH_HASH ? TVK_TOKEN_NO : TVK_NONE;
  case SPELL_NONE:
    break;
  }
  switch (token->type) {
  case CPP_MACRO_ARG:
    return TVK_ARG;
  case CPP_PADDING:
    return TVK_SOURCE;
  case CPP_PRAGMA:
    return TVK_PRAGMA;
  default:
    return TVK_NONE;
  }
}

size_t token_spell_len(const preproc_token *token)
{
  switch (token_spell_class(token->type)) {
  case SPELL_IDENT:
    // These are upper bounds, not exact lengths: ten bytes per name byte allows full \U escaping,
    // and six bytes is the bound given to operators and to kinds with no spelling.
    return 10 * token->val.node.node->head.len;
  case SPELL_LITERAL:
    return token->val.str.len;
  default:
    return 6;
  }
}

const char *token_kind_text(cpp_ttype kind, uint16_t flags)
{
  if ((flags & TF_DIGRAPH) && is_digraph_kind(kind))
    return digraph_texts[kind - CPP_HASH];
  if (flags & TF_OPERATOR_NAME) {
    const char *named = named_operator_spelling(kind);
    if (named)
      return named;
  }
  return kind_texts[kind];
}

size_t utf8_to_ucn(unsigned char *out, const unsigned char *utf8)
{
  static const char hex[] = "0123456789abcdef";
  unsigned n = 0;
  // The count of leading one bits in the first byte gives the sequence length. For example, 0xC3
  // 0xA9 has two: 0x03 comes from the first byte and 0x29 from the second, giving 0xE9, the output
  // \U000000e9, and a return value of 2.
  while (n < 8 && (utf8[0] & (0x80u >> n)))
    n++;
  if (n == 0)
    n = 1;
  uint32_t value = utf8[0] & (0x7Fu >> n);
  for (unsigned i = 1; i < n; i++) {
    VQ_ASSERT_IN((utf8[i] & 0xC0) == 0x80, "utf8_to_ucn");
    value = (value << 6) | (utf8[i] & 0x3F);
  }
  *out++ = '\\';
  *out++ = 'U';
  for (int shift = 28; shift >= 0; shift -= 4)
    *out++ = (unsigned char)hex[(value >> shift) & 0xF];
  return n;
}

unsigned char *write_token_spelling(preproc_reader *reader, const preproc_token *token,
                                    unsigned char *buffer, bool as_written)
{
  switch (token_spell_class(token->type)) {
  case SPELL_OPERATOR:
    if (!(token->flags & TF_OPERATOR_NAME))
      return copy_text(buffer, token_kind_text(token->type, token->flags));
    [[fallthrough]];
  case SPELL_IDENT:
    // When as_written is set, the original spelling node is copied byte for byte. Otherwise the
    // canonical node is written with its non-ASCII bytes escaped.
    if (as_written) {
      const ident_node *spelling = token->val.node.spelling;
      memcpy(buffer, node_name(spelling), spelling->head.len);
      return buffer + spelling->head.len;
    }
    return ident_with_ucn_escapes(buffer, token->val.node.node);
  case SPELL_LITERAL:
    memcpy(buffer, token->val.str.text, token->val.str.len);
    return buffer + token->val.str.len;
  case SPELL_NONE:
    break;
  }
  // Kinds with no spelling are reported as an internal error; nothing is written and the buffer is
  // returned unchanged.
  cpp_report(reader, LVL_ICE, "unspellable token %s", kind_texts[token->type]);
  return buffer;
}

unsigned char *cpp_token_string_dup(preproc_reader *reader, const preproc_token *token)
{
  unsigned char *start = take_unaligned(reader, token_spell_len(token) + 1);
  unsigned char *end = write_token_spelling(reader, token, start, false);
  *end = 0;
  return start;
}

unsigned char *write_printed_spelling(const preproc_token *token, unsigned char *buffer)
{
  switch (token_spell_class(token->type)) {
  case SPELL_OPERATOR:
    if (!(token->flags & TF_OPERATOR_NAME))
      return copy_text(buffer, token_kind_text(token->type, token->flags));
    [[fallthrough]];
  case SPELL_IDENT:
    return ident_with_ucn_escapes(buffer, token->val.node.node);
  case SPELL_LITERAL: {
    // Header names are printed between double quotes, which is why print_token reserves two bytes
    // beyond the spelling bound.
    bool quoted = token->type == CPP_HEADER_NAME;
    if (quoted)
      *buffer++ = '"';
    memcpy(buffer, token->val.str.text, token->val.str.len);
    buffer += token->val.str.len;
    if (quoted)
      *buffer++ = '"';
    return buffer;
  }
  case SPELL_NONE:
    break;
  }
  return buffer;
}

void print_token(const preproc_token *token, FILE *stream)
{
  unsigned char small[512];
  size_t room = token_spell_len(token) + 2;
  unsigned char *text =
      room <= sizeof small ? small : static_cast<unsigned char *>(alloc_or_die(room));
  unsigned char *end = write_printed_spelling(token, text);
  fwrite(text, 1, (size_t)(end - text), stream);
  if (text != small)
    free(text);
}

static const preproc_token *next_line_token(preproc_reader *reader)
{
  return cpp_next_token(reader);
}

void print_rest_of_line(preproc_reader *reader, FILE *stream)
{
  const preproc_token *token = next_line_token(reader);
  // The space flag belongs to the following token, so it is tested only after that token is read.
  // The line ends at CPP_EOF and always gets a newline.
  while (token->type != CPP_EOF) {
    print_token(token, stream);
    token = next_line_token(reader);
    if (token->flags & TF_SPACE_BEFORE)
      fputc(' ', stream);
  }
  fputc('\n', stream);
}

unsigned char *line_to_string(preproc_reader *reader, const unsigned char *directive_name)
{
  size_t capacity = 120;
  if (directive_name)
    capacity += strlen(reinterpret_cast<const char *>(directive_name));
  unsigned char *text = static_cast<unsigned char *>(alloc_or_die(capacity));
  size_t len = 0;
  if (directive_name)
    len = (size_t)sprintf(reinterpret_cast<char *>(text), "#%s ",
                          reinterpret_cast<const char *>(directive_name));
  const preproc_token *token = next_line_token(reader);
  while (token->type != CPP_EOF) {
    // Each token may need its spelling bound plus one space and the final terminator. Growth
    // doubles or jumps straight to the need: with capacity 120, length 100 and a 30-byte bound,
    // need is 132 and capacity becomes 240.
    size_t need = len + token_spell_len(token) + 2;
    if (need > capacity) {
      capacity = capacity * 2 >= need ? capacity * 2 : need;
      text = static_cast<unsigned char *>(realloc_or_die(text, capacity));
    }
    len = (size_t)(write_token_spelling(reader, token, text + len, false) - text);
    token = next_line_token(reader);
    if (token->flags & TF_SPACE_BEFORE)
      text[len++] = ' ';
  }
  text[len] = 0;
  return text;
}

bool tokens_equal(const preproc_token *a, const preproc_token *b)
{
  // Flags must match exactly, so tokens that differ only in preceding whitespace compare unequal.
  if (a->type != b->type || a->flags != b->flags)
    return false;
  switch (token_spell_class(a->type)) {
  case SPELL_OPERATOR:
    if (a->flags & TF_OPERATOR_NAME)
      return a->val.node.node == b->val.node.node && a->val.node.spelling == b->val.node.spelling;
    return a->type != CPP_HASH_HASH || a->val.token_no == b->val.token_no;
  case SPELL_IDENT:
    return a->val.node.node == b->val.node.node && a->val.node.spelling == b->val.node.spelling;
  case SPELL_LITERAL:
    return a->val.str.len == b->val.str.len &&
           !memcmp(a->val.str.text, b->val.str.text, a->val.str.len);
  case SPELL_NONE:
    break;
  }
  // Macro arguments compare by number and spelling. Any other kind without a spelling counts as
  // equal once type and flags agree.
  if (a->type == CPP_MACRO_ARG)
    return a->val.macro_arg.arg_no == b->val.macro_arg.arg_no &&
           a->val.macro_arg.spelling == b->val.macro_arg.spelling;
  return true;
}

namespace {

bool number_is_identifier_like(const preproc_reader *reader, const preproc_token *t)
{
  // Returns true when every byte could appear in an identifier, with '$' allowed only when the
  // option permits it. An empty number also returns true.
  for (uint32_t i = 0; i < t->val.str.len; i++) {
    unsigned char c = t->val.str.text[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || (c == '$' && reader->options.dollars_in_identifiers);
    if (!ok)
      return false;
  }
  return true;
}

bool is_string_kind(cpp_ttype kind)
{
  return kind >= CPP_STRING && kind <= CPP_UTF8STRING && kind != CPP_OBJC_STRING;
}

struct paste_row {
  cpp_ttype first;
  const char *next_chars;
};

// The operators that fuse with the first character of what follows.
const paste_row paste_rows[] = {
    {CPP_GREATER, ">"},  {CPP_LESS, "<%:"}, {CPP_PLUS, "+"}, {CPP_MINUS, "->"}, {CPP_SLASH, "/*"},
    {CPP_PERCENT, ":>"}, {CPP_AMP, "&"},    {CPP_BAR, "|"},  {CPP_COLON, ":>"}, {CPP_LESS_EQ, ">"},
    {CPP_HASH, "#%"},    {CPP_ARROW, "*"},  {CPP_DOT, ".%"},
};

}  // namespace

bool would_paste(preproc_reader *reader, const preproc_token *a, const preproc_token *b)
{
  cpp_ttype ka = (a->flags & TF_OPERATOR_NAME) ? CPP_NAME : a->type;
  cpp_ttype kb = (b->flags & TF_OPERATOR_NAME) ? CPP_NAME : b->type;
  int c = 0;
  // c is the first character b would print as; it stays 0 unless b is an operator or a digraph.
  // Named operators count as names here because they print as identifiers.
  if ((b->flags & TF_DIGRAPH) || token_spell_class(kb) == SPELL_OPERATOR)
    c = token_kind_text(kb, b->flags)[0];
  // Each kind up to CPP_SHL forms a longer operator with '='. For example, '+' followed by '=' or
  // '==' would print as '+=', so the two would paste.
  if (ka <= CPP_SHL && c == '=')
    return true;
  // Only an operator or digraph on the right can continue an operator, and
  // each kind has one row.
  if (c)
    for (const paste_row &row : paste_rows)
      if (row.first == ka) {
        // For example, CPP_MINUS pastes before '-' or '>', and CPP_LESS pastes before '<', '%' or
        // ':', which would start a digraph.
        if (strchr(row.next_chars, c))
          return true;
        break;
      }
  switch (ka) {
  case CPP_DOT:
    return kb == CPP_NUMBER;
  case CPP_NAME:
  case CPP_PRAGMA:
    return kb == CPP_NAME || kb == CPP_CHAR || kb == CPP_STRING ||
           (kb == CPP_NUMBER && number_is_identifier_like(reader, b));
  case CPP_NUMBER:
    // A number absorbs following identifier characters, dots and signs, so each of these would
    // continue it.
    return kb == CPP_NUMBER || kb == CPP_NAME || kb == CPP_CHAR || c == '.' || c == '+' || c == '-';
  case CPP_OTHER:
    // A backslash before a name would be read together with it, as would an '@' before a name or
    // string when Objective-C is enabled.
    if (a->val.str.text[0] == '\\' && kb == CPP_NAME)
      return true;
    return reader->options.objc && a->val.str.text[0] == '@' &&
           (kb == CPP_NAME || kb == CPP_STRING);
  default:
    break;
  }
  // With user-defined literals, a string followed by a name, or by a literal starting with a
  // letter or underscore, would read as a suffix.
  if (is_string_kind(ka) && reader->options.user_defined_literals) {
    if (kb == CPP_NAME)
      return true;
    if (token_spell_class(kb) == SPELL_LITERAL) {
      unsigned char first = b->val.str.text[0];
      return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
    }
  }
  return false;
}
