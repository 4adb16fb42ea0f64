// Debug-information options: format sets, levels and struct-debug lists.
#include "vorq/opts-debug.h"

#include <cstring>

#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"

// Index i spells the format of bit 1 << i, and index 0 names the empty set.
const char *const debug_format_spellings[DEBUG_FORMAT_NAME_COUNT] = {
    "none", "dwarf-2", "vms", "ctf", "btf", "codeview",
};

const uint32_t debug_format_masks[DEBUG_FORMAT_NAME_COUNT] = {
    DEBUG_FORMAT_NONE, DEBUG_FORMAT_DWARF2, DEBUG_FORMAT_VMS,
    DEBUG_FORMAT_CTF,  DEBUG_FORMAT_BTF,    DEBUG_FORMAT_CODEVIEW,
};

// Returns the position of the single set bit: DEBUG_FORMAT_CTF, 1 << 3, gives 3, the index of
// "ctf" in debug_format_spellings.
uint32_t debug_set_to_format(uint32_t set)
{
  if (set == 0)
    return 0;
  VQ_ASSERT(count_debug_formats(set) == 1);
  uint32_t bit = 0;
  while (!(set & 1)) {
    set >>= 1;
    bit++;
  }
  VQ_ASSERT(bit <= 6);
  return bit;
}

unsigned count_debug_formats(uint32_t set)
{
  unsigned n = 0;
  // Each step clears the lowest set bit, so the loop runs once per format: DWARF2 | BTF takes two
  // steps.
  for (; set; set &= set - 1)
    n++;
  return n;
}

const char *debug_format_names(uint32_t set)
{
  // Room for every spelling of the table with its blank and the final NUL.
  static char buffer[34];
  // The buffer is cleared on every call because names are appended with strcat. The longest text,
  // all five formats with four blanks, takes 29 bytes.
  memset(buffer, 0, sizeof buffer);
  if (set == 0) {
    strcpy(buffer, debug_format_spellings[0]);
    return buffer;
  }
  // Only bits 1 to 5 may be set. The remaining count puts a blank between names but none after the
  // last, so DWARF2 | BTF gives "dwarf-2 btf".
  VQ_ASSERT((set & ~0x3Eu) == 0);
  unsigned remaining = count_debug_formats(set);
  for (unsigned i = 1; i < DEBUG_FORMAT_NAME_COUNT; i++) {
    if (!(set & debug_format_masks[i]))
      continue;
    strcat(buffer, debug_format_spellings[i]);
    if (--remaining)
      strcat(buffer, " ");
  }
  return buffer;
}

// Nonzero when write_symbols shares any bit with MASK.
static int uses_format(const option_settings *settings, uint32_t mask)
{
  return (static_cast<uint32_t>(settings->write_symbols) & mask) != 0;
}

int uses_btf_debug()
{
  return uses_format(&global_options(), DEBUG_FORMAT_BTF);
}
int uses_btf_core_debug()
{
  return uses_format(&global_options(), DEBUG_FORMAT_BTF_WITH_CORE);
}
int uses_ctf_debug()
{
  return uses_format(&global_options(), DEBUG_FORMAT_CTF);
}
int uses_codeview_debug()
{
  return uses_format(&global_options(), DEBUG_FORMAT_CODEVIEW);
}
int uses_non_dwarf_debug()
{
  return uses_format(&global_options(),
                     DEBUG_FORMAT_CTF | DEBUG_FORMAT_BTF | DEBUG_FORMAT_CODEVIEW);
}
int uses_dwarf_debug(const option_settings *settings)
{
  return uses_format(settings, DEBUG_FORMAT_DWARF2);
}

// Whether SET holds nothing but formats of ALLOWED (and something).
static bool only_formats(uint32_t set, uint32_t allowed)
{
  return set != 0 && (set & ~allowed) == 0;
}

// SETTINGS holds the formats written and EXPLICIT_SETTINGS those chosen explicitly. DWARF combines
// with CTF or BTF: with DWARF2 written, a request for CTF gives DWARF2 | CTF. Any other request
// replaces the set, for example BTF after DWARF2 | CTF.
static void choose_formats(uint32_t formats, option_settings *settings,
                           option_settings *explicit_settings, location_t location)
{
  uint32_t written = static_cast<uint32_t>(settings->write_symbols);
  uint32_t chosen = static_cast<uint32_t>(explicit_settings->write_symbols);
  const uint32_t with_dwarf = DEBUG_FORMAT_CTF | DEBUG_FORMAT_BTF | DEBUG_FORMAT_CODEVIEW;

  if (formats == DEBUG_FORMAT_NONE) {
    // Plain -g: DWARF unless a format was chosen; beside CTF, BTF or
    // CodeView it adds DWARF.
    if (written == 0) {
      // Only the written set changes here, so while nothing was chosen explicitly, a later format
      // replaces this DWARF without an error.
      written = DEBUG_FORMAT_DWARF2;
    } else if (written & with_dwarf) {
      written |= DEBUG_FORMAT_DWARF2;
      chosen |= DEBUG_FORMAT_DWARF2;
    }
  } else if ((formats == DEBUG_FORMAT_DWARF2 || formats == DEBUG_FORMAT_CTF) &&
             only_formats(written, DEBUG_FORMAT_DWARF2 | DEBUG_FORMAT_CTF)) {
    written |= formats;
    chosen |= formats;
  } else if ((formats == DEBUG_FORMAT_DWARF2 || formats == DEBUG_FORMAT_BTF) &&
             only_formats(written, DEBUG_FORMAT_DWARF2 | DEBUG_FORMAT_BTF)) {
    written |= formats;
    chosen |= formats;
  } else {
    // A conflict is reported only when a format was chosen explicitly before and the written set
    // differs from the new one.
    if (chosen != 0 && written != 0 && formats != written) {
      error_at(location, "debug format %qs conflicts with prior selection",
               debug_format_spellings[debug_set_to_format(formats)]);
    }
    // A conflict still installs the new format.
    written = formats;
    chosen = formats;
  }
  settings->write_symbols = static_cast<int>(written);
  explicit_settings->write_symbols = static_cast<int>(chosen);
}

// BTF takes no level, and CTF keeps a level of its own. Empty text sets the CTF level to normal
// and raises the general level to normal without lowering it, so an earlier verbose level stays.
void set_debug_level(uint32_t formats, const char *text, option_settings *settings,
                     option_settings *explicit_settings, location_t location)
{
  choose_formats(formats, settings, explicit_settings, location);

  if (formats == DEBUG_FORMAT_BTF) {
    if (*text)
      error_at(location, "unrecognized btf debug output level %qs", text);
    return;
  }

  int *level =
      formats == DEBUG_FORMAT_CTF ? &settings->ctf_debug_info_level : &settings->debug_info_level;
  if (*text == '\0') {
    if (formats == DEBUG_FORMAT_CTF)
      *level = DINFO_LEVEL_NORMAL;
    else if (*level < DINFO_LEVEL_NORMAL)
      *level = DINFO_LEVEL_NORMAL;
    return;
  }
  // Units are not accepted here. A failed parse returns UINT64_MAX, read here as -1, so "2x" is
  // unrecognized while "5" is too high.
  int64_t value = static_cast<int64_t>(parse_integral_argument(text, nullptr, false));
  if (value == -1)
    error_at(location, "unrecognized debug output level %qs", text);
  else if (value > DINFO_LEVEL_VERBOSE)
    error_at(location, "debug output level %qs is too high", text);
  else
    *level = static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// -femit-struct-debug-detailed=

struct struct_debug_word {
  const char *text;
  size_t length;
  int value;
};

// Returns the row of WORDS that TEXT starts with, or null.
static const struct_debug_word *match_word(const struct_debug_word *words, size_t count,
                                           const char *text)
{
  for (size_t i = 0; i < count; i++)
    if (strncmp(text, words[i].text, words[i].length) == 0)
      return &words[i];
  return nullptr;
}

static const struct_debug_word struct_debug_uses[] = {
    {"dfn:", 4, DINFO_USAGE_DFN},
    {"dir:", 4, DINFO_USAGE_DIR_USE},
    {"ind:", 4, DINFO_USAGE_IND_USE},
};

// Kinds: which arrays an item sets (bit 0 ordinary, bit 1 generic).
static const struct_debug_word struct_debug_kinds[] = {
    {"ord:", 4, 1},
    {"gen:", 4, 2},
};

static const struct_debug_word struct_debug_files[] = {
    {"none", 4, DINFO_STRUCT_FILE_NONE},
    {"base", 4, DINFO_STRUCT_FILE_BASE},
    {"any", 3, DINFO_STRUCT_FILE_ANY},
    {"sys", 3, DINFO_STRUCT_FILE_SYS},
};

// A USE of -1 sets all three uses. Bit 0 of KINDS sets the ordinary array and bit 1 the generic
// one, so kinds 3 with use -1 sets all six entries.
static void set_struct_debug(option_settings *settings, int kinds, int use, int files)
{
  for (int u = 0; u < 3; u++) {
    if (use >= 0 && u != use)
      continue;
    if (kinds & 1)
      settings->debug_struct_ordinary[u] = files;
    if (kinds & 2)
      settings->debug_struct_generic[u] = files;
  }
}

// Each comma-separated item is an optional use, an optional kind and a required file word, as in
// "dir:ord:sys,ind:base". A missing use or kind means all of them.
void parse_struct_debug_spec(option_settings *settings, location_t location, const char *text)
{
  const char *p = text;
  for (;;) {
    int use = -1;
    int kinds = 3;
    int files;
    if (const struct_debug_word *w = match_word(struct_debug_uses, 3, p)) {
      use = w->value;
      p += w->length;
    }
    if (const struct_debug_word *w = match_word(struct_debug_kinds, 2, p)) {
      kinds = w->value;
      p += w->length;
    }
    if (const struct_debug_word *w = match_word(struct_debug_files, 4, p)) {
      files = w->value;
      p += w->length;
    } else {
      // An unrecognized file word still applies DINFO_STRUCT_FILE_ANY and does not advance p, so
      // text that is neither a comma nor the end is reported again below.
      error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> not recognized", p);
      files = DINFO_STRUCT_FILE_ANY;
    }
    set_struct_debug(settings, kinds, use, files);
    if (*p == ',') {
      p++;
      continue;
    }
    if (*p != '\0')
      error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> unknown", p);
    break;
  }

  // The enum values order NONE < BASE < SYS < ANY, so in both arrays direct use must get a value
  // at least as high as indirect use. This is checked once, after the whole list.
  if (settings->debug_struct_ordinary[DINFO_USAGE_DIR_USE] <
          settings->debug_struct_ordinary[DINFO_USAGE_IND_USE] ||
      settings->debug_struct_generic[DINFO_USAGE_DIR_USE] <
          settings->debug_struct_generic[DINFO_USAGE_IND_USE])
    error_at(location, "%<-femit-struct-debug-detailed=dir:...%> must allow at least as much as "
                       "%<-femit-struct-debug-detailed=ind:...%>");
}

// Looks for a dot two to four characters from the end, nearest first, and never at index 0:
// "foo.c" becomes "foo", "x.cc" becomes "x" and "a.tar" becomes "a".
void strip_short_ending(char *name, int length)
{
  for (int i = 2; i <= 4 && length > i; i++) {
    if (name[length - i] == '.') {
      name[length - i] = '\0';
      return;
    }
  }
}

// Only '/' separates directories: "dir/a.b.c" gives base "a.b.c" and length 3, and a base with no
// dot gives its whole length.
int path_base_length(const char *path, const char **base)
{
  const char *start = strrchr(path, '/');
  start = start ? start + 1 : path;
  *base = start;
  const char *dot = strrchr(start, '.');
  return static_cast<int>(dot ? dot - start : static_cast<ptrdiff_t>(strlen(start)));
}
