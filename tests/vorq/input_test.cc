#include "vorq/input.h"

#include "support/line-table-fixture.h"

#include <gtest/gtest.h>

TEST(ExpandLocation, ReservedLocationsNeedNoLineTable)
{
  ASSERT_EQ(line_table, nullptr);
  struct Case {
    location_t loc;
    const char *want_file;
  };
  static const Case cases[] = {{NO_LOCATION, nullptr}, {BUILTINS_LOCATION, "<built-in>"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.loc);
    for (expanded_location x :
         {expand_location(c.loc), expand_location_spelling(c.loc, POINT_FINISH),
          client_expand_location(nullptr, c.loc, POINT_START)}) {
      if (c.want_file)
        EXPECT_STREQ(x.file, c.want_file);
      else
        EXPECT_EQ(x.file, nullptr);
      EXPECT_EQ(x.line, 0);
      EXPECT_EQ(x.column, 0);
      EXPECT_EQ(x.data, nullptr);
      EXPECT_FALSE(x.in_system_header);
    }
  }
  EXPECT_EQ(expand_location(BUILTINS_LOCATION).file, builtin_file_name());
  EXPECT_TRUE(is_location_from_builtin_token(BUILTINS_LOCATION));
  EXPECT_FALSE(is_location_from_builtin_token(NO_LOCATION));
  EXPECT_EQ(get_pure_location(nullptr, BUILTINS_LOCATION), BUILTINS_LOCATION);
  EXPECT_EQ(current_input_location, NO_LOCATION);
  EXPECT_EQ(attach_discriminator(NO_LOCATION, 3), NO_LOCATION);
}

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
  location_t both = attach_discriminator(data_loc, 7);
  EXPECT_EQ(get_data_from_adhoc_loc(&t.set, both), &payload);
  EXPECT_EQ(discriminator_of(both), 7u);
  EXPECT_EQ(expand_location(both).data, &payload);
}
