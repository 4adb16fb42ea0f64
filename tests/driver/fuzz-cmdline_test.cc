// Random command lines (and response files) through the staged vorqxx under
// -###: whatever the words, the driver ends with a message and a status of 0
// or 1, leaves nothing in TMPDIR and changes no file of the user. The cases
// come from a fixed seed, so a failure names a case that can be run again;
// VORQ_FUZZ_SEED and VORQ_FUZZ_CASES choose another seed and more cases.
#include "support/fuzz.h"

#include <string>
#include <vector>

namespace {

// Words of the driver's own options and of options it passes on, with and
// without their arguments, inputs of every kind and a few that are wrong.
const char *const words[] = {
    "-c",
    "-S",
    "-E",
    "-o",
    "out",
    "-x",
    "c++",
    "c",
    "none",
    "ada",
    "assembler",
    "-v",
    "-pipe",
    "-save-temps",
    "-save-temps=obj",
    "-save-temps=cwd",
    "-dumpbase",
    "-dumpdir",
    "d/",
    "-dumpbase-ext",
    ".cc",
    "-B",
    "bin/",
    "-Bbin",
    "-specs=none.spec",
    "-Wl,a,b",
    "-Xlinker",
    "-Wa,x",
    "-Wp,y",
    "-Xassembler",
    "-Xpreprocessor",
    "--param",
    "x=1",
    "--param=y=2",
    "-fcompare-debug",
    "-fcompare-debug=-fx",
    "-fcompare-debug-second",
    "-mcpu=native",
    "-march=native",
    "-mtune=native",
    "-mcpu=cortex-a53+crc",
    "-march=armv8.2-a+nofp",
    "-mcpu=nosuch",
    "-static",
    "-shared",
    "-pie",
    "-no-pie",
    "-r",
    "-nostdlib",
    "-nostartfiles",
    "-fuse-ld=lld",
    "-wrapper",
    "a,b",
    "-print-search-dirs",
    "-print-prog-name=as",
    "-print-file-name=libc.a",
    "-print-multi-lib",
    "-print-libgcc-file-name",
    "-print-sysroot",
    "-flto",
    "-flto=auto",
    "-fno-lto",
    "-fno-use-linker-plugin",
    "-fdiagnostics-color=always",
    "-std=c++17",
    "-D",
    "X=\"y z\"",
    "-U",
    "-I",
    "inc",
    "-include",
    "-L",
    "lib",
    "-l",
    "m",
    "-static-libvorq",
    "-shared-libvorq",
    "-g",
    "-g3",
    "-gdwarf-4",
    "-gz",
    "-gz=zstd",
    "-O2",
    "-Ofast",
    "-fsanitize=address",
    "-fsanitize=thread",
    "-fsanitize=undefined",
    "-fopenmp",
    "-ftree-parallelize-loops=4",
    "-freport-bug",
    "-pass-exit-codes",
    "-dumpversion",
    "-dumpmachine",
    "--completion=-fno-sta",
    "-Werror",
    "-w",
    "--sysroot=/x",
    "-isysroot",
    "/y",
    "-imultilib",
    "z",
    "-iprefix",
    "p",
    "-nostdinc",
    "-fsyntax-only",
    "-M",
    "-MM",
    "-MD",
    "-MF",
    "dep",
    "-fdump-final-insns=fi",
    "-fpie",
    "-funknown-opt",
    "-mfrob",
    "-Wno-",
    "-f",
    "-",
    "--",
    "-x",
    "foo.cc",
    "foo.cc",
    "bar.o",
    "lib.a",
    "missing.c",
    "-time",
    "-time=times.log",
    "-no-canonical-prefixes",
    "-fdiagnostics-plain-output",
    "-Q",
    "-Xlinker",
    "@args",
    "@args2",
    "@missing",
};

std::vector<std::string> random_words(fuzz_source &source, int max_count)
{
  std::vector<std::string> result;
  for (int i = source.between(0, max_count); i > 0; i--)
    result.push_back(source.chance(4) ? source.junk(10) : source.pick(words));
  return result;
}

// Words as a response file writes them, with a quote or backslash now and
// then.
std::string response_file(fuzz_source &source)
{
  std::string text;
  for (const std::string &word : random_words(source, 6)) {
    text += source.chance(20) ? "\"" + word + "\"" : word;
    text += source.chance(10) ? "\\\n" : "\n";
  }
  return text;
}

class fuzz_cmdline : public fuzz_test {};

TEST_F(fuzz_cmdline, RandomCommandLinesEndSoundly)
{
  const fuzz_plan plan = fuzz_plan_from_env(1214, 40);
  SCOPED_TRACE(testing::Message() << "seed " << plan.seed);
  fuzz_source source(plan.seed);
  for (int n = 0; n < plan.cases; n++) {
    run_options options;
    options.args = {"-###"};
    for (const std::string &word : random_words(source, 10))
      options.args.push_back(word);
    if (source.chance(80))
      options.args.push_back("foo.cc");
    write_file(work_path("args"), response_file(source));
    write_file(work_path("args2"), source.chance(20) ? "@args2\n" : response_file(source));
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << testing::PrintToString(options.args)
                                    << "\nargs: " << read_file(work_path("args"))
                                    << "\nargs2: " << read_file(work_path("args2")));
    if (!run_case(options))
      break;
  }
}

}  // namespace
