// The DWARF cursor: fixed-size and LEB128 reads, running out of data, address
// and string indexes, and the decoding of each attribute form.
#include "backtrace/dwarf-read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt-errors.h"

namespace {

// reader points into bytes, so bytes is declared first and is filled before the constructor body
// builds the reader.
struct cursor {
  std::vector<unsigned char> bytes;
  bt_error_log log;
  dw_reader reader;

  explicit cursor(std::vector<unsigned char> b, int big_endian = 0) : bytes(std::move(b))
  {
    // Messages name ".debug_info" and count positions from 0.
    reader = dw_make_reader(".debug_info", bytes.data(), 0, bytes.size(), big_endian,
                            record_bt_error, &log);
  }
};

TEST(DwarfRead, UnsignedLeb128)
{
  struct leb_case {
    std::vector<unsigned char> bytes;
    uint64_t want;
    std::vector<bt_error_record> reports;
  };
  // 0xe5 0x8e 0x26 gives 0x65 + (0x0e << 7) + (0x26 << 14) = 101 + 1792 + 622592 = 624485. Nine
  // 0xff bytes give 63 one-bits, and the final 0x01 sets bit 63. In the overflow case the eleventh
  // byte lies past 64 bits: the report names offset 11, the value keeps its ones, and reading
  // continues to the terminator.
  const leb_case cases[] = {
      {{0x02}, 2, {}},
      {{0xe5, 0x8e, 0x26}, 624485, {}},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ~uint64_t(0), {}},
      // The tenth byte gives only its lowest bit.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, uint64_t(1) << 63, {}},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x81, 0x80, 0x80, 0x00},
       ~uint64_t(0),
       {{"LEB128 overflows uint64_t in .debug_info at 11", 0}}},
  };
  for (const leb_case &c : cases) {
    cursor k(c.bytes);
    EXPECT_EQ(dw_read_uleb(&k.reader), c.want);
    // The whole input is consumed, even when the value overflows.
    EXPECT_EQ(k.reader.left, 0u);
    EXPECT_EQ(k.log.reports, c.reports);
  }
}

TEST(DwarfRead, SignedLeb128)
{
  struct leb_case {
    std::vector<unsigned char> bytes;
    int64_t want;
  };
  // 0x7f has sign bit 0x40 set, giving -1. 0x80 0x7f is 0x3f80 sign-extended from bit 13, giving
  // -128. 0xc0 alone would be -64; its 0x00 continuation keeps 64 positive.
  const leb_case cases[] = {
      {{0x7f}, -1},
      {{0x80, 0x7f}, -128},
      {{0x3f}, 63},
      {{0xc0, 0x00}, 64},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, INT64_MIN},
  };
  for (const leb_case &c : cases) {
    cursor k(c.bytes);
    EXPECT_EQ(dw_read_sleb(&k.reader), c.want);
    EXPECT_TRUE(k.log.reports.empty());
  }
  // Eleven bytes, with the continuation bit set through the tenth; the report names offset 11.
  cursor k({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
  dw_read_sleb(&k.reader);
  EXPECT_EQ(k.log.reports, (std::vector<bt_error_record>{
                               {"signed LEB128 overflows uint64_t in .debug_info at 11", 0}}));
}

TEST(DwarfRead, UnderflowIsReportedOncePerCursor)
{
  cursor k({1, 2});
  // A fixed-size read that does not fit reports the offset where it started and consumes nothing.
  EXPECT_EQ(dw_read_u32(&k.reader), 0u);
  EXPECT_EQ(dw_read_u16(&k.reader), 0u);  // a cursor that ran out stays out
  EXPECT_EQ(dw_read_u8(&k.reader), 0u);
  EXPECT_EQ(dw_read_uleb(&k.reader), 0u);
  EXPECT_EQ(k.log.reports,
            (std::vector<bt_error_record>{{"DWARF underflow in .debug_info at 0", 0}}));
  // The flag suppresses reports from the later failed reads.
  EXPECT_EQ(k.reader.underflow_reported, 1);

  // A LEB128 with no terminating byte reports the offset where the data ran out, here 2, not where
  // it started.
  cursor unterminated({0x80, 0x80});
  EXPECT_EQ(dw_read_uleb(&unterminated.reader), 0u);
  EXPECT_EQ(unterminated.log.reports,
            (std::vector<bt_error_record>{{"DWARF underflow in .debug_info at 2", 0}}));
}

TEST(DwarfRead, FixedSizesInBothByteOrders)
{
  cursor little({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(dw_read_u24(&little.reader), 0x030201u);
  EXPECT_EQ(dw_read_u16(&little.reader), 0x0504u);
  EXPECT_EQ(dw_read_u32(&little.reader), 0x09080706u);
  // The second argument selects big-endian order.
  cursor big({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 1);
  EXPECT_EQ(dw_read_u24(&big.reader), 0x010203u);
  EXPECT_EQ(dw_read_u64(&big.reader), 0x0405060708090a0bull);
  EXPECT_EQ(dw_read_addr(&big.reader, 4), 0x0c0d0e0fu);
  // Offset 15 = 3 + 8 + 4; an address size of 3 is refused and yields 0.
  EXPECT_EQ(dw_read_addr(&big.reader, 3), 0u);
  EXPECT_EQ(big.log.reports,
            (std::vector<bt_error_record>{{"unrecognized address size in .debug_info at 15", 0}}));
}

TEST(DwarfRead, InitialLengthAnnouncesTheFormat)
{
  // The all-ones 32-bit escape announces an 8-byte length; the next length is a plain 32-bit one.
  cursor k({0xff, 0xff, 0xff, 0xff, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0});
  int is64 = 0;
  EXPECT_EQ(dw_read_initial_length(&k.reader, &is64), 0x10u);
  EXPECT_EQ(is64, 1);
  // is64 is overwritten, not only set.
  EXPECT_EQ(dw_read_initial_length(&k.reader, &is64), 0x20u);
  EXPECT_EQ(is64, 0);
}

// form: the form code read; kind and payload: the expected result; consumed: how many bytes the
// read must take.
struct form_case {
  uint32_t form;
  std::vector<unsigned char> bytes;
  int kind;
  uint64_t payload;
  size_t consumed;
};

TEST(DwarfRead, EachFormGivesItsKind)
{
  // Indirect (0x16) reads a form and then that form's value, 2 bytes in all. Flag-present (0x19)
  // reads nothing and gives 1. Index forms keep the raw index, to be resolved later.
  const form_case cases[] = {
      {0x01, {1, 2, 3, 4, 5, 6, 7, 8}, DW_VAL_ADDRESS, 0x0807060504030201, 8},
      {0x03, {2, 0, 9, 9}, DW_VAL_BLOCK, 0, 4},
      {0x04, {1, 0, 0, 0, 9}, DW_VAL_BLOCK, 0, 5},
      {0x09, {3, 9, 9, 9}, DW_VAL_BLOCK, 0, 4},
      {0x0a, {1, 9}, DW_VAL_BLOCK, 0, 2},
      {0x05, {0x34, 0x12}, DW_VAL_UINT, 0x1234, 2},
      {0x06, {1, 0, 0, 0}, DW_VAL_UINT, 1, 4},
      {0x07, {1, 0, 0, 0, 0, 0, 0, 0}, DW_VAL_UINT, 1, 8},
      {0x0b, {0xfe}, DW_VAL_UINT, 0xfe, 1},
      {0x0c, {1}, DW_VAL_UINT, 1, 1},
      {0x0d, {0x7f}, DW_VAL_SINT, uint64_t(-1), 1},
      {0x0f, {0x81, 0x01}, DW_VAL_UINT, 129, 2},
      {0x10, {4, 0, 0, 0}, DW_VAL_REF_INFO, 4, 4},
      {0x11, {7}, DW_VAL_REF_UNIT, 7, 1},
      {0x12, {7, 0}, DW_VAL_REF_UNIT, 7, 2},
      {0x13, {7, 0, 0, 0}, DW_VAL_REF_UNIT, 7, 4},
      {0x14, {7, 0, 0, 0, 0, 0, 0, 0}, DW_VAL_REF_UNIT, 7, 8},
      {0x15, {7}, DW_VAL_REF_UNIT, 7, 1},
      {0x16, {0x0b, 5}, DW_VAL_UINT, 5, 2},
      {0x17, {8, 0, 0, 0}, DW_VAL_REF_SECTION, 8, 4},
      {0x18, {2, 0, 0}, DW_VAL_EXPR, 0, 3},
      {0x19, {}, DW_VAL_UINT, 1, 0},
      {0x1a, {5}, DW_VAL_STRING_INDEX, 5, 1},
      {0x25, {5}, DW_VAL_STRING_INDEX, 5, 1},
      {0x26, {5, 1}, DW_VAL_STRING_INDEX, 0x105, 2},
      {0x27, {5, 1, 2}, DW_VAL_STRING_INDEX, 0x20105, 3},
      {0x28, {5, 0, 0, 1}, DW_VAL_STRING_INDEX, 0x1000005, 4},
      {0x1b, {6}, DW_VAL_ADDRESS_INDEX, 6, 1},
      {0x29, {6}, DW_VAL_ADDRESS_INDEX, 6, 1},
      {0x2a, {6, 0}, DW_VAL_ADDRESS_INDEX, 6, 2},
      {0x2b, {6, 0, 0}, DW_VAL_ADDRESS_INDEX, 6, 3},
      {0x2c, {6, 0, 0, 0}, DW_VAL_ADDRESS_INDEX, 6, 4},
      {0x1c, {9, 0, 0, 0}, DW_VAL_REF_SECTION, 9, 4},
      {0x24, {9, 0, 0, 0, 0, 0, 0, 0}, DW_VAL_REF_SECTION, 9, 8},
      {0x1d, {9, 0, 0, 0}, DW_VAL_NONE, 0, 4},  // no supplementary file
      {0x1f21, {9, 0, 0, 0}, DW_VAL_NONE, 0, 4},
      {0x1e, std::vector<unsigned char>(16, 1), DW_VAL_BLOCK, 0, 16},
      {0x20, {1, 0, 0, 0, 0, 0, 0, 2}, DW_VAL_REF_TYPE, 0x0200000000000001, 8},
      {0x22, {3}, DW_VAL_REF_SECTION, 3, 1},
      {0x23, {3}, DW_VAL_RNGLISTS_INDEX, 3, 1},
      {0x1f01, {4}, DW_VAL_REF_SECTION, 4, 1},
      {0x1f02, {4}, DW_VAL_REF_SECTION, 4, 1},
      {0x1f20, {4, 0, 0, 0}, DW_VAL_NONE, 0, 4},
  };
  // The sections are empty because none of these forms reads another section.
  dw_sections sections = {};
  for (const form_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "form 0x" << std::hex << c.form);
    cursor k(c.bytes);
    dw_value value;
    // The arguments are the form, no implicit constant, the 32-bit format, version 4 and 8-byte
    // addresses.
    EXPECT_EQ(dw_read_attr(c.form, 0, &k.reader, 0, 4, 8, &sections, nullptr, &value), 1);
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.u.uint, c.payload);
    EXPECT_EQ(c.bytes.size() - k.reader.left, c.consumed);
    EXPECT_TRUE(k.log.reports.empty());
  }
}

TEST(DwarfRead, FormsThatDependOnTheUnit)
{
  dw_sections sections = {};
  dw_value value;
  // A version 2 reference address has the address size; later an offset.
  cursor v2({1, 0, 0, 0, 0, 0, 0, 0});
  // Version 2 with 8-byte addresses makes this reference 8 bytes long.
  ASSERT_TRUE(dw_read_attr(0x10, 0, &v2.reader, 0, 2, 8, &sections, nullptr, &value));
  EXPECT_EQ(v2.reader.left, 0u);
  cursor is64({2, 0, 0, 0, 0, 0, 0, 0});
  // The 64-bit flag makes the section offset 8 bytes long.
  ASSERT_TRUE(dw_read_attr(0x17, 0, &is64.reader, 1, 5, 8, &sections, nullptr, &value));
  EXPECT_EQ(value.u.uint, 2u);
  EXPECT_EQ(is64.reader.left, 0u);
  // An implicit constant comes from the abbreviation, negative ones too.
  cursor none({});
  // The value comes from the second argument; the empty cursor is never read, so nothing is
  // reported.
  ASSERT_TRUE(dw_read_attr(0x21, -5, &none.reader, 0, 5, 8, &sections, nullptr, &value));
  EXPECT_EQ(value.kind, DW_VAL_UINT);
  EXPECT_EQ(value.u.uint, uint64_t(-5));
}

TEST(DwarfRead, StringForms)
{
  // beta starts at offset 6, after "alpha" and its NUL; sizeof str is 11.
  static const char str[] = "alpha\0beta";
  static const char line_str[] = "gamma";
  dw_sections sections = {};
  sections.data[DW_SECT_STR] = reinterpret_cast<const unsigned char *>(str);
  sections.size[DW_SECT_STR] = sizeof str;
  sections.data[DW_SECT_LINE_STR] = reinterpret_cast<const unsigned char *>(line_str);
  sections.size[DW_SECT_LINE_STR] = sizeof line_str;
  dw_value value;
  cursor inline_string({'h', 'i', 0, 7});
  ASSERT_TRUE(dw_read_attr(0x08, 0, &inline_string.reader, 0, 4, 8, &sections, nullptr, &value));
  EXPECT_STREQ(value.u.string, "hi");
  // Only the terminator is consumed, so the 7 is left.
  EXPECT_EQ(inline_string.reader.left, 1u);
  cursor strp({6, 0, 0, 0});
  ASSERT_TRUE(dw_read_attr(0x0e, 0, &strp.reader, 0, 4, 8, &sections, nullptr, &value));
  EXPECT_STREQ(value.u.string, "beta");
  cursor line_strp({0, 0, 0, 0});
  ASSERT_TRUE(dw_read_attr(0x1f, 0, &line_strp.reader, 0, 5, 8, &sections, nullptr, &value));
  EXPECT_STREQ(value.u.string, "gamma");

  struct bad_case {
    uint32_t form;
    std::vector<unsigned char> bytes;
    bt_error_record report;
  };
  // Offset 11 equals sizeof str and offset 6 equals sizeof "gamma", so both are out of range; each
  // report names offset 4, after the offset was read. Indirect cannot name implicit_const, which
  // needs an abbreviation constant. Chained indirects are followed until 0x7f at offset 3.
  // Unrecognized forms carry -1 as the second field.
  const bad_case bad[] = {
      {0x08, {'h', 'i'}, {"DWARF underflow in .debug_info at 2", 0}},
      {0x0e, {11, 0, 0, 0}, {"DW_FORM_strp out of range in .debug_info at 4", 0}},
      {0x1f, {6, 0, 0, 0}, {"DW_FORM_line_strp out of range in .debug_info at 4", 0}},
      {0x16, {0x21}, {"DW_FORM_indirect to DW_FORM_implicit_const in .debug_info at 1", 0}},
      {0x02, {}, {"unrecognized DWARF form in .debug_info at 0", -1}},
      {0x2d, {}, {"unrecognized DWARF form in .debug_info at 0", -1}},
      {0, {}, {"unrecognized DWARF form in .debug_info at 0", -1}},
      {0x16, {0x16, 0x16, 0x7f}, {"unrecognized DWARF form in .debug_info at 3", -1}},
  };
  for (const bad_case &c : bad) {
    SCOPED_TRACE(testing::Message() << "form 0x" << std::hex << c.form);
    cursor k(c.bytes);
    EXPECT_EQ(dw_read_attr(c.form, 0, &k.reader, 0, 5, 8, &sections, nullptr, &value), 0);
    EXPECT_EQ(k.log.reports, std::vector<bt_error_record>{c.report});
  }
}

TEST(DwarfRead, AddressAndStringIndexes)
{
  // 24 bytes: 0x10 in bytes 8..15 and 0x20 in bytes 16..23.
  const unsigned char addr[] = {0, 0, 0, 0, 0,    0, 0, 0, 0x10, 0, 0, 0,
                                0, 0, 0, 0, 0x20, 0, 0, 0, 0,    0, 0, 0};
  bt_error_log log;
  uint64_t address = 0;
  // With base 8 and 8-byte entries, index 1 reads bytes 8 + 8 = 16 to 23.
  EXPECT_TRUE(dw_addr_index(addr, sizeof addr, 8, 8, 0, 1, record_bt_error, &log, &address));
  EXPECT_EQ(address, 0x20u);
  // Index 2 would need bytes 24..31. (1 << 61) * 8 wraps to 0 in 64 bits and must still be
  // refused, as must all ones.
  const uint64_t huge[] = {2, uint64_t(1) << 61, ~uint64_t(0)};
  for (uint64_t index : huge) {
    EXPECT_FALSE(dw_addr_index(addr, sizeof addr, 8, 8, 0, index, record_bt_error, &log, &address));
  }
  EXPECT_EQ(log.reports, std::vector<bt_error_record>(3, {"DW_FORM_addrx value out of range", 0}));

  static const char str[] = "one\0two";
  // The 9s lie before the base of 4 and are never read; the entries at 4, 8 and 12 hold 0, 4 and
  // 8.
  const unsigned char offsets[] = {9, 9, 9, 9, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0};
  dw_sections sections = {};
  sections.data[DW_SECT_STR] = reinterpret_cast<const unsigned char *>(str);
  sections.size[DW_SECT_STR] = sizeof str;
  sections.data[DW_SECT_STR_OFFSETS] = offsets;
  sections.size[DW_SECT_STR_OFFSETS] = sizeof offsets;
  bt_error_log strings_log;
  const char *s = nullptr;
  // Index 1 reads the entry at 4 + 4 = 8, which holds 4, where "two" starts.
  dw_value value = {DW_VAL_STRING_INDEX, {1}};
  EXPECT_TRUE(dw_resolve_string(&sections, 0, 0, 4, &value, record_bt_error, &strings_log, &s));
  EXPECT_STREQ(s, "two");
  value.u.uint = 2;
  // Index 2 reads 8, which equals sizeof str; the report names 16, after the entry at 12 was read.
  EXPECT_FALSE(dw_resolve_string(&sections, 0, 0, 4, &value, record_bt_error, &strings_log, &s));
  value.u.uint = uint64_t(1) << 62;
  // (1 << 62) * 4 wraps to 0 and is refused before any read.
  EXPECT_FALSE(dw_resolve_string(&sections, 0, 0, 4, &value, record_bt_error, &strings_log, &s));
  EXPECT_EQ(strings_log.reports,
            (std::vector<bt_error_record>{
                {"DW_FORM_strx offset out of range in .debug_str_offsets at 16", 0},
                {"DW_FORM_strx value out of range", 0}}));
  // A value that is not a string index passes through: the call succeeds and leaves s untouched.
  value = {DW_VAL_UINT, {5}};
  s = "unchanged";
  EXPECT_TRUE(dw_resolve_string(&sections, 0, 0, 4, &value, record_bt_error, &strings_log, &s));
  EXPECT_STREQ(s, "unchanged");
}

}  // namespace
