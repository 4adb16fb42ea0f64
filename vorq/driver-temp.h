// The temporary files of a run: the queue deleted at the end, the queue of
// outputs deleted when a command fails, and their clean-up at exit and on a
// fatal signal.
#pragma once

#include <csignal>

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
