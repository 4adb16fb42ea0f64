// Parsing and printing of ISA extension texts, and the -mcpu= to -march=
// rewrite that the assembler's command line uses.
#include "vorq/common/config/aarch64/aarch64-isa.h"

#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic.h"

static const isa_extension *find_extension(const char *name, size_t length)
{
  for (const isa_extension &e : isa_extensions)
    if (strlen(e.name) == length && memcmp(e.name, name, length) == 0)
      return &e;
  return nullptr;
}

isa_parse_result parse_isa_extensions(const char *text, isa_feature_set *flags, char **invalid)
{
  const char *p = text;
  while (*p) {
    // Each item runs from its '+' to the next '+' or the end.
    const char *item = *p == '+' ? p + 1 : p;
    const char *end = strchr(item, '+');
    size_t length = end ? size_t(end - item) : strlen(item);
    p = item + length;
    if (length == 0 || (length == 2 && memcmp(item, "no", 2) == 0))
      return ISA_PARSE_MISSING_ARG;
    bool removing = length > 2 && memcmp(item, "no", 2) == 0;
    const char *name = removing ? item + 2 : item;
    size_t name_length = removing ? length - 2 : length;
    const isa_extension *e = find_extension(name, name_length);
    if (!e) {
      if (invalid)
        *invalid = strndup_or_die(name, name_length);
      return ISA_PARSE_INVALID_FEATURE;
    }
    if (removing)
      *flags &= ~e->flags_off;
    else
      *flags |= e->flags_on;
  }
  return ISA_PARSE_OK;
}

// The flags a row stands for in the printer: crypto means aes and sha2.
static isa_feature_set printed_flags(const isa_extension &e)
{
  if (&e == &isa_extensions[ISA_EXT_CRYPTO])
    return isa_extension_flag(ISA_EXT_AES) | isa_extension_flag(ISA_EXT_SHA2);
  return e.canonical_flag;
}

static void append_item(char **text, const char *prefix, const char *name)
{
  *text = reconcat_strings(*text, *text, prefix, name, nullptr);
}

char *isa_extension_string(isa_feature_set isa, isa_feature_set defaults)
{
  const isa_feature_set aes = isa_extension_flag(ISA_EXT_AES);
  const isa_feature_set sha2 = isa_extension_flag(ISA_EXT_SHA2);
  const isa_feature_set sm4 = isa_extension_flag(ISA_EXT_SM4);
  isa_feature_set current = defaults;
  // crc is always written out when wanted, except over an R-profile default.
  isa_feature_set always = (defaults & isa_version_flag(ISA_ARCH_V8R)).any()
                               ? isa_feature_set{0, 0}
                               : isa_extension_flag(ISA_EXT_CRC);

  // Walking from the last row lets a composite row (crypto) claim its parts
  // before they are written one by one.
  bool added[ISA_EXT_COUNT] = {};
  for (unsigned i = ISA_EXT_COUNT; i-- > 0;) {
    const isa_extension &e = isa_extensions[i];
    isa_feature_set flags = printed_flags(e);
    if ((flags & isa & (always | ~current)) == flags) {
      current |= e.flags_on;
      added[i] = true;
    }
  }

  char *text = strdup_or_die("");
  for (unsigned i = 0; i < ISA_EXT_COUNT; i++)
    if (added[i])
      append_item(&text, "+", isa_extensions[i].name);

  for (const isa_extension &e : isa_extensions) {
    isa_feature_set flags = printed_flags(e);
    // Losing both aes and sha2 is written as +nocrypto, unless that would
    // also take away a wanted sm4.
    bool crypto_parts_lost = (current & aes).any() && (current & sha2).any() && !(isa & aes).any() &&
                             !(isa & sha2).any() && !(current & sm4).any();
    bool is_crypto_part = &e == &isa_extensions[ISA_EXT_AES] || &e == &isa_extensions[ISA_EXT_SHA2];
    if (is_crypto_part && crypto_parts_lost)
      continue;
    if ((flags & current & ~isa).any()) {
      current &= ~e.flags_off;
      append_item(&text, "+no", e.name);
    }
  }
  return text;
}

void list_extension_candidates(vec<const char *> *candidates)
{
  for (const isa_extension &e : isa_extensions)
    candidates->safe_push(e.name);
}

char *rewrite_cpu_as_arch(const char *cpu)
{
  const char *plus = strchr(cpu, '+');
  size_t name_length = plus ? size_t(plus - cpu) : strlen(cpu);
  const isa_core *core = nullptr;
  for (const isa_core &c : isa_cores) {
    if (c.arch_index == ISA_ARCH_COUNT)
      break;
    if (strlen(c.name) == name_length && memcmp(c.name, cpu, name_length) == 0) {
      core = &c;
      break;
    }
  }
  if (!core || core->arch_index >= ISA_ARCH_COUNT)
    fatal_error(0, "unknown value %qs for %<-mcpu%>", cpu);
  const isa_arch &arch = isa_arches[core->arch_index];
  isa_feature_set flags = core->flags;
  // Unknown extension names are left for the compiler proper to report.
  if (plus)
    parse_isa_extensions(plus, &flags, nullptr);
  char *extensions = isa_extension_string(flags, arch.flags);
  char *result = concat_strings(arch.name, extensions, nullptr);
  free(extensions);
  return result;
}

const char *aarch64_rewrite_mcpu(int argc, const char **argv)
{
  VQ_ASSERT(argc > 0);
  return rewrite_cpu_as_arch(argv[argc - 1]);
}
