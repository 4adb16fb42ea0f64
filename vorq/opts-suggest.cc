// The candidate list of the option suggester.
#include "vorq/opts-suggest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/options.h"
#include "vorq/opts-parsers.h"
#include "vorq/spellcheck.h"

// Rows that are remapping prefixes add nothing. The rewrite map turns a prefix back into a long
// form: when a row's replacement_prefix begins SPELLING, the candidate is the row's spelling
// without its '-', then second_word after a space if the row has one, then the rest of SPELLING.
void add_misspelling_candidates(vec<const char *> *candidates, const option_descriptor &option,
                                const char *spelling)
{
  if (option_is_remapping_prefix(option))
    return;
  candidates->safe_push(strdup_or_die(spelling + 1));
  bool refuses_negative = option.property_bits & OPTION_PROP_REJECT_NEGATIVE;
  for (const option_spelling_rewrite &row : option_spelling_map) {
    // Negated rewrites are left out for options that refuse the negative form.
    if (row.negated && refuses_negative)
      continue;
    size_t prefix_length = strlen(row.replacement_prefix);
    if (strncmp(spelling, row.replacement_prefix, prefix_length) != 0)
      continue;
    const char *rest = spelling + prefix_length;
    candidates->safe_push(
        row.second_word ? concat_strings(row.spelling + 1, " ", row.second_word, rest, nullptr)
                        : concat_strings(row.spelling + 1, rest, nullptr));
  }
  static const char param[] = "--param=";
  // "--param=X" also yields "-param X": once the first '-' is dropped, byte 6 of "-param=X" is the
  // '='.
  if (strncmp(spelling, param, sizeof param - 1) == 0) {
    char *blank_form = strdup_or_die(spelling + 1);
    VQ_ASSERT(blank_form[6] == '=');
    blank_form[6] = ' ';
    candidates->safe_push(blank_form);
  }
}

// The prepared set, filled from these candidates, is released before the strings are freed; the
// vector was placement-built in raw memory, so it is destroyed and its block freed by hand.
option_suggester::~option_suggester()
{
  m_prepared.release();
  if (!m_option_suggestions)
    return;
  for (const char *candidate : *m_option_suggestions)
    free(const_cast<char *>(candidate));
  m_option_suggestions->discard_storage();
  m_option_suggestions->~vec();
  free(m_option_suggestions);
}

// Adds the option's bare spelling and one spelling per sanitizer row, each with its long forms.
static void add_sanitizer_candidates(vec<const char *> *candidates, size_t opt_index)
{
  const option_descriptor &option = option_table[opt_index];
  add_misspelling_candidates(candidates, option, option.text);
  for (const sanitize_name &row : sanitize_names) {
    if (opt_index == OPT_fsanitize_ && row.flag == 0xFFFFFFFF) {
      // Only the negative form of "all" exists.
      option_descriptor refusing = option;
      // Marking a copy as refusing negatives keeps the map from adding negated rewrites of
      // "-fno-sanitize=all".
      refusing.property_bits |= OPTION_PROP_REJECT_NEGATIVE;
      char *spelling = concat_strings("-fno-sanitize=", row.name, nullptr);
      add_misspelling_candidates(candidates, refusing, spelling);
      free(spelling);
      continue;
    }
    char *spelling = concat_strings(option.text, row.name, nullptr);
    add_misspelling_candidates(candidates, option, spelling);
    free(spelling);
  }
}

void option_suggester::build_option_suggestions(const char *prefix)
{
  (void)prefix;  // only the target's valid-value lists would use it, and they are empty
  VQ_ASSERT(!m_option_suggestions);
  // Built once; a second call would trip the assertion, so callers test m_option_suggestions
  // first.
  m_option_suggestions = new (alloc_or_die(sizeof(vec<const char *>))) vec<const char *>();
  vec<const char *> *candidates = m_option_suggestions;
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const option_descriptor &option = option_table[i];
    if (i == OPT_fsanitize_ || i == OPT_fsanitize_recover_) {
      add_sanitizer_candidates(candidates, i);
    } else if (option.store_kind == store_enum) {
      // Each enumerated value is appended to the option text, and the bare option spelling is
      // added after them.
      for (const option_enum_value *v = option_enums[option.enum_index].values; v->text; v++) {
        char *spelling = concat_strings(option.text, v->text, nullptr);
        add_misspelling_candidates(candidates, option, spelling);
        free(spelling);
      }
      add_misspelling_candidates(candidates, option, option.text);
    } else {
      // Target options would add the target's list of valid values here;
      // that list is always empty, so they get their spelling alone.
      add_misspelling_candidates(candidates, option, option.text);
    }
  }
}

const char *option_suggester::suggest_option(const char *bad_opt)
{
  // The list and the prepared set are each made on first use and kept for later calls.
  if (!m_option_suggestions)
    build_option_suggestions(nullptr);
  if (m_prepared.is_empty())
    for (const char *candidate : *m_option_suggestions)
      m_prepared.add(candidate);
  return m_prepared.find_closest(bad_opt);
}

void option_suggester::get_completions(const char *prefix, vec<char *> *results)
{
  // A null or empty prefix gives nothing. One leading '-' is dropped because candidates are stored
  // without it and get it back on output: "-fs" matches a candidate "fsX" and returns "-fsX".
  if (!prefix || !*prefix)
    return;
  if (*prefix == '-')
    prefix++;
  if (!m_option_suggestions)
    build_option_suggestions(prefix);
  size_t length = strlen(prefix);
  for (const char *candidate : *m_option_suggestions)
    if (strncmp(candidate, prefix, length) == 0)
      results->safe_push(concat_strings("-", candidate, nullptr));
}

// Each completion is a new string, freed once printed; the vector's storage is released
// afterwards.
void option_suggester::print_completions(const char *prefix)
{
  vec<char *> results;
  get_completions(prefix, &results);
  for (char *completion : results) {
    printf("%s\n", completion);
    free(completion);
  }
  results.discard_storage();
}
