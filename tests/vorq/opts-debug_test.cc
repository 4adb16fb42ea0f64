// Debug formats and levels, format-set helpers and struct-debug lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-debug.h"

namespace {

struct settings_pair {
  option_settings settings;
  option_settings explicit_settings;
  settings_pair()
  {
    // One option obstack for the whole program, as in the drivers.
    static bool obstack_ready = false;
    // Later constructions skip the setup and only reinitialise the two records, so every test case
    // still starts from the defaults.
    if (!obstack_ready) {
      setup_option_obstack();
      obstack_ready = true;
    }
    // init_options_struct fills both records; explicit_settings is the one the cases read to see
    // which fields an option has marked as given.
    init_options_struct(&settings, &explicit_settings);
  }
};

// Diagnostics are restarted under the name "vorqxx" before capture begins, so every expected
// message starts with "vorqxx: ", and only what f prints lands in the returned text.
template <typename F>
std::string stderr_of(F f)
{
  start_test_diagnostics("vorqxx");
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// One -g style option as set_debug_level receives it: the format bits (0 for a plain -g or -gN)
// and the level text after the format name ("" when there is none).
struct debug_call {
  uint32_t formats;
  const char *text;
};

TEST(SetDebugLevel, FormatsLevelsAndMessages)
{
  struct Case {
    const char *what;
    std::vector<debug_call> calls;
    int want_symbols;
    int want_explicit;
    int want_level;
    int want_ctf_level;
    const char *want_err;
  };
  const uint32_t D = DEBUG_FORMAT_DWARF2, C = DEBUG_FORMAT_CTF, B = DEBUG_FORMAT_BTF;
  const uint32_t V = DEBUG_FORMAT_VMS, CV = DEBUG_FORMAT_CODEVIEW;
  // The rows add format bits together: "-gdwarf -gctf" gives 2|8 = 10 in both records and level 2
  // for each format. A plain -g leaves the explicit record at 0. "-gbtf -g" adds dwarf's 2 to
  // btf's 16, giving 18. A conflicting pair reports an error, and the rows expect the later
  // format's bit alone to remain, for example 16 after "-gctf -gbtf".
  const Case cases[] = {
      {"-g", {{0, ""}}, 2, 0, 2, 0, ""},
      {"-gdwarf -gctf", {{D, ""}, {C, ""}}, 10, 10, 2, 2, ""},
      {"-gctf -gbtf",
       {{C, ""}, {B, ""}},
       16,
       16,
       0,
       2,
       "vorqxx: error: debug format 'btf' conflicts with prior selection\n"},
      {"-gdwarf-4 -gvms",
       {{D, ""}, {V, ""}},
       4,
       4,
       2,
       0,
       "vorqxx: error: debug format 'vms' conflicts with prior selection\n"},
      {"-gbtf -g", {{B, ""}, {0, ""}}, 18, 18, 2, 0, ""},
      {"-g -gcodeview", {{0, ""}, {CV, ""}}, 32, 32, 2, 0, ""},
      {"-g4", {{0, "4"}}, 2, 0, 0, 0, "vorqxx: error: debug output level '4' is too high\n"},
      {"-gx", {{0, "x"}}, 2, 0, 0, 0, "vorqxx: error: unrecognized debug output level 'x'\n"},
      {"-gbtf1",
       {{B, "1"}},
       16,
       16,
       0,
       0,
       "vorqxx: error: unrecognized btf debug output level '1'\n"},
      {"-g3 -g", {{0, "3"}, {0, ""}}, 2, 0, 3, 0, ""},
      {"-g3 -g1", {{0, "3"}, {0, "1"}}, 2, 0, 1, 0, ""},
      {"-g0", {{0, "0"}}, 2, 0, 0, 0, ""},
      {"-gctf", {{C, ""}}, 8, 8, 0, 2, ""},
      {"-gctf1", {{C, "1"}}, 8, 8, 0, 1, ""},
      {"-gctf -gctf", {{C, ""}, {C, ""}}, 8, 8, 0, 2, ""},
      {"-gdwarf -gbtf", {{D, ""}, {B, ""}}, 18, 18, 2, 0, ""},
      {"-gctf -gcodeview",
       {{C, ""}, {CV, ""}},
       32,
       32,
       2,
       2,
       "vorqxx: error: debug format 'codeview' conflicts with prior selection\n"},
  };
  // Each case gets a fresh settings_pair, so calls accumulate within a case but never across
  // cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings_pair s;
    // All calls of a case run inside one capture, so want_err holds the messages of the whole
    // sequence in order.
    std::string err = stderr_of([&] {
      for (const debug_call &call : c.calls)
        set_debug_level(call.formats, call.text, &s.settings, &s.explicit_settings, 0);
    });
    EXPECT_EQ(err, c.want_err);
    EXPECT_EQ(s.settings.write_symbols, c.want_symbols);
    EXPECT_EQ(s.explicit_settings.write_symbols, c.want_explicit);
    EXPECT_EQ(s.settings.debug_info_level, c.want_level);
    EXPECT_EQ(s.settings.ctf_debug_info_level, c.want_ctf_level);
  }
}

// debug_format_names lists the set's names in bit order, separated by spaces, and gives "none" for
// an empty set. count_debug_formats counts the set bits: 0x3E is 2|4|8|16|32, which gives five
// names.
TEST(DebugFormatSets, NamesCountsAndBits)
{
  struct Case {
    uint32_t set;
    const char *names;
    unsigned count;
  };
  const Case cases[] = {
      {0, "none", 0},          {2, "dwarf-2", 1},
      {10, "dwarf-2 ctf", 2},  {0x3E, "dwarf-2 vms ctf btf codeview", 5},
      {48, "btf codeview", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_STREQ(debug_format_names(c.set), c.names);
    EXPECT_EQ(count_debug_formats(c.set), c.count);
  }
  // The buffer is cleared between calls: a short answer after a long one.
  debug_format_names(0x3E);
  EXPECT_STREQ(debug_format_names(4), "vms");

  // bit is an index, not a mask. Converting each single-format mask in debug_format_masks back
  // must return its own index, so the table and the converter agree.
  for (uint32_t bit = 0; bit < DEBUG_FORMAT_NAME_COUNT; bit++) {
    EXPECT_EQ(debug_set_to_format(debug_format_masks[bit]), bit);
  }
  EXPECT_EQ(debug_set_to_format(DEBUG_FORMAT_BTF_WITH_CORE), 6u);
}

// A set with two formats has no single index, so the conversion stops with an internal compiler
// error. Diagnostics are started inside the statement because EXPECT_DEATH runs it in a child
// process.
TEST(DebugFormatSetsDeathTest, SeveralFormatsHaveNoSingleBit)
{
  EXPECT_DEATH(
      {
        start_test_diagnostics("vorqxx");
        debug_set_to_format(DEBUG_FORMAT_DWARF2 | DEBUG_FORMAT_CTF);
      },
      "internal compiler error");
}

// Only the DWARF bit matters: DWARF2|CTF answers 1, while BTF alone answers 0.
TEST(DebugFormatTests, ReadTheirBits)
{
  settings_pair s;
  s.settings.write_symbols = DEBUG_FORMAT_DWARF2 | DEBUG_FORMAT_CTF;
  EXPECT_EQ(uses_dwarf_debug(&s.settings), 1);
  s.settings.write_symbols = DEBUG_FORMAT_BTF;
  EXPECT_EQ(uses_dwarf_debug(&s.settings), 0);
}

// Each array has one slot per usage. The rows show slot 0 for "dfn:", 1 for "dir:" and 2 for
// "ind:", with 3 as the untouched default. Per the rows, "none" stores 0, "base" stores 1 and
// "sys" stores 2. An item without "ord:" or "gen:" sets both arrays, and one without a usage
// prefix sets all three slots.
TEST(StructDebugSpec, ItemsAndMessages)
{
  struct Case {
    const char *text;
    int ordinary[3];
    int generic[3];
    const char *want_err;
  };
  // "sysx" is taken as "sys" and the leftover "x" is reported, while the slots still get 2.
  // "dir:foo" produces two messages for one bad word. "base," reports its empty trailing item.
  const Case cases[] = {
      {"dir:ord:sys,ind:base", {3, 2, 1}, {3, 3, 1}, ""},
      {"none", {0, 0, 0}, {0, 0, 0}, ""},
      {"gen:base", {3, 3, 3}, {1, 1, 1}, ""},
      {"dfn:none", {0, 3, 3}, {0, 3, 3}, ""},
      {"ind:any,dir:none",
       {3, 0, 3},
       {3, 0, 3},
       "vorqxx: error: '-femit-struct-debug-detailed=dir:...' must allow at least as much as "
       "'-femit-struct-debug-detailed=ind:...'\n"},
      {"dir:foo",
       {3, 3, 3},
       {3, 3, 3},
       "vorqxx: error: argument 'foo' to '-femit-struct-debug-detailed' not recognized\n"
       "vorqxx: error: argument 'foo' to '-femit-struct-debug-detailed' unknown\n"},
      {"sysx",
       {2, 2, 2},
       {2, 2, 2},
       "vorqxx: error: argument 'x' to '-femit-struct-debug-detailed' unknown\n"},
      {"base,",
       {3, 3, 3},
       {3, 3, 3},
       "vorqxx: error: argument '' to '-femit-struct-debug-detailed' not recognized\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    settings_pair s;
    std::string err = stderr_of([&] { parse_struct_debug_spec(&s.settings, 0, c.text); });
    EXPECT_EQ(err, c.want_err);
    // Both arrays are checked in all three slots, and u is streamed so a failure names the slot.
    for (int u = 0; u < 3; u++) {
      EXPECT_EQ(s.settings.debug_struct_ordinary[u], c.ordinary[u]) << u;
      EXPECT_EQ(s.settings.debug_struct_generic[u], c.generic[u]) << u;
    }
  }
}

TEST(FileNameParts, ShortEndingsAndBaseLengths)
{
  struct Strip {
    const char *name;
    const char *want;
  };
  // The rows show that an ending of up to three letters is removed and a four-letter one
  // ("x.text") is kept. Only the last dot counts ("a.b.cc" becomes "a.b"). A name that is nothing
  // but an ending (".c") is left whole.
  const Strip strips[] = {
      {"x.cpp", "x"},    {"x.text", "x.text"}, {"x.c", "x"},
      {"a.b.cc", "a.b"}, {".c", ".c"},         {"ab", "ab"},
  };
  for (const Strip &c : strips) {
    SCOPED_TRACE(c.name);
    std::string copy = c.name;
    // The function writes into the buffer, so it works on a std::string copy and is given the
    // length without the terminator.
    strip_short_ending(copy.data(), static_cast<int>(copy.size()));
    EXPECT_STREQ(copy.c_str(), c.want);
  }

  struct Base {
    const char *path;
    int length;
    const char *base;
  };
  // The length counts the base up to its last dot, or the whole base if it has none. "x/y.tar.gz"
  // gives 5 for "y.tar", and a dot in the directory ("a.b/c") is ignored. base points just past
  // the last slash, which for "dir/" is the empty tail.
  const Base bases[] = {
      {"dir/file.cc", 4, "file.cc"},
      {"file", 4, "file"},
      {"a.b/c", 1, "c"},
      {"dir/", 0, ""},
      {"", 0, ""},
      {"x/y.tar.gz", 5, "y.tar.gz"},
  };
  for (const Base &c : bases) {
    SCOPED_TRACE(c.path);
    const char *base = nullptr;
    EXPECT_EQ(path_base_length(c.path, &base), c.length);
    EXPECT_STREQ(base, c.base);
  }
}

}  // namespace
