// The commands groupwarden-cli sends, and the check of their arguments
// before anything is sent: the agent's command text has no errors of its
// own (an unknown command comes back as an echo, a "-v" without its value
// answers nothing), so the tool refuses what the agent would not take.
//
//   std::string line, error;
//   if (!GroupWardenCli::commandLine({"showGroups", "-v", "10", "-g239.1.1.1"}, &line, &error)) ...
//   // line == "showGroups -v10 -g239.1.1.1"
#pragma once

#include <string>
#include <vector>

namespace GroupWardenCli {

// One option of a command: a letter, with a value or as a flag.
struct CliOption {
  char letter;
  const char* value;  // the value's name; null for a flag
  bool repeatable;
  const char* help;
};

struct CliCommand {
  const char* name;
  const char* help;
  std::vector<CliOption> options;
  // At least one of these letters must be given (0: none needed).
  char required;
};

// Every command the agent takes.
const std::vector<CliCommand>& cliCommands();

// The command line the agent takes for these words (the command and its
// arguments): each option with its value glued to it ("-v 10" and "-v10"
// both give "-v10"), values checked. False with `error` for an unknown
// command, an unknown option, a missing or bad value, a flag given a value.
bool commandLine(const std::vector<std::string>& words, std::string* line, std::string* error);

// The commands and their options, for --help and the "help" command.
std::string commandsHelp();

}  // namespace GroupWardenCli
