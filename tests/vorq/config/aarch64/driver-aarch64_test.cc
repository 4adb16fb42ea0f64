// Host-processor detection from processor descriptions named by VORQ_CPUINFO.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run.h"
#include "vorq/config/aarch64/driver-aarch64.h"

namespace {

std::string fixture(const char *name)
{
  return source_path(std::string("tests/vorq/config/aarch64/cpuinfo/") + name);
}

// The detection's answer for REQUEST over the description file PATH, or
// "(null)".
std::string detect(const std::string &path, const char *request)
{
  setenv("VORQ_CPUINFO", path.c_str(), 1);
  const char *argv[] = {request};
  const char *text = host_detect_local_cpu(1, argv);
  unsetenv("VORQ_CPUINFO");
  if (!text)
    return "(null)";
  std::string result = text;
  free(const_cast<char *>(text));
  return result;
}

TEST(HostDetection, AnswersEachRequest)
{
  struct Case {
    const char *file;
    const char *request;
    const char *want;
  };
  static const Case cases[] = {
    {"cortex-a53.txt", "cpu", "-mcpu=cortex-a53+crc"},
    {"cortex-a53.txt", "arch", "-march=armv8-a+crc"},
    {"cortex-a53.txt", "tune", "-mtune=cortex-a53"},
    {"cortex-a53-crypto.txt", "cpu", "-mcpu=cortex-a53+crc+crypto"},
    // Two cores: the pair's row for cpu and tune, the first core's
    // architecture for arch.
    {"big-little.txt", "cpu", "-mcpu=cortex-a57.cortex-a53+crc"},
    {"big-little.txt", "tune", "-mtune=cortex-a57.cortex-a53"},
    {"big-little.txt", "arch", "-march=armv8-a+crc"},
    // An unknown part falls back to the base architecture, for tune too.
    {"unknown-part.txt", "cpu", "-march=armv8-a+crc"},
    {"unknown-part.txt", "tune", "-march=armv8-a"},
    // An extension of the architecture the description does not list.
    {"no-atomics.txt", "cpu", "-mcpu=thunderx2t99+crc+nolse"},
    // Extensions the description cannot show are taken from the processor.
    {"neoverse-n1-long.txt", "cpu", "-mcpu=neoverse-n1+crc+crypto+ssbs"},
    {"neoverse-n1-long.txt", "arch", "-march=armv8.2-a+dotprod+crc+crypto+fp16+rcpc+ssbs"},
    {"no-features.txt", "cpu", "(null)"},
    {"no-features.txt", "arch", "(null)"},
    {"no-features.txt", "tune", "-mtune=cortex-a53"},
    {"implementer-ff.txt", "cpu", "(null)"},
    {"two-implementers.txt", "cpu", "(null)"},
    {"three-parts.txt", "tune", "(null)"},
    {"two-variants.txt", "cpu", "(null)"},
    {"cortex-a53.txt", "native", "(null)"},
    {"missing.txt", "cpu", "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.request);
    EXPECT_EQ(detect(fixture(c.file), c.request), c.want);
  }
}

TEST(HostDetection, NullRequestGivesNull)
{
  setenv("VORQ_CPUINFO", fixture("cortex-a53.txt").c_str(), 1);
  const char *argv[] = {nullptr};
  EXPECT_EQ(host_detect_local_cpu(1, argv), nullptr);
  unsetenv("VORQ_CPUINFO");
}

TEST(HostDetectionDeathTest, NoArgumentIsAnInternalError)
{
  const char *argv[] = {"cpu"};
  EXPECT_DEATH(host_detect_local_cpu(0, argv), "internal compiler error: in host_detect_local_cpu");
}

TEST(CpuinfoFields, FindsTheColonAfterTheKey)
{
  struct Case {
    const char *line;
    const char *key;
    size_t want;
  };
  static const Case cases[] = {
    {"CPU part\t: 0xd03", "part", 9},
    {"CPU implementer : 0x41", "implementer", 16},
    {"a: CPU part 0xd03", "part", CPUINFO_FIELD_NOT_FOUND},
    {"CPU variant\t: 0x1", "part", CPUINFO_FIELD_NOT_FOUND},
    {"Features\t:", "Features", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(find_cpuinfo_field(c.line, c.key), c.want);
  }
}

TEST(CpuinfoFields, SplitsWordsIntoASet)
{
  cpuinfo_word_set words;
  split_cpuinfo_words(" fp  asimd\ncrc32 fp \n", &words);
  EXPECT_EQ(words.elements(), 3u);
  for (const char *w : {"fp", "asimd", "crc32"}) {
    EXPECT_NE(words.find(w), nullptr) << w;
  }
  EXPECT_EQ(words.find(""), nullptr);
}

}  // namespace
