// zervane read: reads a codeplug back from the radio into a file.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "errors/error.h"
#include "exit_status.h"
#include "host_system.h"
#include "message_words.h"
#include "os/path.h"
#include "output_file.h"
#include "radio_fleet.h"
#include "radio_jobs.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "rdk_checksums.h"
#include "transfer_watch.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

namespace fs = std::filesystem;

struct ReadOptions {
  std::vector<std::string> ports;
  PortOptions port;
  std::string reportFile;
  std::string size;
  std::string address;
  bool rdk = false;
  std::string output;
  bool force = false;
  std::string format = "srec";
  ReportOptions report;
};

// Reads the radio's RDK codeplug, saying how large its header says it is before the long read.
ImageRange ReadRdkFromRadio(CCodeplug& codeplug, const CRadioTarget& target,
                            const ReportOptions& report) {
  ImageRange codeplugBytes;
  CTransferWatch watch(report, "Reading", "read", 0, 0);
  watch.Run(target, [&] {
    codeplugBytes = ReadRdkCodeplug(codeplug, watch, [&](uint32_t size, uint32_t reading) {
      if (!report.quiet) {
        std::fprintf(stderr, "zervane: the radio's RDK codeplug is %u bytes (0x000000-%s)\n", size,
                     HexAddress(size - 1).c_str());
      }
      watch.SetTotals(CTransferPlan::PieceCount(reading), reading);
    });
  });
  return codeplugBytes;
}

// Many radios: -o names a folder that gets one file per radio, named after its port, each
// checked before any radio is asked for a byte.
int ReadFleet(const ReadOptions& options) {
  CheckFleetPorts(options.ports);
  if (!options.port.simSave.empty() || options.report.trace) {
    throw CCommandFailure(kExitUsage, std::string(options.report.trace ? "--trace" : "--sim-save") +
                                          " is for one radio: give one --port");
  }
  if (options.format != "srec") {
    throw CCommandFailure(kExitUsage, "with several radios read writes one S-record file each");
  }
  std::error_code error;
  fs::create_directories(os::FilePath(options.output), error);
  std::vector<FleetRadio> radios;
  for (const std::string& port : options.ports) {
    const std::string file = PortFileIn(options.output, port);
    const COutputFile output(file, options.force);
    FleetRadio radio{port, {"read", "--port", port, "-o", file}};
    AddRadioArgs(
        radio, {}, options.port, {},
        {{"--size", options.size}, {"--address", options.address}, {"--format", options.format}},
        {{"--rdk", options.rdk}, {"--force", options.force}});
    radios.push_back(std::move(radio));
  }
  return RunFleet(radios, FleetOptions{"read", "Reading", options.reportFile, options.force,
                                       options.report.quiet});
}

int RunRead(ReadOptions& options) {
  if (options.size.empty() && !options.rdk) {
    throw CCommandFailure(kExitUsage, "read needs --size N (with --address A) or --rdk");
  }
  if (!TakeOnePort(options.ports, options.port) || !options.reportFile.empty()) {
    return ReadFleet(options);
  }
  const std::optional<ImageFormat> format = FormatByName(options.format);
  const uint32_t address =
      OptionNumber(options.address, "--address", kRadioAddressSpace - 1).value_or(0);
  const std::optional<uint32_t> size = OptionNumber(options.size, "--size", kRadioAddressSpace);
  if (size && *size == 0) {
    throw CCommandFailure(kExitUsage, "--size 0: nothing to read");
  }
  if (size && *size > kRadioAddressSpace - address) {
    throw CCommandFailure(kExitUsage, "--size goes past the radio's last address 0xFFFFFF");
  }
  const COutputFile output(options.output, options.force, {SimulatedMemoryFile(options.port)});
  CCommandRadio radio(options.port, {{}, {&output}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  std::vector<ImageRange> read;
  if (options.rdk) {
    read.push_back(ReadRdkFromRadio(codeplug, target, options.report));
  } else {
    read.push_back(ImageRange{address, std::vector<uint8_t>(*size)});
    ReadRadioRanges(codeplug, target, options.report, "Reading", read);
  }
  const ImageRange& range = read.front();
  WriteImageFile(output, format.value_or(ImageFormat::kSRecord), read);
  radio.Finish();
  std::FILE* summary = SummaryStream(output);
  if (!options.report.quiet) {
    std::fprintf(summary, "Read %s at %s-%s from the radio on %s into %s\n",
                 Counted(range.bytes.size(), "byte").c_str(), HexAddress(range.address).c_str(),
                 HexAddress(range.End() - 1).c_str(), target.Name().c_str(),
                 options.output.c_str());
  }
  if (options.rdk) {
    const nlohmann::json checksums = SectionChecksums(codeplug);
    const std::string described = "RDK section checksums: " + DescribeChecksums(checksums);
    if (!options.report.quiet) {
      std::fprintf(summary, "%s\n", described.c_str());
    }
    if (!ChecksumsHold(checksums)) {
      // A quiet read still tells which checksum is wrong and the byte it calls for.
      std::vector<std::string> remedies;
      if (options.report.quiet) {
        remedies.push_back(described);
      }
      throw CCommandFailure(
          kExitMismatch, "the codeplug read from the radio has wrong section checksums", remedies);
    }
  }
  return kExitOk;
}

}  // namespace

void AddReadCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand("read", "Read a codeplug back from the radio into a file");
  AddPortOptions(*command, options->port, &options->ports);
  CLI::Option* size =
      command->add_option("-s,--size", options->size, "Bytes to read")->type_name("N");
  CLI::Option* address = AddAddressOption(*command, options->address);
  CLI::Option* rdk = command->add_flag(
      "--rdk", options->rdk,
      "Read an RDK codeplug from address 0, as long as its header says, and check its checksums");
  rdk->excludes(size)->excludes(address);
  command
      ->add_option("--report", options->reportFile,
                   "With several radios: write what each gave and how it ended to this JSON file")
      ->type_name("FILE.json");
  AddEventsOption(*command);
  command
      ->add_option("-o,--output", options->output,
                   "File to write; with several radios a folder that gets one S-record file per "
                   "radio, named after its port")
      ->required()
      ->type_name("OUT");
  AddForceOption(*command, options->force);
  command->add_option("-f,--format", options->format, "Output format (S-record unless bin)")
      ->type_name("")
      ->check(CLI::IsMember({"bin", "srec"}))
      ->capture_default_str();
  AddReportOptions(*command, options->report);
  SetExamples(*command,
              {"zervane read --port " + std::string(ExamplePort()) + " --rdk -o radio.srec",
               "zervane read --port COM1 --size 4096 --address 0x1000 -o part.srec",
               "zervane read --port sim:radio.srec --size 0x2000 -o copy.bin --format bin"});
  RunWhenChosen(*command, run, [options] { return RunRead(*options); });
}
