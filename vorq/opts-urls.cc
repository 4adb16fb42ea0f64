// Documentation URLs of quoted option names and pragmas.

#include "vorq/opts-urls.h"

#include <cstdlib>
#include <cstring>
#include <cstddef>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq-config.h"

struct pragma_doc_row {
  const char *quoted_text;
  const char *suffix;
};

// Sorted strictly by quoted text in byte order: the lookup bisects it.
static const pragma_doc_row pragma_doc_table[] = {
  {"#pragma VORQ diagnostic", "vorq/Diagnostic-Pragmas.html"},
  {"#pragma VORQ diagnostic ignored_attributes", "vorq/Diagnostic-Pragmas.html"},
  {"#pragma VORQ ivdep", "vorq/Loop-Specific-Pragmas.html#index-pragma-VORQ-ivdep"},
  {"#pragma VORQ novector", "vorq/Loop-Specific-Pragmas.html#index-pragma-VORQ-novector"},
  {"#pragma VORQ optimize",
   "vorq/Function-Specific-Option-Pragmas.html#index-pragma-VORQ-optimize"},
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

// Options of Fortran alone (among C, C++ and Fortran) without an entry of
// their own are found on the Fortran manual's warning page.
static const uint32_t c_cxx_fortran_languages = CL_C | CL_CXX | CL_Fortran;

// Frees only built text; borrowed constant text is left alone.
void release_url_suffix(url_suffix suffix)
{
  if (suffix.owned)
    free(const_cast<char *>(suffix.text));
}

// The documentation URL base followed by SUFFIX, which is released.
static char *url_from_suffix(url_suffix suffix)
{
  // A missing suffix gives no URL and has nothing to release.
  if (!suffix.text)
    return nullptr;
  char *url = concat_strings(VORQ_DOC_URL_BASE, suffix.text, nullptr);
  release_url_suffix(suffix);
  return url;
}

const char *pragma_url_suffix(const char *text, size_t length)
{
  // Signed bounds: a text sorting before the first row ends the search
  // with hi = -1, which an unsigned index would turn into a huge one.
  ptrdiff_t lo = 0;
  ptrdiff_t hi = (ptrdiff_t)(sizeof pragma_doc_table / sizeof pragma_doc_table[0]) - 1;
  while (lo <= hi) {
    ptrdiff_t mid = (lo + hi) / 2;
    const pragma_doc_row &row = pragma_doc_table[mid];
    int cmp = strncmp(text, row.quoted_text, length);
    if (cmp == 0 && row.quoted_text[length] == '\0')
      return row.suffix;
    if (cmp > 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

const char *option_url_suffix_by_index(size_t opt_index, uint32_t lang_mask)
{
  if (opt_index >= OPTION_COUNT)
    return nullptr;
  const option_url_row &row = option_url_rows[opt_index];
  // At most one language column is consulted, D before Fortran; outside that language the general
  // suffix is used, which may itself be null.
  if (row.d)
    return (lang_mask & CL_D) ? row.d : row.general;
  if (row.fortran)
    return (lang_mask & CL_Fortran) ? row.fortran : row.general;
  return row.general;
}

url_suffix get_option_url_suffix(size_t opt_index, uint32_t lang_mask)
{
  if (const char *suffix = option_url_suffix_by_index(opt_index, lang_mask))
    return {suffix, false};
  // Without a table entry, an option whose languages among C, C++ and Fortran are Fortran alone
  // gets a built, owned suffix: option text "-Wx" gives
  // "vorqfc/Error-and-Warning-Options.html#index-Wx".
  if (opt_index < OPTION_COUNT
      && (option_table[opt_index].class_flags & c_cxx_fortran_languages) == CL_Fortran)
    return {concat_strings("vorqfc/Error-and-Warning-Options.html", "#index",
                           option_table[opt_index].text, nullptr),
            true};
  return {nullptr, false};
}

// The option TEXT (LENGTH bytes, starting with '-') names, with the
// long and negative spellings brought back to the table's spelling.
static size_t quoted_option_index(const char *text, size_t length, uint32_t lang_mask)
{
  // When a rewrite prefix begins TEXT, that prefix is swapped for its replacement and the rest
  // kept; the lookup then skips the leading '-'.
  const char *replacement = nullptr;
  const char *spelling = find_spelling_prefix_rewrite(text, length, &replacement);
  char *option_text;
  if (spelling) {
    size_t matched = strlen(spelling);
    VQ_ASSERT(spelling[0] == '-' && replacement[0] == '-' && matched <= length);
    char *rest = strndup_or_die(text + matched, length - matched);
    option_text = concat_strings(replacement, rest, nullptr);
    free(rest);
  } else {
    option_text = strndup_or_die(text, length);
  }
  size_t index = find_option_by_text(option_text + 1, lang_mask);
  free(option_text);
  return index;
}

url_suffix get_url_suffix_for_quoted_text(const vorq_urlifier &urlifier, const char *text,
                                          size_t length)
{
  if (length == 0)
    return {nullptr, false};
  if (text[0] == '-') {
    size_t index = quoted_option_index(text, length, urlifier.lang_mask);
    if (index < OPTION_COUNT) {
      url_suffix suffix = get_option_url_suffix(index, urlifier.lang_mask);
      if (suffix.text)
        return suffix;
    }
  }
  return {pragma_url_suffix(text, length), false};
}

// The URL is a new string; the suffix is released once it is copied in.
char *vorq_urlifier::url_for_quoted_text(const char *text, size_t length) const
{
  return url_from_suffix(get_url_suffix_for_quoted_text(*this, text, length));
}

vorq_urlifier *create_vorq_urlifier(uint32_t lang_mask)
{
  return new vorq_urlifier(lang_mask);
}

char *vorq_doc_option_manager::option_doc_url(int option_id) const
{
  // Id 0 stands for no option.
  if (option_id == 0)
    return nullptr;
  return url_from_suffix(get_option_url_suffix((size_t)option_id, lang_mask));
}

bool vorq_option_manager::option_on_p(int option_id) const
{
  // An option without a yes/no state does not silence its reports.
  return query_option_enabled((size_t)option_id, lang_mask, settings) != 0;
}

// Returns a new string or null. A warning raised to an error shows as -Werror=, dropping the "-W"
// of the spelling, so "-Wfoo" becomes "-Werror=foo". Without an option, "-Werror" is named only
// for a warning while all warnings are errors.
char *vorq_option_manager::option_display_name(int option_id, int requested_kind, int kind) const
{
  bool requested_warning = requested_kind == kind_warning || requested_kind == kind_pedwarn;
  if (option_id != 0) {
    const char *spelling = option_table[option_id].text;
    if (requested_warning && kind == kind_error)
      return concat_strings("-Werror=", spelling + 2, nullptr);
    return strdup_or_die(spelling);
  }
  if ((requested_warning || kind == kind_warning) && context.m_werror_all)
    return strdup_or_die("-Werror");
  return nullptr;
}
