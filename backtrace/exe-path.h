// Where the running executable's file is, as the system's process table says;
// the backtrace reader tries this after the /proc paths.
#pragma once

#include <cstddef>

#include "backtrace/state.h"

// The path for a four-number sysctl name, allocated with bt_alloc (size in
// *size), or null when the system has no such name or the call fails.
char *bt_exe_path_by_sysctl(bt_state *state, const int name[4], bt_error_fn error_fn, void *data,
                            size_t *size);
