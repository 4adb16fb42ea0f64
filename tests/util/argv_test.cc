/*
 * Tests the argument-vector helpers from util/argv.h. argv_build splits text into words under
 * shell-like quoting, and argv_write writes a vector back, one escaped word per line. argv_dup,
 * argv_count and argv_free handle whole vectors, and argv_expand_response_files replaces "@file"
 * arguments by the words in those files. The write tests feed their output back to argv_build, so
 * the two are checked as a pair. The response-file tests work in a scratch directory from
 * program_test, and the fatal cases run in a forked child because they end the process.
 */
#include "util/argv.h"

#include "child.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using words = std::vector<std::string>;

// Stops at the first null entry; a null vector gives an empty list.
static words to_words(const char *const *argv)
{
  words out;
  for (; argv && *argv; argv++)
    out.push_back(*argv);
  return out;
}

// A null-terminated vector of pointers into `list`, which must outlive it.
static std::vector<const char *> to_argv(const words &list)
{
  std::vector<const char *> argv;
  for (const std::string &w : list)
    argv.push_back(w.c_str());
  // The terminating null that the helpers look for.
  argv.push_back(nullptr);
  return argv;
}

TEST(ArgvBuild, SplitsAtBlanksAndHonoursQuotes)
{
  struct Case
  {
    const char *text;
    words want;
  };
  static const Case cases[] = {
    {"a b 'c d' \"e\\\"f\"", {"a", "b", "c d", "e\"f"}},
    {"x\\\ny", {"xy"}},
    {"", {}},
    {" \t\n\v\f\r", {}},
    {"  lead  trail  ", {"lead", "trail"}},
    {"a\tb\nc\vd\fe\rf", {"a", "b", "c", "d", "e", "f"}},
    {"''", {""}},
    {"\"\" x ''", {"", "x", ""}},
    {"a\"b c\"d'e f'g", {"ab cde fg"}},
    {"\\ lead\\ and\\ blanks\\ ", {" lead and blanks "}},
    {"'single \\ keeps \" all'", {"single \\ keeps \" all"}},
    {"\"dq \\$ \\` \\\" \\\\ \\n \\a\"", {"dq $ ` \" \\ \\n \\a"}},
    {"\"joined\\\nline\"", {"joinedline"}},
    {"'quoted\nnewline'", {"quoted\nnewline"}},
    {"\\\\ \\' \\\"", {"\\", "'", "\""}},
    {"'open quote", {"open quote"}},
    {"trailing\\", {"trailing"}},
    {"@file -o out.o", {"@file", "-o", "out.o"}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.text);
      char **argv = argv_build(c.text);
      ASSERT_NE(argv, nullptr);
      EXPECT_EQ(to_words(argv), c.want);
      argv_free(argv);
    }
  // A null text gives a null vector, not an empty one.
  EXPECT_EQ(argv_build(nullptr), nullptr);
}

TEST(ArgvBuild, GrowsForManyWords)
{
  std::string text;
  words want;
  for (int i = 0; i < 100; i++)
    {
      want.push_back("w" + std::to_string(i));
      text += want.back() + " ";
    }
  char **argv = argv_build(text.c_str());
  EXPECT_EQ(to_words(argv), want);
  EXPECT_EQ(argv_count(argv), 100);
  argv_free(argv);
}

// What argv_write puts out for `list`, or "(failed)".
static std::string written(const words &list)
{
  char *buffer = nullptr;
  size_t size = 0;
  // open_memstream collects the output in a malloc'd buffer; buffer and size are only final after
  // fclose.
  FILE *stream = open_memstream(&buffer, &size);
  std::vector<const char *> argv = to_argv(list);
  int status = argv_write(argv.data(), stream);
  fclose(stream);
  // A non-zero status becomes a marker text, so a table row can expect failure.
  std::string text = status == 0 ? std::string(buffer, size) : "(failed)";
  free(buffer);
  return text;
}

TEST(ArgvWrite, EscapesOneArgumentPerLine)
{
  struct Case
  {
    words args;
    const char *want;
  };
  // Blanks, quotes, backslashes and other whitespace get a backslash. An empty word is written as
  // two double quotes. A newline is wrapped in single quotes, since a backslash-newline would
  // vanish when read back.
  static const Case cases[] = {
    {{"a b", "", "x\"y"}, "a\\ b\n\"\"\nx\\\"y\n"},
    {{"plain", "-o", "out.o"}, "plain\n-o\nout.o\n"},
    {{"tab\there", "q'uote", "back\\slash"}, "tab\\\there\nq\\'uote\nback\\\\slash\n"},
    {{"line\nbreak"}, "line'\n'break\n"},
    {{"\v\f\r"}, "\\\v\\\f\\\r\n"},
    {{}, ""},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.want);
      EXPECT_EQ(written(c.args), c.want);
    }
}

TEST(ArgvWrite, ReportsWriteErrors)
{
  const char *argv[] = {"word", nullptr};
  // A null stream counts as failure, status 1.
  EXPECT_EQ(argv_write(argv, nullptr), 1);
  // /dev/full rejects every write; unbuffered, the failure shows on the write itself rather than
  // only at fclose.
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(argv_write(argv, full), 1);
  fclose(full);
}

TEST(ArgvWrite, ReadsBackExactlyWhatWasWritten)
{
  // Bytes that matter to the quoting, with plain ones between them.
  static const char tricky[] = " \t\n\v\f\r'\"\\$`@#*?abcXYZ019\x7f\x80\xff";
  // A fixed seed makes every run check the same 2000 lists.
  std::mt19937 random(20261214);
  for (int round = 0; round < 2000; round++)
    {
      words list(random() % 6);
      for (std::string &w : list)
        {
          size_t length = random() % 12;
          for (size_t i = 0; i < length; i++)
            w += round % 2 ? tricky[random() % (sizeof tricky - 1)] : (char)(1 + random() % 255);
        }
      std::string text = written(list);
      char **back = argv_build(text.c_str());
      ASSERT_EQ(to_words(back), list) << "written as: " << text;
      argv_free(back);
    }
}

TEST(ArgvCopy, DuplicatesDeeply)
{
  const char *argv[] = {"prog", "", "two words", nullptr};
  char **copy = argv_dup(argv);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(to_words(copy), (words{"prog", "", "two words"}));
  for (int i = 0; i < 3; i++) {
    // Each word is a new copy, not a pointer into the source.
    EXPECT_NE(copy[i], argv[i]);
  }
  EXPECT_EQ(argv_count(copy), 3);
  argv_free(copy);
  // All three accept null: dup gives null, count gives 0, and free does nothing.
  EXPECT_EQ(argv_dup(nullptr), nullptr);
  EXPECT_EQ(argv_count(nullptr), 0);
  argv_free(nullptr);
}

class ResponseFiles : public program_test
{
protected:
  void SetUp() override
  {
    program_test::SetUp();
    m_dir = workdir();
  }

  // Writes a response file and returns the "@" argument naming it.
  std::string file(const std::string &name, const std::string &content)
  {
    std::ofstream(m_dir + "/" + name, std::ios::binary) << content;
    return "@" + m_dir + "/" + name;
  }

  // Expands `args`; checks that the caller's array is left as it was and that
  // the vector is replaced exactly when something changed.
  words expand(const words &args, bool *replaced = nullptr)
  {
    std::vector<const char *> original = to_argv(args);
    std::vector<char *> argv;
    for (const char *a : original)
      argv.push_back(a ? strdup(a) : nullptr);
    std::vector<char *> before = argv;
    int argc = (int)args.size();
    char **result = argv.data();
    // The count and the vector are passed by address; on a change, result is pointed at a new
    // vector the helper allocated.
    argv_expand_response_files(&argc, &result);
    EXPECT_EQ(argv, before) << "the caller's array was written";
    for (size_t i = 0; i < args.size(); i++) {
      EXPECT_STREQ(argv[i], args[i].c_str());
    }
    words got = to_words(result);
    EXPECT_EQ(argc, (int)got.size());
    if (replaced)
      *replaced = result != argv.data();
    if (result != argv.data())
      argv_free(result);
    for (char *a : argv)
      free(a);
    return got;
  }

  std::string m_dir;
};

TEST_F(ResponseFiles, ReplaceArgumentsByTheirWords)
{
  std::string sample = file("sample", "a b 'c d' \"e\\\"f\"\n");
  // inner contains a backslash-newline and names innermost, so nesting goes two files deep.
  std::string inner = file("inner", "x\\\ny @" + m_dir + "/innermost");
  file("innermost", "deep");
  std::string outer = file("outer", "first " + inner + " last");
  std::string empty = file("empty", "");
  std::string blank = file("blank", " \n\t ");
  struct Case
  {
    const char *what;
    words args, want;
  };
  // The "program name" row shows that argv[0] is never expanded, even when it starts with "@".
  const Case cases[] = {
    {"one file", {"vorqxx", sample, "-c"}, {"vorqxx", "a", "b", "c d", "e\"f", "-c"}},
    {"nested files", {"vorqxx", outer}, {"vorqxx", "first", "xy", "deep", "last"}},
    {"empty file", {"vorqxx", "-a", empty, "-b"}, {"vorqxx", "-a", "-b"}},
    {"blank file", {"vorqxx", blank}, {"vorqxx"}},
    {"several", {"vorqxx", empty, sample, empty, inner}, {"vorqxx", "a", "b", "c d", "e\"f", "xy", "deep"}},
    {"program name", {sample, sample}, {sample, "a", "b", "c d", "e\"f"}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      bool replaced = false;
      EXPECT_EQ(expand(c.args, &replaced), c.want);
      EXPECT_TRUE(replaced);
    }
}

TEST_F(ResponseFiles, UnreadableFilesStayAsTheyAre)
{
  // A missing file, a bare "@" and a path through a missing directory stay as written; with
  // nothing changed, the caller's vector comes back.
  words args = {"vorqxx", "@" + m_dir + "/missing", "@", "plain", "@/no/such/dir/file"};
  bool replaced = true;
  EXPECT_EQ(expand(args, &replaced), args);
  EXPECT_FALSE(replaced);

  std::string sample = file("sample", "one two");
  // A missing file does not stop the expansion of later ones.
  EXPECT_EQ(expand({"vorqxx", "@" + m_dir + "/missing", sample}),
            (words{"vorqxx", "@" + m_dir + "/missing", "one", "two"}));
}

TEST_F(ResponseFiles, WrittenFilesExpandToTheSameWords)
{
  // Quotes, an empty word, a newline, a backslash and the literal "@notafile" all survive a write
  // followed by an expansion.
  words list = {"-DMSG=\"a b\"", "", "line\nbreak", "back\\slash", "'q'", "@notafile"};
  std::string arg = file("written", written(list));
  words want = {"vorqxx"};
  want.insert(want.end(), list.begin(), list.end());
  EXPECT_EQ(expand({"vorqxx", arg}), want);
}

TEST_F(ResponseFiles, FatalConditionsEndWithStatusOne)
{
  fs::create_directory(m_dir + "/dir");
  std::string self = file("self", "x @" + m_dir + "/self");
  struct Case
  {
    const char *what;
    words args;
    const char *want;
  };
  // A directory is fatal and the message uses argv[0] exactly as given, path included. A file
  // naming itself keeps adding "@" arguments until the count limit checked in the next test is
  // reached.
  const Case cases[] = {
    {"directory", {"prog/vorqxx", "-c", "@" + m_dir + "/dir"}, "prog/vorqxx: error: @-file refers to a directory\n"},
    {"file naming itself", {"vorqxx", self}, "vorqxx: error: too many @-files encountered\n"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      child_outcome out = run_in_child([&] { expand(c.args); });
      EXPECT_TRUE(out.exited);
      EXPECT_EQ(out.code, 1);
      EXPECT_EQ(out.err, c.want);
    }
}

TEST_F(ResponseFiles, TheTwoThousandthArgumentIsTooMany)
{
  // Every "@" argument counts, also those that name no file.
  for (int count : {1999, 2000})
    {
      SCOPED_TRACE(count);
      words args = {"vorqxx"};
      for (int i = 0; i < count; i++)
        args.push_back("@" + m_dir + "/missing" + std::to_string(i));
      child_outcome out = run_in_child([&] {
        bool replaced = true;
        // Status 2 marks an unexpected result, so it cannot be mistaken for the fatal status 1.
        if (expand(args, &replaced) != args || replaced)
          exit(2);
      });
      EXPECT_TRUE(out.exited);
      if (count < 2000)
        {
          EXPECT_EQ(out.code, 0);
          EXPECT_EQ(out.err, "");
        }
      else
        {
          EXPECT_EQ(out.code, 1);
          EXPECT_EQ(out.err, "vorqxx: error: too many @-files encountered\n");
        }
    }
}
