/*
 * Tests the #if expression evaluator by lexing text as the rest of a directive line, then calling
 * cpp_eval_expression and comparing the value and the kept messages. The cases cover precedence,
 * short-circuit operands whose errors stay silent, signed and unsigned arithmetic with overflow,
 * and options that change warnings and precision. They also cover the include-guard candidate the
 * evaluator records, the parenthesised form used for #embed parameters, and the double-word
 * helpers called directly.
 */
#include "expr.h"

#include "charset.h"
#include "lex-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Expressions : public lex_test {
protected:
  // Evaluates `text` as the rest of an #if line.
  template <typename F>
  uint64_t eval(preproc_lang lang, const std::string &text, F adjust)
  {
    preproc_reader *r = start(lang, text + "\n", adjust);
    open_execution_converters(r);
    in_directive(r);
    // Kept so a test can read guard_candidate after the call; each eval starts a new reader and
    // replaces it.
    m_reader = r;
    // nullptr as the opening token makes the whole line the expression; the #embed test passes its
    // '(' instead.
    return cpp_eval_expression(r, "#if", nullptr);
  }
  uint64_t eval(const std::string &text)
  {
    return eval(LANG_XELC17, text, [](preproc_options *) {});
  }

  preproc_reader *m_reader = nullptr;
};

TEST_F(Expressions, ValuesAndMessages)
{
  struct Case {
    const char *text;
    uint64_t want;
    const char *messages;
  };
  // Malformed expressions give 0. An operand skipped by &&, || or ?: is never evaluated, so its
  // 1/0 is silent. Division truncates toward zero: -7 / 2 is -3, -7 % 2 is -1. 0x7fffffffffffffff
  // + 1 overflows as signed but not with u. 1 << -1 is 0, -1 >> 70 is -1, and 'ab' is 97 * 256 +
  // 98 = 24930.
  static const Case cases[] = {
      {"1 + 2 * 3 == 7", 1, ""},
      {"(1 + 2) * 3 == 9", 1, ""},
      {"", 0, "#if with no expression\n"},
      {"()", 0, "missing expression between '(' and ')'\n"},
      {"(1", 0, "missing ')' in expression\n"},
      {"1)", 0, "missing '(' in expression\n"},
      {"1 ? 2", 0, "'?' without following ':'\n"},
      {"1 : 2", 0, " ':' without preceding '?'\n"},
      {"0 && (1/0)", 0, ""},
      {"1 || 1/0", 1, ""},
      {"0 ? 1/0 : 3", 1, ""},
      {"1 / 0", 1, "division by zero in #if\n"},
      {"-4 % 0 == 4", 1, "division by zero in #if\n"},
      {"-7 / 2 == -3 && -7 % 2 == -1 && 7 % -2 == 1", 1, ""},
      {"-1 < 0u", 0, ""},
      {"-1 < 0", 1, ""},
      {"0x7fffffffffffffff + 1", 1, "integer overflow in preprocessor expression\n"},
      {"0x7fffffffffffffffu + 1", 1, ""},
      {"-0x7fffffffffffffff - 1 < 0", 1, ""},
      {"0x7fffffffffffffff * 2", 1, "integer overflow in preprocessor expression\n"},
      // Bits lost by a product count as overflow also for unsigned operands.
      {"0xffffffffffffffff * 0xffffffffffffffff == 1", 1,
       "integer overflow in preprocessor expression\n"},
      {"1.0", 0, "floating constant in preprocessor expression\n"},
      {"1i", 0,
       "imaginary constants are a VORQ extension\nimaginary number in preprocessor expression\n"},
      {"1 2", 0, "missing binary operator before token \"2\"\n"},
      {"+ 1", 1, ""},
      {"- 1 == -1 && ~0 == -1 && !0 == 1", 1, ""},
      {"* 1", 0, "operator '*' has no left operand\n"},
      {"1 *", 0, "operator '*' has no right operand\n"},
      {"1 = 1", 0, "token \"=\" is not valid in preprocessor expressions\n"},
      {"x", 0, ""},
      {"1 << 2 == 4 && 16 >> 2 == 4 && 1 << -1 == 0 && -1 >> 70 == -1", 1, ""},
      {"(1, 2) == 2", 1, ""},
      {"'a' == 97 && 'ab' == 24930", 1, "multi-character character constant\n"},
      {"defined", 0, "operator \"defined\" requires an identifier\n"},
      {"defined(x", 0, "missing ')' after \"defined\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    EXPECT_EQ(eval(c.text), c.want);
    EXPECT_EQ(messages(), c.messages);
  }
}

// C++20 knows true and false but rejects <=>. warn_if_sign_change reports -1 converted against 0u,
// and warn_undef reports a name only where it is evaluated. Precision 16 makes 0xffff + 1 wrap to
// 0.
TEST_F(Expressions, OptionsAndLanguage)
{
  m_reports.clear();
  EXPECT_EQ(eval(LANG_CXX20, "1 <=> 2", [](preproc_options *) {}), 0u);
  EXPECT_EQ(messages(), "token \"<=>\" is not valid in preprocessor expressions\n");
  m_reports.clear();
  EXPECT_EQ(eval(LANG_CXX20, "true && !false", [](preproc_options *) {}), 1u);
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(eval(LANG_XELC17, "-1 < 0u", [](preproc_options *o) { o->warn_if_sign_change = 1; }),
            0u);
  EXPECT_EQ(messages(), "the left operand of \"<\" changes sign when promoted\n");
  m_reports.clear();
  EXPECT_EQ(eval(LANG_XELC17, "undefined_name", [](preproc_options *o) { o->warn_undef = 1; }), 0u);
  EXPECT_EQ(messages(), "\"undefined_name\" is not defined, evaluates to 0\n");
  m_reports.clear();
  // Unevaluated operands stay quiet.
  EXPECT_EQ(eval(LANG_XELC17, "0 && undefined_name", [](preproc_options *o) { o->warn_undef = 1; }),
            0u);
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(eval(LANG_XELC17, "0xffff + 0", [](preproc_options *o) { o->precision = 16; }), 1u);
  EXPECT_EQ(eval(LANG_XELC17, "0xffff + 1 == 0", [](preproc_options *o) { o->precision = 16; }),
            1u);
}

TEST_F(Expressions, GuardCandidate)
{
  // The candidate is set only when the whole expression is !defined NAME, with or without
  // parentheses; any other operator, or a bare defined, leaves it null.
  eval("!defined GUARD");
  ASSERT_NE(m_reader->guard_candidate, nullptr);
  EXPECT_STREQ(node_name(m_reader->guard_candidate), "GUARD");
  eval("!defined(GUARD)");
  EXPECT_NE(m_reader->guard_candidate, nullptr);
  eval("!defined GUARD && 1");
  EXPECT_EQ(m_reader->guard_candidate, nullptr);
  eval("defined GUARD");
  EXPECT_EQ(m_reader->guard_candidate, nullptr);
}

// The '(' is read first and passed in, and evaluation ends at its matching ')', so junk after it
// raises no report. A negative operand has its own report, and the division message names #embed
// rather than #if.
TEST_F(Expressions, EmbedParameters)
{
  struct Case {
    const char *text;
    uint64_t want;
    const char *messages;
  };
  static const Case cases[] = {
      {"2)", 2, ""},
      {"(1 + 1) * 3) junk", 6, ""},
      {"0)", 0, ""},
      {"-1)", 1, "negative embed parameter operand\n"},
      {"1 / 0)", 1, "division by zero in #embed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELC23, std::string("(") + c.text + "\n");
    in_directive(r);
    r->state.directive_mode = 3;
    const preproc_token *open = cpp_next_token(r);
    ASSERT_EQ(open->type, CPP_OPEN_PAREN);
    EXPECT_EQ(cpp_eval_expression(r, "#embed", open), c.want);
    EXPECT_EQ(messages(), c.messages);
  }
}

TEST_F(Expressions, DoubleWordHelpers)
{
  // The full 128-bit product: (2^64 - 1)^2 = 2^128 - 2^65 + 1, so high is 2^64 - 2 and low is 1.
  expr_value p = multiply_words(~0ull, ~0ull);
  EXPECT_EQ(p.high, ~0ull - 1);
  EXPECT_EQ(p.low, 1u);
  expr_value min = {0, 0x8000000000000000ull, false, false};
  // Negating the minimum 64-bit value overflows and leaves the same bit pattern.
  expr_value n = negate_value(min, 64);
  EXPECT_TRUE(n.overflowed);
  EXPECT_EQ(n.low, 0x8000000000000000ull);
  // Sign-extending 0x80 from 8 bits fills every bit above, so high is all ones and low ends in
  // 0x80.
  expr_value neg = sign_extend_value({0, 0x80, false, false}, 8);
  EXPECT_EQ(neg.high, ~0ull);
  EXPECT_EQ(neg.low, ~0ull - 0x7f);
  EXPECT_EQ(shift_value_right({0, 0x80, false, false}, 8, 9).low, 0xffu);
  // The two calls differ only in their third initializer, and it alone decides whether shifting 1
  // left by 64 reports overflow; the result is 0 either way.
  EXPECT_EQ(shift_value_left({0, 1, true, false}, 64, 64).low, 0u);
  EXPECT_FALSE(shift_value_left({0, 1, true, false}, 64, 64).overflowed);
  EXPECT_TRUE(shift_value_left({0, 1, false, false}, 64, 64).overflowed);
}

}  // namespace
