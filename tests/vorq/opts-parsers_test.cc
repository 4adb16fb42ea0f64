// The sanitizer-name table and comma lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorq/opts-parsers.h"

namespace {

TEST(SanitizeNames, TableShape)
{
  EXPECT_STREQ(sanitize_names[0].name, "address");
  EXPECT_STREQ(sanitize_names[SANITIZE_NAME_COUNT - 1].name, "all");
  EXPECT_EQ(sanitize_names[SANITIZE_NAME_COUNT - 1].flag, 0xFFFFFFFFu);
  uint32_t undefined = 0, non_default = 0;
  for (const sanitize_name &row : sanitize_names) {
    EXPECT_EQ(row.length, strlen(row.name)) << row.name;
    if (!strcmp(row.name, "undefined"))
      undefined = row.flag;
    if (!strcmp(row.name, "float-divide-by-zero") || !strcmp(row.name, "float-cast-overflow") ||
        !strcmp(row.name, "bounds-strict"))
      non_default |= row.flag;
  }
  EXPECT_EQ(undefined, 0x37E7FE0u);
  EXPECT_EQ(non_default, 0x838000u);
  EXPECT_EQ((undefined | non_default) & 0x3FFFFE0u, undefined | non_default);
}

TEST(CommaLists, Items)
{
  struct Case { const char *text; std::vector<std::string> want; };
  const Case cases[] = {
    {"a,,b", {"a", "", "b"}},
    {"a,", {"a"}},
    {",a", {"", "a"}},
    {"a\\,b,c", {"a,b", "c"}},
    {"", {}},
    {"one", {"one"}},
  };
  for (const Case &c : cases) {
    static name_list *list;  // lives for the run, as the option variables do
    list = nullptr;
    split_commas_into_list(&list, c.text);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    for (const char *s : list->m_names)
      got.push_back(s);
    EXPECT_EQ(got, c.want) << c.text;
  }
  static name_list *twice = nullptr;
  split_commas_into_list(&twice, "a");
  split_commas_into_list(&twice, "b,c");
  EXPECT_EQ(twice->m_names.length(), 3u);
}

} // namespace
