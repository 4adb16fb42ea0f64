#include "backtrace/backtrace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unwind.h>

#include "backtrace/elf.h"
#include "backtrace/exe-path.h"
#include "backtrace/memory.h"

bt_state *bt_make_state(const char *file_name, int threaded, bt_error_fn on_error, void *data)
{
  bt_state init;
  memset(&init, 0, sizeof init);
  init.exe_path = file_name;
  init.threaded = threaded;
  bt_state *state = static_cast<bt_state *>(bt_alloc(&init, sizeof(bt_state), on_error, data));
  if (!state)
    return nullptr;
  *state = init;
  return state;
}

namespace {

template <class T>
T load(const bt_state *state, T *p)
{
  return state->threaded ? __atomic_load_n(p, __ATOMIC_ACQUIRE) : *p;
}

template <class T>
void store(const bt_state *state, T *p, T v)
{
  if (state->threaded)
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
  else
    *p = v;
}

constexpr int EXE_CANDIDATES = 6;

// Candidate `index` of the executable's paths, in the order they are tried;
// null when it does not apply. *size is the allocated size of a path that
// must be freed, else 0.
const char *exe_candidate(bt_state *state, int index, char *pid_path, bt_error_fn error_fn,
                          void *data, size_t *size)
{
  static const int sysctl_names[2][4] = {{1, 7, -1, 12}, {1, 14, 12, -1}};
  *size = 0;
  switch (index) {
  case 0:
    return state->exe_path;
  case 1:
    return "/proc/self/exe";
  case 2:
    return "/proc/curproc/file";
  case 3:
    snprintf(pid_path, 64, "/proc/%ld/object/a.out", long(getpid()));
    return pid_path;
  default:
    return bt_exe_path_by_sysctl(state, sysctl_names[index - 4], error_fn, data, size);
  }
}

// Opens the first of the executable's possible paths that exists; the path
// opened goes to *path_out. -1 when none opens or opening failed otherwise.
int open_executable(bt_state *state, bt_error_fn error_fn, void *data, char *pid_path,
                    const char **path_out)
{
  for (int i = 0; i < EXE_CANDIDATES; i++) {
    size_t size;
    const char *path = exe_candidate(state, i, pid_path, error_fn, data, &size);
    if (!path)
      continue;
    int does_not_exist;
    int descriptor = bt_open_file(path, error_fn, data, &does_not_exist);
    if (descriptor >= 0) {
      *path_out = path;  // an allocated one lives as long as the state
      return descriptor;
    }
    if (size)
      bt_free(state, const_cast<char *>(path), size, error_fn, data);
    if (!does_not_exist)
      return -1;
  }
  if (state->exe_path)
    error_fn(data, state->exe_path, ENOENT);
  else
    error_fn(data, "libvqbt could not find executable to open", 0);
  return -1;
}

int bt_init_lines(bt_state *state, bt_error_fn error_fn, void *data)
{
  if (load(state, &state->init_failed)) {
    error_fn(data, "failed to read executable information", -1);
    return 0;
  }
  if (load(state, &state->lines_hook))
    return 1;
  char pid_path[64];
  const char *path = nullptr;
  int descriptor = open_executable(state, error_fn, data, pid_path, &path);
  bt_lines_hook_fn hook = nullptr;
  // The path of the executable outlives this call only through the debug-link
  // search, which runs inside it.
  if (descriptor >= 0 && bt_elf_init(state, path, descriptor, error_fn, data, &hook)) {
    store(state, &state->lines_hook, hook);
    return 1;
  }
  store(state, &state->init_failed, 1);
  return 0;
}

}  // namespace

int bt_describe_pc(bt_state *state, uintptr_t pc, bt_frame_fn frame_fn, bt_error_fn error_fn,
                   void *data)
{
  if (!bt_init_lines(state, error_fn, data))
    return 0;
  return load(state, &state->lines_hook)(state, pc, frame_fn, error_fn, data);
}

int bt_symbol_at(bt_state *state, uintptr_t pc, bt_symbol_fn symbol_fn, bt_error_fn error_fn,
                 void *data)
{
  if (!bt_init_lines(state, error_fn, data))
    return 0;
  load(state, &state->symbol_hook)(state, pc, symbol_fn, error_fn, data);
  return 1;
}

namespace {

struct bt_walk_data {
  int skip;
  bt_state *state;
  bt_frame_fn frame_fn;
  bt_error_fn error_fn;
  void *data;
  int ret;
  int can_alloc;
};

_Unwind_Reason_Code unwind_step(_Unwind_Context *context, void *arg)
{
  bt_walk_data *walk = static_cast<bt_walk_data *>(arg);
  int interrupted = 0;
  uintptr_t pc = _Unwind_GetIPInfo(context, &interrupted);
  if (walk->skip > 0) {
    walk->skip--;
    return _URC_NO_REASON;
  }
  if (!interrupted)
    pc--;
  if (!walk->can_alloc)
    walk->ret = walk->frame_fn(walk->data, pc, nullptr, 0, nullptr);
  else
    walk->ret = bt_describe_pc(walk->state, pc, walk->frame_fn, walk->error_fn, walk->data);
  return walk->ret ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

// Not inlined: the unwinder's first frame must be this function's own.
__attribute__((noinline)) int bt_walk_frames(bt_state *state, int skip, bt_frame_fn on_frame,
                                             bt_error_fn on_error, void *data)
{
  bt_walk_data walk = {skip + 1, state, on_frame, on_error, data, 0, 0};
  void *probe = bt_alloc(state, 4096, nullptr, nullptr);
  if (probe) {
    bt_free(state, probe, 4096, nullptr, nullptr);
    walk.can_alloc = 1;
  }
  _Unwind_Backtrace(unwind_step, &walk);
  return walk.ret;
}
