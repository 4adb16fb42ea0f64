/*
 * Checks how a quoted source line is annotated: carets and underlines per range, labels hanging
 * below them on bar rows, ranges over several lines, tabs, escaped bytes, wide characters and
 * colours, plus the edge rows that link the labels of an event path. Tests build a rich_location
 * on text mapped through the quote_test fixture and compare quote() output, where each source row
 * is indented by one space. QuoteRows::quote_ranges turns a table of range_spec into a rich
 * location, and QuoteEdges chains two quotes through quote_effects, the exit column of one
 * becoming the entry column of the next. layout_range and the trailing-whitespace helper are also
 * called directly.
 */
#include "vorq/quote-layout.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/quote-fixture.h"
#include "vorq/text-art/theme.h"

using quoting::CU_BYTES;
using quoting::CU_DISPLAY_COLS;
using quoting::layout_range;

namespace {

// Concatenates count copies of text; a count of zero or less yields an empty string.
std::string repeat(const std::string &text, int count)
{
  std::string result;
  for (int i = 0; i < count; i++)
    result += text;
  return result;
}

// Columns from 1: "foo" 1 to 3, "bar" 7 to 9, "." 10, "field" 11 to 15, ";" 16.
const char *const foo_line = "foo = bar.field;\n";

// One range of a case: columns on line 1, its caret, how it is drawn and
// its label text (null for none).
struct range_spec {
  int start, finish, caret;
  range_display kind;
  const char *label;
};

class QuoteRows : public quote_test {
protected:
  // A rich location of the ranges on line 1, the first one primary.
  std::string quote_ranges(const std::vector<range_spec> &ranges, std::vector<test_label> &labels)
  {
    // Every range gets a label entry, even with null text, so labels[i] belongs to range i; the
    // vector lives with the caller because the rich location is given pointers into it that quote
    // uses.
    labels.reserve(ranges.size());
    for (const range_spec &r : ranges)
      labels.emplace_back(r.label);
    rich_location richloc(lines(), span(1, ranges[0].start, ranges[0].finish, ranges[0].caret),
                          ranges[0].label ? &labels[0] : nullptr);
    // The constructor takes no display kind, so the first range's kind is set afterwards on range
    // 0.
    richloc.set_range(0, richloc.get_loc(), ranges[0].kind);
    for (size_t i = 1; i < ranges.size(); i++) {
      const range_spec &r = ranges[i];
      // Later ranges follow in table order, so their rich-location indices match their table
      // positions.
      richloc.append_range(span(1, r.start, r.finish, r.caret), r.kind,
                           r.label ? &labels[i] : nullptr);
    }
    return quote(richloc);
  }
};

// Every TEST_P of this fixture runs with the parameter 0 and with 5 against the same expectations.
INSTANTIATE_TEST_SUITE_P(RangeBits, QuoteRows, ::testing::Values(0u, 5u));

TEST_P(QuoteRows, CaretsAndUnderlinesOfOneLine)
{
  map_source("t.c", foo_line);
  struct Case {
    const char *what;
    std::vector<range_spec> ranges;
    // Three caret characters, copied over m_carets and used one per range for the first three
    // ranges.
    const char *carets;
    std::string want_annotation;
  };
  // A caret sits at the caret column with tildes over the rest, e.g. range 7 to 15 with caret 10
  // gives three tildes, the caret and five tildes; with carets "ABC" the fourth range prints "^".
  const Case cases[] = {
      {"caret on the dot", {{10, 10, 10, RANGE_WITH_CARET, nullptr}}, "^^^", "          ^"},
      {"range around the caret",
       {{7, 15, 10, RANGE_WITH_CARET, nullptr}},
       "^^^",
       "       ~~~^~~~~~"},
      {"caret characters per range",
       {{1, 3, 2, RANGE_WITH_CARET, nullptr},
        {7, 9, 8, RANGE_WITH_CARET, nullptr},
        {11, 15, 13, RANGE_WITH_CARET, nullptr}},
       "ABC",
       " ~A~   ~B~ ~~C~~"},
      {"a fourth range has the default caret",
       {{1, 1, 1, RANGE_WITH_CARET, nullptr},
        {3, 3, 3, RANGE_WITH_CARET, nullptr},
        {5, 5, 5, RANGE_WITH_CARET, nullptr},
        {7, 7, 7, RANGE_WITH_CARET, nullptr}},
       "ABC",
       " A B C ^"},
      {"range past the end of the line: no tildes past the text",
       {{7, 47, 7, RANGE_WITH_CARET, nullptr}},
       "^^^",
       "       ^~~~~~~~~~" + std::string(31, ' ')},
      {"a caret-less range draws tildes only",
       {{1, 3, 1, RANGE_WITH_CARET, nullptr}, {11, 15, 11, RANGE_NO_CARET, nullptr}},
       "^^^",
       " ^~~       ~~~~~"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Copies exactly three bytes, no terminator.
    memcpy(options().m_carets, c.carets, 3);
    std::vector<test_label> labels;
    EXPECT_EQ(quote_ranges(c.ranges, labels), " foo = bar.field;\n" + c.want_annotation + "\n");
  }
}

TEST_P(QuoteRows, RangesWithoutColumnsOnlyShowTheLine)
{
  map_source("t.c", foo_line);
  // Column 0 gives no annotation row, only the source row.
  rich_location richloc(lines(), at(1, 0));
  EXPECT_EQ(quote(richloc), " foo = bar.field;\n");
  // A primary range without columns suppresses the annotation line of
  // every other range too.
  richloc.append_range(span(1, 7, 9, 7), RANGE_WITH_CARET);
  EXPECT_EQ(quote(richloc), " foo = bar.field;\n");
  rich_location lines_only(lines(), span(1, 7, 9, 7));
  // LINES_ONLY on the primary range likewise prints just the source row.
  lines_only.set_range(0, lines_only.get_loc(), LINES_ONLY);
  EXPECT_EQ(quote(lines_only), " foo = bar.field;\n");
}

TEST_P(QuoteRows, LabelsHangUnderTheirCarets)
{
  map_source("t.c", foo_line);
  options().m_show_labels = true;
  // Short alias so the table rows stay narrow.
  const range_display no_caret = RANGE_NO_CARET;
  struct Case {
    const char *what;
    std::vector<range_spec> ranges;
    std::string want;
  };
  // Labels go below a row of bars; a label shares a row with the one to its right only if a blank
  // column separates them, as "aaaaa" (1 to 5) and "bbbb" (7 to 10) do, while "bbbb" ends right
  // before "c" at 11, so "c" goes a row up. Labels at one column stack downward in the order their
  // ranges were added under one bar; columns further right sit higher.
  const Case cases[] = {
      {"one-character labels share a line",
       {{1, 3, 1, RANGE_WITH_CARET, "0"}, {7, 9, 7, no_caret, "1"}, {11, 15, 11, no_caret, "2"}},
       join_rows({" ^~~   ~~~ ~~~~~", " |     |   |", " 0     1   2"})},
      {"labels that would touch move down, the leftmost lowest",
       {{1, 3, 1, RANGE_WITH_CARET, "label 0"},
        {7, 9, 7, no_caret, "label 1"},
        {11, 15, 11, no_caret, "label 2"}},
       join_rows({" ^~~   ~~~ ~~~~~", " |     |   |", " |     |   label 2", " |     label 1",
                  " label 0"})},
      {"a label ending where the next begins moves down",
       {{1, 3, 1, RANGE_WITH_CARET, "aaaaa"},
        {7, 9, 7, no_caret, "bbbb"},
        {11, 15, 11, no_caret, "c"}},
       join_rows({" ^~~   ~~~ ~~~~~", " |     |   |", " |     |   c", " aaaaa bbbb"})},
      {"the primary range on the right",
       {{11, 15, 11, RANGE_WITH_CARET, "0"}, {7, 9, 7, no_caret, "1"}, {1, 3, 1, no_caret, "2"}},
       join_rows({" ~~~   ~~~ ^~~~~", " |     |   |", " 2     1   0"})},
      {"labels at one column: only the lowest keeps its bar",
       {{7, 9, 7, RANGE_WITH_CARET, "label 0"},
        {7, 9, 7, no_caret, "label 1"},
        {7, 9, 7, no_caret, "label 2"}},
       join_rows({"       ^~~", "       |", "       label 0", "       label 1", "       label 2"})},
      {"nine labels on three columns",
       {{11, 15, 11, RANGE_WITH_CARET, "label 0a"},
        {7, 9, 7, no_caret, "label 1a"},
        {1, 3, 1, no_caret, "label 2a"},
        {11, 15, 11, no_caret, "label 0b"},
        {7, 9, 7, no_caret, "label 1b"},
        {1, 3, 1, no_caret, "label 2b"},
        {11, 15, 11, no_caret, "label 0c"},
        {7, 9, 7, no_caret, "label 1c"},
        {1, 3, 1, no_caret, "label 2c"}},
       join_rows({" ~~~   ~~~ ^~~~~", " |     |   |", " |     |   label 0a", " |     |   label 0b",
                  " |     |   label 0c", " |     label 1a", " |     label 1b", " |     label 1c",
                  " label 2a", " label 2b", " label 2c"})},
      {"a null label text prints no label rows",
       {{1, 3, 1, RANGE_WITH_CARET, nullptr}, {7, 9, 7, no_caret, nullptr}},
       join_rows({" ^~~   ~~~"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test_label> labels;
    EXPECT_EQ(quote_ranges(c.ranges, labels), " foo = bar.field;\n" + c.want);
  }
}

TEST_P(QuoteRows, LabelsAreAskedByTheirRichLocationIndex)
{
  map_source("t.c", foo_line);
  options().m_show_labels = true;
  // Range 1 is in another file and dropped; range 2's label is still asked
  // for its own index.
  test_label label("x");
  rich_location richloc(lines(), span(1, 1, 3, 1));
  // mine is made before other.c is mapped and at(1, 5) after it, which puts range 1 in the other
  // file.
  location_t mine = span(1, 7, 9, 7);
  map_source("other.c", "int x;\n");
  richloc.append_range(at(1, 5), RANGE_NO_CARET);
  richloc.append_range(mine, RANGE_NO_CARET, &label);
  EXPECT_EQ(quote(richloc), join_rows({" foo = bar.field;", " ^~~   ~~~", "       |", "       x"}));
  // m_asked records the index the label was asked with: 2, not 1, although the range before it was
  // dropped.
  EXPECT_EQ(label.m_asked, "2");
}

TEST_P(QuoteRows, LabelsSwitchedOffPrintNone)
{
  map_source("t.c", foo_line);
  test_label label("label 0");
  rich_location richloc(lines(), span(1, 1, 3, 1), &label);
  // Without m_show_labels the label is neither printed nor asked for its text.
  EXPECT_EQ(quote(richloc), join_rows({" foo = bar.field;", " ^~~"}));
  EXPECT_EQ(label.m_asked, "");
}

TEST_P(QuoteRows, RangesOverSeveralLines)
{
  std::string text;
  for (int i = 1; i <= 11; i++)
    text += "this is line " + std::to_string(i) + "\n";
  map_source("t.c", text);
  options().m_show_line_numbers = true;
  rich_location richloc(lines(), range(9, 9, 11, 4, 10, 6));
  EXPECT_EQ(quote(richloc),
            join_rows({" 9 | this is line 9", "   |         ~~~~~~", "10 | this is line 10",
                       "   | ~~~~~^~~~~~~~~~", "11 | this is line 11", "   | ~~~~  "}));
}

TEST_P(QuoteRows, NoUnderlineUnderLeadingBlanks)
{
  map_source("t.c", "foo = bar (\n      );\n");
  // Starts at column 10, caret on "(" at 11, finishes at column 7 of the next line, whose six
  // leading blanks get no tildes; only its ")" at 7 does.
  rich_location richloc(lines(), range(1, 10, 2, 7, 1, 11));
  EXPECT_EQ(quote(richloc),
            join_rows({" foo = bar (", "          ~^", "       );", "       ~    "}));
}

TEST_P(QuoteRows, TabsRunToTheNextStop)
{
  // Two spaces, a tab, three spaces, text with a second tab at byte 14.
  map_source("t.c", "  \t   This is\ta test\n");
  struct Case {
    int tab_width;
    int byte;
    std::string want;
  };
  // With tab width 8 the first tab fills display columns 3 to 8, so "T" (byte 7) is at column 12
  // and the tab at byte 14 runs from 19 to 24, putting "a" (byte 15) at 25; with width 4 they land
  // at 8 and 17.
  const Case cases[] = {
      {8, 7, join_rows({"            This is      a test", "            ^"})},
      {8, 15, join_rows({"            This is      a test", "                         ^"})},
      {4, 15, join_rows({"        This is  a test", "                 ^"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.byte);
    // Each case sets its own tab width before quoting.
    context()->m_tab_width = c.tab_width;
    rich_location richloc(lines(), at(1, c.byte));
    EXPECT_EQ(quote(richloc), c.want);
  }
}

TEST_P(QuoteRows, EscapedBytesWidenTheirColumns)
{
  // The literal is split before "after" because a hex escape would otherwise swallow the hex
  // digits "a" and "f" that follow it.
  static const char line[] = "before\0\1\2\3\v\x80\xff"
                             "after\n";
  // sizeof line - 1 keeps the embedded NUL and drops only the terminator.
  map_source("t.c", std::string(line, sizeof line - 1));
  struct Case {
    bool escape;
    int style;
    std::string want;
  };
  // Byte 7 is the NUL and byte 11 the vertical tab; each escaped byte widens to its printed form,
  // eight columns as <U+0000> or four as <00>, and the underline widens with it. Without escaping
  // the NUL prints as a space and each byte takes one column, so the marks sit at 7 and 11.
  const Case cases[] = {
      {true, ESCAPE_STYLE_UNICODE,
       join_rows({" before<U+0000><U+0001><U+0002><U+0003><U+000B><80><ff>after",
                  "       ^~~~~~~~                        ~~~~~~~~"})},
      {true, ESCAPE_STYLE_BYTES,
       join_rows({" before<00><01><02><03><0b><80><ff>after", "       ^~~~            ~~~~"})},
      {false, ESCAPE_STYLE_UNICODE,
       join_rows({std::string(" before \1\2\3\v\x80\xff"
                              "after"),
                  "       ^   ~"})},
  };
  for (const Case &c : cases) {
    // Gives each case a distinct trace number.
    SCOPED_TRACE(c.style + 10 * c.escape);
    context()->m_escape_style = c.style;
    rich_location richloc(lines(), at(1, 7));
    richloc.append_range(at(1, 11), RANGE_NO_CARET);
    richloc.set_escape_on_output(c.escape);
    EXPECT_EQ(quote(richloc), c.want);
  }
}

// The emoji takes four bytes and two display columns, π two bytes and one column, so byte and
// display columns part ways from the first character.
const char *const utf8_line = "😂_foo = π_bar.😂_fieldπ;\n";

TEST_P(QuoteRows, WideCharactersAndLabelsByDisplayColumns)
{
  map_source("t.c", utf8_line);
  options().m_show_labels = true;
  {
    // Byte 18 is the ".", which is display column 15.
    rich_location richloc(lines(), at(1, 18));
    EXPECT_EQ(quote(richloc), join_rows({" 😂_foo = π_bar.😂_fieldπ;", "               ^"}));
  }
  struct Case {
    bool escape;
    const char *labels[3];
    std::string want;
  };
  // The ranges, bytes 1 to 8, 12 to 17 and 19 to 30, cover display columns 1 to 6, 10 to 14 and 16
  // to 24; labels are laid out by display width, so "ππππππ" (6) and "😂😂π" (5) each end with a gap
  // before the next and all three share one row. Escaped, each emoji becomes nine columns and each
  // π eight, widening the underlines, while label text stays unescaped.
  const Case cases[] = {
      {false,
       {"ππππππ", "😂😂π", "😂π😂😂ππ"},
       join_rows({" 😂_foo = π_bar.😂_fieldπ;", " ^~~~~~   ~~~~~ ~~~~~~~~~", " |        |     |",
                  " ππππππ   😂😂π 😂π😂😂ππ"})},
      {true,
       {"label 0😂", "label 1π", "label 2π"},
       join_rows({" <U+1F602>_foo = <U+03C0>_bar.<U+1F602>_field<U+03C0>;",
                  " ^~~~~~~~~~~~~   ~~~~~~~~~~~~ ~~~~~~~~~~~~~~~~~~~~~~~",
                  " |               |            |", " label 0😂       label 1π     label 2π"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.escape);
    test_label foo(c.labels[0]), bar(c.labels[1]), field(c.labels[2]);
    rich_location richloc(lines(), span(1, 1, 8, 1), &foo);
    richloc.append_range(span(1, 12, 17, 12), RANGE_NO_CARET, &bar);
    richloc.append_range(span(1, 19, 30, 19), RANGE_NO_CARET, &field);
    richloc.set_escape_on_output(c.escape);
    EXPECT_EQ(quote(richloc), c.want);
  }
}

TEST_P(QuoteRows, ColourChangesOnlyBetweenCharacters)
{
  map_source("t.c", utf8_line);
  init_diagnostic_colors(context(), COLOUR_ALWAYS);
  options().m_colorize_source = true;
  // Byte 12 starts the two-byte π; the colour begins before it and ends after it, never between
  // its bytes, and the caret below sits at display column 10.
  rich_location richloc(lines(), at(1, 12));
  std::string error = colorize_begin(true, "error");
  std::string stop = colorize_end(true);
  // An empty start sequence would let the comparison pass without any colour, so colour output
  // must be on.
  ASSERT_NE(error, "");
  EXPECT_EQ(quote(richloc), " 😂_foo = " + error + "π" + stop + "_bar.😂_fieldπ;\n" + "          " +
                                error + "^" + stop + "\n");
}

// A dropped range must not shift the highlight colours of the ranges after it.
TEST_P(QuoteRows, RangesKeepTheirOwnHighlightColour)
{
  map_source("t.c", foo_line);
  init_diagnostic_colors(context(), COLOUR_ALWAYS);
  // Lets each range use the colour name passed with it.
  context()->m_printer->m_highlight_colors = true;
  rich_location richloc(lines(), span(1, 1, 3, 1));
  location_t field = span(1, 11, 15, 11);
  map_source("other.c", "int x;\n");
  // at(1, 5) lands in other.c here, so this range is dropped; the fourth argument names a range's
  // colour.
  richloc.append_range(at(1, 5), RANGE_NO_CARET, nullptr, "fixit-delete");
  richloc.append_range(field, RANGE_NO_CARET, nullptr, "fixit-insert");
  std::string insert = colorize_begin(true, "fixit-insert");
  std::string error = colorize_begin(true, "error");
  std::string stop = colorize_end(true);
  // A named colour is begun again at every character it colours.
  EXPECT_EQ(quote(richloc), " foo = bar.field;\n " + error + "^~~" + stop + "       " +
                                repeat(insert + "~" + stop, 5) + "\n");
}

TEST_P(QuoteRows, RangeColoursAlternateAfterThePrimary)
{
  map_source("t.c", foo_line);
  init_diagnostic_colors(context(), COLOUR_ALWAYS);
  rich_location richloc(lines(), at(1, 1));
  // Three caret-less ranges at 3, 5 and 7 after the primary at 1.
  for (int column : {3, 5, 7})
    richloc.append_range(at(1, column), RANGE_NO_CARET);
  std::string stop = colorize_end(true);
  std::string warning = colorize_begin(true, "warning");
  std::string range1 = colorize_begin(true, "range1");
  std::string range2 = colorize_begin(true, "range2");
  // For a warning the primary takes the kind's colour and the other ranges alternate range1,
  // range2, range1.
  EXPECT_EQ(quote(richloc, kind_warning), " foo = bar.field;\n " + warning + "^" + stop + " " +
                                              range1 + "~" + stop + " " + range2 + "~" + stop +
                                              " " + range1 + "~" + stop + "\n");
  // An event path draws every range in its one colour.
  std::string path = colorize_begin(true, "path");
  EXPECT_EQ(quote(richloc, kind_path), " foo = bar.field;\n " + path + "^" + stop + " " + path +
                                           "~" + stop + " " + path + "~" + stop + " " + path + "~" +
                                           stop + "\n");
}

TEST(LayoutRange, ContainsPointAndIntersectsLine)
{
  struct Case {
    const char *what;
    uint32_t start_line;
    int start_col;
    uint32_t finish_line;
    int finish_col;
    std::vector<std::pair<uint32_t, int>> inside, outside;
    std::vector<uint32_t> lines_in, lines_out;
  };
  const Case cases[] = {
      {"a point", 7, 10, 7, 10, {{7, 10}}, {{6, 1}, {7, 9}, {7, 11}, {8, 1}}, {7}, {6, 8}},
      {"one line",
       2,
       22,
       2,
       38,
       {{2, 22}, {2, 23}, {2, 38}},
       {{1, 1}, {2, 21}, {2, 39}},
       {2},
       {1, 3}},
      {"several lines",
       3,
       14,
       5,
       8,
       {{3, 14},
        {3, 15},
        {4, 1},
        {4, 7},
        {4, 8},
        {4, 9},
        {4, 13},
        {4, 14},
        {4, 15},
        {5, 7},
        {5, 8}},
       {{1, 1}, {3, 13}, {5, 9}, {6, 1}},
       {3, 4, 5},
       {2, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Display columns differ from byte columns, so the unit is honoured.
    layout_range r = {{c.start_line, c.start_col, c.start_col + 100},
                      {c.finish_line, c.finish_col, c.finish_col + 100},
                      RANGE_WITH_CARET,
                      {c.start_line, c.start_col, c.start_col + 100},
                      0,
                      nullptr};
    for (auto [line, column] : c.inside) {
      EXPECT_TRUE(r.contains_point(line, column, CU_BYTES)) << line << ":" << column;
      // The same position shifted by 100 must give the same answer when checked in display
      // columns.
      EXPECT_TRUE(r.contains_point(line, column + 100, CU_DISPLAY_COLS)) << line << ":" << column;
    }
    for (auto [line, column] : c.outside) {
      EXPECT_FALSE(r.contains_point(line, column, CU_BYTES)) << line << ":" << column;
      EXPECT_FALSE(r.contains_point(line, column + 100, CU_DISPLAY_COLS)) << line << ":" << column;
    }
    for (uint32_t line : c.lines_in) {
      EXPECT_TRUE(r.intersects_line_p(line)) << line;
    }
    for (uint32_t line : c.lines_out) {
      EXPECT_FALSE(r.intersects_line_p(line)) << line;
    }
  }
}

TEST(LayoutRange, BackwardsRangeIsAnInternalError)
{
  layout_range r = {{5, 1, 1}, {4, 1, 1}, RANGE_WITH_CARET, {5, 1, 1}, 0, nullptr};
  EXPECT_DEATH(r.contains_point(4, 1, CU_BYTES), "in contains_point");
  EXPECT_DEATH(r.intersects_line_p(4), "in intersects_line_p");
}

TEST(TrailingWhitespace, IsDroppedFromTheEndOnly)
{
  struct Case {
    const char *line;
    int want;
  };
  // Spaces, tabs and a carriage return are trimmed only at the end: "  \t hello" keeps all nine
  // bytes, and a line of only whitespace gives 0.
  static const Case cases[] = {
      {"", 0},
      {" ", 0},
      {"\t", 0},
      {"\r", 0},
      {"hello world", 11},
      {"hello world     ", 11},
      {"hello world     \t\t  ", 11},
      {"hello world\r", 11},
      {"  \t hello", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(quoting::get_line_bytes_without_trailing_whitespace(
                  reinterpret_cast<const unsigned char *>(c.line), int(strlen(c.line))),
              c.want);
  }
}

// Event paths: a label that an edge leaves, the next quote that the edge
// enters, drawn with the ASCII theme.
class QuoteEdges : public quote_test {
protected:
  void SetUp() override
  {
    quote_test::SetUp();
    map_source("t.c", "void test (int *p)\n{\n  if (p)\n    return;\n  return *p;\n}\n");
    options().m_show_labels = true;
    options().m_show_event_links = true;
    // The ASCII charset draws edges with "-", "|", "+" and ">".
    set_text_art_charset(context(), ART_CHARSET_ASCII);
  }

  // The first event's quote; returns the column of the edge leaving it.
  int quote_leaving_edge(std::string *text)
  {
    test_label label("(1) following 'false' branch...", false, true);
    rich_location richloc(lines(), at(3, 7), &label);
    quote_effects effects;
    *text = quote(richloc, kind_path, &effects);
    // The quote reports back the column of the edge leaving the label, or -1 when none is drawn.
    return effects.m_exit_edge_column;
  }

  std::string quote_entering_edge(int column, int label_column = 10)
  {
    test_label label("(2) ...to here", true, false);
    rich_location richloc(lines(), at(5, label_column), &label);
    quote_effects effects;
    // Tells the quote which column the incoming edge runs down; -1 means no incoming edge.
    effects.m_entry_edge_column = column;
    std::string text = quote(richloc, kind_path, &effects);
    // This label must report no leaving edge.
    EXPECT_EQ(effects.m_exit_edge_column, -1);
    return text;
  }
};

INSTANTIATE_TEST_SUITE_P(RangeBits, QuoteEdges, ::testing::Values(0u, 5u));

TEST_P(QuoteEdges, AnEdgeLeavesALabelAndEntersTheNextQuote)
{
  std::string first;
  int column = quote_leaving_edge(&first);
  // The label "(1) following 'false' branch..." spans columns 7 to 37 and " ->-+" follows it, so
  // the corner "+" is at 38 + 4 = 42.
  EXPECT_EQ(column, 42);
  EXPECT_EQ(first,
            join_rows({"   if (p)", "       ^", "       |",
                       "       (1) following 'false' branch... ->-+", std::string(42, ' ') + "|"}));
  // Entering at 42: a bar at 42, a rule from 42 back to the left edge, a bar down the left of each
  // row, and "+-------->" running to the label at column 10.
  EXPECT_EQ(quote_entering_edge(column),
            join_rows({std::string(42, ' ') + "|", "+" + std::string(41, '-') + "+",
                       "|  return *p;", "|         ^", "|         |", "+-------->(2) ...to here"}));
}

TEST_P(QuoteEdges, EdgeRowsWithLineNumbers)
{
  // With the number margin, edge rows follow the margin's bar, so rows show two bars side by side.
  options().m_show_line_numbers = true;
  options().m_min_margin_width = 6;
  EXPECT_EQ(
      quote_entering_edge(12),
      join_rows({"      |            |", "      |+-----------+", "    5 ||  return *p;",
                 "      ||         ^", "      ||         |", "      |+-------->(2) ...to here"}));
  // With the label at column 1 there is no room for dashes, so the corner touches the label, and
  // the caret and bar sit right after the edge bar.
  EXPECT_EQ(quote_entering_edge(12, 1),
            join_rows({"      |            |", "      |+-----------+", "    5 ||  return *p;",
                       "      ||^", "      |||", "      |+(2) ...to here"}));
}

TEST_P(QuoteEdges, NoEntryEdgeAndAnEdgeInTheLeftmostColumn)
{
  // With no entry edge the source rows get no left bar, yet the label's row still starts with the
  // arrow from the left edge.
  EXPECT_EQ(quote_entering_edge(-1),
            join_rows({"   return *p;", "          ^", "          |", "+-------->(2) ...to here"}));
  // Column 0 is an edge, not "none": it already runs in the leftmost column.
  EXPECT_EQ(quote_entering_edge(0),
            join_rows({"|  return *p;", "|         ^", "|         |", "+-------->(2) ...to here"}));
}

// The decoration after a label that an edge leaves takes room: a label
// starting inside it moves down a line.
TEST_P(QuoteEdges, ALeavingEdgeKeepsTheNextLabelClear)
{
  test_label leaving("(1) hi", false, true);
  test_label next("(2) there");
  rich_location richloc(lines(), at(5, 3), &leaving);
  richloc.append_range(at(5, 11), RANGE_NO_CARET, &next);
  quote_effects effects;
  // "(1) hi" spans 3 to 8 and " ->-+" puts its corner at 13; "(2) there" starting at 11 would
  // overlap that decoration, so it is placed a row higher.
  EXPECT_EQ(quote(richloc, kind_path, &effects),
            join_rows({"   return *p;", "   ^       ~", "   |       |", "   |       (2) there",
                       "   (1) hi ->-+", "             |"}));
  EXPECT_EQ(effects.m_exit_edge_column, 13);
  // Without event links there is no decoration and both share a line.
  options().m_show_event_links = false;
  // The same effects object is reused; without links it reports -1 and no decoration is drawn.
  EXPECT_EQ(quote(richloc, kind_path, &effects),
            join_rows({"   return *p;", "   ^       ~", "   |       |", "   (1) hi  (2) there"}));
  EXPECT_EQ(effects.m_exit_edge_column, -1);
}

TEST_P(QuoteEdges, EdgesWithoutEventLinksAreNotDrawn)
{
  options().m_show_event_links = false;
  std::string first;
  // No edge is drawn, so no exit column is reported and the label has no arrow.
  EXPECT_EQ(quote_leaving_edge(&first), -1);
  EXPECT_EQ(first, join_rows({"   if (p)", "       ^", "       |",
                              "       (1) following 'false' branch..."}));
  // An entry column of 42 draws nothing when links are off.
  EXPECT_EQ(quote_entering_edge(42),
            join_rows({"   return *p;", "          ^", "          |", "          (2) ...to here"}));
}

TEST_P(QuoteEdges, UnicodeTheme)
{
  // Switches to the Unicode charset: corners and rules use box-drawing characters while the caret
  // and the label bar stay ASCII.
  set_text_art_charset(context(), ART_CHARSET_UNICODE);
  std::string first;
  int column = quote_leaving_edge(&first);
  EXPECT_NE(first.find("branch... ─>─┐\n"), std::string::npos) << first;
  EXPECT_EQ(quote_entering_edge(column),
            join_rows({std::string(42, ' ') + "│", "┌" + repeat("─", 41) + "┘", "│  return *p;",
                       "│         ^", "│         |", "└" + repeat("─", 8) + ">(2) ...to here"}));
}

}  // namespace
