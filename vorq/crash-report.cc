// -freport-bug: reruns a compiler proper that ended with an internal error,
// checks that the failure repeats identically, and leaves one file with the
// error output as comment lines, the command line and the preprocessed source.
#include "vorq/crash-report.h"

#include "util/alloc.h"
#include "util/pex.h"
#include "util/temp-file.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-steps.h"
#include "vorq/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int attempt_count = 3;

const char not_reproducible[] =
    "The bug is not reproducible, so it is likely a hardware or OS problem.\n";

// Whether a rerun can tell anything: a compile of a named input whose
// output goes to one -o file and whose run is quiet and not a preprocessing.
bool worth_reproducing(const char *const *argv)
{
  if (!current_input().input_filename || strcmp(current_input().input_filename, "-") == 0)
    return false;
  int outputs = 0;
  bool quiet = false;
  for (const char *const *word = argv; *word; word++) {
    if (strcmp(*word, "-E") == 0 || strcmp(*word, "-ftime-report") == 0)
      return false;
    if (strncmp(*word, "-o", 2) == 0)
      outputs++;
    if (strcmp(*word, "-quiet") == 0)
      quiet = true;
  }
  return outputs == 1 && quiet;
}

// The command with deterministic settings and its output on standard output;
// room is left for a final "-E". Owned by the caller; the words are borrowed
// except the ones this function made literal.
const char **make_repro_argv(const char *const *argv)
{
  int count = 0;
  while (argv[count])
    count++;
  const char **out = (const char **)calloc_or_die(count + 4, sizeof *out);
  for (int i = 0; i < count; i++) {
    out[i] = argv[i];
    if (strcmp(argv[i], "-o") == 0 && i + 1 < count) {
      out[i + 1] = "-";
      i++;
    } else if (strncmp(argv[i], "-o", 2) == 0) {
      out[i] = "-o-";
    }
  }
  out[count] = "-frandom-seed=0";
  out[count + 1] = "-fdump-noaddr";
  return out;
}

// Copies the error output into the report file, each line commented out.
void copy_commented(const char *from, const char *to)
{
  FILE *in = fopen(from, "rb");
  FILE *out = fopen(to, "wb");
  if (in && out) {
    char piece[256];
    bool line_start = true;
    while (fgets(piece, sizeof piece, in)) {
      if (line_start)
        fputs("// ", out);
      fputs(piece, out);
      size_t length = strlen(piece);
      line_start = length > 0 && piece[length - 1] == '\n';
    }
  }
  if (in)
    fclose(in);
  if (out)
    fclose(out);
}

bool append_command_line(const char *file, const char *const *argv)
{
  FILE *out = fopen(file, "a+");
  if (!out)
    return false;
  fputs("\n//", out);
  for (const char *const *word = argv; *word; word++)
    fprintf(out, " %s", *word);
  fputs("\n\n", out);
  fclose(out);
  return true;
}

}  // namespace

repro_result run_repro_attempt(const char *const *argv, const char *out_file, const char *err_file,
                               bool write_banner, bool append)
{
  if (write_banner) {
    if (FILE *err = fopen(err_file, "a")) {
      print_build_banner(err);
      fputc('\n', err);
      fclose(err);
    }
  }
  pex_pipeline *pipeline = pex_create(PEX_PIPES, argv[0], nullptr);
  int flags = PEX_IS_LAST | PEX_PATH_SEARCH | (append ? PEX_OUT_APPEND | PEX_ERR_APPEND : 0);
  int errnum = 0;
  const char *step =
      pex_run_program(pipeline, flags, argv[0], (char *const *)argv, out_file, err_file, &errnum);
  if (step) {
    if (errnum != 0) {
      errno = errnum;
      fatal_error(0, "cannot execute %qs: %s: %m", argv[0], step);
    }
    fatal_error(0, "cannot execute %qs: %s", argv[0], step);
  }
  int status;
  repro_result result = REPRO_OTHER_FAILURE;
  // A rerun killed by a signal did not succeed, whatever its exit status reads.
  if (pex_get_status(pipeline, 1, &status) && WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0)
      result = REPRO_SUCCESS;
    else if (WEXITSTATUS(status) == 4)
      result = REPRO_INTERNAL_ERROR;
  }
  pex_release(pipeline);
  return result;
}

bool same_file_contents(const char *a, const char *b)
{
  int fd_a = open(a, O_RDONLY);
  int fd_b = open(b, O_RDONLY);
  bool same = false;
  struct stat st_a, st_b;
  if (fd_a >= 0 && fd_b >= 0 && fstat(fd_a, &st_a) == 0 && fstat(fd_b, &st_b) == 0 &&
      st_a.st_size == st_b.st_size) {
    const size_t piece = 4096;
    char *buffer = (char *)alloc_or_die(2 * piece);
    off_t left = st_a.st_size;
    same = true;
    while (left > 0) {
      size_t want = left < (off_t)piece ? (size_t)left : piece;
      if (read(fd_a, buffer, want) != (ssize_t)want ||
          read(fd_b, buffer + piece, want) != (ssize_t)want ||
          memcmp(buffer, buffer + piece, want) != 0) {
        same = false;
        break;
      }
      left -= (off_t)want;
    }
    free(buffer);
  }
  if (fd_a >= 0)
    close(fd_a);
  if (fd_b >= 0)
    close(fd_b);
  return same;
}

void reproduce_crash(const char *const *argv)
{
  if (!worth_reproducing(argv))
    return;
  const char **repro_argv = make_repro_argv(argv);
  char *out[attempt_count] = {};
  char *err[attempt_count] = {};
  bool reproduced = true;
  for (int i = 0; i < attempt_count && reproduced; i++) {
    out[i] = create_temp_file(".out");
    err[i] = create_temp_file(".err");
    bool last = i == attempt_count - 1;
    reproduced = run_repro_attempt(repro_argv, out[i], err[i], last, last) == REPRO_INTERNAL_ERROR;
  }
  if (reproduced && (!same_file_contents(out[0], out[1]) || !same_file_contents(err[0], err[1])))
    reproduced = false;

  bool kept = false;
  if (!reproduced) {
    print_notice(stderr, not_reproducible);
  } else {
    char *report = out[attempt_count - 1];
    char *errors = err[attempt_count - 1];
    copy_commented(errors, report);
    if (append_command_line(report, repro_argv)) {
      int count = 0;
      while (repro_argv[count])
        count++;
      repro_argv[count] = "-E";
      if (run_repro_attempt(repro_argv, report, errors, false, true) == REPRO_SUCCESS) {
        print_notice(stderr,
                     "Preprocessed source stored into %s file, please attach this to your "
                     "bugreport.\n",
                     report);
        kept = true;
      }
    }
  }
  for (int i = 0; i < attempt_count; i++) {
    if (out[i] && !(kept && i == attempt_count - 1))
      unlink(out[i]);
    if (err[i])
      unlink(err[i]);
    free(out[i]);
    free(err[i]);
  }
  free(repro_argv);
}
