// Multilib selection from the multilib specs and the saved switches, and the
// -print-multi-lib listing.
#include "vorq/multilib.h"

#include "support/diagnostics.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/spec-list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The defaults describe one entry, ".", with no options and mabi=lp64 as the default; each test
// overrides only the texts it needs.
struct multilib_texts {
  const char *selection = ". ;";
  const char *matches = "";
  const char *exclusions = "";
  const char *defaults = "mabi=lp64";
  const char *reuse = "";
  const char *options = "";
  const char *extra = "";
};

// Sets the texts and the switches (given with their '-') and forgets what
// an earlier selection learnt.
void set_up(const multilib_texts &texts, const std::vector<const char *> &switch_texts)
{
  // vorqxx is the program name that the expected fatal messages begin with.
  start_test_diagnostics("vorqxx");
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB], texts.selection, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_MATCHES], texts.matches, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_EXCLUSIONS], texts.exclusions, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_DEFAULTS], texts.defaults, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_REUSE], texts.reuse, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_OPTIONS], texts.options, false);
  set_static_spec(&spec_list().builtin_text[SPEC_MULTILIB_EXTRA], texts.extra, false);
  // Each switch's args are freed before truncate drops the records that point to them.
  for (driver_switch &sw : cmdline().switches)
    free(sw.args);
  cmdline().switches.truncate(0);
  for (const char *text : switch_texts)
    record_switch(text, 0, nullptr, true, true);
  // Without this reset, a directory chosen for an earlier case would carry over to the next.
  reset_multilib_state();
}

// Turns null into "(null)" so EXPECT_EQ can compare a null directory with an expected null.
std::string text(const char *s)
{
  return s ? s : "(null)";
}

// Captures print_multilib_info's output in memory through open_memstream.
std::string listing()
{
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  print_multilib_info(out);
  fclose(out);
  std::string result(buffer, size);
  free(buffer);
  return result;
}

// With the built-in texts, compose_multilib_texts leaves selection and defaults unchanged. The
// only entry is ".", which leaves every directory null and is listed as ".;".
TEST(multilib, BuiltInTextsChooseNoDirectory)
{
  set_up({}, {"-mabi=lp64"});
  compose_multilib_texts();
  EXPECT_STREQ(spec_list().builtin_text[SPEC_MULTILIB], ". ;");
  EXPECT_STREQ(spec_list().builtin_text[SPEC_MULTILIB_DEFAULTS], "mabi=lp64");
  select_multilib_dir();
  EXPECT_EQ(text(search_paths().multilib_dir), "(null)");
  EXPECT_EQ(text(search_paths().multilib_os_dir), "(null)");
  EXPECT_EQ(text(search_paths().multiarch_dir), "(null)");
  EXPECT_EQ(listing(), ".;\n");
}

// An entry line is directory, optionally :OS directory and :multiarch, then its options and ';'. A
// leading '!' requires the option to be absent. For "matched switch", -mabi=ilp32 satisfies "lp32
// mabi=ilp32", so both directories become lp32. "-mabi=ilp32x" matches nothing, so the "." entry
// wins and leaves them null.
TEST(multilib, SelectsTheFirstEntryWhoseOptionsAreUsed)
{
  struct Case {
    const char *what;
    multilib_texts texts;
    std::vector<const char *> switches;
    const char *dir, *os_dir, *multiarch;
  };
  multilib_texts ilp32;
  ilp32.selection = "lp32 mabi=ilp32;\n. !mabi=ilp32;";
  ilp32.matches = "mabi=ilp32 mabi=ilp32;";
  multilib_texts lib64;
  lib64.selection = "../lib64:../lib64 ;";
  multilib_texts os_only;
  // A "." directory stays null while its OS part still sets multilib_os_dir.
  os_only.selection = ".:../lib64 ;";
  multilib_texts arch;
  // With -mbig-endian the directory comes from "be", yet the OS directory and multiarch still come
  // from the later "." entry.
  arch.selection = "be mbig-endian;\n.:../lib:aarch64-none ;";
  arch.matches = "mbig-endian mbig-endian";
  multilib_texts excluded = ilp32;
  // The excluded combination makes lp32 ineligible; the "!mabi=ilp32" entry also fails because the
  // switch is present, so nothing is set.
  excluded.exclusions = "mabi=ilp32;";
  multilib_texts defaults;
  // A default counts as used even where another member of its group is.
  defaults.selection = "ilp32 mabi=ilp32;\nlp64 mabi=lp64;";
  defaults.matches = "mabi=ilp32 mabi=ilp32;mabi=lp64 mabi=lp64;";
  defaults.options = "mabi=ilp32/mabi=lp64";
  multilib_texts reused = ilp32;
  // No entry in the list matches -mabi=ilp32 and defaults are empty, so the reuse text is
  // consulted after the list and supplies lp32.
  reused.selection = "lp64 mabi=lp64;";
  reused.reuse = "lp32 mabi=ilp32;";
  reused.defaults = "";
  const Case cases[] = {
      {"matched switch", ilp32, {"-mabi=ilp32"}, "lp32", "lp32", nullptr},
      {"no switch", ilp32, {}, nullptr, nullptr, nullptr},
      {"ignored switch", ilp32, {"-mabi=ilp32x"}, nullptr, nullptr, nullptr},
      {"directory and OS directory", lib64, {}, "../lib64", "../lib64", nullptr},
      {"OS directory only", os_only, {}, nullptr, "../lib64", nullptr},
      {"multiarch of a default entry", arch, {}, nullptr, "../lib", "aarch64-none"},
      {"multiarch after a chosen directory",
       arch,
       {"-mbig-endian"},
       "be",
       "../lib",
       "aarch64-none"},
      {"exclusion", excluded, {"-mabi=ilp32"}, nullptr, nullptr, nullptr},
      {"default of an unused group", defaults, {}, "lp64", "lp64", nullptr},
      {"other member of the group", defaults, {"-mabi=ilp32"}, "ilp32", "ilp32", nullptr},
      {"default where a selection entry comes first",
       defaults,
       {"-mabi=lp64"},
       "lp64",
       "lp64",
       nullptr},
      {"reuse entries after the list", reused, {"-mabi=ilp32"}, "lp32", "lp32", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_up(c.texts, c.switches);
    select_multilib_dir();
    EXPECT_EQ(text(search_paths().multilib_dir), text(c.dir));
    EXPECT_EQ(text(search_paths().multilib_os_dir), text(c.os_dir));
    EXPECT_EQ(text(search_paths().multiarch_dir), text(c.multiarch));
  }
}

TEST(multilib, SwitchesRemovedBySpecsDoNotCount)
{
  multilib_texts texts;
  texts.selection = "lp32 mabi=ilp32;\n. !mabi=ilp32;";
  texts.matches = "mabi=ilp32 mabi=ilp32;";
  set_up(texts, {"-mabi=ilp32"});
  // An ignored switch no longer counts: "mabi=ilp32" is 10 characters and is not reported as used,
  // so lp32 is not chosen.
  cmdline().switches[0].live_state = SWITCH_STATE_IGNORE;
  EXPECT_FALSE(multilib_option_used("mabi=ilp32", 10));
  select_multilib_dir();
  EXPECT_EQ(text(search_paths().multilib_dir), "(null)");
}

// Extra options are appended to every listed entry, and options written with '!' are not listed.
// In the cases below, entries whose directory is "." but whose OS directory part is non-empty are
// omitted, as are the lp64 entries other than the one naming mstrict with mabi=lp64, and the beilp
// entry whose options form an excluded combination.
TEST(multilib, ListingLeavesOutDefaultsRepeatsAndExclusions)
{
  struct Case {
    const char *what;
    multilib_texts texts;
    const char *want;
  };
  multilib_texts two;
  two.selection = "lp32 mabi=ilp32;\n. !mabi=ilp32;";
  two.extra = "mfoo mbar";
  multilib_texts defaults;
  defaults.selection = ". ;\nlp64 mabi=lp64;\nlp64 mabi=lp64 mstrict;\nlp64 mstrict;";
  multilib_texts os_dirs;
  os_dirs.selection = ".:../lib64 ;\n.::x ;\nbe:../be mbig-endian;";
  multilib_texts excluded;
  excluded.selection = "be mbig-endian;\nbeilp mbig-endian mabi=ilp32;\n. ;";
  excluded.exclusions = "mbig-endian mabi=ilp32;";
  const Case cases[] = {
      {"extra options", two, "lp32;@mabi=ilp32@mfoo@mbar\n.;@mfoo@mbar\n"},
      {"defaults and repeats", defaults, ".;\nlp64;@mabi=lp64@mstrict\n"},
      {"OS directory entries", os_dirs, ".;\nbe;@mbig-endian\n"},
      {"exclusions", excluded, "be;@mbig-endian\n.;\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_up(c.texts, {});
    EXPECT_EQ(listing(), c.want);
  }
}

// Each case runs in a child process that must exit with status 1. The selection path quotes the
// entry with an extra '' and says "exclusions", while the listing path omits the '' and says
// "exclusion", as the expected messages show.
TEST(multilib, MalformedTextsAreFatal)
{
  struct Case {
    multilib_texts texts;
    bool listing;
    const char *message;
  };
  multilib_texts no_blank;
  no_blank.selection = "x";
  multilib_texts no_end;
  no_end.selection = "x mfoo";
  multilib_texts bad_match;
  bad_match.matches = "mfoo";
  bad_match.selection = "x mfoo;";
  multilib_texts bad_exclusion;
  bad_exclusion.exclusions = "mfoo";
  const Case cases[] = {
      {no_blank, false, "vorqxx: fatal error: multilib select 'x' '' is invalid"},
      {no_end, false, "vorqxx: fatal error: multilib select 'x mfoo' '' is invalid"},
      {bad_match, false, "vorqxx: fatal error: multilib spec 'mfoo' is invalid"},
      {bad_exclusion, false, "vorqxx: fatal error: multilib exclusions 'mfoo' is invalid"},
      {no_blank, true, "vorqxx: fatal error: multilib select 'x' is invalid"},
      {bad_exclusion, true, "vorqxx: fatal error: multilib exclusion 'mfoo' is invalid"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          set_up(c.texts, {});
          if (c.listing)
            listing();
          else
            select_multilib_dir();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
