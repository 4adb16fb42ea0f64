// Storage of the run-wide driver state. The modules that fill it (command
// line, interpreter, execution, compile and link steps) own the code; the
// data lives here so each of them can be linked and tested on its own.
#include "vorq/driver-state.h"

#include "vorq/driver-cmdline.h"

driver_switch *switches;
int n_switches;
int n_switches_alloc;

input_file *infiles;
int n_infiles;
const char **outfiles;

int lang_added_library_count;

vec<char *> preprocessor_options;
vec<char *> assembler_options;
vec<char *> linker_options;

bool stop_before_link;
bool output_named;
const char *output_file;
const char *spec_lang;
int last_language_n_infiles = -1;
bool help_requested;
int subprocess_help_level;
bool version_requested;
int save_temps_mode;
bool save_temps_overrides_dumpdir;
char *dumpdir;
char *dumpbase;
char *dumpbase_ext;
char *outbase;
int dumpdir_length;
bool dumpdir_trailing_dash_added;
int link_shape_flag;
int static_flag;
const char *linker_name_suffix;
const char *offload_targets;
vec<const char *> user_specs_files;
const char *truncate_file;
bool report_times;
FILE *report_times_to_file;
int compare_debug;
const char *compare_debug_opt;
bool compare_debug_second;
driver_switch *compare_debug_switches[2];
int compare_debug_switch_counts[2];
char *compare_debug_dump_names[2];
const char *completion_prefix;
bool target_system_root_changed;
int echo_only;
bool spec_undefvar_allowed;
bool use_pipes;
bool combine_inputs;
const char *compiler_version;

const char *input_filename;
int input_filename_length;
const char *input_basename;
int basename_length;
int suffixed_basename_length;
const char *input_suffix;
bool input_stat_unknown;
int input_file_number;

vec<const char *> command_args;
vec<const char *> response_file_args;
obstack spec_obstack;
int spec_function_depth;
const char *temp_base_name;

env_manager env;

driver_requests requests;
