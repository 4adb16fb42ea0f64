#include "pp-client-core.h"

#include "../support/sanitizers.h"

#include "directives-define.h"
#include "directives-only.h"
#include "files.h"
#include "line-map.h"
#include "macro-def.h"
#include "macro-expand.h"
#include "mkdeps.h"
#include "reader.h"
#include "rich-location.h"
#include "spell.h"
#include "token-stream.h"
#include "traditional.h"
#include "util/alloc.h"
#include "vorq/input.h"
#include "vorq/pretty-print-format.h"
#include "vorq/pretty-print.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct std_name {
  const char *name;
  preproc_lang lang;
};

const std_name std_names[] = {
    {"c89", LANG_STDC89},       {"c90", LANG_STDC89},       {"iso9899:199409", LANG_STDC94},
    {"c99", LANG_STDC99},       {"c11", LANG_STDC11},       {"c17", LANG_STDC17},
    {"c18", LANG_STDC17},       {"c23", LANG_STDC23},       {"c2y", LANG_STDC2Y},
    {"xel89", LANG_XELC89},     {"xel90", LANG_XELC89},     {"xel99", LANG_XELC99},
    {"xel11", LANG_XELC11},     {"xel17", LANG_XELC17},     {"xel18", LANG_XELC17},
    {"xel23", LANG_XELC23},     {"xel2y", LANG_XELC2Y},     {"c++98", LANG_CXX98},
    {"c++03", LANG_CXX98},      {"xel++98", LANG_XELCXX98}, {"xel++03", LANG_XELCXX98},
    {"c++11", LANG_CXX11},      {"xel++11", LANG_XELCXX11}, {"c++14", LANG_CXX14},
    {"xel++14", LANG_XELCXX14}, {"c++17", LANG_CXX17},      {"xel++17", LANG_XELCXX17},
    {"c++20", LANG_CXX20},      {"xel++20", LANG_XELCXX20}, {"c++23", LANG_CXX23},
    {"xel++23", LANG_XELCXX23}, {"c++26", LANG_CXX26},      {"xel++26", LANG_XELCXX26},
    {"asm", LANG_ASM},
};

time_t source_date_seconds = -1;

time_t fixed_source_date(preproc_reader *)
{
  return source_date_seconds;
}

[[noreturn]] void usage_error(const char *what, const char *arg)
{
  fprintf(stderr, "pp-client: %s '%s'\n", what, arg);
  exit(2);
}

struct client_settings {
  preproc_lang lang = LANG_XELC17;
  std::vector<std::pair<char, std::string>> defines;  // 'D', 'U' or 'A'
  std::vector<std::pair<const char *, bool>> flags;   // option name, value
  const char *input_charset = nullptr;
  const char *exec_charset = nullptr;
  const char *wide_exec_charset = nullptr;
  long precision = 0;
  const char *file = nullptr;
  bool lines = false;
  bool tokens = false;
  bool pass = false;
  std::vector<std::pair<const char *, int>> settings;  // -fset=NAME=N
  bool dump_macros = false;
  bool stats = false;
  // Search folders by chain: 'q' quote, 'I' bracket, 's' system, 'a' after.
  std::vector<std::pair<char, std::string>> search;
  std::vector<std::string> includes;
  bool include_trace = false;
  bool pch = false;
  bool warn_invalid_pch = false;
  // Dependency output.
  uint32_t deps_mode = 0;
  bool deps_with_output = false;
  bool phony_rules = false;
  bool missing_generated = false;
  std::string deps_file;
  std::vector<std::pair<std::string, bool>> targets;  // name, quoted
  std::vector<std::string> vpaths;
  bool p1689 = false;
  std::string p1689_file;
  std::string p1689_target;
  const char *source_date = nullptr;  // --source-date-epoch=N
  uint32_t macro_locations = 0;       // --macro-locations=N, 0 for all
};

bool starts_with(const char *arg, const char *prefix, const char **rest)
{
  size_t n = strlen(prefix);
  if (strncmp(arg, prefix, n) != 0)
    return false;
  *rest = arg + n;
  return true;
}

// Options with a value, joined or in the next argument.
struct valued_option {
  const char *name;
  void (*take)(client_settings &s, const char *value);
};

const valued_option valued_options[] = {
    {"-iquote",
     [](client_settings &s, const char *v) {
       s.search.push_back({'q', v});
     }},
    {"-isystem",
     [](client_settings &s, const char *v) {
       s.search.push_back({'s', v});
     }},
    {"-idirafter",
     [](client_settings &s, const char *v) {
       s.search.push_back({'a', v});
     }},
    {"-include", [](client_settings &s, const char *v) { s.includes.push_back(v); }},
    {"-I",
     [](client_settings &s, const char *v) {
       s.search.push_back({'I', v});
     }},
    {"-MF", [](client_settings &s, const char *v) { s.deps_file = v; }},
    {"-MT",
     [](client_settings &s, const char *v) {
       s.targets.push_back({v, false});
     }},
    {"-MQ",
     [](client_settings &s, const char *v) {
       s.targets.push_back({v, true});
     }},
    {"--vpath=", [](client_settings &s, const char *v) { s.vpaths.push_back(v); }},
    {"-fdeps-file=", [](client_settings &s, const char *v) { s.p1689_file = v; }},
    {"-fdeps-target=", [](client_settings &s, const char *v) { s.p1689_target = v; }},
    {"-fdeps-format=",
     [](client_settings &s, const char *v) {
       if (strcmp(v, "p1689r5"))
         usage_error("unknown dependency format", v);
       s.p1689 = true;
     }},
};

// Options without a value.
struct plain_option {
  const char *name;
  void (*take)(client_settings &s);
};

const plain_option plain_options[] = {
    {"-M", [](client_settings &s) { s.deps_mode = 2; }},
    {"-MM", [](client_settings &s) { s.deps_mode = 1; }},
    {"-MD", [](client_settings &s) { s.deps_mode = 2, s.deps_with_output = true; }},
    {"-MMD", [](client_settings &s) { s.deps_mode = 1, s.deps_with_output = true; }},
    {"-MP", [](client_settings &s) { s.phony_rules = true; }},
    {"-MG", [](client_settings &s) { s.missing_generated = true; }},
    {"-H", [](client_settings &s) { s.include_trace = true; }},
    {"--pch", [](client_settings &s) { s.pch = true; }},
    {"-Winvalid-pch", [](client_settings &s) { s.warn_invalid_pch = true; }},
    {"--pass", [](client_settings &s) { s.pass = true; }},
};

// Takes argv[i] when it is one of the options above.
bool take_table_option(client_settings &s, int argc, char **argv, int &i)
{
  const char *arg = argv[i];
  for (const plain_option &o : plain_options)
    if (!strcmp(arg, o.name)) {
      o.take(s);
      return true;
    }
  for (const valued_option &o : valued_options) {
    size_t n = strlen(o.name);
    if (strncmp(arg, o.name, n) != 0)
      continue;
    const char *value = arg + n;
    if (!*value && o.name[n - 1] != '=') {
      if (++i == argc)
        usage_error("missing argument to", arg);
      value = argv[i];
    }
    o.take(s, value);
    return true;
  }
  return false;
}

client_settings parse(int argc, char **argv)
{
  client_settings s;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    const char *rest;
    if (take_table_option(s, argc, argv, i))
      continue;
    if (starts_with(arg, "-std=", &rest)) {
      auto it = std::find_if(std::begin(std_names), std::end(std_names),
                             [&](const std_name &n) { return strcmp(n.name, rest) == 0; });
      if (it == std::end(std_names))
        usage_error("unknown language", arg);
      s.lang = it->lang;
    } else if (starts_with(arg, "-D", &rest) || starts_with(arg, "-U", &rest) ||
               starts_with(arg, "-A", &rest)) {
      if (!*rest) {
        if (++i == argc)
          usage_error("missing argument to", arg);
        rest = argv[i];
      }
      s.defines.push_back({arg[1], rest});
    } else if (starts_with(arg, "-finput-charset=", &rest))
      s.input_charset = rest;
    else if (starts_with(arg, "-fexec-charset=", &rest))
      s.exec_charset = rest;
    else if (starts_with(arg, "-fwide-exec-charset=", &rest))
      s.wide_exec_charset = rest;
    else if (starts_with(arg, "-fpreprocessor-precision=", &rest))
      s.precision = strtol(rest, nullptr, 10);
    else if (!strcmp(arg, "--lines"))
      s.lines = true;
    else if (!strcmp(arg, "--tokens"))
      s.tokens = true;
    else if (starts_with(arg, "-fset=", &rest)) {
      const char *eq = strchr(rest, '=');
      if (!eq)
        usage_error("missing value in", arg);
      s.settings.push_back({rest, atoi(eq + 1)});
    } else if (!strcmp(arg, "-dM"))
      s.dump_macros = true;
    else if (!strcmp(arg, "--stats"))
      s.stats = true;
    else if (starts_with(arg, "--source-date-epoch=", &rest))
      s.source_date = rest;
    else if (starts_with(arg, "--macro-locations=", &rest))
      s.macro_locations = (uint32_t)strtoul(rest, nullptr, 10);
    else if (!strcmp(arg, "-trigraphs") || !strcmp(arg, "-Wtrigraphs") ||
             !strcmp(arg, "-traditional") || !strcmp(arg, "-fpreprocessed") ||
             !strcmp(arg, "-fdirectives-only") || !strcmp(arg, "-C") || !strcmp(arg, "-pedantic"))
      s.flags.push_back({arg, true});
    else if (arg[0] == '-' && arg[1])
      usage_error("unknown option", arg);
    else if (s.file)
      usage_error("a second input file", arg);
    else
      s.file = arg;
  }
  return s;
}

void apply_flag(preproc_options *o, const char *name)
{
  struct row {
    const char *name;
    uint8_t preproc_options::*field;
  };
  static const row rows[] = {
      {"-trigraphs", &preproc_options::trigraphs},
      {"-Wtrigraphs", &preproc_options::warn_trigraphs},
      {"-traditional", &preproc_options::traditional},
      {"-fpreprocessed", &preproc_options::preprocessed},
      {"-pedantic", &preproc_options::pedantic},
  };
  for (const row &r : rows)
    if (!strcmp(r.name, name)) {
      o->*r.field = 1;
      return;
    }
  if (!strcmp(name, "-fdirectives-only"))
    o->directives_only = true;
  else if (!strcmp(name, "-C"))
    o->drop_comments = 0;
}

// Options without a command-line form of their own, set by name for tests:
// -fset=NAME=N.
void apply_setting(preproc_options *o, const char *setting, int value)
{
  struct row {
    const char *name;
    uint8_t preproc_options::*field;
  };
  static const row rows[] = {
      {"warn_bidi", &preproc_options::warn_bidi},
      {"warn_invalid_utf8", &preproc_options::warn_invalid_utf8},
      {"warn_comments", &preproc_options::warn_comments},
      {"fallthrough_level", &preproc_options::fallthrough_level},
      {"ext_numbers", &preproc_options::ext_numbers},
      {"digit_separators", &preproc_options::digit_separators},
      {"user_defined_literals", &preproc_options::user_defined_literals},
      {"warn_literal_suffix", &preproc_options::warn_literal_suffix},
      {"module_control_lines", &preproc_options::module_control_lines},
      {"scope_token", &preproc_options::scope_token},
      {"dollars_in_identifiers", &preproc_options::dollars_in_identifiers},
      {"warn_endif_labels", &preproc_options::warn_endif_labels},
      {"warn_traditional", &preproc_options::warn_traditional},
      {"warn_builtin_redefined", &preproc_options::warn_builtin_redefined},
      {"elifdef", &preproc_options::elifdef},
  };
  size_t len = strcspn(setting, "=");
  for (const row &r : rows)
    if (strlen(r.name) == len && !strncmp(r.name, setting, len)) {
      o->*r.field = (uint8_t)value;
      return;
    }
  usage_error("unknown setting", setting);
}

// A precompiled header of this client is a file that starts with "valid".
int is_valid_pch(preproc_reader *, const char *, int fd)
{
  char head[5];
  return read(fd, head, sizeof head) == (ssize_t)sizeof head && !memcmp(head, "valid", 5);
}

void load_pch(preproc_reader *, const char *pch_path, int fd, const char *path)
{
  printf("precompiled %s for %s\n", pch_path, path);
  close(fd);
}

void configure(preproc_reader *reader, const client_settings &s, preproc_report_fn report)
{
  cpp_callbacks_of(reader)->report_fn = report;
  preproc_options *o = cpp_options_of(reader);
  for (const auto &flag : s.flags)
    apply_flag(o, flag.first);
  for (const auto &setting : s.settings)
    apply_setting(o, setting.first, setting.second);
  if (s.input_charset) {
    o->input_charset = s.input_charset;
    o->input_charset_explicit = true;
  }
  if (s.exec_charset)
    o->exec_charset = s.exec_charset;
  if (s.wide_exec_charset)
    o->wide_exec_charset = s.wide_exec_charset;
  if (s.precision)
    o->precision = (size_t)s.precision;
  // The target stores wide characters little-endian.
  o->wide_big_endian = false;
  o->print_includes = s.include_trace;
  o->deps_mode = s.deps_mode;
  o->deps_need_output = s.deps_with_output;
  o->deps_phony_rules = s.phony_rules;
  o->deps_missing_generated = s.missing_generated;
  o->fdeps_format = s.p1689;
  o->warn_invalid_pch = s.warn_invalid_pch;
  if (s.source_date) {
    source_date_seconds = (time_t)strtoll(s.source_date, nullptr, 10);
    cpp_callbacks_of(reader)->source_date_epoch = fixed_source_date;
  }
  if (s.pch) {
    cpp_callbacks_of(reader)->is_valid_pch = is_valid_pch;
    cpp_callbacks_of(reader)->load_pch = load_pch;
  }
}

// The search chains: quote folders, then bracket, system and after folders;
// the bracket chain starts at the first folder that is not a quote folder.
struct search_chains {
  std::vector<search_dir *> dirs;

  void install(preproc_reader *reader, const client_settings &s)
  {
    static const char order[] = "qIsa";
    for (const char *kind = order; *kind; kind++)
      for (const auto &d : s.search)
        if (d.first == *kind) {
          search_dir *dir = static_cast<search_dir *>(calloc(1, sizeof(search_dir)));
          dir->name = strdup(d.second.c_str());
          dir->sysp = *kind == 's' || *kind == 'a';
          dir->user_supplied = true;
          if (!dirs.empty())
            dirs.back()->next = dir;
          dirs.push_back(dir);
        }
    size_t quote_count = std::count_if(s.search.begin(), s.search.end(),
                                       [](const auto &d) { return d.first == 'q'; });
    search_dir *bracket = quote_count < dirs.size() ? dirs[quote_count] : nullptr;
    install_search_chains(reader, dirs.empty() ? nullptr : dirs[0], bracket, nullptr, false);
  }
  ~search_chains()
  {
    for (search_dir *d : dirs) {
      for (char **p = d->name_map; p && *p; p++)
        free(*p);
      free(d->name_map);
      free(d->name);
      free(d);
    }
  }
};

// Reads the whole input without printing it, so that every file it
// includes is entered.
void read_all_tokens(preproc_reader *reader, pp_output &out)
{
  while (out.more() && _cpp_lex_token(reader)->type != CPP_EOF) {
  }
}

FILE *open_output(const std::string &name, pp_output &out)
{
  if (name.empty() || name == "-")
    return out.stream;
  FILE *f = fopen(name.c_str(), "w");
  if (!f)
    usage_error("cannot write", name.c_str());
  return f;
}

void set_dependency_targets(preproc_reader *reader, const client_settings &s)
{
  if (!s.deps_mode && !s.p1689)
    return;
  dep_writer *deps = cpp_dep_writer_of(reader);
  if (!deps) {
    // JSON records alone still need a writer.
    reader->dependency_writer = deps_new();
    deps = reader->dependency_writer;
  }
  for (const std::string &v : s.vpaths)
    deps_add_vpath(deps, v.c_str());
  for (const auto &t : s.targets)
    deps_add_target(deps, t.first.c_str(), t.second);
  if (!s.p1689_target.empty())
    deps_add_output(deps, s.p1689_target.c_str(), true);
}

// -D, -U, -A and -A- in command-line order.
void apply_definition(preproc_reader *reader, char option, const char *text)
{
  if (option == 'D')
    cpp_define_text(reader, text);
  else if (option == 'U')
    cpp_undefine_text(reader, text);
  else if (text[0] == '-')
    cpp_unassert_text(reader, text + 1);
  else
    cpp_assert_text(reader, text);
}

const char *const level_names[] = {"warning",        "warning", "pedwarn",    "error",
                                   "internal error", "note",    "fatal error"};

expanded_location expand_start(preproc_reader *reader, location_t loc)
{
  line_map_set *maps = reader->line_maps;
  // A token from a macro's replacement (as in a module line whose name is
  // a macro) has a virtual location: it is shown where it was spelled.
  const ordinary_map *map = nullptr;
  location_t start = linemap_resolve_location(maps, get_start(maps, loc), RESOLVE_SPELLING, &map);
  expanded_location at = {};
  if (map)
    at = linemap_expand_location(maps, map, start);
  return at;
}

// One task of the directives-only pass: text runs with their line ends
// shown as \n, locations as file:line, tokens as --tokens shows them.
void print_pass_item(preproc_reader *reader, pass_item_kind task, void *data, const pass_item *item)
{
  static const char *const names[] = {"PASS_TEXT", "PASS_LOCATION", "PASS_TOKEN"};
  FILE *out = static_cast<pp_output *>(data)->stream;
  fprintf(out, "%s", names[task]);
  if (task == PASS_TEXT) {
    fprintf(out, " %u \"", item->line_count);
    for (size_t i = 0; i < item->length; i++) {
      unsigned char c = item->text[i];
      if (c == '\n')
        fputs("\\n", out);
      else if (c == '\r')
        fputs("\\r", out);
      else if (c == '\\' || c == '"')
        fprintf(out, "\\%c", c);
      else
        fputc(c, out);
    }
    fputs("\"\n", out);
    return;
  }
  expanded_location at = expand_start(reader, item->location);
  if (task == PASS_LOCATION) {
    fprintf(out, " %s:%d\n", at.file ? at.file : "", at.line);
    return;
  }
  fprintf(out, " %s %s:%d:%d ", token_kind_text(item->token->type, 0), at.file ? at.file : "",
          at.line, at.column);
  print_token(item->token, out);
  fputc('\n', out);
}

int collect_definition(preproc_reader *reader, ident_node *node, void *data)
{
  if (node->type == NODE_USER_MACRO)
    static_cast<std::vector<std::string> *>(data)->push_back(
        reinterpret_cast<const char *>(cpp_macro_definition(reader, node)));
  return 1;
}

}  // namespace

std::string format_report(const char *program, preproc_diag_level level, rich_location *richloc,
                          const char *format, va_list *args)
{
  pp_printer pp;
  message_text text(format, args, errno, richloc);
  pp_format(&pp, &text);
  pp_output_formatted_text(&pp);
  expanded_location at = richloc->get_expanded_range(0);
  std::string line;
  if (at.file)
    line = std::string(at.file) + ":" + std::to_string(unsigned(at.line)) + ":" +
           std::to_string(at.column);
  else
    line = program;
  return line + ": " + level_names[level] + ": " + pp_formatted_text(&pp);
}

void print_lines(preproc_reader *reader, pp_output &out)
{
  bool first = true;
  while (out.more() && fetch_next_line(reader)) {
    // The line table follows the physical lines.
    if (!first) {
      line_map_set *maps = reader->line_maps;
      const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
      linemap_line_start(maps, SOURCE_LINE(map, maps->highest_line_start) + 1, 127);
    }
    first = false;
    preproc_buffer *b = reader->buffer;
    const unsigned char *end = b->notes[b->note_count - 1].pos - 1;
    fwrite(b->cur, 1, (size_t)(end - b->cur), out.stream);
    fputc('\n', out.stream);
    b->cur = end;
    _cpp_process_line_notes(reader, false);
    b->flags |= BUF_NEED_NEW_LINE;
  }
}

void print_tokens(preproc_reader *reader, pp_output &out)
{
  while (out.more()) {
    const preproc_token *t = _cpp_lex_token(reader);
    expanded_location at = expand_start(reader, t->src_loc);
    fprintf(out.stream, "%s %#x %s:%d:%d ", token_kind_text(t->type, 0), (unsigned)t->flags,
            at.file ? at.file : "", at.line, at.column);
    print_token(t, out.stream);
    fputc('\n', out.stream);
    if (t->type == CPP_EOF)
      break;
  }
}

// Writes the token as print_token does, a byte at a time into the stream's
// buffer: the client prints from one thread, and a locked stdio call per
// token would cost more than the token's few bytes.
static void put_token(const preproc_token *t, FILE *stream, std::vector<unsigned char> &room)
{
  size_t need = token_spell_len(t) + 2;
  if (room.size() < need)
    room.resize(need);
  const unsigned char *end = write_printed_spelling(t, room.data());
  for (const unsigned char *p = room.data(); p < end; p++)
    putc_unlocked(*p, stream);
}

// A line break before each token that starts a logical line of the source,
// a space where the source had one or where the two tokens would otherwise
// read back as one.
void print_preprocessed(preproc_reader *reader, pp_output &out)
{
  std::vector<unsigned char> room;
  const preproc_token *previous = nullptr;
  const preproc_token *source = nullptr;
  bool line_start = false;
  while (out.more()) {
    const preproc_token *t = cpp_next_token(reader);
    if (t->type == CPP_PADDING) {
      // A macro's expansion begins with padding whose source is its name.
      if (t->val.source && (t->val.source->flags & TF_LINE_START))
        line_start = true;
      if (!source || (!(source->flags & TF_SPACE_BEFORE) && !t->val.source))
        source = t->val.source;
      continue;
    }
    if (t->type == CPP_EOF)
      break;
    // What a directive hands on (#embed's data) starts a line of its own.
    if (((t->flags & TF_LINE_START) && reader->context == &reader->lexer_context) ||
        t == &reader->directive_token)
      line_start = true;
    if (previous && line_start) {
      putc_unlocked('\n', out.stream);
      previous = nullptr;
    }
    line_start = false;
    if (!source)
      source = t;
    if (previous && ((source->flags & TF_SPACE_BEFORE) || would_paste(reader, previous, t)))
      putc_unlocked(' ', out.stream);
    put_token(t, out.stream, room);
    previous = t;
    source = nullptr;
  }
  if (previous)
    fputc('\n', out.stream);
}

void print_traditional(preproc_reader *reader, pp_output &out)
{
  while (out.more() && trad_read_line(reader)) {
    const trad_output &o = reader->trad_out;
    fwrite(o.base, 1, (size_t)(o.cur - o.base), out.stream);
    fputc('\n', out.stream);
  }
}

void print_directives_only_pass(preproc_reader *reader, pp_output &out)
{
  cpp_directive_only_process(reader, &out, print_pass_item);
}

void print_definitions(preproc_reader *reader, pp_output &out)
{
  if (reader->buffer && reader->options.traditional)
    while (out.more() && trad_read_line(reader)) {
    }
  else if (reader->buffer)
    while (out.more() && _cpp_lex_token(reader)->type != CPP_EOF) {
    }
  std::vector<std::string> all;
  cpp_for_each_ident(reader, collect_definition, &all);
  std::sort(all.begin(), all.end());
  for (const std::string &d : all)
    fprintf(out.stream, "#define %s\n", d.c_str());
}

namespace {

// The memory of the client's line table. The table asks for an array of
// macro locations per expansion: hundreds of thousands of small arrays on
// macro-heavy input, each written once and kept as long as the table. They
// are carved from large mappings, which the system may back with large
// pages, rather than taken one by one from the heap. An array the table
// grows (its maps, its ad-hoc entries) moves to the heap when it first
// grows; a block carved from a mapping is preceded by its size.
class line_table_memory {
public:
  void *reallocate(void *block, size_t size)
  {
    if (block && !holds(block))
      return realloc_or_die(block, size);
    void *made = block ? alloc_or_die(size) : carve(size);
    if (block) {
      size_t old = reinterpret_cast<const size_t *>(block)[-1];
      memcpy(made, block, old < size ? old : size);
    }
    return made;
  }

  void free_block(void *block)
  {
    if (!holds(block))
      free(block);
  }

  void release()
  {
    for (const auto &m : m_mappings)
      munmap(m.first, m.second);
    m_mappings.clear();
    m_next = m_end = nullptr;
  }

private:
  static constexpr size_t MAPPING_SIZE = size_t(8) << 20;

  // A new mapping of at least `length` bytes, or null.
  unsigned char *map(size_t length)
  {
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      return nullptr;
    madvise(p, length, MADV_HUGEPAGE);
    m_mappings.push_back({static_cast<unsigned char *>(p), length});
    return static_cast<unsigned char *>(p);
  }

  // A block of `size` bytes after its size. A block of more than a quarter
  // of a mapping gets a mapping of its own, so the shared one keeps its room.
  void *carve(size_t size)
  {
    size_t need = sizeof(size_t) + ((size + 7) & ~size_t(7));
    unsigned char *at;
    if (need > MAPPING_SIZE / 4) {
      at = map((need + MAPPING_SIZE - 1) & ~(MAPPING_SIZE - 1));
    } else {
      if (size_t(m_end - m_next) < need) {
        m_next = map(MAPPING_SIZE);
        m_end = m_next ? m_next + MAPPING_SIZE : nullptr;
      }
      at = m_next;
      if (at)
        m_next += need;
    }
    if (!at)
      return alloc_or_die(size);
    *reinterpret_cast<size_t *>(at) = size;
    return at + sizeof(size_t);
  }

  bool holds(const void *block) const
  {
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (const auto &m : m_mappings)
      if (p >= m.first && p < m.first + m.second)
        return true;
    return false;
  }

  std::vector<std::pair<unsigned char *, size_t>> m_mappings;
  unsigned char *m_next = nullptr;
  unsigned char *m_end = nullptr;
};

// The address sanitizer checks the bounds of each array on the heap only.
#ifdef VORQ_TESTS_UNDER_ADDRESS_SANITIZER
constexpr bool checks_heap_bounds = true;
#else
constexpr bool checks_heap_bounds = false;
#endif

// One table at a time: the line table's allocator is a plain function.
line_table_memory table_memory;

void *reallocate_table_memory(void *block, size_t size)
{
  return table_memory.reallocate(block, size);
}

}  // namespace

void free_line_maps(line_map_set *set)
{
  for (uint32_t i = 0; i < set->macro_maps.used; i++)
    table_memory.free_block(set->macro_maps.maps[i].macro_locations);
  table_memory.free_block(set->macro_maps.maps);
  table_memory.free_block(set->ordinary_maps.maps);
  table_memory.free_block(set->adhoc.entries);
  table_memory.release();
}

int run_client(int argc, char **argv, pp_output &out, preproc_report_fn report)
{
  client_settings settings = parse(argc, argv);
  if ((settings.lines || settings.tokens || settings.pass) && !settings.file)
    usage_error("no input file for", settings.lines ? "--lines" : "--tokens");
  bool deps_only = (settings.deps_mode && !settings.deps_with_output) || settings.p1689;
  bool preprocessed = !settings.lines && !settings.tokens && !settings.pass &&
                      !settings.dump_macros && !settings.stats && !deps_only;
  if (preprocessed && !settings.file)
    usage_error("no input file for", "preprocessed output");
  if (deps_only && !settings.file)
    usage_error("no input file for", "-M");

  line_map_set maps;
  line_map_set_init(&maps, BUILTINS_LOCATION);
  if (!checks_heap_bounds)
    maps.reallocate = reallocate_table_memory;
  // Reports show a location as a compiler's reports do: where its token was
  // spelled, built-in and system-header macros at their use.
  client_expand_location_hook = input_expand_location;
  // Token ranges that end within 31 columns of their start are packed into
  // their locations, as a compiler's own client asks; only longer ones need
  // ad-hoc entries.
  maps.range_bits_default = 5;
  if (settings.macro_locations)
    maps.macro_location_floor = ADHOC_LOC_BIT - settings.macro_locations;
  preproc_reader *reader = cpp_new_reader(settings.lang, nullptr, &maps, nullptr);
  configure(reader, settings, report);
  search_chains chains;
  chains.install(reader, settings);
  cpp_finish_options(reader);
  open_execution_converters(reader);
  set_dependency_targets(reader, settings);
  if (settings.file && !cpp_open_primary_file(reader, settings.file, false))
    return 1;
  // The trace names the files the main file includes.
  maps.print_include_trace = settings.include_trace;
  // Each forced include is read before the ones after it and the file.
  for (size_t i = settings.includes.size(); i-- > 0;)
    include_from_command_line(reader, settings.includes[i].c_str());
  // Preprocessed input had its macros expanded already.
  if (!cpp_options_of(reader)->preprocessed) {
    define_standard_macros(reader, true);
    for (const auto &d : settings.defines)
      apply_definition(reader, d.first, d.second.c_str());
  }

  if (preprocessed && reader->options.traditional)
    print_traditional(reader, out);
  else if (preprocessed)
    print_preprocessed(reader, out);
  if (settings.lines)
    print_lines(reader, out);
  if (settings.tokens)
    print_tokens(reader, out);
  if (settings.pass)
    print_directives_only_pass(reader, out);
  if (settings.dump_macros)
    print_definitions(reader, out);
  if (settings.stats)
    symtab_dump_stats(reader->ident_table);
  if (deps_only && !settings.lines && !settings.tokens)
    read_all_tokens(reader, out);

  FILE *rules = settings.deps_mode ? open_output(settings.deps_file, out) : nullptr;
  FILE *json = settings.p1689 ? open_output(settings.p1689_file, out) : nullptr;
  cpp_close_reader(reader, rules, json);
  for (FILE *f : {rules, json})
    if (f && f != out.stream)
      fclose(f);
  cpp_free_reader(reader);
  free_line_maps(&maps);
  return 0;
}
