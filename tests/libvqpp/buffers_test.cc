/*
 * Tests how the reader cleans raw text into logical lines. fetch_next_line joins backslash-newline
 * splices, ends lines at CR LF or a lone CR, and replaces or warns about trigraphs. Each such
 * change leaves a note, and the last note marks the line's end. The LineCleaning fixture pushes a
 * text buffer and clean_lines pulls every cleaned line, then processes its notes so the reports
 * come out with line and column. Other tests check how the note array grows, which buffer stays on
 * the stack at end of input, the padding copied after pushed text, and that the block line scans
 * match the bytewise scan and stop before an unreadable guard page.
 */
#include "buffers.h"

#include "reader-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Every cleaned line, with its notes processed as the lexer would at the
// line's end.
std::vector<std::string> clean_lines(preproc_reader *r, bool in_comment)
{
  std::vector<std::string> lines;
  // The size check stops the loop after 101 lines, so a reader that never runs out of lines cannot
  // hang the test.
  while (fetch_next_line(r) && lines.size() <= 100) {
    preproc_buffer *b = r->buffer;
    const unsigned char *start = b->cur;
    // The last note lies one byte past the line's newline, as the check below expects, so the
    // line's text runs from cur up to that newline and does not include it.
    const unsigned char *end = b->notes[b->note_count - 1].pos - 1;
    EXPECT_EQ(*end, '\n');
    lines.emplace_back(reinterpret_cast<const char *>(start), end - start);
    // Moving cur to the newline puts it where the lexer would stand at the line's end before the
    // notes are processed.
    b->cur = end;
    _cpp_process_line_notes(r, in_comment);
    // Marks the line as used up, so the next fetch_next_line cleans a new line.
    b->flags |= BUF_NEED_NEW_LINE;
  }
  return lines;
}

class LineCleaning : public reader_test {
protected:
  preproc_reader *start(const std::string &text, bool trigraphs, bool from_stage3 = false)
  {
    // The language picks the trigraph mode: LANG_STDC17 replaces trigraphs, while LANG_XELC17
    // leaves them and reports them as ignored.
    preproc_reader *r = make(trigraphs ? LANG_STDC17 : LANG_XELC17);
    cpp_finish_options(r);
    // As -Wtrigraphs asks, also where trigraphs are replaced.
    r->options.warn_trigraphs = 1;
    m_table.enter_file("t.c", 1);
    // With from_stage3 set, the text counts as already cleaned and is only split into lines.
    cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                         from_stage3);
    return r;
  }

  std::vector<std::string> clean_all(preproc_reader *r, bool in_comment = false)
  {
    return clean_lines(r, in_comment);
  }

  // "line:column: message" of each report.
  std::string located_messages()
  {
    std::string text;
    for (const kept_report &k : m_reports) {
      expanded_location at =
          linemap_expand_location(&m_table.set, linemap_lookup_ordinary(k.loc), k.loc);
      // The column printed is the report's column_override, not the column that the line map
      // gives.
      text += std::to_string(at.line) + ":" + std::to_string(k.column_override) + ": " + k.message +
              "\n";
    }
    return text;
  }

  const line_map *linemap_lookup_ordinary(location_t loc)
  {
    return linemap_find_map(&m_table.set, loc);
  }
};

std::string join(const std::vector<std::string> &lines)
{
  // Brackets make line breaks and empty lines visible: {"ab", "cd"} joins to "[ab][cd]", and no
  // lines join to "".
  std::string text;
  for (const std::string &l : lines)
    text += "[" + l + "]";
  return text;
}

TEST_F(LineCleaning, LinesJoinedSplitAndReplaced)
{
  struct Case {
    const char *what;
    std::string text;
    bool trigraphs;
    const char *want_lines;
    const char *want_reports;
  };
  const Case cases[] = {
      {"plain lines", "ab\ncd\n", false, "[ab][cd]", ""},
      {"backslash-newline", "ab\\\ncd\nef\n", false, "[abcd][ef]", ""},
      {"backslash, blanks, newline", "a \\ \t\nb\n", false, "[a b]",
       "1:3: backslash and newline separated by space\n"},
      {"blank warning on a continued line", "a\\\nb \\ \nc\n", false, "[ab c]",
       "2:3: backslash and newline separated by space\n"},
      {"CR LF", "a\r\nb\\\r\nc\r\n", false, "[a][bc]", ""},
      {"lone CR", "a\rb\n", false, "[a][b]", ""},
      {"trigraphs replaced", "x?\?=y?\?(\n", true, "[x#y[]",
       "1:2: trigraph ?\?= converted to #\n1:4: trigraph ?\?( converted to [\n"},
      {"trigraphs after a splice", "a\\\n?\?-\n", true, "[a~]",
       "2:1: trigraph ?\?- converted to ~\n"},
      {"trigraphs ignored", "x?\?=y\n", false, "[x?\?=y]",
       "1:2: trigraph ?\?= ignored, use -trigraphs to enable\n"},
      {"backslash trigraph joins lines", "a?\?/\nb\n", true, "[ab]",
       "1:2: trigraph ?\?/ converted to \\\n"},
      {"not a trigraph", "a???b?\n", false, "[a???b?]", ""},
      {"backslash not last", "a\\b\nc\n", false, "[a\\b][c]", ""},
      {"backslash-newline at end of file", "x\\\n", false, "[x]",
       "1:2: backslash-newline at end of file\n"},
      {"no final newline", "abc", false, "[abc]", ""},
      {"empty", "", false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Reports from the previous case are cleared, because all cases share one fixture.
    m_reports.clear();
    preproc_reader *r = start(c.text, c.trigraphs);
    EXPECT_EQ(join(clean_all(r)), c.want_lines);
    EXPECT_EQ(located_messages(), c.want_reports);
  }
}

TEST_F(LineCleaning, ReportLevelsAndReasons)
{
  // The input gives three reports: a backslash followed by a blank, an ignored trigraph, and a
  // backslash-newline at the end of the file.
  preproc_reader *r = start("a\\ \n?\?=\nz\\\n", false);
  clean_all(r);
  ASSERT_EQ(m_reports.size(), 3u);
  EXPECT_EQ(m_reports[0].level, LVL_WARNING);
  // A reason of 0 means the blank-after-backslash warning has no warning option tied to it, unlike
  // the trigraph warning.
  EXPECT_EQ(m_reports[0].reason, 0u);
  EXPECT_EQ(m_reports[1].level, LVL_WARNING);
  EXPECT_EQ(m_reports[1].reason, (unsigned)WR_TRIGRAPHS);
  EXPECT_EQ(m_reports[2].level, LVL_PEDWARN);
}

TEST_F(LineCleaning, TrigraphsInCommentsOnlyWhenTheyEscapeANewline)
{
  struct Case {
    std::string text;
    bool trigraphs;
    const char *want;
  };
  const Case cases[] = {
      {"?\?= ?\?/ x\n", false, ""},
      {"a ?\?/  \nb\n", false, "1:3: trigraph ?\?/ ignored, use -trigraphs to enable\n"},
      {"a?\?/\nb\n", true, "1:2: trigraph ?\?/ converted to \\\n"},
      {"a?\?/b\n", true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = start(c.text, c.trigraphs);
    clean_all(r, true);
    EXPECT_EQ(located_messages(), c.want);
  }
}

TEST_F(LineCleaning, BlanksAfterABackslashInACommentAreQuiet)
{
  preproc_reader *r = start("a\\ \nb\n", false);
  // The lines are still joined in a comment; only the warning about the blank is left out.
  EXPECT_EQ(join(clean_all(r, true)), "[ab]");
  EXPECT_EQ(m_reports.size(), 0u);
}

TEST_F(LineCleaning, AlreadyCleanTextIsOnlySplitIntoLines)
{
  // Splices, trigraphs and the CR are not reported, and the splice and trigraph stay in the text,
  // because stage-3 text is taken as already clean.
  preproc_reader *r = start("a\\\n?\?=\r\nb\n", true, true);
  EXPECT_EQ(join(clean_all(r)), "[a\\][?\?=][b]");
  EXPECT_EQ(m_reports.size(), 0u);
}

TEST_F(LineCleaning, NoteArrayGrowth)
{
  struct Case {
    int trigraphs;
    uint32_t want_capacity;
  };
  // Each trigraph leaves a note, and the line's end one more.
  const Case cases[] = {{0, 200}, {199, 200}, {200, 600}, {599, 600}, {600, 1400}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trigraphs);
    std::string text;
    for (int i = 0; i < c.trigraphs; i++)
      text += "?\?=";
    preproc_reader *r = start(text + "\n", true);
    // All the trigraphs are on one line, so a single fetch records every note.
    ASSERT_TRUE(fetch_next_line(r));
    EXPECT_EQ(r->buffer->note_count, (uint32_t)c.trigraphs + 1);
    EXPECT_EQ(r->buffer->note_capacity, c.want_capacity);
  }
}

TEST_F(LineCleaning, EndOfInputStaysOnTheStack)
{
  preproc_reader *r = start("a\n", false);
  preproc_buffer *outer = r->buffer;
  cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>("b\n"), 2, false);
  // The pushed buffer is read first. When it runs out, the reader goes back to the outer buffer.
  EXPECT_EQ(join(clean_all(r)), "[b][a]");
  // Reaching the end of the outermost buffer leaves it as the current buffer rather than popping
  // it.
  EXPECT_EQ(r->buffer, outer);
  EXPECT_FALSE(fetch_next_line(r));

  // Inside a directive or while arguments are collected no line is fetched.
  cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>("c\n"), 2, false);
  // In directive mode, fetch_next_line returns false even though "c\n" is still unread.
  r->state.directive_mode = 1;
  EXPECT_FALSE(fetch_next_line(r));
  r->state.directive_mode = 0;
  // With this flag, the end of the pushed buffer also ends the input, so the buffer stays current
  // instead of returning to outer.
  r->buffer->flags |= BUF_EOF_ENDS_INPUT;
  EXPECT_EQ(join(clean_all(r)), "[c]");
  EXPECT_NE(r->buffer, outer);
}

TEST_F(LineCleaning, PushedTextIsCopiedWithPadding)
{
  preproc_reader *r = start("", false);
  std::string text = "x?\?/\n";
  preproc_buffer *b = cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>(text.data()),
                                           text.size(), false);
  // The text is copied into a new block, so the caller's string is not the buffer.
  EXPECT_NE(b->buf, reinterpret_cast<const unsigned char *>(text.data()));
  // limit points at the final newline, and BUFFER_PADDING zero bytes follow it.
  EXPECT_EQ(*b->limit, '\n');
  for (size_t i = 1; i <= BUFFER_PADDING; i++) {
    EXPECT_EQ(b->limit[i], 0) << i;
  }
  cpp_pop_text_buffer(r);
  // Popping the buffer leaves the caller's text untouched.
  EXPECT_EQ(text, "x?\?/\n");
}

// The block searches and the byte search agree everywhere in random text.
TEST(LineScan, BlockAndByteSearchesAgree)
{
  // A fixed seed makes every round repeatable.
  std::mt19937 random(20261214);
  // The alphabet mixes ordinary bytes with line specials (newline, CR, backslash, '?') and NUL and
  // high bytes. Taking sizeof minus 1 drops only the literal's terminator, so the embedded \0 can
  // still be chosen.
  const char alphabet[] = "ab \t\n\r\\?\0\x80\xff";
  for (int round = 0; round < 400; round++) {
    size_t len = random() % 300;
    // An offset from 0 to 15 shifts where the text starts, which varies its alignment for the
    // block searches.
    size_t offset = random() % 16;
    std::vector<unsigned char> block(offset + len + 1 + BUFFER_PADDING, 0);
    unsigned char *text = block.data() + offset;
    for (size_t i = 0; i < len; i++)
      text[i] = (unsigned char)alphabet[random() % (sizeof alphabet - 1)];
    // The final newline guarantees that every search finds a special at or before text + len.
    text[len] = '\n';
    for (size_t start = 0; start <= len; start++) {
      const unsigned char *want = scan_line_specials_bytewise(text + start);
      ASSERT_EQ(scan_line_specials(text + start), want) << round << " " << start;
      ASSERT_EQ(scan_line_specials_portable(text + start), want) << round << " " << start;
    }
  }
}

// Text placed right before a page that cannot be read: any search that read
// past the padding would crash.
class GuardPage : public reader_test {
protected:
  void SetUp() override
  {
    reader_test::SetUp();
    m_page = (size_t)sysconf(_SC_PAGESIZE);
    // Two pages are mapped, and the second is made unreadable below, so any read past the first
    // page faults.
    void *mem =
        mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    m_mem = static_cast<unsigned char *>(mem);
    ASSERT_EQ(mprotect(m_mem + m_page, m_page, PROT_NONE), 0);
  }
  void TearDown() override
  {
    munmap(m_mem, 2 * m_page);
    reader_test::TearDown();
  }

  // `body` followed by the final newline and the padding, ending at the
  // guard page.
  unsigned char *place(const std::string &body)
  {
    unsigned char *end = m_mem + m_page;
    // The padding ends exactly at the guard page. For example, "ab" starts at end − BUFFER_PADDING
    // − 3, with its newline at end − BUFFER_PADDING − 1.
    unsigned char *text = end - BUFFER_PADDING - 1 - body.size();
    memcpy(text, body.data(), body.size());
    text[body.size()] = '\n';
    memset(end - BUFFER_PADDING, 0, BUFFER_PADDING);
    return text;
  }

  size_t m_page = 0;
  unsigned char *m_mem = nullptr;
};

TEST_F(GuardPage, SearchesStopBeforeTheGuard)
{
  for (size_t len = 0; len < 80; len++) {
    unsigned char *text = place(std::string(len, 'x'));
    for (size_t start = 0; start <= len; start++) {
      // With only 'x' bytes, the first special is the final newline at text + len, whatever the
      // start position.
      ASSERT_EQ(scan_line_specials(text + start), text + len) << len << " " << start;
      ASSERT_EQ(scan_line_specials_portable(text + start), text + len) << len << " " << start;
    }
  }
}

TEST_F(GuardPage, FirstSpecialInTheLastBytesOfAPage)
{
  // The text ends inside the page's last 15 bytes only when the padding is
  // shorter; here the special byte itself sits there, before the page end.
  unsigned char *end = m_mem + m_page;
  // Fills the page's last 64 bytes with bytes that are not specials, so the only special is the
  // one placed in each round.
  memset(end - 64, 'x', 64);
  for (size_t back = 1; back <= 15; back++) {
    unsigned char *special = end - back;
    *special = '?';
    // Starts from 40 bytes back up to the special itself test every alignment up to the page edge.
    for (unsigned char *s = end - 40; s <= special; s++) {
      ASSERT_EQ(scan_line_specials(s), special) << back;
    }
    *special = 'x';
  }
}

TEST_F(GuardPage, CleaningAFileTextAtThePageEnd)
{
  preproc_reader *r = make(LANG_STDC17);
  cpp_finish_options(r);
  m_table.enter_file("g.c", 1);
  std::string body = "one\\\ntwo?\?=\r\nthree \\\n";
  unsigned char *text = place(body);
  // The text already has its newline and padding in place at the page end, and the buffer is
  // pushed over it.
  cpp_push_padded_buffer(r, text, body.size(), false);
  std::vector<std::string> lines = clean_lines(r, false);
  EXPECT_EQ(join(lines), "[onetwo#][three ]");
}

}  // namespace
