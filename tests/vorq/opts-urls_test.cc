// Documentation URLs: quoted option names and pragmas, the per-language
// suffixes, the Fortran fallback, the generated table's form and the option
// manager.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/diagnostics.h"
#include "vorq-config.h"
#include "vorq/diagnostic.h"
#include "vorq/opts-urls.h"

namespace {

// Common prefix of every expected URL. Suffixes from the table are appended to it.
const std::string base = VORQ_DOC_URL_BASE;

// The URL for TEXT as the driver's urlifier (mask MASK) gives it; "" for none.
std::string url_for_bytes(const char *text, size_t length, uint32_t mask)
{
  // Each call creates and deletes its own urlifier with the given mask. The returned URL is heap
  // allocated and freed once copied.
  vorq_urlifier *urlifier = create_vorq_urlifier(mask);
  char *url = urlifier->url_for_quoted_text(text, length);
  std::string out = url ? url : "";
  free(url);
  delete urlifier;
  return out;
}
std::string url_for(const char *text, uint32_t mask = 0)
{
  return url_for_bytes(text, strlen(text), mask);
}

TEST(OptionUrls, QuotedOptionNames)
{
  struct Case { const char *text; uint32_t mask; const char *suffix; };
  // An argument after the option is ignored ("-fmax-errors=x", "-DNAME=1"), and a "no-" form
  // resolves to the positive option's entry. The mask picks the manual: CL_D leads to the vqd
  // pages.
  const Case cases[] = {
    {"-fpack-struct", 0, "vorq/Code-Gen-Options.html#index-fpack-struct"},
    {"-fno-inline", 0, "vorq/Optimize-Options.html#index-finline"},
    {"-D", 0, "vorq/Preprocessor-Options.html#index-D-1"},
    {"-DNAME=1", 0, "vorq/Preprocessor-Options.html#index-D-1"},
    {"-###", 0, "vorq/Overall-Options.html#index-_0023_0023_0023"},
    {"-fmax-errors=x", 0, "vorq/Warning-Options.html#index-fmax-errors"},
    {"-fmax-errors=5", CL_D, "vqd/Warnings.html#index-fmax-errors"},
    {"-Wno-error=foo", 0, "vorq/Warning-Options.html#index-Werror"},
    {"-Wno-unknown-pragmas", 0, "vorq/Warning-Options.html#index-Wno-unknown-pragmas"},
    {"-Walloc-size-larger-than=1k", 0, "vorq/Warning-Options.html#index-Walloc-size-larger-than_003d"},
    {"-mcpu=native", 0, "vorq/AArch64-Options.html#index-mcpu"},
    {"-mno-strict-align", 0, "vorq/AArch64-Options.html#index-mstrict-align"},
    {"--warn-cpp", 0, "vorq/Warning-Options.html#index-Wcpp"},
    {"-fopenmp", CL_Fortran, "vorqfc/Fortran-Dialect-Options.html#index-fopenmp"},
    // Fortran's own options without an entry: the warning page of its manual.
    {"-Wline-truncation", 0, "vorqfc/Error-and-Warning-Options.html#index-Wline-truncation"},
    {"-Wno-ampersand", 0, "vorqfc/Error-and-Warning-Options.html#index-Wampersand"},
    // Options without a suffix, and texts that name no option.
    {"-fsanitize=address", 0, nullptr},
    {"--help", 0, nullptr},
    {"--param=max-inline-insns-auto=10", 0, nullptr},
    {"-Wall", 0, nullptr},
    {"-fno-such-option", 0, nullptr},
    {"-", 0, nullptr},
    {"unrecognized", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(url_for(c.text, c.mask), c.suffix ? base + c.suffix : "");
  }
  // The quoted text is not NUL-terminated: only LENGTH bytes count.
  EXPECT_EQ(url_for_bytes("-fpack-structure", 13, 0), base + "vorq/Code-Gen-Options.html#index-fpack-struct");
  EXPECT_EQ(url_for_bytes("-fno-inline-functions", 11, 0), base + "vorq/Optimize-Options.html#index-finline");
}

TEST(OptionUrls, SuffixesByLanguage)
{
  // owned marks a suffix built by get_option_url_suffix itself. Here only the Fortran warning-page
  // fallback is built that way, and release_url_suffix is what frees it.
  struct Case { size_t index; uint32_t mask; const char *want; bool owned; };
  const Case cases[] = {
    {OPT_Wcpp, 0, "vorq/Warning-Options.html#index-Wcpp", false},
    {OPT_fbounds_check_, 0, nullptr, false},
    {OPT_fbounds_check_, CL_D, "vqd/Runtime-Options.html#index-fbounds-check", false},
    {OPT_fmax_errors_, 0, "vorq/Warning-Options.html#index-fmax-errors", false},
    {OPT_fmax_errors_, CL_D | CL_C, "vqd/Warnings.html#index-fmax-errors", false},
    {OPT_Werror_, CL_D, "vqd/Warnings.html#index-Werror", false},
    {OPT_Wall, 0, nullptr, false},
    {OPT_Wall, CL_D, "vqd/Warnings.html#index-Wall", false},
    {OPT_H, 0, "vorq/Preprocessor-Options.html#index-H", false},
    {OPT_H, CL_D, "vqd/Code-Generation.html#index-H", false},
    {OPT_v, CL_D, "vqd/Developer-Options.html#index-v", false},
    {OPT_Wanalyzer_double_free, 0, "vorq/Static-Analyzer-Options.html#index-Wanalyzer-double-free", false},
    {OPT_Wabi_tag, 0, "vorq/C_002b_002b-Dialect-Options.html#index-Wabi-tag", false},
    {OPT_mcmodel_, 0, "vorq/AArch64-Options.html#index-mcmodel_003d", false},
    {OPT_frtti, 0, "vorq/C_002b_002b-Dialect-Options.html#index-fno-rtti", false},
    {OPT_fopenmp, 0, "vorq/C-Dialect-Options.html#index-fopenmp", false},
    {OPT_fopenmp, CL_Fortran, "vorqfc/Fortran-Dialect-Options.html#index-fopenmp", false},
    {OPT_ff2c, 0, nullptr, false},
    {OPT_ff2c, CL_Fortran, "vorqfc/Code-Gen-Options.html#index-ff2c", false},
    // The fallback does not depend on the mask.
    {OPT_Wline_truncation, CL_Fortran, "vorqfc/Error-and-Warning-Options.html#index-Wline-truncation", true},
    {OPT_Wline_truncation, CL_C, "vorqfc/Error-and-Warning-Options.html#index-Wline-truncation", true},
    {OPT_fsanitize_, 0, nullptr, false},
    {OPT__help, 0, nullptr, false},
    {OPT_fdump_, 0, nullptr, false},
    {OPTION_COUNT, 0, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index < OPTION_COUNT ? option_table[c.index].text : "past the table");
    url_suffix s = get_option_url_suffix(c.index, c.mask);
    EXPECT_EQ(std::string(s.text ? s.text : ""), std::string(c.want ? c.want : ""));
    EXPECT_EQ(s.owned, c.owned);
    // Called for every result, owned or not, so release_url_suffix must accept suffixes from the
    // table as well.
    release_url_suffix(s);
  }
  // The table has no entry for -Wline-truncation even under CL_Fortran, so its URL above comes
  // only from the fallback.
  EXPECT_EQ(option_url_suffix_by_index(OPT_Wline_truncation, CL_Fortran), nullptr);
  // 2189 + 1 = 2190, that is OPTION_COUNT, one past the last row. It must give null even with
  // every mask bit set.
  EXPECT_EQ(option_url_suffix_by_index(2189 + 1, ~0u), nullptr);
}

// Every suffix of the generated table has the form manual/Page.html#index-
// entry, written in the manuals' encoding, and the rows that must have none
// have none.
TEST(OptionUrls, GeneratedTableForm)
{
  // Letters, digits and '-' as they are; anything else '_' and four
  // lowercase hex digits.
  auto encoded = [](const std::string &text) {
    // Returns false at the first character that is neither a letter, digit or '-' nor an '_' with
    // four lowercase hex digits after it. The i + 4 >= size check makes sure those four characters
    // exist before they are read.
    for (size_t i = 0; i < text.size(); i++) {
      unsigned char c = text[i];
      if (isalnum(c) || c == '-')
        continue;
      if (c != '_' || i + 4 >= text.size())
        return false;
      for (size_t k = i + 1; k <= i + 4; k++)
        if (!strchr("0123456789abcdef", text[k]))
          return false;
      i += 4;
    }
    // An empty page name or entry name is rejected.
    return !text.empty();
  };
  unsigned entries = 0;
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const option_url_row &row = option_url_rows[i];
    const char *manuals[] = {"vorq/", "vqd/", "vorqfc/"};
    const char *suffixes[] = {row.general, row.d, row.fortran};
    if (row.general || row.d || row.fortran)
      entries++;
    // No row has both a D suffix and a Fortran suffix.
    EXPECT_FALSE(row.d && row.fortran) << option_table[i].text;
    for (int m = 0; m < 3; m++) {
      if (!suffixes[m])
        continue;
      SCOPED_TRACE(suffixes[m]);
      std::string s = suffixes[m];
      // rfind with position 0 can only match at the start, so this is a starts-with test for the
      // manual's directory.
      ASSERT_EQ(s.rfind(manuals[m], 0), 0u);
      size_t html = s.find(".html#index-");
      ASSERT_NE(html, std::string::npos);
      size_t page_start = strlen(manuals[m]);
      EXPECT_TRUE(encoded(s.substr(page_start, html - page_start)));
      // 12 is the length of ".html#index-", so this takes the entry name that follows it.
      EXPECT_TRUE(encoded(s.substr(html + 12)));
    }
    // No "--param=" row has a general suffix, matching the empty URL for --param in
    // QuotedOptionNames.
    if (strncmp(option_table[i].text, "--param=", 8) == 0) {
      EXPECT_EQ(row.general, nullptr) << option_table[i].text;
    }
  }
  // 1139 rows have at least one suffix in any manual.
  EXPECT_EQ(entries, 1139u);
}

// Reports of the driver's context: with the urlifier installed and links on,
// a quoted option name is wrapped in a link in the format VORQ_URLS asks for.
TEST(OptionUrls, ReportsLinkQuotedOptions)
{
  // open_end and close_end end the OSC 8 hyperlink escape. VORQ_URLS=st asks for ST (ESC
  // backslash), and with neither variable set BEL is used.
  struct Case { const char *env; const char *open_end; const char *close_end; };
  const Case cases[] = {
    {"st", "\033\\", "\033\\"},
    {nullptr, "\a", "\a"},
  };
  const std::string url = base + "vorq/Warning-Options.html#index-fmax-errors";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env ? c.env : "no URL variables");
    // TERM_URLS is cleared so only VORQ_URLS decides the link format.
    unsetenv("TERM_URLS");
    if (c.env)
      setenv("VORQ_URLS", c.env, 1);
    else
      unsetenv("VORQ_URLS");
    // Diagnostics are started again in each case so the URL settings are read under that case's
    // environment. The urlifier is installed before init_diagnostic_urls turns links on.
    start_test_diagnostics("vorqxx");
    install_urlifier(active_diag_context, create_vorq_urlifier(0));
    init_diagnostic_urls(active_diag_context, COLOUR_ALWAYS);
    testing::internal::CaptureStderr();
    error_at(0, "argument to %qs should be a non-negative integer", "-fmax-errors=");
    // Neither quoted text gets a link: -fsanitize=address has no suffix, and "unrecognized" names
    // no option.
    warning_at(0, 0, "%<-fsanitize=address%> and %qs", "unrecognized");
    fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vorqxx: error: argument to '\033]8;;" + url + c.open_end + "-fmax-errors=\033]8;;"
                + c.close_end + "' should be a non-negative integer\n"
                "vorqxx: warning: '-fsanitize=address' and 'unrecognized'\n");
  }
  // Clears the variable and starts diagnostics again so later tests don't inherit links.
  unsetenv("VORQ_URLS");
  start_test_diagnostics("vorqxx");
}

struct pragma_case { const char *text; const char *suffix; };
const pragma_case pragma_rows[] = {
  {"#pragma VORQ diagnostic", "vorq/Diagnostic-Pragmas.html"},
  {"#pragma VORQ diagnostic ignored_attributes", "vorq/Diagnostic-Pragmas.html"},
  {"#pragma VORQ ivdep", "vorq/Loop-Specific-Pragmas.html#index-pragma-VORQ-ivdep"},
  {"#pragma VORQ novector", "vorq/Loop-Specific-Pragmas.html#index-pragma-VORQ-novector"},
  {"#pragma VORQ optimize", "vorq/Function-Specific-Option-Pragmas.html#index-pragma-VORQ-optimize"},
  {"#pragma VORQ pop_options", "vorq/Push_002fPop-Macro-Pragmas.html"},
  {"#pragma VORQ push_options", "vorq/Push_002fPop-Macro-Pragmas.html"},
  {"#pragma VORQ reset_options",
   "vorq/Function-Specific-Option-Pragmas.html#index-pragma-VORQ-reset_005foptions"},
  {"#pragma VORQ target", "vorq/Function-Specific-Option-Pragmas.html#index-pragma-VORQ-target"},
  {"#pragma VORQ unroll", "vorq/Loop-Specific-Pragmas.html#index-pragma-VORQ-unroll-n"},
  {"#pragma VORQ visibility", "vorq/Visibility-Pragmas.html"},
  {"#pragma VORQ visibility pop", "vorq/Visibility-Pragmas.html"},
  {"#pragma message", "vorq/Diagnostic-Pragmas.html"},
  {"#pragma pack", "vorq/Structure-Layout-Pragmas.html"},
  {"#pragma redefine_extname", "vorq/Symbol-Renaming-Pragmas.html"},
  {"#pragma scalar_storage_order", "vorq/Structure-Layout-Pragmas.html"},
  {"#pragma weak", "vorq/Weak-Pragmas.html"},
};

TEST(PragmaUrls, EveryRowFindsItsOwnSuffix)
{
  for (const pragma_case &c : pragma_rows) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(url_for(c.text), base + c.suffix);
    const char *found = pragma_url_suffix(c.text, strlen(c.text));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, c.suffix);
  }
}

// Texts sorting before the first row end the search below index 0, texts
// after the last one past the end; prefixes and extensions of a row are no
// match.
TEST(PragmaUrls, OnlyWholeRowsMatch)
{
  const char *misses[] = {
    "#pragma mess", "", ")", "#pragma", "!", "#", "#pragma VORQ", "#pragma VORQ diagnostic ",
    "#pragma VORQ visibility po", "#pragma VORQ visibility popx", "#pragma weaker", "~",
    "#pragma zzz", "#pragma VORQ diagnostic ignored",
  };
  for (const char *text : misses) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pragma_url_suffix(text, strlen(text)), nullptr);
    EXPECT_EQ(url_for(text), "");
  }
  // Only the given length is compared.
  EXPECT_STREQ(pragma_url_suffix("#pragma weak foo", 12), "vorq/Weak-Pragmas.html");
}

class OptionManager : public ::testing::Test {
protected:
  static void SetUpTestSuite() { setup_option_obstack(); }
  void SetUp() override
  {
    // Each test gets a fresh diagnostic context and fresh settings, because the managers below
    // hold references to both.
    start_test_diagnostics("vorqxx");
    init_options_struct(&m_settings, nullptr);
  }
  option_settings m_settings;
};

TEST_F(OptionManager, DisplayNames)
{
  vorq_option_manager manager(CL_C, *active_diag_context, &m_settings);
  struct Case { int id; int requested, kind; bool werror_all; const char *want; };
  // As the cases show: for an option id, a warning that becomes an error is named -Werror=unused,
  // and otherwise the plain name is used. For id 0 the name is -Werror only when werror_all is set
  // and the requested and actual kinds differ, and null otherwise.
  const Case cases[] = {
    {OPT_Wunused, kind_warning, kind_error, false, "-Werror=unused"},
    {OPT_Wunused, kind_pedwarn, kind_error, false, "-Werror=unused"},
    {OPT_Wunused, kind_warning, kind_warning, true, "-Wunused"},
    {OPT_Wunused, kind_error, kind_error, false, "-Wunused"},
    {0, kind_warning, kind_error, true, "-Werror"},
    {0, kind_error, kind_warning, true, "-Werror"},
    {0, kind_error, kind_error, true, nullptr},
    {0, kind_warning, kind_error, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.requested) + " " + std::to_string(c.kind));
    // m_werror_all is changed on the shared context and set back to false after the loop.
    active_diag_context->m_werror_all = c.werror_all;
    char *name = manager.option_display_name(c.id, c.requested, c.kind);
    EXPECT_EQ(std::string(name ? name : "(null)"), std::string(c.want ? c.want : "(null)"));
    free(name);
  }
  active_diag_context->m_werror_all = false;
}

TEST_F(OptionManager, UrlsAndStates)
{
  // The CL_Fortran mask sends -fopenmp to the Fortran manual, while -Wcpp still comes from the
  // general one.
  vorq_option_manager manager(CL_Fortran, *active_diag_context, &m_settings);
  struct Case { int id; const char *want; };
  const Case cases[] = {
    {0, nullptr},
    {OPT_Wcpp, "vorq/Warning-Options.html#index-Wcpp"},
    {OPT_fopenmp, "vorqfc/Fortran-Dialect-Options.html#index-fopenmp"},
    {OPT_Wline_truncation, "vorqfc/Error-and-Warning-Options.html#index-Wline-truncation"},
    {OPT_fsanitize_, nullptr},
  };
  for (const Case &c : cases) {
    char *url = manager.option_doc_url(c.id);
    EXPECT_EQ(std::string(url ? url : ""), c.want ? base + c.want : "") << c.id;
    free(url);
  }
  *static_cast<int *>(option_value_address(OPT_fexceptions, &m_settings)) = 0;
  EXPECT_FALSE(manager.option_on_p(OPT_fexceptions));
  *static_cast<int *>(option_value_address(OPT_fexceptions, &m_settings)) = 1;
  EXPECT_TRUE(manager.option_on_p(OPT_fexceptions));
  // The manager reached through its interface, as the context holds it.
  diag_option_manager *plain = new vorq_option_manager(0, *active_diag_context, &m_settings);
  char *url = plain->option_doc_url(OPT_fpack_struct);
  EXPECT_EQ(std::string(url), base + "vorq/Code-Gen-Options.html#index-fpack-struct");
  free(url);
  delete plain;
}

}  // namespace
