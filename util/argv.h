// Argument vectors (null-terminated arrays of owned texts) and response files:
// the driver expands "@file" arguments of its own command line and writes
// response files for its children; the archive wrappers do the same.
#pragma once

#include <cstdio>

// Splits a text into words: white space separates words outside quotes,
// single quotes keep everything, double quotes keep everything but a few
// backslash escapes, and a backslash outside single quotes takes the next
// character literally (a backslash before a newline joins lines). Null for a
// null text.
char **argv_build(const char *text);
// Writes each argument on its own line so that argv_build reads back exactly
// the same words. 0 on success, 1 on a write error or a null stream.
int argv_write(const char *const *argv, FILE *stream);
// Replaces each argument from index 1 on that starts with '@' and names a
// readable file by the words of that file, in turn. Before the first change
// the vector is replaced by a copy, so the caller's array is never written and
// a changed pointer tells that something was expanded. A directory, or the
// 2000th '@' argument, is a fatal error (status 1).
void argv_expand_response_files(int *argcp, char ***argvp);
char **argv_dup(const char *const *argv);
void argv_free(char **argv);
int argv_count(const char *const *argv);
