// Reading source files whole, converted to UTF-8. The source-file cache
// reads files with a declared character set through cpp_read_converted_file;
// the include-file layer reads every file it enters with the same two steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

struct preproc_reader;
struct preproc_buffer;
typedef uint32_t location_t;

// A file read whole: m_to_free is the caller's block (released with free),
// m_text the converted text inside it. All null or 0 when the file could not
// be opened, read or converted.
struct converted_file_text
{
  unsigned char *m_to_free;
  const unsigned char *m_text;
  size_t m_length;
  // The declared character set cannot be converted, so the bytes are as read.
  bool m_kept_unconverted;
};

converted_file_text cpp_read_converted_file(const char *path, const char *input_charset);

struct search_dir;
struct ident_node;

// One file found for a (name, start directory) lookup.
struct file_record
{
  const char *m_name;  // as written
  const char *m_path;  // "" means standard input; null when not found
  int m_fd;            // -1 when closed
  int m_err_no;        // errno of a failed open, else 0
  struct stat m_st;    // st_size becomes the converted text's length
  const unsigned char *m_buffer;  // the text, after any byte-order mark
  unsigned char *m_buffer_start;  // the block to free
  bool m_buffer_valid;
  bool m_kept_unconverted;
  file_record *m_next;  // the reader's list of all files
  char *m_dir_name;     // the directory part of the path, made on demand
  // The macro of the include guard around the whole file, once known.
  ident_node *m_cmacro;
  search_dir *m_start_dir;  // where the search began
  search_dir *m_dir;        // where the file was found
  unsigned m_stack_count;   // times entered
  bool m_once_only;
  bool m_dont_read;
  bool m_implicit_preinclude;
  bool m_deferred_error;
  bool m_embed;
  uint8_t m_header_unit;  // HEADER_UNIT_*
  // For embedded data: how many bytes were read, from which file offset.
  uint64_t m_data_length;
  uint64_t m_data_offset;
  // The precompiled form the client accepted, open on m_fd, or null.
  char *m_pchname;
};

enum : uint8_t {
  HEADER_UNIT_UNDECIDED = 0,
  HEADER_UNIT_YES = 1,
  HEADER_UNIT_NO = 2,
};

// Opens and examines the file; a directory or a path under a plain file
// counts as missing (ENOENT in m_err_no). Opening never waits for a writer.
bool open_source_file(file_record *file);
// Reads the open file whole and converts it; false when it cannot be read or
// converted, or when it is a device or FIFO other than standard input (which
// would block or never end).
bool read_whole_file(preproc_reader *reader, file_record *file, location_t loc,
                     const char *input_charset);
// Whether the file is a device or FIFO other than standard input, which
// could block or never end; reported when there is a reader.
bool refused_device(preproc_reader *reader, const file_record *file, location_t loc);

// The include-file layer: search chains, one record per file found, and
// whether a file is entered again.

// A directory of a search chain.
struct search_dir {
  search_dir *next;
  char *name;
  unsigned name_len;
  uint8_t sysp;  // 0 user, 1 system, 2 C system header directory
  // Builds the path of a name in this directory instead of "dir/name"; a
  // null result means the file is not there.
  char *(*construct)(const char *name, search_dir *dir);
  // Name and path pairs of the directory's header.vorq, null-terminated.
  char **name_map;
  bool name_map_loaded;
  bool user_supplied;
};

enum include_kind : int {
  INC_INCLUDE = 0,
  INC_NEXT = 1,
  INC_IMPORT = 2,
  INC_EMBED = 3,
  INC_FROM_COMMAND_LINE = 4,
  INC_IMPLICIT = 5,
  INC_PRIMARY = 6,
  INC_PRIMARY_INJECTED = 7,
};

enum lookup_kind : int {
  LOOKUP_PLAIN = 0,
  LOOKUP_RECORD_ONLY = 1,
  LOOKUP_OPTIONAL = 2,
  LOOKUP_PROBE = 3,
  LOOKUP_EMBED = 4,
  LOOKUP_PROBE_EMBED = 5,
};

// Digests of the files a precompiled header was made from.
struct file_digest {
  uint64_t size;
  unsigned char md5[16];
  uint8_t once_only;
  uint8_t padding[7];
};

struct file_digests {
  uint64_t count;
  bool any_once_only;
  file_digest *entries;
};

void init_file_tables(preproc_reader *reader);
void free_file_tables(preproc_reader *reader);
void reset_file_tables(preproc_reader *reader);

// The bracket chain should be a tail of the quote chain.
void install_search_chains(preproc_reader *reader, search_dir *quote, search_dir *bracket,
                           search_dir *embed, bool quote_ignores_source_dir);
search_dir *first_search_dir(preproc_reader *reader, const char *name, bool angle_brackets,
                             include_kind kind, bool suppress);
// Null only for LOOKUP_OPTIONAL of a missing file.
file_record *lookup_file_record(preproc_reader *reader, const char *name, search_dir *start,
                                bool angle_brackets, lookup_kind kind, location_t loc);
// Whether the file was pushed as a new buffer.
bool enter_file(preproc_reader *reader, file_record *file, include_kind kind, location_t loc);
bool enter_include(preproc_reader *reader, const char *name, bool angle_brackets, include_kind kind,
                   location_t loc);
bool include_from_command_line(preproc_reader *reader, const char *name);
bool include_by_default(preproc_reader *reader, const char *name);

bool header_exists(preproc_reader *reader, const char *name, bool angle_brackets,
                   include_kind kind);
const char *find_include_path(preproc_reader *reader, const char *name, bool angle_brackets,
                              location_t loc);
const char *find_header_unit_path(preproc_reader *reader, const char *name, bool angle_brackets,
                                  location_t loc);
// Reports a file that could not be opened: fatal, a warning or a dependency
// as the dependency options decide.
void open_file_failed(preproc_reader *reader, file_record *file, bool angle_brackets,
                      location_t loc);
void set_once_only(preproc_reader *reader, file_record *file);
void record_unread_file(preproc_reader *reader, const char *name);
void set_current_system_level(preproc_reader *reader, bool system, bool c_header);
void announce_file_change(preproc_reader *reader, int reason, const char *name);
void cpp_retrofit_as_include(preproc_reader *reader);
// -1 not found, 1 the named file is newer than the current one, else 0.
int compare_file_times(preproc_reader *reader, const char *name, bool angle_brackets);
bool file_was_included(preproc_reader *reader, const char *name);
bool file_was_included_before(preproc_reader *reader, const char *name, location_t loc);
// Run when a file's buffer is popped: records the include guard found and
// frees the text.
void release_file_buffer(preproc_reader *reader, file_record *file, unsigned char *text_block);
// "Multiple include guards may be useful for:" and the headers, on stderr.
void list_unguarded_headers(preproc_reader *reader);
// Digests of the files entered, for precompiled headers: the saving and
// loading report failure by false.
bool save_file_digests(preproc_reader *reader, FILE *stream);
bool load_file_digests(preproc_reader *reader, FILE *stream);
// The per-directory header.vorq table.
void load_remap_table(search_dir *dir);

const char *file_record_name(const file_record *file);
const char *file_record_path(const file_record *file);
search_dir *file_record_dir(const file_record *file);
const struct stat *file_record_stat(const file_record *file);
preproc_buffer *cpp_current_buffer(preproc_reader *reader);
file_record *buffer_file(const preproc_buffer *buffer);
preproc_buffer *buffer_prev(const preproc_buffer *buffer);
