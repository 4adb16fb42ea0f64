#include "files.h"

#include "reader-fixture.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh working folder for its files.
class ReadConvertedFile : public program_test
{
protected:
  std::string write(const std::string &name, const std::string &bytes) const
  {
    write_file(work_path(name), bytes);
    return work_path(name);
  }
};
using OpenSourceFile = ReadConvertedFile;

std::string text_of(const converted_file_text &t)
{
  return std::string((const char *)t.m_text, t.m_length);
}

TEST_F(ReadConvertedFile, ReadsAndConverts)
{
  struct Case { const char *what; std::string bytes; const char *charset; std::string want; char final_byte; };
  const Case cases[] = {
    {"empty file", "", "UTF-8", "", '\n'},
    {"Latin-1 file", "caf\xE9\n", "ISO-8859-1", "caf\xC3\xA9\n", '\n'},
    {"file ending in CR", "a\r\nb\r", "UTF-8", "a\r\nb\r", '\r'},
    {"byte-order mark", "\xEF\xBB\xBFx", "UTF-8", "x", '\n'},
    {"UTF-16 file", std::string("h\0i\0", 4), "UTF-16LE", "hi", '\n'},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string path = write("f", c.bytes);
      converted_file_text t = cpp_read_converted_file(path.c_str(), c.charset);
      ASSERT_NE(t.m_text, nullptr);
      EXPECT_EQ(text_of(t), c.want);
      EXPECT_EQ(t.m_text[t.m_length], (unsigned char)c.final_byte);
      for (int i = 1; i < 16; i++)
        EXPECT_EQ(t.m_text[t.m_length + i], 0);
      EXPECT_FALSE(t.m_kept_unconverted);
      EXPECT_TRUE(t.m_to_free <= t.m_text);
      free(t.m_to_free);
    }
}

TEST_F(ReadConvertedFile, UnreadableOrUnconvertiblePathsGiveTheEmptyResult)
{
  std::string plain = write("plain", "x");
  std::string bad16 = write("bad16", std::string("\0\xDC", 2));
  struct Case { const char *what; std::string path; const char *charset; };
  const Case cases[] = {
    {"directory", workdir(), "UTF-8"},
    {"missing file", work_path("missing"), "UTF-8"},
    {"path under a plain file", plain + "/x", "UTF-8"},
    {"invalid in its charset", bad16, "UTF-16LE"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      converted_file_text t = cpp_read_converted_file(c.path.c_str(), c.charset);
      EXPECT_EQ(t.m_to_free, nullptr);
      EXPECT_EQ(t.m_text, nullptr);
      EXPECT_EQ(t.m_length, 0u);
    }
}

TEST_F(ReadConvertedFile, UnsupportedCharsetKeepsTheBytesAndSaysSo)
{
  std::string path = write("f", "caf\xE9");
  converted_file_text t = cpp_read_converted_file(path.c_str(), "no-such-charset");
  ASSERT_NE(t.m_text, nullptr);
  EXPECT_EQ(text_of(t), "caf\xE9");
  EXPECT_TRUE(t.m_kept_unconverted);
  free(t.m_to_free);
}

TEST_F(OpenSourceFile, FailuresSaveTheErrorNumber)
{
  std::string plain = write("plain", "x");
  struct Case { const char *what; std::string path; bool ok; int err; };
  const Case cases[] = {
    {"plain file", plain, true, 0},
    {"directory", workdir(), false, ENOENT},
    {"missing", work_path("missing"), false, ENOENT},
    {"under a plain file", plain + "/x", false, ENOENT},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      file_record f;
      memset(&f, 0, sizeof f);
      f.m_path = c.path.c_str();
      f.m_err_no = -1;
      EXPECT_EQ(open_source_file(&f), c.ok);
      EXPECT_EQ(f.m_err_no, c.err);
      EXPECT_EQ(f.m_fd != -1, c.ok);
      if (c.ok)
        close(f.m_fd);
    }
}

TEST(ReadWholeFile, PipesAreReadUntilTheirEnd)
{
  // More than the first 8192-byte buffer of a stream, so it must grow.
  std::string data;
  for (int i = 0; data.size() < 20000; i++)
    data += "line " + std::to_string(i) + "\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), (ssize_t)data.size());
  close(fds[1]);

  file_record f;
  memset(&f, 0, sizeof f);
  f.m_path = "pipe";
  f.m_fd = fds[0];
  ASSERT_EQ(fstat(f.m_fd, &f.m_st), 0);
  ASSERT_TRUE(read_whole_file(nullptr, &f, 0, "UTF-8"));
  close(fds[0]);
  EXPECT_TRUE(f.m_buffer_valid);
  EXPECT_EQ(std::string((const char *)f.m_buffer, (size_t)f.m_st.st_size), data);
  EXPECT_EQ(f.m_buffer[f.m_st.st_size], '\n');
  free(f.m_buffer_start);
}

class ReadWholeFileReports : public reader_test {
protected:
  void SetUp() override
  {
    reader_test::SetUp();
    m_dir = program_temp_dir();
  }
  void TearDown() override
  {
    unlink(m_path.c_str());
    rmdir(m_dir.c_str());
    reader_test::TearDown();
  }
  static std::string program_temp_dir()
  {
    char templ[] = "/tmp/vq-files-XXXXXX";
    return mkdtemp(templ);
  }

  std::string m_dir;
  std::string m_path;
};

TEST_F(ReadWholeFileReports, FailuresAreReportedToAReader)
{
  preproc_reader *r = make(LANG_XELC17);
  m_path = m_dir + "/f.c";
  write_file(m_path, "abc");
  std::string ebadf = strerror(EBADF);
  struct Case { const char *what; int open_flags; mode_t fake_type; off_t fake_size; bool ok; const char *level_and_message; };
  const Case cases[] = {
    {"block device", O_RDONLY, S_IFBLK, 3, false, "3 %s is a block device"},
    {"read error", O_WRONLY, S_IFREG, 3, false, "3 %s: Bad"},
    {"shorter than expected", O_RDONLY, S_IFREG, 10, true, "0 %s is shorter than expected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m_reports.clear();
    file_record f;
    memset(&f, 0, sizeof f);
    f.m_path = m_path.c_str();
    f.m_fd = open(f.m_path, c.open_flags);
    ASSERT_GE(f.m_fd, 0);
    ASSERT_EQ(fstat(f.m_fd, &f.m_st), 0);
    f.m_st.st_mode = (f.m_st.st_mode & ~S_IFMT) | c.fake_type;
    f.m_st.st_size = c.fake_size;
    EXPECT_EQ(read_whole_file(r, &f, 0, "UTF-8"), c.ok);
    close(f.m_fd);
    ASSERT_EQ(m_reports.size(), 1u);
    std::string want = c.level_and_message;
    want.replace(want.find("%s"), 2, m_path);
    if (want.find(": Bad") != std::string::npos)
      want.replace(want.find("Bad"), 3, ebadf);
    EXPECT_EQ(std::to_string(m_reports[0].level) + " " + m_reports[0].message, want);
    if (c.ok) {
      EXPECT_EQ(std::string((const char *)f.m_buffer, (size_t)f.m_st.st_size), "abc");
      free(f.m_buffer_start);
    }
  }
}

}  // namespace
