// Running one command list of the spec interpreter: finding each program,
// the -wrapper words, the -v and -### echo, starting the pipeline, waiting
// for every child, the -time and -time= reports and the judging of each
// child's status.
#include "vorq/driver-exec.h"

#include "vorq/driver-cmdline.h"
#include "vorq/driver-temp.h"
#include "vorq/driver.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/pex.h"
#include "util/stderr-hold.h"
#include "vorq/crash-report.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-paths.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-interp.h"

#include <alloca.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

extern char **environ;

namespace {

struct command {
  const char *prog;   // the program as the spec wrote it
  const char **argv;  // inside command_args, ended by a null
  char *found;        // its path on the exec search list (owned), or null
};

// Replaces the first word of a command by its path when the exec search list
// has the program.
char *look_up_first_word(const char **word)
{
  char *found = find_program_in_prefixes(*word);
  if (found)
    *word = found;
  return found;
}

// Puts the -wrapper words in front of the command list. Returns the path of
// the wrapped program; *TEXT gets the copy that holds the words. The caller
// frees both once the list has run.
char *insert_wrapper_words(const char *wrapper, char **text_out)
{
  char *wrapped = look_up_first_word(&spec_state().command_args[0]);
  char *text = strdup_or_die(wrapper);
  *text_out = text;
  unsigned at = 0;
  char *word = text;
  for (;;) {
    char *comma = strchr(word, ',');
    spec_state().command_args.safe_insert(at++, word);
    if (!comma)
      break;
    *comma = '\0';
    while (comma[1] == ',')
      comma++;
    word = comma + 1;
  }
  return wrapped;
}

bool echoes_bare(const char *word)
{
  for (const unsigned char *p = (const unsigned char *)word; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
          *p == '_' || *p == '-' || *p == '.' || *p == '/'))
      return false;
  return true;
}

bool needs_quotes_in_time_file(const char *word)
{
  return strpbrk(word, "$\\\" \t\n\v\f\r") != nullptr;
}

void write_double_quoted(FILE *stream, const char *word)
{
  fputc('"', stream);
  for (const char *p = word; *p; p++) {
    if (*p == '"' || *p == '$' || *p == '\\')
      fputc('\\', stream);
    fputc(*p, stream);
  }
  fputc('"', stream);
}

// The echo is built in memory and handed over at once: standard error is
// unbuffered, and a long echo would otherwise cost one write per piece; the
// run holds it with the rest of its echo.
void echo_commands(const command *commands, int count)
{
  char *text = nullptr;
  size_t length = 0;
  FILE *echo = open_memstream(&text, &length);
  if (!echo) {
    flush_held_stderr();
    echo = stderr;
  }
  if (cmdline().help_requested)
    fputc('\n', echo);
  for (int i = 0; i < count; i++) {
    for (const char **word = commands[i].argv; *word; word++) {
      fputc(' ', echo);
      if (**word == '\0')
        fputs("\"\"", echo);
      else if (cmdline().echo_only && !echoes_bare(*word))
        write_double_quoted(echo, *word);
      else
        fputs(*word, echo);
    }
    fputs(i + 1 < count ? " |\n" : "\n", echo);
  }
  if (echo != stderr) {
    fclose(echo);
    if (text)
      hold_stderr_text(text, length);
    free(text);
  }
  fflush(stderr);
}

void report_child_times(const command &c, const pex_child_times &times)
{
  double user = (double)times.user_seconds + (double)times.user_microseconds / 1000000.0;
  double system = (double)times.system_seconds + (double)times.system_microseconds / 1000000.0;
  if (user + system == 0)
    return;
  if (cmdline().report_times)
    print_notice(stderr, "# %s %.2f %.2f\n", c.prog, user, system);
  if (FILE *out = cmdline().report_times_to_file) {
    fprintf(out, "%g %g %s", user, system, c.prog);
    for (const char **word = c.argv + 1; *word; word++) {
      fputc(' ', out);
      if (needs_quotes_in_time_file(*word))
        write_double_quoted(out, *word);
      else
        fputs(*word, out);
    }
    fputc('\n', out);
    // Each line goes out at once, so that a report that cannot be written
    // (a full disk) is said while the run goes on, not lost at exit.
    if (fflush(out) != 0 || ferror(out)) {
      warning_at(0, 0, "cannot write to time report file %qs: %m; no more times are written to it",
                 cmdline().report_times_file_name);
      fclose(out);
      cmdline().report_times_to_file = nullptr;
    }
  }
}

bool killed_fatally(int sig)
{
  return sig == SIGINT || sig == SIGQUIT || sig == SIGKILL || sig == SIGTERM;
}

bool qualifies_for_crash_report(int index, int status, const char *first_word)
{
  if (!global_options().flag_report_bug || index != 0 || status != 4)
    return false;
  const char *slash = strrchr(first_word, '/');
  return slash && strncmp(slash + 1, "vqc", 3) == 0;
}

// Judges one child's wait status: false when it failed. A child killed by
// any signal but SIGPIPE ends the run here.
bool judge_status(const command &c, int index, int status)
{
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGPIPE) {
      run_status().signal_failures++;
      return false;
    }
    // The run ends here, and the killed child may have left a partial
    // output that a build tool would take as up to date.
    purge_failure_queue();
    if (killed_fatally(sig))
      fatal_error(0, "%s signal terminated program %s", strsignal(sig), c.prog);
    internal_error_no_backtrace("%s signal terminated program %s", strsignal(sig), c.prog);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) > 0) {
    int code = WEXITSTATUS(status);
    if (qualifies_for_crash_report(index, code, c.argv[0]))
      reproduce_crash(c.argv);
    if (code > run_status().worst_child_status)
      run_status().worst_child_status = code;
    return false;
  }
  return true;
}

// The longest environment string that the host takes for no program, or null.
const char *environment_string_over_limit(size_t limit, size_t *length)
{
  const char *longest = nullptr;
  *length = 0;
  for (char **entry = environ; limit && *entry; entry++) {
    size_t n = strlen(*entry) + 1;
    if (n > limit && n > *length) {
      longest = *entry;
      *length = n;
    }
  }
  return longest;
}

[[noreturn]] void cannot_execute(const char *word, const char *step, int errnum)
{
  size_t limit = pex_host_string_limit(), length;
  const char *too_long = nullptr;
  if (errnum == E2BIG && (too_long = environment_string_over_limit(limit, &length))) {
    int name_length = (int)strcspn(too_long, "=");
    errno = errnum;
    fatal_error(0,
                "cannot execute %qs: %s: %m: the environment variable %<%.*s%> is %zu bytes "
                "long, over the system's limit of %zu bytes for one string",
                word, step, name_length, too_long, length, limit);
  }
  if (errnum != 0) {
    errno = errnum;
    fatal_error(0, "cannot execute %qs: %s: %m", word, step);
  }
  fatal_error(0, "cannot execute %qs: %s", word, step);
}

}  // namespace

int execute()
{
  VQ_ASSERT_IN(spec_state().spec_function_depth == 0, "execute");
  VQ_ASSERT_IN(!spec_state().command_args.is_empty(), "execute");

  const char *wrapper = global_options().opt_wrapper;
  char *wrapped = nullptr;
  char *wrapper_words = nullptr;
  if (wrapper)
    wrapped = insert_wrapper_words(wrapper, &wrapper_words);

  int count = 1;
  for (const char *word : spec_state().command_args)
    if (strcmp(word, "|") == 0)
      count++;
  spec_state().command_args.safe_push(nullptr);

  command *commands = (command *)alloca(count * sizeof(command));
  const char **words = spec_state().command_args.address();
  int n = 0;
  commands[n] = {words[0], &words[0], nullptr};
  if (!wrapper)
    commands[n].found = look_up_first_word(&words[0]);
  for (unsigned i = 0; words[i]; i++) {
    if (strcmp(words[i], "|") != 0)
      continue;
    words[i] = nullptr;
    n++;
    commands[n] = {words[i + 1], &words[i + 1], nullptr};
    commands[n].found = look_up_first_word(&words[i + 1]);
  }

  if (global_options().opt_v)
    echo_commands(commands, count);
  if (cmdline().echo_only) {
    run_status().command_runs++;
    for (int i = 0; i < count; i++)
      free(commands[i].found);
    free(wrapped);
    free(wrapper_words);
    return 0;
  }

  bool keep_times = cmdline().report_times || cmdline().report_times_to_file;
  // Held where the end of the process still sees it: a failure to start or
  // wait ends the driver at once, the pipeline unreleased.
  static pex_pipeline *pipeline;
  pipeline = pex_create(PEX_PIPES | (keep_times ? PEX_KEEP_TIMES : 0), diagnostic_program_name(),
                        spec_state().temp_base_name);
  for (int i = 0; i < count; i++) {
    int flags = (i + 1 == count ? PEX_IS_LAST : 0) | (commands[i].found ? 0 : PEX_PATH_SEARCH);
    int errnum = 0;
    const char *step = pex_run_program(pipeline, flags, commands[i].argv[0],
                                       (char *const *)commands[i].argv, nullptr, nullptr, &errnum);
    if (step)
      cannot_execute(commands[i].argv[0], step, errnum);
    record_running_child(pipeline->child_pids[pipeline->child_count - 1]);
    if (i > 0) {
      free(commands[i].found);
      commands[i].found = nullptr;
    }
  }
  run_status().command_runs++;

  int *statuses = (int *)alloca(count * sizeof(int));
  if (!pex_get_status(pipeline, count, statuses))
    fatal_error(0, "failed to get exit status: %m");
  forget_running_children();
  pex_child_times *times = nullptr;
  if (keep_times) {
    times = (pex_child_times *)alloca(count * sizeof(pex_child_times));
    if (!pex_get_run_times(pipeline, count, times))
      fatal_error(0, "failed to get process times: %m");
  }
  pex_release(pipeline);
  pipeline = nullptr;

  int result = 0;
  for (int i = 0; i < count; i++) {
    if (!judge_status(commands[i], i, statuses[i]))
      result = -1;
    if (times)
      report_child_times(commands[i], times[i]);
  }
  free(commands[0].found);
  free(wrapped);
  free(wrapper_words);
  return result;
}
