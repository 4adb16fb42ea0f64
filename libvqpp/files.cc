#include "files.h"

#include "charset.h"
#include "reader-reports.h"
#include "util/alloc.h"
#include "util/filenames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool open_source_file(file_record *file)
{
  if (file->m_path[0] == '\0')
    file->m_fd = 0;
  else
    file->m_fd = open(file->m_path, O_RDONLY | O_NOCTTY);

  if (file->m_fd != -1)
    {
      if (fstat(file->m_fd, &file->m_st) == 0)
        {
          if (!S_ISDIR(file->m_st.st_mode))
            {
              file->m_err_no = 0;
              return true;
            }
          errno = ENOENT;
        }
      int saved = errno;
      close(file->m_fd);
      file->m_fd = -1;
      errno = saved;
    }
  else if (errno == ENOTDIR)
    errno = ENOENT;
  file->m_err_no = errno;
  return false;
}

bool read_whole_file(preproc_reader *reader, file_record *file, location_t loc,
                     const char *input_charset)
{
  if (S_ISBLK(file->m_st.st_mode))
    {
      if (reader)
        cpp_report_at_location(reader, LVL_ERROR, loc, "%s is a block device", file->m_path);
      return false;
    }

  const bool regular = S_ISREG(file->m_st.st_mode);
  size_t size = regular ? (size_t)file->m_st.st_size : 8192;
  unsigned char *buf = (unsigned char *)alloc_or_die(size + 16);
  size_t total = 0;
  ssize_t count;
  while ((count = read(file->m_fd, buf + total, size - total)) > 0)
    {
      total += (size_t)count;
      if (total == size)
        {
          if (regular)
            break;
          size *= 2;
          buf = (unsigned char *)realloc_or_die(buf, size + 16);
        }
    }
  if (count < 0)
    {
      if (reader)
        cpp_report_errno_file(reader, LVL_ERROR, file->m_path, loc);
      free(buf);
      return false;
    }
  if (regular && total != (size_t)file->m_st.st_size && reader)
    cpp_report_at_location(reader, LVL_WARNING, loc, "%s is shorter than expected", file->m_path);

  size_t length;
  file->m_buffer = convert_input_buffer(reader, input_charset, buf, size + 16, total,
                                        &file->m_buffer_start, &length,
                                        &file->m_kept_unconverted);
  file->m_st.st_size = (off_t)length;
  file->m_buffer_valid = file->m_buffer != nullptr;
  return file->m_buffer_valid;
}

converted_file_text cpp_read_converted_file(const char *path, const char *input_charset)
{
  file_record file;
  memset(&file, 0, sizeof file);
  file.m_fd = -1;
  file.m_path = path;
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
