// Line programs: headers of versions 2 to 5, their directory and file tables,
// and the rows the line-number state machine produces, read from hand-made
// sections through a unit that covers the addresses.
#include "backtrace/dwarf-lines.h"

#include <gtest/gtest.h>

#include "backtrace/dwarf-lookup.h"
#include "dwarf-builder.h"

namespace {

// DWARF form codes for the attributes of the unit's abbreviation.
enum : uint64_t { FORM_ADDR = 0x01, FORM_DATA4 = 0x06, FORM_STRING = 0x08, FORM_SEC_OFFSET = 0x17 };

// Opcodes of the programs below.
dw_bytes set_address(uint64_t a)
{
  // Extended opcode of length 9, DW_LNE_set_address then an 8-byte address.
  return dw_bytes().u8(0).uleb(9).u8(2).u64(a);
}

dw_bytes end_sequence()
{
  // Extended opcode of length 1, DW_LNE_end_sequence.
  return dw_bytes().u8(0).uleb(1).u8(1);
}

// A fixture whose one unit "u.c" in "/build" covers [0x1000, 0x2000) and
// reads the given line program.
struct line_fixture : dw_fixture {
  // Abbreviation 1 is a compile unit with name, compilation directory, line offset, low pc and a
  // data4 high pc, which DWARF reads as a length: 0x1000 plus 0x1000 gives the end 0x2000.
  explicit line_fixture(const dw_bytes &line_program)
  {
    (*this)[DW_SECT_ABBREV].add(abbrev(1, 0x11, false,
                                       {{3, FORM_STRING},
                                        {0x1b, FORM_STRING},
                                        {0x10, FORM_SEC_OFFSET},
                                        {0x11, FORM_ADDR},
                                        {0x12, FORM_DATA4}}));
    (*this)[DW_SECT_ABBREV].uleb(0);
    (*this)[DW_SECT_INFO] =
        unit_v4(dw_bytes().uleb(1).str("u.c").str("/build").u32(0).u64(0x1000).u32(0x1000));
    (*this)[DW_SECT_LINE] = line_program;
  }

  std::vector<std::string> frames(uintptr_t pc)
  {
    // The module is loaded on the first lookup only; a refused load gives "(no module)".
    if (!module && !load())
      return {"(no module)"};
    return lookup_frames(state, pc, &log);
  }
};

using lines = std::vector<std::string>;

TEST(DwarfLines, SpecialOpcodeAdvancesAddressAndLine)
{
  // Minimum instruction length 4: 0x4b (adjusted 62) is 4 operations and one line.
  dw_bytes program = set_address(0x1000);
  // 0x4b is 75, adjusted 62: 62/14 is 4 operations of 4 bytes, so 0x1010, and -5 + 62%14 is one
  // line; advance_pc 1 then moves 4 bytes to 0x1014.
  program.u8(1).u8(0x4b).u8(2).uleb(1).u8(1).add(end_sequence());
  line_fixture f(line_v4({"/src"}, {{"a.c", 1}}, program, 4));
  EXPECT_EQ(f.frames(0x1000), lines{"(null) /src/a.c:1"});
  EXPECT_EQ(f.frames(0x100f), lines{"(null) /src/a.c:1"});
  EXPECT_EQ(f.frames(0x1010), lines{"(null) /src/a.c:2"});
  EXPECT_EQ(f.frames(0x1014), lines{"(null) /src/a.c:2"});
  EXPECT_TRUE(f.log.reports.empty());
}

TEST(DwarfLines, SequencesRestartAtTheResetFile)
{
  dw_bytes program = set_address(0x1100);
  program.u8(4).uleb(2).u8(3).sleb(9).u8(1);  // b.c line 10
  program.u8(2).uleb(0x10).add(end_sequence());
  program.add(set_address(0x1200)).u8(1);  // line 1 of a.c again
  program.u8(2).uleb(0x10).add(end_sequence());
  line_fixture f(line_v4({"dir"}, {{"a.c", 0}, {"/abs/b.c", 1}}, program));
  EXPECT_EQ(f.frames(0x1108), lines{"(null) /abs/b.c:10"});
  EXPECT_EQ(f.frames(0x1200), lines{"(null) /build/a.c:1"});
  // Before the first row: the unit's own file, made absolute, line 0.
  EXPECT_EQ(f.frames(0x1000), lines{"(null) /build/u.c:0"});
  EXPECT_EQ(f.frames(0x10ff), lines{"(null) /build/u.c:0"});
  EXPECT_TRUE(f.log.reports.empty());
}

TEST(DwarfLines, RowsAtOneAddressKeepTheirOrder)
{
  dw_bytes program = set_address(0x1000);
  program.u8(3).sleb(9).u8(1).u8(1);  // line 10, then the same row again
  program.u8(3).sleb(1).u8(1);        // line 11 at the same address
  program.u8(2).uleb(4).u8(1).add(end_sequence());
  line_fixture f(line_v4({}, {{"a.c", 0}}, program));
  ASSERT_NE(f.load(), nullptr);
  dw_line_header header;
  dw_line_entry *rows;
  size_t count;
  ASSERT_TRUE(dw_read_line_info(f.state, f.module, record_bt_error, &f.log, f.module->units[0],
                                &header, &rows, &count));
  dw_free_line_header(f.state, &header, record_bt_error, &f.log);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(rows[0].line, 10);
  EXPECT_EQ(rows[1].line, 11);
  EXPECT_EQ(rows[1].address, 0x1000u);
  EXPECT_EQ(rows[2].address, 0x1004u);
  EXPECT_EQ(rows[3].address, ~uintptr_t(0));  // the sentinel
  // The last row at an address is the one a lookup gives.
  EXPECT_EQ(f.frames(0x1000), lines{"(null) /build/a.c:11"});
}

TEST(DwarfLines, FileZeroIsTheUnitsOwnFileBeforeVersionFive)
{
  dw_bytes program = set_address(0x1000);
  program.u8(4).uleb(0).u8(1).u8(2).uleb(4).add(end_sequence());
  line_fixture f(line_v4({}, {{"a.c", 0}}, program));
  // Before version 5, file 0 is the unit's name as it stands, not joined with "/build".
  EXPECT_EQ(f.frames(0x1000), lines{"(null) u.c:1"});
}

TEST(DwarfLines, DefineFileJoinsItsDirectory)
{
  dw_bytes program = set_address(0x1000);
  program.u8(0).uleb(9).u8(3).str("d.c").uleb(1).uleb(0).uleb(0).u8(1);
  program.u8(2).uleb(4).add(end_sequence());
  line_fixture f(line_v4({"inc"}, {{"a.c", 0}}, program));
  // "inc" is relative and is not joined with the unit's "/build".
  EXPECT_EQ(f.frames(0x1000), lines{"(null) inc/d.c:1"});
}

TEST(DwarfLines, DamagedProgramsLeaveTheUnitWithoutLines)
{
  struct damaged_case {
    const char *name;
    dw_bytes line;
    std::vector<bt_error_record> reports;
  };
  dw_bytes bad_file = set_address(0x1000);
  bad_file.u8(4).uleb(5).u8(1);
  dw_bytes bad_define = set_address(0x1000);
  bad_define.u8(0).uleb(9).u8(3).str("d.c").uleb(7).uleb(0).uleb(0).u8(1);
  dw_bytes version9 = line_v4({}, {{"a.c", 0}}, set_address(0x1000).u8(1));
  // Byte 4 is the low byte of the version, just after the 4-byte unit length.
  version9.b[4] = 9;
  dw_bytes no_rows = set_address(0x1000);
  dw_bytes cut = set_address(0x1000);
  // Drops the last byte of set_address's 8-byte address.
  cut.b.pop_back();
  damaged_case cases[] = {
      {"file number",
       line_v4({}, {{"a.c", 0}}, bad_file),
       {{"invalid file number in line number program in .debug_line at 50", 0}}},
      {"directory in the program",
       line_v4({}, {{"a.c", 0}}, bad_define),
       {{"invalid directory index in line number program in .debug_line at 58", 0}}},
      {"directory in the header",
       line_v4({}, {{"a.c", 3}}, set_address(0x1000)),
       {{"invalid directory index in line number program header in .debug_line at 36", 0}}},
      {"version", version9, {{"unsupported line number version in .debug_line at 6", -1}}},
      {"no row", line_v4({}, {{"a.c", 0}}, no_rows), {}},
      {"cut address",
       line_v4({}, {{"a.c", 0}}, cut),
       {{"DWARF underflow in .debug_line at 40", 0}}},
      {"offset", dw_bytes(), {{"unit line offset out of range", 0}}},
  };
  for (damaged_case &c : cases) {
    SCOPED_TRACE(c.name);
    line_fixture f(c.line);
    EXPECT_EQ(f.frames(0x1000), lines{"(null) (null):0"});
    EXPECT_EQ(f.log.reports, c.reports);
    // A failed unit is marked dw_lines_failed, and the second lookup below adds no report.
    EXPECT_EQ(f.module->units[0]->lines, dw_lines_failed);
    // A failed unit is not read again.
    EXPECT_EQ(f.frames(0x1000), lines{"(null) (null):0"});
    EXPECT_EQ(f.log.reports.size(), c.reports.size());
  }
}

// A version 5 line table: directory and file formats (path as an inline
// string, directory index as udata), then the program.
dw_bytes line_v5(std::initializer_list<const char *> dirs,
                 std::initializer_list<std::pair<const char *, int>> files, const dw_bytes &program,
                 bool file_paths = true)
{
  dw_bytes h;
  h.u8(1).u8(1).u8(1).u8(uint8_t(-5)).u8(14).u8(13);
  for (int n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
    h.u8(n);
  // One directory format, the path as an inline string, then the directory count and names.
  h.u8(1).uleb(1).uleb(FORM_STRING).uleb(dirs.size());
  for (const char *d : dirs)
    h.str(d);
  // Files are a path string and a directory index in udata form, or the index alone.
  if (file_paths)
    h.u8(2).uleb(1).uleb(FORM_STRING).uleb(2).uleb(0x0f);
  else
    h.u8(1).uleb(2).uleb(0x0f);
  h.uleb(files.size());
  for (auto [name, dir] : files) {
    if (file_paths)
      h.str(name);
    h.uleb(dir);
  }
  dw_bytes l;
  // After the version come address size 8 and segment selector size 0, so the unit length counts
  // 2+2+4 before the header.
  l.u32(2 + 2 + 4 + h.size() + program.size()).u16(5).u8(8).u8(0).u32(h.size()).add(h).add(program);
  return l;
}

TEST(DwarfLines, VersionFiveTables)
{
  dw_bytes program = set_address(0x1000);
  program.u8(4).uleb(0).u8(1).u8(4).uleb(1).u8(2).uleb(4).u8(1).u8(4).uleb(2).u8(2).uleb(4).u8(1);
  program.u8(2).uleb(4).add(end_sequence());
  line_fixture f(
      line_v5({"/build", "/usr/include"}, {{"u.c", 0}, {"h.h", 1}, {"/abs/g.h", 1}}, program));
  // In version 5 file 0 is a real entry: "u.c" in directory 0, "/build".
  EXPECT_EQ(f.frames(0x1000), lines{"(null) /build/u.c:1"});
  EXPECT_EQ(f.frames(0x1004), lines{"(null) /usr/include/h.h:1"});
  // An absolute path stands alone, whatever its directory entry says.
  EXPECT_EQ(f.frames(0x1008), lines{"(null) /abs/g.h:1"});
  EXPECT_TRUE(f.log.reports.empty());

  line_fixture no_paths(line_v5({"/build"}, {{"u.c", 0}}, program, false));
  // A file format without a path refuses the whole header, so the unit has no lines.
  EXPECT_EQ(no_paths.frames(0x1000), lines{"(null) (null):0"});
  EXPECT_EQ(no_paths.log.reports,
            (std::vector<bt_error_record>{
                {"missing file name in line number program header in .debug_line at 46", 0}}));
}

}  // namespace
