#pragma once
// The command line as people type it: options may stand before the command as well as
// after it, and what the parser cannot take is said in the user's words.
#include <CLI/App.hpp>
#include <string>
#include <vector>

// The arguments (without the program's name) with the command first, followed by every
// option given before it.
std::vector<std::string> CommandFirst(const CLI::App& app, const std::vector<std::string>& args);

// Throws CCommandFailure (usage) when no command is given or the first word is not one,
// naming the commands there are. Nothing is thrown for --help and --version alone.
void CheckCommand(const CLI::App& app, const std::vector<std::string>& args);

// The command given, or empty.
std::string CommandName(const CLI::App& app, const std::vector<std::string>& args);

// What the parser refused, as the message the program shows (without "zervane: ").
std::string ParseErrorText(const CLI::App& app, const std::vector<std::string>& args,
                           const CLI::ParseError& error);
