#include "bidi.h"

#include "lex-fixture.h"
#include "reader-reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Bidi : public lex_test {
protected:
  void SetUp() override
  {
    lex_test::SetUp();
    // bidi_contexts() is not tied to one reader, so it is reset before each test; the level cases
    // also require it to be empty after every run.
    bidi_contexts().reset();
  }
  preproc_reader *with_level(const std::string &text, int level)
  {
    // The level is narrowed to uint8_t; these tests use levels 0, 1, 2, 5 and 6.
    return start(LANG_XELC17, text, [level](preproc_options *o) { o->warn_bidi = (uint8_t)level; });
  }
};

// Raw UTF-8 bytes of single controls, joined into source text by the cases below.
const char RLO[] = "\xE2\x80\xAE";
const char PDF[] = "\xE2\x80\xAC";
const char LRI[] = "\xE2\x81\xA6";
const char LRE[] = "\xE2\x80\xAA";
const char PDI[] = "\xE2\x81\xA9";

TEST_F(Bidi, ReportsByLevel)
{
  struct Case {
    const char *what;
    std::string text;
    int level;
    const char *want;
  };
  const Case cases[] = {
      {"an unpaired override in a string", "\"a" + std::string(RLO) + "b\"\n", 1,
       "unpaired UTF-8 bidirectional control character detected\n"},
      {"closed again", "\"a" + std::string(RLO) + "b" + PDF + "\"\n", 1, ""},
      {"closed, every control reported", "\"a" + std::string(RLO) + "b" + PDF + "\"\n", 2,
       "found problematic Unicode character \"U+202E (RIGHT-TO-LEFT OVERRIDE)\"\n"},
      {"a lone isolate pop", "/* " + std::string(PDI) + " */\n", 2,
       "\"U+2069 (POP DIRECTIONAL ISOLATE)\" is closing an unopened context\n"},
      {"two open contexts in a line comment", "// " + std::string(RLO) + LRI + "\n", 1,
       "unpaired UTF-8 bidirectional control characters detected\n"},
      {"PDI closes the embeddings opened after its isolate",
       "'" + std::string(LRI) + LRE + PDI + "'\n", 1, ""},
      {"opened by a UCN, closed by UTF-8, checked at 5", "\"\\u2066" + std::string(PDI) + "\"\n", 5,
       "UTF-8 vs UCN mismatch when closing a context by \"U+2069 (POP DIRECTIONAL ISOLATE)\"\n"},
      {"the same mismatch at 1", "\"\\u2066" + std::string(PDI) + "\"\n", 1, ""},
      {"an unpaired UCN only with 4", "\"\\u202e\"\n", 1, ""},
      {"an unpaired UCN with 4", "\"\\u202e\"\n", 5,
       "unpaired UTF-8 bidirectional control character detected\n"},
      {"no checks at 0", "\"" + std::string(RLO) + "\"\n", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m_reports.clear();
    preproc_reader *r = with_level(c.text, c.level);
    lex_all(r);
    EXPECT_EQ(messages(), c.want);
    // The stack must end empty whether its contexts were closed or reported as unpaired.
    EXPECT_EQ(bidi_contexts().count(), 0u);
  }
}

TEST_F(Bidi, UnpairedReportLabelsEachContext)
{
  struct capture {
    int ranges = 0;
    std::string labels;
  };
  // The report callback is a lambda without captures, turned into a function pointer, so it writes
  // to a static rather than a captured local; it is zeroed first.
  static capture seen;
  seen = {};
  preproc_reader *r = with_level("\"a" + std::string(RLO) + "b\"\n", 1);
  r->callbacks.report_fn = [](preproc_reader *, preproc_diag_level, unsigned reason,
                              rich_location *rich, const char *, va_list *) {
    EXPECT_EQ(reason, (unsigned)WR_BIDI_CHARS);
    EXPECT_TRUE(rich->escape_on_output_p());
    seen.ranges = rich->get_num_locations();
    for (int i = 0; i < seen.ranges; i++) {
      const source_label *label = rich->get_location_range(i)->m_label;
      // get_text takes the range index; the expected labels show range 0 is the context's end and
      // range 1 the opening control.
      label_string text = label->get_text(i);
      seen.labels += std::string(text.m_buffer) + ";";
    }
    return true;
  };
  lex_all(r);
  EXPECT_EQ(seen.ranges, 2);
  EXPECT_EQ(seen.labels, "end of bidirectional context;U+202E (RIGHT-TO-LEFT OVERRIDE);");
}

TEST_F(Bidi, EscapeKinds)
{
  struct Case {
    const char *after;
    bool is_U;
    bidi_kind want;
    size_t want_len;
  };
  const Case cases[] = {
      {"202a", false, BIDI_LRE, 4},      {"202B", false, BIDI_RLE, 4},
      {"0000202d", true, BIDI_LRO, 8},   {"0001202d", true, BIDI_NONE, 8},
      {"{000202e}", false, BIDI_RLO, 9}, {"{2066}", false, BIDI_LRI, 6},
      {"{20661}", false, BIDI_NONE, 0},  {"200e", false, BIDI_LRM, 4},
      {"200F", false, BIDI_RLM, 4},      {"2069", false, BIDI_PDI, 4},
      {"2070", false, BIDI_NONE, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(c.after);
    const unsigned char *end = p;
    EXPECT_EQ(bidi_ucn_kind(p, c.is_U, &end), c.want);
    if (c.want != BIDI_NONE) {
      EXPECT_EQ((size_t)(end - p), c.want_len);
    }
  }
}

TEST_F(Bidi, NamedEscapes)
{
  // Escapes count as controls in the "any" check only when asked for.
  preproc_reader *r = with_level("\"\\N{FIRST STRONG ISOLATE}\\N{POP DIRECTIONAL ISOLATE}\"\n", 6);
  lex_all(r);
  EXPECT_EQ(messages(), "found problematic Unicode character \"U+2068 (FIRST STRONG ISOLATE)\"\n");
  // Passed straight to bidi_named_kind, the lower-case spelling gives BIDI_NONE, while the
  // upper-case names in the string above are recognized.
  const unsigned char lower[] = "{left-to-right mark}";
  location_t loc;
  EXPECT_EQ(bidi_named_kind(r, lower, &loc), BIDI_NONE);
}

TEST_F(Bidi, TheStackGoesOnTheHeapPastSixteen)
{
  bidi_stack &stack = bidi_contexts();
  for (unsigned i = 0; i < 40; i++)
    stack.push({i + 2, BIDI_LRI, false, false});
  EXPECT_EQ(stack.count(), 40u);
  EXPECT_EQ(stack.at(16).m_loc, 18u);
  EXPECT_EQ(stack.current_ctx_loc(), 41u);
  EXPECT_EQ(stack.current(), BIDI_PDI);
  stack.truncate(17);
  EXPECT_EQ(stack.current_ctx_loc(), 18u);
  stack.pop();
  EXPECT_EQ(stack.count(), 16u);
  stack.reset();
  EXPECT_EQ(stack.current(), BIDI_NONE);
}

TEST(BidiDeathTest, MisusesAreInternalErrors)
{
  // This test has no fixture, so the stack is reset here; popping it empty and naming BIDI_NONE
  // must each abort with a message holding the given text.
  bidi_contexts().reset();
  EXPECT_DEATH(bidi_contexts().pop(), "bidi_stack::pop");
  EXPECT_DEATH(bidi_to_str(BIDI_NONE), "bidi to_str");
}

TEST_F(Bidi, InvalidUtf8Lengths)
{
  struct Case {
    std::string bytes;
    const char *want;
    size_t want_len;
  };
  // The length is that of the broken sequence: a stray continuation byte, or a lead byte followed
  // by a plain letter, gives 1; E2 82 before 'x' gives 2; and the F8 sequence stops at four bytes.
  const Case cases[] = {
      {"\x80", "invalid UTF-8 character <80>\n", 1},
      {"\xC3x", "invalid UTF-8 character <c3>\n", 1},
      {"\xE2\x82x", "invalid UTF-8 character <e2><82>\n", 2},
      {"\xF0\x9F\x98x", "invalid UTF-8 character <f0><9f><98>\n", 3},
      {"\xF8\x88\x80\x80\x80", "invalid UTF-8 character <f8><88><80><80>\n", 4},
  };
  for (const Case &c : cases) {
    m_reports.clear();
    preproc_reader *r = with_level(c.bytes + "\n", 0);
    // Loads the line so buffer->cur points at its first byte; report_invalid_utf8 is then called
    // right there, and each case expects its report at column 1.
    fetch_next_line(r);
    const unsigned char *p = r->buffer->cur;
    const unsigned char *after = report_invalid_utf8(r, p);
    EXPECT_EQ(messages(), c.want);
    EXPECT_EQ(m_reports[0].reason, (unsigned)WR_INVALID_UTF8);
    EXPECT_EQ(m_reports[0].column_override, 1);
    EXPECT_EQ((size_t)(after - p), c.want_len);
  }
}

}  // namespace
