// Running the command list the spec interpreter built: finding each program,
// the -v and -### echo, pipes or files between the commands, -time reports,
// and the statuses of the children.
#pragma once

// Runs the command list in the interpreter's words; 0 when every child succeeded.
int execute();
