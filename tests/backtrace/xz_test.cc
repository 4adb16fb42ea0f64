/*
 * Tests bt_xz_decode on streams written by the xz tool and on streams built by hand. xz_compress
 * runs the tool on raw bytes. make_xz and stored_chunk assemble a one-block stream (header, block
 * header, LZMA2 chunks, check, index, footer), so that single fields can be set wrong. Decodes go
 * through xz_decode, which uses a fresh state per call and collects result, output and error
 * reports. The last test instead reuses one state to see that repeated decoding settles into a
 * fixed free list.
 */
#include "backtrace/xz.h"

#include "backtrace/crc32.h"
#include "backtrace/memory.h"
#include "bt-errors.h"
#include "sample-data.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string xz_compress(const std::string &raw, const std::vector<std::string> &options)
{
  run_options run;
  // -c writes to standard output; -T1 keeps the tool to one thread.
  run.args = {"-q", "-c", "-T1"};
  run.args.insert(run.args.end(), options.begin(), options.end());
  run.stdin_text = raw;
  run_result r = run_program("/usr/bin/xz", run);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

struct xz_result {
  bool ok = false;
  std::string out;
  bool null_output = false;
  std::vector<bt_error_record> reports;
};

// Decodes with a state of its own, and checks that a failure leaves the
// state's free list as a success does: everything given back.
xz_result xz_decode(const std::string &stream)
{
  bt_state state = {};
  bt_error_log log;
  std::vector<unsigned char> input(stream.begin(), stream.end());
  // Marker values: a failed decode that wrote either is caught below.
  unsigned char *data = reinterpret_cast<unsigned char *>(1);
  size_t size = 12345;
  xz_result r;
  r.ok = bt_xz_decode(&state, input.data(), input.size(), record_bt_error, &log, &data, &size);
  if (r.ok) {
    r.null_output = data == nullptr;
    if (data)
      r.out.assign(reinterpret_cast<char *>(data), size);
    else
      EXPECT_EQ(size, 0u);
    if (data)
      bt_free(&state, data, size ? size : 1, nullptr, nullptr);
  } else {
    EXPECT_EQ(data, reinterpret_cast<unsigned char *>(1)) << "nothing is returned on failure";
    EXPECT_EQ(size, 12345u);
  }
  r.reports = log.reports;
  return r;
}

std::string put_le32(uint32_t v)
{
  // Least significant byte first, the order xz's CRC and size fields use.
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string crc_of(const std::string &s)
{
  return put_le32(bt_crc32(s.data(), s.size()));
}

// xz's variable-length integer: 7 bits per byte, lowest first, top bit set on all but the last
// byte; 300 gives 0xac 0x02.
std::string number(uint64_t v)
{
  std::string out;
  do {
    out += char((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
    v >>= 7;
  } while (v);
  return out;
}

// An xz stream of one block made by hand: the block header's filter part
// (after its size and flags bytes), the LZMA2 data, the check and the content
// size the index records.
std::string make_xz(const std::string &data, const std::string &content, unsigned check_type = 1,
                    const std::string &filters = "\x21\x01\x16"s, unsigned flags = 0)
{
  // Stream header: 6 magic bytes, two flag bytes whose second is the check type, and their CRC32,
  // 12 bytes in all.
  std::string flags_bytes = "\0"s + char(check_type);
  std::string stream = "\xfd"
                       "7zXZ\0"s +
                       flags_bytes + crc_of(flags_bytes);
  std::string header = "\0"s + char(flags) + filters;
  // With its 4-byte CRC the block header is padded to a multiple of 4, and byte 0 holds size / 4 -
  // 1. Default filters: 5 bytes pad to 8, plus CRC 12, so byte 0 is 2.
  while ((header.size() + 4) % 4)
    header += '\0';
  header[0] = char((header.size() + 4) / 4 - 1);
  header += crc_of(header);
  std::string block = header + data;
  // The index records the size before block padding, plus the check bytes.
  size_t unpadded = block.size();
  while (block.size() % 4)
    block += '\0';
  // Type 1 stores the content's CRC32, type 4 eight bytes of 0x55; other types add no check bytes.
  if (check_type == 1)
    block += crc_of(content), unpadded += 4;
  else if (check_type == 4)
    block += std::string(8, '\x55'), unpadded += 8;
  stream += block;
  // Index: indicator 0, one record of unpadded and content sizes, padding to 4, then its CRC32.
  std::string index = "\0\x01"s + number(unpadded) + number(content.size());
  while (index.size() % 4)
    index += '\0';
  index += crc_of(index);
  stream += index;
  // Footer: CRC32 of backward size (index size / 4 - 1) and flags, then both, then YZ.
  std::string footer_body = put_le32(uint32_t(index.size() / 4 - 1)) + flags_bytes;
  return stream + crc_of(footer_body) + footer_body + "YZ";
}

// An uncompressed LZMA2 chunk.
std::string stored_chunk(const std::string &bytes, bool reset = true)
{
  // Control 1 resets the dictionary, 2 does not; then size - 1 big-endian, so "hello" gives 01 00
  // 04.
  size_t n = bytes.size() - 1;
  return std::string{char(reset ? 1 : 2), char(n >> 8), char(n)} + bytes;
}

TEST(BtXz, DecodesWhatTheToolWrites)
{
  struct Case {
    sample_kind kind;
    size_t size;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {sample_kind::mixed, 70000, {"--check=none"}},
      {sample_kind::mixed, 70000, {"--check=crc32"}},
      {sample_kind::mixed, 70000, {"--check=crc64"}},
      {sample_kind::text, 1, {"--check=crc32"}},
      {sample_kind::text, 100, {"--check=crc32", "-9"}},
      {sample_kind::noise, 200000, {"--check=crc32"}},
      {sample_kind::runs, 3 << 20, {"--check=crc64", "-1"}},
      {sample_kind::mixed, 1 << 20, {"--check=crc32", "-6"}},
      {sample_kind::text, 300000, {"--check=crc32", "--lzma2=preset=6,lc=0,lp=1,pb=0"}},
      {sample_kind::text, 300000, {"--check=crc32", "--lzma2=preset=6,lc=4,lp=0,pb=4"}},
      {sample_kind::mixed, 300000, {"--check=crc32", "--lzma2=preset=6,lc=1,lp=3,pb=1"}},
      {sample_kind::mixed, 300000, {"--check=crc32", "--lzma2=preset=6,lc=0,lp=4,pb=2"}},
      {sample_kind::mixed, 300000, {"--check=crc32", "--lzma2=preset=1,mode=fast,nice=8"}},
      {sample_kind::text, 300000, {"--check=crc32", "--lzma2=preset=9e,dict=64KiB"}},
  };
  for (const Case &c : cases) {
    std::string label = std::string(sample_kind_name(c.kind)) + "-" + std::to_string(c.size);
    for (const std::string &o : c.options)
      label += " " + o;
    SCOPED_TRACE(label);
    // Seeding with the size gives each size its own content.
    std::string raw = sample_data(c.kind, c.size, uint32_t(c.size));
    xz_result r = xz_decode(xz_compress(raw, c.options));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.out == raw) << "decoded bytes differ";
    EXPECT_TRUE(r.reports.empty());
  }
}

TEST(BtXz, AStreamWithoutBlocksGivesNoOutput)
{
  for (const char *check : {"--check=none", "--check=crc32", "--check=crc64"}) {
    SCOPED_TRACE(check);
    std::string stream = xz_compress("", {check});
    // 12 header bytes, an 8-byte index with no records and a 12-byte footer.
    ASSERT_EQ(stream.size(), 32u);
    xz_result r = xz_decode(stream);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.null_output);
  }
}

TEST(BtXz, RejectsStreamsOutsideTheSubset)
{
  std::string raw = sample_data(sample_kind::text, 3000);
  struct Case {
    std::string stream;
    const char *why;
  };
  // 23 bytes is less than a stream header and footer together.
  const Case cases[] = {
      {xz_compress(raw, {"--block-size=1000"}), "three blocks"},
      {xz_compress(raw, {"--delta=dist=1", "--lzma2"}), "two filters"},
      {xz_compress(raw, {"--check=sha256"}), "check type 10"},
      {xz_compress(raw, {"--x86", "--lzma2"}), "a branch filter before LZMA2"},
      {xz_compress(raw, {"--format=lzma"}), "the older format"},
      {xz_compress("", {}).substr(0, 23), "23 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    xz_result r = xz_decode(c.stream);
    EXPECT_FALSE(r.ok);
    // These rejections are not passed to the error callback.
    EXPECT_TRUE(r.reports.empty());
  }
}

TEST(BtXz, ChecksTheFraming)
{
  std::string good = make_xz(stored_chunk("hello") + '\0', "hello");
  ASSERT_TRUE(xz_decode(good).ok);
  EXPECT_EQ(xz_decode(good).out, "hello");
  auto flipped = [&](size_t at, unsigned char mask) {
    std::string s = good;
    s[at] = char(s[at] ^ mask);
    return s;
  };
  size_t end = good.size();
  struct Case {
    std::string stream;
    const char *why;
  };
  // Offsets 0, 6 and 8 lie in the stream header; the last 12 bytes are footer CRC, backward size,
  // flags and YZ, so end - 1 hits the magic, end - 3 the flags, end - 12 the CRC, and end - 16 the
  // index CRC before it.
  const Case cases[] = {
      {flipped(0, 1), "magic"},
      {flipped(6, 1), "first flag byte"},
      {flipped(8, 1), "header CRC"},
      {flipped(end - 1, 1), "footer magic"},
      {flipped(end - 3, 1), "footer flags differ from the header's"},
      {flipped(end - 12, 1), "footer CRC"},
      {flipped(end - 16, 1), "index CRC"},
      {good + "\0\0\0\0"s, "stream padding"},
      {make_xz(stored_chunk("hello") + '\0', "hello!"), "index size more than the block gives"},
      {make_xz(stored_chunk("hello") + '\0', "hell"), "index size less than the block gives"},
      {make_xz(stored_chunk("hello") + "\0\0\0\0\0"s, "hello"), "data after the end marker"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(xz_decode(c.stream).ok);
  }
}

TEST(BtXz, ChecksTheBlockHeader)
{
  std::string data = stored_chunk("hello") + '\0';
  struct Case {
    std::string filters;
    unsigned flags;
    bool ok;
    const char *why;
  };
  // 0x21 with one property byte is LZMA2, 40 the largest dictionary byte accepted. Flag bit 0 adds
  // a filter, 0x04 is reserved; 0xc0 puts sizes 13 and 5 before the filter, and 13 is not the 9
  // data bytes, yet decoding succeeds.
  const Case cases[] = {
      {"\x21\x01\x28"s, 0, true, "dictionary byte 40"},
      {"\x21\x01\x29"s, 0, false, "dictionary byte 41"},
      {"\x21\x02\x16\x00"s, 0, false, "two property bytes"},
      {"\x03\x01\x00\x21\x01\x16"s, 1, false, "two filters"},
      {"\x0a\x01\x16"s, 0, false, "another filter"},
      {"\x21\x01\x16\x01"s, 0, false, "a nonzero byte in the padding"},
      {"\x21\x01\x16"s, 0x04, false, "a reserved flag"},
      {"\x0d\x05\x21\x01\x16"s, 0xc0, true, "both sizes given (not checked)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(xz_decode(make_xz(data, "hello", 1, c.filters, c.flags)).ok, c.ok);
  }
}

TEST(BtXz, TheCrc32CheckCatchesAChangedByte)
{
  std::string raw = sample_data(sample_kind::noise, 5000);
  for (const char *check : {"--check=crc32", "--check=crc64", "--check=none"}) {
    SCOPED_TRACE(check);
    std::string stream = xz_compress(raw, {check});
    ASSERT_TRUE(xz_decode(stream).ok);
    // Noise is stored in uncompressed chunks: a byte of it changes the output alone.
    size_t at = stream.find(raw.substr(2000, 16));
    ASSERT_NE(at, std::string::npos);
    stream[at] = char(stream[at] ^ 0x20);
    xz_result r = xz_decode(stream);
    // Only CRC32 is compared; with CRC64 or none the flipped byte passes into the output.
    if (std::string(check) == "--check=crc32") {
      EXPECT_FALSE(r.ok);
    } else {
      ASSERT_TRUE(r.ok) << "this check is not compared";
      EXPECT_NE(r.out, raw);
    }
  }
}

TEST(BtXz, Lzma2Chunks)
{
  struct Case {
    std::string data;
    std::string content;
    bool ok;
    const char *why;
  };
  // Control bytes 3 and 127 are rejected, the 0 end marker must close the data, and a chunk must
  // fit both the output the index gives and the input: {1, 0, 9} claims 10 bytes but carries 3.
  const Case cases[] = {
      {stored_chunk("abc") + stored_chunk("def", false) + '\0', "abcdef", true,
       "uncompressed chunks with and without reset"},
      {stored_chunk("abc") + '\x03' + "\0\0x"s + '\0', "abcx", false, "control byte 3"},
      {stored_chunk("abc") + '\x7f' + "\0\0x"s + '\0', "abcx", false, "control byte 127"},
      {stored_chunk("abcdef") + '\0', "abcde", false, "a chunk past the output"},
      {std::string{1, 0, 9} + "abc" + '\0', "abc", false, "a chunk past the input"},
      {stored_chunk("abcde"), "abcde", false, "no end marker"},
      // An LZMA chunk with no properties so far: 0x80, sizes, five range bytes.
      {"\x80\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00"s, "a", false,
       "an LZMA chunk before any properties"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // No check, so that the index follows the data at once.
    EXPECT_EQ(xz_decode(make_xz(c.data, c.content, 0)).ok, c.ok);
  }
}

// The tool's stream with the first chunk's properties byte replaced.
std::string with_properties(const std::string &stream, unsigned char properties)
{
  // The block header starts at 12, its byte 0 giving its size; the first chunk's control byte
  // follows, and one of 0xe0 or more carries properties after two 2-byte sizes.
  size_t header_size = (uint8_t(stream[12]) + 1) * 4;
  size_t control = 12 + header_size;
  std::string s = stream;
  EXPECT_GE(uint8_t(s[control]), 0xe0);
  s[control + 5] = char(properties);
  return s;
}

TEST(BtXz, PropertiesAreCheckedBeforeDecoding)
{
  std::string raw = sample_data(sample_kind::text, 2000);
  std::string stream = xz_compress(raw, {"--check=crc32", "--lzma2=preset=6,lc=0,lp=1,pb=0"});
  size_t control = 12 + (uint8_t(stream[12]) + 1) * 4;
  // Properties are (pb * 5 + lp) * 9 + lc: 9 is lc 0, lp 1, pb 0; 224 is lc 8, lp 4, pb 4; 13 is
  // lc 4, lp 1, a sum past 4.
  ASSERT_EQ(uint8_t(stream[control + 5]), 9) << "lc 0, lp 1, pb 0";
  EXPECT_TRUE(xz_decode(stream).ok);
  EXPECT_FALSE(xz_decode(with_properties(stream, 225)).ok) << "above 224";
  EXPECT_FALSE(xz_decode(with_properties(stream, 13)).ok) << "lc 4 + lp 1";
}

TEST(BtXz, DamagedStreamsEndCleanly)
{
  // Whatever is flipped, decoding ends without reading or writing out of
  // bounds (the sanitizers watch), and a failure gives everything back.
  std::string raw = sample_data(sample_kind::mixed, 100000, 5);
  std::string stream = xz_compress(raw, {"--check=crc32"});
  std::mt19937 random(36);
  for (int i = 0; i < 200; i++) {
    std::string s = stream;
    // Flips land anywhere, headers and checks included.
    size_t at = random() % s.size();
    s[at] = char(s[at] ^ (1 << (random() % 8)));
    xz_result r = xz_decode(s);
    if (r.ok) {
      EXPECT_TRUE(r.out == raw) << "a flip at " << at << " went unseen";
    }
  }
  // Cutting 13 bytes removes the footer and one byte of the index CRC.
  for (size_t cut : {size_t(1), size_t(13), stream.size() / 2}) {
    EXPECT_FALSE(xz_decode(stream.substr(0, stream.size() - cut)).ok);
  }
}

}  // namespace

namespace {

// (address, size) of the state's listed blocks, in address order.
std::vector<std::pair<uintptr_t, size_t>> listed_blocks(const bt_state &state)
{
  std::vector<std::pair<uintptr_t, size_t>> blocks;
  for (const bt_free_block *b = state.free_list; b; b = b->next)
    blocks.push_back({reinterpret_cast<uintptr_t>(b), b->size});
  // Sorted by address, so list order does not affect the comparison.
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

TEST(BtXz, OneStateDecodingOverAndOverStaysFlat)
{
  // Each decoding takes its output and its probability tables from the state
  // and gives both back; once the first decodings have mapped what they
  // need, later ones find it all on the free list again, however small the
  // output (a one-byte output is cut from a block a larger request needs).
  struct Case {
    const char *name;
    std::string raw;
  };
  const Case cases[] = {
      {"one byte", "x"},
      {"seven bytes", "abcdefg"},
      {"a page of text", sample_data(sample_kind::text, 4096, 2)},
      {"past the unmapping size", sample_data(sample_kind::mixed, 70000, 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = xz_compress(c.raw, {"--check=crc32"});
    std::vector<unsigned char> input(stream.begin(), stream.end());
    bt_state state = {};
    auto decode_once = [&](unsigned char **at) {
      size_t size = 0;
      ASSERT_EQ(bt_xz_decode(&state, input.data(), input.size(), nullptr, nullptr, at, &size), 1);
      ASSERT_EQ(std::string(reinterpret_cast<char *>(*at), size), c.raw);
      bt_free(&state, *at, size, nullptr, nullptr);
    };
    unsigned char *first = nullptr, *at = nullptr;
    // Two decodes let the state map what it needs; the list after the second is what each later
    // decode must leave.
    decode_once(&first);
    decode_once(&first);
    auto settled = listed_blocks(state);
    for (int i = 0; i < 200; i++) {
      decode_once(&at);
      ASSERT_EQ(listed_blocks(state), settled) << "after " << i + 3 << " decodings";
      // Outputs of 64 KiB or more may go back to the system when freed, so only smaller ones must
      // return at the same address.
      if (c.raw.size() < 65536) {
        ASSERT_EQ(at, first) << "the output moved to new memory";
      }
    }
  }
}

}  // namespace
