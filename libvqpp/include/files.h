// Reading source files whole, converted to UTF-8. The source-file cache
// reads files with a declared character set through cpp_read_converted_file;
// the include-file layer reads every file it enters with the same two steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

struct preproc_reader;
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

// One file being entered.
struct file_record
{
  const char *m_name;  // as written
  const char *m_path;  // "" means standard input
  int m_fd;            // -1 when closed
  int m_err_no;        // errno of a failed open, else 0
  struct stat m_st;    // st_size becomes the converted text's length
  const unsigned char *m_buffer;  // the text, after any byte-order mark
  unsigned char *m_buffer_start;  // the block to free
  bool m_buffer_valid;
  bool m_kept_unconverted;
  file_record *m_next;  // the reader's list of all files
};

// Opens and examines the file; a directory or a path under a plain file
// counts as missing (ENOENT in m_err_no).
bool open_source_file(file_record *file);
// Reads the open file whole and converts it; false when it cannot be read or
// converted.
bool read_whole_file(preproc_reader *reader, file_record *file, location_t loc,
                     const char *input_charset);
