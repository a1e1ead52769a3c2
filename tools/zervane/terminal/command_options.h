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

// With ports, --port may be given more than once, one radio each; the ports go there.
void AddPortOptions(CLI::App& command, PortOptions& options,
                    std::vector<std::string>* ports = nullptr);
// The one port of ports as options' own; false when there are several.
bool TakeOnePort(const std::vector<std::string>& ports, PortOptions& options);
// --set ADDR=HEX, --field ID:L:R:F=HEX and --keep PLACE:N, the values a radio's copy of the
// file gets (write, verify).
void AddValueOptions(CLI::App& command, std::vector<std::string>& sets,
                     std::vector<std::string>& fields, std::vector<std::string>& keeps);
// --values FILE.csv and --report FILE.json, for many radios at once.
void AddFleetOptions(CLI::App& command, std::string& values, std::string& report);
// --events CHANNEL, left out of the help: the run serves one radio of many and tells the run that
// started it each step there.
void AddEventsOption(CLI::App& command);
CLI::Option* AddAddressOption(CLI::App& command, std::string& address);
void AddFormatOption(CLI::App& command, std::string& format, const char* what);
// --quiet alone, for commands that do not talk to the radio: the same meaning everywhere.
void AddQuietOption(CLI::App& command, bool& quiet);
void AddReportOptions(CLI::App& command, ReportOptions& options);
void AddAnswerOptions(CLI::App& command, AnswerOptions& options);
// --force: an existing output file may be replaced.
void AddForceOption(CLI::App& command, bool& force);
// What write and verify share: the file, the radios it goes to and each radio's copy of it.
struct RadioFileOptions {
  std::string file;
  std::vector<std::string> ports;
  PortOptions port;
  std::vector<std::string> sets;    // --set ADDR=HEX
  std::vector<std::string> fields;  // --field ID:L:R:F=HEX
  std::vector<std::string> keeps;   // --keep PLACE:N
  std::string values;               // --values FILE.csv
  std::string reportFile;           // --report FILE.json
  std::string address;
  std::string format;
  bool rdk = false;
  bool plain = false;
};
// FILE, --port, --address, --format, the values, the fleet's options and --events, then
// --rdk (which excludes --address) and --plain with the command's own help for them.
void AddRadioFileOptions(CLI::App& command, RadioFileOptions& options, const char* rdkHelp,
                         const char* plainHelp);
// Shown at the end of the command's --help.
void SetExamples(CLI::App& command, const std::vector<std::string>& examples);

// An option's number; empty text gives nothing. Throws CCommandFailure (usage) when bad.
std::optional<uint32_t> OptionNumber(const std::string& text, const char* option, uint32_t limit);
