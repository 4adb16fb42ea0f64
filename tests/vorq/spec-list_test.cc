/*
 * Tests how the driver's named specs are loaded, dumped, read back from spec files, and how its
 * compiler table is copied, extended and searched. SpecsTest gives each test a reset global spec
 * list, freshly initialized compiler rows and a private temporary directory that `write` fills
 * with spec files for `read_spec_file`. The spec list, compiler table and search paths are
 * process-wide state, so tests reset them or undo their own changes. Fatal parse errors are
 * checked as death tests, which run in a child process and leave the parent's state untouched.
 */
#include "vorq/compiler-table.h"
#include "vorq/spec-list.h"
#include "vorq/driver-paths.h"

#include <gtest/gtest.h>

#include "support/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <algorithm>

namespace {

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// open_memstream collects the dump in a malloc'd buffer; data and size are valid only after fclose
// flushes the stream, and the buffer must be freed after copying it out.
std::string dumped_specs()
{
  char *data = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&data, &size);
  dump_specs(out);
  fclose(out);
  std::string text(data, size);
  free(data);
  return text;
}

std::string spec_text(const char *name)
{
  named_spec *sl = lookup_named_spec(name, (int)strlen(name));
  return sl ? *sl->text_slot : "<none>";
}

class SpecsTest : public ::testing::Test {
protected:
  // The list is reset before builtins or files are loaded, so no earlier test's specs remain;
  // mkdtemp needs the XXXXXX suffix and rewrites dir in place with the created name.
  void SetUp() override
  {
    start_test_diagnostics("vorqxx");
    spec_list().reset();
    init_compilers();
    strcpy(dir, "/tmp/spec-list-testXXXXXX");
    ASSERT_NE(mkdtemp(dir), nullptr);
  }
  void TearDown() override
  {
    // The whole directory goes, with every file `write` put in it, and the list is reset again so
    // later tests start clean.
    std::string cmd = std::string("rm -rf ") + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
    spec_list().reset();
  }
  std::string write(const char *name, const std::string &text)
  {
    std::string path = std::string(dir) + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  char dir[64];
};

// Any change to a builtin spec or to the dump format shows up as a mismatch with the stored golden
// file.
TEST_F(SpecsTest, DumpMatchesGoldenText)
{
  load_builtin_specs();
  EXPECT_EQ(dumped_specs(), read_file(VORQ_SOURCE_DIR "/tests/vorq/data/dumpspecs.golden"));
}

// Reading the dump back keeps every text; only the blanks that start a body
// are skipped by the reader, and those expand to nothing.
TEST_F(SpecsTest, DumpedTextReadsBackUnchanged)
{
  load_builtin_specs();
  std::string path = write("dumped", dumped_specs());
  std::vector<std::pair<std::string, std::string>> before;
  for (named_spec *sl = spec_list().head; sl; sl = sl->next) {
    std::string text = *sl->text_slot;
    // Leading blanks, tabs and newlines are cut, e.g. " -a" becomes "-a"; std::min turns npos for
    // an all-blank text into its size, giving an empty string.
    before.emplace_back(sl->name,
                        text.substr(std::min(text.size(), text.find_first_not_of(" \t\n"))));
  }
  std::string link_before = spec_list().link_command;
  // The third argument is true here; the include test shows that this marks specs read from the
  // file as from_user.
  read_spec_file(path.c_str(), false, true);
  for (const auto &[name, text] : before) {
    EXPECT_EQ(spec_text(name.c_str()), text) << name;
  }
  EXPECT_EQ(spec_list().link_command, link_before);
  // The dump must add no compiler rows, so nothing in it reads as a suffix item.
  EXPECT_EQ(compiler_table().count, builtin_compiler_count);
}

TEST_F(SpecsTest, ReadSpecFileCases)
{
  struct Case {
    const char *what, *file, *name, *expected;
  };
  // "plus without blank replaces" shows that "+" only appends when a blank follows it, and
  // "comments vanish" keeps the blank before "#" in "-a ".
  const Case cases[] = {
      {"plus appends with its blank", "*asm:\n+ -foo\n\n", "asm",
       "%{mbig-endian:-EB} %{mlittle-endian:-EL} %{march=*:-march=%*} "
       "%(asm_cpu_spec)%{mabi=*:-mabi=%*} -foo"},
      {"backslash-newline joins lines", "*mine:\n-a \\\n-b\n\n", "mine", "-a -b"},
      {"CR-LF reads like LF", "*mine:\r\n-a \\\r\n-b\r\n\r\n*other:\r\nx\r\n", "mine", "-a -b"},
      {"lone CR is a newline", "*mine:\r-x\r\r*other:\ry\r", "mine", "-x"},
      {"comments vanish", "# heading\n*mine: -a # note\n\n", "mine", "-a "},
      {"plus without blank replaces", "*cross_compile:\n+1\n", "cross_compile", "+1"},
      {"rename moves the text", "*mine:\nbody\n\n%rename mine yours\n", "yours", "body"},
      {"rename leaves the old name empty", "*mine:\nbody\n\n%rename mine yours\n", "mine", ""},
      {"rename to itself keeps the text", "%rename asm asm\n", "asm",
       "%{mbig-endian:-EB} %{mlittle-endian:-EL} %{march=*:-march=%*} "
       "%(asm_cpu_spec)%{mabi=*:-mabi=%*}"},
      {"blank before the colon is dropped", "*mine \t:x\n", "mine", "x"},
  };
  for (const Case &c : cases) {
    // Each case starts from the builtins again, so a rename or append in one case cannot leak into
    // the next.
    spec_list().reset();
    load_builtin_specs();
    std::string path = write("case", c.file);
    read_spec_file(path.c_str(), false, true);
    EXPECT_EQ(spec_text(c.name), c.expected) << c.what;
  }
}

TEST_F(SpecsTest, IncludeReadsTheNamedFile)
{
  load_builtin_specs();
  std::string inner = write("inner", "*mine:\nfrom inner\n");
  // The missing file is named through %include_noerr, so reading it must not stop the outer file;
  // "*after" proves that parsing went on.
  std::string outer = write("outer", "%include <" + inner + ">\n%include_noerr <" +
                                         std::string(dir) + "/missing>\n*after:\nx\n");
  read_spec_file(outer.c_str(), false, true);
  EXPECT_EQ(spec_text("mine"), "from inner");
  EXPECT_EQ(spec_text("after"), "x");
  EXPECT_TRUE(lookup_named_spec("mine", 4)->from_user);
}

// A file to include is looked up on the startfile list before its bare name.
TEST_F(SpecsTest, IncludeSearchesTheStartfileList)
{
  load_builtin_specs();
  write("listed", "*mine:\nfrom the list\n");
  std::string outer = write("outer", "%include <listed>\n%include_noerr <absent>\n");
  // The trailing slash is given so that the prefix joins directly with the bare name "listed".
  add_search_prefix(&search_paths().startfile_prefixes, (std::string(dir) + "/").c_str(), "VORQ", 1,
                    0, 0);
  read_spec_file(outer.c_str(), false, false);
  // The prefix list is global, so it is emptied before the assertions, which could return early.
  clear_search_list(&search_paths().startfile_prefixes);
  EXPECT_EQ(spec_text("mine"), "from the list");
  // The third argument is false here, so the included spec is not marked from_user.
  EXPECT_FALSE(lookup_named_spec("mine", 4)->from_user);
}

TEST_F(SpecsTest, ItemsWithoutStarBecomeCompilerRows)
{
  load_builtin_specs();
  // The ".nl" item names "@newlang" as its spec, and the item with an empty name before the colon
  // carries the link command.
  std::string path = write("rows", "@newlang:\nbody one\n\n.nl:\n@newlang\n\n:\nlinkit\n");
  read_spec_file(path.c_str(), false, false);
  ASSERT_EQ(compiler_table().count, builtin_compiler_count + 3);
  EXPECT_STREQ(compiler_table().rows[builtin_compiler_count].suffix, "@newlang");
  EXPECT_STREQ(compiler_table().rows[builtin_compiler_count].spec, "body one");
  EXPECT_EQ(compiler_table().rows[builtin_compiler_count].cpp_spec, nullptr);
  EXPECT_STREQ(compiler_table().rows[builtin_compiler_count + 1].spec, "@newlang");
  // A null suffix just past the last row marks the end of the table.
  EXPECT_EQ(compiler_table().rows[compiler_table().count].suffix, nullptr);
  EXPECT_STREQ(spec_list().link_command, "linkit");
}

struct FatalCase {
  const char *what, *file, *message;
  bool main;
};

TEST_F(SpecsTest, MalformedFilesAreFatal)
{
  // Messages are regular expressions: the first is anchored to the whole stderr text, the rest
  // match anywhere. The counts match the text read before the fault, e.g. "%include " is 9
  // characters and "*mine" is 5.
  const FatalCase cases[] = {
      {"name without colon", "*mine\nbody\n",
       "^vorqxx: fatal error: specs file malformed after 5 characters\ncompilation "
       "terminated\\.\n$",
       false},
      {"empty body at end", "*mine:   \n", "specs file malformed after 10 characters", false},
      {"include without brackets", "%include x\n",
       "specs %include syntax malformed after 9 characters", false},
      {"include of a missing file", "%include <no-such-spec-file>\n",
       "cannot read spec file 'no-such-spec-file': No such file or directory", false},
      {"rename with one name", "%rename asm\n",
       "specs %rename syntax malformed after 11 characters", false},
      {"rename of an unknown spec", "%rename nosuch other\n",
       "specs nosuch spec was not found to be renamed", false},
      {"rename onto a defined spec", "%rename asm cpp\n",
       "attempt to rename spec 'asm' to already defined spec 'cpp'", false},
      {"unknown command", "%frob\n", "specs unknown % command after 0 characters", false},
      {"main file reads % lines as items", "%include <x>\n",
       "specs file malformed after 12 characters", true},
  };
  for (const FatalCase &c : cases) {
    std::string path = write("bad", c.file);
    // load_builtin_specs runs inside the child so that "asm" and "cpp" exist for the rename cases.
    EXPECT_EXIT(
        {
          load_builtin_specs();
          read_spec_file(path.c_str(), c.main, true);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

TEST(CompilerTable, BuiltinRows)
{
  // 105 builtin rows, with row 105 kept as the null terminator.
  ASSERT_EQ(builtin_compiler_count, 105);
  EXPECT_EQ(builtin_compilers[105].suffix, nullptr);
  struct Row {
    int index;
    const char *suffix, *spec_start;
    int multi_input, needs_cpp;
  };
  const Row rows[] = {
      {0, ".m", "#Objective-C", 0, 0}, {5, ".cc", "#C++", 0, 0},
      {32, ".go", "#Go", 1, 0},        {38, ".c", "@c", 0, 1},
      {39, "@c", "%{E|M|MM:", 0, 1},   {40, "-", "%{!E:%e-E or -x", 0, 0},
      {50, ".cc", "@c++", 0, 0},       {73, "@c++", "%{E|M|MM:vqcplus -E", 0, 0},
      {98, "@lto", "vqlto ", 1, 0},    {104, "@objc-cpp-output", "%nobjc-cpp-output", 0, 0},
  };
  for (const Row &r : rows) {
    const compiler_entry &e = builtin_compilers[r.index];
    EXPECT_STREQ(e.suffix, r.suffix) << r.index;
    EXPECT_EQ(strncmp(e.spec, r.spec_start, strlen(r.spec_start)), 0) << r.index;
    EXPECT_EQ(e.multi_input, r.multi_input) << r.index;
    EXPECT_EQ(e.needs_cpp, r.needs_cpp) << r.index;
  }
  // Rows 70 to 73 share the default text of the SPEC_CPP builtin row as their preprocessor spec,
  // while row 69 has none.
  for (int i = 70; i < 74; i++) {
    EXPECT_STREQ(builtin_compilers[i].cpp_spec, spec_list().builtin_rows[SPEC_CPP].default_text)
        << i;
  }
  EXPECT_EQ(builtin_compilers[69].cpp_spec, nullptr);
}

TEST(CompilerTable, WorkingCopyGrowsWithZeroedEnd)
{
  // init_compilers rebuilds the working copy from the builtin rows, so it also undoes rows added
  // by earlier tests.
  init_compilers();
  EXPECT_EQ(compiler_table().count, 105);
  // The strings are strdup'd because the table keeps the pointers it is given.
  add_compiler_entry(strdup(".zz"), strdup("@zz"));
  ASSERT_EQ(compiler_table().count, 106);
  EXPECT_STREQ(compiler_table().rows[105].suffix, ".zz");
  EXPECT_EQ(compiler_table().rows[105].multi_input, 0);
  EXPECT_EQ(compiler_table().rows[106].suffix, nullptr);
  init_compilers();
  EXPECT_EQ(compiler_table().count, 105);
}

}  // namespace

namespace {

TEST(FindCompiler, BySuffixAndLanguage)
{
  init_compilers();
  struct Case {
    const char *name, *language;
    // The expected rows show that a suffix whose spec starts with "@" resolves to the row for that
    // language: "x.cc" gives 73 ("@c++"), not 5 or 50, and "x.c" gives 39 ("@c").
    int row;  // index into the table, -1 for none
  };
  const Case cases[] = {
      {"x.cc", nullptr, 73}, {"dir/x.c", nullptr, 39}, {".c", nullptr, -1},
      {"x.o", nullptr, -1},  {"x.ads", nullptr, 13},   {"x.mm", nullptr, 2},
      {"-", nullptr, 40},    {"x.f90", nullptr, 97},   {"x.ii", nullptr, 75},
      {"x.c", "c++", 73},    {"x", "*linker", -1},
  };
  for (const Case &c : cases) {
    compiler_entry *row = find_compiler_for(c.name, strlen(c.name), c.language);
    if (c.row < 0) {
      EXPECT_EQ(row, nullptr) << c.name;
    } else {
      EXPECT_EQ(row, &compiler_table().rows[c.row])
          << c.name << " found " << (row ? row->suffix : "none");
    }
  }
  // With the flag set, "-" for a c++-header input resolves to row 70 instead of exiting; the flag
  // is global, so it is cleared right after.
  compiler_table().preprocess_only_given = true;
  EXPECT_EQ(find_compiler_for("-", 1, "c++-header"), &compiler_table().rows[70]);
  compiler_table().preprocess_only_given = false;
}

TEST(FindCompiler, ErrorsForLanguages)
{
  start_test_diagnostics("vorqxx");
  init_compilers();
  // No Fortran row is installed in the C++ driver: an error, and the input
  // has no compiler.
  testing::internal::CaptureStderr();
  // An unknown language is a plain error, reported on stderr, and the lookup returns null without
  // exiting.
  EXPECT_EQ(find_compiler_for("a.f90", 5, "fortran"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorqxx: error: language fortran not recognized\n");
  // Without preprocess_only_given, reading a precompiled header from "-" is fatal, with exit code
  // 1.
  EXPECT_EXIT(find_compiler_for("-", 1, "c++-header"), ::testing::ExitedWithCode(1),
              "cannot use '-' as input filename for a precompiled header");
}

TEST(FindCompiler, SpecsFileLanguageRows)
{
  init_compilers();
  add_compiler_entry(strdup("@newlang"), strdup("body one"));
  add_compiler_entry(strdup(".nl"), strdup("@newlang"));
  // ".nl" finds its own row, whose "@newlang" spec leads on to the row holding "body one".
  compiler_entry *row = find_compiler_for("a.nl", 4, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->spec, "body one");
}

}  // namespace
