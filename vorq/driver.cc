#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/argv.h"
#include "util/stderr-hold.h"
#include "util/system.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-temp.h"
#include "vorq/env-manager.h"
#include "vorq/opts-global.h"
#include "vorq/opts-urls.h"
#include "vorq/spec-interp.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static run_status_state run_state;

run_status_state &run_status()
{
  return run_state;
}

void run_status_state::reset()
{
  argv_free(expanded_argv);
  *this = run_status_state();
}

static const rlim_t driver_stack_size = 64 * 1024 * 1024;

compiler_driver::compiler_driver(bool can_restore_env, bool trace_env)
    : explicit_link_files(nullptr), parsed_options(nullptr), parsed_option_count(0)
{
  child_env().configure(can_restore_env, trace_env);
}

compiler_driver::~compiler_driver()
{
  free(explicit_link_files);
  free(parsed_options);
}

int driver_exit_status(int signal_failures, bool errors_seen, bool pass_exit_codes,
                       int worst_child_status)
{
  if (signal_failures != 0)
    return 2;
  if (!errors_seen)
    return 0;
  return pass_exit_codes ? worst_child_status : 1;
}

void compiler_driver::record_program_name(const char *argv0)
{
  const char *slash = strrchr(argv0, '/');
  const char *name = slash ? slash + 1 : argv0;
  set_diagnostic_program_name(name);
  set_alloc_program_name(name);
}

void compiler_driver::expand_response_files(int *argc, char ***argv)
{
  char **before = *argv;
  argv_expand_response_files(argc, argv);
  if (*argv != before) {
    run_status().response_files_supplied = true;
    run_status().expanded_argv = *argv;
  }
}

void compiler_driver::decode_arguments(int argc, char **argv)
{
  setup_option_obstack();
  init_options_struct(&global_options(), &explicit_options());
  unsigned count;
  decode_all_cmdline_options((unsigned)argc, (const char **)argv, OPTION_CLASS_DRIVER,
                             &parsed_options, &count);
  parsed_option_count = count;
}

// A signal inherited as ignored stays ignored: whoever started the driver
// (nohup, a shell running it in the background) meant it to survive that.
static void catch_unless_ignored(int sig)
{
  if (signal(sig, SIG_IGN) != SIG_IGN)
    signal(sig, on_fatal_signal);
}

// The error of the first flush of standard output that failed.
static int stdout_flush_errno;

void flush_standard_output()
{
  if (fflush(stdout) != 0 && stdout_flush_errno == 0)
    stdout_flush_errno = errno;
}

// Runs last at exit: listings and dumps that did not reach standard output
// in full (a full disk, a closed pipe) fail the run instead of passing as
// done.
static void check_standard_output()
{
  int saved = stdout_flush_errno;
  bool failed = saved != 0;
  if (fflush(stdout) != 0) {
    failed = true;
    if (saved == 0)
      saved = errno;
  }
  failed = failed || ferror(stdout);
  if (!failed && close(STDOUT_FILENO) != 0 && errno != EBADF) {
    failed = true;
    saved = errno;
  }
  if (!failed)
    return;
  if (saved == 0) {
    // A write that failed before anything kept its error number.
    error_at(0, "error writing to standard output");
    _exit(1);
  }
  errno = saved;
  error_at(0, "error writing to standard output: %m");
  _exit(1);
}

void compiler_driver::init_process_state()
{
  std_streams_unlock();
  init_context(active_diag_context, 0);
  init_diagnostic_colors(active_diag_context, COLOUR_AUTO);
  init_diagnostic_urls(active_diag_context, COLOUR_AUTO);
  install_urlifier(active_diag_context, create_vorq_urlifier(0));
  // Run in the reverse order: held echo first, then the checks and removals.
  if (atexit(check_standard_output) != 0 || atexit(purge_temp_queue) != 0 ||
      atexit(flush_held_stderr) != 0)
    fatal_error(0, "atexit failed");
  for (int sig : fatal_signals)
    catch_unless_ignored(sig);
  signal(SIGCHLD, SIG_DFL);
  stack_limit_raise(driver_stack_size);
  spec_state().command_args.reserve(10, true);
  spec_state().response_file_args.reserve(10, true);
  obstack_start(&spec_state().spec_obstack, 0, 0, alloc_or_die, free);
}
