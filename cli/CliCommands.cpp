#include "cli/CliCommands.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace GroupWardenCli {

namespace {

// The words of the command: each argument split at blanks, so a command
// given as one quoted argument reads the same.
std::vector<std::string> pieces(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    size_t i = 0;
    while (i < w.size()) {
      while (i < w.size() && (w[i] == ' ' || w[i] == '\t')) ++i;
      size_t end = i;
      while (end < w.size() && w[end] != ' ' && w[end] != '\t') ++end;
      if (end > i) out.push_back(w.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

bool vlanValue(const std::string& v) {
  if (v.empty() || v.size() > 4) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  const long n = std::strtol(v.c_str(), nullptr, 10);
  return n >= 1 && n <= 4094;
}

bool groupValue(const std::string& v) {
  in_addr a{};
  return ::inet_pton(AF_INET, v.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 28) == 0xe;
}

bool interfaceValue(const std::string& v) {
  if (v.empty() || v.size() > 64) return false;
  for (unsigned char c : v) {
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':')) return false;
  }
  return true;
}

// Whether `value` is good for the option; the problem otherwise.
bool valueGood(char letter, const std::string& value, std::string* why) {
  switch (letter) {
    case 'v':
      if (vlanValue(value)) return true;
      *why = "a VLAN is a whole number from 1 to 4094";
      return false;
    case 'g':
      if (groupValue(value)) return true;
      *why = "a group is an IPv4 multicast address such as 239.1.1.1";
      return false;
    case 'i':
      if (interfaceValue(value)) return true;
      *why = "an interface is a name such as Ethernet1";
      return false;
    default:
      return true;
  }
}

}  // namespace

const std::vector<CliCommand>& cliCommands() {
  static const std::vector<CliCommand> commands = {
      {"showGroups",
       "the report of the groups named with -g in one VLAN: their ports and routers",
       {
           {'v', "VLAN", false, "the VLAN, 1 to 4094 (default 1)"},
           {'g', "GROUP", true, "a group to report, e.g. 239.1.1.1 (at least one; repeatable)"},
           {'i', "INTERFACE", true, "only this interface, e.g. Ethernet1 (repeatable)"},
           {'u', nullptr, false, "statically joined only"},
           {'y', nullptr, false, "dynamically joined only"},
           {'d', nullptr, false, "detail rows: each reporter, its times and version, and the routers"},
           {'c', nullptr, false, "only a letter per group: y reported, n not"},
       },
       'g'},
      {"ethDevPamsCounters", "the receive and transmit error counters of each packet socket", {}, 0},
      {"showMlagPeer",
       "the MLAG peer channel: addresses, role, state, counts and the peer's facts (answered by the host)",
       {},
       0},
  };
  return commands;
}

bool commandLine(const std::vector<std::string>& words, std::string* line, std::string* error) {
  const std::vector<std::string> w = pieces(words);
  if (w.empty()) {
    *error = "no command given (groupwarden-cli help lists them)";
    return false;
  }
  const CliCommand* cmd = nullptr;
  for (const CliCommand& c : cliCommands()) {
    if (w[0] == c.name) cmd = &c;
  }
  if (!cmd) {
    *error = "unknown command '" + w[0] + "'";
    for (const CliCommand& c : cliCommands()) {
      if (::strcasecmp(w[0].c_str(), c.name) == 0) *error += " (did you mean " + std::string(c.name) + "?)";
    }
    *error += "; groupwarden-cli help lists the commands";
    return false;
  }
  std::string out = cmd->name;
  std::set<char> given;
  for (size_t k = 1; k < w.size(); ++k) {
    const std::string& word = w[k];
    const CliOption* opt = nullptr;
    if (word.size() >= 2 && word[0] == '-') {
      for (const CliOption& o : cmd->options) {
        if (o.letter == word[1]) opt = &o;
      }
    }
    if (!opt) {
      *error = std::string(cmd->name) + ": " +
               (word[0] == '-' ? "unknown option '" + word + "'" : "unexpected '" + word + "'") +
               "; groupwarden-cli help lists its options";
      return false;
    }
    const std::string letter = std::string("-") + opt->letter;
    if (given.count(opt->letter) && !opt->repeatable) {
      *error = std::string(cmd->name) + ": " + letter + " given twice";
      return false;
    }
    given.insert(opt->letter);
    if (!opt->value) {
      if (word.size() > 2) {
        *error = std::string(cmd->name) + ": " + letter + " takes no value, not '" + word.substr(2) + "'";
        return false;
      }
      out += " " + letter;
      continue;
    }
    std::string value = word.substr(2);
    if (value.empty() && k + 1 < w.size() && w[k + 1][0] != '-') value = w[++k];
    if (value.empty()) {
      *error = std::string(cmd->name) + ": " + letter + " needs a " + opt->value;
      return false;
    }
    std::string why;
    if (!valueGood(opt->letter, value, &why)) {
      *error = std::string(cmd->name) + ": " + letter + " '" + value + "': " + why;
      return false;
    }
    out += " " + letter + value;
  }
  if (cmd->required && !given.count(cmd->required)) {
    for (const CliOption& o : cmd->options) {
      if (o.letter != cmd->required) continue;
      *error = std::string(cmd->name) + ": name at least one " + o.value + " with -" + o.letter +
               " (only the ones named are reported)";
    }
    return false;
  }
  *line = out;
  return true;
}

std::string commandsHelp() {
  std::string out = "commands:\n";
  for (const CliCommand& c : cliCommands()) {
    std::string synopsis = c.name;
    for (const CliOption& o : c.options) {
      std::string part = std::string("-") + o.letter + (o.value ? std::string(" ") + o.value : "");
      if (o.letter != c.required) part = "[" + part + "]";
      if (o.repeatable) part += "...";
      synopsis += " " + part;
    }
    out += "  " + synopsis + "\n      " + c.help + "\n";
    for (const CliOption& o : c.options) {
      std::string left = std::string("-") + o.letter + (o.value ? std::string(" ") + o.value : "");
      left.resize(std::max<size_t>(left.size() + 1, 16), ' ');
      out += "      " + left + o.help + "\n";
    }
  }
  out += "  help\n      this text\n";
  out += "An option's value may stand in the next word or be glued to the letter (-v 10, -v10).\n";
  return out;
}

}  // namespace GroupWardenCli
