// Reading specs files into the spec list and the compiler table.
#include "util/alloc.h"
#include "util/stderr-hold.h"
#include "vorq/compiler-table.h"
#include "vorq/driver-paths.h"
#include "vorq/spec-list.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The whole file with carriage returns normalised: a CR next to an LF is
// dropped, a lone CR becomes an LF.
static char *load_spec_file(const char *path)
{
  // A failed open or fstat goes to specs_fatal with the path and the system's error text.
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) < 0)
    specs_fatal("cannot read spec file %qs: %m", path);
  size_t size = (size_t)st.st_size;
  // One byte past the file's size holds the closing NUL; the rewrite below only drops or replaces
  // bytes, so it never needs more room.
  char *buffer = (char *)alloc_or_die(size + 1);
  size_t have = 0;
  // read may return fewer bytes than asked, so the loop goes on until the size from fstat is
  // reached; an interrupted read is retried.
  while (have < size) {
    ssize_t got = read(fd, buffer + have, size - have);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      specs_fatal("cannot read spec file %qs: %m", path);
    if (got == 0)
      break;  // the file shrank since fstat: keep what was there
    have += (size_t)got;
  }
  close(fd);
  // The text is rewritten in place, so the byte before is taken from the
  // file as read, never from what the rewrite left there.
  size_t out = 0;
  char before = '\0';
  // Example: "a\r\nb" and "a\n\rb" both become "a\nb" because the CR beside an LF is dropped,
  // "a\rb" becomes "a\nb", and "a\r\r\nb" becomes "a\n\nb", as the first CR stands alone and the
  // second sits before the LF.
  for (size_t i = 0; i < have; i++) {
    char c = buffer[i];
    if (c == '\r') {
      if (before == '\n' || (i + 1 < have && buffer[i + 1] == '\n')) {
        before = c;
        continue;
      }
      buffer[out++] = '\n';
    } else {
      buffer[out++] = c;
    }
    before = c;
  }
  buffer[out] = '\0';
  return buffer;
}

// Skips blanks, tabs, line breaks and "#" comments with their line break, and returns the first
// other byte or the closing NUL. At a line break followed by two more it stops on the middle one;
// after "*a:\n\n\n" the body scan in read_spec_file then meets a line break followed by another at
// once and gives *a an empty body.
char *skip_spec_file_blanks(char *p)
{
  for (;;) {
    if (*p == ' ' || *p == '\t') {
      p++;
    } else if (*p == '\n') {
      // p[2] is read only when p[1] is a line break, so the test never reads past the NUL.
      if (p[1] == '\n' && p[2] == '\n')
        return p + 1;
      p++;
    } else if (*p == '#') {
      while (*p && *p != '\n')
        p++;
      // A comment on the last line with no line break stops at the NUL.
      if (*p)
        p++;
    } else {
      return p;
    }
  }
}

static bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

static const char *skip_blanks(const char *p)
{
  while (is_blank(*p))
    p++;
  return p;
}

// "%include <file>" or "%include_noerr <file>" on the line [p, eol).
static void read_included_spec_file(const char *buffer, const char *p, const char *eol, bool noerr,
                                    bool from_user)
{
  const char *q = skip_blanks(p);
  // The name lies between a "<" right after the blanks and a ">" that must be the line's last
  // byte, with at least one byte between: "%include <a.specs>" gives "a.specs", while "<>" or a
  // blank after ">" is refused.
  if (*q != '<' || eol[-1] != '>' || eol - 1 <= q + 1)
    specs_fatal("specs %%include syntax malformed after %td characters", q - buffer);
  char *name = strndup_or_die(q + 1, (size_t)(eol - 1 - (q + 1)));
  // When the name is not found in the startfile prefixes, plain %include reads it as written, so
  // load_spec_file reports the missing file; %include_noerr skips it and says so only when
  // verbose.
  char *found = find_file_in_prefixes(&search_paths().startfile_prefixes, name, R_OK, true);
  if (found || !noerr)
    read_spec_file(found ? found : name, false, from_user);
  else if (spec_list().verbose) {
    flush_held_stderr();
    fprintf(stderr, "could not find specs file %s\n", name);
  }
  free(found);
  free(name);
}

// "%rename OLD NEW" on the line [p, eol).
static void rename_spec(const char *path, const char *buffer, const char *p, const char *eol,
                        bool from_user)
{
  const char *old_name = skip_blanks(p);
  // Each name must start with a letter and runs to the next whitespace. OLD must be followed by a
  // blank inside the line, and NEW must reach the line's end exactly, so a blank after NEW is
  // refused.
  if (!isalpha((unsigned char)*old_name))
    specs_fatal("specs %%rename syntax malformed after %td characters", old_name - buffer);
  const char *q = old_name;
  while (q < eol && !isspace((unsigned char)*q))
    q++;
  if (q == eol || !is_blank(*q))
    specs_fatal("specs %%rename syntax malformed after %td characters", q - buffer);
  int old_length = (int)(q - old_name);
  const char *new_name = skip_blanks(q);
  if (!isalpha((unsigned char)*new_name))
    specs_fatal("specs %%rename syntax malformed after %td characters", new_name - buffer);
  q = new_name;
  while (q < eol && !isspace((unsigned char)*q))
    q++;
  if (q != eol)
    specs_fatal("specs %%rename syntax malformed after %td characters", q - buffer);
  int new_length = (int)(q - new_name);
  char *old_text = strndup_or_die(old_name, (size_t)old_length);
  char *new_text = strndup_or_die(new_name, (size_t)new_length);
  // The lookup takes a pointer into the line and a length; old_text and new_text are the NUL-ended
  // copies used for messages and for the new definition.
  named_spec *sl = lookup_named_spec(old_name, old_length);
  if (!sl)
    specs_fatal("specs %s spec was not found to be renamed", old_text);
  // Renaming a spec to its own name changes nothing beyond the checks above.
  if (strcmp(old_text, new_text) != 0) {
    if (lookup_named_spec(new_name, new_length))
      specs_fatal("%s: attempt to rename spec %qs to already defined spec %qs", path, old_text,
                  new_text);
    if (spec_list().verbose) {
      flush_held_stderr();
      fprintf(stderr, "rename spec %s to %s\n", old_text, new_text);
    }
    // NEW is defined from OLD's current text before OLD's slot is emptied to the literal "" and
    // marked as not owned; an owned old text is first handed to free_replaced_spec_text.
    set_named_spec(new_text, *sl->text_slot, from_user);
    if (sl->owned)
      free_replaced_spec_text(*sl->text_slot);
    *sl->text_slot = "";
    sl->owned = 0;
  }
  free(old_text);
  free(new_text);
}

// A command line of a file that is not the main file.
static void run_spec_file_command(const char *path, const char *buffer, const char *p,
                                  const char *eol, bool from_user)
{
  // Each command must be followed by a blank, and the rest of the line goes to its handler; any
  // other line starting with "%" goes to specs_fatal with its offset in the file.
  if (strncmp(p, "%include_noerr", 14) == 0 && is_blank(p[14]))
    read_included_spec_file(buffer, p + 14, eol, true, from_user);
  else if (strncmp(p, "%include", 8) == 0 && is_blank(p[8]))
    read_included_spec_file(buffer, p + 8, eol, false, from_user);
  else if (strncmp(p, "%rename", 7) == 0 && is_blank(p[7]))
    rename_spec(path, buffer, p + 7, eol, from_user);
  else
    specs_fatal("specs unknown %% command after %td characters", p - buffer);
}

// The body [p, end) without backslash-newline pairs and "#" comments.
static char *clean_spec_body(const char *p, const char *end)
{
  // The result is never longer than the input, so the input's length plus one for the NUL is
  // enough.
  char *body = (char *)alloc_or_die((size_t)(end - p) + 1);
  char *out = body;
  while (p < end) {
    // A backslash before a line break joins the two lines, so "a\\\nb" becomes "ab". A "#"
    // anywhere in the body drops the rest of its line but keeps the line break.
    if (p[0] == '\\' && p + 1 < end && p[1] == '\n') {
      p += 2;
    } else if (*p == '#') {
      while (p < end && *p != '\n')
        p++;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
  return body;
}

// Files being read, the outermost first: one that includes itself would be
// read without end.
static int spec_file_nesting;
static const int max_spec_file_nesting = 100;

void read_spec_file(const char *path, bool main, bool from_user)
{
  // The check comes before the count goes up, so the hundred-and-first nested file is refused; the
  // count goes down only after the whole file, nested ones included, has been read.
  if (spec_file_nesting == max_spec_file_nesting)
    specs_fatal("specs file %qs is included too deeply; does it include itself?", path);
  spec_file_nesting++;
  if (spec_list().verbose) {
    flush_held_stderr();
    fprintf(stderr, "Reading specs from %s\n", path);
  }
  char *buffer = load_spec_file(path);
  char *p = buffer;
  for (;;) {
    p = skip_spec_file_blanks(p);
    if (!*p)
      break;
    // In the main specs file a line starting with "%" is read as an ordinary definition; only
    // other files run "%" commands, each taking one whole line.
    if (*p == '%' && !main) {
      char *eol = p + strcspn(p, "\n");
      run_spec_file_command(path, buffer, p, eol, from_user);
      // Moves past the line break, or stays on the NUL when the command was on the last line.
      p = *eol ? eol + 1 : eol;
      continue;
    }
    // The name must end with a colon before any line break; a line break first is malformed.
    char *colon = p + strcspn(p, ":\n");
    if (*colon != ':')
      specs_fatal("specs file malformed after %td characters", colon - buffer);
    char *name_end = colon;
    // Blanks before the colon are not part of the name, so "*cpp :" defines "*cpp".
    while (name_end > p && is_blank(name_end[-1]))
      name_end--;
    char *name = strndup_or_die(p, (size_t)(name_end - p));
    p = skip_spec_file_blanks(colon + 1);
    // A colon followed only by blanks and comments up to the end of the text is malformed.
    if (!*p)
      specs_fatal("specs file malformed after %td characters", p - buffer);
    char *end = p;
    // The body runs to the first line break that is followed by another line break or by the end
    // of the text, so it may span several lines until an empty one.
    while (*end && !(end[0] == '\n' && (end[1] == '\n' || end[1] == '\0')))
      end++;
    char *body = clean_spec_body(p, end);
    p = end;
    // The link command takes the cleaned body itself, which is not freed here. Other names
    // starting with "*" set the named spec without the star, and the body is freed right after.
    // Any other name goes with its body to add_compiler_entry, and neither is freed here.
    if (strcmp(name, "*link_command") == 0) {
      set_link_command_spec(body, from_user);
      free(name);
    } else if (name[0] == '*') {
      set_named_spec(name + 1, body, from_user);
      free(body);
      free(name);
    } else {
      // An empty name, from a line that starts with ":", also sets the link command from a copy,
      // since the compiler entry takes the body itself.
      if (!name[0])
        set_link_command_spec(strdup_or_die(body), from_user);
      add_compiler_entry(name, body, from_user);
    }
  }
  free(buffer);
  spec_file_nesting--;
  // The test runs at the end of every file, nested ones included, against the whole spec list, so
  // a file without a link command passes when an earlier one set it.
  if (!spec_list().link_command)
    specs_fatal("spec file has no spec for linking");
}
