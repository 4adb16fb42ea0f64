// Reading the log that the staged stand-in siblings append to (STANDIN_LOG).
#pragma once

#include <map>
#include <string>
#include <vector>

struct standin_run {
  std::string program;
  std::vector<std::string> args;  // argv[0] included
  std::map<std::string, std::string> env;
};

// Every record of the log, in the order written; none when there is no log.
std::vector<standin_run> read_standin_log(const std::string &path);
