// The quoted option lists a driver hands its children, and the jobserver
// client: whether MAKEFLAGS announces a token server this process can reach.
#include "vorq/jobserver.h"

#include "util/alloc.h"
#include "util/system.h"
#include "vorq/diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Each single quote becomes '\'' so it can sit inside a single-quoted word; for example it's
// becomes it'\''s.
static void append_escaped(obstack *out, const char *text)
{
  for (const char *p = text; *p; p++) {
    if (*p == '\'')
      obstack_append(out, "'\\''", 4);
    else
      obstack_append_byte(out, *p);
  }
}

void append_quoted_word(obstack *out, const char *word, const char *prefix)
{
  obstack_append_byte(out, '\'');
  append_escaped(out, prefix);
  append_escaped(out, word);
  obstack_append_byte(out, '\'');
}

// Bytes outside quotes are skipped. Each word is copied into the private copy in place, with '\''
// turned back into one quote and a NUL at the closing quote. Every written byte consumes at least
// one read byte, so writes stay within the copy. For example, 'a' 'b'\''c' gives a and b'c, count
// 2. The copy is freed here only when there are no words; otherwise the first pointer is its start
// and the caller frees it.
void parse_exported_switch_options(const char *list, obstack *pointers, int *count)
{
  char *copy = strdup_or_die(list);
  char *write = copy;
  const char *p = list;
  int words = 0;
  while (*p) {
    if (*p++ != '\'')
      continue;
    obstack_append_ptr(pointers, write);
    words++;
    for (;;) {
      if (*p == '\0')
        fatal_error(current_input_location, "malformed %<KORRAL_VORQ_OPTIONS%>");
      if (strncmp(p, "'\\''", 4) == 0) {
        *write++ = '\'';
        p += 4;
      } else if (*p == '\'') {
        *write++ = '\0';
        p++;
        break;
      } else {
        *write++ = *p++;
      }
    }
  }
  // The terminating null pointer is not counted in *count.
  obstack_append_ptr(pointers, nullptr);
  *count = words;
  if (words == 0)
    free(copy);
}

// Each word becomes its own quoted -Xassembler option. word[0] is the start of the parse's private
// copy, so freeing it releases every word.
void prepend_assembler_words(const char *list, obstack *text)
{
  obstack words;
  obstack_start(&words, 0, 0, alloc_or_die, free);
  int count;
  parse_exported_switch_options(list, &words, &count);
  const char **word = (const char **)obstack_seal(&words);
  for (int i = 0; i < count; i++) {
    obstack_append(text, " '-Xassembler' ", 15);
    append_quoted_word(text, word[i]);
  }
  if (count > 0)
    free((void *)word[0]);
  obstack_release(&words, nullptr);
}

namespace {

const char auth_word[] = "--jobserver-auth=";

// The last occurrence of NEEDLE in TEXT, or null.
const char *find_last(const char *text, const char *needle)
{
  const char *last = nullptr;
  for (const char *p = strstr(text, needle); p; p = strstr(p + 1, needle))
    last = p;
  return last;
}

}  // namespace

// Each owned string starts as an empty heap copy, so the destructor frees all three
// unconditionally and an empty fifo_path marks the descriptor form. The fifo form takes the path
// up to the first blank. The descriptor form needs two positive, valid descriptors. Otherwise
// makeflags_without_auth keeps the text before the auth word plus everything from the blank after
// it on.
jobserver_client::jobserver_client()
  : error_text(strdup_or_die("")), makeflags_without_auth(strdup_or_die("")), read_fd(-1),
    write_fd(-1), fifo_path(strdup_or_die("")), fifo_fd(-1), active(false), connected(false)
{
  const char *makeflags = getenv("MAKEFLAGS");
  const char *problem = nullptr;
  if (!makeflags) {
    problem = "%<MAKEFLAGS%> environment variable is unset";
  } else if (const char *word = find_last(makeflags, auth_word)) {
    const char *value = word + strlen(auth_word);
    if (strncmp(value, "fifo:", 5) == 0) {
      const char *path = value + 5;
      free(fifo_path);
      fifo_path = strndup_or_die(path, strcspn(path, " "));
      active = true;
    } else if (sscanf(value, "%d,%d", &read_fd, &write_fd) == 2 && read_fd > 0 &&
               write_fd > 0 && fd_is_valid(read_fd) && fd_is_valid(write_fd)) {
      active = true;
    } else {
      const char *blank = strchr(value, ' ');
      char *before = strndup_or_die(makeflags, (size_t)(word - makeflags));
      free(makeflags_without_auth);
      makeflags_without_auth = concat_strings("MAKEFLAGS=", before, blank ? blank : "", nullptr);
      free(before);
      problem = "cannot access %<--jobserver-auth=%> file descriptors";
    }
  } else {
    problem = "%<--jobserver-auth=%> is not present in %<MAKEFLAGS%>";
  }
  if (problem) {
    free(error_text);
    error_text = concat_strings("jobserver is not available: ", problem, nullptr);
  }
}

jobserver_client::~jobserver_client()
{
  free(error_text);
  free(makeflags_without_auth);
  free(fifo_path);
}

// The fifo is opened non-blocking, so get_token reports no free token instead of waiting; the
// descriptor form needs no open.
void jobserver_client::open_connection()
{
  if (*fifo_path)
    fifo_fd = open(fifo_path, O_RDWR | O_NONBLOCK);
  connected = true;
}

void jobserver_client::disconnect()
{
  if (*fifo_path) {
    if (close(fifo_fd) != 0)
      internal_error("close failed");
    fifo_fd = -1;
  }
}

// Reads one byte from the fifo, or from read_fd in the descriptor form. EAGAIN means no token is
// free; end of file or any other error is an internal error.
bool jobserver_client::get_token()
{
  int fd = *fifo_path ? fifo_fd : read_fd;
  char token;
  ssize_t n = read(fd, &token, 1);
  if (n == 1)
    return true;
  if (n < 0 && errno == EAGAIN)
    return false;
  internal_error("failed to read jobserver token");
}

// Hands back one byte on the fifo or write_fd; a failed or short write is an internal error.
void jobserver_client::return_token()
{
  int fd = *fifo_path ? fifo_fd : write_fd;
  char token = 'G';
  if (write(fd, &token, 1) != 1)
    internal_error("failed to return jobserver token");
}
