// Checks documents of the structured diagnostics formats with an outside
// checker (python3's strict JSON parser and a SARIF schema validator), all
// in one run because the checker is slow to start.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/run.h"

struct checked_document {
  std::string verdict;             // "ok" or "invalid: ..."
  std::vector<std::string> lines;  // "POINTER VALUE" in document order
};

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
