// The recorder of the environment changes a driver makes for its children:
// every variable goes through it, so -v can show each change and a run can
// restore what it changed.
#pragma once

#include "vorq/vec.h"

class env_manager {
public:
  void configure(bool can_restore, bool debug);
  const char *getenv(const char *name);
  // TEXT is "NAME=VALUE" and must stay valid until the process ends.
  void xput(const char *text);
  void restore();

private:
  struct saved_value {
    char *name;
    char *old_value;
  };
  bool m_can_restore = false;
  bool m_debug = false;
  vec<saved_value> m_saved;
};

// The run's one recorder.
env_manager &child_env();
