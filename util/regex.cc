// The public calls of the regular-expression engine: the POSIX interface and
// the older pattern-buffer interface, on top of the compiler and matcher.
#include "util/regex-internal.h"

#include "util/alloc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vorq {

using namespace regex_impl;

// A namespace-scope object, so it starts at zero: until re_set_syntax is called,
// re_compile_pattern and re_comp compile with no syntax bits set.
reg_syntax_t re_syntax_options;

namespace {

// Indexed directly by a reg_errcode_t value, so the order must follow the enum from REG_NOERROR at
// 0 to REG_ERPAREN last.
const char *const error_texts[] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};
constexpr size_t ERROR_TEXT_COUNT = sizeof error_texts / sizeof error_texts[0];
// Seventeen texts for codes 0 through REG_ERPAREN; adding a code or a text without the other stops
// the build.
static_assert(ERROR_TEXT_COUNT == REG_ERPAREN + 1, "one text per error code");

constexpr size_t FASTMAP_SIZE = 256;
// The first program buffer of re_comp.
constexpr size_t RE_COMP_BUFFER_SIZE = 200;

// Shared by re_comp and re_exec: the program buffer is allocated on the first re_comp and reused
// by every later one.
re_pattern_buffer re_comp_buffer;
// Whether the most recent re_comp compile succeeded; re_comp(nullptr) reports on it.
bool re_comp_compiled;

}  // namespace

int regcomp(regex_t *preg, const char *pattern, int cflags)
{
  reg_syntax_t syntax = (cflags & REG_EXTENDED) ? SYNTAX_POSIX_EXTENDED : SYNTAX_POSIX_BASIC;
  preg->buffer = nullptr;
  preg->allocated = 0;
  preg->used = 0;
  // Allocated before compiling so that re_compile_fastmap can fill it afterwards.
  preg->fastmap = static_cast<char *>(alloc_or_die(FASTMAP_SIZE));
  preg->translate = nullptr;
  if (cflags & REG_ICASE) {
    // Each uppercase byte maps to its lowercase form and every other byte to itself, for example
    // 65 ('A') to 97 ('a').
    preg->translate = static_cast<unsigned char *>(alloc_or_die(256));
    for (int c = 0; c < 256; c++)
      preg->translate[c] = isupper(c) ? tolower(c) : c;
  }
  // '.' and '[^...]' stop matching a newline; newline_anchor is 1 here and 0 otherwise, whereas
  // re_compile_pattern always sets it to 1.
  if (cflags & REG_NEWLINE) {
    syntax &= ~reg_syntax_t(SYNTAX_DOT_NEWLINE);
    syntax |= SYNTAX_HAT_LISTS_NOT_NEWLINE;
    preg->newline_anchor = 1;
  } else {
    preg->newline_anchor = 0;
  }
  preg->no_sub = (cflags & REG_NOSUB) != 0;
  preg->not_bol = preg->not_eol = 0;
  preg->regs_allocated = REGS_ARE_UNALLOCATED;
  // The length comes from strlen, so the pattern ends at its first NUL.
  reg_errcode_t err = compile_pattern(pattern, strlen(pattern), syntax, preg);
  // Only the old interface distinguishes an unmatched close of group.
  if (err == REG_ERPAREN)
    err = REG_EPAREN;
  if (err == REG_NOERROR) {
    // A fastmap failure does not fail the compile: only the fastmap is dropped, and its pointer is
    // nulled so regfree does not free it again.
    if (re_compile_fastmap(preg) == -2) {
      free(preg->fastmap);
      preg->fastmap = nullptr;
    }
  } else {
    // On failure the fastmap, translate table and any program are released and their pointers
    // nulled, so a later regfree is harmless.
    regfree(preg);
  }
  return err;
}

int regexec(const regex_t *preg, const char *string, size_t nmatch, regmatch_t pmatch[], int eflags)
{
  // The eflags go into a copy so the caller's const buffer stays unchanged; the copy shares its
  // owned pointers, which are not freed here.
  re_pattern_buffer private_copy = *preg;
  private_copy.not_bol = (eflags & REG_NOTBOL) != 0;
  private_copy.not_eol = (eflags & REG_NOTEOL) != 0;
  private_copy.regs_allocated = REGS_ARE_FIXED;
  // With REG_NOSUB or nmatch 0, no registers are passed and pmatch is never written.
  bool want_offsets = !preg->no_sub && nmatch > 0;
  re_registers regs = {};
  if (want_offsets) {
    regs.num_regs = unsigned(nmatch);
    regs.start = static_cast<regoff_t *>(alloc_or_die(nmatch * sizeof(regoff_t)));
    regs.end = static_cast<regoff_t *>(alloc_or_die(nmatch * sizeof(regoff_t)));
  }
  // The whole string is searched: an empty first string, start 0, and range and stop at its
  // length.
  int length = int(strlen(string));
  int found = search_2(&private_copy, nullptr, 0, string, length, 0, length,
                       want_offsets ? &regs : nullptr, length);
  // Offsets are copied only on a match; otherwise pmatch keeps what it held.
  if (found >= 0 && want_offsets)
    for (size_t i = 0; i < nmatch; i++) {
      pmatch[i].rm_so = regs.start[i];
      pmatch[i].rm_eo = regs.end[i];
    }
  free(regs.start);
  free(regs.end);
  if (found >= 0)
    return REG_NOERROR;
  // The matcher giving up is not an answer about the subject.
  return found == -2 ? REG_ESPACE : REG_NOMATCH;
}

size_t regerror(int errcode, const regex_t *preg, char *errbuf, size_t errbuf_size)
{
  (void)preg;
  // The unsigned cast turns a negative code into a huge value, so one comparison rejects negatives
  // and codes past the table.
  if (unsigned(errcode) >= ERROR_TEXT_COUNT)
    abort();
  const char *text = error_texts[errcode];
  size_t size = strlen(text) + 1;
  if (errbuf_size != 0) {
    // "No match" needs 9 bytes, so a 4-byte buffer gets "No " and a NUL while 9 is still returned,
    // letting the caller see the cut; a zero size writes nothing.
    size_t n = size <= errbuf_size ? size : errbuf_size;
    memcpy(errbuf, text, n - 1);
    errbuf[n - 1] = '\0';
  }
  return size;
}

void regfree(regex_t *preg)
{
  // Each pointer is nulled after freeing, so calling regfree twice is harmless.
  free(preg->buffer);
  preg->buffer = nullptr;
  preg->allocated = 0;
  preg->used = 0;
  free(preg->fastmap);
  preg->fastmap = nullptr;
  preg->fastmap_accurate = 0;
  free(preg->translate);
  preg->translate = nullptr;
}

reg_syntax_t re_set_syntax(reg_syntax_t syntax)
{
  reg_syntax_t old = re_syntax_options;
  re_syntax_options = syntax;
  return old;
}

const char *re_compile_pattern(const char *pattern, size_t length, re_pattern_buffer *buffer)
{
  buffer->regs_allocated = REGS_ARE_UNALLOCATED;
  buffer->no_sub = 0;
  buffer->newline_anchor = 1;
  reg_errcode_t err = compile_pattern(pattern, length, re_syntax_options, buffer);
  // REG_NOERROR is 0, so success gives null; REG_ERPAREN keeps its own text here, unlike in
  // regcomp.
  return err ? error_texts[err] : nullptr;
}

int re_search(re_pattern_buffer *buffer, const char *string, int size, int start, int range,
              re_registers *regs)
{
  // The single string becomes the second of the pair, with an empty first one and the stop at its
  // end.
  return search_2(buffer, nullptr, 0, string, size, start, range, regs, size);
}

int re_search_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
                int size2, int start, int range, re_registers *regs, int stop)
{
  return search_2(buffer, string1, size1, string2, size2, start, range, regs, stop);
}

int re_match(re_pattern_buffer *buffer, const char *string, int size, int start, re_registers *regs)
{
  return match_2(buffer, nullptr, 0, string, size, start, regs, size);
}

int re_match_2(re_pattern_buffer *buffer, const char *string1, int size1, const char *string2,
               int size2, int start, re_registers *regs, int stop)
{
  return match_2(buffer, string1, size1, string2, size2, start, regs, stop);
}

void re_set_registers(re_pattern_buffer *buffer, re_registers *regs, unsigned num_regs,
                      regoff_t *starts, regoff_t *ends)
{
  // A nonzero count installs the caller's arrays and marks them REGS_ARE_REALLOCATED; zero empties
  // the registers and marks them unallocated.
  if (num_regs) {
    buffer->regs_allocated = REGS_ARE_REALLOCATED;
    regs->num_regs = num_regs;
    regs->start = starts;
    regs->end = ends;
  } else {
    buffer->regs_allocated = REGS_ARE_UNALLOCATED;
    regs->num_regs = 0;
    regs->start = regs->end = nullptr;
  }
}

const char *re_comp(const char *pattern)
{
  // A null pattern only asks whether the last re_comp succeeded: null if so, otherwise a message.
  if (!pattern)
    return re_comp_compiled ? nullptr : "No previous regular expression";
  if (!re_comp_buffer.buffer) {
    re_comp_buffer.buffer = static_cast<unsigned char *>(alloc_or_die(RE_COMP_BUFFER_SIZE));
    re_comp_buffer.allocated = RE_COMP_BUFFER_SIZE;
    re_comp_buffer.fastmap = static_cast<char *>(alloc_or_die(FASTMAP_SIZE));
  }
  re_comp_buffer.newline_anchor = 1;
  re_comp_buffer.no_sub = 0;
  reg_errcode_t err = compile_pattern(pattern, strlen(pattern), re_syntax_options, &re_comp_buffer);
  // A failed compile clears the flag, so a following re_comp(nullptr) reports no previous
  // expression.
  re_comp_compiled = err == REG_NOERROR;
  return err ? error_texts[err] : nullptr;
}

int re_exec(const char *text)
{
  int length = int(strlen(text));
  // 1 when the text matches anywhere; 0 for no match and also for an internal failure (-2).
  return search_2(&re_comp_buffer, nullptr, 0, text, length, 0, length, nullptr, length) >= 0;
}

}  // namespace vorq
