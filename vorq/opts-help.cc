// Help listings: option groups under a heading, two columns wrapped to the
// terminal width, optional current states, and the enumeration values met.

#include "vorq/opts-help.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "util/alloc.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/target-option-hooks.h"
#include "vorq/vec.h"

// Shown for an option without help text when undocumented options are not excluded.
static const char undocumented_text[] = "This option lacks documentation.";
// Appended to the help of every option that has a warning text.
static const char warned_use_text[] = "Uses of this option are diagnosed.";
// Width of the left column (the option or its argument template).
static const unsigned left_column = 27;
// Room for every text a listing line is built from; longer texts are cut.
static const size_t help_buffer_size = 256;

// One --help= class word and the class bit it selects.
struct help_class_word {
  const char *word;
  uint32_t flag;
};

// Order matters: the first word a prefix matches is the one taken.
static const help_class_word help_class_words[] = {
    {"optimizers", OPTION_CLASS_OPTIMIZATION}, {"target", OPTION_CLASS_TARGET},
    {"warnings", OPTION_CLASS_WARNING},        {"undocumented", OPTION_UNDOCUMENTED},
    {"params", OPTION_CLASS_PARAMS},           {"joined", OPTION_TAKES_JOINED},
    {"separate", OPTION_TAKES_SEPARATE},       {"common", OPTION_CLASS_COMMON},
};

// The language bits are the lowest OPTION_LANGUAGE_COUNT bits of class_flags. With three languages
// this mask is 0b111.
static const uint32_t all_languages = (1u << OPTION_LANGUAGE_COUNT) - 1;

static bool ascii_letter_p(char c)
{
  // Setting bit 0x20 folds ASCII upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). A
  // non-letter such as '@' (0x40) becomes '`' (0x60), which falls outside the range.
  unsigned char u = static_cast<unsigned char>(c) | 0x20;
  return u >= 'a' && u <= 'z';
}

// Prints ITEM (WIDTH columns of it) in the left column and DESCRIPTION
// beside it, breaking the description at blanks or after a hyphen or slash
// that follows a letter so that no line passes COLUMNS.
static void wrap_help(const char *item, unsigned width, const char *description, unsigned columns)
{
  size_t remaining = strlen(description);
  do {
    // The description gets what remains after two leading blanks, one separating blank and the
    // left column, which is widened for a longer item. For example, 80 columns and a 10-character
    // item leave 80 - 3 - 27 = 50.
    unsigned room = columns - 3 - (width > left_column ? width : left_column);
    // When the item is wider than the terminal, the unsigned subtraction wraps to a value above
    // COLUMNS, which is caught here and leaves no room.
    if (room > columns)
      room = 0;
    size_t len = remaining;
    // Keeps the last blank, or hyphen or slash after a letter, found before the room runs out. If
    // none lies within room, the scan goes on to the first one past it, and a text with none is
    // printed whole.
    if (room < len) {
      for (size_t i = 0; description[i]; i++) {
        if (i >= room && len != remaining)
          break;
        char c = description[i];
        if (c == ' ')
          len = i;
        else if ((c == '-' || c == '/') && description[i + 1] != ' ' && i > 0 &&
                 ascii_letter_p(description[i - 1]))
          len = i + 1;
      }
    }
    // Only the first line shows the item; width 0 leaves a blank left column on the lines after
    // it.
    printf("  %-*.*s %.*s\n", (int)left_column, (int)width, item, (int)len, description);
    width = 0;
    // Blanks at the break are skipped so the next line does not start with them.
    while (description[len] == ' ')
      len++;
    description += len;
    remaining -= len;
  } while (remaining != 0);
}

// Appends to BUFFER (help_buffer_size bytes), cutting at its end.
static void append_text(char *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void append_text(char *buffer, const char *format, ...)
{
  // BUFFER must already hold a NUL-terminated string shorter than help_buffer_size. vsnprintf cuts
  // off what does not fit and keeps the terminator.
  size_t used = strlen(buffer);
  va_list args;
  va_start(args, format);
  vsnprintf(buffer + used, help_buffer_size - used, format, args);
  va_end(args);
}

// The help text of OPTION as listed, in BUFFER; null when the option is left
// out (it has no help while undocumented options are excluded).
static const char *listed_help_text(const option_descriptor &option, uint32_t exclude, char *buffer)
{
  const char *help = option.help_text;
  if (!help) {
    if (exclude & OPTION_UNDOCUMENTED)
      return nullptr;
    help = undocumented_text;
  }
  buffer[0] = '\0';
  // An alias of a documented option is described through its target, after the option's own help
  // when it has any. Otherwise the alias argument, and its negated form when both exist, are
  // named.
  if (option.alias_index < OPTION_COUNT && option_table[option.alias_index].help_text) {
    const char *target = option_table[option.alias_index].text;
    if (option.help_text)
      append_text(buffer, "%s  Same as %s.", help, target);
    else if (option.alias_argument && option.negated_alias_argument)
      append_text(buffer, "Same as %s%s (or, in negated form, %s%s).", target,
                  option.alias_argument, target, option.negated_alias_argument);
    else if (option.alias_argument)
      append_text(buffer, "Same as %s%s.", target, option.alias_argument);
    else
      append_text(buffer, "Same as %s.", target);
  } else {
    append_text(buffer, "%s", help);
  }
  if (option.warning_text) {
    // A second buffer is used because snprintf may not read from the buffer it is writing.
    char with_warning[help_buffer_size];
    snprintf(with_warning, sizeof with_warning, "%s  %s", buffer, warned_use_text);
    memcpy(buffer, with_warning, help_buffer_size);
  }
  return buffer;
}

// Appends "[enabled]", "[disabled]", the alias target or "[ignored]".
static void append_state(char *buffer, size_t opt_index, const option_settings *settings,
                         uint32_t lang_mask)
{
  const option_descriptor &option = option_table[opt_index];
  // An alias shows what it stands for. For example, target "-Wexample=" with alias argument "2"
  // shows "-Wexample=2".
  if (option.alias_index < OPTION_COUNT) {
    append_text(buffer, "%s%s", option_table[option.alias_index].text,
                option.alias_argument ? option.alias_argument : "");
    return;
  }
  if (option.alias_index == OPTION_CODE_IGNORED) {
    append_text(buffer, "[ignored]");
    return;
  }
  // A state of -1 (not a yes/no option, or no variable) appends nothing.
  int state = query_option_enabled(opt_index, lang_mask, settings);
  if (state == 1)
    append_text(buffer, "[enabled]");
  else if (state == 0)
    append_text(buffer, "[disabled]");
}

// The current value of a joined option's variable VAR.
static void append_joined_value(char *buffer, const option_descriptor &option, void *var,
                                uint32_t lang_mask)
{
  switch (option.store_kind) {
  case store_string: {
    const char *text = *static_cast<const char **>(var);
    if (text)
      append_text(buffer, "%s", text);
    break;
  }
  case store_enum: {
    const option_enum &e = option_enums[option.enum_index];
    const char *text;
    // A value with no spelling for LANG_MASK is shown as "[default]".
    enum_value_spelling(e.values, &text, e.get_value(var), lang_mask);
    append_text(buffer, "%s", text ? text : "[default]");
    break;
  }
  default:
    // Wide variables are shown as byte counts and narrow ones as ints.
    if (option.property_bits & OPTION_PROP_WIDE_VALUE)
      append_text(buffer, "%llu bytes", (unsigned long long)*static_cast<uint64_t *>(var));
    else
      append_text(buffer, "%i", *static_cast<int *>(var));
    break;
  }
}

// The state shown in place of the description (without -quiet): two tabs
// (one after a wide item), then what the option's variable holds.
static void describe_state(char *buffer, size_t opt_index, unsigned width,
                           option_settings *settings, uint32_t lang_mask)
{
  const option_descriptor &option = option_table[opt_index];
  buffer[0] = '\0';
  // Two tabs when the item fits within the left column plus one, that is widths up to 28. A wider
  // item already pushes the text along, so one tab is used.
  append_text(buffer, "%s", width <= left_column + 1 ? "\t\t" : "\t");
  void *var = option_value_address(opt_index, settings);
  // Without a plain variable, an option shows at most its enabled or disabled state, and a joined
  // one shows nothing.
  if (!var || option.store_kind == store_deferred) {
    if (!(option.class_flags & OPTION_TAKES_JOINED))
      append_state(buffer, opt_index, settings, lang_mask);
    return;
  }
  uint32_t languages = option.class_flags & all_languages;
  // An option limited to languages outside LANG_MASK lists those languages, separated by ", ",
  // instead of its value.
  if (languages && !(languages & lang_mask)) {
    append_text(buffer, "[available in ");
    const char *separator = "";
    for (unsigned i = 0; i < OPTION_LANGUAGE_COUNT; i++)
      if (languages & (1u << i)) {
        append_text(buffer, "%s%s", separator, option_language_names[i]);
        separator = ", ";
      }
    append_text(buffer, "]");
  } else if (option.class_flags & OPTION_TAKES_JOINED) {
    append_joined_value(buffer, option, var, lang_mask);
  } else {
    append_state(buffer, opt_index, settings, lang_mask);
  }
}

static bool option_selected(const option_descriptor &option, uint32_t include, uint32_t exclude,
                            uint32_t any)
{
  uint32_t flags = option.class_flags;
  // An option passes with every INCLUDE bit set, or failing that with any ANY bit. A zero INCLUDE
  // therefore needs an ANY bit, and include WARNING|OPTIMIZATION picks only options carrying both.
  if (include == 0 || (flags & include) != include) {
    if ((flags & any) == 0)
      return false;
  }
  // Any EXCLUDE bit drops the option whatever else matched.
  if (flags & exclude)
    return false;
  // The driver's own options are described by its usage text.
  if ((flags & OPTION_CLASS_DRIVER) &&
      !(flags & (all_languages | OPTION_CLASS_COMMON | OPTION_CLASS_TARGET)))
    return false;
  // When common options are listed, non-driver options tied to some but not all languages are left
  // out.
  if ((include & OPTION_CLASS_COMMON) && !(flags & OPTION_CLASS_DRIVER)) {
    uint32_t languages = flags & all_languages;
    if (languages != 0 && languages != all_languages)
      return false;
  }
  return true;
}

// An option with the valid arguments the target reported for it, printed after the listing.
struct valid_values_entry {
  size_t opt_index;
  vec<const char *> values;
};

static void print_enum_values(const option_enum &e, unsigned columns)
{
  printf("  %s\n    ", e.help_text);
  size_t pos = 4;
  // The values table ends at an entry with null text.
  for (const option_enum_value *v = e.values; v->text; v++) {
    size_t len = strlen(v->text);
    // Lines are indented by 4. A value joins the current line after a blank only while the line
    // stays within COLUMNS, and the first value of a line is printed however long it is.
    if (pos > 4 && pos + 1 + len <= columns) {
      printf(" %s", v->text);
      pos += 1 + len;
    } else {
      if (pos > 4) {
        printf("\n    ");
        pos = 4;
      }
      printf("%s", v->text);
      pos += len;
    }
  }
  printf("\n\n");
}

void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, unsigned columns,
                          option_settings *settings, uint32_t lang_mask)
{
  // The printed marks live in SETTINGS, so an option listed by one --help= request is not repeated
  // by a later one.
  if (!settings->help_printed)
    settings->help_printed = calloc_or_die(OPTION_COUNT, 1);
  if (!settings->help_enum_printed)
    settings->help_enum_printed = calloc_or_die(OPTION_ENUM_COUNT, 1);
  unsigned char *printed = static_cast<unsigned char *>(settings->help_printed);
  unsigned char *enum_printed = static_cast<unsigned char *>(settings->help_enum_printed);

  bool found = false;
  bool displayed = false;
  vec<valid_values_entry> valid_values;
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const option_descriptor &option = option_table[i];
    if (!option_selected(option, include, exclude, any))
      continue;
    // found counts matching options even when listed earlier, while displayed counts only those
    // printed now; together they choose between the two closing messages.
    found = true;
    if (printed[i])
      continue;
    printed[i] = 1;

    char help_buffer[help_buffer_size];
    const char *help = listed_help_text(option, exclude, help_buffer);
    if (!help)
      continue;

    char item[help_buffer_size];
    const char *description;
    // A help text with a tab carries its own item before the tab. For example,
    // "-fexample=<n>\tDescription" lists "-fexample=<n>" beside "Description".
    const char *tab = strchr(help, '\t');
    if (tab) {
      snprintf(item, sizeof item, "%.*s", (int)(tab - help), help);
      description = tab + 1;
    } else {
      snprintf(item, sizeof item, "%s", option.text);
      description = help;
    }
    unsigned width = strlen(item);

    char state[help_buffer_size];
    // Unless quiet_flag is set, the option's current state replaces its help text entirely.
    if (settings->quiet_flag == 0) {
      describe_state(state, i, width, settings, lang_mask);
      description = state;
    }
    // A range is appended to the item, for example low 0 and high 100 give "<0,100>"; range_high
    // -1 means no range.
    if (!tab && option.range_high != -1) {
      append_text(item, "<%d,%d>", option.range_low, option.range_high);
      width = strlen(item);
    }

    wrap_help(item, width, description, columns);
    displayed = true;

    // enum_printed holds 0 for unseen, 1 for print after this listing, and 2 for already printed.
    // Other options, and enumeration options whose table was printed before, take the target's
    // valid arguments, kept only when the list is not empty.
    if (option.store_kind == store_enum && enum_printed[option.enum_index] != 2) {
      enum_printed[option.enum_index] = 1;
    } else {
      vec<const char *> values = target_option_hooks.valid_option_values(i, nullptr);
      if (!values.is_empty())
        valid_values.safe_push({i, values});
      else
        values.discard_storage();
    }
  }

  // Nothing matched at all: a language request suggests a --help= for each language it names.
  if (!found) {
    uint32_t languages = include & all_languages;
    if (languages == 0) {
      printf(" No options with the desired characteristics were found\n");
    } else {
      for (unsigned i = 0; i < OPTION_LANGUAGE_COUNT; i++)
        if (languages & (1u << i))
          printf(" None found.  Use --help=%s to show *all* the options supported by the %s "
                 "front-end.\n",
                 option_language_names[i], option_language_names[i]);
    }
  } else if (!displayed) {
    printf(" All options with the desired characteristics have already been displayed\n");
  }
  putchar('\n');

  // Tables marked during this listing are printed and set to 2 so later listings skip them. Tables
  // without help text stay at 1.
  for (size_t e = 0; e < OPTION_ENUM_COUNT; e++) {
    if (enum_printed[e] != 1 || !option_enums[e].help_text)
      continue;
    print_enum_values(option_enums[e], columns);
    enum_printed[e] = 2;
  }

  // Each kept list's storage is released once printed, then the list of lists itself.
  for (valid_values_entry &entry : valid_values) {
    printf("  Known valid arguments for %s option:\n   ", option_table[entry.opt_index].text);
    for (const char *value : entry.values)
      printf(" %s", value);
    printf("\n\n");
    entry.values.discard_storage();
  }
  valid_values.discard_storage();
}

// The heading that bit FLAG of the include flags gives, or null.
static const char *class_heading(uint32_t flag)
{
  switch (flag) {
  case OPTION_CLASS_PARAMS:
    return "The following options control parameters";
  case OPTION_CLASS_WARNING:
    return "The following options control compiler warning messages";
  case OPTION_CLASS_OPTIMIZATION:
    return "The following options control optimizations";
  case OPTION_CLASS_TARGET:
    return "The following options are target specific";
  case OPTION_CLASS_COMMON:
    return "The following options are language-independent";
  default:
    return nullptr;
  }
}

void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any,
                         option_settings *settings, uint32_t lang_mask)
{
  // A zero column count is resolved once and kept in SETTINGS. INT_MAX from terminal_width is
  // taken as unknown and gives 80.
  if (settings->help_columns == 0) {
    int width = terminal_width();
    settings->help_columns = width == INT_MAX ? 80 : width;
  }

  const char *heading = nullptr;
  const char *language = "";
  // Walks bits 0 through 21 of INCLUDE. A later bit with a heading replaces an earlier one, so
  // with several class bits set the highest such bit names the listing.
  for (unsigned i = 0; i <= 21; i++) {
    uint32_t flag = 1u << i;
    if (!(include & flag))
      continue;
    if (i < OPTION_LANGUAGE_COUNT) {
      // When language bits are excluded as well, the heading says the options are specific to just
      // that language.
      heading = (exclude & all_languages)
                    ? "The following options are specific to just the language "
                    : "The following options are supported by the language ";
      language = option_language_names[i];
    } else if (const char *text = class_heading(flag)) {
      heading = text;
      language = "";
    }
  }
  // When no bit gave a heading, ANY or the argument-shape bits choose one. Any other INCLUDE is an
  // internal error.
  if (!heading) {
    if (any != 0)
      heading = (any & all_languages) ? "The following options are language-related"
                                      : "The following options are language-independent";
    else if (include & OPTION_UNDOCUMENTED)
      heading = "The following options are not documented";
    else if (include & OPTION_TAKES_SEPARATE)
      heading = "The following options take separate arguments";
    else if (include & OPTION_TAKES_JOINED)
      heading = "The following options take joined arguments";
    else
      internal_error("unrecognized %<include_flags 0x%x%> passed to %<print_specific_help%>",
                     include);
  }
  printf("%s%s:\n", heading, language);
  print_option_listing(include, exclude, any, settings->help_columns, settings, lang_mask);
}

// Prints a fixed list, with -fPIE and -pie placed between its two groups.
static void print_hardened_options()
{
  static const char *const before_pie[] = {
      "-D_FORTIFY_SOURCE=3 (or =2 for vqlibc < 2.35)",
      "-D_VQCXXRT_ASSERTIONS",
      "-ftrivial-auto-var-init=zero",
  };
  static const char *const after_pie[] = {
      "-Wl,-z,now",
      "-Wl,-z,relro",
      "-fstack-protector-strong",
      "-fstack-clash-protection",
      "-fcf-protection=full",
  };
  printf("%s\n", "The following options are enabled by -fhardened:");
  for (const char *text : before_pie)
    printf("  %s\n", text);
  printf("  %s  %s\n", "-fPIE", "-pie");
  for (const char *text : after_pie)
    printf("  %s\n", text);
  putchar('\n');
}

// The class bit of the first class word that ITEM (LEN bytes) begins, or 0.
static uint32_t help_class_flag(const char *item, size_t len)
{
  // ITEM is compared as a prefix, ignoring case: "WARN" (len 4) matches "warnings". Table order
  // decides between words that share a prefix.
  for (const help_class_word &w : help_class_words)
    if (strncasecmp(w.word, item, len) == 0)
      return w.flag;
  return 0;
}

// The same prefix rule applies to language names; the lowest-numbered matching language wins.
static uint32_t help_language_flag(const char *item, size_t len)
{
  for (unsigned i = 0; i < OPTION_LANGUAGE_COUNT; i++)
    if (strncasecmp(option_language_names[i], item, len) == 0)
      return 1u << i;
  return 0;
}

void print_help_classes(option_settings *settings, uint32_t lang_mask, const char *arg)
{
  // Nothing is listed for the driver alone or for an empty argument.
  if (lang_mask == OPTION_CLASS_DRIVER || *arg == '\0')
    return;
  uint32_t include = 0;
  uint32_t exclude = 0;
  const char *a = arg;
  for (;;) {
    uint32_t *flags = &include;
    // A leading caret sends the word to the exclude set. A caret with nothing after it is an error
    // and ends parsing.
    if (*a == '^') {
      a++;
      flags = &exclude;
      if (*a == '\0') {
        error_here("missing argument to %qs", "--help=^");
        break;
      }
    }
    const char *comma = strchr(a, ',');
    // An empty item, for example between two commas, has len 0 and is skipped.
    size_t len = comma ? (size_t)(comma - a) : strlen(a);
    if (len != 0) {
      uint32_t class_flag = help_class_flag(a, len);
      uint32_t language_flag = help_language_flag(a, len);
      // A prefix naming both a class and a language is ambiguous and adds nothing, except a single
      // c or C, which is taken as the language.
      if (class_flag && language_flag) {
        if (len == 1 && (*a == 'c' || *a == 'C'))
          *flags |= language_flag;
        else
          warning_here(0, "%<--help%> argument %q.*s is ambiguous, please be more specific",
                       (int)len, a);
      } else if (language_flag) {
        *flags |= language_flag;
      } else if (class_flag) {
        *flags |= class_flag;
      } else if (strncasecmp(a, "hardened", len) == 0) {
        // Any prefix of "hardened" prints its list at once without adding to INCLUDE.
        print_hardened_options();
      } else {
        warning_here(0, "unrecognized argument to %<--help=%> option: %q.*s", (int)len, a);
      }
    }
    if (!comma)
      break;
    a = comma + 1;
  }

  // An argument with only excludes, or only "hardened", lists nothing more.
  if (include == 0)
    return;
  // Optimizer listings leave out warning options, and parameters are listed only when asked for by
  // name.
  if (include & OPTION_CLASS_OPTIMIZATION)
    exclude |= OPTION_CLASS_WARNING;
  if (!(include & OPTION_CLASS_PARAMS))
    exclude |= OPTION_CLASS_PARAMS;
  print_specific_help(include, exclude, 0, settings, lang_mask);
}
