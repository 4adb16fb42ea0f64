// The driver's own side of its command line: the handler of the options of
// the driver class and the hooks for options it cannot place, the
// pass-through lists, the informational requests those options leave, and the
// names of dump and auxiliary outputs. process_command (driver-state.h) runs
// all of it; the informational answers and the spec set-up read the results.
#pragma once

#include "vorq/options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the driver does with one option of its class; always true.
bool handle_driver_option(const parsed_option *decoded);
// True lets the option machinery report the option as unrecognized.
bool driver_on_unknown_option(const parsed_option *decoded);
void driver_on_wrong_language_option(const parsed_option *decoded, uint32_t lang_mask);
// Whether the -foffload= target name of LENGTH bytes is usable; reports it when not.
bool check_offload_targets(const char *text, size_t length);

void pass_to_preprocessor(const char *text, size_t length);
void pass_to_assembler(const char *text, size_t length);
void pass_to_linker(const char *text, size_t length);
// A new NUL-terminated copy of the first LENGTH bytes of TEXT.
char *save_string(const char *text, size_t length);

// Requests of the command line that have no place in the option settings.
struct driver_requests {
  bool pass_exit_codes;
  bool print_search_dirs;
  bool print_multi_directory;
  bool print_multi_lib;
  bool print_multi_os_directory;
  bool print_multiarch;
  bool print_sysroot;
  bool print_sysroot_headers_suffix;
  bool no_sysroot_suffix;
};
extern driver_requests requests;

// The dump directory, dump base and output base from -o, -dumpdir, -dumpbase,
// -dumpbase-ext, -save-temps and the inputs; the fatal output-name errors.
void set_dump_names();

// The configuration banner of -v, through print_notice.
void print_build_banner(FILE *stream);

// Hands one decoded option (not an input) to the option machinery with the
// driver's handlers.
void read_driver_option(parsed_option *decoded);
