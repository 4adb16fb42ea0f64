/*
 * Picks out the commands a driver echoed in captured text and answers questions about their words.
 * echoed_commands splits each qualifying line into words, echoed_command finds the first whose
 * program's base name matches, and the other helpers select words by prefix or between two marker
 * words.
 */
#include "support/echoed-commands.h"

#include <sstream>

std::vector<command_words> echoed_commands(const std::string &text)
{
  std::vector<command_words> commands;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // An echoed command starts with the blank before its first word; its
    // words are bare, or in double quotes with backslash escapes.
    if (line.size() < 2 || line[0] != ' ' || line[1] == ' ')
      continue;
    command_words words;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        i++;
        continue;
      }
      std::string word;
      if (line[i] == '"') {
        // Inside quotes a backslash takes the next character literally and the closing quote is
        // skipped; a line ' cc -o "a b" x.c' gives cc, -o, a b, x.c.
        for (i++; i < line.size() && line[i] != '"'; i++) {
          if (line[i] == '\\' && i + 1 < line.size())
            i++;
          word += line[i];
        }
        i++;
      } else {
        for (; i < line.size() && line[i] != ' '; i++)
          word += line[i];
      }
      // Words equal to "|" are dropped, whether bare or quoted.
      if (word != "|")
        words.push_back(word);
    }
    if (!words.empty())
      commands.push_back(words);
  }
  return commands;
}

command_words echoed_command(const std::string &text, const std::string &name)
{
  for (const command_words &command : echoed_commands(text)) {
    const std::string &program = command.front();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole word is compared; no
    // match gives an empty list.
    if (program.substr(program.rfind('/') + 1) == name)
      return command;
  }
  return {};
}

std::vector<std::string> words_with_prefix(const command_words &command, const std::string &prefix)
{
  std::vector<std::string> found;
  // compare(0, n, prefix) looks at most n characters, so a word shorter than the prefix never
  // matches and an empty prefix matches every word.
  for (const std::string &word : command)
    if (word.compare(0, prefix.size(), prefix) == 0)
      found.push_back(word);
  return found;
}

std::string words_between(const command_words &command, const std::string &begin, const std::string &end)
{
  std::string joined;
  bool inside = false;
  for (const std::string &word : command) {
    if (!inside) {
      inside = word == begin;
      continue;
    }
    // Words after the first begin marker are joined with single spaces up to the end marker; if
    // either marker is missing, the placeholder is returned instead of a partial join.
    if (word == end)
      return joined;
    joined += (joined.empty() ? "" : " ") + word;
  }
  return "(no markers)";
}
