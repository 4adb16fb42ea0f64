#include "util/argv.h"

#include "util/alloc.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

static bool is_blank(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Inside double quotes a backslash escapes only these.
static bool escapable_in_double_quotes(char c)
{
  return c && strchr("$`\"\\\n", c);
}

// Reads one word starting at `p` into `word` (or, when it is null, only
// measures it); returns where reading stopped and stores the word's length.
static const char *read_word(const char *p, char *word, size_t *length)
{
  bool single_quoted = false, double_quoted = false, escaped = false;
  size_t len = 0;
  auto put = [&](char c) {
    if (word)
      word[len] = c;
    len++;
  };
  for (; *p; p++)
    {
      char c = *p;
      if (escaped)
        {
          escaped = false;
          if (c != '\n')
            put(c);
        }
      else if (single_quoted)
        {
          if (c == '\'')
            single_quoted = false;
          else
            put(c);
        }
      else if (c == '\\' && (!double_quoted || escapable_in_double_quotes(p[1])))
        escaped = true;
      else if (double_quoted)
        {
          if (c == '"')
            double_quoted = false;
          else
            put(c);
        }
      else if (is_blank(c))
        break;
      else if (c == '\'')
        single_quoted = true;
      else if (c == '"')
        double_quoted = true;
      else
        put(c);
    }
  *length = len;
  return p;
}

char **argv_build(const char *text)
{
  if (!text)
    return nullptr;
  size_t room = 8, count = 0;
  char **argv = (char **)alloc_or_die(room * sizeof(char *));
  const char *p = text;
  for (;;)
    {
      while (is_blank(*p))
        p++;
      if (!*p)
        break;
      // Measured first, then read into its own block: a word of any size
      // costs its own length once, with no scratch copy of the whole text.
      size_t len;
      read_word(p, nullptr, &len);
      char *word = (char *)alloc_or_die(len + 1);
      p = read_word(p, word, &len);
      word[len] = '\0';
      if (count + 2 > room)
        {
          room *= 2;
          argv = (char **)realloc_or_die(argv, room * sizeof(char *));
        }
      argv[count++] = word;
    }
  argv[count] = nullptr;
  return argv;
}

static bool write_arg(const char *arg, FILE *stream)
{
  if (!*arg && fputs("\"\"", stream) == EOF)
    return false;
  for (const char *p = arg; *p; p++)
    {
      int ok;
      // A backslash before a newline would join lines when read back, so a
      // newline is written inside single quotes instead.
      if (*p == '\n')
        ok = fputs("'\n'", stream) != EOF;
      else if (is_blank(*p) || *p == '\'' || *p == '"' || *p == '\\')
        ok = fputc('\\', stream) != EOF && fputc(*p, stream) != EOF;
      else
        ok = fputc(*p, stream) != EOF;
      if (!ok)
        return false;
    }
  return fputc('\n', stream) != EOF;
}

int argv_write(const char *const *argv, FILE *stream)
{
  if (!stream)
    return 1;
  for (; argv && *argv; argv++)
    if (!write_arg(*argv, stream))
      return 1;
  return ferror(stream) ? 1 : 0;
}

int argv_count(const char *const *argv)
{
  int count = 0;
  while (argv && argv[count])
    count++;
  return count;
}

char **argv_dup(const char *const *argv)
{
  if (!argv)
    return nullptr;
  int count = argv_count(argv);
  char **copy = (char **)alloc_or_die((count + 1) * sizeof(char *));
  for (int i = 0; i < count; i++)
    copy[i] = strdup_or_die(argv[i]);
  copy[count] = nullptr;
  return copy;
}

void argv_free(char **argv)
{
  if (!argv)
    return;
  for (char **p = argv; *p; p++)
    free(*p);
  free(argv);
}

[[noreturn]] static void response_file_fatal(const char *program, const char *what)
{
  fprintf(stderr, "%s: error: %s\n", program, what);
  exit_with_cleanup(1);
}

// The whole text of a response file, or null when it cannot be read (the
// argument then stays as it is).
static char *read_response_file(const char *name, const char *program)
{
  struct stat st;
  if (stat(name, &st) != 0)
    return nullptr;
  if (S_ISDIR(st.st_mode))
    response_file_fatal(program, "@-file refers to a directory");
  FILE *file = fopen(name, "r");
  if (!file)
    return nullptr;
  char *text = nullptr;
  long size;
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0)
    {
      text = (char *)alloc_or_die((size_t)size + 1);
      size_t got = fread(text, 1, (size_t)size, file);
      if (ferror(file))
        {
          free(text);
          text = nullptr;
        }
      else
        text[got] = '\0';
    }
  fclose(file);
  return text;
}

void argv_expand_response_files(int *argcp, char ***argvp)
{
  int argc = *argcp;
  char **argv = *argvp;
  bool copied = false;
  int budget = 2000;
  for (int i = 1; i < argc;)
    {
      if (argv[i][0] != '@')
        {
          i++;
          continue;
        }
      if (--budget == 0)
        response_file_fatal(argv[0], "too many @-files encountered");
      char *text = read_response_file(argv[i] + 1, argv[0]);
      if (!text)
        {
          i++;
          continue;
        }
      char **words = argv_build(text);
      free(text);
      if (!copied)
        {
          argv = argv_dup(argv);
          copied = true;
        }
      int added = argv_count(words);
      // The vector holds argc entries and the terminator; it must grow when
      // the file has more than one word.
      if (added > 1)
        argv = (char **)realloc_or_die(argv, (argc + added) * sizeof(char *));
      free(argv[i]);
      memmove(&argv[i + added], &argv[i + 1], (argc - i) * sizeof(char *));
      memcpy(&argv[i], words, added * sizeof(char *));
      free(words);
      argc += added - 1;
    }
  *argcp = argc;
  *argvp = argv;
}
