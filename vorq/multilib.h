// Multilib selection: from the multilib specs and the saved switches, the
// library subdirectories of this run (multilib, OS multilib, multiarch) that
// the search paths and the spec directives use, and the -print-multi-lib
// listing.
#pragma once

#include <cstddef>
#include <cstdio>

// Fills the multilib specs from the configured data, before any specs file.
void compose_multilib_texts();
// Sets multilib_dir, multilib_os_dir and multiarch_dir (driver-paths.h);
// run once, after the switches are final.
void select_multilib_dir();
// Whether the multilib option TEXT of LENGTH bytes counts as used.
bool multilib_option_used(const char *text, size_t length);
// The -print-multi-lib listing.
void print_multilib_info(FILE *out);
// Forgets what the first question learnt and the chosen directories, so that
// changed specs or switches are read afresh.
void reset_multilib_state();
