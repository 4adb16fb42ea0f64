// Option-argument parsers and their tables.
#include "vorq/opts-parsers.h"

#include <new>

#include "util/alloc.h"

#define SANITIZE_ROW(name, flag, recover, trap) {name, flag, sizeof(name) - 1, recover, trap}

const sanitize_name sanitize_names[SANITIZE_NAME_COUNT] = {
  SANITIZE_ROW("address", 0x3, true, false),
  SANITIZE_ROW("hwaddress", 0x30000000, true, false),
  SANITIZE_ROW("kernel-address", 0x5, true, false),
  SANITIZE_ROW("kernel-hwaddress", 0x50000000, true, false),
  SANITIZE_ROW("pointer-compare", 0x4000000, true, false),
  SANITIZE_ROW("pointer-subtract", 0x8000000, true, false),
  SANITIZE_ROW("thread", 0x8, false, false),
  SANITIZE_ROW("leak", 0x10, false, false),
  SANITIZE_ROW("shift", 0x60, true, true),
  SANITIZE_ROW("shift-base", 0x20, true, true),
  SANITIZE_ROW("shift-exponent", 0x40, true, true),
  SANITIZE_ROW("integer-divide-by-zero", 0x80, true, true),
  SANITIZE_ROW("undefined", 0x37E7FE0, true, true),
  SANITIZE_ROW("unreachable", 0x100, false, true),
  SANITIZE_ROW("vla-bound", 0x200, true, true),
  SANITIZE_ROW("return", 0x800, false, true),
  SANITIZE_ROW("null", 0x400, true, true),
  SANITIZE_ROW("signed-integer-overflow", 0x1000, true, true),
  SANITIZE_ROW("bool", 0x2000, true, true),
  SANITIZE_ROW("enum", 0x4000, true, true),
  SANITIZE_ROW("float-divide-by-zero", 0x8000, true, true),
  SANITIZE_ROW("float-cast-overflow", 0x10000, true, true),
  SANITIZE_ROW("bounds", 0x20000, true, true),
  SANITIZE_ROW("bounds-strict", 0x820000, true, true),
  SANITIZE_ROW("alignment", 0x40000, true, true),
  SANITIZE_ROW("nonnull-attribute", 0x80000, true, true),
  SANITIZE_ROW("returns-nonnull-attribute", 0x100000, true, true),
  SANITIZE_ROW("object-size", 0x200000, true, true),
  SANITIZE_ROW("vptr", 0x400000, true, false),
  SANITIZE_ROW("pointer-overflow", 0x1000000, true, true),
  SANITIZE_ROW("builtin", 0x2000000, true, true),
  SANITIZE_ROW("shadow-call-stack", 0x80000000, false, false),
  SANITIZE_ROW("all", 0xFFFFFFFF, true, true),
};

void split_commas_into_list(name_list **list, const char *text)
{
  if (!*list) {
    *list = new (alloc_or_die(sizeof **list)) name_list();
    (*list)->m_names.reserve(1, true);
  }
  vec<const char *> &names = (*list)->m_names;
  // The items point into this copy for the rest of the run.
  char *copy = strdup_or_die(text);
  char *item = copy;
  char *write = copy;
  for (const char *read = copy; *read; read++) {
    if (read[0] == '\\' && read[1] == ',') {
      *write++ = ',';
      read++;
    } else if (*read == ',') {
      *write++ = '\0';
      names.safe_push(item);
      item = write;
    } else {
      *write++ = *read;
    }
  }
  *write = '\0';
  if (*item)
    names.safe_push(item);
}
