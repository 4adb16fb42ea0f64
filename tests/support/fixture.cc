/*
 * Gives each test its own temporary tree and removes it afterwards. SetUp makes a root from
 * mkdtemp, with a tmp and a work folder under it. run and run_vorqxx point the child's TMPDIR at
 * tmp and, by default, start it in work. TearDown deletes the whole root. Every path here is built
 * in SetUp, so the run helpers rely on it having succeeded.
 */
#include "support/fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
  // nftw is called with FTW_DEPTH, so children are visited before their folder; remove therefore
  // meets each folder only once it is empty.
  return remove(path);
}

// {"a", "b"} gives "a b"; an empty list gives "".
std::string join(const std::vector<std::string> &names)
{
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : " ") + name;
  return text;
}

}  // namespace

// A folder that cannot be opened gives an empty list. The names are sorted so that comparisons do
// not depend on readdir's order.
std::vector<std::string> list_dir(const std::string &path)
{
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  if (!dir)
    return names;
  while (dirent *entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void program_test::SetUp()
{
  const char *base = getenv("TMPDIR");
  // With TMPDIR unset or empty this is "/tmp/vorq-test-XXXXXX". mkdtemp rewrites the Xs in place,
  // so it needs the writable, NUL-terminated copy made below.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorq-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  ASSERT_NE(mkdtemp(buffer.data()), nullptr) << pattern << ": " << strerror(errno);
  m_root = buffer.data();
  m_tmpdir = m_root + "/tmp";
  m_workdir = m_root + "/work";
  ASSERT_EQ(mkdir(m_tmpdir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(m_workdir.c_str(), 0700), 0);
}

void program_test::TearDown()
{
  // m_root stays empty when SetUp failed before mkdtemp. FTW_PHYS keeps the walk from following
  // symbolic links out of the tree.
  if (!m_root.empty())
    nftw(m_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

run_result program_test::run(const std::string &path, run_options options) const
{
  // Appended after the caller's own entries.
  options.env.emplace_back("TMPDIR", m_tmpdir);
  if (options.cwd.empty())
    options.cwd = m_workdir;
  return run_program(path, options);
}

run_result program_test::run_vorqxx(run_options options) const
{
  return run(stage_path("bin/vorqxx"), std::move(options));
}

void program_test::expect_tmpdir_empty() const
{
  // Joining the names makes the failure message say exactly what was left behind.
  EXPECT_EQ(join(list_dir(m_tmpdir)), "") << "left in TMPDIR";
}
