// The preprocessor's settings record.  The option code mirrors the warning
// options that the preprocessor checks into these fields and reads them
// back; nothing else in the drivers touches them.
#pragma once

struct preproc_options
{
  unsigned char m_warn_bidi_chars;              // -Wbidi-chars=
  unsigned char m_warn_builtin_macro_redefined; // -Wbuiltin-macro-redefined
  unsigned char m_warn_cxx_compat;              // -Wc++-compat
  unsigned char m_warn_cxx11_compat;            // -Wc++11-compat
  unsigned char m_warn_cxx20_compat;            // -Wc++20-compat
  unsigned char m_warn_c11_c23_compat;          // -Wc11-c23-compat
  unsigned char m_warn_c90_c99_compat;          // -Wc90-c99-compat
  unsigned char m_warn_comment;                 // -Wcomment
  unsigned char m_warn_date_time;               // -Wdate-time
  unsigned char m_warn_deprecated;              // -Wdeprecated
  unsigned char m_warn_endif_labels;            // -Wendif-labels
  unsigned char m_warn_expansion_to_defined;    // -Wexpansion-to-defined
  unsigned char m_warn_invalid_pch;             // -Winvalid-pch
  unsigned char m_warn_invalid_utf8;            // -Winvalid-utf8
  unsigned char m_warn_literal_suffix;          // -Wliteral-suffix
  unsigned char m_warn_long_long;               // -Wlong-long
  unsigned char m_warn_missing_include_dirs;    // -Wmissing-include-dirs
  unsigned char m_warn_multichar;               // -Wmultichar
  int m_warn_normalized;                        // -Wnormalized= (a level)
  unsigned char m_warn_pedantic;                // -Wpedantic
  unsigned char m_warn_traditional;             // -Wtraditional
  unsigned char m_warn_trigraphs;               // -Wtrigraphs
  unsigned char m_warn_undef;                   // -Wundef
  unsigned char m_warn_unicode;                 // -Wunicode
  unsigned char m_warn_variadic_macros;         // -Wvariadic-macros
};
