/*
 * Finds, opens, reads and caches the files a preprocessor reader includes, and decides whether
 * each may be entered. first_search_dir picks the directory a lookup starts from.
 * lookup_file_record walks the chain with find_file_in_dir, which applies remap tables, a set of
 * paths known to be missing and precompiled-header candidates, and caches the result in a
 * name-keyed table with one entry per start directory. enter_file then refuses once-only, guarded
 * or digest-matching files, or pushes the text as a buffer and announces the file change. Records
 * stay on reader->all_files, and entries and directory records stay in blocks, until
 * free_file_tables; init_file_tables must run before any lookup.
 */
#include "files.h"

#include "charset.h"
#include "directives-files.h"
#include "line-map.h"
#include "mkdeps.h"
#include "reader-reports.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"
#include "util/hash-functions.h"
#include "util/md5.h"
#include "util/probe-table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Fills m_fd, m_st and m_err_no from m_path; an empty path means standard input, descriptor 0,
// which is not opened here. On false, m_err_no is set and no descriptor is left open.
bool open_source_file(file_record *file)
{
  if (file->m_path[0] == '\0')
    file->m_fd = 0;
  else
    // Opening a FIFO for reading would wait for a writer; such files are
    // refused when read, so the open must not block.
    file->m_fd = open(file->m_path, O_RDONLY | O_NOCTTY | O_NONBLOCK);

  if (file->m_fd != -1)
    {
      if (fstat(file->m_fd, &file->m_st) == 0)
        {
          if (!S_ISDIR(file->m_st.st_mode))
            {
            // The non-blocking flag only served the open; later reads expect a blocking
            // descriptor, so it is cleared again. Standard input's flags are left as they were.
            if (file->m_fd != 0)
              fcntl(file->m_fd, F_SETFL, fcntl(file->m_fd, F_GETFL) & ~O_NONBLOCK);
            file->m_err_no = 0;
            return true;
            }
          // A directory counts as missing, so the search moves on to the next directory instead of
          // reporting an error.
          errno = ENOENT;
        }
      // close may change errno, so the open or fstat failure is saved around it for m_err_no
      // below.
      int saved = errno;
      close(file->m_fd);
      file->m_fd = -1;
      errno = saved;
    }
  else if (errno == ENOTDIR)
    errno = ENOENT;
  // A path through a non-directory component (ENOTDIR) is treated like a missing file, as a
  // directory is.
  file->m_err_no = errno;
  return false;
}

// True, with an error reported when a reader is given, for a block device at any path and for a
// character device or FIFO unless the path is empty (standard input).
bool refused_device(preproc_reader *reader, const file_record *file, location_t loc)
{
  // Devices and FIFOs would block or never end; standard input is read
  // whatever it is.
  struct refused_kind {
    mode_t type;
    const char *message;
  };
  static const refused_kind refused[] = {
      {S_IFBLK, "%s is a block device"},
      {S_IFCHR, "%s is a character device"},
      {S_IFIFO, "%s is a FIFO"},
  };
  for (const refused_kind &r : refused)
    if ((file->m_st.st_mode & S_IFMT) == r.type && (r.type == S_IFBLK || file->m_path[0])) {
      if (reader)
        cpp_report_at_location(reader, LVL_ERROR, loc, r.message, file->m_path);
      return true;
    }
  return false;
}

// Reads the whole open descriptor and converts it from input_charset. On success the record owns
// m_buffer_start, m_buffer points at the converted text and m_st.st_size becomes its length; the
// descriptor is not closed here.
bool read_whole_file(preproc_reader *reader, file_record *file, location_t loc,
                     const char *input_charset)
{
  if (refused_device(reader, file, loc))
    return false;

  const bool regular = S_ISREG(file->m_st.st_mode);
  // A regular file's size comes from fstat; other inputs start with 8192 bytes and double each
  // time the buffer fills. E.g. 10000 bytes from a pipe fill 8192, grow to 16384, and read returns
  // 0 after the other 1808. The 16 extra bytes are passed to the converter as part of the
  // capacity.
  size_t size = regular ? (size_t)file->m_st.st_size : 8192;
  unsigned char *buf = (unsigned char *)alloc_or_die(size + 16);
  size_t total = 0;
  ssize_t count;
  while ((count = read(file->m_fd, buf + total, size - total)) > 0)
    {
      total += (size_t)count;
      if (total == size)
        {
          // A regular file stops at its stat size, so bytes added while it is read are not taken.
          if (regular)
            break;
          size *= 2;
          buf = (unsigned char *)realloc_or_die(buf, size + 16);
        }
    }
  // Only a read error gets here; a read of 0 at the end of data leaves count at 0.
  if (count < 0)
    {
      if (reader)
        cpp_report_errno_file(reader, LVL_ERROR, file->m_path, loc);
      free(buf);
      return false;
    }
  // A file that shrank after fstat gives fewer bytes; the text read is still used.
  if (regular && total != (size_t)file->m_st.st_size && reader)
    cpp_report_at_location(reader, LVL_WARNING, loc, "%s is shorter than expected", file->m_path);

  size_t length;
  file->m_buffer = convert_input_buffer(reader, input_charset, buf, size + 16, total,
                                        &file->m_buffer_start, &length,
                                        &file->m_kept_unconverted);
  // From here on st_size is the converted length, which size comparisons and buffer pushes rely
  // on.
  file->m_st.st_size = (off_t)length;
  file->m_buffer_valid = file->m_buffer != nullptr;
  return file->m_buffer_valid;
}

// Reads and converts a file with no reader, so nothing is reported. The caller gets the block
// start to free and the converted text, or null and zero fields when the open fails. An empty path
// reads standard input.
converted_file_text cpp_read_converted_file(const char *path, const char *input_charset)
{
  file_record file;
  memset(&file, 0, sizeof file);
  file.m_fd = -1;
  file.m_path = path;
  // m_name points into path rather than being a copy; nothing here frees it.
  file.m_name = path_basename(path);

  converted_file_text result = {nullptr, nullptr, 0, false};
  if (!open_source_file(&file))
    return result;
  bool ok = read_whole_file(nullptr, &file, 0, input_charset);
  // Standard input stays open for whoever reads it next.
  if (file.m_fd != 0)
    close(file.m_fd);
  if (ok)
    result = {file.m_buffer_start, file.m_buffer, (size_t)file.m_st.st_size, file.m_kept_unconverted};
  return result;
}

// ---------------------------------------------------------------------------
// The file table: for each name, a chain of entries, one per start
// directory the name was looked up from (or one describing a directory).

struct file_table_entry {
  // The next entry of the same name's chain; newer entries come first.
  file_table_entry *next;
  search_dir *start_dir;  // null for an entry that describes a directory
  // Where the lookup that made this entry happened; was_included compares against it.
  location_t location;
  // start_dir chooses the live member, as entry_name shows.
  union {
    file_record *file;
    search_dir *dir;
  };
};

// Entries come in blocks freed together.
struct file_entry_block {
  // A full block is kept and a new one is chained before it through prev, so entry addresses never
  // move.
  static constexpr unsigned COUNT = 127;
  file_entry_block *prev;
  // Entries handed out from this block, at most COUNT.
  unsigned used;
  file_table_entry entries[COUNT];
};

// File entries are keyed by the name as written in the include; directory entries by the
// directory's path.
static const char *entry_name(const file_table_entry *e)
{
  return e->start_dir ? e->file->m_name : e->dir->name;
}

// Both tables store entries but are probed with a plain name string: entry_has_name compares the
// stored entry's name with the key, and add_entry hashes the key with the same cstring_hash.
static hashval_t hash_entry(const void *e)
{
  return cstring_hash(entry_name(static_cast<const file_table_entry *>(e)));
}

static int entry_has_name(const void *e, const void *name)
{
  return strcmp(entry_name(static_cast<const file_table_entry *>(e)),
                static_cast<const char *>(name)) == 0;
}

// Compares two elements of an array of char pointers, for qsort in list_unguarded_headers.
static int compare_texts(const void *a, const void *b)
{
  return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// For the set of missing paths, whose elements are the path strings themselves.
static hashval_t hash_text(const void *text)
{
  return cstring_hash(text);
}

static int texts_equal(const void *a, const void *b)
{
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

// Makes the file and directory tables, the set of missing paths with the obstack its strings are
// copied into, and clears both lists; needed before any lookup.
void init_file_tables(preproc_reader *reader)
{
  reader->file_hash = probe_table_create(127, hash_entry, entry_has_name, nullptr);
  reader->dir_hash = probe_table_create(127, hash_entry, entry_has_name, nullptr);
  reader->nonexistent_file_hash = probe_table_create(127, hash_text, texts_equal, nullptr);
  obstack_start(&reader->nonexistent_file_obstack, 0, 0, alloc_or_die, free);
  reader->file_entries = nullptr;
  reader->all_files = nullptr;
  // no_search_path has an empty name; path_in_dir adds no separator for a directory of zero
  // length, so a name looked up there is used as given.
  reader->no_search_path.name = const_cast<char *>("");
}

// Frees a directory record made by make_search_dir, with its null-terminated remap table.
static void free_search_dir(search_dir *dir)
{
  if (dir->name_map)
    for (char **p = dir->name_map; *p; p++)
      free(*p);
  free(dir->name_map);
  free(dir->name);
  free(dir);
}

// Descriptor 0 is standard input and is not closed here; the record only forgets it.
static void close_record(file_record *file)
{
  if (file->m_fd > 0)
    close(file->m_fd);
  file->m_fd = -1;
}

// m_path may be the same allocation as m_name, so it is freed only when it differs. The text
// block, directory part and precompiled name belong to the record.
static void free_file_record(file_record *file)
{
  if (file->m_fd > 0)
    close(file->m_fd);
  free(file->m_buffer_start);
  if (file->m_path != file->m_name)
    free(const_cast<char *>(file->m_path));
  free(const_cast<char *>(file->m_name));
  free(file->m_dir_name);
  free(file->m_pchname);
  free(file);
}

// Frees every record, then every entry block; only entries with a null start_dir own their
// directory record, and the chain directories given to install_search_chains are not freed here.
// Afterwards the reader has no tables, so init_file_tables must run before the next lookup.
void free_file_tables(preproc_reader *reader)
{
  while (file_record *file = reader->all_files) {
    reader->all_files = file->m_next;
    free_file_record(file);
  }
  while (file_entry_block *block = reader->file_entries) {
    reader->file_entries = block->prev;
    for (unsigned i = 0; i < block->used; i++)
      if (!block->entries[i].start_dir)
        free_search_dir(block->entries[i].dir);
    free(block);
  }
  if (reader->file_hash)
    probe_table_delete(reader->file_hash);
  if (reader->dir_hash)
    probe_table_delete(reader->dir_hash);
  if (reader->nonexistent_file_hash)
    probe_table_delete(reader->nonexistent_file_hash);
  reader->file_hash = reader->dir_hash = reader->nonexistent_file_hash = nullptr;
  obstack_release(&reader->nonexistent_file_obstack, nullptr);
  // The reader's own folder record may have loaded a remap table.
  search_dir *own = &reader->no_search_path;
  for (char **p = own->name_map; p && *p; p++)
    free(*p);
  free(own->name_map);
  own->name_map = nullptr;
  own->name_map_loaded = false;
  // Digests loaded by load_file_digests.
  if (reader->pch_digests) {
    free(reader->pch_digests->entries);
    free(reader->pch_digests);
    reader->pch_digests = nullptr;
  }
  // primary_file pointed at a record freed above.
  reader->primary_file = nullptr;
}

// Drops every cached lookup, missing path and record, and starts again with empty tables.
void reset_file_tables(preproc_reader *reader)
{
  free_file_tables(reader);
  init_file_tables(reader);
}

// Returns an uninitialised slot; callers set every field they use.
static file_table_entry *new_entry(preproc_reader *reader)
{
  file_entry_block *block = reader->file_entries;
  if (!block || block->used == file_entry_block::COUNT) {
    file_entry_block *fresh = static_cast<file_entry_block *>(alloc_or_die(sizeof *fresh));
    fresh->prev = block;
    fresh->used = 0;
    reader->file_entries = block = fresh;
  }
  return &block->entries[block->used++];
}

// Adds an entry at the head of its name's chain.
static void add_entry(probe_table *table, const char *name, file_table_entry *entry)
{
  // The slot holds the name's current chain head, null for a new name, so the new entry's next
  // keeps the old chain behind it.
  void **slot = probe_table_find_slot_with_hash(table, name, cstring_hash(name), INSERT);
  entry->next = static_cast<file_table_entry *>(*slot);
  *slot = entry;
}

static file_table_entry *entries_of(probe_table *table, const char *name)
{
  return static_cast<file_table_entry *>(
      probe_table_find_with_hash(table, name, cstring_hash(name)));
}

// An #embed and an #include of the same name from the same start directory get separate records,
// so one's data never stands in for the other.
static file_table_entry *find_entry(preproc_reader *reader, const char *name, search_dir *start,
                                    bool embed)
{
  for (file_table_entry *e = entries_of(reader->file_hash, name); e; e = e->next)
    if (e->start_dir == start && e->file->m_embed == embed)
      return e;
  return nullptr;
}

static void add_file_entry(preproc_reader *reader, file_record *file, search_dir *start,
                           location_t loc)
{
  file_table_entry *e = new_entry(reader);
  e->start_dir = start;
  e->location = loc;
  e->file = file;
  add_entry(reader->file_hash, file->m_name, e);
}

// The directory record of a directory name, made once.
static search_dir *make_search_dir(preproc_reader *reader, const char *name, uint8_t sysp)
{
  // dir_hash holds only directory entries, so a directory is made once per name; two files in
  // "src/" share one record and its remap table.
  for (file_table_entry *e = entries_of(reader->dir_hash, name); e; e = e->next)
    if (!e->start_dir)
      return e->dir;
  // A file's own folder is searched first, then the quote chain.
  search_dir *dir = static_cast<search_dir *>(calloc_or_die(1, sizeof(search_dir)));
  dir->next = reader->quote_include;
  dir->name = strdup_or_die(name);
  dir->name_len = (unsigned)strlen(name);
  // The system level of headers found here, copied from the file or directory that led here.
  dir->sysp = sysp;
  file_table_entry *e = new_entry(reader);
  e->start_dir = nullptr;
  e->location = 0;
  e->dir = dir;
  add_entry(reader->dir_hash, dir->name, e);
  return dir;
}

// bracket_include starts as the quote head and moves to `bracket` only when that directory is met
// on the quote chain, so the bracket chain is taken as a tail of the quote chain. Each directory
// on the quote and embed chains gets its name length cached and its remap table marked for
// reloading.
void install_search_chains(preproc_reader *reader, search_dir *quote, search_dir *bracket,
                           search_dir *embed, bool quote_ignores_source_dir)
{
  reader->quote_include = quote;
  reader->bracket_include = quote;
  reader->embed_include = embed;
  reader->quote_ignores_source_dir = quote_ignores_source_dir;
  for (search_dir *chains[] = {quote, embed}; search_dir * head : chains)
    for (search_dir *d = head; d; d = d->next) {
      if (head == quote && d == bracket)
        reader->bracket_include = bracket;
      d->name_map_loaded = false;
      d->name_len = (unsigned)strlen(d->name);
    }
}

// The directory part of the file's path, with its final '/'.
static const char *dir_name_of_file(file_record *file)
{
  // Computed on first use and kept: "src/a/b.h" gives "src/a/", a bare "b.h" gives "".
  if (!file->m_dir_name) {
    const char *path = file->m_path ? file->m_path : file->m_name;
    file->m_dir_name = strndup_or_die(path, (size_t)(path_basename(path) - path));
  }
  return file->m_dir_name;
}

// Chooses the directory a lookup starts from; null only when the chosen chain is empty, reported
// unless suppress.
search_dir *first_search_dir(preproc_reader *reader, const char *name, bool angle_brackets,
                             include_kind kind, bool suppress)
{
  search_dir *dir;
  preproc_buffer *buffer = reader->buffer;
  // The file being read: the current buffer's, or the main file before any buffer has one.
  file_record *current = buffer && buffer->file ? buffer->file : reader->primary_file;
  // An absolute name is looked up as given, with no chain.
  if (name[0] == '/')
    return &reader->no_search_path;
  // An INC_NEXT lookup resumes after the directory the current file was found in. A file found
  // through no_search_path has no place on a chain, so it falls back to the bracket chain, the
  // quote chain or the file's own folder, as a plain include would.
  if (kind == INC_NEXT && current && current->m_dir) {
    dir = current->m_dir;
    if (dir != &reader->no_search_path)
      dir = dir->next;
    else if (angle_brackets)
      dir = reader->bracket_include;
    else if (reader->quote_ignores_source_dir)
      dir = reader->quote_include;
    else
      dir = make_search_dir(reader, dir_name_of_file(current), buffer ? buffer->system_header : 0);
  } else if (kind == INC_EMBED && angle_brackets)
    dir = reader->embed_include;
  else if (kind == INC_FROM_COMMAND_LINE && !angle_brackets)
    dir = make_search_dir(reader, "./", 0);
  else if (angle_brackets)
    dir = reader->bracket_include;
  else if (reader->quote_ignores_source_dir && kind != INC_EMBED)
    dir = reader->quote_include;
  else if (current)
    dir = make_search_dir(reader, dir_name_of_file(current), buffer ? buffer->system_header : 0);
  else
    dir = &reader->no_search_path;
  // E.g. an angle include with an empty bracket chain gives a null dir here.
  if (!dir && !suppress)
    cpp_report(reader, LVL_ERROR, "no include path in which to search for %s", name);
  return dir;
}

// Reports a file that could not be opened: a dependency instead when missing
// headers are generated files, a warning when only dependencies are wanted,
// else a fatal error.
void open_file_failed(preproc_reader *reader, file_record *file, bool angle_brackets,
                      location_t loc)
{
  unsigned sysp = angle_brackets;
  if (reader->buffer && reader->line_maps->highest_line_start >= 2)
    sysp |= reader->buffer->system_header;
  const preproc_options &o = reader->options;
  const char *shown = file->m_path ? file->m_path : file->m_name;
  // The errno reports read errno, so it is set to the failure recorded at open.
  errno = file->m_err_no;
  // deps_mode is compared with the system level. With deps_mode 1 a quoted include from user code
  // (sysp 0) takes this branch, while an angle include (sysp 1) takes the else branch and only
  // warns when no output is needed.
  if (o.deps_mode > sysp) {
    // A missing file is listed as a dependency; processing stops quietly only when no preprocessed
    // output is needed.
    if (o.deps_missing_generated && file->m_err_no == ENOENT) {
      deps_add_dep(cpp_dep_writer_of(reader), file->m_name);
      if (!o.deps_need_output)
        return;
    }
    cpp_report_errno_file(reader, LVL_FATAL, shown, loc);
  } else
    cpp_report_errno_file(reader, o.deps_mode && !o.deps_need_output ? LVL_WARNING : LVL_FATAL,
                          shown, loc);
}

// Adds '/' only when the directory name is non-empty and doesn't already end in one: "inc" or
// "inc/" with "a.h" give "inc/a.h", a zero-length directory gives "a.h".
static char *path_in_dir(const char *name, const search_dir *dir)
{
  size_t dlen = dir->name_len;
  bool slash = dlen && dir->name[dlen - 1] != '/';
  return concat_strings(dir->name, slash ? "/" : "", name, nullptr);
}

// The remapped path of the name in the directory, or null.
static char *remapped_path(search_dir *dir, const char *name)
{
  // The flag is set even when no table file exists, so it isn't looked for again until
  // install_search_chains clears the flag for chain directories.
  if (!dir->name_map_loaded) {
    load_remap_table(dir);
    dir->name_map_loaded = true;
  }
  // name_map holds name and target pairs followed by a null, so stepping by two stops at the
  // terminator.
  for (char **p = dir->name_map; p && *p; p += 2)
    if (strcmp(p[0], name) == 0)
      return strdup_or_die(p[1]);
  return nullptr;
}

// Precompiled headers.

// Offers one candidate to the client; the record keeps an accepted one
// (name and open descriptor).
static bool offer_precompiled(preproc_reader *reader, file_record *file, char *candidate)
{
  // Takes ownership of candidate: freed when the open fails or the client rejects it, kept as
  // m_pchname when accepted. A separate record keeps the real file's fields untouched until then.
  file_record probe = {};
  probe.m_path = candidate;
  probe.m_fd = -1;
  if (!open_source_file(&probe)) {
    free(candidate);
    return false;
  }
  bool valid = reader->callbacks.is_valid_pch(reader, candidate, probe.m_fd) != 0;
  // Each candidate is indented one dot per nesting level below the top and marked '!' when
  // accepted, 'x' when rejected.
  if (reader->options.print_includes) {
    for (uint32_t i = 1; i < reader->line_maps->include_depth; i++)
      putc('.', stderr);
    fprintf(stderr, "%c %s\n", valid ? '!' : 'x', candidate);
  }
  if (!valid) {
    close(probe.m_fd);
    free(candidate);
    return false;
  }
  file->m_pchname = candidate;
  // The descriptor passes to the record; enter_file hands it to load_pch or closes it.
  file->m_fd = probe.m_fd;
  return true;
}

// Only the first include of the main file (after implicit pre-includes)
// may be replaced by a precompiled form.
static bool precompiled_allowed(const preproc_reader *reader, const file_record *file)
{
  // Embedded data, standard input (empty name) and readers without a validation callback never use
  // a precompiled header.
  if (file->m_embed || !file->m_name[0] || !reader->callbacks.is_valid_pch)
    return false;
  // all_files is newest first and the record being looked up isn't on it yet. So this holds only
  // when the newest record that isn't an implicit pre-include is the main file; a list of only
  // pre-includes, or an empty one, also allows it.
  for (const file_record *f = reader->all_files; f; f = f->m_next) {
    if (f->m_implicit_preinclude)
      continue;
    return f == reader->primary_file;
  }
  return true;
}

// Offers PATH.vqh, or each file in a folder of that name, to the client;
// true when one was accepted. `invalid` is set when candidates were there
// but none was accepted.
static bool probe_precompiled(preproc_reader *reader, file_record *file, const char *path,
                              bool *invalid)
{
  // invalid stays untouched when no candidate exists, so the later invalid-PCH error appears only
  // when something by that name was there.
  if (!precompiled_allowed(reader, file))
    return false;
  char *pch = concat_strings(path, ".vqh", nullptr);
  struct stat st;
  bool accepted = false;
  if (stat(pch, &st) != 0) {
    free(pch);
    return false;
  }
  // A plain file is the only candidate and its name goes to offer_precompiled; in the folder case
  // pch is freed here.
  if (!S_ISDIR(st.st_mode))
    accepted = offer_precompiled(reader, file, pch);
  else {
    // Entries are offered in readdir order until one is accepted; a folder that can't be opened
    // counts as rejected candidates.
    if (DIR *dir = opendir(pch)) {
      while (const dirent *entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
          continue;
        if ((accepted =
                 offer_precompiled(reader, file, concat_strings(pch, "/", entry->d_name, nullptr))))
          break;
      }
      closedir(dir);
    }
    free(pch);
  }
  if (!accepted)
    *invalid = true;
  return accepted;
}

// Tries the file in its current directory; true ends the search (found, or
// an error other than a missing file).
static bool find_file_in_dir(preproc_reader *reader, file_record *file, location_t loc,
                             bool *invalid_pch)
{
  // dir and name are local: a descent through remaps changes where the path is built but not
  // file->m_dir, so the outer walk continues from the original directory.
  search_dir *dir = file->m_dir;
  const char *name = file->m_name;
  char *path = nullptr;
  if (reader->options.remap) {
    // A name with a directory part may be remapped in the directory of its
    // first component.
    while (!(path = remapped_path(dir, name))) {
      const char *slash = strchr(name + 1, '/');
      // strchr starts after the first character, so a leading '/' is not taken as a separator.
      if (!slash || !*name)
        break;
      char *first = strndup_or_die(name, (size_t)(slash - name));
      char *sub = path_in_dir(first, dir);
      dir = make_search_dir(reader, sub, dir->sysp);
      free(sub);
      free(first);
      name = slash + 1;
    }
  }
  if (!path) {
    // A construct hook builds the path itself; a null result counts as missing here and the walk
    // moves on.
    if (dir->construct) {
      path = dir->construct(name, dir);
      if (!path) {
        file->m_err_no = ENOENT;
        return false;
      }
    } else
      path = path_in_dir(name, dir);
  }
  // In system directories the real path replaces the path only when it is shorter.
  if (reader->options.canonical_system_headers && dir->sysp) {
    char *real = real_path_dup(path);
    if (strlen(real) < strlen(path)) {
      free(path);
      path = real;
    } else
      free(real);
  }
  // Known missing paths are skipped without touching the filesystem, for lookups of any name
  // through this directory.
  if (probe_table_find_with_hash(reader->nonexistent_file_hash, path, cstring_hash(path))) {
    file->m_err_no = ENOENT;
    free(path);
    return false;
  }
  file->m_path = path;
  // A precompiled form is preferred; m_path keeps the source path either way.
  if (probe_precompiled(reader, file, path, invalid_pch))
    return true;
  if (open_source_file(file))
    return true;
  // Errors other than a missing file, e.g. EACCES, are reported here and end the search with
  // m_err_no set.
  if (file->m_err_no != ENOENT) {
    open_file_failed(reader, file, false, loc);
    return true;
  }
  // The path is copied into the obstack, which lasts as long as the tables, before the heap copy
  // is freed.
  size_t len = strlen(path);
  char *kept = static_cast<char *>(obstack_dup(&reader->nonexistent_file_obstack, path, len + 1));
  void **slot = probe_table_find_slot_with_hash(reader->nonexistent_file_hash, kept,
                                                cstring_hash(kept), INSERT);
  *slot = kept;
  free(path);
  file->m_path = nullptr;
  return false;
}

// The heads of the three chains; lookup_file_record caches and reuses results under these
// directories.
static bool is_chain_head(const preproc_reader *reader, const search_dir *dir)
{
  return dir == reader->bracket_include || dir == reader->quote_include ||
         dir == reader->embed_include;
}

// Called when the search found nothing: the client may supply the file;
// otherwise the failure is reported now or kept for later.
static file_record *missing_file(preproc_reader *reader, file_record *file, bool angle_brackets,
                                 lookup_kind kind, location_t loc, bool invalid_pch, bool *supplied)
{
  // Only non-embed lookups ask the client for a missing header; the client may also change the
  // recorded directory.
  bool embed = kind == LOOKUP_EMBED || kind == LOOKUP_PROBE_EMBED;
  if (!embed && reader->callbacks.on_missing_header) {
    search_dir *dir = file->m_dir;
    if (const char *path = reader->callbacks.on_missing_header(reader, file->m_name, &dir)) {
      file->m_dir = dir;
      file->m_path = strdup_or_die(path);
      // If the supplied path can't be opened, it is dropped and the lookup fails as if nothing was
      // supplied.
      if (open_source_file(file)) {
        *supplied = true;
        return file;
      }
      free(const_cast<char *>(file->m_path));
      file->m_path = nullptr;
    }
  }
  // Reported once, after the whole search failed, not at each candidate.
  if (invalid_pch) {
    cpp_report(reader, LVL_ERROR, "one or more PCH files were found, but they were invalid");
    if (!reader->options.warn_invalid_pch)
      cpp_report(reader, LVL_NOTE, "use -Winvalid-pch for more information");
  }
  // A missing implicit pre-include is dropped silently: the record is freed and the caller gets
  // null.
  if (kind == LOOKUP_OPTIONAL) {
    free_file_record(file);
    return nullptr;
  }
  file->m_err_no = ENOENT;
  // Probes keep the error: the cached record has m_deferred_error, and the first plain or embed
  // lookup reports it.
  if (kind == LOOKUP_PROBE || kind == LOOKUP_PROBE_EMBED)
    file->m_deferred_error = true;
  else
    open_file_failed(reader, file, angle_brackets, loc);
  return file;
}

// Returns the cached record for name and start, or walks the chain from start and caches the
// result. A missing file still yields a record with m_err_no set; only LOOKUP_OPTIONAL can give
// null.
file_record *lookup_file_record(preproc_reader *reader, const char *name, search_dir *start,
                                bool angle_brackets, lookup_kind kind, location_t loc)
{
  if (!start) {
    cpp_report(reader, LVL_ICE, "NULL directory in find_file");
    start = &reader->no_search_path;
  }
  bool embed = kind == LOOKUP_EMBED || kind == LOOKUP_PROBE_EMBED;
  if (file_table_entry *e = find_entry(reader, name, start, embed)) {
    file_record *found = e->file;
    // The deferred error is reported at the first real lookup and then cleared, so it appears at
    // most once.
    if (found->m_deferred_error && (kind == LOOKUP_PLAIN || kind == LOOKUP_EMBED)) {
      open_file_failed(reader, found, angle_brackets, loc);
      found->m_deferred_error = false;
    }
    return found;
  }

  file_record *file = static_cast<file_record *>(calloc_or_die(1, sizeof(file_record)));
  file->m_name = strdup_or_die(name);
  file->m_fd = -1;
  file->m_start_dir = file->m_dir = start;
  file->m_embed = embed;
  // Implicit pre-includes, and files included from them, are marked so precompiled_allowed can
  // skip them.
  if (kind == LOOKUP_OPTIONAL)
    file->m_implicit_preinclude = true;
  else if (reader->buffer && reader->buffer->file)
    file->m_implicit_preinclude = reader->buffer->file->m_implicit_preinclude;

  // Chain heads the walk moved on to, which get entries of their own.
  search_dir *heads[3];
  unsigned head_count = 0;
  file_record *taken = nullptr;
  search_dir *supplier = nullptr;
  bool invalid_pch = false;
  // Recorded without any search or read; load_file refuses it.
  if (kind == LOOKUP_RECORD_ONLY)
    file->m_dont_read = true;
  else
    for (;;) {
      if (find_file_in_dir(reader, file, loc, &invalid_pch))
        break;
      search_dir *next = file->m_dir->next;
      // For #embed, after the start directory the walk jumps to the embed chain instead of the
      // start's next, unless it began on the embed chain or at no_search_path.
      if (embed && file->m_dir == start && start != reader->embed_include &&
          start != &reader->no_search_path)
        next = reader->embed_include;
      file->m_dir = next;
      if (!next) {
        bool supplied = false;
        file_record *result =
            missing_file(reader, file, angle_brackets, kind, loc, invalid_pch, &supplied);
        if (!result)
          return nullptr;
        // A client-supplied file joins the record list but gets no table entry, so the next lookup
        // of the name searches again.
        if (supplied) {
          file->m_next = reader->all_files;
          reader->all_files = file;
          return file;
        }
        // A missing record is cached like a found one, so later lookups return it without
        // searching.
        break;
      }
      // At a chain head that already has a record for this name, the rest of the walk would repeat
      // that head's, so its record is reused. E.g. a quoted "x.h" from a file in "src/" starts at
      // the "src/" record, reaches the quote head and reuses an earlier lookup from there.
      if (is_chain_head(reader, next)) {
        if (file_table_entry *e = find_entry(reader, name, next, embed)) {
          taken = e->file;
          supplier = next;
          break;
        }
        // Heads passed without a cached record get the result cached under them too; at most three
        // are kept.
        if (head_count < 3)
          heads[head_count++] = next;
      }
    }

  // The new record duplicates the reused one and is discarded.
  if (taken) {
    free_file_record(file);
    file = taken;
  } else {
    file->m_next = reader->all_files;
    reader->all_files = file;
  }
  // The entries under start and the remembered heads all point at the one record; the head that
  // supplied a reused record already has its entry.
  add_file_entry(reader, file, start, loc);
  for (unsigned i = 0; i < head_count; i++)
    if (heads[i] != start && heads[i] != supplier)
      add_file_entry(reader, file, heads[i], loc);
  return file;
}

// Reads the record's file unless that is known to fail; false when its text
// cannot be used.
static bool load_file(preproc_reader *reader, file_record *file, location_t loc)
{
  // A record-only entry, an earlier failed read or a failed open is not retried.
  if (file->m_dont_read || file->m_err_no)
    return false;
  // The search usually leaves the descriptor open; it is reopened only after close_record or a
  // read.
  if (file->m_fd == -1 && !open_source_file(file)) {
    open_file_failed(reader, file, false, loc);
    return false;
  }
  bool ok = read_whole_file(reader, file, loc, reader->options.input_charset);
  // The text is in memory, so the descriptor is closed; standard input is only forgotten.
  close_record(file);
  if (!ok)
    file->m_dont_read = true;
  return ok;
}

// A guard macro counts only while it is defined as a macro.
static bool is_defined_macro(const ident_node *node)
{
  return node && (node->type == NODE_USER_MACRO || node->type == NODE_BUILTIN_MACRO);
}

// Whether the same bytes as the file's were already entered under another
// record that must not be entered twice.
static bool same_as_once_only_file(preproc_reader *reader, file_record *file, include_kind kind,
                                   location_t loc)
{
  // Candidates are once-only records, or any record for #import; those with the same modification
  // time and size are compared byte by byte, as one file may be reached under several names.
  for (file_record *f = reader->all_files; f; f = f->m_next) {
    if (f == file || f->m_embed || f->m_err_no || !(f->m_once_only || kind == INC_IMPORT))
      continue;
    if (f->m_st.st_mtime != file->m_st.st_mtime || f->m_st.st_size != file->m_st.st_size)
      continue;
    bool same;
    // m_buffer_valid is false once enter_file handed the text to a buffer.
    if (f->m_buffer_valid)
      same = memcmp(f->m_buffer, file->m_buffer, (size_t)file->m_st.st_size) == 0;
    else {
      // The record's text may be in use by a buffer: read a copy.
      file_record copy = *f;
      // The copy shares the record's path but has no descriptor or buffer, so load_file reads
      // afresh into the copy alone; only the copy's block is freed.
      copy.m_fd = -1;
      copy.m_buffer = nullptr;
      copy.m_buffer_start = nullptr;
      copy.m_buffer_valid = false;
      same = load_file(reader, &copy, loc) && copy.m_st.st_size == file->m_st.st_size &&
             memcmp(copy.m_buffer, file->m_buffer, (size_t)file->m_st.st_size) == 0;
      free(copy.m_buffer_start);
    }
    if (same)
      return true;
  }
  return false;
}

// The digest of the record's text matches one of a precompiled header's.
static const file_digest *matching_digest(preproc_reader *reader, file_record *file)
{
  // Needs pch_digests set. Entries are matched by size first, and the MD5 of the text is computed
  // at most once, only when a size matches.
  const file_digests *d = reader->pch_digests;
  unsigned char md5[16];
  bool have_md5 = false;
  for (uint64_t i = 0; i < d->count; i++) {
    const file_digest &e = d->entries[i];
    if (e.size != (uint64_t)file->m_st.st_size)
      continue;
    if (!have_md5) {
      md5_of_buffer(file->m_buffer, (size_t)file->m_st.st_size, md5);
      have_md5 = true;
    }
    if (memcmp(md5, e.md5, 16) == 0)
      return &e;
  }
  return nullptr;
}

// Whether a header-unit client replaced the file by a text of its own,
// which is pushed in the file's place.
static bool replaced_by_header_unit(preproc_reader *reader, file_record *file, include_kind kind,
                                    location_t loc)
{
  // Only #include, #import, command-line and implicit includes can become header units, and only
  // for an undecided record with a replace_include callback.
  bool kind_ok = kind == INC_INCLUDE || kind == INC_IMPORT || kind == INC_FROM_COMMAND_LINE ||
                 kind == INC_IMPLICIT;
  if (file->m_header_unit != HEADER_UNIT_UNDECIDED || !kind_ok ||
      !reader->callbacks.replace_include)
    return false;
  // The text is freed below with free once pushed.
  char *text = reader->callbacks.replace_include(reader, reader->line_maps, loc, file->m_path);
  if (!text)
    return false;
  static const unsigned char two_newlines[] = "\n\n";
  cpp_push_text_buffer(reader, two_newlines, 2, true);
  size_t len = strlen(text);
  text[len] = '\n';
  cpp_push_text_buffer(reader, reinterpret_cast<unsigned char *>(text), len, true);
  free(text);
  // The file is now a once-only header unit, so entry_refused refuses later includes of it.
  file->m_header_unit = HEADER_UNIT_YES;
  set_once_only(reader, file);
  return true;
}

// Whether the file must not be entered (again).
static bool entry_refused(preproc_reader *reader, file_record *file, include_kind kind)
{
  // A once-only file is refused.
  if (file->m_once_only)
    return true;
  // #import makes the file once-only and refuses it when m_stack_count shows it was entered
  // before.
  if (kind == INC_IMPORT) {
    set_once_only(reader, file);
    if (file->m_stack_count)
      return true;
  }
  // m_cmacro is the guard recorded when the file was last left; the file is skipped while that
  // macro is defined.
  return is_defined_macro(file->m_cmacro);
}

static bool refused_after_reading(preproc_reader *reader, file_record *file, include_kind kind,
                                  location_t loc)
{
  // With digests from a precompiled header, a text matching one is already in it: an #import is
  // refused, and any include is refused when the digest marks it once-only, which also marks this
  // record.
  if (file_digests *d = reader->pch_digests) {
    if (kind == INC_IMPORT) {
      if (matching_digest(reader, file))
        return true;
    } else if (d->any_once_only) {
      const file_digest *e = matching_digest(reader, file);
      if (e && e->once_only) {
        set_once_only(reader, file);
        return true;
      }
    }
  }
  // The byte comparison runs only once some file has been marked once-only.
  return reader->seen_once_only && same_as_once_only_file(reader, file, kind, loc);
}

// True when a file buffer or a header unit's text was pushed; false when refused, replaced by its
// precompiled form or unreadable. Refusals that need no text come first, then the precompiled
// form, header units, reading, refusals that need the text, dependency output, the push and the
// line-map change.
bool enter_file(preproc_reader *reader, file_record *file, include_kind kind, location_t loc)
{
  if (entry_refused(reader, file, kind))
    return false;
  // An accepted precompiled form replaces the source, which is not read.
  if (file->m_pchname) {
    // The client reads the precompiled form instead; the descriptor is its.
    if (reader->callbacks.load_pch)
      reader->callbacks.load_pch(reader, file->m_pchname, file->m_fd, file->m_path);
    else
      close(file->m_fd);
    // The descriptor now belongs to the client or is closed; m_pchname is cleared so the next
    // include reads the source.
    file->m_fd = -1;
    free(file->m_pchname);
    file->m_pchname = nullptr;
    return false;
  }
  bool header_unit = replaced_by_header_unit(reader, file, kind, loc);
  if (!header_unit) {
    file->m_header_unit = HEADER_UNIT_NO;
    if (!file->m_buffer_valid && !load_file(reader, file, loc))
      return false;
    if (refused_after_reading(reader, file, kind, loc))
      return false;

    // The buffer's level is the higher of the including buffer's and the directory's, so a header
    // found in a system directory stays system even when included from user code.
    unsigned sysp = reader->buffer ? reader->buffer->system_header : 0;
    if (file->m_dir && file->m_dir->sysp > sysp)
      sysp = file->m_dir->sysp;
    const preproc_options &o = reader->options;
    // deps_mode 1 lists only non-system headers, 2 or more also system ones; a file is listed only
    // on its first entry and only with a non-empty path.
    bool wanted = sysp ? o.deps_mode > 1 : o.deps_mode > 0;
    bool main_skipped = o.deps_skip_main_file && kind >= INC_PRIMARY;
    if (wanted && !file->m_stack_count && file->m_path && *file->m_path && !main_skipped)
      deps_add_dep(cpp_dep_writer_of(reader), file->m_path);

    file->m_stack_count++;
    // The buffer takes the text: owned_block is freed in release_file_buffer, so the record no
    // longer counts its text as loaded.
    file->m_buffer_valid = false;
    bool from_stage3 = o.preprocessed && !o.directives_only;
    preproc_buffer *buffer =
        cpp_push_padded_buffer(reader, file->m_buffer, (size_t)file->m_st.st_size, from_stage3);
    buffer->system_header = (uint8_t)sysp;
    buffer->owned_block = file->m_buffer_start;
    buffer->file = file;
    buffer->dir = file->m_dir;
    // Guard detection starts afresh for this buffer; release_file_buffer reads the result.
    reader->multiple_include_ok = true;
    reader->guard_macro = nullptr;
    file->m_header_unit = HEADER_UNIT_NO;
  }

  line_map_set *maps = reader->line_maps;
  bool directive = kind == INC_INCLUDE || kind == INC_NEXT || kind == INC_IMPORT;
  bool at_top = maps->highest_location == 0x6fffffff;
  if (directive && !at_top)
    maps->highest_location--;
  // A header unit pushed no file buffer: a directive restarts the line map one line earlier, a
  // command-line include announces the file.
  if (header_unit) {
    if (directive) {
      if (!at_top) {
        const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
        linemap_line_start(maps, SOURCE_LINE(map, maps->highest_line_start) - 1, 0);
      }
      return true;
    }
    if (kind == INC_FROM_COMMAND_LINE)
      _cpp_do_file_change(reader, LC_ENTER, file->m_path, 1, 0);
    return true;
  }
  unsigned sysp = reader->buffer->system_header;
  _cpp_do_file_change(reader, LC_ENTER, file->m_path, kind == INC_PRIMARY_INJECTED ? 0 : 1, sysp);
  return true;
}

bool enter_include(preproc_reader *reader, const char *name, bool angle_brackets, include_kind kind,
                   location_t loc)
{
  // A command-line include follows no token of the file.
  if (kind == INC_FROM_COMMAND_LINE && reader->next_token_slot &&
      reader->next_token_slot != reader->current_chunk->base)
    reader->next_token_slot[-1].src_loc = 0;
  search_dir *dir = first_search_dir(reader, name, angle_brackets, kind, false);
  if (!dir)
    return false;
  // Implicit includes are optional: a missing one is skipped with no error and false is returned.
  lookup_kind lookup = kind == INC_IMPLICIT ? LOOKUP_OPTIONAL : LOOKUP_PLAIN;
  file_record *file = lookup_file_record(reader, name, dir, angle_brackets, lookup, loc);
  if (!file)
    return false;
  return enter_file(reader, file, kind, loc);
}

// Command-line includes use the quoted form, so "./" is searched first.
bool include_from_command_line(preproc_reader *reader, const char *name)
{
  return enter_include(reader, name, false, INC_FROM_COMMAND_LINE,
                       reader->line_maps->highest_line_start);
}

// Default includes use the angle form and are skipped silently when missing.
bool include_by_default(preproc_reader *reader, const char *name)
{
  return enter_include(reader, name, true, INC_IMPLICIT, reader->line_maps->highest_line_start);
}

// Looks up without reporting: no error for an empty chain, and a missing file's error is deferred
// to a later real include. Any failure other than ENOENT counts as existing, and a found file's
// cached entries count for file_was_included.
bool header_exists(preproc_reader *reader, const char *name, bool angle_brackets, include_kind kind)
{
  search_dir *dir = first_search_dir(reader, name, angle_brackets, kind, true);
  if (!dir)
    return false;
  file_record *file = lookup_file_record(reader, name, dir, angle_brackets, LOOKUP_PROBE, 0);
  // LOOKUP_PROBE never yields a null record.
  return file->m_err_no != ENOENT;
}

// The record a normal #include of the name finds, or null.
static file_record *plain_lookup(preproc_reader *reader, const char *name, bool angle_brackets,
                                 location_t loc)
{
  search_dir *dir = first_search_dir(reader, name, angle_brackets, INC_INCLUDE, false);
  if (!dir)
    return nullptr;
  return lookup_file_record(reader, name, dir, angle_brackets, LOOKUP_PLAIN, loc);
}

// For a missing file the path is null, and the lookup has already reported the error.
const char *find_include_path(preproc_reader *reader, const char *name, bool angle_brackets,
                              location_t loc)
{
  file_record *file = plain_lookup(reader, name, angle_brackets, loc);
  return file ? file->m_path : nullptr;
}

const char *find_header_unit_path(preproc_reader *reader, const char *name, bool angle_brackets,
                                  location_t loc)
{
  file_record *file = plain_lookup(reader, name, angle_brackets, loc);
  if (!file)
    return nullptr;
  // The descriptor left by the search isn't needed; the record becomes a once-only header unit, so
  // later includes of it are refused.
  close_record(file);
  file->m_header_unit = HEADER_UNIT_YES;
  set_once_only(reader, file);
  return file->m_path;
}

// seen_once_only turns on the byte comparison in refused_after_reading.
void set_once_only(preproc_reader *reader, file_record *file)
{
  reader->seen_once_only = true;
  file->m_once_only = true;
}

// The record is made under no_search_path with m_dont_read, so a later lookup of the name from
// there returns it unread.
void record_unread_file(preproc_reader *reader, const char *name)
{
  lookup_file_record(reader, name, &reader->no_search_path, false, LOOKUP_RECORD_ONLY, 0);
}

void set_current_system_level(preproc_reader *reader, bool system, bool c_header)
{
  // 0 is ordinary, 1 a system header, 2 a system header with c_header; the current map is renamed
  // at the current line so the level applies from here.
  unsigned level = !system ? 0 : c_header ? 2 : 1;
  reader->buffer->system_header = (uint8_t)level;
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
  _cpp_do_file_change(reader, LC_RENAME, map->file_name, SOURCE_LINE(map, maps->highest_line_start),
                      level);
}

void announce_file_change(preproc_reader *reader, int reason, const char *name)
{
  _cpp_do_file_change(reader, (map_reason)reason, name, 1, 0);
}

// Its m_dir becomes the first quote directory that is a directory prefix of the main file's path:
// "inc" matches "inc/a.h" but not "include/a.h", so #include_next resumes after it. A system
// directory makes the file a system header, and guard detection restarts.
void cpp_retrofit_as_include(preproc_reader *reader)
{
  // Only the main file's buffer may be open.
  VQ_ASSERT_IN(!reader->buffer->prev, "cpp_retrofit_as_include");
  file_record *main_file = reader->buffer->file;
  const char *path = main_file->m_path;
  for (search_dir *dir = reader->quote_include; dir; dir = dir->next)
    if (dir->name_len && dir->name_len < strlen(path) &&
        strncmp(dir->name, path, dir->name_len) == 0 && path[dir->name_len] == '/') {
      main_file->m_dir = dir;
      if (dir->sysp)
        set_current_system_level(reader, true, false);
      break;
    }
  reader->multiple_include_ok = true;
  reader->guard_macro = nullptr;
}

// -1 when the named file isn't found or failed, else 1 when the current file is older and 0
// otherwise; mtimes 100 and 200 give 1.
int compare_file_times(preproc_reader *reader, const char *name, bool angle_brackets)
{
  file_record *file = plain_lookup(reader, name, angle_brackets, 0);
  if (!file || file->m_err_no)
    return -1;
  // Only the stat result is needed, so the descriptor left by the search is closed.
  close_record(file);
  return reader->buffer->file->m_st.st_mtime < file->m_st.st_mtime;
}

// True when a lookup of the name succeeded from any directory, whether or not the file was then
// entered; with before, only lookups at or before that location count.
static bool was_included(preproc_reader *reader, const char *name, const location_t *before)
{
  for (file_table_entry *e = entries_of(reader->file_hash, name); e; e = e->next)
    if (e->start_dir && !e->file->m_err_no && (!before || e->location <= *before))
      return true;
  return false;
}

bool file_was_included(preproc_reader *reader, const char *name)
{
  return was_included(reader, name, nullptr);
}

bool file_was_included_before(preproc_reader *reader, const char *name, location_t loc)
{
  // An ad-hoc location wraps a plain one, which the comparison needs.
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(reader->line_maps, loc);
  return was_included(reader, name, &loc);
}

// Runs when a file's buffer is finished: keeps the guard found, frees the text block, and clears
// the record's pointers when the block was its own so the next entry reads the file again.
void release_file_buffer(preproc_reader *reader, file_record *file, unsigned char *text_block)
{
  // When multiple_include_ok is still set since enter_file, guard_macro becomes the file's
  // m_cmacro, which entry_refused checks, unless one is already known.
  if (reader->multiple_include_ok && !file->m_cmacro)
    file->m_cmacro = reader->guard_macro;
  reader->multiple_include_ok = false;
  if (!text_block)
    return;
  if (text_block == file->m_buffer_start) {
    file->m_buffer_start = nullptr;
    file->m_buffer = nullptr;
    file->m_buffer_valid = false;
  }
  free(text_block);
}

// The first pass counts headers entered exactly once with neither a once-only mark nor a guard,
// the main file excluded; the second collects their paths, sorts and prints them to stderr. None
// found prints nothing.
void list_unguarded_headers(preproc_reader *reader)
{
  size_t count = 0;
  for (int pass = 0; pass < 2; pass++) {
    const char **paths = nullptr;
    if (pass) {
      if (!count)
        return;
      paths = static_cast<const char **>(alloc_or_die(count * sizeof(char *)));
      count = 0;
    }
    for (file_record *f = reader->all_files; f; f = f->m_next)
      if (f->m_stack_count == 1 && !f->m_once_only && !f->m_cmacro && f != reader->primary_file &&
          f->m_path) {
        if (paths)
          paths[count] = f->m_path;
        count++;
      }
    if (paths) {
      qsort(paths, count, sizeof(char *), compare_texts);
      fputs("Multiple include guards may be useful for:\n", stderr);
      for (size_t i = 0; i < count; i++)
        fprintf(stderr, "%s\n", paths[i]);
      free(paths);
    }
  }
}

// Files entered at least once, read without error and not embedded get a digest.
static bool digest_entry_wanted(const file_record *f)
{
  return f->m_stack_count && !f->m_err_no && !f->m_dont_read && !f->m_embed;
}

// Writes a 16-byte header, the count in native byte order in bytes 0 to 7 and a nonzero byte 8
// when any file is once-only, then the entries sorted by their raw bytes so the output doesn't
// depend on record order. False if a file can't be reopened or a write fails.
bool save_file_digests(preproc_reader *reader, FILE *stream)
{
  size_t count = 0;
  for (file_record *f = reader->all_files; f; f = f->m_next)
    count += digest_entry_wanted(f);
  file_digest *entries = static_cast<file_digest *>(calloc_or_die(count, sizeof(file_digest)));
  unsigned char header[16] = {};
  size_t i = 0;
  bool ok = true;
  for (file_record *f = reader->all_files; f && ok; f = f->m_next) {
    if (!digest_entry_wanted(f))
      continue;
    file_digest &e = entries[i++];
    e.size = (uint64_t)f->m_st.st_size;
    e.once_only = f->m_once_only;
    header[8] |= f->m_once_only;
    // Text still held by the record is hashed from memory; otherwise the file is reopened and
    // hashed from disk.
    if (f->m_buffer_valid) {
      md5_of_buffer(f->m_buffer, (size_t)f->m_st.st_size, e.md5);
      continue;
    }
    if (!open_source_file(f)) {
      open_file_failed(reader, f, false, 0);
      ok = false;
      break;
    }
    // fclose also closes the descriptor, so m_fd is reset rather than closed again.
    FILE *in = fdopen(f->m_fd, "rb");
    md5_of_stream(in, e.md5);
    fclose(in);
    f->m_fd = -1;
  }
  if (ok) {
    uint64_t n = count;
    memcpy(header, &n, sizeof n);
    qsort(entries, count, sizeof(file_digest),
          [](const void *a, const void *b) { return memcmp(a, b, sizeof(file_digest)); });
    ok = fwrite(header, sizeof header, 1, stream) == 1 &&
         (!count || fwrite(entries, sizeof(file_digest), count, stream) == count);
  }
  free(entries);
  return ok;
}

// Reads what save_file_digests writes and replaces earlier digests; on failure the old ones stay
// and false is returned.
bool load_file_digests(preproc_reader *reader, FILE *stream)
{
  unsigned char header[16];
  if (fread(header, sizeof header, 1, stream) != 1)
    return false;
  uint64_t count;
  memcpy(&count, header, sizeof count);
  // The count comes from a file: it must fit in what the file still holds.
  struct stat st;
  long pos = ftell(stream);
  // Checked only for a regular file at a known position: with 3 entries' worth of bytes left, a
  // count of 4 fails before any allocation.
  if (pos >= 0 && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) &&
      count > (uint64_t)(st.st_size - pos) / sizeof(file_digest))
    return false;
  file_digest *entries = nullptr;
  size_t read = 0;
  // Read in steps, so that a count larger than the data fails at its end.
  while (read < count) {
    // Steps of at most 4096 entries: a count of 10000 reads 4096, 4096 and 1808, so a short stream
    // fails having allocated at most one step beyond what it held.
    size_t step = count - read < 4096 ? (size_t)(count - read) : 4096;
    entries =
        static_cast<file_digest *>(realloc_or_die(entries, (read + step) * sizeof(file_digest)));
    if (fread(entries + read, sizeof(file_digest), step, stream) != step) {
      free(entries);
      return false;
    }
    read += step;
  }
  if (reader->pch_digests) {
    free(reader->pch_digests->entries);
    free(reader->pch_digests);
  }
  file_digests *d = static_cast<file_digests *>(alloc_or_die(sizeof(file_digests)));
  d->count = count;
  d->any_once_only = header[8] != 0;
  d->entries = entries;
  reader->pch_digests = d;
  return true;
}

// Reads the directory's "header.vorq": each line's first two blank-separated words map a name to a
// target, lines with fewer are skipped, and relative targets get the directory's name and '/' in
// front. A missing file gives an empty table; an earlier table is freed.
void load_remap_table(search_dir *dir)
{
  char *path = path_in_dir("header.vorq", dir);
  FILE *f = fopen(path, "r");
  free(path);
  size_t count = 0;
  char **map = static_cast<char **>(alloc_or_die(sizeof(char *)));
  if (f) {
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
      static const char blanks[] = " \t\r\n\f\v";
      char *name = line + strspn(line, blanks);
      size_t name_len = strcspn(name, blanks);
      char *target = name + name_len + strspn(name + name_len, blanks);
      size_t target_len = strcspn(target, blanks);
      if (!name_len || !target_len)
        continue;
      // Room for the two new strings and the final null.
      map = static_cast<char **>(realloc_or_die(map, (count + 3) * sizeof(char *)));
      map[count++] = strndup_or_die(name, name_len);
      char *t = strndup_or_die(target, target_len);
      map[count++] = t[0] == '/' ? t : reconcat_strings(t, dir->name, "/", t, nullptr);
    }
    free(line);
    fclose(f);
  }
  map[count] = nullptr;
  if (dir->name_map)
    for (char **p = dir->name_map; *p; p++)
      free(*p);
  free(dir->name_map);
  dir->name_map = map;
}

const char *file_record_name(const file_record *file)
{
  return file->m_name;
}

const char *file_record_path(const file_record *file)
{
  return file->m_path;
}

search_dir *file_record_dir(const file_record *file)
{
  return file->m_dir;
}

// After reading, st_size holds the converted text's length, not the file's.
const struct stat *file_record_stat(const file_record *file)
{
  return &file->m_st;
}

preproc_buffer *cpp_current_buffer(preproc_reader *reader)
{
  return reader->buffer;
}

file_record *buffer_file(const preproc_buffer *buffer)
{
  return buffer->file;
}

preproc_buffer *buffer_prev(const preproc_buffer *buffer)
{
  return buffer->prev;
}
