/*
 * Tests the path helpers from util/filenames.h: bytewise comparison, a hash that folds case and
 * separators, basename under Unix and DOS rules, and the helpers that resolve a path through the
 * file system. The resolving tests run in a scratch directory holding two files, a symlink to one
 * of them and a subdirectory. That directory is made canonical, so resolved names compare equal as
 * strings. The out-of-memory case starves a child process of heap before calling real_path_dup,
 * and is left out of address-sanitizer builds.
 */
#include "util/filenames.h"

#include "child.h"
#include "support/sanitizers.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

static int sign(int v)
{
  // Gives -1, 0 or 1, so only the sign of a comparison is checked.
  return (v > 0) - (v < 0);
}

TEST(Filenames, ComparisonIsBytewise)
{
  struct Case
  {
    const char *a, *b;
    int want; // sign of the full comparison
    size_t n;
    int want_n; // sign over n bytes
  };
  static const Case cases[] = {
    {"dir/file.c", "dir/file.c", 0, 100, 0},
    {"dir/File.c", "dir/file.c", -1, 4, 0},
    {"dir/a", "dir/b", -1, 5, -1},
    {"dir", "dir/", -1, 3, 0},
    {"a\xff", "a\x01", 1, 2, 1}, // bytes compare unsigned
    {"a\\b", "a/b", 1, 1, 0},    // no separator folding on this host
    {"", "", 0, 0, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
      EXPECT_EQ(sign(path_cmp(c.a, c.b)), c.want);
      // Swapping the arguments must flip the sign.
      EXPECT_EQ(sign(path_cmp(c.b, c.a)), -c.want);
      EXPECT_EQ(path_eq(c.a, c.b), c.want == 0 ? 1 : 0);
      EXPECT_EQ(sign(path_ncmp(c.a, c.b, c.n)), c.want_n);
    }
}

TEST(Filenames, HashFoldsCaseAndBackslash)
{
  struct Case
  {
    const char *name;
    uint32_t want;
  };
  // Each row follows the same arithmetic: each byte less 113 is added to the running value times
  // 67, in uint32_t. For "ab" that is (97 − 113) × 67 + (98 − 113) = −1087, taken modulo 2^32.
  static const Case cases[] = {
    {"", 0},
    {"a", (uint32_t)(97 - 113)},
    {"ab", (uint32_t)((97 - 113) * 67 + 98 - 113)},
    {"/", (uint32_t)(47 - 113)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(path_hash(c.name), c.want) << c.name;
  }
  // Upper case and backslashes hash like lower case and forward slashes.
  EXPECT_EQ(path_hash("A\\B"), path_hash("a/b"));
  EXPECT_EQ(path_hash("Dir\\Sub/FILE.C"), path_hash("dir/sub/file.c"));
  EXPECT_NE(path_hash("a/b"), path_hash("a/c"));
  // Bytes above 127 count as unsigned values.
  EXPECT_EQ(path_hash("\xe9"), (uint32_t)(0xe9 - 113));
}

TEST(Filenames, BasenameFindsTheLastComponent)
{
  struct Case
  {
    const char *path;
    size_t unix_offset, dos_offset;
  };
  // Under DOS rules a letter-and-colon drive prefix and a backslash also end a component; a digit
  // before the colon is no drive, as "1:file" shows.
  static const Case cases[] = {
    {"dir/sub/file.c", 8, 8},
    {"file.c", 0, 0},
    {"dir/", 4, 4},
    {"/", 1, 1},
    {"", 0, 0},
    {"C:file", 0, 2},
    {"C:", 0, 2},
    {"1:file", 0, 0},
    {"a\\b/c", 4, 4},
    {"a/b\\c", 2, 4},
    {"c:\\dir\\x.o", 0, 7},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(path_basename(c.path), c.path + c.unix_offset);
      EXPECT_EQ(path_basename_dos(c.path), c.path + c.dos_offset);
    }
  char writable[] = "x/y";
  // A writable argument gives back a writable pointer into it.
  char *base = path_basename(writable);
  EXPECT_EQ(base, writable + 2);
}

class CanonicalPaths : public program_test
{
protected:
  void SetUp() override
  {
    program_test::SetUp();
    // Canonical, so that resolved paths compare equal to it.
    m_dir = fs::canonical(workdir());
    fs::create_directory(m_dir + "/sub");
    std::ofstream(m_dir + "/file.c") << "int x;\n";
    std::ofstream(m_dir + "/other.c") << "int y;\n";
    // link.c points at file.c, so that resolving through a symlink can be checked.
    fs::create_symlink(m_dir + "/file.c", m_dir + "/link.c");
  }
  std::string m_dir;
};

TEST_F(CanonicalPaths, RealPathResolvesOrCopies)
{
  struct Case
  {
    std::string path, want;
  };
  // A path that resolves comes back in canonical form; one that cannot be resolved, as through a
  // missing directory, comes back as an unchanged copy.
  const Case cases[] = {
    {m_dir + "/file.c", m_dir + "/file.c"},
    {m_dir + "/./sub/../file.c", m_dir + "/file.c"},
    {m_dir + "//link.c", m_dir + "/file.c"},
    {m_dir + "/sub/", m_dir + "/sub"},
    {m_dir + "/missing/../x", m_dir + "/missing/../x"},
    {"no/such/file", "no/such/file"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.path);
      char *copy = real_path_dup(c.path.c_str());
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy, c.want);
      // The result is a new block even when its text is unchanged.
      EXPECT_NE(copy, c.path.c_str());
      free(copy);
    }
}

TEST_F(CanonicalPaths, CanonicalEqualityFollowsResolution)
{
  struct Case
  {
    std::string a, b;
    int want;
  };
  // Existing files compare after resolution. For a missing file only identical spelling compares
  // equal, because nothing can be resolved.
  const Case cases[] = {
    {m_dir + "/file.c", m_dir + "/./file.c", 1},
    {m_dir + "/file.c", m_dir + "/sub/../file.c", 1},
    {m_dir + "/link.c", m_dir + "/file.c", 1},
    {m_dir + "/file.c", m_dir + "/other.c", 0},
    {m_dir + "/gone.c", m_dir + "/gone.c", 1},
    {m_dir + "/gone.c", m_dir + "/./gone.c", 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.a + " vs " + c.b);
      EXPECT_EQ(path_eq_canonical(c.a.c_str(), c.b.c_str()), c.want);
    }

  // Relative names resolve against the working directory.
  child_outcome out = run_in_child([&] {
    if (chdir(m_dir.c_str()) != 0)
      exit(2);
    fprintf(stderr, "%d %d", path_eq_canonical("./file.c", "file.c"),
            path_eq_canonical("file.c", (m_dir + "/file.c").c_str()));
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.err, "1 1");
}

#if !defined(VORQ_TESTS_UNDER_ADDRESS_SANITIZER)
TEST_F(CanonicalPaths, RealPathEndsTheProcessWhenMemoryRunsOut)
{
  // With the data limit at what is in use and the heap's free space used
  // up, the copy cannot be had: the process must end, not return null.
  std::string path = m_dir + "/file.c";
  child_outcome out = run_in_child([&] {
    struct rlimit none = {0, 0};
    // A zero data limit keeps the heap from growing.
    setrlimit(RLIMIT_DATA, &none);
    // Kept in a volatile so that the compiler cannot drop the allocations.
    static void *volatile hold;
    // Takes every free block from 64 KiB down to 8 bytes, so no request can be served from memory
    // the heap already holds.
    for (size_t size = 1 << 16; size >= 8; size -= 8)
      for (;;)
        {
          hold = malloc(size);
          if (!hold)
            break;
        }
    char *copy = real_path_dup(path.c_str());
    fprintf(stderr, "returned %s", copy ? "a copy" : "null");
  });
  // The message names the size of the copy: the path length plus one byte for the terminator.
  std::string tail = "out of memory allocating " + std::to_string(path.size() + 1) + " bytes\n";
  EXPECT_TRUE(out.exited);
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(out.err, "\n" + tail);
}
#endif
