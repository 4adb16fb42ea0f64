/*
 * Exercises source_file_cache, which reads files, splits them into lines and keeps a bounded
 * number of files in memory. Each test writes files into a work directory and reads them back
 * through fetch_source_line, get_file_contents and the query methods. Tests that rewrite a file
 * after caching it tell a cached file from an evicted one, because only a reread sees the new
 * bytes. Line terminators, reads that split a terminator, input charsets and byte-order marks are
 * covered here, along with internal-error deaths on bad spans and null paths.
 */
#include "vorq/source-file-cache.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies exactly length() bytes, so embedded NULs and a missing terminator are preserved.
std::string str(const byte_span &s)
{
  return std::string((const char *)s.get_buffer(), s.length());
}

class SourceFileCache : public program_test
{
protected:
  std::string write(const std::string &name, const std::string &bytes) const
  {
    // Writes the bytes and returns the full path. Callers pass this path back to the cache so that
    // the cache key matches.
    write_file(work_path(name), bytes);
    return work_path(name);
  }

  // Every line of the file from 1 up to the first empty span.
  static std::vector<std::string> all_lines(source_file_cache &cache, const std::string &path)
  {
    std::vector<std::string> lines;
    // Stops at the first falsy span. An empty line still yields a truthy span, as the "empty
    // lines" case shows, so only the end of the file ends the loop.
    for (int n = 1;; n++)
      {
        byte_span line = cache.fetch_source_line(path.c_str(), n);
        if (!line)
          return lines;
        lines.push_back(str(line));
      }
  }
};

TEST_F(SourceFileCache, LinesWithoutAFinalNewline)
{
  const std::string l1(20, 'a'), l2(21, 'b'), l3(20, 'c');
  std::string path = write("three", l1 + "\n" + l2 + "\n" + l3);
  source_file_cache cache;

  byte_span line3 = cache.fetch_source_line(path.c_str(), 3);
  EXPECT_EQ(str(line3), l3);
  EXPECT_TRUE(cache.missing_trailing_newline_p(path.c_str()));
  EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), 2)), l2);
  EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), 1)), l1);

  // Past the last line the span is falsy, with a null buffer and a zero length.
  byte_span line4 = cache.fetch_source_line(path.c_str(), 4);
  EXPECT_FALSE(line4);
  EXPECT_EQ(line4.get_buffer(), nullptr);
  EXPECT_EQ(line4.length(), 0u);
}

TEST_F(SourceFileCache, LineTerminators)
{
  struct Case { const char *what; std::string bytes; std::vector<std::string> lines; bool missing_newline; };
  // A CRLF keeps its CR inside the line, while a lone CR ends the line on its own. An empty file
  // counts as missing its trailing newline, and a file ending in CR does not.
  const Case cases[] = {
    {"LF", "a\nb\n", {"a", "b"}, false},
    {"CRLF keeps the CR", "a\r\nb\r\n", {"a\r", "b\r"}, false},
    {"lone CR", "a\rb\r", {"a", "b"}, false},
    {"mixed", "a\r\n\nb\rc", {"a\r", "", "b", "c"}, true},
    {"final CR at end of file", "x\r", {"x"}, false},
    {"empty lines", "\n\n", {"", ""}, false},
    {"empty file", "", {}, true},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string path = write("f", c.bytes);
      source_file_cache cache;
      EXPECT_EQ(all_lines(cache, path), c.lines);
      EXPECT_EQ(cache.missing_trailing_newline_p(path.c_str()), c.missing_newline);
      // The whole-file contents keep every byte, CRs included, whatever the line splitting did.
      EXPECT_EQ(str(cache.get_file_contents(path.c_str())), c.bytes);
    }
}

TEST_F(SourceFileCache, TerminatorSplitAcrossTheFirstRead)
{
  // The first read takes 4096 bytes, so byte 4095 is the last one it sees.
  const std::string long_line(4095, 'x');
  struct Case { const char *what; std::string bytes; std::vector<std::string> lines; };
  const Case cases[] = {
    {"CRLF straddles", long_line + "\r\nnext\n", {long_line + "\r", "next"}},
    {"lone CR straddles", long_line + "\rnext\n", {long_line, "next"}},
    {"LF right after", long_line + "\n" + "next\n", {long_line, "next"}},
    {"line longer than a read", std::string(10000, 'y') + "\nz", {std::string(10000, 'y'), "z"}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string path = write("f", c.bytes);
      source_file_cache cache;
      EXPECT_EQ(all_lines(cache, path), c.lines);
    }
}

TEST_F(SourceFileCache, GoingBackRereadsFromTheStart)
{
  std::string text;
  for (int i = 1; i <= 60; i++)
    text += "line " + std::to_string(i) + "\n";
  std::string path = write("f", text);
  source_file_cache cache;
  // Requests jump backwards (50 to 10, 50 to 1, 60 to 59). Each one must still return the right
  // text, whatever the cache rescans.
  for (int n : {50, 10, 50, 1, 60, 59})
    {
      SCOPED_TRACE(n);
      EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), n)), "line " + std::to_string(n));
    }
  EXPECT_FALSE(cache.fetch_source_line(path.c_str(), 61));
}

TEST_F(SourceFileCache, NothingForNullPathLineZeroOrUnreadableFile)
{
  std::string path = write("f", "a\n");
  source_file_cache cache;
  // A null path, a line number below 1, a missing file and a directory all give a falsy span
  // rather than a failure.
  EXPECT_FALSE(cache.fetch_source_line(nullptr, 1));
  EXPECT_FALSE(cache.fetch_source_line(path.c_str(), 0));
  EXPECT_FALSE(cache.fetch_source_line(path.c_str(), -1));
  EXPECT_FALSE(cache.fetch_source_line(work_path("missing").c_str(), 1));
  EXPECT_FALSE(cache.get_file_contents(work_path("missing").c_str()));
  EXPECT_FALSE(cache.fetch_source_line(workdir().c_str(), 1));
  EXPECT_FALSE(cache.get_file_contents(workdir().c_str()));
}

// Whether the cache still holds the file: its content on disk changes, and a
// cached file keeps showing the old first line.
class Eviction : public SourceFileCache
{
protected:
  // Paths of the numbered files f1, f2 and so on in the work directory.
  std::string file(int i) const { return work_path("f" + std::to_string(i)); }
  void fill(source_file_cache &cache, int count)
  {
    for (int i = 1; i <= count; i++)
      {
        // Each file starts as "old" and is fetched once, so after fill every file has been
        // requested exactly once.
        write_file(file(i), "old\n");
        ASSERT_EQ(str(cache.fetch_source_line(file(i).c_str(), 1)), "old");
      }
  }
  void rewrite_all(int count)
  {
    for (int i = 1; i <= count; i++)
      write_file(file(i), "new\n");
  }
  std::string first_line(source_file_cache &cache, int i)
  {
    return str(cache.fetch_source_line(file(i).c_str(), 1));
  }
};

TEST_F(Eviction, SeventeenthFileReplacesTheLeastUsed)
{
  // A second request raises a file's count above those requested once.
  struct Case { const char *what; bool request_file1_again; int evicted; int kept[2]; };
  // When all counts are equal, the test expects the earliest-filled file (file 1) to go. Once file
  // 1 has a higher count, file 2 is the earliest among the lowest counts.
  const Case cases[] = {
    {"each requested once", false, 1, {2, 16}},
    {"file 1 requested twice", true, 2, {1, 3}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      source_file_cache cache;
      fill(cache, 16);
      if (c.request_file1_again) {
        EXPECT_EQ(first_line(cache, 1), "old");
      }
      // Fetching a 17th file forces one of the 16 cached files out.
      write_file(file(17), "17\n");
      EXPECT_EQ(first_line(cache, 17), "17");
      // Only the evicted file is reread from disk and shows "new"; the kept files still show
      // "old".
      rewrite_all(16);
      for (int kept : c.kept) {
        EXPECT_EQ(first_line(cache, kept), "old") << "file " << kept;
      }
      EXPECT_EQ(first_line(cache, c.evicted), "new");
    }
}

TEST_F(Eviction, ForciblyEvictedFileIsReadAgain)
{
  source_file_cache cache;
  fill(cache, 1);
  rewrite_all(1);
  EXPECT_EQ(first_line(cache, 1), "old");
  cache.forcibly_evict_file(file(1).c_str());
  EXPECT_EQ(first_line(cache, 1), "new");
  // Evicting a path that was never cached must simply return.
  cache.forcibly_evict_file(work_path("never-cached").c_str());
}

TEST_F(SourceFileCache, PathsAreCopied)
{
  source_file_cache cache;
  std::string path = write("f", "one\ntwo\n");
  {
    std::string temporary = path;
    EXPECT_EQ(str(cache.fetch_source_line(temporary.c_str(), 1)), "one");
    // The caller overwrites its own buffer. If the cache had kept the pointer, the next lookup
    // would miss.
    temporary.assign(temporary.size(), 'z');  // the caller reuses its text
  }
  // The file now has one line, so getting "two" back proves the cached bytes are used.
  write_file(path, "changed\n");
  // Still cached under its own copy of the name, so the old bytes come back.
  EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), 2)), "two");
}

TEST_F(SourceFileCache, ByteOrderMarkIsSkippedOnlyWhenAsked)
{
  std::string path = write("bom", "\xEF\xBB\xBFint x;\nint y;\n");
  struct Case { bool skip; std::string first; };
  const Case cases[] = {{true, "int x;"}, {false, "\xEF\xBB\xBFint x;"}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.skip);
      source_file_cache cache;
      cache.set_input_context(nullptr, c.skip);
      EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), 1)), c.first);
      EXPECT_EQ(str(cache.fetch_source_line(path.c_str(), 2)), "int y;");
    }
}

// Maps a path's suffix to a charset name for the cache. Null means no declared charset, and
// "no-such-charset" is a name that conversion cannot use.
const char *charset_by_name(const char *path)
{
  std::string p(path);
  if (p.ends_with(".latin1"))
    return "ISO-8859-1";
  if (p.ends_with(".utf16"))
    return "UTF-16LE";
  if (p.ends_with(".unknown"))
    return "no-such-charset";
  return nullptr;
}

TEST_F(SourceFileCache, DeclaredCharsetsAreConverted)
{
  struct Case { const char *what; const char *name; std::string bytes; std::vector<std::string> lines; bool kept; };
  // Latin-1 bytes come back as UTF-8 with the CR kept. A charset that cannot be used leaves the
  // bytes as they were and sets kept_unconverted_p. Input that is invalid in its declared charset
  // yields no lines at all and leaves that flag unset.
  const Case cases[] = {
    {"Latin-1", "f.latin1", "caf\xE9\r\nna\xEFve", {"caf\xC3\xA9\r", "na\xC3\xAFve"}, false},
    {"UTF-16 with a byte-order mark", "f.utf16", std::string("\xFF\xFEx\0\n\0y\0", 8), {"x", "y"}, false},
    {"no declared charset", "f.c", "caf\xE9\n", {"caf\xE9"}, false},
    {"unsupported charset keeps the bytes", "f.unknown", "caf\xE9\n", {"caf\xE9"}, true},
    {"invalid in its charset", "bad.utf16", std::string("\0\xDC", 2), {}, false},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string path = write(c.name, c.bytes);
      source_file_cache cache;
      cache.set_input_context(charset_by_name, false);
      EXPECT_EQ(all_lines(cache, path), c.lines);
      EXPECT_EQ(cache.kept_unconverted_p(path.c_str()), c.kept);
    }
}

TEST_F(SourceFileCache, ContentsOfAConvertedAndAnUnconvertibleFile)
{
  std::string good = write("f.latin1", "\xE9t\xE9\n");
  std::string bad = write("bad.utf16", std::string("\0\xDC", 2));
  source_file_cache cache;
  cache.set_input_context(charset_by_name, false);
  // get_file_contents returns the converted bytes, not those on disk.
  EXPECT_EQ(str(cache.get_file_contents(good.c_str())), "\xC3\xA9t\xC3\xA9\n");
  for (int attempt = 0; attempt < 2; attempt++)  // the second finds the failed slot
    {
      SCOPED_TRACE(attempt);
      EXPECT_FALSE(cache.get_file_contents(bad.c_str()));
      EXPECT_FALSE(cache.fetch_source_line(bad.c_str(), 1));
    }
}

TEST(ByteSpan, IndexingAndSubspans)
{
  const unsigned char text[] = "hello";
  byte_span s(text, 5);
  EXPECT_TRUE(s);
  EXPECT_EQ(s[4], 'o');
  byte_span sub = s.subspan(1, 3);
  EXPECT_EQ(str(sub), "ell");
  EXPECT_EQ(str(s.subspan(4, 1)), "o");
  // A zero-length subspan inside the span is allowed.
  EXPECT_EQ(s.subspan(2, 0).length(), 0u);
}

TEST(ByteSpanDeathTest, OutOfRangeIsAnInternalError)
{
  const unsigned char text[] = "hello";
  byte_span s(text, 5);
  // Index 5 is one past "hello". subspan(5, 0) also dies, so a start equal to the length is
  // rejected even when the count is zero, and 3 + 3 runs past 5.
  EXPECT_DEATH(s[5], "in operator\\[\\]");
  EXPECT_DEATH(s.subspan(5, 0), "in subspan");
  EXPECT_DEATH(s.subspan(-1, 1), "in subspan");
  EXPECT_DEATH(s.subspan(3, 3), "in subspan");
  EXPECT_DEATH(s.subspan(0, -1), "in subspan");
}

TEST(SourceFileCacheDeathTest, NullPathsAreInternalErrors)
{
  source_file_cache cache;
  // Unlike fetch_source_line, which returns a falsy span for a null path, these two methods die
  // with an internal error naming the method.
  EXPECT_DEATH(cache.forcibly_evict_file(nullptr), "in forcibly_evict_file");
  EXPECT_DEATH(cache.missing_trailing_newline_p(nullptr), "in missing_trailing_newline_p");
}

}  // namespace
