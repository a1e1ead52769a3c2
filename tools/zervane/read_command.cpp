// zervane read: reads a codeplug back from the radio into a file.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "image_file.h"
#include "radio_session.h"
#include "radio_target.h"
#include "rdk_checksums.h"
#include "transfer_watch.h"

namespace {

struct ReadOptions {
  PortOptions port;
  std::string size;
  std::string address;
  bool rdk = false;
  std::string output;
  std::string format = "srec";
  ReportOptions report;
};

int RunRead(const ReadOptions& options) {
  if (options.size.empty() && !options.rdk) {
    throw CCommandFailure(kExitUsage, "read needs --size N (with --address A) or --rdk");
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
  CRadioTarget target(options.port);
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  codeplug.SetLayoutFormat(options.rdk ? 1 : 0, static_cast<int32_t>(size.value_or(0)));
  codeplug.SetStartAddress(address);
  CTransferWatch watch(options.report, "Reading", "read", 0, 0);
  watch.Watch(codeplug);
  watch.Run(target, [&] { codeplug.ReadFromRadio(); });

  // The radio is read in whole buffers; the file gets exactly the bytes asked for.
  uint32_t count = size.value_or(0);
  LayoutInfo layout{};
  if (options.rdk && codeplug.GetLayoutInfo(layout)) {
    count = layout.CodeplugSize;
  }
  const uint8_t* data = codeplug.GetImageBuffer()->Data;
  WriteImageFile(options.output, format.value_or(ImageFormat::kSRecord),
                 {ImageRange{address, std::vector<uint8_t>(data, data + count)}});
  if (!options.report.quiet) {
    std::printf("Read %u bytes at %s-%s from the radio on %s into %s\n", count,
                HexAddress(address).c_str(), HexAddress(address + count - 1).c_str(),
                target.Name().c_str(), options.output.c_str());
  }
  if (options.rdk) {
    const nlohmann::json checksums = SectionChecksums(codeplug);
    std::printf("RDK section checksums: %s\n", DescribeChecksums(checksums).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddReadCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand("read", "Read a codeplug back from the radio into a file");
  AddPortOptions(*command, options->port);
  CLI::Option* size =
      command->add_option("-s,--size", options->size, "Bytes to read")->type_name("N");
  CLI::Option* address = AddAddressOption(*command, options->address);
  CLI::Option* rdk = command->add_flag(
      "--rdk", options->rdk,
      "Read an RDK codeplug from address 0, as long as its header says, and check its checksums");
  rdk->excludes(size)->excludes(address);
  command->add_option("-o,--output", options->output, "File to write")
      ->required()
      ->type_name("OUT");
  command->add_option("-f,--format", options->format, "Output format (S-record unless bin)")
      ->type_name("")
      ->check(CLI::IsMember({"bin", "srec"}))
      ->capture_default_str();
  AddReportOptions(*command, options->report);
  SetExamples(*command,
              {"zervane read --port /dev/ttyUSB0 --rdk -o radio.srec",
               "zervane read --port COM1 --size 4096 --address 0x1000 -o part.srec",
               "zervane read --port sim:radio.srec --size 0x2000 -o copy.bin --format bin"});
  RunWhenChosen(*command, run, [options] { return RunRead(*options); });
}
