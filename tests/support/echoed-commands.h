// Reading back the command lines that `vorqxx -###` prints on standard error:
// one line per command, each word bare or in double quotes.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::string> command_words;

// The echoed commands of TEXT, in order; lines that are not echoed commands
// (messages, the version banner) are skipped.
std::vector<command_words> echoed_commands(const std::string &text);

// The first command whose program name (after its last '/') is NAME; an
// empty list when there is none.
command_words echoed_command(const std::string &text, const std::string &name);

// The words of COMMAND that start with PREFIX, in order.
std::vector<std::string> words_with_prefix(const command_words &command, const std::string &prefix);

// The words strictly between the words BEGIN and END of COMMAND, joined by
// single blanks; "(no markers)" when they are not there.
std::string words_between(const command_words &command, const std::string &begin, const std::string &end);
