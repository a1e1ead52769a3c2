#pragma once
// Options that mean the same on every command that has them, added with the same names,
// texts and checks everywhere.
#include <CLI/App.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "radio_target.h"
#include "zervane/toolkit/image_file.hpp"

struct ReportOptions {
  bool quiet = false;
  bool trace = false;
};

struct AnswerOptions {
  bool yes = false;
  bool no = false;
};

void AddPortOptions(CLI::App& command, PortOptions& options);
CLI::Option* AddAddressOption(CLI::App& command, std::string& address);
void AddFormatOption(CLI::App& command, std::string& format, const char* what);
// --quiet alone, for commands that do not talk to the radio: the same meaning everywhere.
void AddQuietOption(CLI::App& command, bool& quiet);
void AddReportOptions(CLI::App& command, ReportOptions& options);
void AddAnswerOptions(CLI::App& command, AnswerOptions& options);
// --force: an existing output file may be replaced.
void AddForceOption(CLI::App& command, bool& force);
// Shown at the end of the command's --help.
void SetExamples(CLI::App& command, const std::vector<std::string>& examples);

// An option's number; empty text gives nothing. Throws CCommandFailure (usage) when bad.
std::optional<uint32_t> OptionNumber(const std::string& text, const char* option, uint32_t limit);
