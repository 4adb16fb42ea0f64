
/*
 * Tests the driver's spec functions, both called straight from the lookup table and reached
 * through the spec interpreter with %:name(...). The fixture resets the shared driver state before
 * each test: switches, global options, the compare-debug state and whether undefined environment
 * variables are allowed. Tests then set exactly the globals a function reads, such as switches,
 * search lists, dump names and the current input, and clear them afterwards. Results are compared
 * as text with "(null)" standing for a null return, and fatal errors are checked by exit code (1
 * for user errors, 4 for internal ones) and by message.
 */
#include "support/diagnostics.h"
#include "support/fixture.h"

#include "vorq/common/config/aarch64/aarch64-isa.h"
#include "vorq/config/aarch64/driver-aarch64.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-lang.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-functions.h"
#include "vorq/spec-interp.h"
#include "vorq/spec-list.h"
#include "vorq/driver.h"
#include "util/alloc.h"
#include "util/obstack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// Calls the function NAME of the table with WORDS; "(null)" stands for a
// null result.
std::string call(const char *name, std::vector<const char *> words)
{
  // A missing name is reported as a test failure rather than a crash, and the empty string
  // returned then fails the comparison.
  const spec_function *f = lookup_spec_function(name);
  if (!f) {
    ADD_FAILURE() << "no spec function " << name;
    return "";
  }
  // Handlers receive a word count and a pointer to the words, like the interpreter's argc and
  // argv.
  const char *result = f->handler(int(words.size()), words.data());
  // The interpreter never frees results; keep them reachable as it would.
  static std::vector<const char *> *results = new std::vector<const char *>;
  results->push_back(result);
  // A null result cannot be held in a std::string, so it is turned into the marker text.
  return result ? result : "(null)";
}

struct spec_call_case {
  const char *function;
  std::vector<const char *> words;
  const char *want;  // "(null)" for a null result
};

void expect_calls(const std::vector<spec_call_case> &cases)
{
  for (const spec_call_case &c : cases) {
    std::string args;
    for (const char *w : c.words)
      args += std::string(" ") + w;
    // The trace shows the call as written, for example "join a b c", so a failing row can be
    // identified.
    SCOPED_TRACE(c.function + args);
    EXPECT_EQ(call(c.function, c.words), c.want);
  }
}

class SpecFunctions : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    // Every fatal-error test below expects messages to start with "vorqxx:", the program name
    // given here.
    start_test_diagnostics("vorqxx");
    // The driver sets this up with its process state.
    static bool obstack_ready =
        (obstack_start(&spec_state().spec_obstack, 0, 0, alloc_or_die, free), true);
    (void)obstack_ready;
    cmdline().switches.discard_storage();
    // Options and flags return to their defaults so that no earlier test's sanitizer or debug
    // settings leak in.
    global_options() = option_settings{};
    cmdline().spec_undefvar_allowed = false;
    compare_debug_run().compare_debug = 0;
  }
  void TearDown() override
  {
    // Switch storage is discarded again so the next test starts from an empty command line.
    cmdline().switches.discard_storage();
    program_test::TearDown();
  }

  // Saves switches as the command line would: each text without its '-'.
  void set_switches(std::vector<const char *> names)
  {
    // Replaces the whole switch list. Each switch is marked live and recognized so that lookups by
    // the spec functions see it.
    cmdline().switches.truncate(0);
    for (const char *name : names) {
      driver_switch sw{};
      sw.name = name;
      sw.live_state = SWITCH_STATE_LIVE;
      sw.recognized = true;
      cmdline().switches.safe_push(sw);
    }
  }
};

TEST_F(SpecFunctions, TableHasEveryNameAndNothingElse)
{
  static const char *const names[] = {
      "getenv",
      "if-exists",
      "if-exists-else",
      "if-exists-then-else",
      "sanitize",
      "replace-outfile",
      "remove-outfile",
      "version-compare",
      "include",
      "find-file",
      "find-plugindir",
      "print-asm-header",
      "compare-debug-dump-opt",
      "compare-debug-self-opt",
      "pass-through-libs",
      "dumps",
      "gt",
      "debug-level-gt",
      "dwarf-version-gt",
      "fortran-preinclude-file",
      "join",
      "local_cpu_detect",
      "rewrite_mcpu",
  };
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const spec_function *f = lookup_spec_function(name);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, name);
    EXPECT_NE(f->handler, nullptr);
  }
  // These two entries are bound to the target's own handlers rather than to generic ones.
  EXPECT_EQ(lookup_spec_function("local_cpu_detect")->handler, &host_detect_local_cpu);
  EXPECT_EQ(lookup_spec_function("rewrite_mcpu")->handler, &aarch64_rewrite_mcpu);
  // The lookup matches exactly: case, trailing blanks, extra characters and the
  // hyphen-versus-underscore spelling all count.
  for (const char *name : {"", "GETENV", "join ", "gt2", "version_compare", "local-cpu-detect"}) {
    EXPECT_EQ(lookup_spec_function(name), nullptr) << name;
  }
}

TEST_F(SpecFunctions, QuoteForSpec)
{
  struct Case {
    const char *text, *want;
  };
  // Empty text becomes %" so that it still forms a word. Blank, tab, newline, '|', '%' and '\'
  // each get a backslash, and other characters pass unchanged.
  static const Case cases[] = {
      {"", "%\""},
      {"plain/name.c", "plain/name.c"},
      {"a b\tc\nd", "a\\ b\\\tc\\\nd"},
      {"x|y%z\\w", "x\\|y\\%z\\\\w"},
  };
  for (const Case &c : cases) {
    char *quoted = quote_for_spec(c.text);
    EXPECT_STREQ(quoted, c.want) << c.text;
    // The result is owned by the caller and released with free.
    free(quoted);
  }
}

TEST_F(SpecFunctions, WordFunctions)
{
  // join concatenates with no separator. pass-through-libs keeps "-l" words and words ending in
  // ".a", and glues a bare "-l" to the next word ("-l" "pthread" becomes "-lpthread"). It drops
  // other words and a trailing bare "-l", and wraps the result in blanks, giving " " for no words.
  // rewrite_mcpu uses the last word.
  expect_calls({
      {"join", {"a", "b", "c"}, "abc"},
      {"join", {"a"}, "a"},
      {"join", {}, ""},
      {"pass-through-libs",
       {"-lm", "-l", "pthread", "libz.a", "x.o"},
       " -plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=-lpthread "
       "-plugin-opt=-pass-through=libz.a "},
      {"pass-through-libs", {}, " "},
      {"pass-through-libs",
       {".a", "a", "b.so", "-lc", "-l"},
       " -plugin-opt=-pass-through=.a -plugin-opt=-pass-through=-lc "},
      {"pass-through-libs",
       {"-l", "-l", "x.a"},
       " -plugin-opt=-pass-through=-l-l -plugin-opt=-pass-through=x.a "},
      {"rewrite_mcpu", {"cortex-a53+nofp"}, "armv8-a+crc+nofp"},
      {"rewrite_mcpu", {"ignored", "generic"}, "armv8-a"},
  });
}

TEST_F(SpecFunctions, IfExistsFamily)
{
  std::string file = work_path("here.txt");
  write_file(file, "x");
  std::string missing = work_path("missing.txt");
  const char *f = file.c_str();
  const char *m = missing.c_str();
  // if-exists needs exactly one absolute, existing path. if-exists-else needs two words, and
  // if-exists-then-else two or three. A missing file with no else branch gives null.
  expect_calls({
      {"if-exists", {f}, f},
      {"if-exists", {m}, "(null)"},
      {"if-exists", {"here.txt"}, "(null)"},  // a relative name never counts
      {"if-exists", {f, f}, "(null)"},
      {"if-exists-else", {f, "other"}, f},
      {"if-exists-else", {m, "other"}, "other"},
      {"if-exists-else", {f}, "(null)"},
      {"if-exists-then-else", {f, "then", "else"}, "then"},
      {"if-exists-then-else", {m, "then", "else"}, "else"},
      {"if-exists-then-else", {f, "then"}, "then"},
      {"if-exists-then-else", {m, "then"}, "(null)"},
      {"if-exists-then-else", {f}, "(null)"},
      {"if-exists-then-else", {f, "a", "b", "c"}, "(null)"},
  });
}

TEST_F(SpecFunctions, FindFileAndPluginDirectory)
{
  std::string dir = work_path("lib") + "/";
  // Creates lib/ and lib/plugin so that find-plugindir has a directory to find.
  ASSERT_EQ(system(("mkdir -p " + dir + "plugin").c_str()), 0);
  write_file(dir + "crt.o", "");
  std::string absolute = work_path("abs.o");
  write_file(absolute, "");
  clear_search_list(&search_paths().startfile_prefixes);
  // With no start-file prefixes, find-file returns its name unchanged and find-plugindir falls
  // back to the relative "plugin".
  expect_calls({
      {"find-file", {"crt.o"}, "crt.o"},
      {"find-plugindir", {}, "-iplugindir=plugin"},
  });
  add_search_prefix(&search_paths().startfile_prefixes, dir.c_str(), nullptr, 0, 0, 0);
  // Once lib/ is a prefix, a file found there gets the prefix prepended. An absolute path and an
  // unfound name come back as given. find-file needs one word and find-plugindir none.
  expect_calls({
      {"find-file", {"crt.o"}, (dir + "crt.o").c_str()},
      {"find-file", {absolute.c_str()}, absolute.c_str()},
      {"find-file", {"nothere.o"}, "nothere.o"},
      {"find-file", {}, "(null)"},
      {"find-plugindir", {}, ("-iplugindir=" + dir + "plugin").c_str()},
      {"find-plugindir", {"x"}, "(null)"},
  });
  clear_search_list(&search_paths().startfile_prefixes);
}

TEST_F(SpecFunctions, FortranPreincludeLooksInTheIncludeListThenTheGivenDirectory)
{
  std::string inc = work_path("inc") + "/";
  std::string given = work_path("given") + "/";
  ASSERT_EQ(system(("mkdir -p " + inc + " " + given).c_str()), 0);
  write_file(inc + "a.h", "");
  write_file(given + "a.h", "");
  write_file(given + "b.h", "");
  clear_search_list(&search_paths().include_prefixes);
  add_search_prefix(&search_paths().include_prefixes, inc.c_str(), nullptr, 0, 0, 0);
  // The include list is searched first, so a.h resolves to inc/ even though given/ also has it.
  // b.h falls back to the third word's directory, c.h is found nowhere and gives null, and
  // omitting the directory also gives null.
  expect_calls({
      {"fortran-preinclude-file",
       {"-fpre-include=", "a.h", given.c_str()},
       ("-fpre-include=" + inc + "a.h").c_str()},
      {"fortran-preinclude-file",
       {"-fpre-include=", "b.h", given.c_str()},
       ("-fpre-include=" + given + "b.h").c_str()},
      {"fortran-preinclude-file", {"-fpre-include=", "c.h", given.c_str()}, "(null)"},
      {"fortran-preinclude-file", {"-fpre-include=", "a.h"}, "(null)"},
  });
  clear_search_list(&search_paths().include_prefixes);
}

TEST_F(SpecFunctions, GetenvEscapesEveryByteOfTheValue)
{
  setenv("VQ_SPECFN_HOME", "/h b", 1);
  unsetenv("VQ_SPECFN_UNSET");
  expect_calls({
      {"getenv", {"VQ_SPECFN_HOME", "/x"}, "\\/\\h\\ \\b/x"},
      {"getenv", {"VQ_SPECFN_HOME"}, "(null)"},
      {"getenv", {"VQ_SPECFN_HOME", "/x", "y"}, "(null)"},
  });
  // With undefined variables allowed, the expected result is "/VQ_SPECFN_UNSET" rather than an
  // error.
  cmdline().spec_undefvar_allowed = true;
  expect_calls({{"getenv", {"VQ_SPECFN_UNSET", "/x"}, "/VQ_SPECFN_UNSET"}});
  cmdline().spec_undefvar_allowed = false;
  // Otherwise an unset variable is a fatal error with exit code 1.
  EXPECT_EXIT(call("getenv", {"VQ_SPECFN_UNSET", "/x"}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: environment variable .VQ_SPECFN_UNSET. not defined\n");
  unsetenv("VQ_SPECFN_HOME");
}

TEST_F(SpecFunctions, VersionCompareOperators)
{
  struct Case {
    const char *switch_text;  // null: no such switch
    std::vector<const char *> words;
    const char *want;
  };
  // The words are operator, one version (two for "><" and "<>"), switch prefix and result. The
  // result is returned when the switch value satisfies the test. With no such switch, ">=" and
  // "><" fail while "<", "!<" and "!>" succeed. "><" includes the lower bound and excludes the
  // upper, 10.3 ≤ 10.4 < 10.5, and "<>" is its complement.
  static const Case cases[] = {
      {"mfoo=10.4", {">=", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {nullptr, {">=", "10.3", "mfoo=", "-lbar"}, "(null)"},
      {"mfoo=10.3", {">=", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=9", {">=", "10.3", "mfoo=", "-lbar"}, "(null)"},
      {nullptr, {"!<", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=9", {"!<", "10.3", "mfoo=", "-lbar"}, "(null)"},
      {"mfoo=9", {"<", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {nullptr, {"<", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=10.4", {"<", "10.3", "mfoo=", "-lbar"}, "(null)"},
      {nullptr, {"!>", "10.3", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=10.4", {"!>", "10.3", "mfoo=", "-lbar"}, "(null)"},
      {"mfoo=10.4", {"><", "10.3", "10.5", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=10.5", {"><", "10.3", "10.5", "mfoo=", "-lbar"}, "(null)"},
      {nullptr, {"><", "10.3", "10.5", "mfoo=", "-lbar"}, "(null)"},
      {"mfoo=10.4", {"<>", "10.3", "10.5", "mfoo=", "-lbar"}, "(null)"},
      {"mfoo=10.6", {"<>", "10.3", "10.5", "mfoo=", "-lbar"}, "-lbar"},
      {"mfoo=10.2", {"<>", "10.3", "10.5", "mfoo=", "-lbar"}, "-lbar"},
      // A version with a leading zero is only looked at when a value exists.
      {nullptr, {">=", "1.02", "mfoo=", "-lbar"}, "(null)"},
      // Versions compare as numbers, not as texts.
      {"mfoo=10", {">=", "9.9", "mfoo=", "-lbar"}, "-lbar"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.switch_text ? c.switch_text : "(none)") + " " + c.words[0]);
    // The unrelated switch "c" comes first, so the lookup must skip switches that lack the prefix.
    if (c.switch_text)
      set_switches({"c", c.switch_text});
    else
      set_switches({"c"});
    EXPECT_EQ(call("version-compare", c.words), c.want);
  }
  // The last matching switch wins.
  set_switches({"mfoo=1", "mfoo=10.4"});
  EXPECT_EQ(call("version-compare", {">=", "10.3", "mfoo=", "-lbar"}), "-lbar");
}

TEST_F(SpecFunctions, VersionCompareErrors)
{
  struct Case {
    const char *switch_text;
    std::vector<const char *> words;
    const char *message;
  };
  // The argument count depends on the operator: "><" needs five words and ">=" four. A leading
  // zero is rejected in the spec's version and in the switch value alike, and an empty value is
  // rejected too. Each error exits with code 1.
  static const Case cases[] = {
      {nullptr, {">=", "1"}, "too few arguments to %:version-compare"},
      {nullptr, {">=", "1", "mfoo=", "-lbar", "x"}, "too many arguments to %:version-compare"},
      {nullptr, {"><", "1", "mfoo=", "-lbar"}, "too many arguments to %:version-compare"},
      {nullptr, {"==", "1", "mfoo=", "-lbar"}, "unknown operator .==. in %:version-compare"},
      {"mfoo=10.4", {">=", "1.02", "mfoo=", "-lbar"}, "invalid version number .1.02."},
      {"mfoo=01", {">=", "1", "mfoo=", "-lbar"}, "invalid version number .01."},
      {"mfoo=", {">=", "1", "mfoo=", "-lbar"}, "invalid version number .."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    if (c.switch_text)
      set_switches({c.switch_text});
    else
      set_switches({});
    EXPECT_EXIT(call("version-compare", c.words), testing::ExitedWithCode(1),
                std::string("^vorqxx: fatal error: ") + c.message + "\n");
  }
}

// A version the matcher cannot finish checking is an internal failure, not
// an invalid version.
TEST_F(SpecFunctions, VersionTooLongToCheckIsAnInternalError)
{
  std::string version = "1";
  // Builds "1" followed by 20000 copies of ".1", a version of 40001 characters.
  for (int i = 0; i < 20000; i++)
    version += ".1";
  std::string text = "mfoo=" + version;
  set_switches({text.c_str()});
  // This path ends with exit code 4 and an internal-error message, not the exit-1 "invalid version
  // number" error.
  EXPECT_EXIT(call("version-compare", {">=", "1", "mfoo=", "-lbar"}), testing::ExitedWithCode(4),
              "internal compiler error: version number .* could not be checked: error 12");
}

TEST_F(SpecFunctions, SanitizerKinds)
{
  struct Case {
    int flags, trap;
    const char *kind;
    bool want;
  };
  // Each row sets the sanitize and trap masks and expects "" for true and null for false.
  // "undefined" is false when all its bits are also in the trap mask and true once a bit outside
  // the trap mask is present (0x60 against 0x20). "leak" turns false when another listed bit joins
  // it. An unknown kind is false even with every bit set.
  static const Case cases[] = {
      {0x2, 0, "address", true},
      {0x1, 0, "address", false},
      {0x20000000, 0, "hwaddress", true},
      {0x4, 0, "kernel-address", true},
      {0x40000000, 0, "kernel-hwaddress", true},
      {0x8, 0, "thread", true},
      {0x20, 0, "undefined", true},
      {0x20, 0x20, "undefined", false},
      {0x60, 0x20, "undefined", true},
      {0x10, 0, "leak", true},
      {0x11, 0, "leak", false},
      {0x18, 0, "leak", false},
      {-1, 0, "memory", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.flags));
    global_options().flag_sanitize = c.flags;
    global_options().flag_sanitize_trap = c.trap;
    EXPECT_EQ(call("sanitize", {c.kind}), c.want ? "" : "(null)");
  }
  // One kind word is required: none and two both give null.
  global_options().flag_sanitize = 0x2;
  EXPECT_EQ(call("sanitize", {}), "(null)");
  EXPECT_EQ(call("sanitize", {"address", "thread"}), "(null)");
}

TEST_F(SpecFunctions, GreaterThanFamily)
{
  global_options().debug_info_level = 2;
  global_options().debug_dwarf_ = 5;
  // gt compares its last two words, so "0 9 3" is true because 9 > 3, and it needs at least two
  // words. Negative numbers parse. debug-level-gt and dwarf-version-gt compare the level 2 and
  // version 5 set above against their single word.
  expect_calls({
      {"gt", {"4", "1"}, ""},
      {"gt", {"1", "4"}, "(null)"},
      {"gt", {"4", "4"}, "(null)"},
      {"gt", {"1"}, "(null)"},
      {"gt", {"0", "9", "3"}, ""},
      {"gt", {"-1", "-2"}, ""},
      {"debug-level-gt", {"1"}, ""},
      {"debug-level-gt", {"2"}, "(null)"},
      {"dwarf-version-gt", {"4"}, ""},
      {"dwarf-version-gt", {"5"}, "(null)"},
  });
  EXPECT_EXIT(call("debug-level-gt", {}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: wrong number of arguments to %:debug-level-gt\n");
  EXPECT_EXIT(call("dwarf-version-gt", {"1", "2"}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: wrong number of arguments to %:dwarf-version-gt\n");
  // No words or a non-numeric word is an internal error (exit 4), unlike the exit-1 argument-count
  // errors above.
  EXPECT_EXIT(call("gt", {}), testing::ExitedWithCode(4), "internal compiler error");
  EXPECT_EXIT(call("gt", {"x", "1"}), testing::ExitedWithCode(4), "internal compiler error");
}

TEST_F(SpecFunctions, OutfileSlots)
{
  const char *slots[3] = {"a.o", "b.o", "a.o"};
  // The spec functions edit this array in place. infiles is grown to three entries to match the
  // three slots.
  cmdline().outfiles = slots;
  cmdline().infiles.safe_grow_cleared(3);
  // Every slot equal to the first word is replaced by the second, so both "a.o" slots become
  // "c.o", and the call returns null.
  EXPECT_EQ(call("replace-outfile", {"a.o", "c.o"}), "(null)");
  EXPECT_STREQ(slots[0], "c.o");
  EXPECT_STREQ(slots[1], "b.o");
  EXPECT_STREQ(slots[2], "c.o");
  // A matching slot is set to null rather than removed, so the other slots keep their positions.
  EXPECT_EQ(call("remove-outfile", {"b.o"}), "(null)");
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_STREQ(slots[0], "c.o");
  // Another count changes nothing.
  call("replace-outfile", {"c.o"});
  call("remove-outfile", {"c.o", "d.o"});
  EXPECT_STREQ(slots[0], "c.o");
  EXPECT_STREQ(slots[2], "c.o");
  cmdline().outfiles = nullptr;
  cmdline().infiles.discard_storage();
}

TEST_F(SpecFunctions, DumpsNamesTheDumpBaseAndExtension)
{
  struct Case {
    const char *dumpdir, *dumpbase, *dumpbase_ext, *outbase;
    int compare_debug;
    std::vector<const char *> words;
    const char *want;
  };
  // basename_length 3 makes "foo" the stem of "foo.c". A word replaces the input's extension, and
  // compare_debug -1 inserts ".gk". An empty dumpdir is written as %" and a blank in it is
  // escaped. A dump base with no extension ignores the word and prints no -dumpbase-ext. A known
  // extension without a dump base also ignores the word.
  static const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 0, {}, " -dumpbase foo.c -dumpbase-ext .c"},
      {nullptr, nullptr, nullptr, nullptr, 0, {".i"}, " -dumpbase foo.i -dumpbase-ext .i"},
      {nullptr, nullptr, nullptr, nullptr, -1, {}, " -dumpbase foo.gk.c -dumpbase-ext .c"},
      {"d/", nullptr, nullptr, "out", 0, {}, " -dumpdir d/ -dumpbase out.c -dumpbase-ext .c"},
      {"", nullptr, nullptr, nullptr, 0, {}, " -dumpdir %\" -dumpbase foo.c -dumpbase-ext .c"},
      {"a b/",
       nullptr,
       nullptr,
       nullptr,
       0,
       {},
       " -dumpdir a\\ b/ -dumpbase foo.c -dumpbase-ext .c"},
      {nullptr, "x.c", nullptr, "x.c", 0, {".i"}, " -dumpbase x.c"},
      {nullptr, "x.c", ".c", "x", 0, {}, " -dumpbase x.c -dumpbase-ext .c"},
      {nullptr, "x.c", ".c", "x", -1, {}, " -dumpbase x.gk.c -dumpbase-ext .c"},
      {nullptr, nullptr, ".c", nullptr, 0, {".i"}, " -dumpbase foo.c -dumpbase-ext .c"},
  };
  current_input().input_basename = "foo.c";
  current_input().basename_length = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    dump_names().dumpdir = const_cast<char *>(c.dumpdir);
    dump_names().dumpbase = const_cast<char *>(c.dumpbase);
    dump_names().dumpbase_ext = const_cast<char *>(c.dumpbase_ext);
    dump_names().outbase = const_cast<char *>(c.outbase);
    compare_debug_run().compare_debug = c.compare_debug;
    EXPECT_EQ(call("dumps", c.words), c.want);
  }
  // A dump base that does not extend the output base can only come from a
  // self spec's -dumpbase, given after the dump names were chosen.
  dump_names().dumpdir = nullptr;
  dump_names().dumpbase = const_cast<char *>("y.c");
  dump_names().outbase = const_cast<char *>("x");
  dump_names().dumpbase_ext = const_cast<char *>(".c");
  compare_debug_run().compare_debug = 0;
  EXPECT_EXIT(call("dumps", {}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: %:dumps: the dump base 'y.c' does not match the output base;");
  // %:dumps accepts at most one word.
  EXPECT_EXIT(call("dumps", {"a", "b"}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: too many arguments for %:dumps\n");
  // The dump names and the input basename are cleared so that no later test sees them.
  dump_names().dumpbase = dump_names().dumpbase_ext = dump_names().outbase = nullptr;
  current_input().input_basename = nullptr;
  current_input().basename_length = 0;
}

TEST_F(SpecFunctions, CompareDebugSelfOptOnlyForTheSecondCompilation)
{
  compare_debug_run().compare_debug_opt = "-fcompare-debug=-gtoggle";
  compare_debug_run().compare_debug = 1;
  // Only the second compilation (compare_debug -1) gets the self spec, and its last word is
  // compare_debug_opt.
  EXPECT_EQ(call("compare-debug-self-opt", {}), "(null)");
  compare_debug_run().compare_debug = -1;
  EXPECT_EQ(call("compare-debug-self-opt", {}),
            "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
            "%{!fcompare-debug-second:-fcompare-debug-second} -fcompare-debug=-gtoggle");
  EXPECT_EXIT(call("compare-debug-self-opt", {"x"}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: too many arguments to %:compare-debug-self-opt\n");
  EXPECT_EXIT(call("compare-debug-dump-opt", {"x"}), testing::ExitedWithCode(1),
              "^vorqxx: fatal error: too many arguments to %:compare-debug-dump-opt\n");
  compare_debug_run().compare_debug = 0;
  compare_debug_run().compare_debug_opt = nullptr;
}

TEST_F(SpecFunctions, PrintAsmHeader)
{
  // The header goes to standard output and the function returns null, so the spec gains nothing
  // from it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("print-asm-header", {}), "(null)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Assembler options\n=================\n\n"
            "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
}

// The words a spec expands to, joined by blanks.
std::string expanded_words(const char *spec)
{
  // A nonzero return from expand_spec is recorded as a failure naming the spec. The words come
  // from command_args, which the expansion fills.
  EXPECT_EQ(expand_spec(spec, nullptr), 0) << spec;
  std::string text;
  for (const char *word : spec_state().command_args)
    text += (text.empty() ? "" : " ") + std::string(word);
  return text;
}

// Calls as specs make them: the interpreter splits the arguments into words
// and expands what the function returns in the caller's place.
TEST_F(SpecFunctions, CallsThroughTheInterpreter)
{
  std::string present = work_path("present.o");
  write_file(present, "");
  std::string if_exists =
      "%:if-exists-else(/nonexistent/x.o fallback.o) %:if-exists-else(" + present + " y.o)";
  struct Case {
    const char *what;
    std::string spec;
    std::vector<const char *> switch_texts;
    std::string want;
  };
  // A function's result is expanded in place. pass-through-libs loses its surrounding blanks,
  // "-x%:join(a b)y" splices "ab" into one word, and getenv's backslashes are consumed, leaving
  // "/h b/x". gt receives the option's value 4, giving "4 1", which is true and yields "par".
  // Without the option it receives only "1" and yields nothing.
  const Case cases[] = {
      {"version-compare, newer",
       "%:version-compare(>= 10.3 mfoo= -lbar)",
       {"c", "mfoo=10.4"},
       "-lbar"},
      {"version-compare, older", "%:version-compare(>= 10.3 mfoo= -lbar)", {"mfoo=9.1"}, ""},
      {"version-compare, no switch", "%:version-compare(>= 10.3 mfoo= -lbar)", {}, ""},
      {"version-compare, !< without a switch",
       "%:version-compare(!< 10.3 mfoo= -lbar)",
       {},
       "-lbar"},
      {"pass-through-libs",
       "%:pass-through-libs(-lm -l pthread libz.a x.o)",
       {},
       "-plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=-lpthread "
       "-plugin-opt=-pass-through=libz.a"},
      {"join", "%:join(a b c) %:join(a) -x%:join(a b)y", {}, "abc a -xaby"},
      {"getenv", "%:getenv(VQ_SPECFN_DIR /x)", {}, "/h b/x"},
      {"if-exists-else", if_exists, {}, "fallback.o " + present},
      {"dumps", "%:dumps()", {}, "-dumpbase foo.cc -dumpbase-ext .cc"},
      {"gt with the option",
       "%{%:gt(%{ftree-parallelize-loops=*:%*} 1):par}",
       {"ftree-parallelize-loops=4"},
       "par"},
      {"gt without the option", "%{%:gt(%{ftree-parallelize-loops=*:%*} 1):par}", {}, ""},
  };
  setenv("VQ_SPECFN_DIR", "/h b", 1);
  current_input().input_basename = "foo.cc";
  // "foo.cc" with stem length 3 makes ".cc" the extension, so dumps yields "foo.cc" and ".cc".
  current_input().basename_length = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_switches(c.switch_texts);
    EXPECT_EQ(expanded_words(c.spec.c_str()), c.want);
  }
  unsetenv("VQ_SPECFN_DIR");
  current_input().input_basename = nullptr;
  current_input().basename_length = 0;
}

TEST_F(SpecFunctions, FailingCallsThroughTheInterpreter)
{
  struct Case {
    const char *spec;
    std::vector<const char *> switch_texts;
    std::string message;
  };
  const Case cases[] = {
      {"%:version-compare(>= 10.3 mfoo= -lbar)", {"mfoo=01"}, "invalid version number .01."},
      {"%:getenv(VQ_SPECFN_UNSET /x)", {}, "environment variable .VQ_SPECFN_UNSET. not defined"},
      {"%:include(nosuch.specs)",
       {},
       std::string("cannot read spec file .nosuch.specs.: ") + strerror(ENOENT)},
  };
  unsetenv("VQ_SPECFN_UNSET");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    set_switches(c.switch_texts);
    // The fatal message must be followed by "compilation terminated." and nothing else.
    EXPECT_EXIT(expand_spec(c.spec, nullptr), testing::ExitedWithCode(1),
                "^vorqxx: fatal error: " + c.message + "\ncompilation terminated.\n$");
  }
}

// Both compilations of one input get the same seed, and each names its dump.
TEST_F(SpecFunctions, CompareDebugDumpOptNamesTheDumpsAndSharesTheSeed)
{
  set_switches({"fdump-final-insns=final.dump"});
  // Outside compare-debug runs the function emits nothing.
  compare_debug_run().compare_debug = 0;
  EXPECT_EQ(expanded_words("%:compare-debug-dump-opt()"), "");
  compare_debug_run().compare_debug = 1;
  // The first compilation gets a random seed and stores the dump name in slot 0. The second must
  // then reuse that same seed and store its name in slot 1.
  std::string first = expanded_words("%:compare-debug-dump-opt()");
  EXPECT_TRUE(std::regex_match(first, std::regex("-frandom-seed=0x[0-9a-f]+"))) << first;
  EXPECT_STREQ(compare_debug_run().compare_debug_dump_names[0], "final.dump");
  compare_debug_run().compare_debug = -1;
  EXPECT_EQ(expanded_words("%:compare-debug-dump-opt()"), first);
  EXPECT_STREQ(compare_debug_run().compare_debug_dump_names[1], "final.dump");
  // A seed given by the user wins.
  set_switches({"fdump-final-insns=final.dump", "frandom-seed=7"});
  compare_debug_run().compare_debug = 1;
  // An explicit -frandom-seed switch makes the function emit nothing.
  EXPECT_EQ(expanded_words("%:compare-debug-dump-opt()"), "");

  // "." asks for a name made from the input's.
  set_switches({"fdump-final-insns=."});
  current_input().input_basename = "foo.cc";
  current_input().basename_length = 3;
  // suffixed_basename_length 6 covers "foo.cc", so "." produces the name "foo.cc.gkd".
  current_input().suffixed_basename_length = 6;
  current_input().input_suffix = "cc";
  std::string named = expanded_words("%:compare-debug-dump-opt()");
  EXPECT_TRUE(std::regex_match(
      named, std::regex("-frandom-seed=0x[0-9a-f]+ -fdump-final-insns=foo.cc.gkd")))
      << named;
  EXPECT_STREQ(compare_debug_run().compare_debug_dump_names[0], "foo.cc.gkd");
  compare_debug_run().compare_debug = 0;
  current_input().input_basename = current_input().input_suffix = nullptr;
  current_input().basename_length = current_input().suffixed_basename_length = 0;
}

// The target's two functions as the specs call them: the assembler's spec
// rewrites -mcpu= as -march=, and the self specs replace "native" values by
// what the processor description names.
TEST_F(SpecFunctions, TargetCallsThroughTheInterpreter)
{
  struct Rewrite {
    const char *mcpu, *want;
  };
  // The assembler's cpu spec turns each -mcpu= value into the matching -march= text, keeping a
  // "+no..." suffix and dropping a feature it removes ("+nocrc" takes "crc" out of the list).
  static const Rewrite rewrites[] = {
      {"mcpu=cortex-a53", "-march=armv8-a+crc"},
      {"mcpu=cortex-a53+nofp", "-march=armv8-a+crc+nofp"},
      {"mcpu=neoverse-n1", "-march=armv8.2-a+dotprod+crc+fp16+rcpc+profile"},
      {"mcpu=ampere1", "-march=armv8.6-a+rng+crc+aes+sha3+fp16"},
      {"mcpu=cortex-a76+nocrc", "-march=armv8.2-a+dotprod+fp16+rcpc+nocrc"},
      {"mcpu=generic", "-march=armv8-a"},
  };
  for (const Rewrite &r : rewrites) {
    SCOPED_TRACE(r.mcpu);
    set_switches({r.mcpu});
    EXPECT_EQ(expanded_words(spec_list().asm_cpu), r.want);
  }
  // An unknown cpu name is a fatal error with exit code 1.
  set_switches({"mcpu=bogus"});
  EXPECT_EXIT(
      expand_spec(spec_list().asm_cpu, nullptr), testing::ExitedWithCode(1),
      "^vorqxx: fatal error: unknown value .bogus. for .-mcpu.\ncompilation terminated.\n$");

  const char *native_spec =
      "%{march=native:%<march=native %:local_cpu_detect(%{mcpu=*|mtune=*:arch;:cpu})} "
      "%{mcpu=native:%<mcpu=native %:local_cpu_detect(cpu)} %{mtune=native:%<mtune=native "
      "%:local_cpu_detect(tune)}";
  struct Native {
    const char *description;  // a file of tests/vorq/config/aarch64/cpuinfo
    std::vector<const char *> switch_texts;
    const char *want;
  };
  // VORQ_CPUINFO points each row at a processor description file. march=native yields an -mcpu=
  // form unless mcpu or mtune is also given, in which case it yields -march=. An unrecognized part
  // falls back to -march=. A description without features, or a missing file, yields nothing for
  // mcpu=native.
  static const Native natives[] = {
      {"cortex-a53.txt", {"mcpu=native"}, "-mcpu=cortex-a53+crc"},
      {"cortex-a53.txt", {"march=native"}, "-mcpu=cortex-a53+crc"},
      {"cortex-a53.txt", {"march=native", "mtune=generic"}, "-march=armv8-a+crc"},
      {"cortex-a53.txt", {"mtune=native"}, "-mtune=cortex-a53"},
      {"big-little.txt", {"mcpu=native"}, "-mcpu=cortex-a57.cortex-a53+crc"},
      {"unknown-part.txt", {"mcpu=native"}, "-march=armv8-a+crc"},
      {"unknown-part.txt", {"mtune=native"}, "-march=armv8-a"},
      {"no-features.txt", {"mcpu=native"}, ""},
      {"no-features.txt", {"mtune=native"}, "-mtune=cortex-a53"},
      {"no-such-file.txt", {"mcpu=native"}, ""},
  };
  for (const Native &n : natives) {
    SCOPED_TRACE(std::string(n.description) + " " + n.switch_texts[0]);
    setenv("VORQ_CPUINFO",
           source_path(std::string("tests/vorq/config/aarch64/cpuinfo/") + n.description).c_str(),
           1);
    set_switches(n.switch_texts);
    EXPECT_EQ(expanded_words(native_spec), n.want);
  }
  // The variable is removed so that later tests read no description file.
  unsetenv("VORQ_CPUINFO");
}

}  // namespace
