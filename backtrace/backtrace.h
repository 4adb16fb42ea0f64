// Walking the stack of the running program for crash reports, and turning
// mangled function names back into their source spelling. The internal-error
// path of the diagnostics is the user.
#pragma once

#include <cstdint>

struct bt_state;

// Called per frame with (data, program counter, file or null, line, function
// or null); a non-zero result ends the walk.
typedef int (*bt_frame_fn)(void *data, uintptr_t pc, const char *file, int line,
                           const char *function);
// Told why something failed: (data, message, error number).
typedef void (*bt_error_fn)(void *data, const char *message, int error_number);

// Told the symbol covering a pc: (data, pc, name, address, size); the name is
// null and address and size 0 when no symbol covers it.
typedef void (*bt_symbol_fn)(void *data, uintptr_t pc, const char *name, uintptr_t address,
                             uintptr_t size);

// A stack-walking state, or null (the error callback was told why).
bt_state *bt_make_state(const char *file_name, int threaded, bt_error_fn on_error, void *data);
// Calls on_frame for each frame from the caller outwards after skipping
// `skip`; returns the first non-zero callback result, else 0.
int bt_walk_frames(bt_state *state, int skip, bt_frame_fn on_frame, bt_error_fn on_error,
                   void *data);

// Describes one pc: once per inlined call (innermost first), then once for
// the function; returns the first non-zero callback result, else 0.
int bt_describe_pc(bt_state *state, uintptr_t pc, bt_frame_fn on_frame, bt_error_fn on_error,
                   void *data);
// Tells symbol_fn the symbol-table entry covering pc; 1 when it was asked,
// 0 when the executable could not be read.
int bt_symbol_at(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn, bt_error_fn on_error,
                 void *data);
