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
// created the process reports it and aborts: callers never see a failure.
char *create_temp_file_named(const char *prefix, const char *suffix);
char *create_temp_file(const char *suffix);
