/*
 * Checks how locations expand: reserved locations without any line table, the caret, start and
 * finish of ranged locations under two range-bit settings, and discriminators and data pointers
 * carried in ad-hoc locations. The SourceText fixture writes real files, maps every line into a
 * test line table, and reads text back through a source_file_cache. That covers the text between
 * two locations, display columns for multibyte characters and tabs, and lines looked up in any
 * order.
 */
#include "vorq/input.h"

#include "support/fixture.h"
#include "support/line-table-fixture.h"
#include "support/run.h"
#include "vorq/source-file-cache.h"
#include "widths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(ExpandLocation, ReservedLocationsNeedNoLineTable)
{
  // No line table is installed here, so only reserved locations can be expanded.
  ASSERT_EQ(line_table, nullptr);
  struct Case {
    location_t loc;
    const char *want_file;
  };
  static const Case cases[] = {{NO_LOCATION, nullptr}, {BUILTINS_LOCATION, "<built-in>"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.loc);
    // All three ways of expanding a location must agree on each reserved location.
    for (expanded_location x :
         {expand_location(c.loc), expand_location_spelling(c.loc, POINT_FINISH),
          client_expand_location(nullptr, c.loc, POINT_START)}) {
      if (c.want_file) {
        EXPECT_STREQ(x.file, c.want_file);
      } else {
        EXPECT_EQ(x.file, nullptr);
      }
      EXPECT_EQ(x.line, 0);
      EXPECT_EQ(x.column, 0);
      EXPECT_EQ(x.data, nullptr);
      EXPECT_FALSE(x.in_system_header);
    }
  }
  // The file is the very pointer that builtin_file_name() returns, not just equal text.
  EXPECT_EQ(expand_location(BUILTINS_LOCATION).file, builtin_file_name());
  EXPECT_TRUE(is_location_from_builtin_token(BUILTINS_LOCATION));
  EXPECT_FALSE(is_location_from_builtin_token(NO_LOCATION));
  EXPECT_EQ(get_pure_location(nullptr, BUILTINS_LOCATION), BUILTINS_LOCATION);
  EXPECT_EQ(current_input_location, NO_LOCATION);
  EXPECT_EQ(attach_discriminator(NO_LOCATION, 3), NO_LOCATION);
}

// The parameter is the range-bit count passed to the test line table, so each test runs with both
// 0 and 5.
class ExpandPoints : public ::testing::TestWithParam<unsigned> {
protected:
  test_line_table t{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(RangeBits, ExpandPoints, ::testing::Values(0u, 5u));

TEST_P(ExpandPoints, StartAndFinishGiveTheRangeEnds)
{
  t.enter_file("foo.c", 3);
  location_t c4 = t.column(4), c6 = t.column(6), c9 = t.column(9);
  struct Case {
    const char *what;
    location_t loc;
    int caret, start, finish;
  };
  // make_location takes caret, start and finish; a plain column location has all three at its own
  // column.
  const Case cases[] = {
      {"caret-first range", make_location(c4, c4, c9), 4, 4, 9},
      {"caret inside", make_location(c6, c4, c9), 6, 4, 9},
      {"plain", c6, 6, 6, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expand_location(c.loc).column, c.caret);
    EXPECT_EQ(expand_location_spelling(c.loc, POINT_CARET).column, c.caret);
    EXPECT_EQ(expand_location_spelling(c.loc, POINT_START).column, c.start);
    EXPECT_EQ(expand_location_spelling(c.loc, POINT_FINISH).column, c.finish);
    // Even when the finish is asked for, the explicit set still gives the file and line.
    expanded_location x = client_expand_location(&t.set, c.loc, POINT_FINISH);
    EXPECT_STREQ(x.file, "foo.c");
    EXPECT_EQ(x.line, 3);
  }
}

TEST_P(ExpandPoints, DiscriminatorsAndDataTravelWithTheLocation)
{
  t.enter_file("foo.c", 1);
  location_t caret = t.column(5);
  location_t ranged = make_location(caret, source_extent{t.column(2), t.column(8)});
  // The discriminator rides on the ranged location: get_pure_location strips it, while start,
  // finish and caret column survive.
  location_t with = attach_discriminator(ranged, 3);
  EXPECT_TRUE(has_discriminator_p(with));
  EXPECT_EQ(discriminator_of(with), 3u);
  EXPECT_FALSE(has_discriminator_p(get_pure_location(&t.set, with)));
  EXPECT_EQ(get_start(&t.set, with), t.column(2));
  EXPECT_EQ(get_finish(&t.set, with), t.column(8));
  EXPECT_EQ(expand_location(with).column, 5);

  int payload = 0;
  location_t data_loc =
      get_or_create_combined_loc(&t.set, caret, {caret, caret}, &payload, 0);
  EXPECT_EQ(expand_location(data_loc).data, &payload);
  // A discriminator added to a location that carries data keeps the data pointer reachable.
  location_t both = attach_discriminator(data_loc, 7);
  EXPECT_EQ(get_data_from_adhoc_loc(&t.set, both), &payload);
  EXPECT_EQ(discriminator_of(both), 7u);
  EXPECT_EQ(expand_location(both).data, &payload);
}

// ---------------------------------------------------------------------------
// Source text of locations, read through the file cache

class SourceText : public program_test {
protected:
  // The map's file names: kept alive, unchanged, longer than the set.
  std::string m_path, m_other;
  test_line_table t;
  source_file_cache cache;

  // Maps every line of `content` (written to a file) in one map; a second
  // file "other" of one line is mapped after it.
  void map_file(const std::string &content)
  {
    m_path = work_path("src.c");
    m_other = work_path("other.c");
    write_file(m_path, content);
    write_file(m_other, "other line\n");
    int lines = 1 + int(std::count(content.begin(), content.end(), '\n'));
    t.enter_file(m_path.c_str(), 1, 100);
    for (int line = 2; line <= lines; line++)
      linemap_line_start(&t.set, line, 100);
    t.column(50);  // the last line's columns belong to this file
    // All lines of the first file must lie in map 0, because at() picks maps by index.
    ASSERT_EQ(t.set.ordinary_maps.used, 1u);
    linemap_add(&t.set, LC_ENTER, 0, m_other.c_str(), 1);
    linemap_line_start(&t.set, 1, 100);
  }
  location_t at(const char *file_kind, uint32_t line, unsigned column)
  {
    // A kind starting with 'o' picks map 1, the "other" file; anything else picks map 0.
    const ordinary_map *map = LINEMAPS_ORDINARY_MAP_AT(&t.set, *file_kind == 'o' ? 1 : 0);
    return linemap_position_for_line_and_column(&t.set, map, line, column);
  }
  location_t at(uint32_t line, unsigned column) { return at("src", line, column); }
  std::string between(location_t start, location_t end)
  {
    // A null result, meaning no text, shows as "(null)"; other results are freed here after
    // copying.
    char *text = source_text_between(cache, start, end);
    if (text == nullptr)
      return "(null)";
    std::string result = text;
    free(text);
    return result;
  }
};

TEST_F(SourceText, OneLine)
{
  map_file("abcdefg\n\nxy\n");
  struct Case {
    uint32_t line1, col1, line2, col2;
    const char *want;
  };
  static const Case cases[] = {
      {1, 5, 1, 7, "efg"},    {1, 1, 1, 1, "a"},       {1, 7, 1, 5, "(null)"},
      {1, 5, 1, 8, "(null)"}, {2, 1, 2, 1, "(null)"},  {1, 0, 1, 3, "(null)"},
      {3, 2, 1, 1, "(null)"}, {3, 1, 3, 2, "xy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line1 << ":" << c.col1 << "-" << c.line2 << ":" << c.col2);
    EXPECT_EQ(between(at(c.line1, c.col1), at(c.line2, c.col2)), c.want);
  }
  // Locations in different files give no text.
  EXPECT_EQ(between(at(1, 1), at("other", 1, 3)), "(null)");
  // A ranged start location is read from its start, column 2, not from its caret at 3, giving
  // "bcdef".
  EXPECT_EQ(between(make_location(at(1, 3), at(1, 2), at(1, 4)), at(1, 6)), "bcdef");
}

TEST_F(SourceText, SeveralLinesJoinWithSingleSpaces)
{
  map_file("int foo(int a,\n        int b,\n   \t\n\t   int c);\n\nend\n");
  // The line of blanks adds its own single space.
  EXPECT_EQ(between(at(1, 5), at(4, 10)), "foo(int a, int b,  int c)");
  EXPECT_EQ(between(at(2, 9), at(4, 4)), "int b,  ");
  // An empty line in the middle is skipped, an empty last line gives nothing.
  EXPECT_EQ(between(at(4, 5), at(6, 3)), "int c);end");
  EXPECT_EQ(between(at(4, 5), at(5, 1)), "(null)");
  EXPECT_EQ(between(at(1, 5), at(2, 40)), "(null)");
  EXPECT_EQ(between(at(1, 16), at(2, 3)), "(null)");
  EXPECT_EQ(between(at(1, 15), at(2, 13)), " int b");
}

TEST_F(SourceText, DisplayColumnCountsCharactersNotBytes)
{
  map_file("\xc3\xa9t\xc3\xa9 = 1;\n\tx;\n");
  cpp_char_column_policy policy(8, cpp_wcwidth);
  struct Case {
    const char *file;
    int line, column, want;
  };
  const Case cases[] = {
      {m_path.c_str(), 1, 7, 5},  // two two-byte characters before the column
      {m_path.c_str(), 2, 2, 9},  // a tab to the next stop
      {m_path.c_str(), 9, 4, 4},  // past the end of the file
      {"/no/such/file.c", 1, 7, 7},
      {m_path.c_str(), 1, 0, 0},
      {nullptr, 1, 7, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.column);
    expanded_location x{c.file, c.line, c.column, nullptr, false};
    EXPECT_EQ(location_compute_display_column(cache, x, policy), c.want);
  }
}

TEST_F(SourceText, LinesKnownToTheMapsAreFoundInAnyOrder)
{
  std::string content;
  for (int i = 1; i <= 300; i++)
    content += "line " + std::to_string(i) + "\n";
  // Dropping the last newline keeps the file at exactly 300 lines.
  content.pop_back();
  map_file(content);
  location_t highest = 0;
  ASSERT_TRUE(linemap_file_highest_location(&t.set, m_path.c_str(), &highest));
  EXPECT_EQ(expand_location(highest).line, 300);
  // Lines are asked for out of order, and 250 twice, so lookups must not depend on reading
  // forward.
  for (int line : {250, 3, 300, 1, 299, 120, 121, 2, 250}) {
    SCOPED_TRACE(line);
    std::string want = "line " + std::to_string(line);
    EXPECT_EQ(between(at(line, 1), at(line, unsigned(want.size()))), want);
  }
}
