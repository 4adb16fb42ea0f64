/*
 * Checks bt_crc32 against fixed check values for empty input, nine digits, a sentence, one zero
 * byte and four 0xFF bytes.
 */
#include "backtrace/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BtCrc32, MatchesTheStandardCheckValues)
{
  struct Case {
    std::string text;
    uint32_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"123456789", 0xcbf43926},
      {"The quick brown fox jumps over the lazy dog", 0x414fa339},
      {std::string(1, '\0'), 0xd202ef8d},
      {std::string(4, '\xff'), 0xffffffff},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bt_crc32(c.text.data(), c.text.size()), c.want);
  }
}

}  // namespace
