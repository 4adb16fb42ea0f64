// Steps of the driver's run whose own modules have not arrived yet. Each body
// is the least that keeps what the driver shows, and leaves this file when
// the module that owns the step lands.
#include "vorq/driver.h"

#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-state.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Interim: nothing is exported for children before children are run.
void compiler_driver::export_assembler_options() {}
void compiler_driver::export_driver_path(const char *argv0)
{
  (void)argv0;
}
void compiler_driver::export_lto_steer_path() {}
void compiler_driver::export_offload_targets() {}

// Interim: no input gets a compiler row before the compile steps exist, so a
// run without inputs ends with the fatal error and any other run ends with
// the errors seen so far.
bool compiler_driver::classify_inputs()
{
  if (n_infiles == lang_added_library_count)
    fatal_error(0, "no input files");
  return errors_seen_p();
}

// Interim: no compile or link step runs before the execution of children exists.
void do_spec_on_infiles() {}
void maybe_run_linker(const char *argv0)
{
  (void)argv0;
}

// Interim: children get no quoted switch list before the environment for
// children exists.
void export_switch_options() {}
