#include "backtrace/file-view.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int bt_open_file(const char *path, bt_error_fn error_fn, void *data, int *does_not_exist)
{
  if (does_not_exist)
    *does_not_exist = 0;
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (does_not_exist && (errno == ENOENT || errno == EACCES))
      *does_not_exist = 1;
    else
      error_fn(data, path, errno);
    return -1;
  }
  // Where the open flag is not known, the descriptor is still kept from children.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int bt_close_file(int descriptor, bt_error_fn error_fn, void *data)
{
  if (close(descriptor) < 0) {
    error_fn(data, "close", errno);
    return 0;
  }
  return 1;
}

int bt_map_view(bt_state *, int descriptor, uint64_t offset, uint64_t size, bt_error_fn error_fn,
                void *data, bt_view *view)
{
  uint64_t page = getpagesize();
  uint64_t in_page = offset % page;
  // A range that no mapping can hold fails like a refused mapping.
  if (size > SIZE_MAX - in_page - page || offset - in_page > uint64_t(INT64_MAX)) {
    error_fn(data, "mmap", EOVERFLOW);
    return 0;
  }
  // Pages of a file that lie wholly past its end fault when they are read,
  // so a range a damaged file claims is checked against the file first.
  struct stat st;
  if (fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) &&
      (offset > uint64_t(st.st_size) || size > uint64_t(st.st_size) - offset)) {
    error_fn(data, "out of range for file", 0);
    return 0;
  }
  size_t length = (size + in_page + page - 1) / page * page;
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, off_t(offset - in_page));
  if (map == MAP_FAILED) {
    error_fn(data, "mmap", errno);
    return 0;
  }
  view->data = static_cast<const char *>(map) + in_page;
  view->map_base = map;
  view->map_len = length;
  return 1;
}

void bt_unmap_view(bt_state *, bt_view *view, bt_error_fn error_fn, void *data)
{
  if (munmap(view->map_base, view->map_len) < 0)
    error_fn(data, "munmap", errno);
}
