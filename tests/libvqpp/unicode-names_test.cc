/*
 * Checks the Unicode name lookup three ways: a fixed list of exact and loose spellings, every name
 * pulled from the compiled dictionary's bytes, and every name generated for Hangul syllables and
 * unified ideographs. Exact lookups pass no match record and expect -1 for anything not spelled as
 * stored. Loose lookups first fold the written text into a key with loose_key, then pass the
 * original text in a unicode_loose_match so the lookup can report the canonical name. The
 * round-trip test walks the dictionary trie recursively to list its entries, then feeds each entry
 * back through both lookups.
 */
#include "unicode-names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exact lookup: a null match record means no loose matching, so case, spacing and underscores must
// match the stored name byte for byte, as the lowercase and trailing-space cases in ExactNames
// expect.
int32_t exact(const std::string &name)
{
  return lookup_unicode_name(name.data(), name.size(), unicode_names(), nullptr);
}

// The loose key of a written name, as a \N escape's reader makes it.
std::string loose_key(const std::string &written)
{
  std::string key;
  for (size_t i = 0; i < written.size(); i++) {
    char c = written[i];
    // Spaces and underscores vanish wherever they stand, so "g_a_g" and "gag" give the same key.
    if (c == ' ' || c == '_')
      continue;
    // A hyphen is dropped only between two letters or digits: "right-to-left" folds to
    // RIGHTTOLEFT, while the hyphen in "tsa -phru" follows a space and survives as TSA-PHRU; a
    // leading or trailing hyphen is kept as well.
    if (c == '-' && i > 0 && i + 1 < written.size() && isalnum((unsigned char)written[i - 1]) &&
        isalnum((unsigned char)written[i + 1]))
      continue;
    // Everything else is upper-cased, and the key keeps no trace of where medial hyphens stood.
    key += (char)toupper((unsigned char)c);
  }
  return key;
}

// The code point of a loosely written name, with the canonical name.
std::pair<int32_t, std::string> loose(const std::string &written)
{
  // The key alone cannot tell HANGUL JUNGSEONG O-E from OE, since both fold to HANGULJUNGSEONGOE;
  // the written text travels in the match record, and the tests expect it to decide between them.
  std::string key = loose_key(written);
  unicode_loose_match match;
  match.m_written = written.data();
  match.m_written_len = written.size();
  int32_t found = lookup_unicode_name(key.data(), key.size(), unicode_names(), &match);
  // m_canonical is read only on success; a miss yields an empty name, which the failing cases
  // compare against.
  return {found, found >= 0 ? match.m_canonical : ""};
}

TEST(UnicodeNames, ExactNames)
{
  struct Case {
    const char *name;
    int32_t want;
  };
  // Hangul syllable names are computed rather than stored: GA is the first syllable, HIH the last,
  // and SSANG has a double leading consonant. Ideograph names take uppercase hex without leading
  // zeros, and only for code points inside their blocks.
  const Case cases[] = {
      {"LATIN SMALL LETTER E WITH ACUTE", 0xE9},
      {"LATIN CAPITAL LETTER A", 0x41},
      {"SPACE", 0x20},
      {"HANGUL SYLLABLE GAG", 0xAC01},
      {"HANGUL SYLLABLE GA", 0xAC00},
      {"HANGUL SYLLABLE HIH", 0xD7A3},
      {"HANGUL SYLLABLE SSANG", 0xC30D},
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-9FFF", 0x9FFF},
      {"CJK UNIFIED IDEOGRAPH-3400", 0x3400},
      {"CJK UNIFIED IDEOGRAPH-20000", 0x20000},
      {"CJK UNIFIED IDEOGRAPH-2EBE0", 0x2EBE0},
      {"CJK UNIFIED IDEOGRAPH-323AF", 0x323AF},
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
      {"CJK COMPATIBILITY IDEOGRAPH-2FA1D", 0x2FA1D},
      {"TANGUT IDEOGRAPH-17000", 0x17000},
      {"TANGUT IDEOGRAPH-18D08", 0x18D08},
      {"KHITAN SMALL SCRIPT CHARACTER-18B00", 0x18B00},
      {"NUSHU CHARACTER-1B170", 0x1B170},
      {"TIBETAN MARK TSA -PHRU", 0xF39},
      {"TIBETAN MARK BKA- SHOG YIG MGO", 0xF0A},
      {"HANGUL JUNGSEONG O-E", 0x1180},
      {"HANGUL JUNGSEONG OE", 0x116C},
      {"RIGHT-TO-LEFT OVERRIDE", 0x202E},
      // Aliases that name a character: control names, corrections, figments.
      {"LINE FEED", 0x0A},
      {"NULL", 0x00},
      {"LATIN CAPITAL LETTER GHA", 0x1A2},
      {"PADDING CHARACTER", 0x80},
      // Not names.
      {"LF", -1},
      {"", -1},
      {"LATIN SMALL LETTER E WITH ACUT", -1},
      {"LATIN SMALL LETTER E WITH ACUTEX", -1},
      {"LATIN SMALL LETTER E WITH ACUTE ", -1},
      {"latin small letter e with acute", -1},
      {"HANGUL SYLLABLE ", -1},
      {"HANGUL SYLLABLE GAGX", -1},
      {"HANGUL SYLLABLE Q", -1},
      {"CJK UNIFIED IDEOGRAPH-", -1},
      {"CJK UNIFIED IDEOGRAPH-4e00", -1},
      {"CJK UNIFIED IDEOGRAPH-04E00", -1},
      {"CJK UNIFIED IDEOGRAPH-4E0", -1},
      {"CJK UNIFIED IDEOGRAPH-A000", -1},
      {"CJK UNIFIED IDEOGRAPH-33000", -1},
      {"CJK COMPATIBILITY IDEOGRAPH-4E00", -1},
      {"TANGUT IDEOGRAPH-18D09", -1},
      {"NUSHU CHARACTER-1B2FC", -1},
  };
  for (const Case &c : cases) {
    // SCOPED_TRACE labels each failure with its name, since every case shares the one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exact(c.name), c.want);
  }
}

TEST(UnicodeNames, LooseNamesGiveTheCanonicalName)
{
  struct Case {
    const char *written;
    int32_t want;
    const char *canonical;
  };
  // For ideographs the key must end in the bare hex: the hyphen in "ideograph-4e00" and the space
  // in "ideograph 4e00" both vanish, but "ideograph -4e00" keeps its hyphen and fails. Likewise
  // "tsa-phru" loses the hyphen that TSA -PHRU needs.
  const Case cases[] = {
      {"latin small letter e with acute", 0xE9, "LATIN SMALL LETTER E WITH ACUTE"},
      {"Latin_Small_Letter_E_With_Acute", 0xE9, "LATIN SMALL LETTER E WITH ACUTE"},
      {"LATINSMALLLETTEREWITHACUTE", 0xE9, "LATIN SMALL LETTER E WITH ACUTE"},
      {"right to left override", 0x202E, "RIGHT-TO-LEFT OVERRIDE"},
      {"right-to-left override", 0x202E, "RIGHT-TO-LEFT OVERRIDE"},
      {"righttoleft override", 0x202E, "RIGHT-TO-LEFT OVERRIDE"},
      {"hangul syllable gag", 0xAC01, "HANGUL SYLLABLE GAG"},
      {"hangul_syllable_g_a_g", 0xAC01, "HANGUL SYLLABLE GAG"},
      {"cjk unified ideograph-4e00", 0x4E00, "CJK UNIFIED IDEOGRAPH-4E00"},
      {"cjk unified ideograph 4e00", 0x4E00, "CJK UNIFIED IDEOGRAPH-4E00"},
      {"cjk unified ideograph -4e00", -1, ""},
      {"tibetan mark tsa -phru", 0xF39, "TIBETAN MARK TSA -PHRU"},
      {"tibetan mark tsa-phru", -1, ""},
      {"tibetan mark bka- shog yig mgo", 0xF0A, "TIBETAN MARK BKA- SHOG YIG MGO"},
      {"tibetan mark bka shog yig mgo", -1, ""},
      // The one hyphen that tells two names apart.
      {"hangul jungseong o-e", 0x1180, "HANGUL JUNGSEONG O-E"},
      {"hangul jungseong o -e", 0x1180, "HANGUL JUNGSEONG O-E"},
      {"hangul jungseong o-e_ ", 0x1180, "HANGUL JUNGSEONG O-E"},
      {"hangul jungseong oe", 0x116C, "HANGUL JUNGSEONG OE"},
      {"hangul_jungseong_o_e", 0x116C, "HANGUL JUNGSEONG OE"},
      {"line feed", 0x0A, "LINE FEED"},
      {"no such character", -1, ""},
      {"latin small letter e with acutes", -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    std::pair<int32_t, std::string> got = loose(c.written);
    EXPECT_EQ(got.first, c.want);
    EXPECT_EQ(got.second, c.canonical);
  }
}

// Every name the dictionary holds, read from its bytes.
std::vector<std::pair<std::string, uint32_t>> dictionary_entries()
{
  // Labels flagged as a single character index this table with the low six bits of their head
  // byte.
  static const char one_char[] =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  const unicode_name_dict &dict = unicode_names();
  std::vector<std::pair<std::string, uint32_t>> entries;
  // Each node list is a run of siblings ended by a 0xFF byte or by a node whose value marks it
  // last. A head byte with bit 7 set holds a one-character label; otherwise its low six bits are
  // the label length and two little-endian bytes give the label's offset into m_labels.
  struct walker {
    const unicode_name_dict &dict;
    std::vector<std::pair<std::string, uint32_t>> &entries;
    void walk(const unsigned char *p, const std::string &prefix)
    {
      while (*p != 0xFF) {
        unsigned head = *p++;
        std::string label;
        if (head & 0x80)
          label = std::string(1, one_char[head & 0x3F]);
        else {
          label = std::string(dict.m_labels + (p[0] | p[1] << 8), head & 0x3F);
          p += 2;
        }
        bool leaf = false, last = false;
        // Bit 6 of the head says a value follows: three little-endian bytes whose low 21 bits are
        // the code point, bit 23 marks a node with no children and bit 22 the last sibling. Each
        // valued node is recorded under the full path of labels above it.
        if (head & 0x40) {
          uint32_t v = p[0] | p[1] << 8 | (uint32_t)p[2] << 16;
          p += 3;
          leaf = v & 0x800000;
          last = v & 0x400000;
          entries.push_back({prefix + label, v & 0x1FFFFF});
        }
        // Nodes with children carry a varint, seven bits per byte with the high bit meaning more,
        // giving the distance from the byte after it to the child list; bytes 0x85 0x01 give 5 +
        // (1 << 7) = 133.
        if (!leaf) {
          size_t offset = 0;
          unsigned shift = 0;
          unsigned char byte;
          do {
            byte = *p++;
            offset |= (size_t)(byte & 0x7F) << shift;
            shift += 7;
          } while (byte & 0x80);
          walk(p + offset, prefix + label);
        }
        // Apart from 0xFF, the last flag is the only way out of a sibling run.
        if (last)
          return;
      }
    }
  } w{dict, entries};
  w.walk(dict.m_nodes, "");
  return entries;
}

TEST(UnicodeNames, EveryNameRoundTrips)
{
  std::vector<std::pair<std::string, uint32_t>> entries = dictionary_entries();
  size_t names = 0;
  for (const auto &e : entries) {
    if (e.second >= 0xD800 && e.second <= 0xDFFF)
      continue;  // the prefixes of the computed names
    names++;
    std::string name = e.first;
    // Each stored name must fit UNICODE_NAME_MAX and resolve exactly; it is then rewritten
    // lower-case with underscores for spaces, hyphens kept, and must loose-match to the same code
    // point and the stored spelling.
    ASSERT_LE(name.size(), UNICODE_NAME_MAX) << name;
    ASSERT_EQ(exact(name), (int32_t)e.second) << name;
    std::string written;
    for (char c : name)
      written += c == ' ' ? '_' : (char)tolower((unsigned char)c);
    std::pair<int32_t, std::string> got = loose(written);
    ASSERT_EQ(got.first, (int32_t)e.second) << written;
    ASSERT_EQ(got.second, name) << written;
  }
  // Unicode 15.1 names some 34,000 characters besides the computed ones.
  EXPECT_GT(names, 30000u);
}

// The short names of the leading, vowel and trailing jamo (the trailing
// list starts with the empty name of a syllable without a final).
const char *const leading_jamo[] = {"G",  "GG", "N", "D",  "DD", "R", "M", "B", "BB", "S",
                                    "SS", "",   "J", "JJ", "C",  "K", "T", "P", "H"};
const char *const vowel_jamo[] = {"A",   "AE", "YA", "YAE", "EO", "E",  "YEO",
                                  "YE",  "O",  "WA", "WAE", "OE", "YO", "U",
                                  "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
const char *const trailing_jamo[] = {"",   "G",  "GG", "GS", "N",  "NJ", "NH", "D", "L",  "LG",
                                     "LM", "LB", "LS", "LT", "LP", "LH", "M",  "B", "BS", "S",
                                     "SS", "NG", "J",  "C",  "K",  "T",  "P",  "H"};

TEST(UnicodeNames, EveryHangulSyllable)
{
  for (int l = 0; l < 19; l++)
    for (int v = 0; v < 21; v++)
      for (int t = 0; t < 28; t++) {
        std::string name =
            std::string("HANGUL SYLLABLE ") + leading_jamo[l] + vowel_jamo[v] + trailing_jamo[t];
        // Syllables are numbered leading jamo first: GAG is l=0, v=0, t=1, giving 0xAC01; HIH is
        // l=18, v=20, t=27, giving 0xAC00 + 398 * 28 + 27 = 0xD7A3, the last of 19 * 21 * 28 =
        // 11172.
        int32_t want = 0xAC00 + (l * 21 + v) * 28 + t;
        ASSERT_EQ(exact(name), want) << name;
        std::string written = name;
        for (char &c : written)
          c = (char)tolower((unsigned char)c);
        // The loose path must return the upper-case name built above, so the empty leading jamo
        // (index 11) and the empty trailing one are exercised in both lookups.
        ASSERT_EQ(loose(written), std::make_pair(want, name)) << written;
      }
}

TEST(UnicodeNames, IdeographsByCodePoint)
{
  // The ends of each block of unified ideographs, and a code point on each
  // side of it.
  const uint32_t blocks[][2] = {{0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0x20000, 0x2A6DF},
                                {0x2A700, 0x2B739}, {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1},
                                {0x2CEB0, 0x2EBE0}, {0x2EBF0, 0x2EE5D}, {0x30000, 0x3134A},
                                {0x31350, 0x323AF}};
  char name[64];
  for (const auto &b : blocks) {
    // Each block is probed at its start, midpoint and end; for 0x4E00-0x9FFF the midpoint is
    // 0x76FF. %04X pads only to four digits, so five-digit code points print without a leading
    // zero.
    for (uint32_t c : {b[0], (b[0] + b[1]) / 2, b[1]}) {
      snprintf(name, sizeof name, "CJK UNIFIED IDEOGRAPH-%04X", c);
      EXPECT_EQ(exact(name), (int32_t)c) << name;
    }
    // The code points just outside each block must not resolve, even where another block begins a
    // few code points later.
    for (uint32_t c : {b[0] - 1, b[1] + 1}) {
      snprintf(name, sizeof name, "CJK UNIFIED IDEOGRAPH-%04X", c);
      EXPECT_EQ(exact(name), -1) << name;
    }
  }
}

}  // namespace
