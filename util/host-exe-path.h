// The path of the running program's executable file, as the operating system
// knows it (not as the program was invoked). Used by the archive wrappers to
// find their install tree.
#pragma once

// A new text owned by the caller, or null when the system cannot tell.
char *host_exe_path(void);
