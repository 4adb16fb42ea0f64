// Stand-in for every program the drivers start (compilers proper, assembler,
// linker wrapper, lto-steer, objcopy), staged under each of their names so
// that tests can see exactly what a driver ran and make any of them fail.
//
//   STANDIN_LOG=<file>          append one record per run (see below)
//   STANDIN_EXIT_<NAME>=<n>     exit with status n after doing its work
//   STANDIN_SIGNAL_<NAME>=<n>   die of signal n after doing its work
//   STANDIN_DUMP_<NAME>=<text>  with -fcompare-debug-second, write TEXT as the
//                               final-insns dump instead of the usual one
//
// <NAME> is the program name upper-cased, every other character than a letter
// or digit becoming '_' (lto-steer -> LTO_STEER).
//
// A record is a sequence of lines, values escaped ('\' as "\\", newline as
// "\n"):
//   program <name>
//   arg <argv[i]>          one line for each word, argv[0] included
//   env <NAME>=<value>     the variables the drivers set, when set
//   end
//
// Inputs are the words that are not options nor the values of options that
// take a separate value; with none, or for "-", standard input is read to its
// end. The file named by "-o" ("-" for standard output) receives a few lines
// naming each input and its size. A word that cannot be read is noted as
// missing rather than fatal: the stand-in does not emulate the linker's own
// search for startup files and libraries. "-fdump-final-insns=FILE" gets a
// fixed dump, so the two compilations of -fcompare-debug agree unless the
// test asks otherwise.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Options whose value is the next word in the command lines the drivers build.
const char *const separate_value_options[] = {
  "-dumpbase", "-dumpbase-ext", "-dumpdir", "-iprefix", "-isysroot", "-imultilib", "-imultiarch",
  "-isystem", "-idirafter", "-iquote", "-include", "-imacros", "-MF", "-MT", "-MQ", "-plugin",
  "-dynamic-linker", "--debug-prefix-map", "-x",
};

bool takes_separate_value(const char *word)
{
  for (const char *option : separate_value_options)
    if (strcmp(word, option) == 0)
      return true;
  return false;
}

std::string escaped(const std::string &text)
{
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

bool write_all(int fd, const std::string &text)
{
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += (size_t)n;
  }
  return true;
}

// The record goes out in one write so that the programs of a pipeline, which
// run at the same time, do not interleave their lines.
void append_log(const char *name, int argc, char **argv)
{
  const char *log = getenv("STANDIN_LOG");
  if (!log || !*log)
    return;
  std::string record = "program " + escaped(name) + "\n";
  for (int i = 0; i < argc; i++)
    record += "arg " + escaped(argv[i]) + "\n";
  std::vector<std::string> vars;
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "KORRAL_", 7) == 0)
      vars.push_back(*e);
  std::sort(vars.begin(), vars.end());
  for (const char *fixed : {"COMPILER_PATH", "LIBRARY_PATH", "VORQ_EXEC_PREFIX", "MAKEFLAGS"})
    if (const char *value = getenv(fixed))
      vars.push_back(std::string(fixed) + "=" + value);
  for (const std::string &var : vars)
    record += "env " + escaped(var) + "\n";
  record += "end\n";
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, record)) {
    fprintf(stderr, "%s: cannot write log %s: %s\n", name, log, strerror(errno));
    exit(1);
  }
  close(fd);
}

// The number of bytes read from the descriptor, or -1.
long long drain(int fd)
{
  char buffer[8192];
  long long total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      return total;
    total += n;
  }
}

std::string describe_input(const std::string &word)
{
  long long size;
  if (word == "-") {
    size = drain(0);
  } else {
    int fd = open(word.c_str(), O_RDONLY | O_CLOEXEC);
    size = fd < 0 ? -1 : drain(fd);
    if (fd >= 0)
      close(fd);
  }
  if (size < 0)
    return "input " + escaped(word) + " missing\n";
  return "input " + escaped(word) + " " + std::to_string(size) + " bytes\n";
}

void write_output(const char *name, const char *output, const std::string &content)
{
  if (strcmp(output, "-") == 0) {
    if (!write_all(1, content)) {
      fprintf(stderr, "%s: cannot write standard output: %s\n", name, strerror(errno));
      exit(1);
    }
    return;
  }
  int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, content) || close(fd) != 0) {
    fprintf(stderr, "%s: cannot write %s: %s\n", name, output, strerror(errno));
    exit(1);
  }
}

// The value of STANDIN_<what>_<NAME>, or null.
const char *control(const char *what, const char *name)
{
  std::string var = std::string("STANDIN_") + what + "_";
  for (const char *p = name; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c >= 'a' && c <= 'z')
      var += (char)(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      var += (char)c;
    else
      var += '_';
  }
  const char *value = getenv(var.c_str());
  return value && *value ? value : nullptr;
}

[[noreturn]] void die_of_signal(const char *name, int sig)
{
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  fprintf(stderr, "%s: signal %d did not end the process\n", name, sig);
  _exit(125);
}

}  // namespace

int main(int argc, char **argv)
{
  const char *slash = strrchr(argv[0], '/');
  const char *name = slash ? slash + 1 : argv[0];
  append_log(name, argc, argv);

  const char *output = nullptr;
  const char *dump = nullptr;
  bool second_compilation = false;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (strncmp(word, "-fdump-final-insns=", 19) == 0) {
      dump = word + 19;
    } else if (strcmp(word, "-fcompare-debug-second") == 0) {
      second_compilation = true;
    } else if (strcmp(word, "-o") == 0) {
      if (i + 1 < argc)
        output = argv[++i];
    } else if (strcmp(word, "-") == 0 || word[0] != '-') {
      inputs.push_back(word);
    } else if (takes_separate_value(word)) {
      i++;
    }
  }
  if (inputs.empty())
    inputs.push_back("-");

  std::string content = std::string(name) + " output\n";
  for (const std::string &input : inputs)
    content += describe_input(input);
  if (output)
    write_output(name, output, content);
  if (dump && *dump) {
    const char *varied = second_compilation ? control("DUMP", name) : nullptr;
    write_output(name, dump, varied ? std::string(varied) : std::string("final insns\n"));
  }

  if (const char *sig = control("SIGNAL", name))
    die_of_signal(name, atoi(sig));
  if (const char *status = control("EXIT", name))
    return atoi(status);
  return 0;
}
