// Host-processor detection from the processor description (see the header).
// Every failure gives null without a message: the "native" option is then
// simply dropped.
#include "vorq/config/aarch64/driver-aarch64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/config/aarch64/host-cpuinfo.h"

// One row per extension in the .def order, so a row's index equals its isa_extension_id. Null
// feature words mark an extension that the description cannot show.
const cpu_detection_extension cpu_detection_extensions[ISA_EXT_COUNT] = {
#define AARCH64_EXT(NAME, ID, REQUIRES, ALSO_OFF, STAYS_ON, WORDS) \
  {NAME, isa_extension_flag(ISA_EXT_##ID), WORDS},
#include "vorq/common/config/aarch64/aarch64-extensions.def"
#undef AARCH64_EXT
};

namespace {
constexpr int32_t ALL = CPU_VARIANT_ALL;
// Runs at compile time. A processor missing from isa_cores gets an empty feature set.
constexpr cpu_detection_core detection_core(const char *name, unsigned arch, uint8_t implementer,
                                            uint32_t part, int32_t variant)
{
  // The same processor's row among the ISA processors gives its feature set.
  for (const isa_core &c : isa_cores)
    if (c.name && std::string_view(c.name) == name)
      return {name, arch, implementer, part, variant, c.flags};
  return {name, arch, implementer, part, variant, {0, 0}};
}
}  // namespace

const cpu_detection_core cpu_detection_cores[84] = {
#define AARCH64_CORE(NAME, ARCH, IMPLEMENTER, PART, VARIANT, EXTENSIONS) \
  detection_core(NAME, ISA_ARCH_##ARCH, IMPLEMENTER, PART, VARIANT),
#include "vorq/common/config/aarch64/aarch64-cores.def"
#undef AARCH64_CORE
};

// Finds KEY anywhere in LINE, also inside a longer word, and returns the offset of the first ':'
// after it. For example, "CPU part\t: 0xd03" with key "part" gives the colon's offset, 9.
size_t find_cpuinfo_field(const char *line, const char *key)
{
  const char *at = strstr(line, key);
  if (!at)
    return CPUINFO_FIELD_NOT_FOUND;
  const char *colon = strchr(at + strlen(key), ':');
  return colon ? size_t(colon - line) : CPUINFO_FIELD_NOT_FOUND;
}

// Splits only at spaces and newlines, so tabs stay inside words. A word already in the set is
// freed; otherwise the set keeps the allocated copy.
void split_cpuinfo_words(const char *text, cpuinfo_word_set *words)
{
  const char *p = text;
  while (*p) {
    size_t length = strcspn(p, " \n");
    if (length) {
      char *word = strndup_or_die(p, length);
      const char **slot = words->find_slot(word, INSERT);
      if (*slot)
        free(word);
      else
        *slot = word;
    }
    // Steps over the separator unless the text has ended.
    p += length;
    if (*p)
      p++;
  }
}

// What is read of the description is bounded: that of a large machine is a
// few hundred kilobytes, while a device named in its place may never end.
static const size_t max_cpuinfo_bytes = size_t(4) << 20;
// Longer lines are cut to 4095 bytes plus the terminator.
static const size_t max_cpuinfo_line = 4096;

// One line without its newline, NUL bytes dropped and cut at the longest
// line kept; false at the end of the file or of *BUDGET bytes.
static bool read_line(FILE *file, char **buffer, size_t *size, size_t *budget)
{
  // The buffer is made on the first call and reused on later ones; the caller frees it.
  if (!*buffer) {
    *size = max_cpuinfo_line;
    *buffer = static_cast<char *>(alloc_or_die(*size));
  }
  size_t length = 0;
  bool any = false;
  int c;
  // Every byte read uses up budget, newlines and NULs included. At zero, reading stops even in
  // mid-line.
  while (*budget > 0 && (c = getc(file)) != EOF) {
    --*budget;
    any = true;
    if (c == '\n')
      break;
    // Keeps one byte for the terminator. The rest of a long line is still read but dropped.
    if (c != '\0' && length + 1 < *size)
      (*buffer)[length++] = char(c);
  }
  (*buffer)[length] = '\0';
  // A last line without a newline still counts, and an empty line returns true with an empty
  // buffer.
  return any;
}

namespace {
// What the description told so far.
struct cpu_description {
  // -1 until an implementer line gives a number.
  int implementer = -1;
  unsigned part_count = 0;
  // At most two distinct part numbers and variants are kept. A third makes the detection fail.
  unsigned parts[2] = {};
  unsigned variant_count = 0;
  int variants[2] = {};
  bool features_seen = false;
  isa_feature_set detected = {0, 0};
  // Extensions with no feature words. Later they are taken from the chosen defaults.
  isa_feature_set unverifiable = {0, 0};
  bool failed = false;
};
}  // namespace

// The hexadecimal number after the line's first ':'; false when there is none.
static bool field_number(const char *line, unsigned long *value)
{
  const char *colon = strchr(line, ':');
  if (!colon)
    return false;
  char *end;
  *value = strtoul(colon + 1, &end, 16);
  // False when no hexadecimal digit follows the colon.
  return end != colon + 1;
}

// Adds VALUE to the distinct values seen; a third distinct value fails.
template <typename T>
static bool note_distinct(T value, T *seen, unsigned *count)
{
  for (unsigned i = 0; i < *count; i++)
    if (seen[i] == value)
      return true;
  if (*count == 2)
    return false;
  seen[(*count)++] = value;
  return true;
}

static void note_features(const char *words_text, cpu_description *d)
{
  cpuinfo_word_set words;
  split_cpuinfo_words(words_text, &words);
  // An extension is detected only when every one of its words is present. For example, words "fp
  // asimd" detect an extension that needs "asimd" but not one that needs "asimd crc32".
  for (const cpu_detection_extension &e : cpu_detection_extensions) {
    if (!e.feature_words) {
      d->unverifiable |= e.flag;
      continue;
    }
    cpuinfo_word_set wanted;
    split_cpuinfo_words(e.feature_words, &wanted);
    bool all = true;
    for (const char *w : wanted)
      all = all && words.find(w) != nullptr;
    if (all)
      d->detected |= e.flag;
    else
      d->detected &= ~e.flag;
  }
  // The caller checks this flag, so only the first Features line is used.
  d->features_seen = true;
}

static void read_line_into(const char *line, bool want_features, cpu_description *d)
{
  unsigned long value;
  // Keys are matched by substring and tried in this order. A line that matches one key is not
  // checked for the others.
  if (find_cpuinfo_field(line, "implementer") != CPUINFO_FIELD_NOT_FOUND) {
    // A line without a number is ignored at first, but it fails once an implementer is known.
    if (!field_number(line, &value)) {
      if (d->implementer != -1)
        d->failed = true;
    } else if (value == 0xff || (d->implementer != -1 && d->implementer != int(value))) {
      d->failed = true;
    } else {
      d->implementer = int(value);
    }
  } else if (find_cpuinfo_field(line, "variant") != CPUINFO_FIELD_NOT_FOUND) {
    // A variant line without a number is noted as -1.
    int variant = field_number(line, &value) ? int(value) : -1;
    if (!note_distinct(variant, d->variants, &d->variant_count))
      d->failed = true;
  } else if (find_cpuinfo_field(line, "part") != CPUINFO_FIELD_NOT_FOUND) {
    unsigned part = field_number(line, &value) ? unsigned(value) : unsigned(-1);
    if (!note_distinct(part, d->parts, &d->part_count))
      d->failed = true;
  } else if (want_features && !d->features_seen) {
    size_t colon = find_cpuinfo_field(line, "Features");
    if (colon != CPUINFO_FIELD_NOT_FOUND)
      note_features(line + colon + 1, d);
  }
}

// The first matching row wins. CPU_VARIANT_ALL rows match any variant.
static const cpu_detection_core *find_core(int implementer, uint32_t part, int variant)
{
  for (const cpu_detection_core &c : cpu_detection_cores)
    if (c.implementer == implementer && c.part == part &&
        (c.variant == CPU_VARIANT_ALL || c.variant == variant))
      return &c;
  return nullptr;
}

// Two parts are looked up as a combined pair of 12-bit numbers in either order. For example, 0xd05
// and 0xd0b match a row whose part is 0xd05d0b or 0xd0bd05.
static const cpu_detection_core *find_pair(int implementer, unsigned first, unsigned second)
{
  first &= 0xfff;
  second &= 0xfff;
  for (const cpu_detection_core &c : cpu_detection_cores)
    if (c.implementer == implementer && (c.part == (first << 12 | second) || c.part == (second << 12 | first)))
      return &c;
  return nullptr;
}

const char *host_detect_local_cpu(int argc, const char **argv)
{
  VQ_ASSERT(argc > 0);
  const char *request = argv[0];
  // argv[0] names the request: "cpu", "arch" or "tune".
  if (!request)
    return nullptr;
  bool arch = strcmp(request, "arch") == 0;
  bool tune = strcmp(request, "tune") == 0;
  if (!arch && !tune && strcmp(request, "cpu") != 0)
    return nullptr;

  FILE *file = open_host_cpuinfo();
  if (!file)
    return nullptr;
  cpu_description d;
  char *buffer = nullptr;
  size_t size = 0;
  size_t budget = max_cpuinfo_bytes;
  // Reading stops as soon as the description has failed.
  while (!d.failed && read_line(file, &buffer, &size, &budget))
    read_line_into(buffer, !tune, &d);
  free(buffer);
  fclose(file);

  // A single part needs exactly one variant, and features are needed unless only tuning is asked
  // for.
  if (d.failed || d.part_count == 0 || (d.part_count == 1 && d.variant_count != 1) ||
      d.implementer == -1 || (!tune && !d.features_seen))
    return nullptr;

  const char *prefix = tune ? "-mtune=" : "-mcpu=";
  const char *name;
  isa_feature_set defaults;
  // For "arch", a two-part description is looked up by its first part alone.
  if (d.part_count == 1 || arch) {
    const cpu_detection_core *core = find_core(d.implementer, d.parts[0], d.variants[0]);
    // An unknown processor falls back to -march= with the V8A architecture's name and flags.
    if (!core) {
      prefix = "-march=";
      name = isa_arches[ISA_ARCH_V8A].name;
      defaults = isa_arches[ISA_ARCH_V8A].flags;
    } else if (arch) {
      prefix = "-march=";
      name = isa_arches[core->arch].name;
      defaults = isa_arches[core->arch].flags;
    } else {
      name = core->name;
      defaults = core->flags;
    }
  } else {
    // For "cpu" or "tune" with two parts, only a known pair of parts gives a result.
    const cpu_detection_core *core = find_pair(d.implementer, d.parts[0], d.parts[1]);
    if (!core)
      return nullptr;
    name = core->name;
    defaults = core->flags;
  }

  if (tune)
    return concat_strings(prefix, name, nullptr);
  // The extension text is relative to DEFAULTS. Extensions the description cannot show count as
  // present exactly when DEFAULTS has them, so they add no "+" or "+no" items.
  char *extensions = isa_extension_string(d.detected | (d.unverifiable & defaults), defaults);
  char *text = concat_strings(prefix, name, extensions, nullptr);
  free(extensions);
  return text;
}
