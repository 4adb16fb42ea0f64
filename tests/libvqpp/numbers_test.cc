/*
 * Checks how the library classifies and evaluates preprocessing numbers. Each case lexes one
 * spelling through the lex_test fixture and requires the first token to be a CPP_NUMBER. It then
 * compares the flag word from classify_pp_number with the errors left in m_reports. Numbers keeps
 * the reader and token of the latest classify call, so cpp_number_value must run after the
 * classify whose token it reads. The other tests cover digit separators, pedantic notes on
 * extensions, user-defined suffixes, and the helpers that map string and character kinds to and
 * from their user-defined forms.
 */
#include "numbers.h"

#include "lex-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Numbers : public lex_test {
protected:
  // The classification of the number spelled `text` in `lang`, with the
  // options `adjust` sets.
  template <typename F>
  uint32_t classify(preproc_lang lang, const std::string &text, F adjust,
                    const char **suffix = nullptr)
  {
    // The spelling gets a newline so it ends a line of its own. Only the first token is lexed and
    // classified, and adjust can change the options before the reader starts.
    preproc_reader *r = start(lang, text + "\n", adjust);
    m_last = _cpp_lex_token(r);
    m_reader = r;
    // This uses EXPECT rather than ASSERT. When the spelling does not lex as a number, the failure
    // names the text, but classification still runs on whatever token came out.
    EXPECT_EQ(m_last->type, CPP_NUMBER) << text;
    // When suffix is non-null it receives the suffix text the classifier found. The token's own
    // location is passed, so reports point at the number.
    return classify_pp_number(r, m_last, suffix, m_last->src_loc);
  }
  uint32_t classify(preproc_lang lang, const std::string &text)
  {
    // An empty adjustment keeps the fixture's default options.
    return classify(lang, text, [](preproc_options *) {});
  }

  // Both fields point into the reader started by the latest classify. Each new call replaces them,
  // so they are valid only for that spelling.
  const preproc_token *m_last = nullptr;
  preproc_reader *m_reader = nullptr;
};

TEST_F(Numbers, ClassificationTable)
{
  struct Case {
    preproc_lang lang;
    const char *text;
    uint32_t want;
    const char *message;
  };
  // INT10 and REAL10 are the base-10 part that most expected words share. Each case ORs in its
  // width, sign, suffix and special flags, while NUM_BAD stands alone.
  const uint32_t INT10 = NUM_INT | NUM_BASE10;
  const uint32_t REAL10 = NUM_REAL | NUM_BASE10;
  // The language changes case by case because the suffix rules do. For example, 1i is a complex
  // integer in the C mode but a user suffix in the C++14 mode, and 1z is refused in the C17 mode
  // while 1zu classifies in the C++23 one. A NUM_BAD case carries the one error it must produce;
  // every other case has an empty message and expects no error.
  static const Case cases[] = {
      {LANG_XELC17, "7", INT10 | NUM_NARROW, ""},
      {LANG_XELC17, "0x.8p1", NUM_REAL | NUM_BASE16 | NUM_PLAIN_REAL, ""},
      {LANG_XELC17, "0x1.8", NUM_BAD, "hexadecimal floating constants require an exponent"},
      {LANG_XELC17, "0b1.0", NUM_BAD, "invalid prefix \"0b\" for floating constant"},
      {LANG_XELC17, "08", NUM_BAD, "invalid digit \"8\" in octal constant"},
      {LANG_XELC17, "0b102", NUM_BAD, "invalid digit \"2\" in binary constant"},
      {LANG_XELC17, "08.5", REAL10 | NUM_PLAIN_REAL, ""},
      {LANG_XELC17, "1.0dd", REAL10 | NUM_DECIMAL_REAL | NUM_MID, ""},
      {LANG_XELC17, "1.0Dd", NUM_BAD, "invalid suffix \"Dd\" on floating constant"},
      {LANG_XELC17, "0x1p0df", NUM_BAD,
       "invalid suffix \"df\" with hexadecimal floating constant"},
      {LANG_XELC17, "1uLL", INT10 | NUM_UNSIGNED_TYPE | NUM_WIDE, ""},
      {LANG_XELC17, "1LLu", INT10 | NUM_UNSIGNED_TYPE | NUM_WIDE, ""},
      {LANG_XELC17, "1lL", NUM_BAD, "invalid suffix \"lL\" on integer constant"},
      {LANG_XELC17, "1lul", NUM_BAD, "invalid suffix \"lul\" on integer constant"},
      {LANG_XELC17, "1ul", INT10 | NUM_UNSIGNED_TYPE | NUM_MID, ""},
      {LANG_XELCXX23, "1zu", INT10 | NUM_UNSIGNED_TYPE | NUM_NARROW | NUM_SIZE_TYPE, ""},
      {LANG_XELC17, "1z", NUM_BAD, "invalid suffix \"z\" on integer constant"},
      {LANG_XELC23, "1wb", INT10 | NUM_NARROW | NUM_BIT_PRECISE, ""},
      {LANG_XELC23, "1uwb", INT10 | NUM_UNSIGNED_TYPE | NUM_NARROW | NUM_BIT_PRECISE, ""},
      {LANG_XELC17, "0x10", NUM_INT | NUM_BASE16 | NUM_NARROW, ""},
      {LANG_XELC17, "010", NUM_INT | NUM_BASE8 | NUM_NARROW, ""},
      {LANG_XELC17, "1e5", REAL10 | NUM_PLAIN_REAL, ""},
      {LANG_XELC17, "1e", NUM_BAD, "exponent has no digits"},
      {LANG_XELC17, "1.5f", REAL10 | NUM_NARROW, ""},
      {LANG_XELC17, "1.5l", REAL10 | NUM_WIDE, ""},
      {LANG_XELC17, "1.5f16", REAL10 | NUM_REAL_N | (16u << NUM_N_SHIFT), ""},
      {LANG_XELC17, "1.5f96", NUM_BAD, "invalid suffix \"f96\" on floating constant"},
      {LANG_XELC17, "1.5f32x", REAL10 | NUM_REAL_NX | (32u << NUM_N_SHIFT), ""},
      {LANG_XELC17, "1.5f16x", NUM_BAD, "invalid suffix \"f16x\" on floating constant"},
      {LANG_XELC17, "1.5bf16", REAL10 | NUM_BF16_TYPE, ""},
      {LANG_XELC17, "1.5ff", NUM_BAD, "invalid suffix \"ff\" on floating constant"},
      {LANG_XELC17, "1.2.3", NUM_BAD, "too many decimal points in number"},
      {LANG_XELC17, "1i", INT10 | NUM_NARROW | NUM_COMPLEX, ""},
      // In C++ after C++11 these suffixes belong to the standard library.
      {LANG_XELCXX14, "1i", INT10 | NUM_UNSIGNED_TYPE | NUM_WIDE | NUM_USER_SUFFIX, ""},
      {LANG_XELCXX14, "1.0if", REAL10 | NUM_WIDE | NUM_USER_SUFFIX, ""},
      {LANG_XELC17, "1.0if", REAL10 | NUM_NARROW | NUM_COMPLEX, ""},
      {LANG_XELC17, "1.5k", REAL10 | NUM_FIXED_ACCUMULATOR, ""},
      {LANG_XELC17, "1ulk", REAL10 | NUM_FIXED_ACCUMULATOR | NUM_UNSIGNED_TYPE | NUM_MID, ""},
      {LANG_XELC17, "0b101", NUM_INT | NUM_BASE2 | NUM_NARROW, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared for each case, so the error text holds only this spelling's reports.
    m_reports.clear();
    EXPECT_EQ(classify(c.lang, c.text), c.want);
    // An expected message gains a trailing newline to match how the loop below joins errors. An
    // empty one expects no error line at all.
    std::string want = c.message[0] ? std::string(c.message) + "\n" : "";
    // Only errors count here; pedantic notes of extensions are checked below.
    std::string errors;
    for (const kept_report &k : m_reports)
      if (k.level == LVL_ERROR)
        errors += k.message + "\n";
    EXPECT_EQ(errors, want);
  }
}

TEST_F(Numbers, DigitSeparators)
{
  struct Case {
    const char *text;
    const char *message;
  };
  // All cases run in C++17. A case with a message must also classify as NUM_BAD, and one without a
  // message must not.
  static const Case cases[] = {
      {"1'000", ""},
      {"1''0", "digit separator outside digit sequence"},
      {"0x'1", "digit separator after base indicator"},
      {"0x1'p1", "digit separator adjacent to exponent"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    uint32_t kind = classify(LANG_CXX17, c.text, [](preproc_options *) {});
    // The lexer may have said something of its own first.
    std::string last = m_reports.empty() ? "" : m_reports.back().message;
    EXPECT_EQ(last, c.message);
    // Classification fails exactly when an error text is expected.
    EXPECT_EQ(kind == NUM_BAD, c.message[0] != 0);
  }
  // 1'000 is a thousand; a trailing separator ends the lexed number, so "1'"
  // never reaches the classifier as a number of its own.
  classify(LANG_CXX17, "1'000");
  // The base-10 integer flags are passed directly instead of the kind classify returned. The
  // separator is skipped while digits accumulate, so the value is 1000.
  expr_value v = cpp_number_value(m_reader, m_last, NUM_INT | NUM_BASE10);
  EXPECT_EQ(v.low, 1000u);
}

TEST_F(Numbers, ExtensionsAreReportedWhenPedantic)
{
  struct Case {
    preproc_lang lang;
    const char *text;
    const char *message;
  };
  // Each spelling is an extension or a newer feature in its language mode, so with pedantic notes
  // on it gives exactly one report. Binary constants get a different note in the C17 mode than in
  // the C++11 mode.
  static const Case cases[] = {
      {LANG_STDC17, "0b1", "binary constants are a C23 feature or VORQ extension"},
      {LANG_CXX11, "0b1", "binary constants are a C++14 feature or VORQ extension"},
      {LANG_STDC17, "1i", "imaginary constants are a VORQ extension"},
      {LANG_STDC17, "1.0d", "suffix for double constant is a VORQ extension"},
      {LANG_STDC17, "1.0dd", "decimal float constants are a C23 feature"},
      {LANG_STDC89, "1LL", "use of C99 long long integer constant"},
      {LANG_STDC17, "1.5k", "fixed-point constants are a VORQ extension"},
      {LANG_STDC89, "0x1p1", "use of C99 hexadecimal floating constant"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    // warn_long_long is needed besides pedantic for the C89 long long case; both are set for every
    // case.
    classify(c.lang, c.text, [](preproc_options *o) {
      o->pedantic = 1;
      o->warn_long_long = 1;
    });
    EXPECT_EQ(messages(), std::string(c.message) + "\n");
  }
}

TEST_F(Numbers, UserDefinedSuffixes)
{
  const char *suffix = nullptr;
  // The classifier sets suffix to point at the text after the digits. The kind carries
  // NUM_USER_SUFFIX along with the unsigned, wide and base-10 flags.
  uint32_t kind = classify(
      LANG_CXX11, "12_km", [](preproc_options *o) { o->user_defined_literals = 1; }, &suffix);
  EXPECT_EQ(kind, NUM_INT | NUM_UNSIGNED_TYPE | NUM_WIDE | NUM_USER_SUFFIX | NUM_BASE10);
  ASSERT_NE(suffix, nullptr);
  EXPECT_STREQ(suffix, "_km");
  // No report: a suffix that starts with an underscore is taken without complaint while
  // user-defined literals are on.
  EXPECT_EQ(messages(), "");
  // With user-defined literals off, 1i in the C++14 mode is neither a user suffix nor an imaginary
  // one, so it is rejected as an integer suffix.
  kind = classify(LANG_CXX14, "1i", [](preproc_options *o) { o->user_defined_literals = 0; });
  EXPECT_EQ(kind, NUM_BAD);
  EXPECT_EQ(messages(), "invalid suffix \"i\" on integer constant\n");
}

TEST_F(Numbers, Values)
{
  struct Case {
    const char *text;
    size_t precision;
    uint64_t high, low;
    bool is_unsigned;
    const char *message;
  };
  // precision is the arithmetic width in bits, and the value comes back as high and low 64-bit
  // halves with a sign flag. Worked: 18446744073709551616 is 2^64; at 64 bits it becomes 0 with an
  // error, but at 128 bits it is high 1, low 0. 0x100000000 is 2^32, too large at 32 bits. The
  // decimal 2^64-1 is unsigned with a report, while its hex spelling is unsigned without one.
  static const Case cases[] = {
      {"0", 64, 0, 0, false, ""},
      {"0x7fffffffffffffff", 64, 0, 0x7fffffffffffffff, false, ""},
      {"0xffffffffffffffff", 64, 0, ~0ull, true, ""},
      {"18446744073709551615", 64, 0, ~0ull, true,
       "integer constant is so large that it is unsigned\n"},
      {"18446744073709551616", 64, 0, 0, false, "integer constant is too large for its type\n"},
      {"18446744073709551616", 128, 1, 0, false, ""},
      {"0777", 64, 0, 0777, false, ""},
      {"0b1011", 64, 0, 11, false, ""},
      {"42u", 64, 0, 42, true, ""},
      {"0x100000000", 32, 0, 0, false, "integer constant is too large for its type\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    uint32_t kind = classify(LANG_XELC17, c.text,
                             [&](preproc_options *o) { o->precision = c.precision; });
    // The kind from classify is passed on, so the u of 42u makes is_unsigned true.
    expr_value v = cpp_number_value(m_reader, m_last, kind);
    EXPECT_EQ(v.high, c.high);
    EXPECT_EQ(v.low, c.low);
    EXPECT_EQ(v.is_unsigned, c.is_unsigned);
    EXPECT_EQ(messages(), c.message);
  }
}

TEST_F(Numbers, UserDefinedLiteralKinds)
{
  // Each helper maps a kind to or from its user-defined form. CPP_NAME has no such form and comes
  // back unchanged.
  EXPECT_EQ(userdef_string_kind(CPP_WSTRING), CPP_WSTRING_USERDEF);
  EXPECT_EQ(userdef_string_base_kind(CPP_UTF8STRING_USERDEF), CPP_UTF8STRING);
  EXPECT_EQ(userdef_char_kind(CPP_CHAR32), CPP_CHAR32_USERDEF);
  EXPECT_EQ(userdef_char_base_kind(CPP_CHAR_USERDEF), CPP_CHAR);
  EXPECT_EQ(userdef_char_kind(CPP_NAME), CPP_NAME);
  EXPECT_TRUE(is_userdef_string_kind(CPP_STRING_USERDEF));
  EXPECT_FALSE(is_userdef_char_kind(CPP_STRING_USERDEF));
  preproc_token t = {};
  // The nine bytes are u8"a"b"_x. The suffix is what follows the last quote, _x, even though
  // quotes appear earlier in the text.
  t.val.str.text = reinterpret_cast<const unsigned char *>("u8\"a\"b\"_x");
  t.val.str.len = 9;
  EXPECT_STREQ(reinterpret_cast<const char *>(userdef_suffix_of(&t)), "_x");
}

}  // namespace
