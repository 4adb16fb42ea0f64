// Option-argument parsers and their tables.
#include "vorq/opts-parsers.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/spellcheck.h"

// The length is the literal's size minus its terminating NUL, so "address" gives 7.
// find_sanitize_name compares this length before it calls memcmp.
#define SANITIZE_ROW(name, flag, recover, trap) {name, flag, sizeof(name) - 1, recover, trap}

// A row's flag can combine other rows' bits. "shift" (0x60) is "shift-base" (0x20) plus
// "shift-exponent" (0x40), so naming it sets both. The recover and trap columns are read only by
// sanitize_hint when it picks suggestions.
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

// Appends the comma-separated items of TEXT to *LIST and creates the list on first use. A
// backslash before a comma makes it literal, so "a\,b,c" gives "a,b" and "c". Inner empty items
// are kept, so "a,,b" yields three names, while a trailing empty item is dropped.
void split_commas_into_list(name_list **list, const char *text)
{
  if (!*list) {
    *list = new (alloc_or_die(sizeof **list)) name_list();
    (*list)->m_names.reserve(1, true);
  }
  vec<const char *> &names = (*list)->m_names;
  unsigned before = names.length();
  // The items point into this copy for the rest of the run.
  char *copy = strdup_or_die(text);
  char *item = copy;
  char *write = copy;
  // The copy is compacted in place. write never runs ahead of read, so each byte is read before it
  // can be overwritten.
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
  // The first item, when there is one, is the copy itself.
  if (names.length() == before)
    free(copy);
}

// Matches case-sensitively and exactly LENGTH bytes, so ITEM need not end in NUL at LENGTH; "add"
// does not match "address".
static const sanitize_name *find_sanitize_name(const char *item, size_t length)
{
  for (const sanitize_name &row : sanitize_names)
    if (row.length == length && memcmp(row.name, item, length) == 0)
      return &row;
  return nullptr;
}

// For a positive option, the candidates leave out "all" for -fsanitize= and leave out names that
// cannot recover or trap for the other two options, so the hint never suggests a name the option
// would reject. Negative forms offer every name. ITEM is copied because it points into the middle
// of the list.
static const char *sanitize_hint(const char *item, size_t length, size_t code, int value)
{
  vec<const char *> names;
  for (const sanitize_name &row : sanitize_names) {
    if (value) {
      if (code == OPT_fsanitize_ && row.flag == SANITIZE_ALL)
        continue;
      if (code == OPT_fsanitize_recover_ && !row.can_recover)
        continue;
      if (code == OPT_fsanitize_trap_ && !row.can_trap)
        continue;
    }
    names.safe_push(row.name);
  }
  char *target = strndup_or_die(item, length);
  const char *hint = find_closest_string(target, &names);
  free(target);
  names.discard_storage();
  return hint;
}

// Applies each comma-separated item to FLAGS in order and returns the result, so later items
// override earlier ones. Empty items, as in "a,,b" or after a trailing comma, are skipped. With
// VALUE zero any known name, "all" included, clears its bits.
uint32_t read_sanitize_list(const char *text, location_t location, size_t code, uint32_t flags,
                            int value, bool complain)
{
  for (const char *p = text; *p;) {
    const char *comma = strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
    const char *next = comma ? comma + 1 : p + length;
    if (length == 0) {
      p = next;
      continue;
    }
    const sanitize_name *row = find_sanitize_name(p, length);
    if (row && !value) {
      flags &= ~row->flag;
      // A remaining user-space or kernel address check keeps the address bit.
      if (flags & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))
        flags |= SANITIZE_ADDRESS;
    } else if (row && row->flag == SANITIZE_ALL) {
      if (code == OPT_fsanitize_) {
        if (complain)
          error_at(location, "%<-fsanitize=all%> option is not valid");
      } else if (code == OPT_fsanitize_recover_) {
        flags |= 0x7FFFF6E7;
      } else if (code == OPT_fsanitize_trap_) {
        flags |= SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT;
      }
    } else if (row && code == OPT_fsanitize_recover_ && strcmp(row->name, "undefined") == 0) {
      flags |= 0x37E76E0;
    } else if (row && code == OPT_fsanitize_trap_ && strcmp(row->name, "vptr") == 0) {
      // vptr cannot trap, so it is reported and nothing is added.
      error_at(location, "%<-fsanitize-trap=%s%> is not supported", row->name);
    } else if (row) {
      flags |= row->flag;
    } else if (complain) {
      const char *which = code == OPT_fsanitize_recover_ ? "-recover"
                          : code == OPT_fsanitize_trap_  ? "-trap"
                                                         : "";
      const char *negation = value ? "" : "no-";
      if (const char *hint = sanitize_hint(p, length, code, value))
        error_at(location, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; did you mean %qs?",
                 negation, which, static_cast<int>(length), p, hint);
      else
        error_at(location, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s", negation,
                 which, static_cast<int>(length), p);
    }
    p = next;
  }
  return flags;
}

// strtok splits TEXT in place and skips runs of commas, so "a,,b" yields two names. Unknown names
// draw a warning and are skipped. "undefined" also adds SANITIZE_UNDEFINED_NONDEFAULT.
uint32_t read_no_sanitize_names(char *text)
{
  uint32_t flags = 0;
  for (char *item = strtok(text, ","); item; item = strtok(nullptr, ",")) {
    const sanitize_name *row = find_sanitize_name(item, strlen(item));
    if (!row) {
      warning_here(OPT_Wattributes, "%qs attribute directive ignored", item);
      continue;
    }
    flags |= row->flag;
    if (strcmp(row->name, "undefined") == 0)
      flags |= SANITIZE_UNDEFINED_NONDEFAULT;
  }
  return flags;
}

struct zero_call_regs_choice {
  const char *name;
  uint32_t flags;
};

static const zero_call_regs_choice zero_call_regs_choices[] = {
  {"skip", 0x1},       {"used-gpr-arg", 0x1E}, {"used-gpr", 0x16},       {"used-arg", 0x1A},
  {"used", 0x12},      {"all-gpr-arg", 0x1C},  {"all-gpr", 0x14},        {"all-arg", 0x18},
  {"all", 0x10},       {"leafy-gpr-arg", 0x3C}, {"leafy-gpr", 0x34},     {"leafy-arg", 0x38},
  {"leafy", 0x30},
};

// Requires an exact name match. Every row's flags are nonzero ("skip" is 0x1), so the 0 returned
// after the error tells failure apart from any valid choice.
uint32_t read_zero_call_regs_choice(const char *text)
{
  for (const zero_call_regs_choice &choice : zero_call_regs_choices)
    if (strcmp(choice.name, text) == 0)
      return choice.flags;
  error_here("unrecognized argument to %<-fzero-call-used-regs=%>: %qs", text);
  return 0;
}

// Splits TEXT on ':' and appends each number to VALUES; "16:8" gives {16, 8}. strtok skips empty
// fields, so "16::8" also gives two. A field with trailing junk such as "16x" stops the scan. The
// count check of 1 to 4 and the 0..65536 range check cover everything VALUES holds, including
// earlier contents.
bool read_align_values(const char *text, const char *name, vec<uint32_t> *values, bool report,
                       location_t location)
{
  char *copy = strdup_or_die(text);
  bool ok = true;
  for (char *field = strtok(copy, ":"); field; field = strtok(nullptr, ":")) {
    char *end;
    long number = strtol(field, &end, 10);
    if (*end || static_cast<int>(number) < 0) {
      if (report)
        error_at(location, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
      ok = false;
      break;
    }
    values->safe_push(static_cast<uint32_t>(number));
  }
  free(copy);
  if (!ok)
    return false;
  if (values->is_empty() || values->length() > 4) {
    if (report)
      error_at(location, "invalid number of arguments for %<-falign-%s%> option: %qs", name, text);
    return false;
  }
  for (uint32_t v : *values)
    if (v > 65536) {
      if (report)
        error_at(location, "%<-falign-%s%> is not between 0 and %d", name, 65536);
      return false;
    }
  return true;
}

// A first value of 0 sets *FLAG to 1 and clears *STRING; for example, "0:8" does so. The result of
// read_align_values is not consulted, so values pushed before a failed field still count.
void check_align_argument(location_t location, const char *text, const char *name, int *flag,
                          const char **string)
{
  vec<uint32_t> values;
  read_align_values(text, name, &values, true, location);
  if (!values.is_empty() && values[0] == 0) {
    *flag = 1;
    *string = nullptr;
  }
  values.discard_storage();
}

// Both outputs start at 0 and stay 0 when TEXT is null. "N" sets only the size, and "N,M" also
// sets the start. "8,2" is valid, while "2,8" fails because start exceeds size. The outputs keep
// the parsed numbers even when they are invalid.
void read_patch_area(const char *text, bool report, uint64_t *size, uint64_t *start)
{
  *size = 0;
  *start = 0;
  if (!text)
    return;
  char *copy = strdup_or_die(text);
  char *comma = strchr(copy, ',');
  int err;
  if (comma)
    *comma = '\0';
  *size = parse_integral_argument(copy, &err, false);
  if (comma)
    *start = parse_integral_argument(comma + 1, &err, false);
  free(copy);
  bool valid = *size <= 65535 && *start <= *size && *start <= 65535;
  if (!valid && report)
    error_here("invalid arguments for %<-fpatchable-function-entry%>");
}
