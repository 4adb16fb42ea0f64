// Temporary files: the one directory every temporary file of a process goes
// to, and uniquely named empty files created in it. Used by the pipelines,
// the drivers' temporary outputs and the archive wrappers' response files.
#pragma once

// The temporary directory, ending in '/'. Chosen on the first call from
// TMPDIR, TMP, TEMP, "/tmp/", "/var/tmp" and "/tmp" (the first usable
// directory), else "."; the same text is returned for the rest of the process.
const char *pick_temp_dir(void);

// A new, empty file named directory + prefix + six random characters + suffix,
// created exclusively by this call; the caller owns the returned name.
// `prefix` defaults to "cc" and `suffix` to "". When the file cannot be
// created the failure handler ends the process: callers never see a failure.
char *create_temp_file_named(const char *prefix, const char *suffix);
char *create_temp_file(const char *suffix);

// Ends the process when a temporary file cannot be made in DIR (ERRNUM says
// why); it must not return. Installed by the diagnostics, which make it the
// program's fatal error; without them the report goes to standard error and
// the process exits with status 1 through exit_with_cleanup, so that what
// the program queued for removal goes too.
extern void (*temp_file_failure_handler)(const char *dir, int errnum);
