// A self-contained regular-expression engine: the POSIX calls (regcomp,
// regexec, regerror, regfree) and the older pattern-buffer calls
// (re_compile_pattern, re_search, re_match ...). The driver's version checks
// use it. Every name lives in namespace vorq, so the C library's own regex
// calls, which other code in the same program may use, stay untouched.
#pragma once

// The C library's header defines the flag names below as macros.
#ifdef REG_EXTENDED
#error "util/regex.h cannot be used together with the C library's <regex.h>"
#endif

#include <cstddef>
#include <cstdint>

namespace vorq {

typedef int32_t regoff_t;
typedef unsigned long reg_syntax_t;

// Syntax bits: which characters are operators and in which context.
enum : reg_syntax_t {
  SYNTAX_BK_PLUS_QM = 0x2,            // "\+" and "\?" are operators, "+" "?" ordinary
  SYNTAX_CHAR_CLASSES = 0x4,          // "[:alpha:]" and friends inside lists
  SYNTAX_CONTEXT_INDEP_ANCHORS = 0x8, // "^" and "$" are anchors anywhere
  SYNTAX_CONTEXT_INDEP_OPS = 0x10,    // "*" "+" "?" "{" are operators anywhere
  SYNTAX_CONTEXT_INVALID_OPS = 0x20,  // ... and an error with nothing before them
  SYNTAX_DOT_NEWLINE = 0x40,          // "." matches a newline
  SYNTAX_DOT_NOT_NULL = 0x80,         // "." does not match NUL
  SYNTAX_HAT_LISTS_NOT_NEWLINE = 0x100,  // "[^...]" never matches a newline
  SYNTAX_INTERVALS = 0x200,
  SYNTAX_NEWLINE_ALT = 0x800,         // a newline separates alternatives
  SYNTAX_NO_BK_BRACES = 0x1000,
  SYNTAX_NO_BK_PARENS = 0x2000,
  SYNTAX_NO_BK_VBAR = 0x8000,
  SYNTAX_NO_EMPTY_RANGES = 0x10000,   // "z-a" is an error, not an empty range
  SYNTAX_UNMATCHED_RIGHT_PAREN_ORD = 0x20000,
  SYNTAX_INVALID_INTERVAL_ORD = 0x200000,  // a malformed "{" is an ordinary character
  SYNTAX_POSIX_BASIC = 0x102C6,
  SYNTAX_POSIX_EXTENDED = 0x3B2FC,
};

enum : int { REG_EXTENDED = 1, REG_ICASE = 2, REG_NEWLINE = 4, REG_NOSUB = 8 };
enum : int { REG_NOTBOL = 1, REG_NOTEOL = 2 };

enum reg_errcode_t : int {
  REG_NOERROR = 0,
  REG_NOMATCH,
  REG_BADPAT,
  REG_ECOLLATE,
  REG_ECTYPE,
  REG_EESCAPE,
  REG_ESUBREG,
  REG_EBRACK,
  REG_EPAREN,
  REG_EBRACE,
  REG_BADBR,
  REG_ERANGE,
  REG_ESPACE,
  REG_BADRPT,
  REG_EEND,
  REG_ESIZE,
  REG_ERPAREN,
};

// How the pattern-buffer calls treat a caller's `re_registers`.
enum regs_allocation : unsigned { REGS_ARE_UNALLOCATED = 0, REGS_ARE_REALLOCATED = 1, REGS_ARE_FIXED = 2 };

struct re_pattern_buffer {
  unsigned char *buffer;  // the compiled program, owned
  size_t allocated;
  size_t used;
  reg_syntax_t syntax;
  char *fastmap;             // 256 possible first bytes, or null; owned
  unsigned char *translate;  // byte-to-byte map applied to pattern and subject, or null; owned
  size_t re_nsub;            // parenthesised groups
  unsigned can_be_null : 1;  // the pattern can match the empty string
  unsigned regs_allocated : 2;
  unsigned fastmap_accurate : 1;
  unsigned no_sub : 1;
  unsigned not_bol : 1;
  unsigned not_eol : 1;
  unsigned newline_anchor : 1;
};
typedef re_pattern_buffer regex_t;

struct regmatch_t {
  regoff_t rm_so;
  regoff_t rm_eo;
};

struct re_registers {
  unsigned num_regs;
  regoff_t *start;
  regoff_t *end;
};

// The syntax that re_compile_pattern and re_comp use.
extern reg_syntax_t re_syntax_options;
// How many failure points a match may keep before it gives up.
extern int re_max_failures;

int regcomp(regex_t *preg, const char *pattern, int cflags);
// 0 on a match, REG_NOMATCH, or REG_ESPACE when the matcher ran out of room
// (a pattern too costly for the subject, which is not a "no match").
int regexec(const regex_t *preg, const char *string, size_t nmatch, regmatch_t pmatch[], int eflags);
// The message length + 1; at most SIZE bytes, NUL included, are written.
size_t regerror(int errcode, const regex_t *preg, char *errbuf, size_t errbuf_size);
void regfree(regex_t *preg);

reg_syntax_t re_set_syntax(reg_syntax_t syntax);
// Null, or the message of the compile error.
const char *re_compile_pattern(const char *pattern, size_t length, re_pattern_buffer *buffer);
// 0, or -2 when the pending branches outgrew their stack.
int re_compile_fastmap(re_pattern_buffer *buffer);
// The position of the first match, -1 when there is none, -2 on an internal failure.
int re_search(re_pattern_buffer *buffer, const char *string, int size, int start, int range,
              re_registers *regs);
int re_search_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
                int size2, int start, int range, re_registers *regs, int stop);
// The length of the match at START, -1 when there is none, -2 on an internal failure.
int re_match(re_pattern_buffer *buffer, const char *string, int size, int start, re_registers *regs);
int re_match_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
               int size2, int start, re_registers *regs, int stop);
void re_set_registers(re_pattern_buffer *buffer, re_registers *regs, unsigned num_regs,
                      regoff_t *starts, regoff_t *ends);
const char *re_comp(const char *pattern);
int re_exec(const char *text);

}  // namespace vorq
