// The temporary files of a run: the queue deleted at the end, the queue of
// outputs deleted when a command fails, and their clean-up at exit and on a
// fatal signal.
#pragma once

#include <csignal>
#include <sys/types.h>

void queue_temp_file(const char *name, int delete_always, int delete_on_failure);
void delete_if_plain_file(const char *path);
void purge_temp_queue();
void purge_failure_queue();
// Forgets the failure queue's names; their files stay.
void clear_failure_queue();

// The signals that end the driver after it has removed its files, and
// their handler. SIGQUIT cleans up too, and the re-raised signal still dumps
// core where that is enabled.
inline constexpr int fatal_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE};
void on_fatal_signal(int sig);

// The children of the command list being run. A fatal signal is passed on to
// them, and they are waited for before any file is removed: a child left
// running would write a temporary or an output after the clean-up.
void record_running_child(pid_t pid);
// Once the children have been waited for.
void forget_running_children();
