#include "command_line.h"

#include <algorithm>
#include <optional>

#include "command_failure.h"

namespace {

std::vector<const CLI::App*> Commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

const CLI::App* CommandNamed(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : Commands(app)) {
    if (command->get_name() == name) {
      return command;
    }
  }
  return nullptr;
}

std::string OptionName(const std::string& word) {
  return word.substr(0, word.find('='));
}

bool IsOptionWord(const std::string& word) {
  return word.size() > 1 && word[0] == '-';  // "-" alone names standard input or output
}

const CLI::Option* FindOption(const CLI::App& command, const std::string& word) {
  const std::string name = OptionName(word);
  const CLI::Option* option = command.get_option_no_throw(name);
  return option != nullptr && !option->get_positional() ? option : nullptr;
}

// Whether the option takes the next word as its value: an option with a value given as
// "--port sim" rather than "--port=sim", on any command.
bool TakesNextWord(const CLI::App& app, const std::string& word) {
  if (word.find('=') != std::string::npos) {
    return false;
  }
  for (const CLI::App* command : Commands(app)) {
    if (const CLI::Option* option = FindOption(*command, word)) {
      return option->get_items_expected_max() > 0;
    }
  }
  return false;
}

// Where the command's name stands among the arguments, if anywhere.
std::optional<size_t> CommandIndex(const CLI::App& app, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!IsOptionWord(args[i])) {
      return i;
    }
    if (TakesNextWord(app, args[i])) {
      ++i;
    }
  }
  return std::nullopt;
}

std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : Commands(app)) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

std::string OptionList(const CLI::App& command) {
  std::string list;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() || option->get_lnames().empty()) {
      continue;
    }
    list += (list.empty() ? "--" : ", --") + option->get_lnames().front();
  }
  return list;
}

}  // namespace

std::vector<std::string> CommandFirst(const CLI::App& app, const std::vector<std::string>& args) {
  const std::optional<size_t> at = CommandIndex(app, args);
  if (!at || CommandNamed(app, args[*at]) == nullptr) {
    return args;
  }
  std::vector<std::string> ordered{args[*at]};
  ordered.insert(ordered.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(*at));
  ordered.insert(ordered.end(), args.begin() + static_cast<std::ptrdiff_t>(*at) + 1, args.end());
  return ordered;
}

void CheckCommand(const CLI::App& app, const std::vector<std::string>& args) {
  const bool asksForHelp = std::any_of(args.begin(), args.end(), [](const std::string& word) {
    return word == "-h" || word == "--help" || word == "--version";
  });
  const std::optional<size_t> at = CommandIndex(app, args);
  if (!at && !asksForHelp) {
    throw CCommandFailure(kExitUsage, "a command is needed: " + CommandList(app),
                          {"zervane --help tells more"});
  }
  if (at && CommandNamed(app, args[*at]) == nullptr) {
    throw CCommandFailure(kExitUsage,
                          "unknown command " + args[*at] + "; the commands are " + CommandList(app),
                          {"zervane --help tells more"});
  }
}

std::string CommandName(const CLI::App& app, const std::vector<std::string>& args) {
  const std::optional<size_t> at = CommandIndex(app, args);
  return at && CommandNamed(app, args[*at]) != nullptr ? args[*at] : std::string();
}

std::string ParseErrorText(const CLI::App& app, const std::vector<std::string>& args,
                           const CLI::ParseError& error) {
  const std::optional<size_t> at = CommandIndex(app, args);
  const CLI::App* command = at ? CommandNamed(app, args[*at]) : nullptr;
  // An unknown option is said first: what else the parser found wrong may follow from it.
  if (command != nullptr) {
    for (const std::string& word : args) {
      if (IsOptionWord(word) && word != "-h" && word != "--help" &&
          FindOption(*command, word) == nullptr) {
        return "unknown option " + OptionName(word) + " for " + command->get_name() +
               "; its options are " + OptionList(*command);
      }
    }
  }
  return error.what();
}
