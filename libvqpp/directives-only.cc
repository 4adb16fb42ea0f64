#include "directives-only.h"

#include "buffers.h"
#include "directives.h"
#include "identifiers.h"
#include "lex.h"
#include "line-map.h"
#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_idnum(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(unsigned char c)
{
  return c == ' ' || c == '\t';
}

// The length of the line end at `p` (LF, CR or CR LF) when it lies before
// `limit`, else 0.
size_t line_end_length(const unsigned char *p, const unsigned char *limit)
{
  if (p >= limit)
    return 0;
  if (*p == '\r')
    return p + 1 < limit && p[1] == '\n' ? 2 : 1;
  return *p == '\n';
}

}  // namespace

const unsigned char *peek_skip_backslash(const unsigned char *p, const unsigned char *limit)
{
  while (p < limit && *p == '\\') {
    size_t n = line_end_length(p + 1, limit);
    if (!n)
      break;
    p += 1 + n;
  }
  return p;
}

const unsigned char *peek_prev_char(const unsigned char *p, const unsigned char *bound)
{
  for (;;) {
    if (p <= bound)
      return nullptr;
    p--;
    if (*p != '\n' && *p != '\r')
      return p;
    const unsigned char *q = p;
    if (*q == '\n' && q > bound && q[-1] == '\r')
      q--;
    if (q <= bound || q[-1] != '\\')
      return p;
    p = q - 1;
  }
}

const unsigned char *peek_keyword(const char *keyword, const unsigned char *p,
                                  const unsigned char *limit)
{
  for (const char *k = keyword + 1; *k; k++) {
    p = peek_skip_backslash(p, limit);
    if (p >= limit || *p != (unsigned char)*k)
      return nullptr;
    p++;
  }
  p = peek_skip_backslash(p, limit);
  if (is_idnum(*p))
    return nullptr;
  for (;;) {
    p = peek_skip_backslash(p, limit);
    if (p >= limit || !is_blank(*p))
      return p;
    p++;
  }
}

namespace {

// What stands before a quote character, read backwards.
struct quote_context {
  bool raw;     // a double quote opens a raw string
  bool number;  // the quote belongs to a number before it
};

// The scan of one buffer from its next line to a directive, a module line or
// its end.
struct only_scanner {
  preproc_reader *m_reader;
  preproc_buffer *m_buffer;
  void *m_data;
  pass_callback m_callback;
  const unsigned char *m_limit;
  const unsigned char *m_pos;
  const unsigned char *m_base;        // not yet handed over from here
  const unsigned char *m_line_start;  // of the current physical line
  const unsigned char *m_low_water;   // backward peeks stop here
  uint32_t m_line_count;              // line ends since m_base
  bool m_bol;                         // only blanks since the line started

  only_scanner(preproc_reader *reader, void *data, pass_callback callback);
  // Up to a directive or module line, or to the end (the buffer is popped).
  void run();

  bool skipping() const { return m_reader->state.skipping_group != 0; }
  const preproc_options &options() const { return m_reader->options; }
  location_t location_of(const unsigned char *p) const
  {
    return linemap_position_for_column(m_reader->line_maps, (unsigned)(p - m_line_start + 1));
  }
  void new_line(const unsigned char *after)
  {
    m_line_count++;
    m_line_start = after;
    advance_line_table(m_reader, 0);
  }
  void ordinary()
  {
    m_bol = false;
    m_reader->multiple_include_ok = false;
  }
  void hand_over(pass_item_kind kind, const pass_item &item)
  {
    m_callback(m_reader, kind, m_data, &item);
  }
  void hand_text(const unsigned char *end);
  void hand_location();
  void hand_token(const preproc_token *token, location_t at);

  void comment(const unsigned char *slash, const unsigned char *second);
  quote_context look_behind(const unsigned char *quote) const;
  bool raw_delimiter(location_t start, const unsigned char **delimiter, size_t *length);
  void literal(const unsigned char *quote, bool raw);
  bool assembler_text_line(const unsigned char *after_hash) const;
  void directive(const unsigned char *hash);
  bool module_line_ahead(unsigned char first, const unsigned char *p) const;
  bool suffixed_literal(const unsigned char *p) const;
  void module_line(const unsigned char *first);
  void finish();
};

only_scanner::only_scanner(preproc_reader *reader, void *data, pass_callback callback)
    : m_reader(reader), m_buffer(reader->buffer), m_data(data), m_callback(callback)
{
  preproc_buffer *b = m_buffer;
  b->next_note = b->note_count = 0;
  b->cur = b->line_start = b->next_line_pos;
  b->flags &= ~BUF_NEED_NEW_LINE;
  m_limit = b->limit;
  VQ_ASSERT_IN(*m_limit == '\n' || *m_limit == '\r', "cpp_directive_only_process");
  m_pos = m_base = m_line_start = m_low_water = b->next_line_pos;
  m_line_count = 0;
  m_bol = true;
}

void only_scanner::hand_text(const unsigned char *end)
{
  if (end > m_base && !skipping()) {
    pass_item item = {};
    item.line_count = m_line_count;
    item.text = m_base;
    item.length = (size_t)(end - m_base);
    hand_over(PASS_TEXT, item);
  }
  m_base = end;
  m_line_count = 0;
}

// After a directive or module line, where the text of the current buffer
// resumes.
void only_scanner::hand_location()
{
  preproc_buffer *b = m_reader->buffer;
  if (skipping() || !b || b->next_line_pos >= b->limit)
    return;
  pass_item item = {};
  item.location = m_reader->line_maps->highest_line_start;
  hand_over(PASS_LOCATION, item);
}

void only_scanner::hand_token(const preproc_token *token, location_t at)
{
  pass_item item = {};
  item.token = token;
  item.location = at;
  hand_over(PASS_TOKEN, item);
}

// A comment from its '/' to its end, kept in the text.
void only_scanner::comment(const unsigned char *slash, const unsigned char *second)
{
  location_t start = location_of(slash);
  bool block = *second == '*';
  bool escaped = false;
  bool armed = false;
  m_pos = second + 1;
  while (m_pos < m_limit) {
    const unsigned char *at = m_pos;
    if (size_t n = line_end_length(at, m_limit)) {
      m_pos = at + n;
      new_line(m_pos);
      if (!block && !escaped) {
        m_bol = true;
        m_low_water = m_pos - 1;
        return;
      }
      // "*\" newline "/" still ends a block comment.
      armed = armed && escaped;
      escaped = false;
      continue;
    }
    unsigned char c = *m_pos++;
    escaped = c == '\\';
    if (!block || escaped)
      continue;
    if (c == '/' && armed) {
      m_low_water = at;
      return;
    }
    armed = c == '*';
  }
  m_low_water = m_limit;
  if (block)
    cpp_report_with_line(m_reader, LVL_ERROR, start, 0, "unterminated comment");
}

// Reads back from a quote character to tell a raw string from a plain one,
// and a digit separator from a character literal.
quote_context only_scanner::look_behind(const unsigned char *quote) const
{
  const unsigned char *lwm = m_low_water;
  quote_context result = {false, false};
  const unsigned char *peek = quote;
  if (*quote == '"') {
    peek = peek_prev_char(quote, lwm);
    if (!peek || *peek != 'R')
      return result;
    result.raw = true;
    const unsigned char *before = peek_prev_char(peek, lwm);
    if (before && (*before == 'L' || *before == 'U' || *before == 'u'))
      peek = before;
    else if (before && *before == '8') {
      const unsigned char *u = peek_prev_char(before, lwm);
      if (u && *u == 'u')
        peek = u;
    }
    // A name or number that runs into the prefix makes it one longer word.
    const unsigned char *prev = peek_prev_char(peek, lwm);
    if (prev && is_idnum(*prev)) {
      result.raw = false;
      return result;
    }
  }

  bool number_start = false;
  bool want_number = false;
  for (peek = peek_prev_char(peek, lwm); peek; peek = peek_prev_char(peek, lwm)) {
    unsigned char c = *peek;
    if (c >= '0' && c <= '9')
      number_start = true;
    else if (c == '.')
      want_number = true;
    else if (is_idnum(c))
      number_start = false;
    else if (c == '+' || c == '-') {
      const unsigned char *e = peek_prev_char(peek, lwm);
      if (!e || (*e != 'e' && *e != 'E' && *e != 'p' && *e != 'P'))
        break;
      want_number = true;
    } else if (c == '\'' || c == '"') {
      if (peek == lwm && options().u_literals && !number_start && !want_number) {
        // The letters after a literal are its suffix.
        result.raw = false;
        return result;
      }
      want_number = true;
    } else
      break;
  }
  if (number_start) {
    result.raw = false;
    result.number = true;
  }
  return result;
}

// The delimiter of a raw string up to its '('; false (after the report)
// when it is bad or too long, and the string is then read as a plain one.
bool only_scanner::raw_delimiter(location_t start, const unsigned char **delimiter, size_t *length)
{
  static const size_t MAX_DELIMITER = 16;
  const unsigned char *d = m_pos;
  for (size_t n = 0;; n++) {
    if (d + n >= m_limit) {
      m_pos = m_limit;
      *delimiter = nullptr;
      return true;
    }
    unsigned char c = d[n];
    if (c == '(') {
      *delimiter = d;
      *length = n;
      m_pos = d + n + 1;
      return true;
    }
    if (n == MAX_DELIMITER) {
      cpp_report_with_line(m_reader, LVL_ERROR, start, 0,
                           "raw string delimiter longer than %d characters", (int)MAX_DELIMITER);
      return false;
    }
    if (strchr(") \\\t\v\f\n", c)) {
      cpp_report_with_line(m_reader, LVL_ERROR, start, 0,
                           "invalid character '%c' in raw string delimiter", (int)c);
      return false;
    }
  }
}

// A character or string literal from its opening quote, kept in the text.
void only_scanner::literal(const unsigned char *quote, bool raw)
{
  location_t start = location_of(quote);
  unsigned char closing = *quote;
  m_pos = quote + 1;
  ordinary();
  const unsigned char *delimiter = nullptr;
  size_t length = 0;
  if (raw)
    raw = raw_delimiter(start, &delimiter, &length);
  if (raw && !delimiter) {
    cpp_report_with_line(m_reader, LVL_ERROR, start, 0, "unterminated literal");
    m_low_water = m_limit;
    return;
  }
  unsigned backslashes = 0;
  while (m_pos < m_limit) {
    const unsigned char *at = m_pos;
    if (size_t n = line_end_length(at, m_limit)) {
      m_pos = at + n;
      new_line(m_pos);
      if (backslashes)
        backslashes--;
      continue;
    }
    unsigned char c = *m_pos++;
    if (raw) {
      if (c == ')' && (size_t)(m_limit - m_pos) > length && !memcmp(m_pos, delimiter, length) &&
          m_pos[length] == '"') {
        m_pos += length + 1;
        m_low_water = m_pos - 1;
        return;
      }
    } else if (c == '\\')
      backslashes++;
    else if (c == closing && backslashes % 2 == 0) {
      m_low_water = at;
      return;
    } else if (c != ')')
      backslashes = 0;
  }
  cpp_report_with_line(m_reader, LVL_ERROR, start, 0, "unterminated literal");
  m_low_water = m_limit;
}

// In assembler input a '#' line that names no directive is text: a comment
// of the assembler, or one of its own line markers.
bool only_scanner::assembler_text_line(const unsigned char *after_hash) const
{
  if (options().lang != LANG_ASM)
    return false;
  const unsigned char *p = after_hash;
  for (;;) {
    p = peek_skip_backslash(p, m_limit);
    if (p >= m_limit || !(is_blank(*p) || *p == '\f' || *p == '\v'))
      break;
    p++;
  }
  if (p >= m_limit || *p == '\n' || *p == '\r')
    return false;
  const unsigned char *name = p;
  while (p < m_limit && is_idnum(*p))
    p++;
  size_t len = (size_t)(p - name);
  if (!len || (*name >= '0' && *name <= '9'))
    return true;
  for (const directive_entry &d : directive_table)
    if (d.length == len && !memcmp(d.name, name, len))
      return (d.flags & DF_NAME_ELIF) && !options().elifdef && options().strict_std;
  return true;
}

// A '#' that begins a line: the directive is run on the lexer's line.
void only_scanner::directive(const unsigned char *hash)
{
  hand_text(hash);
  preproc_buffer *b = m_buffer;
  const unsigned char *after = hash + 1;
  b->next_line_pos = after;
  b->flags |= BUF_NEED_NEW_LINE;
  // The line is cleaned as fetch_next_line would; a '#' right before the
  // buffer's final newline still has its (empty) line.
  prepare_line(m_reader);
  b->line_start -= after - m_line_start;

  int result = process_directive(m_reader, hash != m_line_start);
  if (result == 2) {
    const preproc_token *t = &m_reader->directive_token;
    if (t->type != CPP_PADDING)
      hand_token(t, t->src_loc);
    token_context *c = m_reader->context;
    if (c != &m_reader->lexer_context) {
      VQ_ASSERT_IN(c->kind == CTX_TOKEN_ARRAY, "cpp_directive_only_process");
      for (const preproc_token *p = c->first.token; p < c->last.token; p++)
        hand_token(p, p->src_loc);
      _cpp_pop_context(m_reader);
    }
  }
  line_map_set *maps = m_reader->line_maps;
  maps->highest_location = maps->highest_line_start;
  hand_location();
}

// The closing quote of the string literal whose body starts at p, or null
// when it does not end on its line; the token stream takes an import line
// with an unterminated one for no module line.
const unsigned char *string_end_on_line(const unsigned char *p, const unsigned char *limit)
{
  for (; (p = peek_skip_backslash(p, limit)) < limit; p++) {
    if (*p == '\n' || *p == '\r')
      return nullptr;
    if (*p == '"')
      return p;
    if (*p == '\\') {
      p = peek_skip_backslash(p + 1, limit);
      if (p >= limit || *p == '\n' || *p == '\r')
        return nullptr;
    }
  }
  return nullptr;
}

// Whether a name that starts at p, right after a literal, is read by the
// lexer as the literal's user-defined suffix: an import line's string is
// then no header name, and the line no module line.
bool only_scanner::suffixed_literal(const unsigned char *p) const
{
  if (!options().user_defined_literals)
    return false;
  p = peek_skip_backslash(p, m_limit);
  if (p >= m_limit || !is_idnum(*p) || (*p >= '0' && *p <= '9'))
    return false;
  // The name as the lexer sees it, without the backslash-newlines the
  // cleaned line no longer has.
  size_t length = 0;
  for (const unsigned char *q = p; q < m_limit && is_idnum(*q);
       q = peek_skip_backslash(q + 1, m_limit))
    length++;
  char *name = static_cast<char *>(alloc_or_die(length));
  size_t i = 0;
  for (const unsigned char *q = p; i < length; q = peek_skip_backslash(q + 1, m_limit))
    name[i++] = (char)*q;
  bool joins = suffix_joins_literal(ident_lookup(m_reader, name, length));
  free(name);
  return joins;
}

// Whether the line whose first character is `first` (at p - 1) is a module
// control line.
bool only_scanner::module_line_ahead(unsigned char first, const unsigned char *p) const
{
  static const struct {
    unsigned char first;
    const char *word;
    bool import;
  } starts[] = {
      {'i', "import", true},
      {'_', "__import", true},
      {'m', "module", false},
  };
  bool import = false;
  bool exported = first == 'e';
  const unsigned char *after = nullptr;
  if (exported) {
    after = peek_keyword("export", p, m_limit);
    if (!after)
      return false;
    first = *after;
    p = after + 1;
    after = nullptr;
  }
  for (const auto &s : starts)
    if (s.first == first && !(exported && first == '_')) {
      after = peek_keyword(s.word, p, m_limit);
      import = s.import;
      break;
    }
  if (!after || after >= m_limit)
    return false;

  unsigned char c = *after;
  const unsigned char *next = peek_skip_backslash(after + 1, m_limit);
  auto quote = [](unsigned char q) { return q == '"' || q == '\''; };
  if (c == 'u' && *next == '8')
    next = peek_skip_backslash(next + 1, m_limit);
  if ((c == 'u' || c == 'U' || c == 'L') && quote(*next))
    return false;
  if (c == 'R' && *next == '"' && options().raw_literals)
    return false;
  if (is_idnum(c) && !(c >= '0' && c <= '9'))
    return true;
  if (c == '<')
    return import && *next != '=' && *next != '<' && !(options().digraphs && *next == ':');
  if (c == '"') {
    const unsigned char *close = string_end_on_line(next, m_limit);
    return import && close && !suffixed_literal(close + 1);
  }
  if (c == ';')
    return !import;
  if (c == ':')
    return *next != ':' && !(options().digraphs && *next == '>');
  return false;
}

// The module control line is read as tokens and handed over one by one.
void only_scanner::module_line(const unsigned char *first)
{
  const unsigned char *start = first;
  while (start > m_line_start && is_blank(start[-1]))
    start--;
  hand_text(start);
  preproc_buffer *b = m_buffer;
  b->next_line_pos = start;
  b->flags |= BUF_NEED_NEW_LINE;
  for (;;) {
    location_t at;
    const preproc_token *t = cpp_next_token_at(m_reader, &at);
    // The line's end may have been read already and put back, as by a
    // header name left open at it; a raw string left open to the end of
    // the file ends the line with the file.
    bool end = t->type == CPP_PRAGMA_EOL || t->type == CPP_EOF;
    VQ_ASSERT_IN(m_reader->state.in_pragma_tokens || m_reader->pushed_back_count || end,
                 "cpp_directive_only_process");
    hand_token(t, at);
    if (end)
      break;
  }
  hand_location();
  m_reader->multiple_include_ok = false;
}

// The rest of the buffer is handed over, ending in a newline; the buffer
// is popped.
void only_scanner::finish()
{
  if (m_base < m_limit && !skipping()) {
    const unsigned char *end = m_limit;
    if (end[-1] != '\n' && end[-1] != '\r') {
      end++;
      m_line_count++;
      advance_line_table(m_reader, 0);
    }
    hand_text(end);
  }
  cpp_pop_text_buffer(m_reader);
}

void only_scanner::run()
{
  const preproc_options &o = options();
  while (m_pos < m_limit) {
    const unsigned char *at = m_pos;
    unsigned char c = *m_pos++;
    switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
      break;

    case '\n':
    case '\r':
      m_pos = at + line_end_length(at, m_limit);
      new_line(m_pos);
      m_bol = true;
      break;

    case '\\':
      if (size_t n = line_end_length(m_pos, m_limit)) {
        m_pos += n;
        new_line(m_pos);
      } else
        ordinary();
      break;

    case '#':
      if (m_bol && !assembler_text_line(m_pos)) {
        directive(at);
        return;
      }
      ordinary();
      break;

    case '/': {
      const unsigned char *second = peek_skip_backslash(m_pos, m_limit);
      if (*second == '/' || *second == '*')
        comment(at, second);
      else
        ordinary();
      break;
    }

    case '\'':
      if (o.digit_separators && is_idnum(*peek_skip_backslash(m_pos, m_limit)) &&
          look_behind(at).number) {
        ordinary();
        break;
      }
      literal(at, false);
      break;

    case '"':
      literal(at, o.raw_literals && look_behind(at).raw);
      break;

    case '_':
    case 'e':
    case 'i':
    case 'm':
      if (m_bol && o.module_control_lines && !skipping() && module_line_ahead(c, m_pos)) {
        module_line(at);
        return;
      }
      ordinary();
      break;

    default:
      ordinary();
      break;
    }
  }
  finish();
}

}  // namespace

void cpp_directive_only_process(preproc_reader *reader, void *data, pass_callback callback)
{
  while (reader->buffer) {
    only_scanner scanner(reader, data, callback);
    scanner.run();
  }
}
