// Runs a piece of code in a forked child and reports how the child ended and
// what it wrote to standard error, for paths that end the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct child_outcome
{
  bool exited;     // ended through exit; otherwise killed by a signal
  int code;        // exit status, or signal number
  std::string err; // everything written to standard error
};

// `body` runs in the child; returning from it ends the child with status 0.
template <typename Body> child_outcome run_in_child(Body body)
{
  fflush(stdout);
  fflush(stderr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    abort();
  pid_t pid = fork();
  if (pid < 0)
    abort();
  if (pid == 0)
    {
      dup2(pipe_fds[1], 2);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      body();
      fflush(stderr);
      _exit(0);
    }
  close(pipe_fds[1]);
  child_outcome outcome{};
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    outcome.err.append(buffer, got);
  close(pipe_fds[0]);
  int status;
  waitpid(pid, &status, 0);
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return outcome;
}
