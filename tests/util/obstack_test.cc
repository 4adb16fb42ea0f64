/*
 * Tests the obstack allocator through chunk functions that log every request and release into a
 * shared chunk_log, so each test can check chunk sizes, which chunks stay live and the order they
 * are freed. Objects are either taken whole or grown by appends and then sealed; a growing object
 * that outgrows its chunk moves to a new one. The tests cover defaults, alignment, the growth
 * rule, cutting back and releasing to an address, and failures run in child processes.
 */
#include "util/obstack.h"

#include "util/alloc.h"

#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Chunk functions that record what the obstack asks of them.
struct chunk_log
{
  std::vector<size_t> sizes;  // every size requested
  std::vector<void *> live;   // chunks handed out and not yet released
  std::vector<void *> freed;  // chunks released, in order
};
// The logging functions take no argument, so they reach the log through this pointer; SetUp points
// it at the fixture's log, TearDown clears it, and a test may point it at its own log for a while.
static chunk_log *current_log;

static void *logged_alloc(size_t size)
{
  current_log->sizes.push_back(size);
  void *chunk = alloc_or_die(size);
  current_log->live.push_back(chunk);
  return chunk;
}

// The assertion fails on a chunk that was never handed out or was already released, and returns
// before free is called.
static void logged_free(void *chunk)
{
  auto &live = current_log->live;
  auto it = std::find(live.begin(), live.end(), chunk);
  ASSERT_NE(it, live.end()) << "released a chunk it never had";
  live.erase(it);
  current_log->freed.push_back(chunk);
  free(chunk);
}

class Obstack : public testing::Test
{
protected:
  void SetUp() override { current_log = &m_log; }
  void TearDown() override
  {
    // Releasing to null frees every chunk, so any chunk still live afterwards shows up as a leak.
    if (m_started)
      obstack_release(&m_ob, nullptr);
    EXPECT_TRUE(m_log.live.empty()) << "chunks left unreleased";
    current_log = nullptr;
  }
  void start(size_t chunk_size, size_t alignment)
  {
    obstack_start(&m_ob, chunk_size, alignment, logged_alloc, logged_free);
    m_started = true;
  }
  static uintptr_t offset_in_chunk(const void *p, const void *chunk)
  {
    return (uintptr_t)p - (uintptr_t)chunk;
  }

  obstack m_ob;
  chunk_log m_log;
  // Set only once obstack_start has run, so TearDown never releases an obstack that was not
  // started.
  bool m_started = false;
};

TEST_F(Obstack, DefaultsGiveOneChunkAndSixteenByteAlignment)
{
  EXPECT_EQ(obstack_start(&m_ob, 0, 0, logged_alloc, logged_free), 1);
  m_started = true;
  // A chunk size of 0 selects 4064 bytes and an alignment of 0 selects 16; obstack_start requests
  // the first chunk itself.
  ASSERT_EQ(m_log.sizes, std::vector<size_t>{4064});
  EXPECT_EQ(obstack_bytes_used(&m_ob), 4064u);
  EXPECT_EQ(obstack_object_length(&m_ob), 0u);
  void *chunk = m_log.live[0];
  // The first object starts right after the obstack_chunk header at the chunk's start, and the
  // room left is the rest of the chunk.
  EXPECT_EQ(offset_in_chunk(obstack_object_base(&m_ob), chunk), sizeof(obstack_chunk));
  EXPECT_EQ(obstack_room_left(&m_ob), 4064 - sizeof(obstack_chunk));
  for (size_t n : {1, 3, 16, 17, 100})
    {
      void *object = obstack_take(&m_ob, n);
      EXPECT_EQ((uintptr_t)object % 16, 0u) << n;
    }
}

TEST_F(Obstack, SealedObjectsStartAtTheAlignment)
{
  for (size_t alignment : {1, 2, 8, 32, 64})
    {
      SCOPED_TRACE(alignment);
      // A local obstack that shares m_log; it is released at the end of each round, so TearDown's
      // check still holds.
      obstack ob;
      obstack_start(&ob, 1024, alignment, logged_alloc, logged_free);
      uintptr_t end = (uintptr_t)obstack_take(&ob, 3) + 3;
      for (int i = 0; i < 40; i++)
        {
          size_t chunks = m_log.sizes.size();
          char *object = (char *)obstack_dup(&ob, "abcde", 5);
          EXPECT_EQ((uintptr_t)object % alignment, 0u);
          // In the same chunk the next object starts at the first aligned
          // address after the previous one.
          if (m_log.sizes.size() == chunks) {
            // For example, with alignment 8 and the previous object ending at 4099, the next
            // starts at (4099 + 7) & ~7 = 4104.
            EXPECT_EQ((uintptr_t)object, (end + alignment - 1) & ~(uintptr_t)(alignment - 1));
          }
          EXPECT_EQ(memcmp(object, "abcde", 5), 0);
          end = (uintptr_t)object + 5;
        }
      obstack_release(&ob, nullptr);
    }
}

TEST_F(Obstack, NewChunkSizeFollowsTheGrowthRule)
{
  struct Case
  {
    size_t chunk_size;
    size_t filler;      // sealed before the growing object
    size_t want_size;   // size of the second chunk
    bool old_released;  // the object was alone in the first chunk
  };
  // Growing a 1000-byte object by 10: 1000 + 10 + 15 + 1000/8 + 100 = 1250.
  static const Case cases[] = {
    {0, 3030, 4064, false},
    {1024, 0, 1250, true},
    {1040, 8, 1250, false},
  };
  // With the default size the second chunk is 4064 rather than 1250; with 1024 and 1040 it is
  // 1250. The first chunk is freed only when the object was its sole content, which the 8-byte
  // filler in the third case prevents.
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.chunk_size);
      chunk_log log;
      current_log = &log;
      obstack ob;
      obstack_start(&ob, c.chunk_size, 16, logged_alloc, logged_free);
      if (c.filler)
        obstack_take(&ob, c.filler);
      std::string object;
      for (int i = 0; i < 1000; i++)
        object += (char)('a' + i % 26);
      obstack_append(&ob, object.data(), object.size());
      // Appending 10 more bytes must overflow the chunk, which forces the move that the case
      // measures.
      ASSERT_LT(obstack_room_left(&ob), 10u);
      obstack_append(&ob, "0123456789", 10);
      ASSERT_EQ(log.sizes.size(), 2u);
      EXPECT_EQ(log.sizes[1], c.want_size);
      EXPECT_EQ(log.freed.size(), c.old_released ? 1u : 0u);
      // The object moved intact to the first aligned address of the new chunk.
      ASSERT_EQ(obstack_object_length(&ob), 1010u);
      EXPECT_EQ(std::string((char *)obstack_object_base(&ob), 1010), object + "0123456789");
      EXPECT_EQ(offset_in_chunk(obstack_object_base(&ob), log.live.back()), 16u);
      // bytes_used counts the full size of every live chunk: the new one, plus the first unless it
      // was freed.
      EXPECT_EQ(obstack_bytes_used(&ob), (c.old_released ? 0 : log.sizes[0]) + c.want_size);
      obstack_release(&ob, nullptr);
      EXPECT_TRUE(log.live.empty());
      current_log = &m_log;
    }
}

TEST_F(Obstack, SealedEmptyObjectKeepsItsChunk)
{
  start(1024, 16);
  void *first = obstack_object_base(&m_ob);
  EXPECT_EQ(obstack_seal(&m_ob), first);
  // Sealing an empty object sets m_maybe_empty_object, which keeps the next move from freeing the
  // chunk that the empty object points into.
  EXPECT_TRUE(m_ob.m_maybe_empty_object);
  // The growing object is again the chunk's only content, but the empty
  // object sealed before it may still be in use.
  std::string big(2000, 'x');
  obstack_append(&m_ob, big.data(), big.size());
  EXPECT_TRUE(m_log.freed.empty());
  EXPECT_EQ(m_log.live.size(), 2u);
  EXPECT_FALSE(m_ob.m_maybe_empty_object);
  // Once the flag is clear, an object alone in its chunk lets it go.
  void *moved_from = m_log.live.back();
  obstack_append(&m_ob, big.data(), big.size());
  EXPECT_EQ(m_log.freed, std::vector<void *>{moved_from});
  EXPECT_EQ(std::string((char *)obstack_object_base(&m_ob), 4000), big + big);
}

TEST_F(Obstack, AppendOperationsBuildTheObject)
{
  start(64, 8);
  // Small chunks force many moves; the object must survive each one.
  std::string want;
  for (int i = 0; i < 300; i++)
    {
      obstack_append_byte(&m_ob, 'a' + i % 26);
      want += (char)('a' + i % 26);
    }
  obstack_append_nul(&m_ob, "xyz", 3);
  // obstack_append_nul adds the bytes and a terminating zero, so the expected text grows by four
  // bytes.
  want += std::string("xyz", 4);
  int marker = 0;
  obstack_append_ptr(&m_ob, &marker);
  // reserve_bytes lengthens the object by 5 without writing them, so the length counts them but
  // their content is not checked.
  obstack_reserve_bytes(&m_ob, 5);
  ASSERT_EQ(obstack_object_length(&m_ob), want.size() + sizeof(void *) + 5);
  char *object = (char *)obstack_seal(&m_ob);
  EXPECT_EQ(std::string(object, want.size()), want);
  void *stored;
  memcpy(&stored, object + want.size(), sizeof stored);
  EXPECT_EQ(stored, &marker);
  EXPECT_EQ(obstack_object_length(&m_ob), 0u);

  char *bytes = (char *)obstack_take(&m_ob, 100);
  memset(bytes, 'q', 100);
  char *copy = (char *)obstack_dup(&m_ob, "copy", 5);
  EXPECT_STREQ(copy, "copy");
  EXPECT_EQ(std::string(bytes, 100), std::string(100, 'q'));
  // Later takes and dups are placed after the sealed object, so they leave it unchanged.
  EXPECT_EQ(std::string(object, want.size()), want);
}

TEST_F(Obstack, CuttingBackReleasesLaterChunksAndReusesSpace)
{
  start(256, 16);
  char *first = (char *)obstack_dup(&m_ob, "first", 6);
  std::vector<char *> objects;
  for (int i = 0; i < 50; i++)
    objects.push_back((char *)obstack_take(&m_ob, 100));
  ASSERT_GT(m_log.live.size(), 10u);
  void *first_chunk = m_log.live.front();

  // Within the current chunk: the space is handed out again.
  char *last = objects.back();
  size_t chunks = m_log.live.size();
  // Cutting back to an object's address gives its space back, so the next take of the same size
  // returns that same address.
  obstack_cut_back(&m_ob, last);
  EXPECT_EQ(obstack_take(&m_ob, 100), last);
  EXPECT_EQ(m_log.live.size(), chunks);

  // Back to the first object: only the first chunk stays.
  obstack_cut_back(&m_ob, first);
  EXPECT_EQ(m_log.live, std::vector<void *>{first_chunk});
  EXPECT_EQ(obstack_bytes_used(&m_ob), 256u);
  EXPECT_EQ(obstack_object_base(&m_ob), first);
  EXPECT_EQ(obstack_object_length(&m_ob), 0u);
  // Cutting back to the first object leaves an empty object at its address, so the flag is set
  // just as it is after sealing an empty object.
  EXPECT_TRUE(m_ob.m_maybe_empty_object);
  EXPECT_EQ(obstack_dup(&m_ob, "again", 6), first);

  // To nothing: every chunk goes.
  obstack_release(&m_ob, nullptr);
  // Cleared so that TearDown does not release a second time.
  m_started = false;
  EXPECT_TRUE(m_log.live.empty());
  EXPECT_EQ(m_log.freed.size(), m_log.sizes.size());
}

TEST_F(Obstack, ReleaseMatchesChunkBoundaries)
{
  start(128, 16);
  obstack_take(&m_ob, 8);
  // Fill the first chunk exactly: the next object starts at its limit.
  size_t room = obstack_room_left(&m_ob);
  char *filler = (char *)obstack_take(&m_ob, room);
  char *at_limit = filler + room;
  EXPECT_EQ(obstack_object_base(&m_ob), at_limit);
  // An address equal to a chunk's limit counts as inside it, but the chunk's own start, where the
  // header sits, does not.
  EXPECT_EQ(obstack_contains(&m_ob, at_limit), 1);
  EXPECT_EQ(obstack_contains(&m_ob, m_log.live[0]), 0);
  // No room is left in the first chunk, so the 500 bytes open a second one.
  obstack_take(&m_ob, 500);
  ASSERT_EQ(m_log.live.size(), 2u);
  // An address equal to a chunk's limit still belongs to that chunk.
  obstack_release(&m_ob, at_limit);
  EXPECT_EQ(m_log.live.size(), 1u);
  // Releasing to the limit frees the later chunk and leaves the first one full, with no room left.
  EXPECT_EQ(obstack_room_left(&m_ob), 0u);
  int local;
  EXPECT_EQ(obstack_contains(&m_ob, &local), 0);
  EXPECT_EQ(obstack_contains(&m_ob, filler), 1);
}

TEST_F(Obstack, CuttingBackToAForeignAddressAborts)
{
  // Runs in a child because cutting back to an address outside every chunk aborts the process.
  child_outcome out = run_in_child([&] {
    start(0, 0);
    obstack_take(&m_ob, 10);
    static char elsewhere[16];
    obstack_cut_back(&m_ob, elsewhere + 4);
  });
  EXPECT_FALSE(out.exited);
  EXPECT_EQ(out.code, SIGABRT);
}

static void *refuse(size_t)
{
  return nullptr;
}

static int refusals_left;
static void *refuse_later(size_t size)
{
  // Succeeds refusals_left times and then returns null; with 1, the first chunk is granted and the
  // next is refused.
  return refusals_left-- > 0 ? alloc_or_die(size) : nullptr;
}

TEST(ObstackFailure, ExhaustionEndsWithMemoryExhausted)
{
  struct Case
  {
    const char *what;
    void (*fail)();
  };
  static const Case cases[] = {
    {"first chunk refused", [] {
       obstack ob;
       obstack_start(&ob, 0, 0, refuse, free);
     }},
    {"new chunk refused", [] {
       obstack ob;
       refusals_left = 1;
       obstack_start(&ob, 0, 0, refuse_later, free);
       // 5000 bytes exceed the default first chunk, so a second chunk is requested and refused.
       obstack_take(&ob, 5000);
     }},
    {"size overflows", [] {
       obstack ob;
       obstack_start(&ob, 0, 0, alloc_or_die, free);
       obstack_append(&ob, "abc", 3);
       // 3 + (SIZE_MAX - 1) overflows size_t; the test expects this to end as exhaustion rather
       // than as a small wrapped request.
       obstack_reserve_bytes(&ob, SIZE_MAX - 1);
     }},
    {"size with slack overflows", [] {
       obstack ob;
       obstack_start(&ob, 0, 0, alloc_or_die, free);
       // SIZE_MAX - 20 fits on its own, but the extra added when sizing a new chunk overflows.
       obstack_reserve_bytes(&ob, SIZE_MAX - 20);
     }},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      child_outcome out = run_in_child(c.fail);
      EXPECT_TRUE(out.exited);
      EXPECT_EQ(out.code, 1);
      // Every one of these failure paths is expected to exit with status 1 and this message.
      EXPECT_EQ(out.err, "memory exhausted\n");
    }
}

TEST(ObstackFailure, HandlerCanBeReplaced)
{
  child_outcome out = run_in_child([] {
    // The handler is a global replaced inside the child, so the test process keeps its own
    // handler.
    obstack_failure_handler = [] {
      fputs("own handler\n", stderr);
      exit(3);
    };
    obstack ob;
    obstack_start(&ob, 0, 0, refuse, free);
  });
  EXPECT_TRUE(out.exited);
  EXPECT_EQ(out.code, 3);
  EXPECT_EQ(out.err, "own handler\n");
}

struct arg_log
{
  int allocs = 0, frees = 0;
};

TEST(ObstackWithArg, ChunkFunctionsGetTheArgument)
{
  arg_log log;
  obstack ob;
  // With _with_arg, both chunk functions receive the given pointer first, which is used here to
  // count calls.
  EXPECT_EQ(obstack_start_with_arg(
              &ob, 100, 8,
              [](void *arg, size_t size) {
                ((arg_log *)arg)->allocs++;
                return alloc_or_die(size);
              },
              [](void *arg, void *chunk) {
                ((arg_log *)arg)->frees++;
                free(chunk);
              },
              &log),
            1);
  for (int i = 0; i < 10; i++)
    obstack_take(&ob, 60);
  // A 100-byte chunk holds little beyond its header, so ten 60-byte takes need several chunks.
  EXPECT_GE(log.allocs, 5);
  obstack_release(&ob, nullptr);
  // Release frees exactly as many chunks as were allocated.
  EXPECT_EQ(log.frees, log.allocs);
}
