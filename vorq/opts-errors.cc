// Messages for the problems that decoding recorded in a parsed option: at
// most one per option, the first in a fixed order.
#include "vorq/options.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/spellcheck.h"

// The unknown-value error and the note that lists the valid values.
static void report_unknown_value(location_t location, const option_descriptor &option,
                                 const char *opt, const char *arg, uint32_t mask)
{
  // The group object lives until the function returns, so the error and the note below are both
  // issued inside it.
  scoped_diag_group group;
  const option_enum &e = option_enums[option.enum_index];
  // An enumeration with its own unknown-value message gets the rejected argument; otherwise the
  // generic message names the option as the user wrote it.
  if (e.unknown_message)
    error_at(location, e.unknown_message, arg);
  else
    error_at(location, "unrecognized argument in option %qs", opt);

  // Candidates are the value texts up to the entry with a null text; values flagged driver-only
  // are offered only when the mask includes the driver class.
  vec<const char *> candidates;
  for (const option_enum_value *v = e.values; v->text; v++)
    if (!(v->flags & ENUM_VALUE_DRIVER_ONLY) || (mask & OPTION_CLASS_DRIVER))
      candidates.safe_push(v->text);
  char *list;
  // list receives a heap string that is freed below; a non-null hint adds a did-you-mean to the
  // note.
  const char *hint = candidates_list_and_hint(arg, &list, &candidates);
  if (hint)
    inform(location, "valid arguments to %qs are: %s; did you mean %qs?", option.text, list, hint);
  else
    inform(location, "valid arguments to %qs are: %s", option.text, list);
  free(list);
  candidates.discard_storage();
}

// Finds what is wrong with a list argument; true when it was reported.
static bool check_enum_list(location_t location, const option_descriptor &option, const char *opt,
                            const char *arg, uint32_t mask)
{
  const option_enum_value *values = option_enums[option.enum_index].values;
  uint64_t sets_used = 0;
  const char *remembered = nullptr;
  size_t remembered_length = 0;
  // p is the start of the current element, which runs to the next comma or the end; for example
  // "a,,b" gives a second element of length 0.
  for (const char *p = arg;;) {
    const char *comma = strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
    // Any empty element, the last one included, is reported as empty.
    if (length == 0) {
      report_unknown_value(location, option, opt, "", mask);
      return true;
    }
    int value;
    // The lookup takes the length because p is not terminated at the comma; a negative row means
    // no value matched.
    int row = find_enum_value_row(values, p, length, &value, mask);
    if (row < 0) {
      // The element is copied so that the message shows only it, not the rest of the list.
      char *element = strndup_or_die(p, length);
      report_unknown_value(location, option, opt, element, mask);
      free(element);
      return true;
    }
    // With store_value 1 each value carries a set number from 1 to 64 above ENUM_VALUE_SET_SHIFT,
    // mapped to one bit of sets_used; two elements of one set collide.
    if (option.store_value == 1) {
      unsigned set = values[row].flags >> ENUM_VALUE_SET_SHIFT;
      VQ_ASSERT(set >= 1 && set <= 64);
      uint64_t bit = uint64_t(1) << (set - 1);
      if (sets_used & bit) {
        // On the first collision the later element is remembered, sets_used keeps only its set's
        // bit and the walk restarts. The first element of that set then collides with it. For
        // "a,b,a" the second "a" is remembered and the rerun stops at the first "a".
        if (!remembered) {
          // Walk again to find the first element of the colliding set.
          remembered = p;
          remembered_length = length;
          sets_used = bit;
          p = arg;
          continue;
        }
        char *element = strndup_or_die(p, length);
        char *later = strndup_or_die(remembered, remembered_length);
        error_at(location, "invalid argument in option %qs", opt);
        // Equal texts mean one value was repeated; different texts mean two values from the same
        // set.
        if (strcmp(element, later) == 0)
          inform(location, "%qs specified multiple times in the same option", element);
        else
          inform(location, "%qs is mutually exclusive with %qs and cannot be specified together",
                 element, later);
        free(element);
        free(later);
        return true;
      }
      sets_used |= bit;
    }
    // The last element was reached without a collision, so nothing was reported and the caller
    // gets false.
    if (!comma)
      return false;
    p = comma + 1;
  }
}

// Only the first set bit, in this order, is reported. The enum-set bit is checked before the plain
// enum bit, and its result comes from check_enum_list, which may find nothing to report. The
// wrong-language and no-negative bits are not checked here, so they alone give false.
bool cmdline_handle_error(location_t location, const option_descriptor &option, const char *opt,
                          const char *arg, int errors, uint32_t mask)
{
  if (errors & OPTION_ERROR_DISABLED) {
    error_at(location, "command-line option %qs is not supported by this configuration", opt);
    return true;
  }
  if (errors & OPTION_ERROR_MISSING_ARG) {
    error_at(location, option.missing_arg_message ? option.missing_arg_message : "missing argument to %qs",
             opt);
    return true;
  }
  if (errors & OPTION_ERROR_BAD_UNSIGNED) {
    if (option.property_bits & OPTION_PROP_BYTE_SIZE)
      error_at(location,
               "argument to %qs should be a non-negative integer optionally followed by a size unit",
               option.text);
    else
      error_at(location, "argument to %qs should be a non-negative integer", option.text);
    return true;
  }
  if (errors & OPTION_ERROR_OUT_OF_RANGE) {
    error_at(location, "argument to %qs is not between %d and %d", option.text, option.range_low,
             option.range_high);
    return true;
  }
  if (errors & OPTION_ERROR_BAD_ENUM_SET)
    return check_enum_list(location, option, opt, arg, mask);
  if (errors & OPTION_ERROR_BAD_ENUM) {
    report_unknown_value(location, option, opt, arg, mask);
    return true;
  }
  return false;
}
