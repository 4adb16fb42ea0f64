// The informational answers of the driver: the -print- requests, the usage
// text of --help, the version text and the configuration banner of -v.
#include "vorq/driver-cmdline.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/driver-paths.h"
#include "vorq/driver.h"
#include "vorq/multilib.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"
#include "vorq/spec-list.h"
#include "vorq-config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Prints the target, configure line, thread model and compression list to STREAM, then one version
// line whose form depends on whether the version spec agrees with the driver's own version.
void print_build_banner(FILE *stream)
{
  print_notice(stream, "Target: %s\n", VORQ_TARGET_MACHINE);
  print_notice(stream, "Configured with: %s\n", VORQ_CONFIGURE_LINE);
  print_notice(stream, "Thread model: %s\n", "posix");
  print_notice(stream, "Supported LTO compression algorithms: zlib");
  print_notice(stream, "\n");
  // The spec agrees only when it equals the first blank-delimited word of VORQ_VERSION_STRING
  // exactly: for a version string "1.2 extra", a spec "1.2" gives the short "vorq version" line,
  // while "1.20" or "1.2 extra" gives the "driver version ... executing" form that names both.
  const char *version_spec = spec_list().builtin_text[SPEC_VERSION];
  size_t first_word = strcspn(VORQ_VERSION_STRING, " ");
  if (strlen(version_spec) == first_word &&
      strncmp(version_spec, VORQ_VERSION_STRING, first_word) == 0)
    print_notice(stream, "vorq version %s %s\n", VORQ_VERSION_STRING, VORQ_PKGVERSION);
  else
    print_notice(stream, "vorq driver version %s %sexecuting vorq version %s\n",
                 VORQ_VERSION_STRING, VORQ_PKGVERSION, version_spec);
}

// One row of the --help table; rows print in the order of usage_lines.
struct usage_line {
  const char *option;       // null: DESCRIPTION is a whole line of its own
  const char *description;  // continuation lines separated by '\n'
};

// Shown only without -v, where the help of the sub-processes is not asked for.
static const char *const sub_process_hint =
    "  (Use '-v --help' to display command line options of sub-processes).\n";

// Rows with a null option are shown only when -v is absent (see print_usage); every row with an
// option always prints.
static const usage_line usage_lines[] = {
    {"-pass-exit-codes", "Exit with highest error code from a phase."},
    {"--help", "Display this information."},
    {"--target-help",
     "Display target specific command line options (including assembler and linker options)."},
    {"--help={common|optimizers|params|target|warnings|[^]{joined|separate|undocumented}}[,...].",
     "\nDisplay specific types of command line options."},
    {nullptr, sub_process_hint},
    {"--version", "Display compiler version information."},
    {"-dumpspecs", "Display all of the built in spec strings."},
    {"-dumpversion", "Display the version of the compiler."},
    {"-dumpmachine", "Display the compiler's target processor."},
    {"-foffload=<targets>", "Specify offloading targets."},
    {"-print-search-dirs", "Display the directories in the compiler's search path."},
    {"-print-libvorq-file-name", "Display the name of the compiler's companion library."},
    {"-print-file-name=<lib>", "Display the full path to library <lib>."},
    {"-print-prog-name=<prog>", "Display the full path to compiler component <prog>."},
    {"-print-multiarch",
     "Display the target's normalized XEL triplet, used as\na component in the library path."},
    {"-print-multi-directory", "Display the root directory for versions of libvorq."},
    {"-print-multi-lib",
     "Display the mapping between command line options and\nmultiple library search directories."},
    {"-print-multi-os-directory", "Display the relative path to OS libraries."},
    {"-print-sysroot", "Display the target libraries directory."},
    {"-print-sysroot-headers-suffix", "Display the sysroot suffix used to find headers."},
    {"-Wa,<options>", "Pass comma-separated <options> on to the assembler."},
    {"-Wp,<options>", "Pass comma-separated <options> on to the preprocessor."},
    {"-Wl,<options>", "Pass comma-separated <options> on to the linker."},
    {"-Xassembler <arg>", "Pass <arg> on to the assembler."},
    {"-Xpreprocessor <arg>", "Pass <arg> on to the preprocessor."},
    {"-Xlinker <arg>", "Pass <arg> on to the linker."},
    {"-save-temps", "Do not delete intermediate files."},
    {"-save-temps=<arg>", "Do not delete intermediate files."},
    {"-no-canonical-prefixes",
     "Do not canonicalize paths when building relative\nprefixes to other vorq components."},
    {"-pipe", "Use pipes rather than intermediate files."},
    {"-time", "Time the execution of each subprocess."},
    {"-specs=<file>", "Override built-in specs with the contents of <file>."},
    {"-std=<standard>", "Assume that the input sources are for <standard>."},
    {"--sysroot=<directory>", "Use <directory> as the root directory for headers\nand libraries."},
    {"-B <directory>", "Add <directory> to the compiler's search paths."},
    {"-v", "Display the programs invoked by the compiler."},
    {"-###", "Like -v but options quoted and commands not executed."},
    {"-E", "Preprocess only; do not compile, assemble or link."},
    {"-S", "Compile only; do not assemble or link."},
    {"-c", "Compile and assemble, but do not link."},
    {"-o <file>", "Place the output into <file>."},
    {"-pie", "Create a dynamically linked position independent\nexecutable."},
    {"-shared", "Create a shared library."},
    {"-x <language>",
     "Specify the language of the following input files.\nPermissible languages include: c c++ "
     "assembler none\n'none' means revert to the default behavior of\nguessing the language based "
     "on the file's extension."},
};

// Descriptions start in this column; continuation lines are indented to it.
static const int description_column = 27;

static void print_usage_line(const usage_line &line)
{
  // A row without an option is written exactly as stored, with no newline added, so its text must
  // carry its own.
  if (!line.option) {
    fputs(line.description, stdout);
    return;
  }
  // printf's count includes the two leading blanks, so "  -pipe" gives width 7 and 20 blanks of
  // padding start the description at column 27; an option 25 characters or longer gets a single
  // blank instead.
  int width = printf("  %s", line.option);
  // A description that starts on the next line leaves nothing after the option.
  if (line.description[0] != '\n')
    printf("%*s", width < description_column ? description_column - width : 1, "");
  // Every '\n' in the description is followed by 27 blanks, so continuation lines line up under
  // the first; a description that begins with '\n' therefore starts wholly on the next line,
  // indented.
  for (const char *p = line.description; *p; p++) {
    putchar(*p);
    if (*p == '\n')
      printf("%*s", description_column, "");
  }
  putchar('\n');
}

static void print_usage()
{
  printf("Usage: %s [options] file...\n", diagnostic_program_name());
  printf("Options:\n");
  for (const usage_line &line : usage_lines)
    if (line.option || !global_options().opt_v)
      print_usage_line(line);
  printf("\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
         " passed on to the various sub-processes invoked by %s.  In order to pass\n"
         " other options on to these processes the -W<letter> options must be used.\n",
         diagnostic_program_name());
}

// The exec prefix from the command line, when set, replaces both the configured prefix and the
// machine suffix on the install line.
static void print_search_dirs()
{
  if (cmdline().driver_exec_prefix)
    printf("install: %s%s\n", cmdline().driver_exec_prefix, "");
  else
    printf("install: %s%s\n", standard_exec_prefix, machine_suffix);
  // Joined with an empty variable name, so the result is the bare list printed after its label;
  // each returned text is owned here and freed at once.
  char *programs = join_search_list(&search_paths().exec_prefixes, "", false, false);
  printf("programs: %s\n", programs);
  free(programs);
  char *libraries = join_search_list(&search_paths().startfile_prefixes, "", false, true);
  printf("libraries: %s\n", libraries);
  free(libraries);
}

static void print_file_name(const char *name)
{
  // A name that is not found is echoed back unchanged, so the answer is always exactly one line.
  char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, name, R_OK, true);
  printf("%s\n", found ? found : name);
  free(found);
}

static void print_prog_name(const char *name)
{
  char *renamed = nullptr;
  // With a -fuse-ld= choice, "ld" means the suffixed linker: first the installed bin/ld<suffix> if
  // it is executable, else "ld<suffix>" on the exec search list; for -fuse-ld=mold that is
  // bin/ld.mold, then ld.mold.
  if (cmdline().linker_name_suffix && strcmp(name, "ld") == 0) {
    char *fixed =
        concat_strings(VORQ_INSTALL_PREFIX "/bin/ld", cmdline().linker_name_suffix, nullptr);
    if (access(fixed, X_OK) == 0) {
      printf("%s\n", fixed);
      free(fixed);
      return;
    }
    free(fixed);
    name = renamed = concat_strings("ld", cmdline().linker_name_suffix, nullptr);
  }
  // NAME may point at RENAMED here, so RENAMED is freed only after the answer is printed.
  char *found = find_program_in_prefixes(name);
  printf("%s\n", found ? found : name);
  free(found);
  free(renamed);
}

static void print_sysroot_headers_suffix()
{
  // Fatal when the spec is empty; otherwise prints the suffix, or an empty line when none is set.
  if (!*spec_list().builtin_text[SPEC_SYSROOT_HDRS_SUFFIX_SPEC])
    fatal_error(0, "not configured with sysroot headers suffix");
  printf("%s\n", search_paths().target_sysroot_hdrs_suffix
                     ? search_paths().target_sysroot_hdrs_suffix
                     : "");
}

// The -print- requests in the order they are answered; the first present wins.
static bool answer_print_request()
{
  const char *file_name = global_options().opt_print_file_name_;
  const char *prog_name = global_options().opt_print_prog_name_;
  if (info_requests().print_search_dirs)
    print_search_dirs();
  else if (file_name)
    print_file_name(file_name);
  else if (prog_name)
    print_prog_name(prog_name);
  else if (info_requests().print_multi_lib)
    print_multilib_info(stdout);
  else if (info_requests().print_multi_directory)
    printf("%s\n", search_paths().multilib_dir ? search_paths().multilib_dir : ".");
  else if (info_requests().print_multiarch)
    printf("%s\n", search_paths().multiarch_dir ? search_paths().multiarch_dir : "");
  else if (info_requests().print_sysroot) {
    // Without a system root nothing is printed, yet the request still counts as answered and the
    // run ends.
    if (search_paths().target_system_root)
      printf("%s%s\n", search_paths().target_system_root,
             search_paths().target_sysroot_suffix ? search_paths().target_sysroot_suffix : "");
  } else if (info_requests().print_multi_os_directory)
    printf("%s\n", search_paths().multilib_os_dir ? search_paths().multilib_os_dir : ".");
  else if (info_requests().print_sysroot_headers_suffix)
    print_sysroot_headers_suffix();
  else
    return false;
  return true;
}

// Returns 0 when the run should stop after what was printed, and 1 when it should go on to
// compile; for example --help alone prints the usage and bug-report lines and gives 0, while -v
// --help prints the usage and continues so that later output can follow.
int compiler_driver::print_requested_info()
{
  if (answer_print_request())
    return 0;
  bool verbose = global_options().opt_v != 0;
  if (cmdline().help_requested) {
    print_usage();
    if (!verbose) {
      printf("\nFor bug reporting instructions, please see:\n");
      printf("<%s>.\n", VORQ_BUG_REPORT_URL);
      return 0;
    }
    // The blank line and flush come before anything else is written, so the driver's own text
    // reaches standard output ahead of output from the children it runs.
    putchar('\n');
    flush_standard_output();
  }
  if (cmdline().version_requested) {
    printf("%s %s%s\n", diagnostic_program_name(), VORQ_PKGVERSION, VORQ_VERSION_STRING);
    printf("%s\n", VORQ_COPYRIGHT_LINE);
    printf("This program is free software; it may be copied and changed under its licence.\n");
    printf("It comes without any warranty, to the extent permitted by law.\n\n");
    if (!verbose)
      return 0;
    putchar('\n');
    flush_standard_output();
  }
  if (verbose) {
    print_build_banner(stderr);
    // With -v and no input files the banner is the whole answer; with inputs the run continues,
    // and execute echoes each command.
    if (cmdline().n_infiles() == 0)
      return 0;
  }
  return 1;
}
