// Hyperlinks in diagnostics: whether the terminal gets OSC 8 links and how
// they end, and the interface that finds a documentation URL for quoted text.
#pragma once

#include <cstddef>

#include "vorq/diagnostic-color.h"

enum url_format_kind {
  URL_FORMAT_NONE = 0,
  URL_FORMAT_ST = 1,   // links end with ESC backslash
  URL_FORMAT_BEL = 2   // links end with BEL
};

// The link format asked for by VORQ_URLS, else TERM_URLS; BEL when neither is set.
url_format_kind url_format_from_env();
url_format_kind determine_url_format(colour_rule rule);

// Gives the URL a quoted piece of message text should link to, such as the
// documentation of an option name.
class text_urlifier {
 public:
  virtual ~text_urlifier() {}
  // A new string the caller frees, or null when the text has no URL.
  virtual char *url_for_quoted_text(const char *text, size_t length) const = 0;
};
