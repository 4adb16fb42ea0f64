// The compile step's view of the inputs: the current input's name parts, and
// which inputs a compiler takes and which go to the linker unchanged.
#include "vorq/driver-cmdline.h"
#include "vorq/driver-steps.h"
#include "vorq/driver.h"

#include "support/diagnostics.h"

#include "vorq/compiler-table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(current_input, SplitsTheNameIntoBaseAndSuffix)
{
  struct Case {
    const char *name;
    const char *want_base;
    int want_base_length;
    const char *want_suffix;
  };
  // The basename follows the last '/', and the suffix follows the last '.' unless that dot starts
  // the basename. Base length stops before the dot: "x.tar.gz" gives 5 with suffix "gz", and
  // "trailing." gives 8 with an empty suffix.
  static const Case cases[] = {
      {"foo.cc", "foo.cc", 3, "cc"},
      {"dir.d/foo", "foo", 3, ""},
      {"/a/b/x.tar.gz", "x.tar.gz", 5, "gz"},
      {"src/.hidden", ".hidden", 7, ""},
      {"src/.hidden.c", ".hidden.c", 7, "c"},
      {"trailing.", "trailing.", 8, ""},
      {"-", "-", 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first so the last check shows that each call marks the input's stat as unknown
    // again.
    current_input().input_stat_unknown = false;
    set_current_input(c.name);
    EXPECT_STREQ(current_input().input_filename, c.name);
    EXPECT_EQ(current_input().input_filename_length, (int)strlen(c.name));
    EXPECT_STREQ(current_input().input_basename, c.want_base);
    EXPECT_EQ(current_input().basename_length, c.want_base_length);
    EXPECT_EQ(current_input().suffixed_basename_length, (int)strlen(c.want_base));
    EXPECT_STREQ(current_input().input_suffix, c.want_suffix);
    EXPECT_TRUE(current_input().input_stat_unknown);
  }
}

struct input_spec {
  const char *name;
  const char *language;
};

// cmdline and dump_names are process-wide, so TearDown frees the input storage and output slots
// and clears the flags a case may set.
class classified : public testing::Test {
protected:
  void SetUp() override
  {
    start_test_diagnostics("vorqxx");
    init_compilers();
  }
  void TearDown() override
  {
    cmdline().infiles.discard_storage();
    free(cmdline().outfiles);
    cmdline().outfiles = nullptr;
    cmdline().stop_before_link = false;
    dump_names().output_named = false;
  }

  static void set_inputs(const std::vector<input_spec> &inputs)
  {
    // Truncating keeps the storage for reuse; TearDown discards it.
    cmdline().infiles.truncate(0);
    // A run classifies once; each case here is a run of its own, so the
    // output slots of the previous one go.
    free((void *)cmdline().outfiles);
    cmdline().outfiles = nullptr;
    for (const input_spec &input : inputs)
      cmdline().infiles.safe_push({input.name, input.language, nullptr, true, true});
    start_test_diagnostics("vorqxx");
  }

  static void classify_fatally(const std::vector<input_spec> &inputs)
  {
    set_inputs(inputs);
    // Meant for use inside EXPECT_EXIT, where the fatal error ends the child before any result
    // could be checked.
    compiler_driver driver(false, false);
    driver.classify_inputs();
  }

  // The explicit-link flags after classifying INPUTS, as a string of 0 and 1.
  std::string classify(const std::vector<input_spec> &inputs)
  {
    set_inputs(inputs);
    compiler_driver driver(false, false);
    testing::internal::CaptureStderr();
    // classify_inputs returns false in every case here, even when it reports an unknown language.
    EXPECT_FALSE(driver.classify_inputs());
    m_err = testing::internal::GetCapturedStderr();
    std::string flags;
    for (int i = 0; i < cmdline().n_infiles(); i++) {
      flags += driver.explicit_link_files[i] ? '1' : '0';
      EXPECT_FALSE(cmdline().infiles[i].compiled);
      EXPECT_FALSE(cmdline().infiles[i].preprocessed);
      // An input gets a compiler exactly when find_compiler_for finds one for its name and
      // language.
      EXPECT_EQ(cmdline().infiles[i].compiler != nullptr,
                find_compiler_for(cmdline().infiles[i].name, strlen(cmdline().infiles[i].name),
                                  cmdline().infiles[i].language) != nullptr);
    }
    return flags;
  }

  std::string m_err;
};

TEST_F(classified, InputsWithoutACompilerGoToTheLinker)
{
  struct Case {
    const char *what;
    std::vector<input_spec> inputs;
    const char *want_flags;
  };
  // Objects and linker words with language "*" go to the linker. An input of unknown language is
  // linked only when it comes before the compiled input.
  const Case cases[] = {
      {"sources and objects", {{"a.cc", nullptr}, {"b.o", nullptr}, {"-lm", "*"}}, "011"},
      {"unknown language after a counted input", {{"a.cc", nullptr}, {"x.zz", "nosuch"}}, "00"},
      {"unknown language first", {{"x.zz", "nosuch"}, {"a.cc", nullptr}}, "10"},
      {"linker words are always linked", {{"a.cc", nullptr}, {"-lz", "*"}}, "01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify(c.inputs), c.want_flags);
    // Every case has at least two inputs, so index 1 is in range.
    bool unknown = c.inputs[0].language && strcmp(c.inputs[0].language, "nosuch") == 0;
    unknown = unknown || (c.inputs[1].language && strcmp(c.inputs[1].language, "nosuch") == 0);
    EXPECT_EQ(m_err, unknown ? "vorqxx: error: language nosuch not recognized\n" : "");
  }
}

TEST_F(classified, OneOutputForSeveralCompiledFilesIsFatal)
{
  // The fatal error needs stop_before_link, output_named and two compiled inputs together; one
  // object beside a source is accepted.
  cmdline().stop_before_link = true;
  dump_names().output_named = false;
  EXPECT_EQ(classify({{"a.cc", nullptr}, {"b.cc", nullptr}}), "00");
  dump_names().output_named = true;
  EXPECT_EQ(classify({{"a.cc", nullptr}, {"b.o", nullptr}}), "01");
  EXPECT_EXIT(classify_fatally({{"a.cc", nullptr}, {"b.cc", nullptr}}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: cannot specify '-o' with '-c', '-S' or '-E' with multiple "
              "files\ncompilation terminated.\n$");
}

TEST_F(classified, NoInputsIsFatal)
{
  EXPECT_EXIT(classify_fatally({}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: no input files\ncompilation terminated.\n$");
}

}  // namespace
