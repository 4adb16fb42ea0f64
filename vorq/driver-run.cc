// The run of the drivers in its fixed order, the spec set-up around the
// command-line processing, and the steps that end a run early: unknown
// switches, completions and the exit status. Kept apart from the driver's
// shared state so that a module that needs only that state links without the
// whole run.
#include "vorq/driver-steps.h"
#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/stderr-hold.h"
#include "vorq/compiler-table.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/multilib.h"
#include "vorq/spec-interp.h"
#include "vorq/spec-list.h"
#include "vorq-config.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int compiler_driver::run(int argc, char **argv)
{
  record_program_name(argv[0]);
  expand_response_files(&argc, &argv);
  decode_arguments(argc, argv);
  init_process_state();
  compose_multilib_strings();
  prepare_specs(argc, argv);
  export_assembler_options();
  export_driver_path(argv[0]);
  export_lto_steer_path();
  export_offload_targets();
  report_unknown_switches();
  if (maybe_print_completions())
    return 0;
  if (print_requested_info() == 0)
    return 0;
  if (!classify_inputs()) {
    // The echo of the commands goes out in a few writes.
    start_holding_stderr();
    do_spec_on_infiles();
    maybe_run_linker(argv[0]);
    finish_run();
    stop_holding_stderr();
  }
  return compute_exit_code();
}

int compiler_driver::compute_exit_code() const
{
  return driver_exit_status(run_status().signal_failures, errors_seen_p(), pass_exit_codes_given(),
                            run_status().worst_child_status);
}

void compiler_driver::compose_multilib_strings()
{
  compose_multilib_texts();
}

// The main specs file: one named "specs" on the startfile list, else the
// built-in specs; then the target's own file when there is one.
static void read_main_specs()
{
  char *specs_file = find_file_in_prefixes(&search_paths().startfile_prefixes, "specs", R_OK, true);
  if (specs_file && strcmp(specs_file, "specs") != 0)
    read_spec_file(specs_file, true, false);
  else if (!spec_list().head)
    load_builtin_specs();
  free(specs_file);
  const char *target_specs = VORQ_INSTALL_PREFIX "/lib/vorq15/vorq/" VORQ_TARGET_MACHINE "/specs";
  if (access(target_specs, R_OK) == 0)
    read_spec_file(target_specs, true, false);
}

static bool spec_is_set(int id)
{
  return *spec_list().builtin_text[id] != '\0';
}

static bool native_build()
{
  return strcmp(spec_list().builtin_text[SPEC_CROSS_COMPILE], "0") == 0;
}

// The startfile directories the specs name, after those of the command line
// and the environment.
static void add_startfile_prefixes_from_specs()
{
  if (spec_is_set(SPEC_STARTFILE_PREFIX_SPEC) &&
      expand_spec(spec_list().builtin_text[SPEC_STARTFILE_PREFIX_SPEC], nullptr) == 0 &&
      !spec_state().command_args.is_empty()) {
    for (const char *word : spec_state().command_args)
      if (strcmp(word, "|") != 0)
        add_prefix_under_sysroot(word, "VORQ");
    return;
  }
  if (!native_build() && !search_paths().target_system_root)
    return;
  if (spec_is_set(SPEC_MD_STARTFILE_PREFIX))
    add_prefix_under_sysroot(spec_list().builtin_text[SPEC_MD_STARTFILE_PREFIX], "VORQ");
  if (spec_is_set(SPEC_MD_STARTFILE_PREFIX_1))
    add_prefix_under_sysroot(spec_list().builtin_text[SPEC_MD_STARTFILE_PREFIX_1], "VORQ");
  if (native_build()) {
    char *under_prefix = concat_strings(cmdline().driver_exec_prefix ? cmdline().driver_exec_prefix
                                                                     : standard_exec_prefix,
                                        machine_suffix, "../../../", nullptr);
    add_search_prefix(&search_paths().startfile_prefixes, under_prefix, "VORQ", 1, 0, 1);
    free(under_prefix);
  }
  add_prefix_under_sysroot("/lib/", "VQTOOLS");
  add_prefix_under_sysroot("/usr/lib/", "VQTOOLS");
}

void compiler_driver::prepare_specs(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  process_command(parsed_option_count, parsed_options);
  init_compilers();
  read_main_specs();
  apply_driver_self_specs();
  if (native_build() && spec_is_set(SPEC_MD_EXEC_PREFIX))
    add_search_prefix(&search_paths().exec_prefixes, spec_list().builtin_text[SPEC_MD_EXEC_PREFIX],
                      "VORQ", 1, 0, 0);
  apply_sysroot_suffix_specs();
  add_startfile_prefixes_from_specs();
  apply_user_specs();
  if (cmdline().driver_exec_prefix) {
    char *with_suffix = concat_strings(cmdline().driver_exec_prefix, machine_suffix, nullptr);
    free(cmdline().driver_exec_prefix);
    cmdline().driver_exec_prefix = with_suffix;
  }
  validate_all_switches();
  select_multilib_dir();
}

void compiler_driver::report_unknown_switches()
{
  for (int i = 0; i < cmdline().n_switches(); i++) {
    if (cmdline().switches[i].validated)
      continue;
    const char *name = cmdline().switches[i].name;
    if (const char *hint = suggester.suggest_option(name))
      error_at(0, "unrecognized command-line option %<-%s%>; did you mean %<-%s%>?", name, hint);
    else
      error_at(0, "unrecognized command-line option %<-%s%>", name);
  }
}

bool compiler_driver::maybe_print_completions()
{
  if (!cmdline().completion_prefix)
    return false;
  suggester.print_completions(cmdline().completion_prefix);
  return true;
}

bool compiler_driver::pass_exit_codes_given() const
{
  return info_requests().pass_exit_codes;
}
