/*
 * Implements #embed and the __has_embed query. The code parses the directive's parameters, finds
 * and reads the requested byte range of a file or decodes inline base64 text, and turns the bytes
 * into a comma-separated list of number tokens framed by prefix and suffix tokens.
 * read_embed_parameters fills an embed_settings, copying the prefix, suffix, if_empty and base64
 * argument tokens into chunked param_token_list buffers that the caller frees. enter_embed then
 * either answers the query (0 no, 1 data, 2 empty) or chooses a file_record holding the range,
 * reading it once so that later requests for a covered range reuse its bytes. emit_embed_tokens
 * pushes the result as a token context.
 */
#include "embed.h"

#include "buffers.h"
#include "directives-files.h"
#include "directives.h"
#include "expr.h"
#include "files.h"
#include "identifiers.h"
#include "macro-expand.h"
#include "mkdeps.h"
#include "reader-reports.h"
#include "reader.h"
#include "token-stream.h"
#include "util/alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Parameter token lists.

static constexpr unsigned PARAM_RUN = 4;

// Appends a copy of the token to a list of 4-token chunks. The first chunk is embedded in the list
// and set up on the first append, while count is 0; later chunks are heap-allocated and linked
// when the current one fills, so the fifth token allocates a second chunk.
void append_param_token(param_token_list *list, const preproc_token *token)
{
  if (!list->count) {
    list->first_chunk = {};
    list->first_chunk.base =
        static_cast<preproc_token *>(alloc_or_die(PARAM_RUN * sizeof(preproc_token)));
    list->first_chunk.limit = list->first_chunk.base + PARAM_RUN;
    list->current_chunk = &list->first_chunk;
    list->next_token_slot = list->first_chunk.base;
  } else if (list->next_token_slot == list->current_chunk->limit) {
    token_chunk *run = static_cast<token_chunk *>(calloc_or_die(1, sizeof(token_chunk)));
    run->base = static_cast<preproc_token *>(alloc_or_die(PARAM_RUN * sizeof(preproc_token)));
    run->limit = run->base + PARAM_RUN;
    run->prev = list->current_chunk;
    list->current_chunk->next = run;
    list->current_chunk = run;
    list->next_token_slot = run->base;
  }
  preproc_token *copy = list->next_token_slot++;
  *copy = *token;
  // Stored tokens carry TF_NEVER_EXPAND, so they are emitted as read.
  copy->flags |= TF_NEVER_EXPAND;
  list->count++;
}

void free_param_tokens(param_token_list *list)
{
  // An empty list owns no storage; otherwise the extra chunks and the first chunk's storage are
  // freed, and the list is zeroed so the next append starts over.
  if (!list->count)
    return;
  token_chunk *run = list->first_chunk.next;
  while (run) {
    token_chunk *next = run->next;
    free(run->base);
    free(run);
    run = next;
  }
  free(list->first_chunk.base);
  *list = {};
}

// Copies the list's tokens to `out`; returns the end.
static preproc_token *copy_param_tokens(const param_token_list *list, preproc_token *out)
{
  // Walks by count rather than to each chunk's limit, because the last chunk may be only partly
  // filled.
  uint64_t left = list->count;
  for (const token_chunk *run = &list->first_chunk; left; run = run->next)
    for (const preproc_token *t = run->base; t < run->limit && left; t++, left--)
      *out++ = *t;
  return out;
}

// Reading the parameters.

enum embed_param_kind : int {
  // The values double as bit positions in read_embed_parameters' seen mask and as indexes into its
  // lists array, so the first four must keep this order.
  EMBED_LIMIT,
  EMBED_PREFIX,
  EMBED_SUFFIX,
  EMBED_IF_EMPTY,
  EMBED_BASE64,
  EMBED_OFFSET,
  EMBED_UNKNOWN = -1,
};

struct param_name {
  unsigned length;
  const char *name;
  embed_param_kind kind;
};

// Each length is stored so the lookup can compare the exact length with memcmp.
static const param_name standard_params[] = {
    {5, "limit", EMBED_LIMIT},
    {6, "prefix", EMBED_PREFIX},
    {6, "suffix", EMBED_SUFFIX},
    {8, "if_empty", EMBED_IF_EMPTY},
};
// These names are found only after the xel prefix.
static const param_name vendor_params[] = {
    {6, "base64", EMBED_BASE64},
    {6, "offset", EMBED_OFFSET},
};

// A name spelled __name__ stands for name.
static void strip_underscores(const char **name, unsigned *length)
{
  const char *n = *name;
  unsigned len = *length;
  // Requires more than four characters, so ____ is left alone; __limit__ (9 characters) becomes
  // limit with length 5.
  if (len > 4 && n[0] == '_' && n[1] == '_' && n[len - 1] == '_' && n[len - 2] == '_') {
    *name = n + 2;
    *length = len - 4;
  }
}

static embed_param_kind find_param(const char *prefix, unsigned prefix_len, const char *name,
                                   unsigned len)
{
  const param_name *table = standard_params;
  size_t rows = sizeof standard_params / sizeof standard_params[0];
  // A prefix selects the vendor table and must be exactly xel once its underscores are stripped;
  // any other prefix makes the parameter unknown.
  if (prefix) {
    if (prefix_len != 3 || memcmp(prefix, "xel", 3) != 0)
      return EMBED_UNKNOWN;
    table = vendor_params;
    rows = sizeof vendor_params / sizeof vendor_params[0];
  }
  for (size_t i = 0; i < rows; i++)
    if (table[i].length == len && memcmp(table[i].name, name, len) == 0)
      return table[i].kind;
  return EMBED_UNKNOWN;
}

// Reads through macro expansion and skips padding tokens.
static const preproc_token *next_real_token(preproc_reader *reader)
{
  const preproc_token *token;
  do
    token = cpp_next_token(reader);
  while (token->type == CPP_PADDING);
  return token;
}

static void report_at(preproc_reader *reader, location_t loc, const char *message)
{
  cpp_report_with_line(reader, LVL_ERROR, loc, 0, "%s", message);
}

// A backslash that continues an xel::base64 argument on the next line of
// preprocessed input.
static bool continues_line(const preproc_reader *reader, const preproc_token *token)
{
  return token->type == CPP_OTHER && token->val.str.len == 1 && token->val.str.text[0] == '\\' &&
         reader->options.preprocessed && !reader->options.directives_only;
}

static const preproc_token *next_base64_token(preproc_reader *reader)
{
  const preproc_token *token = next_real_token(reader);
  // Directive mode is dropped while the token after the backslash is read, then set back to the
  // value directive_embed gave it.
  while (continues_line(reader, token)) {
    reader->state.directive_mode = 0;
    token = next_real_token(reader);
    reader->state.directive_mode = 3;
  }
  return token;
}

// The strings of xel::base64(...), up to the ')'; false after a report.
static bool read_base64_strings(preproc_reader *reader, param_token_list *list)
{
  const preproc_token *token = next_base64_token(reader);
  // At least one string is required. After a non-string, one more token is consumed unless the bad
  // token was already ')'.
  if (token->type != CPP_STRING) {
    report_at(reader, token->src_loc, "expected character string literal");
    if (token->type != CPP_CLOSE_PAREN)
      next_real_token(reader);
    return false;
  }
  // Adjacent strings are collected in order; base64_text joins them later.
  while (token->type == CPP_STRING) {
    append_param_token(list, token);
    token = next_base64_token(reader);
  }
  if (token->type != CPP_CLOSE_PAREN) {
    report_at(reader, token->src_loc, "expected ')'");
    return false;
  }
  return true;
}

static char opening_of(cpp_ttype closing)
{
  return closing == CPP_CLOSE_PAREN ? '(' : closing == CPP_CLOSE_BRACKET ? '[' : '{';
}

// skip_nested_tokens, false when the group was unbalanced.
static bool skip_group(preproc_reader *reader, cpp_ttype end, param_token_list *list, bool nested)
{
  struct pair {
    cpp_ttype open, close;
    char close_char;
  };
  static const pair pairs[] = {
      {CPP_OPEN_PAREN, CPP_CLOSE_PAREN, ')'},
      {CPP_OPEN_BRACKET, CPP_CLOSE_BRACKET, ']'},
      {CPP_OPEN_BRACE, CPP_CLOSE_BRACE, '}'},
  };
  bool balanced = true;
  for (;;) {
    // Stops at the line's end without consuming it, reporting the opener of the group being
    // closed.
    if (look_ahead_token(reader, 0)->type == CPP_EOF) {
      cpp_report(reader, LVL_ERROR, "unbalanced '%c'", opening_of(end));
      return false;
    }
    const preproc_token *token = cpp_next_token(reader);
    // When collecting, leading padding is dropped and the outermost closer is not stored. For
    // prefix((x) y), the list becomes ( x ) y: the inner group stores its ')', while the final ')'
    // returns without being stored.
    if (list) {
      if (token->type == CPP_PADDING && !list->count)
        continue;
      if (token->type == end && !nested)
        return balanced;
      append_param_token(list, token);
    }
    if (token->type == end)
      return balanced;
    // An opener recurses with nested set, so inner brackets are stored and matched. A stray closer
    // of another kind is reported and marks the group unbalanced, but reading goes on.
    for (const pair &p : pairs) {
      if (token->type == p.open) {
        if (!skip_group(reader, p.close, list, true))
          balanced = false;
      } else if (token->type == p.close) {
        cpp_report(reader, LVL_ERROR, "unbalanced '%c'", p.close_char);
        balanced = false;
      }
    }
  }
}

// Runs skip_group and discards its balance result.
void skip_nested_tokens(preproc_reader *reader, cpp_ttype end, param_token_list *list, bool nested)
{
  skip_group(reader, end, list, nested);
}

// Parses the parameters that follow the header name, up to the line's end for #embed or up to ')'
// when params->has_embed is set. Returns false when a parameter is malformed, unknown or
// conflicting, or when preprocessed input lacks xel::base64. Some of these errors are not reported
// when has_embed is set.
bool read_embed_parameters(preproc_reader *reader, embed_settings *params)
{
  // A limit of -1 means none was given; read_range and emit_embed_tokens treat a negative limit as
  // unbounded.
  params->limit = -1;
  bool ok = true;
  // One bit per known kind, used to detect duplicates and for the base64 conflict check.
  unsigned seen = 0;
  const preproc_token *token = next_real_token(reader);
  while (token->type == CPP_NAME) {
    const char *name = node_name(token->val.node.node);
    unsigned len = token->val.node.node->head.len;
    location_t at = token->src_loc;
    const char *prefix = nullptr;
    unsigned prefix_len = 0;
    token = next_real_token(reader);
    // A prefix ends either in a '::' token or in a ':' flagged TF_ZERO_MARK, which must be
    // followed by a second ':'.
    if (token->type == CPP_COLON_COLON ||
        (token->type == CPP_COLON && (token->flags & TF_ZERO_MARK))) {
      if (token->type == CPP_COLON && next_real_token(reader)->type != CPP_COLON) {
        report_at(reader, at, "expected ':'");
        return false;
      }
      token = next_real_token(reader);
      if (token->type != CPP_NAME) {
        report_at(reader, token->src_loc, "expected parameter name");
        return false;
      }
      prefix = name;
      prefix_len = len;
      name = node_name(token->val.node.node);
      len = token->val.node.node->head.len;
      at = token->src_loc;
      token = next_real_token(reader);
    }
    if (prefix)
      strip_underscores(&prefix, &prefix_len);
    strip_underscores(&name, &len);
    embed_param_kind kind = find_param(prefix, prefix_len, name, len);
    const char *scope = prefix ? "::" : "";
    // An unknown name makes the result false, but its argument is still skipped below, so the
    // following parameters are parsed.
    if (kind == EMBED_UNKNOWN) {
      ok = false;
      if (!params->has_embed)
        cpp_report_with_line(reader, LVL_ERROR, at, 0, "unknown embed parameter '%.*s%s%.*s'",
                             (int)prefix_len, prefix ? prefix : "", scope, (int)len, name);
    } else if (seen & (1u << kind)) {
      cpp_report_with_line(reader, LVL_ERROR, at, 0, "duplicate embed parameter '%.*s%s%.*s'",
                           (int)prefix_len, prefix ? prefix : "", scope, (int)len, name);
    }
    if (kind != EMBED_UNKNOWN)
      seen |= 1u << kind;
    // A known parameter needs a parenthesised argument, while an unknown name may stand alone.
    if (token->type != CPP_OPEN_PAREN) {
      if (kind != EMBED_UNKNOWN) {
        report_at(reader, at, "expected '('");
        ok = false;
      }
      continue;
    }

    switch (kind) {
    case EMBED_LIMIT:
    case EMBED_OFFSET: {
      if (params->has_embed && !reader->operator_stack)
        grow_operator_stack(reader);
      // The argument is a constant expression read from the '(' token. The limit is capped at
      // INT64_MAX, so a value of 2^64-1 becomes INT64_MAX, while an offset above INT64_MAX is an
      // error.
      uint64_t value = cpp_eval_expression(reader, "#embed", token);
      if (kind == EMBED_LIMIT)
        params->limit = value > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)value;
      else if (value > (uint64_t)INT64_MAX) {
        report_at(reader, at, "too large 'xel::offset' argument");
        ok = false;
      } else
        params->offset = (int64_t)value;
      break;
    }
    case EMBED_BASE64:
      // A repeated xel::base64 replaces the earlier strings.
      free_param_tokens(&params->base64);
      if (!read_base64_strings(reader, &params->base64))
        ok = false;
      break;
    default: {
      // Prefix, suffix and if_empty tokens are kept only for #embed itself; for __has_embed and
      // for unknown names the balanced argument is skipped with a null list. Kept arguments keep
      // their comments unless comments are being dropped.
      param_token_list *lists[] = {nullptr, &params->prefix, &params->suffix, &params->if_empty};
      param_token_list *list = params->has_embed || kind == EMBED_UNKNOWN ? nullptr : lists[kind];
      uint8_t saved = reader->state.keep_comments;
      if (list) {
        free_param_tokens(list);
        reader->state.keep_comments = !reader->options.drop_comments;
      }
      if (!skip_group(reader, CPP_CLOSE_PAREN, list, false))
        ok = false;
      reader->state.keep_comments = saved;
      break;
    }
    }
    token = next_real_token(reader);
  }

  // After the parameters, #embed must have reached the line's end and __has_embed its closing ')'.
  if (token->type != (params->has_embed ? CPP_CLOSE_PAREN : CPP_EOF)) {
    report_at(reader, token->src_loc,
              params->has_embed && token->type == CPP_EOF ? "expected ')'"
                                                          : "expected parameter name");
    return false;
  }
  // base64 data cannot be combined with a limit or an offset. A limit shows as a value other than
  // -1; an offset is tested through seen, because 0 is a valid offset.
  if (params->base64.count && (params->limit != -1 || (seen & (1u << EMBED_OFFSET)))) {
    if (!params->has_embed)
      report_at(reader, params->base64.first_chunk.base->src_loc,
                "'xel::base64' parameter conflicts with 'limit' or 'xel::offset' parameters");
    return false;
  }
  // Preprocessed input must carry its data inline.
  if (!params->base64.count && reader->options.preprocessed) {
    if (!params->has_embed)
      report_at(reader, params->location,
                "'xel::base64' parameter required in preprocessed source");
    return false;
  }
  return ok;
}

// The directive.

void directive_embed(preproc_reader *reader)
{
  // next_base64_token restores this same directive_mode value after crossing a line.
  reader->state.directive_mode = 3;
  embed_settings params = {};
  if (reader->options.traditional) {
    cpp_report(reader, LVL_ERROR, "#embed not supported in traditional C");
    skip_rest_of_directive(reader);
    return;
  }
  if (reader->options.pedantic && !reader->options.embed)
    cpp_report(reader, LVL_PEDWARN,
               reader->options.cplusplus ? "#%s is a VORQ extension"
                                         : "#%s before C23 is a VORQ extension",
               "embed");
  int angle_brackets = 0;
  // The name comes back heap-allocated (freed below) with its location in params.location; null
  // means there is no name to use.
  char *name = parse_header_operand(reader, &angle_brackets, nullptr, &params.location);
  if (!name) {
    skip_rest_of_directive(reader);
    return;
  }
  if (!*name) {
    cpp_report_with_line(reader, LVL_ERROR, params.location, 0, "empty filename in #%s", "embed");
    skip_rest_of_directive(reader);
    free(name);
    return;
  }
  // Header-name lexing and padding requests are switched off before the parameters, which are
  // ordinary tokens.
  reader->state.padding_requested = 0;
  reader->state.header_brackets_ok = 0;
  bool ok = read_embed_parameters(reader, &params);
  // The line is skipped before any tokens are pushed, since skip_rest_of_directive pops contexts;
  // for the same reason finish_directive does not skip after #embed.
  skip_rest_of_directive(reader);
  if (ok)
    enter_embed(reader, name, angle_brackets != 0, &params);
  // The lists are freed whether or not tokens were emitted; emit_embed_tokens copies the tokens it
  // needs into its scratch block.
  for (param_token_list *list : {&params.prefix, &params.suffix, &params.if_empty, &params.base64})
    free_param_tokens(list);
  free(name);
}

// The data.

// Decodes standard base64 with '=' padding only at the end; false when the
// text is not that.
static bool decode_base64(const unsigned char *text, size_t len, unsigned char *out,
                          size_t *out_len)
{
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The length must be a multiple of 4.
  if (len % 4)
    return false;
  size_t n = 0;
  for (size_t i = 0; i < len; i += 4) {
    unsigned values[4];
    unsigned padding = 0;
    for (unsigned j = 0; j < 4; j++) {
      unsigned char c = text[i + j];
      // '=' is accepted only in the last group, at position 2 or 3, and at position 2 only when
      // position 3 is '=' as well. So QQ== and QUI= pass, while Q=Q= fails.
      if (c == '=' && i + 4 == len && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        values[j] = 0;
        padding++;
        continue;
      }
      // A NUL byte is tested separately because strchr would match the alphabet's terminator. A
      // real character after padding is rejected.
      const char *at = c ? strchr(alphabet, c) : nullptr;
      if (!at || padding)
        return false;
      values[j] = (unsigned)(at - alphabet);
    }
    // Four 6-bit values give 24 bits, written as up to three bytes. For QQ==, Q is 16, so the
    // group is 0x410000, the padding check sees zero low bits, and the one byte is 0x41.
    uint32_t group = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
    // The bits the padding leaves over must be zero.
    if ((padding == 2 && (group & 0xffff)) || (padding == 1 && (group & 0xff)))
      return false;
    out[n++] = (unsigned char)(group >> 16);
    if (padding < 2)
      out[n++] = (unsigned char)(group >> 8);
    if (padding < 1)
      out[n++] = (unsigned char)group;
  }
  *out_len = n;
  return true;
}

// The concatenated contents of the xel::base64 strings, or null when one
// is not a plain string between double quotes.
static unsigned char *base64_text(const param_token_list *list, size_t *len)
{
  // Works in two passes: the first checks each token and sums its length without the quotes, the
  // second copies. A prefixed literal such as u8"..." fails the first-character test, and the
  // token "QQ==" adds 4 bytes.
  size_t total = 0;
  uint64_t left = list->count;
  for (const token_chunk *run = &list->first_chunk; left; run = run->next)
    for (const preproc_token *t = run->base; t < run->limit && left; t++, left--) {
      if (t->type != CPP_STRING || t->val.str.len < 2 || t->val.str.text[0] != '"')
        return nullptr;
      total += t->val.str.len - 2;
    }
  unsigned char *text = static_cast<unsigned char *>(alloc_or_die(total + 1));
  size_t at = 0;
  left = list->count;
  for (const token_chunk *run = &list->first_chunk; left; run = run->next)
    for (const preproc_token *t = run->base; t < run->limit && left; t++, left--) {
      memcpy(text + at, t->val.str.text + 1, t->val.str.len - 2);
      at += t->val.str.len - 2;
    }
  *len = total;
  return text;
}

static int embed_base64(preproc_reader *reader, const char *name, bool angle_brackets,
                        const embed_settings *params)
{
  size_t len = 0, decoded_len = 0;
  unsigned char *text = base64_text(&params->base64, &len);
  // The decoded size is at most three bytes per four characters. The buffer is allocated before
  // validation, so both buffers are freed on failure.
  unsigned char *decoded = static_cast<unsigned char *>(alloc_or_die(len / 4 * 3 + 1));
  if (!text || !decode_base64(text, len, decoded, &decoded_len)) {
    report_at(reader, params->base64.first_chunk.base->src_loc,
              "'xel::base64' argument not valid base64 encoded string");
    free(text);
    free(decoded);
    return 0;
  }
  free(text);
  // Base64 data may be embedded only under the quoted name ".".
  if (angle_brackets || strcmp(name, ".") != 0) {
    if (!params->has_embed)
      report_at(reader, params->location, "'xel::base64' parameter can be only used with \".\"");
    free(decoded);
    return 0;
  }
  // __has_embed answers 1 for data and 2 for empty decoded data.
  if (params->has_embed) {
    free(decoded);
    return decoded_len ? 1 : 2;
  }
  // A record with path <base64>, no descriptor and the decoded bytes as its buffer is linked into
  // reader->all_files. Its m_data_offset stays 0 from calloc, matching the zero offset passed
  // below.
  file_record *file = static_cast<file_record *>(calloc_or_die(1, sizeof(file_record)));
  file->m_name = strdup_or_die("");
  file->m_path = strdup_or_die("<base64>");
  file->m_fd = -1;
  file->m_embed = true;
  file->m_buffer_start = decoded;
  file->m_buffer = decoded;
  file->m_buffer_valid = true;
  file->m_data_length = decoded_len;
  file->m_next = reader->all_files;
  reader->all_files = file;
  // Limit and offset are reset, since read_embed_parameters has already rejected them alongside
  // base64.
  embed_settings whole = *params;
  whole.limit = -1;
  whole.offset = 0;
  return emit_embed_tokens(reader, file, &whole);
}

// Whether the bytes read for `file` hold the requested range: from at or
// before the offset, up to the end of the file or for at least the limit.
static bool covers(const file_record *file, const embed_settings *params, uint64_t file_size)
{
  // A range is covered when its bytes run to the file's end or the limit is met. For example,
  // bytes read from offset 100 with length 50 in a 1000-byte file cover offset 120 with limit 30
  // (150 - 120 = 30) but not limit 31.
  if (!file->m_buffer_valid || file->m_data_offset > (uint64_t)params->offset)
    return false;
  uint64_t end = file->m_data_offset + file->m_data_length;
  if (end == file_size)
    return true;
  return params->limit >= 0 && end >= (uint64_t)params->offset &&
         end - (uint64_t)params->offset >= (uint64_t)params->limit;
}

static bool same_file(const file_record *a, const file_record *b)
{
  // Range records of one file share start directory, name and path, and `a` must be an embed
  // record.
  return a->m_embed && b->m_start_dir == a->m_start_dir && strcmp(a->m_name, b->m_name) == 0 &&
         a->m_path && b->m_path && strcmp(a->m_path, b->m_path) == 0;
}

// The record whose bytes serve the request, or a new one for the same file
// linked after the records of earlier ranges.
static file_record *record_for_range(file_record *found, const embed_settings *params)
{
  // A record not yet read is used as it is, so a file's first #embed reads into the record the
  // lookup found.
  if (!found->m_buffer_valid)
    return found;
  // Only regular files are reused, because covers needs their size; any other kind of file gets a
  // fresh record and a fresh read for every request.
  bool regular = S_ISREG(found->m_st.st_mode);
  uint64_t size = (uint64_t)found->m_st.st_size;
  if (regular && covers(found, params, size))
    return found;
  file_record *last = found;
  // Range records follow the found record in the file list, and the scan stops at the first record
  // that is unread or belongs to another file.
  for (file_record *f = found->m_next; f && f->m_buffer_valid && same_file(found, f);
       f = f->m_next) {
    if (regular && covers(f, params, size))
      return f;
    last = f;
  }
  // The new record is unread, has no descriptor, and is inserted after the last range record so
  // the chain stays contiguous.
  file_record *copy = static_cast<file_record *>(calloc_or_die(1, sizeof(file_record)));
  copy->m_name = strdup_or_die(found->m_name);
  copy->m_path = strdup_or_die(found->m_path);
  copy->m_start_dir = found->m_start_dir;
  copy->m_dir = found->m_dir;
  copy->m_fd = -1;
  copy->m_embed = true;
  copy->m_next = last->m_next;
  last->m_next = copy;
  return copy;
}

static void read_failed(preproc_reader *reader, file_record *file, const embed_settings *params)
{
  cpp_report_errno_file(reader, LVL_ERROR, file->m_path, params->location);
}

static void too_large(preproc_reader *reader, const file_record *file, const embed_settings *params)
{
  cpp_report_with_line(reader, LVL_ERROR, params->location, 0, "%s is too large", file->m_path);
}

// Reads `want` bytes or up to the end; the count read goes to `got`.
static bool read_fully(int fd, unsigned char *buf, size_t want, size_t *got)
{
  size_t total = 0;
  while (total < want) {
    ssize_t n = read(fd, buf + total, want - total);
    if (n < 0) {
      // Interrupted reads are retried; a zero-byte read means end of input and is not an error.
      if (errno == EINTR)
        continue;
      *got = total;
      return false;
    }
    if (n == 0)
      break;
    total += (size_t)n;
  }
  *got = total;
  return true;
}

// Reads the requested range of the open file into the record; false after a
// report.
static bool read_range(preproc_reader *reader, file_record *file, const embed_settings *params)
{
  uint64_t offset = (uint64_t)params->offset;
  // A negative limit means no limit.
  uint64_t limit = params->limit < 0 ? UINT64_MAX : (uint64_t)params->limit;
  unsigned char *buf = nullptr;
  size_t length = 0;
  // A regular file is read in one allocation after seeking, taking min(size - offset, limit)
  // bytes. With size 1000, offset 100 and limit 50, 50 bytes are read; with offset 1200, none are.
  if (S_ISREG(file->m_st.st_mode)) {
    uint64_t size = (uint64_t)file->m_st.st_size;
    uint64_t want = offset >= size ? 0 : size - offset;
    if (want > limit)
      want = limit;
    // The buffer has one extra byte, so want must leave room for it in size_t.
    if (want > SIZE_MAX - 1) {
      too_large(reader, file, params);
      return false;
    }
    if (lseek(file->m_fd, (off_t)offset, SEEK_SET) != (off_t)offset) {
      read_failed(reader, file, params);
      return false;
    }
    buf = static_cast<unsigned char *>(alloc_or_die((size_t)want + 1));
    if (!read_fully(file->m_fd, buf, (size_t)want, &length)) {
      read_failed(reader, file, params);
      free(buf);
      return false;
    }
    // A file that shrank since it was examined draws a warning, but the bytes read are kept.
    if (length < want)
      cpp_report_with_line(reader, LVL_WARNING, params->location, 0, "%s is shorter than expected",
                           file->m_path);
  } else {
    // Other kinds of file are not seeked: the offset is consumed by reading into a scratch buffer
    // of at most 32768 bytes, and an early end of input stops the skip.
    if (offset) {
      size_t scratch_size = offset < 32768 ? (size_t)offset : 32768;
      unsigned char *scratch = static_cast<unsigned char *>(alloc_or_die(scratch_size));
      uint64_t left = offset;
      while (left) {
        size_t got;
        size_t step = left < scratch_size ? (size_t)left : scratch_size;
        if (!read_fully(file->m_fd, scratch, step, &got)) {
          read_failed(reader, file, params);
          free(scratch);
          return false;
        }
        if (got < step)
          break;
        left -= got;
      }
      free(scratch);
    }
    // Data then goes into a buffer that starts at 8192 bytes, or at the limit if smaller, and
    // doubles (capped at the limit) until a short read or the limit. With limit 10000 the
    // capacities are 8192, then 10000.
    size_t capacity = limit < 8192 ? (size_t)limit : 8192;
    buf = static_cast<unsigned char *>(alloc_or_die(capacity + 1));
    for (;;) {
      size_t got;
      if (!read_fully(file->m_fd, buf + length, capacity - length, &got)) {
        read_failed(reader, file, params);
        free(buf);
        return false;
      }
      length += got;
      if (length < capacity || length == limit)
        break;
      // Gives up before doubling could overflow size_t.
      if (capacity > SIZE_MAX / 2 - 1) {
        free(buf);
        too_large(reader, file, params);
        return false;
      }
      capacity = (uint64_t)capacity * 2 > limit ? (size_t)limit : capacity * 2;
      buf = static_cast<unsigned char *>(realloc_or_die(buf, capacity + 1));
    }
  }
  // The record now owns buf, and m_data_offset records where its bytes start in the file, as
  // covers and emit_embed_tokens expect.
  file->m_buffer_start = buf;
  file->m_buffer = buf;
  file->m_data_length = length;
  file->m_data_offset = offset;
  file->m_buffer_valid = true;
  return true;
}

static void close_descriptor(file_record *file)
{
  if (file->m_fd > 0)
    close(file->m_fd);
  file->m_fd = -1;
}

// Devices and FIFOs are read only up to a limit: without one they could
// block or never end. Block devices are never read. Reported when there is
// a reader.
static bool refused(preproc_reader *reader, const file_record *file, const embed_settings *params)
{
  // Checks block devices, or any file when no limit was given; refused_device decides the rest.
  return (S_ISBLK(file->m_st.st_mode) || params->limit < 0) &&
         refused_device(reader, file, params->location);
}

// What __has_embed answers for a file found, without reading it.
static int probe_answer(file_record *file, const embed_settings *params)
{
  // Called without a reader, so nothing is reported for __has_embed.
  if (refused(nullptr, file, params)) {
    close_descriptor(file);
    return 0;
  }
  // A file that is not regular answers 2 without being read.
  if (!S_ISREG(file->m_st.st_mode))
    return 2;
  uint64_t size = (uint64_t)file->m_st.st_size;
  // A regular file is empty for this request when the offset is at or past its size or the limit
  // is 0; offset 10 in a 10-byte file gives 2.
  return (uint64_t)params->offset >= size || params->limit == 0 ? 2 : 1;
}

// Finds, reads and emits the data for #embed, or answers __has_embed when params->has_embed is
// set. Returns 0 for failure or a missing file, 1 when data exists, and 2 when the result is
// empty.
int enter_embed(preproc_reader *reader, const char *name, bool angle_brackets,
                const embed_settings *params)
{
  if (params->base64.count)
    return embed_base64(reader, name, angle_brackets, params);
  // The directory search depends on quotes versus angle brackets; a null result ends the lookup.
  search_dir *dir = first_search_dir(reader, name, angle_brackets, INC_EMBED, params->has_embed);
  if (!dir)
    return 0;
  file_record *found =
      lookup_file_record(reader, name, dir, angle_brackets,
                         params->has_embed ? LOOKUP_PROBE_EMBED : LOOKUP_EMBED, params->location);
  // A record with m_err_no set counts as a failed lookup.
  if (!found || found->m_err_no)
    return 0;
  if (params->has_embed)
    return probe_answer(found, params);
  file_record *file = record_for_range(found, params);
  // A record already holding the range is emitted without touching the file again.
  if (file->m_buffer_valid)
    return emit_embed_tokens(reader, file, params);

  // The file is opened only when no descriptor is open yet.
  if (file->m_fd == -1 && !open_source_file(file)) {
    open_file_failed(reader, file, angle_brackets, params->location);
    return 0;
  }
  if (refused(reader, file, params)) {
    close_descriptor(file);
    return 0;
  }
  // A dependency is added only when reading the record the lookup found, and only when its path is
  // not empty; range copies add none.
  if (reader->options.deps_mode && file == found && file->m_path[0])
    deps_add_dep(cpp_dep_writer_of(reader), file->m_path);
  bool ok = read_range(reader, file, params);
  // The descriptor is closed after each read, and cached bytes serve later requests.
  close_descriptor(file);
  if (!ok) {
    file->m_dont_read = true;
    return 0;
  }
  return emit_embed_tokens(reader, file, params);
}

// The decimal spelling of each byte with its NUL.
static size_t spelling_size(unsigned char byte)
{
  // Counts the decimal digits plus a NUL: 7 takes 2, 42 takes 3 and 255 takes 4.
  return byte < 10 ? 2 : byte < 100 ? 3 : 4;
}

// Makes `first` the directive's token and pushes the rest as a context that
// owns `block`.
static void place_tokens(preproc_reader *reader, preproc_token *tokens, size_t count,
                         scratch_block *block)
{
  reader->directive_token = tokens[0];
  reader->directive_token.flags |= TF_SPACE_BEFORE;
  if (count > 1) {
    enter_token_context(reader, nullptr, tokens + 1, (unsigned)(count - 1));
    reader->context->buffer = block;
  } else {
    release_scratch(reader, block);
  }
}

int emit_embed_tokens(preproc_reader *reader, const file_record *file, const embed_settings *params)
{
  // The distance from the record's first byte to the requested offset; for reused records, covers
  // guarantees the offset is not before m_data_offset.
  uint64_t skip = (uint64_t)params->offset - file->m_data_offset;
  // available is 0 when the input ended before the offset.
  uint64_t available = file->m_data_length > skip ? file->m_data_length - skip : 0;
  uint64_t count = available;
  if (params->limit >= 0 && (uint64_t)params->limit < count)
    count = (uint64_t)params->limit;
  // With no bytes, only the if_empty tokens are emitted, if there are any, and the result is 2.
  if (!count) {
    uint64_t n = params->if_empty.count;
    if (!n)
      return 2;
    scratch_block *block = get_scratch(reader, n * sizeof(preproc_token));
    preproc_token *tokens = reinterpret_cast<preproc_token *>(block->base);
    copy_param_tokens(&params->if_empty, tokens);
    place_tokens(reader, tokens, n, block);
    return 2;
  }

  // Each byte becomes a number, and every number after the first is preceded by a comma, so the
  // total is prefix + suffix + 2 * count - 1; 3 bytes with no prefix or suffix give 5 tokens.
  // These checks refuse counts too large for that sum.
  const uint64_t most = 0xAAAAAAAAAAAAAAAull;
  uint64_t prefix = params->prefix.count, suffix = params->suffix.count;
  if (count > 0x555555555555555ull || prefix > most || suffix > most ||
      prefix + suffix + 2 * count - 1 > most) {
    too_large(reader, file, params);
    return 0;
  }
  uint64_t total = prefix + suffix + 2 * count - 1;
  const unsigned char *bytes = file->m_buffer + skip;
  // The spelling sizes are summed because one scratch block holds all the tokens followed by their
  // texts.
  uint64_t spelling = 0;
  for (uint64_t i = 0; i < count; i++)
    spelling += spelling_size(bytes[i]);
  // A context counts its tokens in 32 bits.
  if (total > UINT32_MAX || total > (SIZE_MAX - spelling) / sizeof(preproc_token)) {
    too_large(reader, file, params);
    return 0;
  }

  scratch_block *block = get_scratch(reader, total * sizeof(preproc_token) + spelling);
  preproc_token *tokens = reinterpret_cast<preproc_token *>(block->base);
  unsigned char *text = block->base + total * sizeof(preproc_token);
  preproc_token *out = copy_param_tokens(&params->prefix, tokens);
  // Commas and numbers share the directive's location and are never expanded; the first number
  // gets a space before it.
  for (uint64_t i = 0; i < count; i++) {
    if (i) {
      *out = {};
      out->type = CPP_COMMA;
      out->flags = TF_NEVER_EXPAND;
      out->src_loc = params->location;
      out++;
    }
    *out = {};
    out->type = CPP_NUMBER;
    out->flags = TF_NEVER_EXPAND | (i == 0 ? TF_SPACE_BEFORE : 0);
    out->src_loc = params->location;
    // Each text is written with its NUL into the block's text area, which spelling_size sized
    // exactly.
    int len = snprintf(reinterpret_cast<char *>(text), 4, "%u", (unsigned)bytes[i]);
    out->val.str.text = text;
    out->val.str.len = (uint32_t)len;
    text += len + 1;
    out++;
  }
  // The suffix's first token is given a space before it, separating it from the last number.
  preproc_token *suffix_start = out;
  out = copy_param_tokens(&params->suffix, out);
  if (suffix)
    suffix_start->flags |= TF_SPACE_BEFORE;
  place_tokens(reader, tokens, total, block);
  return 1;
}
