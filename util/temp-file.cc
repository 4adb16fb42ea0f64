#include "util/temp-file.h"

#include "util/alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static char *chosen_temp_dir;

static bool usable_temp_dir(const char *dir)
{
  struct stat st;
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
  int fd = mkstemps(name, (int)strlen(suffix));
  if (fd < 0) {
    fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, errno_text(errno));
    abort();
  }
  if (close(fd) != 0)
    abort();
  return name;
}

char *create_temp_file(const char *suffix)
{
  return create_temp_file_named(nullptr, suffix);
}
