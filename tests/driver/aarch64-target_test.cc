// The aarch64 processor options as the staged driver handles them: -mcpu=
// rewritten as -march= for the assembler, unknown processors, and "native"
// values replaced by what the processor description (VORQ_CPUINFO) names.
#include "support/echoed-commands.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace {

// Fixture whose run_compile writes a one-line foo.cc and runs vorqxx with -### -c foo.cc plus the
// given options; the tests then pick the echoed child commands out of standard error.
class aarch64_target_run : public program_test {
protected:
  run_result run_compile(const std::vector<std::string> &args, const std::string &cpuinfo_path = "")
  {
    write_file(work_path("foo.cc"), "int x;\n");
    run_options options;
    options.args = {"-###", "-c", "foo.cc"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    // The locale is fixed so the error text compared in UnknownProcessorIsFatal does not depend on
    // the caller's environment.
    options.env = {{"LC_ALL", "C"}};
    // An empty path leaves VORQ_CPUINFO unset. The native test always passes a non-empty path,
    // even when that path names a file that does not exist.
    if (!cpuinfo_path.empty())
      options.env.emplace_back("VORQ_CPUINFO", cpuinfo_path);
    return run_vorqxx(options);
  }
};

// Joins the words with single spaces and no leading or trailing space, e.g. {"-march=a",
// "-mtune=b"} gives "-march=a -mtune=b". An empty list gives "", which is how cases expect "no
// such word".
std::string joined(const std::vector<std::string> &words)
{
  std::string text;
  for (const std::string &w : words)
    text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST_F(aarch64_target_run, McpuBecomesMarchForTheAssembler)
{
  struct Case {
    const char *mcpu;
    const char *march;
  };
  static const Case cases[] = {
      {"cortex-a53", "-march=armv8-a+crc"},
      {"cortex-a53+nofp", "-march=armv8-a+crc+nofp"},
      {"neoverse-n1", "-march=armv8.2-a+dotprod+crc+fp16+rcpc+profile"},
      {"ampere1", "-march=armv8.6-a+rng+crc+aes+sha3+fp16"},
      {"cortex-a76+nocrc", "-march=armv8.2-a+dotprod+fp16+rcpc+nocrc"},
      {"generic", "-march=armv8-a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mcpu);
    run_result r = run_compile({std::string("-mcpu=") + c.mcpu});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Only the assembler gets the -march= translation; the compiler proper must still receive the
    // -mcpu= word exactly as given.
    command_words as = echoed_command(r.err, "as");
    EXPECT_EQ(joined(words_with_prefix(as, "-march=")), c.march) << r.err;
    EXPECT_EQ(joined(words_with_prefix(echoed_command(r.err, "vqcplus"), "-mcpu=")), std::string("-mcpu=") + c.mcpu);
  }
  expect_tmpdir_empty();
}

TEST_F(aarch64_target_run, UnknownProcessorIsFatal)
{
  run_result r = run_compile({"-mcpu=bogus"});
  const std::string tail = "vorqxx: fatal error: unknown value 'bogus' for '-mcpu'\ncompilation terminated.\n";
  // Only the end of standard error is compared. The size check keeps substr from being given a
  // start past the end, which would throw.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  // No as command is echoed, so the driver stops before the assembler step.
  EXPECT_TRUE(echoed_command(r.err, "as").empty());
  EXPECT_EQ(r.exit_status, 1);
  expect_tmpdir_empty();
}

// Processor descriptions as the kernel writes them.
std::string cpuinfo(const std::vector<const char *> &parts, bool features)
{
  // Writes one block per part, with processor numbers counting from 0. The features flag controls
  // the Features line, whose absence empties the -mcpu=native result but not the -mtune=native
  // result.
  std::string text;
  for (size_t i = 0; i < parts.size(); i++) {
    text += "processor\t: " + std::to_string(i) + "\n";
    if (features)
      text += "Features\t: fp asimd crc32\n";
    text += "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x0\n";
    text += std::string("CPU part\t: ") + parts[i] + "\nCPU revision\t: 4\n\n";
  }
  return text;
}

TEST_F(aarch64_target_run, NativeValuesComeFromTheProcessorDescription)
{
  struct Case {
    const char *what;
    std::string description;  // empty: VORQ_CPUINFO names a missing file
    const char *option;
    const char *compiler_words;  // the -mcpu=, -march= and -mtune= words of the compiler
    const char *assembler_march;
  };
  const std::string a53 = cpuinfo({"0xd03"}, true);
  const Case cases[] = {
      {"cpu", a53, "-mcpu=native", "-mcpu=cortex-a53+crc", "-march=armv8-a+crc"},
      // Without -mcpu= or -mtune= the detected processor stands for the
      // whole choice, so -march=native becomes a -mcpu= word.
      {"arch", a53, "-march=native", "-mcpu=cortex-a53+crc", "-march=armv8-a+crc"},
      {"arch beside a tune", a53, "-march=native -mtune=generic", "-march=armv8-a+crc -mtune=generic",
       "-march=armv8-a+crc"},
      {"tune", a53, "-mtune=native", "-mtune=cortex-a53", ""},
      {"big.LITTLE pair", cpuinfo({"0xd07", "0xd03"}, true), "-mcpu=native", "-mcpu=cortex-a57.cortex-a53+crc",
       "-march=armv8-a+crc"},
      {"unknown part", cpuinfo({"0xfff"}, true), "-mcpu=native", "-march=armv8-a+crc", "-march=armv8-a+crc"},
      {"unknown part, tune", cpuinfo({"0xfff"}, true), "-mtune=native", "-march=armv8-a", "-march=armv8-a"},
      {"no Features line", cpuinfo({"0xd03"}, false), "-mcpu=native", "", ""},
      {"no Features line, tune", cpuinfo({"0xd03"}, false), "-mtune=native", "-mtune=cortex-a53", ""},
      {"missing description", "", "-mcpu=native", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = work_path("cpuinfo");
    // With an empty description nothing is written, so VORQ_CPUINFO names a file that was never
    // created.
    if (c.description.empty())
      path = work_path("no-such-cpuinfo");
    else
      write_file(path, c.description);
    std::vector<std::string> options;
    // Splits the option text on whitespace, so "-march=native -mtune=generic" becomes two separate
    // arguments.
    std::istringstream words_of_option(c.option);
    for (std::string w; words_of_option >> w;)
      options.push_back(w);
    run_result r = run_compile(options, path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    command_words compiler = echoed_command(r.err, "vqcplus");
    ASSERT_FALSE(compiler.empty()) << r.err;
    // Words are collected as -mcpu=, then -march=, then -mtune=. The expected strings follow this
    // order whatever order the compiler command uses.
    std::vector<std::string> words = words_with_prefix(compiler, "-mcpu=");
    for (const char *prefix : {"-march=", "-mtune="})
      for (const std::string &w : words_with_prefix(compiler, prefix))
        words.push_back(w);
    EXPECT_EQ(joined(words), c.compiler_words) << r.err;
    // An empty expectation means the as command carries no -march= word.
    EXPECT_EQ(joined(words_with_prefix(echoed_command(r.err, "as"), "-march=")), c.assembler_march) << r.err;
  }
  expect_tmpdir_empty();
}

}  // namespace
