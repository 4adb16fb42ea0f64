// The compile and link steps of a run: the current input that the spec
// interpreter reads while an input's spec runs, and the state of
// -fcompare-debug's second compilation.
#pragma once

#include "vorq/driver-cmdline.h"

// The input being compiled (the compile step sets it; the interpreter reads it).
struct current_input_state {
  const char *input_filename = nullptr;
  int input_filename_length = 0;
  const char *input_basename = nullptr;
  int basename_length = 0;           // without the suffix
  int suffixed_basename_length = 0;  // with it
  const char *input_suffix = nullptr;
  bool input_stat_unknown = false;
  int input_file_number = 0;

  void reset();
};
current_input_state &current_input();

void set_current_input(const char *name);

// The number of output-name slots (inputs plus the language's extra ones),
// 0 before they are made.
int outfile_slot_count();
// The current input's output-name slot, or null when it has none (the link
// step, where the index is past the inputs).
const char **current_outfile_slot();

// -fcompare-debug: the two compilations and their dumps.
struct compare_debug_state {
  int compare_debug = 0;  // negative while the second compilation is being built
  const char *compare_debug_opt = nullptr;
  bool compare_debug_second = false;
  // The switches of the first and of the second compilation, prepared with
  // the specs; the compile step swaps them in.
  vec<driver_switch> compare_debug_switches[2];
  // The final-insns dumps of the two compilations (owned; set by the spec
  // function that names them, compared and freed by the compile step).
  char *compare_debug_dump_names[2] = {nullptr, nullptr};

  // Before the command line's reset: tells the second set's own argument
  // arrays from those it shares with the command line's switches.
  void reset();
};
compare_debug_state &compare_debug_run();

// The compile and link steps of a run.
void do_spec_on_infiles();
void maybe_run_linker(const char *argv0);
