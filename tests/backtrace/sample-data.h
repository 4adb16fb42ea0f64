// Sample contents for the decompressor tests, the same on every run: text
// of a few words, noise, long runs, and a mix of the three.
#pragma once

#include <cstdint>
#include <random>
#include <string>

enum class sample_kind { text, noise, runs, mixed };

inline const char *sample_kind_name(sample_kind kind)
{
  static const char *const names[] = {"text", "noise", "runs", "mixed"};
  // Indexed by the enum's value, so the names keep the enum's order.
  return names[int(kind)];
}

inline std::string sample_data(sample_kind kind, size_t size, uint32_t seed = 1)
{
  static const char *const words[] = {"frame ",  "unit ",   "line\n", "table ", "section ",
                                      "debug ",  "symbol ", "range ", "the ",   "of ",
                                      "inline ", "entry ",  "a ",     "value ", "offset "};
  // A fixed seed makes the same bytes on every run.
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    sample_kind part = kind;
    size_t n = size - out.size();
    if (kind == sample_kind::mixed) {
      // mixed switches between text, noise and runs in stretches of 1 to 5000 bytes.
      part = sample_kind(random() % 3);
      n = std::min<size_t>(n, 1 + random() % 5000);
    }
    size_t stop = out.size() + n;
    while (out.size() < stop) {
      switch (part) {
      case sample_kind::text:
        out += words[random() % 15];
        break;
      case sample_kind::noise:
        out += char(random());
        break;
      default:
        // A run repeats one of the bytes 0 to 3, 1 to 400 times.
        out += std::string(1 + random() % 400, char(random() % 4));
      }
    }
    // The last word or run may pass stop; it is cut back so each part ends exactly there.
    out.resize(stop);
  }
  return out;
}
