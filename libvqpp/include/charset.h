// Character-set conversion: the converter object, the built-in converters
// between UTF-8 and UTF-16 or UTF-32 in either byte order, the C library's
// iconv for every other pair, and the conversion of a whole input file into a
// padded UTF-8 buffer (used by whole-file reading and the source-file cache).
#pragma once

#include <cstddef>

#include <iconv.h>

struct preproc_reader;

// The output of a conversion; m_text is grown with realloc_or_die.
struct conversion_buffer
{
  unsigned char *m_text;
  size_t m_capacity;
  size_t m_length;
};

// Appends the conversion of `from` to `to`. On failure returns false with
// errno set (EILSEQ: invalid sequence, EINVAL: incomplete sequence at the end)
// and the buffer's length unchanged. The descriptor is an iconv descriptor,
// or for the built-in converters the byte-order flag (1 big-endian).
typedef bool (*convert_fn)(iconv_t cd, const unsigned char *from, size_t flen,
                           conversion_buffer *to);

struct charset_converter
{
  convert_fn m_func;
  iconv_t m_cd;
  int m_width;  // bits of one target character, -1 until a reader sets it
};

bool convert_copy(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);
bool convert_with_iconv(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);
bool convert_utf8_to_utf32(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);
bool convert_utf8_to_utf16(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);
bool convert_utf32_to_utf8(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);
bool convert_utf16_to_utf8(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to);

// A converter from `from` to `to` (names compared without regard to case).
// When the pair cannot be converted the converter copies its input unchanged.
charset_converter open_charset_converter(preproc_reader *reader, const char *to, const char *from);

// Converts `len` bytes read into `input` (a block of `size` bytes whose
// ownership passes in) from `input_charset` to UTF-8. The result is followed
// by a final '\n' (or '\r' after a text ending in '\r') and NUL bytes, none of
// them counted; a leading byte-order mark is skipped. *buffer_start receives
// the block to free and *st_size the text's length. Returns null (with both
// outputs cleared) when the text cannot be converted and there is no reader.
// *kept_unconverted, when given, tells whether the bytes were kept as read
// because the character set is not one that can be converted.
const unsigned char *convert_input_buffer(preproc_reader *reader, const char *input_charset,
                                          unsigned char *input, size_t size, size_t len,
                                          unsigned char **buffer_start, size_t *st_size,
                                          bool *kept_unconverted = nullptr);

// The input character set used when none is given: "UTF-8".
const char *default_input_charset();
bool charset_is_utf8(const char *name);

// The reader's five execution converters, from its options.
void open_execution_converters(preproc_reader *reader);
// The character sets the narrow and wide converters write.
const char *exec_charset_name(preproc_reader *reader);
const char *wide_exec_charset_name(preproc_reader *reader);
// Closes the iconv descriptors among them; run when the reader is freed.
void close_charset_converters(preproc_reader *reader);
// A copy of the converter for a literal of token kind `kind`.
charset_converter converter_for_literal_kind(preproc_reader *reader, int kind);
// The execution-charset byte of a basic source character, or 0 after a report.
unsigned char host_char_to_execution(preproc_reader *reader, unsigned c);
