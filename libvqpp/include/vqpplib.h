// The preprocessor library's public face: the languages it reads, the
// options record a client adjusts before it settles a reader, the client's
// hooks, and the reader's life cycle. The option code of the drivers mirrors
// warning options into preproc_options and reads them back.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <cstdio>

struct preproc_reader;
struct line_map_set;
struct symtab;
struct symtab_entry;
struct ident_node;
struct ordinary_map;
struct search_dir;
struct preproc_token;
struct macro_def;
class rich_location;
typedef uint32_t location_t;

enum preproc_lang : uint32_t {
  LANG_XELC89,
  LANG_XELC99,
  LANG_XELC11,
  LANG_XELC17,
  LANG_XELC23,
  LANG_XELC2Y,
  LANG_STDC89,
  LANG_STDC94,
  LANG_STDC99,
  LANG_STDC11,
  LANG_STDC17,
  LANG_STDC23,
  LANG_STDC2Y,
  LANG_XELCXX98,
  LANG_CXX98,
  LANG_XELCXX11,
  LANG_CXX11,
  LANG_XELCXX14,
  LANG_CXX14,
  LANG_XELCXX17,
  LANG_CXX17,
  LANG_XELCXX20,
  LANG_CXX20,
  LANG_XELCXX23,
  LANG_CXX23,
  LANG_XELCXX26,
  LANG_CXX26,
  LANG_ASM,
};
constexpr int PREPROC_LANG_COUNT = LANG_ASM + 1;

struct preproc_options {
  preproc_lang lang;
  uint8_t cplusplus;
  uint8_t objc;
  uint8_t drop_comments;
  uint8_t drop_comments_in_macros;
  uint8_t trigraphs;
  uint8_t digraphs;
  uint8_t ext_numbers;
  uint8_t u_literals;
  uint8_t u8_char_literals;
  uint8_t raw_literals;
  uint8_t print_includes;
  uint8_t warn_deprecated;
  uint8_t warn_comments;
  uint8_t warn_date_time;
  uint8_t warn_missing_include_dirs;
  uint8_t warn_trigraphs;  // 2: settled by cpp_finish_options
  uint8_t warn_multichar;
  uint8_t warn_traditional;
  uint8_t warn_long_long;
  uint8_t warn_endif_labels;
  uint8_t warn_if_sign_change;
  uint8_t warn_variadic_macros;
  uint8_t warn_builtin_redefined;
  uint8_t fallthrough_level;
  uint8_t remap;
  uint8_t dollars_in_identifiers;
  uint8_t ext_identifiers;
  uint8_t warn_dollar_once;
  uint8_t warn_undef;
  uint8_t warn_expansion_to_defined;
  uint8_t warn_unused_macros;
  uint8_t c99;
  uint8_t strict_std;
  uint8_t pedantic;
  uint8_t preprocessed;
  uint8_t debug;
  uint8_t track_macro_expansion;
  uint8_t operator_names;
  uint8_t warn_operator_names;
  uint8_t traditional;
  uint8_t user_defined_literals;
  uint8_t warn_literal_suffix;
  uint8_t ext_numeric_literals;
  uint8_t c11_ident_ranges;
  uint8_t xid_ident_ranges;
  uint8_t base2_literals;
  uint8_t digit_separators;
  uint8_t decimal_float_literals;
  uint8_t va_opt;
  uint8_t scope_token;
  uint8_t elifdef;
  uint8_t warning_directive;
  uint8_t module_control_lines;
  uint8_t size_literal_suffixes;
  uint8_t delimited_escapes;
  uint8_t if_true_false;
  uint8_t embed;
  const char *exec_charset;
  const char *wide_exec_charset;
  const char *input_charset;
  int warn_normalized;
  bool warn_invalid_pch;
  bool pch_deps;
  int8_t warn_c90_c99_compat;  // above 0: warn
  int8_t warn_c11_c23_compat;  // above 0: warn
  bool warn_cxx11_compat;
  bool warn_cxx20_compat;
  uint8_t warn_bidi;          // 1 unpaired, 2 any, 4 also as UCNs
  uint8_t warn_invalid_utf8;  // 1 warn, 2 pedantic error
  bool warn_unicode;
  bool input_charset_explicit;
  uint32_t deps_mode;     // 0 none, 1 user headers, 2 all headers
  uint32_t fdeps_format;  // 0 none, 1 JSON
  bool deps_missing_generated;
  bool deps_phony_rules;
  bool deps_module_rules;
  bool deps_skip_main_file;
  bool deps_need_output;
  size_t precision;
  size_t char_precision;
  size_t int_precision;
  size_t wchar_precision;
  bool char_unsigned;
  bool wchar_unsigned;
  bool char8_unsigned;
  bool wide_big_endian;
  uint8_t system_headers_stdc_zero;
  bool directives_only;
  bool canonical_system_headers;
  uint32_t max_include_depth;
  uint8_t main_file_lookup;  // 0 as given, 1 header, 2 quote chain, 3 bracket chain
  // Mirrors -Wc++-compat for clients; the library itself does not read it.
  uint8_t warn_cxx_compat;
};

// The levels of a report handed to the client.
enum preproc_diag_level : int {
  LVL_WARNING = 0,
  LVL_SYSTEM_HEADER_WARNING = 1,  // reported inside system headers too
  LVL_PEDWARN = 2,
  LVL_ERROR = 3,
  LVL_ICE = 4,  // an internal error of the library
  LVL_NOTE = 5,
  LVL_FATAL = 6,
};

// The client's reporting hook: it formats `format` with its printer's
// %-directives, decides whether the report is shown, and says so.
typedef bool (*preproc_report_fn)(preproc_reader *reader, preproc_diag_level level, unsigned reason,
                                  rich_location *richloc, const char *format, va_list *args);

// The client's hooks; any may be null. Their arguments are fixed where the
// library calls them; the order of the slots is part of the interface.
typedef void (*preproc_hook)();
struct preproc_callbacks {
  // A new line of tokens starts with `token`; `parsing_args` while macro
  // arguments are being collected.
  void (*on_line_change)(preproc_reader *reader, const preproc_token *token, bool parsing_args);
  // A new line map (null when none was made) after a change of file or line.
  void (*on_file_change)(preproc_reader *reader, const ordinary_map *map);
  void (*on_dir_change)(preproc_reader *reader, const char *dir);
  // Before an include-like directive enters its file; `comments` is a
  // null-terminated array of the comments after the name, or null.
  void (*on_include)(preproc_reader *reader, location_t loc, const unsigned char *directive,
                     const char *name, int angle_brackets, const preproc_token **comments);
  void (*on_define)(preproc_reader *reader, location_t loc, ident_node *node);
  void (*on_undef)(preproc_reader *reader, location_t loc, ident_node *node);
  // The string token of #ident or #sccs.
  void (*on_ident)(preproc_reader *reader, location_t loc, const preproc_token *text);
  // A #pragma no registry entry knows; its tokens are there to be read.
  void (*on_unknown_pragma)(preproc_reader *reader, location_t loc);
  // Whether the open precompiled-header candidate may be used.
  int (*is_valid_pch)(preproc_reader *reader, const char *path, int fd);
  void (*load_pch)(preproc_reader *reader, const char *pch_path, int fd, const char *path);
  // A path for a header the search did not find, or null; may change `dir`.
  const char *(*on_missing_header)(preproc_reader *reader, const char *name, search_dir **dir);
  // Decides which macro a context-sensitive name stands for, or null.
  ident_node *(*choose_macro)(preproc_reader *reader, const preproc_token *token);
  preproc_report_fn report_fn;
  void (*on_used_define)(preproc_reader *reader, location_t loc, ident_node *node);
  void (*on_used_undef)(preproc_reader *reader, location_t loc, ident_node *node);
  void (*on_before_define)(preproc_reader *reader);
  void (*on_macro_used)(preproc_reader *reader, location_t loc, ident_node *node);
  // The answers of __has_attribute (std_syntax: __has_c_attribute),
  // __has_builtin and __has_feature/__has_extension; they read their operands.
  int (*has_attribute)(preproc_reader *reader, bool std_syntax);
  int (*has_builtin)(preproc_reader *reader);
  int (*has_feature)(preproc_reader *reader, bool feature);
  void (*lazy_macro)(preproc_reader *reader, macro_def *macro, unsigned number);
  macro_def *(*deferred_macro)(preproc_reader *reader, location_t loc, ident_node *node);
  // Seconds since the epoch to use for __DATE__ and __TIME__, or -1.
  time_t (*source_date_epoch)(preproc_reader *reader);
  // A close directive name among `candidates` (null-terminated), or null.
  const char *(*suggest_directive)(preproc_reader *reader, const char *name,
                                   const char *const *candidates);
  void (*on_comment)(preproc_reader *reader, location_t loc, const unsigned char *text, size_t len);
  const char *(*map_file_name)(const char *name);
  // A text that replaces an included file (a header unit), or null.
  char *(*replace_include)(preproc_reader *reader, line_map_set *maps, location_t loc,
                           const char *path);
};

// A reader for `lang`; null tables make the reader create (and own) its own.
preproc_reader *cpp_new_reader(preproc_lang lang, symtab *ident_table, line_map_set *line_maps,
                               symtab *extra_table);
// Sets `lang` and the language's flags; other options keep their values.
void set_preproc_lang(preproc_reader *reader, preproc_lang lang);
void cpp_set_line_table(preproc_reader *reader, line_map_set *line_maps);
preproc_options *cpp_options_of(preproc_reader *reader);
preproc_callbacks *cpp_callbacks_of(preproc_reader *reader);
// Once, after the client has set options and hooks, before the main file.
void cpp_finish_options(preproc_reader *reader);
// Installs the builtin macros and defines the standard ones.
void define_standard_macros(preproc_reader *reader, bool hosted);
void install_builtin_macros(preproc_reader *reader);
// The file name the main file's first line map names, or null.
const char *cpp_open_primary_file(preproc_reader *reader, const char *name, bool inject);
location_t cpp_primary_location(preproc_reader *reader);
void cpp_close_reader(preproc_reader *reader, FILE *make_rules, FILE *json);
void cpp_free_reader(preproc_reader *reader);
