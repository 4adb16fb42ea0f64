// The spec interpreter over a small fixture of saved switches: words of
// directives, conditionals, switch substitution, temporary names, command
// lines and pipelines, self specs, validation and the fatal spec errors.
#include "vorq/spec-interp.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/driver-steps.h"
#include "vorq/driver-temp.h"
#include "vorq/driver.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-atoms.h"
#include "vorq/spec-list.h"

#include <gtest/gtest.h>

#include "support/diagnostics.h"
#include "support/run.h"

#include <cstdlib>
#include <deque>
#include <set>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using words = std::vector<std::string>;

static words current_words()
{
  words out;
  for (const char *w : spec_state().command_args)
    out.push_back(w);
  return out;
}

// ---- Fixture -----------------------------------------------------------------

namespace {

// Temporary names are made in TMPDIR, which is read once per process: one
// folder serves every test of the process and goes when the process that
// made it ends (a death test's child leaves it alone).
pid_t temp_dir_owner;
std::string temp_dir;

void remove_temp_dir()
{
  if (getpid() == temp_dir_owner)
    (void)!system(("rm -rf " + temp_dir).c_str());
}

const std::string &process_temp_dir()
{
  if (temp_dir.empty()) {
    char name[] = "/tmp/spec-interp-testXXXXXX";
    if (!mkdtemp(name))
      abort();
    temp_dir = name;
    temp_dir_owner = getpid();
    setenv("TMPDIR", name, 1);
    atexit(remove_temp_dir);
    // The driver sets these up with its process state.
    obstack_start(&spec_state().spec_obstack, 0, 0, alloc_or_die, free);
    // Self specs decode their words as the driver decodes its command line.
    setup_option_obstack();
  }
  return temp_dir;
}

struct switch_text {
  const char *name;  // without the '-'
  const char *arg;   // a separate argument, or null
  bool recognized = true;
};

void set_switches(const std::vector<switch_text> &list)
{
  // The driver's switches point into its command line, which lives for the
  // whole run; these texts live for the whole test program.
  static std::deque<std::string> texts;
  for (driver_switch &sw : cmdline().switches)
    free(sw.args);
  cmdline().switches.truncate(0);
  for (const switch_text &s : list) {
    const char *text = texts.emplace_back(std::string("-") + s.name).c_str();
    const char *args[] = {s.arg ? texts.emplace_back(s.arg).c_str() : nullptr};
    record_switch(text, s.arg ? 1 : 0, args, false, s.recognized);
  }
}

// The words SPEC expands to.
words expand(const char *spec)
{
  EXPECT_EQ(expand_spec(spec, nullptr), 0) << spec;
  return current_words();
}

// The command lists run_spec hands to execution, as -### echoes them: one
// vector a list, "|" between the commands of a pipeline.
std::vector<words> run_echoed(const char *spec)
{
  cmdline().echo_only = 1;
  global_options().opt_v = 1;
  testing::internal::CaptureStderr();
  int result = run_spec(spec);
  std::string err = testing::internal::GetCapturedStderr();
  cmdline().echo_only = 0;
  global_options().opt_v = 0;
  EXPECT_EQ(result, 0) << spec;
  std::vector<words> lists;
  bool continues = false;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at);
    at = end + 1;
    // Under -v the environment exported before each command list is shown too.
    if (line.rfind("KORRAL_VORQ_OPTIONS=", 0) == 0)
      continue;
    if (!continues)
      lists.emplace_back();
    words &list = lists.back();
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        i++;
      } else if (line[i] == '"') {
        std::string word;
        for (i++; i < line.size() && line[i] != '"'; i++)
          word += line[i] == '\\' ? line[++i] : line[i];
        list.push_back(word);
        i++;
      } else {
        size_t stop = line.find(' ', i);
        list.push_back(line.substr(i, stop - i));
        i = stop == std::string::npos ? line.size() : stop;
      }
    }
    continues = !list.empty() && list.back() == "|";
  }
  return lists;
}

// The names of the saved switches from FIRST on.
words switch_names(int first)
{
  words out;
  for (int i = first; i < cmdline().n_switches(); i++)
    out.push_back(cmdline().switches[i].name);
  return out;
}

std::string join(const words &list)
{
  std::string out;
  for (const std::string &w : list)
    out += "[" + w + "]";
  return out;
}

class SpecInterpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    start_test_diagnostics("vorqxx");
    // Nothing an earlier test left behind is seen: bindings of temporary
    // names from earlier tests name files that are gone.
    reset_run_state();
    load_builtin_specs();
    init_compilers();
    set_switches({});
    // Files earlier tests queued go now, so each test sees only its own.
    purge_temp_queue();
    clear_failure_queue();
    m_dir = process_temp_dir();
    set_input("dir/foo.cc");
  }
  void TearDown() override
  {
    std::string cmd = "rm -rf " + m_dir + "/*";
    ASSERT_EQ(system(cmd.c_str()), 0);
    reset_run_state();
  }
  static void reset_run_state()
  {
    // The compare-debug state looks at the switches before they go.
    compare_debug_run().reset();
    spec_state().reset();
    spec_list().reset();
    cmdline().reset();
    dump_names().reset();
    current_input().reset();
    run_status().reset();
    search_paths().reset();
  }
  // LENGTH: how much of DIR counts as the directory (all of it when -1).
  static void set_dumpdir(const std::string &dir, int length = -1)
  {
    free(dump_names().dumpdir);
    dump_names().dumpdir = strdup_or_die(dir.c_str());
    dump_names().dumpdir_length = length < 0 ? (int)dir.size() : length;
  }
  // What the compile step would make current for NAME.
  static void set_input(const char *name)
  {
    current_input().input_filename = name;
    current_input().input_filename_length = (int)strlen(name);
    const char *slash = strrchr(name, '/');
    current_input().input_basename = slash ? slash + 1 : name;
    const char *dot = strrchr(current_input().input_basename, '.');
    current_input().suffixed_basename_length = (int)strlen(current_input().input_basename);
    current_input().basename_length = dot && dot != current_input().input_basename
                                          ? (int)(dot - current_input().input_basename)
                                          : current_input().suffixed_basename_length;
    current_input().input_suffix = dot && dot != current_input().input_basename ? dot + 1 : "";
    current_input().input_stat_unknown = true;
  }
  std::string dir() const { return m_dir; }
  std::string m_dir;
};

// ---- Words of directives and conditionals --------------------------------------

struct ExpandCase {
  const char *spec;
  std::vector<switch_text> switches;
  const char *want;  // the words, each in brackets
};

TEST_F(SpecInterpTest, ExpandsToWords)
{
  static const ExpandCase cases[] = {
      // %* in a body: one word per body, the rest of the switch's name inside.
      {"%{foo=*:bar%*}%{foo=*:one%*two}", {{"foo=hello", nullptr}}, "[barhello][onehellotwo]"},
      // N-way choice: the first matching disjunction wins; an empty atom is "otherwise".
      {"%{S:X;T:Y;:Z}", {{"S", nullptr}, {"T", nullptr}}, "[X]"},
      {"%{S:X;T:Y;:Z}", {{"T", nullptr}}, "[Y]"},
      {"%{S:X;T:Y;:Z}", {}, "[Z]"},
      {"%{S|T:both}", {{"T", nullptr}}, "[both]"},
      {"%{!S:none}", {{"T", nullptr}}, "[none]"},
      {"%{!S:none}", {{"S", nullptr}}, ""},
      // Ordered sets give the matching switches in command-line order, with arguments.
      {"%{std*&ansi&trigraphs}",
       {{"trigraphs", nullptr}, {"Wall", nullptr}, {"std=c++17", nullptr}, {"ansi", nullptr}},
       "[-trigraphs][-std=c++17][-ansi]"},
      {"%{D*&U*}", {{"D", "FOO=1"}, {"UBAR", nullptr}}, "[-D][FOO=1][-UBAR]"},
      {"%{o*}", {{"o", "out.o"}}, "[-o][out.o]"},
      // -D and -U with a separate argument match an atom that names the macro.
      {"%{DFOO:yes}", {{"D", "FOO"}}, "[yes]"},
      {"%{DF*:yes}", {{"D", "FOO"}}, "[yes]"},
      // The substitute replaces the argument's last suffix.
      {"%{!o:%b.d}%{o*:%.d%*}", {{"o", "x.o"}}, "[x.d]"},
      {"%{!o:%b.d}%{o*:%.d%*}", {{"o", "a.b/x"}}, "[a.b/x.d]"},
      {"%{!o:%b.d}%{o*:%.d%*}", {}, "[foo.d]"},
      {"%{o*:-MQ %*}", {{"o", "x.o"}}, "[-MQ][x.o]"},
      // Suffix and language atoms look at the current input.
      {"%{.cc:cxx}%{.c:c}", {}, "[cxx]"},
      // Spec-function calls: a word piece in place, a truth in a condition.
      {"-x%:join(a b)y", {}, "[-xaby]"},
      {"%:join(%{S:s} t)", {{"S", nullptr}}, "[st]"},
      {"%{%:gt(2 1):true} %{!%:gt(1 2):false} %{%:gt(1 2):no}", {}, "[true][false]"},
      // Literal text: %% appends a percent sign without making a word, %" an empty word.
      {"%% foo", {}, "[foo]"},
      {"a%%b", {}, "[a%b]"},
      {"x %\" y", {}, "[x][][y]"},
      {"a\\ b c\\%d", {}, "[a b][c%d]"},
      {"%B %b", {}, "[foo.cc][foo]"},
      {"%O", {}, "[.o]"},
      // %< removes a switch from the commands that follow.
      {"%<S %{S:s} %{T:t}", {{"S", nullptr}, {"T", nullptr}}, "[t]"},
      {"%<W* %{W*}", {{"Wall", nullptr}, {"Wextra", nullptr}}, ""},
      // A named spec that does not exist expands to nothing.
      {"a%(no_such_spec)b", {}, "[ab]"},
      {"%(link_vorq_c_sequence)",
       {{"nolibc", nullptr}},
       "[-lvorq][--push-state][--as-needed][-lvorq_s][--pop-state]"},
  };
  for (const ExpandCase &c : cases) {
    SCOPED_TRACE(c.spec);
    set_switches(c.switches);
    EXPECT_EQ(join(expand(c.spec)), c.want);
  }
}

// A conditional tries the switches it names in command-line order and stops
// at the first live one: deciding that a switch is live marks one that loses
// to a later opposite as validated, so which switches were tried shows in
// the reports of unknown options.
TEST_F(SpecInterpTest, ConditionalsTrySwitchesInCommandLineOrder)
{
  struct Case {
    const char *spec;
    std::vector<switch_text> switches;
    std::vector<bool> decided;
    const char *want;
  };
  static const Case cases[] = {
      // Wxa sorts first by name, but Wxb comes first and loses to Wno-xb.
      {"%{Wx*:yes}",
       {{"Wxb", nullptr}, {"Wno-xb", nullptr}, {"Wxc", nullptr}, {"Wxa", nullptr}},
       {true, false, true, false},
       "[yes]"},
      {"%{fz:yes}",
       {{"fz", nullptr}, {"fno-z", nullptr}, {"fz", nullptr}},
       {true, false, true},
       "[yes]"},
      {"%{fz:yes}", {{"fz", nullptr}, {"fno-z", nullptr}}, {true, false}, ""},
      // A name and a separate argument of -D, in either order.
      {"%{DX:yes}", {{"DX", nullptr}, {"D", "X"}}, {true, false}, "[yes]"},
      {"%{DX:yes}", {{"D", "X"}, {"DX", nullptr}}, {true, false}, "[yes]"},
      {"%{DY*:yes}", {{"U", "Y"}, {"D", "Y"}, {"DYZ", nullptr}}, {false, true, false}, "[yes]"},
      {"%{!DY*:no}", {{"U", "Y"}}, {false}, "[no]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    set_switches(c.switches);
    EXPECT_EQ(join(expand(c.spec)), c.want);
    for (size_t i = 0; i < c.decided.size(); i++) {
      EXPECT_EQ(cmdline().switches[i].live_state != 0, c.decided[i]) << i;
    }
  }
  // Many switches of one star: fw0 to fw38 lose to their opposites, fw39
  // is live; fw! sorts first by name but comes last.
  static std::deque<std::string> names;
  std::vector<switch_text> many;
  for (int i = 0; i < 40; i++)
    many.push_back({names.emplace_back("fw" + std::to_string(i)).c_str(), nullptr});
  for (int i = 0; i < 39; i++)
    many.push_back({names.emplace_back("fno-w" + std::to_string(i)).c_str(), nullptr});
  many.push_back({"fw!", nullptr});
  set_switches(many);
  EXPECT_EQ(join(expand("%{fw*:yes}")), "[yes]");
  for (int i = 0; i < 39; i++) {
    EXPECT_EQ(cmdline().switches[i].live_state, (uint32_t)SWITCH_STATE_FALSE) << i;
  }
  EXPECT_EQ(cmdline().switches[39].live_state, (uint32_t)SWITCH_STATE_LIVE);
  EXPECT_EQ(cmdline().switches.last().live_state, 0u);
}

// The assembler spec with -mcpu=: the architecture that the CPU gives and the
// ABI option are two words, not one glued word.
TEST_F(SpecInterpTest, AssemblerCpuAndAbiAreSeparateWords)
{
  struct Case {
    std::vector<switch_text> switches;
    const char *want;
  };
  static const Case cases[] = {
      {{{"mcpu=cortex-a53", nullptr}, {"mlittle-endian", nullptr}, {"mabi=lp64", nullptr}},
       "[-EL][-march=armv8-a+crc][-mabi=lp64]"},
      {{{"march=armv8.2-a", nullptr}, {"mabi=lp64", nullptr}}, "[-march=armv8.2-a][-mabi=lp64]"},
      {{{"mabi=lp64", nullptr}}, "[-mabi=lp64]"},
  };
  for (const Case &c : cases) {
    set_switches(c.switches);
    EXPECT_EQ(join(expand("%(asm)")), c.want);
    EXPECT_EQ(join(expand("%a")), c.want);
  }
  // The dump keeps the texts as they are.
  EXPECT_STREQ(spec_list().asm_cpu, " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}");
}

TEST_F(SpecInterpTest, SpecFunctionGetsOneArgumentPerWord)
{
  // join puts its arguments together; the blanks inside two of them split
  // the text it gives, which is expanded in place.
  set_switches({{"foo=a b", nullptr}});
  EXPECT_EQ(join(expand("pre%:join(x %{foo=*:%*} y\\ z)post next")), "[prexa][by][zpost][next]");
  // A function's text is expanded where the call stands.
  EXPECT_EQ(join(expand("%:pass-through-libs(-lm x.o)")), "[-plugin-opt=-pass-through=-lm]");
}

TEST_F(SpecInterpTest, PassThroughListsAndLinkerOptionsAreWordsEach)
{
  cmdline().linker_options.safe_push(strdup_or_die("-z now"));
  cmdline().assembler_options.safe_push(strdup_or_die("--fatal-warnings"));
  cmdline().preprocessor_options.safe_push(strdup_or_die("-DX=a b"));
  EXPECT_EQ(join(expand("%X|%Y %Z")), "[-z now][|--fatal-warnings][-DX=a b]");
  // %x{} adds to the linker list once; when already there the expansion ends.
  EXPECT_EQ(join(expand("%x{-lnew} a %x{-lnew} b")), "[a]");
  EXPECT_EQ(join(expand("%X")), "[-z now][-lnew]");
}

// ---- Reports ---------------------------------------------------------------------

TEST_F(SpecInterpTest, ReportsThatLetTheExpansionGoOn)
{
  struct Case {
    const char *spec;
    int want_result;
    const char *want_words;
    const char *want_stderr;
  };
  static const Case cases[] = {
      {"a %q b", 0, "[a][b]", "vorqxx: error: spec failure: unrecognized spec option 'q'\n"},
      {"a %* b", 0, "[a][b]",
       "vorqxx: error: spec failure: '%*' has not been initialized by pattern match\n"},
      {"a %eno way\nb", -1, "[a]", "vorqxx: error: no way\n"},
      {"a %nnote this\nb", 0, "[a][b]", "vorqxx: note: note this\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    start_test_diagnostics("vorqxx");
    testing::internal::CaptureStderr();
    int result = expand_spec(c.spec, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.want_result);
    EXPECT_EQ(join(current_words()), c.want_words);
    EXPECT_EQ(err, c.want_stderr);
  }
}

TEST_F(SpecInterpTest, MalformedSpecsAreFatal)
{
  struct Case {
    const char *spec;
    const char *want;  // a regular expression on standard error
  };
  static const Case cases[] = {
      {"%{:Z}", "braced spec ':Z}' is invalid at ':'"},
      {"%{S:X;:Z;T:Y}", "braced spec 'S:X;:Z;T:Y}' is invalid at ';'"},
      {"%{!S}", "braced spec '!S}' is invalid at '}'"},
      {"%{S&T:X}", "braced spec 'S&T:X}' is invalid at ':'"},
      {"%{S:X", "braced spec body 'X' is invalid"},
      {"%{S|T}", "braced spec 'S|T}' is invalid at '}'"},
      {"%{.c*:x}", "braced spec '.c\\*:x}' is invalid at ':'"},
      {"%{S:x%*}", "braced spec body 'x%\\*' is invalid"},
      {"%{S\\", "braced spec 'S\\\\' ends in escape"},
      {"abc%", "spec 'abc%' invalid"},
      {"%g.s%Ox", "spec '%g.s%Ox' has invalid '%0x'"},
      {"%Wx", "spec '%Wx' has invalid '%Wx'"},
      {"%@x", "spec '%@x' has invalid '%@x'"},
      {"%xy", "spec '%xy' has invalid '%xy'"},
      {"%:nosuch(a)", "unknown spec function 'nosuch'"},
      {"%:join", "no arguments for spec function"},
      {"%:jo in(a)", "malformed spec function name"},
      {"%:join(a(b)", "malformed spec function arguments"},
      {"%:join(%e bad)", "error in arguments to spec function 'join'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EXIT(expand_spec(c.spec, nullptr), ::testing::ExitedWithCode(1), c.want);
  }
}

// ---- Temporary names ------------------------------------------------------------------

TEST_F(SpecInterpTest, TemporaryNamesAreBoundToTheirSuffix)
{
  words w = expand("%g.s %g.s %u.s %U.s %u.s %U.s %g.o %gs%O");
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(w[0], w[1]);  // %g: one file per suffix for the run
  EXPECT_NE(w[2], w[0]);  // %u: a new file each time
  EXPECT_EQ(w[3], w[2]);  // %U: the latest %u of the suffix
  EXPECT_NE(w[4], w[2]);
  EXPECT_EQ(w[5], w[4]);
  EXPECT_NE(w[6], w[0]);
  EXPECT_EQ(w[7].substr(w[7].size() - 3), "s.o");
  for (const std::string &name : w) {
    EXPECT_EQ(name.rfind(dir() + "/", 0), 0u) << name;
    EXPECT_TRUE(path_exists(name)) << name;
  }
  EXPECT_EQ(w[0].substr(w[0].size() - 2), ".s");
  // A later expansion in the same run still names the same %g file.
  EXPECT_EQ(expand("%g.s")[0], w[0]);
  // Each one is removed at the end of the run.
  purge_temp_queue();
  for (const std::string &name : w) {
    EXPECT_FALSE(path_exists(name)) << name;
  }
}

TEST_F(SpecInterpTest, SaveTempsKeepsNamedFiles)
{
  EXPECT_EQ(join(expand("%j")), "[/dev/null]");
  dump_names().save_temps_mode = 2;
  set_dumpdir("out/");
  EXPECT_EQ(join(expand("%g.i %u.s %b.ii")), "[out/foo.i][out/foo.s][out/foo.ii]");
  // Under -save-temps %j still names a file, never /dev/null.
  words w = expand("%j");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "out/foo");
  // In the link step the dump directory is "DIR/BASE." and no input is current.
  const char *saved_basename = current_input().input_basename;
  current_input().input_basename = nullptr;
  set_dumpdir("out/prog.", 8);
  EXPECT_EQ(join(expand("%u.res %b.ltrans")), "[out/prog.res][out/prog.ltrans]");
  current_input().input_basename = saved_basename;
  // A kept name that is the input itself falls back to a temporary file.
  set_dumpdir("dir/");
  w = expand("%g.cc");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rfind(dir() + "/", 0), 0u) << w[0];
}

TEST_F(SpecInterpTest, PipeDirectivesUnderPipe)
{
  cmdline().use_pipes = true;
  EXPECT_EQ(join(expand("-o %|.s x %m.s%O y")), "[-o][-][x][y]");
  cmdline().use_pipes = false;
  words w = expand("-o %|.s x %m.s");
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1], w[3]);
}

// ---- Command lines -------------------------------------------------------------------------

TEST_F(SpecInterpTest, NewlinesRunCommandLinesAndPipelines)
{
  const char *spec = "vqcplus a -o x |\n as x\n\nld y";
  std::vector<words> executed = run_echoed(spec);
  ASSERT_EQ(executed.size(), 3u);
  EXPECT_EQ(join(executed[0]), "[vqcplus][a][-o][x]");
  EXPECT_EQ(join(executed[1]), "[as][x]");
  EXPECT_EQ(join(executed[2]), "[ld][y]");

  cmdline().use_pipes = true;
  executed = run_echoed(spec);
  ASSERT_EQ(executed.size(), 2u);
  EXPECT_EQ(join(executed[0]), "[vqcplus][a][-o][x][|][as][x]");
  EXPECT_EQ(join(executed[1]), "[ld][y]");

  // A last word "|" is dropped before the run.
  executed = run_echoed("as x |");
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(join(executed[0]), "[as][x]");
}

// The compiler table's C++ row with -c and -o: the compiler proper writes a
// temporary assembler file that the assembler turns into the object.
TEST_F(SpecInterpTest, CompileSpecOfCxxInput)
{
  struct Case {
    std::vector<switch_text> switches;
    const char *want_compile_end;  // <tmp> stands for the assembler file
    const char *want_as;
  };
  static const Case cases[] = {
      {{{"c", nullptr}, {"o", "foo.o"}, {"mlittle-endian", nullptr}, {"mabi=lp64", nullptr}},
       "[foo.cc][-quiet][-dumpbase][foo.cc][-dumpbase-ext][.cc][-mlittle-endian][-mabi=lp64][-o]"
       "[<tmp>]",
       "[as][-EL][-mabi=lp64][-o][foo.o][<tmp>]"},
      {{{"c", nullptr},
        {"o", "foo.o"},
        {"mcpu=cortex-a53", nullptr},
        {"mlittle-endian", nullptr},
        {"mabi=lp64", nullptr}},
       "[-quiet][-dumpbase][foo.cc][-dumpbase-ext][.cc][-mcpu=cortex-a53][-mlittle-endian]"
       "[-mabi=lp64][-o][<tmp>]",
       "[as][-EL][-march=armv8-a+crc][-mabi=lp64][-o][foo.o][<tmp>]"},
  };
  set_input("foo.cc");
  compiler_entry *cxx = find_compiler_for("foo.cc", 6, nullptr);
  ASSERT_NE(cxx, nullptr);
  // The command line owns its arrays; the fixture's reset frees them.
  cmdline().infiles.safe_push({"foo.cc", nullptr, cxx, false, false});
  cmdline().outfiles = (const char **)calloc_or_die(2, sizeof(const char *));
  cmdline().outfiles[0] = "foo.cc";
  current_input().input_file_number = 0;
  dump_names().outbase = strdup_or_die("foo");
  for (const Case &c : cases) {
    set_switches(c.switches);
    std::vector<words> executed = run_echoed(cxx->spec);
    ASSERT_EQ(executed.size(), 2u);
    std::string tmp = executed[1].back();
    EXPECT_EQ(tmp.substr(tmp.size() - 2), ".s");
    words &compile = executed[0];
    ASSERT_GE(compile.size(), 10u);
    EXPECT_EQ(compile[0], "vqcplus");
    compile.back() = executed[1].back() = "<tmp>";
    EXPECT_EQ(join(words(compile.end() - 10, compile.end())), c.want_compile_end);
    EXPECT_EQ(join(executed[1]), c.want_as);
  }
}

TEST_F(SpecInterpTest, OutputAndDeletionMarks)
{
  char *cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir().c_str()), 0);
  for (const char *name : {"foo.o", "obj.o", "x.tmp", "b.o"})
    write_file(name, "");
  cmdline().infiles.safe_grow_cleared(2);
  cmdline().outfiles = (const char **)calloc_or_die(3, sizeof(const char *));
  cmdline().outfiles[0] = "a.cc";
  cmdline().outfiles[1] = "b.o";
  current_input().input_file_number = 0;
  set_switches({{"o", "obj.o"}});
  words w = expand("-o %w%b%O %d%g.x k %W{o*} %d-ffile=x.tmp");
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(join(w), "[-o][foo.o][" + w[2] + "][k][-o][obj.o][-ffile=x.tmp]");
  EXPECT_STREQ(cmdline().outfiles[0], "foo.o");
  EXPECT_EQ(join(expand("%o")), "[foo.o][b.o]");
  EXPECT_EQ(join(expand("%V%o")), "[b.o]");
  // The output and the %W word go when the input fails; the temporary and
  // the file an option word names after its "=" at the end of the run.
  purge_failure_queue();
  clear_failure_queue();
  EXPECT_FALSE(path_exists("foo.o"));
  EXPECT_FALSE(path_exists("obj.o"));
  EXPECT_TRUE(path_exists("x.tmp"));
  EXPECT_TRUE(path_exists(w[2]));
  purge_temp_queue();
  EXPECT_FALSE(path_exists("x.tmp"));
  EXPECT_FALSE(path_exists(w[2]));
  EXPECT_TRUE(path_exists("b.o"));

  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(SpecInterpTest, ResponseFilesForChildren)
{
  run_status().response_files_supplied = true;
  set_switches({{"I", "inc dir"}, {"F", "fw"}});
  words w = expand("cc %@{I*&F*} x");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "cc");
  ASSERT_EQ(w[1][0], '@');
  EXPECT_EQ(read_file(w[1].substr(1)), "-I\ninc\\ dir\n-F\nfw\n");
  EXPECT_EQ(w[2], "x");
  // Under -save-temps the file is named after the dump base and kept.
  dump_names().save_temps_mode = 2;
  std::string dump_dir = dir() + "/base-";
  set_dumpdir(dump_dir);
  dump_names().dumpdir_trailing_dash_added = true;
  EXPECT_EQ(join(expand("%@{F*}")), "[@" + dump_dir + "args.0]");
  EXPECT_EQ(read_file(dump_dir + "args.0"), "-F\nfw\n");
  // The temporary response file goes at the end of the run, the kept one stays.
  purge_temp_queue();
  EXPECT_FALSE(path_exists(w[1].substr(1)));
  EXPECT_TRUE(path_exists(dump_dir + "args.0"));
  // Without a response file on the driver's own command line, words stay.
  run_status().response_files_supplied = false;
  EXPECT_EQ(join(expand("%@{F*}")), "[-F][fw]");
}

TEST_F(SpecInterpTest, LibraryWordsAreLookedUpOnTheStartfileList)
{
  std::string lib = dir() + "/lib/";
  ASSERT_EQ(mkdir(lib.c_str(), 0755), 0);
  write_file(lib + "crt1.o", "");
  write_file(lib + "default.ld", "");
  add_search_prefix(&search_paths().startfile_prefixes, lib.c_str(), "VORQ", 1, 0, 0);
  start_test_diagnostics("vorqxx");
  testing::internal::CaptureStderr();
  words w = expand("crt1.o%s none.o%s %D %Tdefault.ld %Tmissing.ld");
  std::string err = testing::internal::GetCapturedStderr();
  clear_search_list(&search_paths().startfile_prefixes);
  EXPECT_EQ(join(w),
            "[" + lib + "crt1.o][none.o][-L" + dir() + "/lib][--script][" + lib + "default.ld]");
  EXPECT_EQ(err, "vorqxx: error: unable to locate default linker script 'missing.ld' in the "
                 "library search paths\n");
}

// ---- Paths and the system root ------------------------------------------------------------

TEST_F(SpecInterpTest, IncludeOptionsFromTheIncludeList)
{
  std::string prefix = dir() + "/v/";
  for (const char *sub : {"v", "v/include", "v/include-fixed"}) {
    ASSERT_EQ(mkdir((dir() + "/" + sub).c_str(), 0755), 0);
  }
  add_search_prefix(&search_paths().include_prefixes, prefix.c_str(), "VORQ", 1, 0, 0);
  cmdline().driver_exec_prefix = strdup_or_die("/ex/");
  search_paths().target_system_root = "/sys";
  cmdline().target_system_root_changed = true;
  search_paths().target_sysroot_hdrs_suffix = strdup_or_die("/h");
  words w = expand("%I");
  EXPECT_EQ(join(w), "[-iprefix][/ex/][-isysroot][/sys/h][-isystem][" + prefix +
                         "include][-isystem][" + prefix + "include-fixed]");
}

TEST_F(SpecInterpTest, SysrootSuffixesComeFromTheirSpecs)
{
  set_named_spec("sysroot_suffix_spec", "%{mabi=ilp32:/ilp32}", false);
  set_named_spec("sysroot_hdrs_suffix_spec", "/hdrs", false);
  set_switches({{"mabi=ilp32", nullptr}});
  search_paths().target_system_root = "/sys";
  apply_sysroot_suffix_specs();
  EXPECT_STREQ(search_paths().target_sysroot_suffix, "/ilp32");
  EXPECT_STREQ(search_paths().target_sysroot_hdrs_suffix, "/hdrs");
  EXPECT_EQ(join(expand("%(sysroot_spec)")), "[--sysroot=/sys/ilp32]");
  EXPECT_EQ(std::string(spec_list().builtin_text[SPEC_LINK]).rfind("%(sysroot_spec) %{!static", 0),
            0u);

  // A suffix spec must give one word at most.
  set_named_spec("sysroot_suffix_spec", "/a /b", false);
  set_named_spec("sysroot_hdrs_suffix_spec", "/c /d", false);
  testing::internal::CaptureStderr();
  apply_sysroot_suffix_specs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorqxx: error: spec failure: more than one argument to 'SYSROOT_SUFFIX_SPEC'\n"
            "vorqxx: error: spec failure: more than one argument to "
            "'SYSROOT_HEADERS_SUFFIX_SPEC'\n");
  EXPECT_STREQ(search_paths().target_sysroot_suffix, "/ilp32");
}

// ---- Self specs and validation ------------------------------------------------------------

TEST_F(SpecInterpTest, SelfSpecsAddOptions)
{
  set_switches({{"march=native", nullptr}, {"c", nullptr}});
  size_t before = cmdline().n_switches();
  apply_self_spec("%{!mabi=*:-mabi=lp64} %<march=native -o out.o %{c:-fcompare-debug=-g}");
  // -mabi goes through the driver's option handling, which saves it; -o and
  // -fcompare-debug= are saved as the spec wrote them.
  EXPECT_EQ(switch_names(before), (words{"mabi=lp64", "o", "fcompare-debug=-g"}));
  EXPECT_STREQ(cmdline().switches[before + 1].args[0], "out.o");
  EXPECT_TRUE(cmdline().switches[before + 1].recognized);
  EXPECT_FALSE(cmdline().switches[before + 1].validated);
  // A removed switch stays removed for every later spec.
  EXPECT_TRUE(cmdline().switches[0].live_state & SWITCH_STATE_IGNORE_ALWAYS);
  EXPECT_FALSE(switch_is_live(0, 0));
}

TEST_F(SpecInterpTest, UserSpecsFilesSelfSpecAndCompareDebugSets)
{
  std::string file = dir() + "/user.specs";
  write_file(file, "*self_spec:\n+ %{!fbar:-fbaz}\n\n*asm:\n+ -extra\n");
  cmdline().user_specs_files.safe_push(file.c_str());
  set_switches({{"c", nullptr}, {"fcompare-debug", nullptr}});
  compare_debug_run().compare_debug = 1;
  compare_debug_run().compare_debug_second = false;
  apply_user_specs();
  cmdline().user_specs_files.truncate(0);
  EXPECT_EQ(std::string(spec_list().builtin_text[SPEC_ASM]).substr(0, 17), "%{mbig-endian:-EB");
  EXPECT_EQ(std::string(spec_list().builtin_text[SPEC_ASM]).rfind(" -extra"),
            strlen(spec_list().builtin_text[SPEC_ASM]) - 7);
  // The first compilation's switches are current again, with what the
  // user's self spec added; the second set has what the second self spec
  // added besides.
  EXPECT_EQ(compare_debug_run().compare_debug, 1);
  EXPECT_EQ(switch_names(0), (words{"c", "fcompare-debug", "fbaz"}));
  const vec<driver_switch> *sets = compare_debug_run().compare_debug_switches;
  EXPECT_EQ(cmdline().switches.address(), sets[0].address());
  EXPECT_EQ(sets[0].length(), 3u);
  EXPECT_NE(sets[1].address(), sets[0].address());
  words second;
  for (const driver_switch &sw : sets[1])
    second.push_back(sw.name);
  EXPECT_EQ(second, (words{"c", "fcompare-debug", "fbaz", "w", "S", "o", "fcompare-debug-second"}));
  EXPECT_STREQ(sets[1][5].args[0], "/dev/null");
  compare_debug_run().compare_debug = 0;
}

TEST_F(SpecInterpTest, SelfSpecWordsMustBeOptions)
{
  EXPECT_EXIT(apply_self_spec("-ok notanoption"), ::testing::ExitedWithCode(1),
              "switch 'notanoption' does not start with '-'");
  EXPECT_EXIT(apply_self_spec("-"), ::testing::ExitedWithCode(1),
              "spec-generated switch is just '-'");
}

TEST_F(SpecInterpTest, ValidationMarksSwitchesSpecsCanConsume)
{
  set_switches({{"foo", nullptr},
                {"bar=1", nullptr},
                {"baz", nullptr},
                {"qux", nullptr},
                {"deep", nullptr},
                {"user", nullptr, false},
                {"unused", nullptr}});
  const char *spec = "%{foo:x;bar*:%{!deep:y}} %<baz %W{qux} %% {unused}";
  validate_switches_in_spec(spec + 2, false, true);
  for (const char *p = spec; (p = strstr(p, "%<")); p += 2)
    validate_switches_in_spec(p + 2, false, false);
  for (const char *p = spec; (p = strstr(p, "%W{")); p += 3)
    validate_switches_in_spec(p + 3, false, true);
  const char *want[] = {"foo", "bar=1", "baz", "qux", "deep"};
  for (int i = 0; i < cmdline().n_switches(); i++) {
    bool expected = false;
    for (const char *name : want)
      expected |= strcmp(name, cmdline().switches[i].name) == 0;
    EXPECT_EQ(cmdline().switches[i].validated, expected) << cmdline().switches[i].name;
  }
  // An unrecognized switch is validated only by a spec from the user.
  validate_switches_in_spec("user:z}", false, true);
  EXPECT_FALSE(cmdline().switches[5].validated);
  validate_switches_in_spec("user:z}", true, true);
  EXPECT_TRUE(cmdline().switches[5].validated);
}

TEST_F(SpecInterpTest, EverySpecOfTheRunIsScanned)
{
  set_switches({{"static-libvorq", nullptr},
                {"fopenacc", nullptr},
                {"mbig-endian", nullptr},
                {"fmodules-ts", nullptr},
                {"not-in-any-spec", nullptr}});
  validate_all_switches();
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(cmdline().switches[i].validated) << cmdline().switches[i].name;
  }
  EXPECT_FALSE(cmdline().switches[4].validated);
}

// The atoms a text names, as "name" or "name*", each once.
static std::set<std::string> atoms_of(const char *text)
{
  std::set<std::string> out;
  for_each_spec_atom(
      text,
      [](const char *atom, size_t length, bool starred, void *data) {
        ((std::set<std::string> *)data)->insert(std::string(atom, length) + (starred ? "*" : ""));
      },
      &out);
  return out;
}

// The atoms collected when the driver was built, per text number.
static std::vector<std::set<std::string>> collected_atoms()
{
  std::vector<std::set<std::string>> out(
      (size_t)builtin_compiler_text_id(builtin_compiler_text_rows, false));
  for (int k = 0; k < builtin_spec_atom_count; k++) {
    const builtin_spec_atom &atom = builtin_spec_atoms[k];
    EXPECT_EQ(strlen(atom.name), atom.length);
    for (int n = 0; n < atom.owner_count; n++)
      out.at(builtin_spec_atom_owners[atom.first_owner + n])
          .insert(std::string(atom.name) + (atom.starred ? "*" : ""));
  }
  return out;
}

TEST_F(SpecInterpTest, CollectedAtomsAreThoseOfEveryBuiltinText)
{
  ASSERT_EQ(builtin_compiler_text_rows, builtin_compiler_count);
  std::vector<std::set<std::string>> collected = collected_atoms();
  std::vector<const char *> texts(collected.size());
  for (int id = 0; id < BUILTIN_SPEC_COUNT; id++)
    texts[id] = spec_list().builtin_rows[id].default_text;
  const named_spec *asm_cpu = lookup_named_spec("asm_cpu_spec", 12);
  ASSERT_TRUE(asm_cpu);
  EXPECT_EQ(spec_list().builtin_text_id(asm_cpu), BUILTIN_TEXT_ASM_CPU);
  texts[BUILTIN_TEXT_ASM_CPU] = *asm_cpu->text_slot;
  ASSERT_TRUE(spec_list().link_command_is_builtin());
  texts[BUILTIN_TEXT_LINK_COMMAND] = spec_list().link_command;
  for (int row = 0; row < builtin_compiler_count; row++) {
    texts[builtin_compiler_text_id(row, false)] = builtin_compilers[row].spec;
    texts[builtin_compiler_text_id(row, true)] = builtin_compilers[row].cpp_spec;
  }
  size_t with_atoms = 0;
  for (size_t id = 0; id < texts.size(); id++) {
    SCOPED_TRACE(id);
    EXPECT_EQ(atoms_of(texts[id]), collected[id]);
    with_atoms += !collected[id].empty();
  }
  EXPECT_GT(with_atoms, 40u);
  EXPECT_TRUE(collected[BUILTIN_TEXT_LINK_COMMAND].count("static"));
}

TEST_F(SpecInterpTest, ScanFindsAtomsOfEveryConstruct)
{
  EXPECT_EQ(atoms_of("%{a|!b*:%{c:x;.d:%<e}} %W{f} %@{g*&h} %<i* %% {j} %{,k:%{l}}"),
            (std::set<std::string>{"a", "b*", "c", "e", "f", "g*", "h", "i*", "l"}));
  EXPECT_EQ(atoms_of(nullptr), std::set<std::string>());
  EXPECT_EQ(atoms_of("%"), std::set<std::string>());
}

// A switch only a replaced built-in text names is not validated; the text
// that replaced it is read instead.
TEST_F(SpecInterpTest, ValidationReadsReplacedBuiltinTexts)
{
  // An atom of one named built-in spec only, which no starred atom covers.
  auto covered = [](const builtin_spec_atom &atom) {
    for (int k = 0; k < builtin_spec_atom_count; k++) {
      const builtin_spec_atom &other = builtin_spec_atoms[k];
      if (other.starred && strncmp(atom.name, other.name, other.length) == 0)
        return true;
    }
    return false;
  };
  const builtin_spec_atom *only = nullptr;
  for (int k = 0; k < builtin_spec_atom_count && !only; k++)
    if (builtin_spec_atoms[k].owner_count == 1 && !builtin_spec_atoms[k].starred &&
        builtin_spec_atom_owners[builtin_spec_atoms[k].first_owner] < BUILTIN_SPEC_COUNT &&
        !covered(builtin_spec_atoms[k]))
      only = &builtin_spec_atoms[k];
  ASSERT_TRUE(only);
  int owner = builtin_spec_atom_owners[only->first_owner];
  set_switches({{only->name, nullptr}, {"zfresh-atom", nullptr}});
  validate_all_switches();
  EXPECT_TRUE(cmdline().switches[0].validated) << only->name;
  EXPECT_FALSE(cmdline().switches[1].validated);

  const named_spec &row = spec_list().builtin_rows[owner];
  EXPECT_EQ(spec_list().builtin_text_id(&row), owner);
  set_named_spec(row.name, "%{zfresh-atom:x}", false);
  EXPECT_EQ(spec_list().builtin_text_id(&row), -1);
  set_switches({{only->name, nullptr}, {"zfresh-atom", nullptr}});
  validate_all_switches();
  EXPECT_FALSE(cmdline().switches[0].validated) << only->name;
  EXPECT_TRUE(cmdline().switches[1].validated);

  // A replaced compiler row and link command are read too.
  compiler_table().rows[0].spec = "%{zrow-atom}";
  set_link_command_spec(strdup_or_die("%{zlink-atom}"));
  set_switches({{"zrow-atom", nullptr}, {"zlink-atom", nullptr}});
  validate_all_switches();
  EXPECT_TRUE(cmdline().switches[0].validated);
  EXPECT_TRUE(cmdline().switches[1].validated);
  init_compilers();
}

TEST(SpecAtomChars, LettersDigitsAndFewMarksInTheCLocale)
{
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(is_spec_atom_char((char)c), isalnum(c) || (c && strchr("_-+=,.@", c))) << c;
  }
}

}  // namespace
