// Documentation URLs of quoted option names and pragmas: the urlifier that
// the driver hands to the diagnostic context, the table of each option's
// place in the manuals, and the option manager that gives option
// annotations the same URLs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorq/diagnostic-url.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"

// A manual/Page.html#anchor suffix: borrowed from constant data, or built
// for one call (OWNED) and freed by the caller with release_url_suffix.
struct url_suffix {
  const char *text;
  bool owned;
};

void release_url_suffix(url_suffix suffix);

// Generated (tools/gen-option-urls.py): each option's suffix in the general
// manual, the D manual and the Fortran manual, null where it has none.
struct option_url_row {
  const char *general;
  const char *d;
  const char *fortran;
};
extern const option_url_row option_url_rows[OPTION_COUNT];

class vorq_urlifier : public text_urlifier {
 public:
  explicit vorq_urlifier(uint32_t lang_mask) : lang_mask(lang_mask) {}
  char *url_for_quoted_text(const char *text, size_t length) const override;

  uint32_t lang_mask;
};

vorq_urlifier *create_vorq_urlifier(uint32_t lang_mask);

// TEXT (LENGTH bytes, not NUL-terminated) as an option name or a pragma.
url_suffix get_url_suffix_for_quoted_text(const vorq_urlifier &urlifier, const char *text,
                                          size_t length);
url_suffix get_option_url_suffix(size_t opt_index, uint32_t lang_mask);
// The generated table's suffix for OPT_INDEX under LANG_MASK, or null.
const char *option_url_suffix_by_index(size_t opt_index, uint32_t lang_mask);
// The pragma documentation row whose quoted text is exactly TEXT, or null.
const char *pragma_url_suffix(const char *text, size_t length);

// Gives option annotations their documentation URL; the rest is left to
// the manager that knows the settings.
class vorq_doc_option_manager : public diag_option_manager {
 public:
  explicit vorq_doc_option_manager(uint32_t lang_mask) : lang_mask(lang_mask) {}
  char *option_doc_url(int option_id) const override;

  uint32_t lang_mask;
};

class vorq_option_manager : public vorq_doc_option_manager {
 public:
  vorq_option_manager(uint32_t lang_mask, diag_context &context, option_settings *settings)
    : vorq_doc_option_manager(lang_mask), context(context), settings(settings)
  {
  }
  bool option_on_p(int option_id) const override;
  char *option_display_name(int option_id, int requested_kind, int kind) const override;

  diag_context &context;
  option_settings *settings;
};
