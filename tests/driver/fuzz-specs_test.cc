// Random specs files through -specs= under -###: whatever a user's file
// holds, the spec reader and interpreter end with a message and a status of
// 0 or 1, leave nothing in TMPDIR and change no file of the user. The cases
// come from a fixed seed, so a failure names a case that can be run again;
// VORQ_FUZZ_SEED and VORQ_FUZZ_CASES choose another seed and more cases.
#include "support/fuzz.h"

#include <string>
#include <vector>

namespace {

// Names a generated file may define: specs the driver uses, plus "a" and "b", which the %(a) and
// %(b) pieces call so that specs can refer to one another.
const char *const spec_names[] = {"link",    "lib",         "asm",
                                  "cpp",     "self_spec",   "startfile",
                                  "endfile", "libvorq",     "link_vorq_c_sequence",
                                  "vqcplus", "asm_options", "a",
                                  "b"};

// Pieces of spec text: plain words, every directive, conditionals, calls
// of every spec function (with good and bad arguments), and separators.
const char *const spec_pieces[] = {
    "-x",
    "foo",
    "bar.o",
    " ",
    " ",
    "\t",
    "\n",
    "|",
    "\\",
    "\\\n",
    "%%",
    "%\"",
    "%b",
    "%B",
    "%i",
    "%o",
    "%d",
    "%w",
    "%V",
    "%s",
    "%T",
    "%g.s",
    "%u.o",
    "%U.o",
    "%j",
    "%|.s",
    "%m.s",
    "%.x",
    "%O",
    "%g%O",
    "%e stop",
    "%n note\n",
    "%x{-y}",
    "%x{",
    "%X",
    "%Y",
    "%Z",
    "%D",
    "%P",
    "%I",
    "%R",
    "%M",
    "%S",
    "%E",
    "%G",
    "%L",
    "%l",
    "%a",
    "%A",
    "%1",
    "%2",
    "%C",
    "%(a)",
    "%(b)",
    "%(link)",
    "%(self_spec)",
    "%(nothing)",
    "%(",
    "%*",
    "%<c",
    "%>S",
    "%<foo*",
    "%q",
    "%",
    "%{c:x}",
    "%{!c:-c}",
    "%{S*:%*}",
    "%{S*:-y%*}",
    "%{c|S:x;:y}",
    "%{:z}",
    "%{c&S}",
    "%{.cc:cc}",
    "%{,c++:lang}",
    "%{c",
    "%{c:",
    "%{\\",
    "%{!c*:x}",
    "%W{c:w.o}",
    "%W",
    "%@{c}",
    "%@",
    "%{c:%{S:two}}",
    "%:gt(1 2)",
    "%:gt()",
    "%:gt(a)",
    "%:gt(%{c:1} 0)",
    "%:debug-level-gt(1)",
    "%:debug-level-gt(x)",
    "%:dwarf-version-gt(3)",
    "%:dwarf-version-gt()",
    "%:if-exists(w.spec)",
    "%:if-exists-else(none x)",
    "%:if-exists-then-else(w.spec a b)",
    "%:join(a b)",
    "%:join()",
    "%:dumps()",
    "%:dumps(x)",
    "%:dumps(a b)",
    "%:version-compare(>= 1.2 x)",
    "%:version-compare(><)",
    "%:version-compare(x 1)",
    "%:getenv(HOME /x)",
    "%:getenv(NO_SUCH_VARIABLE x)",
    "%:sanitize(address)",
    "%:pass-through-libs(-lx y)",
    "%:replace-outfile(foo.cc x)",
    "%:remove-outfile(x)",
    "%:find-file(w.spec)",
    "%:find-plugindir()",
    "%:compare-debug-dump-opt()",
    "%:compare-debug-self-opt()",
    "%:local_cpu_detect(cpu)",
    "%:local_cpu_detect()",
    "%:rewrite_mcpu(cortex-a53)",
    "%:rewrite_mcpu()",
    "%:fortran-preinclude-file(x y)",
    "%:include(w.spec)",
    "%:nosuch()",
    "%:bad name()",
    "%:gt(1 2",
};

// Whole-line commands. "%include <w.spec>" reads the very file under test; the others cover a
// missing file without error, an empty or absent name, renames of known and unknown specs, and an
// unknown command.
const char *const commands[] = {"%include <w.spec>",
                                "%include_noerr <nowhere.spec>",
                                "%include <>",
                                "%rename a b",
                                "%rename link lib",
                                "%rename nothing x",
                                "%frob",
                                "%include"};

// The loop runs source.between(0, 8) times, and a count of 0 leaves the body empty. Each pass adds
// a listed piece or junk, so directives may be cut off or glued to their neighbours.
std::string spec_body(fuzz_source &source)
{
  std::string body;
  for (int i = source.between(0, 8); i > 0; i--)
    body += source.chance(3) ? source.junk(6) : source.pick(spec_pieces);
  return body;
}

std::string specs_file(fuzz_source &source)
{
  std::string text;
  for (int i = source.between(1, 4); i > 0; i--) {
    // Values 0 to 3 each pick one kind of entry, and any other value falls to the default, a named
    // spec.
    switch (source.between(0, 9)) {
    case 0:
      text += std::string(source.pick(commands)) + "\n";
      break;
    case 1:
      // A header starting with a dot names a suffix's entry rather than a named spec.
      text += ".x:\n" + spec_body(source) + "\n\n";
      break;
    case 2:
      text += "*link_command:\n" + spec_body(source) + "\n\n";
      break;
    case 3:
      // Junk is added with no newline, so it runs into the next entry's header or ends the file
      // mid-line.
      text += source.junk(12);
      break;
    default:
      // A leading "+ " adds the body to the spec's current text instead of replacing it.
      text += std::string("*") + source.pick(spec_names) + ":\n" + (source.chance(30) ? "+ " : "") +
              spec_body(source) + "\n\n";
      break;
    }
  }
  return text;
}

// Rows hold up to four words, ended by nullptr when shorter. The -S row fills all four and has no
// terminator, which is why the copy below also stops at four.
const char *const command_lines[][4] = {
    {"foo.cc", nullptr},       {"-c", "foo.cc", nullptr},    {"-S", "foo.cc", "-o", "foo.s"},
    {"-E", "foo.cc", nullptr}, {"foo.cc", "bar.o", nullptr},
};

class fuzz_specs : public fuzz_test {};

TEST_F(fuzz_specs, RandomSpecsFilesEndSoundly)
{
  const fuzz_plan plan = fuzz_plan_from_env(20261214, 40);
  SCOPED_TRACE(testing::Message() << "seed " << plan.seed);
  fuzz_source source(plan.seed);
  for (int n = 0; n < plan.cases; n++) {
    std::string text = specs_file(source);
    const char *const *line = source.pick(command_lines);
    SCOPED_TRACE(testing::Message() << "case " << n << ":\n" << text);
    // The file is rewritten under the name the %include and %:include pieces use, so those pieces
    // read the file back into itself.
    write_file(work_path("w.spec"), text);
    run_options options;
    options.args = {"-###", "-specs=w.spec"};
    for (int i = 0; i < 4 && line[i]; i++)
      options.args.push_back(line[i]);
    // A false result from run_case ends the loop, so no later case runs after it.
    if (!run_case(options))
      break;
  }
}

}  // namespace
