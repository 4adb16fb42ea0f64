// How a quoted source line is measured and printed, character by character:
// as it is, or with every character that is not printable ASCII shown as an
// escape ("<U+03C0>" or "<cf><80>"). Source quoting picks one policy per quote.
#pragma once

#include "widths.h"

class diag_context;
class pp_printer;
class rich_location;

typedef void (*print_decoded_char_fn)(pp_printer *pp, const decoded_char &ch);

// A column policy that also knows how to print each character it measures;
// the widths it gives are always the widths of what it prints.
struct source_display_policy : cpp_char_column_policy {
  source_display_policy(int tabstop, int undecoded_byte_width, int (*width_cb)(cppchar_t c),
                        print_decoded_char_fn print_cb)
      : cpp_char_column_policy(tabstop, width_cb), m_print_cb(print_cb)
  {
    m_undecoded_byte_width = undecoded_byte_width;
  }

  print_decoded_char_fn m_print_cb;
};

// The context's tab stop; escaped output when the rich location asks for it,
// in the context's escape style.
source_display_policy make_policy(const diag_context &context, const rich_location &richloc);

// The bytes as they are, except that NUL and carriage return print as a space.
void plain_print_char(pp_printer *pp, const decoded_char &ch);
int escape_unicode_width(cppchar_t c);
void escape_unicode_print(pp_printer *pp, const decoded_char &ch);
int escape_bytes_width(cppchar_t c);
void escape_bytes_print(pp_printer *pp, const decoded_char &ch);
