// zervane verify: compares the radio's memory with a file.
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "exit_status.h"
#include "host_system.h"
#include "message_words.h"
#include "radio_compare.h"
#include "radio_session.h"
#include "radio_target.h"
#include "transfer_watch.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

struct VerifyOptions {
  std::string file;
  PortOptions port;
  std::string address;
  std::string format;
  bool rdk = false;
  bool plain = false;
  bool force = false;
  ReportOptions report;
};

// The bytes a write of the file leaves in the radio: with --rdk its trailer byte holds the
// 0 that programming wrote there.
std::vector<ImageRange> ExpectedMemory(const ImageFile& image, const VerifyOptions& options) {
  return PlanFileWrite(image, OptionNumber(options.address, "--address", kRadioAddressSpace - 1),
                       TakeAsRdk(image, options.rdk, options.plain, !options.address.empty()))
      .plan.Outcome();
}

int RunVerify(const VerifyOptions& options) {
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  const std::vector<ImageRange> expected = ExpectedMemory(image, options);
  CCommandRadio radio(options.port, {{options.file}, {}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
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
  command->add_option("FILE", options->file, "S-record file or raw binary image")->required();
  AddPortOptions(*command, options->port);
  CLI::Option* address = AddAddressOption(*command, options->address);
  AddFormatOption(*command, options->format, "File format; told by the content when not given");
  command
      ->add_flag("--rdk", options->rdk,
                 "The file is an RDK image, at address 0: its trailer byte is expected to hold 0, "
                 "as programming leaves it; an RDK codeplug image is taken as one without it")
      ->excludes(address);
  command->add_flag("--plain", options->plain, "Verify an RDK codeplug image as plain bytes")
      ->excludes("--rdk");
  AddForceOption(*command, options->force);
  AddReportOptions(*command, options->report);
  const std::string port = ExamplePort();
  SetExamples(*command, {"zervane verify radio.srec --port " + port + " --rdk",
                         "zervane verify codeplug.srec --port " + port,
                         "zervane verify image.bin --port COM1 --address 0x1000",
                         "zervane verify image.bin --port sim:image.bin"});
  RunWhenChosen(*command, run, [options] { return RunVerify(*options); });
}
