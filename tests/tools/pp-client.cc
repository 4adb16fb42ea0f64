// A test-only client of the preprocessor library: it makes a reader for the
// language of -std=, turns the usual preprocessor options into library calls
// and prints what the library produced, so that tests can drive the library
// end to end. Reports print as "file:line:col: level: message".
//
//   pp-client [options] [file]
//     -std=NAME          language (default xel17)
//     -DNAME[=VALUE], -UNAME, -APRED[=ANSWER], -A-PRED[=ANSWER] (removes)
//     -trigraphs, -Wtrigraphs, -traditional, -fpreprocessed,
//     -fdirectives-only, -C, -pedantic, -finput-charset=, -fexec-charset=,
//     -fwide-exec-charset=, -fpreprocessor-precision=N (the target's #if
//     precision, for tests of its checks)
//     -iquote DIR, -I DIR, -isystem DIR, -idirafter DIR   search chains
//     -include FILE, -H (include trace and unguarded headers)
//     --pch  precompiled headers (NAME.vqh, or the files of a folder of that
//            name) are valid when they start with "valid"; loading one
//            prints "precompiled PCH for PATH"; -Winvalid-pch
//   dependencies (written when the reader is closed):
//     -M, -MM (user headers only), -MD, -MMD (with another output), -MF FILE,
//     -MT TARGET, -MQ TARGET, -MP, -MG, --vpath=DIRS,
//     -fdeps-format=p1689r5, -fdeps-file=FILE, -fdeps-target=OUTPUT
//   outputs:
//     --tokens  each token: kind, flags in hex, file:line:col, spelling
//     --lines   each cleaned logical line of the file, one a line
//     --pass    the directives-only pass: each text run, location and token
//               it hands over, one a line
//     -dM       the macro definitions, sorted (after reading the file)
//     --source-date-epoch=N  seconds since 1970 for __DATE__ and __TIME__
//     --stats   the identifier table's statistics on standard error
//     --macro-locations=N  only N locations for macro maps, so that a test
//               runs them out quickly
//     (none)    the file macro-expanded, one output line per source line
//               that has tokens, tokens spaced as written
#include "pp-client-core.h"

#include <cstdio>
#include <cstdlib>

namespace {

int exit_status = 0;

bool print_report(preproc_reader *, preproc_diag_level level, unsigned, rich_location *richloc,
                  const char *format, va_list *args)
{
  fprintf(stderr, "%s\n", format_report("pp-client", level, richloc, format, args).c_str());
  if (level == LVL_ICE || level == LVL_FATAL)
    exit(1);
  if (level == LVL_ERROR)
    exit_status = 1;
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  pp_output out;
  int status = run_client(argc, argv, out, print_report);
  return status ? status : exit_status;
}
