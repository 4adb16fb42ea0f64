// Every change the driver makes to its own environment for its children
// goes through here, so that it can be traced, echoed under -v and undone.
#include "vorq/env-manager.h"

#include "util/alloc.h"
#include "util/check.h"
#include "util/stderr-hold.h"
#include "vorq/diagnostic.h"
#include "vorq/driver.h"
#include "vorq/options.h"
#include "vorq/opts-global.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static env_manager recorder;

env_manager &child_env()
{
  return recorder;
}

void env_manager::configure(bool can_restore, bool debug)
{
  m_can_restore = can_restore;
  m_debug = debug;
}

const char *env_manager::getenv(const char *name)
{
  const char *value = ::getenv(name);
  if (m_debug) {
    flush_held_stderr();
    fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, value ? value : "(null)");
  }
  return value;
}

void env_manager::xput(const char *text)
{
  if (m_debug) {
    flush_held_stderr();
    fprintf(stderr, "env_manager::xput (%s)\n", text);
  }
  if (global_options().opt_v)
    hold_notice_line(text);
  if (m_can_restore) {
    const char *equals = strchr(text, '=');
    VQ_ASSERT_IN(equals, "env_manager::xput");
    char *name = strndup_or_die(text, (size_t)(equals - text));
    const char *old_value = ::getenv(name);
    if (m_debug) {
      flush_held_stderr();
      fprintf(stderr, "saving old value: %s\n", old_value ? old_value : "(null)");
    }
    m_saved.safe_push({name, old_value ? strdup_or_die(old_value) : nullptr});
  }
  // putenv keeps the text itself; callers hand over texts that live to the end.
  putenv(const_cast<char *>(text));
}

void env_manager::restore()
{
  VQ_ASSERT_IN(m_can_restore, "env_manager::restore");
  while (!m_saved.is_empty()) {
    saved_value saved = m_saved.pop();
    if (m_debug)
      printf("restoring saved key: %s value: %s\n", saved.name,
             saved.old_value ? saved.old_value : "(null)");
    if (saved.old_value)
      setenv(saved.name, saved.old_value, 1);
    else
      unsetenv(saved.name);
    free(saved.name);
    free(saved.old_value);
  }
  m_saved.discard_storage();
}
