// Running one program to its end, for the archive wrappers.
#pragma once

// Starts `executable` with `argv` (pipeline run flags in `flags`, output and
// error file names or null) and waits for it. Null on success with the
// child's wait status in *status; otherwise a short text naming what failed,
// with the error number (0 where there is none) in *errnum.
const char *pex_run_one(int flags, const char *executable, char *const *argv,
                        const char *program_name, const char *outname, const char *errname,
                        int *status, int *errnum);
