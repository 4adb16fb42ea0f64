/*
 * Keeps one process-wide dictionary of named diagnostic colours and makes the escape texts that
 * start and stop them. colorize_init builds the dictionary from the default table once. On every
 * call it decides, from the rule and the terminal, whether to colour, and re-applies VORQ_COLORS
 * over the same entries. colorize_begin looks a name up and colorize_end gives the shared stop
 * text. Both give "" when colour is off, and colorize_begin also does so before the first
 * colorize_init.
 */
#include "vorq/diagnostic-color.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "util/alloc.h"
#include "util/check.h"

// Builds a start text by literal concatenation: SGR_START("01;31") is ESC [ 0 1 ; 3 1 m followed
// by ESC [ K.
#define SGR_START(params) "\033[" params "m\033[K"

static const char SGR_STOP[] = "\033[m\033[K";

struct default_colour {
  const char *name;
  const char *start;
};

static const default_colour default_colours[] = {
  {"error", SGR_START("01;31")},
  {"warning", SGR_START("01;35")},
  {"note", SGR_START("01;36")},
  {"range1", SGR_START("32")},
  {"range2", SGR_START("34")},
  {"locus", SGR_START("01")},
  {"quote", SGR_START("01")},
  {"path", SGR_START("01;36")},
  {"fnname", SGR_START("01;32")},
  {"targs", SGR_START("35")},
  {"fixit-insert", SGR_START("32")},
  {"fixit-delete", SGR_START("31")},
  {"diff-filename", SGR_START("01")},
  {"diff-hunk", SGR_START("36")},
  {"diff-delete", SGR_START("31")},
  {"diff-insert", SGR_START("32")},
  {"type-diff", SGR_START("01;32")},
  {"valid", SGR_START("01;32")},
  {"invalid", SGR_START("01;31")},
  {"highlight-a", SGR_START("01;32")},
  {"highlight-b", SGR_START("01;34")},
};

// Made on the first colorize_init and kept for the life of the process, so
// that later decisions re-read VORQ_COLORS over the same entries.
static colour_dictionary *the_colour_dictionary;

colour_dictionary::~colour_dictionary()
{
  for (size_t i = 0; i < m_count; i++)
    if (m_entries[i].m_owned)
      free(const_cast<char *>(m_entries[i].m_start));
}

void colour_dictionary::add_defaults()
{
  static_assert(sizeof default_colours / sizeof default_colours[0] <= CAPACITY);
  VQ_ASSERT(m_count == 0);
  for (const default_colour &d : default_colours)
    m_entries[m_count++] = {d.name, strlen(d.name), d.start, false};
}

colour_entry *colour_dictionary::find(const char *name, size_t len)
{
  for (size_t i = 0; i < m_count; i++)
    if (m_entries[i].m_name_len == len && memcmp(m_entries[i].m_name, name, len) == 0)
      return &m_entries[i];
  return nullptr;
}

const char *get_start_by_name(colour_dictionary &dict, const char *name, size_t len)
{
  colour_entry *e = dict.find(name, len);
  return e ? e->m_start : "";
}

static void apply_override(colour_dictionary &dict, const char *name, size_t name_len,
                           const char *value, size_t value_len)
{
  // Names the dictionary does not hold are ignored.
  colour_entry *e = dict.find(name, name_len);
  if (!e)
    return;
  // Exactly fits ESC [, the value, m ESC [ K and the terminator, because SGR_STOP's size of 7
  // equals 2 + 4 + 1. For "01;31" that is 12 bytes, and the 5-byte copy below also writes the
  // terminator.
  char *start = static_cast<char *>(alloc_or_die(value_len + sizeof SGR_STOP));
  memcpy(start, "\033[", 2);
  memcpy(start + 2, value, value_len);
  memcpy(start + 2 + value_len, "m\033[K", 5);
  // A repeated override, as from a second colorize_init, frees the earlier owned text; default
  // literals are never freed.
  if (e->m_owned)
    free(const_cast<char *>(e->m_start));
  e->m_start = start;
  e->m_owned = true;
}

// Reads NAME=VALUE items separated by ':' and applies each one when its ':' or the end is reached;
// items without '=' are skipped. An empty name, a second '=' or a value byte other than a digit or
// ';' stops parsing with true and keeps the items already applied. For example,
// "error=01;31:note=x:warning=35" sets error, then stops at the 'x'.
bool parse_color_overrides(colour_dictionary &dict, const char *text)
{
  if (!text)
    return true;
  // A text that is set but empty turns colour off.
  if (!*text)
    return false;
  const char *name = text;
  const char *value = nullptr;
  for (const char *p = text;; p++) {
    char c = *p;
    if (c == ':' || c == '\0') {
      if (value)
        apply_override(dict, name, value - 1 - name, value, p - value);
      if (c == '\0')
        return true;
      name = p + 1;
      value = nullptr;
    } else if (c == '=') {
      if (value || p == name)
        return true;
      value = p + 1;
    } else if (value && !(c == ';' || (c >= '0' && c <= '9'))) {
      return true;
    }
  }
}

bool stderr_is_capable_terminal()
{
  const char *term = getenv("TERM");
  return term && strcmp(term, "dumb") != 0 && isatty(STDERR_FILENO);
}

bool colorize_init(colour_rule rule)
{
  // The unsigned cast makes this check reject negative values too.
  VQ_ASSERT(static_cast<unsigned>(rule) <= COLOUR_AUTO);
  if (!the_colour_dictionary) {
    the_colour_dictionary = new colour_dictionary;
    the_colour_dictionary->add_defaults();
  }
  if (rule == COLOUR_NEVER)
    return false;
  if (rule == COLOUR_AUTO && !stderr_is_capable_terminal())
    return false;
  return parse_color_overrides(*the_colour_dictionary, getenv("VORQ_COLORS"));
}

const char *colorize_begin(bool show_color, const char *name, size_t len)
{
  if (!show_color || !the_colour_dictionary)
    return "";
  return get_start_by_name(*the_colour_dictionary, name, len);
}

const char *colorize_begin(bool show_color, const char *name)
{
  return colorize_begin(show_color, name, strlen(name));
}

const char *colorize_end(bool show_color)
{
  return show_color ? SGR_STOP : "";
}
