// The run-wide state of a driver invocation that the command-line pass, the
// spec interpreter, the spec functions, the execution of children and the
// compile and link steps share: the saved switches, the inputs and their
// output names, the pass-through lists, the driver-wide settings, the current
// input, and the entry points each of those modules offers the others.
// Everything here lives until the process ends.
#pragma once

#include "util/obstack.h"
#include "vorq/compiler-table.h"
#include "vorq/options.h"
#include "vorq/vec.h"

#include <cstdint>
#include <cstdio>

// ---- Saved switches -------------------------------------------------------

enum : uint32_t {
  SWITCH_STATE_LIVE = 1,
  SWITCH_STATE_FALSE = 2,
  SWITCH_STATE_IGNORE = 4,
  SWITCH_STATE_IGNORE_ALWAYS = 8,
  SWITCH_STATE_KEEP_EXPORTED = 16,
};

struct driver_switch {
  const char *name;   // the option text without its leading '-'
  const char **args;  // null-terminated copy of the separate arguments, or null
  uint32_t live_state;  // 0 until decided
  bool recognized;
  bool validated;
  bool order_mark;  // scratch mark of the interpreter when it copies switches in order
};

// Ends with an entry whose name is null once the command line is processed.
extern driver_switch *switches;
extern int n_switches;
// Entries the switch array has room for (grow_switch_array keeps it).
extern int n_switches_alloc;

void record_switch(const char *option_text, int arg_count, const char *const *args,
                   bool validated, bool recognized);
void grow_switch_array();
bool switch_is_live(int index, int prefix_length);

// ---- Inputs and their output names -----------------------------------------

struct input_file {
  const char *name;
  const char *language;  // the -x language in force, "*" for linker words, or null
  const compiler_entry *compiler;
  bool compiled;
  bool preprocessed;
};

// Ends with an entry whose name is null once the command line is processed.
extern input_file *infiles;
extern int n_infiles;
// One slot per input plus the language module's extra slots.
extern const char **outfiles;

void add_input_file(const char *name, const char *language);

// ---- The language module ---------------------------------------------------

void lang_specific_driver(parsed_option **options, uint32_t *count, int *added_libraries);
int lang_specific_before_link();
extern int lang_extra_outfile_count;
extern int lang_added_library_count;

// ---- Pass-through lists ------------------------------------------------------

extern vec<char *> preprocessor_options;
extern vec<char *> assembler_options;
extern vec<char *> linker_options;

// ---- Driver-wide settings of the command line -------------------------------

extern bool stop_before_link;  // -c, -S or -E anywhere
extern bool output_named;
extern const char *output_file;
extern const char *spec_lang;  // the -x language in force, or null
extern int last_language_n_infiles;
extern bool help_requested;
extern int subprocess_help_level;  // 1 --target-help, 2 --help=
extern bool version_requested;
extern int save_temps_mode;  // 0 none, 1 cwd, 2 beside the dump base, 3 beside the object
extern bool save_temps_overrides_dumpdir;
extern char *dumpdir;
extern char *dumpbase;
extern char *dumpbase_ext;
extern char *outbase;
extern int dumpdir_length;
extern bool dumpdir_trailing_dash_added;
extern int link_shape_flag;  // set by -pie, -no-pie, -r, -shared
extern int static_flag;
extern const char *linker_name_suffix;  // ".vqbd", ".vqgd", ".mold" or null
extern const char *offload_targets;      // malloc'd; "" means disabled
extern vec<const char *> user_specs_files;
extern const char *truncate_file;
extern bool report_times;          // -time
extern FILE *report_times_to_file;  // -time=
extern int compare_debug;  // negative while the second compilation is being built
extern const char *compare_debug_opt;
extern bool compare_debug_second;
// The switches of the first and of the second compilation under
// -fcompare-debug, prepared with the specs; the compile step swaps them in.
extern driver_switch *compare_debug_switches[2];
extern int compare_debug_switch_counts[2];
// The final-insns dumps of the two compilations (owned; set by the spec
// function that names them, compared and freed by the compile step).
extern char *compare_debug_dump_names[2];
extern const char *completion_prefix;
extern bool target_system_root_changed;
// -E sets preprocess_only_given (compiler-table.h), which the row lookup reads.
extern int echo_only;         // -###
extern bool spec_undefvar_allowed;
extern bool use_pipes;          // -pipe
extern bool combine_inputs;
extern const char *compiler_version;
// The exec prefix the driver runs from (VORQ_EXEC_PREFIX or derived from the
// program's place), or null; kept by the command-line processing.
extern char *driver_exec_prefix;

// ---- The current input (the compile step sets it; the interpreter reads it) --

extern const char *input_filename;
extern int input_filename_length;
extern const char *input_basename;
extern int basename_length;           // without the suffix
extern int suffixed_basename_length;  // with it
extern const char *input_suffix;
extern bool input_stat_unknown;
extern int input_file_number;

void set_current_input(const char *name);

// ---- The spec interpreter ------------------------------------------------------

// Return convention of every expanding operation: 0 success, -1 failure
// (already reported, or a command failed); a nested nonzero result passes up.
int do_spec_1(const char *spec, int in_switch, const char *soft_matched_part);
int expand_spec(const char *spec, const char *soft_matched_part);
int run_spec(const char *spec);
void apply_self_spec(const char *spec);
const char *validate_switches_in_spec(const char *p, bool user_spec, bool braced);
// Validates every switch that some spec of the run mentions.
void validate_all_switches();

// The interpreter's steps of setting up the specs, in the order the driver
// calls them: its own self specs; the sysroot and header suffixes from
// their specs (and the link spec's sysroot prefix); then the -specs= files,
// every "self_spec" and the two switch sets of -fcompare-debug (the first
// one current afterwards).
void apply_driver_self_specs();
void apply_sysroot_suffix_specs();
void apply_user_specs();

// The words of the command list being built; a word "|" separates the
// commands of a pipeline. Words live on the argument obstack.
extern vec<const char *> command_args;
// The words collected while a response file for a child is open.
extern vec<const char *> response_file_args;
// Texts the specs build (set up with the process state).
extern obstack spec_obstack;
extern int spec_function_depth;
// The temporary base name the interpreter last chose (for reports about a
// failed command).
extern const char *temp_base_name;

// ---- Spec functions ----------------------------------------------------------

typedef const char *(*spec_function_handler)(int argc, const char **argv);
struct spec_function {
  const char *name;
  spec_function_handler handler;
};
// The handler of NAME, or null.
const spec_function *lookup_spec_function(const char *name);
// TEXT with a backslash before each blank, tab, newline, '|', '%' and
// backslash, so a spec takes it as one literal word; the empty text becomes
// the empty-word directive. Newly allocated.
char *quote_for_spec(const char *text);

// ---- Children -------------------------------------------------------------

// Runs the command list in `command_args`; 0 when every child succeeded.
int execute();
void queue_temp_file(const char *name, int delete_always, int delete_on_failure);
void delete_if_plain_file(const char *path);
void purge_temp_queue();
void purge_failure_queue();
// Forgets the failure queue's names; their files stay.
void clear_failure_queue();
// Puts KORRAL_VORQ_OPTIONS before a command list runs.
void export_switch_options();
// Before the link step: hands children MAKEFLAGS without an unusable
// jobserver announcement.
void check_jobserver();

// ---- The environment of children -------------------------------------------------

class env_manager {
public:
  void configure(bool can_restore, bool debug);
  const char *getenv(const char *name);
  // TEXT is "NAME=VALUE" and must stay valid until the process ends.
  void xput(const char *text);
  void restore();

private:
  struct saved_value {
    char *name;
    char *old_value;
  };
  bool m_can_restore = false;
  bool m_debug = false;
  vec<saved_value> m_saved;
};
extern env_manager env;

// ---- Command-line processing ----------------------------------------------------

void process_command(unsigned decoded_count, parsed_option *decoded);
// Handles one decoded option the way the command line's options are handled
// (the driver's option dispatch); used for options that specs generate.
void read_driver_option(parsed_option *decoded);
