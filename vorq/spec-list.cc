/*
 * Keeps the run's table of named specs: a fixed array of built-in rows whose text slots point into
 * builtin_text, rows that specs files add (each holding its own text), the extra asm_cpu_spec row
 * and the separate link command. The list is chained the first time load_builtin_specs or
 * set_named_spec runs, with added rows pushed in front of the first built-in row. Every replaced
 * owned text goes through free_replaced_spec_text, so a text still being expanded survives until
 * the outermost hold is released. reset frees what was added and restores the defaults captured at
 * static initialization.
 */
#include "vorq/spec-list.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/stderr-hold.h"
#include "vorq-config.h"
#include "vorq/compiler-table.h"
#include "vorq/diagnostic.h"
#include "vorq/driver.h"
#include "vorq/spec-atoms.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Kept as named arrays so that link_command_is_builtin, set_link_command_spec and reset can
// recognise the default link command by pointer.
static const char asm_cpu_default[] =
#include "vorq/specs-asm-cpu.def"
    ;
static const char link_command_default[] =
#include "vorq/specs-link.def"
    ;

// Both tables expand specs-builtin.def in the enum's order, so SPEC_ID indexes builtin_text and
// builtin_rows alike; each row's slot points at its own builtin_text entry, and its name length is
// the literal's size less its terminator.
static spec_list_state the_spec_list = {
#define DEF_SPEC(ID, NAME, TEXT) TEXT,
    {
#include "vorq/specs-builtin.def"
    },
#undef DEF_SPEC
    asm_cpu_default,
    link_command_default,
    false,
#define DEF_SPEC(ID, NAME, TEXT)                                                                   \
  {NAME, nullptr, &the_spec_list.builtin_text[SPEC_##ID], nullptr, (int)sizeof NAME - 1, 0,        \
   0,    nullptr},
    {
#include "vorq/specs-builtin.def"
    },
#undef DEF_SPEC
    nullptr,
    false,
};

spec_list_state &spec_list()
{
  return the_spec_list;
}

// Texts replaced while a spec is being expanded, and the depth of the
// expansions under way.
static struct {
  // Counts nested holds; texts collected while it is above zero are freed only when it drops back
  // to zero.
  int depth;
  const char **texts;
  size_t count, room;
} replaced_texts;

void hold_replaced_spec_texts()
{
  replaced_texts.depth++;
}

void release_replaced_spec_texts()
{
  // Inner releases only decrement, so a text replaced deep in a nested expansion stays readable
  // until the outermost one ends.
  if (--replaced_texts.depth > 0)
    return;
  for (size_t i = 0; i < replaced_texts.count; i++)
    free((void *)replaced_texts.texts[i]);
  replaced_texts.count = 0;
}

void free_replaced_spec_text(const char *text)
{
  // With no expansion under way, nothing can still point at the text.
  if (replaced_texts.depth == 0) {
    free((void *)text);
    return;
  }
  if (replaced_texts.count == replaced_texts.room) {
    // The array grows 8, 16, 32, … entries and is kept for later holds.
    replaced_texts.room = replaced_texts.room ? 2 * replaced_texts.room : 8;
    replaced_texts.texts = (const char **)realloc_or_die(
        replaced_texts.texts, replaced_texts.room * sizeof *replaced_texts.texts);
  }
  replaced_texts.texts[replaced_texts.count++] = text;
}

// 12 is the length of "asm_cpu_spec". This row is chained after the last built-in row only by
// load_builtin_specs.
static named_spec asm_cpu_entry = {
    "asm_cpu_spec", nullptr, &the_spec_list.asm_cpu, nullptr, 12, 0, 0, asm_cpu_default};

// The texts only known at start-up are filled in before the driver's main code
// runs, and every row then remembers its text as its default.
static bool builtin_specs_started = [] {
  const char *version = VORQ_VERSION;
  // Only the version up to its first space is kept, or all of it when it has none.
  the_spec_list.builtin_text[SPEC_VERSION] = strndup_or_die(version, strcspn(version, " "));
  // The multilib texts are composed when the driver starts its run; until
  // then they read as empty.
  for (int id : {SPEC_MULTILIB, SPEC_MULTILIB_DEFAULTS, SPEC_MULTILIB_MATCHES,
                 SPEC_MULTILIB_EXCLUSIONS, SPEC_MULTILIB_REUSE})
    the_spec_list.builtin_text[id] = "";
  // Runs after the assignments above, so the version and multilib rows take their start-up texts
  // as defaults for reset and builtin_text_id.
  for (named_spec &row : the_spec_list.builtin_rows)
    row.default_text = *row.text_slot;
  return true;
}();

[[noreturn]] void specs_fatal(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  {
    // The report is emitted inside a group that closes before va_end and the exit.
    scoped_diag_group group;
    emit_report_va(kind_fatal, 0, -1, format, &ap);
  }
  va_end(ap);
  // A fatal report ends the run; this is never reached.
  exit_with_cleanup(1);
}

// Chains the rows in array order, ending in LAST_NEXT, and makes the first row the head again.
static void link_builtin_rows(named_spec *last_next)
{
  for (int i = 0; i < BUILTIN_SPEC_COUNT; i++)
    the_spec_list.builtin_rows[i].next =
        i + 1 < BUILTIN_SPEC_COUNT ? &the_spec_list.builtin_rows[i + 1] : last_next;
  the_spec_list.head = &the_spec_list.builtin_rows[0];
}

// The support-library selection for the static library word S and the
// exception-handling library word E.
static char *build_support_library_spec(const char *s, const char *e)
{
  // For S "-lvorq" and E "-lvorq_eh": -static, -static-libvorq or -static-pie link both; otherwise
  // without -shared-libvorq it gives S and -lvorq_s under --as-needed; with it, -lvorq_s and,
  // unless -shared, S.
  return concat_strings("%{static|static-libvorq|static-pie:", s, " ", e,
                        "}%{!static:%{!static-libvorq:%{!static-pie:%{!shared-libvorq:", s,
                        " --push-state --as-needed ", "-lvorq_s",
                        " --pop-state}%{shared-libvorq:", "-lvorq_s", "%{!shared: ", s, "}}}}}",
                        nullptr);
}

// Replaces, at every word start (a tab does not start a word), the support
// library words by their selection text.
static char *rewrite_support_libraries(const char *text)
{
  char *out = strdup_or_die("");
  const char *copied = text;
  for (const char *p = text; *p; p++) {
    // Only the text start or a byte after a space begins a word.
    if (p != text && p[-1] != ' ')
      continue;
    const char *s = nullptr, *e = nullptr;
    size_t len = 0;
    if (strncmp(p, "-lvorq", 6) == 0) {
      s = "-lvorq", e = "-lvorq_eh", len = 6;
    } else if (strncmp(p, "libvorq.a%s", 11) == 0) {
      s = "libvorq.a%s", e = "libvorq_eh.a%s", len = 11;
    } else {
      continue;
    }
    // COPIED marks the first byte not yet appended: for "a -lvorq b", "a " and the selection are
    // appended and COPIED moves to " b".
    char *before = strndup_or_die(copied, (size_t)(p - copied));
    char *selection = build_support_library_spec(s, e);
    out = reconcat_strings(out, out, before, selection, nullptr);
    free(before);
    free(selection);
    copied = p + len;
    // Stepping to the word's last byte lets the loop increment land just past it.
    p += len - 1;
  }
  // The text after the last replaced word is appended unchanged.
  return reconcat_strings(out, out, copied, nullptr);
}

void load_builtin_specs()
{
  if (the_spec_list.verbose) {
    flush_held_stderr();
    fputs("Using built-in specs.\n", stderr);
  }
  // asm_cpu_entry becomes the list's tail.
  asm_cpu_entry.next = nullptr;
  link_builtin_rows(&asm_cpu_entry);
  // Both new texts are allocated, hence owned: freed when replaced again or on reset.
  set_static_spec(&the_spec_list.builtin_text[SPEC_LIBVORQ],
                  rewrite_support_libraries(the_spec_list.builtin_text[SPEC_LIBVORQ]), true);
  set_static_spec(&the_spec_list.builtin_text[SPEC_LINK],
                  concat_strings("%{!static|static-pie:--eh-frame-hdr} ",
                                 the_spec_list.builtin_text[SPEC_LINK], nullptr),
                  true);
}

named_spec *lookup_named_spec(const char *name, int length)
{
  // Names compare by length first, so NAME need not end at LENGTH.
  for (named_spec *sl = the_spec_list.head; sl; sl = sl->next)
    if (sl->name_length == length && memcmp(sl->name, name, (size_t)length) == 0)
      return sl;
  return nullptr;
}

void set_named_spec(const char *name, const char *text, bool from_user)
{
  // Set up without asm_cpu_entry, unlike load_builtin_specs.
  if (!the_spec_list.head)
    link_builtin_rows(nullptr);
  int length = (int)strlen(name);
  named_spec *sl = lookup_named_spec(name, length);
  if (!sl) {
    // A new row keeps its text in its own field; starting it at "" makes an appending text such as
    // "+ x" give " x".
    sl = (named_spec *)calloc_or_die(1, sizeof *sl);
    sl->name = strdup_or_die(name);
    sl->name_length = length;
    sl->text = "";
    sl->text_slot = &sl->text;
    sl->next = the_spec_list.head;
    the_spec_list.head = sl;
  }
  const char *old = *sl->text_slot;
  // The text after '+' is appended with its whitespace: old "a" and "+ b" give "a b". "+" alone or
  // "+b" is taken literally.
  if (text[0] == '+' && text[1] && isspace((unsigned char)text[1]))
    *sl->text_slot = concat_strings(old, text + 1, nullptr);
  else
    *sl->text_slot = strdup_or_die(text);
  // Unowned texts (the defaults) are never freed.
  if (sl->owned)
    free_replaced_spec_text(old);
  sl->from_user = from_user;
  sl->owned = 1;
}

void set_static_spec(const char **slot, const char *text, bool owned)
{
  // Only the built-in rows are searched, so asm_cpu_entry's slot reaches the assertion.
  for (named_spec &row : the_spec_list.builtin_rows) {
    if (row.text_slot != slot)
      continue;
    if (row.owned)
      free_replaced_spec_text(*slot);
    *slot = text;
    row.owned = owned;
    return;
  }
  VQ_ASSERT_IN(false, "set_static_spec");
}

void set_link_command_spec(char *text, bool from_user)
{
  // The default is a static array and is never freed.
  if (the_spec_list.link_command != link_command_default)
    free_replaced_spec_text(the_spec_list.link_command);
  the_spec_list.link_command = text;
  the_spec_list.link_command_from_user = from_user;
}

bool spec_list_state::link_command_is_builtin() const
{
  return link_command == link_command_default;
}

int spec_list_state::builtin_text_id(const named_spec *row) const
{
  // Compared by pointer: a replaced text equal to the default still counts as changed.
  if (*row->text_slot != row->default_text)
    return -1;
  if (row == &asm_cpu_entry)
    return BUILTIN_TEXT_ASM_CPU;
  // A built-in row's slot lies in builtin_text, at its id.
  uintptr_t slot = (uintptr_t)row->text_slot, first = (uintptr_t)builtin_text;
  if (slot < first || slot >= first + sizeof builtin_text)
    return -1;
  // A slot at builtin_text[3] lies 3 * sizeof(char *) bytes in and gives 3.
  return (int)((slot - first) / sizeof *builtin_text);
}

void spec_list_state::reset()
{
  // Specs added at run time sit before the first built-in row.
  while (head && head != &builtin_rows[0]) {
    named_spec *added = head;
    head = added->next;
    if (added->owned)
      free((void *)added->text);
    free((void *)added->name);
    free(added);
  }
  if (link_command != link_command_default)
    free((void *)link_command);
  link_command = link_command_default;
  link_command_from_user = false;
  auto restore = [](named_spec &row) {
    // Defaults are not owned, so only texts set since start-up are freed.
    if (row.owned)
      free((void *)*row.text_slot);
    *row.text_slot = row.default_text;
    row.owned = 0;
    row.from_user = 0;
  };
  for (named_spec &row : builtin_rows)
    restore(row);
  restore(asm_cpu_entry);
  // A null head makes the next load_builtin_specs or set_named_spec relink the rows.
  head = nullptr;
  verbose = false;
}

void dump_specs(FILE *out)
{
  // Each row prints as "*name:", its text and a blank line, the specs-file format.
  if (!the_spec_list.head)
    load_builtin_specs();
  for (named_spec *sl = the_spec_list.head; sl; sl = sl->next)
    fprintf(out, "*%s:\n%s\n\n", sl->name, *sl->text_slot);
  if (the_spec_list.link_command)
    fprintf(out, "*link_command:\n%s\n\n", the_spec_list.link_command);
}
