// The %-directive engine: splitting a format into token lists, filling in
// the arguments, and printing the tokens.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/pretty-print.h"

// Arguments a format may number; one slot fewer than that many directives fit.
static const int MAX_ARGS = 30;

/* Tokens.  */

pp_token_text::pp_token_text(const char *text, bool owned)
  : pp_token(TEXT), m_value{text, owned}
{
  // TEXT must be non-null; OWNED tells the destructor to free it.
  VQ_ASSERT(text);
}

pp_token_text::~pp_token_text()
{
  if (m_value.m_owned)
    free(const_cast<char *>(m_value.m_text));
}

pp_token_begin_color::pp_token_begin_color(const char *name) : pp_token(BEGIN_COLOR), m_value(name)
{
  VQ_ASSERT(name);
}

pp_token_begin_url::pp_token_begin_url(const char *url, bool owned)
  : pp_token(BEGIN_URL), m_value{url, owned}
{
  VQ_ASSERT(url);
}

// Owned URLs, such as those the urlifier builds, are freed with the token.
pp_token_begin_url::~pp_token_begin_url()
{
  if (m_value.m_owned)
    free(const_cast<char *>(m_value.m_text));
}

// -1 is refused; stored ids start at 0 and are shown one higher.
pp_token_event_id::pp_token_event_id(int event_id) : pp_token(EVENT_ID), m_event_id(event_id)
{
  VQ_ASSERT(event_id != -1);
}

pp_token_custom_data::pp_token_custom_data(custom_token_value *value)
  : pp_token(CUSTOM_DATA), m_value(value)
{
  VQ_ASSERT(value);
}

// The token owns its custom value and deletes it.
pp_token_custom_data::~pp_token_custom_data()
{
  delete m_value;
}

void pp_token::dump(FILE *out) const
{
  switch (m_kind) {
  case TEXT:
    fprintf(out, "TEXT(\"%s\")", static_cast<const pp_token_text *>(this)->m_value.m_text);
    break;
  case BEGIN_COLOR:
    fprintf(out, "BEGIN_COLOR(\"%s\")", static_cast<const pp_token_begin_color *>(this)->m_value);
    break;
  case END_COLOR:
    fputs("END_COLOR", out);
    break;
  case BEGIN_QUOTE:
    fputs("BEGIN_QUOTE", out);
    break;
  case END_QUOTE:
    fputs("END_QUOTE", out);
    break;
  case BEGIN_URL:
    fprintf(out, "BEGIN_URL(\"%s\")", static_cast<const pp_token_begin_url *>(this)->m_value.m_text);
    break;
  case END_URL:
    fputs("END_URL", out);
    break;
  case EVENT_ID:
    // Ids print 1-based: an id of 0 dumps as "EVENT((1))".
    fprintf(out, "EVENT((%i))", static_cast<const pp_token_event_id *>(this)->m_event_id + 1);
    break;
  case CUSTOM_DATA:
    fputs("CUSTOM(", out);
    static_cast<const pp_token_custom_data *>(this)->m_value->dump(out);
    fputs(")", out);
    break;
  }
}

// Text appended to the store must be sealed before another object is allocated there, or the bytes
// would run together; this checks that nothing is half-built.
void report_unless_no_growing_object(obstack *store)
{
  VQ_ASSERT_IN(obstack_object_length(store) == 0, "allocate_object");
}

// Turns the text growing on the store into a token of the list.
static void flush_pending_text(obstack *store, token_list *list)
{
  // Nothing growing means no token. Otherwise the bytes are NUL-terminated and sealed, and the
  // token borrows them, since the store owns the memory.
  if (obstack_object_length(store) == 0)
    return;
  obstack_append_byte(store, '\0');
  const char *text = static_cast<const char *>(obstack_seal(store));
  list->push_back<pp_token_text>(text, false);
}

/* Token lists.  */

token_list *token_list::make(obstack *store)
{
  // The list itself lives on STORE and allocates its tokens there too.
  return allocate_object<token_list>(store, store);
}

// Runs each token's destructor only; the memory belongs to the store and is reclaimed when the
// store is cut back.
token_list::~token_list()
{
  pp_token *tok = m_first;
  while (tok) {
    pp_token *next = tok->m_next;
    tok->~pp_token();
    tok = next;
  }
}

void token_list::push_back(pp_token *tok)
{
  // A token may be on one list at a time, and first and end are either both null or both set.
  VQ_ASSERT(!tok->m_prev && !tok->m_next);
  VQ_ASSERT((m_first == nullptr) == (m_end == nullptr));
  if (m_end) {
    m_end->m_next = tok;
    tok->m_prev = m_end;
  } else {
    m_first = tok;
  }
  m_end = tok;
}

void token_list::push_back_list(token_list &other)
{
  // Moves every token, leaving OTHER empty.
  while (pp_token *tok = other.pop_front())
    push_back(tok);
}

void token_list::push_back_text(const char *text, size_t len)
{
  // Copies LEN bytes plus a NUL into the store, so TEXT need not be terminated; zero length adds
  // no token.
  if (len == 0)
    return;
  report_unless_no_growing_object(m_store);
  obstack_append_nul(m_store, text, len);
  const char *copy = static_cast<const char *>(obstack_seal(m_store));
  push_back<pp_token_text>(copy, false);
}

pp_token *token_list::pop_front()
{
  return m_first ? remove_token(m_first) : nullptr;
}

// Relinks the neighbours, or moves the list's first or end, and returns the token detached so it
// can be pushed elsewhere or destroyed.
pp_token *token_list::remove_token(pp_token *tok)
{
  VQ_ASSERT(tok);
  if (tok->m_prev) {
    VQ_ASSERT(tok->m_prev->m_next == tok);
    tok->m_prev->m_next = tok->m_next;
  } else {
    VQ_ASSERT(m_first == tok);
    m_first = tok->m_next;
  }
  if (tok->m_next) {
    VQ_ASSERT(tok->m_next->m_prev == tok);
    tok->m_next->m_prev = tok->m_prev;
  } else {
    VQ_ASSERT(m_end == tok);
    m_end = tok->m_prev;
  }
  tok->m_prev = tok->m_next = nullptr;
  return tok;
}

// When POSITION is the last token, TOK becomes the end.
void token_list::insert_after(pp_token *tok, pp_token *position)
{
  VQ_ASSERT(tok && !tok->m_prev && !tok->m_next);
  VQ_ASSERT(position);
  tok->m_prev = position;
  tok->m_next = position->m_next;
  if (position->m_next)
    position->m_next->m_prev = tok;
  else
    m_end = tok;
  position->m_next = tok;
}

// Each custom token whose value gives standard tokens is replaced by them in order, inserted after
// it before it is destroyed; next is saved first because the token may be removed. Replacements
// may not themselves be custom.
void token_list::replace_custom_tokens()
{
  pp_token *tok = m_first;
  while (tok) {
    pp_token *next = tok->m_next;
    if (tok->m_kind == pp_token::CUSTOM_DATA) {
      token_list standard(m_store);
      if (static_cast<pp_token_custom_data *>(tok)->m_value->as_standard_tokens(standard)) {
        pp_token *position = tok;
        while (pp_token *replacement = standard.pop_front()) {
          VQ_ASSERT(replacement->m_kind != pp_token::CUSTOM_DATA);
          insert_after(replacement, position);
          position = replacement;
        }
        remove_token(tok)->~pp_token();
      }
    }
    tok = next;
  }
}

// Each run of adjacent text tokens becomes one: for "a", "b", "c" the bytes "abc" are sealed, a
// new token is inserted after "c", the three old ones are removed, and the scan resumes after the
// merged token.
void token_list::merge_consecutive_text_tokens()
{
  pp_token *tok = m_first;
  while (tok) {
    if (tok->m_kind != pp_token::TEXT || !tok->m_next || tok->m_next->m_kind != pp_token::TEXT) {
      tok = tok->m_next;
      continue;
    }
    pp_token *last = tok;
    while (last->m_next && last->m_next->m_kind == pp_token::TEXT)
      last = last->m_next;
    report_unless_no_growing_object(m_store);
    for (pp_token *t = tok;; t = t->m_next) {
      const char *text = static_cast<pp_token_text *>(t)->m_value.m_text;
      obstack_append(m_store, text, strlen(text));
      if (t == last)
        break;
    }
    obstack_append_byte(m_store, '\0');
    const char *merged_text = static_cast<const char *>(obstack_seal(m_store));
    pp_token *merged = allocate_object<pp_token_text>(m_store, merged_text, false);
    insert_after(merged, last);
    while (tok != merged) {
      pp_token *next = tok->m_next;
      remove_token(tok)->~pp_token();
      tok = next;
    }
    tok = merged->m_next;
  }
}

// Only the exact sequence begin-quote, text, end-quote is linked, which is why text runs are
// merged first. For a quoted "-Wx" with a URL, the list becomes begin-quote, begin-URL, text,
// end-URL, end-quote, and the begin-URL token owns the URL.
void token_list::urlify_quoted_text(const text_urlifier &urlifier)
{
  pp_token *tok = m_first;
  while (tok) {
    pp_token *text = tok->m_next;
    if (tok->m_kind != pp_token::BEGIN_QUOTE || !text || text->m_kind != pp_token::TEXT ||
        !text->m_next || text->m_next->m_kind != pp_token::END_QUOTE) {
      tok = tok->m_next;
      continue;
    }
    pp_token *end_quote = text->m_next;
    const char *value = static_cast<pp_token_text *>(text)->m_value.m_text;
    if (char *url = urlifier.url_for_quoted_text(value, strlen(value))) {
      insert_after(allocate_object<pp_token_begin_url>(m_store, url, true), tok);
      insert_after(allocate_object<pp_token_end_url>(m_store), text);
    }
    // Resumes after the end-quote whether or not a URL was found.
    tok = end_quote->m_next;
  }
}

void token_list::dump(FILE *out) const
{
  fputs("[", out);
  for (pp_token *tok = m_first; tok; tok = tok->m_next) {
    tok->dump(out);
    if (tok->m_next)
      fputs(", ", out);
  }
  fputs("]\n", out);
}

/* Frames.  */

void formatted_chunks::dump(FILE *out) const
{
  // The slots end at the first null.
  for (int i = 0; i < SLOTS && m_args[i]; i++) {
    fprintf(out, "%i: ", i);
    m_args[i]->dump(out);
  }
}

// Frames form a stack on the chunk store; each pp_format pushes one and pp_output_formatted_text
// pops it.
formatted_chunks *push_chunks_frame(output_buffer *buf)
{
  formatted_chunks *frame = allocate_object<formatted_chunks>(&buf->m_chunk_store);
  frame->m_prev = buf->m_cur_formatted_chunks;
  buf->m_cur_formatted_chunks = frame;
  return frame;
}

void pop_formatted_chunks(output_buffer *buf)
{
  formatted_chunks *frame = buf->m_cur_formatted_chunks;
  VQ_ASSERT(frame);
  buf->m_cur_formatted_chunks = frame->m_prev;
  // Cutting the store back to the frame frees it and everything allocated on the store after it,
  // including that frame's lists and tokens.
  obstack_cut_back(&buf->m_chunk_store, frame);
}

/* Markup of format elements.  */

markup_context::markup_context(pp_printer *pp, bool &quoted, token_list *formatted_token_list)
  : m_printer(pp), m_buf(pp->m_out_buffer), m_quoted(quoted),
    m_formatted_token_list(formatted_token_list)
{
}

void markup_context::push_back_any_text()
{
  flush_pending_text(&m_buf->m_chunk_store, m_formatted_token_list);
}

// m_quoted refers to the directive's quote flag, so an element that ends its own quote stops
// format_directive from adding a second end-quote.
void markup_context::begin_quote()
{
  VQ_ASSERT(!m_quoted && m_formatted_token_list);
  push_back_any_text();
  m_formatted_token_list->push_back<pp_token_begin_quote>();
  m_quoted = true;
}

void markup_context::end_quote()
{
  if (!m_quoted)
    return;
  push_back_any_text();
  m_formatted_token_list->push_back<pp_token_end_quote>();
  m_quoted = false;
}

void markup_context::begin_highlight(const char *color_name)
{
  // Highlights are dropped entirely when the printer has highlight colors off.
  if (!m_printer->m_highlight_colors)
    return;
  push_back_any_text();
  m_formatted_token_list->push_back<pp_token_begin_color>(color_name);
}

void markup_context::end_highlight()
{
  if (!m_printer->m_highlight_colors)
    return;
  push_back_any_text();
  m_formatted_token_list->push_back<pp_token_end_color>();
}

/* Phase 1: splitting the format into lists.  */

namespace {

// What phase 1 learns of one format, for phase 2.
struct split_format {
  // For each argument index, the frame slot of the directive that reads it.
  // Both arguments of a "*" precision name the same slot.
  token_list **arg_slots[MAX_ARGS];
};

// Phase 1 walks the format once: literal text goes into the current slot's list, and each argument
// directive gets a list of its own holding only its spec text, recorded in split_format under the
// argument indexes it reads. "a %d b" gives slots ["a "], ["d"], [" b"] with argument 0 at slot 1.
class format_splitter {
 public:
  format_splitter(output_buffer *buf, formatted_chunks *frame, split_format &result)
    : m_store(&buf->m_chunk_store), m_lists(frame->get_token_lists()), m_result(result) {}

  void split(const char *format, int saved_errno);

 private:
  const char *directive(const char *p);
  int argument_number(const char *&p);
  void claim_argument(int index, token_list **slot);
  void start_list();
  void flush() { flush_pending_text(m_store, m_lists[m_slot]); }
  void add(char c) { obstack_append_byte(m_store, c); }

  obstack *m_store;
  token_list **m_lists;
  split_format &m_result;
  int m_slot = 0;
  // The next index for unnumbered directives; a format may not mix numbered and unnumbered ones.
  int m_next_unnumbered = 0;
  bool m_any_numbered = false;
  bool m_any_unnumbered = false;
};

}  // namespace

void format_splitter::start_list()
{
  m_slot++;
  // The slot after the last list must stay free for the null end marker.
  VQ_ASSERT_IN(m_slot < formatted_chunks::SLOTS - 1, "pp_format");
  m_lists[m_slot] = token_list::make(m_store);
}

void format_splitter::claim_argument(int index, token_list **slot)
{
  VQ_ASSERT_IN(index >= 0 && index < MAX_ARGS, "pp_format");
  // Each argument index may be read by one directive only.
  VQ_ASSERT_IN(!m_result.arg_slots[index], "pp_format");
  m_result.arg_slots[index] = slot;
}

// Reads "N$" when digits follow; returns the 0-based index, or -1 when the
// directive is not numbered.
int format_splitter::argument_number(const char *&p)
{
  if (!(*p >= '0' && *p <= '9'))
    return -1;
  char *end;
  unsigned long n = strtoul(p, &end, 10);
  VQ_ASSERT_IN(*end == '$', "pp_format");
  VQ_ASSERT_IN(n >= 1 && n <= MAX_ARGS, "pp_format");
  p = end + 1;
  return static_cast<int>(n) - 1;
}

// Handles a directive with an argument, `p` just after its '%'; returns
// where the scan goes on.
const char *format_splitter::directive(const char *p)
{
  // The text before the directive is closed off, and the directive's list starts in the next slot.
  flush();
  start_list();
  token_list **slot = &m_lists[m_slot];

  int index = argument_number(p);
  bool numbered = index >= 0;
  if (numbered) {
    VQ_ASSERT_IN(!m_any_unnumbered, "pp_format");
    m_any_numbered = true;
  } else {
    VQ_ASSERT_IN(!m_any_numbered, "pp_format");
    m_any_unnumbered = true;
    index = m_next_unnumbered++;
  }
  claim_argument(index, slot);

  // Flag and length letters are copied into the spec text for phase 2 to read again; the '%'
  // itself is not.
  while (*p && strchr("qwlzt+#", *p))
    add(*p++);
  VQ_ASSERT_IN(*p != '\0', "pp_format");
  // A precision, ".N" or ".*", is allowed only before 's'.
  if (*p == '.') {
    add(*p++);
    if (*p == '*') {
      add(*p++);
      if (numbered) {
        // "%M$.*N$s": the precision is argument N, which must come just
        // before the string M.
        int precision_index = argument_number(p);
        VQ_ASSERT_IN(precision_index == index - 1, "pp_format");
        claim_argument(precision_index, slot);
      } else {
        // The precision takes this index, the string the next one.
        claim_argument(m_next_unnumbered++, slot);
      }
    } else {
      VQ_ASSERT_IN(*p >= '0' && *p <= '9', "pp_format");
      while (*p >= '0' && *p <= '9')
        add(*p++);
    }
    VQ_ASSERT_IN(*p == 's', "pp_format");
  }
  add(*p++);
  flush();
  // A following list is started only when more format remains, so a trailing directive leaves no
  // empty list.
  if (*p)
    start_list();
  return p;
}

void format_splitter::split(const char *format, int saved_errno)
{
  // Slot 0 always exists, even for an empty format.
  m_lists[0] = token_list::make(m_store);
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      add(*p++);
      continue;
    }
    p++;
    switch (*p) {
    case '\0':
      VQ_ASSERT_IN(false, "pp_format");
      break;
    case '%':
      add('%');
      p++;
      break;
    case '<':
      flush();
      m_lists[m_slot]->push_back<pp_token_begin_quote>();
      p++;
      break;
    case '>':
    case '\'':
      flush();
      m_lists[m_slot]->push_back<pp_token_end_quote>();
      p++;
      break;
    case 'R':
      flush();
      m_lists[m_slot]->push_back<pp_token_end_color>();
      p++;
      break;
    case '}':
      flush();
      m_lists[m_slot]->push_back<pp_token_end_url>();
      p++;
      break;
    case 'm': {
      // %m writes the text of the errno saved by the caller as literal text.
      const char *err = errno_text(saved_errno);
      obstack_append(m_store, err, strlen(err));
      p++;
      break;
    }
    default:
      p = directive(p);
      break;
    }
  }
  flush();
  // The null after the last list is where the slot walks in output and dump stop.
  m_lists[m_slot + 1] = nullptr;
}

/* Phase 2: the arguments.  */

namespace {

struct directive_flags {
  bool quote = false;
  bool plus = false;
  bool hash = false;
  bool wide = false;
  int precision = 0;  // 0 none, 1 l, 2 ll, 3 z, 4 t
};

}  // namespace

// Reads flags and length letters once each: "ll" raises precision to 2, 'z' and 't' exclude any
// 'l', and 'w' may not be combined with a length.
static const char *read_flags(const char *p, directive_flags &f)
{
  for (;; p++) {
    switch (*p) {
    case 'q':
      VQ_ASSERT_IN(!f.quote, "pp_format");
      f.quote = true;
      continue;
    case '+':
      VQ_ASSERT_IN(!f.plus, "pp_format");
      f.plus = true;
      continue;
    case '#':
      VQ_ASSERT_IN(!f.hash, "pp_format");
      f.hash = true;
      continue;
    case 'w':
      VQ_ASSERT_IN(!f.wide, "pp_format");
      f.wide = true;
      continue;
    case 'z':
    case 't':
      VQ_ASSERT_IN(f.precision == 0, "pp_format");
      f.precision = *p == 'z' ? 3 : 4;
      continue;
    case 'l':
      VQ_ASSERT_IN(f.precision < 2, "pp_format");
      f.precision++;
      continue;
    default:
      break;
    }
    break;
  }
  VQ_ASSERT_IN(!f.wide || f.precision == 0, "pp_format");
  return p;
}

static void print_number(pp_printer *pp, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Formats into the buffer's small number area, truncating to its size, then prints it as a string.
static void print_number(pp_printer *pp, const char *format, ...)
{
  output_buffer *buf = pp->m_out_buffer;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf->m_number_text, sizeof buf->m_number_text, format, ap);
  va_end(ap);
  pp_string(pp, buf->m_number_text);
}

static void print_signed(pp_printer *pp, va_list *args, const directive_flags &f)
{
  // 'w' reads an int64_t, "ll" a long long, and 'l', 'z' and 't' a long.
  if (f.wide)
    print_number(pp, "%lld", static_cast<long long>(va_arg(*args, int64_t)));
  else if (f.precision == 2)
    print_number(pp, "%lld", va_arg(*args, long long));
  else if (f.precision)
    print_number(pp, "%ld", va_arg(*args, long));
  else
    print_number(pp, "%d", va_arg(*args, int));
}

// o, u and x: 32 bits without a length, 64 bits with any.
static void print_unsigned(pp_printer *pp, va_list *args, const directive_flags &f, char letter)
{
  if (!f.wide && f.precision == 0) {
    const char *format = letter == 'o' ? "%o" : letter == 'u' ? "%u" : "%x";
    print_number(pp, format, va_arg(*args, unsigned));
    return;
  }
  unsigned long long value = va_arg(*args, uint64_t);
  // Wide hex gets a "0x" prefix: 255 prints as "0xff".
  if (letter == 'x' && f.wide) {
    print_number(pp, "%#llx", value);
    return;
  }
  const char *format = letter == 'o' ? "%llo" : letter == 'u' ? "%llu" : "%llx";
  print_number(pp, format, value);
}

static void print_int_list(pp_printer *pp, va_list *args)
{
  // Takes two arguments, a pointer and a count: {1, 2, 3} with 3 prints "1, 2, 3"; a count of 0
  // prints nothing.
  const int *values = va_arg(*args, const int *);
  unsigned count = va_arg(*args, unsigned);
  for (unsigned i = 0; i < count; i++) {
    if (i)
      pp_string(pp, ", ");
    print_number(pp, "%i", values[i]);
  }
}

static void print_precision_string(pp_printer *pp, va_list *args, const char *spec)
{
  // SPEC starts at the '.'. ".3s" with "abcdef" prints "abc"; a negative '*' precision prints the
  // whole string.
  int precision = spec[1] == '*' ? va_arg(*args, int) : atoi(spec + 1);
  const char *s = va_arg(*args, const char *);
  VQ_ASSERT(s);
  size_t len = precision < 0 ? strlen(s) : strnlen(s, precision);
  output_buffer_append_r(pp, s, s + len);
}

// Fills one directive's new token list from its arguments.
static void format_directive(pp_printer *pp, message_text *text, const char *spec, token_list *out)
{
  obstack *store = &pp->m_out_buffer->m_chunk_store;
  va_list *args = text->m_args;
  directive_flags f;
  const char *p = read_flags(spec, f);
  if (f.quote)
    out->push_back<pp_token_begin_quote>();

  switch (*p) {
  case 'c': {
    char c = static_cast<char>(va_arg(*args, int));
    unsigned char byte = c;
    // Only when quoted is a byte outside printable ASCII escaped.
    if (f.quote && !(byte >= 0x20 && byte <= 0x7E))
      pp_quoted_string(pp, &c, 1);
    else
      pp_char(pp, c);
    break;
  }
  case 'd':
  case 'i':
    print_signed(pp, args, f);
    break;
  case 'o':
  case 'u':
  case 'x':
    print_unsigned(pp, args, f, *p);
    break;
  case 's': {
    const char *s = va_arg(*args, const char *);
    if (f.quote)
      pp_quoted_string(pp, s, -1);
    else
      pp_string(pp, s);
    break;
  }
  case '.':
    print_precision_string(pp, args, p);
    break;
  case 'p':
    print_number(pp, "%p", va_arg(*args, void *));
    break;
  case 'f':
    print_number(pp, "%f", va_arg(*args, double));
    break;
  case 'Z':
    print_int_list(pp, args);
    break;
  case 'r': {
    const char *name = va_arg(*args, const char *);
    flush_pending_text(store, out);
    out->push_back<pp_token_begin_color>(name);
    break;
  }
  case '{': {
    const char *url = va_arg(*args, const char *);
    flush_pending_text(store, out);
    out->push_back<pp_token_begin_url>(url, false);
    break;
  }
  case '@': {
    const int *event_id = va_arg(*args, const int *);
    flush_pending_text(store, out);
    out->push_back<pp_token_event_id>(*event_id);
    break;
  }
  case 'e': {
    format_element *element = va_arg(*args, format_element *);
    // The element sees and may change the quote flag through the context.
    markup_context ctxt(pp, f.quote, out);
    element->add_tokens(ctxt);
    break;
  }
  default: {
    // Other letters go to the printer's decoder, which must exist and accept them; it also gets
    // the quote flag to change.
    VQ_ASSERT_IN(pp->m_directive_decoder, "pp_format");
    bool ok = pp->m_directive_decoder(pp, text, p, f.precision, f.wide, f.plus, f.hash, &f.quote,
                                      *out);
    VQ_ASSERT_IN(ok, "pp_format");
    break;
  }
  }

  flush_pending_text(store, out);
  if (f.quote)
    out->push_back<pp_token_end_quote>();
}

// Arguments are read in index order so va_arg takes them in the caller's order, whatever their
// place in the format. Each spec list is replaced by a list of its output and destroyed.
static void fill_arguments(pp_printer *pp, message_text *text, const split_format &split)
{
  obstack *store = &pp->m_out_buffer->m_chunk_store;
  int i = 0;
  for (; i < MAX_ARGS && split.arg_slots[i]; i++) {
    token_list **slot = split.arg_slots[i];
    // The string of a "*" precision was read with the precision.
    if (i > 0 && slot == split.arg_slots[i - 1])
      continue;
    token_list *spec_list = *slot;
    pp_token *spec = spec_list->m_first;
    // A spec list holds exactly the one text token phase 1 left in it.
    VQ_ASSERT_IN(spec && spec == spec_list->m_end && spec->m_kind == pp_token::TEXT, "pp_format");
    token_list *out = token_list::make(store);
    format_directive(pp, text, static_cast<pp_token_text *>(spec)->m_value.m_text, out);
    spec_list->destroy();
    *slot = out;
  }
  // Numbered arguments must leave no gaps.
  for (; i < MAX_ARGS; i++)
    VQ_ASSERT_IN(!split.arg_slots[i], "pp_format");
}

// Leaves its frame pushed: pp_output_formatted_text must follow to print and pop it.
void pp_format(pp_printer *pp, message_text *text)
{
  output_buffer *buf = pp->m_out_buffer;
  formatted_chunks *frame = push_chunks_frame(buf);
  split_format split = {};
  format_splitter(buf, frame, split).split(text->m_format, text->m_saved_errno);

  // Arguments are printed into the chunk store, unwrapped and unprefixed;
  // where the text goes is decided when it is output.
  int saved_line_fill = buf->m_line_fill;
  int saved_rule = pp->m_prefix_rule;
  int saved_max = pp->m_max_line_length;
  // Switching the active store is what sends argument text into the chunk store.
  buf->m_active_store = &buf->m_chunk_store;
  pp->m_prefix_rule = PREFIX_NEVER;
  pp->m_max_line_length = 0;

  fill_arguments(pp, text, split);
  // An optional hook runs once all arguments are filled.
  if (pp->m_post_format)
    pp->m_post_format->after_format(pp);

  buf->m_active_store = &buf->m_text_store;
  buf->m_line_fill = saved_line_fill;
  pp->m_prefix_rule = saved_rule;
  pp->m_max_line_length = saved_max;
  pp->m_indent = 0;
  pp->m_prefix_done = false;
}

/* Output.  */

static void print_default_token(pp_printer *pp, const pp_token *tok)
{
  bool show = pp->m_show_color;
  switch (tok->m_kind) {
  case pp_token::TEXT:
    pp_string(pp, static_cast<const pp_token_text *>(tok)->m_value.m_text);
    break;
  case pp_token::BEGIN_COLOR:
    pp_string(pp, colorize_begin(show, static_cast<const pp_token_begin_color *>(tok)->m_value));
    break;
  case pp_token::END_COLOR:
    pp_string(pp, colorize_end(show));
    break;
  case pp_token::BEGIN_QUOTE:
    pp_open_quote(pp, show);
    break;
  case pp_token::END_QUOTE:
    pp_close_quote(pp, show);
    break;
  case pp_token::BEGIN_URL:
    begin_url(pp, static_cast<const pp_token_begin_url *>(tok)->m_value.m_text);
    break;
  case pp_token::END_URL:
    end_url(pp);
    break;
  case pp_token::EVENT_ID:
    pp_string(pp, colorize_begin(show, "path"));
    print_number(pp, "(%i)", static_cast<const pp_token_event_id *>(tok)->m_event_id + 1);
    pp_string(pp, colorize_end(show));
    break;
  case pp_token::CUSTOM_DATA:
    VQ_ASSERT_IN(false, "pp_output_formatted_text");
    break;
  }
}

void pp_output_formatted_text(pp_printer *pp, const text_urlifier *urlifier)
{
  output_buffer *buf = pp->m_out_buffer;
  VQ_ASSERT(buf->m_active_store == &buf->m_text_store);
  formatted_chunks *frame = buf->m_cur_formatted_chunks;
  VQ_ASSERT(frame);

  token_list *all = token_list::make(&buf->m_chunk_store);
  for (token_list **slot = frame->get_token_lists(); *slot; slot++) {
    all->push_back_list(**slot);
    (*slot)->destroy();
  }
  all->replace_custom_tokens();
  all->merge_consecutive_text_tokens();
  if (urlifier)
    all->urlify_quoted_text(*urlifier);

  // A token writer, when set, prints the whole list in place of the default rendering.
  if (pp->m_token_writer)
    pp->m_token_writer->print_tokens(pp, *all);
  else
    for (const pp_token *tok = all->m_first; tok; tok = tok->m_next)
      print_default_token(pp, tok);

  all->destroy();
  // The list is destroyed before the frame is popped, since popping frees the store it lives on.
  pop_formatted_chunks(buf);
}

void pp_print_fmt(pp_printer *pp, const char *format, ...)
{
  // errno is saved before any call can change it, so %m reports the caller's error.
  int saved_errno = errno;
  va_list ap;
  va_start(ap, format);
  message_text text(format, &ap, saved_errno, nullptr);
  pp_format(pp, &text);
  pp_output_formatted_text(pp);
  va_end(ap);
}

void pp_format_verbatim(pp_printer *pp, message_text *text)
{
  VQ_ASSERT(text);
  // Verbatim output has no prefix and no line wrapping; both settings are put back afterwards.
  int saved_rule = pp->m_prefix_rule;
  int saved_max = pp->m_max_line_length;
  pp->m_prefix_rule = PREFIX_NEVER;
  pp_set_max_line_length(pp, 0);
  pp_format(pp, text);
  pp_output_formatted_text(pp);
  pp->m_prefix_rule = saved_rule;
  pp_set_max_line_length(pp, saved_max);
}

void pp_print_verbatim_fmt(pp_printer *pp, const char *format, ...)
{
  int saved_errno = errno;
  va_list ap;
  va_start(ap, format);
  message_text text(format, &ap, saved_errno, nullptr);
  pp_format_verbatim(pp, &text);
  va_end(ap);
}

void pp_print_two_coeffs(pp_printer *pp, long first, long second)
{
  // A zero second value prints one number: (3, 0) gives "3", while (3, 2) gives "[3,2]".
  if (second == 0)
    print_number(pp, "%ld", first);
  else
    print_number(pp, "[%ld,%ld]", first, second);
}
