// The reader's answers for every function address and every line-table row
// of a test program, compared with llvm-symbolizer and readelf, in each debug
// format the compiler writes; and lookups in damaged debug information.
#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

#include "backtrace/dwarf-lookup.h"
#include "dwarf-builder.h"
#include "dwarf-fixtures.h"
#include "support/run.h"

namespace {

struct format_case {
  const char *name;
  const char *flags;
};

const format_case formats[] = {
    {"dwarf2_O0", "-O0 -gdwarf-2"},
    {"dwarf3_O2", "-O2 -gdwarf-3"},
    {"dwarf4_O0", "-O0 -gdwarf-4"},
    {"dwarf4_O2", "-O2 -gdwarf-4"},
    {"dwarf5_O0", "-O0 -gdwarf-5"},
    {"dwarf5_O2", "-O2 -gdwarf-5"},
    {"dwarf5_64bit", "-O2 -gdwarf-5 -gdwarf64"},
    {"dwarf4_64bit", "-O1 -gdwarf-4 -gdwarf64"},
    {"dwarf4_type_units", "-O2 -gdwarf-4 -fdebug-types-section"},
    {"dwarf5_type_units", "-O2 -gdwarf-5 -fdebug-types-section"},
    {"dwarf5_no_pie", "-O2 -gdwarf-5 -fno-pie -no-pie"},
};

class DwarfFormats : public ::testing::TestWithParam<format_case> {};

TEST_P(DwarfFormats, AgreeWithLlvmSymbolizerAndReadelf)
{
  // Each case gets its own directory, removed only at the end, so a failed ASSERT leaves the built
  // program behind.
  std::string dir = make_temp_dir();
  std::string exe = compile_fixture(dir, "prog", GetParam().flags);
  bt_error_log errors;
  bt_state *state = read_file_state(exe, &errors);
  ASSERT_NE(state, nullptr) << errors.reports.size();

  // Keys are row addresses; each value pairs a file's last path component with a line number, for
  // comparison with the innermost frame below.
  std::map<uintptr_t, std::pair<std::string, int>> rows = decoded_line_rows(exe);
  // More than 20 rows guarantees begin() and rbegin() exist for the range check below.
  ASSERT_GT(rows.size(), 20u);
  // Functions outside the compiled units (the C runtime's) have no DWARF data:
  // the outside tool names them from the symbol table, the reader does not.
  std::set<uintptr_t> pc_set;
  // Only function addresses between the first and last row address are kept.
  for (uintptr_t pc : function_addresses(exe))
    if (pc >= rows.begin()->first && pc <= rows.rbegin()->first)
      pc_set.insert(pc);
  // Every row address is checked as well; the set merges rows that coincide with function starts.
  for (const auto &row : rows)
    pc_set.insert(row.first);
  std::vector<uintptr_t> pcs(pc_set.begin(), pc_set.end());
  std::map<uintptr_t, std::vector<frame_record>> want = oracle_frames(exe, pcs);
  // This makes sure want[pc] below finds an entry rather than inserting an empty frame list.
  ASSERT_EQ(want.size(), pcs.size());

  size_t with_inlining = 0;
  for (uintptr_t pc : pcs) {
    SCOPED_TRACE(testing::Message() << "pc 0x" << std::hex << pc);
    // All pcs share one error log, which must stay empty to the end.
    std::vector<frame_record> got = describe_pc(state, pc, &errors);
    EXPECT_EQ(format_frames(got), format_frames(want[pc]));
    // Counts pcs that resolve to more than one frame, meaning at least one inlined call.
    with_inlining += got.size() > 1;
    auto row = rows.find(pc);
    if (row != rows.end() && !got.empty()) {
      // The innermost frame carries the row's line.
      EXPECT_EQ(got[0].line, row->second.second);
      // If the name has no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole name is
      // compared.
      EXPECT_EQ(got[0].file.substr(got[0].file.rfind('/') + 1), row->second.first);
    }
  }
  // Only -O2 builds must show inlining; the -O0 and -O1 builds are not checked for it.
  if (std::string(GetParam().flags).find("-O2") != std::string::npos) {
    EXPECT_GT(with_inlining, 0u);
  }
  // The streamed message is evaluated only when the expectation fails, so reports[0] is read only
  // when the log is not empty.
  EXPECT_TRUE(errors.reports.empty()) << errors.reports[0].message;
  remove_tree(dir);
}

// Test names come from format_case::name, so each name must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, DwarfFormats, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<format_case> &info) {
                           return std::string(info.param.name);
                         });

// Inlined calls whose address ranges leave a hole of a byte or more: a pc in
// the hole belongs to the caller alone. Built with clang-14 and ld.lld where
// both are installed, and compared byte by byte with llvm-symbolizer.
TEST(InlinedRangeHoles, EveryByteAgreesWithLlvmSymbolizer)
{
  if (access("/usr/bin/clang-14", X_OK) != 0 || access("/usr/bin/ld.lld", X_OK) != 0)
    GTEST_SKIP() << "clang-14 and ld.lld build the fixture";
  struct hole_case {
    const char *name;
    const char *flags;
  };
  // The -O2 build puts a one-byte return between the two ranges of the
  // inlined function; the others move or fill the hole.
  const hole_case cases[] = {
      {"one-byte hole", "-O2 -g"},
      {"dwarf 4", "-O2 -gdwarf-4"},
      {"line tables only", "-O2 -gline-tables-only"},
      {"O1", "-O1 -g"},
      {"O3", "-O3 -g"},
  };
  std::string dir = make_temp_dir();
  for (const hole_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string lib = dir + "/gap.so";
    // With -shared and -nostdlib the library holds only inline-gap.c's code; each case overwrites
    // the same gap.so.
    shell_output("cd '" + dir + "' && clang-14 " + c.flags + " -shared -nostdlib -fuse-ld=lld " +
                 source_path("tests/backtrace/data/inline-gap.c") + " -o " + lib);
    bt_error_log errors;
    bt_state *state = read_file_state(lib, &errors);
    ASSERT_NE(state, nullptr);
    std::map<uintptr_t, std::pair<std::string, int>> rows = decoded_line_rows(lib);
    ASSERT_FALSE(rows.empty());
    std::vector<uintptr_t> pcs;
    // Every byte address from the first row to the last, inclusive, including the bytes in holes
    // between ranges.
    for (uintptr_t pc = rows.begin()->first; pc <= rows.rbegin()->first; pc++)
      pcs.push_back(pc);
    std::map<uintptr_t, std::vector<frame_record>> want = oracle_frames(lib, pcs);
    ASSERT_EQ(want.size(), pcs.size());
    for (uintptr_t pc : pcs) {
      SCOPED_TRACE(testing::Message() << "pc 0x" << std::hex << pc);
      EXPECT_EQ(format_frames(describe_pc(state, pc, &errors)), format_frames(want[pc]));
    }
    EXPECT_TRUE(errors.reports.empty());
  }
  remove_tree(dir);
}

enum : uint64_t {
  FORM_ADDR = 0x01,
  FORM_DATA1 = 0x0b,
  FORM_DATA4 = 0x06,
  FORM_STRING = 0x08,
  FORM_REF4 = 0x13,
  FORM_SEC_OFFSET = 0x17,
};

// A unit "u.c" covering [0x1000, 0x2000) with one line row per 0x10 bytes
// (line = 1 + offset / 0x10) and the functions each test adds.
struct function_fixture : dw_fixture {
  // The unit's entries after the compile-unit entry; tests append to it, and frames() closes it.
  dw_bytes entries;
  // 4 (length) + 2 (version) + 4 (abbreviation offset) + 1 (address size) = 11.
  static constexpr size_t HEADER = 11;  // of a 32-bit version 4 unit

  function_fixture()
  {
    dw_bytes &a = (*this)[DW_SECT_ABBREV];
    // Abbreviation 1 is the compile unit, with children: name, directory, line-table offset, low
    // pc and a 4-byte length.
    a.add(abbrev(1, 0x11, true,
                 {{3, FORM_STRING},
                  {0x1b, FORM_STRING},
                  {0x10, FORM_SEC_OFFSET},
                  {0x11, FORM_ADDR},
                  {0x12, FORM_DATA4}}));
    a.add(abbrev(2, 0x2e, true, {{3, FORM_STRING}, {0x11, FORM_ADDR}, {0x12, FORM_DATA4}}));
    // An inlined call, with children: a unit-relative origin reference, start, length, and call
    // file and line in one byte each.
    a.add(abbrev(3, 0x1d, true,
                 {{0x31, FORM_REF4},
                  {0x11, FORM_ADDR},
                  {0x12, FORM_DATA4},
                  {0x58, FORM_DATA1},
                  {0x59, FORM_DATA1}}));
    // A declaration with a name and a linkage name, which abbreviation 5 refers to.
    a.add(abbrev(4, 0x2e, false, {{3, FORM_STRING}, {0x6e, FORM_STRING}}));
    a.add(abbrev(5, 0x2e, false, {{0x47, FORM_REF4}, {0x11, FORM_ADDR}, {0x12, FORM_DATA4}}));
    // A function with a start but no length, and with children.
    a.add(abbrev(6, 0x2e, true, {{3, FORM_STRING}, {0x11, FORM_ADDR}}));
    a.add(abbrev(7, 0x2e, false, {{3, FORM_STRING}}));
    a.uleb(0);
    // Name u.c in /build, line table at offset 0, covering 0x1000 plus 0x1000 bytes.
    entries.uleb(1).str("u.c").str("/build").u32(0).u64(0x1000).u32(0x1000);
    dw_bytes program = dw_bytes().u8(0).uleb(9).u8(2).u64(0x1000).u8(1);
    for (int i = 1; i < 256; i++)
      program.u8(2).uleb(0x10).u8(3).sleb(1).u8(1);
    // The final advance to 0x2000 ends the sequence, so the table stops at 0x2000.
    program.u8(2).uleb(0x10).u8(0).uleb(1).u8(1);
    (*this)[DW_SECT_LINE] = line_v4({}, {{"u.c", 0}, {"h.h", 0}}, program);
  }

  // This is the unit-relative offset the next appended entry will have, which is what a 4-byte
  // reference holds. The first entry after the unit entry is at 11 + 22 = 33.
  size_t offset() const { return HEADER + entries.size(); }

  // The first call closes the unit's children, builds the section and loads it. Later calls reuse
  // the module, so entries appended after the first call are never seen.
  std::vector<std::string> frames(uintptr_t pc)
  {
    if (!module) {
      entries.uleb(0);
      (*this)[DW_SECT_INFO] = unit_v4(entries);
      if (!load())
        return {"(no module)"};
    }
    return lookup_frames(state, pc, &log);
  }
};

using frame_texts = std::vector<std::string>;

TEST(DwarfFunctions, InlinedCallsInnermostFirst)
{
  function_fixture f;
  // g's offset is taken before g is appended, so references to it land on its abbreviation code.
  size_t g = f.offset();
  f.entries.uleb(7).str("g");
  // f covers [0x1100, 0x1200).
  f.entries.uleb(2).str("f").u64(0x1100).u32(0x100);
  size_t h = f.offset();
  f.entries.uleb(7).str("h");
  f.entries.uleb(3).u32(uint32_t(g)).u64(0x1140).u32(0x20).u8(1).u8(42);
  f.entries.uleb(3).u32(uint32_t(h)).u64(0x1150).u32(0x8).u8(2).u8(7).uleb(0);
  // These two terminators close the inlined g's children and then f's.
  f.entries.uleb(0);
  f.entries.uleb(0);
  // 0x1130 is in f but before the inlined range, so there is one frame; its line is 0x130 / 0x10 +
  // 1 = 20.
  EXPECT_EQ(f.frames(0x1130), (frame_texts{"f /build/u.c:20"}));
  EXPECT_EQ(f.frames(0x1144), (frame_texts{"g /build/u.c:21", "f /build/u.c:42"}));
  // Each outer frame takes the call file and line of the inlined entry it contains.
  EXPECT_EQ(f.frames(0x1154),
            (frame_texts{"h /build/u.c:22", "g /build/h.h:7", "f /build/u.c:42"}));
  // Outside every function: the row alone.
  EXPECT_EQ(f.frames(0x1010), (frame_texts{"(null) /build/u.c:2"}));
  EXPECT_TRUE(f.log.reports.empty());
}

TEST(DwarfFunctions, NamesFollowSpecificationsToLinkageNames)
{
  function_fixture f;
  size_t declaration = f.offset();
  f.entries.uleb(4).str("method").str("_ZN1S6methodEv");
  // The name comes from the declaration's linkage name, not its plain name.
  f.entries.uleb(5).u32(uint32_t(declaration)).u64(0x1200).u32(0x40);
  // No high pc: discarded, but its children still count.
  f.entries.uleb(6).str("lost").u64(0x1300);
  // child lies inside lost's children and is still found; its own trailing 0 closes its children.
  f.entries.uleb(2).str("child").u64(0x1300).u32(0x10).uleb(0);
  f.entries.uleb(0);
  // A specification that names itself.
  size_t self = f.offset();
  f.entries.uleb(5).u32(uint32_t(self)).u64(0x1400).u32(0x10);
  EXPECT_EQ(f.frames(0x1210), (frame_texts{"_ZN1S6methodEv /build/u.c:34"}));
  EXPECT_EQ(f.frames(0x1300), (frame_texts{"child /build/u.c:49"}));
  // The self-reference yields no name, but the row's line is still given.
  EXPECT_EQ(f.frames(0x1400), (frame_texts{"(null) /build/u.c:65"}));
  EXPECT_EQ(f.log.reports,
            (std::vector<bt_error_record>{{"abstract origin or specification chain too long", 0}}));
}

TEST(DwarfFunctions, ReferencesOutsideTheUnitAreReported)
{
  function_fixture f;
  // Offset 5000 lies far past the unit's end.
  f.entries.uleb(5).u32(5000).u64(0x1200).u32(0x40);
  EXPECT_EQ(f.frames(0x1210), (frame_texts{"(null) /build/u.c:34"}));
  EXPECT_EQ(f.log.reports,
            (std::vector<bt_error_record>{{"abstract origin or specification out of range", 0}}));
}

TEST(DwarfFunctions, CallFileOutOfRangeLeavesTheUnitWithoutFunctions)
{
  function_fixture f;
  size_t g = f.offset();
  f.entries.uleb(7).str("g");
  f.entries.uleb(2).str("f").u64(0x1100).u32(0x100);
  // File 9 does not exist: the line table lists only two files.
  f.entries.uleb(3).u32(uint32_t(g)).u64(0x1140).u32(0x20).u8(9).u8(42).uleb(0);
  f.entries.uleb(0);
  // Not even f appears, because the bad call file drops every function of the unit.
  EXPECT_EQ(f.frames(0x1144), (frame_texts{"(null) /build/u.c:21"}));
  ASSERT_EQ(f.log.reports.size(), 1u);
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
  EXPECT_EQ(f.log.reports[0].message.rfind("invalid file number in DW_AT_call_file attribute", 0),
            0u);
}

TEST(DwarfFunctions, WiderUnitRangeIsFoundAmongThoseStartingTogether)
{
  struct range {
    uintptr_t low, high;
  };
  // Ranges are sorted by start; the fourth, all-ones entry ends the array and is not counted in
  // the 3.
  const range ranges[] = {
      {0x1000, 0x3000}, {0x1000, 0x2000}, {0x4000, 0x5000}, {~uintptr_t(0), ~uintptr_t(0)}};
  // 0x2800 lies only in the wider of the two ranges that start at 0x1000.
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0x2800), &ranges[0]);
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0x1800), &ranges[1]);
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0x4fff), &ranges[2]);
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0x3800), nullptr);
  // The end of a range is exclusive.
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0x5000), nullptr);
  EXPECT_EQ(dw_search_ranges(ranges, 3, 0xfff), nullptr);
}

TEST(DwarfFunctions, PcOfAllOnesIsNeverLookedUp)
{
  function_fixture f;
  EXPECT_EQ(f.frames(~uintptr_t(0)), (frame_texts{"(null) (null):0"}));
  // The unit's line table stays unread, so this pc never reached a lookup.
  EXPECT_EQ(f.module->units[0]->lines, nullptr);
}

}  // namespace
