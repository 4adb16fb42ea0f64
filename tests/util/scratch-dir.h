// A fresh folder under /tmp for one test, removed with everything in it when
// the test ends. Its path is canonical, so tests can compare resolved paths.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class scratch_dir
{
public:
  scratch_dir()
  {
    char pattern[] = "/tmp/vorq-test-XXXXXX";
    if (!mkdtemp(pattern))
      abort();
    char *real = realpath(pattern, nullptr);
    m_path = real;
    free(real);
  }
  ~scratch_dir() { std::filesystem::remove_all(m_path); }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return m_path; }

private:
  std::string m_path;
};
