// Options that other options switch on, unless the user set them, and the
// warning settings that the preprocessor keeps in its own record.
#include <cstring>

#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vqpplib.h"

static int64_t variable_of(size_t opt_index, const option_settings *settings)
{
  const void *address = option_value_address(opt_index, const_cast<option_settings *>(settings));
  VQ_ASSERT(address);
  return load_option_integer(address,
                             (option_table[opt_index].property_bits & OPTION_PROP_WIDE_VALUE) != 0);
}

static bool given_explicitly(size_t opt_index, const option_settings *explicit_settings)
{
  return explicit_settings && variable_of(opt_index, explicit_settings) != 0;
}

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
  for (const option_implication &row : option_implications) {
    if (row.trigger != decoded->option_index || given_explicitly(row.implied, explicit_settings))
      continue;
    dispatch_generated_option(settings, explicit_settings, row.implied, nullptr,
                              implied_value(row, decoded->value, settings), lang_mask, kind,
                              location, dispatch, true, context);
  }
  return true;
}

// The preprocessor's copies of warning settings: option, byte field or the
// int level, and whether the byte holds only "nonzero".
struct preproc_mirror {
  size_t opt_index;
  unsigned char preproc_options::*byte_field;
  int preproc_options::*int_field;
  bool as_bool;
};

static const preproc_mirror preproc_mirrors[] = {
  {OPT_Wbidi_chars_, &preproc_options::m_warn_bidi_chars, nullptr, false},
  {OPT_Wbuiltin_macro_redefined, &preproc_options::m_warn_builtin_macro_redefined, nullptr, false},
  {OPT_Wc___compat, &preproc_options::m_warn_cxx_compat, nullptr, false},
  {OPT_Wc__11_compat, &preproc_options::m_warn_cxx11_compat, nullptr, true},
  {OPT_Wc__20_compat, &preproc_options::m_warn_cxx20_compat, nullptr, true},
  {OPT_Wc11_c23_compat, &preproc_options::m_warn_c11_c23_compat, nullptr, false},
  {OPT_Wc90_c99_compat, &preproc_options::m_warn_c90_c99_compat, nullptr, false},
  {OPT_Wcomment, &preproc_options::m_warn_comment, nullptr, false},
  {OPT_Wdate_time, &preproc_options::m_warn_date_time, nullptr, false},
  {OPT_Wdeprecated, &preproc_options::m_warn_deprecated, nullptr, false},
  {OPT_Wendif_labels, &preproc_options::m_warn_endif_labels, nullptr, false},
  {OPT_Wexpansion_to_defined, &preproc_options::m_warn_expansion_to_defined, nullptr, false},
  {OPT_Winvalid_pch, &preproc_options::m_warn_invalid_pch, nullptr, true},
  {OPT_Winvalid_utf8, &preproc_options::m_warn_invalid_utf8, nullptr, false},
  {OPT_Wliteral_suffix, &preproc_options::m_warn_literal_suffix, nullptr, false},
  {OPT_Wlong_long, &preproc_options::m_warn_long_long, nullptr, false},
  {OPT_Wmissing_include_dirs, &preproc_options::m_warn_missing_include_dirs, nullptr, false},
  {OPT_Wmultichar, &preproc_options::m_warn_multichar, nullptr, false},
  {OPT_Wnormalized_, nullptr, &preproc_options::m_warn_normalized, false},
  {OPT_Wpedantic, &preproc_options::m_warn_pedantic, nullptr, false},
  {OPT_Wtraditional, &preproc_options::m_warn_traditional, nullptr, false},
  {OPT_Wtrigraphs, &preproc_options::m_warn_trigraphs, nullptr, false},
  {OPT_Wundef, &preproc_options::m_warn_undef, nullptr, false},
  {OPT_Wunicode, &preproc_options::m_warn_unicode, nullptr, true},
  {OPT_Wvariadic_macros, &preproc_options::m_warn_variadic_macros, nullptr, false},
};

// The mirrored options' current value, read the way their store wrote it.
static int64_t mirrored_value(size_t opt_index, const option_settings *settings)
{
  const option_descriptor &o = option_table[opt_index];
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

void copy_warning_to_preproc(preproc_options *preproc, const option_settings *settings,
                             size_t opt_index)
{
  for (const preproc_mirror &m : preproc_mirrors) {
    if (m.opt_index != opt_index)
      continue;
    int64_t value = mirrored_value(opt_index, settings);
    if (m.int_field)
      preproc->*m.int_field = static_cast<int>(value);
    else
      preproc->*m.byte_field = static_cast<unsigned char>(m.as_bool ? value != 0 : value);
    return;
  }
}

void copy_preproc_warnings_to_settings(option_settings *settings, const preproc_options *preproc)
{
  for (const preproc_mirror &m : preproc_mirrors)
    set_mirrored_value(m.opt_index, settings,
                       m.int_field ? preproc->*m.int_field : preproc->*m.byte_field);
}
