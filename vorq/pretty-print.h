// The pretty-printer: every message is built in a pp_printer's memory buffer
// before it reaches a stream. Around the plain appending of text it keeps the
// prefix, indentation, word wrapping, colour and hyperlink state that gives
// diagnostics their look. The %-directive engine is declared at the end.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "util/obstack.h"
#include "vorq/diagnostic-color.h"
#include "vorq/diagnostic-url.h"

class pp_printer;
class rich_location;
class token_list;
struct formatted_chunks;
struct message_text;

enum prefixing_rule {
  PREFIX_ONCE = 0,        // first line gets the prefix, later ones 3 more columns
  PREFIX_NEVER = 1,
  PREFIX_EVERY_LINE = 2
};

// Handles %-letters the format engine does not know. Arguments: the printer,
// the message, the spec from its conversion letter on, the length (0 none,
// 1 l, 2 ll, 3 z, 4 t), the w, + and # flags, the quote flag (which the
// decoder may clear to drop the closing quote), and the directive's tokens.
typedef bool (*directive_decoder_fn)(pp_printer *pp, message_text *text, const char *spec,
                                     int precision, bool wide, bool plus, bool hash,
                                     bool *quote, token_list &tokens);

// Run once at the end of every pp_format of the printer that owns it.
class post_format_handler {
 public:
  virtual ~post_format_handler() {}
  virtual post_format_handler *duplicate() const = 0;
  virtual void after_format(pp_printer *pp) = 0;
};

// Replaces the default printing of a formatted message's tokens.
class token_writer {
 public:
  virtual ~token_writer() {}
  virtual void print_tokens(pp_printer *pp, const token_list &tokens) = 0;
};

// The text store of one printer.
struct output_buffer {
  output_buffer();
  ~output_buffer();
  output_buffer(const output_buffer &) = delete;
  output_buffer &operator=(const output_buffer &) = delete;

  obstack m_text_store;
  obstack m_chunk_store;               // frames, tokens and texts of pp_format
  obstack *m_active_store;             // where every output primitive appends
  formatted_chunks *m_cur_formatted_chunks;
  FILE *m_out_stream;
  int m_line_fill;                     // bytes since the last newline
  char m_number_text[128];             // scratch for numbers
  bool m_autoflush;
};

class pp_printer {
 public:
  explicit pp_printer(int max_line_length = 0);
  // A copy has the other's settings but an empty buffer and no prefix; its
  // maximum length is the other's effective line cutoff.
  pp_printer(const pp_printer &other);
  pp_printer &operator=(const pp_printer &) = delete;
  virtual ~pp_printer();
  virtual pp_printer *duplicate() const;

  output_buffer *m_out_buffer;
  char *m_prefix_text;
  int m_pending_space;
  int m_line_cutoff;
  int m_indent;
  int m_prefix_rule;
  int m_max_line_length;               // 0 or less: no wrapping
  directive_decoder_fn m_directive_decoder;
  post_format_handler *m_post_format;  // owned
  token_writer *m_token_writer;        // borrowed
  bool m_prefix_done;
  bool m_newline_pending;
  bool m_show_color;
  bool m_highlight_colors;
  url_format_kind m_url_format;
  bool m_skip_url_end;
};

inline output_buffer *pp_buffer(pp_printer *pp) { return pp->m_out_buffer; }

void pp_set_max_line_length(pp_printer *pp, int length);
// Takes ownership of the prefix (which may be null).
void pp_replace_prefix(pp_printer *pp, char *prefix);
// Hands the prefix to the caller and leaves none.
char *pp_release_prefix(pp_printer *pp);
void pp_free_prefix(pp_printer *pp);

void pp_string(pp_printer *pp, const char *text);
void pp_string_n(pp_printer *pp, const char *text, size_t n);
void output_buffer_append_r(pp_printer *pp, const char *start, const char *end);
void pp_append_wrapped(pp_printer *pp, const char *start, const char *end);
void pp_char(pp_printer *pp, int c);
void pp_utf8_char(pp_printer *pp, unsigned code_point);
// Escapes bytes that are neither printing ASCII nor part of valid UTF-8 as
// \xNN. A length of -1 means up to the NUL.
void pp_quoted_string(pp_printer *pp, const char *text, long n);
void pp_line_break(pp_printer *pp);
void pp_line_break_flush(pp_printer *pp);
void pp_line_break_indent(pp_printer *pp, int n);
void pp_emit_indentation(pp_printer *pp);
void pp_space_if_pending(pp_printer *pp);
void pp_char_then_space(pp_printer *pp, int c);
void pp_put_prefix(pp_printer *pp);

void pp_open_quote(pp_printer *pp, bool show_color);
void pp_close_quote(pp_printer *pp, bool show_color);
// A null URL writes nothing and swallows the next end of URL.
void begin_url(pp_printer *pp, const char *url);
// The text that ends the current hyperlink ("" when there is none to end).
const char *get_end_url_string(pp_printer *pp);
void end_url(pp_printer *pp);

// The pending text, NUL-terminated; it stays pending.
const char *pp_formatted_text(pp_printer *pp);
void pp_discard_output(pp_printer *pp);
void pp_write_to_stream(pp_printer *pp);
// Ends the current message; writes it out when the buffer autoflushes.
void pp_flush_output(pp_printer *pp);
void pp_flush_always(pp_printer *pp);
// Address of the last pending byte, or null when nothing is pending.
const char *pp_last_position_in_text(pp_printer *pp);
void pp_write_text_as_dot_label_to_stream(pp_printer *pp, bool for_record);
void pp_write_text_html_escaped(pp_printer *pp);

const char *choose_plural_form(const char *singular, const char *plural, unsigned long count);
char *make_blank_string(const char *text);

// Length of the UTF-8 sequence at `text` (at most `avail` bytes) with its
// code point, or 0 and 0xFFFFFFFF when it is not valid.
size_t decode_utf8_char(const unsigned char *text, size_t avail, unsigned *code_point);
// Allocates the copies made by escape_identifier_for_output.
extern void *(*identifier_escape_alloc)(size_t size);
// The text itself when it needs no escaping, else a new escaped copy.
const char *escape_identifier_for_output(const char *text);

#include "vorq/pretty-print-format.h"
