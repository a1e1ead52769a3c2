// zervane write: programs a codeplug file into the radio.
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "failure_report.h"
#include "image_file.h"
#include "progress_bar.h"
#include "radio_target.h"
#include "user_answers.h"

namespace {

struct WriteOptions {
  std::string file;
  PortOptions port;
  std::string address;
  std::string format;
  ReportOptions report;
  AnswerOptions answers;
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

// The one range of bytes to write, with the address it goes to.
ImageRange ChooseRange(const ImageFile& image, const std::string& addressOption) {
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, image.path + " holds no data to write");
  }
  if (image.ranges.size() > 1) {
    throw CCommandFailure(
        kExitFile,
        image.path + " holds " + std::to_string(image.ranges.size()) +
            " separate address ranges; the first ends at " + Hex(image.ranges[0].End()) +
            " and the next starts at " + Hex(image.ranges[1].address),
        {"write each range from a file of its own, so that nothing lands between them"});
  }
  ImageRange range = image.ranges.front();
  range.address =
      OptionNumber(addressOption, "--address", kRadioAddressSpace - 1).value_or(range.address);
  if (range.bytes.size() > kRadioAddressSpace - range.address) {
    throw CCommandFailure(kExitFile, image.path + ": " + std::to_string(range.bytes.size()) +
                                         " bytes from " + Hex(range.address) +
                                         " go past the radio's last address 0xFFFFFF");
  }
  return range;
}

int RunWrite(const WriteOptions& options) {
  InstallMessageHandler(options.answers);
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  const ImageRange range = ChooseRange(image, options.address);
  CRadioTarget target(options.port);
  CCodeplug codeplug;
  if (codeplug.StageImage(range.bytes.data(), range.bytes.size(), range.address,
                          target.PortNumber()) == 0) {
    throw CCommandFailure(kExitFile, "not enough memory to hold " + options.file);
  }
  const auto started = std::chrono::steady_clock::now();
  RunLibraryWork(&target, [&] { codeplug.ProgramRadio(); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!options.report.quiet) {
    std::printf("Wrote %zu bytes (%s, %s) to the radio on %s at %s-%s in %s\n", range.bytes.size(),
                options.file.c_str(), FormatName(image.format), target.Name().c_str(),
                Hex(range.address).c_str(), Hex(range.End() - 1).c_str(),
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
  AddFormatOption(*command, options->format,
                  "File format; told by the content when not given");
  AddAnswerOptions(*command, options->answers);
  AddReportOptions(*command, options->report);
  SetExamples(*command, {"zervane write codeplug.srec --port /dev/ttyUSB0",
                         "zervane write image.bin --port COM1 --address 0x1000",
                         "zervane write image.bin --port sim --sim-pace"});
  RunWhenChosen(*command, run, [options] { return RunWrite(*options); });
}
