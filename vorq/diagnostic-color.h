// Colours of diagnostics on a terminal: whether to use them, the dictionary of
// named SGR colours (defaults plus VORQ_COLORS overrides), and the start and
// stop texts the printer writes around coloured text.
#pragma once

#include <cstddef>

enum colour_rule {
  COLOUR_NEVER = 0,
  COLOUR_ALWAYS = 1,
  COLOUR_AUTO = 2
};

// One named colour. Default start texts are literals; overridden ones are
// owned by the entry.
struct colour_entry {
  const char *m_name;
  size_t m_name_len;
  const char *m_start;
  bool m_owned;
};

// Lookups are linear by exact name: the dictionary is small and read only a
// few times per message.
class colour_dictionary {
 public:
  colour_dictionary() : m_count(0) {}
  ~colour_dictionary();
  colour_dictionary(const colour_dictionary &) = delete;
  colour_dictionary &operator=(const colour_dictionary &) = delete;

  // Fills an empty dictionary with the default colours, in their fixed order.
  void add_defaults();
  colour_entry *find(const char *name, size_t len);
  size_t count() const { return m_count; }

 private:
  static const size_t CAPACITY = 32;
  colour_entry m_entries[CAPACITY];
  size_t m_count;
};

// Builds the process-wide dictionary on first use, then decides whether
// messages are coloured under the rule.
bool colorize_init(colour_rule rule);
// Applies a VORQ_COLORS text; false when the text asks for no colour at all.
bool parse_color_overrides(colour_dictionary &dict, const char *text);
// The start text of a colour, or "" for a name the dictionary lacks.
const char *get_start_by_name(colour_dictionary &dict, const char *name, size_t len);
const char *colorize_begin(bool show_color, const char *name, size_t len);
const char *colorize_begin(bool show_color, const char *name);
const char *colorize_end(bool show_color);

// True when TERM is set, is not "dumb", and standard error is a terminal:
// the condition under which "auto" turns on colours and hyperlinks.
bool stderr_is_capable_terminal();
