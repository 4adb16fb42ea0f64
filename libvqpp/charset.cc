/*
 * Converts text between character sets: source files into UTF-8 on input, and UTF-8 literals into
 * the narrow, wide, UTF-8, char16 and char32 execution encodings. open_charset_converter picks a
 * function for a pair of charset names: a plain copy when the names match, one of the built-in
 * UTF-8/UTF-16/UTF-32 routines, or iconv otherwise. Every converter function has the same
 * signature and appends its output to a conversion_buffer, growing the buffer as needed. The
 * built-in routines reuse the iconv_t slot as an endianness flag, so only converters whose
 * function is convert_with_iconv hold a descriptor that must be closed.
 */
#include "charset.h"

#include "buffers.h"
#include "reader-reports.h"
#include "reader.h"
#include "token-kinds.h"
#include "util/alloc.h"
#include "util/check.h"
#include "widths.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Used as the encoding of source files when none is given.
const char *default_input_charset()
{
  return "UTF-8";
}

// The match ignores case, so "utf-8" matches; other spellings such as "UTF8" do not.
bool charset_is_utf8(const char *name)
{
  return strcasecmp(name, "UTF-8") == 0;
}

// Output of a built-in converter: bytes are written after the buffer's
// length and only counted once the whole input has converted.
namespace {
struct pending_output
{
  conversion_buffer *m_buf;
  // Bytes staged beyond m_buf->m_length that are not yet counted.
  size_t m_written;

  // Grows the buffer in 256-byte steps until n bytes fit after the staged ones. The pointer is
  // taken after growth because realloc can move m_text.
  unsigned char *room_for(size_t n)
  {
    while (m_buf->m_capacity - m_buf->m_length - m_written < n)
      {
        m_buf->m_capacity += 256;
        m_buf->m_text = (unsigned char *)realloc_or_die(m_buf->m_text, m_buf->m_capacity);
      }
    return m_buf->m_text + m_buf->m_length + m_written;
  }

  void put_unit(uint32_t value, size_t size, bool big_endian)
  {
    unsigned char *out = room_for(size);
    // Writes the low `size` bytes of value. For example, 0x1234 with size 2 gives 12 34 big-endian
    // and 34 12 little-endian.
    for (size_t i = 0; i < size; i++)
      {
        size_t shift = 8 * (big_endian ? size - 1 - i : i);
        out[i] = (unsigned char)(value >> shift);
      }
    m_written += size;
  }

  // UTF-8 of any value below 0x80000000, in up to six bytes.
  void put_utf8(cppchar_t c)
  {
    unsigned char bytes[6];
    size_t n = 0;
    if (c < 0x80)
      bytes[n++] = (unsigned char)c;
    else
      {
        unsigned char lead_room = 0x3F;  // payload bits the lead byte can still hold
        unsigned char lead_mark = 0x80;
        // Continuation bytes are built from the low end, six bits each, while each round adds one
        // marker bit to the lead byte and halves the bits it can carry. For example, 0x20AC gives
        // AC, then 82, then a lead of E2 once room is 0x0F.
        do
          {
            bytes[n++] = (unsigned char)(0x80 | (c & 0x3F));
            c >>= 6;
            lead_mark = (unsigned char)(0x80 | (lead_mark >> 1));
            lead_room >>= 1;
          }
        while (c > lead_room);
        bytes[n++] = (unsigned char)(lead_mark | c);
        // The bytes were collected last-first, so they are reversed into output order; the example
        // gives E2 82 AC.
        for (size_t i = 0; i < n / 2; i++)
          {
            unsigned char t = bytes[i];
            bytes[i] = bytes[n - 1 - i];
            bytes[n - 1 - i] = t;
          }
      }
    memcpy(room_for(n), bytes, n);
    m_written += n;
  }

  // Adds the staged bytes to the length and returns true, so a converter can end with return
  // out.commit().
  bool commit()
  {
    m_buf->m_length += m_written;
    return true;
  }
};

// Reports errors the way iconv does, so callers read the same errno codes from built-in and iconv
// converters.
bool fail_with(int error)
{
  errno = error;
  return false;
}

// Built-in converters get no iconv descriptor; open_charset_converter stores the table's
// big_endian value in the handle instead, and 1 means big-endian.
bool big_endian_flag(iconv_t cd)
{
  return (uintptr_t)cd == 1;
}

// The inverse of put_unit: it assembles `size` bytes into one value in the given byte order.
uint32_t read_unit(const unsigned char *p, size_t size, bool big_endian)
{
  uint32_t value = 0;
  for (size_t i = 0; i < size; i++)
    value |= (uint32_t)p[i] << (8 * (big_endian ? size - 1 - i : i));
  return value;
}

bool is_surrogate(uint32_t c)
{
  return c >= 0xD800 && c <= 0xDFFF;
}
}  // namespace

// The descriptor is ignored. When space runs short, capacity becomes the need plus a quarter; for
// example, length 100 and flen 60 give a need of 160 and a capacity of 200.
bool convert_copy(iconv_t, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  if (to->m_capacity < to->m_length + flen)
    {
      size_t need = to->m_length + flen;
      to->m_capacity = need + need / 4;
      to->m_text = (unsigned char *)realloc_or_die(to->m_text, to->m_capacity);
    }
  if (flen)
    memcpy(to->m_text + to->m_length, from, flen);
  to->m_length += flen;
  return true;
}

bool convert_utf8_to_utf32(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  pending_output out{to, 0};
  const unsigned char *end = from + flen;
  while (from < end)
    {
      cppchar_t c;
      // decode_utf8_char advances from past the character it decodes.
      utf8_decode_status status = decode_utf8_char(&from, (size_t)(end - from), &c);
      // A sequence truncated at the end maps to EINVAL and a malformed one to EILSEQ; the staged
      // output is dropped because commit is never reached.
      if (status != UTF8_DECODED)
        return fail_with(status == UTF8_INCOMPLETE ? EINVAL : EILSEQ);
      out.put_unit(c, 4, big_endian_flag(cd));
    }
  return out.commit();
}

bool convert_utf8_to_utf16(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  pending_output out{to, 0};
  const unsigned char *end = from + flen;
  while (from < end)
    {
      // Five- and six-byte forms cannot be represented in UTF-16.
      if (*from >= 0xF8)
        return fail_with(EILSEQ);
      cppchar_t c;
      utf8_decode_status status = decode_utf8_char(&from, (size_t)(end - from), &c);
      if (status != UTF8_DECODED)
        return fail_with(status == UTF8_INCOMPLETE ? EINVAL : EILSEQ);
      // Code points above 0x10FFFF have no UTF-16 form.
      if (c > 0x10FFFF)
        return fail_with(EILSEQ);
      if (c < 0x10000)
        out.put_unit(c, 2, big_endian_flag(cd));
      else
        {
          // Builds a surrogate pair. For example, U+1F600 leaves 0xF600, giving a high unit of
          // 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
          c -= 0x10000;
          out.put_unit(0xD800 + (c >> 10), 2, big_endian_flag(cd));
          out.put_unit(0xDC00 + (c & 0x3FF), 2, big_endian_flag(cd));
        }
    }
  return out.commit();
}

bool convert_utf32_to_utf8(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  pending_output out{to, 0};
  const unsigned char *end = from + flen;
  for (; end - from >= 4; from += 4)
    {
      uint32_t c = read_unit(from, 4, big_endian_flag(cd));
      // Surrogate code points and values from 0x7FFFFFFF up are refused; put_utf8 covers the rest.
      if (is_surrogate(c) || c >= 0x7FFFFFFF)
        return fail_with(EILSEQ);
      out.put_utf8(c);
    }
  // One to three leftover bytes form an incomplete unit, reported as EINVAL.
  if (from != end)
    return fail_with(EINVAL);
  return out.commit();
}

bool convert_utf16_to_utf8(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  pending_output out{to, 0};
  const unsigned char *end = from + flen;
  while (from < end)
    {
      // A lone trailing byte is an incomplete unit.
      if (end - from < 2)
        return fail_with(EINVAL);
      uint32_t c = read_unit(from, 2, big_endian_flag(cd));
      // A low surrogate with no high one before it is invalid.
      if (c >= 0xDC00 && c <= 0xDFFF)
        return fail_with(EILSEQ);
      if (c >= 0xD800 && c <= 0xDBFF)
        {
          // A high surrogate needs its partner: running out of input is EINVAL, and a partner that
          // is not a low surrogate is EILSEQ.
          if (end - from < 4)
            return fail_with(EINVAL);
          uint32_t low = read_unit(from + 2, 2, big_endian_flag(cd));
          if (low < 0xDC00 || low > 0xDFFF)
            return fail_with(EILSEQ);
          // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          from += 4;
        }
      else
        from += 2;
      out.put_utf8(c);
    }
  return out.commit();
}

// Keeps iconv's output pointer at the same offset after realloc, which may move m_text, and hands
// iconv the 256 new bytes.
static void grow_iconv_output(conversion_buffer *to, char **outbuf, size_t *outbytesleft)
{
  size_t used = (size_t)((unsigned char *)*outbuf - to->m_text);
  to->m_capacity += 256;
  to->m_text = (unsigned char *)realloc_or_die(to->m_text, to->m_capacity);
  *outbuf = (char *)to->m_text + used;
  *outbytesleft += 256;
}

bool convert_with_iconv(iconv_t cd, const unsigned char *from, size_t flen, conversion_buffer *to)
{
  // Resets the descriptor's shift state so that an earlier call does not affect this one.
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == (size_t)-1)
    return false;
  char *inbuf = (char *)from;
  size_t inbytesleft = flen;
  char *outbuf = (char *)to->m_text + to->m_length;
  // This may be zero; the first iconv call then fails with E2BIG and the loop grows the buffer.
  size_t outbytesleft = to->m_capacity - to->m_length;
  for (;;)
    {
      iconv(cd, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
      if (inbytesleft == 0)
        break;
      // Only a full output buffer can be recovered from. On other errors, iconv's errno (such as
      // EILSEQ or EINVAL) is left for the caller, and to->m_length is not changed.
      if (errno != E2BIG)
        return false;
      grow_iconv_output(to, &outbuf, &outbytesleft);
    }
  // Flushes any closing shift sequence, growing the buffer once if it does not fit.
  if (iconv(cd, nullptr, nullptr, &outbuf, &outbytesleft) == (size_t)-1)
    {
      if (errno != E2BIG)
        return false;
      grow_iconv_output(to, &outbuf, &outbytesleft);
      if (iconv(cd, nullptr, nullptr, &outbuf, &outbytesleft) == (size_t)-1)
        return false;
    }
  // Output began at m_length, so everything not left to iconv has been written.
  to->m_length = to->m_capacity - outbytesleft;
  return true;
}

namespace {
// One built-in pair: the "from/to" names, the function, and the endianness flag that goes into the
// handle.
struct builtin_conversion
{
  const char *pair;
  convert_fn func;
  uintptr_t big_endian;
};

const builtin_conversion builtin_conversions[] = {
  {"UTF-8/UTF-32LE", convert_utf8_to_utf32, 0},
  {"UTF-8/UTF-32BE", convert_utf8_to_utf32, 1},
  {"UTF-8/UTF-16LE", convert_utf8_to_utf16, 0},
  {"UTF-8/UTF-16BE", convert_utf8_to_utf16, 1},
  {"UTF-32LE/UTF-8", convert_utf32_to_utf8, 0},
  {"UTF-32BE/UTF-8", convert_utf32_to_utf8, 1},
  {"UTF-16LE/UTF-8", convert_utf16_to_utf8, 0},
  {"UTF-16BE/UTF-8", convert_utf16_to_utf8, 1},
};
}  // namespace

charset_converter open_charset_converter(preproc_reader *reader, const char *to, const char *from)
{
  // Matching names need no conversion, so the result is a copy with no descriptor.
  if (strcasecmp(to, from) == 0)
    return charset_converter{convert_copy, (iconv_t)-1, -1};

  // The pair name is built as "from/to" and compared to the table without regard to case.
  char *pair = concat_strings(from, "/", to, nullptr);
  for (const builtin_conversion &b : builtin_conversions)
    if (strcasecmp(pair, b.pair) == 0)
      {
        free(pair);
        return charset_converter{b.func, (iconv_t)b.big_endian, -1};
      }
  free(pair);

  // If iconv cannot open the pair, the error is reported when a reader is given, and text passes
  // through copied unchanged.
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1)
    {
      if (reader) {
        if (errno == EINVAL)
          cpp_report(reader, LVL_ERROR, "conversion from %s to %s not supported by iconv", from, to);
        else
          cpp_report_errno(reader, LVL_ERROR, "iconv_open");
      }
      return charset_converter{convert_copy, (iconv_t)-1, -1};
    }
  // m_width is -1 here; open_execution_converters sets the real width.
  return charset_converter{convert_with_iconv, cd, -1};
}

// Converts a freshly read file of len bytes, held in a buffer of size bytes, into UTF-8 and
// returns the text start past any BOM. *buffer_start receives the allocation to free, and *st_size
// the text length without the BOM. The input buffer either becomes the result or is freed.
const unsigned char *convert_input_buffer(preproc_reader *reader, const char *input_charset,
                                          unsigned char *input, size_t size, size_t len,
                                          unsigned char **buffer_start, size_t *st_size,
                                          bool *kept_unconverted)
{
  charset_converter input_cset = open_charset_converter(reader, "UTF-8", input_charset);
  conversion_buffer to;
  // With a copy converter, the input buffer itself becomes the result.
  if (input_cset.m_func == convert_copy)
    to = conversion_buffer{input, size, len};
  else
    {
      // The output starts with len or 65536 bytes, whichever is larger.
      to.m_capacity = len > 65536 ? len : 65536;
      to.m_text = (unsigned char *)alloc_or_die(to.m_capacity);
      to.m_length = 0;
      bool ok = input_cset.m_func(input_cset.m_cd, input, len, &to);
      free(input);
      if (input_cset.m_func == convert_with_iconv)
        iconv_close(input_cset.m_cd);
      // Neither built-in nor iconv converters count output on failure, so to.m_length is still 0.
      // With a reader, the failure is reported and an empty text goes on; without one, null is
      // returned with *buffer_start null and *st_size 0.
      if (!ok)
        {
          if (!reader)
            {
              free(to.m_text);
              *buffer_start = nullptr;
              *st_size = 0;
              if (kept_unconverted)
                *kept_unconverted = false;
              return nullptr;
            }
          cpp_report(reader, LVL_ERROR, "failure to convert %s to %s", input_charset, "UTF-8");
        }
    }
  // This is true only when iconv could not open the input charset and the bytes were kept as read.
  if (kept_unconverted)
    *kept_unconverted = input_cset.m_func == convert_copy && !charset_is_utf8(input_charset);

  // Room for the final newline and the padding the line scan reads past it,
  // without holding on to much more than the text.
  const size_t room = 1 + BUFFER_PADDING;
  // The buffer is shrunk when more than 4096 bytes would sit unused, or grown when the terminator
  // and padding do not fit.
  if (to.m_capacity > to.m_length + 4096 || to.m_capacity < to.m_length + room)
    {
      to.m_capacity = to.m_length + room;
      to.m_text = (unsigned char *)realloc_or_die(to.m_text, to.m_capacity);
    }
  memset(to.m_text + to.m_length, 0, room);
  // The terminator repeats a final '\r' and is otherwise '\n'. It sits at m_length and is not
  // counted in *st_size.
  bool ends_in_cr = to.m_length > 0 && to.m_text[to.m_length - 1] == '\r';
  to.m_text[to.m_length] = ends_in_cr ? '\r' : '\n';

  // The BOM is skipped in the returned pointer and in the size, while *buffer_start keeps the
  // start of the allocation.
  int bom = utf8_bom_length(to.m_text, to.m_length);
  *st_size = to.m_length - (size_t)bom;
  *buffer_start = to.m_text;
  return to.m_text + bom;
}

static const char *utf32_name(const preproc_options *o)
{
  return o->wide_big_endian ? "UTF-32BE" : "UTF-32LE";
}

static const char *utf16_name(const preproc_options *o)
{
  return o->wide_big_endian ? "UTF-16BE" : "UTF-16LE";
}

const char *exec_charset_name(preproc_reader *reader)
{
  return reader->options.exec_charset ? reader->options.exec_charset : "UTF-8";
}

// With no wide charset given, the wchar width decides: 32 bits or more uses UTF-32, 16 to 31 bits
// uses UTF-16, and anything narrower uses UTF-8, each in the option's byte order.
const char *wide_exec_charset_name(preproc_reader *reader)
{
  const preproc_options *o = &reader->options;
  if (o->wide_exec_charset)
    return o->wide_exec_charset;
  return o->wchar_precision >= 32   ? utf32_name(o)
         : o->wchar_precision >= 16 ? utf16_name(o)
                                    : "UTF-8";
}

// Opens all five execution converters from UTF-8. Each m_width is set after opening, because
// open_charset_converter leaves it at -1. The UTF-8 converter is always a copy, since its names
// match.
void open_execution_converters(preproc_reader *reader)
{
  const preproc_options *o = &reader->options;
  const char *utf32 = utf32_name(o);
  const char *utf16 = utf16_name(o);

  reader->narrow_converter = open_charset_converter(reader, exec_charset_name(reader), "UTF-8");
  reader->narrow_converter.m_width = (int)o->char_precision;
  reader->utf8_converter = open_charset_converter(reader, "UTF-8", "UTF-8");
  reader->utf8_converter.m_width = (int)o->char_precision;
  reader->char16_converter = open_charset_converter(reader, utf16, "UTF-8");
  reader->char16_converter.m_width = 16;
  reader->char32_converter = open_charset_converter(reader, utf32, "UTF-8");
  reader->char32_converter.m_width = 32;

  reader->wide_converter = open_charset_converter(reader, wide_exec_charset_name(reader), "UTF-8");
  reader->wide_converter.m_width = (int)o->wchar_precision;
}

// Only iconv converters hold a descriptor; built-in ones keep just an endianness flag in m_cd.
static void close_converter(charset_converter *converter)
{
  if (converter->m_func == convert_with_iconv) {
    iconv_close(converter->m_cd);
    // Closed once: a second close would hand iconv a freed descriptor.
    converter->m_func = convert_copy;
    converter->m_cd = (iconv_t)-1;
  }
}

void close_charset_converters(preproc_reader *reader)
{
  close_converter(&reader->narrow_converter);
  close_converter(&reader->utf8_converter);
  close_converter(&reader->char16_converter);
  close_converter(&reader->char32_converter);
  close_converter(&reader->wide_converter);
}

// Returns a copy of the converter. Kinds not listed, such as plain char and string literals, use
// the narrow one.
charset_converter converter_for_literal_kind(preproc_reader *reader, int kind)
{
  switch (kind) {
  case CPP_WCHAR:
  case CPP_WSTRING:
    return reader->wide_converter;
  case CPP_CHAR16:
  case CPP_STRING16:
    return reader->char16_converter;
  case CPP_CHAR32:
  case CPP_STRING32:
    return reader->char32_converter;
  case CPP_UTF8CHAR:
  case CPP_UTF8STRING:
    return reader->utf8_converter;
  default:
    return reader->narrow_converter;
  }
}

// Converts one basic source character (at most 126) through the narrow converter and returns its
// single execution byte, or 0 after an internal-error report.
unsigned char host_char_to_execution(preproc_reader *reader, unsigned c)
{
  if (c > 126) {
    cpp_report(reader, LVL_ICE, "character 0x%lx is not in the basic source character set\n",
               (unsigned long)c);
    return 0;
  }
  unsigned char byte = (unsigned char)c;
  // One byte fits the expected result; converters grow the buffer if the output is longer.
  conversion_buffer out = {static_cast<unsigned char *>(alloc_or_die(1)), 1, 0};
  const charset_converter &narrow = reader->narrow_converter;
  unsigned char result = 0;
  // A converter error is reported, as is a result that is not exactly one byte (for example two
  // bytes under a UTF-16 execution charset); otherwise the byte is kept.
  if (!narrow.m_func(narrow.m_cd, &byte, 1, &out))
    cpp_report_errno(reader, LVL_ICE, "converting to execution character set");
  else if (out.m_length != 1)
    cpp_report(reader, LVL_ICE, "character 0x%lx is not unibyte in execution character set",
               (unsigned long)c);
  else
    result = out.m_text[0];
  free(out.m_text);
  return result;
}
