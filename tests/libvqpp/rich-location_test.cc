#include "rich-location.h"

#include "support/line-table-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One line of "foo.c" (line 1) and one of "bar.c" (line 1), both with room
// for 100 columns; columns are handed out on demand.
class RichLocation : public ::testing::TestWithParam<unsigned> {
public:
  // The suite parameter goes straight to test_line_table, so each TEST_P below runs once per value
  // listed in INSTANTIATE_TEST_SUITE_P.
  test_line_table t{GetParam()};

  void SetUp() override
  {
    t.enter_file("foo.c", 1, 100);
    // Asking for column 60 here comes before any col() call that the tests make.
    t.column(60);
  }

  location_t col(unsigned c) { return linemap_position_for_line_and_column(&t.set, map(), 1, c); }
  const ordinary_map *map() { return LINEMAPS_ORDINARY_MAP_AT(&t.set, 0); }
  // Ranges run from start to finish inclusive. For example, cols(10, 15) covers columns 10 through
  // 15, and a hint made from it reports next column 16.
  source_extent cols(unsigned from, unsigned to) { return {col(from), col(to)}; }

  // Hints in a form gtest can compare and print: the start column, the column just past the edit,
  // and the new text.
  struct hint_view {
    int start_column;
    int next_column;
    std::string text;
    bool operator==(const hint_view &) const = default;
  };
  // Expands both ends of each hint to columns, in list order, so expected vectors also state the
  // order of the hints.
  std::vector<hint_view> hints(const rich_location &r)
  {
    std::vector<hint_view> out;
    for (int i = 0; i < r.get_num_fixit_hints(); i++) {
      const fixit_hint *h = r.get_fixit_hint(i);
      out.push_back({expand_location(h->get_start_loc()).column,
                     expand_location(h->get_next_loc()).column, h->get_string()});
      // text_length() must agree with the C string, so a hint's text is never cut short by an
      // embedded NUL.
      EXPECT_EQ(h->text_length(), strlen(h->get_string()));
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(RangeBits, RichLocation, ::testing::Values(0u, 5u));

// Prints a hint as {start..next "text"} so failed comparisons in the tests are readable.
std::ostream &operator<<(std::ostream &os, const RichLocation::hint_view &h)
{
  return os << "{" << h.start_column << ".." << h.next_column << " \"" << h.text << "\"}";
}

} // namespace

// Each case edits a fresh rich_location. The expected vectors show when a new hint is merged into
// the last one: insertions at the same column are merged, and an edit is merged when it starts
// exactly at the previous hint's next column. Otherwise it is kept as its own hint.
TEST_P(RichLocation, AdjacentEditsMergeOthersStaySeparate)
{
  typedef std::vector<hint_view> H;
  struct Case {
    const char *what;
    void (*edit)(RichLocation *, rich_location &);
    H want;
  };
  // Worked example from "adjacent replacements": 10..15 has next column 16 and 16..20 starts
  // there, so one hint spans 10..21 with the texts joined as "xy". A removal is a replacement with
  // empty text, so "replacement then adjacent removal" only widens the span.
  static const Case cases[] = {
      {"two insertions at one column",
       [](RichLocation *f, rich_location &r) {
         r.add_insertion_before(f->col(10), "ab");
         r.add_insertion_before(f->col(10), "cd");
       },
       {{10, 10, "abcd"}}},
      {"adjacent replacements",
       [](RichLocation *f, rich_location &r) {
         r.add_replacement(f->cols(10, 15), "x");
         r.add_replacement(f->cols(16, 20), "y");
       },
       {{10, 21, "xy"}}},
      {"replacement then adjacent removal",
       [](RichLocation *f, rich_location &r) {
         r.add_replacement(f->cols(10, 15), "x");
         r.add_removal(f->cols(16, 17));
       },
       {{10, 18, "x"}}},
      {"two adjacent removals",
       [](RichLocation *f, rich_location &r) {
         r.add_removal(f->cols(3, 4));
         r.add_removal(f->cols(5, 9));
       },
       {{3, 10, ""}}},
      {"insertions at two columns",
       [](RichLocation *f, rich_location &r) {
         r.add_insertion_before(f->col(10), "a");
         r.add_insertion_before(f->col(15), "b");
       },
       {{10, 10, "a"}, {15, 15, "b"}}},
      {"insertion then a later replacement",
       [](RichLocation *f, rich_location &r) {
         r.add_insertion_before(f->col(10), "a");
         r.add_replacement(f->cols(15, 17), "b");
       },
       {{10, 10, "a"}, {15, 18, "b"}}},
      {"insertion after a location",
       [](RichLocation *f, rich_location &r) { r.add_insertion_after(f->col(12), ";"); },
       {{13, 13, ";"}}},
      {"whole line inserted, then an insertion at its place",
       [](RichLocation *f, rich_location &r) {
         r.add_insertion_before(f->col(1), "#include <x>\n");
         r.add_insertion_before(f->col(1), "y");
       },
       {{1, 1, "#include <x>\n"}, {1, 1, "y"}}},
  };
  // A static table cannot capture this, so the fixture is passed to each lambda to reach col() and
  // cols().
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rich_location r(&t.set, col(10));
    c.edit(this, r);
    EXPECT_EQ(hints(r), c.want);
    // None of these edits is impossible, so the flag stays clear even when hints merge.
    EXPECT_FALSE(r.seen_impossible_fixit_p());
  }
}

// Each case starts with one valid hint and then makes one impossible edit. Afterwards the list is
// empty, get_last_fixit() is null, the flag is set, and later valid edits are ignored as well.
TEST_P(RichLocation, OneImpossibleEditDropsAllForGood)
{
  // Enters a second file so that locations exist in another file and on another line; the cases
  // receive them as other_file and other_line.
  linemap_add(&t.set, LC_ENTER, 0, "bar.c", 1);
  linemap_line_start(&t.set, 1, 100);
  location_t other_file = t.column(4);
  linemap_line_start(&t.set, 2, 100);
  location_t other_line = t.column(4);
  ASSERT_EQ(expand_location(other_line).line, 2);

  struct Case {
    const char *what;
    void (*edit)(RichLocation *, rich_location &, location_t, location_t);
  };
  static const Case cases[] = {
      {"newline not at the end",
       [](RichLocation *f, rich_location &r, location_t, location_t) {
         r.add_insertion_before(f->col(1), "a\nb");
       }},
      {"whole line inserted mid-line",
       [](RichLocation *f, rich_location &r, location_t, location_t) {
         r.add_insertion_before(f->col(5), "line\n");
       }},
      {"replacement holding a newline",
       [](RichLocation *f, rich_location &r, location_t, location_t) {
         r.add_replacement(f->cols(1, 3), "x\n");
       }},
      {"start and next in different files",
       [](RichLocation *f, rich_location &r, location_t file, location_t) {
         r.add_replacement({f->col(3), file}, "x");
       }},
      {"start and next on different lines",
       [](RichLocation *, rich_location &r, location_t file, location_t line) {
         r.add_replacement({file, line}, "x");
       }},
      {"reversed range",
       [](RichLocation *f, rich_location &r, location_t, location_t) {
         r.add_replacement(f->cols(9, 3), "x");
       }},
      {"column 0",
       [](RichLocation *f, rich_location &r, location_t, location_t) {
         r.add_insertion_before(f->col(0), "x");
       }},
      {"location without columns",
       [](RichLocation *, rich_location &r, location_t, location_t) {
         r.add_insertion_before(0x60000001, "x");
       }},
      {"macro location",
       [](RichLocation *, rich_location &r, location_t, location_t) {
         r.add_insertion_before(0x7fffff00, "x");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rich_location r(&t.set, col(10));
    // The valid hint at column 2 proves that the impossible edit also discards hints made before
    // it.
    r.add_insertion_before(col(2), "ok");
    ASSERT_EQ(r.get_num_fixit_hints(), 1);
    c.edit(this, r, other_file, other_line);
    EXPECT_EQ(r.get_num_fixit_hints(), 0);
    EXPECT_EQ(r.get_last_fixit(), nullptr);
    EXPECT_TRUE(r.seen_impossible_fixit_p());
    // A valid edit after the failure must still be dropped, because the state is sticky.
    r.add_insertion_before(col(2), "later");
    EXPECT_EQ(r.get_num_fixit_hints(), 0);
  }
}

// Inserting after a location requires the column that follows it. A location from a line without
// columns has none, so the edit is impossible and drops the earlier hint too.
TEST_P(RichLocation, InsertionAfterWithoutNextColumnDropsAll)
{
  linemap_add(&t.set, LC_ENTER, 0, "wide.c", 1);
  // Requesting 5000 columns is past what this line table will track, so the location returned for
  // the line start has no columns, as its name says.
  location_t no_columns = linemap_line_start(&t.set, 1, 5000);
  rich_location r(&t.set, col(10));
  r.add_insertion_before(col(2), "ok");
  r.add_insertion_after(no_columns, "x");
  EXPECT_EQ(r.get_num_fixit_hints(), 0);
  EXPECT_TRUE(r.seen_impossible_fixit_p());
}

// The combined location has caret 12 and runs from 10 to 14. Edits given no location use the
// range's ends rather than the caret: insert-before goes to 10, insert-after to 14 + 1 = 15, and
// removal and replacement span 10..15.
TEST_P(RichLocation, EditsAtACombinedLocationUseItsPlainEnds)
{
  location_t combined = make_location(&t.set, col(12), col(10), col(14));
  rich_location r(&t.set, combined);
  r.add_insertion_before("(");
  r.add_insertion_after(")");
  EXPECT_EQ(hints(r), (std::vector<hint_view>{{10, 10, "("}, {15, 15, ")"}}));
  rich_location removal(&t.set, combined);
  removal.add_removal();
  EXPECT_EQ(hints(removal), (std::vector<hint_view>{{10, 15, ""}}));
  rich_location replacement(&t.set, combined);
  replacement.add_replacement("z");
  EXPECT_EQ(hints(replacement), (std::vector<hint_view>{{10, 15, "z"}}));
}

TEST_P(RichLocation, FixitTouchesTheLinesItSpans)
{
  rich_location r(&t.set, col(10));
  r.add_replacement(cols(3, 5), "x");
  const fixit_hint *h = r.get_last_fixit();
  const char *file = expand_location(col(3)).file;
  EXPECT_TRUE(h->touches_line_p(&t.set, file, 1));
  EXPECT_FALSE(h->touches_line_p(&t.set, file, 2));
  // Names are compared by pointer: an equal copy is another file.
  std::string copy = file;
  EXPECT_FALSE(h->touches_line_p(&t.set, copy.c_str(), 1));
}

// ---------------------------------------------------------------------------
// Ranges, labels and the primary expansion

class text_label : public source_label {
public:
  // The text is borrowed, not copied, so it must outlive the label and any label_string taken from
  // range 0.
  explicit text_label(const char *text) : m_text(text) {}
  label_string get_text(int range_index) const override
  {
    // Range 0 gets the stored text without a copy, with m_owned false.
    if (range_index == 0)
      return label_string::borrow(m_text);
    // Other ranges get a fresh heap copy of "text#index" with m_owned true, so the receiver must
    // free it, as the test below does.
    return label_string::take(strdup_or_die((std::string(m_text) + "#" +
                                             std::to_string(range_index)).c_str()));
  }
  const label_edges *get_edge_info(int) const override { return nullptr; }

private:
  const char *m_text;
};

// Appends 39 ranges after the primary one, at columns 2 to 40, so range i sits at column i + 1,
// and then checks each range's location, expansion, label, color and display kind.
TEST_P(RichLocation, RangesKeepLabelsAndSpillPastThreeInline)
{
  text_label first("first"), other("other");
  rich_location r(&t.set, col(1), &first, "range1");
  // Odd columns get the label and even ones none. Column 3 is range 2, so it has &other, and
  // column 4 is range 3 with no label.
  for (unsigned c = 2; c <= 40; c++)
    r.append_range(col(c), RANGE_NO_CARET, c % 2 ? &other : nullptr);
  ASSERT_EQ(r.get_num_locations(), 40);
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expand_location(r.get_range_loc(i)).column, i + 1);
    EXPECT_EQ(r.get_expanded_range(i).column, i + 1);
  }
  EXPECT_EQ(r.get_location_range(0)->m_label, &first);
  EXPECT_STREQ(r.get_location_range(0)->m_color_name, "range1");
  // The primary range built by the constructor is the only one with a caret; the appended ranges
  // use RANGE_NO_CARET.
  EXPECT_EQ(r.get_location_range(0)->m_display_kind, RANGE_WITH_CARET);
  EXPECT_EQ(r.get_location_range(2)->m_label, &other);
  EXPECT_EQ(r.get_location_range(3)->m_label, nullptr);

  label_string borrowed = first.get_text(0);
  EXPECT_STREQ(borrowed.m_buffer, "first");
  EXPECT_FALSE(borrowed.m_owned);
  label_string owned = other.get_text(2);
  EXPECT_STREQ(owned.m_buffer, "other#2");
  EXPECT_TRUE(owned.m_owned);
  free(owned.m_buffer);

  // Overwriting keeps the label; the index equal to the count appends.
  r.set_range(2, col(50), LINES_ONLY, "range2");
  EXPECT_EQ(r.get_location_range(2)->m_label, &other);
  EXPECT_EQ(r.get_location_range(2)->m_display_kind, LINES_ONLY);
  EXPECT_STREQ(r.get_location_range(2)->m_color_name, "range2");
  EXPECT_EQ(expand_location(r.get_range_loc(2)).column, 50);
  // 40 equals the current count, so this appends range 40 with no label instead of overwriting
  // one.
  r.set_range(40, col(51), RANGE_WITH_CARET);
  EXPECT_EQ(r.get_num_locations(), 41);
  EXPECT_EQ(r.get_location_range(40)->m_label, nullptr);
  // Changes only the color name of range 0.
  r.set_primary_highlight("quote");
  EXPECT_STREQ(r.get_location_range(0)->m_color_name, "quote");
}

// The expansion of range 0 is cached and the column override is applied to it. While an override
// is set, moving range 0 keeps the overridden column. Clearing the override with 0 shows the new
// location's column, and a later set_range refreshes the cache.
TEST_P(RichLocation, PrimaryExpansionIsCachedWithItsColumnOverride)
{
  rich_location r(&t.set, col(10));
  r.append_range(col(20), RANGE_NO_CARET);
  EXPECT_EQ(r.get_expanded_range(0).column, 10);
  r.set_column_override(7);
  EXPECT_EQ(r.get_expanded_range(0).column, 7);
  EXPECT_STREQ(r.get_expanded_range(0).file, "foo.c");
  EXPECT_EQ(r.get_expanded_range(1).column, 20);
  r.set_range(0, col(30), RANGE_WITH_CARET);
  EXPECT_EQ(r.get_expanded_range(0).column, 7);
  r.set_column_override(0);
  EXPECT_EQ(r.get_expanded_range(0).column, 30);
  r.set_range(0, col(31), RANGE_WITH_CARET);
  EXPECT_EQ(r.get_expanded_range(0).column, 31);
}

TEST_P(RichLocation, CopiesOwnTheirHints)
{
  text_label label("l");
  // A heap original is used so that it can be deleted while the copy is still checked.
  rich_location *original = new rich_location(&t.set, col(10), &label);
  for (unsigned c : {5u, 20u, 30u})
    original->add_insertion_before(col(c), "text that is copied");
  for (unsigned c = 40; c < 45; c++)
    original->append_range(col(c), RANGE_NO_CARET);
  original->set_column_override(3);
  original->set_escape_on_output(true);
  ASSERT_EQ(original->get_num_fixit_hints(), 3);

  // Copying must duplicate the hints, since the copy has to outlive the original; the pointers
  // must differ while the contents match.
  rich_location *copy = new rich_location(*original);
  EXPECT_EQ(hints(*copy), hints(*original));
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(copy->get_fixit_hint(i), original->get_fixit_hint(i));
  }
  // One primary range plus the five appended ones.
  EXPECT_EQ(copy->get_num_locations(), 6);
  EXPECT_EQ(copy->get_location_range(0)->m_label, &label);
  // The column override is copied along with the ranges.
  EXPECT_EQ(copy->get_expanded_range(0).column, 3);
  EXPECT_TRUE(copy->escape_on_output_p());

  std::vector<hint_view> want = hints(*original);
  delete original;
  EXPECT_EQ(hints(*copy), want);
  // A copy of a copy must also stand alone once its source is deleted.
  rich_location second(*copy);
  delete copy;
  EXPECT_EQ(hints(second), want);
  EXPECT_EQ(second.get_num_locations(), 6);
}

// With one range and no hints, reading range 1, setting range 2 (past the append index 1) or
// reading hint 0 must end the process with an internal compiler error.
TEST(RichLocationDeath, BadIndicesAreFatal)
{
  test_line_table t;
  rich_location r(&t.set, BUILTINS_LOCATION);
  EXPECT_DEATH(r.get_range_loc(1), "internal compiler error: in operator\\[\\]");
  EXPECT_DEATH(r.set_range(2, BUILTINS_LOCATION, RANGE_WITH_CARET), "in set_range");
  EXPECT_DEATH(r.get_fixit_hint(0), "in operator\\[\\]");
}

TEST(RichLocation, ReservedLocationsNeedNoLineTable)
{
  for (location_t loc : {NO_LOCATION, BUILTINS_LOCATION}) {
    SCOPED_TRACE(loc);
    rich_location r(nullptr, loc);
    EXPECT_EQ(r.get_loc(), loc);
    EXPECT_EQ(r.get_expanded_range(0).line, 0);
    EXPECT_EQ(r.get_expanded_range(0).file, loc ? builtin_file_name() : nullptr);
    EXPECT_EQ(r.get_num_fixit_hints(), 0);
  }
}
