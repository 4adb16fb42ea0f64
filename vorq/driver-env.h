// What the driver puts into the environment of its children besides the
// exports of its run: the search lists before the link step, and the form in
// which a path becomes one word of a spec.
#pragma once

// A copy of PATH with a backslash before every blank and tab, so that a spec
// keeps it as one word. Owned by the caller.
char *backslash_blanks(const char *path);

// COMPILER_PATH and LIBRARY_PATH from the exec and startfile search lists.
void export_search_paths();

// Puts KORRAL_VORQ_OPTIONS before a command list runs.
void export_switch_options();
// Before the link step: hands children MAKEFLAGS without an unusable
// jobserver announcement.
void check_jobserver();
