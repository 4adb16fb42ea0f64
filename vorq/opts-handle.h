// Handling decoded options: storing a value into a settings record, the
// handlers of the option classes and their dispatch, reading a stored state
// back, and reporting argument errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/opts-decode.h"

struct option_descriptor;

// ---------------------------------------------------------------------------
// Reading option states back out of a settings record.

// What copy_option_state gives: the bytes of an option's state.
struct option_state {
  const void *data;
  size_t size;
  unsigned char bool_byte;  // holds a bit option's state so that data can point at it
};

// An integer variable of 4 bytes, or 8 when WIDE.
int64_t load_option_integer(const void *address, bool wide);
void save_option_integer(void *address, bool wide, int64_t value);
// The address of OPT_INDEX's variable in SETTINGS, or null when it has none.
void *option_value_address(size_t opt_index, option_settings *settings);
// 1 on, 0 off, -1 not a yes/no state (or no variable).
int query_option_enabled(size_t opt_index, uint32_t mask, const option_settings *settings);
bool copy_option_state(const option_settings *settings, size_t opt_index, option_state *state);

// ---------------------------------------------------------------------------
// Argument errors.

// Reports the first problem of ERRORS for OPTION as written (OPT, with its
// argument ARG); true when something was reported.  A wrong language or a
// refused negative form alone is left to the caller.
bool cmdline_handle_error(location_t location, const option_descriptor &option, const char *opt,
                          const char *arg, int errors, uint32_t mask);

// ---------------------------------------------------------------------------
// Handling: storing a decoded option's value and handing it to the handlers
// of its classes.

struct option_dispatch;

// Called by handlers that print help, so that a target can adjust its
// settings first; the drivers leave it null.
typedef void (*target_override_fn)();

// An option handler: true when it accepted the option.  Problems with the
// argument are reported by the handler and still count as accepted.
typedef bool (*option_handler_fn)(option_settings *settings, option_settings *explicit_settings,
                                  const parsed_option *decoded, uint32_t lang_mask, int kind,
                                  location_t location, const option_dispatch *dispatch,
                                  diag_context *context, target_override_fn target_override_hook);

struct option_handler_entry {
  option_handler_fn handler;
  uint32_t mask;  // the option classes this handler takes
};

constexpr size_t OPTION_DISPATCH_MAX_HANDLERS = 3;

struct option_dispatch {
  // True: report the option as unrecognized.
  bool (*on_unknown)(const parsed_option *decoded);
  void (*on_wrong_language)(const parsed_option *decoded, uint32_t lang_mask);
  target_override_fn target_override_hook;
  size_t handler_count;
  option_handler_entry handlers[OPTION_DISPATCH_MAX_HANDLERS];
};

// One entry of the vector behind a store_deferred option's variable.
struct deferred_option {
  size_t option_index;
  const char *argument;
  int value;
};

// Stores VALUE (or ARG) into OPT_INDEX's variable and marks its twin in
// EXPLICIT_SETTINGS when given; KIND, when specified, is recorded with
// CONTEXT's classifier.  SET_MASK limits a list enumeration to its sets.
// False when the value was refused (reported), so the option must go no
// further; an option without a variable stores nothing and gives true.
bool store_option_value(option_settings *settings, option_settings *explicit_settings,
                        size_t opt_index, int64_t value, const char *arg, int kind,
                        location_t location, diag_context *context, int64_t set_mask = 0);
// Puts back the variable (and explicit mark) that the dispatch now running
// for OPT_INDEX overwrote, for a handler that rejects the stored value.
// False when no such dispatch is running.
bool undo_option_store(size_t opt_index, option_settings *settings,
                       option_settings *explicit_settings);
bool dispatch_option(option_settings *settings, option_settings *explicit_settings,
                     const parsed_option *decoded, uint32_t lang_mask, int kind,
                     location_t location, const option_dispatch *dispatch, bool generated,
                     diag_context *context);
bool dispatch_generated_option(option_settings *settings, option_settings *explicit_settings,
                               size_t opt_index, const char *arg, int64_t value, uint32_t lang_mask,
                               int kind, location_t location, const option_dispatch *dispatch,
                               bool generated, diag_context *context);
// Handles one decoded option of a command line: its warning, its errors,
// then the dispatch; reports an option that nothing accepted.
void read_cmdline_option(option_settings *settings, option_settings *explicit_settings,
                         const parsed_option *decoded, location_t location, uint32_t lang_mask,
                         const option_dispatch *dispatch, diag_context *context);
// Applies KIND to a warning option (-Werror=...), switching the option on
// too when IMPLY is set.
void control_warning_option(size_t opt_index, int kind, const char *arg, bool imply,
                            location_t location, uint32_t lang_mask,
                            const option_dispatch *dispatch, option_settings *settings,
                            option_settings *explicit_settings, diag_context *context);
// Switches on the options that DECODED implies unless the user set them;
// always true.
bool common_handle_option_auto(option_settings *settings, option_settings *explicit_settings,
                               const parsed_option *decoded, uint32_t lang_mask, int kind,
                               location_t location, const option_dispatch *dispatch,
                               diag_context *context);

// The preprocessor keeps its own copies of some warning settings: copy a
// handled option's setting there, or all of them back.
void copy_warning_to_preproc(preproc_options *preproc, const option_settings *settings,
                             size_t opt_index);
void copy_preproc_warnings_to_settings(option_settings *settings, const preproc_options *preproc);
