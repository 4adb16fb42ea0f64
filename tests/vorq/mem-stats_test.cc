/*
 * Tests mem_usage_registry, which keeps per-site usage records. register_overhead charges a block
 * to a site, and sites count as the same when their file, function and line texts are equal.
 * release_overhead finds the owning site by the block's address and subtracts from it, usage_of
 * looks a site up, and dump writes a sorted table to stderr. Releasing more than a site holds, or
 * releasing an address never registered, is fatal.
 */
#include "vorq/mem-stats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In the report this site shows as opts.cc:10 (decode), while site_b's path is printed as given.
const mem_location site_a = {"/src/vorq/vorq/opts.cc", "decode", 10, VEC_ORIGIN, false};
const mem_location site_b = {"lib/x.cc", "f", 5, VEC_ORIGIN, false};

// Pads to width; a longer string is returned whole, never cut.
std::string right(const std::string &s, size_t width)
{
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

std::string left(const std::string &s, size_t width)
{
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

TEST(MemStats, RecordsAllocationsAndReleasesPerSite)
{
  mem_usage_registry r(VEC_ORIGIN);
  int block1, block2;
  // 4 items of 8 bytes charge 32 bytes; the second call adds 6 items, 48 bytes, giving 80 bytes, 2
  // times and 10 instances.
  r.register_overhead(site_a, &block1, 4, 8);
  // Same site, described by equal texts at other addresses.
  std::string file = site_a.m_filename, function = site_a.m_function;
  mem_location again = {file.c_str(), function.c_str(), 10, VEC_ORIGIN, false};
  r.register_overhead(again, &block2, 6, 8);
  const mem_usage *u = r.usage_of(site_a);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->m_allocated, 80u);
  EXPECT_EQ(u->m_peak, 80u);
  EXPECT_EQ(u->m_times, 2u);
  EXPECT_EQ(u->m_instances, 10u);
  EXPECT_EQ(u->m_element_size, 8u);
  // Releasing 32 bytes and 4 items from block1 leaves 80-32=48 bytes and 10-4=6 instances; both
  // peaks stay at 80 and 10.
  r.release_overhead(&block1, 32, 4, true);
  EXPECT_EQ(u->m_allocated, 48u);
  EXPECT_EQ(u->m_peak, 80u);
  EXPECT_EQ(u->m_instances, 6u);
  EXPECT_EQ(u->m_peak_instances, 10u);
  EXPECT_EQ(r.usage_of(site_b), nullptr);
}

TEST(MemStats, ProcessRegistriesStartEmpty)
{
  EXPECT_EQ(vec_mem_registry().usage_of(site_a), nullptr);
  mem_usage_registry &tables = hash_table_mem_registry();
  // Each call returns the same process-wide registry.
  EXPECT_EQ(&hash_table_mem_registry(), &tables);
  EXPECT_EQ(tables.usage_of(site_a), nullptr);
}

TEST(MemStats, ReportTitleFollowsTheOrigin)
{
  testing::internal::CaptureStderr();
  hash_table_mem_registry().dump();
  std::string got = testing::internal::GetCapturedStderr();
  std::string rule = std::string(140, '-') + "\n";
  // The report opens with a blank line, a 140-dash rule and a title taken from the registry's
  // origin.
  EXPECT_EQ(got.substr(0, 1 + rule.size() + 12), "\n" + rule + "Hash tables ");
}

// site_b is registered first but listed last, because rows go in ascending order of size. site_a
// holds 3*8=24 bytes and site_b 2000*8=16000, shown as 15k. Percentages are shares of the
// 16024-byte total: 24/16024 shows as 0.1% and 16000/16024 as 99.9%. Each site is 1 of 2
// registrations, so 50.0%. The total row shows 15k, 2 times and 3+2000=2003 items.
TEST(MemStats, ReportSmallestSiteFirst)
{
  mem_usage_registry r(VEC_ORIGIN);
  int block1, block2;
  r.register_overhead(site_b, &block2, 2000, 8);
  r.register_overhead(site_a, &block1, 3, 8);
  testing::internal::CaptureStderr();
  r.dump();
  std::string got = testing::internal::GetCapturedStderr();

  std::string rule = std::string(140, '-') + "\n";
  std::string header = left("Heap vectors", 48) + " " + right("sizeof(T)", 10) + right("Leak", 11)
                       + right("Peak", 16) + right("Times", 10) + right("Leak items", 17) + right("Peak items", 11)
                       + "\n";
  std::string line_a = left("opts.cc:10 (decode)", 48) + " " + right("8", 10) + right("24", 10) + " : 0.1%"
                       + right("24", 9) + " " + right("1", 10) + ":50.0%" + right("3", 10) + " " + right("3", 10)
                       + " \n";
  std::string line_b = left("lib/x.cc:5 (f)", 48) + " " + right("8", 10) + right("15", 10) + "k:99.9%"
                       + right("15", 9) + "k" + right("1", 10) + ":50.0%" + right("2000", 10) + " "
                       + right("2000", 10) + " \n";
  std::string total = "Total" + right("15", 64) + "k" + right("2", 25) + " " + right("2003", 16) + " \n";
  EXPECT_EQ(got, "\n" + rule + header + rule + line_a + line_b + rule + header + rule + total + rule + "\n");
}

// Both blocks run in a child process. The first releases 9 bytes where 2*4=8 are held, and the
// second releases an address never registered.
TEST(MemStatsDeathTest, ReleasingMoreThanHeldIsFatal)
{
  EXPECT_DEATH(
    {
      mem_usage_registry r(VEC_ORIGIN);
      int block;
      r.register_overhead(site_a, &block, 2, 4);
      r.release_overhead(&block, 9, 2, false);
    },
    "internal compiler error: in release_overhead, at ");
  EXPECT_DEATH(
    {
      mem_usage_registry r(VEC_ORIGIN);
      int block;
      r.release_overhead(&block, 1, 1, false);
    },
    "internal compiler error: in release_overhead, at ");
}

} // namespace
