/*
 * Tests #define, #undef, #assert and #unassert, #error and #warning, #ident and #sccs, and the
 * text entry points that define, undefine and assert names from option strings. Most tests build a
 * reader over a text with read or start, let it work through every directive, and then inspect the
 * reader's state. text_of shows a macro's stored definition, asserted evaluates an assertion as
 * #if would, and the reports the reader kept are compared through messages() or m_reports. The
 * client-hook test logs through the global hooks pointer, which must point at a live hook_log
 * while lexing runs and is reset to null afterwards.
 */
#include "directives-define.h"

#include "directives.h"
#include "lex-fixture.h"
#include "macro-def.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DefinitionDirectives : public lex_test {
protected:
  // The reader works through the whole text, and so through every directive in it, before the test
  // looks at its macro table; lex_all's result is kept in m_tokens.
  preproc_reader *read(const std::string &text)
  {
    preproc_reader *r = start(LANG_XELC17, text);
    m_tokens = lex_all(r);
    return r;
  }

  // Anything other than a user macro yields "(undefined)", so a builtin or poisoned name reads as
  // undefined here as well. A user macro yields its definition as the reader renders it, name
  // first, for example "X 1" after #define X 1 or "F(a) a+1" for a function-like macro.
  static std::string text_of(preproc_reader *r, const char *name)
  {
    ident_node *node = ident_lookup(r, name, strlen(name));
    if (node->type != NODE_USER_MACRO)
      return "(undefined)";
    return reinterpret_cast<const char *>(cpp_macro_definition(r, node));
  }

  // Whether #if sees the assertion written as in #if (after the '#').
  bool asserted(preproc_reader *r, const char *text)
  {
    // The length passed leaves out the appended '\n', which still lies in memory right after the
    // text. `line` outlives the pushed buffer because the buffer is popped before this method
    // returns.
    std::string line = std::string(text) + "\n";
    cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>(line.data()), line.size() - 1,
                         true);
    // The reader is set up as if it stood just after the '#' of a directive line, so
    // evaluate_assertion reads the text as #if would. directive_mode is cleared and the buffer
    // popped only after skip_rest_of_directive has used up the rest of the line.
    prepare_line(r);
    r->state.directive_mode = 1;
    // A nonzero seed: if the call left value unwritten, the result would read as asserted, so
    // every false result must come from the evaluation itself.
    uint32_t value = 7;
    bool failed = evaluate_assertion(r, &value);
    skip_rest_of_directive(r);
    r->state.directive_mode = 0;
    cpp_pop_text_buffer(r);
    EXPECT_FALSE(failed) << text;
    return value != 0;
  }

  std::string m_tokens;
};

TEST_F(DefinitionDirectives, DefineAndUndef)
{
  struct Case {
    const char *text;
    const char *x_text;
    const char *reports;
  };
  // Each case gives the source text, how X must read afterwards, and the exact report text. #undef
  // of a name never defined is silent, extra tokens after the name still undefine it, and a name
  // beginning __STDC_ is reported when undefined.
  const Case cases[] = {
      {"#define X 1\n", "X 1", ""},
      {"#define X 1\n#undef X\n", "(undefined)", ""},
      {"#undef X\n", "(undefined)", ""},
      {"#define X\n#undef X Y\n", "(undefined)", "extra tokens at end of #undef directive\n"},
      {"#define __STDC_X 1\n#undef __STDC_X\n", "(undefined)", "undefining \"__STDC_X\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // m_reports is shared by every case in the loop, so it is emptied before each read.
    m_reports.clear();
    preproc_reader *r = read(c.text);
    EXPECT_EQ(text_of(r, "X"), c.x_text);
    EXPECT_EQ(messages(), c.reports);
  }
}

TEST_F(DefinitionDirectives, UndefiningABuiltin)
{
  // __LINE__ warns on every redefinition; __FILE__ and __DATE__ only
  // under their option.
  preproc_reader *r = start(LANG_XELC17, "#undef __LINE__\n#undef __FILE__\n#undef __DATE__\n");
  // The builtins must be installed before lexing, or the #undef lines would have nothing to
  // remove. The option is set before the one _cpp_lex_token call, which handles all three
  // directive lines on its way to the end of the text, so all three reports come from that call.
  install_builtin_macros(r);
  r->options.warn_builtin_redefined = 1;
  _cpp_lex_token(r);
  ASSERT_EQ(m_reports.size(), 3u);
  EXPECT_EQ(m_reports[0].message, "undefining \"__LINE__\"");
  EXPECT_EQ(m_reports[0].reason, WR_NONE);
  EXPECT_EQ(m_reports[0].level, LVL_WARNING);
  EXPECT_EQ(m_reports[1].message, "undefining \"__FILE__\"");
  EXPECT_EQ(m_reports[1].reason, WR_BUILTIN_MACRO_REDEFINED);
  EXPECT_FALSE(cpp_is_defined(r, "__LINE__", 8));
  EXPECT_FALSE(cpp_is_defined(r, "__FILE__", 8));
  EXPECT_FALSE(cpp_is_defined(r, "__DATE__", 8));

  m_reports.clear();
  // A new reader with the option off: undefining __TIME__ still removes it, but nothing is
  // reported.
  r = start(LANG_XELC17, "#undef __TIME__\n");
  install_builtin_macros(r);
  r->options.warn_builtin_redefined = 0;
  _cpp_lex_token(r);
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(cpp_is_defined(r, "__TIME__", 8));
}

// Collects hook calls in order, one line each, so a single string comparison checks both which
// hooks ran and in what sequence.
struct hook_log {
  std::string entries;
};
// The hooks are plain functions with no context argument of their own, so they reach the log only
// through this pointer; ClientHooks points it at a local log and clears it at the end.
hook_log *hooks;

void log_define(preproc_reader *, location_t, ident_node *node)
{
  hooks->entries += std::string("define ") + node_name(node) + "\n";
}
void log_undef(preproc_reader *, location_t, ident_node *node)
{
  hooks->entries += std::string("undef ") + node_name(node) + "\n";
}
void log_before(preproc_reader *)
{
  hooks->entries += "before\n";
}
void log_ident(preproc_reader *, location_t, const preproc_token *t)
{
  hooks->entries += "ident " + std::string(reinterpret_cast<const char *>(t->val.str.text)) + "\n";
}

// The expected log has "before" three times: before #define A, before the malformed #define B(
// (which gets no define entry), and before #undef A as well. #sccs arrives through the same
// on_ident hook as #ident, and #ident v3, which is not a string, calls no hook and is reported as
// invalid.
TEST_F(DefinitionDirectives, ClientHooks)
{
  hook_log log;
  hooks = &log;
  preproc_reader *r = start(LANG_XELC17, "#define A 1\n#define B(\n#undef A\n#ident \"v1\"\n"
                                         "#sccs \"v2\"\n#ident v3\n");
  r->callbacks.on_define = log_define;
  r->callbacks.on_undef = log_undef;
  r->callbacks.on_before_define = log_before;
  r->callbacks.on_ident = log_ident;
  lex_all(r);
  EXPECT_EQ(log.entries, "before\ndefine A\nbefore\nbefore\nundef A\nident \"v1\"\nident \"v2\"\n");
  EXPECT_EQ(messages(), "expected parameter name before end of line\n"
                        "#ident is a VORQ extension\n"
                        "#sccs is a VORQ extension\n"
                        "#ident is a VORQ extension\n"
                        "invalid #ident directive\n");
  // The log is a local that dies with this test, so the global must not keep pointing at it.
  hooks = nullptr;
}

TEST_F(DefinitionDirectives, ErrorAndWarningShowTheLineUnexpanded)
{
  // The #error text keeps M unexpanded, runs of blanks shrink to one space and the comment becomes
  // a space. The expected column 2 is where the directive name begins, just after the '#'.
  preproc_reader *r = read("#define M 1\n#error M  is \"bad\"/**/x\n#warning M\n");
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_EQ(m_reports[0].message, "#error M is \"bad\" x");
  EXPECT_EQ(m_reports[0].level, LVL_ERROR);
  EXPECT_EQ(expand_location(m_reports[0].loc).line, 2);
  EXPECT_EQ(expand_location(m_reports[0].loc).column, 2);
  EXPECT_EQ(m_reports[1].message, "#warning M");
  EXPECT_EQ(m_reports[1].level, LVL_SYSTEM_HEADER_WARNING);
  EXPECT_EQ(m_reports[1].reason, WR_WARNING_DIRECTIVE);
  // Preprocessing goes on after #error.
  EXPECT_EQ(text_of(r, "M"), "M 1");
}

TEST_F(DefinitionDirectives, Assertions)
{
  // The second line names the same answer with spaces inside the parentheses, so it compares equal
  // and gives the re-asserted report instead of adding an answer; "x86 64" is a two-token answer
  // of its own.
  preproc_reader *r =
      read("#assert machine(arm)\n#assert machine( arm )\n#assert machine(x86 64)\n");
  EXPECT_EQ(messages(), "#assert is a VORQ extension\n"
                        "#assert is a VORQ extension\n"
                        "\"machine\" re-asserted\n"
                        "#assert is a VORQ extension\n");
  EXPECT_TRUE(asserted(r, "machine(arm)"));
  EXPECT_TRUE(asserted(r, "machine(x86 64)"));
  EXPECT_FALSE(asserted(r, "machine(x86)"));
  // A bare predicate is true when it has at least one answer.
  EXPECT_TRUE(asserted(r, "machine"));
  EXPECT_FALSE(asserted(r, "cpu"));
  // The predicate is no macro.
  EXPECT_FALSE(cpp_is_defined(r, "#machine", 8));
  EXPECT_FALSE(cpp_is_defined(r, "machine", 7));

  // "pred=answer" removes that one answer and leaves the others; cpp_assert_text uses the same
  // form to add one.
  cpp_unassert_text(r, "machine=x86 64");
  EXPECT_FALSE(asserted(r, "machine(x86 64)"));
  EXPECT_TRUE(asserted(r, "machine(arm)"));
  cpp_assert_text(r, "cpu=a64");
  EXPECT_TRUE(asserted(r, "cpu(a64)"));
  // A bare predicate removes all of its answers at once.
  cpp_unassert_text(r, "machine");
  EXPECT_FALSE(asserted(r, "machine"));
  // Unasserting what was never asserted is no error.
  m_reports.clear();
  cpp_unassert_text(r, "never=x");
  cpp_unassert_text(r, "never");
  EXPECT_EQ(messages(), "");
}

TEST_F(DefinitionDirectives, MalformedAssertions)
{
  struct Case {
    const char *text;
    const char *report;
  };
  const Case cases[] = {
      {"#assert\n", "assertion without predicate"},
      {"#assert 1(x)\n", "predicate must be an identifier"},
      {"#assert p\n", "missing '(' after predicate"},
      {"#assert p x\n", "missing '(' after predicate"},
      {"#assert p(x\n", "missing ')' to complete answer"},
      {"#assert p()\n", "predicate's answer is empty"},
      {"#unassert p x\n", "missing '(' after predicate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = read(c.text);
    // The first report of each case is the pedwarn that #assert or #unassert is an extension; the
    // case's own error is always the second.
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1].message, c.report);
    EXPECT_EQ(m_reports[1].level, LVL_ERROR);
    EXPECT_FALSE(asserted(r, "p"));
  }
}

TEST_F(DefinitionDirectives, AnswersCompareIgnoringLeadingSpace)
{
  preproc_reader *r = read("#assert p( a b)\n#assert p(a  b)\n#assert p(a b )\n#assert p(ab)\n");
  // Answers hang off a node named after the predicate with a leading '#', chained through next. Of
  // the four asserts, " a b", "a  b" and "a b " fold into one answer and "ab", a single token,
  // stays apart, giving two.
  const ident_node *p = ident_lookup(r, "#p", 2);
  int answers = 0;
  for (const macro_def *a = p->value.answers; a; a = a->next)
    answers++;
  EXPECT_EQ(answers, 2);
}

TEST_F(DefinitionDirectives, DefinitionsFromText)
{
  preproc_reader *r = start(LANG_XELC17, "\n");
  // The text splits at the first '=' only, so "A=B=C" defines A as "B=C". A bare name gets 1,
  // "F(a)=a+1" defines a function-like macro, and "E=" gives an empty body, shown as "E ".
  cpp_define_text(r, "A=B=C");
  cpp_define_text(r, "X");
  cpp_define_text(r, "F(a)=a+1");
  cpp_define_text(r, "E=");
  // The format is filled in first, so this defines P2 as two.
  cpp_define_printf(r, "P%d=%s", 2, "two");
  // This entry takes a space between name and body rather than '='.
  define_builtin_text(r, "Q 5");
  EXPECT_EQ(text_of(r, "A"), "A B=C");
  EXPECT_EQ(text_of(r, "X"), "X 1");
  EXPECT_EQ(text_of(r, "F"), "F(a) a+1");
  EXPECT_EQ(text_of(r, "E"), "E ");
  EXPECT_EQ(text_of(r, "P2"), "P2 two");
  EXPECT_EQ(text_of(r, "Q"), "Q 5");
  cpp_undefine_text(r, "X");
  EXPECT_EQ(text_of(r, "X"), "(undefined)");
  EXPECT_EQ(messages(), "");

  // Quiet definitions are never unused, whatever the option says.
  r->options.warn_unused_macros = 1;
  cpp_define_text_quiet(r, "U=1");
  cpp_define_printf_quiet(r, "V=%d", 2);
  cpp_define_text(r, "W=3");
  ident_node *u = ident_lookup(r, "U", 1);
  // The quiet variants mark their macros as used when they define them, while W, defined the
  // ordinary way, starts unused; the option itself is still 1 afterwards.
  EXPECT_TRUE(u->value.macro->was_used);
  EXPECT_TRUE(ident_lookup(r, "V", 1)->value.macro->was_used);
  EXPECT_FALSE(ident_lookup(r, "W", 1)->value.macro->was_used);
  EXPECT_EQ(r->options.warn_unused_macros, 1);
}

TEST_F(DefinitionDirectives, DefinitionsBeforeAnyFile)
{
  // A reader with no text and no file: a definition made now gets BUILTINS_LOCATION, and defining
  // it does not open a buffer.
  preproc_reader *r = make(LANG_XELC17);
  cpp_finish_options(r);
  cpp_define_text(r, "A=1");
  EXPECT_EQ(text_of(r, "A"), "A 1");
  EXPECT_EQ(ident_lookup(r, "A", 1)->value.macro->def_location, BUILTINS_LOCATION);
  EXPECT_EQ(r->buffer, nullptr);
}

TEST_F(DefinitionDirectives, UndefineAllMacros)
{
  preproc_reader *r = read("#define A 1\n#define B(x) x\n#assert p(a)\n");
  install_builtin_macros(r);
  // Z is given the poisoned and used flags so the test can check that clearing everything also
  // clears them.
  ident_lookup(r, "Z", 1)->flags |= NF_POISONED | NF_USED;
  // One call removes user macros, builtins such as __LINE__, those flags, and the assertions from
  // #assert.
  cpp_undefine_all_macros(r);
  EXPECT_FALSE(cpp_is_defined(r, "A", 1));
  EXPECT_FALSE(cpp_is_defined(r, "B", 1));
  EXPECT_FALSE(cpp_is_defined(r, "__LINE__", 8));
  EXPECT_EQ(ident_lookup(r, "Z", 1)->flags & (NF_POISONED | NF_USED), 0u);
  EXPECT_FALSE(asserted(r, "p"));
}

TEST_F(DefinitionDirectives, CallbacksAndCharsetNames)
{
  preproc_reader *r = make(LANG_XELC17);
  // Zero-initialised, so every hook this test does not set stays null.
  preproc_callbacks hooks = {};
  hooks.report_fn = keep_report;
  hooks.on_define = log_define;
  cpp_install_callbacks(r, &hooks);
  EXPECT_EQ(cpp_callbacks_of(r)->on_define, log_define);
  // With no charset option set, the narrow charset is UTF-8 and the wide one follows
  // wide_big_endian, here UTF-32LE; explicit names in the options are returned as given.
  EXPECT_STREQ(exec_charset_name(r), "UTF-8");
  r->options.wide_big_endian = false;
  EXPECT_STREQ(wide_exec_charset_name(r), "UTF-32LE");
  r->options.exec_charset = "ISO-8859-1";
  r->options.wide_exec_charset = "UTF-16BE";
  EXPECT_STREQ(exec_charset_name(r), "ISO-8859-1");
  EXPECT_STREQ(wide_exec_charset_name(r), "UTF-16BE");
}

}  // namespace
