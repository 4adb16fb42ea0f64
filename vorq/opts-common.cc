// Decoding of command-line words into parsed_option records.  Decoding never
// reports: every problem becomes an error bit that the handling step reports,
// so a driver can pass another language's option on instead of refusing it.
// Texts made here live on the option obstack until the end of the run.
#include "vorq/options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "util/alloc.h"
#include "util/check.h"

static bool takes_joined(const option_descriptor &o)
{
  return (o.class_flags & OPTION_TAKES_JOINED) != 0;
}

// The separate-argument word count is one plus the field read from property_bits, so a field value
// of 2 means three following words are taken.
static unsigned separate_word_count(const option_descriptor &o)
{
  return 1 + ((o.property_bits & OPTION_PROP_SEPARATE_NARGS) >> OPTION_PROP_SEPARATE_NARGS_SHIFT);
}

// A row with the separate form still refuses it when it carries OPTION_PROP_NO_DRIVER_ARG and the
// decoding mask includes the driver class, so its argument must then be joined.
static bool separate_allowed(const option_descriptor &o, uint32_t mask)
{
  if (!(o.class_flags & OPTION_TAKES_SEPARATE))
    return false;
  return !((o.property_bits & OPTION_PROP_NO_DRIVER_ARG) && (mask & OPTION_CLASS_DRIVER));
}

// The argument list must end with a null pointer. Each piece is appended in order, a NUL is added
// and the sealed object is returned, so the text lives on the option obstack.
char *option_text_concat(const char *first, ...)
{
  va_list ap;
  va_start(ap, first);
  for (const char *s = first; s; s = va_arg(ap, const char *))
    obstack_append(&option_obstack(), s, strlen(s));
  va_end(ap);
  obstack_append_byte(&option_obstack(), '\0');
  return static_cast<char *>(obstack_seal(&option_obstack()));
}

// WORD comes without its leading dash, which is why table spellings are compared from text + 1.
// The result is the first matching row of MASK; failing that, the first matching row of another
// class, so the caller can report a wrong language; failing that, OPTION_CODE_UNKNOWN.
size_t find_option_by_text(const char *word, uint32_t mask)
{
  // The greatest row whose spelling is a prefix of the word or sorts before it.
  size_t low = 0, high = OPTION_COUNT;
  while (high - low > 1) {
    size_t middle = (low + high) / 2;
    const option_descriptor &o = option_table[middle];
    // Only text_length characters are compared, so a word that extends a spelling compares equal
    // and moves low up: the word "Wall" against a row "-W" of text_length 1 compares just "W" and
    // sets low.
    if (strncmp(word, o.text + 1, o.text_length) < 0)
      high = middle;
    else
      low = middle;
  }

  size_t remembered = OPTION_CODE_UNKNOWN;
  // The walk follows shorter_prefix_index from the found row through ever shorter spellings the
  // word may start with, and ends at the OPTION_COUNT sentinel.
  for (size_t i = low; i != OPTION_COUNT; i = option_table[i].shorter_prefix_index) {
    const option_descriptor &o = option_table[i];
    if (strncmp(word, o.text + 1, o.text_length) != 0)
      continue;
    // A longer word matches only joined rows: "Wall" can match "-W" only if "-W" takes a joined
    // argument, while it matches "-Wall" exactly.
    if (word[o.text_length] != '\0' && !takes_joined(o))
      continue;
    if (o.class_flags & mask)
      return i;
    // A matching remapping prefix ends the search as unknown, so the word is left to the rewrite
    // map in look_up instead of a shorter row.
    if (option_is_remapping_prefix(o))
      return OPTION_CODE_UNKNOWN;
    if (remembered == OPTION_CODE_UNKNOWN)
      remembered = i;
  }
  // Abbreviations are tried only when no row matched at all and the word began with "--", which
  // shows here as a remaining first character of '-'.
  if (remembered != OPTION_CODE_UNKNOWN || word[0] != '-')
    return remembered;

  // An abbreviation of a long option: unique, or an "--option" and
  // "--option=" pair.
  size_t length = strlen(word);
  size_t found = OPTION_CODE_UNKNOWN;
  // Rows after low sort after the word, so those that begin with it are consecutive and the loop
  // stops at the first that does not. Example: "-hel" with rows "--help" then "--help=" finds
  // "--help" at low + 1. It then accepts "--help=" at low + 2 as its pair and returns "--help". A
  // third row or any other shape returns unknown.
  for (size_t i = low + 1; i < OPTION_COUNT; i++) {
    const option_descriptor &o = option_table[i];
    if (strncmp(o.text + 1, word, length) != 0)
      break;
    if (i == low + 1 && !takes_joined(o)) {
      found = i;
      continue;
    }
    const option_descriptor &first = option_table[low + 1];
    bool pair = i == low + 2 && found == low + 1 && takes_joined(o) &&
                o.text_length == first.text_length + 1 &&
                strncmp(o.text, first.text, first.text_length + 1) == 0;
    if (!pair)
      return OPTION_CODE_UNKNOWN;
  }
  return found;
}

// Rows are tried in map order, and the first spelling that is a prefix of TEXT's first LENGTH
// characters wins. With no match, null is returned and *REPLACEMENT_PREFIX is left untouched.
const char *find_spelling_prefix_rewrite(const char *text, size_t length,
                                         const char **replacement_prefix)
{
  for (const option_spelling_rewrite &row : option_spelling_map) {
    size_t n = strlen(row.spelling);
    if (n <= length && strncmp(text, row.spelling, n) == 0) {
      *replacement_prefix = row.replacement_prefix;
      return row.spelling;
    }
  }
  return nullptr;
}

// The result of looking a word up, directly or through the rewrite map.
struct lookup_result {
  // The row found, or OPTION_CODE_UNKNOWN.
  size_t index;
  // 1 for a positive option, 0 when a negated rewrite row matched.
  int64_t value;
  unsigned extra_words;     // the second word of a two-word rewrite
  const char *source;       // the word the joined argument is taken from
  ptrdiff_t joined_offset;  // where in SOURCE the row's spelling ends
};

// A direct lookup of the word wins. Otherwise each rewrite row whose spelling starts the word
// builds a new word from its replacement prefix and the text after the spelling, or after the
// row's second word in argv[1]. That word is looked up, and the first row yielding a known option
// decides.
static lookup_result look_up(const char *const *argv, uint32_t mask)
{
  const char *opt = argv[0];
  lookup_result r = {find_option_by_text(opt + 1, mask), 1, 0, opt, 0};
  if (r.index != OPTION_CODE_UNKNOWN) {
    // Table spellings carry a leading dash that text_length leaves out, hence the + 1: for "-O2"
    // and a row "-O" of text_length 1, the joined argument starts at offset 2.
    r.joined_offset = option_table[r.index].text_length + 1;
    return r;
  }
  for (const option_spelling_rewrite &row : option_spelling_map) {
    size_t spelling_length = strlen(row.spelling);
    if (strncmp(opt, row.spelling, spelling_length) != 0)
      continue;
    const char *source = opt;
    size_t matched = spelling_length;
    if (row.second_word) {
      source = argv[1];
      matched = strlen(row.second_word);
      // A two-word row is skipped when there is no next word or when that word does not start with
      // the row's second word.
      if (!source || strncmp(source, row.second_word, matched) != 0)
        continue;
    }
    if (row.another_char_needed && source[matched] == '\0')
      continue;
    // The rebuilt word is needed only for its index, so it is freed right after the lookup.
    char *word = concat_strings(row.replacement_prefix, source + matched, nullptr);
    size_t index = find_option_by_text(word + 1, mask);
    free(word);
    if (index == OPTION_CODE_UNKNOWN)
      continue;
    size_t prefix_length = strlen(row.replacement_prefix);
    r.index = index;
    r.value = row.negated ? 0 : 1;
    r.extra_words = row.second_word ? 1 : 0;
    r.source = source;
    // The found spelling covers text_length + 1 characters of the rebuilt word, prefix_length of
    // them from the replacement prefix, so in SOURCE it ends at matched plus the remainder.
    // Example: prefix length 2, matched 5 and a spelling of 6 characters give offset 9.
    r.joined_offset = option_table[index].text_length + 1 - prefix_length + matched;
    return r;
  }
  // No row matched, so the result keeps OPTION_CODE_UNKNOWN, value 1 and no extra words.
  return r;
}

// Only ASCII capitals change. The loop runs up to i == n so the NUL is copied too, and the copy
// lives on the option obstack.
static const char *lower_case_copy(const char *arg)
{
  size_t n = strlen(arg);
  char *copy = static_cast<char *>(obstack_take(&option_obstack(), n + 1));
  for (size_t i = 0; i <= n; i++) {
    unsigned char c = static_cast<unsigned char>(arg[i]);
    copy[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return copy;
}

// -Werror=NAME also needs NAME to be a warning of the language.
static bool werror_names_wrong_language(const char *arg, uint32_t mask)
{
  // The name is built without a dash because find_option_by_text takes words without one; a name
  // that is no known option gives false.
  char *warning = concat_strings("W", arg, nullptr);
  size_t index = find_option_by_text(warning, mask);
  free(warning);
  return index < OPTION_COUNT && !option_ok_for_language(option_table[index], mask);
}

// Decodes the argument of an enumerated option into VALUE and SET_MASK;
// returns the error bits.
static int decode_enum_argument(const option_descriptor &o, const char **arg, int64_t *value,
                                int64_t *set_mask, uint32_t mask)
{
  const option_enum_value *values = option_enums[o.enum_index].values;
  // With store_value 0 the whole argument is one enumerated value, and ARG is replaced by the
  // canonical spelling of that value when one exists.
  if (o.store_value == 0) {
    int v;
    if (find_enum_value_row(values, *arg, 0, &v, mask) < 0)
      return OPTION_ERROR_BAD_ENUM;
    *value = v;
    const char *canonical;
    if (enum_value_spelling(values, &canonical, v, mask))
      *arg = canonical;
    return 0;
  }

  // A list: VALUE enters as 1, or as 0 for the negated form. Each comma-separated element is ORed
  // into the value and its mask into SET_MASK, and the negated form leaves VALUE at 0 while
  // SET_MASK still names the elements' bits.
  VQ_ASSERT(*value == 0 || *value == 1);
  int64_t combined = 0, combined_mask = 0;
  uint64_t sets_used = 0;
  int errors = 0;
  for (const char *p = *arg;;) {
    const char *comma = strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
    int v;
    // An empty element, as in "a,,b" or a trailing comma, finds no row and fails the whole list.
    int row = length ? find_enum_value_row(values, p, length, &v, mask) : -1;
    if (row < 0) {
      errors = OPTION_ERROR_BAD_ENUM_SET;
      break;
    }
    int64_t element_mask = v;
    // With store_value 1, values are grouped in numbered sets and each set may be named only once.
    // The element's mask covers every value of its set, so choosing one member also names its
    // siblings' bits; set number 3 uses bit 1 << 2 of sets_used.
    if (o.store_value == 1) {
      unsigned set = values[row].flags >> ENUM_VALUE_SET_SHIFT;
      VQ_ASSERT(set >= 1 && set <= 64);
      uint64_t bit = uint64_t(1) << (set - 1);
      if (sets_used & bit) {
        errors = OPTION_ERROR_BAD_ENUM_SET;
        break;
      }
      sets_used |= bit;
      element_mask = 0;
      for (int k = 0; values[k].text; k++)
        if ((values[k].flags >> ENUM_VALUE_SET_SHIFT) == set)
          element_mask |= values[k].value;
    }
    combined |= v;
    combined_mask |= element_mask;
    if (!comma)
      break;
    p = comma + 1;
  }
  // After an error the results hold only the elements decoded before the bad one.
  if (*value)
    *value = combined;
  *set_mask = combined_mask;
  return errors;
}

static const char *original_text_of(const char *const *argv, unsigned count)
{
  for (unsigned i = 0; i < count; i++) {
    if (i)
      obstack_append_byte(&option_obstack(), ' ');
    // An empty word is shown as two quote characters so that it stays visible in the joined text.
    const char *word = argv[i][0] ? argv[i] : "\"\"";
    obstack_append(&option_obstack(), word, strlen(word));
  }
  obstack_append_byte(&option_obstack(), '\0');
  return static_cast<const char *>(obstack_seal(&option_obstack()));
}

static void clear_record(parsed_option *d)
{
  memset(d, 0, sizeof *d);
}

// Returns how many words of ARGV were used, at least one. ARGV must end with a null pointer, since
// separate arguments are looked for in the following words. Every problem is stored in error_bits
// rather than reported.
unsigned decode_cmdline_option(const char *const *argv, uint32_t mask, parsed_option *d)
{
  clear_record(d);
  lookup_result found = look_up(argv, mask);
  size_t index = found.index;
  int64_t value = found.value;
  unsigned consumed = 1 + found.extra_words;
  const char *arg = nullptr;
  int errors = 0;
  int64_t set_mask = 0;
  const char *warning = nullptr;

  bool unknown = index == OPTION_CODE_UNKNOWN;
  // A negated rewrite of a row that refuses negative forms is recorded as unknown, with
  // OPTION_ERROR_NO_NEGATIVE and value 0; other unknown words get value 1.
  if (!unknown && value == 0 &&
      (option_table[index].property_bits & OPTION_PROP_REJECT_NEGATIVE)) {
    unknown = true;
    errors = OPTION_ERROR_NO_NEGATIVE;
  }
  if (unknown) {
    d->option_index = OPTION_CODE_UNKNOWN;
    d->argument = argv[0];
    d->value = errors ? 0 : 1;
    d->error_bits = errors;
    d->canonical_form[0] = argv[0];
    d->canonical_count = 1;
    d->original_text = original_text_of(argv, 1);
    return 1;
  }

  const option_descriptor *o = &option_table[index];
  if (o->store_kind == store_size)
    value = 0;
  warning = o->warning_text;
  if (o->property_bits & OPTION_PROP_DISABLED)
    errors |= OPTION_ERROR_DISABLED;

  // The argument, joined or in the following words.
  bool separate = separate_allowed(*o, mask);
  bool argument_was_separate = false;
  const char *const *next = argv + consumed;
  if (takes_joined(*o)) {
    arg = found.source + found.joined_offset;
    // An empty joined argument falls back to the next word when the separate form is allowed. With
    // OPTION_PROP_MISSING_OK the empty text itself is the argument.
    if (*arg == '\0' && !(o->property_bits & OPTION_PROP_MISSING_OK)) {
      arg = nullptr;
      if (separate && next[0]) {
        arg = next[0];
        consumed++;
        argument_was_separate = true;
      }
    }
  } else if (separate) {
    unsigned wanted = separate_word_count(*o);
    unsigned present = 0;
    // Words are taken up to the wanted count or up to the null terminator, and those present are
    // used even when too few remain: wanting 2 with one word left uses that word and sets
    // OPTION_ERROR_MISSING_ARG.
    while (present < wanted && next[present])
      present++;
    if (present)
      arg = next[0];
    if (present < wanted)
      errors |= OPTION_ERROR_MISSING_ARG;
    consumed += present;
    argument_was_separate = present > 0;
  }
  if ((takes_joined(*o) || separate) && !arg)
    errors |= OPTION_ERROR_MISSING_ARG;

  // Aliases stand for their target.
  if (o->alias_index != OPTION_COUNT &&
      !((o->property_bits & OPTION_PROP_SEPARATE_ALIAS) && !argument_was_separate)) {
    size_t target = o->alias_index;
    // Ignored and removed targets return at once with no argument and no canonical words, only the
    // word count and the original text.
    if (target == OPTION_CODE_IGNORED || target == OPTION_CODE_REMOVED) {
      d->option_index = target;
      d->warning_text = warning;
      d->value = value;
      d->error_bits = errors;
      d->canonical_count = consumed;
      d->original_text = original_text_of(argv, consumed);
      return consumed;
    }
    VQ_ASSERT(target < OPTION_COUNT);
    const option_descriptor &t = option_table[target];
    VQ_ASSERT(t.alias_index == OPTION_COUNT || (t.property_bits & OPTION_PROP_SEPARATE_ALIAS));
    VQ_ASSERT(!o->alias_argument ||
              !(o->class_flags & (OPTION_TAKES_JOINED | OPTION_TAKES_SEPARATE)));
    VQ_ASSERT(separate_word_count(*o) == separate_word_count(t));
    // A pair of fixed alias arguments is chosen by sign: value 0 takes negated_alias_argument. The
    // target is then used positively.
    if (o->negated_alias_argument) {
      arg = value ? o->alias_argument : o->negated_alias_argument;
      value = 1;
    } else if (o->alias_argument) {
      VQ_ASSERT(value == 1);
      arg = o->alias_argument;
    }
    // The negating alias flips the sign, so a positive word reaches the target as value 0.
    if (o->property_bits & OPTION_PROP_NEGATIVE_ALIAS)
      value = !value;
    VQ_ASSERT(value != 0 || !(t.property_bits & OPTION_PROP_REJECT_NEGATIVE));
    index = target;
    o = &t;
    if ((takes_joined(t) || separate_allowed(t, mask)) && !arg &&
        (t.property_bits & OPTION_PROP_MISSING_OK))
      arg = "";
    // The alias's own warning wins over the target's.
    if (!warning)
      warning = t.warning_text;
    if (t.property_bits & OPTION_PROP_DISABLED)
      errors |= OPTION_ERROR_DISABLED;
  }

  // The language test applies to the target row after aliasing. For -Werror= the named warning
  // must also belong to the language, except when the word holds a comma.
  if (!option_ok_for_language(*o, mask))
    errors |= OPTION_ERROR_WRONG_LANGUAGE;
  else if (index == OPT_Werror_ && arg && !strchr(argv[0], ',') &&
           werror_names_wrong_language(arg, mask))
    errors |= OPTION_ERROR_WRONG_LANGUAGE;

  if (arg && (o->property_bits & OPTION_PROP_TOLOWER))
    arg = lower_case_copy(arg);

  // An empty argument leaves the number at 0 without parsing, and a failed parse yields
  // UINT64_MAX, which becomes -1 here. A range_high of -1 means no range. With a range of 0..255,
  // "300" sets OPTION_ERROR_OUT_OF_RANGE, yet the value stays 300.
  if (arg && (o->property_bits & (OPTION_PROP_UINTEGER | OPTION_PROP_WIDE_VALUE))) {
    int err = 0;
    uint64_t number = 0;
    if (*arg)
      number = parse_integral_argument(arg, &err, (o->property_bits & OPTION_PROP_BYTE_SIZE) != 0);
    if (err)
      errors |= OPTION_ERROR_BAD_UNSIGNED;
    int64_t n = static_cast<int64_t>(number);
    if (o->range_high != -1 && (n < o->range_low || n > o->range_high))
      errors |= OPTION_ERROR_OUT_OF_RANGE;
    value = n;
  }

  if (arg && o->store_kind == store_enum)
    errors |= decode_enum_argument(*o, &arg, &value, &set_mask, mask);

  d->option_index = index;
  d->warning_text = warning;
  d->argument = arg;
  d->value = value;
  d->set_mask = set_mask;
  d->error_bits = errors;
  VQ_ASSERT(consumed <= 4);
  generate_canonical_option(index, arg, value, d);
  // Further separate words follow the first canonical word.
  if (argument_was_separate && !takes_joined(*o) && separate_word_count(*o) > 1) {
    // The count of argument words leaves out the option word and a rewrite's second word. Example:
    // an option wanting three words, followed by all three, gives consumed 4 and present 3, and
    // slots 2 and 3 get next[1] and next[2].
    unsigned present = consumed - 1 - found.extra_words;
    for (unsigned k = 1; k < present && k + 1 < 4; k++)
      d->canonical_form[k + 1] = next[k];
    d->canonical_count = consumed;
  }
  d->original_text = original_text_of(argv, consumed);
  return consumed;
}

// A negative value, on a row whose spelling starts with W, f, g or m and allows negatives, is
// spelled with "no-" after the letter, so "-Wfoo" becomes "-Wno-foo". An argument goes in its own
// word for separate rows that are not separate aliases, and is appended otherwise: "-O" with "2"
// gives "-O2".
void generate_canonical_option(size_t opt_index, const char *arg, int64_t value,
                               parsed_option *d)
{
  VQ_ASSERT(opt_index < OPTION_COUNT);
  const option_descriptor &o = option_table[opt_index];
  const char *spelling = o.text;
  if (value == 0 && !(o.property_bits & OPTION_PROP_REJECT_NEGATIVE) && spelling[1] &&
      strchr("Wfgm", spelling[1])) {
    char letter[2] = {spelling[1], '\0'};
    spelling = option_text_concat("-", letter, "no-", spelling + 2, nullptr);
  }
  d->canonical_form[0] = spelling;
  d->canonical_form[1] = d->canonical_form[2] = d->canonical_form[3] = nullptr;
  d->canonical_count = 1;
  if (!arg)
    return;
  if ((o.class_flags & OPTION_TAKES_SEPARATE) && !(o.property_bits & OPTION_PROP_SEPARATE_ALIAS)) {
    d->canonical_form[1] = arg;
    d->canonical_count = 2;
    return;
  }
  VQ_ASSERT(takes_joined(o));
  d->canonical_form[0] = option_text_concat(spelling, arg, nullptr);
}

// Builds a record for an option not read from argv. It is checked only for language, its canonical
// form has at most two words, and its original text is those words joined by a blank.
void generate_option(size_t opt_index, const char *arg, int64_t value, uint32_t mask,
                     parsed_option *d)
{
  VQ_ASSERT(opt_index < OPTION_COUNT);
  clear_record(d);
  d->option_index = opt_index;
  d->argument = arg;
  d->value = value;
  d->error_bits = option_ok_for_language(option_table[opt_index], mask) ? 0 : OPTION_ERROR_WRONG_LANGUAGE;
  generate_canonical_option(opt_index, arg, value, d);
  VQ_ASSERT(d->canonical_count <= 2);
  if (d->canonical_count == 1)
    d->original_text = d->canonical_form[0];
  else
    d->original_text = option_text_concat(d->canonical_form[0], " ", d->canonical_form[1], nullptr);
}

// The word serves as argument, as original text and as the only canonical word, and value is 1.
void make_input_file_option(const char *word, parsed_option *d)
{
  clear_record(d);
  d->option_index = OPTION_CODE_INPUT_FILE;
  d->argument = word;
  d->original_text = word;
  d->canonical_form[0] = word;
  d->canonical_count = 1;
  d->value = 1;
}

static void make_program_name_option(const char *word, parsed_option *d)
{
  make_input_file_option(word, d);
  d->option_index = OPTION_CODE_PROGRAM_NAME;
}

// -fdiagnostics-plain-output stands for these words.
static const char *const plain_output_words[] = {
  "-fno-diagnostics-show-caret",
  "-fno-diagnostics-show-line-numbers",
  "-fdiagnostics-color=never",
  "-fdiagnostics-urls=never",
  "-fdiagnostics-path-format=separate-events",
  "-fdiagnostics-text-art-charset=none",
  "-fno-diagnostics-show-event-links",
};

// A joined row is left out of pruning unless it refuses negative forms and its negation chain
// points only at itself. Such a row is pruned like a plain one, so a later use replaces an earlier
// one.
static bool joined_for_pruning(const option_descriptor &o, size_t index)
{
  bool refuses_but_self = (o.property_bits & OPTION_PROP_REJECT_NEGATIVE) &&
                          o.negation_chain_index == static_cast<int32_t>(index);
  return takes_joined(o) && !refuses_but_self;
}

// Whether a later record LATER cancels an earlier one of row EARLIER.
static bool cancels(const parsed_option &later, size_t earlier)
{
  if ((later.error_bits & ~OPTION_ERROR_WRONG_LANGUAGE) || later.option_index >= OPTION_COUNT)
    return false;
  size_t start = later.option_index;
  const option_descriptor &o = option_table[start];
  if (o.negation_chain_index == -1 || joined_for_pruning(o, start))
    return false;
  size_t k = start;
  do {
    if (k == earlier)
      return true;
    k = static_cast<size_t>(option_table[k].negation_chain_index);
  } while (k != start);
  return false;
}

// Drops each record that some later record cancels, so of "-Wfoo ... -Wfoo" only the last stays,
// while every record with errors or no table row is kept. Of the three remembered kinds only the
// last record of each survives, and it moves next to the program name.
static void prune_options(parsed_option **options, unsigned *count)
{
  parsed_option *old = *options;
  unsigned n = *count;
  // The output never exceeds N records: the remembered ones were left out of kept and come back
  // only once each.
  parsed_option *kept = static_cast<parsed_option *>(alloc_or_die(n * sizeof *kept));
  static const size_t remembered_kinds[] = {OPT_Wcomplain_wrong_lang, OPT_fdiagnostics_color_,
                                            OPT_fdiagnostics_urls_};
  const parsed_option *remembered[3] = {nullptr, nullptr, nullptr};
  unsigned m = 0;
  kept[m++] = old[0];
  unsigned rest = m;
  for (unsigned i = 1; i < n; i++) {
    const parsed_option &d = old[i];
    if ((d.error_bits & ~OPTION_ERROR_WRONG_LANGUAGE) || d.option_index >= OPTION_COUNT) {
      kept[m++] = d;
      continue;
    }
    bool taken_out = false;
    for (unsigned k = 0; k < 3; k++)
      if (d.option_index == remembered_kinds[k]) {
        // The pointer is into OLD, so the copies below must happen before OLD is freed.
        remembered[k] = &d;
        taken_out = true;
      }
    if (taken_out)
      continue;
    const option_descriptor &o = option_table[d.option_index];
    bool cancelled = false;
    if (o.negation_chain_index != -1 && !joined_for_pruning(o, d.option_index))
      for (unsigned j = i + 1; j < n && !cancelled; j++)
        cancelled = cancels(old[j], d.option_index);
    if (!cancelled)
      kept[m++] = d;
  }
  // The remembered records go right after the program name, so that they
  // take effect before any other option.
  unsigned extra = 0;
  for (const parsed_option *r : remembered)
    extra += r != nullptr;
  if (extra) {
    // The records after the program name are shifted up by EXTRA to make room. The remembered
    // records then go in the order of remembered_kinds, not in their command-line order.
    memmove(kept + rest + extra, kept + rest, (m - rest) * sizeof *kept);
    for (const parsed_option *r : remembered)
      if (r)
        kept[rest++] = *r;
    m += extra;
  }
  free(old);
  *options = kept;
  *count = m;
}

// ARGV must hold argc words and a null terminator, which decode_cmdline_option relies on when it
// looks for separate arguments.
void decode_all_cmdline_options(unsigned argc, const char **argv, uint32_t mask,
                                parsed_option **decoded, unsigned *decoded_count)
{
  VQ_ASSERT(argc >= 1 && argv[argc] == nullptr);
  // Every word decodes to at most one record, except the plain-output
  // option, which stands for several: the array is sized once.
  const size_t plain_words = sizeof plain_output_words / sizeof plain_output_words[0];
  // Example: {prog, -fdiagnostics-plain-output, a.c} gives a capacity of 3 + 6 = 9. That matches
  // one program name, seven plain-output records and one input file.
  size_t capacity = argc;
  for (unsigned i = 1; i < argc; i++)
    if (strcmp(argv[i], "-fdiagnostics-plain-output") == 0)
      capacity += plain_words - 1;
  parsed_option *options = static_cast<parsed_option *>(alloc_or_die(capacity * sizeof *options));
  make_program_name_option(argv[0], &options[0]);
  unsigned n = 1;
  for (unsigned i = 1; i < argc;) {
    const char *word = argv[i];
    // A lone "-" and any word not starting with a dash are input files.
    if (word[0] != '-' || word[1] == '\0') {
      make_input_file_option(word, &options[n++]);
      i++;
      continue;
    }
    // "--param" is joined with its value as "--param=VALUE". As the last word it falls through to
    // the general decoding.
    if (strcmp(word, "--param") == 0 && i + 1 < argc) {
      // Decoded from a joined copy: the caller's words stay as they are (a
      // word from a response file is the caller's to free).
      const char *joined[2] = {option_text_concat("--param=", argv[i + 1], nullptr), nullptr};
      decode_cmdline_option(joined, mask, &options[n++]);
      i += 2;
      continue;
    }
    if (strcmp(word, "-fdiagnostics-plain-output") == 0) {
      for (const char *w : plain_output_words) {
        const char *one[2] = {w, nullptr};
        decode_cmdline_option(one, mask, &options[n++]);
      }
      i++;
      continue;
    }
    // The decoder returns how many words it used, so its separate arguments are skipped here.
    i += decode_cmdline_option(argv + i, mask, &options[n++]);
  }
  prune_options(&options, &n);
  *decoded = options;
  *decoded_count = n;
}

// Leading decimal digits are read first, saturating at UINT64_MAX. Errors go to *ERR, or to errno
// when ERR is null, and each failure returns UINT64_MAX.
uint64_t parse_integral_argument(const char *text, int *err, bool units_allowed)
{
  int error = 0;
  uint64_t result;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  if (!(*p >= '0' && *p <= '9')) {
    error = EINVAL;
    result = UINT64_MAX;
  } else {
    uint64_t number = 0;
    bool too_large = false;
    for (; *p >= '0' && *p <= '9'; p++) {
      unsigned digit = *p - '0';
      // The test keeps number * 10 + digit within 64 bits. Once the number is too large, the
      // remaining digits are still read but no longer added.
      if (number > (UINT64_MAX - digit) / 10)
        too_large = true;
      else
        number = number * 10 + digit;
    }
    if (too_large)
      number = UINT64_MAX;
    if (*p == '\0') {
      result = number;
    } else if (!units_allowed) {
      char *end;
      errno = 0;
      // If strtoull stops short of the end, the error is errno, or EINVAL when errno stayed 0:
      // "12abc" gives EINVAL.
      unsigned long long again = strtoull(text, &end, 0);
      if (*end) {
        error = errno ? errno : EINVAL;
        result = UINT64_MAX;
      } else {
        result = again;
      }
    } else {
      struct unit { const char *name; uint64_t factor; bool exact; };
      static const unit units[] = {
        {"kB", 1000ULL, true},
        {"KiB", 1024ULL, false},
        {"KB", 1024ULL, true},
        {"MB", 1000ULL * 1000, true},
        {"MiB", 1024ULL * 1024, false},
        {"GB", 1000ULL * 1000 * 1000, false},
        {"GiB", 1024ULL * 1024 * 1024, false},
        {"TB", 1000ULL * 1000 * 1000 * 1000, false},
        {"TiB", 1024ULL * 1024 * 1024 * 1024, false},
        {"PB", 1000ULL * 1000 * 1000 * 1000 * 1000, false},
        {"PiB", 1024ULL * 1024 * 1024 * 1024 * 1024, false},
        {"EB", 1000ULL * 1000 * 1000 * 1000 * 1000 * 1000, false},
        {"EiB", 1024ULL * 1024 * 1024 * 1024 * 1024 * 1024, false},
      };
      const char *rest = reinterpret_cast<const char *>(p);
      const unit *found = nullptr;
      // Exact rows need the same case, the others match in any case, and the unit must follow the
      // digits directly. So "2kB" is 2000 and "4kib" is 4096, while "2kb" matches no row and
      // fails.
      for (const unit &u : units)
        if (u.exact ? strcmp(rest, u.name) == 0 : strcasecmp(rest, u.name) == 0) {
          found = &u;
          break;
        }
      if (!found) {
        error = EINVAL;
        result = UINT64_MAX;
      } else if (number != 0 && found->factor > UINT64_MAX / number) {
        result = UINT64_MAX;
      } else {
        result = number * found->factor;
      }
    }
  }
  if (err)
    *err = error;
  else
    errno = error;
  return result;
}
