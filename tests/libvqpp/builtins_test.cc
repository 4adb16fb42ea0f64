/*
 * Tests how the reader handles macro use. It covers client callbacks on the first use of defined
 * and undefined names, lazy definitions that the lazy_macro hook completes before expansion,
 * deferred definitions that the deferred_macro hook supplies, the report of unused macros in the
 * main file, and the abort when a lazy definition has no hook. The callbacks are free functions
 * that write into the global events vector, which each test points at its own local vector.
 * deferred_answer holds what the deferred hook hands back.
 */
#include "builtins.h"

#include "directives-define.h"
#include "lex-fixture.h"
#include "macro-def.h"
#include "macro-expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MacroUse : public lex_test {
protected:
  // Everything cpp_next_token gives for the rest of the input, padding left out.
  std::string expand_all(preproc_reader *r)
  {
    // Reads until CPP_EOF, skips padding tokens, and joins each token's description with single
    // spaces.
    std::string all;
    for (;;) {
      const preproc_token *t = cpp_next_token(r);
      if (t->type == CPP_EOF)
        break;
      if (t->type == CPP_PADDING)
        continue;
      if (!all.empty())
        all += " ";
      all += describe(r, t);
    }
    return all;
  }
};

// Must point at a live vector before any callback runs; each test sets it to its own local vector.
std::vector<std::string> *events;
// What deferred returns; nullptr makes the name stop being a macro.
macro_def *deferred_answer;

void used_define(preproc_reader *, location_t, ident_node *node)
{
  events->push_back(std::string("define ") + node_name(node));
}
void used_undef(preproc_reader *, location_t, ident_node *node)
{
  events->push_back(std::string("undef ") + node_name(node));
}
void lazy(preproc_reader *, macro_def *, unsigned number)
{
  events->push_back("lazy " + std::to_string(number));
}
macro_def *deferred(preproc_reader *, location_t, ident_node *node)
{
  events->push_back(std::string("deferred ") + node_name(node));
  return deferred_answer;
}

TEST_F(MacroUse, NotificationCallsTheClientOnce)
{
  std::vector<std::string> seen;
  events = &seen;
  preproc_reader *r = start(LANG_XELC17, "M M N\n");
  r->callbacks.on_used_define = used_define;
  r->callbacks.on_used_undef = used_undef;
  cpp_define_text(r, "M=1");
  // The spaces between expansions are in the padding, left out here.
  EXPECT_EQ(expand_all(r), "NUMBER'1' NUMBER'1' NAME'N' sp");
  // Expansion announces a macro the first time; plain names only when asked.
  EXPECT_EQ(seen, std::vector<std::string>({"define M"}));
  // N was never defined, so the notification goes to on_used_undef and marks the name NF_USED.
  EXPECT_TRUE(_cpp_notify_macro_use(r, ident_lookup(r, "N", 1), 0));
  EXPECT_EQ(seen.back(), "undef N");
  EXPECT_TRUE(ident_lookup(r, "N", 1)->flags & NF_USED);
}

TEST_F(MacroUse, LazyDefinitionsAreCompletedBeforeUse)
{
  std::vector<std::string> seen;
  events = &seen;
  preproc_reader *r = start(LANG_XELC17, "L L\n");
  r->callbacks.lazy_macro = lazy;
  cpp_define_text(r, "L=2");
  ident_node *node = ident_lookup(r, "L", 1);
  // Given 3, the definition stores lazy_code 4. After expansion, lazy_code is back to 0 and the
  // hook has seen 3.
  cpp_define_lazily(r, node, 3);
  EXPECT_EQ(node->value.macro->lazy_code, 4);
  EXPECT_EQ(expand_all(r), "NUMBER'2' NUMBER'2'");
  // L expands twice, but the hook runs only once.
  EXPECT_EQ(seen, std::vector<std::string>({"lazy 3"}));
  EXPECT_EQ(node->value.macro->lazy_code, 0);
}

TEST_F(MacroUse, DeferredDefinitionsComeFromTheClient)
{
  std::vector<std::string> seen;
  events = &seen;
  preproc_reader *r = start(LANG_XELC17, "D E\n");
  r->callbacks.deferred_macro = deferred;
  // The client's definition: that of a macro made for the purpose.
  cpp_define_text(r, "SOURCE=7");
  deferred_answer = ident_lookup(r, "SOURCE", 6)->value.macro;
  ident_node *d = ident_lookup(r, "D", 1);
  // Marking a name as a user macro without giving it a definition makes its expansion ask the
  // deferred_macro hook.
  d->type = NODE_USER_MACRO;
  ident_node *e = ident_lookup(r, "E", 1);
  e->type = NODE_USER_MACRO;
  const preproc_token *t = cpp_next_token(r);
  while (t->type == CPP_PADDING)
    t = cpp_next_token(r);
  EXPECT_EQ(describe(r, t), "NUMBER'7'");
  deferred_answer = nullptr;
  t = cpp_next_token(r);
  while (t->type == CPP_PADDING)
    t = cpp_next_token(r);
  // Without an answer the name is no macro any more.
  EXPECT_EQ(describe(r, t), "NAME'E' sp");
  // With no answer, the name is turned back into a plain name and comes out as an identifier.
  EXPECT_EQ(e->type, NODE_PLAIN);
  EXPECT_EQ(seen, std::vector<std::string>({"deferred D", "deferred E"}));
}

TEST_F(MacroUse, UnusedMacrosOfTheMainFile)
{
  // The lambda turns on the unused-macro warning. V is expanded on the third line and U is not.
  preproc_reader *r = start(LANG_XELC17, "#define U 1\n#define V 2\nV\n",
                            [](preproc_options *o) { o->warn_unused_macros = 1; });
  expand_all(r);
  // Clears anything reported during expansion, so only the walk's reports remain.
  m_reports.clear();
  cpp_for_each_ident(r, report_unused_macro, nullptr);
  EXPECT_EQ(messages(), "macro \"U\" is not used\n");
}

using MacroUseDeathTest = MacroUse;

TEST_F(MacroUseDeathTest, LazyNeedsTheHook)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  cpp_define_text(r, "L=2");
  // No lazy_macro hook is set, so the call must abort with a message that names cpp_define_lazily.
  EXPECT_DEATH(cpp_define_lazily(r, ident_lookup(r, "L", 1), 1), "cpp_define_lazily");
}

}  // namespace
