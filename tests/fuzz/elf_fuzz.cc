// Fuzz target of the ELF and DWARF readers: any file, read through a real
// file as a loaded object is (so that the mapped views see its true size),
// ends in a clean result, and looking up pcs in what was read never goes
// wrong.
//
// What a read keeps lives as long as its state, which is never destroyed; so
// that thousands of inputs fit in the memory limit, every mapping made while
// one input runs (the state, its blocks, the file's views) is recorded
// through the linker's --wrap of mmap and munmap and undone afterwards.
#include "backtrace/dwarf-lookup.h"
#include "backtrace/elf.h"
#include "backtrace/file-view.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" void *__real_mmap(void *, size_t, int, int, int, off_t);
extern "C" int __real_munmap(void *, size_t);

namespace {

struct mapping {
  char *start;
  size_t length;
};

// Far more than one input maps; past it the target stops, rather than leak.
constexpr size_t MAX_MAPPINGS = 1 << 14;
mapping mappings[MAX_MAPPINGS];
size_t mapping_count;
bool recording;

void record(char *start, size_t length)
{
  if (mapping_count == MAX_MAPPINGS) {
    fprintf(stderr, "elf_fuzz: more than %zu mappings in one input\n", MAX_MAPPINGS);
    abort();
  }
  mappings[mapping_count++] = {start, length};
}

// Forgets the part of every recorded mapping that [start, start + length)
// covers; a mapping cut in the middle leaves two.
void forget(char *start, size_t length)
{
  char *end = start + length;
  for (size_t i = 0; i < mapping_count;) {
    mapping m = mappings[i];
    char *m_end = m.start + m.length;
    if (m_end <= start || m.start >= end) {
      i++;
      continue;
    }
    mappings[i] = mappings[--mapping_count];
    if (m.start < start)
      record(m.start, size_t(start - m.start));
    if (m_end > end)
      record(end, size_t(m_end - end));
  }
}

void undo_mappings()
{
  for (size_t i = 0; i < mapping_count; i++)
    __real_munmap(mappings[i].start, mappings[i].length);
  mapping_count = 0;
}

int ignore_frame(void *, uintptr_t, const char *, int, const char *)
{
  return 0;
}

void ignore_error(void *, const char *, int) {}

const char *input_path()
{
  static char path[4096];
  if (!path[0]) {
    const char *dir = getenv("TMPDIR");
    snprintf(path, sizeof path, "%s/elf-fuzz-XXXXXX", dir && *dir ? dir : "/tmp");
    int descriptor = mkstemp(path);
    if (descriptor < 0) {
      perror("elf_fuzz: mkstemp");
      abort();
    }
    close(descriptor);
    atexit([] { unlink(path); });
  }
  return path;
}

bool write_input(const char *path, const uint8_t *bytes, size_t size)
{
  int descriptor = open(path, O_WRONLY | O_TRUNC);
  if (descriptor < 0)
    return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(descriptor, bytes + done, size - done);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  close(descriptor);
  return done == size;
}

void read_input(const char *path)
{
  bt_state *state = bt_make_state(nullptr, 0, ignore_error, nullptr);
  if (!state)
    return;
  int descriptor = bt_open_file(path, ignore_error, nullptr, nullptr);
  if (descriptor < 0)
    return;
  bt_lines_hook_fn hook = nullptr;
  int symbols = 0, dwarf = 0;
  dw_module *module = nullptr;
  if (bt_elf_read(state, path, descriptor, nullptr, 0, 0, nullptr, ignore_error, nullptr, &hook,
                  &symbols, &dwarf, &module, 0, 0, nullptr, 0) != 1 ||
      !module)
    return;
  for (size_t i = 0; i < module->unit_addrs_count && i < 64; i++) {
    int found;
    dw_lookup_pc(state, module, module->unit_addrs[i].low, ignore_frame, ignore_error, nullptr,
                 &found);
    dw_lookup_pc(state, module, module->unit_addrs[i].high - 1, ignore_frame, ignore_error, nullptr,
                 &found);
  }
}

}  // namespace

extern "C" void *__wrap_mmap(void *address, size_t length, int protection, int flags,
                             int descriptor, off_t offset)
{
  void *p = __real_mmap(address, length, protection, flags, descriptor, offset);
  if (recording && p != MAP_FAILED)
    record(static_cast<char *>(p), length);
  return p;
}

extern "C" int __wrap_munmap(void *address, size_t length)
{
  int ret = __real_munmap(address, length);
  if (recording && ret == 0)
    forget(static_cast<char *>(address), length);
  return ret;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  const char *path = input_path();
  if (!write_input(path, bytes, size))
    return 0;
  recording = true;
  read_input(path);
  undo_mappings();
  recording = false;
  return 0;
}
