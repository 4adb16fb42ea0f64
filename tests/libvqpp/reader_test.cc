/*
 * Checks how a new reader sets itself up for each language and what cpp_finish_options and
 * define_standard_macros then do to it. The checks cover the language flag table, the standard
 * macros, defaults, how finishing settles trigraph, traditional and preprocessed settings, the
 * target precision checks, named operators and module nodes, and which builtin macros each mode
 * installs. Helpers turn reader state into strings compared with expected text: flags_of for the
 * option flags, definitions for user macros and builtins_of for builtin nodes. Each case uses a
 * fresh reader from make, since finishing and macro definition change reader state.
 */
#include "reader.h"

#include "directives-define.h"
#include "macro-def.h"
#include "reader-fixture.h"
#include "token-kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Reader = reader_test;

// A flag's printed name paired with a pointer to its member, so one table drives both reading and
// printing.
struct flag_field {
  const char *name;
  uint8_t preproc_options::*field;
};

// Stringizes the member name and takes its address from the same token, so the name and the member
// cannot differ.
#define FLAG(f)                                                                                    \
  {                                                                                                \
#f, &preproc_options::f                                                                        \
  }
// The order here is the order flags_of prints, and so the order of every expected flag string
// below; a flag left out here is never checked.
const flag_field language_flags[] = {
    FLAG(c99),
    FLAG(cplusplus),
    FLAG(ext_numbers),
    FLAG(ext_identifiers),
    FLAG(c11_ident_ranges),
    FLAG(xid_ident_ranges),
    FLAG(strict_std),
    FLAG(digraphs),
    FLAG(u_literals),
    FLAG(raw_literals),
    FLAG(user_defined_literals),
    FLAG(base2_literals),
    FLAG(digit_separators),
    FLAG(trigraphs),
    FLAG(u8_char_literals),
    FLAG(va_opt),
    FLAG(scope_token),
    FLAG(decimal_float_literals),
    FLAG(size_literal_suffixes),
    FLAG(elifdef),
    FLAG(warning_directive),
    FLAG(delimited_escapes),
    FLAG(if_true_false),
    FLAG(embed),
};
#undef FLAG

// The flags set, in the order of `language_flags`, blank-separated.
std::string flags_of(const preproc_options &o)
{
  std::string set;
  // For example, a reader with only c99 and digraphs set gives "c99 digraphs".
  for (const flag_field &f : language_flags)
    if (o.*f.field)
      set += std::string(set.empty() ? "" : " ") + f.name;
  return set;
}

int collect_definition(preproc_reader *reader, ident_node *node, void *data)
{
  // Only user macros are kept, so builtin nodes are skipped; returning 1 keeps the walk going, as
  // the several definitions expected per case show.
  if (node->type == NODE_USER_MACRO)
    static_cast<std::vector<std::string> *>(data)->push_back(
        reinterpret_cast<const char *>(cpp_macro_definition(reader, node)));
  return 1;
}

// The user macros, sorted, one a line.
std::string definitions(preproc_reader *reader)
{
  std::vector<std::string> all;
  cpp_for_each_ident(reader, collect_definition, &all);
  // Sorted so the text does not depend on the order in which cpp_for_each_ident visits names.
  std::sort(all.begin(), all.end());
  std::string text;
  for (const std::string &d : all)
    text += d + "\n";
  return text;
}

// Expected flag sets, written in language_flags order and shared by languages that differ only in
// their version macro.
const char *const C99 =
    "c99 ext_numbers ext_identifiers digraphs u_literals raw_literals va_opt scope_token";
const char *const C11 = "c99 ext_numbers ext_identifiers c11_ident_ranges digraphs u_literals "
                        "raw_literals va_opt scope_token";
const char *const C23 =
    "c99 ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges digraphs u_literals "
    "raw_literals base2_literals digit_separators u8_char_literals va_opt scope_token "
    "decimal_float_literals elifdef warning_directive if_true_false embed";
// Unlike C11, strict C11 sets strict_std and trigraphs and drops raw_literals, va_opt and
// scope_token; strict C23 also drops raw_literals but sets no trigraphs.
const char *const STDC11 =
    "c99 ext_numbers ext_identifiers c11_ident_ranges strict_std digraphs u_literals trigraphs";
const char *const STDC23 =
    "c99 ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges strict_std digraphs "
    "u_literals base2_literals digit_separators u8_char_literals va_opt scope_token "
    "decimal_float_literals elifdef warning_directive if_true_false embed";
const char *const XCXX11 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges digraphs "
    "u_literals raw_literals user_defined_literals va_opt scope_token if_true_false";
// Strict C++11 and C++14 lack ext_numbers and va_opt and set trigraphs. From strict C++17,
// ext_numbers is set and trigraphs are not, and strict C++20 adds va_opt.
const char *const CXX11 =
    "c99 cplusplus ext_identifiers c11_ident_ranges xid_ident_ranges strict_std digraphs "
    "u_literals raw_literals user_defined_literals trigraphs scope_token if_true_false";
const char *const XCXX14 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges digraphs "
    "u_literals raw_literals user_defined_literals base2_literals digit_separators va_opt "
    "scope_token if_true_false";
const char *const CXX14 =
    "c99 cplusplus ext_identifiers c11_ident_ranges xid_ident_ranges strict_std digraphs "
    "u_literals raw_literals user_defined_literals base2_literals digit_separators trigraphs "
    "scope_token if_true_false";
const char *const XCXX17 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges digraphs "
    "u_literals raw_literals user_defined_literals base2_literals digit_separators "
    "u8_char_literals va_opt scope_token if_true_false";
const char *const CXX17 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges strict_std "
    "digraphs u_literals raw_literals user_defined_literals base2_literals digit_separators "
    "u8_char_literals scope_token if_true_false";
const char *const CXX20 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges strict_std "
    "digraphs u_literals raw_literals user_defined_literals base2_literals digit_separators "
    "u8_char_literals va_opt scope_token if_true_false";
const char *const XCXX23 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges digraphs "
    "u_literals raw_literals user_defined_literals base2_literals digit_separators "
    "u8_char_literals va_opt scope_token size_literal_suffixes elifdef warning_directive "
    "delimited_escapes if_true_false";
const char *const CXX23 =
    "c99 cplusplus ext_numbers ext_identifiers c11_ident_ranges xid_ident_ranges strict_std "
    "digraphs u_literals raw_literals user_defined_literals base2_literals digit_separators "
    "u8_char_literals va_opt scope_token size_literal_suffixes elifdef warning_directive "
    "delimited_escapes if_true_false";

TEST_F(Reader, LanguageTableAndStandardMacros)
{
  struct Case {
    preproc_lang lang;
    const char *flags;
    const char *version;
    bool utf;
  };
  // Several languages share a flag set and differ in the version macro alone: LANG_XELC17 uses C11
  // with 201710L, and LANG_XELCXX20 uses XCXX17. LANG_ASM gets only ext_numbers and __ASSEMBLER__
  // 1.
  const Case cases[] = {
      {LANG_XELC89, "ext_numbers digraphs va_opt scope_token", nullptr, false},
      {LANG_XELC99, C99, "__STDC_VERSION__ 199901L", true},
      {LANG_XELC11, C11, "__STDC_VERSION__ 201112L", true},
      {LANG_XELC17, C11, "__STDC_VERSION__ 201710L", true},
      {LANG_XELC23, C23, "__STDC_VERSION__ 202311L", true},
      {LANG_XELC2Y, C23, "__STDC_VERSION__ 202500L", true},
      {LANG_STDC89, "strict_std trigraphs", nullptr, false},
      {LANG_STDC94, "strict_std digraphs trigraphs", "__STDC_VERSION__ 199409L", false},
      {LANG_STDC99, "c99 ext_numbers ext_identifiers strict_std digraphs trigraphs",
       "__STDC_VERSION__ 199901L", false},
      {LANG_STDC11, STDC11, "__STDC_VERSION__ 201112L", true},
      {LANG_STDC17, STDC11, "__STDC_VERSION__ 201710L", true},
      {LANG_STDC23, STDC23, "__STDC_VERSION__ 202311L", true},
      {LANG_STDC2Y, STDC23, "__STDC_VERSION__ 202500L", true},
      {LANG_XELCXX98,
       "cplusplus ext_numbers ext_identifiers xid_ident_ranges digraphs va_opt scope_token "
       "if_true_false",
       "__cplusplus 199711L", false},
      {LANG_CXX98,
       "cplusplus ext_identifiers xid_ident_ranges strict_std digraphs trigraphs scope_token "
       "if_true_false",
       "__cplusplus 199711L", false},
      {LANG_XELCXX11, XCXX11, "__cplusplus 201103L", true},
      {LANG_CXX11, CXX11, "__cplusplus 201103L", true},
      {LANG_XELCXX14, XCXX14, "__cplusplus 201402L", true},
      {LANG_CXX14, CXX14, "__cplusplus 201402L", true},
      {LANG_XELCXX17, XCXX17, "__cplusplus 201703L", true},
      {LANG_CXX17, CXX17, "__cplusplus 201703L", true},
      {LANG_XELCXX20, XCXX17, "__cplusplus 202002L", true},
      {LANG_CXX20, CXX20, "__cplusplus 202002L", true},
      {LANG_XELCXX23, XCXX23, "__cplusplus 202302L", true},
      {LANG_CXX23, CXX23, "__cplusplus 202302L", true},
      {LANG_XELCXX26, XCXX23, "__cplusplus 202400L", true},
      {LANG_CXX26, CXX23, "__cplusplus 202400L", true},
      {LANG_ASM, "ext_numbers", "__ASSEMBLER__ 1", false},
  };
  // Ties the table to the language count, so a language added without a case fails here.
  ASSERT_EQ(sizeof cases / sizeof cases[0], (size_t)PREPROC_LANG_COUNT);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    preproc_reader *r = make(c.lang);
    EXPECT_EQ(r->options.lang, c.lang);
    EXPECT_EQ(flags_of(r->options), c.flags);
    cpp_finish_options(r);
    // With true the hosted macro is 1, as want shows; BuiltinMacrosByModeAndLanguage passes false
    // and gets 0.
    define_standard_macros(r, true);
    // The macros every language defines. The version macro and the two UTF macros are added per
    // case, and the list is then sorted to match definitions().
    std::vector<std::string> want = {"__STDC_EMBED_EMPTY__ 2", "__STDC_EMBED_FOUND__ 1",
                                     "__STDC_EMBED_NOT_FOUND__ 0", "__STDC_HOSTED__ 1",
                                     "__STDC__ 1"};
    if (c.version)
      want.push_back(c.version);
    if (c.utf) {
      want.push_back("__STDC_UTF_16__ 1");
      want.push_back("__STDC_UTF_32__ 1");
    }
    std::sort(want.begin(), want.end());
    std::string want_text;
    for (const std::string &w : want)
      want_text += w + "\n";
    EXPECT_EQ(definitions(r), want_text);
  }
}

TEST_F(Reader, SettingTheLanguageKeepsOtherOptions)
{
  preproc_reader *r = make(LANG_CXX98);
  r->options.pedantic = 1;
  r->options.trigraphs = 0;
  // The language flags are replaced wholesale by C23's, while pedantic, which is not a language
  // flag, survives.
  set_preproc_lang(r, LANG_XELC23);
  EXPECT_EQ(r->options.lang, LANG_XELC23);
  EXPECT_EQ(flags_of(r->options), C23);
  EXPECT_EQ(r->options.pedantic, 1);
}

TEST_F(Reader, Defaults)
{
  preproc_reader *r = make(LANG_XELC17);
  const preproc_options &o = r->options;
  EXPECT_EQ(o.drop_comments, 1);
  EXPECT_EQ(r->state.keep_comments, 0);
  // The value is 2 before finishing; the next test shows cpp_finish_options settling it to 0 or 1.
  EXPECT_EQ(o.warn_trigraphs, 2);
  EXPECT_EQ(o.track_macro_expansion, 2);
  EXPECT_STREQ(o.exec_charset, "UTF-8");
  EXPECT_STREQ(o.input_charset, "UTF-8");
  EXPECT_EQ(o.wide_exec_charset, nullptr);
  EXPECT_EQ(o.warn_c90_c99_compat, -1);
  EXPECT_EQ(o.warn_c11_c23_compat, -1);
  EXPECT_EQ(o.precision, 64u);
  EXPECT_EQ(o.max_include_depth, 200u);
  EXPECT_EQ(r->date_time_value, (time_t)-1);
  // The target's character facts, whatever the host's: plain char is
  // unsigned there, and char, int and wchar_t are 8, 32 and 32 bits.
  EXPECT_TRUE(o.char_unsigned);
  EXPECT_TRUE(o.wchar_unsigned);
  EXPECT_TRUE(o.char8_unsigned);
  EXPECT_EQ(o.char_precision, 8u);
  EXPECT_EQ(o.int_precision, 32u);
  EXPECT_EQ(o.wchar_precision, 32u);
}

TEST_F(Reader, FinishSettlesTrigraphWarnings)
{
  struct Case {
    preproc_lang lang;
    bool traditional;
    int want_trigraphs;
    int want_warn;
  };
  // LANG_XELC99 leaves trigraphs off and warns about them, strict C99 turns them on without
  // warning, and traditional mode turns both off.
  const Case cases[] = {
      {LANG_XELC99, false, 0, 1},
      {LANG_STDC99, false, 1, 0},
      {LANG_STDC99, true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    preproc_reader *r = make(c.lang);
    r->options.traditional = c.traditional;
    cpp_finish_options(r);
    EXPECT_EQ(r->options.trigraphs, c.want_trigraphs);
    EXPECT_EQ(r->options.warn_trigraphs, c.want_warn);
  }
}

TEST_F(Reader, FinishAdjustsForCxxAndPreprocessedInput)
{
  preproc_reader *cxx = make(LANG_CXX17);
  cxx->options.warn_traditional = 1;
  cpp_finish_options(cxx);
  // Finishing a C++ reader clears warn_traditional.
  EXPECT_EQ(cxx->options.warn_traditional, 0);

  struct Case {
    bool directives_only;
    int want_no_expansion;
  };
  for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
    preproc_reader *r = make(LANG_XELC17);
    r->options.preprocessed = 1;
    r->options.traditional = 1;
    r->options.directives_only = c.directives_only;
    cpp_finish_options(r);
    // Preprocessed input clears traditional mode and, unless directives_only is set, sets the
    // no-expansion depth to 1.
    EXPECT_EQ(r->state.no_expansion_depth, c.want_no_expansion);
    EXPECT_EQ(r->options.traditional, 0);
  }
}

TEST_F(Reader, TargetChecksReportInternalErrorsAndGoOn)
{
  struct Case {
    size_t precision, char_p, int_p, wchar_p;
    const char *want;
  };
  // The first case is valid and reports nothing. Each other case gives one message: precision over
  // 128 bits, precision below int, char under 8 bits, wchar_t or int narrower than char, or
  // wchar_t over 32 bits.
  const Case cases[] = {
      {64, 8, 32, 32, ""},
      {200, 8, 32, 32,
       "preprocessor arithmetic has maximum precision of 128 bits; target requires 200 bits\n"},
      {16, 8, 32, 32, "CPP arithmetic must be at least as precise as a target int\n"},
      {64, 7, 32, 32, "target char is less than 8 bits wide\n"},
      {64, 16, 32, 8, "target wchar_t is narrower than target char\n"},
      {64, 16, 8, 32, "target int is narrower than target char\n"},
      {64, 8, 32, 64,
       "CPP on this host cannot handle wide character constants over 32 bits, but the target "
       "requires 64 bits\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // Cleared per case so messages() shows only this reader's reports.
    m_reports.clear();
    preproc_reader *r = make(LANG_XELC17);
    r->options.precision = c.precision;
    r->options.char_precision = c.char_p;
    r->options.int_precision = c.int_p;
    r->options.wchar_precision = c.wchar_p;
    cpp_finish_options(r);
    EXPECT_EQ(messages(), c.want);
    for (const kept_report &k : m_reports) {
      EXPECT_EQ(k.level, LVL_ICE);
      EXPECT_EQ(k.reason, 0u);
      EXPECT_EQ(k.loc, 0u);  // nothing lexed yet
    }
    // The reader goes on, with an arithmetic it can do.
    EXPECT_LE(r->options.precision, 128u);
    // Finishing still settles trigraph warnings after a failed check.
    EXPECT_EQ(r->options.warn_trigraphs, 1);
  }
}

TEST_F(Reader, NamedOperators)
{
  struct Case {
    preproc_lang lang;
    bool names;
    bool warn;
    unsigned want_flags;
  };
  // Named operators appear only in C++. Asking for warnings adds NF_CHECK_USE and
  // NF_WARN_OPERATOR_NAME, even with the names themselves off. In LANG_XELC17 no "and" node is
  // found at all.
  const Case cases[] = {
      {LANG_CXX17, true, false, NF_NAMED_OPERATOR},
      {LANG_CXX17, true, true, NF_NAMED_OPERATOR | NF_CHECK_USE | NF_WARN_OPERATOR_NAME},
      {LANG_CXX17, false, true, NF_CHECK_USE | NF_WARN_OPERATOR_NAME},
      {LANG_XELC17, true, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want_flags);
    preproc_reader *r = make(c.lang);
    r->options.operator_names = c.names;
    r->options.warn_operator_names = c.warn;
    cpp_finish_options(r);
    if (!c.want_flags) {
      EXPECT_EQ(symtab_lookup(r->ident_table, "and", 3, false), nullptr);
      continue;
    }
    ident_node *and_node = ident_lookup(r, "and", 3);
    EXPECT_EQ(and_node->flags, c.want_flags);
    // directive_index holds the operator's token kind, and named_operator_spelling maps that kind
    // back, giving nullptr for an operator with no name.
    EXPECT_EQ(and_node->directive_index, CPP_AMP_AMP);
    EXPECT_EQ(ident_lookup(r, "xor_eq", 6)->directive_index, CPP_CARET_EQ);
  }
  EXPECT_STREQ(named_operator_spelling(CPP_AMP_AMP), "and");
  EXPECT_STREQ(named_operator_spelling(CPP_TILDE), "compl");
  EXPECT_EQ(named_operator_spelling(CPP_PLUS), nullptr);
}

TEST_F(Reader, ModuleNodesOnlyWithModuleControlLines)
{
  preproc_reader *off = make(LANG_CXX20);
  cpp_finish_options(off);
  // Without module_control_lines no module nodes are set up.
  EXPECT_EQ(off->module_nodes[0].token, nullptr);

  preproc_reader *r = make(LANG_CXX20);
  r->options.module_control_lines = 1;
  cpp_finish_options(r);
  const char *const names[] = {"export", "module", "import", "__import"};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(names[i]);
    const module_node_pair &pair = r->module_nodes[i];
    EXPECT_STREQ(node_name(pair.lexing), names[i]);
    EXPECT_TRUE(pair.lexing->flags & NF_MODULE_KEYWORD);
    // The first three keywords get a second node whose name ends in a blank, used for the token;
    // __import uses its lexing node for both.
    if (i < 3) {
      EXPECT_EQ(std::string(node_name(pair.token)), std::string(names[i]) + " ");
    } else {
      EXPECT_EQ(pair.token, pair.lexing);
    }
  }
}

// The names installed as builtin macros, in table order.
std::string builtins_of(preproc_reader *r)
{
  // A fixed list in table order; a name counts only if its node exists and is a builtin macro.
  static const char *const names[] = {"__TIMESTAMP__",   "__TIME__",          "__DATE__",
                                      "__FILE__",        "__FILE_NAME__",     "__BASE_FILE__",
                                      "__LINE__",        "__INCLUDE_LEVEL__", "__COUNTER__",
                                      "__has_attribute", "__has_c_attribute", "__has_cpp_attribute",
                                      "__has_builtin",   "__has_include",     "__has_include_next",
                                      "__has_embed",     "__has_feature",     "__has_extension",
                                      "_Pragma",         "__STDC__"};
  std::string text;
  for (const char *name : names) {
    auto *node =
        reinterpret_cast<ident_node *>(symtab_lookup(r->ident_table, name, strlen(name), false));
    if (node && node->type == NODE_BUILTIN_MACRO)
      text += std::string(text.empty() ? "" : " ") + name;
  }
  return text;
}

// Setting this hook is what enables the attribute builtins in the cases below.
int some_attribute_hook(preproc_reader *, bool)
{
  return 0;
}

TEST_F(Reader, BuiltinMacrosByModeAndLanguage)
{
  const std::string base =
      "__TIMESTAMP__ __TIME__ __DATE__ __FILE__ __FILE_NAME__ __BASE_FILE__ __LINE__ "
      "__INCLUDE_LEVEL__ __COUNTER__";
  const std::string attributes =
      " __has_attribute __has_c_attribute __has_cpp_attribute __has_builtin";
  const std::string rest =
      " __has_include __has_include_next __has_embed __has_feature __has_extension";
  struct Case {
    preproc_lang lang;
    bool traditional, stdc_zero, hook;
    std::string want;
    const char *stdc_macro;
  };
  // The attribute builtins need both the hook and a language other than LANG_ASM.
  // system_headers_stdc_zero makes __STDC__ a builtin in LANG_XELC17 but not in LANG_STDC17.
  // Traditional mode installs neither _Pragma nor any __STDC__.
  const Case cases[] = {
      {LANG_XELC17, false, false, true, base + attributes + rest + " _Pragma", "__STDC__ 1\n"},
      {LANG_XELC17, false, false, false, base + rest + " _Pragma", "__STDC__ 1\n"},
      {LANG_ASM, false, false, true, base + rest + " _Pragma", "__STDC__ 1\n"},
      {LANG_XELC17, false, true, false, base + rest + " _Pragma __STDC__", ""},
      {LANG_STDC17, false, true, false, base + rest + " _Pragma", "__STDC__ 1\n"},
      {LANG_XELC17, true, true, false, base + rest, ""},
      {LANG_XELC17, true, false, false, base + rest, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    preproc_reader *r = make(c.lang);
    r->options.traditional = c.traditional;
    r->options.system_headers_stdc_zero = c.stdc_zero;
    if (c.hook)
      r->callbacks.has_attribute = some_attribute_hook;
    define_standard_macros(r, false);
    EXPECT_EQ(builtins_of(r), c.want);
    std::string defs = definitions(r);
    // A non-empty stdc_macro means the __STDC__ 1 macro must be defined.
    EXPECT_EQ(defs.find("__STDC__ 1\n") != std::string::npos, *c.stdc_macro != '\0') << defs;
    // Passing false to define_standard_macros gives __STDC_HOSTED__ 0 in every case.
    EXPECT_NE(defs.find("__STDC_HOSTED__ 0\n"), std::string::npos) << defs;
  }

  preproc_reader *r = make(LANG_XELC17);
  define_standard_macros(r, true);
  ident_node *line = ident_lookup(r, "__LINE__", 8);
  EXPECT_EQ(line->value.builtin, BUILTIN_LINE);
  // __LINE__ warns on redefinition, while __DATE__ does not.
  EXPECT_TRUE(line->flags & NF_WARN_REDEFINE);
  EXPECT_FALSE(ident_lookup(r, "__DATE__", 8)->flags & NF_WARN_REDEFINE);
}

TEST_F(Reader, ObjectiveCAndRestoredBuiltins)
{
  preproc_reader *r = make(LANG_XELC17);
  r->options.objc = 1;
  r->options.system_headers_stdc_zero = 1;
  define_standard_macros(r, true);
  EXPECT_NE(definitions(r).find("__OBJC__ 1\n"), std::string::npos);

  ident_node *stdc = ident_lookup(r, "__STDC__", 8);
  // Turning the node plain and then restoring it by its whole name brings back builtin __STDC__
  // with its builtin value.
  stdc->type = NODE_PLAIN;
  char name[] = "__STDC__";
  pushed_macro saved = {};
  saved.name = name;
  restore_builtin_macro(r, &saved);
  EXPECT_EQ(stdc->type, (unsigned)NODE_BUILTIN_MACRO);
  EXPECT_EQ(stdc->value.builtin, BUILTIN_STDC);

  // Only a whole name restores.
  ident_node *time = ident_lookup(r, "__TIME__", 8);
  time->type = NODE_PLAIN;
  char prefix[] = "__TIM";
  saved.name = prefix;
  // A prefix of a builtin's name matches nothing, so the node stays plain.
  restore_builtin_macro(r, &saved);
  EXPECT_EQ(time->type, (unsigned)NODE_PLAIN);
}

TEST_F(Reader, SetLineTableAndAccessors)
{
  preproc_reader *r = make(LANG_XELC17);
  EXPECT_EQ(cpp_options_of(r), &r->options);
  EXPECT_EQ(cpp_callbacks_of(r), &r->callbacks);
  test_line_table other;
  // Swapped to a table local to this test, then set back so the reader does not keep pointing at
  // that table after it is destroyed.
  cpp_set_line_table(r, &other.set);
  EXPECT_EQ(r->line_maps, &other.set);
  cpp_set_line_table(r, &m_table.set);
}

}  // namespace
