// Options that other options switch on, unless the user set them, and the
// warning settings that the preprocessor keeps in its own record.
#include <cstring>

#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vqpplib.h"

// Reads the option's integer variable from SETTINGS, using a wide or narrow load according to the
// option's OPTION_PROP_WIDE_VALUE bit. The assert requires that the option have a variable in the
// record.
static int64_t variable_of(size_t opt_index, const option_settings *settings)
{
  const void *address = option_value_address(opt_index, const_cast<option_settings *>(settings));
  VQ_ASSERT(address);
  return load_option_integer(address,
                             (option_table[opt_index].property_bits & OPTION_PROP_WIDE_VALUE) != 0);
}

// An option counts as given only when the explicit twin record exists and holds a nonzero value
// for it. With no twin record nothing is explicit, so every implication row applies.
static bool given_explicitly(size_t opt_index, const option_settings *explicit_settings)
{
  return explicit_settings && variable_of(opt_index, explicit_settings) != 0;
}

// Chooses the value handed to the implied option. IMPLIED_VALUE_TRIGGER passes the trigger's own
// value through unchanged. IMPLIED_VALUE_UNUSED_AND_EXTRA ignores that value and yields 1 only
// when both -Wunused and -Wextra are nonzero in SETTINGS at the time of the call.
static int64_t implied_value(const option_implication &row, int64_t value,
                             const option_settings *settings)
{
  switch (row.value_rule) {
  case IMPLIED_VALUE_TRIGGER:
    break;
  case IMPLIED_VALUE_UNUSED_AND_EXTRA:
    return variable_of(OPT_Wunused, settings) != 0 && variable_of(OPT_Wextra, settings) != 0;
  }
  return value;
}

bool common_handle_option_auto(option_settings *settings, option_settings *explicit_settings,
                               const parsed_option *decoded, uint32_t lang_mask, int kind,
                               location_t location, const option_dispatch *dispatch,
                               diag_context *context)
{
  VQ_ASSERT(decoded->canonical_count <= 2);
  // Scans the whole implication table, so one trigger can switch on several options. Each row
  // whose implied option the user did not set is dispatched as a generated option, with the true
  // argument marking it as such.
  for (const option_implication &row : option_implications) {
    if (row.trigger != decoded->option_index || given_explicitly(row.implied, explicit_settings))
      continue;
    dispatch_generated_option(settings, explicit_settings, row.implied, nullptr,
                              implied_value(row, decoded->value, settings), lang_mask, kind,
                              location, dispatch, true, context);
  }
  // The result is true whatever the dispatches did, so a failing implied option does not fail the
  // trigger.
  return true;
}

// The preprocessor's copies of warning settings: option, the field's offset
// and how the field holds the value. Every field is one byte but the
// -Wnormalized= level.
enum preproc_field_kind { FIELD_BYTE, FIELD_SIGNED_BYTE, FIELD_BOOL, FIELD_INT };

// One mirror row: the option, the byte offset of its field in preproc_options, and the kind that
// says how to widen or narrow the value.
struct preproc_mirror {
  size_t opt_index;
  size_t offset;
  preproc_field_kind kind;
};

#define MIRROR(opt, field, kind) {opt, offsetof(preproc_options, field), kind}
// Lookups scan this table linearly by option index. copy_warning_to_preproc stops at the first
// matching row, while copy_preproc_warnings_to_settings visits every row.
static const preproc_mirror preproc_mirrors[] = {
  MIRROR(OPT_Wbidi_chars_, warn_bidi, FIELD_BYTE),
  MIRROR(OPT_Wbuiltin_macro_redefined, warn_builtin_redefined, FIELD_BYTE),
  MIRROR(OPT_Wc___compat, warn_cxx_compat, FIELD_BYTE),
  MIRROR(OPT_Wc__11_compat, warn_cxx11_compat, FIELD_BOOL),
  MIRROR(OPT_Wc__20_compat, warn_cxx20_compat, FIELD_BOOL),
  MIRROR(OPT_Wc11_c23_compat, warn_c11_c23_compat, FIELD_SIGNED_BYTE),
  MIRROR(OPT_Wc90_c99_compat, warn_c90_c99_compat, FIELD_SIGNED_BYTE),
  MIRROR(OPT_Wcomment, warn_comments, FIELD_BYTE),
  MIRROR(OPT_Wdate_time, warn_date_time, FIELD_BYTE),
  MIRROR(OPT_Wdeprecated, warn_deprecated, FIELD_BYTE),
  MIRROR(OPT_Wendif_labels, warn_endif_labels, FIELD_BYTE),
  MIRROR(OPT_Wexpansion_to_defined, warn_expansion_to_defined, FIELD_BYTE),
  MIRROR(OPT_Winvalid_pch, warn_invalid_pch, FIELD_BOOL),
  MIRROR(OPT_Winvalid_utf8, warn_invalid_utf8, FIELD_BYTE),
  MIRROR(OPT_Wliteral_suffix, warn_literal_suffix, FIELD_BYTE),
  MIRROR(OPT_Wlong_long, warn_long_long, FIELD_BYTE),
  MIRROR(OPT_Wmissing_include_dirs, warn_missing_include_dirs, FIELD_BYTE),
  MIRROR(OPT_Wmultichar, warn_multichar, FIELD_BYTE),
  MIRROR(OPT_Wnormalized_, warn_normalized, FIELD_INT),
  MIRROR(OPT_Wpedantic, pedantic, FIELD_BYTE),
  MIRROR(OPT_Wtraditional, warn_traditional, FIELD_BYTE),
  MIRROR(OPT_Wtrigraphs, warn_trigraphs, FIELD_BYTE),
  MIRROR(OPT_Wundef, warn_undef, FIELD_BYTE),
  MIRROR(OPT_Wunicode, warn_unicode, FIELD_BOOL),
  MIRROR(OPT_Wvariadic_macros, warn_variadic_macros, FIELD_BYTE),
};
#undef MIRROR

// Widens the field to int64_t by kind. FIELD_INT copies sizeof(int) bytes with memcpy, so the
// offset needs no alignment. FIELD_SIGNED_BYTE sign-extends, so a stored 0xFF reads as -1.
// FIELD_BOOL turns any nonzero byte into 1. FIELD_BYTE reads 0..255 unsigned.
static int64_t read_preproc_field(const preproc_options *preproc, const preproc_mirror &m)
{
  const unsigned char *field = reinterpret_cast<const unsigned char *>(preproc) + m.offset;
  switch (m.kind) {
  case FIELD_INT: {
    int value;
    memcpy(&value, field, sizeof value);
    return value;
  }
  case FIELD_SIGNED_BYTE:
    return static_cast<signed char>(*field);
  case FIELD_BOOL:
    return *field != 0;
  case FIELD_BYTE:
    break;
  }
  return *field;
}

// Inverse of read_preproc_field. FIELD_INT truncates to int and FIELD_BOOL stores 1 for any
// nonzero value. Both byte kinds keep only the low 8 bits, so -1 is stored as 0xFF and reads back
// as -1 only through FIELD_SIGNED_BYTE.
static void write_preproc_field(preproc_options *preproc, const preproc_mirror &m, int64_t value)
{
  unsigned char *field = reinterpret_cast<unsigned char *>(preproc) + m.offset;
  if (m.kind == FIELD_INT) {
    int v = static_cast<int>(value);
    memcpy(field, &v, sizeof v);
  } else
    *field = static_cast<unsigned char>(m.kind == FIELD_BOOL ? value != 0 : value);
}

// The mirrored options' current value, read the way their store wrote it.
static int64_t mirrored_value(size_t opt_index, const option_settings *settings)
{
  const option_descriptor &o = option_table[opt_index];
  // Enumerated options are read and written through their enumeration's get_value and set_value
  // hooks; all others go through the integer load and store chosen by the wide bit.
  if (o.store_kind == store_enum) {
    const void *address = option_value_address(opt_index, const_cast<option_settings *>(settings));
    VQ_ASSERT(address);
    return option_enums[o.enum_index].get_value(address);
  }
  return variable_of(opt_index, settings);
}

static void set_mirrored_value(size_t opt_index, option_settings *settings, int64_t value)
{
  const option_descriptor &o = option_table[opt_index];
  void *address = option_value_address(opt_index, settings);
  VQ_ASSERT(address);
  if (o.store_kind == store_enum)
    option_enums[o.enum_index].set_value(address, static_cast<int>(value));
  else
    save_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0, value);
}

// Copies one option's current value into its preprocessor field. An option with no mirror row is
// ignored without notice.
void copy_warning_to_preproc(preproc_options *preproc, const option_settings *settings,
                             size_t opt_index)
{
  for (const preproc_mirror &m : preproc_mirrors)
    if (m.opt_index == opt_index) {
      write_preproc_field(preproc, m, mirrored_value(opt_index, settings));
      return;
    }
}

// Works in the other direction, copying every mirrored field back into SETTINGS and overwriting
// what SETTINGS held for those options. The explicit record is not touched, so these values do not
// count as given by the user.
void copy_preproc_warnings_to_settings(option_settings *settings, const preproc_options *preproc)
{
  for (const preproc_mirror &m : preproc_mirrors)
    set_mirrored_value(m.opt_index, settings, read_preproc_field(preproc, m));
}
