/*
 * Tests how a string literal's location is split into one range per character, with the literal
 * read back from a file the fixture writes and describes line by line in a line table.
 * Concatenations are followed through a string_concat_db looked up by the first literal's
 * location, and a literal from a macro is traced to its definition. Each refusal is checked by the
 * message returned in place of ranges. get_location_within_string is checked for turning character
 * indices into a location, and the callers' mistakes must abort.
 */
#include "vorq/string-locations.h"

#include "charset.h"
#include "identifiers.h"
#include "literals.h"
#include "reader.h"
#include "support/fixture.h"
#include "support/line-table-fixture.h"
#include "vorq/input.h"
#include "vorq/source-file-cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const char SOURCE[] = "char *s=\"0123456789\";\n"       // 1: the literal in columns 9-20
                      "\"a\\x41\\u00e9\xC3\xA9\\n\"\n"  // 2: escapes, a UCN, UTF-8 bytes
                      "  \"ab\"\n"                      // 3-5: three literals concatenated
                      "  \"c\"\n"
                      "  \"d\"\n"
                      "#define M \"xy\" 1\n"  // 6: a macro definition
                      "int x;\n";             // 7: no literal

class StringLocations : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    m_path = work_path("src.c");
    write_file(m_path, SOURCE);
    int lines = (int)std::count(SOURCE, SOURCE + sizeof SOURCE - 1, '\n');
    t.enter_file(m_path.c_str(), 1, 100);
    for (int line = 2; line <= lines; line++)
      linemap_line_start(&t.set, line, 100);
    t.column(50);
    m_reader = cpp_new_reader(LANG_XELC17, nullptr, &t.set, nullptr);
    cpp_finish_options(m_reader);
    open_execution_converters(m_reader);
  }
  void TearDown() override
  {
    cpp_free_reader(m_reader);
    program_test::TearDown();
  }

  location_t at(uint32_t line, unsigned column)
  {
    // Every position comes from the map at index 0, so lines and columns always refer to src.c.
    return linemap_position_for_line_and_column(&t.set, LINEMAPS_ORDINARY_MAP_AT(&t.set, 0), line,
                                                column);
  }
  // A token's location: its range runs from the first column to the last.
  location_t token(uint32_t line, unsigned first, unsigned last)
  {
    return make_location(at(line, first), at(line, first), at(line, last));
  }

  // "line:start-finish" of each range, or the refusal.
  std::string ranges_of(location_t loc, string_concat_db *concats = nullptr)
  {
    // Null means success and anything else is the refusal message; only the start's line is
    // printed.
    substring_ranges ranges;
    const char *err =
        get_substring_ranges_for_loc(m_reader, cache, concats, loc, CPP_STRING, ranges);
    if (err)
      return err;
    std::string all;
    for (int i = 0; i < ranges.get_num_ranges(); i++) {
      expanded_location s = expand_location(ranges.get_range(i).m_start);
      expanded_location f = expand_location(ranges.get_range(i).m_finish);
      all += std::to_string(s.line) + ":" + std::to_string(s.column) + "-" +
             std::to_string(f.column) + " ";
    }
    return all;
  }

  std::string m_path;
  test_line_table t;
  source_file_cache cache;
  preproc_reader *m_reader = nullptr;
};

TEST_F(StringLocations, EachCharacterOfOneLiteral)
{
  // The quotes sit at columns 9 and 20; the ten digits give columns 10-19, and an eleventh range
  // falls on the closing quote.
  EXPECT_EQ(ranges_of(token(1, 9, 20)), "1:10-10 1:11-11 1:12-12 1:13-13 1:14-14 1:15-15 1:16-16 "
                                        "1:17-17 1:18-18 1:19-19 1:20-20 ");
  // An escape or UCN covers its source bytes; a UTF-8 character written out
  // gives a range for each of its bytes.
  EXPECT_EQ(ranges_of(token(2, 1, 17)), "2:2-2 2:3-6 2:7-12 2:13-13 2:14-14 2:15-16 2:17-17 ");
}

TEST_F(StringLocations, ConcatenatedLiterals)
{
  string_concat_db db;
  location_t parts[] = {token(3, 3, 6), token(4, 3, 5), token(5, 3, 5)};
  db.record_string_concatenation(3, parts);
  // Only the last part's closing quote, at 5:5, gets a range; the first two parts' closing quotes
  // and every opening quote get none.
  EXPECT_EQ(ranges_of(parts[0], &db), "3:4-4 3:5-5 4:4-4 5:4-4 5:5-5 ");
  // Without the database only the first literal counts.
  EXPECT_EQ(ranges_of(parts[0]), "3:4-4 3:5-5 3:6-6 ");

  int count = 0;
  location_t *locs = nullptr;
  ASSERT_TRUE(db.get_string_concatenation(parts[0], &count, &locs));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(locs[2], parts[2]);
  // Lookup is by the first literal's location only, so a later part, or location 0, is not found.
  EXPECT_FALSE(db.get_string_concatenation(parts[1], &count, &locs));
  EXPECT_FALSE(db.get_string_concatenation(0, &count, &locs));

  // A second record for the same first literal replaces the first.
  location_t two[] = {parts[0], parts[2]};
  db.record_string_concatenation(2, two);
  ASSERT_TRUE(db.get_string_concatenation(parts[0], &count, &locs));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ranges_of(parts[0], &db), "3:4-4 3:5-5 5:4-4 5:5-5 ");
}

TEST_F(StringLocations, LiteralsFromMacros)
{
  ident_node *name = ident_lookup(m_reader, "M", 1);
  location_t use = at(7, 1);
  const macro_map *map = linemap_add_macro_map(&t.set, name, use, 2);
  location_t xy = token(6, 11, 14), one = token(6, 16, 16);
  location_t tok0 = linemap_add_macro_token(map, 0, xy, xy);
  location_t tok1 = linemap_add_macro_token(map, 1, one, one);
  // A one-token expansion: the characters are where the definition spells them.
  EXPECT_EQ(ranges_of(tok0), "6:12-12 6:13-13 6:14-14 ");
  // A range over both expansion tokens is refused, and the token 1 is no string literal, so
  // interpreting it fails.
  EXPECT_EQ(ranges_of(make_location(tok0, tok0, tok1)), "macro expansion");
  EXPECT_EQ(ranges_of(tok1), "cpp_interpret_string_1 failed");
}

TEST_F(StringLocations, Refusals)
{
  struct Case {
    const char *what;
    location_t loc;
    const char *want;
  };
  const Case cases[] = {
      {"no location", 0, "unknown location"},
      {"two lines", make_location(at(3, 3), at(3, 3), at(4, 5)),
       "range endpoints are on different lines"},
      {"reversed", make_location(at(1, 20), at(1, 20), at(1, 9)), "range endpoints are reversed"},
      {"past the line's end", token(7, 1, 30), "line is not wide enough"},
      {"no literal", token(7, 1, 3), "cpp_interpret_string_1 failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ranges_of(c.loc), c.want);
  }

  // track_macro_expansion is put back to 2 before line_directive_seen is set, so each check meets
  // only one reason to refuse.
  m_reader->options.track_macro_expansion = 1;
  EXPECT_EQ(ranges_of(token(1, 9, 20)), "track_macro_expansion != 2");
  m_reader->options.track_macro_expansion = 2;
  t.set.line_directive_seen = true;
  EXPECT_EQ(ranges_of(token(1, 9, 20)), "seen line directive");
}

TEST_F(StringLocations, OtherFilesAndUnreadableLines)
{
  std::string other = work_path("other.c"), gone = work_path("gone.c");
  write_file(other, "\"x\"\n");
  location_t in_src = at(1, 9);
  // Entering other.c starts a new map, so the range's two ends lie in different files; gone.c is
  // entered but never written, so its line cannot be read.
  linemap_add(&t.set, LC_ENTER, 0, other.c_str(), 1);
  linemap_line_start(&t.set, 1, 100);
  location_t in_other = t.column(3);
  EXPECT_EQ(ranges_of(make_location(in_src, in_src, in_other)),
            "range endpoints are in different files");
  linemap_add(&t.set, LC_ENTER, 0, gone.c_str(), 1);
  linemap_line_start(&t.set, 1, 100);
  location_t a = t.column(1), b = t.column(3);
  EXPECT_EQ(ranges_of(make_location(a, a, b)), "unable to read source line");
}

TEST_F(StringLocations, LocationsBeyondColumnsAreRefused)
{
  // Lines after this many locations no longer carry columns.
  t.set.highest_location = LINE_MAP_MAX_LOCATION_WITH_COLS;
  t.set.highest_line_start = LINE_MAP_MAX_LOCATION_WITH_COLS;
  linemap_line_start(&t.set, 8, 100);
  location_t far = t.column(5);
  ASSERT_GE(far, LINE_MAP_MAX_LOCATION_WITH_COLS);
  EXPECT_EQ(ranges_of(far), "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS");
}

TEST_F(StringLocations, LocationWithinString)
{
  location_t lit = token(1, 9, 20);
  location_t loc = 0;
  // Index i maps to column 10 + i, index 0 being the digit '0' at column 10, so caret 2, start 1
  // and end 4 give columns 12, 11 and 14.
  ASSERT_EQ(get_location_within_string(m_reader, cache, nullptr, lit, CPP_STRING, 2, 1, 4, &loc),
            nullptr);
  EXPECT_EQ(expand_location_spelling(loc, POINT_CARET).column, 12);
  EXPECT_EQ(expand_location_spelling(loc, POINT_START).column, 11);
  EXPECT_EQ(expand_location_spelling(loc, POINT_FINISH).column, 14);

  struct Case {
    int caret, start, end;
    const char *want;
  };
  // The eleven ranges take indices 0-10, so 11 is out of range for each of the three indices and
  // 10 is accepted.
  const Case cases[] = {{11, 0, 0, "caret_idx out of range"},
                        {0, 11, 0, "start_idx out of range"},
                        {0, 0, 11, "end_idx out of range"},
                        {10, 10, 10, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.caret << " " << c.start << " " << c.end);
    const char *err = get_location_within_string(m_reader, cache, nullptr, lit, CPP_STRING, c.caret,
                                                 c.start, c.end, &loc);
    if (c.want) {
      EXPECT_STREQ(err, c.want);
    } else {
      EXPECT_EQ(err, nullptr);
    }
  }
  EXPECT_STREQ(get_location_within_string(m_reader, cache, nullptr, 0, CPP_STRING, 0, 0, 0, &loc),
               "unknown location");
}

// Each helper runs inside EXPECT_DEATH with its own line table; a caret index of -1 must abort in
// get_location_within_string.
void negative_index()
{
  test_line_table table;
  preproc_reader *r = cpp_new_reader(LANG_XELC17, nullptr, &table.set, nullptr);
  source_file_cache cache;
  location_t loc;
  get_location_within_string(r, cache, nullptr, 1, CPP_STRING, -1, 0, 0, &loc);
}

void no_reader()
{
  test_line_table table;
  source_file_cache cache;
  substring_ranges ranges;
  // A null reader must abort.
  get_substring_ranges_for_loc(nullptr, cache, nullptr, 1, CPP_STRING, ranges);
}

void short_concatenation()
{
  test_line_table table;
  string_concat_db db;
  location_t one = 5;
  // Recording a concatenation of a single literal must abort.
  db.record_string_concatenation(1, &one);
}

TEST(StringLocationsDeathTest, CallersMistakes)
{
  EXPECT_DEATH(negative_index(), "get_location_within_string");
  EXPECT_DEATH(no_reader(), "get_substring_ranges_for_loc");
  EXPECT_DEATH(short_concatenation(), "record_string_concatenation");
}

}  // namespace
