// Relocatable installs: where a configured install directory really is, given
// where the running program really is. The drivers relocate their exec and
// libexec prefixes with it, and so do the archive wrappers.
#pragma once

// The target directory expressed relative to the configured program directory
// `bin_dir` and applied to the actual directory of `program` (a bare name is
// looked up on PATH; symbolic links are resolved). Null when the program runs
// from its configured place, when nothing can be derived, or for a null
// argument; otherwise a new text owned by the caller. Example: program
// /opt/x/bin/vorqxx, "/usr/local/bin/", "/usr/local/lib/vorq15/vorq/" give
// "/opt/x/bin/../lib/vorq15/vorq/".
char *derive_relative_prefix(const char *program, const char *bin_dir, const char *target_dir);
// The same without resolving symbolic links.
char *derive_relative_prefix_literal(const char *program, const char *bin_dir,
                                     const char *target_dir);

// The components of `path`, each keeping its trailing run of '/' ("/usr//lib/x"
// gives "/", "usr//", "lib/", "x"), in a null-terminated array; *count is set
// to their number. Null for an empty path. Free with free_path_components.
char **split_path_components(const char *path, int *count);
void free_path_components(char **components);
