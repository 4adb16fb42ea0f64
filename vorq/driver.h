// The spine of the compiler drivers: the object that carries out one
// invocation, the fixed order of its steps from the raw argument vector to the
// exit status, and the run-wide state that decides that status. Both drivers
// share it; only their language module differs.
#pragma once

#include "vorq/opts-handle.h"
#include "vorq/opts-suggest.h"

#include <cstdint>

class compiler_driver {
public:
  // The two flags configure the environment recorder: whether it keeps old
  // values so they can be restored, and whether it traces every change.
  compiler_driver(bool can_restore_env, bool trace_env);
  ~compiler_driver();
  compiler_driver(const compiler_driver &) = delete;
  compiler_driver &operator=(const compiler_driver &) = delete;

  // Carries out the whole invocation and returns the process exit status.
  int run(int argc, char **argv);
  int compute_exit_code() const;

  // The steps of `run`, in their order.
  void record_program_name(const char *argv0);
  // May replace *argv by an expanded copy; the caller's array is never written.
  void expand_response_files(int *argc, char ***argv);
  void decode_arguments(int argc, char **argv);
  void init_process_state();
  void compose_multilib_strings();
  void prepare_specs(int argc, char **argv);
  void export_assembler_options();
  void export_driver_path(const char *argv0);
  void export_lto_steer_path();
  void export_offload_targets();
  void report_unknown_switches();
  // True when `--completion=` was given and its answer printed.
  bool maybe_print_completions();
  // 0 when an informational request asked the run to end here.
  int print_requested_info();
  // True when errors were already seen, so the compile and link steps are skipped.
  bool classify_inputs();
  void finish_run();

  // 1 for each input that goes to the linker unchanged.
  unsigned char *explicit_link_files;
  // The whole command line decoded once; entry 0 stands for the program name.
  parsed_option *parsed_options;
  uint32_t parsed_option_count;
  // Spelling suggestions and `--completion=` answers; builds its list on first use.
  option_suggester suggester;

private:
  bool pass_exit_codes_given() const;
};

// The exit status of a run: 2 when a child died of SIGPIPE, else 0 without
// errors, else the worst child status under -pass-exit-codes, else 1.
int driver_exit_status(int signal_failures, bool errors_seen, bool pass_exit_codes,
                       int worst_child_status);

// What decides the exit status of the run, and what later steps need of the
// command line as it was given.
struct run_status_state {
  int worst_child_status = 1;  // greatest exit status of any child
  int signal_failures = 0;     // children killed by SIGPIPE
  int command_runs = 0;        // command lists handed to execution
  // Set when the driver's own command line used a response file, so that
  // the words of children may be passed in response files too.
  bool response_files_supplied = false;
  // The command line after response-file expansion (null when no response
  // file was used); later steps keep pointers into it, so it lives for the
  // whole run.
  char **expanded_argv = nullptr;

  // Back to the state before any run; the expanded command line is freed.
  void reset();
};
run_status_state &run_status();

// Flushes standard output before children write to it. A failure is kept for
// the report at exit: by then errno would tell of later calls.
void flush_standard_output();
