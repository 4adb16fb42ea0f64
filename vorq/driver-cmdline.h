// The driver's own side of its command line: the handler of the options of
// the driver class and the hooks for options it cannot place, the
// pass-through lists, the informational requests those options leave, and the
// names of dump and auxiliary outputs, and the records that hold what the
// command line said: the saved switches, the inputs, the driver-wide settings
// and the output names. process_command runs all of it; every later step
// reads the results through cmdline() and
#pragma once

#include "vorq/compiler-table.h"
#include "vorq/opts-handle.h"
#include "vorq/vec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint32_t {
  SWITCH_STATE_LIVE = 1,
  SWITCH_STATE_FALSE = 2,
  SWITCH_STATE_IGNORE = 4,
  SWITCH_STATE_IGNORE_ALWAYS = 8,
  SWITCH_STATE_KEEP_EXPORTED = 16,
};

struct driver_switch {
  const char *name;     // the option text without its leading '-'
  const char **args;    // null-terminated copy of the separate arguments, or null
  uint32_t live_state;  // 0 until decided
  bool recognized;
  bool validated;
  bool order_mark;  // scratch mark of the interpreter when it copies switches in order
};

struct input_file {
  const char *name;
  const char *language;  // the -x language in force, "*" for linker words, or null
  const compiler_entry *compiler;
  bool compiled;
  bool preprocessed;
};

// What the command line says, for every later step of the run.
struct command_line_state {
  // The saved switches, in command-line order (and self specs' after them).
  vec<driver_switch> switches;
  int n_switches() const { return (int)switches.length(); }

  // The inputs. `outfiles` has one slot per input plus the language
  // module's extra slots.
  vec<input_file> infiles;
  int n_infiles() const { return (int)infiles.length(); }
  const char **outfiles = nullptr;
  int lang_added_library_count = 0;

  // Pass-through lists.
  vec<char *> preprocessor_options;
  vec<char *> assembler_options;
  vec<char *> linker_options;

  bool stop_before_link = false;    // -c, -S or -E anywhere
  const char *spec_lang = nullptr;  // the -x language in force, or null
  int last_language_n_infiles = -1;
  bool help_requested = false;
  int subprocess_help_level = 0;  // 1 --target-help, 2 --help=
  bool version_requested = false;
  int link_shape_flag = 0;  // set by -pie, -no-pie, -r, -shared
  int static_flag = 0;
  const char *linker_name_suffix = nullptr;  // ".vqbd", ".vqgd", ".mold" or null
  const char *offload_targets = nullptr;     // malloc'd; "" means disabled
  vec<const char *> user_specs_files;
  bool report_times = false;             // -time
  FILE *report_times_to_file = nullptr;  // -time=
  const char *report_times_file_name = nullptr;
  const char *completion_prefix = nullptr;
  bool target_system_root_changed = false;
  // -E sets preprocess_only_given (compiler-table.h), which the row lookup reads.
  int echo_only = 0;  // -###
  bool spec_undefvar_allowed = false;
  bool use_pipes = false;  // -pipe
  bool combine_inputs = false;
  char *compiler_version = nullptr;  // malloc'd
  // The exec prefix the driver runs from (VORQ_EXEC_PREFIX or derived from
  // the program's place), or null.
  char *driver_exec_prefix = nullptr;

  // Back to the state before any command line; what the record owns is freed.
  void reset();
};
command_line_state &cmdline();

// The output file and the names of dumps and saved intermediates.
struct output_names {
  bool output_named = false;
  const char *output_file = nullptr;
  int save_temps_mode = 0;  // 0 none, 1 cwd, 2 beside the dump base, 3 beside the object
  bool save_temps_overrides_dumpdir = false;
  char *dumpdir = nullptr;
  char *dumpbase = nullptr;
  char *dumpbase_ext = nullptr;
  char *outbase = nullptr;
  int dumpdir_length = 0;
  bool dumpdir_trailing_dash_added = false;
  const char *truncate_file = nullptr;

  void reset();
};
output_names &dump_names();

void record_switch(const char *option_text, int arg_count, const char *const *args, bool validated,
                   bool recognized);
bool switch_is_live(int index, int prefix_length);
void add_input_file(const char *name, const char *language);

void process_command(unsigned decoded_count, parsed_option *decoded);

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
driver_requests &info_requests();

// The dump directory, dump base and output base from -o, -dumpdir, -dumpbase,
// -dumpbase-ext, -save-temps and the inputs; the fatal output-name errors.
void set_dump_names();

// The configuration banner of -v, through print_notice.
void print_build_banner(FILE *stream);

// Hands one decoded option (not an input) to the option machinery with the
// driver's handlers, the way the command line's options are handled; used
// for options that specs generate too.
void read_driver_option(parsed_option *decoded);
