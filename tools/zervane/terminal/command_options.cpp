#include "command_options.h"

#include <cctype>

#include "command_failure.h"
#include "commands.h"
#include "host_system.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

CLI::Validator NumberCheck(uint32_t limit) {
  return CLI::Validator(
      [limit](std::string& text) -> std::string {
        return ParseNumber(text, limit) ? std::string()
                                        : "not a number up to " + std::to_string(limit) +
                                              " (decimal, or hexadecimal after 0x)";
      },
      "");
}

}  // namespace

std::optional<uint32_t> OptionNumber(const std::string& text, const char* option, uint32_t limit) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::optional<uint32_t> value = ParseNumber(text, limit);
  if (!value) {
    throw CCommandFailure(kExitUsage, std::string(option) + " " + text + ": not a number up to " +
                                          std::to_string(limit));
  }
  return value;
}

void AddPortOptions(CLI::App& command, PortOptions& options) {
  command
      .add_option("-p,--port", options.port,
                  "Serial port: " + std::string(PortForms()) +
                      ", or sim for the simulated radio (sim:FILE starts it with FILE's "
                      "contents in its memory)")
      ->required()
      ->type_name("PORT");
  command
      .add_option("--sim-save", options.simSave,
                  "With --port sim: when the command ends, write the simulated radio's memory "
                  "to the S-record file FILE (every 4 KiB page ever written, whole), for a "
                  "later --port sim:FILE")
      ->type_name("FILE");
  command.add_flag("--sim-pace", options.simPace,
                   "With --port sim: answer at the pace of a real 9600-baud line");
  command
      .add_option("--sim-fault", options.simFaults,
                  "With --port sim: make the simulated radio misbehave on chosen frames, as "
                  "radiosim --fault does (nack@2, silent@op:0x17, store-wrong=5@3); repeatable")
      ->type_name("F@N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return IsSimulatedFault(text) ? std::string() : "not a fault (radiosim --help)";
          },
          ""));
}

CLI::Option* AddAddressOption(CLI::App& command, std::string& address) {
  return command
      .add_option("-a,--address", address, "Radio address of the first byte (e.g. 0x1000)")
      ->type_name("A")
      ->check(NumberCheck(kRadioAddressSpace - 1));
}

void AddFormatOption(CLI::App& command, std::string& format, const char* what) {
  command.add_option("-f,--format", format, what)
      ->type_name("")
      ->check(CLI::IsMember({"bin", "srec"}));
}

void AddQuietOption(CLI::App& command, bool& quiet) {
  command.add_flag("-q,--quiet", quiet,
                   "Print nothing but errors and the data asked for: no progress, no summary");
}

void AddReportOptions(CLI::App& command, ReportOptions& options) {
  AddQuietOption(command, options.quiet);
  command.add_flag("--trace", options.trace,
                   "Print every frame sent and received, with time, acknowledgement and attempt");
}

void AddAnswerOptions(CLI::App& command, AnswerOptions& options) {
  CLI::Option* yes =
      command.add_flag("-y,--yes", options.yes,
                       "Answer yes when asked whether to program an image with checksum errors");
  CLI::Option* no = command.add_flag("-n,--no", options.no, "Answer no to that question");
  yes->excludes(no);
}

void AddForceOption(CLI::App& command, bool& force) {
  command.add_flag("--force", force, "Replace an output file that exists");
}

void SetExamples(CLI::App& command, const std::vector<std::string>& examples) {
  std::string text = "\nExamples:\n";
  for (const std::string& example : examples) {
    text += "  " + example + "\n";
  }
  command.footer(text);
}

void RunWhenChosen(CLI::App& command, CommandRun& run, CommandRun body) {
  command.callback([&run, body = std::move(body)] { run = body; });
}
