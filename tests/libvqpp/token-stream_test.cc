/*
 * Tests for the preprocessor's token stream: module control lines, look-ahead and push-back of
 * lexed tokens, the chunks of token slots and when their slots are reused, scratch memory blocks,
 * the literal accumulator and the current report location. Each test builds a reader with the
 * lex_test fixture's start from a language and a text. It then reads tokens with _cpp_lex_token or
 * cpp_next_token and checks them as describe renders them, or inspects reader fields directly.
 * Tests that raise token_keep_depth set it back to 0 at their end. Reports the fixture gathered
 * are compared as text through messages().
 */
#include "token-stream.h"

#include "directives-define.h"
#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds to lex_test one helper for C++20 readers with module control lines turned on.
class TokenStream : public lex_test {
protected:
  // Starts a C++20 reader on text with module_control_lines set to 1, which the tests below need
  // before export, import or module can begin a control line.
  preproc_reader *modules(const std::string &text)
  {
    return start(LANG_CXX20, text, [](preproc_options *o) { o->module_control_lines = 1; });
  }
};

TEST_F(TokenStream, ExportImportBecomesADeferredLine)
{
  preproc_reader *r = modules("export import <foo>;\nx\n");
  // The module keywords only exist once options are settled with the flag.
  ASSERT_NE(r->module_nodes[0].token, nullptr);
  // The module keyword node is spelled "export " with a trailing space, so it differs from the
  // plain NAME'export' that NotModuleLines expects when no control line starts.
  const preproc_token *exp = _cpp_lex_token(r);
  EXPECT_EQ(exp->val.node.node, r->module_nodes[0].token);
  EXPECT_STREQ(node_name(exp->val.node.node), "export ");
  EXPECT_TRUE(exp->flags & TF_NEVER_EXPAND);
  const preproc_token *imp = _cpp_lex_token(r);
  EXPECT_STREQ(node_name(imp->val.node.node), "import ");
  EXPECT_TRUE(imp->flags & TF_NEVER_EXPAND);
  // The countdown of 3 left after import is what lets the following <foo> lex as one header name
  // rather than as '<', 'foo' and '>'.
  EXPECT_EQ(r->state.header_name_countdown, 3);
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "HEADER_NAME'<foo>' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), ";';'");
  // The deferred control line ends in CPP_PRAGMA_EOL, not a plain newline, before x is read as
  // ordinary text.
  EXPECT_EQ(_cpp_lex_token(r)->type, CPP_PRAGMA_EOL);
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'x'");
  EXPECT_EQ(messages(), "");
}

// Import followed by a newline or by '=', and export followed by export, are not module lines:
// every word comes out as a plain NAME.
TEST_F(TokenStream, NotModuleLines)
{
  struct Case {
    const char *text;
    const char *want;
  };
  const Case cases[] = {
      {"import\nx\n", "NAME'import' | NAME'x'"},
      {"import = 1;\n", "NAME'import' | ='=' sp | NUMBER'1' sp | ;';'"},
      {"export export x;\n", "NAME'export' | NAME'export' sp | NAME'x' sp | ;';'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    preproc_reader *r =
        start(LANG_CXX20, c.text, [](preproc_options *o) { o->module_control_lines = 1; });
    EXPECT_EQ(lex_all(r), c.want);
    // Both flags back at 0 show that no control line was begun or left open by these texts.
    EXPECT_EQ(r->state.in_pragma_tokens, 0);
    EXPECT_EQ(r->state.header_brackets_ok, 0);
  }
}

TEST_F(TokenStream, AModuleKeywordMayBeAFunctionLikeMacro)
{
  preproc_reader *r = modules("module m;\n");
  // Definitions are text for now: a function-like one has its parameters.
  cpp_define_text(r, "module(x)=x");
  // The whole line must lex without any report.
  lex_all(r);
  EXPECT_EQ(messages(), "");
}

TEST_F(TokenStream, AModuleKeywordMayNotBeAnObjectLikeMacro)
{
  preproc_reader *r = modules("module m;\n");
  cpp_define_text(r, "module=1");
  lex_all(r);
  EXPECT_EQ(messages(), "module control-line \"module\" cannot be an object-like macro\n");
  // Besides the report, the module keyword's lexing node is left marked NF_USED.
  EXPECT_TRUE(r->module_nodes[1].lexing->flags & NF_USED);
}

TEST_F(TokenStream, ModuleLineInAnIncludedFile)
{
  preproc_reader *r = modules("x\n");
  lex_all(r);
  // Entering inc.h in the line map before pushing the buffer makes the module line that follows
  // come from an included file.
  linemap_add(&m_table.set, LC_ENTER, 0, "inc.h", 1);
  // 8 is the byte length of "module;\n", without a terminator.
  cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>("module;\n"), 8, false);
  lex_all(r);
  EXPECT_EQ(messages(), "module control-line cannot be in included file\n");
}

// look_ahead_token(r, n) returns the token n places ahead without consuming it; index 0 is the
// next token _cpp_lex_token will return.
TEST_F(TokenStream, LookAheadLeavesTokensToBeRead)
{
  preproc_reader *r = start(LANG_XELC17, "a b\n");
  EXPECT_EQ(describe(r, look_ahead_token(r, 1)), "NAME'b' sp");
  EXPECT_EQ(describe(r, look_ahead_token(r, 0)), "NAME'a'");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'a'");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'b' sp");
  // At the end of input looking ahead yields CPP_EOF, and so does the next read.
  EXPECT_EQ(look_ahead_token(r, 0)->type, CPP_EOF);
  EXPECT_EQ(_cpp_lex_token(r)->type, CPP_EOF);
}

TEST_F(TokenStream, KeptTokensFillFurtherChunks)
{
  std::string text;
  for (int i = 0; i < 600; i++)
    text += "x" + std::to_string(i) + "\n";
  preproc_reader *r = start(LANG_XELC17, text);
  // A nonzero keep depth stops slot reuse, so every pointer saved in kept stays valid while 600
  // tokens fill more chunks.
  r->token_keep_depth = 1;
  std::vector<const preproc_token *> kept;
  for (int i = 0; i < 600; i++)
    kept.push_back(_cpp_lex_token(r));
  for (int i = 0; i < 600; i++) {
    ASSERT_EQ(std::string(node_name(kept[i]->val.node.node)), "x" + std::to_string(i)) << i;
  }
  EXPECT_NE(r->first_chunk.next, nullptr);
  // 600 kept tokens need at least three chunks: the first and two more.
  EXPECT_NE(r->first_chunk.next->next, nullptr);
  r->token_keep_depth = 0;
}

// The number of token chunks the reader has made.
static unsigned chunk_count(const preproc_reader *r)
{
  unsigned n = 0;
  // Counts from the embedded first_chunk along next, so a reader always has at least 1.
  for (const token_chunk *c = &r->first_chunk; c; c = c->next)
    n++;
  return n;
}

// A line read token by token reuses its slots once they fill the chunks
// after the first; a line on which anything may still hold an earlier token
// (here an expansion) keeps them all, as kept tokens do.
TEST_F(TokenStream, ALongLineReadTokenByTokenReusesItsSlots)
{
  std::string plain;
  for (int i = 0; i < 5000; i++)
    plain += " x" + std::to_string(i);
  struct Case {
    const char *what;
    std::string text;
    bool reuses;
  };
  const Case cases[] = {
      {"plain tokens", plain + "\n", true},
      {"a macro before the tokens", "M" + plain + "\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    preproc_reader *r = start(LANG_XELC17, c.text);
    // M is defined in both cases but only the second text uses it; its expansion m is skipped
    // below so the x names still count from 0.
    cpp_define_text(r, "M=m");
    std::string seen;
    int names = 0;
    for (;;) {
      const preproc_token *t = cpp_next_token(r);
      if (t->type == CPP_EOF)
        break;
      if (t->type != CPP_NAME)
        continue;
      std::string name = node_name(t->val.node.node);
      if (name == "m")
        continue;
      ASSERT_EQ(name, "x" + std::to_string(names)) << names;
      names++;
    }
    EXPECT_EQ(names, 5000);
    // With reuse only the first chunk and one more exist; while the expansion may still hold a
    // token, every token keeps its own slot, so the chunks outnumber 5000 / TOKEN_CHUNK_SLOTS.
    if (c.reuses)
      EXPECT_EQ(chunk_count(r), 2u);
    else
      EXPECT_GT(chunk_count(r), 5000 / TOKEN_CHUNK_SLOTS);
  }
}

// After the slots start again, the two tokens before the first one read
// into them can still be pushed back with it.
TEST_F(TokenStream, PushBackAcrossTheRestart)
{
  std::string text;
  // 2 * TOKEN_CHUNK_SLOTS - 2 x tokens leave the last two slots of the second chunk for w and y,
  // so z is the first token read after the slots start again in the first chunk.
  for (unsigned i = 0; i < 2 * TOKEN_CHUNK_SLOTS - 2; i++)
    text += " x";
  preproc_reader *r = start(LANG_XELC17, text + " w y z\n");
  for (unsigned i = 0; i < 2 * TOKEN_CHUNK_SLOTS - 2; i++)
    ASSERT_EQ(std::string(node_name(_cpp_lex_token(r)->val.node.node)), "x") << i;
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'w' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'y' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'z' sp");
  // z was read into the first chunk again, as the restart requires.
  EXPECT_EQ(r->current_chunk, &r->first_chunk);
  // Backing up three crosses from z in the first chunk back to w and y at the end of the second.
  backup_stream_tokens(r, 3);
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'w' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'y' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'z' sp");
  EXPECT_EQ(_cpp_lex_token(r)->type, CPP_EOF);
  // Neither the restart nor the push-back made a third chunk.
  EXPECT_EQ(chunk_count(r), 2u);
}

TEST_F(TokenStream, PushedBackTokensAcrossAChunkEdge)
{
  preproc_reader *r = start(LANG_XELC17, "a b c\n");
  r->token_keep_depth = 1;
  // Put the reading position two slots before the end of the first chunk.
  r->next_token_slot = r->first_chunk.limit - 2;
  const preproc_token *a = _cpp_lex_token(r);
  _cpp_lex_token(r);
  const preproc_token *c = _cpp_lex_token(r);
  // a and b take the first chunk's last two slots, so c is read into the next chunk.
  EXPECT_EQ(r->current_chunk, r->first_chunk.next);
  // Backing up across the chunk edge must return the very same slots, so the same pointers come
  // back.
  backup_stream_tokens(r, 3);
  EXPECT_EQ(_cpp_lex_token(r), a);
  _cpp_lex_token(r);
  EXPECT_EQ(_cpp_lex_token(r), c);
  r->token_keep_depth = 0;
}

TEST_F(TokenStream, SpareSlotsMovePendingTokens)
{
  preproc_reader *r = start(LANG_XELC17, "a b c\n");
  const preproc_token *a = _cpp_lex_token(r);
  location_t a_loc = a->src_loc;
  _cpp_lex_token(r);
  _cpp_lex_token(r);
  // b and c are pending again; a was the last token read.
  backup_stream_tokens(r, 2);
  preproc_token *spare = spare_token_slot(r);
  // The spare comes back with a's location, and b and c still read afterwards, so handing it out
  // did not overwrite the pending tokens.
  EXPECT_EQ(spare->src_loc, a_loc);
  spare->type = CPP_PADDING;
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'b' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'c' sp");
}

TEST_F(TokenStream, ASpareSlotAtAChunkEndGoesBeforeThePendingTokensInTheNext)
{
  preproc_reader *r = start(LANG_XELC17, "a b c\n");
  r->token_keep_depth = 1;
  // 'a' takes the first chunk's last slot, 'b' and 'c' the next chunk's first.
  r->next_token_slot = r->first_chunk.limit - 1;
  const preproc_token *a = _cpp_lex_token(r);
  _cpp_lex_token(r);
  _cpp_lex_token(r);
  backup_stream_tokens(r, 3);
  EXPECT_EQ(_cpp_lex_token(r), a);
  // The reading position is now the first chunk's end, with 'b' and 'c' pending.
  preproc_token *spare = spare_token_slot(r);
  const token_chunk *next = r->first_chunk.next;
  ASSERT_NE(next, nullptr);
  // With no slot free before b in the first chunk, the spare lies inside the next chunk, ahead of
  // b and c.
  EXPECT_TRUE(spare >= next->base && spare < next->limit);
  EXPECT_EQ(spare->src_loc, a->src_loc);
  spare->type = CPP_PADDING;
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'b' sp");
  EXPECT_EQ(describe(r, _cpp_lex_token(r)), "NAME'c' sp");
  r->token_keep_depth = 0;
}

TEST_F(TokenStream, ScratchBlocksAreSizedAndReused)
{
  preproc_reader *r = start(LANG_XELC17, "");
  // A request above the minimum gets a block of exactly the requested size.
  scratch_block *big = get_scratch(r, 20000);
  EXPECT_EQ(big->limit - big->base, 20000);
  // Released blocks go back to the reader, where later get_scratch calls may take them again.
  release_scratch(r, big);
  // 20000 is more than 100 * 3 / 2 + 8000: a new block of the minimum size.
  scratch_block *small = get_scratch(r, 100);
  EXPECT_NE(small, big);
  // 8000 is the minimum block size, so a request of 100 still gets 8000 bytes.
  EXPECT_EQ(small->limit - small->base, 8000);
  // A request the free block suits takes it.
  scratch_block *again = get_scratch(r, 13000);
  // For 13000, 13000 * 3 / 2 + 8000 = 27500 is not below 20000 and the block holds 13000, so the
  // freed big block is taken, its cur reset to base.
  EXPECT_EQ(again, big);
  EXPECT_EQ(again->cur, again->base);
  release_scratch(r, small);
  release_scratch(r, again);

  // Sizes round up to a multiple of 8.
  scratch_block *odd = get_scratch(r, 30001);
  EXPECT_EQ(odd->limit - odd->base, 30008);
  // odd is freed directly rather than released back to the reader.
  free_scratch_chain(odd);

  unsigned char *text = unaligned_strdup(r, reinterpret_cast<const unsigned char *>("abc"), 3);
  // The copy reads as the C string "abc", so a terminator follows the 3 copied bytes.
  EXPECT_STREQ(reinterpret_cast<char *>(text), "abc");
}

TEST_F(TokenStream, AppendAndExtendCopyTheUnusedTail)
{
  preproc_reader *r = start(LANG_XELC17, "");
  scratch_block *b = get_scratch(r, 100);
  // Leave five bytes between cur and limit as the tail to be carried over.
  b->cur = b->limit - 5;
  memcpy(b->cur, "tail!", 5);
  // append_scratch links a new block after b and copies the tail from b->cur to b->limit into the
  // start of the new block.
  scratch_block *next = append_scratch(r, b, 100);
  EXPECT_EQ(b->next, next);
  EXPECT_EQ(memcmp(next->base, "tail!", 5), 0);
  scratch_block *front = b;
  // extend_scratch puts a new block in front of b, updating front through the pointer, with the
  // same tail copied to its base.
  extend_scratch(r, &front, 100);
  EXPECT_EQ(front->next, b);
  EXPECT_EQ(memcmp(front->base, "tail!", 5), 0);
  // Freeing from front covers b and next, which hang off it.
  free_scratch_chain(front);
}

TEST_F(TokenStream, AccumulatorJoinsBlocksAndTails)
{
  preproc_reader *r = start(LANG_XELC17, "");
  literal_accumulator acc = {};
  // 9000 bytes is more than the 8000-byte minimum block, so the accumulator must span more than
  // one block.
  std::string long_text(9000, 'x');
  accum_append(&acc, r, reinterpret_cast<const unsigned char *>("ab"), 2);
  accum_append(&acc, r, reinterpret_cast<const unsigned char *>(long_text.data()),
               long_text.size());
  EXPECT_NE(acc.first, acc.last);
  preproc_token t = {};
  // The accumulated bytes are joined with "cd" and "e" into one string: 2 + 9000 + 2 + 1 = 9005
  // bytes, followed by a zero byte.
  accum_finish_literal(&acc, r, &t, reinterpret_cast<const unsigned char *>("cd"), 2,
                       reinterpret_cast<const unsigned char *>("e"), 1, CPP_STRING);
  EXPECT_EQ(t.type, CPP_STRING);
  EXPECT_EQ(t.val.str.len, 9005u);
  std::string got(reinterpret_cast<const char *>(t.val.str.text), t.val.str.len);
  EXPECT_EQ(got, "ab" + long_text + "cde");
  EXPECT_EQ(t.val.str.text[t.val.str.len], 0);
  // Reading back starts from a set read position.
  accum_read_begin(&acc, r);
  EXPECT_NE(acc.read_pos, nullptr);
  release_scratch(r, acc.first);
}

TEST_F(TokenStream, CurrentReportLocationIsTheLastToken)
{
  preproc_reader *r = start(LANG_XELC17, "  abc\n");
  // Before any token is lexed the report location is 0.
  EXPECT_EQ(cpp_current_report_location(r), 0u);
  const preproc_token *t = _cpp_lex_token(r);
  EXPECT_EQ(cpp_current_report_location(r), t->src_loc);
  // A pinned location is stored in forced_location until unpin sets it back to 0.
  pin_token_location(r, m_table.column(1));
  EXPECT_EQ(r->forced_location, m_table.column(1));
  unpin_token_location(r);
  EXPECT_EQ(r->forced_location, 0u);
}

}  // namespace
