/*
 * Compares, hashes and splits file names as plain byte strings with '/' as separator; only the
 * hash and the DOS basename also accept '\', and the canonical comparison resolves both names
 * through realpath before comparing.
 */
#include "util/filenames.h"

#include "util/alloc.h"

#include <climits>
#include <cstdlib>
#include <cstring>

int path_cmp(const char *a, const char *b)
{
  return strcmp(a, b);
}

int path_ncmp(const char *a, const char *b, size_t n)
{
  return strncmp(a, b, n);
}

int path_eq(const char *a, const char *b)
{
  return path_cmp(a, b) == 0;
}

uint32_t path_hash(const char *name)
{
  uint32_t r = 0;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++)
    {
      unsigned c = *p;
      if (c == '\\')
        c = '/';
      else if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
      // Case and separator folding apply only to the hash, so names that path_eq tells apart can
      // share a hash.
      r = r * 67 + c - 113;
    }
  return r;
}

int path_eq_canonical(const char *a, const char *b)
{
  char *real_a = real_path_dup(a);
  char *real_b = real_path_dup(b);
  int same = path_eq(real_a, real_b);
  free(real_a);
  free(real_b);
  return same;
}

char *real_path_dup(const char *path)
{
  char resolved[PATH_MAX];
  if (realpath(path, resolved))
    return strdup_or_die(resolved);
  // When realpath fails the name is copied unchanged, so path_eq_canonical then compares the given
  // texts.
  return strdup_or_die(path);
}

const char *path_basename(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static bool is_ascii_letter(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const char *path_basename_dos(const char *path)
{
  // The drive letter is dropped first, so "C:x.c" gives "x.c" and "C:a\b/c.c" gives "c.c".
  if (is_ascii_letter((unsigned char)path[0]) && path[1] == ':')
    path += 2;
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}
