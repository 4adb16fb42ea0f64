// The environment variables the driver writes for its children: its own
// path, its switches in the quoted notation, the assembler words, the
// lto-steer path, the offload targets, the search lists and MAKEFLAGS. Every
// text is built on the collect obstack and handed over for good.
#include "vorq/driver-env.h"

#include "util/alloc.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-paths.h"
#include "vorq/driver.h"
#include "vorq/env-manager.h"
#include "vorq/jobserver.h"
#include "vorq/spec-list.h"

#include <cstdlib>
#include <cstring>

namespace {

obstack collect_obstack;
bool collect_started;

obstack *collect()
{
  if (!collect_started) {
    obstack_start(&collect_obstack, 0, 0, alloc_or_die, free);
    collect_started = true;
  }
  return &collect_obstack;
}

void append_text(obstack *out, const char *text)
{
  obstack_append(out, text, strlen(text));
}

// Ends the text being built and puts it into the environment.
void put_collected(obstack *out)
{
  obstack_append_byte(out, '\0');
  child_env().xput((const char *)obstack_seal(out));
}

void put_variable(const char *name, const char *value)
{
  obstack *out = collect();
  append_text(out, name);
  obstack_append_byte(out, '=');
  append_text(out, value);
  put_collected(out);
}

bool exported(const driver_switch &sw)
{
  return !(sw.live_state & SWITCH_STATE_IGNORE) || (sw.live_state & SWITCH_STATE_KEEP_EXPORTED);
}

}  // namespace

char *backslash_blanks(const char *path)
{
  size_t blanks = 0;
  for (const char *p = path; *p; p++)
    if (*p == ' ' || *p == '\t')
      blanks++;
  char *out = (char *)alloc_or_die(strlen(path) + blanks + 1);
  char *q = out;
  for (const char *p = path; *p; p++) {
    if (*p == ' ' || *p == '\t')
      *q++ = '\\';
    *q++ = *p;
  }
  *q = '\0';
  return out;
}

void export_switch_options()
{
  obstack *out = collect();
  append_text(out, "KORRAL_VORQ_OPTIONS=");
  for (int i = 0; i < cmdline().n_switches(); i++) {
    if (i > 0)
      obstack_append_byte(out, ' ');
    if (!exported(cmdline().switches[i]))
      continue;
    append_quoted_word(out, cmdline().switches[i].name, "-");
    for (const char **arg = cmdline().switches[i].args; arg && *arg; arg++) {
      obstack_append_byte(out, ' ');
      append_quoted_word(out, *arg);
    }
  }
  if (dump_names().dumpdir) {
    append_text(out, cmdline().n_switches() > 0 ? " '-dumpdir' " : "'-dumpdir' ");
    append_quoted_word(out, dump_names().dumpdir);
  }
  put_collected(out);
}

void compiler_driver::export_assembler_options()
{
  if (cmdline().assembler_options.is_empty())
    return;
  obstack *out = collect();
  append_text(out, "KORRAL_AS_OPTIONS=");
  for (unsigned i = 0; i < cmdline().assembler_options.length(); i++) {
    if (i > 0)
      obstack_append_byte(out, ' ');
    // Quoted like the switch list, so a child reads a word with a quote back whole.
    append_quoted_word(out, cmdline().assembler_options[i]);
  }
  put_collected(out);
}

void compiler_driver::export_driver_path(const char *argv0)
{
  put_variable("KORRAL_VORQ", argv0);
}

void compiler_driver::export_lto_steer_path()
{
  if (cmdline().stop_before_link)
    return;
  char *found = find_program_in_prefixes("lto-steer");
  if (!found)
    return;
  char *word = backslash_blanks(found);
  free(found);
  put_variable("KORRAL_LTO_STEER", word);
  set_static_spec(&spec_list().builtin_text[SPEC_LTO_STEER], word, true);
}

void compiler_driver::export_offload_targets()
{
  if (!cmdline().offload_targets)
    return;
  if (*cmdline().offload_targets)
    put_variable("OFFLOAD_TARGET_NAMES", cmdline().offload_targets);
  free((void *)cmdline().offload_targets);
  cmdline().offload_targets = nullptr;
}

void export_search_paths()
{
  child_env().xput(join_search_list(&search_paths().exec_prefixes, "COMPILER_PATH", true, false));
  child_env().xput(
      join_search_list(&search_paths().startfile_prefixes, "LIBRARY_PATH", true, true));
}

void check_jobserver()
{
  jobserver_client client;
  if (!client.active && *client.makeflags_without_auth)
    child_env().xput(strdup_or_die(client.makeflags_without_auth));
}
