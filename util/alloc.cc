/*
 * Wraps the C allocator so that each request either succeeds or ends the process through
 * alloc_failed, and builds copying, printf-style and concatenating string helpers on those
 * wrappers. exit_with_cleanup is the exit path for these failures: it flushes held stderr text,
 * runs the optional hook, then exits. vasprintf_or_die sizes its block with vprintf_size_bound,
 * which takes the larger of a pessimistic walk of the format and a measured vsnprintf length, then
 * formats once into that block. concat_strings measures the null-terminated list on a va_list
 * copy, then copies with the original list.
 */
#include "util/alloc.h"

#include "util/check.h"
#include "util/stderr-hold.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Stays the empty text until set_alloc_program_name is called; only the pointer is kept, so the
// name must outlive any later allocation failure.
static const char *alloc_program_name = "";
void (*exit_cleanup_hook)(void) = nullptr;
// Must point at room for the longest concat_into_shared_buffer result plus its NUL; nothing in
// this file allocates it.
char *concat_shared_buffer = nullptr;

void set_alloc_program_name(const char *name)
{
  alloc_program_name = name;
}

void exit_with_cleanup(int status)
{
  // Held stderr text is written out first, so it comes before anything the hook prints and before
  // the process ends.
  flush_held_stderr();
  if (exit_cleanup_hook)
    exit_cleanup_hook();
  exit(status);
}

void alloc_failed(size_t size)
{
  flush_held_stderr();
  // With the name "cc1" and size 64 this prints "cc1: out of memory allocating 64 bytes"; with no
  // name it starts at "out of memory".
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes\n", alloc_program_name,
          *alloc_program_name ? ": " : "", (unsigned long)size);
  exit_with_cleanup(1);
}

void *alloc_or_die(size_t size)
{
  // A zero size becomes 1 so that a successful malloc always returns a block, and a null result
  // can only mean failure.
  if (size == 0)
    size = 1;
  void *block = malloc(size);
  if (!block)
    alloc_failed(size);
  return block;
}

void *calloc_or_die(size_t count, size_t size)
{
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = calloc(count, size);
  if (!block)
    alloc_failed(count * size);
  return block;
}

void *realloc_or_die(void *block, size_t size)
{
  if (size == 0)
    size = 1;
  // A null block goes straight to malloc rather than relying on realloc's handling of null.
  void *result = block ? realloc(block, size) : malloc(size);
  if (!result)
    alloc_failed(size);
  return result;
}

void *memdup_or_die(const void *src, size_t copy_len, size_t alloc_size)
{
  char *block = (char *)alloc_or_die(alloc_size);
  memcpy(block, src, copy_len);
  // copy_len must not exceed alloc_size, since memcpy writes copy_len bytes into the new block.
  if (alloc_size > copy_len)
    memset(block + copy_len, 0, alloc_size - copy_len);
  return block;
}

char *strdup_or_die(const char *text)
{
  size_t len = strlen(text) + 1;
  return (char *)memcpy(alloc_or_die(len), text, len);
}

char *strndup_or_die(const char *text, size_t limit)
{
  // strnlen stops at the limit, so the text need not be terminated within it: "hello" with limit 3
  // copies "hel" and adds the NUL.
  size_t len = strnlen(text, limit);
  char *copy = (char *)alloc_or_die(len + 1);
  memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

const char *errno_text(int errnum)
{
  // Large enough for the fallback text of any int.
  static char fallback[48];
  // strerrordesc_np yields null for a number with no description, which falls through to the
  // numbered text.
  if (const char *text = strerrordesc_np(errnum))
    return text;
  snprintf(fallback, sizeof fallback, "undocumented error #%d", errnum);
  return fallback;
}

// Walks the format in step with the arguments, taking each by the type the
// conversion gives it, and adds a generous allowance per directive.
static uint64_t walk_size_bound(const char *p, va_list args)
{
  // Literal text counts once and each directive's own characters are counted too. For "%5.2f" the
  // total runs 6 (length plus NUL), 11 after width 5, 13 after precision 2, 43 after the flat
  // allowance, and 351 after the double allowance.
  uint64_t total = strlen(p) + 1;
  while (*p)
    {
      if (*p++ != '%')
        continue;
      while (*p && strchr("-+ #0'", *p))
        p++;
      if (*p == '*')
        {
          p++;
          // A negative width from the argument means left justification, so only its magnitude
          // adds to the bound.
          long w = va_arg(args, int);
          total += (uint64_t)labs(w);
        }
      else
        total += strtoul(p, (char **)&p, 10);
      // A precision also limits how much of a text is read, so a text need
      // not be NUL-terminated within it.
      long precision = -1;
      if (*p == '.')
        {
          p++;
          if (*p == '*')
            {
              p++;
              // A negative precision from the argument stays negative, so the string cases below
              // treat it as absent while its magnitude still adds to the bound.
              precision = va_arg(args, int);
              total += (uint64_t)labs(precision);
            }
          else
            {
              precision = (long)strtoul(p, (char **)&p, 10);
              total += (uint64_t)precision;
            }
        }
      // Length: 'l' counts (1 long, 2 long long), 'L' marks long double,
      // the others name their own integer type.
      int longs = 0;
      bool long_double = false, size_like = false;
      // Any number of 'h' is skipped, and 'q' reads like 'L' but also counts as two longs, so
      // "%qd" takes a long long.
      for (;; p++)
        {
          if (*p == 'h')
            continue;
          if (*p == 'l')
            longs++;
          else if (*p == 'L' || *p == 'q')
            long_double = true, longs = 2;
          else if (*p == 'z' || *p == 't' || *p == 'j')
            size_like = true;
          else
            break;
        }
      // A flat 30 bytes per directive, on top of width and precision, for the converted characters
      // themselves.
      total += 30;
      // A format that ends after flags or length letters has no conversion left to read an
      // argument for.
      if (!*p)
        break;
      switch (*p++)
        {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
          // Each of z, t and j takes its argument as intmax_t.
          if (size_like)
            (void)va_arg(args, intmax_t);
          else if (longs >= 2)
            (void)va_arg(args, long long);
          else if (longs == 1)
            (void)va_arg(args, long);
          else
            (void)va_arg(args, int);
          break;
        case 'c':
          if (longs)
            (void)va_arg(args, wint_t);
          else
            (void)va_arg(args, int);
          break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
          if (long_double)
            {
              (void)va_arg(args, long double);
              total += 4932;
            }
          else
            {
              (void)va_arg(args, double);
              total += 308;
            }
          break;
        case 's':
          if (longs)
            {
              const wchar_t *ws = va_arg(args, const wchar_t *);
              if (ws)
                total += (precision >= 0 ? wcsnlen(ws, precision) : wcslen(ws)) * MB_LEN_MAX;
            }
          else
            {
              const char *s = va_arg(args, const char *);
              if (s)
                total += precision >= 0 ? strnlen(s, precision) : strlen(s);
            }
          break;
        case 'p': case 'n':
          (void)va_arg(args, void *);
          break;
        case 'm':
          // %m prints the text for errno as it is at formatting time, measured here through the
          // same lookup.
          total += strlen(errno_text(errno));
          break;
        case '%':
          break;
        default:
          // A conversion this walk does not know: its argument types are
          // unknown, so the walk cannot go on in step.
          return total;
        }
    }
  return total;
}

size_t vprintf_size_bound(const char *format, va_list args)
{
  va_list walk, measure;
  // A va_list cannot be rewound, so the walk and the measurement each consume their own copy of
  // args.
  va_copy(walk, args);
  uint64_t bound = walk_size_bound(format, walk);
  va_end(walk);
  // The walk over-estimates every conversion it knows; measuring as well keeps
  // the bound sound for the ones it does not.
  va_copy(measure, args);
  // With a null buffer and size 0, vsnprintf returns the length it would write without the NUL, or
  // a negative value on error, in which case the walk's bound stands alone.
  int exact = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (exact >= 0 && (uint64_t)exact + 1 > bound)
    bound = (uint64_t)exact + 1;
  return bound > SIZE_MAX ? SIZE_MAX : (size_t)bound;
}

char *asprintf_or_die(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *text = vasprintf_or_die(format, args);
  va_end(args);
  return text;
}

char *vasprintf_or_die(const char *format, va_list args)
{
  va_list sizing, writing;
  va_copy(sizing, args);
  // args is read three times in all, by the walk, the measurement and the writing, each through
  // its own copy.
  size_t bound = vprintf_size_bound(format, sizing);
  va_end(sizing);
  char *text = (char *)alloc_or_die(bound);
  va_copy(writing, args);
  int written = vsnprintf(text, bound, format, writing);
  va_end(writing);
  // A result shorter than the bound means the text was written in full and NUL-terminated.
  VQ_ASSERT(written >= 0 && (size_t)written < bound);
  return text;
}

static size_t vconcat_length(const char *first, va_list args)
{
  size_t length = 0;
  // The loop stops at the first null pointer, so a null first text gives length 0.
  for (const char *arg = first; arg; arg = va_arg(args, const char *))
    length += strlen(arg);
  return length;
}

static char *vconcat_copy(char *dest, const char *first, va_list args)
{
  char *end = dest;
  for (const char *arg = first; arg; arg = va_arg(args, const char *))
    {
      size_t length = strlen(arg);
      memcpy(end, arg, length);
      end += length;
    }
  *end = '\0';
  return dest;
}

size_t concat_length(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  return length;
}

char *concat_into(char *dest, const char *first, ...)
{
  va_list args;
  va_start(args, first);
  vconcat_copy(dest, first, args);
  va_end(args);
  return dest;
}

char *concat_into_shared_buffer(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  vconcat_copy(concat_shared_buffer, first, args);
  va_end(args);
  return concat_shared_buffer;
}

static char *vconcat_strings(const char *first, va_list args)
{
  va_list counting;
  va_copy(counting, args);
  // Counting on a copy leaves args at the second piece for the copy pass.
  size_t length = vconcat_length(first, counting);
  va_end(counting);
  return vconcat_copy((char *)alloc_or_die(length + 1), first, args);
}

char *concat_strings(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  char *result = vconcat_strings(first, args);
  va_end(args);
  return result;
}

char *reconcat_strings(char *old, const char *first, ...)
{
  va_list args;
  va_start(args, first);
  char *result = vconcat_strings(first, args);
  va_end(args);
  // old is freed only after the new text is built, which is why it may be one of the pieces.
  free(old);
  return result;
}
