#include "support/standin_log.h"

#include "support/run.h"

#include <sstream>
#include <stdexcept>

namespace {

std::string unescaped(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // "\n" becomes a newline, and a backslash before any other character keeps only that
    // character. A lone backslash at the end stays as it is.
    out += text[++i] == 'n' ? '\n' : text[i];
  }
  return out;
}

}  // namespace

std::vector<standin_run> read_standin_log(const std::string &path)
{
  std::vector<standin_run> runs;
  if (!path_exists(path))
    return runs;
  std::istringstream in(read_file(path));
  std::string line;
  standin_run *current = nullptr;
  while (std::getline(in, line)) {
    std::string key = line.substr(0, line.find(' '));
    // A line with no space is all key, with an empty value.
    std::string value = key.size() < line.size() ? unescaped(line.substr(key.size() + 1)) : "";
    if (key == "program") {
      runs.emplace_back();
      // current is taken again after every emplace_back, because the vector can grow and move the
      // earlier records.
      current = &runs.back();
      current->program = value;
    } else if (!current) {
      throw std::runtime_error("stand-in log: record without a program line: " + line);
    } else if (key == "arg") {
      current->args.push_back(value);
    } else if (key == "env") {
      size_t eq = value.find('=');
      // Splits at the first '=', so any later '=' stays in the value. A repeated name keeps its
      // last value.
      current->env[value.substr(0, eq)] = value.substr(eq + 1);
    } else if (key == "end") {
      current = nullptr;
    } else {
      throw std::runtime_error("stand-in log: unknown line: " + line);
    }
  }
  return runs;
}
