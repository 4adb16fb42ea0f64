// The matcher of the regular-expression engine: the table of possible first
// bytes, and a backtracking interpreter of compiled programs that keeps its
// failure points on an explicit, bounded stack and returns the longest match
// at the first position where one exists.
#include "util/regex-internal.h"

#include "util/alloc.h"
#include "util/check.h"

#include <cctype>
#include <cstdlib>
#include <climits>
#include <cstring>

namespace vorq {

// The failure-stack growth limit is this times FAILURE_ENTRIES_PER_POINT_LIMIT ints (76000 by
// default); a match or fastmap build that needs more returns -2.
int re_max_failures = 4000;

namespace regex_impl {

namespace {

// Zero-initialized, so is_word_byte reports false for every byte until init_word_table has run.
bool word_table[256];
bool word_table_ready;

constexpr int UNSET = -1;
constexpr size_t STACK_INITIAL_ENTRIES = 5;

size_t stack_limit()
{
  return size_t(re_max_failures) * FAILURE_ENTRIES_PER_POINT_LIMIT;
}

// A stack of ints that doubles when a push does not fit, and refuses to
// grow once it is past the limit.
struct int_stack {
  int *m_data = nullptr;
  size_t m_size = 0;
  size_t m_alloc = 0;

  ~int_stack() { free(m_data); }
  // Ensures room for N more pushes without changing m_size; on success the caller may push N
  // values unchecked.
  bool reserve(size_t n)
  {
    if (m_size + n <= m_alloc)
      return true;
    while (m_size + n > m_alloc) {
      // The limit is checked before each doubling, so the last allowed doubling can take capacity
      // past the limit.
      if (m_alloc > stack_limit())
        return false;
      m_alloc = m_alloc ? m_alloc * 2 : STACK_INITIAL_ENTRIES;
    }
    m_data = static_cast<int *>(realloc_or_die(m_data, m_alloc * sizeof *m_data));
    return true;
  }
  // push and pop do no bounds checks: callers reserve before pushing and pop only what a frame
  // pushed.
  void push(int v) { m_data[m_size++] = v; }
  int pop() { return m_data[--m_size]; }
};

// Walks the whole program instruction by instruction and returns one more than the highest slot
// any OP_SET_NUMBER_AT names, e.g. slots 0 and 2 give 3; a program with no counted loops gives 0.
unsigned loop_slot_count(const unsigned char *prog, size_t used)
{
  unsigned slots = 0;
  for (size_t pc = 0; pc < used; pc += instruction_size(prog + pc))
    if (prog[pc] == OP_SET_NUMBER_AT && read_u16(prog + pc + 1) + 1 > slots)
      slots = read_u16(prog + pc + 1) + 1;
  return slots;
}

// Bit c%8 of byte c/8, so 'A' (65) is bit 1 of byte 8.
bool in_map(const unsigned char *map, unsigned char c)
{
  return (map[c / 8] >> (c % 8)) & 1;
}

// The subject, possibly in two pieces; positions run over both, and nothing
// at or past `stop` is read.
struct subject {
  const unsigned char *s1;
  int n1;
  const unsigned char *s2;
  int n2;
  int stop;
  // Positions past the first piece index the second: with n1 = 3, position 5 is s2[2].
  unsigned char at(int i) const { return i < n1 ? s1[i] : s2[i - n1]; }
};

class matcher {
public:
  matcher(re_pattern_buffer *buf, const subject &s);
  ~matcher();
  matcher(const matcher &) = delete;
  matcher &operator=(const matcher &) = delete;

  // The end of the longest match at START, -1 or -2.
  int run(int start);
  // After a successful run: group I's offsets, UNSET when it did not take part.
  int group_start(unsigned i) const { return m_start[i]; }
  int group_end(unsigned i) const { return m_end[i]; }

private:
  // Subject bytes pass through the translate table before every comparison with program bytes or
  // fastmap entries.
  unsigned char tr(unsigned char c) const { return m_buf->translate ? m_buf->translate[c] : c; }
  // Outside the subject counts as a non-word byte, so position 0 has no word before it and `stop`
  // none after it.
  bool word_before(int pos) const { return pos > 0 && is_word_byte(m_s.at(pos - 1)); }
  bool word_after(int pos) const { return pos < m_s.stop && is_word_byte(m_s.at(pos)); }
  bool push_failure(size_t pc, int pos);
  void pop_failure(size_t *pc, int *pos);
  bool step(size_t *pc, int *pos);

  re_pattern_buffer *m_buf;
  subject m_s;
  const unsigned char *m_prog;
  unsigned m_groups;  // re_nsub + 1
  unsigned m_slots;
  int *m_start, *m_end, *m_best_start, *m_best_end;
  int *m_count, *m_iteration_start;
  // The span of group numbers that OP_START_MEMORY has touched; only groups inside it are saved
  // with a failure point. Empty while m_low > m_high.
  unsigned m_low = UINT_MAX, m_high = 0;  // groups started so far
  int_stack m_failures;
  bool m_exhausted = false;  // the failure stack hit its limit
};

matcher::matcher(re_pattern_buffer *buf, const subject &s)
    : m_buf(buf), m_s(s), m_prog(buf->buffer), m_groups(unsigned(buf->re_nsub) + 1),
      m_slots(loop_slot_count(buf->buffer, buf->used))
{
  // One block holds six arrays in order: start, end, best start and best end (m_groups each), then
  // count and iteration start (m_slots + 1 each); the destructor frees it through m_start alone.
  m_start = static_cast<int *>(alloc_or_die(4 * m_groups * sizeof(int) + 2 * (m_slots + 1) * sizeof(int)));
  m_end = m_start + m_groups;
  m_best_start = m_end + m_groups;
  m_best_end = m_best_start + m_groups;
  m_count = m_best_end + m_groups;
  m_iteration_start = m_count + m_slots + 1;
}

matcher::~matcher()
{
  free(m_start);
}

// Saves enough state to resume at PC and POS later; returns false, and sets m_exhausted, when the
// stack may not grow.
bool matcher::push_failure(size_t pc, int pos)
{
  unsigned n = m_low <= m_high ? m_high - m_low + 1 : 0;
  // One frame takes 3 ints per saved group, 2 per loop slot and 4 more, matching the pushes below.
  if (!m_failures.reserve(3 * n + 2 * m_slots + 4)) {
    m_exhausted = true;
    return false;
  }
  for (unsigned g = m_low; n && g <= m_high; ++g) {
    m_failures.push(m_start[g]);
    m_failures.push(m_end[g]);
    m_failures.push(0);
  }
  for (unsigned k = 0; k < m_slots; k++) {
    m_failures.push(m_count[k]);
    m_failures.push(m_iteration_start[k]);
  }
  // The frame ends with low, high, pos and pc, so pop_failure reads those first and then knows how
  // many group entries lie beneath.
  m_failures.push(int(m_low));
  m_failures.push(int(m_high));
  m_failures.push(pos);
  m_failures.push(int(pc));
  return true;
}

// Restores the newest frame and removes it; the caller must check the stack is not empty.
void matcher::pop_failure(size_t *pc, int *pos)
{
  *pc = size_t(m_failures.pop());
  *pos = m_failures.pop();
  unsigned high = unsigned(m_failures.pop());
  unsigned low = unsigned(m_failures.pop());
  for (unsigned k = m_slots; k-- > 0;) {
    m_iteration_start[k] = m_failures.pop();
    m_count[k] = m_failures.pop();
  }
  // Groups first started after the point was pushed were unset then.
  for (unsigned g = m_low; m_low <= m_high && g <= m_high; ++g)
    if (low > high || g < low || g > high)
      m_start[g] = m_end[g] = UNSET;
  // Counts g down from high to low, undoing the pushes in reverse order.
  for (unsigned g = high + 1; low <= high && g-- > low;) {
    m_failures.pop();
    m_end[g] = m_failures.pop();
    m_start[g] = m_failures.pop();
  }
  m_low = low;
  m_high = high;
}

// Runs the instruction at *PC; false when it fails.
bool matcher::step(size_t *pc, int *pos)
{
  // PC moves past the instruction before it runs, so jumps simply overwrite it; POS may have moved
  // even when the result is false, since the failure point restores it.
  const unsigned char *p = m_prog + *pc;
  *pc += instruction_size(p);
  switch (opcode(*p)) {
  case OP_NO_OP:
    return true;
  case OP_EXACT:
    // The count byte is p[1] and the bytes follow it; each subject byte is translated before the
    // comparison.
    for (unsigned i = 0; i < p[1]; i++, ++*pos)
      if (*pos >= m_s.stop || tr(m_s.at(*pos)) != p[2 + i])
        return false;
    return true;
  case OP_ANYCHAR: {
    if (*pos >= m_s.stop)
      return false;
    unsigned char c = tr(m_s.at(*pos));
    // Newline and NUL are refused only as the syntax bits say.
    if (c == '\n' && !(m_buf->syntax & SYNTAX_DOT_NEWLINE))
      return false;
    if (c == 0 && (m_buf->syntax & SYNTAX_DOT_NOT_NULL))
      return false;
    ++*pos;
    return true;
  }
  case OP_CHARSET:
  case OP_CHARSET_NOT:
    // The bit test is compared with whether the opcode is OP_CHARSET, so OP_CHARSET_NOT inverts
    // the map.
    if (*pos >= m_s.stop || in_map(p + 2, tr(m_s.at(*pos))) != (*p == OP_CHARSET))
      return false;
    ++*pos;
    return true;
  // The group's end is cleared so that a back-reference or a register fill treats it as unfinished
  // until its OP_STOP_MEMORY.
  case OP_START_MEMORY: {
    unsigned g = read_u16(p + 1);
    m_start[g] = *pos;
    m_end[g] = UNSET;
    if (g < m_low)
      m_low = g;
    if (g > m_high)
      m_high = g;
    return true;
  }
  case OP_STOP_MEMORY:
    m_end[read_u16(p + 1)] = *pos;
    return true;
  case OP_DUPLICATE: {
    unsigned g = read_u16(p + 1);
    // A back-reference to a group not both started and finished fails rather than matching empty.
    if (m_start[g] == UNSET || m_end[g] == UNSET)
      return false;
    for (int i = m_start[g]; i < m_end[g]; i++, ++*pos)
      if (*pos >= m_s.stop || tr(m_s.at(*pos)) != tr(m_s.at(i)))
        return false;
    return true;
  }
  // At position 0 the buffer's not_bol flag decides; elsewhere only a preceding newline counts,
  // and only with newline_anchor.
  case OP_BEGLINE:
    if (*pos == 0)
      return !m_buf->not_bol;
    return m_buf->newline_anchor && m_s.at(*pos - 1) == '\n';
  case OP_ENDLINE:
    if (*pos == m_s.stop)
      return !m_buf->not_eol;
    return m_buf->newline_anchor && m_s.at(*pos) == '\n';
  case OP_BEGBUF:
    return *pos == 0;
  case OP_ENDBUF:
    return *pos == m_s.stop;
  case OP_JUMP:
  case OP_JUMP_PAST_ALT:
    *pc = size_t(p - m_prog) + 3 + read_jump(p + 1);
    return true;
  case OP_ON_FAILURE_JUMP:
    // Only schedules the target as an alternative; execution goes on with the next instruction.
    return push_failure(size_t(p - m_prog) + 3 + read_jump(p + 1), *pos);
  // With least 2 and most 3: counts 0 and 1 must iterate, count 2 saves the exit as a failure
  // point and iterates again, count 3 jumps past the loop.
  case OP_SUCCEED_N: {
    unsigned k = read_u16(p + 3);
    unsigned least = read_u16(p + 5), most = read_u16(p + 7);
    size_t past = size_t(p - m_prog) + 3 + read_jump(p + 1);
    unsigned done = unsigned(m_count[k]);
    // Iterating before trying the exit makes the loop greedy; the exit is taken only on
    // backtracking.
    if (done >= least) {
      if (most != REPEAT_UNBOUNDED && done >= most) {
        *pc = past;
        return true;
      }
      if (!push_failure(past, *pos))
        return false;
    }
    m_count[k]++;
    m_iteration_start[k] = *pos;
    return true;
  }
  case OP_JUMP_N: {
    // The target is the loop's OP_SUCCEED_N, whose least operand sits five bytes after its opcode.
    size_t loop = size_t(p - m_prog) + 3 + read_jump(p + 1);
    unsigned k = read_u16(p + 3);
    // An optional pass that consumed nothing ends the loop, else "(a*)*"
    // would go round for ever.
    if (*pos == m_iteration_start[k] && unsigned(m_count[k]) > read_u16(m_prog + loop + 5))
      return true;
    *pc = loop;
    return true;
  }
  case OP_SET_NUMBER_AT:
    // Must run before the loop's OP_SUCCEED_N, which reads this slot's count.
    m_count[read_u16(p + 1)] = read_u16(p + 3);
    return true;
  case OP_WORDCHAR:
  case OP_NOTWORDCHAR:
    if (*pos >= m_s.stop || is_word_byte(m_s.at(*pos)) != (*p == OP_WORDCHAR))
      return false;
    ++*pos;
    return true;
  case OP_WORDBEG:
    return !word_before(*pos) && word_after(*pos);
  case OP_WORDEND:
    return word_before(*pos) && !word_after(*pos);
  case OP_WORDBOUND:
    return word_before(*pos) != word_after(*pos);
  case OP_NOTWORDBOUND:
    return word_before(*pos) == word_after(*pos);
  // Any opcode without a case here, including OP_SUCCEED, which run handles itself, trips the
  // assertion.
  default:
    VQ_ASSERT_IN(false, "regex matcher");
    return false;
  }
}

// Every path from START is explored; the longest end seen wins, and a tie keeps the first path's
// groups.
int matcher::run(int start)
{
  // Clearing the stack and group span lets one matcher be run again at each start position of a
  // search.
  m_failures.m_size = 0;
  m_low = UINT_MAX;
  m_high = 0;
  for (unsigned g = 0; g < m_groups; ++g)
    m_start[g] = m_end[g] = UNSET;
  int best = UNSET;
  size_t pc = 0;
  int pos = start;
  for (;;) {
    bool ok;
    if (m_prog[pc] == OP_SUCCEED) {
      bool longer = pos > best;
      if (longer) {
        best = pos;
        memcpy(m_best_start, m_start, m_groups * sizeof(int));
        memcpy(m_best_end, m_end, m_groups * sizeof(int));
      }
      // Nothing can be longer than a match that reaches the end.
      if (pos == m_s.stop)
        break;
      // Treating a success as a failure forces backtracking to look for a longer match.
      ok = false;
    } else {
      ok = step(&pc, &pos);
      // Exhaustion is checked apart from the result, because a failed push and a failed match both
      // return false.
      if (m_exhausted)
        return -2;
    }
    if (ok)
      continue;
    // An empty stack means every alternative has been tried.
    if (m_failures.m_size == 0)
      break;
    pop_failure(&pc, &pos);
  }
  if (best == UNSET)
    return -1;
  // The registers take the groups from the best match, not those of the last path explored.
  memcpy(m_start, m_best_start, m_groups * sizeof(int));
  memcpy(m_end, m_best_end, m_groups * sizeof(int));
  m_start[0] = start;
  m_end[0] = best;
  return best;
}

// Registers handed out when the caller's are still unallocated.
constexpr unsigned DEFAULT_REGISTER_COUNT = 30;

// Nothing is written without REGS or when the buffer has no_sub set.
void fill_registers(re_pattern_buffer *buf, re_registers *regs, const matcher &m)
{
  if (!regs || buf->no_sub)
    return;
  unsigned need = unsigned(buf->re_nsub) + 1;
  // Unallocated registers get at least DEFAULT_REGISTER_COUNT entries and become reallocated;
  // reallocated ones grow only when too few; any other mode keeps the caller's arrays as they are.
  if (buf->regs_allocated == REGS_ARE_UNALLOCATED) {
    regs->num_regs = need > DEFAULT_REGISTER_COUNT ? need : DEFAULT_REGISTER_COUNT;
    regs->start = static_cast<regoff_t *>(alloc_or_die(regs->num_regs * sizeof(regoff_t)));
    regs->end = static_cast<regoff_t *>(alloc_or_die(regs->num_regs * sizeof(regoff_t)));
    buf->regs_allocated = REGS_ARE_REALLOCATED;
  } else if (buf->regs_allocated == REGS_ARE_REALLOCATED && regs->num_regs < need) {
    regs->num_regs = need;
    regs->start = static_cast<regoff_t *>(realloc_or_die(regs->start, need * sizeof(regoff_t)));
    regs->end = static_cast<regoff_t *>(realloc_or_die(regs->end, need * sizeof(regoff_t)));
  }
  // Entries past the pattern's groups, and groups that did not finish, are set to -1.
  for (unsigned i = 0; i < regs->num_regs; i++) {
    bool set = i < need && m.group_start(i) != UNSET && m.group_end(i) != UNSET;
    regs->start[i] = set ? m.group_start(i) : UNSET;
    regs->end[i] = set ? m.group_end(i) : UNSET;
  }
}

// A negative or too large STOP means the whole subject: sizes 3 and 4 with stop -1 give stop 7.
subject make_subject(const char *string1, int size1, const char *string2, int size2, int stop)
{
  int total = size1 + size2;
  if (stop < 0 || stop > total)
    stop = total;
  return {reinterpret_cast<const unsigned char *>(string1), size1,
          reinterpret_cast<const unsigned char *>(string2), size2, stop};
}

// A program that can only match at the very start of the subject.
bool anchored_at_start(const re_pattern_buffer *buf)
{
  // OP_BEGLINE counts only without newline_anchor, since otherwise it can match after any newline.
  return buf->used > 0 &&
         (buf->buffer[0] == OP_BEGBUF || (buf->buffer[0] == OP_BEGLINE && !buf->newline_anchor));
}

}  // namespace

// Reads the locale once; later locale changes are not seen.
void init_word_table()
{
  if (word_table_ready)
    return;
  for (int c = 0; c < 256; c++)
    word_table[c] = isalnum(c) || c == '_';
  word_table_ready = true;
}

bool is_word_byte(unsigned char c)
{
  return word_table[c];
}

// Tries start positions from START, moving RANGE steps forward (or backward when negative), and
// returns the first position with a match, -1 for none, -2 on exhaustion.
int search_2(re_pattern_buffer *buf, const char *string1, int size1, const char *string2,
             int size2, int start, int range, re_registers *regs, int stop)
{
  int total = size1 + size2;
  if (start < 0 || start > total)
    return -1;
  // RANGE is clamped to the subject: start 2, range 10 and total 7 give range 5, so starts 2 to 7
  // are tried.
  if (start + range > total)
    range = total - start;
  else if (start + range < 0)
    range = -start;
  // An anchored pattern can match only at 0, so a forward search from a later start fails at once
  // and one from 0 tries 0 only.
  if (range > 0 && anchored_at_start(buf)) {
    if (start > 0)
      return -1;
    range = 0;
  }
  if (buf->fastmap && !buf->fastmap_accurate && re_compile_fastmap(buf) == -2)
    return -2;
  subject s = make_subject(string1, size1, string2, size2, stop);
  // The fastmap is used only when accurate and when no empty match is possible, since an empty
  // match may start before any byte.
  bool skip = buf->fastmap && buf->fastmap_accurate && !buf->can_be_null;
  matcher m(buf, s);
  for (;;) {
    bool candidate = true;
    if (skip) {
      // At or past `stop` no byte exists, so with skipping on such a position is never a
      // candidate.
      unsigned char c = start < s.stop ? s.at(start) : 0;
      if (buf->translate)
        c = buf->translate[c];
      candidate = start < s.stop && buf->fastmap[c];
    }
    if (candidate) {
      int end = m.run(start);
      if (end == -2)
        return -2;
      if (end >= 0) {
        fill_registers(buf, regs, m);
        return start;
      }
    }
    if (range == 0)
      return -1;
    if (range > 0)
      range--, start++;
    else
      range++, start--;
  }
}

// Tries START only and returns the match length rather than its end.
int match_2(re_pattern_buffer *buf, const char *string1, int size1, const char *string2,
            int size2, int start, re_registers *regs, int stop)
{
  subject s = make_subject(string1, size1, string2, size2, stop);
  if (start < 0 || start > s.stop)
    return -1;
  matcher m(buf, s);
  int end = m.run(start);
  if (end < 0)
    return end;
  fill_registers(buf, regs, m);
  return end - start;
}

}  // namespace regex_impl

using namespace regex_impl;

// Walks every path from the program's start up to its first consuming instruction and marks the
// bytes that could begin it; sets can_be_null when a path reaches OP_SUCCEED, and returns -2 when
// the branch stack may not grow.
int re_compile_fastmap(re_pattern_buffer *buf)
{
  char *fastmap = buf->fastmap;
  if (!fastmap)
    return 0;
  memset(fastmap, 0, 256);
  buf->can_be_null = 0;
  const unsigned char *prog = buf->buffer;
  // Each instruction is walked at most once, which ends cycles from backward jumps; a path meeting
  // a visited instruction stops there.
  unsigned char *visited = static_cast<unsigned char *>(calloc_or_die(buf->used + 1, 1));
  auto mark = [&](unsigned c) { fastmap[buf->translate ? buf->translate[c] : c] = 1; };
  int_stack pending;
  size_t pc = 0;
  int result = 0;
  for (;;) {
    // Running off the program's end also ends a path.
    bool path_ends = pc >= buf->used || visited[pc];
    if (!path_ends) {
      visited[pc] = 1;
      const unsigned char *p = prog + pc;
      pc += instruction_size(p);
      switch (opcode(*p)) {
      case OP_SUCCEED:
        // The program can succeed without consuming a byte.
        buf->can_be_null = 1;
        path_ends = true;
        break;
      case OP_EXACT:
        // Only the first of the bytes can begin the match.
        fastmap[p[2]] = 1;
        path_ends = true;
        break;
      case OP_ANYCHAR:
        for (unsigned c = 0; c < 256; c++)
          if (!(c == '\n' && !(buf->syntax & SYNTAX_DOT_NEWLINE)) && !(c == 0 && (buf->syntax & SYNTAX_DOT_NOT_NULL)))
            fastmap[c] = 1;
        path_ends = true;
        break;
      case OP_CHARSET:
      case OP_CHARSET_NOT:
        for (unsigned c = 0; c < 256; c++)
          if (in_map(p + 2, c) == (*p == OP_CHARSET))
            fastmap[c] = 1;
        path_ends = true;
        break;
      case OP_WORDCHAR:
      case OP_NOTWORDCHAR:
        for (unsigned c = 0; c < 256; c++)
          if (is_word_byte(c) == (*p == OP_WORDCHAR))
            mark(c);
        path_ends = true;
        break;
      case OP_DUPLICATE:
        // A back-reference may match anything, including nothing.
        memset(fastmap, 1, 256);
        buf->can_be_null = 1;
        free(visited);
        buf->fastmap_accurate = 1;
        return 0;
      case OP_JUMP:
      case OP_JUMP_PAST_ALT:
        // An unconditional jump continues the same path at its target.
        pc = size_t(p - prog) + 3 + read_jump(p + 1);
        break;
      case OP_ON_FAILURE_JUMP:
      case OP_SUCCEED_N:
        // The branch target is another path; a loop that must run once has none.
        if (*p == OP_SUCCEED_N && read_u16(p + 5) != 0)
          break;
        // The target is walked later from the pending stack, after the fall-through path ends.
        if (!pending.reserve(1))
          result = -2;
        else
          pending.push(int(size_t(p - prog) + 3 + read_jump(p + 1)));
        break;
      default:
        // Everything else consumes nothing: the path goes on.
        break;
      }
      if (result)
        break;
    }
    // Each finished path resumes the most recently saved branch.
    if (path_ends) {
      if (pending.m_size == 0)
        break;
      pc = size_t(pending.pop());
    }
  }
  free(visited);
  // A failed build leaves fastmap_accurate unset, so search_2 will not skip on it.
  if (result == 0)
    buf->fastmap_accurate = 1;
  return result;
}

}  // namespace vorq
