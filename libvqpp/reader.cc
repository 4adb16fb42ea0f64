#include "reader.h"
#include "expr.h"
#include "pragmas.h"

#include "directives-define.h"
#include "directives.h"
#include "directives-files.h"
#include "files.h"
#include "lex.h"
#include "line-map.h"
#include "mkdeps.h"
#include "reader-reports.h"
#include "target-chars.h"
#include "token-kinds.h"
#include "token-stream.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The language table's columns, bit 0 first.
enum : uint32_t {
  // Bit positions must match the indexes of lang_flag_fields, because set_preproc_lang copies bit
  // i into the field at index i; a new column needs an entry at the same place in both.
  F_C99 = 1u << 0,
  F_CPLUSPLUS = 1u << 1,
  F_EXT_NUMBERS = 1u << 2,
  F_EXT_IDENTIFIERS = 1u << 3,
  F_C11_IDENT_RANGES = 1u << 4,
  F_XID_IDENT_RANGES = 1u << 5,
  F_STRICT_STD = 1u << 6,
  F_DIGRAPHS = 1u << 7,
  F_U_LITERALS = 1u << 8,
  F_RAW_LITERALS = 1u << 9,
  F_USER_DEFINED_LITERALS = 1u << 10,
  F_BASE2_LITERALS = 1u << 11,
  F_DIGIT_SEPARATORS = 1u << 12,
  F_TRIGRAPHS = 1u << 13,
  F_U8_CHAR_LITERALS = 1u << 14,
  F_VA_OPT = 1u << 15,
  F_SCOPE_TOKEN = 1u << 16,
  F_DECIMAL_FLOAT_LITERALS = 1u << 17,
  F_SIZE_LITERAL_SUFFIXES = 1u << 18,
  F_ELIFDEF = 1u << 19,
  F_WARNING_DIRECTIVE = 1u << 20,
  F_DELIMITED_ESCAPES = 1u << 21,
  F_IF_TRUE_FALSE = 1u << 22,
  // Bit 23 is the last of 24 columns, matching the 24 entries of lang_flag_fields.
  F_EMBED = 1u << 23,
};

// The option each column sets, in column order.
static uint8_t preproc_options::*const lang_flag_fields[] = {
    &preproc_options::c99,
    &preproc_options::cplusplus,
    &preproc_options::ext_numbers,
    &preproc_options::ext_identifiers,
    &preproc_options::c11_ident_ranges,
    &preproc_options::xid_ident_ranges,
    &preproc_options::strict_std,
    &preproc_options::digraphs,
    &preproc_options::u_literals,
    &preproc_options::raw_literals,
    &preproc_options::user_defined_literals,
    &preproc_options::base2_literals,
    &preproc_options::digit_separators,
    &preproc_options::trigraphs,
    &preproc_options::u8_char_literals,
    &preproc_options::va_opt,
    &preproc_options::scope_token,
    &preproc_options::decimal_float_literals,
    &preproc_options::size_literal_suffixes,
    &preproc_options::elifdef,
    &preproc_options::warning_directive,
    &preproc_options::delimited_escapes,
    &preproc_options::if_true_false,
    &preproc_options::embed,
};

namespace {

// Rows used by more than one language are named once here, and lang_table refers to them by name.
constexpr uint32_t XELC99 = F_C99 | F_EXT_NUMBERS | F_EXT_IDENTIFIERS | F_DIGRAPHS | F_U_LITERALS |
                            F_RAW_LITERALS | F_VA_OPT | F_SCOPE_TOKEN;
constexpr uint32_t XELC11 = XELC99 | F_C11_IDENT_RANGES;
constexpr uint32_t XELC23 = F_C99 | F_EXT_NUMBERS | F_EXT_IDENTIFIERS | F_C11_IDENT_RANGES |
                            F_XID_IDENT_RANGES | F_DIGRAPHS | F_U_LITERALS | F_RAW_LITERALS |
                            F_BASE2_LITERALS | F_DIGIT_SEPARATORS | F_U8_CHAR_LITERALS | F_VA_OPT |
                            F_SCOPE_TOKEN | F_DECIMAL_FLOAT_LITERALS | F_ELIFDEF |
                            F_WARNING_DIRECTIVE | F_IF_TRUE_FALSE | F_EMBED;
// Unlike XELC11, this strict set has F_STRICT_STD and F_TRIGRAPHS and lacks F_RAW_LITERALS,
// F_VA_OPT and F_SCOPE_TOKEN.
constexpr uint32_t STDC11 = F_C99 | F_EXT_NUMBERS | F_EXT_IDENTIFIERS | F_C11_IDENT_RANGES |
                            F_STRICT_STD | F_DIGRAPHS | F_U_LITERALS | F_TRIGRAPHS;
// Unlike the older strict C sets, this one keeps F_VA_OPT and F_SCOPE_TOKEN and has no
// F_TRIGRAPHS, because XELC23 has none; only raw literals are removed.
constexpr uint32_t STDC23 = (XELC23 | F_STRICT_STD) & ~F_RAW_LITERALS;
constexpr uint32_t XELCXX11 = F_C99 | F_CPLUSPLUS | F_EXT_NUMBERS | F_EXT_IDENTIFIERS |
                              F_C11_IDENT_RANGES | F_XID_IDENT_RANGES | F_DIGRAPHS | F_U_LITERALS |
                              F_RAW_LITERALS | F_USER_DEFINED_LITERALS | F_VA_OPT | F_SCOPE_TOKEN |
                              F_IF_TRUE_FALSE;
// Compared with XELCXX11, this set drops F_EXT_NUMBERS and F_VA_OPT and adds F_STRICT_STD and
// F_TRIGRAPHS.
constexpr uint32_t CXX11 = F_C99 | F_CPLUSPLUS | F_EXT_IDENTIFIERS | F_C11_IDENT_RANGES |
                           F_XID_IDENT_RANGES | F_STRICT_STD | F_DIGRAPHS | F_U_LITERALS |
                           F_RAW_LITERALS | F_USER_DEFINED_LITERALS | F_TRIGRAPHS | F_SCOPE_TOKEN |
                           F_IF_TRUE_FALSE;
constexpr uint32_t XELCXX14 = XELCXX11 | F_BASE2_LITERALS | F_DIGIT_SEPARATORS;
constexpr uint32_t CXX14 = CXX11 | F_BASE2_LITERALS | F_DIGIT_SEPARATORS;
constexpr uint32_t XELCXX17 = XELCXX14 | F_U8_CHAR_LITERALS;
// Differs from CXX14 by dropping F_TRIGRAPHS and adding F_EXT_NUMBERS and F_U8_CHAR_LITERALS.
constexpr uint32_t CXX17 = F_C99 | F_CPLUSPLUS | F_EXT_NUMBERS | F_EXT_IDENTIFIERS |
                           F_C11_IDENT_RANGES | F_XID_IDENT_RANGES | F_STRICT_STD | F_DIGRAPHS |
                           F_U_LITERALS | F_RAW_LITERALS | F_USER_DEFINED_LITERALS |
                           F_BASE2_LITERALS | F_DIGIT_SEPARATORS | F_U8_CHAR_LITERALS |
                           F_SCOPE_TOKEN | F_IF_TRUE_FALSE;
// C++20 is the first strict C++ set with F_VA_OPT; the XEL C++ sets have had it since XELCXX11.
constexpr uint32_t CXX20 = CXX17 | F_VA_OPT;
// Added to both the XEL and the strict C++ sets for the 23 and 26 rows.
constexpr uint32_t CXX23_ADDS =
    F_SIZE_LITERAL_SUFFIXES | F_ELIFDEF | F_WARNING_DIRECTIVE | F_DELIMITED_ESCAPES;

// Indexed by preproc_lang, so rows must follow that enum's order. Languages whose flags are the
// same share a value; for example XELC17 reuses XELC11 and XELCXX20 reuses XELCXX17.
const uint32_t lang_table[PREPROC_LANG_COUNT] = {
    /* XELC89 */ F_EXT_NUMBERS | F_DIGRAPHS | F_VA_OPT | F_SCOPE_TOKEN,
    /* XELC99 */ XELC99,
    /* XELC11 */ XELC11,
    /* XELC17 */ XELC11,
    /* XELC23 */ XELC23,
    /* XELC2Y */ XELC23,
    /* STDC89 */ F_STRICT_STD | F_TRIGRAPHS,
    /* STDC94 */ F_STRICT_STD | F_DIGRAPHS | F_TRIGRAPHS,
    /* STDC99 */ F_C99 | F_EXT_NUMBERS | F_EXT_IDENTIFIERS | F_STRICT_STD | F_DIGRAPHS |
        F_TRIGRAPHS,
    /* STDC11 */ STDC11,
    /* STDC17 */ STDC11,
    /* STDC23 */ STDC23,
    /* STDC2Y */ STDC23,
    /* XELCXX98 */ F_CPLUSPLUS | F_EXT_NUMBERS | F_EXT_IDENTIFIERS | F_XID_IDENT_RANGES |
        F_DIGRAPHS | F_VA_OPT | F_SCOPE_TOKEN | F_IF_TRUE_FALSE,
    /* CXX98 */ F_CPLUSPLUS | F_EXT_IDENTIFIERS | F_XID_IDENT_RANGES | F_STRICT_STD | F_DIGRAPHS |
        F_TRIGRAPHS | F_SCOPE_TOKEN | F_IF_TRUE_FALSE,
    /* XELCXX11 */ XELCXX11,
    /* CXX11 */ CXX11,
    /* XELCXX14 */ XELCXX14,
    /* CXX14 */ CXX14,
    /* XELCXX17 */ XELCXX17,
    /* CXX17 */ CXX17,
    /* XELCXX20 */ XELCXX17,
    /* CXX20 */ CXX20,
    /* XELCXX23 */ XELCXX17 | CXX23_ADDS,
    /* CXX23 */ CXX20 | CXX23_ADDS,
    /* XELCXX26 */ XELCXX17 | CXX23_ADDS,
    /* CXX26 */ CXX20 | CXX23_ADDS,
    /* ASM */ F_EXT_NUMBERS,
};

// warn_if_redefined sets NF_WARN_REDEFINE on the installed node; the first six rows, time, date
// and file names, leave it clear.
struct builtin_row {
  const char *name;
  builtin_kind kind;
  bool warn_if_redefined;
};

// The order matters: the last two rows are left out in traditional mode and
// the last one while __STDC__ is an ordinary macro.
const builtin_row builtin_rows[] = {
    {"__TIMESTAMP__", BUILTIN_TIMESTAMP, false},
    {"__TIME__", BUILTIN_TIME, false},
    {"__DATE__", BUILTIN_DATE, false},
    {"__FILE__", BUILTIN_FILE, false},
    {"__FILE_NAME__", BUILTIN_FILE_NAME, false},
    {"__BASE_FILE__", BUILTIN_BASE_FILE, false},
    {"__LINE__", BUILTIN_LINE, true},
    {"__INCLUDE_LEVEL__", BUILTIN_INCLUDE_LEVEL, true},
    {"__COUNTER__", BUILTIN_COUNTER, true},
    {"__has_attribute", BUILTIN_HAS_ATTRIBUTE, true},
    {"__has_c_attribute", BUILTIN_HAS_C_ATTRIBUTE, true},
    {"__has_cpp_attribute", BUILTIN_HAS_ATTRIBUTE, true},
    {"__has_builtin", BUILTIN_HAS_BUILTIN, true},
    {"__has_include", BUILTIN_HAS_INCLUDE, true},
    {"__has_include_next", BUILTIN_HAS_INCLUDE_NEXT, true},
    {"__has_embed", BUILTIN_HAS_EMBED, true},
    {"__has_feature", BUILTIN_HAS_FEATURE, true},
    {"__has_extension", BUILTIN_HAS_EXTENSION, true},
    {"_Pragma", BUILTIN_PRAGMA, true},
    {"__STDC__", BUILTIN_STDC, true},
};
// The table has 20 rows, and install_builtin_macros installs the first 18, 19 or all 20 of them.
constexpr size_t BUILTIN_ROW_COUNT = sizeof builtin_rows / sizeof builtin_rows[0];

struct named_operator {
  const char *spelling;
  cpp_ttype kind;
};

// mark_named_operators stores each kind in the identifier's directive_index, and
// named_operator_spelling maps a kind back to its spelling.
const named_operator named_operators[] = {
    {"and", CPP_AMP_AMP},  {"and_eq", CPP_AMP_EQ}, {"bitand", CPP_AMP},      {"bitor", CPP_BAR},
    {"compl", CPP_TILDE},  {"not", CPP_NOT},       {"not_eq", CPP_NOT_EQ},   {"or", CPP_BAR_BAR},
    {"or_eq", CPP_BAR_EQ}, {"xor", CPP_CARET},     {"xor_eq", CPP_CARET_EQ},
};

// The C++ value of __cplusplus and the C value of __STDC_VERSION__ by
// language; null where the language defines neither.
struct standard_version {
  preproc_lang lang;
  const char *definition;
};

// Searched in order, and the first entry for a language wins. Languages absent here fall back in
// version_definition: STDC99 gets __STDC_VERSION__ 199901L through its c99 flag, while XELC89 and
// STDC89 get nothing. LANG_ASM's entry defines __ASSEMBLER__ instead.
const standard_version standard_versions[] = {
    {LANG_XELCXX98, "__cplusplus 199711L"},
    {LANG_CXX98, "__cplusplus 199711L"},
    {LANG_XELCXX11, "__cplusplus 201103L"},
    {LANG_CXX11, "__cplusplus 201103L"},
    {LANG_XELCXX14, "__cplusplus 201402L"},
    {LANG_CXX14, "__cplusplus 201402L"},
    {LANG_XELCXX17, "__cplusplus 201703L"},
    {LANG_CXX17, "__cplusplus 201703L"},
    {LANG_XELCXX20, "__cplusplus 202002L"},
    {LANG_CXX20, "__cplusplus 202002L"},
    {LANG_XELCXX23, "__cplusplus 202302L"},
    {LANG_CXX23, "__cplusplus 202302L"},
    {LANG_XELCXX26, "__cplusplus 202400L"},
    {LANG_CXX26, "__cplusplus 202400L"},
    {LANG_ASM, "__ASSEMBLER__ 1"},
    {LANG_STDC94, "__STDC_VERSION__ 199409L"},
    {LANG_XELC23, "__STDC_VERSION__ 202311L"},
    {LANG_STDC23, "__STDC_VERSION__ 202311L"},
    {LANG_XELC2Y, "__STDC_VERSION__ 202500L"},
    {LANG_STDC2Y, "__STDC_VERSION__ 202500L"},
    {LANG_XELC17, "__STDC_VERSION__ 201710L"},
    {LANG_STDC17, "__STDC_VERSION__ 201710L"},
    {LANG_XELC11, "__STDC_VERSION__ 201112L"},
    {LANG_STDC11, "__STDC_VERSION__ 201112L"},
};

}  // namespace

// All 24 flag fields are overwritten from the language's row, so any flag set before this call is
// lost. Example: STDC89's row has bits 6 and 13, so strict_std and trigraphs become 1 and every
// other flag 0.
void set_preproc_lang(preproc_reader *reader, preproc_lang lang)
{
  VQ_ASSERT(lang < PREPROC_LANG_COUNT);
  reader->options.lang = lang;
  uint32_t flags = lang_table[lang];
  for (size_t i = 0; i < sizeof lang_flag_fields / sizeof lang_flag_fields[0]; i++)
    reader->options.*lang_flag_fields[i] = (flags >> i) & 1;
}

// In cpp_new_reader this runs on zeroed memory after set_preproc_lang, so options not named here
// stay zero and the language flags are kept.
static void set_default_options(preproc_options *o)
{
  o->drop_comments = 1;
  o->drop_comments_in_macros = 1;
  o->warn_deprecated = 1;
  // 2 means undecided: cpp_finish_options makes it 1 when trigraphs are off and 0 when they are
  // on.
  o->warn_trigraphs = 2;
  o->warn_multichar = 1;
  o->warn_endif_labels = 1;
  o->warn_variadic_macros = 1;
  o->warn_builtin_redefined = 1;
  o->dollars_in_identifiers = 1;
  o->warn_dollar_once = 1;
  o->track_macro_expansion = 2;
  o->operator_names = 1;
  o->warn_literal_suffix = 1;
  o->ext_numeric_literals = 1;
  o->exec_charset = default_input_charset();
  o->input_charset = default_input_charset();
  o->warn_normalized = 1;
  o->warn_c90_c99_compat = -1;
  o->warn_c11_c23_compat = -1;
  o->warn_bidi = 1;
  o->warn_unicode = true;
  // check_target_sizes caps this at 128 bits.
  o->precision = 64;
  o->char_precision = TARGET_CHARS.char_precision;
  o->int_precision = TARGET_CHARS.int_precision;
  o->wchar_precision = TARGET_CHARS.wchar_precision;
  o->char_unsigned = TARGET_CHARS.char_unsigned;
  o->wchar_unsigned = TARGET_CHARS.wchar_unsigned;
  o->char8_unsigned = TARGET_CHARS.char8_unsigned;
  o->wide_big_endian = true;
  o->canonical_system_headers = true;
  o->max_include_depth = 200;
}

static void free_block(void *block)
{
  free(block);
}

preproc_reader *cpp_new_reader(preproc_lang lang, symtab *ident_table, line_map_set *line_maps,
                               symtab *extra_table)
{
  // The reader is zeroed, so every pointer, count and option not set below starts null or zero.
  preproc_reader *reader = static_cast<preproc_reader *>(calloc_or_die(1, sizeof(preproc_reader)));
  set_preproc_lang(reader, lang);
  set_default_options(&reader->options);
  reader->state.keep_comments = !reader->options.drop_comments;
  reader->line_maps = line_maps;
  reader->date_time_value = -1;
  // This obstack is released in cpp_free_reader.
  obstack_start(&reader->buffer_obstack, 0, 0, alloc_or_die, free_block);
  init_ident_tables(reader, ident_table, extra_table);
  init_token_storage(reader);
  reader->context = &reader->lexer_context;
  reader->avoid_paste_token.type = CPP_PADDING;
  reader->end_arg_token.type = CPP_EOF;
  register_directive_names(reader);
  init_file_tables(reader);
  register_builtin_pragmas(reader);
  return reader;
}

void cpp_set_line_table(preproc_reader *reader, line_map_set *line_maps)
{
  reader->line_maps = line_maps;
}

preproc_options *cpp_options_of(preproc_reader *reader)
{
  return &reader->options;
}

preproc_callbacks *cpp_callbacks_of(preproc_reader *reader)
{
  return &reader->callbacks;
}

location_t cpp_primary_location(preproc_reader *reader)
{
  return reader->main_location;
}

// Checks that the target's sizes are ones the arithmetic can handle.
static void check_target_sizes(preproc_reader *reader)
{
  preproc_options *o = &reader->options;
  // A target asking for 256 bits gets an ICE report and a precision of 128.
  constexpr size_t MAX_PRECISION = 128;
  if (o->precision > MAX_PRECISION) {
    cpp_report(
        reader, LVL_ICE,
        "preprocessor arithmetic has maximum precision of %lu bits; target requires %lu bits",
        (unsigned long)MAX_PRECISION, (unsigned long)o->precision);
    // The reader goes on, and the arithmetic shifts by the precision: keep
    // it within what the arithmetic is made for.
    o->precision = MAX_PRECISION;
  }
  // The checks from here on only report; nothing is changed and reading goes on.
  if (o->precision < o->int_precision)
    cpp_report(reader, LVL_ICE, "CPP arithmetic must be at least as precise as a target int");
  if (o->char_precision < 8)
    cpp_report(reader, LVL_ICE, "target char is less than 8 bits wide");
  if (o->wchar_precision < o->char_precision)
    cpp_report(reader, LVL_ICE, "target wchar_t is narrower than target char");
  if (o->int_precision < o->char_precision)
    cpp_report(reader, LVL_ICE, "target int is narrower than target char");
  constexpr size_t MAX_WCHAR = 32;
  if (o->wchar_precision > MAX_WCHAR)
    cpp_report(reader, LVL_ICE,
               "CPP on this host cannot handle wide character constants over %lu bits, but the "
               "target requires %lu bits",
               (unsigned long)MAX_WCHAR, (unsigned long)o->wchar_precision);
}

// Each name is looked up twice: with its trailing space for the node kept as the token, and
// without it for the node the lexer meets, which is marked NF_MODULE_KEYWORD. "export " gives a
// token node of length 7 and a lexing node "export" of length 6. "__import" has no trailing space,
// so both are the same node. The count 4 must match names.
static void make_module_nodes(preproc_reader *reader)
{
  static const char *const names[] = {"export ", "module ", "import ", "__import"};
  for (int i = 0; i < 4; i++) {
    const char *name = names[i];
    size_t len = strlen(name);
    ident_node *token = ident_lookup(reader, name, len);
    ident_node *lexing = name[len - 1] == ' ' ? ident_lookup(reader, name, len - 1) : token;
    lexing->flags |= NF_MODULE_KEYWORD;
    reader->module_nodes[i] = {lexing, token};
  }
}

// Returns early when neither C++ named operators nor their warning is on, leaving the identifiers
// untouched. Otherwise each of the 11 spellings gets the flags and its operator kind in
// directive_index, with is_directive cleared.
static void mark_named_operators(preproc_reader *reader)
{
  const preproc_options *o = &reader->options;
  unsigned flags = 0;
  if (o->cplusplus && o->operator_names)
    flags |= NF_NAMED_OPERATOR;
  if (o->warn_operator_names)
    flags |= NF_CHECK_USE | NF_WARN_OPERATOR_NAME;
  if (!flags)
    return;
  for (const named_operator &op : named_operators) {
    ident_node *node = ident_lookup(reader, op.spelling, strlen(op.spelling));
    node->flags |= flags;
    node->is_directive = 0;
    node->directive_index = op.kind;
  }
}

// Must run after the client has set its options and before reading, because several settings here
// are derived from others, and check_target_sizes reports through the client's callback.
void cpp_finish_options(preproc_reader *reader)
{
  preproc_options *o = &reader->options;
  check_target_sizes(reader);
  if (o->cplusplus)
    o->warn_traditional = 0;
  // Input already preprocessed gets no_expansion_depth 1 unless directives_only is set, and is
  // never read in traditional mode.
  if (o->preprocessed) {
    if (!o->directives_only)
      reader->state.no_expansion_depth = 1;
    o->traditional = 0;
  }
  // Runs before the traditional check, so traditional mode zeroes warn_trigraphs whatever is
  // chosen here; with trigraphs on, the warning becomes 0.
  if (o->warn_trigraphs == 2)
    o->warn_trigraphs = !o->trigraphs;
  if (o->traditional) {
    o->trigraphs = 0;
    o->warn_trigraphs = 0;
  }
  if (o->module_control_lines)
    make_module_nodes(reader);
  mark_named_operators(reader);
  // The reader was made with the default; the client may have changed it.
  reader->state.keep_comments = !o->drop_comments;
}

// A linear search over the 11 entries that returns null for any kind no named operator has.
const char *named_operator_spelling(int kind)
{
  for (const named_operator &op : named_operators)
    if (op.kind == kind)
      return op.spelling;
  return nullptr;
}

// Flags are only added, never cleared, so a reinstalled node keeps any flags it already had.
static void install_builtin_row(preproc_reader *reader, const builtin_row &row)
{
  ident_node *node = ident_lookup(reader, row.name, strlen(row.name));
  node->type = NODE_BUILTIN_MACRO;
  node->value.builtin = row.kind;
  if (row.warn_if_redefined)
    node->flags |= NF_WARN_REDEFINE;
}

// __has_cpp_attribute belongs here too, since its row uses BUILTIN_HAS_ATTRIBUTE.
static bool has_attribute_family(builtin_kind kind)
{
  return kind == BUILTIN_HAS_ATTRIBUTE || kind == BUILTIN_HAS_C_ATTRIBUTE ||
         kind == BUILTIN_HAS_BUILTIN;
}

// When this is false, define_standard_macros defines __STDC__ as the ordinary macro 1, except in
// traditional mode.
static bool stdc_is_builtin(const preproc_options *o)
{
  return o->system_headers_stdc_zero && !o->strict_std;
}

void install_builtin_macros(preproc_reader *reader)
{
  const preproc_options *o = &reader->options;
  // Traditional mode wins: 18 rows, ending at __has_extension. With a built-in __STDC__ all 20 are
  // installed, otherwise 19, which leaves out __STDC__.
  size_t rows = o->traditional       ? BUILTIN_ROW_COUNT - 2
                : stdc_is_builtin(o) ? BUILTIN_ROW_COUNT
                                     : BUILTIN_ROW_COUNT - 1;
  // Assembly, or a client with no has_attribute callback, gets none of __has_attribute,
  // __has_c_attribute, __has_cpp_attribute or __has_builtin.
  bool skip_attributes = o->lang == LANG_ASM || reader->callbacks.has_attribute == nullptr;
  for (size_t i = 0; i < rows; i++)
    if (!(skip_attributes && has_attribute_family(builtin_rows[i].kind)))
      install_builtin_row(reader, builtin_rows[i]);
}

// Reinstalls the row whose name matches the saved macro, and a name matching no row changes
// nothing. Unlike install_builtin_macros, it does not check traditional mode or the attribute
// rules.
void restore_builtin_macro(preproc_reader *reader, const pushed_macro *saved)
{
  for (const builtin_row &row : builtin_rows)
    if (strcmp(row.name, saved->name) == 0)
      install_builtin_row(reader, row);
}

// A language missing from the table falls back on its flags: C++ gets 199711L, C99 gets 199901L,
// and anything else gets null, which defines nothing.
static const char *version_definition(preproc_lang lang, const preproc_options *o)
{
  for (const standard_version &v : standard_versions)
    if (v.lang == lang)
      return v.definition;
  if (o->cplusplus)
    return "__cplusplus 199711L";
  return o->c99 ? "__STDC_VERSION__ 199901L" : nullptr;
}

// Built-ins are installed first and then the text definitions.
void define_standard_macros(preproc_reader *reader, bool hosted)
{
  const preproc_options *o = &reader->options;
  install_builtin_macros(reader);
  if (!o->traditional && !stdc_is_builtin(o))
    define_builtin_text(reader, "__STDC__ 1");
  if (const char *version = version_definition(o->lang, o))
    define_builtin_text(reader, version);
  // The C++98 rows have no F_U_LITERALS, so excluding them matters only when u_literals has been
  // set some other way.
  if (o->u_literals && o->lang != LANG_XELCXX98 && o->lang != LANG_CXX98) {
    define_builtin_text(reader, "__STDC_UTF_16__ 1");
    define_builtin_text(reader, "__STDC_UTF_32__ 1");
  }
  define_builtin_text(reader, hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");
  define_builtin_text(reader, "__STDC_EMBED_NOT_FOUND__ 0");
  define_builtin_text(reader, "__STDC_EMBED_FOUND__ 1");
  define_builtin_text(reader, "__STDC_EMBED_EMPTY__ 2");
  if (o->objc)
    define_builtin_text(reader, "__OBJC__ 1");
}

// Whether the next line of the buffer starts as the line markers of a
// file's first lines do: "# 0 " or "# 1 ".
static bool starts_with_line_marker(const unsigned char *p)
{
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  // p[0] to p[3] are read, so four bytes must be readable; short-circuiting stops at the first
  // byte that fails.
  return p[0] == '#' && blank(p[1]) && (p[2] == '0' || p[2] == '1') && blank(p[3]);
}

// Whether a line that starts as a marker goes on with a string ending in
// "//". Only such a line is lexed here, so that no tokens are left pushed
// back for whoever reads next (a client may run directives first).
static bool names_a_folder(const unsigned char *p)
{
  // Skips the four bytes starting_with_line_marker accepted, then any blanks before the string.
  p += 4;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '"')
    return false;
  const unsigned char *q = p + 1;
  // The loop ends only at a closing quote. A backslash skips the next byte unless that byte ends
  // the line, so \" does not close the string, and a line end before the quote means no folder.
  for (; *q != '"'; q++) {
    if (*q == '\n' || *q == '\r')
      return false;
    if (*q == '\\' && q[1] != '\n' && q[1] != '\r')
      q++;
  }
  // q - p counts the opening quote and the text, so at least 4 means at least three characters;
  // "a//" gives 4 and is accepted, while "//" gives 3 and is rejected.
  return q - p >= 4 && q[-1] == '/' && q[-2] == '/';
}

// A second marker naming a folder ("DIR//") tells the client the folder the
// file was preprocessed in; any other line is left for the lexer.
static void read_original_directory(preproc_reader *reader)
{
  const unsigned char *line = reader->buffer->next_line_pos;
  if (!starts_with_line_marker(line) || !names_a_folder(line))
    return;
  // The '#' starts the line; the rest is read as a directive's, so that the
  // line's end is not passed.
  const preproc_token *hash = lex_one_token(reader);
  // starts_with_line_marker already saw the '#', so the first token must be the hash.
  VQ_ASSERT_IN(hash->type == CPP_HASH, "read_original_directory");
  reader->state.directive_mode = 1;
  const preproc_token *number = lex_one_token(reader);
  VQ_ASSERT_IN(number->type == CPP_NUMBER, "read_original_directory");
  preproc_token *name = lex_one_token(reader);
  unsigned char *text = const_cast<unsigned char *>(name->val.str.text);
  uint32_t len = name->val.str.len;
  // len counts both quotes, so 5 is the same three-character minimum that names_a_folder uses. The
  // first '/' of "//" is overwritten with a terminator in the token's own text: "/src//" reaches
  // the callback as /src/.
  if (name->type == CPP_STRING && len >= 5 && text[len - 2] == '/' && text[len - 3] == '/') {
    text[len - 2] = 0;
    if (reader->callbacks.on_dir_change)
      reader->callbacks.on_dir_change(reader, reinterpret_cast<const char *>(text + 1));
  } else
    _cpp_backup_tokens(reader, 3);
  reader->state.directive_mode = 0;
}

// Whether the preprocessed main file names its original file in a line
// marker on its first line; the map the marker made then replaces the
// file's first map, so no trace of the preprocessed file's name remains.
static bool read_original_filename(preproc_reader *reader)
{
  const preproc_buffer *buffer = reader->buffer;
  // The marker test reads four bytes, so a buffer of four bytes or fewer never counts as a marker.
  if (buffer->limit - buffer->buf <= 4 || !starts_with_line_marker(buffer->buf))
    return false;
  const preproc_token *hash = lex_one_token(reader);
  VQ_ASSERT_IN(hash->type == CPP_HASH, "read_original_filename");
  // The marker is run as a directive; if that fails, false sends cpp_open_primary_file down its
  // own renaming path.
  if (!process_directive(reader, (hash->flags & TF_SPACE_BEFORE) != 0))
    return false;
  // Runs only after the first marker, so a folder marker is looked for on the second line.
  read_original_directory(reader);
  line_map_set *maps = reader->line_maps;
  map_array<ordinary_map> &all = maps->ordinary_maps;
  // Only when the marker added a rename map after the file's first map: that map takes the first
  // one's slot, start location and reason, one map is dropped, and the highest location goes back
  // to the first map's start.
  if (all.used >= 2 && all.maps[all.used - 1].reason == LC_RENAME) {
    ordinary_map *first = &all.maps[all.used - 2];
    ordinary_map *renamed = first + 1;
    maps->highest_location = maps->highest_line_start = first->start_location;
    renamed->start_location = first->start_location;
    renamed->reason = first->reason;
    *first = *renamed;
    all.used--;
    // The cache may point at the dropped map, so it is reset.
    all.cache = 0;
  }
  return true;
}

// Returns the name of the file in the last line map, which for preprocessed input is the one its
// marker gave, or null when the file is not found, has an error, or cannot be entered.
const char *cpp_open_primary_file(preproc_reader *reader, const char *name, bool inject)
{
  const preproc_options &o = reader->options;
  // The dependency target is added before the lookup, so it is there even when the file is
  // missing.
  if (o.deps_mode)
    deps_add_default_target(cpp_dep_writer_of(reader), name);
  search_dir *dir = &reader->no_search_path;
  // main_file_lookup 2 searches the quote chain and 3 the bracket chain. Preprocessed input and
  // any other value use no search path, and so does an empty chain.
  if (!o.preprocessed && o.main_file_lookup == 2)
    dir = reader->quote_include;
  else if (!o.preprocessed && o.main_file_lookup == 3)
    dir = reader->bracket_include;
  if (!dir)
    dir = &reader->no_search_path;
  file_record *file = lookup_file_record(reader, name, dir, false, LOOKUP_PLAIN, 0);
  if (!file || file->m_err_no)
    return nullptr;
  reader->primary_file = file;
  if (!enter_file(reader, file, inject || o.preprocessed ? INC_PRIMARY_INJECTED : INC_PRIMARY, 0))
    return nullptr;
  if (o.preprocessed && !read_original_filename(reader)) {
    line_map_set *maps = reader->line_maps;
    const ordinary_map *map = LINEMAPS_LAST_ORDINARY_MAP(maps);
    linemap_line_start(maps, 1, 127);
    _cpp_do_file_change(reader, LC_RENAME_VERBATIM, map->file_name, 1, map->system_header);
  }
  const ordinary_map *last = LINEMAPS_LAST_ORDINARY_MAP(reader->line_maps);
  // The start of the last map becomes the location cpp_primary_location returns.
  reader->main_location = last->start_location;
  return last->file_name;
}

// Pops every buffer first. P1689 JSON is written only with fdeps_format 1, a stream and a
// dependency writer, and make rules only when deps_mode is on and a stream is given. The reader
// itself stays allocated.
void cpp_close_reader(preproc_reader *reader, FILE *make_rules, FILE *json)
{
  while (reader->buffer)
    cpp_pop_text_buffer(reader);
  if (reader->options.fdeps_format == 1 && json && reader->dependency_writer)
    write_p1689_json(reader->dependency_writer, json);
  if (reader->options.deps_mode && make_rules)
    write_make_rules(reader, make_rules, 72);
  if (reader->options.print_includes)
    list_unguarded_headers(reader);
}

// Pops any buffers still open, so this can be called without cpp_close_reader; the reader must not
// be used afterwards.
void cpp_free_reader(preproc_reader *reader)
{
  while (reader->buffer)
    cpp_pop_text_buffer(reader);
  obstack_release(&reader->buffer_obstack, nullptr);
  free(reader->spare_notes);
  free(reader->lex_text);
  free(reader->macro_text_buffer);
  free(reader->trad_out.base);
  if (reader->dependency_writer)
    deps_release(reader->dependency_writer);
  // Contexts still open when reading stopped early end their macros'
  // expansions, so they go before the identifiers.
  free_token_contexts(reader);
  free_token_pool(reader);
  destroy_ident_tables(reader);
  free_file_tables(reader);
  close_charset_converters(reader);
  // Each saved comment owns its text, which is freed before the array.
  for (int i = 0; i < reader->saved_comment_count; i++)
    free(reader->saved_comments[i].text);
  free(reader->saved_comments);
  free_operator_stack(reader);
  free_token_storage(reader);
  // Each pushed macro owns its name and definition text and is freed along with them, top of the
  // stack first.
  while (pushed_macro *p = reader->push_macro_stack) {
    reader->push_macro_stack = p->next;
    free(p->definition_text);
    free(p->name);
    free(p);
  }
  free(reader);
}
