/*
 * Tests how diagnostics decide on colour and URLs: the colour dictionary's defaults and
 * VORQ_COLORS overrides, and how colorize_init and determine_url_format weigh the rule, the
 * environment and whether descriptor 2 is a terminal. scoped_env sets the five variables and
 * scoped_stderr puts a terminal or /dev/null on descriptor 2. Each loop iteration builds both
 * before the call under test, and their destructors put the old state back before the next case.
 * The dictionary colorize_init builds is process-wide, so the override check runs in a child
 * process.
 */
#include "vorq/diagnostic-color.h"
#include "vorq/diagnostic-url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The variables the cases control, in the order scoped_env takes its five values.
const char *const env_names[] = {"VORQ_COLORS", "VORQ_URLS", "TERM_URLS", "TERM", "COLORTERM"};

// Sets the colour and URL variables for one case and puts the old values back.
class scoped_env {
 public:
  // Each value null to unset the variable, in the order of env_names.
  explicit scoped_env(const char *const (&values)[5])
  {
    // Each variable's state is saved before it changes; m_had tells an unset variable from one set
    // to the empty string, which the cases below treat as different inputs.
    for (int i = 0; i < 5; i++) {
      const char *old = getenv(env_names[i]);
      m_had[i] = old != nullptr;
      // The text is copied because setenv may replace the storage that getenv's pointer refers to.
      m_old[i] = old ? old : "";
      if (values[i])
        setenv(env_names[i], values[i], 1);
      else
        unsetenv(env_names[i]);
    }
  }
  ~scoped_env()
  {
    // Every variable is restored, and those that were unset before are unset again, whatever the
    // case changed.
    for (int i = 0; i < 5; i++) {
      if (m_had[i])
        setenv(env_names[i], m_old[i].c_str(), 1);
      else
        unsetenv(env_names[i]);
    }
  }

 private:
  bool m_had[5];
  std::string m_old[5];
};

// Puts a pseudo-terminal (or, for a plain file, /dev/null) on descriptor 2
// for the life of the object, so that "auto" sees a terminal or not.
class scoped_stderr {
 public:
  // For a terminal, opens a pseudo-terminal master, grants and unlocks it and opens the slave by
  // ptsname; otherwise opens /dev/null. Either way the old descriptor 2 is duplicated into m_saved
  // before dup2 puts the target there.
  explicit scoped_stderr(bool terminal)
  {
    if (terminal) {
      // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
      m_master = posix_openpt(O_RDWR | O_NOCTTY);
      EXPECT_GE(m_master, 0);
      EXPECT_EQ(grantpt(m_master), 0);
      EXPECT_EQ(unlockpt(m_master), 0);
      m_target = open(ptsname(m_master), O_RDWR | O_NOCTTY);
    } else {
      m_target = open("/dev/null", O_WRONLY);
    }
    EXPECT_GE(m_target, 0);
    // Without the saved copy, output to descriptor 2 after the case would keep going to the
    // pseudo-terminal or /dev/null.
    m_saved = dup(2);
    dup2(m_target, 2);
  }
  ~scoped_stderr()
  {
    dup2(m_saved, 2);
    close(m_saved);
    close(m_target);
    // m_master keeps -1 in the /dev/null case, so only the terminal case closes it.
    if (m_master >= 0)
      close(m_master);
  }

 private:
  int m_master = -1;
  int m_target = -1;
  int m_saved = -1;
};

TEST(ColourDictionary, LookupInEmptyAndDefaultDictionaries)
{
  colour_dictionary empty;
  // The length is that of the name: 7 for "warning", 19 for the other. An empty dictionary gives
  // "" for any name.
  EXPECT_STREQ(get_start_by_name(empty, "warning", 7), "");
  EXPECT_STREQ(get_start_by_name(empty, "should-not-be-found", 19), "");

  colour_dictionary dict;
  // add_defaults supplies every entry the table below expects; a name it lacks, as the last two
  // cases show, gives "".
  dict.add_defaults();
  struct Case { const char *name; const char *want; };
  static const Case cases[] = {
    {"error", "\033[01;31m\033[K"},     {"warning", "\033[01;35m\033[K"},
    {"note", "\033[01;36m\033[K"},      {"quote", "\033[01m\033[K"},
    {"path", "\033[01;36m\033[K"},      {"targs", "\033[35m\033[K"},
    {"highlight-b", "\033[01;34m\033[K"}, {"should-not-be-found", ""},
    // Lookup is by exact length: a prefix of a name is not that name.
    {"warn", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(get_start_by_name(dict, c.name, strlen(c.name)), c.want);
  }
}

TEST(ColourDictionary, Overrides)
{
  struct Case {
    const char *text;
    bool want_result;
    const char *want_error;
    const char *want_warning;
    const char *want_note;
  };
  // Each case starts from fresh defaults and checks the parse result and three entries. A null
  // text returns true and changes nothing; an empty one returns false and also changes nothing. A
  // name the dictionary lacks, such as unknown-value, leaves every entry as it was.
  static const Case cases[] = {
    {nullptr, true, "\033[01;31m\033[K", "\033[01;35m\033[K", "\033[01;36m\033[K"},
    {"", false, "\033[01;31m\033[K", "\033[01;35m\033[K", "\033[01;36m\033[K"},
    {"error=01;37:warning=01;42:unknown-value=01;36", true, "\033[01;37m\033[K",
     "\033[01;42m\033[K", "\033[01;36m\033[K"},
    // A letter in a value stops the scan: what came before stays applied.
    {"warning=01;42:error=01;3x:note=32", true, "\033[01;31m\033[K", "\033[01;42m\033[K",
     "\033[01;36m\033[K"},
    // An empty value is allowed; an entry without '=' is ignored.
    {"error=:warning", true, "\033[m\033[K", "\033[01;35m\033[K", "\033[01;36m\033[K"},
    // A second '=' or an empty name stops the scan.
    {"note=1:error=1=2", true, "\033[01;31m\033[K", "\033[01;35m\033[K", "\033[1m\033[K"},
    {"=1:error=7", true, "\033[01;31m\033[K", "\033[01;35m\033[K", "\033[01;36m\033[K"},
    // A later entry replaces an earlier override of the same name.
    {"error=1:error=4", true, "\033[4m\033[K", "\033[01;35m\033[K", "\033[01;36m\033[K"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // A new dictionary each time keeps one case's overrides out of the next.
    colour_dictionary dict;
    dict.add_defaults();
    EXPECT_EQ(parse_color_overrides(dict, c.text), c.want_result);
    EXPECT_STREQ(get_start_by_name(dict, "error", 5), c.want_error);
    EXPECT_STREQ(get_start_by_name(dict, "warning", 7), c.want_warning);
    EXPECT_STREQ(get_start_by_name(dict, "note", 4), c.want_note);
  }
}

TEST(ColourDecision, RuleEnvironmentAndTerminal)
{
  struct Case {
    colour_rule rule;
    bool terminal;
    const char *term;
    const char *vorq_colors;
    bool want;
  };
  // COLOUR_NEVER gives no colour even on a terminal, and VORQ_COLORS set to the empty string turns
  // colour off even under COLOUR_ALWAYS. Under COLOUR_AUTO, colour needs a terminal on descriptor
  // 2 and a TERM that is set and is not "dumb".
  static const Case cases[] = {
    {COLOUR_NEVER, true, "xterm", nullptr, false},
    {COLOUR_ALWAYS, false, nullptr, nullptr, true},
    {COLOUR_ALWAYS, false, nullptr, "", false},
    {COLOUR_ALWAYS, true, "xterm", "", false},
    {COLOUR_AUTO, true, "xterm", nullptr, true},
    {COLOUR_AUTO, true, "xterm", "", false},
    {COLOUR_AUTO, true, "dumb", nullptr, false},
    {COLOUR_AUTO, true, nullptr, nullptr, false},
    {COLOUR_AUTO, false, "xterm", nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << c.rule << " terminal " << c.terminal
                                    << " TERM " << (c.term ? c.term : "(unset)")
                                    << " VORQ_COLORS " << (c.vorq_colors ? c.vorq_colors : "(unset)"));
    // err is built after env and destroyed before it, so each case ends with descriptor 2 and the
    // environment as they were.
    scoped_env env({c.vorq_colors, nullptr, nullptr, c.term, nullptr});
    scoped_stderr err(c.terminal);
    bool got = colorize_init(c.rule);
    EXPECT_EQ(got, c.want);
  }
  // Once made, the dictionary answers for the printer.
  EXPECT_STREQ(colorize_begin(true, "warning"), "\033[01;35m\033[K");
  // The first argument chooses between the dictionary's code and an empty string, so false gives
  // "" for begin and end alike.
  EXPECT_STREQ(colorize_begin(false, "warning"), "");
  EXPECT_STREQ(colorize_end(true), "\033[m\033[K");
  EXPECT_STREQ(colorize_end(false), "");
}

// The child exits 0 only when colour is on, warning carries the override 01;42 and error keeps its
// default 01;31. Its changed dictionary and environment end with it.
TEST(ColourDecision, OverrideReachesProcessDictionary)
{
  // The process-wide dictionary keeps overrides, so check them in a child.
  EXPECT_EXIT(
      {
        setenv("VORQ_COLORS", "warning=01;42", 1);
        bool on = colorize_init(COLOUR_ALWAYS);
        exit(on && strcmp(colorize_begin(true, "warning"), "\033[01;42m\033[K") == 0 &&
                     strcmp(colorize_begin(true, "error"), "\033[01;31m\033[K") == 0
                 ? 0
                 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(UrlDecision, RuleEnvironmentAndTerminal)
{
  struct Case {
    colour_rule rule;
    bool terminal;
    const char *vorq_urls;
    const char *term_urls;
    const char *term;
    const char *colorterm;
    url_format_kind want;
  };
  // COLOUR_NEVER gives none even with VORQ_URLS set. Under COLOUR_ALWAYS the format comes from
  // VORQ_URLS, else TERM_URLS: "yes" or unset gives BEL, "no" or empty gives none, "st" and "bel"
  // pick that ending, and VORQ_URLS wins. Under COLOUR_AUTO a terminal and a TERM other than
  // "dumb" are needed. Then a URL variable decides if one is set; otherwise only xterm-256color or
  // a COLORTERM such as truecolor gives BEL. COLORTERM gnome-terminal or xfce4-terminal gives none
  // even with VORQ_URLS=st.
  static const Case cases[] = {
    {COLOUR_NEVER, true, "st", nullptr, "xterm-256color", nullptr, URL_FORMAT_NONE},
    {COLOUR_ALWAYS, false, nullptr, nullptr, nullptr, nullptr, URL_FORMAT_BEL},
    {COLOUR_ALWAYS, false, "no", nullptr, nullptr, nullptr, URL_FORMAT_NONE},
    {COLOUR_ALWAYS, false, "", nullptr, nullptr, nullptr, URL_FORMAT_NONE},
    {COLOUR_ALWAYS, false, "st", nullptr, nullptr, nullptr, URL_FORMAT_ST},
    {COLOUR_ALWAYS, false, "yes", nullptr, nullptr, nullptr, URL_FORMAT_BEL},
    {COLOUR_ALWAYS, false, nullptr, "st", nullptr, nullptr, URL_FORMAT_ST},
    {COLOUR_ALWAYS, false, "bel", "st", nullptr, nullptr, URL_FORMAT_BEL},
    {COLOUR_AUTO, false, "st", nullptr, "xterm-256color", nullptr, URL_FORMAT_NONE},
    {COLOUR_AUTO, true, "st", "st", "dumb", "truecolor", URL_FORMAT_NONE},
    {COLOUR_AUTO, true, "st", nullptr, nullptr, nullptr, URL_FORMAT_NONE},
    {COLOUR_AUTO, true, nullptr, nullptr, "xterm", nullptr, URL_FORMAT_NONE},
    {COLOUR_AUTO, true, nullptr, nullptr, "linux", nullptr, URL_FORMAT_NONE},
    {COLOUR_AUTO, true, nullptr, nullptr, "xterm-256color", nullptr, URL_FORMAT_BEL},
    {COLOUR_AUTO, true, nullptr, nullptr, "xterm", "truecolor", URL_FORMAT_BEL},
    {COLOUR_AUTO, true, "st", nullptr, "xterm", nullptr, URL_FORMAT_ST},
    {COLOUR_AUTO, true, nullptr, "no", "xterm-256color", nullptr, URL_FORMAT_NONE},
    {COLOUR_AUTO, true, "st", nullptr, "xterm-256color", "gnome-terminal", URL_FORMAT_NONE},
    {COLOUR_AUTO, true, "st", nullptr, "xterm-256color", "xfce4-terminal", URL_FORMAT_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rule " << c.rule << " terminal " << c.terminal << " VORQ_URLS "
                 << (c.vorq_urls ? c.vorq_urls : "(unset)") << " TERM_URLS "
                 << (c.term_urls ? c.term_urls : "(unset)") << " TERM "
                 << (c.term ? c.term : "(unset)") << " COLORTERM "
                 << (c.colorterm ? c.colorterm : "(unset)"));
    // VORQ_COLORS is unset for every URL case, so only the URL variables, TERM and COLORTERM vary.
    scoped_env env({nullptr, c.vorq_urls, c.term_urls, c.term, c.colorterm});
    scoped_stderr err(c.terminal);
    url_format_kind got = determine_url_format(c.rule);
    EXPECT_EQ(got, c.want);
  }
}

TEST(UrlDecision, RuleOutOfRangeDies)
{
  // Both decision functions are expected to die with an internal compiler error on the rule value
  // 3.
  EXPECT_DEATH(determine_url_format(static_cast<colour_rule>(3)), "internal compiler error");
  EXPECT_DEATH(colorize_init(static_cast<colour_rule>(3)), "internal compiler error");
}

}  // namespace
