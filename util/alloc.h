// Checked allocation and the string operations built on it. None of these
// return null: when memory runs out the program prints one line naming itself
// and the size asked for, and exits with status 1.
#pragma once

#include <cstdarg>
#include <cstddef>

void *alloc_or_die(size_t size);
void *calloc_or_die(size_t count, size_t size);
void *realloc_or_die(void *block, size_t size);
// A block of `alloc_size` bytes holding the first `copy_len` bytes of `src`,
// zero-filled beyond them.
void *memdup_or_die(const void *src, size_t copy_len, size_t alloc_size);
char *strdup_or_die(const char *text);
char *strndup_or_die(const char *text, size_t limit);

// The system's text for an error number, or "undocumented error #N" in a
// static buffer that the next such call overwrites.
const char *errno_text(int errnum);

char *asprintf_or_die(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *vasprintf_or_die(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// An upper bound of the formatted length, NUL included; never below what the
// standard formatter writes for the same format and arguments.
size_t vprintf_size_bound(const char *format, va_list args);

[[noreturn]] void alloc_failed(size_t size);
void set_alloc_program_name(const char *name);
[[noreturn]] void exit_with_cleanup(int status);
// Run by exit_with_cleanup before the process ends, when set.
extern void (*exit_cleanup_hook)(void);

// Concatenation of NUL-terminated texts; the argument list ends with a null
// pointer. A null first text is the empty concatenation.
char *concat_strings(const char *first, ...) __attribute__((sentinel));
size_t concat_length(const char *first, ...) __attribute__((sentinel));
char *concat_into(char *dest, const char *first, ...) __attribute__((sentinel));
char *concat_into_shared_buffer(const char *first, ...) __attribute__((sentinel));
// Like concat_strings, then frees `old` (which may be one of the pieces).
char *reconcat_strings(char *old, const char *first, ...) __attribute__((sentinel));
extern char *concat_shared_buffer;
