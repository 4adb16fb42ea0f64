#include "vorq/diagnostic-path.h"

#include "util/check.h"

bool logical_loc::function_p() const
{
  int kind = logical_kind();
  VQ_ASSERT(kind >= LOGICAL_LOC_UNKNOWN && kind <= LOGICAL_LOC_VARIABLE);
  return kind == LOGICAL_LOC_FUNCTION || kind == LOGICAL_LOC_MEMBER;
}

static const char *const verb_words[] = {nullptr, "acquire", "release", "enter", "exit",
                                         "call",  "return",  "branch",  "danger"};
static const char *const noun_words[] = {nullptr, "taint",  "sensitive", "function",
                                         "lock",  "memory", "resource"};
static const char *const property_words[] = {nullptr, "true", "false"};

template <size_t N>
static const char *word_of(const char *const (&words)[N], uint32_t value)
{
  VQ_ASSERT(value < N);
  return words[value];
}

const char *maybe_get_verb_str(uint32_t verb)
{
  return word_of(verb_words, verb);
}

const char *maybe_get_noun_str(uint32_t noun)
{
  return word_of(noun_words, noun);
}

const char *maybe_get_property_str(uint32_t property)
{
  return word_of(property_words, property);
}
