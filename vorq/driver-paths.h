// The driver's search lists and install layout: the ordered directory
// prefixes on which it finds sibling programs, startup files, libraries and
// specs files, the lookups over them, and the relocation of the configured
// install directories when the driver runs from somewhere else. Used by the
// command-line processing, the specs, the execution and the informational
// answers.
#pragma once

#include <cstddef>

struct search_path_entry {
  char *prefix;  // a directory, normally ending in '/'
  search_path_entry *next;
  int machine_suffix_mode;  // 0 plain (+ multilib, multiarch); 1 machine suffix only; 2 also bare
  int priority;             // 0 for -B prefixes, 1 for the rest
  int os_multilib;          // 1: the plain directory takes the OS multilib directory
};

struct search_path_list {
  search_path_entry *first;
  int longest_prefix_length;
  const char *name;
  // Where insertion may start walking, so that adding a prefix, -B ones
  // included, does not walk the whole list: the last entry, and the last one
  // of priority 0 or less.
  search_path_entry *last = nullptr;
  search_path_entry *last_front = nullptr;
};

// Where the run looks for things.
struct search_state {
  // The three lists of the run: programs, startup files and libraries, and
  // directories passed to the compilers.
  search_path_list exec_prefixes = {nullptr, 0, "exec"};
  search_path_list startfile_prefixes = {nullptr, 0, "startfile"};
  search_path_list include_prefixes = {nullptr, 0, "include"};
  // Set by multilib selection; null or "." means none. There is no multiarch
  // directory in this build, so it stays null.
  const char *multilib_dir = nullptr;
  const char *multilib_os_dir = nullptr;
  const char *multiarch_dir = nullptr;
  // The target system root (a word of the command line) and its suffix
  // (owned, from the specs); null when there is none.
  const char *target_system_root = nullptr;
  const char *target_sysroot_suffix = nullptr;
  // The suffix of the target system root under which its headers are (owned).
  const char *target_sysroot_hdrs_suffix = nullptr;

  void reset();
};
search_state &search_paths();

// The configured install layout.
extern const char *const machine_suffix;       // "<machine>/<version>/"
extern const char *const just_machine_suffix;  // "<machine>/"
extern const char *const standard_bindir_prefix;
extern const char *const standard_exec_prefix;
extern const char *const standard_libexec_prefix;

// Inserts after every entry of lower or equal priority, so -B prefixes stay
// first in command-line order and the rest keep the order they were added in.
void add_search_prefix(search_path_list *list, const char *prefix, const char *component,
                       int priority, int machine_suffix_mode, int os_multilib);
// An absolute directory for the startfile list, under the target system root.
void add_prefix_under_sysroot(const char *prefix, const char *component);
// Empties a list.
void clear_search_list(search_path_list *list);

// Called with each candidate directory in a writable buffer that has
// `extra_space` bytes to spare; a non-null answer ends the walk. Returning
// the buffer itself hands it over to the caller.
typedef void *(*prefix_dir_callback)(char *path, void *data);
void *walk_prefix_dirs(search_path_list *list, bool use_multilib, size_t extra_space,
                       prefix_dir_callback callback, void *data);

// The full path of the first file `name` that access() allows with `mode`
// (X_OK also demands a non-directory), or null. Owned by the caller.
char *find_file_in_prefixes(search_path_list *list, const char *name, int mode, bool use_multilib);
char *find_program_in_prefixes(const char *name);
bool is_directory(const char *path);

// "<leading>=" and every directory the walk visits, joined by ':'; with
// `only_existing` non-directories are left out. Owned by the caller.
char *join_search_list(search_path_list *list, const char *leading, bool only_existing,
                       bool use_multilib);

// A configured path moved under the install prefix named by `component`
// ("VORQ" or "VQTOOLS"), with "dir/../" folded while dir is not an
// accessible directory. Owned by the caller.
char *relocate_install_path(const char *path, const char *component);
// Expands a leading "@KEY" (KEY_ROOT, else the install prefix) or "$VAR".
char *lookup_prefix_key(const char *path);
void set_install_prefix(const char *text, size_t length);
const char *install_prefix(void);

// Where this run's programs and libraries are: the exec prefix is null when
// the driver runs from its configured place; the libexec prefix is always set.
struct install_prefixes {
  char *exec_prefix;
  char *libexec_prefix;
  bool derived_from_program;  // so the caller exports it to children
};

// From `env_exec_prefix` (the value of VORQ_EXEC_PREFIX, or null) or else
// from the location of the program `argv0`; `literal` keeps symbolic links.
void derive_install_prefixes(const char *argv0, const char *env_exec_prefix, bool literal,
                             install_prefixes *out);
void free_install_prefixes(install_prefixes *prefixes);
// Sets the relocation prefix from the exec prefix and adds both prefixes to
// their lists; nothing without an exec prefix.
void add_install_prefixes(const install_prefixes *prefixes);
// Adds each ':'-separated element of `value` to `list` (and `also`, when not
// null); an empty element is "./".
void add_path_variable(const char *value, search_path_list *list, search_path_list *also,
                       int os_multilib);
// The configured directories when there is no exec prefix, and the tool
// directory's "bin/" and "lib/" in any case.
void add_configured_prefixes(const char *exec_prefix);
