#include "command_options.h"

#include <cctype>

#include "command_failure.h"
#include "commands.h"
#include "host_system.h"
#include "radio_events.h"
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

void AddPortOptions(CLI::App& command, PortOptions& options, std::vector<std::string>* ports) {
  const std::string help = "Serial port: " + std::string(PortForms()) +
                           ", or sim for the simulated radio (sim:FILE starts it with FILE's "
                           "contents in its memory)";
  CLI::Option* port =
      ports == nullptr
          ? command.add_option("-p,--port", options.port, help)
          : command.add_option("-p,--port", *ports,
                               help +
                                   "; given more than once, each port is one radio, all "
                                   "served at the same time");
  port->required()->type_name("PORT");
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

bool TakeOnePort(const std::vector<std::string>& ports, PortOptions& options) {
  if (ports.size() != 1) {
    return false;
  }
  options.port = ports.front();
  return true;
}

void AddValueOptions(CLI::App& command, std::vector<std::string>& sets,
                     std::vector<std::string>& fields, std::vector<std::string>& keeps) {
  command
      .add_option("--set", sets,
                  "Put bytes at a radio address into the radio's copy of the file (the file "
                  "stays as it is; an RDK image's checksums are kept right); repeatable")
      ->type_name("ADDR=HEX");
  command
      .add_option("--field", fields,
                  "Put a field into the radio's copy of an RDK image: block ID, list, record, "
                  "byte offset in the record, as edit --field; repeatable")
      ->type_name("ID:L:R:F=HEX");
  command
      .add_option("--keep", keeps,
                  "First read SIZE bytes at this place (ID:L:R:F or ADDR) from the radio and "
                  "put them into its copy, checksums kept: what identifies the radio stays; "
                  "repeatable")
      ->type_name("PLACE:SIZE");
}

void AddFleetOptions(CLI::App& command, std::string& values, std::string& report) {
  command
      .add_option("--values", values,
                  "One row per radio (--port given more than once): its first column port, each "
                  "other a place (ID:L:R:F or 0xADDR) and each cell that radio's bytes in hex")
      ->type_name("FILE.csv");
  command
      .add_option("--report", report,
                  "With several radios: write what each got and how it ended to this JSON file")
      ->type_name("FILE.json");
}

void AddEventsOption(CLI::App& command) {
  command
      .add_option_function<std::string>(kEventsOption,
                                        [](const std::string& channel) {
                                          if (!OpenEventChannel(channel)) {
                                            throw CLI::ValidationError(kEventsOption,
                                                                       "not an open channel");
                                          }
                                        })
      ->group("");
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

void AddRadioFileOptions(CLI::App& command, RadioFileOptions& options, const char* rdkHelp,
                         const char* plainHelp) {
  command.add_option("FILE", options.file, "S-record file or raw binary image")->required();
  AddPortOptions(command, options.port, &options.ports);
  CLI::Option* address = AddAddressOption(command, options.address);
  AddFormatOption(command, options.format, "File format; told by the content when not given");
  AddValueOptions(command, options.sets, options.fields, options.keeps);
  AddFleetOptions(command, options.values, options.reportFile);
  AddEventsOption(command);
  // An RDK codeplug sits at address 0: its trailer byte lies there whatever the file says.
  command.add_flag("--rdk", options.rdk, rdkHelp)->excludes(address);
  command.add_flag("--plain", options.plain, plainHelp)->excludes("--rdk");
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
