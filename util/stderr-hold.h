// Standard-error text a run holds back while it echoes its commands (-v,
// -###), so that the echo of thousands of inputs reaches the stream in a few
// writes rather than one or more per command list. Whatever else writes to
// standard error or output, starts a child or ends the process writes the
// held text first, so the streams keep the order they were written in. A
// program that holds also registers flush_held_stderr with atexit.
#pragma once

#include <cstddef>

// From now on hold_stderr_text holds its text instead of writing it.
void start_holding_stderr();
// Writes what is held and writes at once again.
void stop_holding_stderr();
// Writes TEXT to standard error, or holds it while holding is on.
void hold_stderr_text(const char *text, size_t length);
// Writes what is held, if anything.
void flush_held_stderr();
// The same from a signal handler: write(2) only, nothing freed.
void flush_held_stderr_from_signal();
