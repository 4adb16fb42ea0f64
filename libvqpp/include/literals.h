// The meaning of string and character literals: escape sequences and
// universal character names interpreted, text converted to the execution
// character set of the literal's kind, character constants valued, and the
// source range of every character for locations inside strings.
#pragma once

#include "charset.h"
#include "token-kinds.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct preproc_token;
typedef uint32_t location_t;

struct cpp_string {
  size_t len;
  const unsigned char *text;
};

struct char_range {
  location_t m_start;
  location_t m_finish;
};

// One range per character of an interpreted string.
class substring_ranges {
public:
  substring_ranges() = default;
  substring_ranges(const substring_ranges &) = delete;
  substring_ranges &operator=(const substring_ranges &) = delete;
  ~substring_ranges();
  int get_num_ranges() const { return m_count; }
  const char_range &get_range(int i) const { return m_ranges[i]; }
  void add_range(char_range range);
  void add_n_ranges(int n, struct literal_location_reader &reader);

private:
  char_range *m_ranges = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

// The location of each source byte of one literal, in order.
struct literal_location_reader {
  location_t m_loc;
  location_t m_step;
  char_range get_next();
};
literal_location_reader make_literal_location_reader(location_t first_byte, unsigned range_bits);

bool cpp_interpret_string_1(preproc_reader *reader, const cpp_string *from, size_t count,
                            cpp_string *to, cpp_ttype kind, literal_location_reader *loc_readers,
                            substring_ranges *ranges);
bool interpret_string(preproc_reader *reader, const cpp_string *from, size_t count, cpp_string *to,
                      cpp_ttype kind);
bool interpret_string_untranslated(preproc_reader *reader, const cpp_string *from, size_t count,
                                   cpp_string *to, cpp_ttype kind);
// Null on success, else why the ranges could not be had.
const char *interpret_string_ranges(preproc_reader *reader, const cpp_string *from,
                                    literal_location_reader *loc_readers, size_t count,
                                    substring_ranges *ranges, cpp_ttype kind);
size_t count_literal_chars(preproc_reader *reader, size_t len, const unsigned char *text,
                           cpp_ttype kind);
uint32_t interpret_char_constant(preproc_reader *reader, const preproc_token *token,
                                 unsigned *chars_seen, int *unsigned_p);
void append_code_unit(preproc_reader *reader, uint32_t value, conversion_buffer *buffer, int width);
