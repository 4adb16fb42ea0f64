// Fuzz target of the preprocessor library, driven through its test client's
// own code. The first byte of an input chooses the output and the language,
// the second a few more of the client's options; the rest is the main file.
// That file lies in a private folder made once, beside a few fixed headers
// it may include or embed. The library may open nothing outside the folder
// (its opens go through __wrap_open below), the source date and the files'
// times are fixed, and the work of one input is bounded, so that a run
// depends on its inputs alone.
#include "pp-client-core.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string folder;
FILE *discard;
pp_output *current;

// Seconds since 1970 for __DATE__, __TIME__ and __TIMESTAMP__.
const char SOURCE_DATE[] = "1700000000";
const time_t FILE_TIME = 1700000000;

// Tokens or lines one input may print: expansion that grows with every
// step stops there.
const size_t BUDGET = 20000;

struct fixed_file {
  const char *name;
  const char *text;
};

const fixed_file fixed_files[] = {
    {"a.h", "#pragma once\n#define A 1\nint a;\n"},
    {"g.h", "#ifndef G_H\n#define G_H\n#define G(x) (x + A)\n#endif\n"},
    {"n.h", "#include_next <n.h>\n#define N 1\n"},
    {"inc/n.h", "#define N2 2\n"},
    {"inc/s.h", "#pragma system_header\n#define S(...) __VA_ARGS__\n"},
    {"r.h", "#include \"r.h\"\n"},
    {"u.h", "#if 1\n#define U\n"},
    {"e.bin", "\x01\x02\x03\xff"},
};

void write_file(const std::string &path, const void *bytes, size_t size)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes, 1, size, f) != size) {
    perror(path.c_str());
    abort();
  }
  // A file's time shows in __TIMESTAMP__.
  timespec times[2] = {{FILE_TIME, 0}, {FILE_TIME, 0}};
  futimens(fileno(f), times);
  fclose(f);
}

int remove_entry(const char *path, const struct stat *, int, FTW *)
{
  return remove(path);
}

void remove_folder()
{
  nftw(folder.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// Whether the library may open `path`: a place in the folder, reached
// without going up.
bool in_folder(const char *path)
{
  size_t n = folder.size();
  size_t len = strlen(path);
  return strncmp(path, folder.c_str(), n) == 0 && path[n] == '/' && !strstr(path, "/../") &&
         !(len >= 3 && strcmp(path + len - 3, "/..") == 0);
}

bool fuzz_report(preproc_reader *, preproc_diag_level level, unsigned, rich_location *richloc,
                 const char *format, va_list *args)
{
  std::string line = format_report("pp-fuzz", level, richloc, format, args);
  if (level == LVL_ICE) {
    fprintf(stderr, "%s\n", line.c_str());
    abort();
  }
  // The client ends at a fatal report; the target reads no further.
  if (level == LVL_FATAL)
    current->stopped = true;
  return true;
}

bool is_name_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names in `text`, in order.
std::vector<std::string> names_in(const std::string &text)
{
  std::vector<std::string> names;
  for (size_t i = 0; i < text.size();) {
    if (!is_name_char(text[i])) {
      i++;
      continue;
    }
    size_t start = i;
    while (i < text.size() && is_name_char(text[i]))
      i++;
    names.push_back(text.substr(start, i - start));
  }
  return names;
}

// Traditional mode lets a function-like macro expand inside itself twenty
// times over, so one whose replacement invokes such macros twice makes 2^20
// expansions, and three times 3^20 (tests/fuzz/findings/trad-exponential.c).
// That is as designed; such inputs are not read in that mode. A rough look
// at the #define lines finds them.
bool multiplies_in_traditional_mode(const std::string &text)
{
  std::vector<std::pair<std::string, std::string>> macros;  // name, replacement
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] != '#')
      continue;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line.compare(p, 6, "define") != 0)
      continue;
    p = line.find_first_not_of(" \t", p + 6);
    size_t name_end = p;
    while (name_end < line.size() && is_name_char(line[name_end]))
      name_end++;
    if (p == std::string::npos || name_end == p || name_end == line.size() || line[name_end] != '(')
      continue;
    size_t close = line.find(')', name_end);
    if (close == std::string::npos)
      continue;
    macros.push_back({line.substr(p, name_end - p), line.substr(close + 1)});
  }
  for (const auto &m : macros) {
    unsigned calls = 0;
    for (const std::string &name : names_in(m.second))
      for (const auto &other : macros)
        if (name == other.first) {
          calls++;
          break;
        }
    if (calls >= 2)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int __real_open(const char *path, int flags, ...);

extern "C" int __wrap_open(const char *path, int flags, ...)
{
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (!in_folder(path)) {
    errno = ENOENT;
    return -1;
  }
  return __real_open(path, flags, mode);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("TZ", "UTC", 1);
  tzset();
  // A folder below the current one, named the same in every run, so that
  // the paths the library sees (and spells in __FILE__, for one) do not
  // vary; fuzzing processes that share the current folder get folders of
  // their own.
  folder = "pp-fuzz-files";
  if (mkdir(folder.c_str(), 0777) != 0) {
    std::string pattern = folder + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      perror("mkdtemp");
      abort();
    }
    folder = pattern;
  }
  atexit(remove_folder);
  mkdir((folder + "/inc").c_str(), 0777);
  for (const fixed_file &f : fixed_files)
    write_file(folder + "/" + f.name, f.text, strlen(f.text));
  discard = fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  if (size < 2)
    return 0;
  unsigned mode = bytes[0], flags = bytes[1];
  std::string text(reinterpret_cast<const char *>(bytes + 2), size - 2);
  bool traditional = mode & 0x08;
  if (traditional && multiplies_in_traditional_mode(text))
    return -1;
  std::string main_file = folder + "/m.c";
  write_file(main_file, text.data(), text.size());

  static const char *const outputs[8] = {nullptr,  nullptr,   nullptr, "--tokens",
                                         "--pass", "--lines", "-dM",   nullptr};
  bool mode_is_pass = (mode & 7) == 4;
  static const char *const languages[4] = {"-std=xel17", "-std=c23", "-std=c++20", "-std=asm"};
  std::vector<std::string> args = {"pp-fuzz", languages[(mode >> 4) & 3]};
  if (outputs[mode & 7])
    args.push_back(outputs[mode & 7]);
  // The pass is made for a reader in directives-only mode; without it, in
  // preprocessed input, a '#' line that is no directive there is put back
  // for the token reader, which the pass never calls.
  if (mode_is_pass)
    args.push_back("-fdirectives-only");
  if (traditional)
    args.push_back("-traditional");
  if (mode & 0x40)
    args.push_back("-fset=module_control_lines=1");
  if (mode & 0x80)
    args.push_back("-C");
  static const char *const options[8][2] = {
      // Few macro locations: expansion soon goes on untracked.
      {"-trigraphs", "--macro-locations=64"},
      {"-pedantic", nullptr},
      {"-fpreprocessed", nullptr},
      {"-fdirectives-only", nullptr},
      {"-fset=warn_invalid_utf8=1", "-fset=warn_bidi=2"},
      {"-MD", "-MP"},
      {"-fset=warn_traditional=1", "-fset=warn_endif_labels=1"},
      {"-DX=1", "-UA"},
  };
  for (unsigned bit = 0; bit < 8; bit++)
    if (flags & (1u << bit))
      for (const char *o : options[bit])
        if (o)
          args.push_back(o);
  args.push_back("-I");
  args.push_back(folder + "/inc");
  args.push_back(std::string("--source-date-epoch=") + SOURCE_DATE);
  args.push_back(main_file);

  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pp_output out;
  out.stream = discard;
  out.budget = BUDGET;
  current = &out;
  run_client((int)args.size(), argv.data(), out, fuzz_report);
  current = nullptr;
  return 0;
}
