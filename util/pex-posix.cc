// The pipeline operations of a POSIX host: children start with posix_spawn
// and file actions, so nothing runs between fork and exec in this process.
#include "util/pex.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// When a caller passes no environment, the child gets this process's environment.
extern char **environ;

size_t pex_host_string_limit()
{
#ifdef __linux__
  // The kernel takes no string longer than 32 pages.
  long page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages this is 131072. Other hosts, or a failed page-size query, give 0.
  return page > 0 ? 32 * (size_t)page : 0;
#else
  return 0;
#endif
}

static int posix_open_for_read(pex_pipeline *, const char *name, int)
{
  return open(name, O_RDONLY);
}

static int posix_open_for_write(pex_pipeline *, const char *name, int, int append)
{
  // New files get mode 0666, reduced by the umask. Appending keeps existing contents; otherwise
  // the file is truncated.
  return open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
}

static int posix_close_fd(pex_pipeline *, int fd)
{
  return close(fd);
}

// Redirects `fd` onto `target` in the child and closes the original.
static int move_fd_action(posix_spawn_file_actions_t *actions, int fd, int target,
                          const char **errmsg)
{
  // Closing the original after dup2 leaves the child with only the standard number.
  int ret = posix_spawn_file_actions_adddup2(actions, fd, target);
  if (ret != 0) {
    *errmsg = "posix_spawn_file_actions_adddup2";
    return ret;
  }
  ret = posix_spawn_file_actions_addclose(actions, fd);
  if (ret != 0)
    *errmsg = "posix_spawn_file_actions_addclose";
  return ret;
}

static int add_file_actions(posix_spawn_file_actions_t *actions, int flags, int in, int out,
                            int err, int to_close, const char **errmsg)
{
  int ret = 0;
  // Descriptors already at their standard number need no action.
  if (in != STDIN_FILENO && (ret = move_fd_action(actions, in, STDIN_FILENO, errmsg)) != 0)
    return ret;
  if (out != STDOUT_FILENO && (ret = move_fd_action(actions, out, STDOUT_FILENO, errmsg)) != 0)
    return ret;
  if (err != STDERR_FILENO && (ret = move_fd_action(actions, err, STDERR_FILENO, errmsg)) != 0)
    return ret;
  if (to_close >= 0 && (ret = posix_spawn_file_actions_addclose(actions, to_close)) != 0) {
    *errmsg = "posix_spawn_file_actions_addclose";
    return ret;
  }
  // This dup runs after stdout has been redirected, so stderr follows the child's new output.
  if ((flags & PEX_ERR_TO_OUT) &&
      (ret = posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO)) != 0)
    *errmsg = "posix_spawn_file_actions_adddup2";
  return ret;
}

static pid_t posix_spawn_child(pex_pipeline *, int flags, const char *executable,
                               char *const *argv, char *const *env, int in, int out, int err,
                               int to_close, const char **errmsg, int *errnum)
{
  *errnum = 0;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  // The posix_spawn functions return an error number rather than setting errno, so ret goes
  // straight into *errnum.
  int ret = posix_spawnattr_init(&attr);
  if (ret != 0) {
    *errnum = ret;
    *errmsg = "posix_spawnattr_init";
    return -1;
  }
  ret = posix_spawn_file_actions_init(&actions);
  if (ret != 0) {
    posix_spawnattr_destroy(&attr);
    *errnum = ret;
    *errmsg = "posix_spawn_file_actions_init";
    return -1;
  }
  pid_t pid = -1;
  ret = add_file_actions(&actions, flags, in, out, err, to_close, errmsg);
  if (ret == 0) {
    char *const *child_env = env ? env : environ;
    // posix_spawnp searches PATH for a name without a slash; posix_spawn uses the path as given.
    if (flags & PEX_PATH_SEARCH) {
      ret = posix_spawnp(&pid, executable, &actions, &attr, argv, child_env);
      if (ret != 0)
        *errmsg = "posix_spawnp";
    } else {
      ret = posix_spawn(&pid, executable, &actions, &attr, argv, child_env);
      if (ret != 0)
        *errmsg = "posix_spawn";
    }
  }
  // Both are destroyed whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (ret != 0) {
    *errnum = ret;
    return -1;
  }
  // The child has its own copies now.
  int fds[] = {in, out, err};
  for (int i = 0; i < 3; i++)
    if (fds[i] != i && close(fds[i]) != 0) {
      *errnum = errno;
      *errmsg = "close";
      return -1;
    }
  return pid;
}

static int posix_wait_child(pex_pipeline *, pid_t pid, int *status, pex_child_times *times,
                            int kill_child, const char **errmsg, int *errnum)
{
  // The SIGTERM result is not checked; the wait below still blocks until the child ends.
  if (kill_child)
    kill(pid, SIGTERM);
  pid_t got;
  if (times) {
    struct rusage usage;
    // wait4 also fills the child's user and system CPU times.
    got = wait4(pid, status, 0, &usage);
    if (got >= 0) {
      times->user_seconds = usage.ru_utime.tv_sec;
      times->user_microseconds = usage.ru_utime.tv_usec;
      times->system_seconds = usage.ru_stime.tv_sec;
      times->system_microseconds = usage.ru_stime.tv_usec;
    }
  } else
    got = waitpid(pid, status, 0);
  if (got < 0) {
    *errnum = errno;
    *errmsg = "wait";
    return -1;
  }
  return 0;
}

static int posix_make_pipe(pex_pipeline *, int fds[2], int)
{
  // On this host the binary flag changes nothing.
  return pipe(fds);
}

static FILE *posix_stream_for_read(pex_pipeline *, int fd, int)
{
  return fdopen(fd, "r");
}

static FILE *posix_stream_for_write(pex_pipeline *, int fd, int)
{
  // Children must not inherit the writing end, or their reader never sees
  // the end of its input.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    return nullptr;
  return fdopen(fd, "w");
}

// This host keeps no per-pipeline state.
static void posix_release_host(pex_pipeline *)
{
}

// The initializer is positional, so the order must follow pex_ops's members.
const pex_ops pex_posix_ops = {
    posix_open_for_read,   posix_open_for_write, posix_spawn_child,
    posix_close_fd,        posix_wait_child,     posix_make_pipe,
    posix_stream_for_read, posix_stream_for_write, posix_release_host,
};
