/*
 * Tests #embed in two layers. EmbedParameters lexes one line in directive mode and calls
 * read_embed_parameters directly, checking the returned settings and their kept token lists.
 * EmbedData writes real files into a working folder, opens a main file and reads the tokens the
 * directive produces. It also checks that byte ranges already read are kept as file records and
 * reused, and that FIFOs and devices need a limit.
 */
#include "embed.h"

#include "files.h"
#include "lex-fixture.h"
#include "macro-expand.h"
#include "file-reader-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The parameters of one line, read as #embed reads them.
class EmbedParameters : public lex_test {
protected:
  embed_settings read(const std::string &line, bool *ok)
  {
    // Starts a C23 reader over the line and enters directive mode as #embed would. The reader is
    // kept in m_reader so spelled can describe tokens after the call.
    preproc_reader *r = start(LANG_XELC23, line + "\n");
    in_directive(r);
    r->state.directive_mode = 3;
    embed_settings params = {};
    *ok = read_embed_parameters(r, &params);
    m_reader = r;
    // The settings are returned even when *ok is false, so the caller can free their lists.
    return params;
  }
  std::string spelled(const param_token_list &list)
  {
    std::string all;
    uint64_t left = list.count;
    // The list is a chain of chunks, each holding tokens from base to limit. count bounds the
    // walk, so a last chunk that is only partly filled is never read past its used tokens.
    for (const token_chunk *run = &list.first_chunk; left; run = run->next)
      for (const preproc_token *t = run->base; t < run->limit && left; t++, left--) {
        // Every kept parameter token must be flagged never to expand.
        EXPECT_TRUE(t->flags & TF_NEVER_EXPAND);
        all += (all.empty() ? "" : " ") + describe(m_reader, t);
      }
    return all;
  }
  preproc_reader *m_reader = nullptr;
};

TEST_F(EmbedParameters, ListsAreKeptAndALaterValueWins)
{
  bool ok = false;
  embed_settings p = read("limit(4) __prefix__(1,) suffix(,2) if_empty((a)[b]{c}) limit(5)", &ok);
  EXPECT_TRUE(ok);
  // limit is given twice: the later value 5 wins, and the duplicate is reported once.
  EXPECT_EQ(p.limit, 5);
  EXPECT_EQ(p.offset, 0);
  EXPECT_EQ(spelled(p.prefix), "NUMBER'1' ,','");
  EXPECT_EQ(spelled(p.suffix), ",',' NUMBER'2'");
  // More than one run of four tokens, the nested closers kept.
  EXPECT_EQ(spelled(p.if_empty), "('(' NAME'a' )')' ['[' NAME'b' ]']' {'{' NAME'c' }'}'");
  EXPECT_EQ(messages(), "duplicate embed parameter 'limit'\n");
  // Each list is freed, base64 too though the line never gave it; a freed list reads a count of 0.
  for (param_token_list *list : {&p.prefix, &p.suffix, &p.if_empty, &p.base64})
    free_param_tokens(list);
  EXPECT_EQ(p.prefix.count, 0u);
}

TEST_F(EmbedParameters, MistakesMakeTheParametersUnacceptable)
{
  struct Case {
    const char *line, *messages;
  };
  // Every mistake makes read_embed_parameters return false. Parsing goes on after a mistake, so
  // one line can give two messages, as both unknown names do.
  static const Case cases[] = {
      {"limit", "expected '('\n"},
      {"3", "expected parameter name\n"},
      {"xel::bogus(1) other(x)",
       "unknown embed parameter 'xel::bogus'\nunknown embed parameter 'other'\n"},
      {"prefix(]", "unbalanced ']'\nunbalanced '('\n"},
      {"xel::offset(0x8000000000000000)", "too large 'xel::offset' argument\n"},
      {"xel::base64(1)", "expected character string literal\n"},
      {"xel::base64(\"AA==\") limit(1)",
       "'xel::base64' parameter conflicts with 'limit' or 'xel::offset' parameters\n"},
      // The ')' left after the mistake is no parameter name either.
      {"xel::base64(\"AA==\" x)", "expected ')'\nexpected parameter name\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    m_reports.clear();
    bool ok = true;
    embed_settings p = read(c.line, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages(), c.messages);
    for (param_token_list *list : {&p.prefix, &p.suffix, &p.if_empty, &p.base64})
      free_param_tokens(list);
  }
}

// #embed through a reader over files of the test's working folder.
class EmbedData : public file_reader_test {
protected:
  // The next `count` tokens, padding left out, spelled and joined; a space
  // marks TF_SPACE_BEFORE.
  std::string next(unsigned count)
  {
    std::string out;
    // Padding tokens are skipped without counting. Reaching EOF returns early with "<eof>"
    // appended, so asking for more tokens than remain shows where the stream ended.
    while (count) {
      const preproc_token *t = cpp_next_token(m_reader);
      if (t->type == CPP_PADDING)
        continue;
      if (t->type == CPP_EOF)
        return out + "<eof>";
      if (t->flags & TF_SPACE_BEFORE)
        out += ' ';
      out += reinterpret_cast<const char *>(cpp_token_string_dup(m_reader, t));
      count--;
    }
    return out;
  }
  unsigned records_of(const std::string &name) const
  {
    unsigned n = 0;
    for (file_record *f = m_reader->all_files; f; f = f->m_next)
      if (f->m_embed && name == f->m_name)
        n++;
    return n;
  }
};

TEST_F(EmbedData, TokensCarryTheirFlagsAndSpacing)
{
  write("abc", "abc");
  open_main("#embed \"abc\" limit(2) prefix(p) suffix(,0)\n");
  // With limit(2) over "abc", the stream is the prefix p, 97, ',', 98, then the suffix ',' 0. The
  // flags of the first two are checked and the rest spelled.
  const preproc_token *first = cpp_next_token(m_reader);
  EXPECT_EQ(first->type, CPP_NAME);
  EXPECT_TRUE(first->flags & TF_SPACE_BEFORE);
  EXPECT_TRUE(first->flags & TF_NEVER_EXPAND);
  const preproc_token *number = cpp_next_token(m_reader);
  EXPECT_EQ(number->type, CPP_NUMBER);
  EXPECT_EQ(number->flags, TF_NEVER_EXPAND | TF_SPACE_BEFORE);
  EXPECT_EQ(next(10), ",98 ,0<eof>");
  EXPECT_EQ(messages(), "");
}

TEST_F(EmbedData, RangesAlreadyReadAreReused)
{
  write("abc", "abc");
  open_main("#embed \"abc\" limit(1)\n"
            "#embed \"abc\" xel::offset(2)\n"
            "#embed \"abc\" limit(1)\n"
            "#embed \"abc\" xel::offset(2) limit(1)\n"
            "#embed \"abc\"\n");
  // limit(1) reads byte 0 and xel::offset(2) reads byte 2; each range is kept as its own record,
  // hence two.
  EXPECT_EQ(next(1), " 97");
  EXPECT_EQ(next(1), " 99");
  EXPECT_EQ(records_of("abc"), 2u);
  // Requests inside a range read before are served from it: new bytes in
  // the file are not seen.
  write("abc", "xyz");
  EXPECT_EQ(next(1), " 97");
  // offset 2 with limit 1 lies inside the second line's range, so no new record is made.
  EXPECT_EQ(next(1), " 99");
  EXPECT_EQ(records_of("abc"), 2u);
  // The whole file is a range of its own, read now.
  EXPECT_EQ(next(6), " 120,121,122<eof>");
  EXPECT_EQ(records_of("abc"), 3u);
}

TEST_F(EmbedData, DevicesAndFifosNeedALimit)
{
  // A real FIFO in the working folder, since a FIFO must not be read without a limit.
  std::string fifo = work_path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  open_main("#embed \"fifo\"\n"
            "#embed \"/dev/null\"\n"
            "#embed \"/dev/zero\" limit(3)\n"
            "#if __has_embed(\"fifo\") == 0 && __has_embed(\"/dev/zero\" limit(1)) == 2\n"
            "ok\n"
            "#endif\n");
  // /dev/zero with limit(3) gives three zero bytes. __has_embed gives 0 for the FIFO and 2 for
  // /dev/zero with a limit, so the #if holds and ok follows.
  EXPECT_EQ(next(7), " 0,0,0ok<eof>");
  EXPECT_EQ(messages(), "3 " + fifo + " is a FIFO\n3 /dev/null is a character device\n");
}

}  // namespace
