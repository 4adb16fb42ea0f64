/*
 * Collects a compilation's targets, dependency file names, outputs and C++ module information in a
 * dep_writer. It writes them either as make rules or as a JSON document of "rules" with "provides"
 * and "requires", and it can save and restore the dependency list as a binary stream. Every
 * target, dependency and output name passes through strip_vpath when added, so deps_add_vpath must
 * run before the names it should shorten. The make output quotes names through make_quote, whose
 * single static buffer each call overwrites, so a result must be used before the next call. Names
 * containing line breaks are reported and left out of the rules.
 */
#include "mkdeps.h"

#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"
#include "widths.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Doubles the array when it is full, starting at 16 slots, so a 17th append reallocates to 32. The
// list takes ownership of text, and list_release frees it.
static void list_append(dep_text_list *list, char *text)
{
  if (list->m_count == list->m_capacity) {
    list->m_capacity = list->m_capacity ? list->m_capacity * 2 : 16;
    list->m_items =
        static_cast<char **>(realloc_or_die(list->m_items, list->m_capacity * sizeof(char *)));
  }
  list->m_items[list->m_count++] = text;
}

// Frees each owned string and then the array. Counts and pointers are not reset, so the list must
// not be used afterwards.
static void list_release(dep_text_list *list)
{
  for (size_t i = 0; i < list->m_count; i++)
    free(list->m_items[i]);
  free(list->m_items);
}

// The zeroed allocation is the starting state the other functions rely on: empty lists, no vpath
// entries, null primary output and module names, and a quote mark of zero.
dep_writer *deps_new()
{
  return static_cast<dep_writer *>(calloc_or_die(1, sizeof(dep_writer)));
}

// Frees every list, every vpath string and each owned name, and then the writer itself.
void deps_release(dep_writer *deps)
{
  list_release(&deps->m_targets);
  list_release(&deps->m_deps);
  list_release(&deps->m_outputs);
  list_release(&deps->m_module_imports);
  for (size_t i = 0; i < deps->m_vpath_count; i++)
    free(deps->m_vpath[i].m_text);
  free(deps->m_vpath);
  free(deps->m_primary_output);
  free(deps->m_module_name);
  free(deps->m_cmi_name);
  free(deps);
}

// The name without the vpath directory it lies in and without leading "./".
static const char *strip_vpath(const dep_writer *deps, const char *name)
{
  // Tries the vpath entries from the last added back to the first, so a later entry wins. An entry
  // matches only when it is a whole prefix followed by '/' and the rest does not begin with
  // "/../". For example, with vpath "src", the name "src/a.c" becomes "a.c", but "src/../a.c" is
  // kept as it is.
  for (size_t i = deps->m_vpath_count; i-- > 0;) {
    const vpath_entry &v = deps->m_vpath[i];
    if (strncmp(name, v.m_text, v.m_length) == 0 && name[v.m_length] == '/' &&
        strncmp(name + v.m_length, "/../", 4) != 0) {
      name += v.m_length + 1;
      break;
    }
  }
  // Then drops each leading "./" together with any extra slashes after it, so "././/b.h" becomes
  // "b.h".
  while (name[0] == '.' && name[1] == '/') {
    name += 2;
    while (*name == '/')
      name++;
  }
  return name;
}

void deps_add_target(dep_writer *deps, const char *name, bool quote)
{
  // The copy, already shortened, is owned by the targets list from here on.
  char *copy = strdup_or_die(strip_vpath(deps, name));
  if (quote) {
    list_append(&deps->m_targets, copy);
    return;
  }
  // Unquoted targets stay in front of the quoted ones.
  dep_text_list *t = &deps->m_targets;
  // Items before m_quote_mark are unquoted and the rest are quoted. A new unquoted target takes
  // the slot of the first quoted one, which moves to the end. For example, [a, q1, q2] with mark 1
  // becomes [a, b, q2, q1] with mark 2, so quoted targets can change order.
  if (t->m_count > deps->m_quote_mark) {
    char *first_quoted = t->m_items[deps->m_quote_mark];
    t->m_items[deps->m_quote_mark] = copy;
    list_append(t, first_quoted);
  } else
    list_append(t, copy);
  deps->m_quote_mark++;
}

// Acts only when no target exists yet. An empty source name gives the target "-". Otherwise the
// base name has its last extension replaced: "dir/foo.c" becomes "foo.o" and "dir/Makefile"
// becomes "Makefile.o". The buffer is stem plus 3 bytes, for ".o" and the terminator.
void deps_add_default_target(dep_writer *deps, const char *source)
{
  if (deps->m_targets.m_count)
    return;
  if (!*source) {
    list_append(&deps->m_targets, strdup_or_die("-"));
    return;
  }
  const char *base = strrchr(source, '/');
  base = base ? base + 1 : source;
  const char *dot = strrchr(base, '.');
  size_t stem = dot ? (size_t)(dot - base) : strlen(base);
  char *object = static_cast<char *>(alloc_or_die(stem + 3));
  memcpy(object, base, stem);
  memcpy(object + stem, ".o", 3);
  deps_add_target(deps, object, true);
  free(object);
}

void deps_add_dep(dep_writer *deps, const char *name)
{
  // The name must be non-empty. Duplicate names are not merged, so each call adds one entry.
  VQ_ASSERT(*name);
  list_append(&deps->m_deps, strdup_or_die(strip_vpath(deps, name)));
}

void deps_add_vpath(dep_writer *deps, const char *text)
{
  // Splits a colon-separated list and stores each piece with its length. "a::b" gives "a", "" and
  // "b", while a trailing colon adds no empty entry.
  while (*text) {
    size_t len = strcspn(text, ":");
    if (deps->m_vpath_count == deps->m_vpath_capacity) {
      deps->m_vpath_capacity = deps->m_vpath_capacity ? deps->m_vpath_capacity * 2 : 16;
      deps->m_vpath = static_cast<vpath_entry *>(
          realloc_or_die(deps->m_vpath, deps->m_vpath_capacity * sizeof(vpath_entry)));
    }
    deps->m_vpath[deps->m_vpath_count++] = {strndup_or_die(text, len), len};
    text += len;
    if (*text == ':')
      text++;
  }
}

void deps_add_output(dep_writer *deps, const char *name, bool primary)
{
  char *copy = strdup_or_die(strip_vpath(deps, name));
  if (!primary) {
    list_append(&deps->m_outputs, copy);
    return;
  }
  // A new primary output pushes any earlier primary into the ordinary outputs, so the last primary
  // added wins and none is lost.
  if (deps->m_primary_output)
    list_append(&deps->m_outputs, deps->m_primary_output);
  deps->m_primary_output = copy;
}

void deps_add_module_target(dep_writer *deps, const char *module, const char *cmi,
                            bool is_header_unit, bool is_exported)
{
  // A writer holds at most one module target; a second call fails the assertion.
  VQ_ASSERT(!deps->m_module_name);
  deps->m_module_name = strdup_or_die(module);
  deps->m_cmi_name = strdup_or_die(cmi);
  deps->m_is_header_unit = is_header_unit;
  deps->m_is_exported = is_exported;
}

void deps_add_module_dep(dep_writer *deps, const char *module)
{
  list_append(&deps->m_module_imports, strdup_or_die(module));
}

namespace {

// The one buffer make_quote writes into; it lives as long as the process.
struct quote_buffer {
  // Owned by the buffer and grown by realloc in make_quote; m_size counts the allocated bytes, not
  // the length of the text.
  char *m_text = nullptr;
  size_t m_size = 0;

  void reset()
  {
    free(m_text);
    m_text = nullptr;
    m_size = 0;
  }
};

// Namespace-scope object, so every make_quote call shares it.
quote_buffer the_quote_buffer;

}  // namespace

const char *make_quote(const char *name, const char *tail)
{
  quote_buffer &b = the_quote_buffer;
  size_t len = 0;
  size_t backslashes = 0;
  const char *const parts[] = {name, tail};
  for (const char *part : parts) {
    for (const char *p = part; p && *p; p++) {
      // Checked before each character, so the worst case for that character (the doubled
      // backslashes, an escape, the character itself) and the terminator can be made to fit.
      if (len + backslashes + 4 > b.m_size) {
        b.m_size = b.m_size * 2 + 32;
        b.m_text = static_cast<char *>(realloc_or_die(b.m_text, b.m_size));
      }
      char c = *p;
      if (c == '$') {
        b.m_text[len++] = '$';
      } else if (c == '#') {
        b.m_text[len++] = '\\';
      } else if (c == ' ' || c == '\t') {
        // Make reads 2n backslashes before a blank as n backslashes.
        for (; backslashes; backslashes--)
          b.m_text[len++] = '\\';
        b.m_text[len++] = '\\';
      }
      backslashes = c == '\\' ? backslashes + 1 : 0;
      b.m_text[len++] = c;
    }
  }
  // An empty input never enters the loop, so a small buffer is made here to hold just the
  // terminator.
  if (!b.m_size) {
    b.m_size = 32;
    b.m_text = static_cast<char *>(alloc_or_die(b.m_size));
  }
  b.m_text[len] = '\0';
  return b.m_text;
}

namespace {

// Writes one rule line at a time, wrapping before the limit.
struct rule_writer {
  // m_column counts the characters on the current output line, and a limit of zero turns wrapping
  // off.
  FILE *m_stream;
  unsigned m_limit;
  size_t m_column = 0;

  // Puts a space before every name except the first on a line. When the name would pass the limit,
  // the line first ends with " \" to continue it. With limit 34 and column 30, a 6-character name
  // wraps. With quote false the text is written raw and tail is ignored.
  void name(const char *text, bool quote = true, const char *tail = nullptr)
  {
    const char *shown = quote ? make_quote(text, tail) : text;
    size_t n = strlen(shown);
    if (m_column) {
      if (m_limit && m_column + n > m_limit) {
        fputs(" \\\n", m_stream);
        m_column = 0;
      }
      fputc(' ', m_stream);
      m_column++;
    }
    fputs(shown, m_stream);
    m_column += n;
  }

  // Writes punctuation such as ":" with no space and no wrap check.
  void text(const char *s)
  {
    fputs(s, m_stream);
    m_column += strlen(s);
  }

  void end_line()
  {
    fputc('\n', m_stream);
    m_column = 0;
  }
};

bool has_line_break(const char *name)
{
  return name && strpbrk(name, "\r\n");
}

// Names with a line break would end a rule early and start a new makefile
// line: the writer leaves them out, and says so once per name.
void refuse_broken_names(preproc_reader *reader, const dep_text_list &list, const char *what)
{
  // Reports once for each offending entry, whether or not it is a duplicate; the writers below
  // skip the same entries.
  for (size_t i = 0; i < list.m_count; i++)
    if (has_line_break(list.m_items[i]))
      cpp_report(reader, LVL_ERROR, "%s with a line break left out of the dependency rules", what);
}

void write_targets(rule_writer &w, const dep_writer *deps, bool modules)
{
  // Entries at or after m_quote_mark are quoted, and earlier ones are written as given.
  for (size_t i = 0; i < deps->m_targets.m_count; i++)
    if (!has_line_break(deps->m_targets.m_items[i]))
      w.name(deps->m_targets.m_items[i], i >= deps->m_quote_mark);
  if (modules && deps->m_cmi_name)
    w.name(deps->m_cmi_name);
  w.text(":");
}

void write_module_rules(rule_writer &w, const dep_writer *deps)
{
  // The object targets first depend on each imported module's ".c++-module" name. Then the
  // module's own ".c++-module" name, marked phony, depends on its CMI. Unless this is a header
  // unit, the CMI gets an order-only ":|" rule on the first target. Last, the imports are appended
  // to CXX_IMPORTS.
  const dep_text_list &imports = deps->m_module_imports;
  if (imports.m_count) {
    write_targets(w, deps, true);
    for (size_t i = 0; i < imports.m_count; i++)
      w.name(imports.m_items[i], true, ".c++-module");
    w.end_line();
  }
  if (deps->m_module_name && deps->m_cmi_name) {
    w.name(deps->m_module_name, true, ".c++-module");
    w.text(":");
    w.name(deps->m_cmi_name);
    w.end_line();
    w.text(".PHONY:");
    w.name(deps->m_module_name, true, ".c++-module");
    w.end_line();
    if (!deps->m_is_header_unit && deps->m_targets.m_count &&
        !has_line_break(deps->m_targets.m_items[0])) {
      w.name(deps->m_cmi_name);
      w.text(":|");
      w.name(deps->m_targets.m_items[0]);
      w.end_line();
    }
  }
  if (imports.m_count) {
    w.text("CXX_IMPORTS +=");
    for (size_t i = 0; i < imports.m_count; i++)
      w.name(imports.m_items[i], true, ".c++-module");
    w.end_line();
  }
}

}  // namespace

// Does nothing when the reader has no dependency writer. Module rules are added only for
// fdeps_format 0 with module rules enabled, and only when the module and CMI names have no line
// breaks.
void write_make_rules(preproc_reader *reader, FILE *stream, unsigned limit)
{
  const dep_writer *deps = reader->dependency_writer;
  if (!deps)
    return;
  // A non-zero limit is raised to at least 34 columns; zero keeps wrapping off.
  if (limit && limit < 34)
    limit = 34;
  const preproc_options &o = reader->options;
  bool modules = o.fdeps_format == 0 && o.deps_module_rules;

  refuse_broken_names(reader, deps->m_targets, "target");
  refuse_broken_names(reader, deps->m_deps, "file name");
  refuse_broken_names(reader, deps->m_module_imports, "module name");
  bool module_names_ok = !has_line_break(deps->m_module_name) && !has_line_break(deps->m_cmi_name);
  if (modules && !module_names_ok)
    cpp_report(reader, LVL_ERROR, "%s with a line break left out of the dependency rules",
               "module name");

  rule_writer w{stream, limit};
  const dep_text_list &list = deps->m_deps;
  if (list.m_count) {
    write_targets(w, deps, modules && module_names_ok);
    for (size_t i = 0; i < list.m_count; i++)
      if (!has_line_break(list.m_items[i]))
        w.name(list.m_items[i]);
    w.end_line();
    // Each dependency after the first gets an empty rule of its own. These lines bypass the rule
    // writer, so they are never wrapped.
    if (o.deps_phony_rules)
      for (size_t i = 1; i < list.m_count; i++)
        if (!has_line_break(list.m_items[i]))
          fprintf(stream, "%s:\n", make_quote(list.m_items[i], nullptr));
  }
  if (modules && module_names_ok)
    write_module_rules(w, deps);
}

// A path or name as a JSON string. Bytes that are not valid UTF-8 are
// written as the escapes of U+DC80..U+DCFF (the byte plus 0xDC00), so the
// document stays valid and the bytes can be recovered from it.
static void json_write_path(const char *text, FILE *stream)
{
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  size_t len = strlen(text);
  fputc('"', stream);
  size_t i = 0;
  while (i < len) {
    unsigned char c = s[i];
    if (c >= 0x80) {
      size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (n > 1 && i + n <= len && cpp_valid_utf8_p(s + i, n)) {
        fwrite(s + i, 1, n, stream);
        i += n;
      } else
        fprintf(stream, "\\u%04x", 0xdc00 + c), i++;
      continue;
    }
    if (c < 0x20 || c == 0x7f)
      fprintf(stream, "\\u%04x", c);
    else {
      if (c == '\\' || c == '"')
        fputc('\\', stream);
      fputc(c, stream);
    }
    i++;
  }
  fputc('"', stream);
}

void write_p1689_json(const dep_writer *deps, FILE *stream)
{
  // Each optional member ends in ",\n", and "requires" is always written after them even when
  // empty, so the object never has a trailing comma.
  fputs("{\n\"rules\": [\n{\n", stream);
  if (deps->m_primary_output) {
    fputs("\"primary-output\": ", stream);
    json_write_path(deps->m_primary_output, stream);
    fputs(",\n", stream);
  }
  if (deps->m_outputs.m_count) {
    fputs("\"outputs\": [\n", stream);
    for (size_t i = 0; i < deps->m_outputs.m_count; i++) {
      json_write_path(deps->m_outputs.m_items[i], stream);
      fputs(i + 1 < deps->m_outputs.m_count ? ",\n" : "\n", stream);
    }
    fputs("],\n", stream);
  }
  if (deps->m_module_name) {
    fputs("\"provides\": [\n{\n\"logical-name\": ", stream);
    json_write_path(deps->m_module_name, stream);
    fprintf(stream, ",\n\"is-interface\": %s\n}\n],\n", deps->m_is_exported ? "true" : "false");
  }
  fputs("\"requires\": [\n", stream);
  for (size_t i = 0; i < deps->m_module_imports.m_count; i++) {
    if (i)
      fputs(",\n", stream);
    fputs("{\n\"logical-name\": ", stream);
    json_write_path(deps->m_module_imports.m_items[i], stream);
    fputs("\n}\n", stream);
  }
  fputs("]\n}\n],\n\"version\": 0,\n\"revision\": 0\n}\n", stream);
}

// Format: a native-width size_t count, then for each dependency a size_t length and its bytes
// without a terminator. Only dependencies are saved, not targets or outputs. Returns -1 on the
// first short write and 0 otherwise.
int deps_save(const dep_writer *deps, FILE *stream)
{
  size_t count = deps->m_deps.m_count;
  if (fwrite(&count, sizeof count, 1, stream) != 1)
    return -1;
  for (size_t i = 0; i < count; i++) {
    size_t len = strlen(deps->m_deps.m_items[i]);
    if (fwrite(&len, sizeof len, 1, stream) != 1 ||
        fwrite(deps->m_deps.m_items[i], 1, len, stream) != len)
      return -1;
  }
  return 0;
}

// The bytes left in a regular file from the stream's position; SIZE_MAX when
// the stream is not a regular file or its position is unknown.
static size_t bytes_left(FILE *stream)
{
  struct stat st;
  long pos = ftell(stream);
  if (pos < 0 || fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
    return SIZE_MAX;
  // A position past the end gives 0, so a later length check against it fails.
  return st.st_size > pos ? (size_t)(st.st_size - pos) : 0;
}

// Reads `len` bytes into the growing buffer; the buffer grows with the bytes
// actually read, so a length larger than the data fails at its end instead
// of asking for the whole length at once.
static bool read_text(FILE *stream, size_t len, char **buf, size_t *size)
{
  size_t done = 0;
  while (done < len) {
    // Reads in chunks of at most 64 KiB. The buffer is grown to the bytes read so far plus 512,
    // and there is always room for the terminator.
    size_t step = len - done < 65536 ? len - done : 65536;
    if (done + step + 1 > *size) {
      *size = done + step + 512;
      *buf = static_cast<char *>(realloc_or_die(*buf, *size));
    }
    if (fread(*buf + done, 1, step, stream) != step)
      return false;
    done += step;
  }
  (*buf)[len] = '\0';
  return true;
}

// Returns -1 on a short read or an impossible count or length, and 0 otherwise. Entries read
// before a failure stay added.
int deps_restore(dep_writer *deps, FILE *stream, const char *own_name)
{
  size_t count;
  if (fread(&count, sizeof count, 1, stream) != 1)
    return -1;
  // Every entry takes at least its length field.
  if (count > bytes_left(stream) / sizeof(size_t))
    return -1;
  size_t size = 512;
  char *buf = static_cast<char *>(alloc_or_die(size));
  int result = 0;
  for (size_t i = 0; i < count; i++) {
    size_t len;
    // A length above the bytes left in a regular file fails before any read. Rejecting SIZE_MAX
    // keeps len plus 1 for the terminator from wrapping to zero.
    if (fread(&len, sizeof len, 1, stream) != 1 || len > bytes_left(stream) || len == SIZE_MAX ||
        !read_text(stream, len, &buf, &size)) {
      result = -1;
      break;
    }
    // An entry is added only when own_name is non-null, the text is non-empty and it differs from
    // own_name. With a null own_name the whole list is read but none of it is kept.
    if (own_name && strcmp(buf, own_name) != 0 && *buf)
      deps_add_dep(deps, buf);
  }
  free(buf);
  return result;
}
