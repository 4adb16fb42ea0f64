// The quoted option lists handed to children (written, read back, turned into
// assembler words) and the reading of make's jobserver announcement.
#include "vorq/jobserver.h"

#include "support/diagnostics.h"

#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Owns an obstack and releases it when the object goes out of scope.
class scoped_obstack {
public:
  scoped_obstack() { obstack_start(&m_store, 0, 0, alloc_or_die, free); }
  ~scoped_obstack() { obstack_release(&m_store, nullptr); }
  obstack *get() { return &m_store; }

private:
  obstack m_store;
};

// Parses a list into a null-terminated array of count word pointers sealed in the obstack. The
// copies into out are made before the store is released, and words[0] is freed here when there is
// at least one word.
std::vector<std::string> parse(const std::string &list)
{
  scoped_obstack store;
  int count = -1;
  parse_exported_switch_options(list.c_str(), store.get(), &count);
  const char **words = (const char **)obstack_seal(store.get());
  std::vector<std::string> out;
  for (int i = 0; i < count; i++)
    out.push_back(words[i]);
  EXPECT_EQ(words[count], nullptr);
  if (count > 0)
    free((void *)words[0]);
  return out;
}

// Joins the quoted words with single spaces and ends them with a NUL; the std::string copies the
// text before the obstack is released.
std::string quoted(const std::vector<std::string> &words)
{
  scoped_obstack store;
  for (size_t i = 0; i < words.size(); i++) {
    if (i > 0)
      obstack_append_byte(store.get(), ' ');
    append_quoted_word(store.get(), words[i].c_str());
  }
  obstack_append_byte(store.get(), '\0');
  return (const char *)obstack_seal(store.get());
}

TEST(exported_lists, QuotedWordsReadBackExactly)
{
  // The lists cover no words, a lone quote, an empty word, spaces, double quotes and backslashes.
  static const std::vector<std::string> lists[] = {
    {},
    {"-c"},
    {"it's", "'", "''", ""},
    {"-o", "a b.o", "-DX=\"y\"", "\\'\\"},
  };
  for (const auto &words : lists) {
    SCOPED_TRACE(testing::PrintToString(words));
    EXPECT_EQ(parse(quoted(words)), words);
  }
  // An embedded quote closes the quoted text, adds an escaped quote and opens a new one: it's
  // becomes 'it'\''s'.
  EXPECT_EQ(quoted({"it's"}), "'it'\\''s'");
}

TEST(exported_lists, CharactersOutsideWordsAreSkipped)
{
  // Only quoted text makes words: "x", "junk" and blanks between words are dropped.
  EXPECT_EQ(parse("x 'a'junk\t'b'  "), (std::vector<std::string>{"a", "b"}));
}

TEST(exported_lists, ListEndingInsideAWordIsFatal)
{
  // Each list ends before its closing quote. EXPECT_EXIT runs it in a child, which must exit with
  // status 1 after the fatal error.
  for (const char *list : {"'", "'a' 'b", "'it'\\''"}) {
    SCOPED_TRACE(list);
    EXPECT_EXIT(
      {
        start_test_diagnostics("vqcplus");
        parse(list);
      },
      testing::ExitedWithCode(1),
      "^vqcplus: fatal error: malformed 'KORRAL_VORQ_OPTIONS'\ncompilation terminated.\n$");
  }
}

TEST(exported_lists, AssemblerWordsKeepTheirQuotes)
{
  scoped_obstack text;
  obstack_append(text.get(), "x", 1);
  // Each word is preceded by a quoted -Xassembler, and the result is appended after the existing
  // text with a leading space.
  prepend_assembler_words(quoted({"-a", "it's"}).c_str(), text.get());
  obstack_append_byte(text.get(), '\0');
  std::string out = (const char *)obstack_seal(text.get());
  EXPECT_EQ(out, "x '-Xassembler' '-a' '-Xassembler' 'it'\\''s'");
  EXPECT_EQ(parse(out), (std::vector<std::string>{"-Xassembler", "-a", "-Xassembler", "it's"}));
}

// Saves MAKEFLAGS and restores it in TearDown, and opens a real pipe whose descriptors the tests
// announce.
class jobserver_announcement : public testing::Test {
protected:
  void SetUp() override
  {
    const char *old = getenv("MAKEFLAGS");
    m_had = old != nullptr;
    if (old)
      m_old = old;
    ASSERT_EQ(pipe(m_pipe), 0);
  }
  void TearDown() override
  {
    if (m_had)
      setenv("MAKEFLAGS", m_old.c_str(), 1);
    else
      unsetenv("MAKEFLAGS");
    close(m_pipe[0]);
    if (m_pipe[1] >= 0)
      close(m_pipe[1]);
  }
  std::string open_pair() const
  {
    return std::to_string(m_pipe[0]) + "," + std::to_string(m_pipe[1]);
  }

  int m_pipe[2];
  bool m_had = false;
  std::string m_old;
};

TEST_F(jobserver_announcement, ReadsTheLastAuthWord)
{
  // Duplicating and then closing gives a descriptor number that is known to be closed.
  int closed_fd = dup(m_pipe[1]);
  ASSERT_GE(closed_fd, 0);
  close(closed_fd);
  const std::string bad = std::to_string(m_pipe[0]) + "," + std::to_string(closed_fd);
  const std::string not_available = "jobserver is not available: ";
  const std::string cannot_access =
    not_available + "cannot access %<--jobserver-auth=%> file descriptors";
  struct Case {
    const char *what;
    std::string makeflags;  // "(unset)" leaves MAKEFLAGS unset
    bool want_active;
    std::string want_error;
    std::string want_without_auth;
    std::string want_fifo;
  };
  // makeflags_without_auth is set only when a failed auth word was present. It removes just the
  // last auth word and keeps the spaces around it, so " -j4 --jobserver-auth=..." becomes " -j4 ".
  // Only the last auth word decides: a bad word after a good pair fails, and a fifo word after a
  // bad word succeeds.
  const Case cases[] = {
    {"unset", "(unset)", false, not_available + "%<MAKEFLAGS%> environment variable is unset",
     "", ""},
    {"no auth word", " -j4", false,
     not_available + "%<--jobserver-auth=%> is not present in %<MAKEFLAGS%>", "", ""},
    {"open pair", " -j4 --jobserver-auth=" + open_pair(), true, "", "", ""},
    {"closed descriptor", " -j4 --jobserver-auth=" + bad, false, cannot_access,
     "MAKEFLAGS= -j4 ", ""},
    {"descriptor zero", "--jobserver-auth=0," + std::to_string(m_pipe[1]) + " -k", false,
     cannot_access, "MAKEFLAGS= -k", ""},
    {"not numbers", "-j --jobserver-auth=x -- V=1", false, cannot_access,
     "MAKEFLAGS=-j  -- V=1", ""},
    {"fifo", "--jobserver-auth=fifo:/tmp/x -j", true, "", "", "/tmp/x"},
    {"last word counts", "--jobserver-auth=" + open_pair() + " --jobserver-auth=" + bad + " -j",
     false, cannot_access, "MAKEFLAGS=--jobserver-auth=" + open_pair() + "  -j", ""},
    {"bad word before a good one", "--jobserver-auth=" + bad + " --jobserver-auth=fifo:/f",
     true, "", "", "/f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.makeflags == "(unset)")
      unsetenv("MAKEFLAGS");
    else
      setenv("MAKEFLAGS", c.makeflags.c_str(), 1);
    jobserver_client client;
    EXPECT_EQ(client.active, c.want_active);
    EXPECT_EQ(client.error_text, c.want_error);
    EXPECT_EQ(client.makeflags_without_auth, c.want_without_auth);
    EXPECT_EQ(client.fifo_path, c.want_fifo);
    // Building the client only reads MAKEFLAGS; it does not connect.
    EXPECT_FALSE(client.connected);
  }
}

TEST_F(jobserver_announcement, TokensGoThroughThePipe)
{
  setenv("MAKEFLAGS", ("--jobserver-auth=" + open_pair()).c_str(), 1);
  // The read end is made non-blocking, so get_token on an empty pipe returns false instead of
  // waiting.
  ASSERT_EQ(fcntl(m_pipe[0], F_SETFL, O_NONBLOCK), 0);
  jobserver_client client;
  ASSERT_TRUE(client.active);
  client.open_connection();
  EXPECT_TRUE(client.connected);
  EXPECT_FALSE(client.get_token());
  // A returned token is written into the pipe as 'G'.
  client.return_token();
  char token;
  ASSERT_EQ(read(m_pipe[0], &token, 1), 1);
  EXPECT_EQ(token, 'G');
  client.return_token();
  // The token returned just before is read back, and the pipe is empty again for the second call.
  EXPECT_TRUE(client.get_token());
  EXPECT_FALSE(client.get_token());
  client.disconnect();
}

}  // namespace
