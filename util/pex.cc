/*
 * Runs a chain of programs, each reading what the one before it wrote. pex_create makes the
 * pipeline, and each pex_run_program or pex_run_with_env call starts one child and records its
 * pid. A child's output reaches the next child through a pipe under PEX_PIPES, otherwise through a
 * file. next_input_fd and input_file_name carry that link from one call to the next, and
 * PEX_IS_LAST marks the final program. The caller may supply the first input through
 * pex_open_input_file or pex_open_input_pipe, read the output and error streams, and collect
 * statuses and times. pex_release closes everything, stops and reaps remaining children, and
 * removes temporary files. All host work goes through p->ops.
 */
#include "util/pex.h"

#include "util/alloc.h"
#include "util/stderr-hold.h"
#include "util/temp-file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base)
{
  // Zeroing leaves every count at 0 and every pointer null.
  pex_pipeline *p = (pex_pipeline *)calloc_or_die(1, sizeof(pex_pipeline));
  p->flags = flags;
  p->program_name = program_name;
  p->temp_base = temp_base;
  // The first child reads this process's standard input; -1 later marks the pipeline as complete.
  p->next_input_fd = STDIN_FILENO;
  p->stderr_pipe_fd = -1;
  p->ops = &pex_posix_ops;
  return p;
}

static void add_removal(pex_pipeline *p, char *name)
{
  // The array grows by one per name. Each name is owned here, and pex_release removes the file and
  // frees the name.
  p->removal_names =
      (char **)realloc_or_die(p->removal_names, (p->removal_count + 1) * sizeof(char *));
  p->removal_names[p->removal_count++] = name;
}

// Waits for every child started and not yet waited for, in start order.
static int pex_gather_statuses(pex_pipeline *p, int kill, const char **errmsg, int *errnum)
{
  // Each child is waited for once. waited_count moves to child_count even when a wait failed.
  if (p->waited_count == p->child_count)
    return 1;
  p->statuses = (int *)realloc_or_die(p->statuses, p->child_count * sizeof(int));
  if (p->flags & PEX_KEEP_TIMES)
    p->times = (pex_child_times *)realloc_or_die(p->times,
                                                 p->child_count * sizeof(pex_child_times));
  int ok = 1;
  for (int i = p->waited_count; i < p->child_count; i++) {
    pex_child_times *times = (p->flags & PEX_KEEP_TIMES) ? &p->times[i] : nullptr;
    if (p->ops->wait_child(p, p->child_pids[i], &p->statuses[i], times, kill, errmsg, errnum) < 0)
      ok = 0;
  }
  p->waited_count = p->child_count;
  return ok;
}

// The name of a file between two programs: the caller's name as it is, the
// temp base joined with it, or a freshly created file. Returns `name` itself
// when the caller's text serves; null when no file could be made.
static char *pex_temp_file_name(pex_pipeline *p, int flags, const char *name)
{
  if (name) {
    // Example: a temp base of "/tmp/cc" and a name of ".s" with PEX_NAME_SUFFIX give a new text,
    // "/tmp/cc.s".
    if (!(flags & PEX_NAME_SUFFIX))
      return (char *)name;
    if (p->temp_base)
      return concat_strings(p->temp_base, name, nullptr);
    return create_temp_file(name);
  }
  if (!p->temp_base)
    return create_temp_file(nullptr);
  size_t len = strlen(p->temp_base);
  // A base that already ends in six X's is used as the template; otherwise six X's are appended.
  // mkstemps replaces them and creates the file, which is closed at once because only its name is
  // needed.
  bool has_xs = len >= 6 && strcmp(p->temp_base + len - 6, "XXXXXX") == 0;
  char *templ = concat_strings(p->temp_base, has_xs ? "" : "XXXXXX", nullptr);
  int fd = mkstemps(templ, 0);
  if (fd < 0) {
    free(templ);
    return nullptr;
  }
  close(fd);
  return templ;
}

const char *pex_run_program(pex_pipeline *p, int flags, const char *executable,
                            char *const *argv, const char *outname, const char *errname,
                            int *errnum)
{
  return pex_run_with_env(p, flags, executable, argv, nullptr, outname, errname, errnum);
}

// The steps of starting one program. Each returns null, or the text naming
// what failed with *errnum set (0 where there is no error number).

static const char *make_pipe(pex_pipeline *p, int binary, int *read_end, int *write_end,
                             int *errnum)
{
  int fds[2];
  if (p->ops->make_pipe(p, fds, binary) < 0) {
    *errnum = errno;
    return "pipe";
  }
  *read_end = fds[0];
  *write_end = fds[1];
  return nullptr;
}

static const char *choose_input(pex_pipeline *p, int flags, int *in, int *errnum)
{
  if (!p->input_file_name) {
    *in = p->next_input_fd;
    // next_input_fd is -1 once the last program has started or the output has been taken.
    return *in < 0 ? "pipeline already complete" : nullptr;
  }
  // The previous program wrote a file: it must have ended before this one reads it.
  const char *errmsg;
  if (!pex_gather_statuses(p, 0, &errmsg, errnum))
    return errmsg;
  *in = p->ops->open_for_read(p, p->input_file_name, flags & PEX_BINARY_IN);
  if (*in < 0) {
    *errnum = errno;
    return "open temporary file";
  }
  // The name leaves input_file_name here, but the file itself stays on the removal list.
  if (p->input_file_name_owned)
    free(p->input_file_name);
  p->input_file_name = nullptr;
  p->input_file_name_owned = 0;
  return nullptr;
}

static const char *choose_output(pex_pipeline *p, int flags, const char *outname, int *out,
                                 int *errnum)
{
  if (flags & PEX_IS_LAST) {
    // A later run call then fails with "pipeline already complete".
    p->next_input_fd = -1;
    if (!outname) {
      *out = STDOUT_FILENO;
      return nullptr;
    }
    // With PEX_NAME_SUFFIX the output name is joined to the temp base, or to nothing when there is
    // none. The joined text is freed after the open.
    char *joined = (flags & PEX_NAME_SUFFIX)
                       ? concat_strings(p->temp_base ? p->temp_base : "", outname, nullptr)
                       : nullptr;
    *out = p->ops->open_for_write(p, joined ? joined : outname, flags & PEX_BINARY_OUT,
                                  flags & PEX_OUT_APPEND);
    *errnum = *out < 0 ? errno : 0;
    free(joined);
    return *out < 0 ? "open output file" : nullptr;
  }
  if (p->flags & PEX_PIPES)
    return make_pipe(p, flags & PEX_BINARY_OUT, &p->next_input_fd, out, errnum);

  char *outfile = pex_temp_file_name(p, flags, outname);
  if (!outfile)
    return "could not create temporary file";
  // Pointer equality shows that the caller's own text came back. That text is copied before it
  // goes on the removal list, because the caller still owns it.
  bool callers_text = outfile == outname;
  if (!(p->flags & PEX_KEEP_TEMPS))
    add_removal(p, callers_text ? strdup_or_die(outfile) : outfile);
  p->input_file_name = outfile;
  // When files are removed, the removal list owns the name and input_file_name only borrows it.
  // When files are kept, input_file_name owns the name only if it was made here.
  p->input_file_name_owned = (p->flags & PEX_KEEP_TEMPS) && !callers_text;
  *out = p->ops->open_for_write(p, outfile, flags & PEX_BINARY_OUT, 0);
  if (*out < 0) {
    *errnum = errno;
    return "open temporary output file";
  }
  return nullptr;
}

static const char *choose_error(pex_pipeline *p, int flags, const char *errname, int *errdes,
                                int *errnum)
{
  // Conflicting requests for the error output are rejected before anything is opened.
  if (errname && (flags & PEX_STDERR_TO_PIPE))
    return "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
  // A stderr pipe left by an earlier call means that call was not the last one.
  if (p->stderr_pipe_fd != -1)
    return "PEX_STDERR_TO_PIPE used in the middle of pipeline";
  if (errname) {
    *errdes = p->ops->open_for_write(p, errname, flags & PEX_BINARY_ERR, flags & PEX_ERR_APPEND);
    if (*errdes < 0) {
      *errnum = errno;
      return "open error file";
    }
    return nullptr;
  }
  if (flags & PEX_STDERR_TO_PIPE)
    return make_pipe(p, flags & PEX_BINARY_ERR, &p->stderr_pipe_fd, errdes, errnum);
  *errdes = STDERR_FILENO;
  return nullptr;
}

const char *pex_run_with_env(pex_pipeline *p, int flags, const char *executable,
                             char *const *argv, char *const *env, const char *outname,
                             const char *errname, int *errnum)
{
  // The child writes to the same standard error, after what is held.
  flush_held_stderr();
  // The -1 starting values let the cleanup below close only what this call opened.
  int in = -1, out = -1, errdes = -1;
  *errnum = 0;

  // The caller's input stream is closed first, so its data is flushed and the child can reach the
  // end of it.
  if (p->input_stream) {
    int failed = fclose(p->input_stream) != 0;
    p->input_stream = nullptr;
    if (failed) {
      *errnum = errno;
      return "closing pipeline input file";
    }
  }

  // Nothing is open yet when the input cannot be had.
  const char *errmsg = choose_input(p, flags, &in, errnum);
  if (errmsg)
    return errmsg;
  errmsg = choose_output(p, flags, outname, &out, errnum);
  if (!errmsg)
    errmsg = choose_error(p, flags, errname, &errdes, errnum);
  if (!errmsg) {
    // With pipes, the read end kept for the next program is closed in this child. Otherwise the
    // child would hold its own pipe open. After the last program this is -1 and is skipped.
    int to_close = (p->flags & PEX_PIPES) ? p->next_input_fd : -1;
    pid_t pid = p->ops->spawn_child(p, flags, executable, argv, env, in, out, errdes, to_close,
                                    &errmsg, errnum);
    // A successful spawn has already closed in, out and errdes in this process.
    if (pid >= 0) {
      p->child_pids =
          (pid_t *)realloc_or_die(p->child_pids, (p->child_count + 1) * sizeof(pid_t));
      p->child_pids[p->child_count++] = pid;
      return nullptr;
    }
  }

  // Close what this call opened for the child.
  if (in > STDIN_FILENO) {
    p->ops->close_fd(p, in);
    // The pipeline must not close it a second time when it is released.
    if (in == p->next_input_fd)
      p->next_input_fd = -1;
  }
  if (out >= 0 && out != STDOUT_FILENO)
    p->ops->close_fd(p, out);
  if (errdes >= 0 && errdes != STDERR_FILENO)
    p->ops->close_fd(p, errdes);
  return errmsg;
}

// Waits for the children for a caller that asked for their results; errno
// tells why a wait failed.
static int gather_for_caller(pex_pipeline *p)
{
  const char *errmsg;
  int errnum;
  if (pex_gather_statuses(p, 0, &errmsg, &errnum))
    return 1;
  // The wait's error number is passed on to the caller through errno.
  errno = errnum;
  return 0;
}

int pex_get_status(pex_pipeline *p, int count, int *statuses)
{
  if (!gather_for_caller(p))
    return 0;
  for (int i = 0; i < count; i++)
    statuses[i] = i < p->child_count ? p->statuses[i] : 0;
  return 1;
}

int pex_get_run_times(pex_pipeline *p, int count, pex_child_times *times)
{
  // Times exist only if the pipeline was created with PEX_KEEP_TIMES.
  if (!(p->flags & PEX_KEEP_TIMES)) {
    errno = EINVAL;
    return 0;
  }
  if (!gather_for_caller(p))
    return 0;
  for (int i = 0; i < count; i++)
    times[i] = i < p->child_count ? p->times[i] : pex_child_times{};
  return 1;
}

void pex_release(pex_pipeline *p)
{
  // Descriptor 0 is this process's own stdin and is never closed here.
  if (p->next_input_fd > 0)
    p->ops->close_fd(p, p->next_input_fd);
  if (p->stderr_pipe_fd > 0)
    p->ops->close_fd(p, p->stderr_pipe_fd);
  if (p->input_stream)
    fclose(p->input_stream);
  if (p->output_reader)
    fclose(p->output_reader);
  if (p->error_reader)
    fclose(p->error_reader);
  // Children still running are stopped, and every child is waited for, so
  // none outlives the pipeline unreaped.
  if (p->waited_count < p->child_count) {
    const char *errmsg;
    int errnum;
    // Clearing the flag stops the final gather from filling or growing the times array during
    // release.
    p->flags &= ~PEX_KEEP_TIMES;
    pex_gather_statuses(p, 1, &errmsg, &errnum);
  }
  if (p->input_file_name_owned)
    free(p->input_file_name);
  free(p->child_pids);
  free(p->statuses);
  free(p->times);
  // A failure to remove a file is ignored.
  for (int i = 0; i < p->removal_count; i++) {
    remove(p->removal_names[i]);
    free(p->removal_names[i]);
  }
  free(p->removal_names);
  p->ops->release_host(p);
  free(p);
}

static bool input_still_open(pex_pipeline *p)
{
  // Input can be supplied only before any child has started and while no other input has been
  // chosen.
  return p->child_count == 0 && p->next_input_fd == STDIN_FILENO && !p->input_file_name;
}

FILE *pex_open_input_file(pex_pipeline *p, int flags, const char *name)
{
  if (!input_still_open(p)) {
    errno = EINVAL;
    return nullptr;
  }
  char *file = pex_temp_file_name(p, flags, name);
  if (!file)
    return nullptr;
  bool callers_text = file == name;
  FILE *stream = fopen(file, (flags & PEX_BINARY_OUT) ? "wb" : "w");
  if (!stream) {
    // errno is saved because free may change it.
    int saved = errno;
    if (!callers_text)
      free(file);
    errno = saved;
    return nullptr;
  }
  // Like the files between programs, the input file goes with the pipeline
  // unless temporary files are kept.
  if (!(p->flags & PEX_KEEP_TEMPS))
    add_removal(p, callers_text ? strdup_or_die(file) : file);
  p->input_file_name = file;
  p->input_file_name_owned = (p->flags & PEX_KEEP_TEMPS) && !callers_text;
  p->input_stream = stream;
  return stream;
}

FILE *pex_open_input_pipe(pex_pipeline *p, int binary)
{
  if (!input_still_open(p) || !(p->flags & PEX_PIPES)) {
    errno = EINVAL;
    return nullptr;
  }
  int fds[2];
  if (p->ops->make_pipe(p, fds, binary) < 0)
    return nullptr;
  FILE *stream = p->ops->stream_for_write(p, fds[1], binary);
  if (!stream) {
    int saved = errno;
    p->ops->close_fd(p, fds[0]);
    p->ops->close_fd(p, fds[1]);
    errno = saved;
    return nullptr;
  }
  // The read end becomes the first child's stdin. stream_for_write marks the write end
  // close-on-exec.
  p->next_input_fd = fds[0];
  p->input_stream = stream;
  return stream;
}

FILE *pex_output_stream(pex_pipeline *p, int binary)
{
  if (p->output_reader)
    return p->output_reader;
  if (p->input_file_name) {
    // Every child must have ended before its output file is read.
    if (!gather_for_caller(p))
      return nullptr;
    p->output_reader = fopen(p->input_file_name, binary ? "rb" : "r");
    if (!p->output_reader)
      return nullptr;
    if (p->input_file_name_owned)
      free(p->input_file_name);
    p->input_file_name = nullptr;
    p->input_file_name_owned = 0;
  } else if (p->next_input_fd > STDIN_FILENO) {
    p->output_reader = p->ops->stream_for_read(p, p->next_input_fd, binary);
    if (!p->output_reader)
      return nullptr;
  } else
    return nullptr;
  // The output is the caller's now: no further program can read it.
  p->next_input_fd = -1;
  return p->output_reader;
}

FILE *pex_error_stream(pex_pipeline *p, int binary)
{
  if (p->error_reader)
    return p->error_reader;
  if (p->stderr_pipe_fd < 0)
    return nullptr;
  p->error_reader = p->ops->stream_for_read(p, p->stderr_pipe_fd, binary);
  // The descriptor is cleared only when a stream was made; from then on fclose in pex_release
  // closes it.
  if (p->error_reader)
    p->stderr_pipe_fd = -1;
  return p->error_reader;
}
