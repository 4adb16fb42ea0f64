// Describes program counters of an executable file from its symbol table and
// debug information, through the backtrace reader's lookup: reads hex pcs,
// one per line, from standard input and writes for each the frames found,
// inlined calls innermost first, then an empty line.
//   symbolize FILE < pcs
// Each frame is "function\n  file:line\n" ("??" for what is unknown). The
// file is read at its link-time addresses; errors go to standard error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backtrace/elf.h"
#include "backtrace/file-view.h"
#include "backtrace/memory.h"

namespace {

void print_error(void *, const char *message, int errnum)
{
  if (errnum > 0)
    fprintf(stderr, "symbolize: %s: %s\n", message, strerror(errnum));
  else
    fprintf(stderr, "symbolize: %s\n", message);
}

int print_frame(void *, uintptr_t, const char *file, int line, const char *function)
{
  printf("%s\n  %s:%d\n", function ? function : "??", file ? file : "??", line);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: symbolize FILE < pcs\n");
    return 2;
  }
  bt_state *state = bt_make_state(argv[1], 0, print_error, nullptr);
  if (!state)
    return 1;
  int descriptor = bt_open_file(argv[1], print_error, nullptr, nullptr);
  if (descriptor < 0)
    return 1;
  // The file is read on its own at load address 0, not as this process's
  // executable, so that its pcs are its link-time addresses.
  bt_lines_hook_fn hook = bt_no_debug;
  int found_symbols = 0, found_dwarf = 0;
  if (bt_elf_read(state, argv[1], descriptor, nullptr, 0, 0, nullptr, print_error, nullptr, &hook,
                  &found_symbols, &found_dwarf, nullptr, 0, 0, nullptr, 0) != 1)
    return 1;
  state->symbol_hook = found_symbols ? bt_elf_symbol_at : bt_no_symbols;
  state->lines_hook = found_dwarf ? hook : bt_no_debug;
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    char *end;
    uintptr_t pc = strtoumax(line, &end, 16);
    if (end == line)
      continue;
    bt_describe_pc(state, pc, print_frame, print_error, nullptr);
    printf("\n");
  }
  return 0;
}
