// The option listings behind --help, --target-help and --help=: one group of
// options under its heading, in two columns wrapped to the terminal width,
// then the values of the enumerations met.  Common option handling calls
// these; the drivers print their own usage text instead.
#pragma once

#include <cstdint>

#include "vorq/opts-handle.h"

// Prints the heading of the group selected by INCLUDE (or ANY) and its
// listing.  Sets SETTINGS->help_columns from the terminal on first use.
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any,
                         option_settings *settings, uint32_t lang_mask);

// Lists every option that holds all INCLUDE bits (or, with INCLUDE 0, one of
// ANY) and none of EXCLUDE and was not listed before in this process.
void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, unsigned columns,
                          option_settings *settings, uint32_t lang_mask);

// Turns the argument of --help= (comma-separated class and language words,
// '^' to exclude) into one listing.
void print_help_classes(option_settings *settings, uint32_t lang_mask, const char *arg);
