/*
 * Tests the quoting of source lines under diagnostics: when nothing is printed, when a repeated
 * lone location is left out, how nearby locations join a quote, how lines group into spans, how
 * wide the line-number margin is, how far a long line with wide characters is shifted, and the
 * ruler rows. Sources are mapped with map_source, positions are built with at(line, column), and
 * output comes from quote() or show_on_context(), which also updates the context's last shown
 * location. Each parameterised suite runs once with 0 and once with 5, so every expectation must
 * hold for both values.
 */
#include "vorq/diagnostic-show-locus.h"

#include <algorithm>
#include <climits>
#include <string>

#include "support/quote-fixture.h"
#include "vorq/quote-layout.h"

using quoting::layout;
using quoting::line_span;

namespace {

// Column 10 of this line is the '.', where most tests put their caret.
const char *const foo_line = "foo = bar.field;\n";

class ShowLocus : public quote_test {};

INSTANTIATE_TEST_SUITE_P(RangeBits, ShowLocus, ::testing::Values(0u, 5u));

// None of these three prints anything. With quoting switched off, the context's last shown
// location also stays unset.
TEST_P(ShowLocus, NothingForNoLocationBuiltinOrQuotingOff)
{
  map_source("t.c", foo_line);
  rich_location none(lines(), NO_LOCATION);
  EXPECT_EQ(show_on_context(none), "");
  rich_location builtin(lines(), BUILTINS_LOCATION);
  EXPECT_EQ(show_on_context(builtin), "");
  options().m_enabled = false;
  rich_location real(lines(), at(1, 10));
  EXPECT_EQ(show_on_context(real), "");
  EXPECT_EQ(context()->m_last_shown_location, NO_LOCATION);
}

TEST_P(ShowLocus, UnreadableFilePrintsNothing)
{
  // Even a fix-it does not make a file that cannot be read produce a quote.
  map_missing("missing.c", 3);
  rich_location richloc(lines(), at(2, 4));
  richloc.add_insertion_before("x");
  EXPECT_EQ(show_on_context(richloc), "");
}

// A second quote of the same lone location prints nothing, because the context remembers it as the
// last location shown.
TEST_P(ShowLocus, ALoneLocationQuotedAgainPrintsOnce)
{
  map_source("t.c", foo_line);
  const std::string quoted = join_rows({" foo = bar.field;", "          ^"});
  rich_location richloc(lines(), at(1, 10));
  EXPECT_EQ(show_on_context(richloc), quoted);
  EXPECT_EQ(show_on_context(richloc), "");

  // A label, a second range or a fix-it makes the repeat print again.
  test_label label("here");
  rich_location labelled(lines(), at(1, 10), &label);
  EXPECT_NE(show_on_context(labelled), "");
  rich_location two_ranges(lines(), at(1, 10));
  two_ranges.append_range(at(1, 1), RANGE_NO_CARET);
  // The added range has no caret, so it is drawn as '~' under column 1, next to the caret at
  // column 10.
  EXPECT_EQ(show_on_context(two_ranges), join_rows({" foo = bar.field;", " ~        ^"}));
  rich_location fixit(lines(), at(1, 10));
  fixit.add_removal();
  EXPECT_EQ(show_on_context(fixit), join_rows({" foo = bar.field;", "          ^", "          -"}));

  // Another location in between: the first one is quoted again.
  rich_location other(lines(), at(1, 1));
  // Quoting another location replaces the remembered one, so the first location counts as new
  // again.
  EXPECT_NE(show_on_context(other), "");
  EXPECT_EQ(show_on_context(richloc), quoted);
}

TEST_P(ShowLocus, NearbyLocationsJoinTheQuote)
{
  map_source("t.c", "struct same_line { double x; double y; ;\n2\n3\n4\n5\n6 int y;\n");
  rich_location richloc(lines(), at(1, 39));
  // A nearby location joins as a range without a caret and is drawn as '~'.
  EXPECT_TRUE(add_location_if_nearby(&richloc, context(), at(1, 18), true, nullptr));
  ASSERT_EQ(richloc.get_num_locations(), 2);
  EXPECT_EQ(richloc.get_location_range(1)->m_display_kind, RANGE_NO_CARET);
  EXPECT_EQ(quote(richloc), join_rows({" struct same_line { double x; double y; ;",
                                       "                  ~                    ^"}));

  rich_location far(lines(), at(6, 3));
  EXPECT_FALSE(add_location_if_nearby(&far, context(), at(3, 1), true, nullptr));
  EXPECT_EQ(far.get_num_locations(), 1);
  // Unrestricted, a line of the same file can join.
  test_label label("there");
  EXPECT_TRUE(add_location_if_nearby(&far, context(), at(3, 1), false, &label));
  ASSERT_EQ(far.get_num_locations(), 2);
  EXPECT_EQ(far.get_location_range(1)->m_label, &label);

  // A location in another file never joins.
  map_source("other.c", "int x;\n");
  EXPECT_FALSE(add_location_if_nearby(&far, context(), at(1, 1), false, nullptr));
  EXPECT_EQ(far.get_num_locations(), 2);
}

// The nearby check lays out the quote to see whether it fits, but leaves the printer's text empty.
TEST_P(ShowLocus, ATrialLayoutPrintsNothing)
{
  map_source("t.c", foo_line);
  options().m_show_ruler = true;
  options().m_width = 40;
  rich_location richloc(lines(), at(1, 10));
  EXPECT_TRUE(add_location_if_nearby(&richloc, context(), at(1, 1), true, nullptr));
  EXPECT_STREQ(pp_formatted_text(context()->m_printer), "");
}

class Spans : public quote_test {
protected:
  void SetUp() override
  {
    quote_test::SetUp();
    m_file =
        map_source("t.c", "struct point\n{\n                       y\n  double x;\n  double y\n"
                          "                        : 0.0};\n");
  }
  const char *m_file = nullptr;
};

INSTANTIATE_TEST_SUITE_P(RangeBits, Spans, ::testing::Values(0u, 5u));

// The two fix-its are too far apart for one span. With line numbers, the gap is drawn as a
// "......" row. Without them, and with columns printed, each span gets its own file:line:column
// header.
TEST_P(Spans, SeparateSpansWithLineNumbersOrHeadings)
{
  rich_location richloc(lines(), at(6, 25));
  richloc.add_insertion_before(at(3, 24), ".");
  richloc.add_replacement(at(6, 25), "=");
  options().m_show_line_numbers = true;
  // A minimum margin of 6 makes the number field five characters wide, as in "    3 |".
  options().m_min_margin_width = 6;
  EXPECT_EQ(quote(richloc),
            join_rows({"    3 |                        y", "      |                        .",
                       "......", "    6 |                         : 0.0};",
                       "      |                         ^", "      |                         ="}));
  options().m_show_line_numbers = false;
  context()->m_print_column = true;
  EXPECT_EQ(show_on_context(richloc),
            std::string(m_file) + ":3:24:\n" +
                join_rows({"                        y", "                        ."}) + m_file +
                ":6:25:\n" +
                join_rows({"                         : 0.0};", "                         ^",
                           "                         ="}));
}

TEST_P(Spans, OneLineApartJoinsOnlyWithLineNumbers)
{
  rich_location richloc(lines(), at(4, 3));
  richloc.append_range(at(6, 25), RANGE_NO_CARET);
  {
    layout plan(context(), &richloc, kind_error, nullptr, nullptr);
    ASSERT_EQ(plan.get_num_line_spans(), 2u);
    EXPECT_EQ(plan.get_line_span(0).get_last_line(), 4u);
    EXPECT_EQ(plan.get_linenum_width(), 3);
  }
  options().m_show_line_numbers = true;
  layout plan(context(), &richloc, kind_error, nullptr, nullptr);
  ASSERT_EQ(plan.get_num_line_spans(), 1u);
  EXPECT_EQ(plan.get_line_span(0).get_first_line(), 4u);
  EXPECT_EQ(plan.get_line_span(0).get_last_line(), 6u);
  EXPECT_EQ(plan.get_linenum_width(), 1);
}

TEST_P(Spans, MarginWidths)
{
  struct Case {
    int min_margin;
    bool two_spans;
    int want;
  };
  // A minimum margin of 6 gives width 5 with one span or two. At smaller minimums, two spans give
  // 3 and one span gives 1.
  static const Case cases[] = {
      {0, false, 1}, {0, true, 3}, {2, false, 1}, {4, true, 3}, {6, false, 5}, {6, true, 5},
  };
  for (const Case &c : cases) {
    // Each case is traced as min_margin times ten plus one for two spans, so {6, true} shows as
    // 61.
    SCOPED_TRACE(c.min_margin * 10 + c.two_spans);
    options().m_min_margin_width = c.min_margin;
    rich_location richloc(lines(), at(1, 1));
    if (c.two_spans)
      richloc.append_range(at(6, 1), RANGE_NO_CARET);
    layout plan(context(), &richloc, kind_error, nullptr, nullptr);
    EXPECT_EQ(plan.get_linenum_width(), c.want);
  }
}

TEST_P(Spans, BackwardsPrimaryRangeShrinksToItsCaret)
{
  rich_location richloc(lines(), range(4, 5, 2, 1, 4, 3));
  richloc.append_range(range(5, 3, 4, 1, 5, 3), RANGE_NO_CARET);
  layout plan(context(), &richloc, kind_error, nullptr, nullptr);
  ASSERT_EQ(plan.get_num_ranges(), 1u);
  const quoting::layout_range &primary = plan.get_range(0);
  EXPECT_EQ(primary.m_start.m_line, 4u);
  EXPECT_EQ(primary.m_start.m_byte_col, 3);
  EXPECT_EQ(primary.m_finish.m_byte_col, 3);
  EXPECT_EQ(quote(richloc), join_rows({"   double x;", "   ^"}));
}

TEST(LineSpan, ComparatorOrdersUnsignedLines)
{
  line_span a(1, 1), b(1, 3), top(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(line_span::comparator(&a, &a), 0);
  EXPECT_GT(line_span::comparator(&b, &a), 0);
  EXPECT_LT(line_span::comparator(&a, &b), 0);
  EXPECT_GT(line_span::comparator(&top, &a), 0);
  EXPECT_LT(line_span::comparator(&a, &top), 0);
  EXPECT_TRUE(b.contains_line_p(2));
  EXPECT_FALSE(b.contains_line_p(4));
  // A span whose first line comes after its last line is fatal.
  EXPECT_DEATH(line_span(3, 2), "in line_span");
}

// A line of 199 bytes and 195 display columns: two four-byte, two-column
// characters at byte 102.
class WideLine : public quote_test {
protected:
  void SetUp() override
  {
    quote_test::SetUp();
    // Each digit is its byte number modulo 10, so expected rows can be cut from m_line with substr
    // and lined up with the ruler.
    for (int i = 1; i <= 101; i++)
      m_line += char('0' + i % 10);
    m_line += "😂😂";
    for (int i = 110; i <= 199; i++)
      m_line += char('0' + i % 10);
    map_source("t.c", m_line + "\n");
    options().m_show_line_numbers = true;
    options().m_min_margin_width = 5;
  }

  // Lays out a caret at the given column under the given width and returns how many display
  // columns the quoted line is shifted left.
  int offset_for(int width, int caret)
  {
    options().m_width = width;
    rich_location richloc(lines(), at(1, caret));
    layout plan(context(), &richloc, kind_error, nullptr, nullptr);
    return plan.get_x_offset_display();
  }

  std::string m_line;
};

INSTANTIATE_TEST_SUITE_P(RangeBits, WideLine, ::testing::Values(0u, 5u));

TEST_P(WideLine, HorizontalOffset)
{
  ASSERT_EQ(m_line.size(), 199u);
  struct Case {
    const char *what;
    int width, caret, want;
  };
  // At width 201 a caret at the end shifts the line by 1, and each column narrower adds one. Width
  // 202 fits the whole line. Width 10 is too narrow to shift at all.
  static const Case cases[] = {
      {"no width limit", 0, 199, 0},
      {"no caret column", 201, 0, 0},
      {"caret past the line", 201, 230, 0},
      {"the line just fits", 202, 199, 0},
      {"too narrow to shift", 10, 102, 0},
      {"caret at the end, 201", 201, 199, 1},
      {"caret at the end, 200", 200, 199, 2},
      {"caret at the end, 199", 199, 199, 3},
      {"narrow, caret at the end", 24, 199, 178},
      {"narrow, caret 10 from the end", 24, 189, 178},
      {"narrow, caret on the wide character", 24, 102, 95},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(offset_for(c.width, c.caret), c.want);
  }
  // Every caret from 189 to 199 gives 178, so the shift does not move while the caret stays within
  // the last columns of the line.
  for (int caret = 189; caret <= 199; caret++) {
    EXPECT_EQ(offset_for(24, caret), 178) << caret;
  }
}

TEST_P(WideLine, RulerAndShiftedLine)
{
  options().m_show_ruler = true;
  options().m_width = 18;
  // A caret on a wide character marks both of its columns.
  rich_location at_first_wide(lines(), at(1, 102));
  // Display starts at byte 102. The caret row "^~" covers both columns of the first wide
  // character.
  EXPECT_EQ(quote(at_first_wide),
            join_rows({"     |         1         ", "     |         1         ",
                       "     | 234567890123456789", "   1 | " + m_line.substr(101), "     | ^~"}));

  // The offset cuts the first wide character in half: a space stands for
  // the half that shows, and the caret is under the second one. A location
  // naming any byte of a character stands for the whole character.
  options().m_width = 19;
  // Bytes 106, 107 and 109 all fall inside the second wide character, which takes bytes 106 to
  // 109.
  for (int byte : {106, 107, 109}) {
    SCOPED_TRACE(byte);
    rich_location on_second_wide(lines(), at(1, byte));
    EXPECT_EQ(quote(on_second_wide),
              join_rows({"     |        1         1 ", "     |        1         2 ",
                         "     | 3456789012345678901", "   1 |  " + m_line.substr(105),
                         "     |  ^~"}));
  }
}

TEST_P(ShowLocus, RulerRowsByWidth)
{
  map_source("t.c", foo_line);
  options().m_show_ruler = true;
  rich_location richloc(lines(), at(1, 1));
  options().m_width = 50;
  std::string tens = " ";
  std::string units = " ";
  for (int c = 1; c <= 50; c++) {
    // Only every tenth column gets its tens digit, so column 20 shows '2' and the other columns
    // show a space.
    tens += c % 10 == 0 ? char('0' + c / 10 % 10) : ' ';
    units += char('0' + c % 10);
  }
  EXPECT_EQ(quote(richloc), join_rows({tens, units, " foo = bar.field;", " ^"}));
  options().m_width = 104;
  std::string hundreds = " ";
  for (int c = 1; c <= 104; c++)
    hundreds += c % 10 == 0 ? char('0' + c / 100 % 10) : ' ';
  // Column 90 shows the hundreds digit '0' and column 100 shows '1'.
  ASSERT_EQ(hundreds.substr(90), "0         1    ");
  std::string quoted = quote(richloc);
  EXPECT_EQ(quoted.substr(0, hundreds.size() + 1), hundreds + "\n");
  // A width over 99 adds a hundreds row, which makes three ruler rows plus the source and caret
  // rows.
  EXPECT_EQ(std::count(quoted.begin(), quoted.end(), '\n'), 5);
  // Without a width limit there is nothing for a ruler to span.
  for (int unlimited : {0, INT_MAX}) {
    options().m_width = unlimited;
    EXPECT_EQ(quote(richloc), join_rows({" foo = bar.field;", " ^"}));
  }
}

}  // namespace
