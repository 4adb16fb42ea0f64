/*
 * Handles the file directives: #include, #import and #include_next, #line, and the "# number" line
 * markers. The include path reads the header operand, either from one string or header-name token
 * or by joining tokens up to '>'. It then checks the nesting depth, tells the on_include callback
 * and enters the file. The line path reads a number and an optional file name and keeps the name
 * in the reader's extra symbol table. It then goes through _cpp_do_file_change, which adds a line
 * map or reuses the last one and tells the on_file_change callback. Every path consumes or checks
 * the rest of the directive before the file or line state changes.
 */
#include "directives-files.h"

#include "directives.h"
#include "files.h"
#include "line-map.h"
#include "literals.h"
#include "macro-expand.h"
#include "reader-reports.h"
#include "reader.h"
#include "spell.h"
#include "symtab.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"
#include "util/filenames.h"

#include <cstdlib>
#include <cstring>

// The next token after macro expansion that is not padding.
static const preproc_token *next_real_token(preproc_reader *reader)
{
  const preproc_token *t = cpp_next_token(reader);
  while (t->type == CPP_PADDING)
    t = cpp_next_token(reader);
  return t;
}

static const char *token_spelling(preproc_reader *reader, const preproc_token *t)
{
  return reinterpret_cast<const char *>(cpp_token_string_dup(reader, t));
}

static bool directive_is(const preproc_reader *reader, unsigned number)
{
  // Compares against the table entry by address, so outside any directive, where the pointer is
  // null, this is false.
  return reader->directive == &directive_table[number];
}

// Header operands.

char *join_angle_header_tokens(preproc_reader *reader)
{
  // Each token reserves two bytes beyond its spelling: one for an optional leading space and one
  // so the final NUL always fits.
  size_t capacity = 1024, len = 0;
  char *text = static_cast<char *>(alloc_or_die(capacity));
  for (;;) {
    const preproc_token *t = cpp_next_token(reader);
    if (t->type == CPP_PADDING)
      continue;
    if (t->type == CPP_GREATER)
      break;
    // A module import line ends in a line end of its own, which stays to
    // end the line.
    if (t->type == CPP_EOF || t->type == CPP_PRAGMA_EOL) {
      cpp_report(reader, LVL_ERROR, "missing terminating > character");
      // The line end is put back so that the line still ends for the code after this.
      if (t->type == CPP_PRAGMA_EOL)
        _cpp_backup_tokens(reader, 1);
      break;
    }
    size_t needed = token_spell_len(t) + 2;
    if (len + needed > capacity) {
      // For example, with capacity 1024, len 1020 and needed 12, the buffer grows to (1024 + 12) *
      // 2 = 2072.
      capacity = (capacity + needed) * 2;
      text = static_cast<char *>(realloc_or_die(text, capacity));
    }
    if (t->flags & TF_SPACE_BEFORE)
      text[len++] = ' ';
    unsigned char *at = reinterpret_cast<unsigned char *>(text + len);
    // write_token_spelling returns the end of what it wrote, so the difference is the bytes added.
    len += (size_t)(write_token_spelling(reader, t, at, true) - at);
  }
  // An operand of just "<>" yields an empty string, which the caller reports. The caller frees the
  // result.
  text[len] = 0;
  return text;
}

char *read_angle_header(preproc_reader *reader)
{
  return join_angle_header_tokens(reader);
}

// The comments after an include's operand, read without expansion; every
// other token is reported.
static const preproc_token **read_trailing_comments(preproc_reader *reader)
{
  size_t capacity = 8, count = 0;
  const preproc_token **comments =
      static_cast<const preproc_token **>(alloc_or_die(capacity * sizeof *comments));
  for (;;) {
    // Lexed raw, without macro expansion, so comments come through as tokens.
    const preproc_token *t = _cpp_lex_token(reader);
    if (t->type == CPP_EOF)
      break;
    if (t->type != CPP_COMMENT) {
      cpp_report(reader, LVL_PEDWARN, "extra tokens at end of #%s directive",
                 reader->directive->name);
      continue;
    }
    // Grows one slot early so the null terminator always has room: 8 slots hold at most 7 comments
    // before doubling.
    if (count + 1 == capacity) {
      capacity *= 2;
      comments = static_cast<const preproc_token **>(
          realloc_or_die(comments, capacity * sizeof *comments));
    }
    comments[count++] = t;
  }
  comments[count] = nullptr;
  return comments;
}

char *parse_header_operand(preproc_reader *reader, int *angle_brackets,
                           const preproc_token ***comments, location_t *location)
{
  const preproc_token *t = next_real_token(reader);
  *location = t->src_loc;
  char *name = nullptr;
  // Raw strings are refused, being told apart by their leading 'R'.
  if ((t->type == CPP_STRING && t->val.str.text[0] != 'R') || t->type == CPP_HEADER_NAME) {
    // Drops the two delimiters: for "a.h" the length 5 becomes 3 and the name is a.h.
    size_t len = t->val.str.len - 2;
    name = static_cast<char *>(alloc_or_die(len + 1));
    memcpy(name, t->val.str.text + 1, len);
    name[len] = 0;
    *angle_brackets = t->type == CPP_HEADER_NAME;
  } else if (t->type == CPP_LESS) {
    name = join_angle_header_tokens(reader);
    *angle_brackets = 1;
  } else {
    bool pragma = directive_is(reader, DIR_PRAGMA);
    const char *dir = pragma              ? "pragma dependency"
                      : reader->directive ? reader->directive->name
                                          : "include";
    cpp_report(reader, LVL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>", dir);
    return nullptr;
  }
  if (directive_is(reader, DIR_PRAGMA) || directive_is(reader, DIR_EMBED))
    return name;
  // When comments are kept and the caller wants them, the trailing comments are gathered;
  // otherwise the line must end here.
  if (comments && !reader->options.drop_comments)
    *comments = read_trailing_comments(reader);
  else
    check_directive_end(reader, true, WR_NONE);
  return name;
}

// #include, #import and #include_next.

void handle_include_kind(preproc_reader *reader, int kind)
{
  // Set before the operand is read, because this lexer state governs how its tokens are read.
  reader->state.keep_comments = !reader->options.drop_comments;
  reader->state.directive_mode = 2;
  int angle_brackets = 0;
  const preproc_token **comments = nullptr;
  location_t location = 0;
  char *name = parse_header_operand(reader, &angle_brackets, &comments, &location);
  if (!name)
    return;
  // Depth is checked against the limit before entering: with a limit of 200, a file at depth 200
  // is refused.
  uint32_t depth = reader->line_maps->include_depth;
  uint32_t limit = reader->options.max_include_depth;
  if (!*name)
    cpp_report_with_line(reader, LVL_ERROR, location, 0, "empty filename in #%s",
                         reader->directive->name);
  else if (depth >= limit)
    cpp_report(reader, LVL_ERROR,
               "#include nested depth %u exceeds maximum of %u (use "
               "-fmax-include-depth=DEPTH to increase the maximum)",
               depth, limit);
  else {
    // The rest of the line is consumed before the callback runs and before the new file's buffer
    // is pushed.
    skip_rest_of_directive(reader);
    if (reader->callbacks.on_include)
      reader->callbacks.on_include(reader, reader->directive_location,
                                   reinterpret_cast<const unsigned char *>(reader->directive->name),
                                   name, angle_brackets, comments);
    enter_include(reader, name, angle_brackets != 0, static_cast<include_kind>(kind), location);
  }
  // Both are released on every path after a successful parse; comments stays null when none were
  // gathered.
  free(name);
  free(comments);
}

void directive_include(preproc_reader *reader)
{
  handle_include_kind(reader, INC_INCLUDE);
}

void directive_import(preproc_reader *reader)
{
  handle_include_kind(reader, INC_IMPORT);
}

void directive_include_next(preproc_reader *reader)
{
  int kind = INC_NEXT;
  // Where the main file was found there is nothing to continue after.
  if (buffer_file(reader->buffer) == reader->primary_file && !reader->options.main_file_lookup) {
    cpp_report(reader, LVL_WARNING, "#include_next in primary source file");
    kind = INC_INCLUDE;
  }
  handle_include_kind(reader, kind);
}

// #line and line markers.

// Line maps borrow their file names and compare them by pointer, so a name
// from a directive is kept once, for as long as the reader's pools.
static const char *keep_file_name(preproc_reader *reader, const preproc_token *t)
{
  cpp_string text = {t->val.str.len, t->val.str.text};
  cpp_string name = {};
  // Read without charset translation; on failure null is returned and the caller keeps the current
  // name.
  if (!interpret_string_untranslated(reader, &text, 1, &name, CPP_STRING))
    return nullptr;
  // The name ends at its first embedded NUL, if it has one.
  size_t len = strnlen(reinterpret_cast<const char *>(name.text), name.len);
  const symtab_entry *kept =
      symtab_lookup(reader->extra_table, reinterpret_cast<const char *>(name.text), len, true);
  free(const_cast<unsigned char *>(name.text));
  return kept->name;
}

// The number operand of #line and of a line marker; false after a report.
static bool read_line_operand(preproc_reader *reader, bool line_directive, uint32_t *value,
                              bool *wrapped)
{
  const preproc_token *t = next_real_token(reader);
  if (t->type == CPP_EOF && line_directive) {
    cpp_report(reader, LVL_ERROR, "unexpected end of file after #line");
    return false;
  }
  // parse_line_number returns true when it meets a character that is not a digit.
  if (t->type != CPP_NUMBER || parse_line_number(t->val.str.text, t->val.str.len, value, wrapped)) {
    cpp_report(reader, LVL_ERROR, "\"%s\" after %s is not a positive integer",
               token_spelling(reader, t), line_directive ? "#line" : "#");
    return false;
  }
  return true;
}

void directive_lineno(preproc_reader *reader)
{
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
  const char *name = map->file_name;
  unsigned level = map->system_header;
  // The largest accepted line is 2147483647 in C99 mode and 32767 otherwise.
  uint32_t largest = reader->options.c99 ? 2147483647 : 32767;

  uint32_t line = 0;
  bool wrapped = false;
  if (!read_line_operand(reader, true, &line, &wrapped))
    return;
  if (line == 0 || line > largest || wrapped) {
    // A plain warning is given for a wrapped value only when the pedantic one was not issued.
    if (!cpp_report_pedwarn(reader, WR_PEDANTIC, "line number out of range") && wrapped)
      cpp_report(reader, LVL_WARNING, "line number out of range");
  }

  const preproc_token *t = next_real_token(reader);
  if (t->type == CPP_STRING) {
    if (const char *kept = keep_file_name(reader, t))
      name = kept;
    // A file name must be the directive's last token.
    check_directive_end(reader, true, WR_NONE);
  } else if (t->type != CPP_EOF) {
    cpp_report(reader, LVL_ERROR, "\"%s\" is not a valid filename", token_spelling(reader, t));
    return;
  }
  skip_rest_of_directive(reader);
  // A rename keeps the current system-header level, since #line cannot change it.
  _cpp_do_file_change(reader, LC_RENAME_VERBATIM, name, line, level);
  maps->line_directive_seen = true;
}

int read_linemarker_flag(preproc_reader *reader, int last)
{
  const preproc_token *t = _cpp_lex_token(reader);
  if (t->type == CPP_NUMBER && t->val.str.len == 1) {
    int flag = t->val.str.text[0] - '0';
    // Flags must rise strictly; 2 may come only first, and 4 only right after 3. For example "1 3
    // 4" is accepted, but in "2 1" the 1 is rejected.
    if (flag >= 1 && flag <= 4 && flag > last && (flag != 4 || last == 3) &&
        (flag != 2 || last == 0))
      return flag;
  }
  if (t->type != CPP_EOF)
    cpp_report(reader, LVL_ERROR, "invalid flag \"%s\" in line directive",
               token_spelling(reader, t));
  // A result of 0 means no more flags; the end of the line gives 0 without a report.
  return 0;
}

void directive_linemarker(preproc_reader *reader)
{
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
  const char *name = map->file_name;
  unsigned level = map->system_header;
  map_reason reason = LC_RENAME_VERBATIM;

  // The number chose this directive; it is read again as its operand.
  _cpp_backup_tokens(reader, 1);
  uint32_t line = 0;
  bool wrapped = false;
  if (!read_line_operand(reader, false, &line, &wrapped))
    return;

  const preproc_token *t = next_real_token(reader);
  if (t->type == CPP_STRING) {
    if (const char *kept = keep_file_name(reader, t))
      name = kept;
    // With a file name the level starts at 0, and only flags 3 and 4 raise it.
    level = 0;
    int flag = read_linemarker_flag(reader, 0);
    if (flag == 1) {
      reason = LC_ENTER;
      record_unread_file(reader, name);
      flag = read_linemarker_flag(reader, flag);
    } else if (flag == 2) {
      reason = LC_LEAVE;
      flag = read_linemarker_flag(reader, flag);
    }
    if (flag == 3) {
      level = 1;
      // Flag 3 followed by flag 4 gives level 2; flag 3 alone gives level 1.
      if (read_linemarker_flag(reader, flag) == 4)
        level = 2;
    }
    reader->buffer->system_header = (uint8_t)level;
    check_directive_end(reader, false, WR_NONE);
  } else if (t->type != CPP_EOF) {
    cpp_report(reader, LVL_ERROR, "\"%s\" is not a valid filename", token_spelling(reader, t));
    return;
  }
  skip_rest_of_directive(reader);

  if (reason == LC_LEAVE) {
    const ordinary_map *from = linemap_includer_map(maps, LINEMAPS_LAST_ORDINARY_MAP(maps));
    // A leave must return to the includer's file: a name that differs, or a missing includer,
    // drops the marker.
    if (!from || (*name && path_cmp(from->file_name, name) != 0)) {
      cpp_report_warning(reader, WR_NONE, "file \"%s\" linemarker ignored due to incorrect nesting",
                         name);
      return;
    }
    if (!*name)
      name = from->file_name;
  }
  // The marker's own line gets no location.
  maps->highest_location--;
  _cpp_do_file_change(reader, reason, name, line, level);
  maps->line_directive_seen = true;
}

void _cpp_do_file_change(preproc_reader *reader, map_reason reason, const char *name, uint32_t line,
                         unsigned system_level)
{
  // Macro expansion maps never come through here.
  VQ_ASSERT(reason != LC_ENTER_MACRO);
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = nullptr;
  // With no ordinary maps yet there is no last map to reuse.
  const ordinary_map *last = maps->ordinary_maps.used ? LINEMAPS_LAST_ORDINARY_MAP(maps) : nullptr;
  // The builtin lines of a preprocessed file, read again, reuse their map.
  if (line == 0 && reason == LC_RENAME_VERBATIM && last && last->first_line == 0 && name &&
      path_cmp(last->file_name, name) == 0 && SOURCE_LINE(last, maps->highest_line_start) == 2) {
    // Reuse rewinds both locations to the start of that map instead of adding a new one.
    maps->highest_location = maps->highest_line_start = last->start_location;
    map = last;
  } else {
    map = linemap_add(maps, reason, system_level, name, line);
    // When linemap_add gives null, no line is started, but the callback is still told, with null.
    if (map)
      linemap_line_start(maps, map->first_line, 127);
  }
  if (reader->callbacks.on_file_change)
    reader->callbacks.on_file_change(reader, map);
}

// Returns true on a bad character and false on success. A digit separator is skipped, so 1'000
// reads as 1000; a trailing ' is not skipped and makes the result true.
bool parse_line_number(const unsigned char *text, size_t length, uint32_t *value, bool *wrapped)
{
  uint32_t v = 0;
  *wrapped = false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '\'' && i + 1 < length)
      c = text[++i];
    if (c < '0' || c > '9')
      return true;
    // Above 429496729 the multiplication by 10 goes past the 32-bit range.
    if (v > 429496729)
      *wrapped = true;
    v *= 10;
    uint32_t before = v;
    v += c - '0';
    // For example "4294967296": after nine digits v is 429496729, times 10 is 4294967290, and
    // adding 6 wraps to 0, so wrapped is set.
    if (v < before)
      *wrapped = true;
  }
  *value = v;
  return false;
}
