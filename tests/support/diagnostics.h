// Tests that exercise code which reports problems: a fresh diagnostic
// context reporting under a fixed program name on standard error.
#pragma once

// Finishes any context left by an earlier test, then starts a new one that
// knows `option_count` option ids (the drivers' context knows none).
void start_test_diagnostics(const char *program_name, int option_count = 0);
