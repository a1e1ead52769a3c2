// zervane verify: compares the radio's memory with a file.
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "exit_status.h"
#include "fleet_values.h"
#include "host_system.h"
#include "message_words.h"
#include "place_options.h"
#include "radio_compare.h"
#include "radio_fleet.h"
#include "radio_session.h"
#include "radio_target.h"
#include "transfer_watch.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

struct VerifyOptions : RadioFileOptions {
  bool force = false;
  ReportOptions report;
};

// The bytes a write of the radio's copy leaves in the radio: with --rdk its trailer byte
// holds the 0 that programming wrote there.
std::vector<ImageRange> ExpectedMemory(const CImageCopy& copy, const VerifyOptions& options) {
  ImageFile image;
  image.path = options.file;
  image.ranges = copy.Ranges();
  return PlanFileWrite(std::move(image), std::nullopt, options.rdk).plan.Outcome();
}

// Many radios, each compared with its own copy.
int VerifyFleet(VerifyOptions& options) {
  if (!options.port.simSave.empty()) {
    throw CCommandFailure(kExitUsage, "--sim-save is for one radio: give one --port");
  }
  RequireFleetFile(options.file);
  CheckFleetPorts(options.ports);
  const FleetValues values =
      options.values.empty() ? FleetValues{} : ReadFleetValues(options.values, options.ports);
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  options.rdk = TakeAsRdk(image, options.rdk, options.plain, !options.address.empty());
  std::vector<FleetRadio> radios;
  for (const std::string& port : options.ports) {
    const auto row = values.find(port);
    const std::vector<PlaceValue> own =
        row == values.end() ? std::vector<PlaceValue>{} : row->second;
    ExpectedMemory(*CopyForRadio(image, options.address, options.rdk, own, options.keeps), options);
    FleetRadio one{port, {"verify", options.file, "--port", port}};
    AddRadioArgs(one, own, options.port, options.keeps,
                 {{"--address", options.address}, {"--format", options.format}},
                 {{"--rdk", options.rdk}, {"--plain", options.plain}});
    radios.push_back(std::move(one));
  }
  return RunFleet(
      radios, FleetOptions{"verify", "Verifying", options.reportFile, false, options.report.quiet});
}

int RunVerify(VerifyOptions& options) {
  if (!TakeOnePort(options.ports, options.port) || !options.values.empty() ||
      !options.reportFile.empty()) {
    return VerifyFleet(options);
  }
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  options.rdk = TakeAsRdk(image, options.rdk, options.plain, !options.address.empty());
  const std::unique_ptr<CImageCopy> copy =
      CopyForRadio(image, options.address, options.rdk, OptionValues(options.sets, options.fields),
                   options.keeps);
  std::vector<ImageRange> expected = ExpectedMemory(*copy, options);
  CCommandRadio radio(options.port, {{options.file}, {}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  if (!options.keeps.empty()) {
    KeepRadioBytes(codeplug, target, options.keeps, options.report, *copy);
    expected = ExpectedMemory(*copy, options);
  }
  CTransferWatch watch(options.report, "Verifying", "compared", CTransferPlan::PieceCount(expected),
                       ByteCount(expected));
  CRadioComparison comparison;
  watch.Run(target, [&] {
    InSession(codeplug, [&] {
      for (const ImageRange& range : expected) {
        comparison.Compare(codeplug.Broker(), range.address, range.bytes.data(),
                           static_cast<uint32_t>(range.bytes.size()), watch);
      }
    });
  });
  radio.Finish();
  if (comparison.DifferingBytes() > 0) {
    throw comparison.Mismatch("the radio's memory differs from " + options.file);
  }
  if (!options.report.quiet) {
    std::printf("The radio's memory matches %s: %s in %s\n", options.file.c_str(),
                Counted(comparison.ComparedBytes(), "byte").c_str(),
                Counted(expected.size(), "range").c_str());
  }
  return kExitOk;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* command = app.add_subcommand(
      "verify", "Compare the radio's memory with a file; the exit status is 4 when they differ");
  AddRadioFileOptions(*command, *options,
                      "The file is an RDK image, at address 0: its trailer byte is expected to "
                      "hold 0, as programming leaves it; an RDK codeplug image is taken as one "
                      "without it",
                      "Verify an RDK codeplug image as plain bytes");
  AddForceOption(*command, options->force);
  AddReportOptions(*command, options->report);
  const std::string port = ExamplePort();
  SetExamples(*command, {"zervane verify radio.srec --port " + port + " --rdk",
                         "zervane verify codeplug.srec --port " + port,
                         "zervane verify image.bin --port COM1 --address 0x1000",
                         "zervane verify image.bin --port sim:image.bin"});
  RunWhenChosen(*command, run, [options] { return RunVerify(*options); });
}
