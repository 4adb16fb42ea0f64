/*
 * Gives each scratch_dir a fresh temporary directory that its destructor deletes with all its
 * contents, and writes files into it. run_filter uses one of these directories to feed a file to a
 * shell command's standard input and collect its output.
 */
#include "support/scratch-dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

scratch_dir::scratch_dir()
{
  const char *tmp = getenv("TMPDIR");
  // Uses TMPDIR only when it is set and non-empty. mkdtemp fills in the six X's in place.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorq-test-XXXXXX";
  if (!mkdtemp(templ.data()))
    abort();
  m_path = templ;
}

scratch_dir::~scratch_dir()
{
  std::error_code ignored;
  // Uses the error_code overload so that a failed removal cannot throw from the destructor.
  std::filesystem::remove_all(m_path, ignored);
}

std::string scratch_dir::write(const std::string &name, const std::string &bytes) const
{
  std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  if (!out)
    abort();
  return path;
}

std::string run_filter(const std::string &command, const std::string &input, int *status)
{
  scratch_dir dir;
  std::string in = dir.write("stdin", input);
  // The path is wrapped in single quotes, so it must not contain a quote itself.
  std::string cmd = command + " < '" + in + "'";
  FILE *pipe = popen(cmd.c_str(), "r");
  if (!pipe)
    abort();
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}
