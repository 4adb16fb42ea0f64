// Pipelines of child processes: each program's standard output feeds the next
// one's standard input through a pipe or a temporary file; afterwards every
// child's wait status (and, on request, its times) is handed back. Used by the
// drivers for their command lists and by the archive wrappers to run one tool.
//
// No operation reports on its own: a failure is a returned text naming the
// failed step plus an error number, and the caller decides what to say.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Creation flags.
constexpr int PEX_KEEP_TIMES = 1;  // record each child's user and system time
constexpr int PEX_PIPES = 2;       // join successive programs by pipes
constexpr int PEX_KEEP_TEMPS = 4;  // leave the files between programs in place

// Run flags of one program.
constexpr int PEX_IS_LAST = 0x1;
constexpr int PEX_PATH_SEARCH = 0x2;     // find the executable on PATH
constexpr int PEX_NAME_SUFFIX = 0x4;     // the output name is a suffix for the temp base
constexpr int PEX_ERR_TO_OUT = 0x8;      // standard error goes where standard output goes
constexpr int PEX_BINARY_IN = 0x10;
constexpr int PEX_BINARY_OUT = 0x20;
constexpr int PEX_STDERR_TO_PIPE = 0x40; // standard error to a pipe the caller reads
constexpr int PEX_BINARY_ERR = 0x80;
constexpr int PEX_OUT_APPEND = 0x100;
constexpr int PEX_ERR_APPEND = 0x200;

struct pex_child_times {
  uint64_t user_seconds;
  uint64_t user_microseconds;
  uint64_t system_seconds;
  uint64_t system_microseconds;
};

struct pex_pipeline;

// The host's side of a pipeline, so that the common logic knows nothing of
// the operating system. Results follow the system calls they stand for.
struct pex_ops {
  int (*open_for_read)(pex_pipeline *p, const char *name, int binary);
  int (*open_for_write)(pex_pipeline *p, const char *name, int binary, int append);
  pid_t (*spawn_child)(pex_pipeline *p, int flags, const char *executable, char *const *argv,
                       char *const *env, int in, int out, int err, int to_close,
                       const char **errmsg, int *errnum);
  int (*close_fd)(pex_pipeline *p, int fd);
  int (*wait_child)(pex_pipeline *p, pid_t pid, int *status, pex_child_times *times, int kill,
                    const char **errmsg, int *errnum);
  int (*make_pipe)(pex_pipeline *p, int fds[2], int binary);
  FILE *(*stream_for_read)(pex_pipeline *p, int fd, int binary);
  FILE *(*stream_for_write)(pex_pipeline *p, int fd, int binary);
  void (*release_host)(pex_pipeline *p);
};

// The POSIX operations: children start with posix_spawn and file actions.
extern const pex_ops pex_posix_ops;
// The host's limit on the length of one argument or environment string
// (terminator included) that a started program may get, or 0 when the host
// limits only the total.
size_t pex_host_string_limit();

struct pex_pipeline {
  int flags;
  const char *program_name;
  const char *temp_base;
  int next_input_fd;            // what the next program reads; -1 once the last started
  char *input_file_name;        // file the next program reads, when the previous wrote one
  int input_file_name_owned;
  int stderr_pipe_fd;           // read end of the children's standard-error pipe, or -1
  int child_count;
  pid_t *child_pids;
  int *statuses;                // null until gathered
  pex_child_times *times;       // null unless times are kept
  int waited_count;
  FILE *input_stream;
  FILE *output_reader;
  FILE *error_reader;
  int removal_count;
  char **removal_names;         // temporary files removed by pex_release
  const pex_ops *ops;
  void *host_data;
};

pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base);

// Start one program. Returns null, or a constant text naming the step that
// failed with *errnum set (0 where there is no error number).
const char *pex_run_program(pex_pipeline *p, int flags, const char *executable,
                            char *const *argv, const char *outname, const char *errname,
                            int *errnum);
// The same with `env` (or, when null, this process's environment) as the
// child's environment.
const char *pex_run_with_env(pex_pipeline *p, int flags, const char *executable,
                             char *const *argv, char *const *env, const char *outname,
                             const char *errname, int *errnum);

// Wait for every child not yet waited for and copy the first `count` wait
// statuses (times), 0 beyond the number of children. 1 on success, 0 when a
// wait failed (or, for the times, when they are not kept).
int pex_get_status(pex_pipeline *p, int count, int *statuses);
int pex_get_run_times(pex_pipeline *p, int count, pex_child_times *times);

// Kill (SIGTERM) and wait for any child not yet waited for, close what is
// open, remove the temporary files and free the pipeline.
void pex_release(pex_pipeline *p);

// A stream the caller writes the first program's input to: a temporary file
// (named as pex_run_program names an intermediate file) or a pipe. Null with
// errno EINVAL once a program has started or the input was already chosen.
FILE *pex_open_input_file(pex_pipeline *p, int flags, const char *name);
FILE *pex_open_input_pipe(pex_pipeline *p, int binary);
// A stream on the output of the last program started without PEX_IS_LAST, or
// on the standard-error pipe; null when there is none.
FILE *pex_output_stream(pex_pipeline *p, int binary);
FILE *pex_error_stream(pex_pipeline *p, int binary);
