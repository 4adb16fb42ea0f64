// What a client of the diagnostics (a compiler proper) tells the structured
// output formats about itself: its name and version, its plug-ins, the
// logical location it is working in, the language of a file. The drivers
// install none.
#pragma once

#include "vorq/diagnostic-path.h"

namespace json {
class object_node;
}

class plugin_info {
public:
  virtual ~plugin_info() {}
  // Each a text that outlives the call, or null.
  virtual const char *plugin_short_name() const = 0;
  virtual const char *plugin_full_name() const = 0;
  virtual const char *plugin_version() const = 0;
};

class plugin_visitor {
public:
  virtual ~plugin_visitor() {}
  virtual void on_plugin(const plugin_info &plugin) = 0;
};

class tool_info {
public:
  virtual ~tool_info() {}
  virtual const char *tool_name() const = 0;
  // A new text the caller frees, or null.
  virtual char *tool_full_name() const = 0;
  virtual const char *tool_version() const = 0;
  // A new text the caller frees, or null.
  virtual char *tool_url() const = 0;
  virtual void visit_plugins(plugin_visitor &visitor) const = 0;
};

class diag_client_hooks {
public:
  virtual ~diag_client_hooks() {}
  virtual const tool_info *tool_version_info() const = 0;
  virtual const logical_loc *current_logical_location() const = 0;
  // Not freed by the caller.
  virtual const char *source_language_of(const char *file_name) const = 0;
  virtual void add_invocation_properties(json::object_node *invocation) const = 0;
};
