/*
 * Tests the edit context, which gathers the fix-it hints of diagnostics and yields the edited text
 * of each file, each column's new place and a unified diff. The EditContext fixture writes small
 * files into the test's folder and enters each into a shared line table, with one line start per
 * line. Its `loc` and `cols` turn a path, line and column into locations, and `record` passes one
 * diagnostic's hints to an edit context. Most tests then run the system `patch` on the generated
 * diff and compare the files on disk with `get_content`. The LineEdits tests drive `line_edits`
 * directly, without files or a line table.
 */
#include "vorq/edit-context.h"

#include "rich-location.h"
#include "support/fixture.h"
#include "support/line-table-fixture.h"
#include "vorq/diagnostic-color.h"
#include "vorq/pretty-print.h"
#include "vorq/source-file-cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// A new text from the edit context, as a string; "<null>" for null.
std::string take(char *text)
{
  // Tests compare results as strings, so a null result becomes a marker that EXPECT_EQ can match.
  if (!text)
    return "<null>";
  std::string s = text;
  // The text belongs to the caller and is released here, so each result must pass through `take`
  // exactly once.
  free(text);
  return s;
}

// The `patch` program, found on PATH.
std::string patch_program()
{
  // An unset PATH falls back to the two usual system folders.
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  size_t begin = 0;
  // The test is `<=` rather than `<` so that the entry after the last colon is also tried. For
  // "/a:/b" the candidates are "/a/patch" (begin 0, end 2) and then "/b/patch" (begin 3, end 5);
  // begin then becomes 6 and the loop ends.
  while (begin <= path.size()) {
    size_t end = path.find(':', begin);
    if (end == std::string::npos)
      end = path.size();
    std::string candidate = path.substr(begin, end - begin) + "/patch";
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    begin = end + 1;
  }
  // An empty string means no `patch` was found, and expect_patch_reproduces asserts against that.
  return "";
}

// Files in the test's folder, each entered into a line table with one line
// start per line (plus any further lines asked for), so that fix-it hints
// can point at any line and column.
class EditContext : public program_test {
public:
  test_line_table t;
  source_file_cache cache;
  // A deque leaves earlier strings in place when it grows, so the `c_str` pointers already handed
  // to line maps stay valid.
  std::deque<std::string> names;  // outlive the line maps that borrow them
  // Keyed by path. Index 0 holds a placeholder 0, so the index of each start equals its line
  // number.
  std::map<std::string, std::vector<location_t>> line_starts;

  // Enters a file; with `bytes` null nothing is written to disk.
  const char *add_file(const std::string &name, const char *bytes, int lines)
  {
    names.push_back(work_path(name));
    const char *path = names.back().c_str();
    if (bytes)
      write_file(path, bytes);
    linemap_add(&t.set, LC_ENTER, 0, path, 1);
    std::vector<location_t> &starts = line_starts[path];
    starts.push_back(0);
    // `lines` may exceed the file's real line count, so locations can name lines that are not in
    // the file. A column hint of 100 covers the longest line used in these tests.
    for (int line = 1; line <= lines; line++)
      starts.push_back(linemap_line_start(&t.set, line, 100));
    // Keeps the columns of the last line out of the next file's map.
    linemap_position_for_column(&t.set, 99);
    return path;
  }
  const char *add_file(const std::string &name, const std::string &bytes)
  {
    // Counts each newline, plus a final line that has none. "int x\n" and "int x" both give 1,
    // "a\nb" gives 2, and an empty string gives 0.
    int lines = 0;
    for (size_t i = 0; i < bytes.size(); i++)
      lines += bytes[i] == '\n' || (i + 1 == bytes.size());
    return add_file(name, bytes.c_str(), lines);
  }

  location_t loc(const char *path, int line, int column)
  {
    // `at` throws for an unknown path or a line that was never entered.
    location_t start = line_starts.at(path).at(line);
    // The map is looked up from the line's start, so the column lands in that file's map even
    // after later files were added.
    return linemap_position_for_line_and_column(&t.set, linemap_ordinary_map_lookup(&t.set, start),
                                                line, column);
  }
  source_extent cols(const char *path, int line, int from, int to)
  {
    // Both ends are inclusive. On "foo = bar.field;", columns 11 to 15 cover "field".
    return {loc(path, line, from), loc(path, line, to)};
  }

  // Reports one diagnostic whose fix-its `add` proposes.
  void record(edit_context &edits, const char *path, int line,
              const std::function<void(rich_location &)> &add)
  {
    // The diagnostic sits at column 1 of the line; its fix-its may point anywhere.
    rich_location richloc(&t.set, loc(path, line, 1));
    add(richloc);
    edits.record_fixits(&richloc);
  }

  // Applies the diff with the real `patch` and checks that the files named
  // then hold exactly the edit context's content.
  void expect_patch_reproduces(edit_context &edits, const std::vector<const char *> &paths)
  {
    // File names are included because `patch` needs them to find the files.
    std::string diff = take(edits.generate_diff(true));
    // The wanted contents are taken from the edit context before `patch` changes anything on disk.
    std::vector<std::string> want;
    for (const char *path : paths)
      want.push_back(take(edits.get_content(path)));
    std::string patch = patch_program();
    ASSERT_NE(patch, "") << "patch is not installed";
    std::string diff_path = work_path("changes.diff");
    write_file(diff_path, diff);
    run_options options;
    // The names in the diff are absolute: strip the leading "/" and apply
    // from the root.
    options.args = {"-s", "-p1", "--no-backup-if-mismatch", "-i", diff_path};
    options.cwd = "/";
    run_result result = run_program(patch, options);
    // If `patch` fails, its output and the diff are shown.
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err << diff;
    for (size_t i = 0; i < paths.size(); i++) {
      EXPECT_EQ(read_file(paths[i]), want[i]) << paths[i] << "\n" << diff;
    }
  }
};

// The edits fall on the middle line. There, column 1 is the first 'f', column 7 is the 'b' of
// "bar", columns 11 to 15 are "field" and column 16 is ';'.
const char before_after[] = "/* before */\nfoo = bar.field;\n/* after */\n";

// One diagnostic's edits of the middle line of a three-line file: the hunk
// of the diff and the edited line.
TEST_F(EditContext, EditsOfOneLine)
{
  struct Case {
    const char *what;
    const char *line2;  // the file's middle line
    std::function<void(EditContext *, const char *, rich_location &)> add;
    const char *want_line2;
  };
  const Case cases[] = {
      {"insertion before column 7", "foo = bar.field;",
       [](EditContext *f, const char *p, rich_location &r) {
         // An insertion before column 7 goes in front of "bar".
         r.add_insertion_before(f->loc(p, 2, 7), "/* inserted */");
       },
       "foo = /* inserted */bar.field;"},
      {"insertion before the semicolon", "foo = bar.field;",
       [](EditContext *f, const char *p, rich_location &r) {
         r.add_insertion_before(f->loc(p, 2, 16), "/* inserted */");
       },
       "foo = bar.field/* inserted */;"},
      {"insertion at the end of the line", "foo = bar.field;",
       [](EditContext *f, const char *p, rich_location &r) {
         // An insertion after column 16 goes after the semicolon, so it ends up at the end of the
         // line.
         r.add_insertion_after(f->loc(p, 2, 16), "/* inserted */");
       },
       "foo = bar.field;/* inserted */"},
      {"longer replacement", "foo = bar.field;",
       [](EditContext *f, const char *p, rich_location &r) {
         r.add_replacement(f->cols(p, 2, 11, 15), "m_field");
       },
       "foo = bar.m_field;"},
      {"shorter replacement", "foo = bar.m_field;",
       [](EditContext *f, const char *p, rich_location &r) {
         // Columns 11 to 17 of "foo = bar.m_field;" cover "m_field".
         r.add_replacement(f->cols(p, 2, 11, 17), "field");
       },
       "foo = bar.field;"},
      {"removal", "foo = bar.m_field;",
       [](EditContext *f, const char *p, rich_location &r) {
         // Columns 10 to 17 cover ".m_field", dot included.
         r.add_removal(f->cols(p, 2, 10, 17));
       },
       "foo = bar;"},
      {"two edits of one diagnostic", "foo = bar.field;",
       [](EditContext *f, const char *p, rich_location &r) {
         r.add_replacement(f->cols(p, 2, 1, 3), "quux");
         // The columns of both edits name the unedited line, even though the first edit makes the
         // line longer: 1 to 3 is "foo" and 7 to 9 is "bar".
         r.add_replacement(f->cols(p, 2, 7, 9), "b");
       },
       "quux = b.field;"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = std::string("/* before */\n") + c.line2 + "\n/* after */\n";
    // Each case gets its own file, so its line map and its contents on disk stay apart from the
    // other cases.
    const char *path = add_file("case" + std::to_string(n++) + ".c", bytes);
    edit_context edits(cache);
    rich_location richloc(&t.set, loc(path, 2, 1));
    c.add(this, path, richloc);
    // Checks that the rich location accepted the hint; otherwise the later checks would test
    // nothing.
    ASSERT_EQ(richloc.get_num_fixit_hints() > 0, true);
    edits.record_fixits(&richloc);
    ASSERT_TRUE(edits.valid_p());
    // Without file names the diff is a single hunk. With three lines of context, the whole
    // three-line file appears in it.
    EXPECT_EQ(take(edits.generate_diff(false)), std::string("@@ -1,3 +1,3 @@\n /* before */\n-") +
                                                    c.line2 + "\n+" + c.want_line2 +
                                                    "\n /* after */\n");
    EXPECT_EQ(take(edits.get_content(path)),
              std::string("/* before */\n") + c.want_line2 + "\n/* after */\n");
    expect_patch_reproduces(edits, {path});
  }
}

TEST_F(EditContext, DiffWithFileNames)
{
  const char *path = add_file("names.c", before_after);
  edit_context edits(cache);
  record(edits, path, 2,
         [&](rich_location &r) { r.add_insertion_before(loc(path, 2, 7), "/* inserted */"); });
  // The old and new names are the same path, so `patch` edits the file in place.
  EXPECT_EQ(take(edits.generate_diff(true)),
            std::string("--- ") + path + "\n+++ " + path +
                "\n@@ -1,3 +1,3 @@\n /* before */\n-foo = bar.field;\n"
                "+foo = /* inserted */bar.field;\n /* after */\n");
}

TEST_F(EditContext, EffectiveColumns)
{
  const char *path = add_file("columns.c", before_after);
  const char *other = add_file("other.c", before_after);
  edit_context edits(cache);
  record(edits, path, 2,
         [&](rich_location &r) { r.add_insertion_before(loc(path, 2, 7), "/* inserted */"); });
  EXPECT_EQ(edits.get_effective_column(path, 2, 6), 6);
  EXPECT_EQ(edits.get_effective_column(path, 2, 7), 21);
  EXPECT_EQ(edits.get_effective_column(path, 2, 16), 30);
  EXPECT_EQ(edits.get_effective_column(path, 1, 7), 7);
  // Other lines and other files keep their columns.
  EXPECT_EQ(edits.get_effective_column(other, 2, 7), 7);

  // A later diagnostic's edit names columns of the unedited line.
  record(edits, path, 2, [&](rich_location &r) { r.add_replacement(cols(path, 2, 11, 15), "x"); });
  EXPECT_EQ(take(edits.get_content(path)),
            "/* before */\nfoo = /* inserted */bar.x;\n/* after */\n");
  // The replacement turns five bytes into one, so column 16 becomes 16 + 14 − 4 = 26.
  EXPECT_EQ(edits.get_effective_column(path, 2, 16), 26);
}

TEST_F(EditContext, InsertedLineBeforeALine)
{
  const char *path =
      add_file("switch.c", "    case 'a':\n      x = a;\n    case 'b':\n      x = b;\n");
  edit_context edits(cache);
  // Text ending in a newline, inserted at column 1, becomes a line of its own. The diff shows only
  // an added line and no changed one.
  record(edits, path, 3,
         [&](rich_location &r) { r.add_insertion_before(loc(path, 3, 1), "      break;\n"); });
  EXPECT_EQ(take(edits.generate_diff(false)), "@@ -1,4 +1,5 @@\n"
                                              "     case 'a':\n"
                                              "       x = a;\n"
                                              "+      break;\n"
                                              "     case 'b':\n"
                                              "       x = b;\n");
  expect_patch_reproduces(edits, {path});
}

TEST_F(EditContext, HunksOfALongFile)
{
  std::string bytes;
  // The file has 1000 lines, so edits far apart fall into separate hunks.
  for (int i = 1; i <= 1000; i++)
    bytes += "line " + std::to_string(i) + "\n";
  const char *path = add_file("long.txt", bytes);
  edit_context edits(cache);
  // Each line is edited by its own diagnostic.
  for (int line : {2, 3, 4, 150, 151, 153})
    record(edits, path, line,
           [&](rich_location &r) { r.add_insertion_before(loc(path, line, 1), "CHANGED: "); });
  record(edits, path, 5,
         [&](rich_location &r) { r.add_insertion_before(loc(path, 5, 1), "INSERTED\n"); });
  ASSERT_TRUE(edits.valid_p());
  EXPECT_EQ(take(edits.generate_diff(false)), "@@ -1,7 +1,8 @@\n"
                                              " line 1\n"
                                              "-line 2\n"
                                              "-line 3\n"
                                              "-line 4\n"
                                              "+CHANGED: line 2\n"
                                              "+CHANGED: line 3\n"
                                              "+CHANGED: line 4\n"
                                              "+INSERTED\n"
                                              " line 5\n"
                                              " line 6\n"
                                              " line 7\n"
                                              "@@ -147,10 +148,10 @@\n"
                                              " line 147\n"
                                              " line 148\n"
                                              " line 149\n"
                                              "-line 150\n"
                                              "-line 151\n"
                                              "+CHANGED: line 150\n"
                                              "+CHANGED: line 151\n"
                                              " line 152\n"
                                              "-line 153\n"
                                              "+CHANGED: line 153\n"
                                              " line 154\n"
                                              " line 155\n"
                                              " line 156\n");
  expect_patch_reproduces(edits, {path});
}

// Edits near the end of a file: the hunk stops at the last line, and a file
// without a final newline keeps having none, which its diff says.
TEST_F(EditContext, EndOfFile)
{
  // This line follows a line without a final newline, both on the old side and on the new side.
  const char *marker = "\\ No newline at end of file\n";
  struct Case {
    const char *what;
    const char *bytes;
    int line;  // "x" at column 5 of it becomes "y"
    std::string want_content;
    std::string want_diff;
  };
  const Case cases[] = {
      {"one line without a newline", "int x", 1, "int y",
       std::string("@@ -1,1 +1,1 @@\n-int x\n") + marker + "+int y\n" + marker},
      {"one line with a newline", "int x\n", 1, "int y\n", "@@ -1,1 +1,1 @@\n-int x\n+int y\n"},
      {"last of three without a newline", "a\nb\nint x", 3, "a\nb\nint y",
       std::string("@@ -1,3 +1,3 @@\n a\n b\n-int x\n") + marker + "+int y\n" + marker},
      {"unedited last line without a newline", "int x\nb", 1, "int y\nb",
       std::string("@@ -1,2 +1,2 @@\n-int x\n+int y\n b\n") + marker},
      {"carriage returns kept", "a\r\nint x\r\n", 2, "a\r\nint y\r\n",
       "@@ -1,2 +1,2 @@\n a\r\n-int x\r\n+int y\r\n"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *path = add_file("end" + std::to_string(n++) + ".c", c.bytes);
    edit_context edits(cache);
    // Column 5 is the 'x' of "int x", the only byte that is replaced.
    record(edits, path, c.line,
           [&](rich_location &r) { r.add_replacement(loc(path, c.line, 5), "y"); });
    ASSERT_TRUE(edits.valid_p());
    EXPECT_EQ(take(edits.get_content(path)), c.want_content);
    EXPECT_EQ(take(edits.generate_diff(false)), c.want_diff);
    expect_patch_reproduces(edits, {path});
  }
}

// Impossible edits invalidate the whole context for good; afterwards neither
// the diff nor any content is given, and later edits are ignored.
TEST_F(EditContext, ImpossibleEditsInvalidateEverything)
{
  const char *good = add_file("good.c", before_after);
  // The file is entered in the line table but never written to disk.
  const char *missing = add_file("missing.c", nullptr, 3);
  // Five lines are entered, but the file holds only one.
  const char *short_file = add_file("short.c", "only line\n", 5);
  typedef std::function<void(rich_location &)> diagnostic;
  struct Case {
    const char *what;
    std::vector<diagnostic> diagnostics;  // each with its own rich location
  };
  const Case cases[] = {
      {"a file that does not exist",
       {[&](rich_location &r) { r.add_insertion_before(loc(missing, 1, 1), "x"); }}},
      {"a line past the end of the file",
       {[&](rich_location &r) { r.add_insertion_before(loc(short_file, 3, 1), "x"); }}},
      {"a range past the end of the line",
       {[&](rich_location &r) { r.add_replacement(cols(short_file, 1, 5, 40), "x"); }}},
      {"a hint the rich location refused", {[&](rich_location &r) {
         r.add_insertion_before(loc(good, 2, 1), "fine");
         // The first hint of this diagnostic is valid, yet the case expects the context to be
         // invalidated all the same.
         r.add_insertion_before(0x60000001, "refused");
       }}},
      {"an edit inside text an earlier edit removed",
       {[&](rich_location &r) { r.add_removal(cols(good, 2, 1, 6)); },
        [&](rich_location &r) { r.add_insertion_before(loc(good, 2, 3), "x"); }}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    edit_context edits(cache);
    // A valid edit comes first, to show that invalidation also discards edits made earlier.
    record(edits, good, 2,
           [&](rich_location &r) { r.add_insertion_before(loc(good, 2, 7), "/* ok */"); });
    ASSERT_TRUE(edits.valid_p());
    for (const diagnostic &d : c.diagnostics)
      record(edits, good, 1, d);
    EXPECT_FALSE(edits.valid_p());
    EXPECT_EQ(take(edits.generate_diff(true)), "<null>");
    EXPECT_EQ(take(edits.get_content(good)), "<null>");
    // Edits recorded after invalidation change nothing.
    record(edits, good, 1, [&](rich_location &r) { r.add_insertion_before(loc(good, 1, 1), "y"); });
    EXPECT_FALSE(edits.valid_p());
    EXPECT_EQ(edits.get_effective_column(good, 1, 1), 1);
  }
}

// Edits of one line made directly, with the columns of the unedited line.
TEST(LineEdits, ApplyAndShiftColumns)
{
  struct Case {
    const char *what;
    // `next` is the column just past the edited range. On "abcdef", 2 and 4 replace "bc".
    int start, next;
    const char *text;
    bool want_ok;
    const char *want_line;
  };
  const Case cases[] = {
      {"insertion", 3, 3, "XY", true, "abXYcdef"},
      {"replacement", 2, 4, "Z", true, "aZdef"},
      {"removal of everything", 1, 7, "", true, ""},
      {"insertion after the last byte", 7, 7, "!", true, "abcdef!"},
      {"next before start", 4, 2, "x", false, "abcdef"},
      {"start past the end", 9, 9, "x", false, "abcdef"},
      {"next past the end", 2, 9, "x", false, "abcdef"},
      {"whole line inserted", 5, 5, "new\n", true, "abcdef"},
      {"a lone newline is not a line", 1, 1, "\n", true, "\nabcdef"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    line_edits edits(1, reinterpret_cast<const unsigned char *>("abcdef"), 6);
    EXPECT_EQ(edits.apply_fixit(c.start, c.next, c.text, int(strlen(c.text))), c.want_ok);
    pp_printer pp(0);
    edits.write_line_content(&pp);
    std::string written = pp_formatted_text(&pp);
    // Applies the same rule as the "whole line inserted" case, so the expected output places such
    // text before the line.
    bool inserted = strlen(c.text) > 1 && c.text[strlen(c.text) - 1] == '\n';
    EXPECT_EQ(written, inserted ? std::string(c.text) + c.want_line : std::string(c.want_line));
    // Column shifts are expected only from accepted edits made within the line.
    EXPECT_EQ(edits.has_column_shifts_p(), c.want_ok && !inserted);
  }
}

// Growing a line many times keeps it whole.
TEST(LineEdits, ManyInsertions)
{
  line_edits edits(1, reinterpret_cast<const unsigned char *>("ab"), 2);
  std::string want = "ab";
  for (int i = 0; i < 200; i++) {
    // Every insertion is made at column 2 of the unedited line. Each one lands after the earlier
    // ones and just before 'b', as the `want.insert` offset 1 + 3i mirrors.
    ASSERT_TRUE(edits.apply_fixit(2, 2, "xyz", 3));
    want.insert(1 + 3 * size_t(i), "xyz");
  }
  pp_printer pp(0);
  edits.write_line_content(&pp);
  EXPECT_EQ(std::string(pp_formatted_text(&pp)), want);
  // 200 insertions of 3 bytes move column 2 to 2 + 600 = 602.
  EXPECT_EQ(edits.get_effective_column(2), 602);
}

// Several files: one section each, in name order, which `patch` applies.
TEST_F(EditContext, SeveralFilesInNameOrder)
{
  const char *zeta = add_file("zeta.c", before_after);
  const char *alpha = add_file("alpha.c", "int a;\nint b;\n");
  const char *unedited = add_file("plain.c", "untouched\n");
  edit_context edits(cache);
  record(edits, zeta, 2, [&](rich_location &r) { r.add_replacement(cols(zeta, 2, 1, 3), "baz"); });
  // Column 5 of "int b;" is the 'b'.
  record(edits, alpha, 2, [&](rich_location &r) { r.add_replacement(loc(alpha, 2, 5), "c"); });
  // Asking for a file's content adds no section for it.
  EXPECT_EQ(take(edits.get_content(unedited)), "untouched\n");
  std::string diff = take(edits.generate_diff(true));
  // The alpha section comes first even though zeta was edited first. Both paths share the test's
  // folder, so the file name decides the order.
  EXPECT_EQ(diff, std::string("--- ") + alpha + "\n+++ " + alpha +
                      "\n@@ -1,2 +1,2 @@\n int a;\n-int b;\n+int c;\n" + "--- " + zeta + "\n+++ " +
                      zeta +
                      "\n@@ -1,3 +1,3 @@\n /* before */\n-foo = bar.field;\n+baz = bar.field;\n"
                      " /* after */\n");
  expect_patch_reproduces(edits, {alpha, zeta});
}

TEST_F(EditContext, NothingEditedGivesAnEmptyDiff)
{
  add_file("quiet.c", before_after);
  edit_context edits(cache);
  // The path is the one just added.
  rich_location richloc(&t.set, loc(names.back().c_str(), 1, 1));
  // A diagnostic with no fix-its leaves the context valid and produces an empty diff.
  edits.record_fixits(&richloc);
  EXPECT_TRUE(edits.valid_p());
  EXPECT_EQ(take(edits.generate_diff(true)), "");
}

// A control character in a file name cannot start a line of its own.
TEST_F(EditContext, FileNamesWithControlCharactersAreEscaped)
{
  // The name holds a newline and a carriage return.
  const char *path = add_file("evil\n+++ b.c\r", "x\n");
  edit_context edits(cache);
  record(edits, path, 1, [&](rich_location &r) { r.add_replacement(loc(path, 1, 1), "y"); });
  // These bytes appear in the diff as \x0a and \x0d, so each header stays on one line.
  std::string escaped = work_path("evil\\x0a+++ b.c\\x0d");
  EXPECT_EQ(take(edits.generate_diff(true)),
            "--- " + escaped + "\n+++ " + escaped + "\n@@ -1,1 +1,1 @@\n-x\n+y\n");
}

TEST_F(EditContext, ColouredDiff)
{
  // Colour is switched on whatever the output is.
  ASSERT_TRUE(colorize_init(COLOUR_ALWAYS));
  const char *path = add_file("colour.c", "a\nb\n");
  edit_context edits(cache);
  record(edits, path, 1, [&](rich_location &r) { r.add_replacement(loc(path, 1, 1), "c"); });
  record(edits, path, 2,
         [&](rich_location &r) { r.add_insertion_before(loc(path, 2, 1), "new\n"); });
  pp_printer pp(0);
  pp.m_show_color = true;
  edits.write_diff(&pp, true);
  // These are the standard terminal codes for bold, cyan, red, green and reset, each followed by
  // erase to end of line.
  std::string on = "\33[01m\33[K", hunk = "\33[36m\33[K", del = "\33[31m\33[K",
              ins = "\33[32m\33[K", off = "\33[m\33[K";
  // The file header is one bold run and the hunk header is cyan. Deleted and inserted lines each
  // take one run of their own colour.
  EXPECT_EQ(std::string(pp_formatted_text(&pp)), on + "--- " + path + "\n+++ " + path + "\n" + off +
                                                     hunk + "@@ -1,2 +1,3 @@\n" + off + del +
                                                     "-a\n" + off + ins + "+c\n+new\n b\n" + off);
}

}  // namespace
