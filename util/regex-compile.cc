// The compiler of the regular-expression engine: one pass over the pattern
// that writes the byte program. Repetitions and alternatives are made by
// inserting their loop or branch instruction in front of code already
// written, so the pass never needs to look back at the pattern.
#include "util/regex-internal.h"

#include "util/alloc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vorq {
namespace regex_impl {

namespace {

// Bytes first allocated for the program; reserve doubles from here.
constexpr size_t PROGRAM_INITIAL_SIZE = 32;
constexpr unsigned COMPILE_STACK_INITIAL = 32;
// One bit per byte value, 256 bits, stored after a charset opcode and its length byte.
constexpr size_t BITMAP_BYTES = 32;

// A group whose ")" has not been seen yet, with what the enclosing level
// had in progress when it opened.
struct open_group {
  // Where the enclosing level's current alternative began, restored by close.
  size_t begalt;
  long laststart;
  size_t fixup_base;  // the enclosing level's first pending alternative jump
  // Offset of the group's OP_START_MEMORY; close patches its second operand and makes it the start
  // of the repeatable item.
  size_t start_offset;
  unsigned group;
  // re_nsub just after this group was numbered, so close can count the groups opened inside it.
  size_t groups_before;
};

struct class_name {
  const char *name;
  int (*test)(int);
};
int is_blank(int c)
{
  return c == ' ' || c == '\t';
}
// bracket_class runs each test over all 256 byte values, so membership follows the C library's
// current classification.
const class_name class_names[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", is_blank}, {"cntrl", iscntrl},
    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower},  {"print", isprint},
    {"punct", ispunct}, {"space", isspace}, {"upper", isupper},  {"xdigit", isxdigit},
};

// One compiler compiles one pattern: run reads the pattern once through m_p and appends to the
// buffer's program. It keeps the innermost open group's state in members and the state of
// enclosing groups on m_stack.
class compiler {
public:
  compiler(const char *pattern, size_t size, reg_syntax_t syntax, re_pattern_buffer *buffer)
      : m_p(reinterpret_cast<const unsigned char *>(pattern)),
        m_end(reinterpret_cast<const unsigned char *>(pattern) + size), m_syntax(syntax), m_buf(buffer)
  {
  }
  // Only the work lists are freed; the program stays with the buffer.
  ~compiler()
  {
    free(m_stack);
    free(m_fixups);
  }
  compiler(const compiler &) = delete;
  compiler &operator=(const compiler &) = delete;

  reg_errcode_t run();

private:
  bool syntax(reg_syntax_t bit) const { return (m_syntax & bit) != 0; }
  // Every byte put into the program or a bitmap goes through the buffer's translate table when one
  // is set.
  unsigned char translated(unsigned char c) const { return m_buf->translate ? m_buf->translate[c] : c; }

  reg_errcode_t reserve(size_t n);
  reg_errcode_t emit(const unsigned char *bytes, size_t n);
  reg_errcode_t emit_op(opcode op) { return emit(reinterpret_cast<const unsigned char *>(&op), 1); }
  reg_errcode_t emit_op_u16(opcode op, unsigned a, unsigned b);
  reg_errcode_t insert(size_t at, const unsigned char *bytes, size_t n);
  static void put_u16(unsigned char *p, unsigned v)
  {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
  }
  // Sets the jump operand of the instruction at FROM so that it reaches TO.
  reg_errcode_t set_jump(size_t from, size_t to);
  reg_errcode_t push_fixup(size_t offset);

  reg_errcode_t literal(unsigned char c);
  reg_errcode_t atom_opcode(opcode op);
  reg_errcode_t bracket();
  reg_errcode_t bracket_class(unsigned char *map, bool *handled);
  reg_errcode_t interval(unsigned *least, unsigned *most, bool *ordinary);
  reg_errcode_t repeat(unsigned least, unsigned most);
  reg_errcode_t alternative();
  reg_errcode_t open();
  reg_errcode_t close();
  reg_errcode_t finish_alternatives(size_t fixup_base);
  reg_errcode_t backslash();
  reg_errcode_t repetition_operator(unsigned char c);

  bool at_pattern_start_context() const;
  bool at_anchor_end_context() const;

  const unsigned char *m_p;
  const unsigned char *m_end;
  reg_syntax_t m_syntax;
  re_pattern_buffer *m_buf;

  size_t m_begalt = 0;
  long m_laststart = -1;  // where the last repeatable item begins, or -1
  unsigned m_slots = 0;

  open_group *m_stack = nullptr;
  unsigned m_stack_size = 0;
  unsigned m_stack_alloc = 0;

  size_t *m_fixups = nullptr;  // pending jump-past-alternative instructions
  size_t m_fixup_count = 0;
  size_t m_fixup_alloc = 0;
  size_t m_fixup_base = 0;
};

// Grows by doubling from the current size (or 32) until NEED fits, capped at PROGRAM_MAX_SIZE:
// with 32 allocated and 70 needed, it goes to 64, then 128. Running out of memory ends the
// process, so only the size limit can fail.
reg_errcode_t compiler::reserve(size_t n)
{
  size_t need = m_buf->used + n;
  if (need <= m_buf->allocated)
    return REG_NOERROR;
  if (need > PROGRAM_MAX_SIZE)
    return REG_ESIZE;
  size_t size = m_buf->allocated ? m_buf->allocated : PROGRAM_INITIAL_SIZE;
  while (size < need)
    size *= 2;
  if (size > PROGRAM_MAX_SIZE)
    size = PROGRAM_MAX_SIZE;
  // The buffer may move, so the compiler keeps program positions as offsets, never as pointers.
  m_buf->buffer = static_cast<unsigned char *>(realloc_or_die(m_buf->buffer, size));
  m_buf->allocated = size;
  return REG_NOERROR;
}

reg_errcode_t compiler::emit(const unsigned char *bytes, size_t n)
{
  if (reg_errcode_t err = reserve(n))
    return err;
  memcpy(m_buf->buffer + m_buf->used, bytes, n);
  m_buf->used += n;
  return REG_NOERROR;
}

// Five bytes: the opcode, then two 16-bit operands, low byte first.
reg_errcode_t compiler::emit_op_u16(opcode op, unsigned a, unsigned b)
{
  unsigned char bytes[5] = {op};
  put_u16(bytes + 1, a);
  put_u16(bytes + 3, b);
  return emit(bytes, 5);
}

// Code after AT moves as one piece, so jumps inside it stay right; nothing
// before AT jumps past it except the pending alternative jumps, which are
// patched when their level closes.
reg_errcode_t compiler::insert(size_t at, const unsigned char *bytes, size_t n)
{
  if (reg_errcode_t err = reserve(n))
    return err;
  memmove(m_buf->buffer + at + n, m_buf->buffer + at, m_buf->used - at);
  memcpy(m_buf->buffer + at, bytes, n);
  m_buf->used += n;
  return REG_NOERROR;
}

// The offset counts from from+3, the byte after the 16-bit operand: a jump at 10 reaching 40
// stores 27, and one at 27 reaching 15 stores -15. The operand is written at from+1, the same
// place for OP_JUMP_N and OP_SUCCEED_N.
reg_errcode_t compiler::set_jump(size_t from, size_t to)
{
  long rel = long(to) - long(from + 3);
  if (rel < INT16_MIN || rel > INT16_MAX)
    return REG_ESIZE;
  put_u16(m_buf->buffer + from + 1, unsigned(rel) & 0xffff);
  return REG_NOERROR;
}

reg_errcode_t compiler::push_fixup(size_t offset)
{
  // Grows to 8, 16, 32 and so on; running out of memory ends the process, so this always returns
  // REG_NOERROR.
  if (m_fixup_count == m_fixup_alloc) {
    m_fixup_alloc = m_fixup_alloc ? m_fixup_alloc * 2 : 8;
    m_fixups = static_cast<size_t *>(realloc_or_die(m_fixups, m_fixup_alloc * sizeof *m_fixups));
  }
  m_fixups[m_fixup_count++] = offset;
  return REG_NOERROR;
}

// Each literal is its own one-byte OP_EXACT, so a following "*" repeats only this character.
reg_errcode_t compiler::literal(unsigned char c)
{
  m_laststart = long(m_buf->used);
  unsigned char bytes[3] = {OP_EXACT, 1, translated(c)};
  return emit(bytes, 3);
}

// Repeatable atoms set m_laststart; anchors and word boundaries go through emit_op directly and
// leave it as it was.
reg_errcode_t compiler::atom_opcode(opcode op)
{
  m_laststart = long(m_buf->used);
  return emit_op(op);
}

// Handles "[:name:]", "[=c=]" and "[.c.]" at m_p (just after a '[' inside a
// list); *HANDLED stays false when the '[' is an ordinary member.
reg_errcode_t compiler::bracket_class(unsigned char *map, bool *handled)
{
  *handled = false;
  if (m_p >= m_end)
    return REG_EBRACK;
  unsigned char kind = *m_p;
  if (kind != ':' && kind != '=' && kind != '.')
    return REG_NOERROR;
  if (kind == ':' && !syntax(SYNTAX_CHAR_CLASSES))
    return REG_NOERROR;
  const unsigned char *name = m_p + 1;
  const unsigned char *close = name;
  // Searches for the closer that matches the opening: ":]", "=]" or ".]".
  while (close + 1 < m_end && !(close[0] == kind && close[1] == ']'))
    close++;
  if (close + 1 >= m_end)
    return REG_EBRACK;
  size_t length = size_t(close - name);
  m_p = close + 2;
  *handled = true;
  // Class names must match in full: "[:alph:]" is REG_ECTYPE.
  if (kind == ':') {
    for (const class_name &cls : class_names)
      if (strlen(cls.name) == length && memcmp(cls.name, name, length) == 0) {
        for (int c = 0; c < 256; c++)
          if (cls.test(c)) {
            unsigned char t = translated(c);
            map[t / 8] |= 1 << (t % 8);
          }
        return REG_NOERROR;
      }
    return REG_ECTYPE;
  }
  // Equivalence classes and collating symbols name exactly one character, and only that character
  // is added.
  if (length != 1)
    return REG_ECOLLATE;
  unsigned char t = translated(*name);
  map[t / 8] |= 1 << (t % 8);
  return REG_NOERROR;
}

reg_errcode_t compiler::bracket()
{
  // m_p starts just after the "[". The set is built in a local bitmap and emitted only when the
  // closing "]" is found, so an error leaves no partial charset.
  unsigned char map[BITMAP_BYTES] = {};
  bool negated = false;
  if (m_p < m_end && *m_p == '^') {
    negated = true;
    m_p++;
  }
  // A "]" right after "[" or "[^" is a member: "[]a]" holds "]" and "a".
  bool first = true;
  for (;;) {
    if (m_p >= m_end)
      return REG_EBRACK;
    unsigned char c = *m_p++;
    if (c == ']' && !first)
      break;
    first = false;
    if (c == '[' && m_p < m_end && *m_p == '.') {
      // A collating symbol stands for its one character, and may start a range.
      const unsigned char *name = m_p + 1;
      // A longer or unterminated name is an error: bracket_class gives REG_EBRACK when there is no
      // closer, and REG_ECOLLATE results otherwise.
      if (!(name + 2 < m_end && name[1] == '.' && name[2] == ']')) {
        bool handled;
        reg_errcode_t err = bracket_class(map, &handled);
        return err ? err : REG_ECOLLATE;
      }
      c = *name;
      m_p = name + 3;
    } else if (c == '[') {
      bool handled;
      if (reg_errcode_t err = bracket_class(map, &handled))
        return err;
      if (handled) {
        // A class or equivalence cannot start a range.
        if (m_p + 1 < m_end && m_p[0] == '-' && m_p[1] != ']')
          return REG_ERANGE;
        continue;
      }
    }
    unsigned low = c;
    // A "-" before "]" does not make a range: "[a-]" adds "a", then "-" as a member.
    if (m_p + 1 < m_end && m_p[0] == '-' && m_p[1] != ']') {
      m_p++;
      unsigned high = *m_p++;
      if (high == '[' && m_p < m_end && *m_p == '.') {
        const unsigned char *name = m_p + 1;
        if (name + 2 < m_end && name[1] == '.' && name[2] == ']') {
          high = *name;
          m_p = name + 3;
        } else {
          return REG_ECOLLATE;
        }
      }
      // A reversed range such as "z-a" adds nothing unless the syntax rejects it.
      if (high < low) {
        if (syntax(SYNTAX_NO_EMPTY_RANGES))
          return REG_ERANGE;
        continue;
      }
      // Ranges run by byte value, and each byte is translated separately.
      for (unsigned b = low; b <= high; b++) {
        unsigned char t = translated(b);
        map[t / 8] |= 1 << (t % 8);
      }
      continue;
    }
    unsigned char t = translated(c);
    map[t / 8] |= 1 << (t % 8);
  }
  // With SYNTAX_HAT_LISTS_NOT_NEWLINE a negated list never matches newline: adding newline to the
  // set excludes it from the complement.
  if (negated && syntax(SYNTAX_HAT_LISTS_NOT_NEWLINE))
    map['\n' / 8] |= 1 << ('\n' % 8);
  m_laststart = long(m_buf->used);
  // The layout is opcode, bitmap length, then the 32 bitmap bytes, as instruction_size reads it.
  unsigned char head[2] = {negated ? OP_CHARSET_NOT : OP_CHARSET, BITMAP_BYTES};
  if (reg_errcode_t err = emit(head, 2))
    return err;
  return emit(map, BITMAP_BYTES);
}

// Reads "m}", "m,}", "m,n}", ",n}" after the opening brace. *ORDINARY is set
// when the syntax makes a malformed interval an ordinary "{".
reg_errcode_t compiler::interval(unsigned *least, unsigned *most, bool *ordinary)
{
  const unsigned char *start = m_p;
  *ordinary = false;
  auto number = [&](unsigned *out) {
    bool any = false;
    unsigned value = 0;
    while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
      // Once the value passes REPEAT_MAX_BOUND it stops growing, so a long digit run ends above
      // the bound and is rejected below.
      if (value <= REPEAT_MAX_BOUND)
        value = value * 10 + (*m_p - '0');
      any = true;
      m_p++;
    }
    *out = value;
    return any;
  };
  bool has_least = number(least);
  // A missing lower bound is 0, so ",3}" means {0,3}. A missing upper bound is unbounded, and no
  // comma means exactly the lower bound.
  if (!has_least)
    *least = 0;
  bool comma = m_p < m_end && *m_p == ',';
  if (comma) {
    m_p++;
    if (!number(most))
      *most = REPEAT_UNBOUNDED;
  } else {
    *most = *least;
  }
  bool bk = !syntax(SYNTAX_NO_BK_BRACES);
  bool closed = bk ? m_p + 1 < m_end && m_p[0] == '\\' && m_p[1] == '}' : m_p < m_end && *m_p == '}';
  reg_errcode_t err = REG_NOERROR;
  if (!closed)
    err = m_p >= m_end || (bk && m_p + 1 == m_end && *m_p == '\\') ? REG_EBRACE : REG_BADBR;
  else if (!has_least && !comma)
    err = REG_BADBR;
  else if (*least > REPEAT_MAX_BOUND || (*most != REPEAT_UNBOUNDED && (*most > REPEAT_MAX_BOUND || *most < *least)))
    err = REG_BADBR;
  if (err) {
    // The scan is undone to just after the brace, so "a{x" compiles as "a", "{", "x".
    if (syntax(SYNTAX_INVALID_INTERVAL_ORD)) {
      m_p = start;
      *ordinary = true;
      return REG_NOERROR;
    }
    return err;
  }
  m_p += bk ? 2 : 1;
  return REG_NOERROR;
}

// Wraps the code from m_laststart to the end in a repetition.
reg_errcode_t compiler::repeat(unsigned least, unsigned most)
{
  size_t at = size_t(m_laststart);
  // The item's code is cut away, but groups numbered inside it stay counted.
  if (most == 0) {
    // "x{0}" matches only the empty string: its code goes.
    m_buf->used = at;
    m_laststart = -1;
    return REG_NOERROR;
  }
  // For an optional item, a failure jump in front skips it. A literal "a" at 10 becomes the jump
  // at 10 storing 3, with the item at 13 to 15.
  if (least == 0 && most == 1) {
    unsigned char jump[3] = {OP_ON_FAILURE_JUMP};
    if (reg_errcode_t err = insert(at, jump, 3))
      return err;
    return set_jump(at, m_buf->used);
  }
  // Each counted repetition gets its own counter slot, numbered in order.
  if (m_slots >= 0xffff)
    return REG_ESIZE;
  unsigned slot = m_slots++;
  // Fourteen bytes go in front of the item: OP_SET_NUMBER_AT (5 bytes: slot, 0) and OP_SUCCEED_N
  // (9 bytes: a jump operand patched below, then slot, least and most). The item is followed by
  // OP_JUMP_N back to OP_SUCCEED_N, whose own jump leads past the OP_JUMP_N. For "a{2,3}" with "a"
  // at 10, OP_SUCCEED_N sits at 15, the item at 24 and OP_JUMP_N at 27 storing -15, while
  // OP_SUCCEED_N stores 14 to reach 32.
  unsigned char head[14] = {OP_SET_NUMBER_AT};
  put_u16(head + 1, slot);
  put_u16(head + 3, 0);
  head[5] = OP_SUCCEED_N;
  put_u16(head + 8, slot);
  put_u16(head + 10, least);
  put_u16(head + 12, most);
  if (reg_errcode_t err = insert(at, head, sizeof head))
    return err;
  size_t loop = at + 5;
  size_t back = m_buf->used;
  if (reg_errcode_t err = emit_op_u16(OP_JUMP_N, 0, slot))
    return err;
  if (reg_errcode_t err = set_jump(back, loop))
    return err;
  return set_jump(loop, m_buf->used);
}

// "|": the alternative so far gets a branch in front and a jump to the end.
reg_errcode_t compiler::alternative()
{
  unsigned char jump[3] = {OP_ON_FAILURE_JUMP};
  if (reg_errcode_t err = insert(m_begalt, jump, 3))
    return err;
  // Pending jumps of this level at or after the insertion point move with the code.
  for (size_t i = m_fixup_base; i < m_fixup_count; i++)
    if (m_fixups[i] >= m_begalt)
      m_fixups[i] += 3;
  size_t past = m_buf->used;
  unsigned char skip[3] = {OP_JUMP_PAST_ALT};
  if (reg_errcode_t err = emit(skip, 3))
    return err;
  // The inserted failure jump leads to the start of the next alternative, just past the skip. For
  // "a|b": the jump at 0 stores 6, "a" is at 3, the skip at 6, and "b" starts at 9.
  if (reg_errcode_t err = set_jump(m_begalt, m_buf->used))
    return err;
  // The skip's target, the end of the whole alternation, is known only when the level closes.
  push_fixup(past);
  // With m_laststart at -1, a repetition operator right after "|" has nothing to repeat.
  m_begalt = m_buf->used;
  m_laststart = -1;
  return REG_NOERROR;
}

// Points every pending skip of the level at the current end, which is before OP_STOP_MEMORY or the
// final OP_SUCCEED, and then drops them.
reg_errcode_t compiler::finish_alternatives(size_t fixup_base)
{
  for (size_t i = fixup_base; i < m_fixup_count; i++)
    if (reg_errcode_t err = set_jump(m_fixups[i], m_buf->used))
      return err;
  m_fixup_count = fixup_base;
  return REG_NOERROR;
}

reg_errcode_t compiler::open()
{
  if (m_stack_size == m_stack_alloc) {
    m_stack_alloc = m_stack_alloc ? m_stack_alloc * 2 : COMPILE_STACK_INITIAL;
    m_stack = static_cast<open_group *>(realloc_or_die(m_stack, m_stack_alloc * sizeof *m_stack));
  }
  // Groups are numbered in the order they open.
  unsigned group = unsigned(++m_buf->re_nsub);
  if (group > 0xffff)
    return REG_ESIZE;
  // The enclosing level's state is saved. The new level starts with no pending jumps of its own,
  // and its first alternative begins right after OP_START_MEMORY.
  m_stack[m_stack_size++] = {m_begalt, m_laststart, m_fixup_base, m_buf->used, group, m_buf->re_nsub};
  if (reg_errcode_t err = emit_op_u16(OP_START_MEMORY, group, 0))
    return err;
  m_fixup_base = m_fixup_count;
  m_begalt = m_buf->used;
  m_laststart = -1;
  return REG_NOERROR;
}

reg_errcode_t compiler::close()
{
  if (reg_errcode_t err = finish_alternatives(m_fixup_base))
    return err;
  open_group g = m_stack[--m_stack_size];
  // Counts the groups opened inside this one. For "((a)(b))", group 1 saved 1 and closes with 3
  // counted, giving 2, which is written into both memory instructions.
  unsigned inner = unsigned(m_buf->re_nsub - g.groups_before);
  put_u16(m_buf->buffer + g.start_offset + 3, inner);
  if (reg_errcode_t err = emit_op_u16(OP_STOP_MEMORY, g.group, inner))
    return err;
  m_begalt = g.begalt;
  m_fixup_base = g.fixup_base;
  // A following repetition wraps the whole group, memory instructions included.
  m_laststart = long(g.start_offset);
  return REG_NOERROR;
}

// Whether a "^" here is an anchor in a syntax where that depends on context:
// at the start, or after an open group or an alternation.
bool compiler::at_pattern_start_context() const
{
  return m_laststart == -1 && m_buf->used == m_begalt;
}

// Whether a "$" at m_p (already past it) is an anchor by context: at the end,
// or before a close of group or an alternation.
bool compiler::at_anchor_end_context() const
{
  if (m_p == m_end)
    return true;
  if (syntax(SYNTAX_NO_BK_PARENS) ? *m_p == ')' : (m_p + 1 < m_end && m_p[0] == '\\' && m_p[1] == ')'))
    return true;
  if (syntax(SYNTAX_NO_BK_VBAR) ? *m_p == '|' : (m_p + 1 < m_end && m_p[0] == '\\' && m_p[1] == '|'))
    return true;
  return syntax(SYNTAX_NEWLINE_ALT) && *m_p == '\n';
}

// "*", "+", "?" or "{" as an operator (C is '{' for an interval).
reg_errcode_t compiler::repetition_operator(unsigned char c)
{
  // With no preceding item, the operator is an error, a literal, or, with context-independent
  // operators, simply dropped.
  if (m_laststart < 0) {
    if (syntax(SYNTAX_CONTEXT_INVALID_OPS))
      return REG_BADRPT;
    if (!syntax(SYNTAX_CONTEXT_INDEP_OPS))
      return c == '{' ? literal('{') : literal(c);
    return REG_NOERROR;
  }
  unsigned least, most;
  switch (c) {
  case '*': least = 0, most = REPEAT_UNBOUNDED; break;
  case '+': least = 1, most = REPEAT_UNBOUNDED; break;
  case '?': least = 0, most = 1; break;
  default: {
    bool ordinary;
    if (reg_errcode_t err = interval(&least, &most, &ordinary))
      return err;
    if (ordinary)
      return literal('{');
  }
  }
  // repeat inserts its head at the item's start, so that start stays the start of the whole
  // repetition. Only "x{0}", whose code is gone, leaves m_laststart at -1.
  long start = m_laststart;
  if (reg_errcode_t err = repeat(least, most))
    return err;
  // The repetition itself can be repeated again ("a**", "a{2}{3}").
  if (m_laststart != -1 || most != 0)
    m_laststart = start;
  return REG_NOERROR;
}

reg_errcode_t compiler::backslash()
{
  // A backslash that ends the pattern is REG_EESCAPE.
  if (m_p >= m_end)
    return REG_EESCAPE;
  unsigned char c = *m_p++;
  if (!syntax(SYNTAX_NO_BK_PARENS) && c == '(')
    return open();
  if (!syntax(SYNTAX_NO_BK_PARENS) && c == ')') {
    if (m_stack_size == 0)
      return syntax(SYNTAX_UNMATCHED_RIGHT_PAREN_ORD) ? literal(')') : REG_ERPAREN;
    return close();
  }
  if (!syntax(SYNTAX_NO_BK_VBAR) && c == '|')
    return alternative();
  if (!syntax(SYNTAX_NO_BK_BRACES) && c == '{' && syntax(SYNTAX_INTERVALS))
    return repetition_operator('{');
  if (syntax(SYNTAX_BK_PLUS_QM) && (c == '+' || c == '?'))
    return repetition_operator(c);
  // A back-reference needs a group that is already numbered and closed: "(a\1)" is REG_ESUBREG
  // because group 1 is still on the stack.
  if (c >= '1' && c <= '9') {
    unsigned group = c - '0';
    if (group > m_buf->re_nsub)
      return REG_ESUBREG;
    for (unsigned i = 0; i < m_stack_size; i++)
      if (m_stack[i].group == group)
        return REG_ESUBREG;
    m_laststart = long(m_buf->used);
    unsigned char bytes[3] = {OP_DUPLICATE};
    put_u16(bytes + 1, group);
    return emit(bytes, 3);
  }
  switch (c) {
  case 'w': return atom_opcode(OP_WORDCHAR);
  case 'W': return atom_opcode(OP_NOTWORDCHAR);
  case '<': return emit_op(OP_WORDBEG);
  case '>': return emit_op(OP_WORDEND);
  case 'b': return emit_op(OP_WORDBOUND);
  case 'B': return emit_op(OP_NOTWORDBOUND);
  case '`': return emit_op(OP_BEGBUF);
  case '\'': return emit_op(OP_ENDBUF);
  // Any other escaped byte stands for itself, so "\." matches a period.
  default: return literal(c);
  }
}

reg_errcode_t compiler::run()
{
  while (m_p < m_end) {
    unsigned char c = *m_p++;
    reg_errcode_t err = REG_NOERROR;
    switch (c) {
    case '^':
      // With context-independent anchors "^" always anchors; otherwise it anchors only where
      // at_pattern_start_context allows.
      if (syntax(SYNTAX_CONTEXT_INDEP_ANCHORS) || at_pattern_start_context())
        err = emit_op(OP_BEGLINE);
      else
        err = literal(c);
      break;
    case '$':
      if (syntax(SYNTAX_CONTEXT_INDEP_ANCHORS) || at_anchor_end_context())
        err = emit_op(OP_ENDLINE);
      else
        err = literal(c);
      break;
    case '*':
      err = repetition_operator(c);
      break;
    case '+':
    case '?':
      err = syntax(SYNTAX_BK_PLUS_QM) ? literal(c) : repetition_operator(c);
      break;
    case '{':
      err = syntax(SYNTAX_INTERVALS) && syntax(SYNTAX_NO_BK_BRACES) ? repetition_operator(c) : literal(c);
      break;
    case '(':
      err = syntax(SYNTAX_NO_BK_PARENS) ? open() : literal(c);
      break;
    case ')':
      if (!syntax(SYNTAX_NO_BK_PARENS))
        err = literal(c);
      else if (m_stack_size == 0)
        err = syntax(SYNTAX_UNMATCHED_RIGHT_PAREN_ORD) ? literal(c) : REG_ERPAREN;
      else
        err = close();
      break;
    case '|':
      err = syntax(SYNTAX_NO_BK_VBAR) ? alternative() : literal(c);
      break;
    case '\n':
      err = syntax(SYNTAX_NEWLINE_ALT) ? alternative() : literal(c);
      break;
    case '.':
      err = atom_opcode(OP_ANYCHAR);
      break;
    case '[':
      err = bracket();
      break;
    case '\\':
      err = backslash();
      break;
    default:
      err = literal(c);
      break;
    }
    if (err)
      return err;
  }
  // A group left open is REG_EPAREN.
  if (m_stack_size != 0)
    return REG_EPAREN;
  // Top-level alternatives end at the OP_SUCCEED emitted next.
  if (reg_errcode_t err = finish_alternatives(0))
    return err;
  return emit_op(OP_SUCCEED);
}

}  // namespace

// The buffer's memory is reused and the program is rewritten from offset 0; on error, used holds
// the partial program.
reg_errcode_t compile_pattern(const char *pattern, size_t size, reg_syntax_t syntax,
                              re_pattern_buffer *buffer)
{
  init_word_table();
  buffer->used = 0;
  buffer->re_nsub = 0;
  buffer->syntax = syntax;
  buffer->fastmap_accurate = 0;
  buffer->can_be_null = 0;
  compiler c(pattern, size, syntax, buffer);
  return c.run();
}

// Lengths match what the compiler emits, so a scanner can step from one instruction to the next.
// EXACT and the charsets carry their length in the second byte, one-operand jumps are 3 bytes,
// two-operand instructions 5, OP_SUCCEED_N 9, and all others a single byte.
size_t instruction_size(const unsigned char *p)
{
  switch (opcode(*p)) {
  case OP_EXACT: return 2 + p[1];
  case OP_CHARSET:
  case OP_CHARSET_NOT: return 2 + p[1];
  case OP_START_MEMORY:
  case OP_STOP_MEMORY:
  case OP_SET_NUMBER_AT:
  case OP_JUMP_N: return 5;
  case OP_DUPLICATE:
  case OP_JUMP:
  case OP_JUMP_PAST_ALT:
  case OP_ON_FAILURE_JUMP:
  case OP_ON_FAILURE_KEEP_STRING_JUMP:
  case OP_POP_FAILURE_JUMP:
  case OP_MAYBE_POP_JUMP:
  case OP_DUMMY_FAILURE_JUMP: return 3;
  case OP_SUCCEED_N: return 9;
  default: return 1;
  }
}

}  // namespace regex_impl
}  // namespace vorq
