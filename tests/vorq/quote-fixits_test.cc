/*
 * Checks how insertion, removal and replacement hints on a rich location are drawn as correction
 * rows under a quoted source line, and how hints whose printed text runs into the next hint are
 * merged into one correction. Most tests map a source text through the quote_test fixture, build a
 * rich_location on it, add hints, and compare the whole output of quote() with rows made by
 * join_rows. Each quoted source row starts with one space, so a character at column N lands N
 * characters in. Lower-level tests feed hints one by one to row_corrections, or measure a single
 * hint, and check its byte range, display-column range, printed columns and text.
 */
#include "vorq/quote-fixits.h"

#include <cstring>
#include <functional>
#include <string>

#include "support/quote-fixture.h"
#include "util/alloc.h"

using quoting::column_range;
using quoting::correction;
using quoting::row_corrections;

namespace {

// Columns count from 1: "foo" is 1 to 3, "=" is 5, "bar" 7 to 9, "." 10, "field" 11 to 15 and ";"
// 16, the last character before the newline.
const char *const foo_line = "foo = bar.field;\n";
// Here "(" is column 12, ")" is 18, "ptr" starts at 19, "field" ends at 28 and ";" is 29; the cast
// tests hang their hints on these columns.
const char *const cast_line = "  foo *f = (foo *)ptr->field;\n";
// The same text without its newline, used to build the expected first row.
const char *const cast_source = "  foo *f = (foo *)ptr->field;";

class QuoteFixits : public quote_test {};

// Runs every TEST_P of this fixture twice, with the parameter 0 and then 5, against the same
// expected output.
INSTANTIATE_TEST_SUITE_P(RangeBits, QuoteFixits, ::testing::Values(0u, 5u));

TEST_P(QuoteFixits, CorrectionsUnderTheLine)
{
  map_source("t.c", foo_line);
  // Each case names itself for the trace, sets the primary location, adds hints through add, and
  // gives the rows expected under the source row, caret row included.
  struct Case {
    const char *what;
    location_t primary;
    std::function<void(rich_location &)> add;
    std::string want;
  };
  // In the past-the-end cases the range runs to column 47 of a 16-column line: the underline stops
  // at the text (a caret and nine tildes for 7 to 16) and is padded with 31 spaces for 17 to 47,
  // while a removal still prints 47 - 7 + 1 = 41 dashes.
  const Case cases[] = {
      {"insertion at the caret", at(1, 7), [&](rich_location &r) { r.add_insertion_before("&"); },
       join_rows({"       ^", "       &"})},
      {"insertion after the range", span(1, 1, 3, 1),
       [&](rich_location &r) { r.add_insertion_after("[0]"); }, join_rows({" ^~~", "    [0]"})},
      {"a removal always gets dashes", span(1, 10, 15, 10),
       [&](rich_location &r) { r.add_removal(); },
       join_rows({"          ^~~~~~", "          ------"})},
      {"replacement of the underlined range: the text alone", span(1, 11, 15, 11),
       [&](rich_location &r) { r.add_replacement("m_field"); },
       join_rows({"           ^~~~~", "           m_field"})},
      {"replacement elsewhere: dashes, then the text", at(1, 5),
       [&](rich_location &r) { r.add_replacement(span(1, 11, 15, 11), "m_field"); },
       join_rows({"     ^", "           -----", "           m_field"})},
      {"replacement of a second underlined range", at(1, 5),
       [&](rich_location &r) {
         // Giving the replaced range its own caret-less underline means the replacement shows as
         // its text alone, with no dash row, just as when it replaces the primary range.
         r.append_range(span(1, 11, 15, 11), RANGE_NO_CARET);
         r.add_replacement(span(1, 11, 15, 11), "m_field");
       },
       join_rows({"     ^     ~~~~~", "           m_field"})},
      {"insertion at a range past the end", span(1, 7, 47, 7),
       [&](rich_location &r) { r.add_insertion_before("test"); },
       join_rows({"       ^~~~~~~~~~" + std::string(31, ' '), "       test"})},
      {"removal of a range past the end", span(1, 7, 47, 7),
       [&](rich_location &r) { r.add_removal(); },
       join_rows({"       ^~~~~~~~~~" + std::string(31, ' '), "       " + std::string(41, '-')})},
      {"replacement of a range past the end", span(1, 7, 47, 7),
       [&](rich_location &r) { r.add_replacement("test"); },
       join_rows({"       ^~~~~~~~~~" + std::string(31, ' '), "       test"})},
      {"nineteen insertions at one place are one", at(1, 5),
       [&](rich_location &r) {
         // Nineteen insertions at the same column come out as one run of nineteen letters on a
         // single row.
         for (int i = 0; i < 19; i++)
           r.add_insertion_before("a");
       },
       join_rows({"     ^", "     " + std::string(19, 'a')})},
      {"nineteen insertions apart share a row", at(1, 5),
       [&](rich_location &r) {
         // Columns 1, 3, ..., 37 leave a blank column between neighbours, so the nineteen
         // insertions stay separate yet all fit on one row.
         for (int i = 0; i < 19; i++)
           r.add_insertion_before(at(1, 1 + 2 * i), "a");
       },
       join_rows({"     ^", " a a a a a a a a a a a a a a a a a a a"})},
      {"an empty insertion prints no row", at(1, 5),
       [&](rich_location &r) { r.add_insertion_before(""); }, join_rows({"     ^"})},
  };
  for (const Case &c : cases) {
    // Names the failing case in any assertion message from this iteration.
    SCOPED_TRACE(c.what);
    rich_location richloc(lines(), c.primary);
    c.add(richloc);
    // A hint refused as impossible would change the rows for another reason, so the case stops
    // here instead of comparing output.
    ASSERT_FALSE(richloc.seen_impossible_fixit_p());
    // The source row is printed with its one-space indent before the caret and correction rows.
    EXPECT_EQ(quote(richloc), " foo = bar.field;\n" + c.want);
  }
}

// With PREFIX_EVERY_LINE the prefix starts the source, caret and dash rows alike.
TEST_P(QuoteFixits, EveryRowTakesThePrinterPrefix)
{
  map_source("t.c", foo_line);
  rich_location richloc(lines(), span(1, 10, 15, 10));
  richloc.add_removal();
  pp_printer pp;
  pp.m_prefix_rule = PREFIX_EVERY_LINE;
  // The prefix is handed over as a freshly allocated copy of the string.
  pp_replace_prefix(&pp, strdup_or_die("TEST PREFIX:"));
  // Calls the quoting routine directly with this printer, so the text is read back from pp instead
  // of through quote().
  quote_source_lines(context(), &richloc, kind_error, &pp, nullptr);
  EXPECT_STREQ(pp_formatted_text(&pp),
               join_rows({"TEST PREFIX: foo = bar.field;", "TEST PREFIX:          ^~~~~~",
                          "TEST PREFIX:          ------"})
                   .c_str());
}

TEST_P(QuoteFixits, TouchingCorrectionsAreConsolidated)
{
  map_source("t.c", cast_line);
  struct Case {
    const char *what;
    std::function<void(rich_location &)> add;
    std::string want;
  };
  // In each case that merges, a later hint starts inside the columns printed by the text before
  // it: "const_cast<" prints over 12 to 22, covering the ")" at 18. "CAST (" prints over 12 to 17
  // and "CST (" over 12 to 16, both stopping before 18, so those hints stay apart and their dashes
  // and texts stagger over three rows.
  const Case cases[] = {
      {"const_cast",
       [&](rich_location &r) {
         // Merged, the three hints replace columns 12 to 28 (17 dashes) with one text that keeps
         // the source between them: "const_cast<", "foo *", "> (", "ptr->field", ")".
         r.add_replacement(at(1, 12), "const_cast<");
         r.add_replacement(at(1, 18), "> (");
         r.add_insertion_before(at(1, 29), ")");
       },
       join_rows({"            -----------------", "            const_cast<foo *> (ptr->field)"})},
      {"shown forms that do not touch",
       [&](rich_location &r) {
         r.add_replacement(at(1, 12), "CAST (");
         r.add_replacement(at(1, 18), ") (");
         r.add_insertion_before(at(1, 29), ")");
       },
       join_rows({"            -", "            CAST (-", "                  ) (        )"})},
      {"a shorter first text",
       [&](rich_location &r) {
         r.add_replacement(at(1, 12), "CST (");
         r.add_replacement(at(1, 18), ") (");
         r.add_insertion_before(at(1, 29), ")");
       },
       join_rows({"            -", "            CST ( -", "                  ) (        )"})},
      {"insertion then removal of the cast",
       [&](rich_location &r) {
         // "(bar *)" prints over exactly 12 to 18, the range being removed, so insertion and
         // removal become one dash run with the new text.
         r.add_insertion_before(at(1, 12), "(bar *)");
         r.add_removal(span(1, 12, 18, 12));
       },
       join_rows({"            -------", "            (bar *)"})},
      {"insertion then removal of the operand",
       [&](rich_location &r) {
         // "(longer *)" prints over 12 to 21, reaching into the removal of 19 to 28; the merged
         // text keeps the untouched source "(foo *)" between them.
         r.add_insertion_before(at(1, 12), "(longer *)");
         r.add_removal(span(1, 19, 28, 19));
       },
       join_rows({"            -----------------", "            (longer *)(foo *)"})},
      {"two insertions joined over the text between",
       [&](rich_location &r) {
         // The first text prints over 12 to 31, covering column 19, so the second insertion joins
         // it; the source "(foo *)" between them is repeated in the text and dashed over 12 to 18.
         r.add_insertion_before(at(1, 12), "LONGER THAN THE CAST");
         r.add_insertion_before(at(1, 19), "TEST");
       },
       join_rows({"            -------", "            LONGER THAN THE CAST(foo *)TEST"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case underlines "ptr->field", columns 19 to 28, with the caret at 19.
    rich_location richloc(lines(), span(1, 19, 28, 19));
    c.add(richloc);
    // Output is the indented source row, the caret row (19 spaces, a caret and nine tildes), then
    // the case's correction rows.
    EXPECT_EQ(quote(richloc),
              std::string(" ") + cast_source + "\n" + "                   ^~~~~~~~~~\n" + c.want);
  }
}

// The correction as the row holds it after each hint.
struct correction_state {
  // Affected byte columns, affected display columns, and the display columns the text is printed
  // over; all inclusive, an empty affected range ending one before its start.
  column_range bytes, columns, printed;
  const char *text;
};

// Compares each part of a correction with the expected state; on a mismatch the actual start and
// finish are streamed after the failure.
void expect_correction(correction *c, const correction_state &want)
{
  EXPECT_EQ(c->m_affected_bytes, want.bytes)
      << c->m_affected_bytes.start << "," << c->m_affected_bytes.finish;
  EXPECT_EQ(c->m_affected_columns, want.columns)
      << c->m_affected_columns.start << "," << c->m_affected_columns.finish;
  EXPECT_EQ(c->m_printed_columns, want.printed)
      << c->m_printed_columns.start << "," << c->m_printed_columns.finish;
  // The text is compared over byte_length bytes, not up to a terminator.
  EXPECT_EQ(std::string(c->text(), c->byte_length()), want.text);
}

TEST_P(QuoteFixits, ConsolidationStepByStep)
{
  struct Case {
    const char *what;
    const char *line;
    int starts[3];  // byte columns of "(" and ")", and the end of the operand
    // The single correction expected after the first, second and third hint have been added.
    correction_state steps[3];
    const char *want_rows;
  };
  // In the wide case the emoji takes four bytes and two display columns and π two bytes and one
  // column, so "(" is byte 14 but column 12, ")" byte 22 but column 18, and ";" byte 35 but column
  // 30; the final text is 31 columns wide and prints over 12 to 12 + 31 - 1 = 42.
  const Case cases[] = {
      {"ascii",
       cast_line,
       {12, 18, 29},
       {{{12, 12}, {12, 12}, {12, 22}, "const_cast<"},
        {{12, 18}, {12, 18}, {12, 30}, "const_cast<foo *> ("},
        {{12, 28}, {12, 28}, {12, 41}, "const_cast<foo *> (ptr->field)"}},
       "            -----------------\n            const_cast<foo *> (ptr->field)\n"},
      {"wide characters",
       "  f😂 *f = (f😂 *)ptr->fieldπ;\n",
       {14, 22, 35},
       {{{14, 14}, {12, 12}, {12, 22}, "const_cast<"},
        {{14, 22}, {12, 18}, {12, 30}, "const_cast<f😂 *> ("},
        {{14, 34}, {12, 29}, {12, 42}, "const_cast<f😂 *> (ptr->fieldπ)"}},
       "            ------------------\n            const_cast<f😂 *> (ptr->fieldπ)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case maps its own file name, so the two cases read from different files.
    const char *file = map_source(std::string(c.what) + ".c", c.line);
    rich_location richloc(lines(), at(1, c.starts[0]));
    richloc.add_replacement(at(1, c.starts[0]), "const_cast<");
    richloc.add_replacement(at(1, c.starts[1]), "> (");
    richloc.add_insertion_before(at(1, c.starts[2]), ")");
    // The rich location keeps the three hints apart; the merging is left to row_corrections below.
    ASSERT_EQ(richloc.get_num_fixit_hints(), 3);

    source_display_policy policy = make_policy(*context(), richloc);
    row_corrections row(*get_file_cache(context()), policy, file, 1);
    for (int i = 0; i < 3; i++) {
      row.add_hint(richloc.get_fixit_hint(i));
      // After each added hint the row still holds one correction, so every hint is merged as it
      // arrives and not only at the end.
      ASSERT_EQ(row.num_corrections(), 1u);
      expect_correction(row.get_correction(0), c.steps[i]);
    }
    std::string quoted = quote(richloc);
    // Only the last rows, the dashes and the merged text, are compared; the source and caret rows
    // before them are left out of this check.
    EXPECT_EQ(quoted.substr(quoted.size() - strlen(c.want_rows)), c.want_rows);
  }
}

TEST_P(QuoteFixits, WideCharacterHintsMeasureByDisplayColumns)
{
  const char *file = map_source("t.c", "  f😂 *f = (f😂 *)ptr->fieldπ;\n");
  rich_location richloc(lines(), at(1, 14));
  richloc.add_replacement(at(1, 14), "const_cast<");
  richloc.add_replacement(at(1, 22), "> (");
  richloc.add_insertion_before(at(1, 35), ")");
  source_display_policy policy = make_policy(*context(), richloc);
  source_file_cache &cache = *get_file_cache(context());
  // Each hint is measured alone, without merging: the insertion of ")" before byte 35 affects the
  // empty range {35, 34}, which is {30, 29} in display columns, yet prints over one column at 30;
  // "> (" replaces byte 22, column 18, and prints over 18 to 20.
  const column_range want_bytes[] = {{14, 14}, {22, 22}, {35, 34}};
  const column_range want_columns[] = {{12, 12}, {18, 18}, {30, 29}};
  const column_range want_printed[] = {{12, 22}, {18, 20}, {30, 30}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const fixit_hint *hint = richloc.get_fixit_hint(i);
    EXPECT_EQ(quoting::get_affected_range(cache, policy, hint, quoting::CU_BYTES), want_bytes[i]);
    EXPECT_EQ(quoting::get_affected_range(cache, policy, hint, quoting::CU_DISPLAY_COLS),
              want_columns[i]);
    EXPECT_EQ(quoting::get_printed_columns(cache, policy, hint), want_printed[i]);
  }
  (void)file;
}

TEST_P(QuoteFixits, BracesAroundAnInitialiser)
{
  map_source("t.c", "int a5[][0][0] = { 1, 2 };\n");
  {
    // The two one-character insertions at 21 and 23 are a blank column apart, so they print as "}
    // {" on one row with no dash row.
    rich_location richloc(lines(), at(1, 21));
    richloc.add_insertion_before(at(1, 21), "}");
    richloc.add_insertion_before(at(1, 23), "{");
    EXPECT_EQ(quote(richloc), join_rows({" int a5[][0][0] = { 1, 2 };", "                     ^",
                                         "                     } {"}));
  }
  // The caret is on the "1" at column 20.
  rich_location richloc(lines(), at(1, 20));
  // Each merged text reaches the next insertion's column, so all eight insertions at 20, 21, 23
  // and 25 merge: dashes over 20 to 24 and one text with the source "1", ", " and "2 " between
  // braces. An insertion at 25 affects nothing, so the "}" at 25 is not dashed; the "{" at column
  // 1 stays apart, on the dash row.
  const std::pair<int, const char *> inserts[] = {{20, "{{"}, {21, "}}"}, {23, "{"},
                                                  {21, "}"},  {23, "{{"}, {25, "}"},
                                                  {21, "}"},  {1, "{"},   {25, "}"}};
  for (auto [column, text] : inserts)
    richloc.add_insertion_before(at(1, column), text);
  EXPECT_EQ(quote(richloc),
            join_rows({" int a5[][0][0] = { 1, 2 };", "                    ^",
                       " {                  -----", "                    {{1}}}}, {{{2 }}"}));
}

TEST_P(QuoteFixits, WholeLineInsertions)
{
  map_source("t.c", "switch (c) {\n      x = a;\n    case 'b':\n      x = b;\n    }\n");
  rich_location richloc(lines(), span(3, 5, 13, 5));
  richloc.add_insertion_before(at(3, 1), "      break;\n");
  EXPECT_EQ(quote(richloc),
            join_rows({"       x = a;", "+      break;", "     case 'b':", "     ^~~~~~~~~"}));
  // With the number margin, the inserted row shows "+++" where a number would go, and a minimum
  // margin width of 6 pads numbers to "    2 |".
  options().m_show_line_numbers = true;
  options().m_min_margin_width = 6;
  EXPECT_EQ(quote(richloc), join_rows({"    2 |       x = a;", "  +++ |+      break;",
                                       "    3 |     case 'b':", "      |     ^~~~~~~~~"}));
}

TEST_P(QuoteFixits, InsertedFirstLine)
{
  const char *file = map_source("t.c", "test (int ch)\n{\n putchar (ch);\n}\n");
  rich_location richloc(lines(), span(3, 2, 8, 2));
  richloc.add_insertion_before(at(1, 1), "#include <stdio.h>\n");
  // Without line numbers: two spans, each under its heading.
  context()->m_print_column = true;
  // show_on_context prints a "file:line:column:" heading before each span; the column appears
  // because m_print_column is set.
  EXPECT_EQ(show_on_context(richloc),
            std::string(file) + ":1:1:\n" + join_rows({"+#include <stdio.h>", " test (int ch)"}) +
                file + ":3:2:\n" + join_rows({"  putchar (ch);", "  ^~~~~~~"}));
  options().m_show_line_numbers = true;
  options().m_min_margin_width = 6;
  EXPECT_EQ(quote(richloc), join_rows({"  +++ |+#include <stdio.h>", "    1 | test (int ch)",
                                       "    2 | {", "    3 |  putchar (ch);", "      |  ^~~~~~~"}));
}

TEST(ColumnRange, EmptyRangeIsOnlyJustBeforeItsStart)
{
  // An empty range has its finish exactly one before its start; a finish further back, as (5, 3),
  // ends the process with a message naming column_range.
  EXPECT_EQ(column_range(5, 4), column_range(5, 4));
  EXPECT_EQ(column_range(5, 5).finish, 5);
  EXPECT_DEATH(column_range(5, 3), "in column_range");
}

TEST(Correction, AppendedTextExtendsTheTextAndItsWidth)
{
  source_display_policy policy(8, 1, cpp_wcwidth, plain_print_char);
  // Affected columns {3, 4} are not empty, so this is no insertion; the three-byte text prints
  // over columns 3 to 5.
  correction c(column_range(3, 4), column_range(3, 4), column_range(3, 5), "abc", 3, policy);
  EXPECT_EQ(c.m_display_cols, 3);
  EXPECT_FALSE(c.insertion_p());
  // Appends five bytes; the width is checked only after compute_display_cols has been called, and
  // comes to 3 for "abc" plus 4 for the appended text.
  c.append("d\xe7\x95\x8cg", 5);
  c.compute_display_cols();
  EXPECT_EQ(std::string(c.text(), c.byte_length()), "abcd\xe7\x95\x8cg");
  EXPECT_EQ(c.m_display_cols, 7);  // the CJK character is two columns wide
}

TEST(Correction, EmptyTextStillHasStorageToPrint)
{
  source_display_policy policy(8, 1, cpp_wcwidth, plain_print_char);
  // An empty affected range {3, 2} makes this an insertion; even with no text bytes, text() is not
  // null.
  correction c(column_range(3, 2), column_range(3, 2), column_range(3, 2), "", 0, policy);
  EXPECT_TRUE(c.insertion_p());
  EXPECT_NE(c.text(), nullptr);
  EXPECT_EQ(c.byte_length(), 0u);
  EXPECT_EQ(c.m_display_cols, 0);
}

}  // namespace
