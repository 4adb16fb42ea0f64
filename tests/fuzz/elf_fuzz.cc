// Fuzz target of the ELF and DWARF readers: any file read from memory ends
// in a clean result, and looking up pcs in what was read never goes wrong.
#include "backtrace/dwarf-lookup.h"
#include "backtrace/elf.h"

#include <cstdlib>

namespace {

int ignore_frame(void *, uintptr_t, const char *, int, const char *)
{
  return 0;
}

void ignore_error(void *, const char *, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  // One state for every input: what a read keeps lives as long as the state,
  // so each input starts with empty lists.
  static bt_state *state = bt_make_state(nullptr, 0, ignore_error, nullptr);
  state->lines_data = nullptr;
  state->symbol_data = nullptr;
  bt_lines_hook_fn hook = nullptr;
  int symbols = 0, dwarf = 0;
  dw_module *module = nullptr;
  if (bt_elf_read(state, "", -1, bytes, size, 0, nullptr, ignore_error, nullptr, &hook, &symbols,
                  &dwarf, &module, 0, 0, nullptr, 0) != 1 ||
      !module)
    return 0;
  for (size_t i = 0; i < module->unit_addrs_count && i < 64; i++) {
    int found;
    dw_lookup_pc(state, module, module->unit_addrs[i].low, ignore_frame, ignore_error, nullptr,
                 &found);
    dw_lookup_pc(state, module, module->unit_addrs[i].high - 1, ignore_frame, ignore_error, nullptr,
                 &found);
  }
  return 0;
}
