// ISA feature sets: the extension and architecture tables, the "+ext" parser,
// the printer and the -mcpu= to -march= rewrite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vorq/common/config/aarch64/aarch64-isa.h"
#include "support/diagnostics.h"
#include "vorq/diagnostic.h"

namespace {

// Shorthand for the single-bit set of one extension.
isa_feature_set ext(isa_extension_id id)
{
  return isa_extension_flag(id);
}

// Copies a malloc'd result into a std::string and frees it, so the test cases leak nothing.
std::string take(char *text)
{
  std::string s = text;
  free(text);
  return s;
}

TEST(IsaTables, RequirementsAndRemovals)
{
  const isa_extension &sme = isa_extensions[ISA_EXT_SME];
  // An extension's flags_on holds the extension itself plus everything it needs, followed
  // transitively. SME pulls in FP, SIMD, FP16, BF16, SVE and SVE2.
  EXPECT_EQ(sme.flags_on, ext(ISA_EXT_FP) | ext(ISA_EXT_SIMD) | ext(ISA_EXT_FP16) | ext(ISA_EXT_BF16) |
                              ext(ISA_EXT_SVE) | ext(ISA_EXT_SVE2) | ext(ISA_EXT_SME));
  // D128 needs LSE128, which in turn needs LSE.
  EXPECT_EQ(isa_extensions[ISA_EXT_D128].flags_on, ext(ISA_EXT_LSE) | ext(ISA_EXT_LSE128) | ext(ISA_EXT_D128));
  EXPECT_EQ(isa_extensions[ISA_EXT_SVE2_SHA3].flags_on & ext(ISA_EXT_SHA2), ext(ISA_EXT_SHA2));

  // Turning fp off takes everything built on it except rdma and fp16fml.
  isa_feature_set fp_off = isa_extensions[ISA_EXT_FP].flags_off;
  for (isa_extension_id id : {ISA_EXT_SIMD, ISA_EXT_SVE2, ISA_EXT_SME2, ISA_EXT_FP16, ISA_EXT_CRYPTO}) {
    EXPECT_TRUE((fp_off & ext(id)).any()) << isa_extensions[id].name;
  }
  for (isa_extension_id id : {ISA_EXT_RDMA, ISA_EXT_FP16FML, ISA_EXT_CRC}) {
    EXPECT_FALSE((fp_off & ext(id)).any()) << isa_extensions[id].name;
  }
  // BF16 survives turning SIMD off, so flags_off is not simply the reverse of flags_on.
  EXPECT_FALSE((isa_extensions[ISA_EXT_SIMD].flags_off & ext(ISA_EXT_BF16)).any());
  // crypto takes the separate cryptographic extensions with it.
  isa_feature_set crypto_off = isa_extensions[ISA_EXT_CRYPTO].flags_off;
  for (isa_extension_id id : {ISA_EXT_SM4, ISA_EXT_SHA2, ISA_EXT_AES, ISA_EXT_SHA3, ISA_EXT_SVE2_AES,
                              ISA_EXT_SVE2_SHA3, ISA_EXT_SVE2_SM4})
    EXPECT_TRUE((crypto_off & ext(id)).any()) << isa_extensions[id].name;
}

TEST(IsaTables, ArchitecturesIncludeTheirPredecessors)
{
  struct Case {
    isa_arch_id arch;
    isa_arch_id includes;
    bool want;
  };
  // isa_version_flag gives each architecture version its own bit, and an architecture's flags
  // carry the bits of every version it includes. v9-A includes v8.5-A but not v8.6-A, and v8-R
  // includes v8.4-A but not v8.5-A.
  static const Case cases[] = {
    {ISA_ARCH_V9A, ISA_ARCH_V8_5A, true},  {ISA_ARCH_V9A, ISA_ARCH_V8_6A, false},
    {ISA_ARCH_V9_2A, ISA_ARCH_V8_7A, true}, {ISA_ARCH_V9_2A, ISA_ARCH_V8_8A, false},
    {ISA_ARCH_V8R, ISA_ARCH_V8_4A, true},  {ISA_ARCH_V8R, ISA_ARCH_V8_5A, false},
    {ISA_ARCH_V8_9A, ISA_ARCH_V8A, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(isa_arches[c.arch].name) + " " + isa_arches[c.includes].name);
    EXPECT_EQ((isa_arches[c.arch].flags & isa_version_flag(c.includes)).any(), c.want);
  }
  EXPECT_TRUE((isa_arches[ISA_ARCH_V9A].flags & ext(ISA_EXT_SVE2)).any());
  EXPECT_TRUE((isa_arches[ISA_ARCH_V8R].flags & ext(ISA_EXT_FP16FML)).any());
  EXPECT_FALSE((isa_arches[ISA_ARCH_V8R].flags & ext(ISA_EXT_SB)).any());
  // Both tables end in a sentinel row. The architecture sentinel's index equals ISA_ARCH_COUNT,
  // and the core after "generic" points at ISA_ARCH_COUNT.
  EXPECT_EQ(isa_arches[ISA_ARCH_COUNT].index, ISA_ARCH_COUNT);
  // Row 84 is expected to be "generic" and row 85 the sentinel, so adding a core shifts both
  // indices.
  EXPECT_STREQ(isa_cores[84].name, "generic");
  EXPECT_EQ(isa_cores[85].arch_index, ISA_ARCH_COUNT);
}

TEST(IsaParser, ReturnCodesAndEffects)
{
  struct Case {
    const char *text;
    isa_parse_result want;
    const char *want_invalid;  // null: none stored
    isa_feature_set want_flags;
  };
  const isa_feature_set base = isa_arches[ISA_ARCH_V8A].flags;
  // The flags are updated feature by feature, and parsing stops at the first error. In
  // "+crc+bogus+aes", crc is kept but aes is never applied. "+nosimd" leaves only FP and the v8-A
  // version bit. Only ISA_PARSE_INVALID_FEATURE stores the bad name, in malloc'd memory.
  const Case cases[] = {
    {"", ISA_PARSE_OK, nullptr, base},
    {"+crc", ISA_PARSE_OK, nullptr, base | ext(ISA_EXT_CRC)},
    {"+sha3", ISA_PARSE_OK, nullptr, base | ext(ISA_EXT_SHA2) | ext(ISA_EXT_SHA3)},
    {"+nosimd", ISA_PARSE_OK, nullptr, ext(ISA_EXT_FP) | isa_version_flag(ISA_ARCH_V8A)},
    {"+crc+nocrc", ISA_PARSE_OK, nullptr, base},
    {"+no", ISA_PARSE_MISSING_ARG, nullptr, base},
    {"+", ISA_PARSE_MISSING_ARG, nullptr, base},
    {"+crc++aes", ISA_PARSE_MISSING_ARG, nullptr, base | ext(ISA_EXT_CRC)},
    {"+nofoo", ISA_PARSE_INVALID_FEATURE, "foo", base},
    {"+crc+bogus+aes", ISA_PARSE_INVALID_FEATURE, "bogus", base | ext(ISA_EXT_CRC)},
    // Names match whole: a prefix of a name is not that extension.
    {"+sve2-ae", ISA_PARSE_INVALID_FEATURE, "sve2-ae", base},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    isa_feature_set flags = base;
    // invalid starts as null so the check can tell whether the parser stored a name.
    char *invalid = nullptr;
    EXPECT_EQ(parse_isa_extensions(c.text, &flags, &invalid), c.want);
    EXPECT_EQ(flags, c.want_flags);
    if (c.want_invalid) {
      ASSERT_NE(invalid, nullptr);
      EXPECT_STREQ(invalid, c.want_invalid);
    } else {
      EXPECT_EQ(invalid, nullptr);
    }
    // free(nullptr) does nothing, so this runs for every case.
    free(invalid);
  }
}

TEST(IsaPrinter, WritesTheShortestDifference)
{
  struct Case {
    const char *what;
    isa_feature_set isa;
    isa_feature_set defaults;
    const char *want;
  };
  const isa_feature_set v8 = isa_arches[ISA_ARCH_V8A].flags;
  const isa_feature_set aes_sha2 = ext(ISA_EXT_AES) | ext(ISA_EXT_SHA2);
  // The printer writes the suffix that turns defaults into isa. AES and SHA2 gained together print
  // as +crypto and lost together as +nocrypto, but losing only AES prints +noaes. Over v8-A, CRC
  // is printed even when the defaults already hold it, while over v8-R it is not.
  const Case cases[] = {
    {"aes and sha2 together", v8 | aes_sha2, v8, "+crypto"},
    {"both lost", v8, v8 | aes_sha2, "+nocrypto"},
    {"one lost", v8 | ext(ISA_EXT_SHA2), v8 | aes_sha2, "+noaes"},
    {"crc already there", v8 | ext(ISA_EXT_CRC), v8 | ext(ISA_EXT_CRC), "+crc"},
    {"crc over armv8-r", isa_arches[ISA_ARCH_V8R].flags, isa_arches[ISA_ARCH_V8R].flags, ""},
    {"nothing", v8, v8, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(take(isa_extension_string(c.isa, c.defaults)), c.want);
  }
}

TEST(RewriteMcpu, CpuBecomesArchitectureAndExtensions)
{
  struct Case {
    const char *cpu;
    const char *want;
  };
  // A CPU becomes its architecture plus its extensions, with the user's suffix applied. A "+no"
  // removes a listed extension and is also appended, as in cortex-a76+nocrc. "+nofp" is appended
  // because FP is not listed for cortex-a53. A big.LITTLE pair such as cortex-a57.cortex-a53 is
  // looked up as a single name.
  static const Case cases[] = {
    {"cortex-a53", "armv8-a+crc"},
    {"cortex-a53+nofp", "armv8-a+crc+nofp"},
    {"neoverse-n1", "armv8.2-a+dotprod+crc+fp16+rcpc+profile"},
    {"ampere1", "armv8.6-a+rng+crc+aes+sha3+fp16"},
    {"cortex-a76+nocrc", "armv8.2-a+dotprod+fp16+rcpc+nocrc"},
    {"generic", "armv8-a"},
    {"cortex-a57.cortex-a53", "armv8-a+crc"},
    // Unknown extensions are left for the compiler proper.
    {"cortex-a53+frob", "armv8-a+crc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_EQ(take(rewrite_cpu_as_arch(c.cpu)), c.want);
  }
  // With two arguments, only the last -mcpu= value is rewritten, so the result matches
  // cortex-a76+nocrc alone.
  const char *argv[] = {"cortex-a53", "cortex-a76+nocrc"};
  const char *text = aarch64_rewrite_mcpu(2, argv);
  EXPECT_STREQ(text, "armv8.2-a+dotprod+fp16+rcpc+nocrc");
  free(const_cast<char *>(text));
}

TEST(RewriteMcpuDeathTest, UnknownProcessorIsFatal)
{
  // Makes "vorqxx" the program name that prefixes fatal messages.
  start_test_diagnostics("vorqxx");
  struct Case {
    const char *cpu;
    const char *want;
  };
  // Processor names are matched whole, so "cortex-a5", a prefix of "cortex-a53", is unknown. The
  // extension text stays in the quoted value, which is why its "+" is escaped in the pattern.
  static const Case cases[] = {
    {"bogus", "^vorqxx: fatal error: unknown value 'bogus' for '-mcpu'\ncompilation terminated\\.\n$"},
    {"bogus+crc", "^vorqxx: fatal error: unknown value 'bogus\\+crc' for '-mcpu'\ncompilation terminated\\.\n$"},
    {"cortex-a5", "^vorqxx: fatal error: unknown value 'cortex-a5' for '-mcpu'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_EXIT(rewrite_cpu_as_arch(c.cpu), ::testing::ExitedWithCode(1), c.want);
  }
  const char *argv[] = {"cortex-a53"};
  // With argc 0 there is no value to rewrite, and the call dies through a failed check rather than
  // a fatal error.
  EXPECT_DEATH(aarch64_rewrite_mcpu(0, argv), "internal compiler error: in aarch64_rewrite_mcpu");
}

}  // namespace
