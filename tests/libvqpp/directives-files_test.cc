/*
 * Tests the directives that deal with files and positions: #line, line markers, #include,
 * #include_next and #import. parse_line_number is tested on its own. LineDirectives runs each text
 * as a new main file "t.c" on one shared line table and renders every token as spelling@file:line,
 * with the report lines resolved through placed. IncludeDirectives writes real files into the
 * test's working folder and opens main.c as the primary file. A fresh reader per case keeps one
 * shared line table, and static pointers let the free-function hooks fill this test's vectors;
 * SetUp sets them and TearDown clears them.
 */
#include "directives-files.h"

#include "directives.h"
#include "files.h"
#include "lex-fixture.h"
#include "support/fixture.h"
#include "token-stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Indexed directly by a report's level, so the order must follow the level values; the first two
// levels both print as warning.
const char *const level_names[] = {"warning", "warning", "pedwarn", "error",
                                   "ice",     "note",    "fatal"};

// Where a location is, ranges and ad-hoc data set aside.
expanded_location placed(const line_map_set *set, location_t loc)
{
  // A location can carry a range or ad-hoc data; get_start reduces it to a plain start location,
  // which is what the map lookup needs.
  loc = get_start(set, loc);
  const line_map *map = linemap_find_map(set, loc);
  return map ? linemap_expand_location(set, map, loc) : expanded_location{};
}

TEST(LineNumbers, DigitsSeparatorsAndWrapping)
{
  struct Case {
    const char *text;
    bool failed;
    uint32_t value;
    bool wrapped;
  };
  // Each case gives the text, whether parsing fails, and on success the value and whether it
  // wrapped. Values wrap modulo 2^32: 4294967296 gives 0 and 4294967300 gives 4, and 99999999999
  // minus 23 times 4294967296 leaves 1215752191. The empty text parses as 0, and a trailing
  // separator, a hex prefix or a sign fails.
  const Case cases[] = {
      {"", false, 0, false},
      {"0", false, 0, false},
      {"1'000", false, 1000, false},
      {"2147483647", false, 2147483647u, false},
      {"4294967295", false, 4294967295u, false},
      {"4294967296", false, 0, true},
      {"4294967300", false, 4, true},
      {"99999999999", false, 1215752191u, true},
      {"12a", true, 0, false},
      {"0x10", true, 0, false},
      {"1'", true, 0, false},
      {"-1", true, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start out opposite to what the case expects, so an output the call never writes
    // fails the check.
    uint32_t value = 12345;
    bool wrapped = !c.wrapped;
    bool failed = parse_line_number(reinterpret_cast<const unsigned char *>(c.text), strlen(c.text),
                                    &value, &wrapped);
    EXPECT_EQ(failed, c.failed);
    if (!c.failed) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(wrapped, c.wrapped);
    }
  }
}

// #line and line markers in a text read as file "t.c": the tokens that
// reach the stream with where they are, and the reports.
class LineDirectives : public lex_test {
protected:
  // "spelling@file:line" for each token, with "/sN" for a system header of
  // level N, separated by blanks.
  std::string placed_tokens(preproc_reader *r)
  {
    std::string all;
    for (;;) {
      // Tokens are pulled until CPP_EOF; directives are handled inside the lexer and give no
      // tokens of their own.
      const preproc_token *t = _cpp_lex_token(r);
      if (t->type == CPP_EOF)
        return all;
      const ordinary_map *map = linemap_ordinary_map_lookup(&m_table.set, t->src_loc);
      unsigned char text[256];
      // The spelling goes into a 256-byte buffer, and the returned end pointer gives its length.
      unsigned char *end = write_token_spelling(r, t, text, true);
      if (!all.empty())
        all += ' ';
      all += std::string(reinterpret_cast<char *>(text), end - text) + "@" + map->file_name + ":" +
             std::to_string(SOURCE_LINE(map, t->src_loc));
      // Only a nonzero system_header level adds "/sN", so ordinary files show bare file:line.
      if (map->system_header)
        all += "/s" + std::to_string(map->system_header);
    }
  }
  // Each report as "LINE level message", one a line.
  std::string line_reports() const
  {
    std::string all;
    for (const kept_report &k : m_reports)
      all += std::to_string(placed(&m_table.set, k.loc).line) + " " + level_names[k.level] + " " +
             k.message + "\n";
    return all;
  }

  struct Case {
    const char *text;
    const char *tokens;
    const char *reports;
  };
  void check(preproc_lang lang, const Case &c, bool preprocessed = false)
  {
    SCOPED_TRACE(c.text);
    m_reports.clear();
    // Each case's text is a main file of its own on the shared line table.
    m_table.set.include_depth = 0;
    preproc_reader *r = start(lang, c.text, [&](preproc_options *o) {
      o->digit_separators = 1;
      o->preprocessed = preprocessed;
    });
    EXPECT_EQ(placed_tokens(r), c.tokens);
    EXPECT_EQ(line_reports(), c.reports);
  }
};

TEST_F(LineDirectives, LineRenumbersAndRenames)
{
  const Case cases[] = {
      {"a\n#line 10\nb\nc\n", "a@t.c:1 b@t.c:10 c@t.c:11", ""},
      {"#line 7 \"y.c\"\nb\n", "b@y.c:7", ""},
      {"#line 1'000\nb\n", "b@t.c:1000", ""},
      {"#line 0\nb\n", "b@t.c:0", "1 pedwarn line number out of range\n"},
      {"#line 4294967296\nb\n", "b@t.c:0", "1 pedwarn line number out of range\n"},
      {"#line 2147483648\nb\n", "b@t.c:2147483648", "1 pedwarn line number out of range\n"},
      {"#line\nb\n", "b@t.c:2", "1 error unexpected end of file after #line\n"},
      {"#line x\nb\n", "b@t.c:2", "1 error \"x\" after #line is not a positive integer\n"},
      {"#line 0x5\nb\n", "b@t.c:2", "1 error \"0x5\" after #line is not a positive integer\n"},
      {"#line 5 x\nb\n", "b@t.c:2", "1 error \"x\" is not a valid filename\n"},
      {"#line 5 \"n.c\" x\nb\n", "b@n.c:5", "1 pedwarn extra tokens at end of #line directive\n"},
      // The name is the string's value, escapes interpreted.
      {"#line 5 \"d\\\\n.c\"\nb\n", "b@d\\n.c:5", ""},
  };
  for (const Case &c : cases)
    check(LANG_XELC17, c);
}

TEST_F(LineDirectives, TheLargestLineDependsOnTheStandard)
{
  // Under C89 the largest line is 32767, so 32768 gets the pedwarn; under C99 the same number
  // passes.
  check(LANG_STDC89, {"#line 32768\nb\n", "b@t.c:32768", "1 pedwarn line number out of range\n"});
  check(LANG_STDC89, {"#line 32767\nb\n", "b@t.c:32767", ""});
  check(LANG_STDC99, {"#line 32768\nb\n", "b@t.c:32768", ""});
}

// Preprocessed input, where markers are what the line directives are.
TEST_F(LineDirectives, MarkersEnterLeaveAndRename)
{
  // In these cases flag 1 enters a file and flag 2 returns to the includer, "3" gives system level
  // 1 and "3 4" gives level 2. A marker without flags renames the current file. A return to a file
  // that was never entered is ignored with a warning, and numbering goes on as before. A misplaced
  // flag is an error but the marker's number and name still apply, as does an earlier valid 3.
  const Case cases[] = {
      {"# 1 \"a.h\" 1 3 4\nx\n# 3 \"t.c\" 2\ny\n", "x@a.h:1/s2 y@t.c:3", ""},
      {"# 1 \"a.h\" 1 3\nx\n# 2 \"\" 2\ny\n", "x@a.h:1/s1 y@t.c:2", ""},
      {"# 1 \"a.h\" 1\nx\n# 9 \"b.h\"\nz\n", "x@a.h:1 z@b.h:9", ""},
      {"# 20\nx\n", "x@t.c:20", ""},
      {"# 1'0\nx\n", "x@t.c:10", ""},
      {"# 5 \"x.c\" 2\ny\n", "y@t.c:2",
       "1 warning file \"x.c\" linemarker ignored due to incorrect nesting\n"},
      {"# 1 \"a.h\" 1\n# 5 \"x.c\" 2\ny\n", "y@a.h:2",
       "1 warning file \"x.c\" linemarker ignored due to incorrect nesting\n"},
      {"# 1 \"a.h\" 1 1\nx\n", "x@a.h:1", "1 error invalid flag \"1\" in line directive\n"},
      {"# 1 \"a.h\" 4\nx\n", "x@a.h:1", "1 error invalid flag \"4\" in line directive\n"},
      {"# 1 \"a.h\" 3 3\nx\n", "x@a.h:1/s1", "1 error invalid flag \"3\" in line directive\n"},
      // After 4 no flag can follow.
      {"# 1 \"a.h\" 1 3 4 5\nx\n", "x@a.h:1/s2", "1 pedwarn extra tokens at end of ## directive\n"},
      {"# 1 \"a.h\" 2 1\nx\n", "x@t.c:2",
       "1 error invalid flag \"1\" in line directive\n"
       "1 warning file \"a.h\" linemarker ignored due to incorrect nesting\n"},
      {"# 5 x\ny\n", "y@t.c:2", "1 error \"x\" is not a valid filename\n"},
      {"# 5 \"a.h\" x\ny\n", "y@a.h:5", "1 error invalid flag \"x\" in line directive\n"},
  };
  for (const Case &c : cases)
    check(LANG_XELCXX17, c, true);
}

TEST_F(LineDirectives, AnEnteredFileCountsAsIncluded)
{
  // The file entered with flag 1 counts as included; a marker that only renames, with no flag,
  // does not.
  preproc_reader *r = start(LANG_XELC17, "# 1 \"in.h\" 1\nx\n# 2 \"t.c\" 2\n# 1 \"renamed.h\"\n",
                            [](preproc_options *o) { o->preprocessed = 1; });
  EXPECT_EQ(placed_tokens(r), "x@in.h:1");
  EXPECT_TRUE(file_was_included(r, "in.h"));
  EXPECT_FALSE(file_was_included(r, "renamed.h"));
  EXPECT_EQ(line_reports(), "");
}

TEST_F(LineDirectives, AMarkerInSourceIsAnExtension)
{
  // In ordinary source a marker gets a pedwarn but still takes effect, system level included.
  check(LANG_XELC17, {"# 1 \"a.h\" 1 3 4\nx\n", "x@a.h:1/s2",
                      "1 pedwarn style of line directive is a VORQ extension\n"});
}

// The include directives over real files in the test's working folder:
// main.c, with "inc" as the bracket chain.
class IncludeDirectives : public program_test {
protected:
  void SetUp() override
  {
    // The base SetUp runs first; the working folder and work_path used below come from it.
    program_test::SetUp();
    // keep_report and note_include are free functions, so they reach this test's vectors only
    // through these statics.
    kept_reports = &m_reports;
    included = &m_included;
    mkdir(work_path("inc").c_str(), 0755);
    // The name is a heap copy owned by the fixture and freed in TearDown.
    m_inc.name = strdup(work_path("inc").c_str());
    fresh_reader();
  }
  // A new reader for a new main file, on the same line table.
  void fresh_reader()
  {
    if (m_reader)
      cpp_free_reader(m_reader);
    m_table.set.include_depth = 0;
    m_reader = cpp_new_reader(LANG_XELC17, nullptr, &m_table.set, nullptr);
    m_reader->callbacks.report_fn = keep_report;
    m_reader->callbacks.on_include = note_include;
    // m_inc is passed for both chains, so quoted and bracketed names can both find headers in
    // "inc".
    install_search_chains(m_reader, &m_inc, &m_inc, nullptr, false);
    m_reports.clear();
    m_included.clear();
  }
  void TearDown() override
  {
    // The reader is freed before m_inc.name, which the reader was given through the search chain.
    cpp_free_reader(m_reader);
    free(m_inc.name);
    kept_reports = nullptr;
    included = nullptr;
    // Cleared so a later test does not remove a file left named here.
    unlink_on_include = nullptr;
    program_test::TearDown();
  }

  // What the include hook saw, one include a line: directive, name, whether
  // in angle brackets, and the comments in brackets.
  static inline std::vector<std::string> *included;
  // A file the hook removes when it is named the second time.
  static inline const char *unlink_on_include;
  static void note_include(preproc_reader *r, location_t, const unsigned char *directive,
                           const char *name, int angle_brackets, const preproc_token **comments)
  {
    std::string line = std::string(reinterpret_cast<const char *>(directive)) + " " + name + " " +
                       std::to_string(angle_brackets);
    // comments is a null-terminated array; a null array, as opposed to an empty one, is shown as
    // "(none)".
    for (const preproc_token **c = comments; c && *c; c++)
      line += " [" + std::string(reinterpret_cast<const char *>(cpp_token_string_dup(r, *c))) + "]";
    if (!comments)
      line += " (none)";
    included->push_back(line);
    // The file is removed at the second include only: size() is 2 right after the second push, so
    // the first include still opens it.
    if (unlink_on_include && !strcmp(name, unlink_on_include) && included->size() == 2)
      unlink(name);
  }

  std::string write(const std::string &name, const std::string &bytes) const
  {
    write_file(work_path(name), bytes);
    return work_path(name);
  }
  // A name in the working folder without the folder.
  std::string local(const char *path) const
  {
    std::string p = path ? path : "";
    std::string dir = workdir() + "/";
    // The working folder and its '/' are cut off only when the path starts with them; other paths
    // pass through unchanged.
    return p.compare(0, dir.size(), dir) == 0 ? p.substr(dir.size()) : p;
  }
  std::string where(location_t loc) const
  {
    expanded_location at = placed(&m_table.set, loc);
    return local(at.file) + ":" + std::to_string(at.line);
  }
  // Reads main.c holding `text`: "spelling@file:line" for each token.
  std::string read_main(const std::string &text)
  {
    std::string path = write("main.c", text);
    // A primary file that cannot be opened gives "(not opened)" in place of the token list.
    if (!cpp_open_primary_file(m_reader, path.c_str(), false))
      return "(not opened)";
    std::string all;
    for (;;) {
      const preproc_token *t = _cpp_lex_token(m_reader);
      if (t->type == CPP_EOF)
        return all;
      if (!all.empty())
        all += ' ';
      all += reinterpret_cast<const char *>(cpp_token_string_dup(m_reader, t));
      all += "@" + where(t->src_loc);
    }
  }
  // "file:line:col level message" a line.
  std::string reports() const
  {
    std::string all;
    for (const kept_report &k : m_reports) {
      expanded_location at = placed(&m_table.set, k.loc);
      all += local(at.file) + ":" + std::to_string(at.line) + ":" +
             std::to_string(k.column_override ? k.column_override : at.column) + " " +
             level_names[k.level] + " " + k.message + "\n";
    }
    return all;
  }

  test_line_table m_table;
  preproc_reader *m_reader = nullptr;
  search_dir m_inc = {};
  std::vector<kept_report> m_reports;
  std::vector<std::string> m_included;
};

TEST_F(IncludeDirectives, OperandsAndTheirReports)
{
  struct Case {
    const char *text;
    const char *tokens;
    const char *reports;
  };
  // Quoted names find a.h in main.c's folder and bracketed names search inc. A bracketed name that
  // is missing is fatal and ends the reading, so no m token follows. The column is that of the
  // operand, or 9, the line's end, when there is none. A second #import of the same file includes
  // nothing, and "a  b.h" from the macro becomes "a b.h" with one space.
  const Case cases[] = {
      {"#include \"a.h\"\nm\n", "a@a.h:1 m@main.c:2", ""},
      {"#include <b.h>\nm\n", "b@inc/b.h:1 m@main.c:2", ""},
      {"#include <a.h>\n", "", "main.c:1:10 fatal a.h: No such file or directory\n"},
      {"#include R\"(a.h)\"\nm\n", "m@main.c:2",
       "main.c:1:10 error #include expects \"FILENAME\" or <FILENAME>\n"},
      {"#include\nm\n", "m@main.c:2",
       "main.c:1:9 error #include expects \"FILENAME\" or <FILENAME>\n"},
      {"#include \"\"\nm\n", "m@main.c:2", "main.c:1:10 error empty filename in #include\n"},
      {"#include \"a.h\" x\nm\n", "a@a.h:1 m@main.c:2",
       "main.c:1:16 pedwarn extra tokens at end of #include directive\n"},
      {"#include_next \"a.h\"\nm\n", "a@a.h:1 m@main.c:2",
       "main.c:1:2 pedwarn #include_next is a VORQ extension\n"
       "main.c:1:2 warning #include_next in primary source file\n"},
      {"#import \"a.h\"\n#import \"a.h\"\nm\n", "a@a.h:1 m@main.c:3",
       "main.c:1:2 pedwarn #import is a VORQ extension\n"
       "main.c:2:2 pedwarn #import is a VORQ extension\n"},
      // Operands from macros; between angle brackets the tokens are spelled
      // with a space where they had one.
      {"#define Q \"a.h\"\n#include Q\nm\n", "a@a.h:1 m@main.c:3", ""},
      {"#define H <a  b.h>\n#include H\nm\n", "ab@inc/a b.h:1 m@main.c:3", ""},
      {"#define L <b.h\n#include L\nm\n", "b@inc/b.h:1 m@main.c:3",
       "main.c:2:11 error missing terminating > character\n"},
      {"#define N 20\n#define F \"f.c\"\n#line N F\nm\n", "m@f.c:20", ""},
  };
  write("a.h", "a\n");
  write("inc/b.h", "b\n");
  write("inc/a b.h", "ab\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    fresh_reader();
    EXPECT_EQ(read_main(c.text), c.tokens);
    std::string want = c.reports;
    // The expected text is written with the usual wording for ENOENT; it is swapped for the
    // platform's own strerror text before comparing.
    size_t at = want.find("No such file or directory");
    if (at != std::string::npos)
      want.replace(at, strlen("No such file or directory"), strerror(ENOENT));
    EXPECT_EQ(reports(), want);
  }
}

TEST_F(IncludeDirectives, TheHookGetsTheCommentsAfterTheName)
{
  write("a.h", "");
  write("inc/b.h", "");
  // Comments are kept only with drop_comments off; fresh_reader later makes a reader with the
  // default, which gives the hook none.
  m_reader->options.drop_comments = 0;
  read_main("#include \"a.h\" /* one */ // two\n#include <b.h> x /* three */\n");
  EXPECT_EQ(m_included, (std::vector<std::string>{"include a.h 0 [/* one */] [/* two*/]",
                                                  "include b.h 1 [/* three */]"}));
  EXPECT_EQ(reports(), "main.c:2:16 pedwarn extra tokens at end of #include directive\n");

  fresh_reader();
  read_main("#include \"a.h\" /* one */\n#import <b.h>\n");
  EXPECT_EQ(m_included, (std::vector<std::string>{"include a.h 0 (none)", "import b.h 1 (none)"}));
}

TEST_F(IncludeDirectives, AGuardedHeaderIsOpenedOnce)
{
  // The hook removes the header when the second #include names it: opening
  // it again would fail.
  std::string guarded = write("g.h", "#ifndef G_H\n#define G_H\ng\n#endif\n");
  unlink_on_include = guarded.c_str();
  std::string main_text = "#include \"" + guarded + "\"\n#include \"" + guarded + "\"\nm\n";
  // The second #include neither reads the file again nor fails on it, though the hook has removed
  // it by then, so the reader does not reopen the guarded header.
  EXPECT_EQ(read_main(main_text), "g@g.h:3 m@main.c:3");
  EXPECT_EQ(reports(), "");
  EXPECT_EQ(m_included.size(), 2u);

  // The same without a guard is opened again, and is gone.
  fresh_reader();
  std::string plain = write("p.h", "p\n");
  unlink_on_include = plain.c_str();
  main_text = "#include \"" + plain + "\"\n#include \"" + plain + "\"\nm\n";
  EXPECT_EQ(read_main(main_text), "p@p.h:1 m@main.c:3");
  // Without a guard the second #include tries to open the removed file and reports it fatal at the
  // operand's column.
  EXPECT_EQ(reports(), "main.c:2:10 fatal " + plain + ": " + strerror(ENOENT) + "\n");
}

// A preprocessed main file: its first marker names the original file, whose
// map replaces the file's own; a folder marker after it goes to the client.
TEST_F(IncludeDirectives, PreprocessedInputNamesItsOriginalFile)
{
  // Static so that the capture-less lambdas, which can convert to the plain function pointer
  // on_dir_change, can still reach it.
  static std::vector<std::string> folders;
  folders.clear();
  m_reader->options.preprocessed = 1;
  m_reader->callbacks.on_dir_change = [](preproc_reader *, const char *dir) {
    folders.push_back(dir);
  };
  // The second marker's name ends in "//", which marks it as a folder: the client gets it with one
  // slash fewer, and no file map is made for it.
  EXPECT_EQ(read_main("# 1 \"orig.c\"\n# 1 \"/src/dir//\"\n# 7 \"orig.c\"\nx\n"), "x@orig.c:7");
  EXPECT_EQ(folders, std::vector<std::string>{"/src/dir/"});
  // Map 0, the main file's map, carries the original name from the first marker rather than
  // main.c.
  EXPECT_STREQ(LINEMAPS_ORDINARY_MAP_AT(&m_table.set, 0)->file_name, "orig.c");
  EXPECT_EQ(reports(), "");

  // A second marker that is no folder is an ordinary marker.
  fresh_reader();
  m_reader->options.preprocessed = 1;
  m_reader->callbacks.on_dir_change = [](preproc_reader *, const char *dir) {
    folders.push_back(dir);
  };
  folders.clear();
  EXPECT_EQ(read_main("# 1 \"orig.c\"\n# 1 \"a.h\" 1\na\n# 2 \"orig.c\" 2\nx\n"),
            "a@a.h:1 x@orig.c:2");
  EXPECT_EQ(folders, std::vector<std::string>{});
  EXPECT_EQ(reports(), "");

  // Without a marker the file keeps its name from line 1.
  fresh_reader();
  m_reader->options.preprocessed = 1;
  EXPECT_EQ(read_main("x\n"), "x@main.c:1");
}

TEST_F(IncludeDirectives, IncludeDepthIsLimited)
{
  write("r.h", "#include \"r.h\"\nr\n");
  // main.c is at depth 1, so r.h opens at depths 2, 3 and 4 and the include inside the fourth
  // would make depth 5; it is refused, and each of the three open copies gives its r.
  m_reader->options.max_include_depth = 4;
  // main.c is at depth 1, r.h at 2, 3 and 4.
  EXPECT_EQ(read_main("#include \"r.h\"\n"), "r@r.h:2 r@r.h:2 r@r.h:2");
  EXPECT_EQ(reports(), "r.h:1:15 error #include nested depth 4 exceeds maximum of 4 (use "
                       "-fmax-include-depth=DEPTH to increase the maximum)\n");
}

}  // namespace
