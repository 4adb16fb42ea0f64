// Hand-made DWARF sections for the reader's tests: byte strings with the
// encodings DWARF uses, unit and line-program headers around given bodies,
// and a module made from them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "backtrace/dwarf-lookup.h"
#include "backtrace/dwarf-units.h"
#include "bt-errors.h"

struct dw_bytes {
  std::vector<unsigned char> b;

  dw_bytes &u8(uint64_t v) { return fixed(v, 1); }
  dw_bytes &u16(uint64_t v) { return fixed(v, 2); }
  dw_bytes &u32(uint64_t v) { return fixed(v, 4); }
  dw_bytes &u64(uint64_t v) { return fixed(v, 8); }
  dw_bytes &fixed(uint64_t v, int n)
  {
    for (int i = 0; i < n; i++)
      b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  dw_bytes &uleb(uint64_t v)
  {
    do {
      uint8_t byte = v & 0x7f;
      v >>= 7;
      b.push_back(byte | (v ? 0x80 : 0));
    } while (v);
    return *this;
  }
  dw_bytes &sleb(int64_t v)
  {
    for (;;) {
      uint8_t byte = v & 0x7f;
      v >>= 7;
      bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
      b.push_back(byte | (done ? 0 : 0x80));
      if (done)
        return *this;
    }
  }
  dw_bytes &str(const std::string &s)
  {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  dw_bytes &add(const dw_bytes &o)
  {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  size_t size() const { return b.size(); }
};

// One abbreviation: code, tag, children flag, (attribute, form) pairs.
inline dw_bytes abbrev(uint64_t code, uint64_t tag, bool children,
                       std::initializer_list<std::pair<uint64_t, uint64_t>> attrs)
{
  dw_bytes a;
  a.uleb(code).uleb(tag).u8(children);
  for (auto [name, form] : attrs)
    a.uleb(name).uleb(form);
  return a.uleb(0).uleb(0);
}

// A 32-bit unit of version 2 to 4 (address size 8) around its entries.
inline dw_bytes unit_v4(const dw_bytes &entries, int version = 4, uint32_t abbrev_offset = 0)
{
  dw_bytes u;
  u.u32(2 + 4 + 1 + entries.size()).u16(version).u32(abbrev_offset).u8(8);
  return u.add(entries);
}

// A 32-bit version 5 unit of the given type.
inline dw_bytes unit_v5(const dw_bytes &entries, int unit_type = 1, uint32_t abbrev_offset = 0)
{
  dw_bytes u;
  size_t extra = unit_type == 2 ? 12 : 0;  // a type unit's signature and type offset
  u.u32(2 + 1 + 1 + 4 + extra + entries.size()).u16(5).u8(unit_type).u8(8).u32(abbrev_offset);
  if (unit_type == 2)
    u.u64(0x1234).u32(0);
  return u.add(entries);
}

// A version 4 line program: directories, files (name, directory index) and
// the opcodes; minimum instruction length 1, line base -5, line range 14,
// opcode base 13.
inline dw_bytes line_v4(std::initializer_list<const char *> dirs,
                        std::initializer_list<std::pair<const char *, int>> files,
                        const dw_bytes &program, int min_insn = 1)
{
  dw_bytes h;
  h.u8(min_insn).u8(1).u8(1).u8(uint8_t(-5)).u8(14).u8(13);
  for (int n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
    h.u8(n);
  for (const char *d : dirs)
    h.str(d);
  h.u8(0);
  for (auto [name, dir] : files)
    h.str(name).uleb(dir).uleb(0).uleb(0);
  h.u8(0);
  dw_bytes l;
  l.u32(2 + 4 + h.size() + program.size()).u16(4).u32(h.size()).add(h).add(program);
  return l;
}

struct dw_fixture {
  dw_bytes section[DW_SECT_COUNT];
  bt_error_log log;
  bt_state *state = nullptr;
  dw_module *module = nullptr;

  dw_bytes &operator[](dw_section_kind k) { return section[k]; }

  // The module of these sections loaded at `base`; null when it was refused.
  dw_module *load(uintptr_t base = 0)
  {
    state = bt_make_state(nullptr, 0, record_bt_error, &log);
    dw_sections s = {};
    for (int k = 0; k < DW_SECT_COUNT; k++) {
      s.data[k] = section[k].b.data();
      s.size[k] = section[k].size();
    }
    bt_lines_hook_fn hook = nullptr;
    module = nullptr;
    if (!dw_add_module(state, base, &s, 0, nullptr, record_bt_error, &log, &hook, &module))
      return nullptr;
    return module;
  }
};

// What the DWARF lookup tells the frame callback for pc, one
// "function file:line" text per call ("(null)" for what is missing);
// errors go to the log.
inline std::vector<std::string> lookup_frames(bt_state *state, uintptr_t pc, bt_error_log *log)
{
  struct lookup {
    std::vector<std::string> frames;
    bt_error_log *log;
  } l = {{}, log};
  dw_lines_hook(
      state, pc,
      [](void *data, uintptr_t, const char *file, int line, const char *function) {
        static_cast<lookup *>(data)->frames.push_back(std::string(function ? function : "(null)") +
                                                      " " + (file ? file : "(null)") + ":" +
                                                      std::to_string(line));
        return 0;
      },
      [](void *data, const char *message, int errnum) {
        record_bt_error(static_cast<lookup *>(data)->log, message, errnum);
      },
      &l);
  return l.frames;
}
