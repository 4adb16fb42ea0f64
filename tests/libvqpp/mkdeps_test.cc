/*
 * Tests the dependency writer: make quoting of file names, the make rules written for a reader
 * with dependency output on, the P1689 JSON document, and saving and restoring a dependency list.
 * The rule tests cover wrapping, targets, vpath stripping, and phony and module rules. Two tests
 * check output with outside programs run through popen: python3 parses the JSON and make reads the
 * rules. The Deps fixture makes a reader with deps_mode set and keeps its writer, so targets and
 * dependencies added through m_deps show up in rules().
 */
#include "mkdeps.h"

#include "reader-fixture.h"
#include "support/stream-text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole output of a shell command, and its status.
std::string command_output(const std::string &command, int *status)
{
  // The command runs through the shell with its standard output piped back. pclose returns the
  // wait status, which is 0 only for a normal exit with status 0.
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  // Reads in 4096-byte chunks until fread returns 0 at the end of the output.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  *status = pclose(p);
  return out;
}

class Deps : public reader_test {
protected:
  void SetUp() override
  {
    reader_test::SetUp();
    m_reader = make(LANG_XELC17);
    // Dependency output is switched on before the writer is fetched from the reader.
    m_reader->options.deps_mode = 1;
    m_deps = cpp_dep_writer_of(m_reader);
  }

  std::string rules(unsigned limit)
  {
    // write_make_rules writes with the given column limit, and written_to_stream captures what
    // reaches the FILE as a string; the tests use 0 for output with no wrapping.
    return written_to_stream([&](FILE *f) { write_make_rules(m_reader, f, limit); });
  }
  void add_deps(const std::vector<const char *> &names)
  {
    for (const char *n : names)
      deps_add_dep(m_deps, n);
  }

  preproc_reader *m_reader = nullptr;
  dep_writer *m_deps = nullptr;
};

TEST(MakeQuote, EscapesWhatMakeWouldReadOtherwise)
{
  struct Case {
    const char *name;
    const char *tail;
    const char *want;
  };
  // $ doubles, while blanks and # take a backslash. A run of backslashes doubles only when it ends
  // before a blank: two backslashes before a space become four plus one that escapes the space.
  // The tail is quoted together with the name.
  const Case cases[] = {
      {"my file.h", nullptr, "my\\ file.h"},
      {"a$b", nullptr, "a$$b"},
      {"x#y", nullptr, "x\\#y"},
      {"tab\there", nullptr, "tab\\\there"},
      // Backslashes before a blank are doubled; others stay as they are.
      {"a\\\\ b", nullptr, "a\\\\\\\\\\ b"},
      {"dir\\x", nullptr, "dir\\x"},
      {"end\\", nullptr, "end\\"},
      {"mod", ".c++-module", "mod.c++-module"},
      {"m $", " #", "m\\ $$\\ \\#"},
      {"", nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(make_quote(c.name, c.tail), c.want);
  }
  // The buffer grows for long names and keeps every byte.
  std::string long_name(5000, '$');
  // 5000 dollar signs must come back as 10000 characters.
  EXPECT_EQ(std::string(make_quote(long_name.c_str(), nullptr)), std::string(10000, '$'));
}

TEST_F(Deps, RulesQuoteNamesAndWrapAtTheLimit)
{
  deps_add_default_target(m_deps, "dir/main.c");
  add_deps({"dir/main.c", "my file.h", "a$b", "x#y"});
  // The default target made from dir/main.c is main.o, with the directory and extension gone.
  EXPECT_EQ(rules(0), "main.o: dir/main.c my\\ file.h a$$b x\\#y\n");

  for (int i = 0; i < 30; i++)
    deps_add_dep(m_deps, ("include/header-number-" + std::to_string(i) + ".h").c_str());
  // At limit 72, every line fits in 72 columns, each continuation starts with a space and the next
  // name, and every line but the last ends in a backslash.
  std::string wrapped = rules(72);
  size_t start = 0;
  int lines = 0;
  while (start < wrapped.size()) {
    size_t end = wrapped.find('\n', start);
    std::string line = wrapped.substr(start, end - start);
    EXPECT_LE(line.size(), 72u) << line;
    if (lines) {
      EXPECT_EQ(line.substr(0, 2), " i") << line;
    }
    if (end + 1 < wrapped.size()) {
      EXPECT_EQ(line.back(), '\\') << line;
    }
    lines++;
    start = end + 1;
  }
  EXPECT_GT(lines, 5);
  // A name longer than the limit still goes on a line of its own.
  deps_add_dep(m_deps, std::string(100, 'n').c_str());
  // The 100-character name follows a backslash, a newline and a space, and it ends the output.
  EXPECT_NE(rules(72).find(" \\\n " + std::string(100, 'n') + "\n"), std::string::npos);

  std::string one_line = rules(0);
  EXPECT_EQ(one_line.find('\n'), one_line.size() - 1);
}

TEST_F(Deps, LimitsBelow34ActAs34)
{
  deps_add_target(m_deps, "t.o", true);
  // The name is added twice and written twice, so duplicate dependencies are not merged.
  add_deps({"fifteen-chars.h", "fifteen-chars.h", "x"});
  const char *at_34 = "t.o: fifteen-chars.h \\\n fifteen-chars.h x\n";
  EXPECT_EQ(rules(34), at_34);
  // Limits 20 and 1 give the same text as 34, while 35 lets both long names stay on the first
  // line.
  EXPECT_EQ(rules(20), at_34);
  EXPECT_EQ(rules(1), at_34);
  EXPECT_EQ(rules(35), "t.o: fifteen-chars.h fifteen-chars.h \\\n x\n");
}

TEST_F(Deps, TargetsDefaultTargetAndOrder)
{
  struct Case {
    const char *source;
    const char *want;
  };
  const Case cases[] = {
      {"src/file.cc", "file.o"}, {"noext", "noext.o"}, {"a.b/c", "c.o"}, {"", "-"}};
  for (const Case &c : cases) {
    dep_writer *d = deps_new();
    deps_add_default_target(d, c.source);
    // A second default target is ignored once one target exists, so the count stays 1.
    deps_add_default_target(d, "ignored.c");
    ASSERT_EQ(d->m_targets.m_count, 1u);
    EXPECT_STREQ(d->m_targets.m_items[0], c.want);
    deps_release(d);
  }

  // Quoted a$, quoted b$, unquoted c$: stored c$, b$, a$; c$ is written as given.
  deps_add_target(m_deps, "a$", true);
  deps_add_target(m_deps, "b$", true);
  deps_add_target(m_deps, "c$", false);
  ASSERT_EQ(m_deps->m_targets.m_count, 3u);
  EXPECT_STREQ(m_deps->m_targets.m_items[0], "c$");
  EXPECT_STREQ(m_deps->m_targets.m_items[1], "b$");
  EXPECT_STREQ(m_deps->m_targets.m_items[2], "a$");
  EXPECT_EQ(m_deps->m_quote_mark, 1);
  // A default target after explicit ones adds nothing, and the rule shows the quoted targets with
  // $$ and c$ as given.
  deps_add_default_target(m_deps, "x.c");
  add_deps({"x.c"});
  EXPECT_EQ(rules(0), "c$ b$$ a$$: x.c\n");
}

TEST_F(Deps, VpathAndDotSlashAreStripped)
{
  deps_add_vpath(m_deps, "src:lib/inc");
  deps_add_target(m_deps, "lib/inc/t.o", true);
  // Each colon-separated vpath prefix is stripped only when a slash follows it, and leading runs
  // of ./ with extra slashes go too; src/../x.h, srcx/v.h and the bare src stay as given.
  add_deps({"src/x.h", "src/../x.h", "./y.h", ".//.///z.h", "lib/inc/w.h", "srcx/v.h", "src"});
  EXPECT_EQ(rules(0), "t.o: x.h src/../x.h y.h z.h w.h srcx/v.h src\n");
}

TEST_F(Deps, PhonyRulesForEveryDependencyButTheFirst)
{
  m_reader->options.deps_phony_rules = true;
  deps_add_default_target(m_deps, "main.c");
  add_deps({"main.c", "a.h", "b c.h"});
  // The first dependency gets no phony rule, and every later one gets an empty rule, quoted as in
  // the list.
  EXPECT_EQ(rules(0), "main.o: main.c a.h b\\ c.h\na.h:\nb\\ c.h:\n");
}

TEST_F(Deps, ModuleRules)
{
  m_reader->options.deps_module_rules = true;
  deps_add_target(m_deps, "m.o", true);
  add_deps({"m.cc"});
  deps_add_module_target(m_deps, "M", "gcm/M.cmi", false, true);
  deps_add_module_dep(m_deps, "A");
  deps_add_module_dep(m_deps, "B");
  // The module's compiled file becomes a second target, imports are written with the .c++-module
  // tail, and the compiled file gets an order-only prerequisite on the object.
  EXPECT_EQ(rules(0), "m.o gcm/M.cmi: m.cc\n"
                      "m.o gcm/M.cmi: A.c++-module B.c++-module\n"
                      "M.c++-module: gcm/M.cmi\n"
                      ".PHONY: M.c++-module\n"
                      "gcm/M.cmi:| m.o\n"
                      "CXX_IMPORTS += A.c++-module B.c++-module\n");
  // With JSON output the make rules carry no module information.
  m_reader->options.fdeps_format = 1;
  // With fdeps_format set to 1, only the plain rule remains.
  EXPECT_EQ(rules(0), "m.o: m.cc\n");
}

TEST_F(Deps, NamesWithLineBreaksAreRefused)
{
  deps_add_target(m_deps, "t.o", true);
  add_deps({"main.c", "evil\n\trm -rf x.h", "cr\r.h", "ok.h"});
  // Names with a newline or a carriage return are left out while the names around them stay, and
  // each one left out is reported once as an error.
  EXPECT_EQ(rules(0), "t.o: main.c ok.h\n");
  EXPECT_EQ(messages(), "file name with a line break left out of the dependency rules\n"
                        "file name with a line break left out of the dependency rules\n");
  EXPECT_EQ(m_reports[0].level, LVL_ERROR);
}

TEST(P1689, ExactDocument)
{
  dep_writer *d = deps_new();
  deps_add_output(d, "first.o", true);
  deps_add_output(d, "m.o", true);
  deps_add_output(d, "m.d", false);
  deps_add_module_target(d, "M", "M.cmi", false, true);
  deps_add_module_dep(d, "A");
  deps_add_module_dep(d, "B");
  // The last output added as primary wins: m.o becomes primary-output, and first.o, added as
  // primary earlier, moves to outputs ahead of m.d. is-interface follows the last argument of
  // deps_add_module_target.
  EXPECT_EQ(written_to_stream([&](FILE *f) { write_p1689_json(d, f); }),
            "{\n\"rules\": [\n{\n"
            "\"primary-output\": \"m.o\",\n"
            "\"outputs\": [\n"
            "\"first.o\",\n"
            "\"m.d\"\n"
            "],\n"
            "\"provides\": [\n"
            "{\n"
            "\"logical-name\": \"M\",\n"
            "\"is-interface\": true\n"
            "}\n"
            "],\n"
            "\"requires\": [\n"
            "{\n"
            "\"logical-name\": \"A\"\n"
            "}\n"
            ",\n"
            "{\n"
            "\"logical-name\": \"B\"\n"
            "}\n"
            "]\n"
            "}\n"
            "],\n"
            "\"version\": 0,\n"
            "\"revision\": 0\n"
            "}\n");
  deps_release(d);
}

// Documents whose JSON must read back as the expected value; python3 judges
// all of them in one run.
TEST(P1689, DocumentsReadBackAsExpected)
{
  struct Case {
    const char *what;
    const char *primary;
    std::vector<const char *> outputs;
    const char *module;
    bool exported;
    std::vector<const char *> imports;
    const char *want;  // a python expression
  };
  // In the awkward-paths row, bytes that are not valid UTF-8 must reach the document as JSON
  // escapes, since the script decodes it strictly before parsing.
  const Case cases[] = {
      {"nothing",
       nullptr,
       {},
       nullptr,
       false,
       {},
       "{'rules': [{'requires': []}], 'version': 0, 'revision': 0}"},
      {"module unit",
       "m.o",
       {"m.d"},
       "M",
       false,
       {"A", "B:part"},
       "{'rules': [{'primary-output': 'm.o', 'outputs': ['m.d'], 'provides': [{'logical-name': "
       "'M', 'is-interface': False}], 'requires': [{'logical-name': 'A'}, {'logical-name': "
       "'B:part'}]}], 'version': 0, 'revision': 0}"},
      {"awkward paths",
       "q\"u\\o\tte\x7f.o",
       {"caf\xc3\xa9.d", "bad\xff\xc3.d", "cut\xe2\x82"},
       nullptr,
       false,
       {},
       "{'rules': [{'primary-output': 'q\"u\\\\o\\tte\\x7f.o', 'outputs': ['caf\\xe9.d', "
       "'bad\\udcff\\udcc3.d', 'cut\\udce2\\udc82'], 'requires': []}], 'version': 0, "
       "'revision': 0}"},
  };
  std::string script = "import json,sys\nok=True\n";
  for (const Case &c : cases) {
    dep_writer *d = deps_new();
    if (c.primary)
      deps_add_output(d, c.primary, true);
    for (const char *o : c.outputs)
      deps_add_output(d, o, false);
    if (c.module)
      deps_add_module_target(d, c.module, "x.cmi", false, c.exported);
    for (const char *i : c.imports)
      deps_add_module_dep(d, i);
    std::string doc = written_to_stream([&](FILE *f) { write_p1689_json(d, f); });
    deps_release(d);
    std::string hex;
    // The document is handed to Python as hex, so none of its bytes need quoting inside the
    // script's source.
    for (unsigned char ch : doc) {
      char b[3];
      snprintf(b, sizeof b, "%02x", ch);
      hex += b;
    }
    // The document's bytes must be UTF-8 for a JSON reader to take them.
    script += "d=json.loads(bytes.fromhex('" + hex + "').decode('utf-8'))\n";
    script += "if d!=" + std::string(c.want) + ": ok=False; print('" + c.what + "', d)\n";
  }
  script += "print('ok' if ok else 'differ')\n";
  // The script goes into a unique temporary file made by mkstemp, which is removed once python3
  // has run.
  char path[] = "/tmp/mkdeps-oracle-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()), (ssize_t)script.size());
  close(fd);
  int status;
  std::string out = command_output(std::string("python3 ") + path, &status);
  unlink(path);
  EXPECT_EQ(status, 0);
  // A single ok line means every case matched; a mismatch prints the case's name and the parsed
  // value.
  EXPECT_EQ(out, "ok\n");
}

// make reads the rules back: a catch-all rule prints every prerequisite it
// is asked to make, in order, then the target.
TEST_F(Deps, MakeReadsTheRulesBack)
{
  char dir[] = "/tmp/mkdeps-make-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  m_reader->options.deps_phony_rules = true;
  deps_add_target(m_deps, "out put.o", true);
  const std::vector<const char *> names = {"main.c",  "my file.h", "a$b",           "x#y",
                                           "dir/k.h", "tab\tx.h",  "back\\slash.h", "two\\\\ bs.h"};
  add_deps(names);
  for (int i = 0; i < 20; i++)
    deps_add_dep(m_deps, ("long/path/to/some/header/file-" + std::to_string(i) + ".h").c_str());
  std::string rules_text = rules(72);
  std::string rules_path = std::string(dir) + "/rules.mk";
  std::string print_path = std::string(dir) + "/print.mk";
  FILE *f = fopen(rules_path.c_str(), "w");
  fputs(rules_text.c_str(), f);
  fclose(f);
  f = fopen(print_path.c_str(), "w");
  // print.mk holds a double-colon catch-all pattern rule that prints each target make builds.
  // rules.mk is read first, so its first target, out put.o, is the goal.
  fputs("%::\n\t@printf '%s\\n' '$@'\n", f);
  fclose(f);
  int status;
  std::string out = command_output(
      "cd " + std::string(dir) + " && make -s -f rules.mk -f print.mk 2>&1", &status);
  std::string want;
  // The expected output is every stored dependency in order, then the target.
  for (size_t i = 0; i < m_deps->m_deps.m_count; i++)
    want += std::string(m_deps->m_deps.m_items[i]) + "\n";
  want += "out put.o\n";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, want);
  unlink(rules_path.c_str());
  unlink(print_path.c_str());
  rmdir(dir);
}

class SavedDeps : public Deps {
protected:
  // A saved list in a file, with the stream at its start.
  FILE *saved(const std::string &bytes)
  {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
  }
  // The damaged-data cases build saved lists as a size_t count followed by a size_t length and the
  // bytes of each name, all in the machine's own byte order.
  static std::string size_bytes(size_t n) { return std::string((const char *)&n, sizeof n); }
};

TEST_F(SavedDeps, RoundTripSkipsTheOwnName)
{
  add_deps({"main.c", "a.h", "pch.h", "b c.h"});
  FILE *f = tmpfile();
  ASSERT_EQ(deps_save(m_deps, f), 0);
  rewind(f);
  dep_writer *back = deps_new();
  // With an own name given, restore adds the saved names but leaves that one out: pch.h goes, and
  // the other three keep their order.
  EXPECT_EQ(deps_restore(back, f, "pch.h"), 0);
  fclose(f);
  ASSERT_EQ(back->m_deps.m_count, 3u);
  EXPECT_STREQ(back->m_deps.m_items[0], "main.c");
  EXPECT_STREQ(back->m_deps.m_items[1], "a.h");
  EXPECT_STREQ(back->m_deps.m_items[2], "b c.h");
  deps_release(back);

  // Without an own name nothing is added.
  f = tmpfile();
  ASSERT_EQ(deps_save(m_deps, f), 0);
  rewind(f);
  back = deps_new();
  EXPECT_EQ(deps_restore(back, f, nullptr), 0);
  EXPECT_EQ(back->m_deps.m_count, 0u);
  deps_release(back);
  fclose(f);
}

TEST_F(SavedDeps, DamagedDataFailsWithoutReadingPastTheFile)
{
  // A long text whose length reaches past a 512-byte buffer restores whole.
  std::string long_name(3000, 'L');
  struct Case {
    const char *what;
    std::string bytes;
    int want;
    size_t want_count;
  };
  // want_count shows that entries read before a failure stay added: when the second entry is cut
  // short, the first remains.
  const Case cases[] = {
      {"empty stream", "", -1, 0},
      {"short count", "abc", -1, 0},
      {"count beyond the file", size_bytes((size_t)1 << 60), -1, 0},
      {"length that would wrap", size_bytes(1) + size_bytes(SIZE_MAX - 100) + "x", -1, 0},
      {"length past the end", size_bytes(1) + size_bytes(1000) + "short", -1, 0},
      {"too many entries for the file", size_bytes(2) + size_bytes(1) + "a" + "xy", -1, 0},
      {"second entry cut short", size_bytes(2) + size_bytes(1) + "a" + size_bytes(50) + "xy", -1,
       1},
      {"long entry", size_bytes(1) + size_bytes(long_name.size()) + long_name, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FILE *f = saved(c.bytes);
    dep_writer *back = deps_new();
    EXPECT_EQ(deps_restore(back, f, "own"), c.want);
    EXPECT_EQ(back->m_deps.m_count, c.want_count);
    deps_release(back);
    fclose(f);
  }
}

TEST_F(SavedDeps, DamagedDataFromAPipeFailsAtItsEnd)
{
  // No size is known for a pipe: a huge length fails when the data end,
  // without asking for the whole length at once.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The length of 1<<40 claims far more than the few bytes written, and closing the write end
  // gives end of file.
  std::string bytes = size_bytes(1) + size_bytes((size_t)1 << 40) + "only a few bytes";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fds[1]);
  FILE *f = fdopen(fds[0], "r");
  dep_writer *back = deps_new();
  EXPECT_EQ(deps_restore(back, f, "own"), -1);
  EXPECT_EQ(back->m_deps.m_count, 0u);
  deps_release(back);
  fclose(f);
}

TEST(DepsDeathTest, EmptyNameAndSecondModuleTargetAreInternalErrors)
{
  // Each misuse must abort with an internal compiler error naming its function: an empty
  // dependency name, and a second module target on the same writer.
  EXPECT_DEATH(
      {
        dep_writer *d = deps_new();
        deps_add_dep(d, "");
      },
      "internal compiler error: in deps_add_dep");
  EXPECT_DEATH(
      {
        dep_writer *d = deps_new();
        deps_add_module_target(d, "M", "M.cmi", false, false);
        deps_add_module_target(d, "N", "N.cmi", false, false);
      },
      "internal compiler error: in deps_add_module_target");
}

}  // namespace
