// The target's character and integer facts (FreeBSD on aarch64): the
// defaults of a reader's character options. They describe the machine the
// compiled code runs on, so they are fixed here and never read off the host
// (where, for one, plain char may be signed).
#pragma once

#include <cstddef>

struct target_char_facts {
  size_t char_precision;
  size_t int_precision;
  size_t wchar_precision;
  bool char_unsigned;  // plain char
  bool wchar_unsigned;
  bool char8_unsigned;
};

constexpr target_char_facts TARGET_CHARS = {8, 32, 32, true, true, true};
