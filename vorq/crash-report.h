// Turning an internal error of a compiler proper into something a user can
// attach to a bug report (-freport-bug): the failed command is rerun to check
// that the failure repeats, and its error output, command line and
// preprocessed source are left in one file. Called by the execution of
// command lists.
#pragma once

// ARGV is the failed command's null-terminated argument vector.
void reproduce_crash(const char *const *argv);

// Attempt results.
enum repro_result { REPRO_OTHER_FAILURE = 0, REPRO_SUCCESS = 1, REPRO_INTERNAL_ERROR = 2 };

// Runs ARGV once with its standard output and error going to the two files
// (appended to when APPEND); with WRITE_BANNER the configuration banner goes
// to the error file first.
repro_result run_repro_attempt(const char *const *argv, const char *out_file,
                               const char *err_file, bool write_banner, bool append);
bool same_file_contents(const char *a, const char *b);
