// Checks documents of the structured diagnostics formats with an outside
// checker (python3's strict JSON parser and a SARIF schema validator), all
// in one run because the checker is slow to start. Every SARIF log checked
// is also kept in the build tree, where the test sarif-logs-validate runs
// the SARIF tools over all of them.
#pragma once

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/run.h"

struct checked_document {
  std::string verdict;             // "ok" or "invalid: ..."
  std::vector<std::string> lines;  // "POINTER VALUE" in document order
};

// The folder of the kept logs; each test program's logs are named after it
// and replace those of its last run.
inline std::string kept_sarif_log_path(const std::string &log_path)
{
  static const std::string dir = build_path("tests/sarif-logs");
  static const std::string program = program_invocation_short_name;
  static bool cleared = false;
  if (!cleared) {
    mkdir(dir.c_str(), 0755);
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name).rfind(program + "-", 0) == 0)
          remove((dir + "/" + e->d_name).c_str());
      closedir(d);
    }
    cleared = true;
  }
  return dir + "/" + program + "-" + log_path.substr(log_path.rfind('/') + 1);
}

// `documents` holds ("json" or "sarif", path) pairs; the result is keyed by path.
inline std::map<std::string, checked_document>
check_structured_documents(const std::vector<std::pair<std::string, std::string>> &documents)
{
  std::string command = "python3 " + source_path("tests/tools/structured-check.py") + " " +
                        source_path("tests/vorq/data/sarif-schema-2.1.0.json");
  for (const auto &d : documents)
    command += " '" + d.first + ":" + d.second + "'";
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
      out.append(buf, n);
    pclose(pipe);
  }
  for (const auto &d : documents)
    if (d.first == "sarif")
      write_file(kept_sarif_log_path(d.second), read_file(d.second));
  std::map<std::string, checked_document> result;
  checked_document *current = nullptr;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("== ", 0) == 0) {
      current = &result[line.substr(3)];
    } else if (current && current->verdict.empty()) {
      current->verdict = line;
    } else if (current) {
      current->lines.push_back(line);
    }
  }
  return result;
}
