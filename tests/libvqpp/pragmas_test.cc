#include "pragmas.h"

#include "buffers.h"
#include "files.h"
#include "macro-expand.h"
#include "file-reader-fixture.h"
#include "spell.h"
#include "token-stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

// Adds two views of reader state to file_reader_test: the whole token stream as one string, and
// the file record for a path.
class Pragmas : public file_reader_test {
protected:
  // Every token after macro expansion, spaced; pragma tokens as <pragma N>
  // and <eol>, padding left out.
  std::string tokens()
  {
    std::string out;
    for (;;) {
      // Each call consumes one token; CPP_EOF ends the loop and is not written out.
      const preproc_token *t = cpp_next_token(m_reader);
      if (t->type == CPP_EOF)
        return out;
      if (t->type == CPP_PADDING)
        continue;
      // The only spacing in the result is this single blank between kept tokens, so skipped
      // padding tokens leave no trace.
      if (!out.empty())
        out += ' ';
      if (t->type == CPP_PRAGMA)
        out += "<pragma " + std::to_string(t->val.pragma) + ">";
      else if (t->type == CPP_PRAGMA_EOL)
        out += "<eol>";
      else
        out += reinterpret_cast<const char *>(cpp_token_string_dup(m_reader, t));
    }
  }
  file_record *record_of(const std::string &path) const
  {
    // Walks the reader's list of every file record and skips records with no path; nullptr means
    // no record matched.
    for (file_record *f = m_reader->all_files; f; f = f->m_next)
      if (f->m_path && path == f->m_path)
        return f;
    return nullptr;
  }
};

TEST_F(Pragmas, DeferredPragmasReachTheClientAsTokens)
{
  // With the first flag false, the tokens after "n q" stay unexpanded and V prints as V; "n x"
  // below has it true, so V becomes expanded.
  add_deferred_pragma(m_reader, "n", "q", 7, false, false);
  add_deferred_pragma(m_reader, "n", "x", 8, true, false);
  open_main("#define V expanded\n"
            "#pragma n q V 1\n"
            "#pragma n x V\n"
            "after\n");
  EXPECT_EQ(tokens(), "<pragma 7> V 1 <eol> <pragma 8> expanded <eol> after");
  EXPECT_EQ(messages(), "");
}

TEST_F(Pragmas, DeferredPragmasFromTheOperatorTakeItsPlace)
{
  add_deferred_pragma(m_reader, "n", "q", 3, false, false);
  open_main("a _Pragma(\"n q \\\"s\\\" 2\") b\n"
            "#define P(x) [ _Pragma(#x) ]\n"
            "P(n q y) c\n");
  std::string got = tokens();
  EXPECT_EQ(got, "a <pragma 3> \"s\" 2 <eol> b [ <pragma 3> y <eol> ] c");
  EXPECT_EQ(messages(), "");
}

// A pragma line kept for the client ends an argument list still open on it,
// as a directive's end does, and its end stays for the client; a pragma line
// met inside arguments is still gathered whole and kept apart from them.
TEST_F(Pragmas, AnArgumentListOpenAtADeferredPragmaLineEndEndsThere)
{
  add_deferred_pragma(m_reader, "n", "x", 8, true, false);
  open_main("#define f(a) [a]\n"
            "#pragma n x f(1\n"
            "2) a\n"
            "f(1\n"
            "#pragma n x f(2\n"
            "3) b\n");
  EXPECT_EQ(tokens(), "<pragma 8> f <eol> 2 ) a <pragma 8> f <eol> [ 1 3 ] b");
  EXPECT_EQ(messages(), "3 unterminated argument list invoking macro \"f\"\n"
                        "2 embedding a directive within macro arguments is not portable\n"
                        "3 unterminated argument list invoking macro \"f\"\n");
}

// A plain global because the hook receives only the reader; a test points it at a local string and
// clears it afterwards.
std::string *unknown_seen;

void count_unknown(preproc_reader *reader, location_t)
{
  // The whole line is there to be read again.
  std::string *seen = unknown_seen;
  for (const preproc_token *t = cpp_next_token(reader); t->type != CPP_EOF;
       t = cpp_next_token(reader))
    if (t->type != CPP_PADDING)
      *seen += reinterpret_cast<const char *>(cpp_token_string_dup(reader, t)) + std::string(";");
  *seen += "|";
}

TEST_F(Pragmas, UnknownPragmasGoToTheClientWithTheirTokens)
{
  // Only "n q" is registered, so "n r" is unknown within a known namespace and "lone" has no
  // namespace. The hook gets both with every token, the namespace included, and neither reaches
  // the token stream.
  add_deferred_pragma(m_reader, "n", "q", 1, false, false);
  std::string seen;
  unknown_seen = &seen;
  m_reader->callbacks.on_unknown_pragma = count_unknown;
  open_main("#pragma n r 1\n#pragma lone\nend\n");
  EXPECT_EQ(tokens(), "end");
  EXPECT_EQ(seen, "n;r;1;|lone;|");
  // The local string dies with the test, so the global must not keep its address.
  unknown_seen = nullptr;
}

TEST_F(Pragmas, RegistrationMistakesAreInternalErrors)
{
  static void (*const handler)(preproc_reader *) = [](preproc_reader *) {};
  add_pragma_handler(m_reader, nullptr, "once", handler, false);
  add_pragma_handler(m_reader, "VORQ", "poison", handler, false);
  add_pragma_handler(m_reader, "once", "x", handler, false);
  add_pragma_handler(m_reader, nullptr, "VORQ", handler, false);
  add_deferred_pragma(m_reader, "VORQ", "new", 1, false, true);
  add_deferred_pragma(m_reader, nullptr, "plain", 1, false, true);
  add_pragma_handler(m_reader, nullptr, "nothing", nullptr, false);
  EXPECT_EQ(messages(),
            "4 #pragma once is already registered\n"
            "4 #pragma VORQ poison is already registered\n"
            "4 registering \"once\" as both a pragma and a pragma namespace\n"
            "4 registering \"VORQ\" as both a pragma and a pragma namespace\n"
            "4 registering pragmas in namespace \"VORQ\" with mismatched name expansion\n"
            "4 registering pragma \"plain\" with name expansion and no namespace\n"
            "4 registering pragma with NULL handler\n");
}

TEST_F(Pragmas, OnceMarksTheIncludedFile)
{
  open_main("main\n");
  std::string header = write("o.h", "#pragma once\nonce\n");
  ASSERT_TRUE(include_from_command_line(m_reader, header.c_str()));
  EXPECT_EQ(tokens(), "once main");
  file_record *file = record_of(header);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->m_once_only);
  EXPECT_FALSE(include_from_command_line(m_reader, header.c_str()));
  EXPECT_EQ(messages(), "");
}

TEST_F(Pragmas, OnceAndSystemHeaderInTheMainFileWarn)
{
  // Both the directive and the _Pragma form of once warn when met in the main file; only x reaches
  // the stream.
  open_main("#pragma once\n#pragma VORQ system_header\n_Pragma(\"once\") x\n");
  EXPECT_EQ(tokens(), "x");
  EXPECT_EQ(messages(), "0 #pragma once in main file\n"
                        "0 #pragma system_header ignored outside include file\n"
                        "0 #pragma once in main file\n");
}

TEST_F(Pragmas, SystemHeaderRaisesTheLevelOfTheFile)
{
  open_main("main\n");
  std::string header = write("s.h", "a\n#pragma VORQ system_header\nb\n");
  ASSERT_TRUE(include_from_command_line(m_reader, header.c_str()));
  const preproc_token *a = cpp_next_token(m_reader);
  EXPECT_EQ(a->type, CPP_NAME);
  EXPECT_EQ(m_reader->buffer->system_header, 0);
  const preproc_token *b = cpp_next_token(m_reader);
  EXPECT_EQ(b->type, CPP_NAME);
  EXPECT_EQ(m_reader->buffer->system_header, 1);
  EXPECT_EQ(LINEMAPS_LAST_ORDINARY_MAP(&m_table.set)->system_header, 1);
  EXPECT_EQ(messages(), "");
}

TEST_F(Pragmas, DependencyComparesFileTimes)
{
  std::string newer = write("newer.h", "");
  std::string older = write("older.h", "");
  open_main("#pragma VORQ dependency \"newer.h\" rebuild me\n"
            "#pragma VORQ dependency \"older.h\" quiet\n"
            "#pragma VORQ dependency <missing.h>\n"
            "#pragma VORQ dependency newer.h\n");
  struct utimbuf future = {4000000000, 4000000000};
  // The main file's time was taken when it was opened.
  ASSERT_EQ(utime(newer.c_str(), &future), 0);
  struct utimbuf oldest = {1000, 1000};
  ASSERT_EQ(utime(older.c_str(), &oldest), 0);
  EXPECT_EQ(tokens(), "");
  EXPECT_EQ(messages(), "0 current file is older than newer.h\n"
                        "0 rebuild me\n"
                        "3 no include path in which to search for missing.h\n"
                        "0 cannot find source file missing.h\n"
                        "3 #pragma dependency expects \"FILENAME\" or <FILENAME>\n");
}

}  // namespace
