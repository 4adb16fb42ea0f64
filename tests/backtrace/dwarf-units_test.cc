// Units, abbreviation tables and the address ranges a module maps to its
// units, from hand-made sections; and modules refused for damaged data.
#include "backtrace/dwarf-units.h"

#include <gtest/gtest.h>

#include "dwarf-builder.h"

namespace {

// Forms and tags used below.
enum : uint64_t {
  FORM_ADDR = 0x01,
  FORM_DATA2 = 0x05,
  FORM_DATA4 = 0x06,
  FORM_STRING = 0x08,
  FORM_SEC_OFFSET = 0x17,
  FORM_STRX1 = 0x25,
  FORM_ADDRX = 0x1b,
  FORM_RNGLISTX = 0x23,
  TAG_CU = 0x11,
  TAG_SUBPROGRAM = 0x2e,
};

// unit_addrs_count excludes the sentinel entry, so the copy holds real ranges only.
std::vector<std::tuple<uintptr_t, uintptr_t, const dw_unit *>> unit_ranges(const dw_module *m)
{
  std::vector<std::tuple<uintptr_t, uintptr_t, const dw_unit *>> r;
  for (size_t i = 0; i < m->unit_addrs_count; i++)
    r.emplace_back(m->unit_addrs[i].low, m->unit_addrs[i].high, m->unit_addrs[i].unit);
  return r;
}

TEST(DwarfUnits, AbbreviationsFoundByPositionOrSearch)
{
  dw_fixture f;
  // Tags 0x100 + code make each entry identifiable.
  for (uint64_t code : {1, 2, 3})
    f[DW_SECT_ABBREV].add(abbrev(code, 0x100 + code, false, {{3, FORM_STRING}}));
  f[DW_SECT_ABBREV].uleb(0);
  // The second table starts right after the first table's terminator.
  size_t second_table = f[DW_SECT_ABBREV].size();
  // Codes out of order, so the lookup must search rather than index.
  for (uint64_t code : {9, 5})
    f[DW_SECT_ABBREV].add(abbrev(code, 0x100 + code, true, {{3, FORM_STRING}, {0x3e, FORM_DATA2}}));
  f[DW_SECT_ABBREV].uleb(0);
  // The abbreviation reader takes a state; a bare one is made here without loading a module.
  f.state = bt_make_state(nullptr, 0, record_bt_error, &f.log);
  dw_sections s = {};
  s.data[DW_SECT_ABBREV] = f[DW_SECT_ABBREV].b.data();
  s.size[DW_SECT_ABBREV] = f[DW_SECT_ABBREV].size();
  dw_abbrevs first, second;
  ASSERT_TRUE(dw_read_abbrevs(f.state, 0, &s, 0, record_bt_error, &f.log, &first));
  ASSERT_TRUE(dw_read_abbrevs(f.state, second_table, &s, 0, record_bt_error, &f.log, &second));
  ASSERT_EQ(first.count, 3u);
  for (uint64_t code : {1, 2, 3}) {
    const dw_abbrev *a = dw_find_abbrev(&first, code, record_bt_error, &f.log);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tag, 0x100 + code);
    // In a table whose codes are 1, 2, 3 in order, code n is entry n - 1.
    EXPECT_EQ(a, &first.entries[code - 1]);
  }
  for (uint64_t code : {5, 9}) {
    const dw_abbrev *a = dw_find_abbrev(&second, code, record_bt_error, &f.log);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tag, 0x100 + code);
    EXPECT_EQ(a->has_children, 1);
    ASSERT_EQ(a->attr_count, 2u);
  }
  EXPECT_TRUE(f.log.reports.empty());
  EXPECT_EQ(dw_find_abbrev(&second, 4, record_bt_error, &f.log), nullptr);
  EXPECT_EQ(f.log.reports, (std::vector<bt_error_record>{{"invalid abbreviation code", 0}}));
  // Freeing the table resets count to 0.
  dw_free_abbrevs(f.state, &first, record_bt_error, &f.log);
  EXPECT_EQ(first.count, 0u);
  // An offset equal to the section size is out of range.
  EXPECT_FALSE(
      dw_read_abbrevs(f.state, s.size[DW_SECT_ABBREV], &s, 0, record_bt_error, &f.log, &first));
  EXPECT_EQ(f.log.reports.back(), (bt_error_record{"abbrev offset out of range", 0}));
}

TEST(DwarfUnits, ImplicitConstantsAreKept)
{
  dw_fixture f;
  // Code 1, compile unit, no children, attribute 0x3e with form 0x21 followed by its constant -7,
  // then 0 0 to end the attributes, as read at offset 0 below.
  f[DW_SECT_ABBREV].uleb(1).uleb(TAG_CU).u8(0).uleb(0x3e).uleb(0x21).sleb(-7).uleb(0).uleb(0);
  f[DW_SECT_ABBREV].uleb(0);
  f.state = bt_make_state(nullptr, 0, record_bt_error, &f.log);
  dw_sections s = {};
  s.data[DW_SECT_ABBREV] = f[DW_SECT_ABBREV].b.data();
  s.size[DW_SECT_ABBREV] = f[DW_SECT_ABBREV].size();
  dw_abbrevs table;
  ASSERT_TRUE(dw_read_abbrevs(f.state, 0, &s, 0, record_bt_error, &f.log, &table));
  ASSERT_EQ(table.count, 1u);
  ASSERT_EQ(table.entries[0].attr_count, 1u);
  EXPECT_EQ(table.entries[0].attrs[0].implicit_const, -7);
}

TEST(DwarfUnits, CompileUnitLowAndRelativeHighPc)
{
  dw_fixture f;
  f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, false, {{0x11, FORM_ADDR}, {0x12, FORM_DATA4}}));
  f[DW_SECT_ABBREV].uleb(0);
  // A data4 high pc is a length: 0x1000 + 0x200.
  f[DW_SECT_INFO] = unit_v4(dw_bytes().uleb(1).u64(0x1000).u32(0x200));
  // The load base 0x10000 is added, giving 0x11000..0x11200.
  dw_module *m = f.load(0x10000);
  ASSERT_NE(m, nullptr) << f.log.reports.size();
  ASSERT_EQ(m->unit_addrs_count, 1u);
  EXPECT_EQ(m->unit_addrs[0].low, 0x11000u);
  EXPECT_EQ(m->unit_addrs[0].high, 0x11200u);
  EXPECT_EQ(m->unit_addrs[1].low, ~uintptr_t(0));  // the sentinel
  EXPECT_EQ(m->unit_addrs[1].unit, nullptr);
}

TEST(DwarfUnits, DebugRangesWithABaseAddressEntry)
{
  dw_fixture f;
  f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, false, {{0x55, FORM_SEC_OFFSET}}));
  f[DW_SECT_ABBREV].uleb(0);
  f[DW_SECT_INFO] = unit_v4(dw_bytes().uleb(1).u32(0));
  // The all-ones pair sets the base to 0x2000, so 0x10..0x20 becomes 0x2010..0x2020, plus 0x100000
  // from the load; 0 0 ends the list.
  f[DW_SECT_RANGES].u64(~uint64_t(0)).u64(0x2000).u64(0x10).u64(0x20).u64(0).u64(0);
  dw_module *m = f.load(0x100000);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->unit_addrs_count, 1u);
  EXPECT_EQ(m->unit_addrs[0].low, 0x102010u);
  EXPECT_EQ(m->unit_addrs[0].high, 0x102020u);

  // Six 8-byte words make the section 48 bytes long, so offset 48 is past the end.
  f[DW_SECT_INFO] = unit_v4(dw_bytes().uleb(1).u32(48));
  EXPECT_EQ(f.load(), nullptr);
  EXPECT_EQ(f.log.reports.back(), (bt_error_record{"ranges offset out of range", 0}));
}

TEST(DwarfUnits, SubprogramRangesJoinWhenTheyTouchOrOverlap)
{
  struct order_case {
    std::vector<std::pair<uint64_t, uint64_t>> functions;
    std::vector<std::pair<uintptr_t, uintptr_t>> want;
  };
  // Ranges join only when one listed later starts at or before the end of the one listed before
  // it. The reversed pair stays as two ranges, and a one-byte gap stays open. A contained or
  // repeated range is absorbed. The output is sorted by start.
  const order_case cases[] = {
      {{{0x100, 0x180}, {0x180, 0x200}}, {{0x100, 0x200}}},
      {{{0x180, 0x200}, {0x100, 0x180}}, {{0x100, 0x180}, {0x180, 0x200}}},
      {{{0x100, 0x180}, {0x181, 0x200}}, {{0x100, 0x180}, {0x181, 0x200}}},
      {{{0x100, 0x180}, {0x140, 0x200}}, {{0x100, 0x200}}},
      {{{0x100, 0x180}, {0x120, 0x140}}, {{0x100, 0x180}}},
      {{{0x100, 0x180}, {0x100, 0x180}}, {{0x100, 0x180}}},
      {{{0x100, 0x180}, {0x190, 0x200}}, {{0x100, 0x180}, {0x190, 0x200}}},
  };
  for (const order_case &c : cases) {
    dw_fixture f;
    f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, true, {{3, FORM_STRING}}));
    // An address-form high pc is an absolute end, not a length.
    f[DW_SECT_ABBREV].add(abbrev(2, TAG_SUBPROGRAM, false, {{0x11, FORM_ADDR}, {0x12, FORM_ADDR}}));
    f[DW_SECT_ABBREV].uleb(0);
    dw_bytes entries;
    entries.uleb(1).str("u.c");
    for (auto [low, high] : c.functions)
      entries.uleb(2).u64(low).u64(high);
    entries.uleb(0);
    f[DW_SECT_INFO] = unit_v4(entries);
    dw_module *m = f.load();
    ASSERT_NE(m, nullptr);
    std::vector<std::pair<uintptr_t, uintptr_t>> got;
    for (auto [low, high, unit] : unit_ranges(m)) {
      got.emplace_back(low, high);
      EXPECT_STREQ(unit->filename, "u.c");
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(DwarfUnits, TypeUnitsAreSkippedAndOffsetsCountThem)
{
  dw_fixture f;
  f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, false, {{0x11, FORM_ADDR}, {0x12, FORM_DATA2}}));
  // Tag 0x41 with no attributes serves as the type unit's only entry.
  f[DW_SECT_ABBREV].add(abbrev(2, 0x41, false, {}));
  f[DW_SECT_ABBREV].uleb(0);
  // The second argument 2 makes this a type unit, which the module skips.
  dw_bytes type_unit = unit_v5(dw_bytes().uleb(2), 2);
  f[DW_SECT_INFO] = type_unit;
  f[DW_SECT_INFO].add(unit_v5(dw_bytes().uleb(1).u64(0x40).u16(0x10)));
  dw_module *m = f.load();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->units_count, 1u);
  // The compile unit spans from the end of the type unit to the end of the section.
  EXPECT_EQ(m->units[0]->low_offset, type_unit.size());
  EXPECT_EQ(m->units[0]->high_offset, f[DW_SECT_INFO].size());
  // 12 = 4 (length) + 2 (version) + 1 (unit type) + 1 (address size) + 4 (abbreviation offset).
  EXPECT_EQ(m->units[0]->unit_data_offset, 12u);
  EXPECT_EQ(m->units[0]->version, 5);
  // The first entry's section offset finds the unit; offset 3 lies inside the skipped type unit.
  EXPECT_EQ(dw_find_unit(m, type_unit.size() + 12), m->units[0]);
  EXPECT_EQ(dw_find_unit(m, 3), nullptr);
  ASSERT_EQ(m->unit_addrs_count, 1u);
  EXPECT_EQ(m->unit_addrs[0].low, 0x40u);
  EXPECT_EQ(m->unit_addrs[0].high, 0x50u);
}

TEST(DwarfUnits, NamesResolveAfterAllAttributes)
{
  dw_fixture f;
  // The name is a string index that comes before the string-offsets base.
  f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, false,
                               {{3, FORM_STRX1},
                                {0x1b, FORM_STRING},
                                {0x72, FORM_SEC_OFFSET},
                                {0x73, FORM_SEC_OFFSET},
                                {0x11, FORM_ADDRX},
                                {0x12, FORM_DATA4}}));
  f[DW_SECT_ABBREV].uleb(0);
  f[DW_SECT_STR].str("unit.cc");
  f[DW_SECT_STR_OFFSETS].u32(0xffff).u32(0xffff).u32(0);  // base 8, index 0
  f[DW_SECT_ADDR].u64(0).u64(0x7000);                     // base 8, index 0
  // The fields are strx1 index 0, the directory, string-offsets base 8, address base 8, addrx
  // index 0 and length 4. Read with base 0, index 0 would give 0xffff, past .debug_str.
  f[DW_SECT_INFO] = unit_v5(dw_bytes().uleb(1).u8(0).str("/src").u32(8).u32(8).uleb(0).u32(4));
  dw_module *m = f.load();
  ASSERT_NE(m, nullptr) << (f.log.reports.empty() ? "" : f.log.reports[0].message);
  EXPECT_STREQ(m->units[0]->filename, "unit.cc");
  EXPECT_STREQ(m->units[0]->comp_dir, "/src");
  ASSERT_EQ(m->unit_addrs_count, 1u);
  EXPECT_EQ(m->unit_addrs[0].low, 0x7000u);
  EXPECT_EQ(m->unit_addrs[0].high, 0x7004u);
}

TEST(DwarfUnits, RangeListsOfVersionFive)
{
  dw_fixture f;
  // Address base 0, range-list base 4 and range-list index 0.
  f[DW_SECT_ABBREV].add(abbrev(
      1, TAG_CU, false, {{0x73, FORM_SEC_OFFSET}, {0x74, FORM_SEC_OFFSET}, {0x55, FORM_RNGLISTX}}));
  f[DW_SECT_ABBREV].uleb(0);
  f[DW_SECT_ADDR].u64(0x5000).u64(0x6000).u64(0x6100);
  // Offsets table at 4 (the base): one entry pointing 4 bytes past it.
  f[DW_SECT_RNGLISTS].u32(0).u32(4);
  // Entries apply in order: later offset pairs use the base set by the latest base entry.
  f[DW_SECT_RNGLISTS]
      .u8(5)
      .u64(0x1000)  // base address
      .u8(4)
      .uleb(0x10)
      .uleb(0x20)  // offset pair
      .u8(1)
      .uleb(0)  // base address by index
      .u8(4)
      .uleb(0x100)
      .uleb(0x110)  // offset pair
      .u8(2)
      .uleb(1)
      .uleb(2)  // start and end by index
      .u8(3)
      .uleb(0)
      .uleb(8)  // start by index, length
      .u8(6)
      .u64(0x9000)
      .u64(0x9010)  // start and end
      .u8(7)
      .u64(0xa000)
      .uleb(0x20)  // start and length
      .u8(0);
  f[DW_SECT_INFO] = unit_v5(dw_bytes().uleb(1).u32(0).u32(4).uleb(0));
  // The load base 0x1000000 is subtracted again below.
  dw_module *m = f.load(0x1000000);
  ASSERT_NE(m, nullptr) << (f.log.reports.empty() ? "" : f.log.reports[0].message);
  std::vector<std::pair<uintptr_t, uintptr_t>> got;
  for (auto [low, high, unit] : unit_ranges(m))
    got.emplace_back(low - 0x1000000, high - 0x1000000);
  // Sorted by start: the start-and-length pair 0x5000..0x5008 comes fifth in the list but second
  // here, and 0x1000 + 0x10 gives the first range.
  EXPECT_EQ(got, (std::vector<std::pair<uintptr_t, uintptr_t>>{{0x1010, 0x1020},
                                                               {0x5000, 0x5008},
                                                               {0x5100, 0x5110},
                                                               {0x6000, 0x6100},
                                                               {0x9000, 0x9010},
                                                               {0xa000, 0xa020}}));

  struct bad_case {
    std::vector<unsigned char> tail;  // after the offsets table
    bt_error_record report;
  };
  // Kind 9 is reported at 8, where the entry starts. {4, 1} lacks its second operand, at 10. {4,
  // 1, 2} has no end entry, so the next kind byte is missing at 11. Index 9 exceeds the three
  // addresses.
  const bad_case bad[] = {
      {{9}, {"unrecognized DW_RLE value in .debug_rnglists at 8", -1}},
      {{4, 1}, {"DWARF underflow in .debug_rnglists at 10", 0}},
      {{4, 1, 2}, {"DWARF underflow in .debug_rnglists at 11", 0}},
      {{1, 9}, {"DW_FORM_addrx value out of range", 0}},
  };
  for (const bad_case &c : bad) {
    // Only the offsets table is kept, followed by each damaged tail.
    f[DW_SECT_RNGLISTS] = dw_bytes().u32(0).u32(4);
    f[DW_SECT_RNGLISTS].b.insert(f[DW_SECT_RNGLISTS].b.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(f.load(), nullptr);
    // The log accumulates across loads, so only the last report is checked.
    EXPECT_EQ(f.log.reports.back(), c.report);
  }
  // Index 1 << 62 times 4 bytes wraps past 64 bits and is refused.
  f[DW_SECT_INFO] = unit_v5(dw_bytes().uleb(1).u32(0).u32(4).uleb(uint64_t(1) << 62));
  EXPECT_EQ(f.load(), nullptr);
  EXPECT_EQ(f.log.reports.back(), (bt_error_record{"rnglists offset out of range", 0}));
}

TEST(DwarfUnits, DamagedUnitsAreRefused)
{
  struct damaged_case {
    const char *name;
    dw_bytes info;
    bt_error_record report;
  };
  // An 11-byte header plus a 13-byte entry make 24 bytes.
  dw_bytes cu = unit_v4(dw_bytes().uleb(1).u64(0x10).u32(0x20));
  dw_bytes truncated = cu;
  // The section is 3 bytes shorter than the declared length; the report names offset 4, where the
  // unit body starts.
  truncated.b.resize(truncated.size() - 3);
  dw_bytes short_length = cu;
  // The unit ends at 4 + 8 = 12: the code byte sits at 11, so reading the 8-byte address
  // underflows at 12.
  short_length.b[0] = 8;  // the unit ends inside its entry
  // Version errors are reported at 6, after the 2-byte version. Code 7 is undefined, offset 1000
  // lies beyond .debug_abbrev, and form 0x7e is unknown at 12, after the code byte.
  damaged_case cases[] = {
      {"truncated", truncated, {"DWARF underflow in .debug_info at 4", 0}},
      {"entry past the unit", short_length, {"DWARF underflow in .debug_info at 12", 0}},
      {"version 6", unit_v4(dw_bytes(), 6), {"unrecognized DWARF version in .debug_info at 6", -1}},
      {"version 1", unit_v4(dw_bytes(), 1), {"unrecognized DWARF version in .debug_info at 6", -1}},
      {"abbreviation 7", unit_v4(dw_bytes().uleb(7)), {"invalid abbreviation code", 0}},
      {"abbreviations elsewhere",
       unit_v4(dw_bytes().uleb(1), 4, 1000),
       {"abbrev offset out of range", 0}},
      {"unknown form",
       unit_v4(dw_bytes().uleb(2).u8(0)),
       {"unrecognized DWARF form in .debug_info at 12", -1}},
  };
  for (damaged_case &c : cases) {
    SCOPED_TRACE(c.name);
    dw_fixture f;
    f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, false, {{0x11, FORM_ADDR}, {0x12, FORM_DATA4}}));
    f[DW_SECT_ABBREV].add(abbrev(2, TAG_CU, false, {{0x11, 0x7e}}));
    f[DW_SECT_ABBREV].uleb(0);
    f[DW_SECT_INFO] = c.info;
    EXPECT_EQ(f.load(), nullptr);
    ASSERT_FALSE(f.log.reports.empty());
    EXPECT_EQ(f.log.reports.back(), c.report);
    // A refused module leaves no line data behind.
    EXPECT_EQ(f.state->lines_data, nullptr);
  }
}

TEST(DwarfUnits, DeepNestingEndsWithAMessage)
{
  dw_fixture f;
  f[DW_SECT_ABBREV].add(abbrev(1, TAG_CU, true, {}));
  f[DW_SECT_ABBREV].add(abbrev(2, 0x0b, true, {}));  // a lexical block with children
  f[DW_SECT_ABBREV].uleb(0);
  dw_bytes entries;
  entries.uleb(1);
  for (int i = 0; i < 100000; i++)
    entries.uleb(2);
  // One terminator for each of the 100000 blocks, plus one for the unit.
  entries.b.insert(entries.b.end(), 100001, 0);
  f[DW_SECT_INFO] = unit_v4(entries);
  EXPECT_EQ(f.load(), nullptr);
  // Only one report is made, not one per level.
  ASSERT_EQ(f.log.reports.size(), 1u);
  EXPECT_EQ(f.log.reports[0].message.rfind("DWARF entries nested too deeply in .debug_info at ", 0),
            0u);
}

}  // namespace
