// File-name services shared by the driver, the option code, the diagnostics
// and the preprocessor: comparison and hashing of file names, the last
// component of a path, and canonical paths. File names compare byte by byte
// with '/' as the only separator.
#pragma once

#include <cstddef>
#include <cstdint>

int path_cmp(const char *a, const char *b);
int path_ncmp(const char *a, const char *b, size_t n);
// 1 when the two names are the same text, else 0.
int path_eq(const char *a, const char *b);
// A hash that ignores ASCII case and treats '\' as '/'.
uint32_t path_hash(const char *name);
// 1 when both names resolve to the same canonical path, else 0.
int path_eq_canonical(const char *a, const char *b);
// A new copy of the canonical path (links resolved), or of the path itself
// when it does not resolve. Never null; the caller frees it.
char *real_path_dup(const char *path);

// The text after the last '/', or the whole path; nothing is copied.
const char *path_basename(const char *path);
inline char *path_basename(char *path)
{
  return const_cast<char *>(path_basename(const_cast<const char *>(path)));
}
// The same with '/' and '\' both separators and a leading drive letter
// ("C:") skipped.
const char *path_basename_dos(const char *path);
