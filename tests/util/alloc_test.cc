/*
 * Checks the allocation helpers from util/alloc.h: the allocators that end the process instead of
 * returning null, string duplication and concatenation, the error-text lookup, the size bound for
 * printf formats, and the exit path taken when memory runs out. Most tests call the helpers
 * directly and inspect the blocks they return. Paths that end the process run inside run_in_child,
 * which forks, captures standard error and reports the exit status. Several tests rely on an
 * address-sanitizer build to catch reads past a buffer or after a free, which their assertions
 * alone do not see.
 */
#include "util/alloc.h"

#include "child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

// The out-of-memory tests ask for impossible sizes; under the address
// sanitizer the allocator must then return null as the system one does.
extern "C" const char *__asan_default_options()
{
  // Without this option the sanitizer reports the huge request and stops the process itself, so
  // the helpers' own out-of-memory path would never run.
  return "allocator_may_return_null=1";
}

// A zero byte count, a zero element count and a zero element size must each still give a non-null
// block with at least one writable byte.
TEST(Alloc, ZeroSizesGiveAUsableOneByteBlock)
{
  struct Case
  {
    const char *call;
    // Captureless lambdas convert to this plain function pointer, which lets the table be static.
    void *(*make)();
  };
  static const Case cases[] = {
    {"alloc_or_die(0)", [] { return alloc_or_die(0); }},
    {"realloc_or_die(null, 0)", [] { return realloc_or_die(nullptr, 0); }},
    {"calloc_or_die(0, 8)", [] { return calloc_or_die(0, 8); }},
    {"calloc_or_die(8, 0)", [] { return calloc_or_die(8, 0); }},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.call);
      unsigned char *block = (unsigned char *)c.make();
      ASSERT_NE(block, nullptr);
      // Only the calloc rows promise a zeroed byte; the first six characters of the label pick
      // them out.
      if (strncmp(c.call, "calloc", 6) == 0) {
        EXPECT_EQ(block[0], 0);
      }
      // Writing and reading back one byte shows the block really has room; the sanitizer run would
      // flag it otherwise.
      block[0] = 0xa5;
      EXPECT_EQ(block[0], 0xa5);
      free(block);
    }
}

TEST(Alloc, CallocZeroFillsAndReallocKeepsContents)
{
  // 16 elements of 4 bytes, so all 64 bytes must read as zero.
  unsigned char *zeroed = (unsigned char *)calloc_or_die(16, 4);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(zeroed[i], 0) << i;
  }
  free(zeroed);

  char *block = (char *)alloc_or_die(6);
  memcpy(block, "abcdef", 6);
  // Growing to 100000 bytes may move the block; the first six bytes must come along.
  block = (char *)realloc_or_die(block, 100000);
  EXPECT_EQ(std::string(block, 6), "abcdef");
  // Shrinking keeps the leading bytes up to the new size.
  block = (char *)realloc_or_die(block, 3);
  EXPECT_EQ(std::string(block, 3), "abc");
  free(block);
}

TEST(Alloc, DuplicatesCopyAndZeroFill)
{
  // The source has 3 bytes and the block 8: the first three are copied and the other five must be
  // zero.
  unsigned char *dup = (unsigned char *)memdup_or_die("xyz", 3, 8);
  const unsigned char want[8] = {'x', 'y', 'z', 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(dup, want, 8), 0);
  free(dup);

  char *copy = strdup_or_die("some text");
  EXPECT_STREQ(copy, "some text");
  free(copy);
}

TEST(Alloc, StrndupStopsAtLimitOrNul)
{
  // Indexed by the limit: the copy stops after that many bytes, and limit 5 on "test" stops at the
  // NUL after four.
  static const char *const want[] = {"", "t", "te", "tes", "test", "test"};
  // Four bytes with no NUL after them: the sanitizer run catches any read
  // beyond the limit.
  char *unterminated = (char *)alloc_or_die(4);
  memcpy(unterminated, "test", 4);
  for (size_t limit = 0; limit <= 5; limit++)
    {
      SCOPED_TRACE(limit);
      char *copy = strndup_or_die("test", limit);
      EXPECT_STREQ(copy, want[limit]);
      free(copy);
      // The unterminated block holds only four bytes, so limit 5 would read past it.
      if (limit <= 4)
        {
          copy = strndup_or_die(unterminated, limit);
          EXPECT_STREQ(copy, want[limit]);
          free(copy);
        }
    }
  free(unterminated);
}

TEST(Alloc, ConcatenationJoinsPieces)
{
  struct Case
  {
    const char *want;
    char *(*make)();
    size_t (*length)();
  };
  static const Case cases[] = {
    // The list ends at the first null, so a null first string is an empty list.
    {"", [] { return concat_strings(nullptr, nullptr); }, [] { return concat_length(nullptr, nullptr); }},
    {"abc", [] { return concat_strings("abc", nullptr); }, [] { return concat_length("abc", nullptr); }},
    {"a/bc", [] { return concat_strings("a", "", "/", "bc", "", nullptr); },
     [] { return concat_length("a", "", "/", "bc", "", nullptr); }},
    {"", [] { return concat_strings("", "", nullptr); }, [] { return concat_length("", "", nullptr); }},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.want);
      char *joined = c.make();
      EXPECT_STREQ(joined, c.want);
      // The length helper must agree with the text built from the same pieces, so a caller can
      // size a buffer with it first.
      EXPECT_EQ(c.length(), strlen(c.want));
      free(joined);
    }

  char dest[16];
  // Filling with 'x' first shows that concat_into writes its own terminator rather than finding a
  // leftover zero.
  memset(dest, 'x', sizeof dest);
  EXPECT_EQ(concat_into(dest, "ab", "", "cd", nullptr), dest);
  EXPECT_STREQ(dest, "abcd");

  char shared[16];
  // concat_shared_buffer is a global; it is pointed at a local array for this call and put back
  // afterwards for later users.
  char *saved = concat_shared_buffer;
  concat_shared_buffer = shared;
  EXPECT_EQ(concat_into_shared_buffer("x", "yz", nullptr), shared);
  EXPECT_STREQ(shared, "xyz");
  concat_shared_buffer = saved;
}

TEST(Alloc, ReconcatFreesOldBlockAfterCopying)
{
  // The old block is also the first piece: it must still be readable while
  // the result is built (the sanitizer run catches a use after free).
  char *old = strdup_or_die("head");
  // The pieces "head", "-" and "tail" give "head-tail", 9 bytes.
  char *joined = reconcat_strings(old, old, "-", "tail", nullptr);
  EXPECT_STREQ(joined, "head-tail");
  // Here the old block is the second piece, not the first.
  joined = reconcat_strings(joined, "x", joined, nullptr);
  EXPECT_STREQ(joined, "xhead-tail");
  // A null old block is accepted and leaves nothing to free.
  char *fresh = reconcat_strings(nullptr, "only", nullptr);
  EXPECT_STREQ(fresh, "only");
  free(fresh);
  free(joined);
}

TEST(Alloc, ErrnoTextGivesSystemTextOrFallback)
{
  EXPECT_STREQ(errno_text(EACCES), strerror(EACCES));
  EXPECT_STREQ(errno_text(ENOENT), strerror(ENOENT));
  struct Case
  {
    int errnum;
    const char *want;
  };
  // Out-of-range numbers, negative ones and both int extremes get the fallback text, with the
  // number printed in full and its sign.
  static const Case cases[] = {
    {100000, "undocumented error #100000"},
    {-5, "undocumented error #-5"},
    {INT_MIN, "undocumented error #-2147483648"},
    {INT_MAX, "undocumented error #2147483647"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(errno_text(c.errnum), c.want);
  }
}

// Wraps the va_list form so that table rows can pass arguments directly.
static size_t bound(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  size_t result = vprintf_size_bound(format, args);
  va_end(args);
  return result;
}

// The wanted sizes are the function's fixed estimates and lie well above the exact lengths: "%d"
// of 12345 writes 6 characters but the bound is 33. Pinning them makes any change in the estimate
// show up.
TEST(Alloc, SizeBoundFollowsItsRule)
{
  struct Case
  {
    const char *what;
    size_t want;
    size_t (*get)();
  };
  // In the "no directive" row, the 7 bytes of "abcdefg" plus a terminator give 8.
  static const Case cases[] = {
    {"%d", 33, [] { return bound("%d", 12345); }},
    {"%s abc", 36, [] { return bound("%s", "abc"); }},
    {"%5.2f", 351, [] { return bound("%5.2f", 3.14159); }},
    {"%*d -7", 41, [] { return bound("%*d", -7, 42); }},
    {"no directive", 8, [] { return bound("abcdefg"); }},
    {"%%", 33, [] { return bound("%%"); }},
    {"%Lf", 4 + 30 + 4932, [] { return bound("%Lf", 1.5L); }},
    {"%ld %s", 7 + 30 + 30 + 5, [] { return bound("%ld %s", 7L, "hello"); }},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.get(), c.want);
    }
}

// The bound for the format and arguments, checked against what the standard
// formatter writes; asprintf_or_die must give the same text.
static void expect_sound(const char *format, ...)
{
  SCOPED_TRACE(format);
  va_list args, copy;
  va_start(args, format);
  // Each use gets its own va_copy, because a va_list can be walked only once; args itself is only
  // ended.
  va_copy(copy, args);
  // With a null buffer and size 0, vsnprintf only returns the length it would write, not counting
  // the terminator.
  int exact = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  ASSERT_GE(exact, 0);
  va_copy(copy, args);
  size_t got = vprintf_size_bound(format, copy);
  va_end(copy);
  // The bound must cover that length plus one byte for the terminator.
  EXPECT_GE(got, (size_t)exact + 1);
  std::string want(exact + 1, '\0');
  va_copy(copy, args);
  vsnprintf(want.data(), want.size(), format, copy);
  va_end(copy);
  // Drops the terminator so the string compares by content with the allocated text.
  want.resize(exact);
  va_copy(copy, args);
  char *text = vasprintf_or_die(format, copy);
  va_end(copy);
  EXPECT_EQ(text, want);
  free(text);
  va_end(args);
}

TEST(Alloc, SizeBoundNeverBelowFormattedLength)
{
  std::string long_text(3000, 'q');
  const char *lt = long_text.c_str();
  // Each argument after the first conversion tests that the walk stayed in
  // step: a walk out of step would miss the long text.
  expect_sound("%lf|%s", 1e300, lt);
  expect_sound("%a|%s", 1e300, lt);
  expect_sound("%La|%s", 1e4000L, lt);
  expect_sound("%A %s", -0.1, lt);
  expect_sound("%jd|%s", INTMAX_MIN, lt);
  expect_sound("%zu|%td|%s", SIZE_MAX, (ptrdiff_t)-1, lt);
  expect_sound("%lld|%hhd|%hd|%s", LLONG_MIN, 300, 70000, lt);
  expect_sound("%Lf", 1e4000L);
  expect_sound("%f", -1e308);
  expect_sound("%lc%c|%s", (wint_t)L'x', 'y', lt);
  expect_sound("%ls|%s", L"wide text", lt);
  expect_sound("%p %s", (void *)lt, lt);
  expect_sound("%-+ #012.4x|%o|%X", 0xbeefu, 0777u, 0xffffffffu);
  // A negative star width means left justification to width 20; precision 3 cuts "abcdef" to
  // "abc".
  expect_sound("%*.*s|%s", -20, 3, "abcdef", lt);
  // One positional argument used three times needs room for all three copies, 9000 bytes.
  expect_sound("%1$s %1$s %1$s", lt);
  expect_sound("%C|%s", (wint_t)L'z', lt);
  // Width alone and precision alone can each make the output far longer than the value.
  expect_sound("%3000d", 1);
  expect_sound("%.4000f", 1.0);
}

TEST(Alloc, SizeBoundReadsTextsOnlyUpToPrecision)
{
  // No NUL follows these bytes: only the precision may be read.
  char *bytes = (char *)alloc_or_die(5);
  memcpy(bytes, "abcde", 5);
  // Precision 5 equals the block size; reading a sixth byte would go past it.
  expect_sound("%.5s|", bytes);
  expect_sound("%.*s|", 3, bytes);
  free(bytes);
}

TEST(Alloc, SizeBoundDoesNotWrapAboveTwoGibibytes)
{
  // Precisions count in full though the texts are short.
  EXPECT_GE(bound("%.2147483647s%.2147483647s", "ab", "cd"), (size_t)2 * INT_MAX);
  EXPECT_GE(bound("%.*s%.*s", INT_MAX, "ab", INT_MAX, "cd"), (size_t)2 * INT_MAX);
}

// Larger than PTRDIFF_MAX, a size the allocator refuses, so every request with it fails.
static const size_t impossible = (size_t)PTRDIFF_MAX + 1;

// The sanitizer notes each refused allocation on standard error; that note is
// not the program's output.
static std::string without_sanitizer_notes(const std::string &text)
{
  std::string kept;
  size_t start = 0;
  while (start < text.size())
    {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(start, end - start);
      // A line is dropped only when it starts with "==" and contains "Sanitizer"; every other line
      // is kept, including a last one with no newline.
      if (!(line.rfind("==", 0) == 0 && line.find("Sanitizer") != std::string::npos))
        kept += line;
      start = end;
    }
  return kept;
}

TEST(Alloc, OutOfMemoryEndsWithStatusOneAndOneLine)
{
  struct Case
  {
    const char *program; // null: never set
    void (*fail)();
    size_t size;
  };
  static const Case cases[] = {
    {nullptr, [] { alloc_or_die(impossible); }, impossible},
    {"vorqxx", [] { alloc_or_die(impossible); }, impossible},
    {"vorqxx", [] { calloc_or_die(impossible / 8, 8); }, impossible},
    {"vorqfc", [] {
       static void *held = alloc_or_die(10);
       held = realloc_or_die(held, impossible);
     }, impossible},
    {"", [] { memdup_or_die("x", 1, impossible); }, impossible},
    {"vorq-ar", [] { alloc_failed(24); }, 24},
  };
  for (const Case &c : cases)
    {
      // Expected text: a blank line, then "name: " only when a non-empty name was set, then the
      // size. A null name and an empty one both give no prefix.
      std::string want = "\n";
      if (c.program && *c.program)
        want += std::string(c.program) + ": ";
      want += "out of memory allocating " + std::to_string(c.size) + " bytes\n";
      SCOPED_TRACE(want);
      // Each row runs in its own child, because the failure ends the process.
      child_outcome out = run_in_child([&] {
        if (c.program)
          set_alloc_program_name(c.program);
        c.fail();
      });
      EXPECT_TRUE(out.exited);
      // Status 1 from exit, not a signal: the helpers exit rather than abort.
      EXPECT_EQ(out.code, 1);
      EXPECT_EQ(without_sanitizer_notes(out.err), want);
    }
}

static void note_cleanup()
{
  fputs("cleanup ran\n", stderr);
}

// In the first child the hook's line follows the report, so the hook runs after the message. In
// the second it runs before the atexit handlers, and the given status passes through.
TEST(Alloc, ExitRunsCleanupHookFirst)
{
  child_outcome out = run_in_child([] {
    set_alloc_program_name("vorqxx");
    exit_cleanup_hook = note_cleanup;
    alloc_failed(24);
  });
  EXPECT_TRUE(out.exited);
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(out.err, "\nvorqxx: out of memory allocating 24 bytes\ncleanup ran\n");

  out = run_in_child([] {
    exit_cleanup_hook = note_cleanup;
    atexit([] { fputs("atexit ran\n", stderr); });
    exit_with_cleanup(7);
  });
  EXPECT_TRUE(out.exited);
  EXPECT_EQ(out.code, 7);
  EXPECT_EQ(out.err, "cleanup ran\natexit ran\n");
}
