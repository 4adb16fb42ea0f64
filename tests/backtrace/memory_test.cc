#include "backtrace/memory.h"

#include "bt-errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// (address, size) of every listed block, newest first.
std::vector<std::pair<char *, size_t>> free_blocks(const bt_state &state)
{
  std::vector<std::pair<char *, size_t>> blocks;
  for (bt_free_block *b = state.free_list; b; b = b->next)
    blocks.push_back({reinterpret_cast<char *>(b), b->size});
  return blocks;
}

bool is_mapped(void *p, size_t size)
{
  return msync(p, size, MS_ASYNC) == 0;
}

class BtMemory : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(getpagesize(), 4096) << "the figures assume 4,096-byte pages"; }

  // A fresh page, not on the list; tests cut their blocks from it.
  char *page()
  {
    void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    m_pages.push_back(p);
    return static_cast<char *>(p);
  }
  void TearDown() override
  {
    for (void *p : m_pages)
      munmap(p, 4096);
  }

  bt_state m_state = {};
  bt_error_log m_log;

private:
  std::vector<void *> m_pages;
};

TEST_F(BtMemory, FirstRequestMapsAPageAndListsItsRest)
{
  char *p = static_cast<char *>(bt_alloc(&m_state, 72, record_bt_error, &m_log));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{p + 72, 4024}}));
  memset(p, 0xab, 72);

  // The next request is cut from the listed block, rounded up to 8 bytes.
  char *q = static_cast<char *>(bt_alloc(&m_state, 13, record_bt_error, &m_log));
  EXPECT_EQ(q, p + 72);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{p + 88, 4008}}));
  EXPECT_TRUE(m_log.reports.empty());
}

TEST_F(BtMemory, FirstFitComparesTheRequestUnrounded)
{
  char *base = page();
  bt_free(&m_state, base, 40, nullptr, nullptr);
  bt_free(&m_state, base + 64, 21, nullptr, nullptr);
  // Newest first: the 21-byte block is met first and fits 21 bytes exactly;
  // its 3 bytes beyond the rounded size are too few to list.
  EXPECT_EQ(bt_alloc(&m_state, 21, nullptr, nullptr), base + 64);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{base, 40}}));
  // 22 bytes take the 40-byte block; what is past 24, the rounded size, is listed.
  EXPECT_EQ(bt_alloc(&m_state, 22, nullptr, nullptr), base);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{base + 24, 16}}));
}

TEST_F(BtMemory, ZeroBytesComeFromAnyListedBlockWhichStaysListed)
{
  char *block = page();
  bt_free(&m_state, block, 64, nullptr, nullptr);
  EXPECT_EQ(bt_alloc(&m_state, 0, record_bt_error, &m_log), block);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{block, 64}}));
  EXPECT_TRUE(m_log.reports.empty());
}

TEST_F(BtMemory, ZeroBytesWithAnEmptyListFailLikeARefusedMapping)
{
  EXPECT_EQ(bt_alloc(&m_state, 0, record_bt_error, &m_log), nullptr);
  EXPECT_EQ(m_log.reports, (std::vector<bt_error_record>{{"mmap", EINVAL}}));
  // Without an error callback the failure is silent.
  EXPECT_EQ(bt_alloc(&m_state, 0, nullptr, nullptr), nullptr);
}

TEST_F(BtMemory, AnImpossibleSizeIsReportedAsMmap)
{
  EXPECT_EQ(bt_alloc(&m_state, SIZE_MAX - 100, record_bt_error, &m_log), nullptr);
  ASSERT_EQ(m_log.reports.size(), 1u);
  EXPECT_EQ(m_log.reports[0].message, "mmap");
}

TEST_F(BtMemory, BlocksUnder16BytesAreDropped)
{
  char *base = page();
  bt_free(&m_state, base, 15, nullptr, nullptr);
  EXPECT_TRUE(free_blocks(m_state).empty());
  bt_free(&m_state, base + 16, 16, nullptr, nullptr);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{base + 16, 16}}));
}

TEST_F(BtMemory, AFullListKeepsTheLargerOfTheNewAndTheSmallestBlock)
{
  char *base = page();
  // 16 blocks of 32 bytes, except two of 24.
  for (int i = 0; i < 16; i++)
    bt_free(&m_state, base + 64 * i, i == 3 || i == 9 ? 24 : 32, nullptr, nullptr);
  auto full = free_blocks(m_state);
  ASSERT_EQ(full.size(), 16u);

  bt_free(&m_state, base + 2048, 24, nullptr, nullptr);
  EXPECT_EQ(free_blocks(m_state), full) << "no larger than the smallest: dropped";

  bt_free(&m_state, base + 2048, 25, nullptr, nullptr);
  auto after = free_blocks(m_state);
  ASSERT_EQ(after.size(), 16u);
  EXPECT_EQ(after[0], std::make_pair(base + 2048, size_t(25)));
  // The first smallest met from the head is the newer 24-byte block (index 9).
  for (auto &b : after) {
    EXPECT_NE(b.first, base + 64 * 9);
  }
  EXPECT_NE(std::find(after.begin(), after.end(), std::make_pair(base + 64 * 3, size_t(24))),
            after.end());
}

TEST_F(BtMemory, FreedBlocksJoinTheirListedNeighbours)
{
  // Blocks are cut at multiples of 8, so a block at such an address holds
  // its size rounded up to 8 whatever size its owner gives back.
  struct Case {
    const char *name;
    std::vector<std::pair<size_t, size_t>> frees;  // (offset in the page, size), in order
    std::vector<std::pair<size_t, size_t>> want;   // listed blocks, newest first
  };
  const Case cases[] = {
      {"after a listed block", {{0, 32}, {32, 32}}, {{0, 64}}},
      {"before a listed block", {{32, 32}, {0, 32}}, {{0, 64}}},
      {"between two listed blocks", {{0, 32}, {64, 32}, {32, 32}}, {{0, 96}}},
      {"a gap keeps them apart", {{0, 32}, {40, 32}}, {{40, 32}, {0, 32}}},
      {"a one-byte block rounded to 8", {{8, 32}, {0, 1}}, {{0, 40}}},
      {"a 13-byte block rounded to 16", {{16, 16}, {0, 13}}, {{0, 32}}},
      {"a small block alone is dropped", {{0, 8}, {64, 32}}, {{64, 32}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bt_state state = {};
    char *base = page();
    for (auto [offset, size] : c.frees)
      bt_free(&state, base + offset, size, nullptr, nullptr);
    std::vector<std::pair<char *, size_t>> want;
    for (auto [offset, size] : c.want)
      want.push_back({base + offset, size});
    EXPECT_EQ(free_blocks(state), want);
  }
}

TEST_F(BtMemory, LargePageAlignedBlocksGoBackToTheSystem)
{
  size_t size = 65536;
  void *p = bt_alloc(&m_state, size, record_bt_error, &m_log);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(free_blocks(m_state).empty()) << "a whole number of pages leaves no tail";
  bt_free(&m_state, p, size, record_bt_error, &m_log);
  EXPECT_FALSE(is_mapped(p, size));
  EXPECT_TRUE(free_blocks(m_state).empty());

  // One page less than 64 KiB stays with the reader.
  void *q = bt_alloc(&m_state, size - 4096, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  bt_free(&m_state, q, size - 4096, nullptr, nullptr);
  EXPECT_TRUE(is_mapped(q, size - 4096));
  EXPECT_EQ(free_blocks(m_state),
            (std::vector<std::pair<char *, size_t>>{{static_cast<char *>(q), size - 4096}}));
  EXPECT_TRUE(m_log.reports.empty());
}

TEST_F(BtMemory, ALockHeldElsewhereMapsNewPagesAndLeaksFrees)
{
  m_state.threaded = 1;
  char *block = page();
  bt_free(&m_state, block, 64, nullptr, nullptr);
  ASSERT_EQ(free_blocks(m_state).size(), 1u);
  EXPECT_EQ(m_state.alloc_lock, 0) << "released after use";

  m_state.alloc_lock = 1;
  char *p = static_cast<char *>(bt_alloc(&m_state, 32, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, block);
  EXPECT_EQ(free_blocks(m_state), (std::vector<std::pair<char *, size_t>>{{block, 64}}))
      << "neither the tail of the new page nor anything else was listed";
  bt_free(&m_state, p, 32, nullptr, nullptr);
  EXPECT_EQ(free_blocks(m_state).size(), 1u);

  m_state.alloc_lock = 0;
  EXPECT_EQ(bt_alloc(&m_state, 32, nullptr, nullptr), block);
  EXPECT_EQ(m_state.alloc_lock, 0);
}

TEST_F(BtMemory, VectorsGrowByTheirPolicy)
{
  struct Case {
    size_t used;
    size_t n;
    size_t want_capacity;
  };
  static const Case cases[] = {
      {0, 24, 384},         // 16 times the first growth
      {384, 24, 816},       // twice the total below a page
      {2048, 8, 4096},      // capped at a page
      {3000, 1200, 12288},  // twice the total, in whole pages
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.used);
    bt_state state = {};
    bt_vec vec = {};
    if (c.used) {
      ASSERT_NE(bt_vec_grow(&state, c.used, nullptr, nullptr, &vec), nullptr);
      vec.spare = 0;  // as if the first allocation had been exactly full
    }
    if (c.used)
      memset(vec.base, 0x5a, c.used);
    char *room = static_cast<char *>(bt_vec_grow(&state, c.n, record_bt_error, &m_log, &vec));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(vec.used + vec.spare, c.want_capacity);
    EXPECT_EQ(vec.used, c.used + c.n);
    EXPECT_EQ(room, static_cast<char *>(vec.base) + c.used);
    for (size_t i = 0; i < c.used; i++) {
      ASSERT_EQ(static_cast<unsigned char *>(vec.base)[i], 0x5a) << "kept at " << i;
    }
  }
  EXPECT_TRUE(m_log.reports.empty());
}

TEST_F(BtMemory, GrowingWithinTheSpareRoomAllocatesNothing)
{
  bt_vec vec = {};
  char *first = static_cast<char *>(bt_vec_grow(&m_state, 8, nullptr, nullptr, &vec));
  auto listed = free_blocks(m_state);
  char *second = static_cast<char *>(bt_vec_grow(&m_state, 8, nullptr, nullptr, &vec));
  EXPECT_EQ(second, first + 8);
  EXPECT_EQ(vec.spare, 128u - 16);
  EXPECT_EQ(free_blocks(m_state), listed);
}

TEST_F(BtMemory, FinishHandsOutTheBytesAndTheNextUserContinuesBehindThem)
{
  bt_vec vec = {};
  char *a = static_cast<char *>(bt_vec_grow(&m_state, 10, nullptr, nullptr, &vec));
  memcpy(a, "0123456789", 10);
  EXPECT_EQ(bt_vec_finish(&vec), a);
  EXPECT_EQ(vec.used, 0u);
  EXPECT_EQ(vec.spare, 150u);
  char *b = static_cast<char *>(bt_vec_grow(&m_state, 4, nullptr, nullptr, &vec));
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(memcmp(a, "0123456789", 10), 0);
}

TEST_F(BtMemory, ReleaseGivesBackTheSpareBytesPastTheRoundedEnd)
{
  bt_vec vec = {};
  char *base = static_cast<char *>(bt_vec_grow(&m_state, 5, nullptr, nullptr, &vec));
  ASSERT_EQ(vec.spare, 75u);
  auto before = free_blocks(m_state);
  EXPECT_EQ(bt_vec_release(&m_state, &vec, nullptr, nullptr), 1);
  EXPECT_EQ(vec.spare, 0u);
  EXPECT_EQ(vec.base, base);
  // The 72 bytes after the rounded end join the rest of the page, which
  // was listed right behind them.
  auto after = free_blocks(m_state);
  ASSERT_EQ(after.size(), before.size());
  auto rest = std::find_if(before.begin(), before.end(), [&](auto &b) { return b.first == base + 80; });
  ASSERT_NE(rest, before.end());
  EXPECT_EQ(after[0], std::make_pair(base + 8, 72 + rest->second));

  // An empty vector forgets its base.
  bt_vec empty = {};
  ASSERT_NE(bt_vec_grow(&m_state, 16, nullptr, nullptr, &empty), nullptr);
  empty.spare += empty.used;
  empty.used = 0;
  EXPECT_EQ(bt_vec_release(&m_state, &empty, nullptr, nullptr), 1);
  EXPECT_EQ(empty.base, nullptr);
  EXPECT_EQ(empty.spare, 0u);
}

}  // namespace
