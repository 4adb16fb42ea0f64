// Spelling suggestions for unknown options and the answer to --completion=:
// the list of every known spelling with its long forms, built once on the
// first request and kept by the driver for the run.
#pragma once

#include "vorq/opts-handle.h"
#include "vorq/spellcheck.h"
#include "vorq/vec.h"

// Appends SPELLING (of row OPTION) without its first '-' and each long form
// the rewrite map gives it, as new strings.
void add_misspelling_candidates(vec<const char *> *candidates, const option_descriptor &option,
                                const char *spelling);

class option_suggester {
public:
  option_suggester() = default;
  option_suggester(const option_suggester &) = delete;
  option_suggester &operator=(const option_suggester &) = delete;
  ~option_suggester();

  // The closest known spelling to BAD_OPT (given without its first '-'),
  // without its '-', or null.
  const char *suggest_option(const char *bad_opt);
  // Appends "-" and every candidate that begins with PREFIX, as new strings.
  void get_completions(const char *prefix, vec<char *> *results);
  // Writes the completions of PREFIX to standard output, one a line.
  void print_completions(const char *prefix);
  void build_option_suggestions(const char *prefix);

private:
  vec<const char *> *m_option_suggestions = nullptr;
  // The same candidates prepared for the searches, on the first of them.
  candidate_set m_prepared;
};
