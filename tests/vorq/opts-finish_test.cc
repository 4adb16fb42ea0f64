// The final pass over the settings: the combinations it reports, the values
// it decides, and the recorded command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "support/option-settings.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-levels.h"

namespace {

// The union of the language, common, target and driver classes, so every word in these tables
// decodes to its row.
constexpr uint32_t MASK = CL_C | CL_CXX | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET |
                          OPTION_CLASS_DRIVER;



class Finish : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensure_option_obstack(); }

  // Each test restarts diagnostics, so messages from an earlier test cannot leak into the next
  // test's captured text.
  void SetUp() override { start_test_diagnostics("vorqxx", OPTION_COUNT); }

  // Levels, the options, then the final pass; what was said on standard error.
  // Sanitizer words set the flag words directly: reading their lists belongs
  // to the common handler.
  std::string run(std::vector<const char *> words, uint32_t sanitize = 0, uint32_t recover = 0,
                   uint32_t trap = 0)
  {
    testing::internal::CaptureStderr();
    settle_options(&settings, &explicit_settings, words, MASK);
    // The sanitizer words are written after the options are settled and before the final pass, so
    // the final pass sees exactly the bits the case gives.
    settings.flag_sanitize = static_cast<int>(sanitize);
    settings.flag_sanitize_recover = static_cast<int>(recover);
    settings.flag_sanitize_trap = static_cast<int>(trap);
    // The final pass runs last, inside the capture, so its reports are part of the returned text.
    finish_option_settings(&settings, &explicit_settings, 0);
    return testing::internal::GetCapturedStderr();
  }

  option_settings settings;
  option_settings explicit_settings;
};

TEST_F(Finish, ReportsCombinationsThatCannotWork)
{
  struct Case {
    std::vector<const char *> words;
    uint32_t sanitize, recover, trap;
    const char *want;
  };
  // "-O2" alone is the baseline and reports nothing. Per SanitizerNames, 0x8 is thread and 0x1
  // lies in address's 0x3, which gives the first conflict row. pointer-compare alone is refused,
  // but together with 0x3 it passes without a word.
  const Case cases[] = {
    {{"-O2"}, 0, 0, 0, ""},
    {{}, 0x8 | 0x3, 0, 0,
     "vorqxx: error: '-fsanitize=thread' is incompatible with '-fsanitize=address'\n"},
    {{}, 0x10 | 0x8, 0, 0,
     "vorqxx: error: '-fsanitize=leak' is incompatible with '-fsanitize=thread'\n"},
    {{}, 0x3 | 0x5, 0, 0,
     "vorqxx: error: '-fsanitize=address' is incompatible with '-fsanitize=kernel-address'\n"},
    {{}, 0x4000000, 0, 0,
     "vorqxx: error: '-fsanitize=pointer-compare' must be combined with '-fsanitize=address' or "
     "'-fsanitize=kernel-address'\n"},
    {{}, 0x4000000 | 0x3, 0, 0, ""},
    {{}, 0x8, 0x8, 0, "vorqxx: error: '-fsanitize-recover=thread' is not supported\n"},
    // The parser reported a trapping vptr check already.
    {{}, 0, 0, 0x3FFFFE0, ""},
    {{"-fstack-reuse=all", "-fsanitize-address-use-after-scope"}, 0x3, 0, 0,
     "vorqxx: error: '-fsanitize-address-use-after-scope' requires '-fstack-reuse=none' option\n"},
    {{"-fno-unit-at-a-time", "-fsection-anchors"}, 0, 0, 0,
     "vorqxx: error: section anchors must be disabled when unit-at-a-time is disabled\n"},
    {{"-fno-unit-at-a-time", "-ftoplevel-reorder"}, 0, 0, 0,
     "vorqxx: error: toplevel reorder must be disabled when unit-at-a-time is disabled\n"},
    {{"-O2", "-fno-toplevel-reorder", "-fsection-anchors"}, 0, 0, 0,
     "vorqxx: error: section anchors must be disabled when toplevel reorder is disabled\n"},
    {{"-fhardened", "-fstack-protector-all"}, 0, 0, 0,
     "vorqxx: warning: '-fstack-protector-strong' is not enabled by '-fhardened' because it was "
     "specified on the command line\n"},
    {{"-fhardened", "-ftrivial-auto-var-init=pattern"}, 0, 0, 0,
     "vorqxx: warning: '-ftrivial-auto-var-init=zero' is not enabled by '-fhardened' because it "
     "was specified on the command line\n"},
    {{"-flto=8", "-gsplit-dwarf"}, 0, 0, 0,
     "vorqxx: note: '-gsplit-dwarf' is not supported with LTO, disabling\n"},
    {{"-flto=8", "-fno-use-linker-plugin", "-fno-fat-lto-objects"}, 0, 0, 0,
     "vorqxx: error: '-fno-fat-lto-objects' are supported only with linker plugin\n"},
    {{"-fsplit-stack"}, 0, 0, 0,
     "vorqxx: error: '-fsplit-stack' is not supported by this compiler configuration\n"},
    {{"-flive-patching=inline-clone", "-fipa-pta"}, 0, 0, 0,
     "vorqxx: error: '-fipa-pta' is incompatible with "
     "'-flive-patching=inline-only-static|inline-clone'\n"},
    {{"-flive-patching=inline-only-static", "-O2", "-fipa-cp"}, 0, 0, 0,
     "vorqxx: error: '-fipa-cp' is incompatible with '-flive-patching=inline-only-static'\n"},
    {{"-flive-patching=inline-clone", "-fipa-modref"}, 0, 0, 0,
     "vorqxx: error: '-fipa-modref' is incompatible with "
     "'-flive-patching=inline-only-static|inline-clone'\n"},
    {{"-fvar-tracking"}, 0, 0, 0,
     "vorqxx: warning: variable tracking requested, but useless unless producing debug info\n"},
    {{"-Wstrict-flex-arrays"}, 0, 0, 0,
     "vorqxx: warning: '-Wstrict-flex-arrays' is ignored when '-fstrict-flex-arrays' is not "
     "present\n"},
  };
  for (const Case &c : cases) {
    // Sanitizer-only cases have no words, and back() on an empty vector is undefined, so a fixed
    // label is used instead.
    SCOPED_TRACE(c.words.empty() ? "(no words)" : c.words.back());
    EXPECT_EQ(run(c.words, c.sanitize, c.recover, c.trap), c.want);
  }
}

TEST_F(Finish, TransactionalMemoryIsUnsupportedWith)
{
  struct Case {
    std::vector<const char *> words;
    uint32_t sanitize;
    const char *want;
  };
  // Each incompatibility is reported as "sorry, unimplemented" rather than as an error. The row
  // with no sanitizer bits reaches its message through -fnon-call-exceptions.
  const Case cases[] = {
    {{"-fxel-tm", "-fnon-call-exceptions"}, 0,
     "vorqxx: sorry, unimplemented: transactional memory is not supported with non-call "
     "exceptions\n"},
    {{"-fxel-tm"}, 0x3,
     "vorqxx: sorry, unimplemented: transactional memory is not supported with "
     "'-fsanitize=address'\n"},
    {{"-fxel-tm"}, 0x4,
     "vorqxx: sorry, unimplemented: transactional memory is not supported with "
     "'-fsanitize=kernel-address'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(run(c.words, c.sanitize), c.want);
  }
}

TEST_F(Finish, DecidedValues)
{
  struct Case {
    std::vector<const char *> words;
    uint32_t sanitize;
    size_t opt;
    int64_t want;
  };
  // The hardened rows show that an option given on the command line wins. With -fpic, fPIE stays
  // 0, and -fstack-protector-all keeps 2 instead of the hardened 3; the warning for that case is
  // checked in ReportsCombinationsThatCannotWork. "-O2 -fno-unreachable-traps -O0" stays 0, so an
  // explicit off survives a later -O0 that would otherwise turn it on.
  const Case cases[] = {
    // Position independence: not given means off unless hardened.
    {{}, 0, OPT_fPIE, 0},
    {{"-fhardened"}, 0, OPT_fPIE, 2},
    {{"-fhardened"}, 0, OPT_fPIC, 2},
    {{"-fhardened", "-fpic"}, 0, OPT_fPIE, 0},
    {{"-fpie"}, 0, OPT_fPIC, 1},
    // The stack protector: strong under -fhardened, off otherwise.
    {{}, 0, OPT_fstack_protector, 0},
    {{"-fhardened"}, 0, OPT_fstack_protector, 3},
    {{"-fhardened", "-fstack-protector-all"}, 0, OPT_fstack_protector, 2},
    {{"-fhardened"}, 0, OPT_ftrivial_auto_var_init_, 2},
    // Unreachable code traps without optimisation or for debugging.
    {{}, 0, OPT_funreachable_traps, 1},
    {{"-Og"}, 0, OPT_funreachable_traps, 1},
    {{"-O2"}, 0, OPT_funreachable_traps, 0},
    {{"-O2", "-fno-unreachable-traps", "-O0"}, 0, OPT_funreachable_traps, 0},
    // Sanitizers.
    {{}, 0x100000, OPT_fdelete_null_pointer_checks, 0},
    {{}, 0x3, OPT_faggressive_loop_optimizations, 0},
    {{}, 0x10, OPT_faggressive_loop_optimizations, 2},
    {{}, 0x3, OPT_fsanitize_address_use_after_scope, 1},
    {{}, 0x3, OPT_fstack_reuse_, 0},
    // Live patching switches off what it cannot have.
    {{"-flive-patching=inline-clone", "-O2"}, 0, OPT_fipa_pta, 0},
    {{"-flive-patching=inline-clone", "-O2"}, 0, OPT_fipa_icf, 0},
    {{"-flive-patching=inline-clone", "-O2"}, 0, OPT_fipa_cp, 1},
    {{"-flive-patching=inline-only-static", "-O2"}, 0, OPT_fipa_cp, 0},
    // Complete unrolling may grow the code with unrolling or from -O3.
    {{"-O2"}, 0, OPT_funroll_completely_grow_size, 0},
    {{"-O3"}, 0, OPT_funroll_completely_grow_size, 1},
    {{"-funroll-loops"}, 0, OPT_funroll_completely_grow_size, 1},
    {{"-O2", "-ftree-loop-vectorize"}, 0, OPT_fvect_cost_model_, -2},
    {{"-O2", "-ftree-loop-vectorize", "-fvect-cost-model=dynamic"}, 0, OPT_fvect_cost_model_, -1},
    {{"-O2"}, 0, OPT_fvect_cost_model_, -3},
    // Without optimisation nothing is inlined.
    {{}, 0, OPT_finline, 1},
    {{"-fself-test=dir"}, 0, OPT_fsyntax_only, 1},
    {{"-fno-unit-at-a-time"}, 0, OPT_fsection_anchors, 0},
    {{"-O1"}, 0, OPT_fsection_anchors, 1},
    {{"-fconserve-stack"}, 0, OPT__param_large_stack_frame_growth_, 40},
    {{"-fconserve-stack", "--param=large-stack-frame-growth=7"}, 0,
     OPT__param_large_stack_frame_growth_, 7},
  };
  for (const Case &c : cases) {
    // The trace joins the words with the option's name, so a failing row names both the input and
    // the value read.
    std::string trace;
    for (const char *w : c.words)
      trace += std::string(w) + " ";
    SCOPED_TRACE(trace + option_table[c.opt].text);
    // The returned messages are ignored here; only the decided value is checked.
    run(c.words, c.sanitize);
    EXPECT_EQ(option_var(&settings, c.opt), c.want);
  }
}

// -gtoggle alone turns debug info on at level 2 with symbols 2, and the pass clears the toggle's
// own variable to 0 afterwards.
TEST_F(Finish, DebugInformationSettings)
{
  run({"-gtoggle"});
  EXPECT_EQ(settings.debug_info_level, 2);
  EXPECT_EQ(settings.write_symbols, 2);
  EXPECT_EQ(option_var(&settings, OPT_gtoggle), 0);

  run({"-O2", "-gtoggle", "-gsplit-dwarf"});
  EXPECT_EQ(option_var(&settings, OPT_gstatement_frontiers), 1);
  EXPECT_EQ(option_var(&settings, OPT_gxel_pubnames), 2);

  run({"-O2", "-gtoggle", "-fvar-tracking"});
  EXPECT_EQ(option_var(&settings, OPT_fvar_tracking_assignments), 1);
  EXPECT_EQ(option_var(&settings, OPT_fvar_tracking_uninit), 1);

  // Adding the assignments toggle flips the default that -fvar-tracking brought in under -O2,
  // leaving 0.
  run({"-O2", "-gtoggle", "-fvar-tracking", "-fvar-tracking-assignments-toggle"});
  EXPECT_EQ(option_var(&settings, OPT_fvar_tracking_assignments), 0);

  EXPECT_EQ(run({"-O2", "-gtoggle", "-fvar-tracking", "-fselective-scheduling",
                 "-fvar-tracking-assignments"}),
            "vorqxx: warning: var-tracking-assignments changes selective scheduling\n");

  // With -fsyntax-only the toggle leaves write_symbols at 0.
  run({"-gtoggle", "-fsyntax-only"});
  EXPECT_EQ(settings.write_symbols, 0);
}

TEST_F(Finish, DumpBaseTakesTheDumpDirectoryOnce)
{
  // The dump directory is joined to the dump base: "out/" and "a.c" give "out/a.c".
  run({"-dumpdir", "out/", "-dumpbase", "a.c"});
  EXPECT_STREQ(settings.opt_dumpbase, "out/a.c");
  // A second final pass over the same settings must not put the directory in front again.
  finish_option_settings(&settings, &explicit_settings, 0);
  EXPECT_STREQ(settings.opt_dumpbase, "out/a.c");
  // A dump base that carries its own directory part ("sub/a.c") is kept as given.
  run({"-dumpdir", "out/", "-dumpbase", "sub/a.c"});
  EXPECT_STREQ(settings.opt_dumpbase, "sub/a.c");
}

TEST_F(Finish, FastMath)
{
  run({});
  EXPECT_FALSE(fast_math_in_effect(&settings));
  // All six settings together count as fast math. Changing only the excess precision to standard,
  // as in the next run, turns the answer false.
  run({"-fno-trapping-math", "-funsafe-math-optimizations", "-ffinite-math-only",
       "-fno-signed-zeros", "-fno-math-errno", "-fexcess-precision=fast"});
  EXPECT_TRUE(fast_math_in_effect(&settings));
  run({"-fno-trapping-math", "-funsafe-math-optimizations", "-ffinite-math-only",
       "-fno-signed-zeros", "-fno-math-errno", "-fexcess-precision=standard"});
  EXPECT_FALSE(fast_math_in_effect(&settings));

  // Setting flag_errno_math to 1, the only change between the two checks, is enough to make the
  // snapshot answer false.
  optimization_snapshot snapshot = {0, 1, 1, 0, 0};
  EXPECT_TRUE(fast_math_in_effect_for_snapshot(&snapshot));
  snapshot.flag_errno_math = 1;
  EXPECT_FALSE(fast_math_in_effect_for_snapshot(&snapshot));
}

TEST_F(Finish, SanitizerNames)
{
  run({});
  // thread's bit 0x8 and address's 0x1 both lie in the set, but 0x10 lies outside it, and the
  // expected result for it is null.
  settings.flag_sanitize = 0x8 | 0x3;
  EXPECT_STREQ(sanitize_name_for_flags(&settings, 0x8), "thread");
  EXPECT_STREQ(sanitize_name_for_flags(&settings, 0x1), "address");
  EXPECT_EQ(sanitize_name_for_flags(&settings, 0x10), nullptr);
}

class CommandLineString : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensure_option_obstack(); }
};

TEST_F(CommandLineString, KeepsWhatChangesTheCode)
{
  struct Case {
    std::vector<const char *> words;
    const char *want;
  };
  // Only options that change the generated code are kept. Warnings, include paths, dumps, -v,
  // input and output files, macros, dependency files and diagnostic colours are dropped, and
  // "-flto=8" is recorded as "-flto".
  const Case cases[] = {
    {{"-O2", "-g", "-Wall", "-I", "inc", "-flto=8", "-fdump-tree-all"}, "-O2 -g -flto"},
    {{"a.c", "-o", "a.o", "-DX=1", "-MD", "x.d", "-fdiagnostics-color=always"}, ""},
    {{"-march=armv8-a", "-fno-omit-frame-pointer", "-v", "-std=c++17"},
     "-march=armv8-a -fno-omit-frame-pointer -std=c++17"},
    {{"-cpp=x", "-include", "h.h", "-fverbose-asm", "-fPIC"}, "-fPIC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    unsigned count;
    // The decoded array, the line and the producer string are released with free by the caller.
    parsed_option *decoded = decode_words(c.words, MASK, &count);
    char *line = gen_command_line_string(decoded, count);
    EXPECT_STREQ(line, c.want);
    free(line);
    // Only the first case checks the producer string, which puts the language name and version in
    // front of the same option line.
    if (std::string(c.want) == "-O2 -g -flto") {
      char *producer = producer_string("VQ C++", decoded, count);
      EXPECT_STREQ(producer, "VQ C++ 15.0.0 20240922 (experimental) -O2 -g -flto");
      free(producer);
    }
    free(decoded);
  }
}

}  // namespace
