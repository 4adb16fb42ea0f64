// ELF files as the backtrace reader reads them: symbol tables against nm,
// compressed debug sections against the plain file, separate debug files
// found by link name and checked by CRC, and files it refuses.
#include "backtrace/elf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <unistd.h>

#include "backtrace/debug-files.h"
#include "dwarf-fixtures.h"
#include "support/run.h"

namespace {

// One compiled program per test process, shared by the tests that only read it.
class ElfTest : public ::testing::Test {
protected:
  // Compiles the fixture once with -O2 and DWARF 5 into a fresh temp folder. It then gathers every
  // function address followed by every decoded line-row address into s_pcs, so each describe_all
  // call walks the same pcs in the same order.
  static void SetUpTestSuite()
  {
    // The shared strings live on the heap until TearDownTestSuite deletes them, so every test runs
    // between these two calls.
    s_dir = new std::string(make_temp_dir());
    s_exe = new std::string(compile_fixture(*s_dir, "prog", "-O2 -gdwarf-5"));
    for (uintptr_t pc : function_addresses(*s_exe))
      s_pcs.push_back(pc);
    for (const auto &row : decoded_line_rows(*s_exe))
      s_pcs.push_back(row.first);
  }
  static void TearDownTestSuite()
  {
    // remove_tree reads *s_dir, so the folder goes before the string is deleted.
    remove_tree(*s_dir);
    delete s_dir;
    delete s_exe;
  }

  // Everything the reader says of the program's pcs, read from `path`.
  static std::string describe_all(const std::string &path, bt_error_log *errors)
  {
    // A file the reader cannot open gives "(not read)" rather than an empty string, so a failed
    // read never equals a good one.
    bt_state *state = read_file_state(path, errors);
    if (!state)
      return "(not read)";
    // One line of formatted frames per pc, joined in s_pcs order: two files compare equal only
    // when each pc gets the same frames.
    std::string out;
    for (uintptr_t pc : s_pcs)
      out += format_frames(describe_pc(state, pc, errors)) + "\n";
    return out;
  }

  // Gives a test its own copy of the program to change, leaving the shared one as compiled.
  static std::string copy(const std::string &name)
  {
    std::string path = *s_dir + "/" + name;
    shell_output("cp " + *s_exe + " " + path);
    return path;
  }

  static std::string *s_dir;
  static std::string *s_exe;
  static std::vector<uintptr_t> s_pcs;
};

std::string *ElfTest::s_dir;
std::string *ElfTest::s_exe;
std::vector<uintptr_t> ElfTest::s_pcs;

// Symbol callback that overwrites the std::string behind data with "name address size"; std::hex
// stays set, so the size is hex too, e.g. "f 401000 20" for a 32-byte symbol at 0x401000.
void record_symbol(void *data, uintptr_t, const char *name, uintptr_t address, uintptr_t size)
{
  std::ostringstream s;
  // A null name prints as "(null)", which is how a pc with no symbol shows.
  s << (name ? name : "(null)") << " " << std::hex << address << " " << size;
  *static_cast<std::string *>(data) = s.str();
}

// Error callback that fails the current test on any report.
void unexpected_error(void *, const char *message, int)
{
  ADD_FAILURE() << message;
}

TEST_F(ElfTest, SymbolsAgreeWithNm)
{
  bt_error_log errors;
  bt_state *state = read_file_state(*s_exe, &errors);
  ASSERT_NE(state, nullptr);
  // With -S, nm prints address, size, type and name; lines without a size do not yield four words
  // and are skipped.
  std::istringstream in(shell_output("nm -S --defined-only " + *s_exe));
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string address, size, type, name;
    // Only text, data, bss, weak and read-only symbols are compared; other nm types are skipped.
    if (!(words >> address >> size >> type >> name) || strchr("TtDdBbWVR", type[0]) == nullptr)
      continue;
    uintptr_t a = strtoul(address.c_str(), nullptr, 16), n = strtoul(size.c_str(), nullptr, 16);
    // A zero-size symbol holds no pc, so it cannot be probed.
    if (n == 0)
      continue;
    SCOPED_TRACE(line);
    std::ostringstream want;
    want << name << " " << std::hex << a << " " << n;
    // Probes the first, middle and last byte, e.g. a=0x1000, n=0x20 gives 0x1000, 0x1010 and
    // 0x101f; each must name the same symbol with its start and size.
    for (uintptr_t pc : {a, a + n / 2, a + n - 1}) {
      std::string got;
      EXPECT_EQ(bt_symbol_at(state, pc, record_symbol, unexpected_error, &got), 1);
      EXPECT_EQ(got, want.str());
    }
    checked++;
  }
  // More than five symbols checked, so an nm format the loop cannot parse does not pass by
  // checking nothing.
  EXPECT_GT(checked, 5);
  std::string got;
  // No symbol is expected at 0x10; the reader then calls back with a null name and zero address
  // and size.
  bt_symbol_at(state, 0x10, record_symbol, unexpected_error, &got);
  EXPECT_EQ(got, "(null) 0 0");
}

TEST_F(ElfTest, CompressedSectionsReadLikeThePlainFile)
{
  bt_error_log errors;
  std::string plain = describe_all(*s_exe, &errors);
  // The plain description must name outer, so the comparisons below are not between two empty
  // outputs.
  ASSERT_NE(plain.find("outer"), std::string::npos);
  // Each objcopy compression format must give output byte for byte equal to the uncompressed file.
  for (const char *kind : {"zlib", "zlib-gnu", "zstd"}) {
    SCOPED_TRACE(kind);
    std::string path = *s_dir + "/compressed-" + kind;
    shell_output(std::string("objcopy --compress-debug-sections=") + kind + " " + *s_exe + " " +
                 path);
    EXPECT_EQ(describe_all(path, &errors), plain);
  }
  // The log is shared by every read, so a report from any file fails the test.
  EXPECT_TRUE(errors.reports.empty());
}

TEST_F(ElfTest, WithoutDebugInformationSymbolsNameTheFunctions)
{
  std::string path = copy("stripped-debug");
  // strip -g drops the debug sections but keeps the symbol table.
  shell_output("strip -g " + path);
  bt_error_log errors;
  bt_state *state = read_file_state(path, &errors);
  ASSERT_NE(state, nullptr);
  uintptr_t outer = 0;
  // --defined-only keeps every line at address, type and name, which the three-word read below
  // relies on.
  std::istringstream in(shell_output("nm --defined-only " + path));
  std::string address, type, name;
  while (in >> address >> type >> name)
    if (name == "_Z5outeri")
      outer = strtoul(address.c_str(), nullptr, 16);
  // _Z5outeri is the mangled name of outer(int).
  ASSERT_NE(outer, 0u);
  // outer + 1 lies inside the function; with symbols alone the frame has its name but no file or
  // line.
  EXPECT_EQ(format_frames(describe_pc(state, outer + 1, &errors)), "_Z5outeri at ??:0\n");

  // With neither symbols nor debug information only the message remains.
  std::string bare = *s_dir + "/bare";
  // strip -s drops the symbol table; removing .dynsym as well leaves the file with no symbols at
  // all.
  shell_output("strip -s -o " + bare + " " + path + " && objcopy -R .dynsym " + bare);
  bt_error_log bare_errors;
  bt_state *bare_state = read_file_state(bare, &bare_errors);
  ASSERT_NE(bare_state, nullptr);
  // With no debug info the pc gets no frames and a single report with code -1.
  EXPECT_TRUE(describe_pc(bare_state, outer, &bare_errors).empty());
  EXPECT_EQ(bare_errors.reports,
            (std::vector<bt_error_record>{
                {"no debug info in ELF executable (make sure to compile with -g)", -1}}));
  // The lookup still returns 1 but adds its own report; back() skips the earlier debug-info
  // report.
  EXPECT_EQ(bt_symbol_at(bare_state, outer, record_symbol, record_bt_error, &bare_errors), 1);
  EXPECT_EQ(bare_errors.reports.back(), (bt_error_record{"no symbol table in ELF executable", -1}));
}

TEST_F(ElfTest, DebugLinkFilesFoundBesideTheFileOrInDotDebug)
{
  bt_error_log errors;
  std::string plain = describe_all(*s_exe, &errors);
  std::string dir = *s_dir + "/linked";
  shell_output("mkdir -p " + dir + "/.debug " + dir + "/other");
  std::string exe = dir + "/prog";
  std::string debug = dir + "/prog.dbg";
  // Splits the debug data into prog.dbg and links it from the stripped program. The link section
  // is renamed to .xel_debuglink, the name the reader is expected to look for.
  shell_output("objcopy --only-keep-debug " + *s_exe + " " + debug + " && objcopy --strip-debug " +
               "--add-gnu-debuglink=" + debug + " " + *s_exe + " " + exe +
               " && objcopy --rename-section .gnu_debuglink=.xel_debuglink " + exe);
  // First place searched: the debug file beside the program.
  EXPECT_EQ(describe_all(exe, &errors), plain);
  // Through a symbolic link the search starts at the real file's folder.
  shell_output("ln -s ../prog " + dir + "/other/alias");
  // other/ holds no prog.dbg, so the debug file is found only if the search starts at the folder
  // the link resolves to.
  EXPECT_EQ(describe_all(dir + "/other/alias", &errors), plain);
  // Second place searched: a .debug folder beside the program.
  shell_output("mv " + debug + " " + dir + "/.debug/");
  EXPECT_EQ(describe_all(exe, &errors), plain);
  EXPECT_TRUE(errors.reports.empty());

  // A debug file whose CRC differs is not used: only symbols remain.
  shell_output("printf x >> " + dir + "/.debug/prog.dbg");
  std::string rejected = describe_all(exe, &errors);
  EXPECT_NE(rejected, plain);
  // No source path appears, yet symbol names still come from the program's own symbol table.
  EXPECT_EQ(rejected.find("/dwarf-fixture.cc"), std::string::npos);
  EXPECT_NE(rejected.find("_Z5outeri at ??:0"), std::string::npos);

  // A stored CRC of 0 accepts any file.
  std::string link = dir + "/link";
  // The stored CRC is the section's last four bytes (see CrcFollowsTheNameRoundedUpToFour); they
  // are zeroed and written back.
  shell_output("objcopy --dump-section .xel_debuglink=" + link + " " + exe);
  std::string bytes = read_file(link);
  ASSERT_GE(bytes.size(), 4u);
  bytes.replace(bytes.size() - 4, 4, std::string(4, '\0'));
  write_file(link, bytes);
  shell_output("objcopy --update-section .xel_debuglink=" + link + " " + exe);
  // The debug file rejected above, still one byte longer, is accepted once the stored CRC is 0.
  EXPECT_EQ(describe_all(exe, &errors), plain);
}

TEST_F(ElfTest, EmbeddedCompressedDebugDataIsRead)
{
  bt_error_log errors;
  std::string plain = describe_all(*s_exe, &errors);
  std::string exe = *s_dir + "/embedded";
  std::string debug = *s_dir + "/embedded.debug";
  // The debug-only file is xz-compressed (-k keeps the input, -T1 uses one thread) and added to
  // the stripped program as .xel_debugdata; reading it must match the plain file.
  shell_output("objcopy --only-keep-debug " + *s_exe + " " + debug + " && xz -k -T1 " + debug +
               " && objcopy --strip-debug --add-section .xel_debugdata=" + debug + ".xz " + *s_exe +
               " " + exe);
  EXPECT_EQ(describe_all(exe, &errors), plain);
  EXPECT_TRUE(errors.reports.empty());
}

// The section headers of a file, as the tests below change them.
struct section_row {
  std::string name;
  uint64_t header_at;  // file offset of the section's header
  // Where the section's contents sit in the file and how long they are, from the header's
  // sh_offset and sh_size.
  uint64_t offset;
  uint64_t size;
};

// Reads a host-order value at any byte offset through memcpy, so alignment does not matter; at
// must leave sizeof(T) bytes inside bytes.
template <class T>
T get_field(const std::string &bytes, uint64_t at)
{
  T v;
  memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

template <class T>
void put_field(std::string &bytes, uint64_t at, T v)
{
  memcpy(&bytes[at], &v, sizeof v);
}

// Reads an ELF64 file in host byte order: section header offset at 0x28, count at 0x3c, name-table
// index at 0x3e, 64-byte headers. For example, with headers at 0x3000, section 5's header is at
// 0x3140.
std::vector<section_row> section_rows(const std::string &bytes)
{
  uint64_t shoff = get_field<uint64_t>(bytes, 0x28);
  uint16_t count = get_field<uint16_t>(bytes, 0x3c);
  uint16_t names_index = get_field<uint16_t>(bytes, 0x3e);
  // Offset of the name table's contents: sh_offset, 0x18 into its header.
  uint64_t names_at = get_field<uint64_t>(bytes, shoff + 64 * names_index + 0x18);
  std::vector<section_row> rows;
  for (uint16_t i = 0; i < count; i++) {
    uint64_t at = shoff + 64 * i;
    // Each name is the NUL-ended string at the name table plus sh_name, the header's first four
    // bytes.
    rows.push_back({bytes.c_str() + names_at + get_field<uint32_t>(bytes, at),
                    at, get_field<uint64_t>(bytes, at + 0x18), get_field<uint64_t>(bytes, at + 0x20)});
  }
  return rows;
}

// A missing section fails the test and returns the first row so the caller can go on; rows must
// not be empty.
const section_row &row_named(const std::vector<section_row> &rows, const std::string &name)
{
  for (const section_row &r : rows)
    if (r.name == name)
      return r;
  ADD_FAILURE() << "no section " << name;
  return rows[0];
}

// Reads a file as the reader reads a loaded object and describes a few pcs;
// whether the read succeeded.
bool read_and_describe(const std::string &path, const std::vector<uintptr_t> &pcs,
                       bt_error_log *errors)
{
  // Returns false only when no state can be built. The frames found are thrown away, since only
  // completing the reads matters here.
  bt_state *state = read_file_state(path, errors);
  if (!state)
    return false;
  for (uintptr_t pc : pcs)
    describe_pc(state, pc, errors);
  return true;
}

TEST_F(ElfTest, TruncatedFilesEndInAReportOrAPartialAnswer)
{
  // The program as it is, with its debug sections compressed both ways, and
  // with its debug data embedded compressed: cut at every header and section
  // boundary and at a spread of offsets, each copy is read without a signal,
  // and a failed read always says why.
  std::vector<std::string> files = {*s_exe};
  for (const char *kind : {"zlib", "zlib-gnu", "zstd"}) {
    files.push_back(*s_dir + "/cut-source-" + kind);
    shell_output(std::string("objcopy --compress-debug-sections=") + kind + " " + *s_exe + " " +
                 files.back());
  }
  files.push_back(*s_dir + "/cut-source-embedded");
  shell_output("objcopy --only-keep-debug " + *s_exe + " " + files.back() + ".debug && xz -k -T1 " +
               files.back() + ".debug && objcopy --strip-debug --add-section .xel_debugdata=" +
               files.back() + ".debug.xz " + *s_exe + " " + files.back());
  // At most 40 pcs per cut keeps the many reads below short.
  std::vector<uintptr_t> pcs(s_pcs.begin(), s_pcs.begin() + std::min<size_t>(s_pcs.size(), 40));
  std::string cut_path = *s_dir + "/cut";
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string bytes = read_file(file);
    // Cuts inside and just after the 64-byte ELF64 header.
    std::set<uint64_t> cuts = {0, 1, 16, 63, 64};
    for (const section_row &r : section_rows(bytes))
      for (uint64_t at : {r.header_at, r.header_at + 63, r.offset, r.offset + r.size / 2,
                          r.offset + r.size - 1, r.offset + r.size})
        cuts.insert(at);
    // 63 evenly spread cuts, e.g. every 1,000 bytes of a 64,000-byte file.
    for (uint64_t i = 1; i < 64; i++)
      cuts.insert(bytes.size() * i / 64);
    int failed = 0;
    for (uint64_t cut : cuts) {
      // A cut at or past the end would leave the file whole; the set has already merged duplicate
      // offsets.
      if (cut >= bytes.size())
        continue;
      SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
      write_file(cut_path, bytes.substr(0, cut));
      bt_error_log errors;
      // A successful read may give partial answers; only a failed read must have a report.
      if (!read_and_describe(cut_path, pcs, &errors)) {
        EXPECT_FALSE(errors.reports.empty()) << "a failed read says why";
        failed++;
      }
    }
    // Each file must fail at some cut, so the truncation checks are actually reached.
    EXPECT_GT(failed, 0);
  }
}

TEST_F(ElfTest, OffsetsAndSizesPastTheEndAreReported)
{
  std::string zlib = *s_dir + "/fields-zlib";
  shell_output("objcopy --compress-debug-sections=zlib " + *s_exe + " " + zlib);
  const std::string plain_bytes = read_file(*s_exe);
  const std::string zlib_bytes = read_file(zlib);
  struct field_case {
    const char *name;
    const std::string *bytes;
    // The change receives rows parsed from the unchanged bytes, so header positions stay those of
    // the original file.
    std::function<void(std::string &, const std::vector<section_row> &)> change;
    const char *report;
  };
  // Builds a change that writes a 64-bit value into a field of the named section's header.
  auto section_field = [](const char *section, uint64_t field, uint64_t value) {
    return [=](std::string &b, const std::vector<section_row> &rows) {
      put_field<uint64_t>(b, row_named(rows, section).header_at + field, value);
    };
  };
  // Offsets of sh_offset and sh_size inside a 64-byte ELF64 section header.
  const uint64_t OFFSET = 0x18, SIZE = 0x20;
  const uint64_t past = plain_bytes.size() + 1;
  // Each case damages one field and names the first report it expects. UINT64_MAX - 8 makes the
  // header offset plus its size wrap around. 0xfff0 headers of 64 bytes need about 4 MB. A
  // debug_info size of UINT64_MAX fits no mapping, hence "mmap". A compressed line table sized at
  // the whole file runs past the end from any nonzero offset.
  const field_case cases[] = {
      {"section headers past the end", &plain_bytes,
       [&](std::string &b, auto &) { put_field<uint64_t>(b, 0x28, past); }, "out of range for file"},
      {"section headers at the end of the address space", &plain_bytes,
       [](std::string &b, auto &) { put_field<uint64_t>(b, 0x28, UINT64_MAX - 8); },
       "ELF section headers out of range"},
      {"more section headers than the file holds", &plain_bytes,
       [](std::string &b, auto &) { put_field<uint16_t>(b, 0x3c, 0xfff0); }, "out of range for file"},
      {"section count from section 0, past the end", &plain_bytes,
       [](std::string &b, auto &rows) {
         // A count of 0 sends the reader to section 0's sh_size, which ELF uses when the count
         // does not fit; 0x7fffffff headers there overrun the file.
         put_field<uint16_t>(b, 0x3c, 0);
         put_field<uint64_t>(b, rows[0].header_at + SIZE, 0x7fffffff);
       },
       "out of range for file"},
      {"name table past the end", &plain_bytes, section_field(".shstrtab", OFFSET, past),
       "out of range for file"},
      {"name table larger than the file", &plain_bytes, section_field(".shstrtab", SIZE, 1ull << 40),
       "out of range for file"},
      {"symbol table of 0x400000 bytes", &plain_bytes, section_field(".symtab", SIZE, 0x400000),
       "out of range for file"},
      {"symbol table past the end", &plain_bytes, section_field(".symtab", OFFSET, past),
       "out of range for file"},
      {"string table past the end", &plain_bytes, section_field(".strtab", OFFSET, past - 8),
       "out of range for file"},
      {"string table ending inside a name", &plain_bytes,
       [](std::string &b, auto &rows) {
         // The table ends one byte into the last name of a function or
         // object symbol: every name starts inside it, one has no NUL.
         const section_row &symtab = row_named(rows, ".symtab");
         uint32_t last = 0;
         // Steps through 24-byte ELF64 symbols: name offset at 0, type in the low four bits of
         // byte 4 (1 object, 2 function), and a nonzero section index at 6 for defined symbols.
         for (uint64_t at = symtab.offset; at + 24 <= symtab.offset + symtab.size; at += 24) {
           int type = get_field<uint8_t>(b, at + 4) & 0xf;
           if ((type == 1 || type == 2) && get_field<uint16_t>(b, at + 6) != 0)
             last = std::max(last, get_field<uint32_t>(b, at));
         }
         // The string table now ends one byte into the name at the largest offset found.
         put_field<uint64_t>(b, row_named(rows, ".strtab").header_at + SIZE, last + 1);
       },
       "symbol string index out of range"},
      {"debug info past the end", &plain_bytes, section_field(".debug_info", OFFSET, past),
       "out of range for file"},
      {"debug info of every size", &plain_bytes, section_field(".debug_info", SIZE, UINT64_MAX),
       "mmap"},
      {"compressed line table past the end", &zlib_bytes,
       section_field(".debug_line", OFFSET, zlib_bytes.size() + 100), "out of range for file"},
      {"compressed line table longer than the file", &zlib_bytes,
       section_field(".debug_line", SIZE, zlib_bytes.size()), "out of range for file"},
  };
  std::string path = *s_dir + "/changed";
  std::vector<uintptr_t> pcs(s_pcs.begin(), s_pcs.begin() + std::min<size_t>(s_pcs.size(), 40));
  // Each case changes a fresh copy of its source file. Only the first report must match, since
  // later reads may add more.
  for (const field_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = *c.bytes;
    c.change(bytes, section_rows(*c.bytes));
    write_file(path, bytes);
    bt_error_log errors;
    EXPECT_FALSE(read_and_describe(path, pcs, &errors));
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports[0].message, c.report);
  }
}

TEST_F(ElfTest, ATruncatedDebugFileIsPassedOverForTheFilesOwnData)
{
  // A debug link with a stored CRC of 0 takes any file; when that file is
  // cut short, the read says so and goes on with the program's symbols.
  std::string dir = *s_dir + "/cut-debug";
  shell_output("mkdir -p " + dir);
  std::string exe = dir + "/prog";
  std::string debug = dir + "/prog.dbg";
  shell_output("objcopy --only-keep-debug " + *s_exe + " " + debug + " && objcopy --strip-debug " +
               "--add-gnu-debuglink=" + debug + " " + *s_exe + " " + exe +
               " && objcopy --rename-section .gnu_debuglink=.xel_debuglink " + exe +
               " && objcopy --dump-section .xel_debuglink=" + dir + "/link " + exe);
  std::string link = read_file(dir + "/link");
  // Zeroing the stored CRC makes the link accept the debug file whatever it holds.
  link.replace(link.size() - 4, 4, std::string(4, '\0'));
  write_file(dir + "/link", link);
  shell_output("objcopy --update-section .xel_debuglink=" + dir + "/link " + exe);
  bt_error_log whole_errors;
  std::string whole = describe_all(exe, &whole_errors);
  // The intact debug file supplies source paths and gives no report.
  EXPECT_NE(whole.find("/dwarf-fixture.cc"), std::string::npos);
  EXPECT_TRUE(whole_errors.reports.empty());

  std::string debug_bytes = read_file(debug);
  // Halving the debug file leaves its section contents past its end.
  write_file(debug, debug_bytes.substr(0, debug_bytes.size() / 2));
  bt_error_log errors;
  std::string cut = describe_all(exe, &errors);
  // The program's own symbols still name outer, but no source path survives from the cut file.
  EXPECT_EQ(cut.find("/dwarf-fixture.cc"), std::string::npos);
  EXPECT_NE(cut.find("_Z5outeri at ??:0"), std::string::npos);
  ASSERT_FALSE(errors.reports.empty());
  EXPECT_EQ(errors.reports[0].message, "out of range for file");
}

TEST_F(ElfTest, TheGlobalDebugFolderMirrorsTheProgramsAbsoluteFolder)
{
  // The third place a debug link is looked for is the program's folder
  // under /usr/lib/debug, absolute whatever path named the program. Which
  // files the symbolize tool tries to open is watched with strace.
  if (access("/usr/bin/strace", X_OK) != 0)
    GTEST_SKIP() << "strace watches the opens";
  std::string dir = *s_dir + "/global";
  // The link points at the whole compiled program, and objcopy stores only its base name, which
  // 433 derives. That file is absent under /usr/lib/debug, so only the recorded open attempts show
  // which paths were tried.
  shell_output("mkdir -p " + dir + "/dlsys && objcopy --strip-debug --add-gnu-debuglink=" + *s_exe +
               " " + *s_exe + " " + dir + "/dlsys/x && objcopy --rename-section " +
               ".gnu_debuglink=.xel_debuglink " + dir + "/dlsys/x");
  std::string link_name = s_exe->substr(s_exe->rfind('/') + 1);
  struct Case {
    const char *cwd;  // under dir
    std::string program;
  };
  // The same program reached through a relative, a ./-prefixed, a bare, a ../ and an absolute
  // path.
  const Case cases[] = {
      {"", "dlsys/x"},
      {"", "./dlsys/x"},
      {"/dlsys", "x"},
      {"/dlsys", "../dlsys/x"},
      {"/dlsys", dir + "/dlsys/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + " from " + c.cwd);
    std::string cwd = dir + c.cwd;
    std::string trace = *s_dir + "/opens";
    run_options options;
    // -qq quiets strace, trace=openat records only openat calls, and -o writes them to the trace
    // file.
    options.args = {"-qq", "-e", "trace=openat", "-o", trace, build_path("tests/tools/symbolize"),
                    c.program};
    options.cwd = cwd;
    options.stdin_text = "0\n";
    // The leak checker of a sanitizer build does not work under ptrace.
    options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    run_result r = run_program("/usr/bin/strace", options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string opens = read_file(trace);
    // A relative program is joined to the working folder, e.g. cwd <dir>/dlsys and program x give
    // "/usr/lib/debug/<dir>/dlsys/<link>". An absolute program adds nothing.
    std::string folder = c.program[0] == '/' ? "" : cwd + "/";
    std::string program_folder = c.program.substr(0, c.program.rfind('/') + 1);
    std::string want = "\"/usr/lib/debug/" + folder + program_folder + link_name + "\"";
    EXPECT_NE(opens.find(want), std::string::npos) << want << " not in\n" << opens;
    // A relative program's folder must never be put under /usr/lib/debug without the working
    // folder in front.
    if (c.program[0] != '/') {
      EXPECT_EQ(opens.find("\"/usr/lib/debug/" + program_folder + link_name), std::string::npos)
          << opens;
    }
  }
}

TEST(DebugFiles, CrcFollowsTheNameRoundedUpToFour)
{
  struct crc_case {
    std::string section;
    int found;
    uint32_t crc;
  };
  // "abc" plus NUL is 4 bytes, so the CRC is bytes 4–7, read as 0x04030201. "abcd" plus NUL is 5,
  // rounded to 8. Eleven bytes cannot hold a CRC at 8, so nothing is found. "ab" plus NUL rounds
  // to 4, giving 5. A name with no NUL finds nothing.
  const crc_case cases[] = {
      {std::string("abc\0\x01\x02\x03\x04", 8), 1, 0x04030201},
      {std::string("abcd\0\0\0\0\x01\x02\x03\x04", 12), 1, 0x04030201},
      {std::string("abcd\0\0\0\0\x01\x02\x03", 11), 0, 0},
      {std::string("ab\0\0\x05\0\0\0", 8), 1, 5},
      {std::string("abcd", 4), 0, 0},
  };
  for (const crc_case &c : cases) {
    uint32_t crc = 0;
    EXPECT_EQ(bt_debuglink_crc(reinterpret_cast<const unsigned char *>(c.section.data()),
                               c.section.size(), &crc),
              c.found);
    // On not found, crc keeps its starting 0.
    EXPECT_EQ(crc, c.crc);
  }
}

TEST(DebugFiles, BuildIdPathAndNote)
{
  bt_error_log log;
  bt_state *state = bt_make_state(nullptr, 0, record_bt_error, &log);
  const unsigned char id[] = {0xab, 0xcd, 0xef};
  size_t size;
  char *path = bt_build_id_path(state, id, 3, record_bt_error, &log, &size);
  ASSERT_NE(path, nullptr);
  // The first id byte names the folder and the rest, in hex with ".debug", names the file.
  EXPECT_STREQ(path, "/usr/lib/debug/.build-id/ab/cdef.debug");

  // Name size 4, data size 3, type 3, name "XEL" with NUL, then the id: 12 + 4 + 3 = 19 bytes.
  std::string note("\x04\0\0\0\x03\0\0\0\x03\0\0\0XEL\0\xab\xcd\xef", 19);
  const unsigned char *got;
  size_t got_size;
  auto bytes = [](const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
  };
  ASSERT_TRUE(bt_build_id_from_note(bytes(note), note.size(), &got, &got_size));
  EXPECT_EQ(got_size, 3u);
  EXPECT_EQ(memcmp(got, id, 3), 0);
  std::string other_name = note;
  // Byte 12 is the name's first byte and byte 8 the type's low byte; a note with an extra or
  // missing byte is refused as well.
  other_name[12] = 'G';
  std::string other_type = note;
  other_type[8] = 4;
  std::string too_long = note + "x";
  for (const std::string &bad : {other_name, other_type, too_long, note.substr(0, 18)}) {
    EXPECT_FALSE(bt_build_id_from_note(bytes(bad), bad.size(), &got, &got_size));
  }
}

TEST(DebugFiles, DebugLinkSearchOrder)
{
  std::string dir = make_temp_dir();
  bt_error_log log;
  bt_state *state = bt_make_state(nullptr, 0, record_bt_error, &log);
  // Only the copy in .debug exists at first, holding "2".
  shell_output("mkdir " + dir + "/.debug && echo 2 > " + dir + "/.debug/tool.debug");
  std::string exe = dir + "/tool";
  auto found = [&]() {
    int d = bt_find_debuglink_file(state, exe.c_str(), "tool.debug", record_bt_error, &log);
    if (d < 0)
      return std::string("(none)");
    // Reads up to 7 bytes, enough to tell which copy was opened.
    char buf[8] = {};
    ssize_t n = read(d, buf, sizeof buf - 1);
    close(d);
    return std::string(buf, n > 0 ? size_t(n) : 0);
  };
  EXPECT_EQ(found(), "2\n");
  // A copy beside the program is preferred to the one in .debug.
  shell_output("echo 1 > " + dir + "/tool.debug");
  EXPECT_EQ(found(), "1\n");
  shell_output("rm -r " + dir + "/tool.debug " + dir + "/.debug");
  // With neither copy, -1 comes back without a report, as 543 checks.
  EXPECT_EQ(found(), "(none)");
  EXPECT_TRUE(log.reports.empty());
  remove_tree(dir);
}

TEST(ElfRead, RefusedFiles)
{
  struct refused_case {
    const char *name;
    std::string bytes;
    bt_error_record report;
  };
  // A 64-byte header with the magic, 64-bit class, little-endian data and version 1; each variant
  // changes one byte.
  std::string header(64, '\0');
  memcpy(&header[0], "\177ELF\x02\x01\x01", 7);
  std::string class32 = header;
  class32[4] = 1;
  std::string version0 = header;
  version0[6] = 0;
  std::string endian3 = header;
  endian3[5] = 3;
  const refused_case cases[] = {
      {"not ELF", "#!/bin/sh\n" + std::string(60, ' '), {"executable file is not ELF", 0}},
      {"32-bit", class32, {"executable file is unexpected ELF class", 0}},
      {"version", version0, {"executable file is unrecognized ELF version", 0}},
      {"endianness", endian3, {"executable file has unknown endianness", 0}},
      {"63 bytes", header.substr(0, 63), {"out of range for in-memory file", 0}},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.name);
    bt_error_log log;
    bt_state *state = bt_make_state(nullptr, 0, record_bt_error, &log);
    bt_lines_hook_fn hook = nullptr;
    int symbols = 0, dwarf = 0;
    // Reads the bytes from memory with no descriptor. Each bad header must return 0 with exactly
    // one report of code 0.
    EXPECT_EQ(bt_elf_read(state, "", -1, reinterpret_cast<const unsigned char *>(c.bytes.data()),
                          c.bytes.size(), 0, nullptr, record_bt_error, &log, &hook, &symbols,
                          &dwarf, nullptr, 0, 0, nullptr, 0),
              0);
    EXPECT_EQ(log.reports, std::vector<bt_error_record>{c.report});
  }
}

}  // namespace
