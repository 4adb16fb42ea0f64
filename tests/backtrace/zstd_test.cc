#include "backtrace/zstd.h"

#include "sample-data.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct zstd_case {
  std::string name;
  std::string raw;
  std::string frame;
};

// The frame shapes the tool writes: with the content size known in advance a
// single-segment frame or, when the content is larger than the window, a
// window descriptor and the size; from a pipe a window descriptor alone.
enum frame_shape { SIZE_GIVEN, FROM_PIPE };

std::string zstd_compress(const std::string &raw, int level, frame_shape shape, bool check)
{
  run_options options;
  options.args = {"-q", "-c", "-" + std::to_string(level)};
  if (level > 19)
    options.args.insert(options.args.begin(), "--ultra");
  if (shape == SIZE_GIVEN)
    options.args.push_back("--stream-size=" + std::to_string(raw.size()));
  if (!check)
    options.args.push_back("--no-check");
  options.stdin_text = raw;
  run_result r = run_program("/usr/bin/zstd", options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

struct zstd_case_spec {
  sample_kind kind;
  size_t size;
  int level;
  frame_shape shape;
  bool check;
  std::string name() const
  {
    return std::string(sample_kind_name(kind)) + "-" + std::to_string(size) + "-level" +
           std::to_string(level) + (shape == FROM_PIPE ? "-piped" : "-sized") +
           (check ? "-check" : "-nocheck");
  }
};

// Every level meets every kind of content over 128 KiB and every frame
// shape with and without checksum; small sizes meet every shape.
std::vector<zstd_case_spec> zstd_case_specs()
{
  std::vector<zstd_case_spec> specs;
  static const int levels[] = {1, 3, 19};
  for (int l = 0; l < 3; l++)
    for (int k = 0; k < 4; k++) {
      int variant = (l + k) % 4;
      specs.push_back({sample_kind(k), 140000 + 1000 * size_t(variant), levels[l],
                       variant % 2 ? FROM_PIPE : SIZE_GIVEN, bool(variant / 2)});
    }
  for (size_t size : {0, 1, 100, 5000})
    for (int i = 0; i < 4; i++)
      specs.push_back({sample_kind::mixed, size, 3, i % 2 ? FROM_PIPE : SIZE_GIVEN, bool(i / 2)});
  specs.push_back({sample_kind::mixed, 1 << 20, 3, FROM_PIPE, true});
  specs.push_back({sample_kind::mixed, 3 << 20, 1, SIZE_GIVEN, false});
  specs.push_back({sample_kind::text, 600000, 22, SIZE_GIVEN, true});
  return specs;
}

// A frame made by the zstd tool, made once per test program and case.
const zstd_case &zstd_case_of(const zstd_case_spec &spec)
{
  static std::deque<zstd_case> made;
  std::string name = spec.name();
  for (const zstd_case &c : made)
    if (c.name == name)
      return c;
  std::string raw = sample_data(spec.kind, spec.size, uint32_t(spec.size + spec.level));
  made.push_back({name, raw, zstd_compress(raw, spec.level, spec.shape, spec.check)});
  return made.back();
}

const zstd_case &zstd_case_named(const std::string &name)
{
  for (const zstd_case_spec &spec : zstd_case_specs())
    if (spec.name() == name)
      return zstd_case_of(spec);
  ADD_FAILURE() << "no case " << name;
  static const zstd_case none;
  return none;
}

// Decodes into an output of exactly `size` bytes of its own, so that the
// sanitizers see a write past it.
bool zstd_to(const std::string &frame, size_t size, std::string *out = nullptr)
{
  static struct {
    alignas(8) unsigned char bytes[BT_ZSTD_WORK_SIZE];
  } work;
  std::vector<unsigned char> input(frame.begin(), frame.end());
  unsigned char *output = static_cast<unsigned char *>(malloc(size ? size : 1));
  bool ok = bt_zstd_decode(input.data(), input.size(), work.bytes, output, size);
  if (out)
    out->assign(reinterpret_cast<char *>(output), size);
  free(output);
  return ok;
}

TEST(BtZstd, DecodesWhatTheToolWrites)
{
  bool shapes_seen[3] = {};
  for (const zstd_case_spec &spec : zstd_case_specs()) {
    const zstd_case &c = zstd_case_of(spec);
    SCOPED_TRACE(c.name);
    unsigned descriptor = uint8_t(c.frame[4]);
    shapes_seen[descriptor & 0x20 ? 0 : descriptor >> 6 ? 1 : 2] = true;
    std::string out;
    ASSERT_TRUE(zstd_to(c.frame, c.raw.size(), &out));
    EXPECT_TRUE(out == c.raw) << "decoded bytes differ";
  }
  EXPECT_TRUE(shapes_seen[0]) << "no single-segment frame";
  EXPECT_TRUE(shapes_seen[1]) << "no frame with a window descriptor and a size";
  EXPECT_TRUE(shapes_seen[2]) << "no frame with a window descriptor alone";
}

TEST(BtZstd, TheSizeMustMatchExactly)
{
  for (const char *name : {"mixed-100-level3-sized-nocheck", "mixed-100-level3-piped-nocheck",
                           "text-140000-level1-sized-nocheck", "runs-143000-level3-piped-check",
                           "text-142000-level19-sized-check", "mixed-0-level3-sized-nocheck"}) {
    SCOPED_TRACE(name);
    const zstd_case &c = zstd_case_named(name);
    EXPECT_FALSE(zstd_to(c.frame, c.raw.size() + 1));
    if (c.raw.size()) {
      EXPECT_FALSE(zstd_to(c.frame, c.raw.size() - 1));
    }
    EXPECT_TRUE(zstd_to(c.frame, c.raw.size()));
  }
}

TEST(BtZstd, NothingMayFollowTheFrame)
{
  for (const char *name : {"runs-142000-level1-sized-check", "mixed-5000-level3-piped-nocheck"}) {
    SCOPED_TRACE(name);
    const zstd_case &c = zstd_case_named(name);
    EXPECT_FALSE(zstd_to(c.frame + '\0', c.raw.size())) << "a trailing byte";
    EXPECT_FALSE(zstd_to(c.frame + c.frame, c.raw.size())) << "a second frame";
    EXPECT_FALSE(zstd_to(c.frame + c.frame, 2 * c.raw.size())) << "a second frame";
  }
}

TEST(BtZstd, TheChecksumMustBePresentButIsNotCompared)
{
  const zstd_case &c = zstd_case_named("runs-142000-level1-sized-check");
  ASSERT_TRUE(uint8_t(c.frame[4]) & 0x04);
  std::string flipped = c.frame;
  flipped.back() = char(flipped.back() ^ 0x5a);
  EXPECT_TRUE(zstd_to(flipped, c.raw.size()));
  EXPECT_FALSE(zstd_to(c.frame.substr(0, c.frame.size() - 1), c.raw.size()));
}

TEST(BtZstd, RejectsFrameHeadersItDoesNotTake)
{
  const zstd_case &c = zstd_case_named("mixed-100-level3-sized-nocheck");
  ASSERT_EQ(uint8_t(c.frame[4]), 0x20) << "single segment, one size byte";
  struct Case {
    std::string frame;
    const char *why;
  };
  const Case cases[] = {
      {c.frame.substr(0, 4) + char(0x21) + '\x07' + c.frame.substr(5), "a dictionary id"},
      {c.frame.substr(0, 4) + char(0x28) + c.frame.substr(5), "the reserved bit"},
      {"\x28\xb5\x2f\xfe" + c.frame.substr(4), "another magic"},
      {c.frame.substr(0, 4), "nothing but the magic"},
      {c.frame.substr(0, 6), "no block"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_FALSE(zstd_to(k.frame, c.raw.size()));
  }
}

// A frame of one compressed block: one raw literal 'a' and one sequence with
// every table in one-symbol mode (no state bits): literal length code 1,
// match length code 0 (3 bytes) and the given offset code with its extra bits.
std::string one_sequence_frame(std::string modes_and_symbols, unsigned char bits, size_t size)
{
  std::string block = std::string("\x08"
                                  "a"
                                  "\x01",
                                  3) +
                      modes_and_symbols + char(bits);
  std::string header = {char(block.size() << 3 | 2 << 1 | 1), 0, 0};
  return std::string("\x28\xb5\x2f\xfd\x20", 5) + char(size) + header + block;
}

TEST(BtZstd, SequencesAreCheckedAgainstTheOutput)
{
  // Offset code 2 is 4 plus 2 bits; the value less 3 is the offset.
  std::string out;
  EXPECT_TRUE(zstd_to(one_sequence_frame("\x54\x01\x02\x00"s, 0x04, 4), 4, &out)) << "offset 1";
  EXPECT_EQ(out, "aaaa");

  struct Case {
    std::string modes_and_symbols;
    unsigned char bits;
    size_t size;
    const char *why;
  };
  const Case cases[] = {
      {"\x54\x01\x02\x00"s, 0x05, 4, "offset 2 after one byte"},
      {"\x54\x01\x02\x00"s, 0x04, 3, "a match past the end"},
      {"\x54\x01\x02\x00"s, 0x11, 4, "bits left over"},
      {"\x54\x24\x02\x00"s, 0x04, 4, "literal length code 36"},
      {"\x54\x01\x02\x35"s, 0x04, 4, "match length code 53"},
      {"\x54\x01\x20\x00"s, 0x04, 4, "offset code 32"},
      {"\x74\x01\x00"s, 0x04, 4, "a repeated offset table in the first block"},
      {"\x55\x01\x02\x00"s, 0x04, 4, "reserved mode bits"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(zstd_to(one_sequence_frame(c.modes_and_symbols, c.bits, c.size), c.size));
  }
}

TEST(BtZstd, TreelessLiteralsNeedAnEarlierTable)
{
  // A treeless literals section of 4 literals in 2 bytes, then no sequences.
  std::string block = std::string("\x43\x80\x00", 3) + "\x0f\x0f" + '\0';
  std::string frame = std::string("\x28\xb5\x2f\xfd\x20\x04", 6) +
                      std::string{char(block.size() << 3 | 2 << 1 | 1), 0, 0} + block;
  EXPECT_FALSE(zstd_to(frame, 4));
}

TEST(BtZstd, DamagedFramesEndCleanly)
{
  // Whatever is flipped, decoding ends without reading or writing out of
  // bounds (the sanitizers watch).
  const zstd_case &c = zstd_case_named("mixed-141000-level19-piped-nocheck");
  std::mt19937 random(36);
  for (int i = 0; i < 300; i++) {
    std::string s = c.frame;
    size_t at = 4 + random() % (s.size() - 4);
    s[at] = char(s[at] ^ (1 << (random() % 8)));
    zstd_to(s, c.raw.size());
  }
  for (size_t cut : {size_t(1), size_t(100), c.frame.size() / 2}) {
    EXPECT_FALSE(zstd_to(c.frame.substr(0, c.frame.size() - cut), c.raw.size()));
  }
}

}  // namespace
