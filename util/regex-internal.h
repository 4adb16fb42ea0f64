// The parts of the regular-expression engine that its compiler, its matcher
// and its public calls share: the instruction set of compiled programs and
// the entry points between the three files. Not for other modules.
#pragma once

#include "util/regex.h"

#include <cstddef>
#include <cstdint>

namespace vorq {
namespace regex_impl {

// Each instruction is an opcode byte and its operands. Jump operands are
// signed 16-bit numbers, low byte first, relative to the end of the opcode
// and that operand (three bytes from the opcode).
enum opcode : unsigned char {
  OP_NO_OP = 0,
  OP_SUCCEED,             // end of the program
  OP_EXACT,               // count byte, then that many bytes
  OP_ANYCHAR,
  OP_CHARSET,             // length byte (32), then a 256-bit map
  OP_CHARSET_NOT,
  OP_START_MEMORY,        // group (u16), inner groups (u16)
  OP_STOP_MEMORY,         // group (u16), inner groups (u16)
  OP_DUPLICATE,           // group (u16): a back-reference
  OP_BEGLINE,
  OP_ENDLINE,
  OP_BEGBUF,
  OP_ENDBUF,
  OP_JUMP,
  OP_JUMP_PAST_ALT,
  OP_ON_FAILURE_JUMP,     // pushes a failure point at the target
  OP_ON_FAILURE_KEEP_STRING_JUMP,
  OP_POP_FAILURE_JUMP,
  OP_MAYBE_POP_JUMP,
  OP_DUMMY_FAILURE_JUMP,
  OP_PUSH_DUMMY_FAILURE,
  OP_SUCCEED_N,           // jump past the loop, slot, least, most (all u16)
  OP_JUMP_N,              // jump back to the OP_SUCCEED_N, slot (u16)
  OP_SET_NUMBER_AT,       // slot, value (u16): starts a loop's count
  OP_WORDCHAR,
  OP_NOTWORDCHAR,
  OP_WORDBEG,
  OP_WORDEND,
  OP_WORDBOUND,
  OP_NOTWORDBOUND,
};

// The "most" operand of an unbounded repetition.
constexpr unsigned REPEAT_UNBOUNDED = 0xffff;
// The largest bound an interval may give.
constexpr unsigned REPEAT_MAX_BOUND = 32767;
// The largest program the compiler will build.
constexpr size_t PROGRAM_MAX_SIZE = 65536;
constexpr int FAILURE_ENTRIES_PER_POINT_LIMIT = 19;

inline unsigned read_u16(const unsigned char *p)
{
  return p[0] | (unsigned(p[1]) << 8);
}
inline int read_jump(const unsigned char *p)
{
  return int16_t(uint16_t(read_u16(p)));
}

// The size of the instruction at P.
size_t instruction_size(const unsigned char *p);

// Compiles SIZE bytes of PATTERN with SYNTAX into BUFFER, whose translate
// table and flags are already set.
reg_errcode_t compile_pattern(const char *pattern, size_t size, reg_syntax_t syntax,
                              re_pattern_buffer *buffer);

// Whether C counts as a word character (the locale's alphanumerics and "_").
bool is_word_byte(unsigned char c);
void init_word_table();

// Searches or matches, filling REGS per the buffer's allocation mode.
int search_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
             int size2, int start, int range, re_registers *regs, int stop);
int match_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
            int size2, int start, re_registers *regs, int stop);

}  // namespace regex_impl
}  // namespace vorq
