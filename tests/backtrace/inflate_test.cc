/*
 * Tests bt_inflate, inflate_build_table and bt_adler32_check on zlib streams read from a case file
 * and on deflate bits written by hand with bit_writer. Every decode goes through inflate_to, which
 * gives bt_inflate one shared static work area and an output of exactly the expected size. Success
 * therefore means the stream filled that output exactly. The hand-made streams end in four zero
 * bytes and still decode, because the checksum is tested apart, through bt_adler32_check.
 */
#include "backtrace/inflate.h"

#include "support/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct zlib_case {
  std::string name;
  std::string raw;
  std::string stream;
};

// Streams made by python's zlib when the tests are built, read once per
// test program.
const std::vector<zlib_case> &zlib_cases()
{
  static const std::vector<zlib_case> cases = [] {
    std::vector<zlib_case> out;
    // Each record is a text line "name raw_size stream_size", then at once raw_size raw bytes and
    // stream_size stream bytes, with no separator; the next line starts right after them.
    std::string all = read_file(VORQ_ZLIB_CASES);
    size_t at = 0;
    while (at < all.size()) {
      size_t eol = all.find('\n', at);
      if (eol == std::string::npos)
        break;
      char name[64];
      size_t raw_size, stream_size;
      // A name is cut at 63 characters by the width; a line that does not yield all three fields
      // ends parsing.
      if (sscanf(all.substr(at, eol - at).c_str(), "%63s %zu %zu", name, &raw_size, &stream_size) !=
          3)
        break;
      at = eol + 1;
      out.push_back({name, all.substr(at, raw_size), all.substr(at + raw_size, stream_size)});
      at += raw_size + stream_size;
    }
    // A parse that stops early leaves few cases; this turns that into a failure instead of loops
    // over nothing.
    EXPECT_GT(out.size(), 40u) << "the case script's output did not parse";
    return out;
  }();
  return cases;
}

const zlib_case &zlib_case_named(const std::string &name)
{
  for (const zlib_case &c : zlib_cases())
    if (c.name == name)
      return c;
  ADD_FAILURE() << "no case " << name;
  // After the failure a static empty case is returned, so callers still get a valid reference.
  static const zlib_case none;
  return none;
}

struct work_area {
  alignas(8) unsigned char bytes[BT_INFLATE_WORK_SIZE];
};

// Decodes into an output of exactly `size` bytes (a separate allocation, so
// that the sanitizers see a write past it).
bool inflate_to(const std::string &stream, size_t size, std::string *out = nullptr)
{
  // Static, so its BT_INFLATE_WORK_SIZE bytes sit outside the stack and serve every call.
  static work_area work;
  std::vector<unsigned char> input(stream.begin(), stream.end());
  // A zero size still allocates one byte so output is a real pointer, while bt_inflate is told 0.
  unsigned char *output = static_cast<unsigned char *>(malloc(size ? size : 1));
  bool ok = bt_inflate(input.data(), input.size(), work.bytes, output, size);
  if (out)
    out->assign(reinterpret_cast<char *>(output), size);
  free(output);
  return ok;
}

const unsigned char *bytes(const std::string &s)
{
  return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(BtInflate, DecodesWhatZlibWrites)
{
  for (const zlib_case &c : zlib_cases()) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_TRUE(inflate_to(c.stream, c.raw.size(), &out));
    EXPECT_TRUE(out == c.raw) << "decoded bytes differ";
    // two-streams holds two zlib streams back to back; its last four bytes cover only the second
    // stream, so they are not checked against the whole output.
    if (c.name != "two-streams") {
      EXPECT_TRUE(bt_adler32_check(bytes(c.stream) + c.stream.size() - 4, bytes(out), out.size()));
    }
  }
}

TEST(BtInflate, TheOutputMustBeExactlyFull)
{
  for (const char *name : {"text-100", "default-level9", "two-streams", "runs-1"}) {
    SCOPED_TRACE(name);
    const zlib_case &c = zlib_case_named(name);
    // One spare byte or one missing byte both fail: the stream must fill the output exactly.
    EXPECT_FALSE(inflate_to(c.stream, c.raw.size() + 1)) << "one byte missing";
    EXPECT_FALSE(inflate_to(c.stream, c.raw.size() - 1)) << "one byte too many";
    EXPECT_TRUE(inflate_to(c.stream, c.raw.size()));
  }
}

TEST(BtInflate, RejectsBadHeaders)
{
  const zlib_case &c = zlib_case_named("text-4096");
  // 0x78da is 30938, 31 times 998: a deflate header with a 32 KiB window, changed below in one way
  // per case.
  ASSERT_EQ(uint8_t(c.stream[0]), 0x78);
  ASSERT_EQ(uint8_t(c.stream[1]), 0xda);
  struct Case {
    uint8_t first, second;
    const char *why;
  };
  // 0x789d is 30877, one more than 31 times 996; 0xbb sets the preset-dictionary bit; 0x79 names
  // method 9; 0x88 asks for a 64 KiB window.
  static const Case cases[] = {
      {0x78, 0x9d, "not a multiple of 31"},
      {0x78, 0xbb, "a preset dictionary"},
      {0x79, 0x18, "not deflate"},
      {0x88, 0x1c, "a window over 32 KiB"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.why);
    std::string s = c.stream;
    s[0] = char(k.first);
    s[1] = char(k.second);
    // The others pass the multiple-of-31 rule, so each fails for its own reason alone.
    if (std::string(k.why) != "not a multiple of 31") {
      ASSERT_EQ((k.first << 8 | k.second) % 31, 0);
    }
    EXPECT_FALSE(inflate_to(s, c.raw.size()));
  }
  // The fixed zlib header 0x78 0x9c decodes.
  std::string s = c.stream;
  s[1] = char(0x9c);
  EXPECT_TRUE(inflate_to(s, c.raw.size()));
}

TEST(BtInflate, RejectsAStoredBlockWhoseNlenIsNoComplement)
{
  const zlib_case &c = zlib_case_named("default-level0");
  // Header, then the block-type byte, then LEN and NLEN.
  std::string s = c.stream;
  // Byte 2 holds the block type, bytes 3 and 4 LEN and bytes 5 and 6 NLEN, LEN's ones' complement;
  // flipping NLEN's low bit breaks that.
  ASSERT_EQ(uint8_t(s[3]) ^ uint8_t(s[5]), 0xff);
  s[5] = char(s[5] ^ 1);
  EXPECT_FALSE(inflate_to(s, c.raw.size()));
}

TEST(BtInflate, RejectsTruncatedAndDamagedStreams)
{
  const zlib_case &c = zlib_case_named("mixed-70000");
  // Cutting 5 bytes removes the Adler-32 and one deflate byte; larger cuts end inside the data.
  for (size_t cut : {size_t(5), size_t(50), c.stream.size() / 2}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(inflate_to(c.stream.substr(0, c.stream.size() - cut), c.raw.size()));
  }
  // Whatever is flipped, decoding ends without reading or writing out of
  // bounds (the sanitizers watch); the Adler-32 catches what decodes.
  std::mt19937 random(36);
  for (int i = 0; i < 300; i++) {
    std::string s = c.stream;
    // at runs from 2 to size - 5, so flips miss the two header bytes and four trailer bytes.
    size_t at = 2 + random() % (s.size() - 6);
    s[at] = char(s[at] ^ (1 << (random() % 8)));
    std::string out;
    if (inflate_to(s, c.raw.size(), &out) &&
        bt_adler32_check(bytes(s) + s.size() - 4, bytes(out), out.size())) {
      EXPECT_TRUE(out == c.raw) << "a flip at " << at << " went unseen";
    }
  }
}

// Writes deflate bits: values lowest bit first, Huffman codes highest first.
class bit_writer {
public:
  bit_writer &bits(uint64_t value, unsigned n)
  {
    for (unsigned i = 0; i < n; i++)
      put(unsigned(value >> i & 1));
    return *this;
  }
  // Huffman codes go out highest bit first, raw values lowest first.
  bit_writer &code(unsigned value, unsigned n)
  {
    for (unsigned i = n; i-- > 0;)
      put(value >> i & 1);
    return *this;
  }
  // The fixed code of a literal/length symbol.
  bit_writer &fixed(unsigned symbol)
  {
    // Literals 0 to 143 take 8 bits from 0x30, 144 to 255 9 bits from 0x190, 256 to 279 7 bits
    // from 0, the rest 8 bits from 0xc0; 'a' (97) is 0x91.
    if (symbol < 144)
      return code(0x30 + symbol, 8);
    if (symbol < 256)
      return code(0x190 + symbol - 144, 9);
    if (symbol < 280)
      return code(symbol - 256, 7);
    return code(0xc0 + symbol - 280, 8);
  }
  // A zlib stream: header, the bits, padding and a placeholder Adler-32.
  std::string stream() const
  {
    std::string s = "\x78\x9c";
    // Bits fill each byte from its lowest bit; a last partial byte is padded with zeros.
    for (size_t i = 0; i < m_bits.size(); i += 8) {
      unsigned byte = 0;
      for (size_t j = 0; j < 8 && i + j < m_bits.size(); j++)
        byte |= m_bits[i + j] << j;
      s += char(byte);
    }
    return s + std::string(4, '\0');
  }

private:
  void put(unsigned bit) { m_bits.push_back(bit); }
  std::vector<unsigned> m_bits;
};

// A final fixed block: 'a', then a match of 3 with the given distance code.
std::string match_after_a(unsigned distance_code)
{
  // BFINAL 1, type 1 (fixed codes), literal 'a', symbol 257 (length 3), a 5-bit distance code and
  // end of block 256. Distance code 0 is distance 1, code 1 distance 2.
  return bit_writer()
      .bits(1, 1)
      .bits(1, 2)
      .fixed('a')
      .fixed(257)
      .code(distance_code, 5)
      .fixed(256)
      .stream();
}

TEST(BtInflate, AMatchMayNotReachBeforeTheOutput)
{
  std::string out;
  // Distance 1 copies 'a' three times over the bytes it writes: 4 bytes.
  EXPECT_TRUE(inflate_to(match_after_a(0), 4, &out));
  EXPECT_EQ(out, "aaaa");
  EXPECT_FALSE(inflate_to(match_after_a(1), 4)) << "distance 2 after one byte";

  // In a second stream the bound is what the whole output holds so far.
  std::string first = zlib_case_named("text-2").stream;
  std::string head = zlib_case_named("text-2").raw;
  auto second = [](unsigned distance_code) {
    return bit_writer()
        .bits(1, 1)
        .bits(1, 2)
        .fixed('c')
        .fixed(257)
        .code(distance_code, 5)
        .fixed(256)
        .stream();
  };
  // head is 2 bytes; with 'c' that makes 3, and distance code 2 (distance 3) copies all three, for
  // 6.
  ASSERT_TRUE(inflate_to(first + second(2), 6, &out));
  EXPECT_EQ(out, head + "c" + head + "c");
  // Distance code 3 is distance 4, one past the 3 bytes written.
  EXPECT_FALSE(inflate_to(first + second(3), 6)) << "distance 4 after three bytes";
}

TEST(BtInflate, RejectsBadBlockHeaders)
{
  struct Case {
    std::string stream;
    const char *why;
  };
  // Dynamic headers give HLIT + 257, HDIST + 1 and HCLEN + 4 lengths in the order 16, 17, 18, 0;
  // HLIT 30 asks 287 codes, HDIST 30 asks 31. Symbol 18 with 127 writes 138 zeros: twice is 276,
  // past 258 lengths; 138 + 120 is exactly 258 but leaves 256 without a code.
  const Case cases[] = {
      {bit_writer().bits(1, 1).bits(3, 2).bits(0, 32).stream(), "block type 3"},
      {bit_writer().bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(0, 4).bits(0, 64).stream(),
       "287 literal/length codes"},
      {bit_writer().bits(1, 1).bits(2, 2).bits(0, 5).bits(30, 5).bits(0, 4).bits(0, 64).stream(),
       "31 distance codes"},
      // Code-length code: only symbols 16 and 17, one bit each (16 is 0, 17 is 1).
      {bit_writer()
           .bits(1, 1)
           .bits(2, 2)
           .bits(0, 5)
           .bits(0, 5)
           .bits(0, 4)
           .bits(1, 3)
           .bits(1, 3)
           .bits(0, 3)
           .bits(0, 3)
           .code(0, 1)
           .bits(0, 2)
           .bits(0, 64)
           .stream(),
       "a repeat at the first position"},
      // Code-length code: only symbols 17 and 18, one bit each (17 is 0, 18 is 1);
      // 258 lengths to read.
      {bit_writer()
           .bits(1, 1)
           .bits(2, 2)
           .bits(0, 5)
           .bits(0, 5)
           .bits(0, 4)
           .bits(0, 3)
           .bits(1, 3)
           .bits(1, 3)
           .bits(0, 3)
           .code(1, 1)
           .bits(127, 7)
           .code(1, 1)
           .bits(127, 7)
           .bits(0, 64)
           .stream(),
       "zero repeats past the last code"},
      {bit_writer()
           .bits(1, 1)
           .bits(2, 2)
           .bits(0, 5)
           .bits(0, 5)
           .bits(0, 4)
           .bits(0, 3)
           .bits(1, 3)
           .bits(1, 3)
           .bits(0, 3)
           .code(1, 1)
           .bits(127, 7)
           .code(1, 1)
           .bits(109, 7)
           .bits(0, 64)
           .stream(),
       "no code for the end of the block"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // The trailing zero bits keep each stream from ending inside its header.
    EXPECT_FALSE(inflate_to(c.stream, 10));
  }
}

TEST(BtInflate, BuildTableRejectsCodesThatDoNotFit)
{
  struct Case {
    std::vector<unsigned char> lengths;
    bool ok;
    const char *why;
  };
  // Sums of 2^-length: {1,1} is 1, {1} a half, {1,1,1} 1.5, five 2s 5/4; 1 to 15 with 15 twice is
  // exactly 1, a third 15 passes it.
  const Case cases[] = {
      {{1, 1}, true, "complete"},
      {{1}, true, "incomplete"},
      {{1, 1, 1}, false, "over-subscribed"},
      {{2, 2, 2, 2, 2}, false, "over-subscribed at length 2"},
      {{16, 1}, false, "a length above 15"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, true, "deepest codes"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15},
       false,
       "over-subscribed in a second-level table"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    uint16_t table[1024];
    uint16_t scratch[316];
    EXPECT_EQ(inflate_build_table(c.lengths.data(), c.lengths.size(), table, scratch), c.ok);
  }
}

TEST(BtAdler32, MatchesTheStandardValues)
{
  struct Case {
    std::string data;
    uint32_t want;
  };
  const Case cases[] = {
      {"abc", 0x024d0127},
      {"", 1},
      {"Wikipedia", 0x11e60398},
      // Long enough for the sums to be reduced between blocks.
      {std::string(100000, '\xff'), 0x149a302c},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.substr(0, 10));
    // Stored big-endian as a zlib trailer holds it; flipping the last byte's low bit must fail the
    // check.
    unsigned char stored[4] = {uint8_t(c.want >> 24), uint8_t(c.want >> 16), uint8_t(c.want >> 8),
                               uint8_t(c.want)};
    EXPECT_TRUE(bt_adler32_check(stored, bytes(c.data), c.data.size()));
    stored[3] ^= 1;
    EXPECT_FALSE(bt_adler32_check(stored, bytes(c.data), c.data.size()));
  }
}

}  // namespace
