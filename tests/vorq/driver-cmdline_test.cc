// The driver's pass over its command line, one decoded command line at a
// time: what each driver option leaves (switches, inputs, pass-through words,
// search prefixes), which switches stay live, and the dump and output bases.
#include "vorq/driver-cmdline.h"

#include "support/diagnostics.h"
#include "support/fixture.h"
#include "vorq/compiler-table.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/driver.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The state one command line leaves is process-wide; every case starts over.
void reset_command_line_state()
{
  // The option obstack is set up only on the first call in the process; every later reset skips it
  // and reuses it.
  static bool obstack_ready = false;
  if (!obstack_ready) {
    setup_option_obstack();
    obstack_ready = true;
  }
  // Both the global and the explicit option sets go back to their initial values, so a switch from
  // an earlier case cannot leak into the next one.
  init_options_struct(&global_options(), &explicit_options());
  start_test_diagnostics("vorqxx");
  // The compare-debug sets are compared with the switches before they go.
  compare_debug_run().reset();
  cmdline().reset();
  dump_names().reset();
  // Info requests such as print_search_dirs and pass_exit_codes are reset by copying a fresh
  // driver_requests value over them.
  info_requests() = driver_requests();
  search_paths().reset();
  compiler_table().reset();
}

// Builds an argv with argv0 as the program name and the words after it, decodes it as driver
// options, and hands every decoded option to process_command on freshly reset state.
void process(const std::vector<std::string> &args, const char *argv0 = "vorqxx")
{
  reset_command_line_state();
  std::vector<const char *> argv = {argv0};
  // Each word is copied with strdup into a vector that is never freed, so the copies outlive this
  // call.
  static std::vector<char *> *words = new std::vector<char *>;
  for (const std::string &arg : args)
    argv.push_back(words->emplace_back(strdup(arg.c_str())));
  // argv ends with a null entry, and the count passed excludes it: for {"-c", "x.cc"} argv has 4
  // entries and the count is 3.
  argv.push_back(nullptr);
  // The switches point into the decoded options; they stay for the process.
  static std::vector<parsed_option *> *kept = new std::vector<parsed_option *>;
  parsed_option *decoded;
  unsigned count;
  decode_all_cmdline_options((unsigned)argv.size() - 1, argv.data(), OPTION_CLASS_DRIVER, &decoded,
                             &count);
  kept->push_back(decoded);
  process_command(count, decoded);
}

// Linear search by stored name, which has no leading dash ("fexeptions" for -fexeptions). It
// returns the first match, or -1 when no switch has that name.
int switch_index(const char *name)
{
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (strcmp(cmdline().switches[i].name, name) == 0)
      return i;
  return -1;
}

// The name is followed by each argument after a space, reading up to the null entry. A switch with
// null args gives just its name, and "-o out.o" gives "o out.o".
std::string switch_text(int i)
{
  std::string text = cmdline().switches[i].name;
  for (const char **arg = cmdline().switches[i].args; arg && *arg; arg++)
    text += std::string(" ") + *arg;
  return text;
}

// The switches, the C++ module's own -shared-libvorq left out.
std::string all_switches()
{
  std::string text;
  // Switches are joined with commas in recorded order, and a validated switch gets a trailing '+',
  // as in "pipe+".
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (strcmp(cmdline().switches[i].name, "shared-libvorq") != 0)
      text +=
          (text.empty() ? "" : ",") + switch_text(i) + (cmdline().switches[i].validated ? "+" : "");
  return text;
}

// Inputs as name[:language], the C++ module's own libraries left out.
std::string all_inputs()
{
  std::string text;
  // Each input is written as name or name:language, in order. Linker words such as "-lfoo" carry
  // the language "*".
  for (int i = 0; i < cmdline().n_infiles(); i++) {
    std::string name = cmdline().infiles[i].name;
    if (name == "-lvqcxxrt" || name == "-lm")
      continue;
    text += (text.empty() ? "" : ",") + name +
            (cmdline().infiles[i].language ? std::string(":") + cmdline().infiles[i].language : "");
  }
  return text;
}

// Comma-joins the words in order; an empty vec gives "".
std::string joined(vec<char *> &words)
{
  std::string text;
  for (char *word : words)
    text += (text.empty() ? "" : ",") + std::string(word);
  return text;
}

class command_line : public program_test {};

TEST_F(command_line, DriverOptionsLeaveSwitchesInputsAndPassThroughWords)
{
  struct Case {
    std::vector<std::string> args;
    const char *switches;  // '+' marks a validated switch
    const char *inputs;
    const char *assembler;
    const char *preprocessor;
  };
  // The cases cover these outcomes. -Wl and -Xlinker words become "*" inputs in order. "-L dir" is
  // recorded as the switch "Ldir". "-x none" drops the language for later inputs. --help is kept
  // as the switch "-help" and also passed to the assembler. -foffload=default leaves no switch.
  // The last line's options leave no switch at all.
  const Case cases[] = {
      {{"-c", "-Wa,-a,-b", "x.cc"}, "c", "x.cc", "-a,-b", ""},
      {{"-c", "-Wp,-DX,,-DY", "-Xpreprocessor", "-P", "-Xassembler", "--x", "x.cc"},
       "c",
       "x.cc",
       "--x",
       "-DX,,-DY,-P"},
      {{"-c", "-Wl,-rpath,/x", "-Xlinker", "-z", "x.cc"}, "c", "-rpath:*,/x:*,-z:*,x.cc", "", ""},
      {{"-c", "-L", "dir", "-Fother", "-lfoo", "x.cc"}, "c,Ldir,Fother", "-lfoo:*,x.cc", "", ""},
      {{"-c", "-x", "c", "foo", "-x", "none", "bar"}, "c", "foo:c,bar", "", ""},
      {{"-c", "-o", "out.o", "-pipe", "-save-temps", "x.cc"},
       "c,o out.o,pipe+,save-temps+",
       "x.cc",
       "",
       ""},
      {{"-c", "--help", "x.cc"}, "c,-help", "x.cc", "--help", ""},
      {{"-c", "-foffload=-O3", "-foffload=disable=-O2", "-foffload=default", "x.cc"},
       "c,foffload-options=-O3,foffload-options=disable=-O2",
       "x.cc",
       "",
       ""},
      {{"-c", "-Wall", "-Wno-unknown-thing", "-fexeptions", "x.cc"},
       "c,Wall,Wno-unknown-thing,fexeptions",
       "x.cc",
       "",
       ""},
      {{"-c", "-save-temps=obj", "-specs=my.specs", "--sysroot=/r", "x.cc"},
       "c,save-temps=obj,specs=my.specs+,-sysroot=/r+",
       "x.cc",
       "",
       ""},
      {{"-c", "-print-search-dirs", "-pass-exit-codes", "-time", "-###", "x.cc"},
       "c",
       "x.cc",
       "",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    process(c.args);
    EXPECT_EQ(all_switches(), c.switches);
    EXPECT_EQ(all_inputs(), c.inputs);
    EXPECT_EQ(joined(cmdline().assembler_options), c.assembler);
    EXPECT_EQ(joined(cmdline().preprocessor_options), c.preprocessor);
  }
  // The last case runs again to check the state it sets apart from switches: the requests,
  // report_times, echo_only and opt_v.
  process({"-c", "-print-search-dirs", "-pass-exit-codes", "-time", "-###", "x.cc"});
  EXPECT_TRUE(info_requests().print_search_dirs && info_requests().pass_exit_codes &&
              cmdline().report_times);
  EXPECT_EQ(cmdline().echo_only, 1);
  EXPECT_EQ(global_options().opt_v, 1);
}

// Unknown or foreign options stay on as switches for the specs to judge. Only the misspelt
// -fexeptions is unrecognised, and none of them reports an error.
TEST_F(command_line, UnknownAndForeignOptionsAreKeptForTheSpecsToJudge)
{
  process({"-c", "-fexeptions", "-Wno-unknown-thing", "-Wall", "x.cc"});
  int unknown = switch_index("fexeptions");
  int negative = switch_index("Wno-unknown-thing");
  int foreign = switch_index("Wall");
  ASSERT_GE(unknown, 0);
  ASSERT_GE(negative, 0);
  ASSERT_GE(foreign, 0);
  EXPECT_FALSE(cmdline().switches[unknown].recognized);
  EXPECT_TRUE(cmdline().switches[negative].recognized);
  EXPECT_TRUE(cmdline().switches[foreign].recognized);
  EXPECT_FALSE(errors_seen_p());
}

TEST_F(command_line, ExportsTheExecPrefixFoundFromTheProgramsPlace)
{
  // The variable is cleared first, so the prefix has to come from the program's own path.
  unsetenv("VORQ_EXEC_PREFIX");
  std::string program = stage_path("bin/vorqxx");
  process({"-c", "x.cc"}, program.c_str());
  const char *exported = getenv("VORQ_EXEC_PREFIX");
  ASSERT_NE(exported, nullptr);
  // The program bin/vorqxx yields the prefix bin/../lib/vorq15/vorq/, and it is exported with the
  // trailing slash.
  EXPECT_EQ(std::string(exported), stage_path("bin/../lib/vorq15/vorq/"));
  EXPECT_STREQ(cmdline().driver_exec_prefix, exported);

  // A prefix the environment names is used as given, not exported again.
  setenv("VORQ_EXEC_PREFIX", "/opt/elsewhere/lib/vorq15/vorq/", 1);
  // With the variable set, the driver takes its value as the prefix.
  process({"-c", "x.cc"}, program.c_str());
  EXPECT_STREQ(getenv("VORQ_EXEC_PREFIX"), "/opt/elsewhere/lib/vorq15/vorq/");
  EXPECT_STREQ(cmdline().driver_exec_prefix, "/opt/elsewhere/lib/vorq15/vorq/");
  unsetenv("VORQ_EXEC_PREFIX");
}

TEST_F(command_line, DashBPrefixesGoToEveryListWithASlash)
{
  std::string dir = work_path("tools");
  // The directory must be new; the test needs a fresh work area.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // Two -B prefixes are given, an existing directory and a missing path, one separated and one
  // attached.
  process({"-c", "-B", dir, "-B" + work_path("missing"), "x.cc"});
  for (search_path_list *list : {&search_paths().exec_prefixes, &search_paths().startfile_prefixes,
                                 &search_paths().include_prefixes}) {
    SCOPED_TRACE(list->name);
    ASSERT_NE(list->first, nullptr);
    // The existing directory gains a trailing slash, is first in each of the three lists and has
    // priority 0.
    EXPECT_EQ(std::string(list->first->prefix), dir + "/");
    EXPECT_EQ(list->first->priority, 0);
    ASSERT_NE(list->first->next, nullptr);
    // The missing path keeps its place second and stays exactly as given.
    EXPECT_EQ(std::string(list->first->next->prefix), work_path("missing"));
  }
  // Both -B switches remain, validated, with their arguments.
  EXPECT_EQ(all_switches(), "c,B " + dir + "+,B " + work_path("missing") + "+");
}

TEST_F(command_line, HardeningAddsAPositionIndependentLinkUnlessTheLinkIsChosen)
{
  // -fhardened alone adds a pie switch that is validated but not recognised. It also adds the
  // linker words "-z now" and "-z relro" as "*" inputs after the source.
  process({"-fhardened", "x.cc"});
  int pie = switch_index("pie");
  ASSERT_GE(pie, 0);
  EXPECT_TRUE(cmdline().switches[pie].validated);
  EXPECT_FALSE(cmdline().switches[pie].recognized);
  EXPECT_EQ(all_inputs(), "x.cc,-z:*,now:*,-z:*,relro:*");

  // stderr is captured so the exact warning text can be compared.
  testing::internal::CaptureStderr();
  // With -static the link is already chosen, so hardening warns and adds no pie.
  process({"-fhardened", "-static", "x.cc"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorqxx: warning: linker hardening options not enabled by '-fhardened' because other "
            "link options were specified on the command line\n");
  EXPECT_EQ(switch_index("pie"), -1);
}

TEST_F(command_line, CompareDebugFixesTheBuildDateOnlyWhenUnset)
{
  // A build date already in the environment is left alone by -fcompare-debug.
  setenv("SOURCE_DATE_EPOCH", "12345", 1);
  process({"-c", "-fcompare-debug", "x.cc"});
  EXPECT_STREQ(getenv("SOURCE_DATE_EPOCH"), "12345");
  EXPECT_EQ(compare_debug_run().compare_debug, 1);
  // Plain -fcompare-debug takes "-gtoggle" as its option and records the switch
  // "fcompare-debug=-gtoggle".
  EXPECT_STREQ(compare_debug_run().compare_debug_opt, "-gtoggle");
  EXPECT_GE(switch_index("fcompare-debug=-gtoggle"), 0);
  unsetenv("SOURCE_DATE_EPOCH");
  // With the variable unset, even -fno-compare-debug leaves SOURCE_DATE_EPOCH set. It turns
  // compare_debug off and leaves the switch "fcompare-debug=" with an empty value.
  process({"-c", "-fno-compare-debug", "x.cc"});
  EXPECT_NE(getenv("SOURCE_DATE_EPOCH"), nullptr);
  EXPECT_EQ(compare_debug_run().compare_debug, 0);
  EXPECT_GE(switch_index("fcompare-debug="), 0);
  unsetenv("SOURCE_DATE_EPOCH");

  // The environment variable alone turns compare-debug on and records its value as the switch's
  // option.
  setenv("VORQ_COMPARE_DEBUG", "-O3", 1);
  process({"-c", "x.cc"});
  unsetenv("VORQ_COMPARE_DEBUG");
  EXPECT_EQ(compare_debug_run().compare_debug, 1);
  EXPECT_GE(switch_index("fcompare-debug=-O3"), 0);
}

TEST_F(command_line, HelpOrVersionWithoutInputsAsksTheCompilers)
{
  // --version without inputs adds the dummy input help-dummy in language c and allows undefined
  // spec variables.
  process({"--version"});
  EXPECT_EQ(all_inputs(), "help-dummy:c");
  EXPECT_TRUE(cmdline().spec_undefvar_allowed);
  // -v together with -c adds no dummy input and keeps undefined spec variables disallowed. -v
  // alone allows them again.
  process({"-v", "-c"});
  EXPECT_EQ(all_inputs(), "");
  EXPECT_FALSE(cmdline().spec_undefvar_allowed);
  process({"-v"});
  EXPECT_TRUE(cmdline().spec_undefvar_allowed);
}

// Switches recorded as the option handling records them.
void record_switches(const std::vector<const char *> &names)
{
  // Earlier switches' argument arrays are freed before truncating, since record_switch keeps its
  // own copy of the arguments.
  for (driver_switch &sw : cmdline().switches)
    free(sw.args);
  cmdline().switches.truncate(0);
  for (const char *name : names)
    record_switch(name, 0, nullptr, false, true);
}

TEST(switch_liveness, LaterOppositesAndLaterOptimisationLevelsWin)
{
  struct Case {
    std::vector<const char *> switches;
    int index;
    bool live;
    bool validated;
  };
  // A later -O level or a later opposite form kills the earlier switch and marks it validated.
  // -fno-O1 is no opposite of -O2, and an unrelated -c in between changes nothing. Forms that
  // differ in the first letter or in the name stay live, and so does a duplicate.
  const Case cases[] = {
      {{"-O2", "-O1"}, 0, false, true},
      {{"-O2", "-O1"}, 1, true, false},
      {{"-O2", "-fno-O1"}, 0, true, false},
      {{"-fno-exceptions", "-fexceptions"}, 0, false, true},
      {{"-fno-exceptions", "-fexceptions"}, 1, true, false},
      {{"-fexceptions", "-c", "-fno-exceptions"}, 0, false, true},
      {{"-Wall", "-Wno-all"}, 0, false, true},
      {{"-mgeneral-regs-only", "-mno-general-regs-only"}, 0, false, true},
      {{"-gno-dwarf", "-gdwarf"}, 0, false, true},
      {{"-fexceptions", "-gno-exceptions"}, 0, true, false},
      {{"-fexceptions", "-fno-exceptionsx"}, 0, true, false},
      {{"-xno-thing", "-xthing"}, 0, true, false},
      {{"-pipe", "-pipe"}, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.switches) + " " + std::to_string(c.index));
    record_switches(c.switches);
    // The second argument is 2 in every case here.
    EXPECT_EQ(switch_is_live(c.index, 2), c.live);
    // A non-zero live_state shows the answer was recorded, so a second call gives the same result.
    EXPECT_NE(cmdline().switches[c.index].live_state, 0u);
    EXPECT_EQ(cmdline().switches[c.index].validated, c.validated);
    // The answer, once decided, stays.
    EXPECT_EQ(switch_is_live(c.index, 2), c.live);
  }

  // A one-letter match decides nothing.
  record_switches({"-O2", "-O3"});
  // With 1 as the second argument the call answers true and records nothing. With 2 the same
  // switch is found dead.
  EXPECT_TRUE(switch_is_live(0, 1));
  EXPECT_EQ(cmdline().switches[0].live_state, 0u);
  EXPECT_FALSE(switch_is_live(0, 2));
  // An opposite that the table does not know is not validated by losing.
  record_switches({});
  // Both switches are recorded with the last argument false, as options the table does not know.
  record_switch("-fexeptions", 0, nullptr, false, false);
  record_switch("-fno-exeptions", 0, nullptr, false, false);
  EXPECT_FALSE(switch_is_live(0, 2));
  EXPECT_FALSE(cmdline().switches[0].validated);
  // A switch a spec removed for good is no longer live.
  cmdline().switches[1].live_state = SWITCH_STATE_LIVE | SWITCH_STATE_IGNORE_ALWAYS;
  EXPECT_FALSE(switch_is_live(1, 2));
}

TEST(switch_liveness, SwitchesKeepTheirArgumentsAndGrow)
{
  record_switches({});
  const char *args[] = {"one", "two"};
  // Forty records let the switch storage grow. The fourth argument sets validated, so even indices
  // are validated and odd ones are not (38 yes, 39 no).
  for (int i = 0; i < 40; i++)
    record_switch("-o", 2, args, i % 2 == 0, true);
  ASSERT_EQ(cmdline().n_switches(), 40);
  EXPECT_STREQ(cmdline().switches[39].name, "o");
  ASSERT_NE(cmdline().switches[39].args, nullptr);
  EXPECT_STREQ(cmdline().switches[39].args[0], "one");
  EXPECT_STREQ(cmdline().switches[39].args[1], "two");
  EXPECT_EQ(cmdline().switches[39].args[2], nullptr);
  // The arguments are copied into a new null-terminated array, not kept as the caller's pointer.
  EXPECT_NE(cmdline().switches[39].args, (const char **)args);
  EXPECT_TRUE(cmdline().switches[38].validated);
  EXPECT_FALSE(cmdline().switches[39].validated);
  record_switch("-c", 0, nullptr, false, true);
  // A switch recorded with no arguments keeps args null.
  EXPECT_EQ(cmdline().switches[40].args, nullptr);
}

TEST_F(command_line, DumpAndOutputBasesFollowOutputAndInputs)
{
  struct Case {
    std::vector<std::string> args;
    const char *dumpdir;  // null: none
    const char *dumpbase;
    const char *outbase;
  };
  // Worked examples from the cases. A lone x.c gives dumpdir "a-". "-o a.out" gives outbase "a".
  // Several inputs with "-o prog" give "prog-". "-o dir/a.o" under -c gives dumpdir "dir/" and
  // outbase "a". -save-temps=cwd drops that dumpdir. "-o -" leaves all three null. Of -dumpdir and
  // -save-temps=obj, the later one decides the dumpdir.
  const Case cases[] = {
      {{"x.c"}, "a-", nullptr, nullptr},
      {{"foo.c", "-o", "foo"}, nullptr, nullptr, "foo"},
      {{"a.c", "-o", "a.out"}, nullptr, nullptr, "a"},
      {{"a.c", "b.c", "-o", "prog"}, "prog-", nullptr, nullptr},
      {{"a.c", "-o", "out/prog.exe"}, "out/prog-", nullptr, nullptr},
      {{"prog.x.c", "-o", "prog"}, "prog-", nullptr, nullptr},
      {{"-dumpbase-ext", ".x", "a.c", "-o", "prog.x"}, "prog-", nullptr, nullptr},
      {{"-c", "a.c", "-o", "dir/a.o", "-save-temps=obj"}, "dir/", nullptr, "a"},
      {{"-c", "a.c", "-o", "dir/a.o", "-save-temps=cwd"}, nullptr, nullptr, "a"},
      {{"-c", "a.c", "-o", "dir/a.o"}, "dir/", nullptr, "a"},
      {{"-c", "a.c", "-o", "dir/.hidden"}, "dir/", nullptr, ".hidden"},
      {{"-c", "a.c", "-o", "-"}, nullptr, nullptr, nullptr},
      {{"-c", "a.c"}, nullptr, nullptr, nullptr},
      {{"-dumpdir", "d/", "-c", "a.c", "b.c"}, "d/", nullptr, nullptr},
      {{"-dumpdir", "d/", "-save-temps=obj", "-c", "a.c", "-o", "x/a.o"}, "x/", nullptr, "a"},
      {{"-save-temps=obj", "-dumpdir", "d/", "-c", "a.c", "-o", "x/a.o"}, "d/", nullptr, "a"},
      {{"-dumpbase", "foo.c", "-dumpbase-ext", ".c", "-c", "a.c"}, nullptr, "foo.c", "foo"},
      {{"-dumpbase", "foo.c", "a.c", "-o", "prog"}, "foo.c-", nullptr, nullptr},
      {{"-dumpbase", "foo.c", "-dumpbase-ext", ".c", "a.c", "-o", "prog"},
       "foo-",
       nullptr,
       nullptr},
      {{"-dumpbase", "base", "-c", "a.c", "b.c", "-o", "dir/x.o"}, "dir/base-", nullptr, "x"},
      {{"-dumpbase", "sub/base", "-dumpdir", "d/", "-c", "a.c"}, nullptr, "sub/base", "sub/base"},
      {{"-dumpbase", "", "a.c", "-o", "prog"}, nullptr, "", "prog"},
      {{"-dumpbase", "", "-c", "a.c", "-o", "x.o"}, nullptr, "", nullptr},
      {{"-o", "a", "a.c", "-Wl,b.c", "-lm"}, nullptr, nullptr, "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    process(c.args);
    // A null pointer prints as "(none)", so null and string results compare and show cleanly.
    auto text = [](const char *s) { return s ? std::string(s) : std::string("(none)"); };
    EXPECT_EQ(text(dump_names().dumpdir), text(c.dumpdir));
    EXPECT_EQ(text(dump_names().dumpbase), text(c.dumpbase));
    EXPECT_EQ(text(dump_names().outbase), text(c.outbase));
    // dumpdir_length always matches the dumpdir string, and is 0 when there is none.
    EXPECT_EQ(dump_names().dumpdir_length,
              dump_names().dumpdir ? (int)strlen(dump_names().dumpdir) : 0);
  }
  process({"-save-temps=obj", "-c", "a.c"});
  // -save-temps=obj leaves save_temps_mode at 2.
  EXPECT_EQ(dump_names().save_temps_mode, 2);
  process({"a.c", "b.c", "-o", "prog"});
  // The "prog-" case records that the dash after prog was added by the driver.
  EXPECT_TRUE(dump_names().dumpdir_trailing_dash_added);
}

}  // namespace
