/*
 * Checks that message_text reads and writes locations through the rich_location it was given, and
 * that both calls die without one. get_location(1) gives 0 even after index 1 is set.
 */
#include "vorq/pretty-print.h"

#include <gtest/gtest.h>

#include "line-map.h"
#include "rich-location.h"

namespace {

TEST(MessageLocation, ReadsAndWritesTheRichLocation)
{
  line_map_set set;
  rich_location richloc(&set, 0);
  message_text text("%s", nullptr, 0, &richloc);
  EXPECT_EQ(text.get_location(0), 0u);
  text.set_location(0, 1, RANGE_WITH_CARET);
  EXPECT_EQ(text.get_location(0), 1u);
  // Only the primary location is reported.
  text.set_location(1, 1, RANGE_NO_CARET);
  EXPECT_EQ(richloc.get_num_locations(), 2);
  EXPECT_EQ(text.get_location(1), 0u);

  message_text without("%s", nullptr, 0, nullptr);
  EXPECT_DEATH(without.get_location(0), "internal compiler error");
  EXPECT_DEATH(without.set_location(0, 1, RANGE_WITH_CARET), "internal compiler error");
}

}  // namespace
