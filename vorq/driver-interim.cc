// Steps of the driver's run whose own modules have not arrived yet. Each body
// is the least that keeps what the driver shows, and leaves this file when
// the module that owns the step lands.
#include "vorq/driver.h"

#include "util/alloc.h"
#include "vorq/compiler-table.h"
#include "vorq/diagnostic.h"
#include "vorq/spec-list.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Interim: no multilib selection strings until multilib selection exists.
void compiler_driver::compose_multilib_strings() {}

// Interim: no command-line processing and no startfile search yet, so no
// switch and no input is recorded and no specs file is looked for: the run
// starts from the built-in specs and compiler rows.
void compiler_driver::prepare_specs(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  init_compilers();
  load_builtin_specs();
}

// Interim: nothing is exported for children before children are run.
void compiler_driver::export_assembler_options() {}
void compiler_driver::export_driver_path(const char *argv0)
{
  (void)argv0;
}
void compiler_driver::export_lto_steer_path() {}
void compiler_driver::export_offload_targets() {}

// Interim: before command-line processing no switch is saved, so none is unknown.
void compiler_driver::report_unknown_switches() {}

// Interim: `--completion=` is not recorded before the driver handles its options.
bool compiler_driver::maybe_print_completions()
{
  return false;
}

// Interim: no informational request is recorded before the driver handles
// its options.
int compiler_driver::print_requested_info()
{
  return 1;
}

// Interim: with no command-line processing no input is ever recorded, so
// every run ends here with the driver's fatal error.
bool compiler_driver::classify_inputs()
{
  fatal_error(0, "no input files");
}

// Interim: no compile or link step runs before the execution of children exists.
void do_spec_on_infiles() {}
void maybe_run_linker(const char *argv0)
{
  (void)argv0;
}

// Interim: `-pass-exit-codes` is not recorded before the driver handles its options.
bool compiler_driver::pass_exit_codes_given() const
{
  return false;
}
