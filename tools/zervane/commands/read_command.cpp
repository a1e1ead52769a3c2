// zervane read: reads a codeplug back from the radio into a file.
#include <cstdio>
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
#include "output_file.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "rdk_checksums.h"
#include "transfer_watch.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

struct ReadOptions {
  PortOptions port;
  std::string size;
  std::string address;
  bool rdk = false;
  std::string output;
  bool force = false;
  std::string format = "srec";
  ReportOptions report;
};

// The largest codeplug a buffer holds.
constexpr uint32_t kLargestCodeplug = 0x40000;

// Why the header the radio holds cannot be an RDK codeplug's, or nothing when it can.
std::optional<std::string> ImpossibleLayout(const LayoutInfo& layout) {
  const uint64_t size = layout.CodeplugSize;
  const uint64_t directoryEnd = uint64_t{static_cast<uint32_t>(layout.DirectoryOffset)} +
                                2 * uint64_t{layout.DirectoryCount} + 1;
  if (size > kLargestCodeplug) {
    return "its header names a codeplug of " + std::to_string(size) +
           " bytes, and 256 KiB is the largest codeplug";
  }
  if (layout.Section1Length < 22) {
    return "its section 1 is " + std::to_string(layout.Section1Length) +
           " bytes long, too short for its header and checksum";
  }
  if (uint64_t{layout.Section3Start} + 8 > size) {
    return "its section 3 starts at " + HexAddress(layout.Section3Start) +
           ", where its header does not fit before the codeplug's end";
  }
  if (static_cast<uint32_t>(layout.DirectoryOffset) < layout.Section3Start + 10 ||
      directoryEnd > size) {
    return "its directory at " + HexAddress(static_cast<uint32_t>(layout.DirectoryOffset) - 2) +
           " lies outside its section 3 (" + HexAddress(layout.Section3Start) + "-" +
           HexAddress(static_cast<uint32_t>(size - 1)) + ")";
  }
  return std::nullopt;
}

// The layout of the RDK codeplug the radio holds, from its header, read through the open
// session; the codeplug keeps it for the checksums.
LayoutInfo RadioCodeplugLayout(CCodeplug& codeplug) {
  codeplug.SetLayoutFormat(1, 0);
  if (!codeplug.ParseLayoutHeader()) {
    throw CGenError(3, "Unable to determine external codeplug format");
  }
  codeplug.SetLayoutParsed(1);
  LayoutInfo layout{};
  codeplug.GetLayoutInfo(layout);
  if (const std::optional<std::string> why = ImpossibleLayout(layout)) {
    throw CCommandFailure(kExitFile, "the radio holds no RDK codeplug: " + *why,
                          {"an erased radio reads FF everywhere; read --size N reads any bytes"});
  }
  return layout;
}

// Reads the radio's RDK codeplug: its header first, then as many bytes as it says. Section
// 3's sum is checked against the byte after it even where the header names no checksum
// there, so that byte is read too, for the check only.
ImageRange ReadRdkCodeplug(CCodeplug& codeplug, const CRadioTarget& target,
                           const ReportOptions& report) {
  ImageRange codeplugBytes;
  std::vector<uint8_t> checked;
  CTransferWatch watch(report, "Reading", "read", 0, 0);
  watch.Run(target, [&] {
    InSession(codeplug, [&] {
      const LayoutInfo layout = RadioCodeplugLayout(codeplug);
      const uint32_t size = layout.CodeplugSize;
      if (!report.quiet) {
        std::fprintf(stderr, "zervane: the radio's RDK codeplug is %u bytes (0x000000-%s)\n", size,
                     HexAddress(size - 1).c_str());
      }
      checked.resize(size + (layout.Section3Checksum != 0 ? 0 : 1));
      watch.SetTotals(CTransferPlan::PieceCount(checked.size()), checked.size());
      ReadRadioBytes(codeplug.Broker(), 0, static_cast<uint32_t>(checked.size()), watch,
                     checked.data());
      codeplugBytes.bytes.assign(checked.begin(), checked.begin() + size);
    });
  });
  // The layout parsed through the radio now describes the bytes read.
  codeplug.CopyImage(checked);
  codeplug.SetLayoutSource(1);
  return codeplugBytes;
}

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
  const COutputFile output(options.output, options.force, {SimulatedMemoryFile(options.port)});
  CCommandRadio radio(options.port, {{}, {&output}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  std::vector<ImageRange> read;
  if (options.rdk) {
    read.push_back(ReadRdkCodeplug(codeplug, target, options.report));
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
