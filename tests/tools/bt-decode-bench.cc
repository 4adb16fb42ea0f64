// Decodes one compressed file again and again with the backtrace reader's
// own decoders and prints the speed in MB of output per second of processor
// time, for tests/bench/decoders.sh. Not a test: it prints figures and judges
// nothing.
//   bt-decode-bench zlib|zstd|xz FILE OUTPUT-SIZE [SECONDS]
#include "backtrace/inflate.h"
#include "backtrace/memory.h"
#include "backtrace/xz.h"
#include "backtrace/zstd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool decode_once(const std::string &kind, const std::vector<unsigned char> &input,
                 std::vector<unsigned char> &output, void *work)
{
  if (kind == "zlib")
    return bt_inflate(input.data(), input.size(), work, output.data(), output.size()) &&
           bt_adler32_check(input.data() + input.size() - 4, output.data(), output.size());
  if (kind == "zstd")
    return bt_zstd_decode(input.data(), input.size(), work, output.data(), output.size());
  static bt_state state;
  unsigned char *data;
  size_t size;
  if (!bt_xz_decode(&state, input.data(), input.size(), nullptr, nullptr, &data, &size))
    return false;
  bool ok = size == output.size();
  bt_free(&state, data, size ? size : 1, nullptr, nullptr);
  return ok;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 4) {
    fprintf(stderr, "usage: %s zlib|zstd|xz FILE OUTPUT-SIZE [SECONDS]\n", argv[0]);
    return 2;
  }
  std::string kind = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::vector<unsigned char> output(strtoull(argv[3], nullptr, 10));
  double seconds = argc > 4 ? atof(argv[4]) : 2.0;
  static struct {
    alignas(8) unsigned char bytes[BT_ZSTD_WORK_SIZE];
  } work;

  // Processor time, as the benchmark script measures the other side: a busy
  // machine slows both alike.
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  double start = now();
  int rounds = 0;
  double elapsed = 0;
  do {
    if (!decode_once(kind, input, output, work.bytes)) {
      fprintf(stderr, "%s: %s does not decode to %zu bytes\n", argv[0], argv[2], output.size());
      return 1;
    }
    rounds++;
    elapsed = now() - start;
  } while (elapsed < seconds);
  printf("%.1f\n", output.size() * double(rounds) / elapsed / 1e6);
  return 0;
}
