// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <unistd.h>

// Creates a fresh directory under /tmp with mkdtemp. A failure is recorded as a non-fatal test
// failure, and the destructor removes the whole tree.
class scratch_dir {
public:
  scratch_dir()
  {
    char templ[] = "/tmp/vorq-test-XXXXXX";
    EXPECT_NE(mkdtemp(templ), nullptr);
    m_path = templ;
  }
  ~scratch_dir()
  {
    // FTW_DEPTH visits a directory's contents before the directory itself, so each remove finds it
    // empty. FTW_PHYS removes links rather than following them. At most 16 descriptors stay open
    // during the walk.
    nftw(m_path.c_str(),
         [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); },
         16, FTW_DEPTH | FTW_PHYS);
  }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return m_path; }
  std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

inline std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << text;
}

inline bool file_exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}
