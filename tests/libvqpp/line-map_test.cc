#include "line-map.h"

#include "support/line-table-fixture.h"

#include "util/alloc.h"
#include "util/probe-table.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>

#include <map>
#include <string>
#include <tuple>
#include <vector>

// File names handed to the maps are borrowed: every name below is a literal,
// alive for the whole program.

static expanded_location at(location_t loc)
{
  return expand_location(loc);
}

class LineMapBits : public ::testing::TestWithParam<unsigned> {
protected:
  test_line_table t{GetParam()};
  unsigned range_bits() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(RangeBits, LineMapBits, ::testing::Values(0u, 5u));

TEST_P(LineMapBits, MapLayoutsFollowLineAndColumnHints)
{
  const ordinary_map *first = linemap_add(&t.set, LC_ENTER, 0, "foo.c", 1);
  // Location 2 rounded up to a multiple of the range granule.
  EXPECT_EQ(first->start_location, range_bits() ? 32u : 2u);
  EXPECT_EQ(linemap_line_start(&t.set, 1, 100), first->start_location);
  first = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
  EXPECT_EQ(first->m_column_and_range_bits, 7 + range_bits());
  EXPECT_EQ(first->m_range_bits, range_bits());
  linemap_line_start(&t.set, 2, 100);
  location_t early = t.column(9);
  EXPECT_EQ(t.set.ordinary_maps.used, 1u);

  struct Case {
    uint32_t line;
    unsigned hint;
    unsigned want_column_bits;
    bool want_new_map;
  };
  const Case cases[] = {
      {2578, 255, 8, true},                 // a jump over many lines of a used map
      {404198, 512, 10, range_bits() > 0},  // with range bits the line offset no longer fits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t maps_before = t.set.ordinary_maps.used;
    location_t line_start = linemap_line_start(&t.set, c.line, c.hint);
    ASSERT_EQ(t.set.ordinary_maps.used, maps_before + c.want_new_map);
    const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
    EXPECT_EQ(map->m_column_and_range_bits, c.want_column_bits + range_bits());
    EXPECT_EQ(map->m_range_bits, range_bits());
    if (c.want_new_map) {
      EXPECT_EQ(map->reason, LC_RENAME);
      EXPECT_EQ(map->first_line, c.line);
      EXPECT_EQ(map->start_location, line_start);
    }
    expanded_location x = at(t.column(42));
    EXPECT_STREQ(x.file, "foo.c");
    EXPECT_EQ(x.line, int(c.line));
    EXPECT_EQ(x.column, 42);
  }
  // Earlier maps still resolve, whatever the lookup cache holds.
  EXPECT_EQ(at(early).line, 2);
  EXPECT_EQ(at(early).column, 9);
}

TEST_P(LineMapBits, ColumnsBeyondWhatALineHoldsGiveColumnZero)
{
  t.enter_file("foo.c", 1, 2000);
  struct Case {
    unsigned column;
    int want;
  };
  static const Case cases[] = {{2000, 2000}, {1, 1}, {4097, 0}, {4098, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    expanded_location x = at(t.column(c.column));
    EXPECT_EQ(x.line, 1);
    EXPECT_EQ(x.column, c.want);
  }
}

TEST_P(LineMapBits, ShortLineAfterLongOneGetsNarrowColumns)
{
  t.enter_file("foo.c", 1, 100);
  EXPECT_EQ(at(t.column(700)).column, 700);
  linemap_line_start(&t.set, 2, 0);
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
  EXPECT_EQ(map->m_column_and_range_bits - map->m_range_bits, 7);
  EXPECT_EQ(at(t.column(5)).line, 2);
}

TEST_P(LineMapBits, ColumnTooWideForTheMapNeverNamesAnotherLine)
{
  t.enter_file("foo.c", 1, 100);  // 7 column bits: columns up to 127
  linemap_line_start(&t.set, 2, 100);
  linemap_line_start(&t.set, 3, 100);
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
  struct Case {
    unsigned column;
    int want_column;
  };
  static const Case cases[] = {{127, 127}, {128, 0}, {300, 0}, {5000, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    expanded_location x = at(linemap_position_for_line_and_column(&t.set, map, 1, c.column));
    EXPECT_EQ(x.line, 1);
    EXPECT_EQ(x.column, c.want_column);
  }
}

TEST_P(LineMapBits, OffsetsMoveAlongTheLineOrRefuse)
{
  location_t line = t.enter_file("foo.c", 1, 100);
  location_t col10 = t.column(10);
  EXPECT_EQ(at(linemap_position_for_loc_and_offset(&t.set, col10, 5)).column, 15);
  EXPECT_EQ(linemap_position_for_loc_and_offset(&t.set, col10, 0), col10);
  // Past the map's last column: unchanged.
  EXPECT_EQ(linemap_position_for_loc_and_offset(&t.set, col10, 200), col10);
  EXPECT_EQ(linemap_position_for_loc_and_offset(&t.set, 1, 3), 1u);
  EXPECT_NE(line, 0u);
}

TEST_P(LineMapBits, MakeLocationRoundTripsAndSharesEntries)
{
  t.enter_file("foo.c", 1, 100);
  location_t caret = t.column(10);
  location_t start = t.column(5);
  location_t finish = t.column(20);

  location_t combined = make_location(&t.set, caret, start, finish);
  EXPECT_TRUE(IS_ADHOC_LOC(combined));
  EXPECT_EQ(get_pure_location(&t.set, combined), caret);
  EXPECT_EQ(get_start(&t.set, combined), start);
  EXPECT_EQ(get_finish(&t.set, combined), finish);
  EXPECT_TRUE(pure_location_p(&t.set, caret));
  EXPECT_FALSE(pure_location_p(&t.set, combined));

  uint32_t entries = t.set.adhoc.used;
  EXPECT_EQ(make_location(&t.set, caret, start, finish), combined);
  EXPECT_EQ(t.set.adhoc.used, entries);

  // Combined end-points contribute their own ends, never an ad-hoc value.
  location_t other = make_location(&t.set, t.column(30), t.column(25), t.column(35));
  location_t outer = make_location(&t.set, caret, combined, other);
  EXPECT_EQ(get_start(&t.set, outer), start);
  EXPECT_EQ(get_finish(&t.set, outer), t.column(35));
  EXPECT_EQ(get_pure_location(&t.set, outer), caret);
}

TEST_P(LineMapBits, ShortRangesFromTheCaretArePacked)
{
  t.enter_file("foo.c", 1, 100);
  location_t caret = t.column(10);
  location_t finish = t.column(14);
  location_t loc = make_location(&t.set, caret, caret, finish);
  EXPECT_EQ(IS_ADHOC_LOC(loc), range_bits() == 0);
  EXPECT_EQ(get_start(&t.set, loc), caret);
  EXPECT_EQ(get_finish(&t.set, loc), finish);
  EXPECT_EQ(get_pure_location(&t.set, loc), caret);
  EXPECT_EQ(at(loc).column, 10);
  EXPECT_EQ(make_location(&t.set, caret, caret, caret), caret);
}

// A range from the caret to a later point, as the lexer asks for each token,
// gives what the general rule gives: the pure caret combined with the start
// of the start's extent and the end of the finish's, packed when it fits,
// with the same counts of packed and unpacked ranges.
TEST_P(LineMapBits, RangesFromTheCaretCombineByTheGeneralRule)
{
  t.enter_file("foo.c", 1, 100);
  location_t l1c10 = t.column(10);
  location_t l1c12 = t.column(12);
  location_t l1c60 = t.column(60);
  location_t l2c3 = linemap_line_start(&t.set, 2, 100) + (3u << range_bits());
  location_t packed = make_location(&t.set, l1c10, l1c10, l1c12);
  // A new map for a much longer line, so a range can cross from one map to the next.
  location_t far = linemap_line_start(&t.set, 3, 3000) + (2000u << range_bits());
  ASSERT_GT(t.set.ordinary_maps.used, 1u);
  struct Case {
    const char *what;
    location_t caret, finish;
  };
  const Case cases[] = {
      {"one column", l1c10, l1c10},          {"a short token", l1c10, l1c12},
      {"a long token", l1c10, l1c60},        {"onto the next line", l1c10, l2c3},
      {"into the next map", l1c60, far},     {"from a packed caret", packed, l1c60},
      {"to a packed finish", l1c10, packed}, {"below the caret", l1c60, l1c10},
      {"a reserved caret", 1, l1c10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t optimized = t.set.optimized_ranges;
    uint32_t unoptimized = t.set.unoptimized_ranges;
    location_t got = make_location(&t.set, c.caret, c.caret, c.finish);
    uint32_t made_optimized = t.set.optimized_ranges - optimized;
    uint32_t made_unoptimized = t.set.unoptimized_ranges - unoptimized;
    uint32_t entries = t.set.adhoc.used;
    location_t want = get_or_create_combined_loc(
        &t.set, get_pure_location(&t.set, c.caret),
        {get_start(&t.set, c.caret), get_finish(&t.set, c.finish)}, nullptr, 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.set.adhoc.used, entries);
    EXPECT_EQ(t.set.optimized_ranges - optimized - made_optimized, made_optimized);
    EXPECT_EQ(t.set.unoptimized_ranges - unoptimized - made_unoptimized, made_unoptimized);
  }
}

// A reallocation that always moves the block, so that growth is seen.
static void *moving_realloc(void *old, size_t size)
{
  void *block = alloc_or_die(size);
  if (old) {
    size_t old_size = malloc_usable_size(old);
    memcpy(block, old, old_size < size ? old_size : size);
    free(old);
  }
  return block;
}

TEST_P(LineMapBits, AdhocValuesSurviveTheTableMoving)
{
  t.set.reallocate = moving_realloc;
  t.enter_file("foo.c", 1, 100);
  location_t base = t.column(1);
  std::vector<location_t> made;
  for (unsigned i = 0; i < 129 * 2; i++) {
    location_t caret = t.column(1 + i % 100);
    made.push_back(make_location(&t.set, caret, base, t.column(1 + i % 100 + 1)));
    linemap_line_start(&t.set, 2 + i / 100, 100);
  }
  ASSERT_GT(t.set.adhoc.used, 129u);
  for (size_t i = 0; i < made.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at(made[i]).column, int(1 + i % 100));
    EXPECT_EQ(get_start(&t.set, made[i]), base);
  }
  // Looking the old requests up again still finds them, without new entries.
  uint32_t used = t.set.adhoc.used;
  ASSERT_TRUE(IS_ADHOC_LOC(made[1]));
  EXPECT_EQ(make_location(&t.set, get_pure_location(&t.set, made[1]), base,
                          get_finish(&t.set, made[1])),
            made[1]);
  EXPECT_EQ(t.set.adhoc.used, used);
}

// Requests in the order a lexer makes them (each caret after the last),
// mixed with requests for earlier carets, equal carets with other ranges,
// client data and discriminators: every request equal to an earlier one gets
// that one's value, every other one a new entry, in the order made.
namespace {

struct adhoc_request {
  location_t caret;
  source_extent range;
  void *data;
  uint32_t discriminator;
  bool operator<(const adhoc_request &o) const
  {
    return std::tie(caret, range.m_start, range.m_finish, data, discriminator) <
           std::tie(o.caret, o.range.m_start, o.range.m_finish, o.data, o.discriminator);
  }
};

// A small linear congruential generator, so that every run sees the same
// requests.
struct test_random {
  uint32_t seed;
  uint32_t operator()(uint32_t bound)
  {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  }
};

// Makes each request in turn and checks the value against a plain map of the
// requests seen so far: a new request gets the next entry, an equal one the
// value it got before, and every value reads back as requested. `seen`
// carries the values from one call to the next.
void expect_entries_shared(line_map_set *set, const std::vector<adhoc_request> &requests,
                           std::map<adhoc_request, location_t> &seen)
{
  for (size_t i = 0; i < requests.size(); i++) {
    SCOPED_TRACE(i);
    const adhoc_request &r = requests[i];
    location_t got = get_or_create_combined_loc(set, r.caret, r.range, r.data, r.discriminator);
    ASSERT_TRUE(IS_ADHOC_LOC(got));
    auto it = seen.find(r);
    if (it == seen.end()) {
      ASSERT_EQ(got, ADHOC_LOC_BIT | uint32_t(seen.size()));
      seen[r] = got;
    } else {
      ASSERT_EQ(got, it->second);
    }
    EXPECT_EQ(get_location_from_adhoc_loc(set, got), r.caret);
    EXPECT_EQ(get_range_from_adhoc_loc(set, got).m_start, r.range.m_start);
    EXPECT_EQ(get_range_from_adhoc_loc(set, got).m_finish, r.range.m_finish);
    EXPECT_EQ(get_data_from_adhoc_loc(set, got), r.data);
    EXPECT_EQ(get_discriminator_from_adhoc_loc(set, got), r.discriminator);
  }
  EXPECT_EQ(set->adhoc.used, seen.size());
}

}  // namespace

TEST(LineMap, EqualRequestsShareAnEntryWhateverTheirOrder)
{
  test_line_table t(0);
  t.enter_file("foo.c", 1, 100);
  std::vector<location_t> line_starts;
  for (uint32_t line = 1; line <= 40; line++)
    line_starts.push_back(linemap_line_start(&t.set, line, 100));
  auto loc = [&](uint32_t line, uint32_t col) { return line_starts[line - 1] + col; };
  int payload = 0;

  std::vector<adhoc_request> requests;
  test_random next{12345};
  for (uint32_t line = 1; line <= 40; line++)
    for (uint32_t col = 1; col < 90; col += 1 + next(6)) {
      requests.push_back(
          {loc(line, col), {loc(line, col), loc(line, col + 1 + next(5))}, nullptr, 0});
      if (next(4) == 0) {  // an earlier caret again: often an old request, else a new range
        const adhoc_request &old = requests[next(uint32_t(requests.size()))];
        adhoc_request again = old;
        if (next(2))
          again.range.m_finish += 1 + next(3);
        requests.push_back(again);
      }
      if (next(8) == 0)  // the same caret with data or a discriminator
        requests.push_back({loc(line, col),
                            {loc(line, col), loc(line, col + 2)},
                            next(2) ? &payload : nullptr,
                            next(2) + 1});
    }
  // Then everything once more, in a scrambled order, with some new ones.
  size_t first_pass = requests.size();
  for (size_t i = 0; i < first_pass; i++) {
    adhoc_request r = requests[next(uint32_t(first_pass))];
    if (next(5) == 0)
      r.range.m_start -= 1;
    requests.push_back(r);
  }

  std::map<adhoc_request, location_t> seen;
  expect_entries_shared(&t.set, requests, seen);
  EXPECT_GT(requests.size(), seen.size() + first_pass / 2);

  // After the index is rebuilt the same requests still find their entries.
  rebuild_adhoc_index(&t.set);
  for (const auto &[r, value] : seen) {
    EXPECT_EQ(get_or_create_combined_loc(&t.set, r.caret, r.range, r.data, r.discriminator), value);
  }
  EXPECT_EQ(t.set.adhoc.used, seen.size());
}

// Several streams of requests, each with carets rising through the file
// (as the lexer's token ranges and the tokens lexed again from pasted text
// are), interleaved at random: fewer streams than the table keeps in caret
// order, as many, and more, so that some entries must go to the index.
TEST(LineMap, InterleavedRisingRequestsShareEntries)
{
  for (unsigned streams : {1u, 2u, ADHOC_RUN_COUNT, ADHOC_RUN_COUNT + 1, 3 * ADHOC_RUN_COUNT}) {
    SCOPED_TRACE(streams);
    test_line_table t(0);
    t.enter_file("foo.c", 1, 100);
    const uint32_t lines = 300;
    std::vector<location_t> line_starts;
    for (uint32_t line = 1; line <= lines; line++)
      line_starts.push_back(linemap_line_start(&t.set, line, 100));
    auto loc = [&](uint32_t line, uint32_t col) { return line_starts[line - 1] + col; };
    int payload = 0;

    // Stream s walks the file from its own line, a few columns at a time; its
    // carets may meet those of other streams.
    test_random next{7 + streams};
    std::vector<uint32_t> line_of(streams), col_of(streams);
    for (unsigned s = 0; s < streams; s++) {
      line_of[s] = 1 + s * lines / (2 * streams);
      col_of[s] = 1 + next(4);
    }
    std::vector<adhoc_request> requests;
    for (int i = 0; i < 6000; i++) {
      unsigned s = next(streams);
      if (line_of[s] > lines)
        continue;
      location_t caret = loc(line_of[s], col_of[s]);
      adhoc_request r{caret, {caret, caret + 1 + next(3)}, nullptr, 0};
      if (next(10) == 0)
        r.data = &payload;
      requests.push_back(r);
      if (next(5) == 0)  // an old request again, or one like it
        requests.push_back(requests[next(uint32_t(requests.size()))]);
      if (next(7) == 0) {
        adhoc_request near =
            requests[requests.size() - 1 - next(uint32_t(requests.size()) / 4 + 1)];
        near.range.m_finish += 1;
        requests.push_back(near);
      }
      col_of[s] += 1 + next(8);
      if (col_of[s] > 90) {
        line_of[s] += 1 + next(2);
        col_of[s] = 1 + next(4);
      }
    }
    std::map<adhoc_request, location_t> seen;
    expect_entries_shared(&t.set, requests, seen);
    if (streams > ADHOC_RUN_COUNT) {
      EXPECT_GT(probe_table_elements(t.set.adhoc.index), 0u);
    }

    // Once everything has gone to a rebuilt index, old requests still find
    // their entries and new rising ones are shared as before.
    rebuild_adhoc_index(&t.set);
    std::vector<adhoc_request> again;
    for (const auto &[r, value] : seen)
      again.push_back(r);
    for (uint32_t line = 1; line <= lines; line += 3)
      for (uint32_t col = 2; col < 90; col += 7) {
        adhoc_request r{loc(line, col), {loc(line, col), loc(line, col + 2)}, nullptr, 0};
        again.push_back(r);
        again.push_back(r);
      }
    expect_entries_shared(&t.set, again, seen);
  }
}

TEST(LineMap, AdhocIndexCanBeRebuilt)
{
  test_line_table t(0);
  t.enter_file("foo.c", 1, 100);
  location_t a = make_location(&t.set, t.column(3), t.column(2), t.column(8));
  rebuild_adhoc_index(&t.set);
  EXPECT_EQ(make_location(&t.set, t.column(3), t.column(2), t.column(8)), a);
  EXPECT_EQ(t.set.adhoc.used, 1u);
}

TEST(LineMap, RoundAllocationDefaultsToIdentityAndIsHonoured)
{
  {
    test_line_table t;
    EXPECT_EQ(t.set.round_allocation(1000), 1000u);
    t.enter_file("a.c", 1);
    EXPECT_EQ(t.set.ordinary_maps.allocated, 256u);
  }
  {
    test_line_table t;
    t.set.round_allocation = [](size_t n) { return (n + 65535) & ~size_t(65535); };
    t.enter_file("a.c", 1);
    EXPECT_EQ(t.set.ordinary_maps.allocated, 65536u / sizeof(ordinary_map));
    // The zeroed tail is usable: the last record can be handed out.
    for (uint32_t line = 10; t.set.ordinary_maps.used < t.set.ordinary_maps.allocated; line += 100)
      linemap_line_start(&t.set, line, 5000);
    EXPECT_EQ(t.set.ordinary_maps.used, t.set.ordinary_maps.allocated);
  }
}

TEST(LineMap, IncludesEnterAndLeave)
{
  test_line_table t;
  location_t main_line = t.enter_file("main.c", 1);
  location_t include_at = t.column(10);
  linemap_line_start(&t.set, 2, 100);
  const ordinary_map *header = linemap_add(&t.set, LC_ENTER, 2, "inc.h", 1);
  EXPECT_EQ(t.set.include_depth, 2u);
  location_t in_header = linemap_line_start(&t.set, 1, 100);
  EXPECT_EQ(at(in_header).in_system_header, true);
  EXPECT_EQ(linemap_in_system_header_p(&t.set, in_header), 2);
  EXPECT_EQ(SOURCE_LINE(linemap_includer_map(&t.set, LINEMAPS_LAST_ORDINARY_MAP(&t.set)),
                        header->included_from),
            2u);

  const ordinary_map *back = linemap_add(&t.set, LC_LEAVE, 0, nullptr, 0);
  EXPECT_STREQ(back->file_name, "main.c");
  EXPECT_EQ(back->included_from, 0u);
  EXPECT_EQ(t.set.include_depth, 1u);
  location_t after = linemap_line_start(&t.set, 3, 100);
  EXPECT_STREQ(at(after).file, "main.c");
  EXPECT_EQ(at(after).line, 3);
  EXPECT_EQ(at(include_at).column, 10);
  EXPECT_EQ(at(main_line).line, 1);

  EXPECT_EQ(linemap_add(&t.set, LC_LEAVE, 0, nullptr, 0), nullptr);
  EXPECT_EQ(t.set.include_depth, 0u);
}

TEST(LineMap, EmptyNamesBecomeStdinUnlessVerbatim)
{
  test_line_table t;
  EXPECT_STREQ(linemap_add(&t.set, LC_ENTER, 0, "", 1)->file_name, "<stdin>");
  const ordinary_map *verbatim = linemap_add(&t.set, LC_RENAME_VERBATIM, 0, "", 4);
  EXPECT_STREQ(verbatim->file_name, "");
  EXPECT_EQ(verbatim->reason, LC_RENAME);
}

TEST(LineMap, IncludeTraceShowsDepth)
{
  test_line_table t;
  t.set.print_include_trace = true;
  testing::internal::CaptureStderr();
  t.enter_file("main.c", 1);
  linemap_add(&t.set, LC_ENTER, 0, "a.h", 1);
  linemap_line_start(&t.set, 1, 10);
  linemap_add(&t.set, LC_ENTER, 0, "b.h", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " main.c\n. a.h\n.. b.h\n");

  testing::internal::CaptureStderr();
  linemap_report_unclosed_files(&t.set);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "line-map: file \"b.h\" entered but not left\n"
            "line-map: file \"a.h\" entered but not left\n");
}

TEST(LineMap, HighestLocationOfAFileByName)
{
  test_line_table t;
  t.enter_file("main.c", 1);
  linemap_add(&t.set, LC_ENTER, 0, "a.h", 1);
  location_t in_a = linemap_line_start(&t.set, 7, 100);
  linemap_add(&t.set, LC_LEAVE, 0, nullptr, 0);
  location_t last = linemap_line_start(&t.set, 9, 100);

  location_t found = 0;
  // The name searched for may be a temporary: it is only compared.
  ASSERT_TRUE(linemap_file_highest_location(&t.set, std::string("a.h").c_str(), &found));
  EXPECT_GE(found, in_a);
  EXPECT_LT(found, last);
  EXPECT_EQ(at(found).line, 7);
  ASSERT_TRUE(linemap_file_highest_location(&t.set, "main.c", &found));
  EXPECT_EQ(found, t.set.highest_location);
  EXPECT_FALSE(linemap_file_highest_location(&t.set, "b.h", &found));
  EXPECT_FALSE(linemap_file_highest_location(nullptr, "main.c", &found));
}

TEST(LineMap, HighLocationsLoseRangesThenColumns)
{
  test_line_table t(5);
  t.enter_file("foo.c", 1);
  t.set.highest_location = 0x50000100;
  linemap_line_start(&t.set, 2, 100);
  EXPECT_EQ(LINEMAPS_LAST_ORDINARY_MAP(&t.set)->m_range_bits, 0);
  location_t caret = t.column(3);
  EXPECT_TRUE(IS_ADHOC_LOC(make_location(&t.set, caret, caret, t.column(4))));

  t.set.highest_location = 0x60000100;
  linemap_line_start(&t.set, 3, 100);
  EXPECT_EQ(at(t.column(3)).column, 0);
  EXPECT_EQ(at(t.column(3)).line, 3);

  // Out of ordinary locations: line starts give 0 from then on.
  t.set.highest_location = 0x6ffffff0;
  EXPECT_NE(linemap_line_start(&t.set, 4, 100), 0u);
  EXPECT_NE(linemap_line_start(&t.set, 100, 100), 0u);
  EXPECT_EQ(linemap_line_start(&t.set, 200, 100), 0u);
  EXPECT_EQ(t.set.highest_location, 0x6fffffffu);
  EXPECT_EQ(t.set.highest_line_start, 0x6fffffffu);
  EXPECT_EQ(linemap_line_start(&t.set, 201, 100), 0u);
}

TEST(LineMap, ModulesRecordTheirIncluder)
{
  test_line_table t;
  location_t import_at = t.enter_file("main.c", 1);
  t.column(4);
  location_t module_line = linemap_enter_module(&t.set, import_at, "mod");
  const ordinary_map *module_map = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
  EXPECT_EQ(module_map->reason, LC_MODULE);
  EXPECT_EQ(module_map->included_from, import_at);
  linemap_set_includer(&t.set, module_line, import_at + 1);
  EXPECT_EQ(module_map->included_from, import_at + 1);

  location_t restored = linemap_module_restore(&t.set, t.set.ordinary_maps.used - 1);
  const ordinary_map *again = LINEMAPS_LAST_ORDINARY_MAP(&t.set);
  EXPECT_STREQ(again->file_name, "main.c");
  EXPECT_EQ(again->start_location, restored);
  EXPECT_EQ(again->first_line, 1u);
}

// ---------------------------------------------------------------------------
// Macro maps

// An identifier node begins with its name pointer.
struct fake_node {
  const char *name;
};

class MacroMaps : public ::testing::TestWithParam<unsigned> {
protected:
  test_line_table t{GetParam()};
  fake_node node{"MAC"};
  ident_node *id() { return reinterpret_cast<ident_node *>(&node); }
};

INSTANTIATE_TEST_SUITE_P(RangeBits, MacroMaps, ::testing::Values(0u, 5u));

TEST_P(MacroMaps, MapsTakeDescendingBands)
{
  location_t use = t.enter_file("foo.c", 1);
  const macro_map *first = linemap_add_macro_map(&t.set, id(), use, 3);
  EXPECT_EQ(first->start_location, 0x7ffffffdu);
  const macro_map *second = linemap_add_macro_map(&t.set, id(), use, 2);
  EXPECT_EQ(second->start_location, 0x7ffffffbu);
  EXPECT_EQ(LINEMAPS_MACRO_LOWEST_LOCATION(&t.set), 0x7ffffffbu);
  EXPECT_STREQ(linemap_map_get_macro_name(second), "MAC");
  EXPECT_TRUE(linemap_has_macro_storage(&t.set));

  for (location_t loc : {0x7ffffffdu, 0x7ffffffeu, 0x7fffffffu}) {
    EXPECT_EQ(linemap_find_map(&t.set, loc), LINEMAPS_MACRO_MAP_AT(&t.set, 0));
  }
  for (location_t loc : {0x7ffffffbu, 0x7ffffffcu}) {
    EXPECT_EQ(linemap_find_map(&t.set, loc), LINEMAPS_MACRO_MAP_AT(&t.set, 1));
  }
  EXPECT_EQ(linemap_find_map(&t.set, 0x7ffffffeu), LINEMAPS_MACRO_MAP_AT(&t.set, 0));
}

TEST_P(MacroMaps, NoMapBelowTheOrdinaryBand)
{
  location_t use = t.enter_file("foo.c", 1);
  EXPECT_EQ(linemap_add_macro_map(&t.set, id(), use, 0x10000001), nullptr);
  EXPECT_EQ(t.set.macro_maps.used, 0u);
  EXPECT_EQ(linemap_add_macro_map(&t.set, id(), use, 1)->start_location, 0x7fffffffu);
  EXPECT_EQ(linemap_add_macro_map(&t.set, id(), use, 0x10000000), nullptr);
}

TEST_P(MacroMaps, ResolutionKinds)
{
  t.enter_file("foo.c", 1);
  location_t def = t.column(9);    // #define MAC x y
  location_t arg = t.column(20);   // an argument spelled at the use
  linemap_line_start(&t.set, 5, 100);
  location_t use = t.column(3);
  const macro_map *map = linemap_add_macro_map(&t.set, id(), use, 2);
  location_t tok0 = linemap_add_macro_token(map, 0, def, def);
  location_t tok1 = linemap_add_macro_token(map, 1, arg, def + 1);

  const ordinary_map *out = nullptr;
  EXPECT_EQ(linemap_resolve_location(&t.set, tok0, RESOLVE_EXPANSION_POINT, &out), use);
  EXPECT_STREQ(out->file_name, "foo.c");
  EXPECT_EQ(linemap_resolve_location(&t.set, tok1, RESOLVE_SPELLING, nullptr), arg);
  EXPECT_EQ(linemap_resolve_location(&t.set, tok1, RESOLVE_DEFINITION, nullptr), def + 1);
  EXPECT_TRUE(linemap_from_macro_definition_p(&t.set, tok0));
  EXPECT_FALSE(linemap_from_macro_definition_p(&t.set, tok1));
  EXPECT_EQ(linemap_expansion_line(&t.set, tok1), 5u);
  EXPECT_STREQ(linemap_expansion_file(&t.set, tok1), "foo.c");

  // expand_location reports the expansion point, the spelling form where
  // the characters are.
  EXPECT_EQ(expand_location(tok1).line, 5);
  EXPECT_EQ(expand_location_spelling(tok1).line, 1);
  EXPECT_EQ(expand_location_spelling(tok1).column, 20);

  // An ordinary ad-hoc location: spelling keeps it, expansion gives its caret.
  location_t adhoc = make_location(&t.set, arg, def, arg);
  ASSERT_TRUE(IS_ADHOC_LOC(adhoc));
  EXPECT_EQ(linemap_resolve_location(&t.set, adhoc, RESOLVE_SPELLING, nullptr), adhoc);
  EXPECT_EQ(linemap_resolve_location(&t.set, adhoc, RESOLVE_EXPANSION_POINT, nullptr), arg);
  EXPECT_EQ(linemap_resolve_location(&t.set, 1, RESOLVE_SPELLING, &out), 1u);
  EXPECT_EQ(out, nullptr);
}

TEST_P(MacroMaps, ComparisonOrdersTokensOfOneExpansion)
{
  t.enter_file("foo.c", 1);
  location_t def = t.column(9);
  location_t use = t.column(30);
  location_t later = t.column(40);
  const macro_map *outer = linemap_add_macro_map(&t.set, id(), use, 3);
  location_t a = linemap_add_macro_token(outer, 0, def, def);
  location_t b = linemap_add_macro_token(outer, 2, def, def);
  // A nested expansion whose point is the outer expansion's second token.
  location_t inner_point = linemap_add_macro_token(outer, 1, def, def);
  const macro_map *inner = linemap_add_macro_map(&t.set, id(), inner_point, 1);
  location_t c = linemap_add_macro_token(inner, 0, def, def);

  EXPECT_GT(linemap_compare_locations(&t.set, a, b), 0);
  EXPECT_LT(linemap_compare_locations(&t.set, b, a), 0);
  EXPECT_EQ(linemap_compare_locations(&t.set, a, a), 0);
  EXPECT_GT(linemap_compare_locations(&t.set, a, c), 0);
  EXPECT_GT(linemap_compare_locations(&t.set, c, b), 0);
  EXPECT_GT(linemap_compare_locations(&t.set, def, a), 0);
  EXPECT_GT(linemap_compare_locations(&t.set, b, later), 0);
}

TEST_P(MacroMaps, SystemHeaderTokensAreShownWhereUserCodeUsedThem)
{
  location_t main_line = t.enter_file("main.c", 1);
  linemap_line_start(&t.set, 2, 100);
  linemap_add(&t.set, LC_ENTER, 1, "sys.h", 1);
  location_t in_sys = linemap_line_start(&t.set, 4, 100);
  linemap_add(&t.set, LC_LEAVE, 0, nullptr, 0);
  linemap_line_start(&t.set, 8, 100);
  location_t use = t.column(5);
  EXPECT_NE(main_line, 0u);

  const macro_map *map = linemap_add_macro_map(&t.set, id(), use, 2);
  location_t from_sys = linemap_add_macro_token(map, 0, in_sys, in_sys);
  location_t builtin = linemap_add_macro_token(map, 1, BUILTINS_LOCATION, BUILTINS_LOCATION);

  EXPECT_EQ(linemap_in_system_header_p(&t.set, from_sys), 1);
  EXPECT_EQ(linemap_in_system_header_p(&t.set, builtin), 0);
  const line_map *reached = nullptr;
  EXPECT_EQ(linemap_unwind_to_real_loc(&t.set, from_sys, &reached), use);
  EXPECT_FALSE(linemap_is_macro_map(reached));
  expanded_location x = expand_location_spelling(from_sys);
  EXPECT_STREQ(x.file, "main.c");
  EXPECT_EQ(x.line, 8);
  EXPECT_EQ(expansion_point_if_in_system_header(from_sys), use);
  EXPECT_EQ(expansion_point_if_in_system_header(use), use);
  EXPECT_TRUE(is_location_from_builtin_token(builtin));
  EXPECT_FALSE(is_location_from_builtin_token(from_sys));
}

// ---------------------------------------------------------------------------
// Caller errors end in an internal error naming the check.

TEST(LineMapDeath, MisuseIsFatal)
{
  struct Case {
    const char *what;
    void (*misuse)(test_line_table &);
    const char *want;
  };
  static const Case cases[] = {
      {"lookup in a set without maps",
       [](test_line_table &t) { linemap_ordinary_map_lookup(&t.set, 5); },
       "in linemap_ordinary_map_lookup"},
      {"ad-hoc accessor on a plain location",
       [](test_line_table &t) { get_location_from_adhoc_loc(&t.set, 5); }, "in adhoc_at"},
      {"ordinary map index out of range",
       [](test_line_table &t) { LINEMAPS_ORDINARY_MAP_AT(&t.set, 0); },
       "in LINEMAPS_ORDINARY_MAP_AT"},
      {"macro map as an ordinary one",
       [](test_line_table &t) {
         location_t use = t.enter_file("foo.c", 1);
         linemap_check_ordinary(linemap_add_macro_map(&t.set, nullptr, use, 1));
       },
       "in linemap_check_ordinary"},
      {"ordinary map as a macro one",
       [](test_line_table &t) {
         t.enter_file("foo.c", 1);
         linemap_check_macro(LINEMAPS_LAST_ORDINARY_MAP(&t.set));
       },
       "in linemap_check_macro"},
      {"token index past the map",
       [](test_line_table &t) {
         location_t use = t.enter_file("foo.c", 1);
         linemap_add_macro_token(linemap_add_macro_map(&t.set, nullptr, use, 2), 2, use, use);
       },
       "in linemap_add_macro_token"},
      {"resolution without a set",
       [](test_line_table &) { expand_location_1(nullptr, 40, false, POINT_CARET); },
       "in walk_out_of_macros"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          test_line_table t;
          c.misuse(t);
        },
        std::string("internal compiler error: ") + c.want + ", at .*line-map.cc");
  }
}
