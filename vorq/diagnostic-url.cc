/*
 * Chooses how hyperlinks in diagnostics are written, from the colour rule and the environment.
 * VORQ_URLS takes precedence over TERM_URLS; an empty value or "no" turns links off, "st" selects
 * the ESC-backslash ending, and any other value selects the BEL ending.
 */
#include "vorq/diagnostic-url.h"

#include <cstdlib>
#include <cstring>

#include "util/check.h"

static bool env_equals(const char *name, const char *value)
{
  const char *v = getenv(name);
  return v && strcmp(v, value) == 0;
}

url_format_kind url_format_from_env()
{
  const char *v = getenv("VORQ_URLS");
  if (!v)
    v = getenv("TERM_URLS");
  if (!v)
    return URL_FORMAT_BEL;
  if (!*v || strcmp(v, "no") == 0)
    return URL_FORMAT_NONE;
  if (strcmp(v, "st") == 0)
    return URL_FORMAT_ST;
  return URL_FORMAT_BEL;
}

url_format_kind determine_url_format(colour_rule rule)
{
  VQ_ASSERT(static_cast<unsigned>(rule) <= COLOUR_AUTO);
  if (rule == COLOUR_NEVER)
    return URL_FORMAT_NONE;
  if (rule == COLOUR_ALWAYS)
    return url_format_from_env();
  // Under the auto rule, links are written only when standard error is a capable terminal.
  if (!stderr_is_capable_terminal())
    return URL_FORMAT_NONE;
  // These terminals mishandle the link sequences.
  if (env_equals("COLORTERM", "xfce4-terminal") || env_equals("COLORTERM", "gnome-terminal"))
    return URL_FORMAT_NONE;
  if (getenv("VORQ_URLS") || getenv("TERM_URLS"))
    return url_format_from_env();
  if (!getenv("COLORTERM") && (env_equals("TERM", "xterm") || env_equals("TERM", "linux")))
    return URL_FORMAT_NONE;
  return url_format_from_env();
}
