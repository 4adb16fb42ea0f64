// Option tests: command lines decoded into records, and the variables of a
// settings record read back by option.
#pragma once

#include <cstdint>
#include <vector>

#include "vorq/options.h"

// A dispatch whose only handler takes the common class and accepts
// everything; unknown options are reported, other languages' ignored.
extern const option_dispatch accepting_dispatch;

// Decodes WORDS (the program name is added) under MASK; the caller frees
// the records.
parsed_option *decode_words(std::vector<const char *> words, uint32_t mask, unsigned *count);

// OPT's variable in S: enumerations through their accessor, other kinds as
// integers (a failed check when the option has no variable).
int64_t option_var(const option_settings *s, size_t opt);

// Starts S and E afresh and takes them through the optimisation levels and
// the handling of WORDS under MASK, reporting to the active context.
void settle_options(option_settings *s, option_settings *e, std::vector<const char *> words,
                    uint32_t mask);

// Sets up the option obstack once for the test program: setting it up
// again would drop the chunks that earlier records still point into.
void ensure_option_obstack();
