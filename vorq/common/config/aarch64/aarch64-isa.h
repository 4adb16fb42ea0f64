// The target's ISA feature sets: 128-bit masks with one bit per extension
// (bits 3-48) and per architecture version (bits 49-64), the tables of
// extensions, processors and architectures, and the parser and printer of
// "+ext+noext" texts.  The option hooks and the host-processor detection
// share them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vorq/vec.h"

struct isa_feature_set {
  uint64_t m_low;
  uint64_t m_high;

  constexpr isa_feature_set operator|(isa_feature_set o) const { return {m_low | o.m_low, m_high | o.m_high}; }
  constexpr isa_feature_set operator&(isa_feature_set o) const { return {m_low & o.m_low, m_high & o.m_high}; }
  constexpr isa_feature_set operator~() const { return {~m_low, ~m_high}; }
  constexpr bool operator==(const isa_feature_set &) const = default;
  constexpr isa_feature_set &operator|=(isa_feature_set o) { return *this = *this | o; }
  constexpr isa_feature_set &operator&=(isa_feature_set o) { return *this = *this & o; }
  constexpr bool any() const { return (m_low | m_high) != 0; }
};

constexpr isa_feature_set isa_feature_bit(unsigned bit)
{
  return bit < 64 ? isa_feature_set{uint64_t(1) << bit, 0} : isa_feature_set{0, uint64_t(1) << (bit - 64)};
}

enum isa_extension_id : unsigned {
#define AARCH64_EXT(NAME, ID, REQUIRES, ALSO_OFF, STAYS_ON, WORDS) ISA_EXT_##ID,
#include "vorq/common/config/aarch64/aarch64-extensions.def"
#undef AARCH64_EXT
  ISA_EXT_COUNT
};

enum isa_arch_id : unsigned {
#define AARCH64_ARCH(NAME, ID, BASE, EXTENSIONS, VERSIONS) ISA_ARCH_##ID,
#include "vorq/common/config/aarch64/aarch64-arches.def"
#undef AARCH64_ARCH
  ISA_ARCH_COUNT
};

constexpr unsigned ISA_FIRST_EXTENSION_BIT = 3;
constexpr unsigned ISA_FIRST_VERSION_BIT = ISA_FIRST_EXTENSION_BIT + ISA_EXT_COUNT;
static_assert(ISA_EXT_COUNT == 46 && ISA_ARCH_COUNT == 16, "the extension and version bits fill bits 3-64");

constexpr isa_feature_set isa_extension_flag(isa_extension_id id) { return isa_feature_bit(ISA_FIRST_EXTENSION_BIT + id); }
constexpr isa_feature_set isa_version_flag(isa_arch_id id) { return isa_feature_bit(ISA_FIRST_VERSION_BIT + id); }

struct isa_extension {
  const char *name;
  isa_feature_set canonical_flag;
  isa_feature_set flags_on;   // set by "+name": the extension and all it needs
  isa_feature_set flags_off;  // cleared by "+noname"
};

struct isa_core {
  const char *name;
  unsigned arch_index;  // ISA_ARCH_COUNT ends the table
  isa_feature_set flags;
};

struct isa_arch {
  unsigned index;  // ISA_ARCH_COUNT ends the table
  const char *name;
  isa_feature_set flags;
};

// The tables are computed at compile time from the .def data: an
// extension's flags_on is closed over what it needs, a core's set is its
// architecture's set plus its extensions with all they need.
namespace isa_table_build {
constexpr isa_feature_set as_set(isa_feature_set s) { return s; }
constexpr isa_feature_set as_set(int) { return {0, 0}; }
#define F(ID) isa_extension_flag(ISA_EXT_##ID)
#define A(ID) isa_version_flag(ISA_ARCH_##ID)

struct extension_row {
  const char *name;
  isa_feature_set requires_, also_off, stays_on;
};
inline constexpr extension_row extension_rows[] = {
#define AARCH64_EXT(NAME, ID, REQUIRES, ALSO_OFF, STAYS_ON, WORDS) \
  {NAME, as_set(REQUIRES), as_set(ALSO_OFF), as_set(STAYS_ON)},
#include "vorq/common/config/aarch64/aarch64-extensions.def"
#undef AARCH64_EXT
};

constexpr unsigned NO_BASE = ISA_ARCH_COUNT;
constexpr unsigned ISA_ARCH_NONE = NO_BASE;
struct arch_row {
  const char *name;
  unsigned base;
  isa_feature_set extensions, versions;
};
inline constexpr arch_row arch_rows[] = {
#define AARCH64_ARCH(NAME, ID, BASE, EXTENSIONS, VERSIONS) \
  {NAME, ISA_ARCH_##BASE, as_set(EXTENSIONS), as_set(VERSIONS)},
#include "vorq/common/config/aarch64/aarch64-arches.def"
#undef AARCH64_ARCH
};

constexpr int ALL = -1;
struct core_row {
  const char *name;
  unsigned arch;
  isa_feature_set extensions;
};
inline constexpr core_row core_rows[] = {
#define AARCH64_CORE(NAME, ARCH, IMPLEMENTER, PART, VARIANT, EXTENSIONS) \
  {NAME, ISA_ARCH_##ARCH, as_set(EXTENSIONS)},
#include "vorq/common/config/aarch64/aarch64-cores.def"
#undef AARCH64_CORE
};
#undef F
#undef A

constexpr std::array<isa_extension, ISA_EXT_COUNT> build_extensions()
{
  std::array<isa_extension, ISA_EXT_COUNT> t{};
  for (unsigned i = 0; i < ISA_EXT_COUNT; i++) {
    isa_feature_set own = isa_extension_flag(isa_extension_id(i));
    t[i] = {extension_rows[i].name, own, own | extension_rows[i].requires_, own | extension_rows[i].also_off};
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (unsigned i = 0; i < ISA_EXT_COUNT; i++)
      for (unsigned j = 0; j < ISA_EXT_COUNT; j++)
        if ((t[i].flags_on & t[j].canonical_flag).any() && !(((t[i].flags_on | t[j].flags_on) == t[i].flags_on))) {
          t[i].flags_on |= t[j].flags_on;
          changed = true;
        }
  }
  for (unsigned i = 0; i < ISA_EXT_COUNT; i++)
    for (unsigned j = 0; j < ISA_EXT_COUNT; j++)
      if ((t[j].flags_on & t[i].canonical_flag).any() && !(extension_rows[i].stays_on & t[j].canonical_flag).any())
        t[i].flags_off |= t[j].canonical_flag;
  return t;
}

constexpr std::array<isa_arch, ISA_ARCH_COUNT + 1> build_arches()
{
  std::array<isa_arch, ISA_ARCH_COUNT + 1> t{};
  for (unsigned i = 0; i < ISA_ARCH_COUNT; i++) {
    const arch_row &r = arch_rows[i];
    isa_feature_set base = r.base == NO_BASE ? isa_feature_set{0, 0} : t[r.base].flags;
    t[i] = {i, r.name, base | r.extensions | r.versions | isa_version_flag(isa_arch_id(i))};
  }
  t[ISA_ARCH_COUNT] = {ISA_ARCH_COUNT, nullptr, {0, 0}};
  return t;
}

constexpr size_t CORE_COUNT = sizeof core_rows / sizeof core_rows[0];
}  // namespace isa_table_build

inline constexpr std::array<isa_extension, ISA_EXT_COUNT> isa_extensions = isa_table_build::build_extensions();
inline constexpr std::array<isa_arch, ISA_ARCH_COUNT + 1> isa_arches = isa_table_build::build_arches();

namespace isa_table_build {
constexpr isa_feature_set with_requirements(isa_feature_set extensions)
{
  isa_feature_set set{0, 0};
  for (const isa_extension &e : isa_extensions)
    if ((extensions & e.canonical_flag).any())
      set |= e.flags_on;
  return set;
}

constexpr std::array<isa_core, CORE_COUNT + 2> build_cores()
{
  std::array<isa_core, CORE_COUNT + 2> t{};
  for (size_t i = 0; i < CORE_COUNT; i++)
    t[i] = {core_rows[i].name, core_rows[i].arch,
            isa_arches[core_rows[i].arch].flags | with_requirements(core_rows[i].extensions)};
  t[CORE_COUNT] = {"generic", ISA_ARCH_V8A, isa_arches[ISA_ARCH_V8A].flags};
  t[CORE_COUNT + 1] = {nullptr, ISA_ARCH_COUNT, {0, 0}};
  return t;
}
}  // namespace isa_table_build

// The processors, then "generic" once more, then the end row.
inline constexpr std::array<isa_core, isa_table_build::CORE_COUNT + 2> isa_cores = isa_table_build::build_cores();
static_assert(isa_table_build::CORE_COUNT == 84, "one row per known processor");

enum isa_parse_result { ISA_PARSE_OK = 0, ISA_PARSE_MISSING_ARG = 1, ISA_PARSE_INVALID_FEATURE = 2 };

// Applies the "+ext" and "+noext" items of TEXT to *FLAGS, left to right;
// the changes before a failing item stay.  On an unknown name *INVALID (when
// given) receives that name, newly allocated, without its "no".
isa_parse_result parse_isa_extensions(const char *text, isa_feature_set *flags, char **invalid);

// The shortest "+ext...+noext..." text that turns DEFAULTS into ISA; newly
// allocated.
char *isa_extension_string(isa_feature_set isa, isa_feature_set defaults);

void list_extension_candidates(vec<const char *> *candidates);

// The -march= value equivalent to a -mcpu= value ("cortex-a53+nofp" gives
// "armv8-a+crc+nofp"), newly allocated; an unknown processor is a fatal error.
char *rewrite_cpu_as_arch(const char *cpu);

// The spec function "rewrite_mcpu": rewrite_cpu_as_arch of its last argument.
const char *aarch64_rewrite_mcpu(int argc, const char **argv);
