// The driver's two lists of files to delete: the temporaries, removed at the
// end of every run, at exit and on a fatal signal; and the outputs of the
// current input, removed when its commands fail, at the end of a run with
// errors and on a fatal signal. Also the end-of-run step and the handler of
// the signals that kill the driver.
#include "vorq/driver-temp.h"

#include "vorq/driver-cmdline.h"
#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/filenames.h"
#include "util/probe-table.h"
#include "util/stderr-hold.h"
#include "vorq/diagnostic.h"

#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq-config.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct temp_file_node {
  char *name;
  temp_file_node *next;
};

// A list of files, newest first, with a set of its names beside it so that
// recording a name does not walk the list. `volatile` because the
// fatal-signal handler walks the lists; it never looks at the sets.
struct file_queue {
  temp_file_node *volatile head;
  probe_table *names;
};

file_queue temp_queue;
file_queue failure_queue;

// The handler walks the lists from a signal, so the signals it handles wait
// while a list is being changed.
class scoped_fatal_signal_block {
public:
  scoped_fatal_signal_block()
  {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : fatal_signals)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &m_saved);
  }
  ~scoped_fatal_signal_block() { sigprocmask(SIG_SETMASK, &m_saved, nullptr); }
  scoped_fatal_signal_block(const scoped_fatal_signal_block &) = delete;
  scoped_fatal_signal_block &operator=(const scoped_fatal_signal_block &) = delete;

private:
  sigset_t m_saved;
};

hashval_t hash_queued_name(const void *entry)
{
  return path_hash((const char *)entry);
}

int queued_name_eq(const void *entry, const void *key)
{
  return path_cmp((const char *)entry, (const char *)key) == 0;
}

void push_unless_queued(file_queue *queue, const char *name)
{
  if (!queue->names)
    queue->names = probe_table_create(31, hash_queued_name, queued_name_eq, nullptr);
  void **slot = probe_table_find_slot_with_hash(queue->names, name, path_hash(name), INSERT);
  if (*slot)
    return;
  temp_file_node *node = (temp_file_node *)alloc_or_die(sizeof *node);
  node->name = strdup_or_die(name);
  node->next = queue->head;
  *slot = node->name;
  queue->head = node;
}

void delete_queued_files(const temp_file_node *queue)
{
  for (const temp_file_node *node = queue; node; node = node->next)
    delete_if_plain_file(node->name);
}

void free_queue(file_queue *queue)
{
  temp_file_node *node;
  {
    scoped_fatal_signal_block block;
    node = queue->head;
    queue->head = nullptr;
    if (queue->names)
      probe_table_empty(queue->names);
  }
  while (node) {
    temp_file_node *next = node->next;
    free(node->name);
    free(node);
    node = next;
  }
}

// The process ids of the running children; the signal handler reads them.
struct child_list {
  pid_t *volatile pids;
  volatile int count;
  int room;
};

child_list running_children;

// Passes SIG on to every running child and waits for each to end.
void stop_running_children(int sig)
{
  int saved_errno = errno;
  for (int i = 0; i < running_children.count; i++)
    kill(running_children.pids[i], sig);
  for (int i = 0; i < running_children.count; i++)
    while (waitpid(running_children.pids[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  running_children.count = 0;
  errno = saved_errno;
}

}  // namespace

void record_running_child(pid_t pid)
{
  scoped_fatal_signal_block block;
  if (running_children.count == running_children.room) {
    running_children.room = running_children.room ? 2 * running_children.room : 4;
    running_children.pids = (pid_t *)realloc_or_die(running_children.pids,
                                                    (size_t)running_children.room * sizeof(pid_t));
  }
  running_children.pids[running_children.count] = pid;
  running_children.count = running_children.count + 1;
}

void forget_running_children()
{
  scoped_fatal_signal_block block;
  running_children.count = 0;
}

void queue_temp_file(const char *name, int delete_always, int delete_on_failure)
{
  scoped_fatal_signal_block block;
  if (delete_always)
    push_unless_queued(&temp_queue, name);
  if (delete_on_failure)
    push_unless_queued(&failure_queue, name);
}

void delete_if_plain_file(const char *path)
{
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return;
  if (unlink(path) != 0 && global_options().opt_v)
    error_at(0, "%s: %m", path);
}

void purge_temp_queue()
{
  delete_queued_files(temp_queue.head);
  free_queue(&temp_queue);
}

void purge_failure_queue()
{
  delete_queued_files(failure_queue.head);
}

void clear_failure_queue()
{
  free_queue(&failure_queue);
}

void on_fatal_signal(int sig)
{
  signal(sig, SIG_DFL);
  flush_held_stderr_from_signal();
  stop_running_children(sig);
  delete_queued_files(failure_queue.head);
  delete_queued_files(temp_queue.head);
  // The nodes are not freed here: free is no business of a signal handler,
  // and the process ends right after.
  temp_queue.head = nullptr;
  kill(getpid(), sig);
}

void compiler_driver::finish_run()
{
  if (errors_seen_p())
    purge_failure_queue();
  purge_temp_queue();
  if (dump_names().truncate_file && !errors_seen_p())
    (void)truncate(dump_names().truncate_file, 0);
  if (cmdline().help_requested) {
    flush_held_stderr();
    puts("\nFor bug reporting instructions, please see:");
    puts("<" VORQ_BUG_REPORT_URL ">");
  }
}
