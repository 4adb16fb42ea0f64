// The %-directive engine of the pretty-printer. pp_format splits a message
// into typed tokens kept in a frame on the printer's chunk store;
// pp_output_formatted_text later merges them, links quoted option names and
// prints them. Include "vorq/pretty-print.h", not this file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "util/obstack.h"

class pp_printer;
class rich_location;
class text_urlifier;
class token_list;
struct output_buffer;
typedef uint32_t location_t;
enum range_display : uint32_t;

// One message to format. The argument list is read once, in argument order.
struct message_text {
  message_text(const char *format, va_list *args, int saved_errno, rich_location *richloc)
    : m_format(format), m_args(args), m_saved_errno(saved_errno), m_data(nullptr),
      m_richloc(richloc) {}

  // The primary location for index 0, else 0.
  location_t get_location(unsigned index) const;
  void set_location(unsigned index, location_t loc, range_display display_kind);

  const char *m_format;
  va_list *m_args;
  int m_saved_errno;
  void *m_data;
  rich_location *m_richloc;
};

// Tokens are carved out of the chunk store and released with their frame;
// destroying one only frees what it owns.
class pp_token {
 public:
  enum kind {
    TEXT = 0,
    BEGIN_COLOR = 1,
    END_COLOR = 2,
    BEGIN_QUOTE = 3,
    END_QUOTE = 4,
    BEGIN_URL = 5,
    END_URL = 6,
    EVENT_ID = 7,
    CUSTOM_DATA = 8
  };

  explicit pp_token(kind k) : m_kind(k), m_prev(nullptr), m_next(nullptr) {}
  pp_token(const pp_token &) = delete;
  pp_token &operator=(const pp_token &) = delete;
  virtual ~pp_token() {}
  void dump(FILE *out) const;

  kind m_kind;
  pp_token *m_prev;
  pp_token *m_next;
};

// A text that frees itself only when it owns its bytes.
struct owned_text {
  const char *m_text;
  bool m_owned;
};

class pp_token_text : public pp_token {
 public:
  pp_token_text(const char *text, bool owned);
  ~pp_token_text() override;
  owned_text m_value;
};

class pp_token_begin_color : public pp_token {
 public:
  explicit pp_token_begin_color(const char *name);
  const char *m_value;
};

class pp_token_end_color : public pp_token {
 public:
  pp_token_end_color() : pp_token(END_COLOR) {}
};

class pp_token_begin_quote : public pp_token {
 public:
  pp_token_begin_quote() : pp_token(BEGIN_QUOTE) {}
};

class pp_token_end_quote : public pp_token {
 public:
  pp_token_end_quote() : pp_token(END_QUOTE) {}
};

class pp_token_begin_url : public pp_token {
 public:
  pp_token_begin_url(const char *url, bool owned);
  ~pp_token_begin_url() override;
  owned_text m_value;
};

class pp_token_end_url : public pp_token {
 public:
  pp_token_end_url() : pp_token(END_URL) {}
};

class pp_token_event_id : public pp_token {
 public:
  explicit pp_token_event_id(int event_id);
  int m_event_id;  // zero-based
};

// A value that a token writer may print in its own way (SARIF markup, for
// instance), or that turns into standard tokens for plain text.
class custom_token_value {
 public:
  virtual ~custom_token_value() {}
  virtual void dump(FILE *out) const = 0;
  // Appends standard tokens and returns true, or returns false to stay.
  virtual bool as_standard_tokens(token_list &out) = 0;
};

class pp_token_custom_data : public pp_token {
 public:
  explicit pp_token_custom_data(custom_token_value *value);
  ~pp_token_custom_data() override;
  custom_token_value *m_value;  // owned
};

// Fatal unless the store has no object growing: tokens must not be carved
// out of the middle of pending text.
void report_unless_no_growing_object(obstack *store);

// Builds a token in place on an obstack that has no object growing.
template <typename T, typename... Args>
T *allocate_object(obstack *store, Args... args)
{
  report_unless_no_growing_object(store);
  return new (obstack_take(store, sizeof(T))) T(args...);
}

class token_list {
 public:
  static token_list *make(obstack *store);
  explicit token_list(obstack *store) : m_store(store), m_first(nullptr), m_end(nullptr) {}
  token_list(const token_list &) = delete;
  token_list &operator=(const token_list &) = delete;
  ~token_list();
  // Runs the destructor; the storage goes with the frame.
  void destroy() { this->~token_list(); }

  template <typename T, typename... Args>
  T *push_back(Args... args)
  {
    T *tok = allocate_object<T>(m_store, args...);
    push_back(tok);
    return tok;
  }
  void push_back(pp_token *tok);
  // Moves every token of `other` to the end of this list.
  void push_back_list(token_list &other);
  // Appends a text token copied onto the store, unless the text is empty.
  void push_back_text(const char *text, size_t len);
  pp_token *pop_front();
  pp_token *remove_token(pp_token *tok);
  void insert_after(pp_token *tok, pp_token *position);
  void replace_custom_tokens();
  void merge_consecutive_text_tokens();
  void urlify_quoted_text(const text_urlifier &urlifier);
  void dump(FILE *out) const;

  obstack *m_store;
  pp_token *m_first;
  pp_token *m_end;
};

// One pending pp_format: even slots hold the text between directives, odd
// slots the output of one directive; the slot after the last list is null.
struct formatted_chunks {
  static const int SLOTS = 60;

  formatted_chunks *get_prev() const { return m_prev; }
  token_list **get_token_lists() { return m_args; }
  void dump(FILE *out) const;

  formatted_chunks *m_prev;
  token_list *m_args[SLOTS];
};

formatted_chunks *push_chunks_frame(output_buffer *buf);
void pop_formatted_chunks(output_buffer *buf);

// What a format element (%e) prints through.
class markup_context {
 public:
  markup_context(pp_printer *pp, bool &quoted, token_list *formatted_token_list);

  void begin_quote();
  void end_quote();
  void begin_highlight(const char *color_name);
  void end_highlight();
  // Turns the text accumulated on the chunk store into a text token.
  void push_back_any_text();

  pp_printer *m_printer;
  output_buffer *m_buf;
  bool &m_quoted;
  token_list *m_formatted_token_list;
};

// The argument of %e.
class format_element {
 public:
  virtual ~format_element() {}
  virtual void add_tokens(markup_context &ctxt) = 0;
};

void pp_format(pp_printer *pp, message_text *text);
void pp_output_formatted_text(pp_printer *pp, const text_urlifier *urlifier = nullptr);
void pp_print_fmt(pp_printer *pp, const char *format, ...);
void pp_format_verbatim(pp_printer *pp, message_text *text);
void pp_print_verbatim_fmt(pp_printer *pp, const char *format, ...);

// Values made of two coefficients: the first alone when the second is 0,
// else "[first,second]".
void pp_print_two_coeffs(pp_printer *pp, long first, long second);
