#include "line-map.h"

#include "support/line-table-fixture.h"
#include "support/stream-text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Uses the same "%p" conversion as the C library, so the expected text matches the dumped map
// addresses.
std::string pointer_text(const void *p)
{
  char text[64];
  snprintf(text, sizeof text, "%p", p);
  return text;
}

// Cast to ident_node for the macro map; the dump prints its name "MAC" from it.
struct fake_node {
  const char *name;
};

// main.c includes the system header sys.h on its line 1 and goes on after
// it; one macro expansion of two tokens sits at main.c's column 1.
class LineMapDump : public ::testing::Test {
public:
  test_line_table t;
  fake_node node{"MAC"};
  location_t main_line1, sys_line1, definition;
  const macro_map *macro;

  void SetUp() override
  {
    // The expansion counters are global, so they are zeroed first and each test sees only its own
    // counts.
    reset_macro_expansion_counts();
    main_line1 = t.enter_file("main.c", 1);
    definition = t.column(10);
    // The third argument marks sys.h as a system header, which the dump shows as "SYSP: yes".
    linemap_add(&t.set, LC_ENTER, 1, "sys.h", 1);
    sys_line1 = linemap_line_start(&t.set, 1, 100);
    // Takes a location on sys.h's line so that column 3 exists for DumpLocation.
    t.column(3);
    linemap_add(&t.set, LC_LEAVE, 0, nullptr, 0);
    linemap_line_start(&t.set, 2, 100);
    macro = linemap_add_macro_map(&t.set, reinterpret_cast<ident_node *>(&node), main_line1 + 1, 2);
    // Token 0 has the same spelling and definition location, while token 1's differ. This is what
    // gives the duplicated-locations figure in Statistics.
    linemap_add_macro_token(macro, 0, main_line1 + 1, main_line1 + 1);
    linemap_add_macro_token(macro, 1, main_line1 + 2, definition);
  }
  const ordinary_map *ordinary(unsigned i) { return LINEMAPS_ORDINARY_MAP_AT(&t.set, i); }
};

TEST_F(LineMapDump, Statistics)
{
  // Two expansions of 3 and 4 tokens give 2 expansions and 7 tokens in the statistics.
  count_macro_expansion(3);
  count_macro_expansion(4);
  // A caret with a separate range becomes one ad-hoc entry, the only one in use.
  location_t ranged = make_location(&t.set, main_line1 + 5, main_line1 + 4, main_line1 + 9);
  ASSERT_TRUE(IS_ADHOC_LOC(ranged));
  line_map_statistics s;
  linemap_get_statistics(&t.set, &s);
  EXPECT_EQ(s.num_ordinary_maps_used, 3u);
  EXPECT_EQ(s.num_ordinary_maps_allocated, t.set.ordinary_maps.allocated);
  EXPECT_EQ(s.ordinary_maps_used_size, 3 * sizeof(ordinary_map));
  EXPECT_EQ(s.ordinary_maps_allocated_size, t.set.ordinary_maps.allocated * sizeof(ordinary_map));
  EXPECT_EQ(s.num_expanded_macros, 2u);
  EXPECT_EQ(s.num_macro_tokens, 7u);
  EXPECT_EQ(s.num_macro_maps_used, 1u);
  EXPECT_EQ(s.macro_maps_used_size, sizeof(macro_map));
  EXPECT_EQ(s.macro_maps_allocated_size, t.set.macro_maps.allocated * sizeof(macro_map));
  // Two tokens of two locations each; the first token's are equal.
  EXPECT_EQ(s.macro_maps_locations_size, 16u);
  EXPECT_EQ(s.duplicated_macro_maps_locations_size, 4u);
  EXPECT_EQ(s.adhoc_table_size, 128 * sizeof(adhoc_entry));
  EXPECT_EQ(s.adhoc_table_entries_used, 1u);

  reset_macro_expansion_counts();
  EXPECT_EQ(get_macro_expansion_counts().expanded_macro_count, 0u);
  EXPECT_EQ(get_macro_expansion_counts().macro_token_count, 0u);
}

TEST_F(LineMapDump, DumpSet)
{
  std::string maps;
  // Per-map expected fields. The LEAVE map names main.c again and, like the first map, has no
  // includer, shown as "[-1] None".
  const char *sysp[] = {"no", "yes", "no"};
  const char *reasons[] = {"LC_ENTER", "LC_ENTER", "LC_LEAVE"};
  const char *files[] = {"main.c", "sys.h", "main.c"};
  const char *included[] = {"[-1] None", "[0] main.c", "[-1] None"};
  for (unsigned i = 0; i < 3; i++)
    maps += "Map #" + std::to_string(i) + " [" + pointer_text(ordinary(i)) +
            "] - LOC: " + std::to_string(ordinary(i)->start_location) + " - REASON: " + reasons[i] +
            " - SYSP: " + sysp[i] + "\nFile: " + files[i] + ":" +
            std::to_string(ordinary(i)->first_line) + "\nIncluded from: " + included[i] + "\n\n";
  // The macro map starts one below the top location 2147483647, because it holds two tokens.
  std::string macros = "Map #0 [" + pointer_text(macro) +
                       "] - LOC: 2147483646 - REASON: LC_ENTER_MACRO - SYSP: no\n"
                       "Macro: MAC (2 tokens)\n\n";
  std::string head = "# of ordinary maps:  3\n# of macro maps:     1\nInclude stack depth: 1\n"
                     "Highest location:    " +
                     std::to_string(t.set.highest_location) + "\n";

  // The counts 3 and 1 say how many ordinary and macro maps to list after the header.
  EXPECT_EQ(written_to_stream([&](FILE *f) { linemap_dump_set(f, &t.set, 3, 1); }),
            head + "\nOrdinary line maps\n" + maps + "\n" + "\nMacro line maps\n" + macros + "\n");
  // Counts beyond the maps there are stop at the last one; 0 shows none.
  EXPECT_EQ(written_to_stream([&](FILE *f) { linemap_dump_set(f, &t.set, 10, 0); }),
            head + "\nOrdinary line maps\n" + maps + "\n");
  // A null set writes nothing at all.
  EXPECT_EQ(written_to_stream([&](FILE *f) { linemap_dump_set(f, nullptr, 3, 1); }), "");
  // With true, index 0 selects the macro map, which is dumped on its own.
  EXPECT_EQ(written_to_stream([&](FILE *f) { linemap_dump_map(f, &t.set, 0, true); }), macros);
}

TEST_F(LineMapDump, DumpLocation)
{
  location_t in_sys = sys_line1 + 3;
  location_t token1 = macro->start_location + 1;
  location_t ranged = make_location(&t.set, main_line1 + 5, main_line1 + 4, main_line1 + 9);
  std::string main_map = pointer_text(ordinary(0));
  struct Case {
    const char *what;
    location_t loc;
    std::string want;
  };
  // NO_LOCATION writes nothing, and built-in locations give empty names with -1 fields. An ad-hoc
  // location dumps as its caret. A token in sys.h names main.c as its includer. The macro token
  // resolves to its definition at column 10, with E:1 and its own location 2147483647.
  const Case cases[] = {
      {"no location", NO_LOCATION, ""},
      {"built-in", BUILTINS_LOCATION,
       "{P:;F:;L:-1;C:-1;S:-1;M:" + pointer_text(nullptr) + ";E:-1,LOC:1,R:1}"},
      {"main file", main_line1 + 5,
       "{P:main.c;F:<NULL>;L:1;C:5;S:0;M:" + main_map + ";E:0,LOC:" +
           std::to_string(main_line1 + 5) + ",R:" + std::to_string(main_line1 + 5) + "}"},
      {"ad-hoc: its caret", ranged,
       "{P:main.c;F:<NULL>;L:1;C:5;S:0;M:" + main_map + ";E:0,LOC:" +
           std::to_string(main_line1 + 5) + ",R:" + std::to_string(main_line1 + 5) + "}"},
      {"system header", in_sys,
       "{P:sys.h;F:main.c;L:1;C:3;S:1;M:" + pointer_text(ordinary(1)) +
           ";E:0,LOC:" + std::to_string(in_sys) + ",R:" + std::to_string(in_sys) + "}"},
      {"macro token, resolved to its definition", token1,
       "{P:main.c;F:N/A;L:1;C:10;S:0;M:" + main_map +
           ";E:1,LOC:2147483647,R:" + std::to_string(definition) + "}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written_to_stream([&](FILE *f) { linemap_dump_location(&t.set, c.loc, f); }), c.want);
  }
}

}  // namespace
