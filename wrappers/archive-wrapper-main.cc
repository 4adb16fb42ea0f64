// vorq-ar, vorq-ranlib and vorq-nm: one program built once per archive tool.
// Each finds the link-time-optimisation plug-in and the real tool, runs the
// tool with "--plugin" and the plug-in's path before the user's arguments,
// and passes the tool's exit status through.
//
// The build fixes the personality: VORQ_WRAPPER_TOOL (the tool's name) and
// VORQ_WRAPPER_DASH (1 when a first argument without '-' gets one, as the
// archiver's key letters may be written without it).
#include "util/alloc.h"
#include "util/argv.h"
#include "util/host-exe-path.h"
#include "util/pex.h"
#include "util/relative-prefix.h"
#include "util/temp-file.h"
#include "vorq-config.h"
#include "wrappers/pex-run-one.h"
#include "wrappers/tool-search.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(VORQ_WRAPPER_TOOL) || !defined(VORQ_WRAPPER_DASH)
#error "the build names the wrapped tool"
#endif

static const char *const PROGRAM_DIR = VORQ_INSTALL_PREFIX "/bin/";
static const char *const EXEC_PREFIX = VORQ_INSTALL_PREFIX "/lib/vorq" VORQ_MAJOR_VERSION "/vorq/";
static const char *const LIBEXEC_PREFIX =
    VORQ_INSTALL_PREFIX "/libexec/vorq" VORQ_MAJOR_VERSION "/vorq/";
static const char *const MACHINE_DIR = VORQ_TARGET_MACHINE "/" VORQ_VERSION "/";
static const char *const PLUGIN_NAME = "libvqlto_plugin.so";

static tool_search_path target_tools;
static tool_search_path path_tools;
static char *exec_prefix;
static char *libexec_prefix;

// What one run holds until it ends: the plug-in and tool found, the user's
// arguments when response files were expanded into a copy, the first
// argument with its added '-', the tool's argument vectors, and the response
// file handed to the tool.
static char *plugin_path;
static char *tool_path;
static char **expanded_argv;
static char *dashed_first;
static char **tool_argv;
static char **run_argv;
static char *volatile response_file;

static void remove_response_file(void)
{
  // Taken out of reach of the signal handler before it is freed.
  char *name = response_file;
  response_file = nullptr;
  if (name)
    unlink(name);
  free(name);
}

// A signal that ends the wrapper while the tool runs removes the response
// file first, then ends the wrapper by the same signal.
static void on_fatal_signal(int sig)
{
  if (response_file)
    unlink(response_file);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void remove_response_file_on_signals(void)
{
  static const int signals[] = {SIGINT, SIGHUP, SIGTERM};
  for (int sig : signals)
    if (signal(sig, SIG_IGN) != SIG_IGN)
      signal(sig, on_fatal_signal);
}

// Every end of the program goes through here (and exhausted memory through
// the exit hook), so the response file never outlives the run.
[[noreturn]] static void finish(int status)
{
  remove_response_file();
  // A failure while the response file is written ends the run before the
  // vector that names it exists.
  if (run_argv && run_argv != tool_argv) {
    free(run_argv[1]);
    free(run_argv);
  }
  free(tool_argv);
  free(dashed_first);
  argv_free(expanded_argv);
  free(plugin_path);
  free(tool_path);
  free(exec_prefix);
  free(libexec_prefix);
  exit(status);
}

// The install tree is found from where this program's file really is. The
// path it was invoked by may be anything, and VORQ_EXEC_PREFIX (exported by
// the drivers) names their exec prefix, not the folder the wrappers live in.
static void find_install_prefixes(const char *argv0)
{
  char *self = host_exe_path();
  const char *program = self ? self : argv0;
  exec_prefix = derive_relative_prefix(program, PROGRAM_DIR, EXEC_PREFIX);
  if (!exec_prefix)
    exec_prefix = strdup_or_die(EXEC_PREFIX);
  libexec_prefix = derive_relative_prefix(program, PROGRAM_DIR, LIBEXEC_PREFIX);
  if (!libexec_prefix)
    libexec_prefix = strdup_or_die(LIBEXEC_PREFIX);
  free(self);
}

static void remove_argument(int &argc, char **argv, int index)
{
  memmove(&argv[index], &argv[index + 1], (argc - index) * sizeof(char *));
  argc--;
}

// An optional first "-B" with a directory (joined or as the next argument)
// is the wrappers' own; any later "-B" belongs to the tool (nm has one).
static void take_prefix_option(int &argc, char **argv)
{
  if (argc < 2 || strncmp(argv[1], "-B", 2) != 0)
    return;
  const char *dir = argv[1] + 2;
  remove_argument(argc, argv, 1);
  if (!*dir) {
    if (argc < 2) {
      fprintf(stderr, "Usage: vorq-%s [-B prefix] %s arguments ...\n", VORQ_WRAPPER_TOOL,
              VORQ_WRAPPER_TOOL);
      finish(1);
    }
    dir = argv[1];
    remove_argument(argc, argv, 1);
  }
  const char *slash = *dir && dir[strlen(dir) - 1] != '/' ? "/" : "";
  char *prefix = concat_strings(dir, slash, nullptr);
  prepend_tool_prefix(path_tools, prefix);
  prepend_tool_prefix(target_tools, prefix);
  free(prefix);
}

// Hands the tool its whole command line in a response file of our own, since
// the user's arguments came (in part) from response files.
static char **write_response_file(char **tool_argv)
{
  FILE *file = fopen(response_file, "w");
  if (!file) {
    fprintf(stderr, "Cannot open temporary file %s\n", response_file);
    finish(1);
  }
  if (argv_write(tool_argv + 1, file) != 0) {
    fclose(file);
    fprintf(stderr, "Cannot write to temporary file %s\n", response_file);
    finish(1);
  }
  if (fclose(file) != 0) {
    fprintf(stderr, "Cannot close temporary file %s\n", response_file);
    finish(1);
  }
  char **run_argv = (char **)alloc_or_die(3 * sizeof(char *));
  run_argv[0] = tool_argv[0];
  run_argv[1] = concat_strings("@", response_file, nullptr);
  run_argv[2] = nullptr;
  return run_argv;
}

static int status_of_tool(const char *tool, int status)
{
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    fprintf(stderr, "%s terminated with signal %d [%s]%s\n", tool, WTERMSIG(status),
            strsignal(WTERMSIG(status)), WCOREDUMP(status) ? ", core dumped" : "");
  return 1;
}

int main(int argc, char **argv)
{
  const char *invoked_as = argv[0];
  exit_cleanup_hook = remove_response_file;
  find_install_prefixes(invoked_as);

  char *tool_dir = concat_strings(exec_prefix, MACHINE_DIR, "../../../../../",
                                  VORQ_TARGET_MACHINE, "/bin", nullptr);
  split_into_tool_prefixes(tool_dir, target_tools);
  free(tool_dir);
  char *libexec_dir = concat_strings(libexec_prefix, MACHINE_DIR, nullptr);
  split_into_tool_prefixes(libexec_dir, target_tools);
  free(libexec_dir);
  tool_prefixes_from_env("PATH", path_tools);

  take_prefix_option(argc, argv);

  plugin_path = find_file_on_tool_path(target_tools, PLUGIN_NAME, R_OK);
  if (!plugin_path) {
    fprintf(stderr, "%s: Cannot find plugin '%s'\n", invoked_as, PLUGIN_NAME);
    finish(1);
  }
  tool_path = find_file_on_tool_path(target_tools, VORQ_WRAPPER_TOOL, X_OK);
  if (!tool_path)
    tool_path = find_file_on_tool_path(path_tools, VORQ_WRAPPER_TOOL, X_OK);
  if (!tool_path) {
    fprintf(stderr, "%s: Cannot find binary '%s'\n", invoked_as, VORQ_WRAPPER_TOOL);
    finish(1);
  }

  char **user_argv = argv;
  argv_expand_response_files(&argc, &user_argv);
  if (user_argv != argv) {
    expanded_argv = user_argv;
    response_file = create_temp_file("");
    remove_response_file_on_signals();
  }
  if (VORQ_WRAPPER_DASH && argc > 1 && user_argv[1][0] != '-')
    dashed_first = concat_strings("-", user_argv[1], nullptr);

  tool_argv = (char **)alloc_or_die((argc + 3) * sizeof(char *));
  tool_argv[0] = tool_path;
  tool_argv[1] = (char *)"--plugin";
  tool_argv[2] = plugin_path;
  for (int i = 1; i <= argc; i++)
    tool_argv[i + 2] = i == 1 && dashed_first ? dashed_first : user_argv[i];

  run_argv = response_file ? write_response_file(tool_argv) : tool_argv;
  char *program_name = concat_strings("vorq-", tool_path, nullptr);
  int status = 0, errnum = 0;
  const char *errmsg = pex_run_one(PEX_IS_LAST | PEX_PATH_SEARCH, tool_path, run_argv,
                                   program_name, nullptr, nullptr, &status, &errnum);
  free(program_name);
  if (errmsg) {
    fprintf(stderr, "Error running %s: %s\n", tool_path, errmsg);
    finish(1);
  }
  finish(status_of_tool(tool_path, status));
}
