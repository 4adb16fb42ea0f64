// A fresh directory for a test's files, removed with everything in it when
// the test ends.
#pragma once

#include <string>

class scratch_dir
{
public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return m_path; }
  // Writes `bytes` to the file `name` inside the directory; returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;
  std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

// Runs a shell command with `input` on its standard input and returns its
// standard output; the exit status goes to *status.
std::string run_filter(const std::string &command, const std::string &input, int *status);
