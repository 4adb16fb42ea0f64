/*
 * Runs a program as a child process and captures everything it produces. The child gets three
 * O_CLOEXEC pipes as its standard streams, an environment with the controlled variables removed,
 * signals reset and an optional working folder. The parent feeds standard input and drains both
 * outputs at once with poll under a 60-second limit, then reaps the child and records its exit
 * status or terminating signal. Path helpers join build-time directory macros, and file helpers
 * read, write and test paths, throwing on failure.
 */
#include "support/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// These exact names are removed from every child's environment.
const char *const controlled_names[] = {
  "COMPILER_PATH", "LIBRARY_PATH", "LPATH", "MAKEFLAGS", "SOURCE_DATE_EPOCH",
  "TMPDIR", "TMP", "TEMP", "COLUMNS", "TERM_URLS",
};
// Any variable whose name starts with one of these is removed as well.
const char *const controlled_prefixes[] = {"VORQ_", "VQTOOLS_", "KORRAL_", "STANDIN_"};

// A child that runs longer than this is killed, so a hanging program fails its
// test instead of stalling the suite.
const int run_time_limit_seconds = 60;

// An inherited entry is kept unless it is controlled, named in unset_env, or set in options.env;
// the options' own entries are appended last. For example, PATH is kept, VORQ_X is dropped, and a
// TMPDIR from options is added.
std::vector<std::string> child_environment(const run_options &options)
{
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool unset = is_controlled_env_var(name);
    for (const std::string &u : options.unset_env)
      unset = unset || name == u;
    for (const auto &set : options.env)
      unset = unset || name == set.first;
    if (!unset)
      env.push_back(entry);
  }
  for (const auto &set : options.env)
    env.push_back(set.first + "=" + set.second);
  return env;
}

[[noreturn]] void exec_child(const std::string &path, const run_options &options,
                             int in_fd, int out_fd, int err_fd)
{
  // dup2's copies do not carry O_CLOEXEC, so only 0, 1 and 2 survive the exec while the original
  // pipe descriptors close.
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask and the ignored dispositions survive fork and exec, so both are reset here.
  // SIGKILL and SIGSTOP cannot be changed and are skipped.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; sig++)
    if (sig != SIGKILL && sig != SIGSTOP)
      signal(sig, SIG_DFL);
  // Applied after the reset so that these signals stay ignored.
  for (int sig : options.ignored_signals)
    signal(sig, SIG_IGN);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
    dprintf(2, "run_program: cannot enter %s: %s\n", options.cwd.c_str(), strerror(errno));
    // Status 127, together with a message on the captured standard error, marks a failed chdir or
    // exec.
    _exit(127);
  }
  std::vector<std::string> env = child_environment(options);
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args;
  args.push_back(options.argv0.empty() ? path : options.argv0);
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  execve(path.c_str(), argv.data(), envp.data());
  dprintf(2, "run_program: cannot run %s: %s\n", path.c_str(), strerror(errno));
  _exit(127);
}

void make_pipe(int fds[2])
{
  // O_CLOEXEC keeps the pipe ends from being inherited past exec by any program started from this
  // process.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
}

double now_seconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // A monotonic clock, so changes to the wall clock cannot move the deadline.
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Feeds standard input and collects both outputs at once, so that no side
// blocks on a full pipe.
void exchange(pid_t pid, int in_fd, int out_fd, int err_fd, const std::string &input,
              run_result &result)
{
  size_t written = 0;
  // With no input, standard input is closed at once so the child reads end-of-file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Non-blocking writes let a large input wait for room instead of stalling while the child's
    // output pipes fill up.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  double deadline = now_seconds() + run_time_limit_seconds;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0)
      fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0)
      fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0)
      fds[n++] = {err_fd, POLLIN, 0};
    // The one-second timeout makes sure the deadline is checked even when the child is silent.
    int ready = poll(fds, n, 1000);
    if (ready < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + strerror(errno));
    // After the kill the remaining descriptors are closed below, and waitpid then reports SIGKILL
    // as the child's signal.
    if (now_seconds() > deadline) {
      kill(pid, SIGKILL);
      result.err += "\nrun_program: killed after the time limit\n";
      break;
    }
    for (int i = 0; i < n && ready > 0; i++) {
      if (!fds[i].revents)
        continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0)
          written += (size_t)w;
        // The pipe is full; the write is retried after the next poll.
        if (w < 0 && errno == EAGAIN)
          continue;
        // After an error (SIGPIPE is ignored, so a closed reader gives EPIPE) or once all input is
        // sent, standard input is closed so the child sees end-of-file.
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r < 0 && errno == EINTR)
        continue;
      std::string &sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, (size_t)r);
        continue;
      }
      // End-of-file or a read error stops polling that stream. The loop ends once both outputs are
      // closed, even if input is still unsent.
      close(fds[i].fd);
      (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0)
      close(fd);
}

}  // namespace

// "VORQ_FUZZ_SEED" matches by prefix, "TMP" matches exactly, and "PATH" does not match.
bool is_controlled_env_var(const std::string &name)
{
  for (const char *fixed : controlled_names)
    if (name == fixed)
      return true;
  for (const char *prefix : controlled_prefixes)
    if (name.compare(0, strlen(prefix), prefix) == 0)
      return true;
  return false;
}

run_result run_program(const std::string &path, const run_options &options)
{
  // A child that stops reading its input must not kill the test with SIGPIPE;
  // the child itself gets its own signal actions back before exec.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0)
    exec_child(path, options, in[0], out[1], err[1]);
  // The parent closes the child's ends; otherwise its own copies of the write ends would keep the
  // reads from ever reaching end-of-file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_result result;
  exchange(pid, in[1], out[0], err[0], options.stdin_text, result);
  int status;
  // Retried when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      throw std::runtime_error(std::string("waitpid: ") + strerror(errno));
  // exit_status stays -1 when the child was ended by a signal.
  if (WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

std::string build_path(const std::string &relative)
{
  // VORQ_BUILD_DIR is a build-time macro; the other path helpers join their own macros in the same
  // way.
  return std::string(VORQ_BUILD_DIR) + "/" + relative;
}

std::string stage_path(const std::string &relative)
{
  return std::string(VORQ_STAGE_DIR) + "/" + relative;
}

std::string stage_libexec_path(const std::string &name)
{
  return std::string(VORQ_STAGE_LIBEXEC) + "/" + name;
}

std::string stage_lib_path(const std::string &name)
{
  return std::string(VORQ_STAGE_LIB) + "/" + name;
}

std::string source_path(const std::string &relative)
{
  return std::string(VORQ_SOURCE_DIR) + "/" + relative;
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string &path, const std::string &content)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Failures to open or write show up here, when the flush fails.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

bool path_exists(const std::string &path)
{
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}
