// zervane write: programs a codeplug file into the radio.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "errors/error.h"
#include "exit_status.h"
#include "image_file.h"
#include "radio_compare.h"
#include "radio_session.h"
#include "radio_target.h"
#include "transfer_watch.h"
#include "user_answers.h"

namespace {

struct WriteOptions {
  std::string file;
  PortOptions port;
  std::string address;
  std::string format;
  bool verify = false;
  ReportOptions report;
  AnswerOptions answers;
};

// The one range to write: a file with gaps would have its ranges written one after the
// other, landing at the wrong addresses.
ImageRange OneRange(const ImageFile& image, const std::string& addressOption) {
  const std::vector<ImageRange> ranges =
      PlaceImage(image, OptionNumber(addressOption, "--address", kRadioAddressSpace - 1));
  if (ranges.size() > 1) {
    throw CCommandFailure(kExitFile,
                          image.path + " holds " + std::to_string(ranges.size()) +
                              " separate address ranges; the first ends at " +
                              HexAddress(ranges[0].End() - 1) + " and the next starts at " +
                              HexAddress(ranges[1].address),
                          {"write each range from a file of its own, so that nothing lands "
                           "between them"});
  }
  return ranges.front();
}

// Reads back what the codeplug has just written, before its closing request.
void CheckWritten(CCodeplug& codeplug, const ReportOptions& report, CRadioComparison& comparison) {
  const uint32_t length = codeplug.GetPaddedLength();
  CTransferWatch watch(report, "Verifying", "read back", CRadioComparison::PieceCount(length),
                       length);
  comparison.Compare(codeplug.Broker(), codeplug.GetStartAddress(), codeplug.GetImageBuffer()->Data,
                     length, watch);
  watch.Finish();
  if (comparison.DifferingBytes() > 0) {
    throw CGenError(3, "The radio's memory differs from what was written");
  }
}

int RunWrite(const WriteOptions& options) {
  InstallMessageHandler(options.answers);
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  const ImageRange range = OneRange(image, options.address);
  CRadioTarget target(options.port);
  CCodeplug codeplug;
  if (codeplug.StageImage(range.bytes.data(), range.bytes.size(), range.address,
                          target.PortNumber()) == 0) {
    throw CCommandFailure(kExitFile, "not enough memory to hold " + options.file);
  }
  PrepareCodeplug(codeplug, target, options.report);
  const uint32_t length = codeplug.GetPaddedLength();
  CTransferWatch watch(options.report, "Writing", "written", CRadioComparison::PieceCount(length),
                       length);
  watch.Watch(codeplug);
  CRadioComparison comparison;
  if (options.verify) {
    codeplug.SetWrittenCheck([&] {
      watch.Finish();
      CheckWritten(codeplug, options.report, comparison);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    watch.Run(target, [&] { codeplug.ProgramRadio(); });
  } catch (const CCommandFailure&) {
    if (comparison.DifferingBytes() > 0) {
      throw comparison.Mismatch("verify after writing " + options.file +
                                " failed, the closing request was not sent");
    }
    throw;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!options.report.quiet) {
    std::printf("Wrote %zu bytes of %s (%s) to the radio on %s at %s-%s%s in %s\n",
                range.bytes.size(), options.file.c_str(), FormatName(image.format),
                target.Name().c_str(), HexAddress(range.address).c_str(),
                HexAddress(range.End() - 1).c_str(), options.verify ? ", verified," : "",
                FormatDuration(seconds).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddWriteCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<WriteOptions>();
  CLI::App* command = app.add_subcommand("write", "Program a codeplug file into the radio");
  command->add_option("FILE", options->file, "S-record file or raw binary image")->required();
  AddPortOptions(*command, options->port);
  AddAddressOption(*command, options->address);
  AddFormatOption(*command, options->format, "File format; told by the content when not given");
  command->add_flag("--verify", options->verify,
                    "Read everything written back before the closing request and compare it");
  AddAnswerOptions(*command, options->answers);
  AddReportOptions(*command, options->report);
  SetExamples(*command, {"zervane write codeplug.srec --port /dev/ttyUSB0 --verify",
                         "zervane write image.bin --port COM1 --address 0x1000",
                         "zervane write image.bin --port sim --sim-pace"});
  RunWhenChosen(*command, run, [options] { return RunWrite(*options); });
}
