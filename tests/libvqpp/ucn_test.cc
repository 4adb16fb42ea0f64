#include "ucn.h"

#include "lex-fixture.h"
#include "literals.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class Ucn : public lex_test {
protected:
  preproc_reader *reader(preproc_lang lang, bool pedantic = false)
  {
    preproc_reader *r = make(lang);
    cpp_finish_options(r);
    r->options.pedantic = pedantic;
    open_execution_converters(r);
    return r;
  }

  std::string bytes(preproc_reader *r, const std::string &spelling)
  {
    return interpreted_bytes(r, spelling, CPP_STRING);
  }

  // Reports with their levels, one a line.
  std::string reports() const
  {
    static const char *const levels[] = {"warning", "warning", "pedwarn", "error",
                                         "ice",     "note",    "fatal"};
    std::string all;
    for (const kept_report &r : m_reports)
      all += std::string(levels[r.level]) + ": " + r.message + "\n";
    return all;
  }
};

TEST_F(Ucn, NamedCharactersInLiterals)
{
  struct Case {
    const char *spelling;
    const char *want;
    const char *want_reports;
  };
  const Case cases[] = {
      {"\"\\N{LATIN SMALL LETTER E WITH ACUTE}\"", "c3 a9 00 ", ""},
      {"\"\\N{latin small letter e with acute}\"", "c3 a9 00 ",
       "error: \\N{latin small letter e with acute} is not a valid universal character\n"
       "note: did you mean \\N{LATIN SMALL LETTER E WITH ACUTE}?\n"},
      {"\"\\N{LATIN_SMALL_LETTER_E_WITH_ACUTE}\"", "c3 a9 00 ",
       "error: \\N{LATIN_SMALL_LETTER_E_WITH_ACUTE} is not a valid universal character\n"
       "note: did you mean \\N{LATIN SMALL LETTER E WITH ACUTE}?\n"},
      {"\"\\N{HANGUL SYLLABLE GAG}\"", "ea b0 81 00 ", ""},
      {"\"\\N{CJK UNIFIED IDEOGRAPH-4E00}\"", "e4 b8 80 00 ", ""},
      {"\"\\N{hangul jungseong oe}\"", "e1 85 ac 00 ",
       "error: \\N{hangul jungseong oe} is not a valid universal character\n"
       "note: did you mean \\N{HANGUL JUNGSEONG OE}?\n"},
      {"\"\\N{hangul jungseong o-e}\"", "e1 86 80 00 ",
       "error: \\N{hangul jungseong o-e} is not a valid universal character\n"
       "note: did you mean \\N{HANGUL JUNGSEONG O-E}?\n"},
      // A name no lookup finds leaves a stand-in character.
      {"\"\\N{NO SUCH CHARACTER}\"", "c3 80 00 ",
       "error: \\N{NO SUCH CHARACTER} is not a valid universal character\n"},
      {"\"\\N{}\"", "40 00 ", "error: empty named universal character escape sequence\n"},
      {"\"\\N{LATIN\"", "01 00 ", "error: '\\N{' not terminated with '}' after \\N{LATIN\n"},
      // Names of characters that C does not take as universal characters.
      {"\"\\N{LATIN CAPITAL LETTER A}\"", "01 00 ",
       "error: \\N{LATIN CAPITAL LETTER A} is not a valid universal character\n"},
      {"\"\\N{DOLLAR SIGN}\"", "24 00 ", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spelling);
    m_reports.clear();
    preproc_reader *r = reader(LANG_XELC17);
    EXPECT_EQ(bytes(r, c.spelling), c.want);
    EXPECT_EQ(reports(), c.want_reports);
  }
}

TEST_F(Ucn, TooLongNamesAreNotLookedUpLoosely)
{
  // 89 characters, one more than the longest name, spelled loosely.
  std::string name(89, 'a');
  preproc_reader *r = reader(LANG_XELC17);
  EXPECT_EQ(bytes(r, "\"\\N{" + name + "}\""), "c3 80 00 ");
  EXPECT_EQ(reports(), "error: \\N{" + name + "} is not a valid universal character\n");
}

TEST_F(Ucn, CharacterClassesFollowTheLanguage)
{
  struct Case {
    preproc_lang lang;
    bool pedantic;
    cppchar_t c;
    int want;
  };
  const Case cases[] = {
      // Without -pedantic any standard's set counts, and a character may
      // start an identifier when one of them lets it.
      {LANG_XELC17, false, 0xC0, 1},
      {LANG_XELC17, false, 0x300, 2},  // a combining mark
      {LANG_XELC17, false, 0x660, 1},  // an Arabic digit: XID does not, C11 lets it start
      {LANG_XELC17, false, 0xA0, 0},   // no-break space
      {LANG_XELC17, false, 0xA7, 0},
      {LANG_XELC17, false, 0x2028, 0},  // line separator
      {LANG_XELC17, false, 0xEFFFD, 1},
      {LANG_XELC17, false, 0xEFFFE, 0},
      {LANG_XELC17, false, 0x10FFFF, 0},
      // C99's own annex.
      {LANG_STDC99, true, 0xC0, 1},
      {LANG_STDC99, true, 0x660, 2},
      {LANG_STDC99, true, 0xA8, 0},  // allowed from C11 on
      {LANG_STDC99, true, 0x1E9B, 1},
      {LANG_STDC99, true, 0x1E9C, 0},
      {LANG_STDC99, true, 0x9FA5, 1},
      {LANG_STDC99, true, 0x9FA6, 0},
      {LANG_STDC99, true, 0x93C, 0},  // a nukta the annex leaves out
      // C11's ranges.
      {LANG_STDC11, true, 0xA8, 1},
      {LANG_STDC11, true, 0x300, 2},
      {LANG_STDC11, true, 0x660, 1},
      {LANG_STDC11, true, 0x2028, 0},
      {LANG_STDC11, true, 0xD7FF, 1},
      {LANG_STDC11, true, 0xE000, 0},
      // C++98's annex only counts without -pedantic: 1100 (a Hangul jamo)
      // is in no C set.
      {LANG_STDC99, false, 0x1100, 1},
      {LANG_STDC99, true, 0x1100, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "lang " << c.lang << " pedantic " << c.pedantic << " U+" << std::hex << c.c);
    preproc_reader *r = reader(c.lang, c.pedantic);
    norm_state state = {};
    EXPECT_EQ(identifier_char_class(r, c.c, &state), c.want);
  }
  EXPECT_EQ(reports(), "");
}

TEST_F(Ucn, XidProperty)
{
  const struct {
    cppchar_t c;
    int want;
  } cases[] = {{'a', 3},      {'Z', 3},      {'_', 2},       {'7', 2},     {'$', 0},
               {' ', 0},      {0xC0, 3},     {0x300, 2},     {0x660, 2},   {0xA0, 0},
               {0xB7, 2},     {0x2028, 0},   {0x4E00, 3},    {0xE0100, 2}, {0xE01F0, 0},
               {0x10FFFF, 0}, {0x110000, 0}, {0xFFFFFFFF, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(identifier_xid_property(c.c), c.want) << std::hex << c.c;
  }
}

TEST_F(Ucn, NormalisationLevels)
{
  // The level an identifier's extended characters leave, in order.
  struct Case {
    std::vector<cppchar_t> chars;
    int want;
  };
  const Case cases[] = {
      {{0xC0}, 0},            // in NFKC
      {{0xAA}, 1},            // feminine ordinal: NFC, not NFKC
      {{0x1100, 0x1161}, 2},  // jamo that a syllable replaces
      {{0xAC00, 0x11A8}, 2},  // a final after a syllable without one
      {{0xAC01, 0x11A8}, 0},  // a syllable that has its final
      {{0x391, 0x301}, 3},    // alpha + acute compose to U+0386
      {{0x3B1, 0x300}, 3},
      {{0x4E00, 0x301}, 0},       // nothing to compose with
      {{0xC0, 0x301, 0x316}, 3},  // combining classes out of order
      {{0xC0, 0x316, 0x301}, 0},
      {{0x958}, 2},           // its NFC form needs a nukta the old annexes omit
      {{0x1E9B}, 1},          // in NFC, not in NFKC
      {{0xC0, 0x340}, 3},     // not in NFC
      {{0x4E00, 0x1161}, 0},  // jamo compose only with jamo and syllables
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.chars[0]);
    preproc_reader *r = reader(LANG_XELC17);
    norm_state state = {};
    for (cppchar_t ch : c.chars) {
      EXPECT_NE(identifier_char_class(r, ch, &state), 0);
    }
    EXPECT_EQ(state.level, c.want);
  }
  EXPECT_EQ(reports(), "");
}

TEST_F(Ucn, NamedCharactersInIdentifiers)
{
  // Tokens as written; the identifier's node has its characters in UTF-8.
  struct Case {
    const char *text;
    const char *want_tokens;
    const char *want_node;
    const char *want_reports;
  };
  const Case cases[] = {
      {"caf\\N{LATIN SMALL LETTER E WITH ACUTE}", "NAME'caf\\N{LATIN SMALL LETTER E WITH ACUTE}'",
       "caf\xC3\xA9", ""},
      {"x\\N{CJK UNIFIED IDEOGRAPH-4E00}y", "NAME'x\\N{CJK UNIFIED IDEOGRAPH-4E00}y'",
       "x\xE4\xB8\x80y", ""},
      {"\\N{HANGUL SYLLABLE GAG}", "NAME'\\N{HANGUL SYLLABLE GAG}'", "\xEA\xB0\x81", ""},
      {"a\\u0300", "NAME'a\\u0300'", "a\xCC\x80", ""},
      {"\\u0300a", "NAME'\\u0300a'",
       "\xCC\x80"
       "a",
       "error: universal character \\u0300 is not valid at the start of an identifier\n"},
      // A name that is not found ends the identifier; the identifier that
      // the backslash could start tries it again.
      {"caf\\N{latin small letter e with acute}",
       "NAME'caf' | OTHER'\\' | NAME'N' | {'{' | NAME'latin' | NAME'small' sp | NAME'letter' sp | "
       "NAME'e' sp | NAME'with' sp | NAME'acute' sp | }'}'",
       "caf",
       "warning: \\N{latin small letter e with acute} is not a valid universal character; "
       "treating it as separate tokens\n"
       "note: did you mean \\N{LATIN SMALL LETTER E WITH ACUTE}?\n"
       "warning: \\N{latin small letter e with acute} is not a valid universal character; "
       "treating it as separate tokens\n"
       "note: did you mean \\N{LATIN SMALL LETTER E WITH ACUTE}?\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELCXX23, std::string(c.text) + "\n");
    const preproc_token *first = _cpp_lex_token(r);
    ASSERT_EQ(first->type, CPP_NAME);
    EXPECT_STREQ(node_name(first->val.node.node), c.want_node);
    std::string rest = lex_all(r);
    EXPECT_EQ(describe(r, first) + (rest.empty() ? "" : " | " + rest), c.want_tokens);
    EXPECT_EQ(reports(), c.want_reports);
  }
}

TEST_F(Ucn, IdentifiersOutOfNormalForm)
{
  struct Case {
    const char *text;
    int warn_normalized;
    const char *want_reports;
  };
  const Case cases[] = {
      {"\\u0391\\u0301", 1, "warning: `\\U00000391\\U00000301' is not in NFC\n"},
      {"\\u0391\\u0301", 2, "warning: `\\U00000391\\U00000301' is not in NFC\n"},
      {"\\u0391\\u0301", 3, ""},
      {"\\u1100\\u1161", 1, "warning: `\\U00001100\\U00001161' is not in NFC\n"},
      {"\\u1100\\u1161", 2, ""},
      {"x\\u00aa", 1, ""},
      {"x\\u00aa", 0, "warning: `x\\U000000aa' is not in NFKC\n"},
      {"\\u00c0", 0, ""},
      {"1\\u0391\\u0301", 1, "warning: `1\\u0391\\u0301' is not in NFC\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at level " << c.warn_normalized);
    m_reports.clear();
    preproc_reader *r = start(LANG_XELC17, std::string(c.text) + "\n",
                              [&](preproc_options *o) { o->warn_normalized = c.warn_normalized; });
    lex_all(r);
    EXPECT_EQ(reports(), c.want_reports);
    for (const kept_report &k : m_reports) {
      EXPECT_EQ(k.reason, WR_NORMALIZED);
    }
  }
}

}  // namespace
