#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/argv.h"
#include "util/system.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-state.h"
#include "vorq/opts-global.h"
#include "vorq/opts-urls.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

bool response_files_supplied = false;
int worst_child_status = 1;
int signal_failures = 0;
int command_runs = 0;

char **expanded_argv = nullptr;

static const rlim_t driver_stack_size = 64 * 1024 * 1024;

compiler_driver::compiler_driver(bool can_restore_env, bool trace_env)
  : explicit_link_files(nullptr), parsed_options(nullptr), parsed_option_count(0)
{
  env.configure(can_restore_env, trace_env);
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
    response_files_supplied = true;
    expanded_argv = *argv;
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

void compiler_driver::init_process_state()
{
  std_streams_unlock();
  init_context(active_diag_context, 0);
  init_diagnostic_colors(active_diag_context, COLOUR_AUTO);
  init_diagnostic_urls(active_diag_context, COLOUR_AUTO);
  install_urlifier(active_diag_context, create_vorq_urlifier(0));
  if (atexit(purge_temp_queue) != 0)
    fatal_error(0, "atexit failed");
  catch_unless_ignored(SIGINT);
  catch_unless_ignored(SIGHUP);
  catch_unless_ignored(SIGTERM);
  catch_unless_ignored(SIGPIPE);
  signal(SIGCHLD, SIG_DFL);
  stack_limit_raise(driver_stack_size);
  command_args.reserve(10, true);
  response_file_args.reserve(10, true);
  obstack_start(&spec_obstack, 0, 0, alloc_or_die, free);
}
