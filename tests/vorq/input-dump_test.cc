/*
 * Tests the reports made from the line table: print_line_table_statistics, captured from stderr,
 * and dump_location_info, captured into a string. The statistics tests change counters of a test
 * line table and check zero reports, the average, the k and M scaling, and map size sums. The
 * location dump tests build one fixed set of two files and one macro expansion, then compare the
 * whole dump with a text built by want(). The remarks in that dump are checked both as "note:"
 * lines and through an installed location_note_handler.
 */
#include "vorq/input-dump.h"

#include "support/fixture.h"
#include "support/line-table-fixture.h"
#include "support/stream-text.h"
#include "vorq/pretty-print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returns everything dump_location_info writes to its stream.
std::string dump_to_string()
{
  return written_to_stream(dump_location_info);
}

// ---------------------------------------------------------------------------
// Statistics

class LineTableStatistics : public ::testing::Test {
public:
  test_line_table t;
  void SetUp() override { reset_macro_expansion_counts(); }
  void TearDown() override
  {
    // Tests write adhoc.used directly, so it is zeroed again here.
    t.set.adhoc.used = 0;
    reset_macro_expansion_counts();
  }
  static std::string report()
  {
    testing::internal::CaptureStderr();
    print_line_table_statistics();
    return testing::internal::GetCapturedStderr();
  }
};

// With no macros expanded the report has no average line.
const char empty_report[] = "Number of expanded macros:                         0\n"
                            "\n"
                            "Line Table allocations during the compilation process\n"
                            "Number of ordinary maps used:            0 \n"
                            "Ordinary map used size:                  0 \n"
                            "Number of ordinary maps allocated:       0 \n"
                            "Ordinary maps allocated size:            0 \n"
                            "Number of macro maps used:               0 \n"
                            "Macro maps used size:                    0 \n"
                            "Macro maps locations size:               0 \n"
                            "Macro maps size:                         0 \n"
                            "Duplicated maps locations size:          0 \n"
                            "Total allocated maps size:               0 \n"
                            "Total used maps size:                    0 \n"
                            "Ad-hoc table size:                       0 \n"
                            "Ad-hoc table entries used:               0 \n"
                            "optimized_ranges:                        0 \n"
                            "unoptimized_ranges:                      0 \n"
                            "\n";

TEST_F(LineTableStatistics, AnEmptySetPrintsZerosAndNoAverage)
{
  EXPECT_EQ(report(), empty_report);
  // A null line_table gives the same all-zero report.
  line_table = nullptr;
  EXPECT_EQ(report(), empty_report);
}

TEST_F(LineTableStatistics, AverageTokensPerExpansion)
{
  // 3 and 4 tokens average 3.5, which prints as 3, so the fraction is dropped.
  count_macro_expansion(3);
  count_macro_expansion(4);
  std::string text = report();
  EXPECT_EQ(text.substr(0, text.find("\n\nLine Table")),
            "Number of expanded macros:                         2\n"
            "Average number of tokens per macro expansion:      3");
}

TEST_F(LineTableStatistics, LargeValuesAreScaled)
{
  struct Case {
    uint32_t value;
    const char *want;
  };
  // Values below 10240 print as they are with a trailing space. From 10240 they print as value >>
  // 10 with k (10240 gives 10k, 0x9fffff gives 10239k). From 0xa00000 they print as value >> 20
  // with M (10M).
  const Case cases[] = {
      {10239, "10239 "},    {10240, "   10k"},    {20480, "   20k"},
      {0x9fffff, "10239k"}, {0xa00000, "   10M"}, {20u << 20, "   20M"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // optimized_ranges goes through the same scaling as the ad-hoc entry count.
    t.set.adhoc.used = c.value;
    t.set.optimized_ranges = c.value;
    std::string text = report();
    EXPECT_NE(text.find(std::string("Ad-hoc table entries used:           ") + c.want + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("optimized_ranges:                    ") + c.want + "\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(LineTableStatistics, SumsOfMapSizes)
{
  t.enter_file("a.c", 1);
  linemap_add(&t.set, LC_ENTER, 0, "b.c", 1);
  std::string text = report();
  unsigned long used = 2 * sizeof(ordinary_map);
  // How many maps are allocated depends on how the set grows, so the expected size is computed
  // from t.set and scaled to k only when it reaches 10240.
  unsigned long allocated = t.set.ordinary_maps.allocated * sizeof(ordinary_map);
  char want[512];
  snprintf(want, sizeof want,
           "Number of ordinary maps used:            2 \n"
           "Ordinary map used size:              %5lu \n"
           "Number of ordinary maps allocated:   %5lu \n"
           "Ordinary maps allocated size:        %5lu%c\n",
           used, (unsigned long)t.set.ordinary_maps.allocated,
           allocated < 10240 ? allocated : allocated >> 10, allocated < 10240 ? ' ' : 'k');
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The location space

struct fake_node {
  // Gives the macro name; the dump prints it as MAC.
  const char *name;
};

// a.c (two lines, on disk) includes missing.c (not on disk); one expansion
// of the macro MAC with three tokens.
class LocationDump : public program_test {
public:
  test_line_table t;
  fake_node node{"MAC"};
  std::string a_path, missing_path;

  void SetUp() override
  {
    program_test::SetUp();
    a_path = work_path("a.c");
    missing_path = work_path("missing.c");
    write_file(a_path, "int a;\nx\n");
    t.enter_file(a_path.c_str(), 1);        // line 1 at 2
    linemap_line_start(&t.set, 2, 100);     // line 2 at 130
    t.column(5);                            // highest 135
    t.enter_file(missing_path.c_str(), 1);  // its line 1 at 136
    t.column(3);                            // highest 139
    const macro_map *map =
        linemap_add_macro_map(&t.set, reinterpret_cast<ident_node *>(&node), 131, 3);
    linemap_add_macro_token(map, 0, 135, 135);
    linemap_add_macro_token(map, 1, 131, 133);
    // 0x7fffffff is 2147483647; the dump reports this token as encoding its own number, 2.
    linemap_add_macro_token(map, 2, 0x7fffffff, 0x7fffffff);
  }
  void TearDown() override
  {
    location_note_handler = nullptr;
    program_test::TearDown();
  }

  // The dump with the notes at their places, as `note` renders them.
  std::string want(const std::function<std::string(location_t, const std::string &)> &note)
  {
    // ":  1|loc:    2" is 14 characters after the path, so the padding puts each '|' under the
    // source line's '|'.
    std::string pad(a_path.size() + 14, ' ');
    std::string text =
        "RESERVED LOCATIONS\n  location_t interval: 0 <= loc < 2\n\n"
        "ORDINARY MAP: 0\n  location_t interval: 2 <= loc < 136\n  file: " +
        a_path +
        "\n  starting at line: 1\n  column and range bits: 7\n  column bits: 7\n"
        "  range bits: 0\n  reason: 0 (LC_ENTER)\n  included from location: 0\n" +
        a_path + ":  1|loc:    2|int a;\n" + pad + "|000000\n" + pad + "|000000\n" + pad +
        "|345678\n" + a_path + ":  2|loc:  130|x\n" + pad + "|1\n" + pad + "|3\n" + pad +
        "|1\n\n"
        "ORDINARY MAP: 1\n  location_t interval: 136 <= loc < 139\n  file: " +
        missing_path +
        "\n  starting at line: 1\n  column and range bits: 7\n  column bits: 7\n"
        "  range bits: 0\n  reason: 0 (LC_ENTER)\n"
        "  included from location: 130 (in ordinary map 0)\n\n"
        "UNALLOCATED LOCATIONS\n  location_t interval: 139 <= loc < 2147483645\n\n"
        "MACRO 0: MAC (3 tokens)\n  location_t interval: 2147483645 <= loc < 2147483648\n";
    // One statement each, so that the notes are made in the dump's order.
    text += note(131, "expansion point is location 131");
    text += "  map->start_location: 2147483645\n  macro_locations:\n    0: 135, 135\n";
    text += note(135, "token 0 has 'x-location == y-location == 135'");
    text += "    1: 131, 133\n";
    text += note(131, "token 1 has 'x-location == 131'");
    text += note(131, "token 1 has 'y-location == 133'");
    text += "    2: 2147483647, 2147483647\n"
            "x-location == y-location == 2147483647 encodes token # 2\n\n"
            "MAX_LOCATION_T\n  location_t interval: 2147483647 <= loc < 2147483648\n\n"
            "AD-HOC LOCATIONS\n  location_t interval: 2147483648 <= loc < 4294967295\n\n";
    return text;
  }
};

// A plain function pointer is installed as the handler, so it can only store its output in a
// global.
std::vector<std::string> recorded_notes;
// Formats the note with a pretty printer and records it as "location: text".
void record_note(location_t loc, const char *format, va_list *args)
{
  pp_printer pp(0);
  message_text text(format, args, errno, nullptr);
  pp_format(&pp, &text);
  pp_output_formatted_text(&pp);
  recorded_notes.push_back(std::to_string(loc) + ": " + pp_formatted_text(&pp));
}

// Without the diagnostics the remarks are lines of the dump itself; an
// unreadable file lists its map but no lines.
TEST_F(LocationDump, RemarksInTheStreamWithoutAHandler)
{
  location_note_handler = nullptr;
  EXPECT_EQ(dump_to_string(),
            want([](location_t, const std::string &text) { return "note: " + text + "\n"; }));
}

TEST_F(LocationDump, RemarksGoToTheInstalledHandler)
{
  recorded_notes.clear();
  location_note_handler = record_note;
  // With a handler installed, the notes are left out of the dump. The second want() call only
  // collects the expected notes in dump order.
  EXPECT_EQ(dump_to_string(), want([](location_t, const std::string &) { return ""; }));
  std::vector<std::string> notes;
  want([&](location_t loc, const std::string &text) {
    notes.push_back(std::to_string(loc) + ": " + text);
    return "";
  });
  EXPECT_EQ(recorded_notes, notes);
}

TEST_F(LocationDump, NothingWithoutALineTable)
{
  line_table = nullptr;
  EXPECT_EQ(dump_to_string(), "");
  // Points line_table back at the fixture's set so that it does not stay null after this test.
  line_table = &t.set;
}

}  // namespace
