/*
 * Creates uniquely named empty temporary files. A directory is chosen once and cached with a
 * trailing '/', a name is built from it and handed to mkstemps, and any failure goes to the
 * replaceable handler, which ends the process.
 */
#include "util/temp-file.h"

#include "util/alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static char *chosen_temp_dir;

[[noreturn]] static void report_temp_file_failure(const char *dir, int errnum)
{
  fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, errno_text(errnum));
  exit_with_cleanup(1);
}

void (*temp_file_failure_handler)(const char *dir, int errnum) = report_temp_file_failure;

// The handler must not return; one that does still ends the process.
[[noreturn]] static void temp_file_failed(const char *dir, char *name, int errnum)
{
  free(name);
  temp_file_failure_handler(dir, errnum);
  report_temp_file_failure(dir, errnum);
}

static bool usable_temp_dir(const char *dir)
{
  struct stat st;
  // Unset variables give null and are skipped; the directory must be readable, writable and
  // searchable.
  return dir && access(dir, R_OK | W_OK | X_OK) == 0 && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *pick_temp_dir(void)
{
  if (chosen_temp_dir)
    return chosen_temp_dir;
  const char *candidates[] = {getenv("TMPDIR"), getenv("TMP"), getenv("TEMP"),
                              "/tmp/", "/var/tmp", "/tmp"};
  const char *dir = ".";
  for (const char *candidate : candidates)
    if (usable_temp_dir(candidate)) {
      dir = candidate;
      break;
    }
  // The '/' is appended to every choice, so "/tmp/" becomes "/tmp//".
  chosen_temp_dir = concat_strings(dir, "/", nullptr);
  return chosen_temp_dir;
}

char *create_temp_file_named(const char *prefix, const char *suffix)
{
  if (!prefix)
    prefix = "cc";
  if (!suffix)
    suffix = "";
  const char *dir = pick_temp_dir();
  char *name = concat_strings(dir, prefix, "XXXXXX", suffix, nullptr);
  // mkstemps replaces the six X's and keeps the last strlen(suffix) characters as they are.
  int fd = mkstemps(name, (int)strlen(suffix));
  if (fd < 0)
    temp_file_failed(dir, name, errno);
  if (close(fd) != 0) {
    int errnum = errno;
    // The file is removed so that a failed call leaves nothing behind.
    unlink(name);
    temp_file_failed(dir, name, errnum);
  }
  return name;
}

char *create_temp_file(const char *suffix)
{
  return create_temp_file_named(nullptr, suffix);
}
