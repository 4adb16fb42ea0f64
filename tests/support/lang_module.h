// Runs the linked language module's command-line rewriting over a command
// line given as text, and spells the result back as words.
#pragma once

#include <string>

struct lang_rewrite {
  std::string words;    // the canonical words of every entry, blank-separated
  int added_libraries;  // what the module added to the driver's count
  bool replaced;        // the module handed back a new array
};

// ARGS is the command line after the program name PROGRAM.
lang_rewrite rewrite_command_line(const char *program, const char *args);
