// Running built programs from tests: given arguments, environment, working
// folder and standard input, and everything they leave behind (standard
// output, standard error, exit status or signal).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct run_options {
  std::vector<std::string> args;  // argv[1] onward
  // argv[0]; the program's path when empty.
  std::string argv0;
  // Set in the child's environment (after the controlled variables are cleared).
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;
  std::string cwd;  // the caller's working folder when empty
  std::string stdin_text;
  // Signals the child starts with ignored; every other signal starts at its
  // default action and unblocked.
  std::vector<int> ignored_signals;
};

struct run_result {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended the child, else 0
};

// Variables no test inherits from the machine it runs on: the search and
// prefix variables, the jobserver, the reproducibility date, the temporary
// folders and everything with the product's and the stand-in's prefixes.
bool is_controlled_env_var(const std::string &name);

run_result run_program(const std::string &path, const run_options &options);

// Paths of the build and of the staged install tree.
std::string build_path(const std::string &relative);
std::string stage_path(const std::string &relative);
std::string stage_libexec_path(const std::string &name);
std::string stage_lib_path(const std::string &name);
std::string source_path(const std::string &relative);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
bool path_exists(const std::string &path);
