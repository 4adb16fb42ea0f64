/*
 * Tests the file layer at three levels: converting a file's bytes into padded UTF-8 text, opening
 * and reading one file record, and a whole reader that searches folder chains, enters headers and
 * records dependencies, guards, once-only marks and digests. ReadConvertedFile and OpenSourceFile
 * write flat files into the test's working folder, and ReadWholeFileReports works in a temporary
 * folder of its own. FileLayer builds search_dir chains that it frees itself at teardown. Its
 * enter() starts a fresh line before each include, as the lexer would, so depth_and_file() can
 * read the include depth and the current file from the last ordinary map.
 */
#include "files.h"
#include "file-reader-fixture.h"

#include "mkdeps.h"
#include "reader-fixture.h"
#include "support/stream-text.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets a fresh working folder for its files.
class ReadConvertedFile : public program_test
{
protected:
  // Unlike file_reader_test::write this makes no folder first, so NAME must not contain a folder
  // that does not exist yet.
  std::string write(const std::string &name, const std::string &bytes) const
  {
    write_file(work_path(name), bytes);
    return work_path(name);
  }
};
using OpenSourceFile = ReadConvertedFile;

// Copies exactly m_length bytes, so the padding after the text is left out and can be checked on
// its own.
std::string text_of(const converted_file_text &t)
{
  return std::string((const char *)t.m_text, t.m_length);
}

TEST_F(ReadConvertedFile, ReadsAndConverts)
{
  // Each case gives the bytes on disk, the charset they are read as, the UTF-8 text expected and
  // the byte expected right after that text: '\r' for the file ending in CR, '\n' for all the
  // others.
  struct Case { const char *what; std::string bytes; const char *charset; std::string want; char final_byte; };
  const Case cases[] = {
    {"empty file", "", "UTF-8", "", '\n'},
    {"Latin-1 file", "caf\xE9\n", "ISO-8859-1", "caf\xC3\xA9\n", '\n'},
    {"file ending in CR", "a\r\nb\r", "UTF-8", "a\r\nb\r", '\r'},
    {"byte-order mark", "\xEF\xBB\xBFx", "UTF-8", "x", '\n'},
    {"UTF-16 file", std::string("h\0i\0", 4), "UTF-16LE", "hi", '\n'},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string path = write("f", c.bytes);
      converted_file_text t = cpp_read_converted_file(path.c_str(), c.charset);
      ASSERT_NE(t.m_text, nullptr);
      EXPECT_EQ(text_of(t), c.want);
      // The text is followed by its final byte and then 15 zero bytes, which the loop below checks
      // one by one.
      EXPECT_EQ(t.m_text[t.m_length], (unsigned char)c.final_byte);
      for (int i = 1; i < 16; i++) {
        EXPECT_EQ(t.m_text[t.m_length + i], 0);
      }
      EXPECT_FALSE(t.m_kept_unconverted);
      // m_text may start inside the allocation, as when a byte-order mark is dropped, so only
      // m_to_free is passed to free.
      EXPECT_TRUE(t.m_to_free <= t.m_text);
      free(t.m_to_free);
    }
}

// A directory, a missing path, a path through a plain file and bytes that fail to convert all give
// null pointers and length 0, so there is nothing to free.
TEST_F(ReadConvertedFile, UnreadableOrUnconvertiblePathsGiveTheEmptyResult)
{
  std::string plain = write("plain", "x");
  // Two bytes that the case below expects to be invalid as UTF-16LE.
  std::string bad16 = write("bad16", std::string("\0\xDC", 2));
  struct Case { const char *what; std::string path; const char *charset; };
  const Case cases[] = {
    {"directory", workdir(), "UTF-8"},
    {"missing file", work_path("missing"), "UTF-8"},
    {"path under a plain file", plain + "/x", "UTF-8"},
    {"invalid in its charset", bad16, "UTF-16LE"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      converted_file_text t = cpp_read_converted_file(c.path.c_str(), c.charset);
      EXPECT_EQ(t.m_to_free, nullptr);
      EXPECT_EQ(t.m_text, nullptr);
      EXPECT_EQ(t.m_length, 0u);
    }
}

// With an unknown charset the raw bytes come back unchanged and m_kept_unconverted is set; the
// caller must still free m_to_free.
TEST_F(ReadConvertedFile, UnsupportedCharsetKeepsTheBytesAndSaysSo)
{
  std::string path = write("f", "caf\xE9");
  converted_file_text t = cpp_read_converted_file(path.c_str(), "no-such-charset");
  ASSERT_NE(t.m_text, nullptr);
  EXPECT_EQ(text_of(t), "caf\xE9");
  EXPECT_TRUE(t.m_kept_unconverted);
  free(t.m_to_free);
}

TEST_F(OpenSourceFile, FailuresSaveTheErrorNumber)
{
  std::string plain = write("plain", "x");
  struct Case { const char *what; std::string path; bool ok; int err; };
  const Case cases[] = {
    {"plain file", plain, true, 0},
    {"directory", workdir(), false, ENOENT},
    {"missing", work_path("missing"), false, ENOENT},
    {"under a plain file", plain + "/x", false, ENOENT},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      file_record f;
      memset(&f, 0, sizeof f);
      f.m_path = c.path.c_str();
      // Starting at -1 shows that open_source_file overwrites m_err_no on success (0) as well as
      // on failure.
      f.m_err_no = -1;
      EXPECT_EQ(open_source_file(&f), c.ok);
      // A directory is expected to give ENOENT just as a missing path does.
      EXPECT_EQ(f.m_err_no, c.err);
      // m_fd is -1 exactly when the open failed, so only a successful case has a descriptor to
      // close.
      EXPECT_EQ(f.m_fd != -1, c.ok);
      if (c.ok)
        close(f.m_fd);
    }
}

TEST(ReadWholeFile, PipesAreReadUntilTheirEnd)
{
  // More than the first 8192-byte buffer of a stream, so it must grow.
  std::string data;
  for (int i = 0; data.size() < 20000; i++)
    data += "line " + std::to_string(i) + "\n";
  // The write end is closed before reading, so the reader meets the end of the data instead of
  // waiting for more.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), (ssize_t)data.size());
  close(fds[1]);

  // Standard input (the empty path) is read whatever it is.
  file_record f;
  memset(&f, 0, sizeof f);
  f.m_path = "";
  f.m_fd = fds[0];
  ASSERT_EQ(fstat(f.m_fd, &f.m_st), 0);
  // A null reader is passed, so no report can be made; the empty path is what lets a pipe through
  // here, where the FIFO case below is refused.
  ASSERT_TRUE(read_whole_file(nullptr, &f, 0, "UTF-8"));
  close(fds[0]);
  EXPECT_TRUE(f.m_buffer_valid);
  // After the read st_size holds the number of bytes read, and the buffer is followed by a '\n'.
  EXPECT_EQ(std::string((const char *)f.m_buffer, (size_t)f.m_st.st_size), data);
  EXPECT_EQ(f.m_buffer[f.m_st.st_size], '\n');
  // The buffer may not start at the allocation, so m_buffer_start is what gets freed.
  free(f.m_buffer_start);
}

// Runs in a fresh folder from mkdtemp; TearDown removes the file the test wrote and then the
// folder.
class ReadWholeFileReports : public reader_test {
protected:
  void SetUp() override
  {
    reader_test::SetUp();
    m_dir = program_temp_dir();
  }
  void TearDown() override
  {
    unlink(m_path.c_str());
    rmdir(m_dir.c_str());
    reader_test::TearDown();
  }
  static std::string program_temp_dir()
  {
    char templ[] = "/tmp/vq-files-XXXXXX";
    // mkdtemp fills templ in place, and the result is copied into the returned string before templ
    // goes out of scope.
    return mkdtemp(templ);
  }

  std::string m_dir;
  std::string m_path;
};

TEST_F(ReadWholeFileReports, FailuresAreReportedToAReader)
{
  preproc_reader *r = make(LANG_XELC17);
  m_path = m_dir + "/f.c";
  write_file(m_path, "abc");
  std::string ebadf = strerror(EBADF);
  // Each case opens the real three-byte file and then fakes the file type and size in the stat
  // data, so devices and FIFOs are tried without creating any.
  struct Case { const char *what; int open_flags; mode_t fake_type; off_t fake_size; bool ok; const char *level_and_message; };
  const Case cases[] = {
      {"block device", O_RDONLY, S_IFBLK, 3, false, "3 %s is a block device"},
      {"character device", O_RDONLY, S_IFCHR, 3, false, "3 %s is a character device"},
      {"FIFO", O_RDONLY, S_IFIFO, 3, false, "3 %s is a FIFO"},
      {"read error", O_WRONLY, S_IFREG, 3, false, "3 %s: Bad"},
      {"shorter than expected", O_RDONLY, S_IFREG, 10, true, "0 %s is shorter than expected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m_reports.clear();
    file_record f;
    memset(&f, 0, sizeof f);
    f.m_path = m_path.c_str();
    f.m_fd = open(f.m_path, c.open_flags);
    ASSERT_GE(f.m_fd, 0);
    ASSERT_EQ(fstat(f.m_fd, &f.m_st), 0);
    // Keeps the permission bits and replaces only the file-type bits.
    f.m_st.st_mode = (f.m_st.st_mode & ~S_IFMT) | c.fake_type;
    f.m_st.st_size = c.fake_size;
    EXPECT_EQ(read_whole_file(r, &f, 0, "UTF-8"), c.ok);
    close(f.m_fd);
    // Every case, including the one that succeeds, makes exactly one report.
    ASSERT_EQ(m_reports.size(), 1u);
    std::string want = c.level_and_message;
    // The path is put in place of "%s" before the message is compared.
    want.replace(want.find("%s"), 2, m_path);
    if (want.find(": Bad") != std::string::npos)
      want.replace(want.find("Bad"), 3, ebadf);
    EXPECT_EQ(std::to_string(m_reports[0].level) + " " + m_reports[0].message, want);
    if (c.ok) {
      EXPECT_EQ(std::string((const char *)f.m_buffer, (size_t)f.m_st.st_size), "abc");
      free(f.m_buffer_start);
    }
  }
}

// The file layer over a folder of headers: search chains made of folders
// of the test's working folder, and a reader whose reports are kept.
class FileLayer : public file_reader_test {
protected:
  preproc_lang language() const override { return LANG_XELC17; }
  // Frees what chain() allocated, and any name_map entries a remap table added, before the base
  // fixture frees the reader.
  void TearDown() override
  {
    for (search_dir *d : m_dirs) {
      for (char **p = d->name_map; p && *p; p++)
        free(*p);
      free(d->name_map);
      free(d->name);
      free(d);
    }
    file_reader_test::TearDown();
  }

  // A chain of folders of the working folder; sysp for those from `system_from` on.
  search_dir *chain(const std::vector<std::string> &names, size_t system_from = 99)
  {
    // tail always points at the link to fill next, so folders join the chain in the order given.
    search_dir *head = nullptr, **tail = &head;
    for (size_t i = 0; i < names.size(); i++) {
      mkdir(work_path(names[i]).c_str(), 0755);
      search_dir *d = static_cast<search_dir *>(calloc(1, sizeof(search_dir)));
      d->name = strdup(work_path(names[i]).c_str());
      // With the default of 99, no folder of a short chain is a system folder; passing 0 makes
      // every folder one.
      d->sysp = i >= system_from;
      m_dirs.push_back(d);
      *tail = d;
      tail = &d->next;
    }
    return head;
  }
  // The line after an include directive, as the lexer would reach it.
  void next_line()
  {
    line_map_set *maps = &m_table.set;
    const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
    // Starts the line after the highest line started in the last ordinary map; 80 is the column
    // hint passed to linemap_line_start.
    linemap_line_start(maps, SOURCE_LINE(map, maps->highest_line_start) + 1, 80);
  }
  bool enter(const char *name, bool angle_brackets, include_kind kind, location_t loc)
  {
    next_line();
    return enter_include(m_reader, name, angle_brackets, kind, loc);
  }
  std::string depth_and_file() const
  {
    const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(&m_table.set);
    // For example "1 <path of main.c>" after open_main(), and a depth of 2 inside a header it
    // includes.
    return std::to_string(m_table.set.include_depth) + " " + map->file_name;
  }

  std::vector<search_dir *> m_dirs;
};

TEST_F(FileLayer, SearchChainsAndTheirStartingPoints)
{
  // The quote chain searches q, b1 and b2, and the bracket chain is the same list starting at b1.
  search_dir *quote = chain({"q", "b1", "b2"});
  search_dir *bracket = quote->next;
  install_search_chains(m_reader, quote, bracket, nullptr, false);
  EXPECT_EQ(m_reader->bracket_include, bracket);
  write("b1/x.h", "x\n");
  write("b2/x.h", "second x\n");
  write("q/y.h", "y\n");
  open_main();

  // Quotes start beside the current file, brackets at the bracket chain.
  search_dir *here = first_search_dir(m_reader, "x.h", false, INC_INCLUDE, false);
  // For a quoted name the first folder is the one holding main.c, and its name already ends with
  // the separator.
  EXPECT_EQ(std::string(here->name) + "x.h", work_path("x.h"));
  EXPECT_EQ(first_search_dir(m_reader, "x.h", true, INC_INCLUDE, false), bracket);
  EXPECT_EQ(first_search_dir(m_reader, "/abs.h", true, INC_INCLUDE, false),
            &m_reader->no_search_path);
  EXPECT_STREQ(first_search_dir(m_reader, "x.h", false, INC_FROM_COMMAND_LINE, false)->name, "./");

  // q holds no x.h, so the walk from the quote chain finds b1's copy.
  file_record *x = lookup_file_record(m_reader, "x.h", quote, false, LOOKUP_PLAIN, 0);
  EXPECT_STREQ(x->m_path, work_path("b1/x.h").c_str());
  if (x->m_fd > 0)
    close(x->m_fd), x->m_fd = -1;
  // The walk passed the bracket chain's head: looking the name up from
  // there finds the record without searching (the file is gone by now).
  unlink(work_path("b1/x.h").c_str());
  // The record was kept from the first lookup, so no folder is searched again and the unlinked
  // file makes no report.
  EXPECT_EQ(lookup_file_record(m_reader, "x.h", bracket, true, LOOKUP_PLAIN, 0), x);
  EXPECT_EQ(m_reports.size(), 0u);

  // #include_next continues after the directory the current file came from.
  write("b1/x.h", "x\n");
  next_line();
  ASSERT_TRUE(enter_file(m_reader, x, INC_INCLUDE, 0));
  // The current file came from b1, so #include_next starts at b2.
  EXPECT_EQ(first_search_dir(m_reader, "x.h", true, INC_NEXT, false), bracket->next);
  EXPECT_EQ(depth_and_file(), "2 " + work_path("b1/x.h"));

  // Quotes ignoring the source folder start at the quote chain.
  install_search_chains(m_reader, quote, bracket, nullptr, true);
  EXPECT_EQ(first_search_dir(m_reader, "y.h", false, INC_INCLUDE, false), quote);
}

TEST_F(FileLayer, MissingFilesAreReportedByTheirName)
{
  std::string enoent = strerror(ENOENT);
  struct Case {
    const char *what;
    bool angle;
    uint32_t deps_mode;
    bool missing_generated;
    bool need_output;
    std::string want;
    size_t want_deps;
  };
  // deps_mode 0 keeps no dependencies, 1 those of user headers and 2 all of them; each want string
  // lists the level and message of every report.
  const Case cases[] = {
      {"no dependencies", false, 0, false, false, "6 nope.h: " + enoent + "\n", 1},
      {"user header, dependencies", false, 1, false, false, "6 nope.h: " + enoent + "\n", 1},
      // Dependencies of user headers only: a system header is not one of them.
      {"system header, user dependencies", true, 1, false, false, "0 nope.h: " + enoent + "\n", 1},
      {"system header, user dependencies and output", true, 1, false, true,
       "6 nope.h: " + enoent + "\n", 1},
      {"system header, all dependencies", true, 2, false, false, "6 nope.h: " + enoent + "\n", 1},
      {"generated headers", false, 1, true, false, "", 2},
      {"generated headers and output", false, 1, true, true, "6 nope.h: " + enoent + "\n", 2},
  };
  search_dir *inc = chain({"inc"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new reader so the dependency options of one case do not carry into
    // the next.
    cpp_free_reader(m_reader);
    m_reports.clear();
    m_reader = cpp_new_reader(LANG_XELC17, nullptr, &m_table.set, nullptr);
    m_reader->callbacks.report_fn = keep_report;
    install_search_chains(m_reader, inc, inc, nullptr, false);
    m_reader->options.deps_mode = c.deps_mode;
    m_reader->options.deps_missing_generated = c.missing_generated;
    m_reader->options.deps_need_output = c.need_output;
    open_main();
    EXPECT_FALSE(enter("nope.h", c.angle, INC_INCLUDE, 0));
    EXPECT_EQ(messages(), c.want);
    if (c.deps_mode) {
      // One dependency is main.c; the missing header is counted as a second one when missing
      // generated headers are allowed.
      EXPECT_EQ(m_reader->dependency_writer->m_deps.m_count, c.want_deps);
    }
    // Pops main.c too, so no buffer is left before the reader is freed.
    while (m_reader->buffer)
      cpp_pop_text_buffer(m_reader);
  }
}

TEST_F(FileLayer, ProbesReportNothingUntilTheFileIsIncluded)
{
  open_main();
  // header_exists only probes: a missing name gives false and no report, and main.c is found
  // beside itself.
  EXPECT_FALSE(header_exists(m_reader, "later.h", false, INC_INCLUDE));
  EXPECT_TRUE(header_exists(m_reader, "main.c", false, INC_INCLUDE));
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(enter("later.h", false, INC_INCLUDE, 0));
  EXPECT_EQ(messages(), "6 later.h: " + std::string(strerror(ENOENT)) + "\n");
  // An implicit pre-include that is missing is silently skipped.
  install_search_chains(m_reader, chain({"inc"}), nullptr, nullptr, false);
  m_reports.clear();
  EXPECT_FALSE(include_by_default(m_reader, "absent.h"));
  EXPECT_EQ(messages(), "");
}

TEST_F(FileLayer, AGuardedHeaderIsNotOpenedAgain)
{
  open_main();
  std::string path = write("g.h", "guarded\n");
  ident_node *guard = ident_lookup(m_reader, "G_H", 3);
  for (bool guarded : {true, false}) {
    SCOPED_TRACE(guarded);
    write("g.h", "guarded\n");
    m_reports.clear();
    ASSERT_TRUE(enter("g.h", false, INC_INCLUDE, 0));
    file_record *g = m_reader->buffer->file;
    EXPECT_EQ(depth_and_file(), "2 " + path);
    // The whole file was one group guarded by G_H.
    m_reader->guard_macro = guarded ? guard : nullptr;
    cpp_pop_text_buffer(m_reader);
    EXPECT_EQ(g->m_cmacro, guarded ? guard : nullptr);
    EXPECT_EQ(depth_and_file(), "1 " + work_path("main.c"));
    // Makes G_H count as defined, so a guarded file is skipped when it is included again.
    guard->type = NODE_USER_MACRO;
    // Opening the file again would fail: it is gone.
    unlink(path.c_str());
    EXPECT_FALSE(enter("g.h", false, INC_INCLUDE, 0));
    // When guarded, the file is skipped without being opened, so its being gone makes no report;
    // unguarded, the open is tried and ENOENT is reported.
    EXPECT_EQ(messages(), guarded ? "" : "6 " + path + ": " + strerror(ENOENT) + "\n");
    // The record was entered only once in either case.
    EXPECT_EQ(g->m_stack_count, 1u);
    guard->type = NODE_PLAIN;
    // Resets the record so the next pass starts as if it had never been entered.
    g->m_cmacro = nullptr;
    g->m_stack_count = 0;
    g->m_dont_read = false;
    g->m_err_no = 0;
  }
}

TEST_F(FileLayer, OneFileUnderTwoNamesIsEnteredOnce)
{
  open_main();
  std::string first = write("one/h.h", "same bytes\n");
  mkdir(work_path("two").c_str(), 0755);
  std::string second = work_path("two/h.h");
  // A hard link gives the same file under a second name.
  ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
  std::string other = write("three/h.h", "other bytes\n");

  ASSERT_TRUE(enter(first.c_str(), false, INC_INCLUDE, 0));
  // Marked once-only, the file is refused under both of its names.
  set_once_only(m_reader, m_reader->buffer->file);
  cpp_pop_text_buffer(m_reader);
  EXPECT_FALSE(enter(second.c_str(), false, INC_INCLUDE, 0));
  EXPECT_FALSE(enter(first.c_str(), false, INC_INCLUDE, 0));
  // Other bytes are another file.
  ASSERT_TRUE(enter(other.c_str(), false, INC_INCLUDE, 0));
  cpp_pop_text_buffer(m_reader);

  // #import enters a file once, and not a copy of one imported before.
  std::string imported = write("imp/i.h", "imported\n");
  mkdir(work_path("imp2").c_str(), 0755);
  ASSERT_EQ(link(imported.c_str(), work_path("imp2/i.h").c_str()), 0);
  ASSERT_TRUE(enter(imported.c_str(), false, INC_IMPORT, 0));
  cpp_pop_text_buffer(m_reader);
  EXPECT_FALSE(enter(imported.c_str(), false, INC_IMPORT, 0));
  // A copy with the same bytes under another name is refused by #import, with no report.
  EXPECT_FALSE(enter(work_path("imp2/i.h").c_str(), false, INC_IMPORT, 0));
  EXPECT_EQ(messages(), "");
}

TEST_F(FileLayer, DependenciesOfTheFilesEntered)
{
  // The one folder is a system folder, so s.h enters as a system header.
  search_dir *sys = chain({"sys"}, 0);
  install_search_chains(m_reader, sys, sys, nullptr, false);
  write("user.h", "u\n");
  write("sys/s.h", "s\n");
  struct Case {
    uint32_t mode;
    bool skip_main;
    std::string want;
  };
  const Case cases[] = {
      {1, false, "main.c user.h\n"},
      {2, false, "main.c user.h sys/s.h\n"},
      {2, true, "user.h sys/s.h\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    cpp_free_reader(m_reader);
    m_reader = cpp_new_reader(LANG_XELC17, nullptr, &m_table.set, nullptr);
    m_reader->callbacks.report_fn = keep_report;
    install_search_chains(m_reader, sys, sys, nullptr, false);
    m_reader->options.deps_mode = c.mode;
    m_reader->options.deps_skip_main_file = c.skip_main;
    // With the working folder as a vpath the rules show paths relative to it, such as sys/s.h.
    deps_add_vpath(cpp_dep_writer_of(m_reader), workdir().c_str());
    open_main();
    // Each header is entered twice but is listed once in the rules.
    for (int twice = 0; twice < 2; twice++) {
      ASSERT_TRUE(enter("user.h", false, INC_INCLUDE, 0));
      ASSERT_TRUE(enter("s.h", true, INC_INCLUDE, 0));
      EXPECT_EQ(m_reader->buffer->system_header, 1);
      cpp_pop_text_buffer(m_reader);
      cpp_pop_text_buffer(m_reader);
    }
    // Mode 1 lists user headers only, mode 2 adds the system header, and deps_skip_main_file
    // leaves out main.c.
    std::string rules = written_to_stream([&](FILE *f) { write_make_rules(m_reader, f, 0); });
    EXPECT_EQ(rules, "main.o: " + c.want);
    while (m_reader->buffer)
      cpp_pop_text_buffer(m_reader);
  }
}

TEST_F(FileLayer, DevicesAndFifosAreRefused)
{
  open_main();
  std::string fifo = work_path("fifo.h");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(enter(fifo.c_str(), false, INC_INCLUDE, 0));
  EXPECT_FALSE(enter("/dev/null", false, INC_INCLUDE, 0));
  // Both are refused at level 3 and nothing is entered, so main.c stays current at depth 1.
  EXPECT_EQ(messages(), "3 " + fifo + " is a FIFO\n3 /dev/null is a character device\n");
  EXPECT_EQ(depth_and_file(), "1 " + work_path("main.c"));
}

TEST_F(FileLayer, RemapTablesRenameHeaders)
{
  search_dir *inc = chain({"inc"});
  install_search_chains(m_reader, inc, inc, nullptr, false);
  m_reader->options.remap = 1;
  // Each line pairs a name with the file it stands for; the words after the first pair are not
  // kept, and the empty line adds nothing.
  write("inc/header.vorq", "short.h  real/long-name.h trailing words\nabs.h /elsewhere/a.h\n\n");
  write("inc/real/long-name.h", "long\n");
  write("inc/sub/header.vorq", "deep.h d.h\n");
  write("inc/sub/d.h", "deep\n");
  open_main();
  EXPECT_STREQ(find_include_path(m_reader, "short.h", true, 0),
               work_path("inc/real/long-name.h").c_str());
  // A name with a folder uses the table of that folder, and the target is found there.
  EXPECT_STREQ(find_include_path(m_reader, "sub/deep.h", true, 0),
               work_path("inc/sub/d.h").c_str());
  EXPECT_EQ(messages(), "");
  // Loaded again directly so the pairs can be checked: the second line's pair sits at entries 2
  // and 3, followed by a null.
  load_remap_table(inc);
  EXPECT_STREQ(inc->name_map[2], "abs.h");
  EXPECT_STREQ(inc->name_map[3], "/elsewhere/a.h");
  EXPECT_EQ(inc->name_map[4], nullptr);
}

TEST_F(FileLayer, UnguardedHeadersAreListed)
{
  open_main();
  write("b.h", "b\n");
  write("a.h", "a\n");
  write("c.h", "c\n");
  // c.h is marked once-only, so only a.h and b.h are expected in the list below.
  for (const char *name : {"b.h", "a.h", "c.h"}) {
    ASSERT_TRUE(enter(name, false, INC_INCLUDE, 0));
    if (!strcmp(name, "c.h"))
      set_once_only(m_reader, m_reader->buffer->file);
    cpp_pop_text_buffer(m_reader);
  }
  testing::internal::CaptureStderr();
  list_unguarded_headers(m_reader);
  // a.h comes before b.h even though b.h was entered first, and main.c is not listed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Multiple include guards may be useful for:\n" +
                                                        work_path("a.h") + "\n" + work_path("b.h") +
                                                        "\n");
}

TEST_F(FileLayer, DigestsOfEnteredFiles)
{
  open_main();
  write("once.h", "once\n");
  write("plain.h", "plain\n");
  ASSERT_TRUE(enter("once.h", false, INC_INCLUDE, 0));
  set_once_only(m_reader, m_reader->buffer->file);
  cpp_pop_text_buffer(m_reader);
  ASSERT_TRUE(enter("plain.h", false, INC_INCLUDE, 0));
  cpp_pop_text_buffer(m_reader);
  FILE *saved = tmpfile();
  ASSERT_TRUE(save_file_digests(m_reader, saved));
  // main.c, once.h and plain.h, after a 16-byte header.
  EXPECT_EQ(ftell(saved), 16 + 3 * 32);

  // A new reader with those digests does not enter a copy of once.h again.
  cpp_free_reader(m_reader);
  m_reader = cpp_new_reader(LANG_XELC17, nullptr, &m_table.set, nullptr);
  m_reader->callbacks.report_fn = keep_report;
  rewind(saved);
  ASSERT_TRUE(load_file_digests(m_reader, saved));
  fclose(saved);
  EXPECT_EQ(m_reader->pch_digests->count, 3u);
  write("copy/once.h", "once\n");
  write("copy/plain.h", "plain\n");
  open_main();
  // The copy of once.h has the digest of a once-only file, so it is refused.
  EXPECT_FALSE(enter("copy/once.h", false, INC_INCLUDE, 0));
  EXPECT_TRUE(enter("copy/plain.h", false, INC_INCLUDE, 0));
  cpp_pop_text_buffer(m_reader);
  // Now entered, the copy of plain.h is refused by #import.
  EXPECT_FALSE(enter("copy/plain.h", false, INC_IMPORT, 0));
  EXPECT_EQ(messages(), "");
}

TEST_F(FileLayer, DamagedDigestsAreRefused)
{
  struct Case {
    const char *what;
    std::string bytes;
  };
  // A 16-byte header whose first 8 bytes hold the entry count in host byte order.
  auto header = [](uint64_t count) {
    std::string h(16, '\0');
    memcpy(&h[0], &count, 8);
    return h;
  };
  // 2^58 entries of 32 bytes are far beyond the file, all-ones would wrap when multiplied, and 2
  // entries need 64 bytes where 40 are given.
  const Case cases[] = {
      {"short header", "abc"},
      {"count beyond the file", header(1ull << 58) + std::string(32, 'x')},
      {"count that would wrap", header(~0ull) + std::string(32, 'x')},
      {"entry cut short", header(2) + std::string(40, 'x')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FILE *f = tmpfile();
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    rewind(f);
    EXPECT_FALSE(load_file_digests(m_reader, f));
    // No digest table is kept after a failed load.
    EXPECT_EQ(m_reader->pch_digests, nullptr);
    fclose(f);
  }
  // The same count from a pipe fails when the data end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe has no size to check the count against, so the load fails only when the 64 bytes run
  // out.
  std::string bytes = header(1ull << 40) + std::string(64, 'x');
  // Inside a FileLayer test, plain write would name the fixture's member, so the global POSIX call
  // is named.
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fds[1]);
  FILE *f = fdopen(fds[0], "r");
  EXPECT_FALSE(load_file_digests(m_reader, f));
  fclose(f);
}

}  // namespace
