/*
 * Option-test helpers. decode_words turns word lists into parsed records. settle_options takes a
 * settings pair through initialisation, the optimisation levels and each decoded option, using a
 * dispatch that accepts everything. option_var reads one option's variable back as an integer.
 */
#include "support/option-settings.h"

#include <gtest/gtest.h>

#include "vorq/diagnostic.h"
#include "vorq/opts-levels.h"

// The single handler of accepting_dispatch; returning true counts every option as handled.
static bool accept_all(option_settings *, option_settings *, const parsed_option *, uint32_t, int,
                       location_t, const option_dispatch *, diag_context *, target_override_fn)
{
  return true;
}

static bool report_unknown(const parsed_option *)
{
  return true;
}

static void ignore_wrong_language(const parsed_option *, uint32_t) {}

const option_dispatch accepting_dispatch = {
  report_unknown, ignore_wrong_language, nullptr, 1, {{accept_all, OPTION_CLASS_COMMON}},
};

parsed_option *decode_words(std::vector<const char *> words, uint32_t mask, unsigned *count)
{
  // The program name goes in front and a null terminator after it, and the count leaves out the
  // terminator. For example, {"-O2"} becomes argc 2.
  words.insert(words.begin(), "vorqxx");
  words.push_back(nullptr);
  parsed_option *decoded;
  decode_all_cmdline_options(static_cast<unsigned>(words.size() - 1), words.data(), mask, &decoded,
                             count);
  return decoded;
}

int64_t option_var(const option_settings *s, size_t opt)
{
  const option_descriptor &o = option_table[opt];
  const void *p = option_value_address(opt, const_cast<option_settings *>(s));
  EXPECT_NE(p, nullptr) << o.text;
  if (!p)
    return 0;
  // Enumerations are read through their own accessor. Other variables are read at the width chosen
  // by OPTION_PROP_WIDE_VALUE.
  if (o.store_kind == store_enum)
    return option_enums[o.enum_index].get_value(p);
  return load_option_integer(p, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0);
}

void settle_options(option_settings *s, option_settings *e, std::vector<const char *> words,
                    uint32_t mask)
{
  init_options_struct(s, e);
  unsigned count;
  parsed_option *decoded = decode_words(words, mask, &count);
  // The levels are applied first and each decoded option is read afterwards, in order, so an
  // option read later can write over a value the level set.
  apply_optimization_levels(s, e, decoded, count, 0, mask, &accepting_dispatch,
                            &global_diag_context);
  for (unsigned i = 1; i < count; i++)
    read_cmdline_option(s, e, &decoded[i], 0, mask, &accepting_dispatch, &global_diag_context);
  free(decoded);
}

void ensure_option_obstack()
{
  // Function-local flag, so repeated calls from several tests set the obstack up only once.
  static bool done;
  if (!done)
    setup_option_obstack();
  done = true;
}
